// scans add, list and delete on a temporary home; with --account against the server double.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cli/cli.h"
#include "cli_server_fixture.h"
#include "test_support.h"

namespace orvane::cli {
namespace {

// Each test gets its own temporary home, so records stored by one test are never seen by another.
class ScanCommandTest : public ::testing::Test {
 protected:
  struct Result {
    int status;
    std::string out, err;
  };
  // The home is put in front of the test's arguments, so every command of one test reads and
  // writes the same home, and its output is caught in strings rather than on the console.
  Result cli(std::vector<std::string> args) {
    args.insert(args.begin(), {"--home", home.path()});
    std::ostringstream out, err;
    const int status = run(args, out, err);
    return {status, out.str(), err.str()};
  }
  test::TempDir home;
};

TEST_F(ScanCommandTest, AddListDeleteWithTheFormsRules) {
  // The first %s of messageCn is filled from courierOrSigner, while %d is kept as typed; the list
  // below shows "Tom已签收%d".
  Result r = cli({"scans", "add", "kind=签收", "num=EA000000001CN", "courierOrSigner=Tom", "bizDate=2024-05-06 14:30",
                  "messageCn=%s已签收%d"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The record stored first gets id 1, printed with its number.
  EXPECT_EQ(r.out, "saved\t1\tEA000000001CN\n");
  // kind=4 is the fifth name of the kind list (异常), an exception, so nextStation is accepted here.
  r = cli({"scans", "add", "kind=4", "exceptionCode=扣关", "nextStation=PEK", "num=EA000000002CN", "position=after"});
  ASSERT_EQ(r.status, 0) << r.err;

  // Each case must fail with status 1, exactly its message on standard error, and nothing on
  // standard output. The second case repeats the number already saved, and the third gives hour
  // 25.
  struct Refused {
    std::vector<std::string> fields;
    std::string message;
  } refused[] = {
      {{"kind=签收", "num=EA000000003CN"}, "[签收人]不得短于 1 字符。\n"},
      {{"num=EA000000001CN"}, "相同运单号的扫描记录已经存在。\n"},
      {{"num=EA000000004CN", "bizDate=2024-05-06 25:00", "kind=3", "courierOrSigner=A"}, "业务日期数据不合法。\n"},
      {{"num=EA000000004CN", "nextStation=X"},
       "nextStation: only departures and exceptions take one (the others the station's code)\n"},
      {{"num=EA000000004CN", "kind=飞行"}, "kind: not one of 到站, 出站, 派送, 签收, 异常 (or 0-4): 飞行\n"},
      {{"num=EA000000004CN", "signTime=x"}, "signTime is not typed: it comes from bizDate\n"},
      {{"num=EA000000004CN", "colour=red"}, "unknown field colour\n"},
  };
  for (const Refused& c : refused) {
    std::vector<std::string> args{"scans", "add"};
    args.insert(args.end(), c.fields.begin(), c.fields.end());
    r = cli(args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
  }

  // Nothing from the refused adds was stored: the list holds only the two saved records.
  r = cli({"scans", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string header, first, second, extra;
  std::getline(lines, header);
  std::getline(lines, first);
  std::getline(lines, second);
  // A header and two rows, then nothing.
  EXPECT_FALSE(std::getline(lines, extra));
  // Only the columns before 操作 are compared.
  EXPECT_EQ(header.substr(0, header.find("\t操作")), "ID\t序号\t运单号\t下一站\t日期时间\t服务地点\t详细信息\tPlace\tDetail");
  // bizDate comes back in a second form with seconds, 2024.05.06 14:30:00, and the row ends in
  // seven empty fields.
  EXPECT_EQ(first, "1\t1\tEA000000001CN\t\t2024-05-06 14:30\t\tTom已签收%d\t\t\t签收\tTom\t2024.05.06 14:30:00" +
                       std::string(7, '\t'));
  // The search for a tab starts at index 20. "2\t2\tEA000000002CN\tPEK" is 21 characters, so the
  // tab found is the one after PEK (index 21), and the row is cut just past the next station.
  EXPECT_EQ(second.substr(0, second.find('\t', 20)), "2\t2\tEA000000002CN\tPEK");

  r = cli({"scans", "delete", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "deleted\t1\n");
  // A second delete of the same id fails with status 1.
  r = cli({"scans", "delete", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "记录已不存在(可能已上传或删除)。\n");
  r = cli({"scans", "list"});
  // Two newlines: the header and the one row left.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
}

using ScanCommandServerTest = test_support::CliAgainstServer;

TEST_F(ScanCommandServerTest, AStationLoginGivesArrivalsItsCodeAndDefaults) {
  // --station-defaults with a station login fills the arrival from that station, with placeCn
  // given.
  Result r = cli({"scans", "add", "--account", "station", "--station-defaults", "num=EA000000001CN", "placeCn=三号门"},
                 "station");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("saved\t1\tEA000000001CN\n"), std::string::npos) << r.out;
  r = cli({"scans", "list"});
  // The station's message, its placeholders filled with the place given and the station's code.
  EXPECT_NE(r.out.find("\t三号门\t快件已到达三号门，下一站：SZX01\t"), std::string::npos) << r.out;
  // Without --account, --station-defaults is refused with the login message.
  r = cli({"scans", "add", "--station-defaults", "num=EA000000002CN"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "请先登入服务器。\n");
}

}  // namespace
}  // namespace orvane::cli
