#include "app/report_table.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace orvane::app {
namespace {

using Rows = std::vector<std::vector<std::u16string>>;

ReportTable withTotal() {
  ReportTable t;
  t.columns = {{u"序号", false, 40}, {u"重量", true, 60}, {u"运费", true, 60}};
  t.numbered = true;
  t.rows = {{u"1", u"5.0", u"12.00"},
            {u"2", u"2.5", u"10.00"},
            {u"3", u"3", u"5.50"},
            {u"4", u"2.0", u"2.50"},
            {u"合计", u"12.5", u"30.00"}};
  return t;
}

TEST(ReportTableTest, RemovalSubtractsFromTotalsKeepingTheirDecimals) {
  ReportTable t = withTotal();
  ASSERT_TRUE(t.removeRow(1));
  EXPECT_EQ(t.rows.back(), (std::vector<std::u16string>{u"合计", u"10.0", u"20.00"}));
  EXPECT_EQ(t.rows[1][0], u"2") << "rows renumbered from the removed position";
  EXPECT_EQ(t.rows[2][0], u"3");

  // An integer removed from a one-decimal total, and a value with more decimals than the total.
  ASSERT_TRUE(t.removeRow(1));  // "3" and "5.50"
  EXPECT_EQ(t.rows.back(), (std::vector<std::u16string>{u"合计", u"7.0", u"14.50"}));
  EXPECT_FALSE(t.removeRow(2)) << "the total row itself is not removable";
  EXPECT_FALSE(t.removeRow(-1));

  // Down to one data row: the total goes with it.
  ASSERT_TRUE(t.removeRow(0));
  EXPECT_EQ(t.rows, (Rows{{u"1", u"2.0", u"2.50"}}));
}

TEST(ReportTableTest, TotalsStayRightWithVeryFineValues) {
  ReportTable t;
  t.columns = {{u"序号"}, {u"重量", true}};
  t.rows = {{u"1", u"0.0000000000000000001"}, {u"2", u"5"}, {u"3", u"6.5"}, {u"合计", u"11.5"}};
  ASSERT_TRUE(t.removeRow(0));
  EXPECT_EQ(t.rows.back()[1], u"11.5") << "no overflow at nineteen decimals";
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

}  // namespace
}  // namespace orvane::app
