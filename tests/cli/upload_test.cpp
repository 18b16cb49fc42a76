// upload and price against the real server double, with the consignments of a home.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <string>
#include <string_view>
#include <vector>

#include "cli_server_fixture.h"
#include "platform/paths.h"
#include "store/tables.h"
#include "util/encoding.h"

namespace orvane::cli {
namespace {

std::string g(std::u16string_view s) { return util::utf16ToGbk(s); }

class CliUploadTest : public test_support::CliAgainstServer {
 protected:
  void SetUp() override {
    CliAgainstServer::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(cli({"basedata", "download"}).status, 0);
  }
  // Consignments of the home: the numbers given, an empty destination where `des` is false.
  void addConsignments(const std::vector<std::pair<std::string, bool>>& records) {
    ASSERT_TRUE(platform::makeDirectories(home / "DATA"));
    store::ShipmentTable t;
    ASSERT_GE(t.openTable(home / "DATA/recinput.dat"), 0);
    for (const auto& [num, des] : records) {
      store::ShipmentRecord r{};
      r.DATE_YEAR = 2024;
      r.DATE_MONTH = 3;
      r.DATE_DAY = 5;
      r.ITEMTYPE = 1;
      r.WEIGHT = 1.5;
      store::setText(r.EMSKIND, std::string_view(g(u"国际EMS")));
      if (des) store::setText(r.DES, std::string_view(g(u"美国")));
      store::setText(r.NUM, std::string_view(num));
      ASSERT_GT(t.append(r), 0);
    }
  }
  int localCount() {
    store::ShipmentTable t;
    return t.openTable(home / "DATA/recinput.dat");
  }
  static std::string lastLine(const std::string& out) {
    const std::size_t end = out.find_last_not_of('\n');
    const std::size_t start = out.rfind('\n', end);
    return out.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
  }
};

TEST_F(CliUploadTest, UploadAllSendsEveryRecordAndEndsWithTheDialogsLine) {
  addConsignments({{"CLI0000001", true}, {"CLI0000002", true}});
  Result r = cli({"upload", "--all", "--account", "demo"}, "demo");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("result\t1\t"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("result\t2\t"), std::string::npos) << r.out;
  EXPECT_EQ(lastLine(r.out), "共 2 条，已处理 2 条(100%)。2 成功; 0 失败。");
  EXPECT_NE(r.err.find("共 2 条，已处理 1 条(50%)。1 成功; 0 失败。\n"), std::string::npos)
      << "one progress line per record when standard error is no terminal: " << r.err;
  EXPECT_EQ(localCount(), 0);
}

TEST_F(CliUploadTest, ARefusedRecordMakesTheExitStatus1) {
  addConsignments({{"CLI0000003", false}, {"CLI0000004", true}});
  Result r = cli({"upload", "--ids", "1,2", "--account", "demo"}, "demo");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("result\t1\t-1\t数据错误\n"), std::string::npos) << r.out;
  EXPECT_EQ(lastLine(r.out), "共 2 条，已处理 2 条(100%)。1 成功; 1 失败。");
  EXPECT_EQ(localCount(), 1);
}

TEST_F(CliUploadTest, WrongLinesAreUsageErrors) {
  const std::vector<std::vector<std::string>> lines = {
      {"upload"}, {"upload", "--ids", "1,x"}, {"upload", "--ids", "0"}, {"upload", "--ids", "1", "--all"}, {"price"}};
  for (const auto& line : lines) EXPECT_EQ(cli(line, "demo").status, 2) << line.back();
}

TEST_F(CliUploadTest, PriceStoresTheFreightAndPrintsIt) {
  ASSERT_TRUE(server.fault("answer.3=12.344%0A"));
  addConsignments({{"CLI0000005", true}});
  Result r = cli({"price", "--all", "--account", "demo"}, "demo");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "priced\t1\t12.34\n");
  EXPECT_NE(r.err.find("共 1 条，已处理 1 条(100%)。"), std::string::npos) << r.err;
  store::ShipmentTable t;
  ASSERT_EQ(t.openTable(home / "DATA/recinput.dat"), 1);
  EXPECT_DOUBLE_EQ(t.at(0)->AMOUNT, 12.34);
}


// Ctrl+C in the middle of a batch: the record in work is finished, the rest stay, and the final
// line says the batch was stopped. The real program, so that the signal reaches it as a
// terminal would send it.
TEST_F(CliUploadTest, InterruptStopsAfterTheRecordInWork) {
  addConsignments({{"CLI0000006", true}, {"CLI0000007", true}, {"CLI0000008", true}, {"CLI0000009", true}});
  ASSERT_TRUE(server.fault("delay=1000"));  // a wide window for the signal, however busy the machine
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const std::string exe = test::buildDir() + "/src/orvane-cli";
  const std::string port = "127.0.0.1:" + std::to_string(server.port());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(out[1], 1);
    const int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) ::dup2(devnull, 2);
    ::close(out[0]);
    ::close(out[1]);
    ::setenv("ORVANE_PASSWORD", "demo", 1);
    ::execl(exe.c_str(), exe.c_str(), "--home", home.path().c_str(), "--server", port.c_str(), "upload", "--all",
            "--account", "demo", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  bool signalled = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buffer[512];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (!signalled && text.find("result\t1\t") != std::string::npos) {
      ::kill(child, SIGINT);  // while record 2 is out
      signalled = true;
    }
  }
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << text;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // The signal lands while record 2 is out, or just before the job takes it up: either way the
  // batch ends at a record boundary, what was answered is reported, and nothing further is sent.
  const bool secondDone = text.find("result\t2\t") != std::string::npos;
  EXPECT_EQ(text.find("result\t3\t"), std::string::npos) << text;
  EXPECT_EQ(lastLine(text), secondDone ? "共 4 条，已处理 2 条(50%)。2 成功; 0 失败。终止传送"
                                       : "共 4 条，已处理 1 条(25%)。1 成功; 0 失败。终止传送");
  EXPECT_EQ(localCount(), secondDone ? 2 : 3);
}

}  // namespace
}  // namespace orvane::cli
