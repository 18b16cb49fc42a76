// The workbook import against .xlsx and .xls files that LibreOffice writes in the test from one
// flat spreadsheet, read in column mode and in header mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "import/import_fixture.h"
#include "office_convert.h"

namespace orvane::import::test {
namespace {

using store::getText;

struct Cell {
  std::string text;
  bool number = false;
};
Cell n(const char* value) { return {value, true}; }

std::string flatSheet(const std::vector<std::vector<Cell>>& rows) {
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:body><office:spreadsheet><table:table table:name="S">
)";
  for (const auto& row : rows) {
    xml += "<table:table-row>";
    for (const Cell& c : row) {
      if (c.text.empty()) {
        xml += "<table:table-cell/>";
      } else if (c.number) {
        xml += "<table:table-cell office:value-type=\"float\" office:value=\"" + c.text + "\"/>";
      } else {
        xml += "<table:table-cell office:value-type=\"string\"><text:p>" + c.text + "</text:p></table:table-cell>";
      }
    }
    xml += "</table:table-row>\n";
  }
  xml += "</table:table></office:spreadsheet></office:body></office:document>\n";
  return xml;
}

// Row 1 holds header texts (the import field names, except "Consignee" for 收件人), so the
// same workbook serves both modes. Rows 3-4 continue the goods of row 2; row 6 repeats the
// number of row 5; row 15 has no destination and follows a record whose goods it does not
// continue; row 25 has no destination and ends the import, so row 26 is never read.
std::vector<std::vector<Cell>> sheetRows() {
  std::vector<std::vector<Cell>> rows = {
      {{"目的地"}, {"Consignee"}, {"收件地址"}, {"收件邮编"}, {"物品描述"}, {"物品数量"}, {"物品单价"}, {"运单号"}},
      {{"日本"}, {"张三"}, {"东京1"}, {"100"}, {"衬衫"}, n("2"), n("1.5"), {"AB123"}},
      {{}, {}, {}, {}, {"裤子"}, n("3"), n("2")},
      {{}, {}, {}, {}, {"袜子"}, n("1"), n("0.5")},
      {{"美国"}, {"李雷"}, {"NY"}, {"200"}, {"书"}, n("1"), n("10"), {"abc123456"}},
      {{"美国"}, {"韩梅梅"}, {"NY"}, {"200"}, {"书"}, n("1"), n("10"), {"ABC123456"}},
  };
  for (int row = 7; row <= 14; ++row)
    rows.push_back({{"日本"}, {"R" + std::to_string(row)}, {"东京"}, {"100"}, {"书"}, n("1"), n("1")});
  rows.push_back({{}, {"无目的地"}, {"东京"}, {"100"}});
  for (int row = 16; row <= 24; ++row)
    rows.push_back({{"日本"}, {"R" + std::to_string(row)}, {"东京"}, {"100"}, {"书"}, n("1"), n("1")});
  rows.push_back({{}, {"末行"}, {"东京"}, {"100"}});
  rows.push_back({{"日本"}, {"不该导入"}, {"东京"}, {"100"}, {"书"}, n("1"), n("1")});
  return rows;
}

constexpr const char* kColumnDefinition =
    "列字段识别模式=0\r\n记录数据开始行=2\r\n"
    "<列字段对应关系定义开始>\r\n"
    "目的地=A\r\n收件人=B\r\n收件地址=C\r\n收件邮编=D\r\n物品描述=E\r\n物品数量=F\r\n物品单价=G\r\n运单号=H\r\n"
    "<列字段对应关系定义结束>\r\n";
// Fields without a key are found under their own names.
constexpr const char* kHeaderDefinition =
    "列字段识别模式=1\r\n记录数据开始行=2\r\n"
    "<列字段对应关系定义开始>\r\n收件人=Consignee\r\n<列字段对应关系定义结束>\r\n";

// The workbooks, converted once for the whole program.
class Workbooks {
 public:
  static const Workbooks& get() {
    static Workbooks books;
    return books;
  }
  std::string path(const std::string& format) const { return dir_ / ("out/sheet." + format); }
  const std::string& error() const { return error_; }

 private:
  Workbooks() {
    const std::string source = dir_ / "sheet.fods";
    std::ofstream(source) << flatSheet(sheetRows());
    for (const char* format : {"xlsx", "xls"}) {
      error_ += orvane::test::convertWithOffice(source, format, dir_ / "out", dir_ / "office");
    }
  }
  orvane::test::TempDir dir_;
  std::string error_;
};

struct Case {
  const char* format;
  const char* definition;
};

class SheetImport : public ImportHome, public ::testing::WithParamInterface<Case> {
 protected:
  ImportResult run(ImportControl control = {}) {
    writeFile("sheetdef.txt", g(GetParam().definition));
    ImportFormat format;
    format.kind = ImportKind::Spreadsheet;
    format.extension = u"xls";
    format.definitionFile = u"sheetdef.txt";
    ImportServices s = services();
    return importSpreadsheet(Workbooks::get().path(GetParam().format), format, base, {}, s, control);
  }
};

TEST_P(SheetImport, RowsContinuationsGapsAndTheEnd) {
  ASSERT_EQ(Workbooks::get().error(), "");
  const ImportResult r = run();
  EXPECT_EQ(r.stored, 19);
  EXPECT_EQ(r.refused, 1);
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_EQ(u8(r.messages[0]), "第    5 行，运单号重复");
  EXPECT_EQ(u8(r.messages[1]), "第   14 行，*目的地或者收件地址空*");
  EXPECT_EQ(u8(r.endMessage),
            "本次导入共成功写入19条预录单记录。\r\n因为数据不合法，1行未导入。\r\n相关数据存放在系统剪贴板。\r\n"
            "请在文本编辑器中“粘贴”查看:\r\n━━━━━━━━━━━━━━━━━\r\n"
            "第    5 行，运单号重复\r\n第   14 行，*目的地或者收件地址空*\r\n......");
  EXPECT_EQ(u8(r.clipboard), "第    5 行，运单号重复\r\n第   14 行，*目的地或者收件地址空*\r\n");

  const auto records = stored();
  ASSERT_EQ(records.size(), 19u);
  // Row 2 and its two continuation rows: one consignment with three goods lines.
  const store::ShipmentRecord& first = records[0];
  EXPECT_EQ(getText(first.RNAME), g("张三"));
  EXPECT_EQ(getText(first.GOODS), g("衬衫,裤子,袜子"));
  EXPECT_EQ(getText(first.TRANSNOTE), "2,3,1");
  EXPECT_EQ(+first.QUANTITY, 6);
  EXPECT_EQ(+first.GPRICE, 158);  // (2 × 1.5 + 3 × 2 + 1 × 0.5) ÷ 6 × 100
  const auto goods = goodsOf(first.id);
  ASSERT_EQ(goods.size(), 3u);
  EXPECT_EQ(getText(goods[2].cgoods), g("袜子"));
  EXPECT_DOUBLE_EQ(+goods[2].fprice, 0.5);
  // Five characters: replaced by a new number. Nine: kept, upper-cased.
  EXPECT_EQ(getText(first.NUM), "NEW10000001");
  EXPECT_EQ(getText(records[1].NUM), "ABC123456");
  EXPECT_EQ(getText(records[1].DES), g("美国"));
  EXPECT_EQ(getText(records[1].RNAME), g("李雷"));
  EXPECT_EQ(getText(records.back().RNAME), "R24");
  for (const auto& rec : records) EXPECT_NE(getText(rec.RNAME), g("不该导入"));
}

TEST_P(SheetImport, DryRunStoresNothingAndDrawsNoNumber) {
  ASSERT_EQ(Workbooks::get().error(), "");
  ImportControl control;
  control.dryRun = true;
  const ImportResult r = run(control);
  EXPECT_EQ(r.stored, 19);
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(goodsCount(), 0);
  EXPECT_EQ(numbers.calls, 0);
}

INSTANTIATE_TEST_SUITE_P(FormatsAndModes, SheetImport,
                         ::testing::Values(Case{"xlsx", kColumnDefinition}, Case{"xls", kColumnDefinition},
                                           Case{"xlsx", kHeaderDefinition}, Case{"xls", kHeaderDefinition}),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.format) +
                                  (param.param.definition == kColumnDefinition ? "Columns" : "Headers");
                         });

}  // namespace
}  // namespace orvane::import::test
