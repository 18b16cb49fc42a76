// kill -9 through the import: orvane-cli imports a 10,000-row CSV (every third row with three
// goods lines) and is killed at random moments of its storing phase, 20 times. After every
// kill the tables are opened as the command line opens them for writing, and must hold whole
// consignments only: each stored consignment is a row of the file with exactly that row's
// goods lines, whole batches of them, and no goods line without its consignment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "cli/session_support.h"
#include "import/importer.h"
#include "import_files.h"
#include "server_double.h"
#include "store/records.h"
#include "store/tables.h"
#include "test_support.h"
#include "util/encoding.h"
#include "util/utf.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 10000;
constexpr int kKills = 20;

// orvane-cli import of `csv` into `home`, its output into `log`; the child's pid.
pid_t startImport(const std::string& home, const std::string& csv, const std::string& log) {
  const std::string exe = test::buildDir() + "/src/orvane-cli";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    ::execl(exe.c_str(), exe.c_str(), "--home", home.c_str(), "import", csv.c_str(), "--format", "CSV20",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// True once the child has ended (it stays to be reaped).
bool ended(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

long fileSize(const std::string& path) {
  struct stat s {};
  return ::stat(path.c_str(), &s) == 0 ? static_cast<long>(s.st_size) : -1;
}

// Waits (bounded) for the child to end; its exit status, or -1 when it was killed or the bound
// passed (it is then killed and reaped).
int reap(pid_t pid, std::chrono::seconds bound) {
  const auto deadline = Clock::now() + bound;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Check {
  int consignments = 0;
  int goodsLines = 0;
  int orphansRemoved = 0;
};

class ImportKillTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prepared = new test::TempDir;
    // The reference data of the server double, as a clerk's home has it.
    test::ServerDouble server;
    if (!server.start({}, test::localZoneHours())) {
      problem = "the server double did not start";
      return;
    }
    std::ostringstream out, err;
    if (run({"--home", prepared->path(), "--server", "127.0.0.1:" + std::to_string(server.port()), "basedata",
             "download"},
            out, err) != 0) {
      problem = "basedata download failed: " + err.str();
      return;
    }
    server.stop();
    if (!test::writeImportFormats(prepared->path())) problem = "the import formats could not be written";
    csv = new std::string(*prepared / "rows.csv");
    expected = new std::vector<test::ImportRowExpectation>;
    if (!test::writeBytes(*csv, test::importCsvText(kRows, expected))) problem = "the CSV could not be written";
  }
  static void TearDownTestSuite() {
    delete expected;
    delete csv;
    delete prepared;
  }
  void SetUp() override { ASSERT_TRUE(problem.empty()) << problem; }

  // A fresh home with the prepared reference data and formats, and empty tables.
  std::string freshHome(const test::TempDir& root, int n) {
    const std::string home = root / ("home" + std::to_string(n));
    fs::create_directories(home);
    for (const auto& e : fs::directory_iterator(prepared->path()))
      if (e.path().filename() != "rows.csv")
        fs::copy(e.path(), home + "/" + e.path().filename().string(), fs::copy_options::recursive);
    std::ostringstream out, err;
    Context context{out, err, false, home, {}};
    store::Tables tables;
    EXPECT_TRUE(openHomeTables(context, tables)) << err.str();
    return home;
  }

  // Opens the tables as a writing command does (orphans removed) and checks every stored
  // consignment against its row of the file.
  static Check checkWhole(const std::string& home, const std::string& when) {
    Check c;
    std::ostringstream out, err;
    Context context{out, err, false, home, {}};
    store::Tables tables;
    // The count of orphans is what removeOrphanChildren finds again after openHomeTables; the
    // lines it removed are counted from the file sizes instead.
    store::Tables before;
    before.goods.openReadOnly(home + "/DATA/recgoods.dat", store::GoodsTable::kRecordLength);
    const int goodsBefore = before.goods.count();
    before.goods.close();
    EXPECT_TRUE(openHomeTables(context, tables)) << err.str();
    platform::EventGuard guard(tables.lock);

    std::map<std::string, int> rowOfNum;
    for (std::size_t i = 0; i < expected->size(); ++i) rowOfNum[(*expected)[i].num] = static_cast<int>(i);
    std::set<std::int32_t> ids;
    std::map<std::int32_t, int> rowOfId;
    c.consignments = tables.shipments.count();
    for (int i = 0; i < tables.shipments.count(); ++i) {
      const store::ShipmentRecord* r = tables.shipments.at(i);
      const std::string num(store::getText(r->NUM));
      const auto row = rowOfNum.find(num);
      EXPECT_NE(row, rowOfNum.end()) << when << ": a consignment not from the file: " << num;
      if (row == rowOfNum.end()) continue;
      EXPECT_TRUE(ids.insert(r->id).second) << when << ": id " << r->id << " twice";
      rowOfId[r->id] = row->second;
    }
    // Batches land whole: the stored rows are the file's first rows, in order.
    for (int i = 0; i < tables.shipments.count(); ++i)
      EXPECT_EQ(std::string(store::getText(tables.shipments.at(i)->NUM)), (*expected)[static_cast<std::size_t>(i)].num)
          << when << ": record " << i;
    EXPECT_TRUE(c.consignments % import::kImportBatch == 0 || c.consignments == kRows)
        << when << ": " << c.consignments << " consignments is no whole number of batches";

    std::map<std::int32_t, std::vector<store::GoodsLine>> goodsOf;
    c.goodsLines = tables.goods.count();
    for (int i = 0; i < tables.goods.count(); ++i) {
      const store::GoodsLine g = *tables.goods.at(i);
      EXPECT_TRUE(ids.count(g.parent)) << when << ": goods line " << g.id << " without its consignment " << g.parent;
      goodsOf[g.parent].push_back(g);
    }
    for (const auto& [id, row] : rowOfId) {
      const test::ImportRowExpectation& e = (*expected)[static_cast<std::size_t>(row)];
      const std::vector<store::GoodsLine>& lines = goodsOf[id];
      EXPECT_EQ(lines.size(), e.goodsUtf8.size()) << when << ": goods lines of " << e.num;
      if (lines.size() != e.goodsUtf8.size()) continue;
      for (std::size_t k = 0; k < lines.size(); ++k) {
        EXPECT_EQ(util::utf16ToUtf8(util::gbkToUtf16(store::getText(lines[k].cgoods))), e.goodsUtf8[k]) << e.num;
        EXPECT_EQ(lines[k].iquantity, e.quantities[k]) << e.num;
      }
    }
    c.orphansRemoved = goodsBefore - tables.goods.count();
    return c;
  }

  static inline test::TempDir* prepared = nullptr;
  static inline std::string* csv = nullptr;
  static inline std::vector<test::ImportRowExpectation>* expected = nullptr;
  static inline std::string problem;
};

TEST_F(ImportKillTest, EveryKillLeavesWholeConsignmentsOnly) {
  test::TempDir root;
  // One whole run first: it stores every row and tells how long storing takes here.
  const std::string full = freshHome(root, 0);
  const long goodsEmpty = fileSize(full + "/DATA/recgoods.dat");
  const pid_t first = startImport(full, *csv, root / "full.log");
  const auto start = Clock::now();
  while (fileSize(full + "/DATA/recgoods.dat") == goodsEmpty && Clock::now() - start < std::chrono::seconds(60) &&
         !ended(first))
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  const auto storingFrom = Clock::now();
  ASSERT_EQ(reap(first, std::chrono::seconds(120)), 0) << test::readFile(root / "full.log");
  const auto storing = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - storingFrom);
  const Check whole = checkWhole(full, "the whole run");
  ASSERT_EQ(whole.consignments, kRows);
  ASSERT_EQ(whole.goodsLines, kRows / 3 * 3);
  EXPECT_NE(test::readFile(root / "full.log").find("本次导入共成功写入10000条预录单记录。"), std::string::npos);

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> delay(0, std::max<long>(1, storing.count()));
  int partial = 0, orphanRuns = 0;
  for (int k = 1; k <= kKills; ++k) {
    const std::string home = freshHome(root, k);
    const std::string when = "kill " + std::to_string(k);
    const pid_t child = startImport(home, *csv, root / "kill.log");
    // The storing phase begins when the goods table first grows (a batch writes its goods
    // lines first); the kill lands at a random moment of the time storing took above.
    const auto began = Clock::now();
    while (fileSize(home + "/DATA/recgoods.dat") == goodsEmpty && Clock::now() - began < std::chrono::seconds(60) &&
           !ended(child))
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(child, SIGKILL);
    reap(child, std::chrono::seconds(30));
    const Check c = checkWhole(home, when);
    if (HasFatalFailure()) return;
    if (c.consignments > 0 && c.consignments < kRows) ++partial;
    if (c.orphansRemoved > 0) ++orphanRuns;
    fs::remove_all(home);
  }
  // The kills must have landed inside the storing, or the test proved nothing.
  EXPECT_GT(partial, 0) << "no kill stopped the import half way";
  RecordProperty("partial", partial);
  RecordProperty("orphanRuns", orphanRuns);
  std::printf("storing took %.0f ms; %d of %d kills left a partial import, %d left goods lines to remove\n",
              static_cast<double>(storing.count()) / 1000.0, partial, kKills, orphanRuns);
}

}  // namespace
}  // namespace orvane::cli
