// contacts: the address book from the command line, on a home of its own.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli.h"
#include "contact_sheet.h"
#include "test_support.h"

namespace orvane::cli {
namespace {

// The exit status of one run and what it wrote to each stream.
struct Result {
  int status;
  std::string out, err;
};

class ContactsCommand : public ::testing::Test {
 protected:
  // Adds `--home` at the front, so every command works on this fixture's own home.
  Result cli(std::vector<std::string> args) {
    args.insert(args.begin(), {"--home", home.path()});
    std::ostringstream out, err;
    const int status = run(args, out, err);
    return {status, out.str(), err.str()};
  }
  test::TempDir home;
};

TEST_F(ContactsCommand, AddSuggestCodeAndDelete) {
  // `code` suggests a lookup code for a name; here it is made of the name's lowercase initials,
  // and nothing is stored.
  EXPECT_EQ(cli({"contacts", "code", "王小明"}).out, "wxm\n");
  Result r = cli({"contacts", "add", "姓名=王小明", "电话=13800000001", "地址=北京市朝阳区建国路1号"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "saved\t1\twxm\n");
  // Once wxm is taken, the same initials get a 0 suffix.
  EXPECT_EQ(cli({"contacts", "code", "王晓梅"}).out, "wxm0\n");
  r = cli({"contacts", "add", "姓名=王晓梅", "电话=13800000002", "地址=北京市朝阳区建国路2号", "城市=北京"});
  EXPECT_EQ(r.out, "saved\t2\twxm0\n");

  // Refusals: the rule's message, exit 1; an unknown title: a wrong line, nothing stored.
  r = cli({"contacts", "add", "姓名=李四", "电话=13800000001", "地址=北京市朝阳区建国路3号"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "相同电话号码的记录已经存在。\n");
  r = cli({"contacts", "add", "姓名=李四", "电话=1", "地址=北京市朝阳区建国路3号", "手机=1"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("手机"), std::string::npos);

  // `suggest` matches lookup codes by prefix and prints id, code, name and phone for each match;
  // `--phone` matches the phone number instead.
  EXPECT_EQ(cli({"contacts", "suggest", "wx"}).out,
            "1\twxm\t王小明\t13800000001\n2\twxm0\t王晓梅\t13800000002\n");
  EXPECT_EQ(cli({"contacts", "suggest", "13800000002", "--phone"}).out, "2\twxm0\t王晓梅\t13800000002\n");
  EXPECT_EQ(cli({"contacts", "delete", "1"}).out, "deleted\t1\n");
  // Deleting an id that is already gone is a failure (1), not a wrong line.
  EXPECT_EQ(cli({"contacts", "delete", "1"}).status, 1);
  EXPECT_EQ(cli({"contacts", "suggest", "wx"}).out, "2\twxm0\t王晓梅\t13800000002\n");
}

TEST_F(ContactsCommand, ImportCountsOrStopsAtAFailedCheck) {
  const std::string good = home / "good.xlsx";
  ASSERT_EQ(test::writeContactSheet(good, {{"姓名", "电话", "地址"},
                                           {"王小明", "13800000001", "北京市1号"},
                                           {"李四", "13800000002", "北京市2号"}}),
            "");
  Result r = cli({"contacts", "import", good});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "本次导入共成功写入2条名录。\n");
  // The success total goes to standard output and the progress report goes to standard error.
  EXPECT_NE(r.err.find("已读 1 行，写入 1 条"), std::string::npos);

  const std::string bad = home / "bad.xlsx";
  ASSERT_EQ(test::writeContactSheet(bad, {{"姓名", "电话", "地址"},
                                          {"张三", "13800000003", "北京市3号"},
                                          {"赵六", std::string(63, '1'), "北京市4号"}}),
            "");
  r = cli({"contacts", "import", bad});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("[电话号码]长度不得超过 62 字符。"), std::string::npos);
  EXPECT_EQ(cli({"contacts", "suggest", "zs"}).out, "3\tzs\t张三\t13800000003\n");

  const std::string noAddress = home / "partial.xlsx";
  // A sheet without the address column is refused as a whole, for lack of basic data.
  ASSERT_EQ(test::writeContactSheet(noAddress, {{"姓名", "电话"}, {"周九", "1"}}), "");
  r = cli({"contacts", "import", noAddress});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("缺少基本数据,不能导入!"), std::string::npos);
}

}  // namespace
}  // namespace orvane::cli
