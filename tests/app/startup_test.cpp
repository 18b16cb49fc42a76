/*
 * Drives Application::initInstance against throwaway home and runtime directories, with free space
 * and the local date injected so the month and day folders and the space check are predictable.
 * The tests pin the order of start-up steps: directories, the free-space floor, table files,
 * clean-up of records and old pictures, and the table lock left set at the end. Failure cases
 * check that exactly one message is shown and that later steps never run. Later tests cover the
 * single instance per home, the close confirmation that counts waiting consignments, reporting of
 * a table closed by failed growth, and worker shutdown before the tables close.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

#include "app/application.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "test_support.h"

namespace orvane::app {
namespace {

using platform::ScriptedPrompter;

// Only year, month and day are filled; the other fields stay zero, which is midnight with tm_isdst
// 0 until a caller changes them.
std::tm date(int y, int m, int d) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  return tm;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

class StartupTest : public ::testing::Test {
 protected:
  // Free space defaults to 1,000,000,000 bytes, well above the 150 MB floor, and the date is
  // pinned to 2026-03-05, so the month folder is 202603 and the day folder 05.
  StartupOptions options(std::int64_t free = 1'000'000'000) {
    StartupOptions o;
    o.home = home.path();
    o.runtimeDir = runtime.path();
    o.freeSpace = [free](const std::string&) { return free; };
    o.localDate = [] { return date(2026, 3, 5); };
    return o;
  }
  std::string at(const std::string& rel) const { return home / rel; }

  test::TempDir home;
  test::TempDir runtime;
  ScriptedPrompter prompter;
};

TEST_F(StartupTest, CreatesTreeAndTablesInOrder) {
  Application app(prompter);
  ASSERT_EQ(app.initInstance(options()), StartResult::Started);
  EXPECT_TRUE(prompter.messages.empty());
  EXPECT_EQ(app.programDirectory(), home.path() + "/");
  EXPECT_EQ(app.monthDirectory(), at("DATA_TEMP/202603"));
  EXPECT_EQ(app.dayDirectory(), at("DATA_TEMP/202603/05"));
  for (const char* d : {"DATA", "DATA_SYS", "DATA_TEMP/202603/05", "DATA_MODEL", "DATA_PIC/Ali"})
    EXPECT_TRUE(platform::isDirectory(at(d))) << d;
  for (const char* f : {"rsdata.dat", "recinput.dat", "recgoods.dat", "recweight.dat", "reccheck.dat", "recxoo.dat"})
    EXPECT_TRUE(exists(at(std::string("DATA/") + f))) << f;
  EXPECT_TRUE(app.tables().lock.waitFor(std::chrono::milliseconds(0))) << "the table lock is set at the end";
  EXPECT_EQ(app.windowKey(), platform::windowKey(app.instanceName()));
}

// A file standing where a directory belongs stops start-up with that directory's message;
// the directories before it exist, the ones after it were not made.
TEST_F(StartupTest, DirectoryFailuresInOrder) {
  // blocker is the path made into a plain file; madeBefore, null for the first step, must exist as
  // a directory; notMade must not exist, showing start-up stopped there.
  struct Case {
    const char* blocker;
    const char* message;
    const char* madeBefore;
    const char* notMade;
  };
  const Case cases[] = {
      {"DATA", "创建数据目录失败!", nullptr, "DATA_SYS"},
      {"DATA_SYS", "创建数据目录失败!", "DATA", "DATA_TEMP"},
      {"DATA_TEMP", "创建临时数据目录失败!", "DATA_SYS", "DATA_MODEL"},
      {"DATA_TEMP/202603", "创建临时标签目录失败!", "DATA_TEMP", "DATA_MODEL"},
      {"DATA_TEMP/202603/05", "创建临时标签目录失败!", "DATA_TEMP/202603", "DATA_MODEL"},
      {"DATA_MODEL", "创建数据目录失败!", "DATA_TEMP/202603/05", "DATA_PIC"},
      {"DATA_PIC", "创建图片目录失败!", "DATA_MODEL", "DATA/rsdata.dat"},
      {"DATA_PIC/Ali", "创建Ali图片目录失败!", "DATA_PIC", "DATA/rsdata.dat"},
  };
  // Each case uses its own home, so directories made by an earlier case cannot hide a failure.
  for (const auto& c : cases) {
    test::TempDir h;
    std::string blocker = h / c.blocker;
    // Only the blocker's parent is created (the home itself for a top-level name), so every step
    // before it still has to run and succeed.
    auto slash = blocker.rfind('/');
    ASSERT_TRUE(platform::makeDirectories(blocker.substr(0, slash)));
    test::writeFile(blocker, "not a directory");
    ScriptedPrompter p;
    Application app(p);
    StartupOptions o = options();
    o.home = h.path();
    EXPECT_EQ(app.initInstance(o), StartResult::Failed) << c.blocker;
    ASSERT_EQ(p.messages.size(), 1u) << c.blocker;
    EXPECT_EQ(p.messages[0].text, c.message) << c.blocker;
    if (c.madeBefore) {
      EXPECT_TRUE(platform::isDirectory(h / c.madeBefore)) << c.blocker;
    }
    EXPECT_FALSE(exists(h / c.notMade)) << c.blocker;
  }
}

// 150,000,000 bytes still starts and 149,999,999 fails, so the floor is inclusive at exactly 150
// million bytes.
TEST_F(StartupTest, FreeSpaceBoundary) {
  {
    Application app(prompter);
    EXPECT_EQ(app.initInstance(options(150'000'000)), StartResult::Started);
  }
  ScriptedPrompter p;
  Application app(p);
  test::TempDir other;
  // A separate home is used because the first run already created tables in the shared one, which
  // would hide whether the failing run opened any.
  StartupOptions o = options(149'999'999);
  o.home = other.path();
  EXPECT_EQ(app.initInstance(o), StartResult::Failed);
  ASSERT_EQ(p.messages.size(), 1u);
  EXPECT_EQ(p.messages[0].text,
            "注意：工作盘剩余空间太小(<150MB),\r\n不能满足数据处理最低要求!\r\n程序将不会被启动！\r\n");
  // The space check runs before any table file is created.
  EXPECT_FALSE(exists(other / "DATA/rsdata.dat")) << "no table is opened";
}

TEST_F(StartupTest, TableHeldElsewhereStopsWithItsMessage) {
  ASSERT_TRUE(platform::makeDirectories(at("DATA")));
  // Another program holds the goods file (flock conflicts between open files, also in one
  // process).
  int fd = open(at("DATA/recgoods.dat").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  Application app(prompter);
  EXPECT_EQ(app.initInstance(options()), StartResult::Failed);
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0].text, "预录物品数据文件打开失败\r\n请检查是否共享冲突!\r\n程序将不会被启动！\r\n");
  // Tables opened before the goods table stay open after the failure.
  EXPECT_TRUE(app.tables().contacts.isOpen());
  EXPECT_TRUE(app.tables().shipments.isOpen());
  EXPECT_FALSE(exists(at("DATA/recweight.dat"))) << "tables after the failing one are not opened";
  close(fd);
}

// 150 confirmation records with ids 1..150: 80 dated December 2025, 70 dated 1 to 4 March 2026.
// Keeping 100 removes 150 - 100 = 50, all from the old block, so the lowest id left is 51 and 30
// old records remain.
TEST_F(StartupTest, TrimsOnlyOldConfirmationsBeyondTheFirstHundred) {
  ASSERT_TRUE(platform::makeDirectories(at("DATA")));
  {
    store::XooTable xoo;
    ASSERT_EQ(xoo.openTable(at("DATA/recxoo.dat")), 0);
    for (int i = 0; i < 150; ++i) {
      store::XooRecord r{};
      // 80 records from the autumn before, 70 from the last days.
      std::tm d = i < 80 ? date(2025, 12, 1 + i % 28) : date(2026, 3, 1 + i % 4);
      r.year = d.tm_year + 1900;
      r.month = d.tm_mon + 1;
      r.day = d.tm_mday;
      ASSERT_GT(xoo.append(r), 0);
    }
  }
  Application app(prompter);
  ASSERT_EQ(app.initInstance(options()), StartResult::Started);
  EXPECT_EQ(app.tables().xoo.count(), 100) << "only the oldest 50 go";
  EXPECT_EQ(app.tables().xoo.at(0)->id, 51);
}

// Consignments the server accepted in a run that ended before its batch did are removed with
// their goods lines and pieces before anything reads the tables; the others stay, and only
// they count as waiting for upload. Goods lines and pieces of a batch killed before its
// consignments were stored go too.
TEST_F(StartupTest, AcceptedConsignmentsAndLeftoversLeaveBeforeAnythingReadsTheTables) {
  // Shipments 1..4 each get one goods line and one piece; 2 and 4 are UPLOADED. A goods line for
  // parent 5 and a piece for parent 6 have no shipment at all. After start-up only shipments 1 and
  // 3 and their two children of each kind should remain.
  ASSERT_TRUE(platform::makeDirectories(at("DATA")));
  {
    store::ShipmentTable shipments;
    store::GoodsTable goods;
    store::PieceTable pieces;
    ASSERT_EQ(shipments.openTable(at("DATA/recinput.dat")), 0);
    ASSERT_EQ(goods.openTable(at("DATA/recgoods.dat")), 0);
    ASSERT_EQ(pieces.openTable(at("DATA/recweight.dat")), 0);
    for (int i = 1; i <= 4; ++i) {
      store::ShipmentRecord r{};
      r.UPLOADED = i % 2 == 0 ? 1 : 0;  // 2 and 4 were accepted
      ASSERT_GT(shipments.append(r), 0);
      store::GoodsLine g{};
      g.parent = i;
      ASSERT_GT(goods.append(g), 0);
      store::PieceWeight p{};
      p.parent = i;
      ASSERT_GT(pieces.append(p), 0);
    }
    store::GoodsLine leftover{};
    leftover.parent = 5;
    ASSERT_GT(goods.append(leftover), 0);
    store::PieceWeight piece{};
    piece.parent = 6;
    ASSERT_GT(pieces.append(piece), 0);
  }
  Application app(prompter);
  ASSERT_EQ(app.initInstance(options()), StartResult::Started);
  store::Tables& t = app.tables();
  ASSERT_EQ(t.shipments.count(), 2);
  // The unary plus turns the packed field into a plain int value, so the assertion never binds a
  // reference to a packed member.
  EXPECT_EQ(+t.shipments.at(0)->id, 1);
  EXPECT_EQ(+t.shipments.at(1)->id, 3);
  ASSERT_EQ(t.goods.count(), 2);
  EXPECT_EQ(+t.goods.at(1)->parent, 3);
  ASSERT_EQ(t.pieces.count(), 2);
  EXPECT_EQ(std::int32_t(t.pieces.at(1)->parent), 3);

  // Marked while running: no longer waiting.
  {
    // Written under the table lock, as every writer does.
    platform::EventGuard guard(t.lock);
    store::ShipmentRecord r = *t.shipments.at(0);
    r.UPLOADED = 1;
    ASSERT_EQ(t.shipments.update(0, r), 1);
  }
  // Of the two shipments left, one is now UPLOADED, leaving 1 waiting.
  EXPECT_EQ(app.unsentConsignments(), 1);
}

// A second start in the same home ends as AlreadyRunning with no message; a different home starts
// normally alongside.
TEST_F(StartupTest, OneInstancePerHome) {
  Application first(prompter);
  ASSERT_EQ(first.initInstance(options()), StartResult::Started);

  ScriptedPrompter p2;
  Application second(p2);
  EXPECT_EQ(second.initInstance(options()), StartResult::AlreadyRunning);
  EXPECT_TRUE(p2.messages.empty()) << "a second start ends without a message";

  test::TempDir otherHome;
  Application third(p2);
  StartupOptions o = options();
  o.home = otherHome.path();
  EXPECT_EQ(third.initInstance(o), StartResult::Started) << "two homes run side by side";
}

TEST_F(StartupTest, CloseAsksOnlyWhileConsignmentsWait) {
  Application app(prompter);
  ASSERT_EQ(app.initInstance(options()), StartResult::Started);
  EXPECT_TRUE(app.confirmClose());
  EXPECT_TRUE(prompter.messages.empty()) << "an empty consignment table closes without a question";

  for (int i = 0; i < 3; ++i) {
    store::ShipmentRecord r{};
    ASSERT_GT(app.tables().shipments.append(r), 0);
  }
  // The first question is declined, so closing is refused; the second is accepted.
  prompter.answers = {false, true};
  EXPECT_FALSE(app.confirmClose());
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0].text,
            "有 3 条未上传的预录单信息\r\n━━━━━━━━━━━━━━━\r\n依然要关闭程序吗？请确认。");
  EXPECT_EQ(prompter.messages[0].caption, "退出确认提示");
  EXPECT_TRUE(app.confirmClose());
}

// The consignment table cannot grow on its 499th append (a full disk): the clerk hears of it
// at once, with the table's open message and the system's reason, and closing still counts
// the 499 consignments waiting in the file, though the table is closed. With a window, the
// message waits for the window thread's next turn instead of appearing inside the table call.
TEST_F(StartupTest, TableClosedByAFailedGrowthIsReportedAndItsRecordsStillCount) {
  // Run once reporting directly and once with a window post, each in its own home.
  for (const bool window : {false, true}) {
    test::TempDir h;
    ScriptedPrompter p;
    Application app(p);
    StartupOptions o = options();
    o.home = h.path();
    ASSERT_EQ(app.initInstance(o), StartResult::Started);
    std::vector<std::function<void()>> posted;
    if (window) app.setWindowPost([&posted](std::function<void()> show) { posted.push_back(std::move(show)); });
    store::Tables& tables = app.tables();
    // The shipment table's disk calls are replaced, the second reporting ENOSPC; all 499 appends
    // still return their new count, yet afterwards the table is closed and its count reads 0.
    tables.shipments.setDiskCalls({[](void*, std::size_t) { return 0; }, [](int, std::int64_t) { return ENOSPC; }});
    for (int i = 0; i < 499; ++i) {
      platform::EventGuard guard(tables.lock);
      store::ShipmentRecord r{};
      ASSERT_EQ(tables.shipments.append(r), i + 1) << window;
    }
    EXPECT_FALSE(tables.shipments.isOpen()) << window;
    EXPECT_EQ(tables.shipments.count(), 0) << window;

    // The report is the shipment table's open-failure text followed by the system's reason for
    // ENOSPC.
    const std::string report = std::string("预录业务数据文件打开失败\r\n请检查是否共享冲突!\r\n") +
                               std::strerror(ENOSPC);
    if (window) {
      EXPECT_TRUE(p.messages.empty()) << "nothing is shown inside the table call";
      ASSERT_EQ(posted.size(), 1u);
      // Running the queued call is what shows the message on the window thread.
      posted[0]();
    }
    ASSERT_EQ(p.messages.size(), 1u) << window;
    EXPECT_EQ(p.messages[0].kind, ScriptedPrompter::Kind::Warning) << window;
    EXPECT_EQ(p.messages[0].text, report) << window;

    // Closing counts the 499 records waiting in the file even though the table is closed.
    p.answers = {false};
    EXPECT_FALSE(app.confirmClose()) << window;
    ASSERT_EQ(p.messages.size(), 2u) << window;
    EXPECT_EQ(p.messages[1].text, "有 499 条未上传的预录单信息\r\n━━━━━━━━━━━━━━━\r\n依然要关闭程序吗？请确认。")
        << window;
    EXPECT_TRUE(tables.lock.waitFor(std::chrono::milliseconds(0))) << "confirmClose gives the table lock back";
    // Set back after the zero-wait check, leaving the lock as start-up left it for the next pass.
    tables.lock.set();
  }
}

}  // namespace
}  // namespace orvane::app

namespace orvane::app {
namespace {

// A worker appends shipments until asked to stop; exitInstance must stop it before closing tables,
// so every append it counted is found when the file is reopened.
TEST_F(StartupTest, ShutdownStopsWorkersBeforeTablesClose) {
  std::atomic<int> appended{0};
  {
    Application app(prompter);
    ASSERT_EQ(app.initInstance(options()), StartResult::Started);
    store::Tables& tables = app.tables();
    // A worker that keeps writing until it is asked to stop, taking the table lock as every
    // writer does.
    app.workers().start([&tables, &appended](std::stop_token stop) {
      while (!stop.stop_requested()) {
        platform::EventGuard guard(tables.lock);
        store::ShipmentRecord r{};
        if (tables.shipments.append(r) > 0) ++appended;
      }
    });
    // The 10-second bound keeps the test from spinning forever if the worker's appends never
    // succeed.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (appended.load() < 3 && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
    ASSERT_GE(appended.load(), 3) << "the worker's appends fail";
    EXPECT_EQ(app.workers().running(), 1);
    app.exitInstance();
    EXPECT_EQ(app.workers().running(), 0);
  }
  store::ShipmentTable reopened;
  // openTable returns the number of records in the file, which must equal every counted append.
  EXPECT_EQ(reopened.openTable(at("DATA/recinput.dat")), appended.load()) << "every append the worker made is there";
}

}  // namespace
}  // namespace orvane::app

namespace orvane::app {
namespace {

// Pictures in DATA_PIC/Ali older than 60 days before the start date are deleted: 4 January 2026 is
// 27 + 28 + 5 = 60 days before 5 March and stays, 3 January is 61 and goes.
TEST_F(StartupTest, LastStepDeletesOldMarketPicturesByTheStartDate) {
  Application app(prompter);
  ASSERT_EQ(app.initInstance(options()), StartResult::Started);  // started on 2026-03-05
  const std::string old = at("DATA_PIC/Ali/old.png");
  const std::string kept = at("DATA_PIC/Ali/kept.png");
  const std::string other = at("DATA_PIC/old.png");
  // Sets both access and modification times to noon local time on the given day; tm_isdst -1 lets
  // mktime choose daylight saving, and noon keeps the date the same if the clock shifts by an
  // hour.
  auto written = [](const std::string& path, std::tm when) {
    test::writeFile(path, "png");
    when.tm_hour = 12;
    when.tm_isdst = -1;
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = std::mktime(&when);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  written(old, date(2026, 1, 3));
  written(kept, date(2026, 1, 4));
  written(other, date(2025, 1, 1));
  // The return value is the number of files deleted: only old.png in Ali.
  EXPECT_EQ(app.removeOldPictures(), 1);
  EXPECT_FALSE(exists(old)) << "61 days before the start date";
  EXPECT_TRUE(exists(kept)) << "60 days before the start date";
  EXPECT_TRUE(exists(other)) << "only the marketplace pictures are cleared";
}

}  // namespace
}  // namespace orvane::app
