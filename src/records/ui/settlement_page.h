#pragma once
// Work page 4, "结算-快件结算记录查询": the customer's settlement entries on the server, queried
// through "快件结算记录查询条件输入" and listed a page at a time with the summary line and the
// page box. Also the command "查询业务结算情况": the balance summary in a box whose figures
// line up in a fixed-pitch font.
#include <QDialog>
#include <QLabel>
#include <string>
#include <vector>

#include "app/ui/report_list.h"
#include "app/ui/work_page.h"
#include "platform/prompter.h"
#include "records/settlement_query.h"

namespace orvane::app {
class Application;
}
namespace orvane::app::ui {
class CMainFrame;
}

namespace orvane::records::ui {

class PageLine;

class SettlementPage : public app::ui::WorkPage {
  Q_OBJECT
 public:
  SettlementPage(app::Application& app, platform::Prompter& prompter, QWidget* parent);
  ~SettlementPage() override;

  // The frame commands this page carries out.
  static std::vector<int> commands();

  app::ui::ReportList* list() const override { return list_; }
  void query() override;
  // The list as a file titled "快件结算记录清单" with the time as subtitle.
  void save() override;
  void exportReport() override;
  void selectAll() override;
  app::PageFlags flags() const override;

  // Page `page` of `statement`; on failure its message, and the list and summary stay.
  bool fetchPage(const std::string& statement, int page, int knownTotal);
  void goToPage();

  // The entries the list shows (the core's page of entries, not this window page).
  const records::SettlementPage& entries() const { return page_; }
  const std::string& statement() const { return statement_; }
  PageLine* pageLine() const { return pageLine_; }

  void prepareScreenshot() override;
  void saveDialogPictures(const QString& dir) override;

 private:
  bool fetch(const std::string& statement, int page, int knownTotal, platform::Prompter& messages);

  app::Application& app_;
  platform::Prompter& prompter_;
  app::ui::ReportList* list_;
  PageLine* pageLine_;
  SettlementConditions conditions_;
  std::string statement_;
  records::SettlementPage page_;
};

// The box of "查询业务结算情况": the summary text in a fixed-pitch font.
class SettlementSummaryBox : public QDialog {
  Q_OBJECT
 public:
  SettlementSummaryBox(const QString& text, const QString& title, QWidget* parent = nullptr);
  // The text as shown (lines separated by "\n").
  QString text() const { return label_->text(); }
  QLabel* textLabel() const { return label_; }

 private:
  QLabel* label_;
};

// "查询业务结算情况": OP 5, then the box (modal) with the summary, or the failure's message.
// True when the box was shown.
bool showSettlementSummary(app::Application& app, platform::Prompter& prompter, QWidget* parent);
// The frame runs the command through showSettlementSummary.
void installSettlementSummary(app::ui::CMainFrame& frame, app::Application& app, platform::Prompter& prompter);

}  // namespace orvane::records::ui
