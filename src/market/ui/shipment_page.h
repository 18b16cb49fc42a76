#pragma once
// Work page 6, "发货-电商平台发货确认": the queue of uploaded marketplace consignments waiting for
// shipment confirmation, the bound accounts and the channel map beside it, step 1 (tracking
// numbers from the company server) and step 2 (confirmation on the marketplace), and the
// list menu. The work itself is market/market_queue.h; this view only shows and asks.
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <string>
#include <vector>

#include "app/ui/report_list.h"
#include "app/ui/work_page.h"
#include "market/market_account.h"
#include "market/market_queue.h"
#include "platform/prompter.h"

namespace orvane::app {
class Application;
}

namespace orvane::market::ui {

class ShipmentPage : public app::ui::WorkPage {
  Q_OBJECT
 public:
  ShipmentPage(app::Application& app, platform::Prompter& prompter, QWidget* parent);

  static std::vector<int> commands();

  app::ui::ReportList* list() const override { return list_; }
  void initialisePage() override;
  void refreshList() override;
  app::PageFlags flags() const override;
  void prepareScreenshot() override;

  // The side panel's parts and buttons (the tests drive them).
  QTableWidget* accountTable() const { return accounts_; }
  QTableWidget* channelTable() const { return channels_; }
  QListWidget* kindList() const { return kinds_; }
  QLineEdit* kindBox() const { return kindBox_; }
  QLineEdit* codeBox() const { return codeBox_; }
  QLineEdit* nameBox() const { return nameBox_; }
  QPushButton* addChannelButton() const { return addChannel_; }
  QPushButton* allButton() const { return all_; }
  QPushButton* stepOneButton() const { return stepOne_; }
  QPushButton* stepTwoButton() const { return stepTwo_; }
  QMenu* listMenu() const { return menu_; }
  const std::vector<QueueRow>& rows() const { return rows_; }

  // The steps and the list menu's commands.
  void runStepOne();
  void runStepTwo();
  void keepSelected();
  void dropSelected();
  void deleteSelectedRecords();
  void confirmSelectedWithChannel();
  // Side panel: show one account's records, add and delete mappings.
  void showAccount(int accountRow);
  void addMapping();
  void deleteMapping(int channelRow);
  void chooseKind(int kindRow);

 private:
  void stepOne(platform::Prompter& messages);
  void loadAccounts();
  void loadChannels();
  void loadKinds();
  void loadQueue(std::int32_t accountFilter);
  void showQueue();
  std::vector<std::size_t> selectedRows() const;
  std::string loginOf(std::int32_t account) const;
  void confirm(const std::vector<std::size_t>& chosen, const std::vector<std::string>& services);

  app::Application& app_;
  platform::Prompter& prompter_;
  app::ui::ReportList* list_;
  QTableWidget* accounts_;
  QTableWidget* channels_;
  QListWidget* kinds_;
  QLineEdit* kindBox_;
  QLineEdit* codeBox_;
  QLineEdit* nameBox_;
  QPushButton* addChannel_;
  QPushButton* all_;
  QPushButton* stepOne_;
  QPushButton* stepTwo_;
  QMenu* menu_;

  std::vector<MarketAccount> accountList_;
  bool accountsKnown_ = false;
  std::vector<ChannelMapping> channelMap_;
  std::vector<QueueRow> rows_;
  std::int32_t filter_ = 0;
};

}  // namespace orvane::market::ui
