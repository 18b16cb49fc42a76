#include "app/report_table.h"

#include <gtest/gtest.h>

#include "print/recording_workbook.h"
#include "test_support.h"
#include "util/utf.h"

namespace orvane::app {
namespace {

using Rows = std::vector<std::vector<std::u16string>>;

// Four rows and their totals; the volume total has fewer decimals than some of its cells.
ReportTable withTotal() {
  ReportTable t;
  t.columns = {{u"序号", false, 40}, {u"重量", true, 60}, {u"运费", true, 60}, {u"体积", true, 60}};
  t.numbered = true;
  t.rows = {{u"1", u"5.0", u"12.00", u"2.5"},
            {u"2", u"2.5", u"10.00", u"2.5"},
            {u"3", u"3", u"5.50", u"5"},
            {u"4", u"2.0", u"2.50", u"1"},
            {u"合计", u"12.5", u"30.00", u"11"}};
  return t;
}

TEST(ReportTableTest, RemovalKeepsTotalsEqualToTheRowsLeft) {
  ReportTable t = withTotal();
  ASSERT_TRUE(t.removeRow(1));
  EXPECT_EQ(t.rows.back(), (std::vector<std::u16string>{u"合计", u"10.0", u"20.00", u"8.5"}));
  EXPECT_EQ(t.rows[1][0], u"2") << "rows renumbered from the removed position";
  EXPECT_EQ(t.rows[2][0], u"3");

  // An integer removed from a one-decimal total, a value with more decimals than the total,
  // and an integer from the total that has taken a decimal: every total is again the sum of
  // the two rows left (5.0 + 2.0, 12.00 + 2.50, 2.5 + 1).
  ASSERT_TRUE(t.removeRow(1));  // "3", "5.50", "5"
  EXPECT_EQ(t.rows.back(), (std::vector<std::u16string>{u"合计", u"7.0", u"14.50", u"3.5"}));
  EXPECT_FALSE(t.removeRow(2)) << "the total row itself is not removable";
  EXPECT_FALSE(t.removeRow(-1));

  // Down to one data row: the total goes with it.
  ASSERT_TRUE(t.removeRow(0));
  EXPECT_EQ(t.rows, (Rows{{u"1", u"2.0", u"2.50", u"1"}}));
}

TEST(ReportTableTest, TotalIsTheExactDifferenceAtTheFinerScale) {
  const std::u16string fine19 = u"0.0000000000000000001";
  const std::u16string fine40 = u"0." + std::u16string(39, u'0') + u"1";
  struct Case {
    std::u16string total;
    std::u16string removed;
    std::u16string expected;
  };
  const Case cases[] = {
      {u"12.5", u"2.5", u"10.0"},
      {u"30.00", u"10.00", u"20.00"},
      {u"11", u"2.5", u"8.5"},     // the total has fewer decimals than the cell: no rounding to "9"
      {u"11", u"2.25", u"8.75"},
      {u"10.0", u"3", u"7.0"},     // an integer cell keeps the total's decimal
      {u"7", u"2", u"5"},
      {u"1", u"1.000", u"0.000"},
      {u"0.5", u"0.25", u"0.25"},  // a digit before the point
      {u"5", u"7.25", u"-2.25"},
      {u"-1", u"2", u"-3"},
      {u"11.5", fine19, u"11.4999999999999999999"},  // beyond 64 bits, still exact
      {u"8999999999999999999", u"-8999999999999999999", u"17999999999999999998"},
      {u"11.5", fine40, u"11.5"},  // not representable in 128 bits: the total stays
      {u"11.5", u"", u"11.5"},     // nothing to subtract
      {u"11.5", u"约2", u"11.5"},
      {u"约11", u"2", u"约11"},
  };
  for (const auto& c : cases) {
    ReportTable t;
    t.columns = {{u"序号"}, {u"值", true}};
    t.rows = {{u"1", c.removed}, {u"2", u"0"}, {u"3", u"0"}, {u"合计", c.total}};
    ASSERT_TRUE(t.removeRow(0));
    ASSERT_TRUE(t.hasTotalRow());
    EXPECT_EQ(util::utf16ToUtf8(t.rows.back()[1]), util::utf16ToUtf8(c.expected))
        << util::utf16ToUtf8(c.total) << " - " << util::utf16ToUtf8(c.removed);
  }
}

TEST(ReportTableTest, ListsWithoutTotalLoseOnlyTheChosenRow) {
  ReportTable t;
  t.columns = {{u"单号"}, {u"目的地"}};
  t.rows = {{u"A1", u"日本"}, {u"A2", u"美国"}, {u"A3", u"德国"}};
  ASSERT_TRUE(t.removeRow(0));
  ASSERT_TRUE(t.removeRow(0));
  EXPECT_EQ(t.rows, (Rows{{u"A3", u"德国"}}));
  EXPECT_EQ(removeQuestion(t, 0), u"移去所选列表项(A3)，请确认！");
}

TEST(ReportTableTest, SortsTextWithoutCaseNumbersAsDecimalsTotalLast) {
  ReportTable t;
  t.columns = {{u"名称"}, {u"重量", true}};
  t.rows = {{u"beta", u"10"}, {u"Alpha", u"9.5"}, {u"gamma", u"-1"}, {u"合计", u"18.5"}};
  t.sort(0, true);
  EXPECT_EQ(t.rows[0][0], u"Alpha");
  EXPECT_EQ(t.rows[1][0], u"beta");
  EXPECT_EQ(t.rows[3][0], u"合计");
  t.sort(1, false);
  EXPECT_EQ(t.rows[0][1], u"10") << "10 > 9.5 as numbers, not as text";
  EXPECT_EQ(t.rows[2][1], u"-1");
  EXPECT_EQ(t.rows[3][0], u"合计");
}

TEST(ReportTableTest, CopyModes) {
  ReportTable t;
  t.columns = {{u"a"}, {u"b"}, {u"c"}};
  t.rows = {{u"1", u"2", u"3"}, {u"4", u"5", u"6"}};
  EXPECT_EQ(t.copyText(1, 1, ReportTable::CopyMode::Cell), u"5");
  EXPECT_EQ(t.copyText(0, 1, ReportTable::CopyMode::Row), u"1\t2\t3\t");
  EXPECT_EQ(t.copyText(0, 2, ReportTable::CopyMode::Column), u"3\r\n6\r\n");
  EXPECT_EQ(t.copyText(5, 0, ReportTable::CopyMode::Cell), u"");
}

TEST(ReportTableTest, TextExportBytes) {
  ReportTable t;
  t.columns = {{u"单号"}, {u"备注"}};
  t.rows = {{u"A1", u"x\ty"}};
  std::string bytes = t.exportText(u"标题", u"副");
  std::u16string expect = u"标题\r\n副\r\n\r\n单号\t备注\t\r\nA1\tx y\t\r\n";
  std::string le("\xFF\xFE", 2);
  for (char16_t c : expect) {
    le.push_back(static_cast<char>(c & 0xFF));
    le.push_back(static_cast<char>(c >> 8));
  }
  EXPECT_EQ(bytes, le);

  test::TempDir dir;
  EXPECT_EQ(writeTextExport(t, dir / "r.txt", u"标题", u"副"), "文件已经保存。");
  EXPECT_EQ(test::readFile(dir / "r.txt"), le);
  EXPECT_EQ(writeTextExport(t, dir / "missing/r.txt", u"标题", u"副"), "文件创建失败。");
}

TEST(ReportTableTest, ParseDecimal) {
  struct Case {
    std::u16string text;
    bool ok;
    long long scaled;
    int decimals;
  };
  const Case cases[] = {{u"12.50", true, 1250, 2}, {u"-3", true, -3, 0}, {u" 7.0 ", true, 70, 1},
                        {u"", false, 0, 0},       {u"1.2.3", false, 0, 0}, {u"12kg", false, 0, 0}};
  for (const auto& c : cases) {
    long long s = 0;
    int d = 0;
    EXPECT_EQ(parseDecimal(c.text, s, d), c.ok);
    if (c.ok) {
      EXPECT_EQ(s, c.scaled);
      EXPECT_EQ(d, c.decimals);
    }
  }
}

// The workbook export takes its column kinds from the list: a numeric column's cells go in as
// numbers, a text column keeps a leading zero.
TEST(ReportTableTest, WorkbookExportWritesNumericColumnsAsNumbersAndTextColumnsAsText) {
  ReportTable t;
  t.columns = {{u"运单号", false, 110}, {u"重量", true, 60}};
  t.rows = {{u"0012", u"12"}, {u"=1", u"2.50"}};
  print::RecordingFactory recorder;
  test::TempDir dir;
  EXPECT_EQ(writeWorkbookExport(t, recorder.factory(), dir / "x.xls", u"标题", u"副标题", true), "文件已经保存。");
  const auto& cells = recorder.finished.at(0).cells;
  EXPECT_EQ(cells.at({5, 1}), print::CellValue::ofText("0012"));
  EXPECT_EQ(cells.at({5, 2}), print::CellValue::ofNumber(12));
  EXPECT_EQ(cells.at({6, 1}), print::CellValue::ofText("=1"));
  EXPECT_EQ(cells.at({6, 2}), print::CellValue::ofNumber(2.5));
  EXPECT_EQ(cells.at({1, 2}), print::CellValue::ofText("标题"));
  EXPECT_EQ(cells.at({2, 2}), print::CellValue::ofText("(副标题)"));
  EXPECT_EQ(cells.at({4, 2}), print::CellValue::ofText("重量"));
}

}  // namespace
}  // namespace orvane::app
