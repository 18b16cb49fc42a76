#pragma once
// The main window with the server record and settlement pages, logged in as the demo customer
// against the server double (one double for the whole test program, started by the first
// test that needs it), and a side door into the double's SQLite file to compare the lists
// with what it stores.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <memory>
#include <string>

#include "app/application.h"
#include "app/commands.h"
#include "app/ui/main_frame.h"
#include "records/ui/server_pre_record_page.h"
#include "records/ui/server_record_page.h"
#include "records/ui/settlement_page.h"
#include "server_double.h"
#include "test_support.h"

namespace orvane::records::ui::test_support {

class PagesAgainstServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!server_) {
      server_ = std::make_unique<orvane::test::ServerDouble>();
      if (!server_->start({}, orvane::test::localZoneHours())) server_.reset();
    }
  }

  void SetUp() override {
    ASSERT_TRUE(server_) << "orvane-testserver did not start; looked for " << orvane::test::serverExecutable();
    ASSERT_TRUE(server_->fault("clear=1"));
    app::StartupOptions o;
    o.home = home.path();
    o.runtimeDir = runtime.path();
    o.server = "127.0.0.1:" + std::to_string(server_->port());
    ASSERT_EQ(app.initInstance(o), app::StartResult::Started);
    ASSERT_TRUE(app.loginWith(u"demo", u"demo", prompter));
    app.afterLogin();
    frame = std::make_unique<app::ui::CMainFrame>(app, prompter);
    frame->setPages(
        [this](int index, QWidget* parent) -> app::ui::WorkPage* {
          if (index == 1) return new ServerRecordPage(app, prompter, parent);
          if (index == 4) return new SettlementPage(app, prompter, parent);
          if (index == 5) return new ServerPreRecordPage(app, prompter, parent);
          return nullptr;
        },
        {app::kCmdQuery, app::kCmdSave, app::kCmdDelete, app::kCmdNew});
    installSettlementSummary(*frame, app, prompter);
    frame->refreshSession();
    frame->resize(1400, 900);
    frame->show();
    QCoreApplication::processEvents();
    prompter.messages.clear();
  }

  void TearDown() override { frame.reset(); }

  template <class Page>
  Page* showPage(int command) {
    frame->runCommand(command);
    return dynamic_cast<Page*>(frame->view()->shownPage());
  }

  // F4 pressed in the main window, as the clerk runs "信息查询". False when the window never
  // became active, so no key could reach it.
  bool pressF4() {
    frame->activateWindow();
    if (!QTest::qWaitForWindowActive(frame.get())) return false;
    QTest::keyClick(frame.get(), Qt::Key_F4);
    return true;
  }

  // Faults for the next requests (see testserver/README.md).
  static bool fault(const std::string& form) { return server_->fault(form); }

  // The first column of the first row of `sql` on the double's database.
  static std::string scalar(const std::string& sql) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(server_->dbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(db, 5000);
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        if (text) out = reinterpret_cast<const char*>(text);
      }
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return out;
  }
  static bool execute(const std::string& sql) {
    sqlite3* db = nullptr;
    bool ok = false;
    if (sqlite3_open_v2(server_->dbPath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(db, 5000);
      ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_close(db);
    return ok;
  }

  static inline std::unique_ptr<orvane::test::ServerDouble> server_;
  orvane::test::TempDir home;
  orvane::test::TempDir runtime;
  platform::ScriptedPrompter prompter;
  app::Application app{prompter};
  std::unique_ptr<app::ui::CMainFrame> frame;
};

}  // namespace orvane::records::ui::test_support
