// The commands that talk to the company server, against the real server double.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>

#include "cli/cli.h"
#include "server_double.h"
#include "test_support.h"

namespace orvane::cli {
namespace {

class CliServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.start({}, test::localZoneHours())); }
  void TearDown() override { unsetenv("ORVANE_PASSWORD"); }

  struct Result {
    int status;
    std::string out, err;
  };
  Result cli(std::vector<std::string> args, const char* password = nullptr) {
    if (password)
      setenv("ORVANE_PASSWORD", password, 1);
    else
      unsetenv("ORVANE_PASSWORD");
    args.insert(args.begin(), {"--home", home.path(), "--server", "127.0.0.1:" + std::to_string(server.port())});
    std::ostringstream out, err;
    int status = run(args, out, err);
    return {status, out.str(), err.str()};
  }

  test::ServerDouble server;
  test::TempDir home;
};

TEST_F(CliServerTest, LoginPrintsTheSessionAndNeverThePassword) {
  Result ok = cli({"login", "demo"}, "demo");
  ASSERT_EQ(ok.status, 0) << ok.err;
  EXPECT_NE(ok.out.find("customer id\t"), std::string::npos);
  EXPECT_NE(ok.out.find("work period\t"), std::string::npos);
  EXPECT_NE(ok.out.find("customer code\t"), std::string::npos);
  Result station = cli({"login", "station"}, "station");
  ASSERT_EQ(station.status, 0) << station.err;
  EXPECT_NE(station.out.find("station code\t"), std::string::npos) << "a station account shows its defaults";

  Result bad = cli({"login", "demo"}, "s3cret-wrong");
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.err.find("密码不正确。"), std::string::npos) << bad.err;
  EXPECT_EQ((bad.out + bad.err).find("s3cret-wrong"), std::string::npos) << "the password is never printed";
}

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
  EXPECT_NE(find.out.find("found\nJP\t日本\tJapan"), std::string::npos) << find.out;
}

TEST_F(CliServerTest, GatewaySendsOneEnvelopeAndShowsTheAnswer) {
  // Operation 5: the settlement summary of the logged-in customer.
  Result r = cli({"gateway", "5", "--account", "demo", "--data", "\x07"}, "demo");
  EXPECT_NE(r.out.find("return code\t"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("answer\n"), std::string::npos);
  EXPECT_NE(server.log().find("<OP>5</OP>"), std::string::npos) << "the envelope reached the server";
  EXPECT_EQ(cli({"gateway", "99", "--account", "demo", "--data", "x"}).status, 2);
}

}  // namespace
}  // namespace orvane::cli
