#pragma once
// The marketplace account dialog "电商平台数据管理" (command 32834 "管理速卖通帐号", and the
// marketplace order import): the customer's accounts as the company server keeps them, the
// form to add, change and delete one, the binding through the clerk's browser, the token
// refresh, and, when the import opened it, the order download's account and time choice.
//
// Binding: "授权绑定" opens the authorization page for the selected stored account; the
// loopback web server hands the browser's return to this dialog on the window thread, and a
// callback whose state is that account's iID and whose code is usable is exchanged for tokens.
#include <QDialog>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "market/json_gateway.h"
#include "market/market_account.h"
#include "platform/prompter.h"

class QLineEdit;
class QComboBox;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvane::app {
class Application;
}

namespace orvane::market::ui {

inline constexpr char kAccountDialogTitle[] = "电商平台数据管理";
inline constexpr char kSaveNewText[] = "添加&S";
inline constexpr char kSaveChangeText[] = "修改&S";
inline constexpr char kSecretMaskText[] = "*********";
inline constexpr char kNotStoredText[] = "请先保存帐号，再授权绑定！";
inline constexpr char kNoLoopbackText[] = "本地HTTP监听服务启动失败!";
inline constexpr char kBusyText[] = "系统忙，或网络故障。";
inline constexpr char kChooseBoundText[] = "请选择至少一个已绑定的电商帐号！";

// List columns.
enum AccountColumn { kColMarker, kColName, kColLogin, kColAppName, kColAppKey, kColSecret, kColState, kColRemark,
                     kAccountColumns };

class AccountDialog : public QDialog {
  Q_OBJECT
 public:
  enum class Mode { Manage, OrderDownload };
  AccountDialog(app::Application& app, platform::Prompter& prompter, Mode mode = Mode::Manage,
                QWidget* parent = nullptr);
  ~AccountDialog() override;

  // How the authorization page is opened (default: the desktop's browser). Tests play the
  // browser here.
  void setBrowser(std::function<void(const QString& url)> open) { browser_ = std::move(open); }

  // Selecting row `row` fills the form.
  void selectRow(int row);
  // "新建", save, "删除" (after its question), "授权绑定", "刷新授权".
  void newAccount();
  bool save();
  bool deleteSelected();
  bool bindSelected();
  bool refreshSelected();
  // A request the loopback web server received (window thread).
  void receiveCallback(const std::string& request);

  // Order download mode: the chosen bound accounts and the creation time range
  // ("%Y-%m-%d %H:%M:%S"), valid once the dialog was accepted with "↓↓执行订单下载↓↓".
  const std::vector<MarketAccount>& chosenAccounts() const { return chosen_; }
  QString dateFrom() const;
  QString dateTo() const;

  QTreeWidget* list() const { return list_; }
  QLineEdit* nameField() const { return name_; }
  QLineEdit* loginField() const { return login_; }
  QLineEdit* appKeyField() const { return appKey_; }
  QLineEdit* secretField() const { return secret_; }
  QLineEdit* appNameField() const { return appName_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* bindButton() const { return bind_; }
  QPushButton* downloadButton() const { return download_; }
  QPushButton* startButton() const { return start_; }
  QPushButton* endButton() const { return end_; }
  const MarketAccountList& accounts() const { return accounts_; }

 signals:
  // An account became bound by a code exchange.
  void bound(int iID);

 private:
  DoApiClient client() const;
  void load();
  void showRow(int index);
  void clearForm();
  void downloadOrders();
  int selectedIndex() const;

  app::Application& app_;
  platform::Prompter& prompter_;
  Mode mode_;
  MarketAccountList accounts_;
  std::vector<MarketAccount> chosen_;
  std::function<void(const QString&)> browser_;
  int editing_ = -1;          // index of the account in the form, -1 for a new one
  std::int32_t binding_ = 0;  // iID of the account waiting for the browser
  std::string redirect_;
  QTreeWidget* list_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLineEdit* login_ = nullptr;
  QLineEdit* appKey_ = nullptr;
  QLineEdit* secret_ = nullptr;
  QLineEdit* appName_ = nullptr;
  QComboBox* kind_ = nullptr;
  QComboBox* site_ = nullptr;
  QLineEdit* from_ = nullptr;
  QLineEdit* to_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* end_ = nullptr;
  QPushButton* new_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* bind_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QPushButton* download_ = nullptr;
  QPushButton* close_ = nullptr;
};

// Command 32834 in the main window: the dialog in its managing mode. Also sets the marketplace
// base URLs from the command line and the home, and stops the loopback web server when the
// application stops its workers at exit.
}  // namespace orvane::market::ui

namespace orvane::app::ui {
class CMainFrame;
}

namespace orvane::market::ui {
void installMarketAccountCommands(app::ui::CMainFrame& frame, app::Application& app, platform::Prompter& prompter);
// The --market-auth, --market-token and --market-api values of the window's command line
// (empty: as the home keeps them), taken by installMarketAccountCommands.
void setMarketCommandLine(const std::string& auth, const std::string& token, const std::string& api);

// For the screenshots: the dialog with the demo's account bound (market-accounts.png).
void saveMarketAccountPicture(app::Application& app, const QString& dir);
}  // namespace orvane::market::ui
