// The rules and texts of the list commands that print, without their windows.
#include "print/print_commands.h"

#include <gtest/gtest.h>

namespace orvane::print {
namespace {

// Typed counts are clamped to 1..9, and forcing adds 100 after the clamp: 0 forced becomes 1 and
// then 101, and 10 forced becomes 9 and then 109.
TEST(PrintCommands, ConfirmedCopiesClampToOneToNineAndForcingAddsHundred) {
  struct Case {
    int typed;
    bool forced;
    int copies;
  };
  const Case cases[] = {
      {-5, false, 1}, {0, false, 1},  {1, false, 1},   {5, false, 5},     {9, false, 9},
      {10, false, 9}, {999, false, 9}, {0, true, 101},  {3, true, 103},   {10, true, 109},
  };
  // The streamed typed and forced values name the case that failed.
  for (const Case& c : cases) EXPECT_EQ(confirmedCopies(c.typed, c.forced), c.copies) << c.typed << " " << c.forced;
}

TEST(PrintCommands, UnassignedNumbersAreShortOrHoldThePlaceholder) {
  struct Case {
    std::u16string_view shown;
    bool unassigned;
  };
  // Texts shorter than eight characters count as unassigned, as does the twelve-character text
  // with four X. The eleven-character one with three X is an ordinary number. Nine Chinese
  // characters are nine UTF-16 units, so they are not short.
  const Case cases[] = {
      {u"", true},
      {u"1234567", true},  // seven characters
      {u"12345678", false},
      {u"ORVXXXX00012", true},
      {u"ORVXXX00012", false},  // three X are a number like any other
      {u"北京市朝阳区建国路", false},  // characters, not bytes, count
  };
  for (const Case& c : cases) EXPECT_EQ(unassignedNumber(c.shown), c.unassigned);
}

TEST(PrintCommands, QuestionsCarryCountsSheetsAndTemplateNames) {
  // Each question ends its lines with CR LF, with a space before the break that follows the
  // question mark.
  EXPECT_EQ(waybillBatchQuestion(5), "共选中 5 条记录，\r\n要批量打印面单吗? \r\n请确认！");
  EXPECT_EQ(selectedRecordsText(3), "共选中 3 条记录\r\n");
  // With the third argument true, a bracketed note follows the page count. With it false, the note
  // is left out.
  EXPECT_EQ(labelQuestion(7, 2, true, "默认标签"),
            "共选中 7 条记录，\r\n共需要打印 2 页[未计多件票额外]\r\n─────────────────\r\n要打印[默认标签]快件标签吗? \r\n请确认！");
  EXPECT_EQ(labelQuestion(1, 1, false, "X"),
            "共选中 1 条记录，\r\n共需要打印 1 页\r\n─────────────────\r\n要打印[X]快件标签吗? \r\n请确认！");
  // A single record gives a short notice instead of a question, whatever the template name.
  EXPECT_EQ(invoicePrintText(1, "默认形式发票"), "仅选中一票。");
  EXPECT_EQ(invoicePrintText(2, "默认形式发票"),
            "共选中 2 条记录，\r\n────────────────\r\n要打印形式发票[默认形式发票]吗? \r\n请确认！");
  // The folder is expected to end with a slash, because DATA_TEMP/ is appended to it as it stands.
  EXPECT_EQ(invoicesSavedText(4, "/home/c/"),
            "共处理 4 条记录，\r\n─────────────────\r\n保存形式发票位置: \r\n/home/c/DATA_TEMP/");
  EXPECT_EQ(folderSavedText(3, 1), "保存成功 3 个，失败:  1 个。");  // two spaces after the colon
}

TEST(PrintCommands, FailureTextListsTheFailuresAndCapsTheList) {
  // With no failures the text is empty, however many were printed.
  BatchOutcome clean;
  clean.printed = 4;
  EXPECT_EQ(batchFailureText(clean), "");

  BatchOutcome outcome;
  outcome.printed = 4;
  outcome.failures.push_back({PrintSource::local(7), "ORV00000007", "打印失败。"});
  // An empty number and an empty message give a line of '#' and the id, followed by a fixed
  // unreadable-record text.
  outcome.failures.push_back({PrintSource::local(9), "", ""});  // a record that could not be read
  const std::string text = batchFailureText(outcome);
  EXPECT_EQ(text, "打印完成 4 条，失败 2 条：\r\nORV00000007  打印失败。\r\n#9  记录无法读取。\r\n");

  // A default source and an empty number leave the message alone on its line.
  BatchOutcome sheet;  // a label sheet that failed: no record to name
  sheet.failures.push_back({PrintSource{}, "", "没有选择可用的标签模版。"});
  EXPECT_EQ(batchFailureText(sheet), "打印完成 0 条，失败 1 条：\r\n没有选择可用的标签模版。\r\n");

  // Five more failures make seven in all.
  for (int i = 0; i < 5; ++i) outcome.failures.push_back({PrintSource::local(10 + i), "N" + std::to_string(i), "x"});
  // With a cap of 3, the first two failures and N0 are listed, and the other four are counted in a
  // closing line.
  const std::string capped = batchFailureText(outcome, 3);
  EXPECT_NE(capped.find("N0  x"), std::string::npos);
  EXPECT_EQ(capped.find("N1"), std::string::npos);
  EXPECT_NE(capped.find("另有 4 条失败"), std::string::npos);
}

}  // namespace
}  // namespace orvane::print
