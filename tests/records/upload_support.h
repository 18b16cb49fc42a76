#pragma once
// The application in a fresh home, logged in to the real server double (one double per test
// program), and what the upload and pricing tests look at: the double's SQLite file, the
// local tables, and observers that record every report.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/application.h"
#include "platform/prompter.h"
#include "records/pricing.h"
#include "records/records_support.h"
#include "records/upload_job.h"
#include "server_double.h"
#include "test_support.h"

namespace orvane::records::test_support {

// One value of a query on the double's database (read-only); nullopt when there is no row.
inline std::optional<std::string> serverValue(const std::string& dbPath, const std::string& sql,
                                              const std::vector<std::string>& params = {}) {
  sqlite3* db = nullptr;
  std::optional<std::string> out;
  if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
      for (std::size_t i = 0; i < params.size(); ++i)
        sqlite3_bind_text(stmt, static_cast<int>(i + 1), params[i].data(), static_cast<int>(params[i].size()),
                          SQLITE_TRANSIENT);
      if (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        out = text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0))) : std::string();
      }
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return out;
}

// Waybill numbers no other test of this program uses (the double refuses a number twice).
inline std::string uniqueNumber() {
  static int serial = 0;
  return "UJ" + std::to_string(::getpid() % 100000) + "N" + std::to_string(++serial) + "X";
}

// Every report of an upload batch, in order.
class UploadRecorder : public UploadObserver {
 public:
  struct Result {
    std::int32_t id;
    int code;
    BuildFailure failure;
  };

  UploadRecorder() = default;
  // What was recorded, once the batch is over.
  UploadRecorder(UploadRecorder&& other) noexcept
      : reports(std::move(other.reports)), results(std::move(other.results)), summary(std::move(other.summary)) {}

  void progress(int a, int b) override {
    std::lock_guard lock(mutex_);
    reports.emplace_back(a, b);
  }
  void result(std::int32_t id, int code, BuildFailure failure) override {
    std::function<void(const Result&)> hook;
    {
      std::lock_guard lock(mutex_);
      results.push_back({id, code, failure});
      hook = onResult;
    }
    if (hook) hook({id, code, failure});
  }
  void finished(const UploadSummary& s) override {
    std::lock_guard lock(mutex_);
    summary = s;
    done_.notify_all();
  }
  bool waitFinished(std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, limit, [this] { return summary.has_value(); });
  }
  // The progress line the dialog shows last.
  std::u16string lastLine(int total) const {
    return reports.empty() ? std::u16string() : uploadProgressLine(total, reports.back().first, reports.back().second);
  }

  std::vector<std::pair<int, int>> reports;
  std::vector<Result> results;
  std::optional<UploadSummary> summary;
  std::function<void(const Result&)> onResult;  // called outside the recorder's lock

 private:
  std::mutex mutex_;
  std::condition_variable done_;
};

class PricingRecorder : public PricingObserver {
 public:
  void priced(std::int32_t id, std::int32_t value) override { values.emplace_back(id, value); }
  void progress(int processed, int total) override { reports.emplace_back(processed, total); }
  void finished(const PricingSummary& s) override { summary = s; }

  std::vector<std::pair<std::int32_t, std::int32_t>> values;
  std::vector<std::pair<int, int>> reports;
  std::optional<PricingSummary> summary;
};

// The application in a fresh home against the shared double, logged in as "demo".
class AgainstServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new test::ServerDouble;
    ASSERT_TRUE(server_->start({}, test::localZoneHours())) << "looked for " << test::serverExecutable();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(server_ && server_->port() > 0);
    ASSERT_TRUE(server_->control("/control/reset"));
    ASSERT_TRUE(startIn(app, home));
    login(u"demo");
  }
  void TearDown() override { app.exitInstance(); }

  bool startIn(app::Application& a, const test::TempDir& h) {
    app::StartupOptions o;
    o.home = h.path();
    o.runtimeDir = runtime.path();
    o.server = "127.0.0.1:" + std::to_string(server_->port());
    return a.initInstance(o) == app::StartResult::Started;
  }
  void login(std::u16string account) { login(app, account); }
  static void login(app::Application& a, const std::u16string& account) {
    platform::ScriptedPrompter messages;
    ASSERT_TRUE(a.loginWith(account, account, messages));
    a.afterLogin();
  }
  static StatementContext contextOf(app::Application& a) {
    StatementContext c;
    c.session = *a.session().currentLogin();
    c.envelope = server::envelopeContext(c.session, a.settings().siteId, static_cast<std::uint32_t>(a.localeId()));
    return c;
  }
  static UploadServices servicesOf(app::Application& a) {
    return UploadServices{a.tables(), a.gateway(), &a.numbers(), &a.numIndex(), {}, {}};
  }
  // Runs a batch of consignments on the calling thread.
  UploadRecorder upload(const std::vector<std::int32_t>& ids) {
    UploadJob job(servicesOf(app));
    UploadRecorder recorder;
    EXPECT_TRUE(job.run(UploadKind::Consignments, ids, contextOf(app), app.baseData().current(), recorder));
    return recorder;
  }
  // Local consignments (marked ones included) among `ids`.
  int stillLocal(const std::vector<std::int32_t>& ids) {
    platform::EventGuard guard(app.tables().lock);
    int n = 0;
    for (std::int32_t id : ids) n += app.tables().shipments.byId(id) ? 1 : 0;
    return n;
  }
  std::string db() const { return server_->dbPath(); }

  static test::ServerDouble* server_;
  test::TempDir home;
  test::TempDir runtime;
  platform::ScriptedPrompter prompter;
  app::Application app{prompter};
};

inline test::ServerDouble* AgainstServer::server_ = nullptr;

}  // namespace orvane::records::test_support
