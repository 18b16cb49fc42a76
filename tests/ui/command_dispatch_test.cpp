// How the main window runs commands that need more than the page: a login first when offline
// (the menu's login dialog, or a login step the test answers), all tables written back before
// printing, and the price query dialog that exists once at a time.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/ui/main_frame.h"
#include "server/ui/login_dialog.h"
#include "test_support.h"
#include "util/http_test_server.h"

namespace orvane::app::ui {
namespace {

using Log = std::vector<std::string>;

// A page that writes down every operation the frame forwards to it.
class RecordingPage : public WorkPage {
 public:
  RecordingPage(int index, QWidget* parent, Log& log) : WorkPage(index, parent), log_(log) {}
  void printLabels() override { log_.push_back("printLabels"); }
  void printWaybills() override { log_.push_back("printWaybills"); }
  void printInvoices(bool toFile) override { log_.push_back(toFile ? "printInvoices(file)" : "printInvoices(printer)"); }
  void renumberWaybills() override { log_.push_back("renumberWaybills"); }
  void priceSelected() override { log_.push_back("priceSelected"); }
  void query() override { log_.push_back("query"); }
  PageFlags flags() const override {
    PageFlags f;
    f.queryAllowed = true;
    return f;
  }

 private:
  Log& log_;
};

// Acts on the login dialog once it runs modally; looks for it from the dialog's own event loop.
// A dialog that is still open ten seconds after the act fails the test and is closed, so a
// dialog that does not close stops no test for good.
class LoginDialogAnswer {
 public:
  explicit LoginDialogAnswer(std::function<void(server::ui::LoginDialog&)> act) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this, act = std::move(act)] {
      auto* d = qobject_cast<server::ui::LoginDialog*>(QApplication::activeModalWidget());
      const bool open = d && d->isVisible();
      if (shown_ > 0) {
        if (!open) {
          timer_.stop();
        } else if (sinceAct_.hasExpired(10000)) {
          timer_.stop();
          ADD_FAILURE() << "the login dialog stayed open after its answer";
          d->reject();
        }
        return;
      }
      if (!open) return;
      ++shown_;
      act(*d);
      sinceAct_.start();
    });
    timer_.start();
  }
  int shown() const { return shown_; }

 private:
  QTimer timer_;
  QElapsedTimer sinceAct_;
  int shown_ = 0;
};

std::string fileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

class CommandDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartupOptions o;
    o.home = home.path();
    o.runtimeDir = runtime.path();
    ASSERT_EQ(app.initInstance(o), StartResult::Started);
    frame = std::make_unique<CMainFrame>(app, prompter);
    frame->view()->setPageFactory([this](int index, QWidget* owner) { return new RecordingPage(index, owner, log); });
    frame->runCommand(kCmdPagePreRecords);
    ASSERT_EQ(frame->view()->shownIndex(), 0);
  }

  // The parts behind these commands are what a later build adds; here they are made available.
  void makeAvailable(std::initializer_list<int> ids) {
    for (int id : ids) frame->setAvailable(id, true);
  }

  void logIn() {
    server::ServerSession s;
    s.account = "demo";
    s.customerId = 5;
    s.workPeriod = 6;
    app.session().replace(s);
  }
  void logOut() { app.session().replace(server::ServerSession{}); }

  // A login step that writes itself down and logs in, or (refused) leaves the session alone.
  void answerLoginWith(bool succeed) {
    frame->setLoginStep([this, succeed] {
      log.push_back("login");
      if (succeed) logIn();
    });
  }

  test::TempDir home;
  test::TempDir runtime;
  platform::ScriptedPrompter prompter;
  Application app{prompter};
  std::unique_ptr<CMainFrame> frame;
  Log log;
};

const struct {
  int id;
  const char* operation;
} kLoginCommands[] = {
    {kCmdPriceSelected, "priceSelected"},
    {kCmdRenumberWaybills, "renumberWaybills"},
    {kCmdQuery, "query"},
};

TEST_F(CommandDispatchTest, OfflineTheLoginComesFirstThenThePageOperationRunsOnce) {
  makeAvailable({kCmdPriceSelected, kCmdRenumberWaybills, kCmdQuery});
  answerLoginWith(true);
  for (const auto& c : kLoginCommands) {
    logOut();
    frame->refreshSession();
    log.clear();
    frame->runCommand(c.id);
    EXPECT_EQ(log, (Log{"login", c.operation})) << c.operation;
    EXPECT_EQ(frame->windowTitle(), "Orvane-客户端 - 已登入[demo :: 5]") << c.operation << ": the title follows";
  }
}

TEST_F(CommandDispatchTest, LoggedInTheCommandRunsWithoutTheLogin) {
  makeAvailable({kCmdPriceSelected, kCmdRenumberWaybills, kCmdQuery});
  answerLoginWith(true);
  logIn();
  for (const auto& c : kLoginCommands) {
    log.clear();
    frame->runCommand(c.id);
    EXPECT_EQ(log, Log{c.operation}) << c.operation;
  }
}

TEST_F(CommandDispatchTest, ARefusedOrCancelledLoginRunsNothing) {
  makeAvailable({kCmdPriceSelected, kCmdRenumberWaybills, kCmdQuery});
  answerLoginWith(false);
  for (const auto& c : kLoginCommands) {
    log.clear();
    frame->runCommand(c.id);
    EXPECT_EQ(log, Log{"login"}) << c.operation;
  }
  EXPECT_EQ(frame->windowTitle(), "Orvane-客户端 - 离线状态");

  // A login that exists but carries no customer is no valid login either.
  frame->setLoginStep([this] {
    server::ServerSession s;
    s.account = "demo";
    s.workPeriod = 6;
    app.session().replace(s);
  });
  log.clear();
  frame->runCommand(kCmdQuery);
  EXPECT_TRUE(log.empty());
}

// The real login dialog, as the menu's login command opens it, against a scripted server.
TEST_F(CommandDispatchTest, WithoutALoginStepOfItsOwnTheMenusLoginDialogOpens) {
  using orvane::testing::answer;
  orvane::testing::ScriptedServer server({answer("HTTP/1.0 200 OK\r\n\r\n-4\n"),
                                          answer("HTTP/1.0 200 OK\r\n\r\n0,1234,5678,1\t11NA12\n")});
  app.gateway().setServerHost("127.0.0.1");
  app.gateway().setPort(server.port());
  makeAvailable({kCmdQuery});

  // Cancelled: nothing runs.
  {
    LoginDialogAnswer cancel([](server::ui::LoginDialog& d) { d.cancelButton()->click(); });
    frame->runCommand(kCmdQuery);
    EXPECT_EQ(cancel.shown(), 1);
    EXPECT_TRUE(log.empty());
  }
  // Refused by the server, then cancelled: nothing runs.
  {
    LoginDialogAnswer refused([](server::ui::LoginDialog& d) {
      d.accountField()->setText(QStringLiteral("demo"));
      d.passwordField()->setText(QStringLiteral("wrong"));
      d.confirmButton()->click();
      d.cancelButton()->click();
    });
    frame->runCommand(kCmdQuery);
    EXPECT_EQ(refused.shown(), 1);
    ASSERT_FALSE(prompter.messages.empty());
    EXPECT_EQ(prompter.messages.back().text, "密码不正确。");
    EXPECT_TRUE(log.empty());
  }
  // Accepted: the query runs once, after the dialog.
  bool menuDialog = false;
  {
    LoginDialogAnswer accepted([&](server::ui::LoginDialog& d) {
      menuDialog = d.parentWidget() == frame.get() && !d.baseDataBox()->isVisible();
      d.accountField()->setText(QStringLiteral("demo"));
      d.passwordField()->setText(QStringLiteral("demo"));
      d.confirmButton()->click();
      log.push_back(d.isVisible() ? "dialog still open" : "dialog closed");
    });
    frame->runCommand(kCmdQuery);
    EXPECT_EQ(accepted.shown(), 1);
  }
  EXPECT_TRUE(menuDialog) << "the menu's dialog: over the window, without the start-up download boxes";
  EXPECT_EQ(log, (Log{"dialog closed", "query"}));
  EXPECT_EQ(prompter.messages.back().text, "登入验证成功！[1]");
  EXPECT_EQ(frame->windowTitle(), "Orvane-客户端 - 已登入[demo :: 1234]");
}

TEST_F(CommandDispatchTest, PrintingWritesEveryTableBackFirst) {
  const struct {
    int id;
    const char* operation;
  } cases[] = {
      {kCmdPrintLabels, "printLabels"},
      {kCmdPrintWaybills, "printWaybills"},
      {kCmdPrintInvoices, "printInvoices(printer)"},
      {kCmdInvoicesToFile, "printInvoices(file)"},
  };
  makeAvailable({kCmdPrintLabels, kCmdPrintWaybills, kCmdPrintInvoices, kCmdInvoicesToFile});
  answerLoginWith(true);
  app.setFlushObserver([this](const store::TableFile& table, int result) {
    log.push_back("flush " + fileName(table.path()) + (result == 1 ? "" : " failed"));
  });
  for (const auto& c : cases) {
    log.clear();
    frame->runCommand(c.id);
    EXPECT_EQ(log, (Log{"flush rsdata.dat", "flush recinput.dat", "flush recgoods.dat", "flush recweight.dat",
                        "flush reccheck.dat", "flush recxoo.dat", c.operation}))
        << c.operation << ": printing needs no login, and every table is on disk before the run";
  }
  EXPECT_TRUE(app.tables().lock.waitFor(std::chrono::milliseconds(0))) << "the table lock is given back";
}

TEST_F(CommandDispatchTest, PriceQueryLogsInFirstAndIsIgnoredWhileItsDialogIsOpen) {
  QAction* command = frame->action(kCmdPriceQuery);
  frame->updateCommandStates();
  EXPECT_FALSE(command->isEnabled()) << "without the dialog the command stays disabled";

  std::vector<QDialog*> made;
  frame->setPriceQueryDialog([&](QWidget* parent) {
    log.push_back("dialog");
    made.push_back(new QDialog(parent));
    return made.back();
  });
  EXPECT_TRUE(command->isEnabled());

  answerLoginWith(false);
  frame->runCommand(kCmdPriceQuery);
  EXPECT_EQ(log, Log{"login"}) << "no login, no dialog";
  EXPECT_FALSE(frame->priceQueryOpen());

  answerLoginWith(true);
  log.clear();
  frame->runCommand(kCmdPriceQuery);
  EXPECT_EQ(log, (Log{"login", "dialog"}));
  ASSERT_TRUE(frame->priceQueryOpen());
  EXPECT_TRUE(command->isChecked());

  // While it is open the command does nothing: no login (even logged out meanwhile), no second dialog.
  logOut();
  frame->runCommand(kCmdPriceQuery);
  command->trigger();
  EXPECT_EQ(log, (Log{"login", "dialog"}));
  EXPECT_TRUE(command->isChecked());
  EXPECT_EQ(made.size(), 1u);

  made.back()->reject();
  EXPECT_FALSE(frame->priceQueryOpen());
  EXPECT_FALSE(command->isChecked());
  log.clear();
  command->trigger();
  EXPECT_EQ(log, (Log{"login", "dialog"})) << "closed, it opens again";
  EXPECT_TRUE(frame->priceQueryOpen());
}

}  // namespace
}  // namespace orvane::app::ui
