// Start-up, login and the steps after it, as the window runs them, against the real server
// double.
#include <gtest/gtest.h>

#include "app/application.h"
#include "server/envelope.h"
#include "app_server_fixture.h"

namespace orvane::app {
namespace {

using AppLoginTest = test_support::AppAgainstServer;

// The three calls run in the window's order: login, then afterLogin (which fetches the shared
// emskind.txt and checks the download box before loading the reference data), then exitInstance,
// which writes the account name into last.dat.
TEST_F(AppLoginTest, LoginThenSharedFilesAndReferenceDataThenLastAccount) {
  platform::ScriptedPrompter loginMessages;
  ASSERT_TRUE(app.loginWith(u"demo", u"demo", loginMessages));
  ASSERT_FALSE(loginMessages.messages.empty());
  // rfind with position 0 only matches at the start, so the last login message must begin with the
  // success text and may carry more after it.
  EXPECT_EQ(loginMessages.messages.back().text.rfind("登入验证成功！", 0), 0u);
  auto session = app.session().currentLogin();
  EXPECT_GT(session->customerId, 0);
  EXPECT_GT(session->workPeriod, 0);

  app.afterLogin();
  EXPECT_FALSE(test::readFile(home / "emskind.txt").empty()) << "the shared file came from the server";
  EXPECT_FALSE(test::readFile(home / "DATA_SYS/0.dat").empty()) << "the download box was checked";
  auto data = app.baseData().current();
  EXPECT_GT(data->kinds().size(), 5u);

  app.exitInstance();
  EXPECT_EQ(test::readFile(home / "DATA_SYS/last.dat"), "demo");
}

TEST_F(AppLoginTest, WrongPasswordKeepsTheSessionOut) {
  platform::ScriptedPrompter loginMessages;
  // A refused login leaves exactly one message and no session, so exitInstance has no account to
  // write and last.dat stays empty.
  EXPECT_FALSE(app.loginWith(u"demo", u"wrong", loginMessages));
  ASSERT_EQ(loginMessages.messages.size(), 1u);
  EXPECT_EQ(loginMessages.messages[0].text, "密码不正确。");
  EXPECT_FALSE(app.session().isLoggedIn());
  app.exitInstance();
  EXPECT_EQ(test::readFile(home / "DATA_SYS/last.dat"), "") << "no login, no last account";
}

}  // namespace
}  // namespace orvane::app
