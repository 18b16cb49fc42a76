// number KIND, number config, number tidy, and entry add --account, against the real server
// double.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <sstream>

#include "cli_server_fixture.h"
#include "entry/numbers.h"

namespace orvane::cli {
namespace {

// Every test starts from a fresh home with the reference data downloaded, since the number
// commands read the kind definitions it stores.
class CliNumberTest : public test_support::CliAgainstServer {
 protected:
  void SetUp() override {
    CliAgainstServer::SetUp();
    // A failed ASSERT in the base SetUp only leaves that function, so this check stops the
    // download from running on a half-built fixture.
    if (HasFatalFailure()) return;
    ASSERT_EQ(cli({"basedata", "download"}).status, 0);
  }
  static std::string row(const std::string& out, const std::string& key) {
    const std::size_t at = ("\n" + out).find("\n" + key + "\t");
    if (at == std::string::npos) return "<none>";
    const std::size_t start = at + key.size() + 1;
    return out.substr(start, out.find('\n', start) - start);
  }
  // tm_year counts from 1900 and tm_mon from 0, so both are shifted before the date goes to
  // dateCode. The date is taken from the local clock, the same day the command sees.
  static std::string todayCode() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return entry::dateCode({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday});
  }
};

TEST_F(CliNumberTest, DownloadStoresTheDefinitionsAndConfigListsThem) {
  Result again = cli({"basedata", "download"});
  // A second download finds the stored file unchanged and reports it as current.
  EXPECT_NE(again.out.find("emskind.txt\tcurrent\n"), std::string::npos) << again.out;
  EXPECT_FALSE(test::readFile(home / "emskind.txt").empty());
  Result c = cli({"number", "config"});
  ASSERT_EQ(c.status, 0) << c.err;
  for (const char* line : {"segment\tEMS\t1\n", "transfer\tEUB\t5\n", "onetomany\tFEDEX\tFDXA|FDXB\n",
                           "virtual\tFDXA\t21\n", "fill\tEMS\tEMS预录|优先处理||||\n", "setting\t默认币种\tUSD\n",
                           "setting\t取单号模式\t1\n"})
    EXPECT_NE(c.out.find(line), std::string::npos) << line << " in\n" << c.out;
}

TEST_F(CliNumberTest, NumbersFromTheServerAndTheWorkstation) {
  Result s = cli({"number", "国际EMS", "--account", "demo"}, "demo");
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(row(s.out, "number").size(), 13u) << s.out;
  EXPECT_EQ(row(s.out, "source"), "server");
  EXPECT_EQ(row(s.out, "segment"), "1");
  EXPECT_EQ(row(s.out, "CRESERVE"), "EMS预录");
  EXPECT_EQ(row(s.out, "BY1"), "优先处理");
  EXPECT_EQ(row(s.out, "BY5"), "");
  EXPECT_EQ(s.out.find("登入"), std::string::npos) << "login messages stay off standard output";

  Result l = cli({"number", "国际EMS", "--local"});
  ASSERT_EQ(l.status, 0) << l.err;
  // A workstation number is today's code, the serial 0001, a 0 and the XXXXX placeholder that a
  // later tidy replaces.
  EXPECT_EQ(row(l.out, "number"), todayCode() + "0001" + "0" + "XXXXX");
  EXPECT_EQ(row(l.out, "source"), "workstation");
  EXPECT_EQ(row(l.out, "segment"), "-1");

  // Only the last four digits of the serial 12345 appear, as 2345. A kind the reference data does
  // not know still gets a number, ending in DM1, with no segment.
  Result u = cli({"number", "NOSUCH", "--serial", "12345", "--account", "demo"}, "demo");
  ASSERT_EQ(u.status, 0) << u.err;
  EXPECT_EQ(row(u.out, "number"), todayCode() + "2345" + "0" + "DM1");
  EXPECT_EQ(row(u.out, "segment"), "-1");

  // A missing kind is a command-line error, so the status is 2 rather than 1.
  EXPECT_EQ(cli({"number"}).status, 2);
}

TEST_F(CliNumberTest, RecordsEnteredBeforeALoginAreTidied) {
  for (const char* name : {"甲", "乙"}) {
    // Without an account these records get workstation numbers holding the XXXXX placeholder.
    Result a = cli({"entry", "add", "EMSKIND=国际EMS", std::string("RNAME=") + name, "RPHONE=12345678", "RADDR=abcdef"});
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_NE(a.out.find("XXXXX"), std::string::npos) << a.out;
  }
  Result a = cli({"entry", "add", "EMSKIND=国际EMS", "RNAME=丙", "RPHONE=12345678", "RADDR=abcdef", "--account", "demo"},
                 "demo");
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.out.substr(0, 8), "saved\t3\t");
  // "saved", a tab, the id 3 and a tab make 8 characters. A 13-character server number and the
  // newline bring the length to 22.
  EXPECT_EQ(a.out.size(), 8u + 13u + 1u) << "a server number: " << a.out;

  // Tidy prints each replaced record with its old number and a new one that begins with EA. It
  // reports its progress on standard error.
  Result t = cli({"number", "tidy", "--account", "demo"}, "demo");
  ASSERT_EQ(t.status, 0) << t.err;
  const std::string code = todayCode();
  EXPECT_NE(t.out.find("1\t" + code + "00010XXXXX\tEA"), std::string::npos) << t.out;
  EXPECT_NE(t.out.find("2\t" + code + "00020XXXXX\tEA"), std::string::npos) << t.out;
  EXPECT_EQ(t.out.find("\n3\t"), std::string::npos) << "record 3 had no placeholder";
  EXPECT_NE(t.err.find("tidy 2/2"), std::string::npos) << t.err;
  Result dump = cli({"dump", "recinput", "--format", "csv"});
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_NE(dump.out.find("EMS预录"), std::string::npos) << "the fill block reached the stored records";
  // After tidy the stored records hold the fill block's text and no placeholder is left.
  EXPECT_EQ(dump.out.find("XXXXX"), std::string::npos) << dump.out;
}

}  // namespace
}  // namespace orvane::cli
