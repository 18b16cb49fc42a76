// The workbook import's row rules and its refusals of bad files, on small packages written
// part by part (no office needed).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/import_fixture.h"
#include "xlsx_package.h"

namespace orvane::import::test {
namespace {

using store::getText;

// An inline-string row: one cell per text, columns A, B, ... ("" leaves the cell out).
std::string row(int number, const std::vector<std::string>& texts) {
  std::string xml = "<row r=\"" + std::to_string(number) + "\">";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i].empty()) continue;
    const std::string ref = std::string(1, static_cast<char>('A' + i)) + std::to_string(number);
    xml += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + texts[i] + "</t></is></c>";
  }
  return xml + "</row>";
}

constexpr const char* kDefinition =
    "列字段识别模式=0\r\n记录数据开始行=2\r\n"
    "<列字段对应关系定义开始>\r\n"
    "目的地=A\r\n收件人=B\r\n收件地址=C\r\n运单号=D\r\n网络渠道=E\r\n付款方式=F\r\n业务日期=G\r\n类型=H\r\n件数=I\r\n"
    "<列字段对应关系定义结束>\r\n"
    "<网络渠道对应开始>\r\nECONOMY=经济\r\n<网络渠道对应结束>\r\n";

class SheetRules : public ImportHome {
 protected:
  ImportResult run(const std::string& path, const std::string& definition = kDefinition) {
    writeFile("sheetdef.txt", g(definition));
    ImportFormat format;
    format.kind = ImportKind::Spreadsheet;
    format.extension = u"xls";
    format.definitionFile = u"sheetdef.txt";
    ImportServices s = services();
    return runImport(path, format, base, {}, s, {});
  }
  std::string workbook(const std::string& sheetData) {
    const std::string path = dir / "in.xlsx";
    EXPECT_EQ(orvane::test::writePackage(path, orvane::test::workbookParts(sheetData)), "");
    return path;
  }
};

TEST_F(SheetRules, RowChecksAndDerivedFields) {
  std::string longName;
  for (int i = 0; i < 32; ++i) longName += "长";  // 64 bytes of GBK
  const std::string sheet = row(1, {"head"}) +
                            row(2, {"日本", longName, "东京", "", "", "", "", ""}) +
                            row(3, {"日本", "Tom", "东京", "abc1234", "ECONOMY", "到付", "2017-03-01", "doc"}) +
                            row(4, {"日本", "Ann", "东京", std::string(31, 'N')}) +
                            row(5, {"日本", "Bob", "东京", "", "快递?", "现付", "2017-03-06", "防水袋"}) +
                            row(6, {"火星", "Eve", "Olympus Mons"}) +
                            row(7, {"日本", "Max", "东京", "", "", "", "", "", "50000"});
  const ImportResult r = run(workbook(sheet));
  EXPECT_EQ(r.stored, 3);
  EXPECT_EQ(r.refused, 3);
  ASSERT_EQ(r.messages.size(), 3u);
  EXPECT_EQ(u8(r.messages[0]), "第    1 行,[收件人]超过 62 字符。");
  EXPECT_EQ(u8(r.messages[1]), "第    3 行,[运单号]超过 30 字符。");
  // More pieces than a consignment can have.
  EXPECT_EQ(u8(r.messages[2]), "第    6 行,[件数]数值超出范围。");

  const auto records = stored();
  ASSERT_EQ(records.size(), 3u);
  const store::ShipmentRecord& tom = records[0];
  EXPECT_EQ(getText(tom.NUM), "ABC1234");
  EXPECT_EQ(getText(tom.EMSKIND), g("经济"));  // through the definition's mapping
  EXPECT_EQ(+tom.PAYWAY, 2);
  EXPECT_EQ(getText(tom.PAYDIR), "CC");
  EXPECT_EQ(+tom.DATE_DAY, 1);
  EXPECT_EQ(+tom.ITEMTYPE, 0);
  EXPECT_EQ(getText(tom.MONEY), "CNY");  // the workbook defaults
  const store::ShipmentRecord& bob = records[1];
  EXPECT_EQ(getText(bob.EMSKIND), g("特快"));  // an unknown kind takes the template's
  EXPECT_EQ(numbers.lastKind, "TK");
  EXPECT_EQ(+bob.PAYWAY, 1);
  EXPECT_EQ(+bob.DATE_DAY, 5);  // tomorrow is no business date: today stays
  EXPECT_EQ(+bob.ITEMTYPE, 2);
  // An unknown destination is kept as it was written.
  EXPECT_EQ(getText(records[2].DES), g("火星"));
  EXPECT_EQ(+records[2].LANGUAGE, 0);
}

TEST_F(SheetRules, BadFilesAndDefinitionsStopWithAMessage) {
  const std::string good = workbook(row(1, {"h"}) + row(2, {"日本", "Tom", "东京"}));
  writeFile("garbage.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, 'x'));
  writeFile("page.xls", "<html><body>not a workbook</body></html>");
  const struct {
    const char* name;
    std::string path;
    std::string definition;
    const char* message;  // "" when any message will do (the reader's own)
  } cases[] = {
      {"definition without its field section", good, "列字段识别模式=0\r\n记录数据开始行=2\r\n",
       "配置文件打开解析错误!\r\nsheetdef.txt"},
      {"no destination or address column", good,
       "列字段识别模式=0\r\n记录数据开始行=2\r\n<列字段对应关系定义开始>\r\n收件人=B\r\n<列字段对应关系定义结束>\r\n",
       "缺少基本数据,不能导入!\r\n基本数据为:\r\n目的地 或 收件地址\r\n"},
      {"missing workbook", dir / "none.xlsx", kDefinition, ""},
      {"binary garbage named .xls", dir / "garbage.xls", kDefinition, ""},
      {"html named .xls", dir / "page.xls", kDefinition, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ImportResult r = run(c.path, c.definition);
    EXPECT_TRUE(r.stopped);
    if (*c.message) {
      EXPECT_EQ(u8(r.endMessage), c.message);
    }
    EXPECT_FALSE(r.endMessage.empty());
    EXPECT_EQ(r.stored, 0);
  }
  EXPECT_TRUE(stored().empty());
}

// The marketplace format goes to the export import, which stops on a missing workbook.
TEST_F(SheetRules, MarketplaceFormatWithoutItsFileStops) {
  ImportFormat format;
  format.kind = ImportKind::Marketplace;
  ImportServices s = services();
  const ImportResult r = runImport(dir / "orders.xls", format, base, {}, s, {});
  EXPECT_TRUE(r.stopped);
  EXPECT_FALSE(r.endMessage.empty());
  EXPECT_TRUE(stored().empty());
}

}  // namespace
}  // namespace orvane::import::test
