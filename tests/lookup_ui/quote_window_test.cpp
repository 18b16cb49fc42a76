// The quote window offscreen: its rows, the empty time column, remarks with line breaks, the
// details box, and the checks before asking again.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>

#include "entry_ui/entry_ui_support.h"
#include "lookup/ui/quote_window.h"

namespace orvane::lookup::ui {
namespace {

using QuoteWindowTest = test::ApplicationFixture;

TEST_F(QuoteWindowTest, RowsOfKnownKindsWithTheirTimesAndRemarks) {
  QuoteWindow window(app, prompter);
  // After the leading "2", each row is tab-separated: kind, price, one more field, shortest days,
  // longest days, remarks. The remark's tab becomes CRLF, and the kind XX is dropped as unknown.
  window.showQuote({util::utf16ToGbk(u"日本"), 0, 2.5},
                   "2\nTK\t12.5\t1\t2\t4\t" + util::utf16ToGbk(u"首重\t续重") + "\nXX\t1\t1\t1\t1\t\nTK\t30\t1\t0\t0\t\n");
  // The title shows the destination, the weight 2.5 with three decimals, and the middle value 0 as
  // 文件.
  EXPECT_EQ(window.windowTitle(), QStringLiteral("客户报价查询结果[日本,2.500kg,文件]"));
  QTableWidget* list = window.list();
  ASSERT_EQ(list->rowCount(), 2) << "the unknown kind is not listed";
  EXPECT_EQ(list->item(0, 0)->text(), QStringLiteral("特快"));
  EXPECT_EQ(list->item(0, 1)->text(), QStringLiteral("12.50"));
  EXPECT_EQ(list->item(0, 2)->text(), QStringLiteral("2 - 4 天"));
  EXPECT_EQ(list->item(0, 3)->text(), QStringLiteral("首重\r\n续重"));
  // The second row has 0 and 0 days, so its time column stays empty.
  EXPECT_EQ(list->item(1, 2)->text(), QString());

  // Double-clicking a row prompts with its kind, price with two decimals, and time. For this row
  // the time is empty.
  emit list->cellDoubleClicked(1, 0);
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0].caption, "报价详细信息");
  EXPECT_EQ(prompter.messages[0].text, "类别:特快\r\n运费:30.00\r\n时效:");
}

// The first query fails on the empty destination. The second fails because a weight of 0.001 is
// refused by the weight check, giving two messages in that order.
TEST_F(QuoteWindowTest, AskingAgainChecksTheBoxesFirst) {
  QuoteWindow window(app, prompter);
  window.weightBox()->setText(QStringLiteral("1"));
  window.query();
  window.destinationBox()->setText(QStringLiteral("日本"));
  window.weightBox()->setText(QStringLiteral("0.001"));
  window.query();
  ASSERT_EQ(prompter.messages.size(), 2u);
  EXPECT_EQ(prompter.messages[0].text, "在线价格查询：\r\n目的地不能为空。");
  EXPECT_EQ(prompter.messages[1].text, "在线价格查询：\r\n必须提供重量。");
}

}  // namespace
}  // namespace orvane::lookup::ui
