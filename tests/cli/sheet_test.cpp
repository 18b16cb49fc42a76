// sheet read: the first worksheet as the imports see it, by each backend choice.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli.h"
#include "print/spreadsheet.h"
#include "test_support.h"
#include "xlsx_package.h"

namespace orvane::cli {
namespace {

struct Result {
  int status;
  std::string out, err;
};

// No --home here; each test passes file paths of its own.
Result cli(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = run(args, out, err);
  return {status, out.str(), err.str()};
}

TEST(SheetCommand, ReadPrintsRowsUpToTheLastUsedRow) {
  test::TempDir dir;
  const std::string path = dir / "orders.xlsx";
  // Row 1 is absent, and row 2 skips B2 while row 3 has only B3, so empty lines and empty fields
  // are expected in the output.
  ASSERT_EQ(test::writePackage(path, test::workbookParts(
                                         R"(<row r="2"><c r="A2" t="inlineStr"><is><t>单号</t></is></c>)"
                                         R"(<c r="C2" t="inlineStr"><is><t>a	b</t></is></c></row>)"
                                         R"(<row r="3"><c r="B3"><v>123456789012</v></c></row>)")),
            "");
  for (const char* backend : {"native", "auto"}) {
    const Result r = cli({"sheet", "read", path, "--backend", backend});
    EXPECT_EQ(r.status, 0) << r.err;
    // Row 1 prints as an empty line, the missing B2 as an empty field, and the tab inside C2 as a
    // space; 123456789012 prints as plain digits.
    EXPECT_EQ(r.out, "\n单号\t\ta b\n\t123456789012\n") << backend;
  }
}

TEST(SheetCommand, FailuresEndWithTheReason) {
  // With no office backend set, the office case fails with the Excel message.
  print::setOfficeBackend({});
  test::TempDir dir;
  test::writeFile(dir / "page.xls", "<html></html>");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"sheet", "read", dir / "orders.xlsx", "--backend", "office"}, 1, "无法启动Excel服务器!\r\n请在本机上安装Excel !\n"},
      {{"sheet", "read", dir / "absent.xlsx"}, 1, print::fileMessage(dir / "absent.xlsx", "文件不存在。") + "\n"},
      {{"sheet", "read", dir / "page.xls", "--backend", "native"}, 1,
       print::fileMessage(dir / "page.xls", "不是可以读取的工作簿文件(.xls 或 .xlsx)。") + "\n"},
      {{"sheet", "read", dir / "page.xls", "--backend", "excel"}, 2, ""},
  };
  // orders.xlsx holds only "PK", not a whole workbook.
  test::writeFile(dir / "orders.xlsx", "PK");
  for (const auto& c : cases) {
    const Result r = cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[2];
    // An empty expected message means only the status is checked; --backend excel is a usage
    // error, status 2.
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
    // No case writes anything to standard output.
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace orvane::cli
