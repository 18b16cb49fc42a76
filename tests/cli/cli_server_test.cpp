// The commands that talk to the company server, against the real server double.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>

#include "cli_server_fixture.h"

namespace orvane::cli {
namespace {

using CliServerTest = test_support::CliAgainstServer;

// Login output is tab-separated rows; each is searched with its surrounding newlines so only a
// whole row matches.
TEST_F(CliServerTest, LoginPrintsTheSessionAndNeverThePassword) {
  Result ok = cli({"login", "demo"}, "demo");
  ASSERT_EQ(ok.status, 0) << ok.err;
  for (const char* row : {"\naccount\tdemo\n", "\ncustomer id\t1001\n", "\naccount mode\t0\n", "\nstation\t0\n",
                          "\nserver numbers\t1\n", "\npayment way\t1\n", "\ncustomer code\tDM1\n"})
    EXPECT_NE(ok.out.find(row), std::string::npos) << row << " in\n" << ok.out;
  const std::size_t period = ok.out.find("\nwork period\t");
  ASSERT_NE(period, std::string::npos) << ok.out;
  // Skips the 13 characters of the row label (newline, 11 letters of work period, tab) and reads
  // the number after it.
  EXPECT_GT(std::atoll(ok.out.c_str() + period + 13), 0) << "a login has a work period";
  // A customer account prints no station rows.
  EXPECT_EQ(ok.out.find("station code"), std::string::npos) << "no station defaults for a customer account";

  // The station account adds its station code, second code and place names in both languages.
  Result station = cli({"login", "station"}, "station");
  ASSERT_EQ(station.status, 0) << station.err;
  for (const char* row : {"\ncustomer id\t1003\n", "\nstation\t1\n", "\nstation code\tSZX01\n",
                          "\nsecond code\t518000\n", "\nplace\t深圳宝安分拨中心\n", "\nplace (English)\tShenzhen Bao'an Hub\n"})
    EXPECT_NE(station.out.find(row), std::string::npos) << row << " in\n" << station.out;

  // A wrong password exits with 1, puts the server's refusal on err, prints no session rows and
  // never echoes the password on either stream.
  Result bad = cli({"login", "demo"}, "s3cret-wrong");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("密码不正确。"), std::string::npos) << bad.err;
  EXPECT_EQ(bad.out.find("customer id"), std::string::npos) << "no session after a refusal";
  EXPECT_EQ((bad.out + bad.err).find("s3cret-wrong"), std::string::npos) << "the password is never printed";
}

// Showing base data before a download fails with status 1; after a download, show and find both
// succeed from the cache.
TEST_F(CliServerTest, BaseDataDownloadShowFind) {
  EXPECT_EQ(cli({"basedata", "show"}).status, 1) << "nothing cached yet";
  Result d = cli({"basedata", "download"});
  ASSERT_EQ(d.status, 0) << d.err;
  EXPECT_NE(d.out.find("系统基本数据更新完成。"), std::string::npos);
  Result show = cli({"basedata", "show"});
  ASSERT_EQ(show.status, 0);
  EXPECT_NE(show.out.find("express kinds ("), std::string::npos);
  EXPECT_NE(show.out.find("日本"), std::string::npos);
  Result find = cli({"basedata", "find", "日本"});
  EXPECT_EQ(find.status, 0);
  // find prints a found line, then the code, local name and English name separated by tabs.
  EXPECT_NE(find.out.find("found\nJP\t日本\tJapan"), std::string::npos) << find.out;
}

TEST_F(CliServerTest, GatewaySendsOneEnvelopeAndShowsTheAnswer) {
  // Operation 5: the settlement summary of the logged-in customer (credit limit 5000 in the seed).
  Result r = cli({"gateway", "5", "--account", "demo", "--data", "\x07"}, "demo");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The output gives the return code with its meaning, then the answer lines, here the seeded
  // credit limit.
  EXPECT_NE(r.out.find("return code\t1\tsettlement summary\nanswer\n1\n5000.00\n"), std::string::npos) << r.out;
  const std::string log = server.log();
  EXPECT_NE(log.find("<WER>1</WER><WCID>"), std::string::npos) << log;
  EXPECT_NE(log.find("</AC><OP>5</OP><ID>0</ID>"), std::string::npos) << "the envelope reached the server";
}

// Each operation goes out with its own request variant; the record list (11) is no longer refused
// as variant 1 was, and a success prints its words instead of an unknown-error text.
TEST_F(CliServerTest, GatewayListIsAcceptedAndSaysWhatItFound) {
  // Operation 1 must go out as request variant 11; the server answers with 300, the count of
  // records found, and the output prints the words for it.
  Result r = cli({"gateway", "1", "--account", "demo", "--id", "1", "--data",
                  " FROM tarvo.dbo.client_rec a WHERE a.nstate>=0"},
                 "demo");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("return code\t300\t300 records, page 1: "), std::string::npos) << r.out.substr(0, 200);
  EXPECT_EQ(r.out.find("未知错误"), std::string::npos);
  EXPECT_NE(server.log().find("<WER>11</WER>"), std::string::npos);
}

// Each refusal exits with status 1, prints its return code and text on out, and repeats the text
// on err. The second case forces variant 1 with --wer, which the server refuses with -100.
TEST_F(CliServerTest, GatewayRefusalsFailWithTheSystemsText) {
  const struct {
    std::vector<std::string> line;
    const char* says;
  } cases[] = {
      {{"gateway", "4", "--data", "x"}, "return code\t-18\t会员类型错误。不支持提交的操作！"},  // no station
      {{"gateway", "1", "--wer", "1", "--data", "x"}, "return code\t-100\t版本错误。"},       // --wer overrides
      {{"gateway", "12", "--data", "NOSUCHSERIES"}, "return code\t0\t没有查询结果。"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> line = c.line;
    line.insert(line.end(), {"--account", "demo"});
    Result r = cli(line, "demo");
    EXPECT_EQ(r.status, 1) << c.line[1];
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    // The text after the last tab of the expected row is the message that err must contain.
    EXPECT_NE(r.err.find(std::string(c.says).substr(std::string(c.says).rfind('\t') + 1)), std::string::npos) << r.err;
  }
  // Without --account and with no last account saved in a fresh home, the command stops with
  // status 2 and names the missing option.
  Result noAccount = cli({"gateway", "5", "--data", "x"}, "demo");
  EXPECT_EQ(noAccount.status, 2) << "a fresh home has no last account";
  EXPECT_NE(noAccount.err.find("--account"), std::string::npos);
}

}  // namespace
}  // namespace orvane::cli
