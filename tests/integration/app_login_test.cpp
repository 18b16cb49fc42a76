// Start-up, login and the steps after it, as the window runs them, against the real server
// double.
#include <gtest/gtest.h>

#include "app/application.h"
#include "server/envelope.h"
#include "server_double.h"
#include "test_support.h"

namespace orvane::app {
namespace {

class AppLoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start({}, test::localZoneHours())) << "looked for " << test::serverExecutable();
    StartupOptions o;
    o.home = home.path();
    o.runtimeDir = runtime.path();
    o.server = "127.0.0.1:" + std::to_string(server.port());
    ASSERT_EQ(app.initInstance(o), StartResult::Started);
  }

  test::ServerDouble server;
  test::TempDir home;
  test::TempDir runtime;
  platform::ScriptedPrompter prompter;
  Application app{prompter};
};

TEST_F(AppLoginTest, LoginThenSharedFilesAndReferenceDataThenLastAccount) {
  platform::ScriptedPrompter loginMessages;
  ASSERT_TRUE(app.loginWith(u"demo", u"demo", loginMessages));
  ASSERT_FALSE(loginMessages.messages.empty());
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
  EXPECT_FALSE(app.loginWith(u"demo", u"wrong", loginMessages));
  ASSERT_EQ(loginMessages.messages.size(), 1u);
  EXPECT_EQ(loginMessages.messages[0].text, "密码不正确。");
  EXPECT_FALSE(app.session().isLoggedIn());
  app.exitInstance();
  EXPECT_EQ(test::readFile(home / "DATA_SYS/last.dat"), "") << "no login, no last account";
}

}  // namespace
}  // namespace orvane::app
