// The login dialog driven offscreen: initial fields, status and focus, typing with the form
// keyboard conventions, the messages of failed confirms, and a successful login.
#include "server/ui/login_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "app/ui/form_keys.h"
#include "test_support.h"
#include "util/http_test_server.h"

namespace orvane::server::ui {
namespace {

using orvane::testing::answer;
using orvane::testing::ScriptedServer;

// Wraps a body in a minimal HTTP/1.0 200 reply with no headers, which is the shape of each
// ScriptedServer answer here.
std::string ok(std::string_view body) { return "HTTP/1.0 200 OK\r\n\r\n" + std::string(body); }

class LoginDialogTest : public ::testing::Test {
protected:
    // The gateway starts on loopback port 1, and only the tests that reach the network point it at
    // a ScriptedServer with setPort. DATA_SYS is created under the temporary home so tests can
    // drop last.dat there. Every collaborator goes into setup as a pointer or callback, so the
    // fixture members must outlive each dialog built from it.
    LoginDialogTest() : gateway("127.0.0.1", 1) {
        std::filesystem::create_directory(home / "DATA_SYS");
        setup.session = &store;
        setup.gateway = &gateway;
        setup.prompter = &prompter;
        setup.siteId = "velmarin";
        setup.home = home.path();
        // A fixed clock gives the same login time on every run.
        setup.clock = [] { return LoginTime{1700000000, -480}; };
        // The download callbacks only record which download was asked for, so a test can check
        // which update boxes took effect.
        setup.downloadBaseData = [this] { downloads.push_back("base data"); };
        setup.downloadTemplates = [this] { downloads.push_back("templates"); };
        // decorate runs on each dialog and attaches the form keyboard handling, with the dialog's
        // confirm as its callback. This is what lets Ctrl+Enter log in below.
        setup.decorate = [](LoginDialog& d) { new app::ui::FormKeys(&d, [&d] { d.confirm(); }); };
    }

    // Focus checks only mean something once the window is active, hence the wait. An ASSERT inside
    // this void helper returns from the helper, not from the calling test.
    void showAndActivate(LoginDialog& dialog) {
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }

    // Puts a session into the store as if a login had already succeeded. Its customerId 5 and
    // workPeriod 6 let later checks tell it apart from a session the dialog writes.
    void logIn(const std::string& account, const std::string& password) {
        ServerSession s;
        s.account = account;
        s.password = password;
        s.customerId = 5;
        s.workPeriod = 6;
        store.replace(s);
    }

    test::TempDir home;
    SessionStore store;
    GatewayConfig gateway;
    platform::ScriptedPrompter prompter;
    LoginDialogSetup setup;
    std::vector<std::string> downloads;
};

// With atStartup and no session, the account comes from last.dat, so focus goes past it to the
// empty password field.
TEST_F(LoginDialogTest, NotLoggedInTakesTheLastAccountAndFocusesThePassword) {
    test::writeFile(home / "DATA_SYS/last.dat", "direct");
    setup.atStartup = true;
    LoginDialog dialog(setup);
    showAndActivate(dialog);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("登入服务器"));
    EXPECT_EQ(dialog.accountField()->text(), QStringLiteral("direct"));
    EXPECT_EQ(dialog.passwordField()->text(), QString());
    EXPECT_EQ(dialog.passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.accountField()->maxLength(), 30);
    EXPECT_EQ(dialog.passwordField()->maxLength(), 30);
    EXPECT_EQ(dialog.statusLine()->text(), QStringLiteral("状态：没有登入！"));
    EXPECT_EQ(QApplication::focusWidget(), dialog.passwordField());
    EXPECT_TRUE(dialog.baseDataBox()->isVisible());
    EXPECT_TRUE(dialog.templatesBox()->isVisible());
    EXPECT_TRUE(dialog.baseDataBox()->isChecked());
    EXPECT_EQ(dialog.baseDataBox()->text(), QStringLiteral("同时更新基本数据"));
    EXPECT_EQ(dialog.templatesBox()->text(), QStringLiteral("同时更新打印模板"));
    EXPECT_EQ(dialog.confirmButton()->text(), QStringLiteral("确认登入"));
    EXPECT_EQ(dialog.cancelButton()->text(), QStringLiteral("取消关闭"));
}

TEST_F(LoginDialogTest, WithoutALastAccountTheAccountFieldHasFocus) {
    setup.atStartup = true;
    // With updateBoxesChecked false, both update boxes start unchecked.
    setup.updateBoxesChecked = false;
    LoginDialog dialog(setup);
    showAndActivate(dialog);
    EXPECT_EQ(dialog.accountField()->text(), QString());
    EXPECT_EQ(QApplication::focusWidget(), dialog.accountField());
    EXPECT_FALSE(dialog.baseDataBox()->isChecked());
    EXPECT_FALSE(dialog.templatesBox()->isChecked());
}

// Without atStartup and with a session present, the fields show the session rather than last.dat,
// and the update boxes are hidden.
TEST_F(LoginDialogTest, LoggedInFromTheMenuShowsTheSessionAndFocusesConfirm) {
    test::writeFile(home / "DATA_SYS/last.dat", "other");
    logIn("demo", "secret");
    LoginDialog dialog(setup);
    showAndActivate(dialog);
    EXPECT_EQ(dialog.accountField()->text(), QStringLiteral("demo")) << "the session, not last.dat";
    EXPECT_EQ(dialog.passwordField()->text(), QStringLiteral("secret"));
    EXPECT_EQ(dialog.statusLine()->text(), QStringLiteral("状态：已登入成功！"));
    EXPECT_EQ(QApplication::focusWidget(), dialog.confirmButton());
    EXPECT_FALSE(dialog.baseDataBox()->isVisible());
    EXPECT_FALSE(dialog.templatesBox()->isVisible());
}

TEST_F(LoginDialogTest, TypingWithEnterUpDownThenCtrlEnterLogsIn) {
    // One scripted answer serves the one confirm. The test expects the answer's second field to
    // become customer id 1234.
    ScriptedServer server({answer(ok("0,1234,5678,1\t11NA12\n"))});
    gateway.setPort(server.port());
    setup.atStartup = true;
    LoginDialog dialog(setup);
    showAndActivate(dialog);
    // Only the base data box stays checked, so exactly one download is expected.
    dialog.templatesBox()->setChecked(false);

    ASSERT_EQ(QApplication::focusWidget(), dialog.accountField());
    QTest::keyClicks(dialog.accountField(), "demo");
    // Return moves focus to the next field instead of confirming, and Up and Down move between the
    // two fields.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), dialog.passwordField());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), dialog.accountField());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), dialog.passwordField());
    QTest::keyClicks(dialog.passwordField(), "demo");
    EXPECT_TRUE(prompter.messages.empty()) << "Enter moved on, nothing was confirmed yet";

    // Ctrl+Enter reaches confirm through the handler installed by decorate. Once the answer is
    // taken, the dialog accepts and hides.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, "登入验证成功！[1]");
    EXPECT_EQ(store.currentLogin()->account, "demo");
    EXPECT_EQ(store.currentLogin()->customerId, 1234);
    EXPECT_EQ(downloads, std::vector<std::string>{"base data"}) << "only the checked box downloads";
    // The account travels in the request as the ac parameter.
    EXPECT_NE(server.requests()[0].find("&ac=demo&"), std::string::npos);
}

TEST_F(LoginDialogTest, FailedConfirmsShowTheirMessageAndKeepTheDialogOpen) {
    logIn("earlier", "pw");
    LoginDialog dialog(setup);
    showAndActivate(dialog);

    // Two spaces are expected to fail the one-character minimum, so the value is trimmed before
    // the length check.
    dialog.accountField()->setText(QStringLiteral("  "));
    QTest::mouseClick(dialog.confirmButton(), Qt::LeftButton);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, "[帐号]不得短于 1 字符。");
    EXPECT_EQ(prompter.messages[0].caption, "数据错误");
    EXPECT_TRUE(dialog.isVisible());

    // Fifteen Chinese characters fit the field but not the 30 bytes of GBK plus one more.
    dialog.accountField()->setText(QStringLiteral("帐帐帐帐帐帐帐帐帐帐帐帐帐帐帐a"));
    // The field's maxLength counts characters, and 16 fit within 30. The check counts GBK bytes:
    // 15 × 2 + 1 = 31.
    QTest::mouseClick(dialog.confirmButton(), Qt::LeftButton);
    EXPECT_EQ(prompter.messages.back().text, "[帐号]长度不得超过 30 字符。");

    // Each of the next two confirms takes the next answer in order. The first is refused as a
    // wrong password, the second as an account with no valid customer link.
    ScriptedServer server({answer(ok("-4\n")), answer(ok("0,0,1,1\n"))});
    gateway.setPort(server.port());
    dialog.accountField()->setText(QStringLiteral("demo"));
    dialog.passwordField()->setText(QStringLiteral("wrong"));
    QTest::mouseClick(dialog.confirmButton(), Qt::LeftButton);
    EXPECT_EQ(prompter.messages.back().text, "密码不正确。");
    QTest::mouseClick(dialog.confirmButton(), Qt::LeftButton);
    EXPECT_EQ(prompter.messages.back().text, "会员帐号没有与Tarvo客户进行有效关联。");
    EXPECT_TRUE(dialog.isVisible());
    // The session placed by logIn survives both refusals, and nothing is downloaded.
    EXPECT_EQ(store.currentLogin()->account, "earlier") << "a failed login changes nothing";
    EXPECT_EQ(store.currentLogin()->workPeriod, 6);
    EXPECT_TRUE(downloads.empty());
}

TEST_F(LoginDialogTest, ShowLoginDialogReportsWhetherALoginExists) {
    // Cancelled while logged out: no login.
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<LoginDialog*>(QApplication::activeModalWidget());
        if (d) d->cancelButton()->click();
    });
    // showLoginDialog reports whether a login exists after the dialog closes, not whether this
    // dialog logged in.
    EXPECT_FALSE(showLoginDialog(nullptr, setup));

    // Cancelled while logged in: the earlier login stays.
    logIn("demo", "demo");
    // reject closes the dialog the same way as the cancel button. With a session present the
    // result is true, and no message is shown.
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<LoginDialog*>(QApplication::activeModalWidget());
        if (d) d->reject();
    });
    EXPECT_TRUE(showLoginDialog(nullptr, setup));
    EXPECT_TRUE(prompter.messages.empty());
}

}  // namespace
}  // namespace orvane::server::ui
