// orvane-cli postal ... against the server double and a private print scheduler: a consignment of
// the postal kind gets its tracking number, its label is saved and printed, and a waybill run
// of a numbered consignment prints the postal label instead of a template.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cups_double.h"
#include "market/postal.h"
#include "server_double.h"
#include "test_support.h"

namespace orvane::cli {
namespace {

// Runs pdftotext on the file and collects what it prints. If popen fails the result is an empty
// string, so later find checks fail instead of crashing.
std::string pdfText(const std::string& path) {
  std::string out;
  FILE* p = ::popen(("pdftotext -q '" + path + "' - 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  ::pclose(p);
  return out;
}

// One print scheduler double is started for the whole suite and kept in a static pointer. The
// server double and both temporary folders are fresh for each test.
class PostalCliTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cups_ = new test::CupsDouble;
    ASSERT_TRUE(cups_->start()) << cups_->problem();
  }
  static void TearDownTestSuite() {
    delete cups_;
    cups_ = nullptr;
  }
  void SetUp() override {
    // Base data is downloaded into the test's home before any test command runs.
    ASSERT_TRUE(server.start({}, test::localZoneHours()));
    ASSERT_EQ(cli({"basedata", "download"}).status, 0);
  }
  // cli puts the password into the process environment, so it is removed after each test.
  void TearDown() override { unsetenv("ORVANE_PASSWORD"); }

  struct Result {
    int status;
    std::string out, err;
  };
  // Prepends --home and --server so every command runs against this test's home and server double,
  // and returns the exit status with both captured streams.
  Result cli(std::vector<std::string> args) {
    setenv("ORVANE_PASSWORD", "demo", 1);
    args.insert(args.begin(), {"--home", home.path(), "--server", "127.0.0.1:" + std::to_string(server.port())});
    std::ostringstream out, err;
    const int status = run(args, out, err);
    return {status, out.str(), err.str()};
  }
  // If the text has no newline, find gives npos and the whole text is returned.
  static std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

  // A consignment of the postal kind, with a waybill number of the server's EUB series.
  std::string addConsignment() {
    // The first output line reads "word id num", and the third word is taken as the waybill
    // number.
    Result r = cli({"entry", "add", "--account", "demo", "EMSKIND=国际E邮宝", "DES=美国", "RNAME=Mary Smith",
                    "RADDR=1 Main Street", "RCITY=Springfield", "RPHONE=12345678", "WEIGHT=0.5"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream fields(firstLine(r.out));
    std::string word, id, num;
    fields >> word >> id >> num;
    return num;
  }

  static test::CupsDouble* cups_;
  test::ServerDouble server;
  test::TempDir home;
  test::TempDir folder;
};

test::CupsDouble* PostalCliTest::cups_ = nullptr;

TEST_F(PostalCliTest, CheckKindsNumberAndLabel) {
  // The two numbers differ only in their last digit before the country letters; the second fails
  // its check and exits with 1.
  Result check = cli({"postal", "check", "RR123456785CN", "--type", "0"});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.out, "valid\n");
  check = cli({"postal", "check", "RR123456784CN", "--type", "0"});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, "invalid\n");

  // Each kind line is tab-separated: code, type, then host:port of the double's postal service.
  Result kinds = cli({"postal", "kinds"});
  ASSERT_EQ(kinds.status, 0) << kinds.err;
  EXPECT_NE(kinds.out.find("EUB\t0\t127.0.0.1:" + std::to_string(server.portOf("postal")) + "\n"), std::string::npos)
      << kinds.out;

  const std::string num = addConsignment();
  ASSERT_FALSE(num.empty());
  Result number = cli({"postal", "number", "--num", num, "--account", "demo"});
  ASSERT_EQ(number.status, 0) << number.err;
  const std::string no = firstLine(number.out);
  EXPECT_NE(no, num) << "the postal service's own number";
  EXPECT_EQ(market::trackingNumberValid(no, 0), 1) << no;
  // A second request returns the same number without a new one being issued.
  Result again = cli({"postal", "number", "--num", num, "--account", "demo"});
  EXPECT_EQ(firstLine(again.out), no) << "kept in the record";

  Result label = cli({"postal", "label", num, "--out", folder.path(), "--account", "demo"});
  ASSERT_EQ(label.status, 0) << label.err;
  EXPECT_EQ(firstLine(label.out), folder.path() + "/" + no + ".pdf");
  EXPECT_NE(pdfText(firstLine(label.out)).find(no), std::string::npos);

  // Without a folder the label goes to the label queue (the user's default here).
  const int before = cups_->lastJob("PDF");
  Result printed = cli({"postal", "label", num, "--account", "demo"});
  ASSERT_EQ(printed.status, 0) << printed.err;
  const int job = cups_->lastJob("PDF");
  ASSERT_GT(job, before);
  ASSERT_TRUE(cups_->waitForJob(job)) << cups_->errorLog();
  EXPECT_NE(pdfText(cups_->output("PDF")).find(no), std::string::npos);

  // The batch command also writes its PDF into the folder and prints its path first.
  Result batch = cli({"postal", "labels", num, "--paper", "4x4", "--out", folder.path(), "--account", "demo"});
  ASSERT_EQ(batch.status, 0) << batch.err;
  EXPECT_NE(pdfText(firstLine(batch.out)).find(no), std::string::npos);

  // An unknown waybill number fails with exit status 1.
  Result missing = cli({"postal", "label", "NOSUCH1", "--account", "demo"});
  EXPECT_EQ(missing.status, 1);
}

// After the number is fetched, the waybill print must queue a PDF whose text contains the postal
// number.
TEST_F(PostalCliTest, WaybillOfANumberedConsignmentPrintsThePostalLabel) {
  const std::string num = addConsignment();
  Result number = cli({"postal", "number", "--num", num, "--account", "demo"});
  ASSERT_EQ(number.status, 0) << number.err;
  const std::string no = firstLine(number.out);
  const int before = cups_->lastJob("PDF");
  Result print = cli({"print", "waybill", "--num", num, "--account", "demo"});
  ASSERT_EQ(print.status, 0) << print.err;
  const int job = cups_->lastJob("PDF");
  ASSERT_GT(job, before) << print.out << print.err;
  ASSERT_TRUE(cups_->waitForJob(job)) << cups_->errorLog();
  EXPECT_NE(pdfText(cups_->output("PDF")).find(no), std::string::npos);
}

// The return-address command prints tab-separated fields, and the first one is the return centre's
// name.
TEST_F(PostalCliTest, ReturnAddressOfAChinaPostConsignment) {
  Result r = cli({"entry", "add", "--account", "demo", "EMSKIND=中国邮政", "DES=中国", "RNAME=张三",
                  "RADDR=北京市朝阳区建国路1号", "RPHONE=13800000000", "WEIGHT=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream fields(firstLine(r.out));
  std::string word, id, num;
  fields >> word >> id >> num;
  Result address = cli({"postal", "return-address", "--num", num, "--account", "demo"});
  ASSERT_EQ(address.status, 0) << address.err;
  EXPECT_EQ(address.out.substr(0, address.out.find('\t')), "浙江省杭州市邮政退件中心");
}

}  // namespace
}  // namespace orvane::cli
