/*
 * Builds and runs the dialog that lists the marketplace accounts, edits them through a form, binds
 * one through the browser and a loopback callback, refreshes its token, and in the order-download
 * mode returns the chosen bound accounts and time range. The constructor builds the widgets and
 * calls load, which fills accounts_ from the shared marketAccounts() cache and adds one tree item
 * per account in the same order, so row i names accounts_[i]. Save, delete, refresh and the
 * callback each update accounts_, the shared cache and the row together. bindSelected records
 * binding_ and redirect_, and receiveCallback, reached on the window thread through g_receiving,
 * finishes the exchange.
 */
#include "market/ui/account_dialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <stop_token>

#include "app/application.h"
#include "app/commands.h"
#include "app/ui/main_frame.h"
#include "market/market_auth.h"
#include "util/encoding.h"

namespace orvane::market::ui {

namespace {

// Account records hold their texts as GBK bytes; these two convert at the widget boundary, and
// toGbk also trims surrounding spaces first, so a field of only spaces becomes an empty string.
QString fromGbk(const std::string& gbk) { return QString::fromStdU16String(util::gbkToUtf16(gbk)); }
std::string toGbk(const QString& text) { return util::utf16ToGbk(text.trimmed().toStdU16String()); }

// The dialog that receives loopback callbacks. Only the window thread reads or writes it: the
// loopback workers post a call here and never touch a dialog themselves.
AccountDialog* g_receiving = nullptr;

// Given to loopbackUrl as the receiver of requests. The request is moved into a lambda queued on
// the application object, so it runs later on the window thread. g_receiving is read when the
// queued call runs, not captured, so a dialog destroyed in between is simply not called.
void handOver(std::string request) {
  QMetaObject::invokeMethod(
      qApp, [request = std::move(request)] {
        if (g_receiving) g_receiving->receiveCallback(request);
      },
      Qt::QueuedConnection);
}

// Local time with seconds, the text the two range buttons put into the fields and dateFrom and
// dateTo return.
QString timeText(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

}  // namespace

AccountDialog::AccountDialog(app::Application& app, platform::Prompter& prompter, Mode mode, QWidget* parent)
    : QDialog(parent), app_(app), prompter_(prompter), mode_(mode) {
  setWindowTitle(QString::fromUtf8(kAccountDialogTitle));
  // Default way of opening the authorization page; setBrowser can replace it, and bindSelected
  // opens pages only through browser_.
  browser_ = [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); };

  list_ = new QTreeWidget(this);
  list_->setColumnCount(kAccountColumns);
  list_->setHeaderLabels({QString(), QStringLiteral("名称"), QStringLiteral("帐号"), QStringLiteral("App名称"),
                          QStringLiteral("AppKey"), QStringLiteral("App Secret"), QStringLiteral("状态"),
                          QStringLiteral("备注")});
  // The secret column stays hidden, and showRow fills it with the mask only, never the stored
  // secret.
  list_->setColumnHidden(kColSecret, true);
  list_->setRootIsDecorated(false);
  // Several rows can be picked at once only in download mode, because downloadOrders takes every
  // selected bound row.
  list_->setSelectionMode(mode_ == Mode::OrderDownload ? QAbstractItemView::ExtendedSelection
                                                        : QAbstractItemView::SingleSelection);
  list_->setColumnWidth(kColMarker, 24);
  list_->setColumnWidth(kColName, 120);
  list_->setColumnWidth(kColLogin, 150);
  list_->setColumnWidth(kColAppName, 110);
  list_->setColumnWidth(kColAppKey, 110);
  list_->setColumnWidth(kColState, 60);
  list_->setMinimumWidth(760);
  // Clicking a row loads it into the form. The selected row is already selected here, so selectRow
  // leaves the selection alone and the signal does not fire again.
  connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] {
    const int row = selectedIndex();
    if (row >= 0) selectRow(row);
  });

  auto* form = new QGroupBox(QStringLiteral("帐号信息"), this);
  auto* grid = new QGridLayout(form);
  name_ = new QLineEdit(form);
  login_ = new QLineEdit(form);
  appKey_ = new QLineEdit(form);
  secret_ = new QLineEdit(form);
  appName_ = new QLineEdit(form);
  name_->setMaxLength(30);
  login_->setMaxLength(62);
  appKey_->setMaxLength(62);
  secret_->setMaxLength(62);
  appName_->setMaxLength(62);
  // The marketplace and its site code are fixed choices, kept in lists the clerk does not see.
  kind_ = new QComboBox(form);
  kind_->addItem(QStringLiteral("速卖通"));
  kind_->setVisible(false);
  site_ = new QComboBox(form);
  site_->addItem(QStringLiteral("aliexpress"));
  site_->setVisible(false);
  grid->addWidget(new QLabel(QStringLiteral("名称"), form), 0, 0);
  grid->addWidget(name_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("帐号"), form), 0, 2);
  grid->addWidget(login_, 0, 3);
  grid->addWidget(new QLabel(QStringLiteral("AppKey"), form), 1, 0);
  grid->addWidget(appKey_, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("App Secret"), form), 1, 2);
  grid->addWidget(secret_, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("App名称"), form), 2, 0);
  grid->addWidget(appName_, 2, 1);
  grid->addWidget(kind_, 2, 2);
  grid->addWidget(site_, 2, 3);

  // Free-text fields: "开始" writes now minus one day and "结束" writes now, so pressing both at
  // 10:00:00 gives yesterday 10:00:00 to today 10:00:00.
  auto* range = new QGroupBox(QStringLiteral("订单创建时间"), this);
  auto* rangeRow = new QHBoxLayout(range);
  from_ = new QLineEdit(range);
  to_ = new QLineEdit(range);
  start_ = new QPushButton(QStringLiteral("开始"), range);
  end_ = new QPushButton(QStringLiteral("结束"), range);
  rangeRow->addWidget(start_);
  rangeRow->addWidget(from_);
  rangeRow->addWidget(end_);
  rangeRow->addWidget(to_);
  connect(start_, &QPushButton::clicked, this,
          [this] { from_->setText(timeText(QDateTime::currentDateTime().addDays(-1))); });
  connect(end_, &QPushButton::clicked, this, [this] { to_->setText(timeText(QDateTime::currentDateTime())); });

  new_ = new QPushButton(QStringLiteral("新建"), this);
  save_ = new QPushButton(QString::fromUtf8(kSaveNewText), this);
  delete_ = new QPushButton(QStringLiteral("删除"), this);
  bind_ = new QPushButton(QStringLiteral("授权绑定"), this);
  refresh_ = new QPushButton(QStringLiteral("刷新授权"), this);
  download_ = new QPushButton(QStringLiteral("↓↓执行订单下载↓↓"), this);
  close_ = new QPushButton(QStringLiteral("关闭"), this);
  // The download hands accounts to the import; opened from the menu there is no import.
  download_->setEnabled(mode_ == Mode::OrderDownload);
  connect(new_, &QPushButton::clicked, this, &AccountDialog::newAccount);
  connect(save_, &QPushButton::clicked, this, [this] { save(); });
  connect(delete_, &QPushButton::clicked, this, [this] { deleteSelected(); });
  connect(bind_, &QPushButton::clicked, this, [this] { bindSelected(); });
  connect(refresh_, &QPushButton::clicked, this, [this] { refreshSelected(); });
  connect(download_, &QPushButton::clicked, this, &AccountDialog::downloadOrders);
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {new_, save_, delete_, bind_, refresh_}) buttons->addWidget(b);
  buttons->addStretch();
  buttons->addWidget(download_);
  buttons->addWidget(close_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("关联电商平台帐号列表"), this));
  layout->addWidget(list_, 1);
  layout->addWidget(form);
  layout->addWidget(range);
  layout->addLayout(buttons);
  resize(820, 520);

  // Set before load, so callbacks queued from now on reach this dialog. If two dialogs are open,
  // the one built later receives them, and the destructor clears the pointer only while it still
  // names this dialog.
  g_receiving = this;
  load();
}

AccountDialog::~AccountDialog() {
  if (g_receiving == this) g_receiving = nullptr;
}

// With no current login, the returned client has only its server endpoint set.
DoApiClient AccountDialog::client() const {
  const auto login = app_.session().currentLogin();
  if (!login) {
    DoApiClient none;
    none.server = app_.gateway().endpoint();
    return none;
  }
  return doApiClient(*login, app_.settings().siteId, app_.gateway());
}

void AccountDialog::load() {
  std::string message;
  // The accounts come from the server the first time the dialog opens in a run.
  if (marketAccounts().ensureLoaded(client(), &message) < 0)
    prompter_.warning(std::string(kBusyText) + "\n" + message, "");
  // The list is rebuilt even after a failed load, from whatever snapshot the cache holds. One item
  // per account, in order, keeps tree rows and accounts_ indices aligned.
  accounts_.clear();
  for (const auto& a : marketAccounts().snapshot()) accounts_.append(a);
  list_->clear();
  for (std::size_t i = 0; i < accounts_.size(); ++i) {
    new QTreeWidgetItem(list_);
    showRow(static_cast<int>(i));
  }
  clearForm();
}

void AccountDialog::showRow(int index) {
  QTreeWidgetItem* item = list_->topLevelItem(index);
  if (!item) return;
  const MarketAccount& a = accounts_[static_cast<std::size_t>(index)];
  // Bound state is computed from the current time on every showRow call, so the marker and state
  // text change only when the row is redrawn.
  const bool bound = isBound(a, std::time(nullptr));
  item->setText(kColMarker, bound ? QStringLiteral("●") : QStringLiteral("○"));
  item->setText(kColName, fromGbk(a.name()));
  item->setText(kColLogin, fromGbk(a.login()));
  item->setText(kColAppName, fromGbk(a.appName()));
  item->setText(kColAppKey, fromGbk(a.appKey()));
  item->setText(kColSecret, QString::fromUtf8(kSecretMaskText));
  item->setText(kColState, QString::fromUtf8(bound ? kBoundText : kUnboundText));
  item->setText(kColRemark, fromGbk(boundRemark(a)));
}

int AccountDialog::selectedIndex() const {
  const auto items = list_->selectedItems();
  return items.isEmpty() ? -1 : list_->indexOfTopLevelItem(items.front());
}

void AccountDialog::selectRow(int row) {
  if (row < 0 || row >= static_cast<int>(accounts_.size())) return;
  if (list_->topLevelItem(row) && !list_->topLevelItem(row)->isSelected()) {
    list_->clearSelection();
    list_->topLevelItem(row)->setSelected(true);
  }
  const MarketAccount& a = accounts_[static_cast<std::size_t>(row)];
  // editing_ ties the form to this account. save updates that record, and bindSelected requires
  // editing_ to equal the selected row.
  editing_ = row;
  name_->setText(fromGbk(a.name()));
  login_->setText(fromGbk(a.login()));
  appKey_->setText(fromGbk(a.appKey()));
  appName_->setText(fromGbk(a.appName()));
  // The stored secret is never shown; the mask stands for it until the clerk types another.
  secret_->setText(QString::fromUtf8(kSecretMaskText));
  save_->setText(QString::fromUtf8(kSaveChangeText));
}

void AccountDialog::clearForm() {
  // With -1, the next save adds a new account instead of changing one.
  editing_ = -1;
  for (QLineEdit* e : {name_, login_, appKey_, secret_, appName_}) e->clear();
  save_->setText(QString::fromUtf8(kSaveNewText));
}

void AccountDialog::newAccount() {
  list_->clearSelection();
  clearForm();
}

bool AccountDialog::save() {
  const bool isNew = editing_ < 0;
  const QString secret = secret_->text().trimmed();
  // A blank field and the unchanged mask both mean no new secret, so an account can be changed
  // without retyping its secret, while a new account needs a real one.
  const bool secretTyped = !secret.isEmpty() && secret != QString::fromUtf8(kSecretMaskText);
  const char* missing = nullptr;
  // A change needs only a name. A new account also needs App name, AppKey and secret, checked in
  // that order, so the one warning names the first gap.
  if (name_->text().trimmed().isEmpty()) missing = "名称不能为空";
  else if (isNew && appName_->text().trimmed().isEmpty()) missing = "App名称不能为空";
  else if (isNew && appKey_->text().trimmed().isEmpty()) missing = "AppKey不能为空";
  else if (isNew && !secretTyped) missing = "密钥不能为空";
  if (missing) {
    prompter_.warning(missing, "");
    return false;
  }
  // A change starts from the stored record, so fields the form does not show, such as iID, kind
  // and site, carry over. Kind and site come from the hidden combos only for a new account.
  MarketAccount record = isNew ? MarketAccount{} : accounts_[static_cast<std::size_t>(editing_)];
  if (isNew) {
    record.setKind(toGbk(kind_->currentText()));
    record.setSiteCode(toGbk(site_->currentText()));
  }
  record.setName(toGbk(name_->text()));
  record.setLogin(toGbk(login_->text()));
  record.setAppName(toGbk(appName_->text()));
  record.setAppKey(toGbk(appKey_->text()));
  // The mask stands for the stored secret: it never replaces it.
  if (secretTyped) record.setAppSecret(toGbk(secret));
  std::string message;
  // The server goes first. accounts_, the row and the shared cache change only after a positive
  // result, and zero or less maps to the missing-record text, the duplicate-name text or the busy
  // text.
  const int rc = xooSet(client(), record, message);
  if (rc <= 0) {
    prompter_.warning(rc == kXooMissing ? "记录不存在。" : rc == kXooNameUsed ? "名称重复。" : kBusyText, "");
    return false;
  }
  // A new account gets a new tree item at the end, matching its new last index in accounts_, and
  // the form switches to editing it.
  if (isNew) {
    accounts_.append(record);
    new QTreeWidgetItem(list_);
    editing_ = static_cast<int>(accounts_.size()) - 1;
  } else {
    accounts_[static_cast<std::size_t>(editing_)] = record;
  }
  marketAccounts().put(record);
  showRow(editing_);
  // Reloading the form from the saved record masks the secret again and switches the button to the
  // change text.
  selectRow(editing_);
  return true;
}

bool AccountDialog::deleteSelected() {
  const int row = selectedIndex();
  if (row < 0) return false;
  // A copy, because the row is removed below while a.iID is still needed.
  const MarketAccount a = accounts_[static_cast<std::size_t>(row)];
  if (!prompter_.question("确认删除帐号[" + QString::fromStdU16String(util::gbkToUtf16(a.name())).toStdString() +
                              "]？",
                          "确认提示"))
    return false;
  std::string message;
  const int rc = xooDelete(client(), a.iID, message);
  // Success means the server returned the deleted iID. Any other value, even a positive one,
  // leaves the list, the cache and the form unchanged.
  if (rc != a.iID) {
    prompter_.warning(kBusyText, "");
    return false;
  }
  accounts_.removeAt(static_cast<std::size_t>(row));
  // takeTopLevelItem gives the item to the caller, hence the delete. Removing the same index from
  // accounts_ and from the tree keeps them aligned.
  delete list_->takeTopLevelItem(row);
  marketAccounts().remove(a.iID);
  clearForm();
  return true;
}

bool AccountDialog::bindSelected() {
  const int row = selectedIndex();
  // The state names the account the code is for: an account the server has not numbered yet
  // (a form not saved) could not be told apart from any other.
  if (row < 0 || editing_ != row || accounts_[static_cast<std::size_t>(row)].iID <= 0) {
    prompter_.warning(kNotStoredText, "");
    return false;
  }
  const MarketAccount& a = accounts_[static_cast<std::size_t>(row)];
  // The loopback address that the browser returns to, with handOver receiving the requests. An
  // empty result means there is no listener. It is kept because receiveCallback passes the same
  // address to exchangeCode.
  redirect_ = loopbackUrl(handOver);
  if (redirect_.empty()) {
    prompter_.warning(kNoLoopbackText, "");
    return false;
  }
  const std::string url = authorizationUrl(a, redirect_);
  if (url.empty()) {
    prompter_.warning("AppKey不能为空", "");
    return false;
  }
  // Set only after every check passed, so a failed attempt leaves the earlier binding_ as it was.
  // receiveCallback compares the callback state with this number.
  binding_ = a.iID;
  browser_(QString::fromStdString(url));
  return true;
}

void AccountDialog::receiveCallback(const std::string& request) {
  const auto callback = parseCallback(request);
  // Garbage, a stray request of the browser, or another account's return: nothing is bound.
  if (!callback || binding_ <= 0 || callback->state != static_cast<std::uint32_t>(binding_)) return;
  // Looked up by binding_, not by the selected row, which may have changed while the browser was
  // open. An account deleted in the meantime ends here.
  const int index = accounts_.indexOf(binding_);
  if (index < 0) return;
  MarketAccount account = accounts_[static_cast<std::size_t>(index)];
  account.setAuthCode(callback->code);
  const DoApiClient gateway = client();
  std::string message;
  const int rc = exchangeCode(account, callback->code, redirect_, &gateway, &message);
  if (!account.changed) return;  // a failed exchange leaves the dialog as it was
  // A changed account is stored even when rc is negative, after the warning. binding_ is then
  // reset, so a second callback with the same state is ignored.
  if (rc < 0) prompter_.warning(std::string(kBusyText) + "\n" + message, "");
  accounts_[static_cast<std::size_t>(index)] = account;
  marketAccounts().put(account);
  binding_ = 0;
  showRow(index);
  list_->clearSelection();
  clearForm();
  emit bound(account.iID);
}

bool AccountDialog::refreshSelected() {
  const int row = selectedIndex();
  if (row < 0) return false;
  MarketAccount account = accounts_[static_cast<std::size_t>(row)];
  const DoApiClient gateway = client();
  std::string message;
  // The account is written back and its row redrawn whatever rc is, so anything refreshAccessToken
  // changed in it is kept. Only rc equal to 1 counts as success.
  const int rc = refreshAccessToken(account, &gateway, &message);
  accounts_[static_cast<std::size_t>(row)] = account;
  marketAccounts().put(account);
  showRow(row);
  if (rc != 1) {
    prompter_.warning(std::string(kBusyText) + (message.empty() ? "" : "\n" + message), "");
    return false;
  }
  return true;
}

void AccountDialog::downloadOrders() {
  chosen_.clear();
  const std::time_t now = std::time(nullptr);
  // Unbound rows in the selection are skipped without a word, and every row is judged at the same
  // instant.
  for (QTreeWidgetItem* item : list_->selectedItems()) {
    const int row = list_->indexOfTopLevelItem(item);
    if (row >= 0 && isBound(accounts_[static_cast<std::size_t>(row)], now))
      chosen_.push_back(accounts_[static_cast<std::size_t>(row)]);
  }
  if (chosen_.empty()) {
    prompter_.warning(kChooseBoundText, "");
    return;
  }
  // accept ends exec with success only after chosen_ holds at least one bound account.
  accept();
}

QString AccountDialog::dateFrom() const { return from_->text().trimmed(); }
QString AccountDialog::dateTo() const { return to_->text().trimmed(); }

namespace {
// Filled by setMarketCommandLine and read once, when the commands are installed.
MarketEndpoints g_commandLine;
}  // namespace

void setMarketCommandLine(const std::string& auth, const std::string& token, const std::string& api) {
  g_commandLine = {auth, token, api};
}

void installMarketAccountCommands(app::ui::CMainFrame& frame, app::Application& app, platform::Prompter& prompter) {
  // The command line checked the addresses already.
  applyMarketEndpoints(app.programDirectory(), g_commandLine.auth, g_commandLine.token, g_commandLine.api);
  // The loopback web server lives until the application's workers are stopped and joined at
  // exit: this worker only waits for that moment and then stops the server and its threads.
  app.workers().start([](std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any wake;
    std::unique_lock<std::mutex> lock(m);
    wake.wait(lock, stop, [] { return false; });
    stopLoopbackServer();
  });
  frame.setAvailable(app::kCmdMarketAccounts, true);
  // frame, app and prompter are captured by reference and must outlive the handler. Each run
  // builds a fresh dialog, whose constructor reloads the accounts and takes over g_receiving until
  // the dialog is destroyed.
  frame.setCommandHandler(app::kCmdMarketAccounts, [&frame, &app, &prompter] {
    AccountDialog dialog(app, prompter, AccountDialog::Mode::Manage, &frame);
    dialog.exec();
  });
}

}  // namespace orvane::market::ui

namespace orvane::market::ui {

void saveMarketAccountPicture(app::Application& app, const QString& dir) {
  platform::ConsolePrompter prompter;
  AccountDialog dialog(app, prompter);
  // Shown, not run with exec, so the function goes on and returns once the picture is saved.
  dialog.show();
  // The first bound account shown in the form, as a clerk looking at it.
  const std::time_t now = std::time(nullptr);
  for (std::size_t i = 0; i < dialog.accounts().size(); ++i)
    if (isBound(dialog.accounts()[i], now)) {
      dialog.selectRow(static_cast<int>(i));
      break;
    }
  // Both buttons write the current time into the range, so the picture shows a filled range.
  dialog.startButton()->click();
  dialog.endButton()->click();
  // Lets the pending layout and paint events run before grab takes the pixels.
  QCoreApplication::processEvents();
  dialog.grab().save(dir + QStringLiteral("/market-accounts.png"));
}

}  // namespace orvane::market::ui
