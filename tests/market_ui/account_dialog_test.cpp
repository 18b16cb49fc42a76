// The account dialog "电商平台数据管理" against the server double with its marketplace: the
// form's rules, the secret mask, and a binding where the test plays the clerk's browser.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <ctime>

#include "app/application.h"
#include "market/market_auth.h"
#include "market/ui/account_dialog.h"
#include "../market/market_double.h"

namespace orvane::market::ui {
namespace {

using test_support::MarketDouble;

// SetUp starts the application against the double's server and logs in as demo. The in-memory
// account cache is emptied in SetUp and TearDown so each dialog loads the server's list itself.
class AccountDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    double_ = MarketDouble::get();
    ASSERT_TRUE(double_) << "orvane-testserver --market did not start";
    app::StartupOptions o;
    o.home = home.path();
    o.runtimeDir = runtime.path();
    o.server = "127.0.0.1:" + std::to_string(double_->server.port());
    ASSERT_EQ(app.initInstance(o), app::StartResult::Started);
    ASSERT_TRUE(app.loginWith(u"demo", u"demo", prompter));
    // Each test sees the server's accounts as a fresh start would.
    marketAccounts().clear();
    prompter.messages.clear();
  }
  void TearDown() override {
    stopLoopbackServer();
    marketAccounts().clear();
  }

  // Returns true when the last prompter message begins with text; only a prefix is compared.
  bool lastWarning(const std::string& text) const {
    return !prompter.messages.empty() && prompter.messages.back().text.rfind(text, 0) == 0;
  }

  MarketDouble* double_ = nullptr;
  orvane::test::TempDir home, runtime;
  platform::ScriptedPrompter prompter;
  app::Application app{prompter};
};

TEST_F(AccountDialogTest, FormRulesAndTheSecretMask) {
  // Built without a mode argument, as when it is opened from the menu.
  AccountDialog dialog(app, prompter);
  // Opened from the menu, the order download is not offered.
  EXPECT_FALSE(dialog.downloadButton()->isEnabled());
  EXPECT_EQ(dialog.saveButton()->text(), QString::fromUtf8(kSaveNewText));

  struct Case {
    const char *name, *appName, *appKey, *secret, *message;
  };
  // Each row sets all four fields, so a value left over from the previous row cannot hide the
  // missing one. The stored-secret mask typed into a new account counts as no secret.
  const Case refused[] = {
      {"", "app", "key", "s", "名称不能为空"},
      {"店", "", "key", "s", "App名称不能为空"},
      {"店", "app", "", "s", "AppKey不能为空"},
      {"店", "app", "key", "", "密钥不能为空"},
      {"店", "app", "key", kSecretMaskText, "密钥不能为空"},
  };
  for (const auto& c : refused) {
    dialog.nameField()->setText(QString::fromUtf8(c.name));
    dialog.appNameField()->setText(QString::fromUtf8(c.appName));
    dialog.appKeyField()->setText(QString::fromUtf8(c.appKey));
    dialog.secretField()->setText(QString::fromUtf8(c.secret));
    EXPECT_FALSE(dialog.save()) << c.message;
    EXPECT_TRUE(lastWarning(c.message)) << c.message;
  }

  dialog.nameField()->setText(QStringLiteral("面具店"));
  dialog.appNameField()->setText(QStringLiteral("demo"));
  dialog.appKeyField()->setText(QStringLiteral("demoapp"));
  dialog.secretField()->setText(QStringLiteral("demosecret"));
  ASSERT_TRUE(dialog.save());
  // A saved new account is appended as the last row and gets its iID from the server.
  const int row = dialog.list()->topLevelItemCount() - 1;
  const std::int32_t id = dialog.accounts()[static_cast<std::size_t>(row)].iID;
  EXPECT_GT(id, 0);
  EXPECT_EQ(dialog.list()->topLevelItem(row)->text(kColState), QString::fromUtf8(kUnboundText));

  // The stored account shows the mask; saving it as it stands keeps the secret.
  dialog.selectRow(row);
  EXPECT_EQ(dialog.secretField()->text(), QString::fromUtf8(kSecretMaskText));
  EXPECT_EQ(dialog.saveButton()->text(), QString::fromUtf8(kSaveChangeText));
  // Only the name changes here; the secret field still holds the mask.
  dialog.nameField()->setText(QStringLiteral("面具店二"));
  ASSERT_TRUE(dialog.save());
  MarketAccountList stored;
  std::string message;
  ASSERT_GE(xooList(double_->client, stored, message), 0) << message;
  const int at = stored.indexOf(id);
  ASSERT_GE(at, 0);
  // The mask was not written over the stored secret.
  EXPECT_EQ(stored[static_cast<std::size_t>(at)].appSecret(), "demosecret");
  // The server keeps the name as GBK.
  EXPECT_EQ(util::gbkToUtf16(stored[static_cast<std::size_t>(at)].name()), u"面具店二");

  // A name another account has is refused.
  dialog.newAccount();
  dialog.nameField()->setText(QStringLiteral("面具店二"));
  dialog.appNameField()->setText(QStringLiteral("x"));
  dialog.appKeyField()->setText(QStringLiteral("x"));
  dialog.secretField()->setText(QStringLiteral("x"));
  EXPECT_FALSE(dialog.save());
  EXPECT_TRUE(lastWarning("名称重复。"));

  // Delete after the question.
  prompter.answers = {true};
  dialog.selectRow(row);
  ASSERT_TRUE(dialog.deleteSelected());
  // The list is cleared before reloading so the check sees only the server's current list.
  stored.clear();
  ASSERT_GE(xooList(double_->client, stored, message), 0);
  EXPECT_LT(stored.indexOf(id), 0);
}

TEST_F(AccountDialogTest, BindThroughTheBrowser) {
  // The account is created on the server before the dialog opens, so the dialog's list includes
  // it.
  const MarketAccount account = double_->newAccount("bind-ui");
  AccountDialog dialog(app, prompter);
  int row = -1;
  for (std::size_t i = 0; i < dialog.accounts().size(); ++i)
    if (dialog.accounts()[i].iID == account.iID) row = static_cast<int>(i);
  ASSERT_GE(row, 0);
  QString opened;
  // The dialog opens URLs through this callback; here it only keeps the URL for the test to
  // follow.
  dialog.setBrowser([&opened](const QString& url) { opened = url; });
  dialog.selectRow(row);
  ASSERT_TRUE(dialog.bindSelected());
  ASSERT_FALSE(opened.isEmpty());

  // Stray requests first: another account's state and garbage bind nothing.
  dialog.receiveCallback("GET /?state=" + std::to_string(account.iID + 1000) + "&code=0123456789abcdef0123 HTTP/1.1\r\n\r\n");
  // This request has neither a state nor a code.
  dialog.receiveCallback("GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n");
  EXPECT_EQ(dialog.list()->topLevelItem(row)->text(kColState), QString::fromUtf8(kUnboundText));

  // The browser: the platform's page sends it to the loopback URL, which hands the request to
  // the dialog on the window thread.
  QSignalSpy bound(&dialog, &AccountDialog::bound);
  ASSERT_TRUE(test_support::playBrowser(opened.toStdString()));
  QElapsedTimer clock;
  clock.start();
  while (bound.isEmpty() && clock.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_EQ(bound.size(), 1);
  // The signal's first argument is the bound account's iID.
  EXPECT_EQ(bound.front().front().toInt(), account.iID);
  EXPECT_EQ(dialog.list()->topLevelItem(row)->text(kColState), QString::fromUtf8(kBoundText));
  EXPECT_FALSE(dialog.list()->topLevelItem(row)->text(kColRemark).isEmpty());
  EXPECT_TRUE(dialog.nameField()->text().isEmpty());  // the form is cleared
  // The server keeps the tokens.
  MarketAccountList stored;
  std::string message;
  ASSERT_GE(xooList(double_->client, stored, message), 0);
  const int at = stored.indexOf(account.iID);
  ASSERT_GE(at, 0);
  EXPECT_TRUE(isBound(stored[static_cast<std::size_t>(at)], std::time(nullptr)));
}

// An account from newAccount is unsaved and has no iID. Binding it is refused with kNotStoredText
// before any URL is opened.
TEST_F(AccountDialogTest, UnsavedAccountCannotBind) {
  AccountDialog dialog(app, prompter);
  QString opened;
  dialog.setBrowser([&opened](const QString& url) { opened = url; });
  dialog.newAccount();
  dialog.nameField()->setText(QStringLiteral("未保存"));
  dialog.appKeyField()->setText(QStringLiteral("demoapp"));
  dialog.secretField()->setText(QStringLiteral("demosecret"));
  EXPECT_FALSE(dialog.bindSelected());
  EXPECT_TRUE(lastWarning(kNotStoredText));
  EXPECT_TRUE(opened.isEmpty());
}

TEST_F(AccountDialogTest, ImportModeChoosesBoundAccounts) {
  // A bound account as the server keeps it: tokens stored by the token statement.
  MarketAccount account = double_->newAccount("import-bound");
  // A refresh token and a refresh expiry 100 days ahead make the account count as bound.
  account.setCRToken("5001refreshtokenforimport");
  account.setDvDate(marketTimeText(std::time(nullptr) + 100 * 86400));
  std::string message;
  // The tokens are written straight to the server with the same statement the binding uses.
  ASSERT_GE(sqlUpdate(double_->client, tokenUpdateStatement(account), message), 0) << message;
  AccountDialog dialog(app, prompter, AccountDialog::Mode::OrderDownload);
  EXPECT_TRUE(dialog.downloadButton()->isEnabled());
  // The start and end buttons fill in the date range. Each date is 19 characters, and the start
  // comes before the end.
  dialog.startButton()->click();
  dialog.endButton()->click();
  EXPECT_EQ(dialog.dateFrom().size(), 19);
  EXPECT_EQ(dialog.dateTo().size(), 19);
  EXPECT_LT(dialog.dateFrom(), dialog.dateTo());
  // Nothing chosen: refused.
  dialog.list()->clearSelection();
  dialog.downloadButton()->click();
  EXPECT_TRUE(lastWarning(kChooseBoundText));
  // The dialog stays open, so result is still Rejected.
  EXPECT_EQ(dialog.result(), QDialog::Rejected);

  // Only the bound account's row is selected.
  for (std::size_t i = 0; i < dialog.accounts().size(); ++i)
    if (dialog.accounts()[i].iID == account.iID) dialog.list()->topLevelItem(static_cast<int>(i))->setSelected(true);
  dialog.downloadButton()->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  ASSERT_EQ(dialog.chosenAccounts().size(), 1u);
  EXPECT_EQ(dialog.chosenAccounts().front().iID, account.iID);
}

}  // namespace
}  // namespace orvane::market::ui
