// Workbooks written from lists, on the recording fake: the exact calls an export makes.
#include <gtest/gtest.h>

#include "platform/prompter.h"
#include "print/list_export.h"
#include "print/recording_workbook.h"
#include "template_support.h"

namespace orvane::print {
namespace {

ListExport sampleList() {
  ListExport list;
  list.title = u"预录-本地业务预录管理";
  list.subtitle = u"2026.12.01";
  list.columns = {{u"序号", 40, true}, {u"运单号", 110, false}, {u"重量", 70, true}};
  list.rows = {{u"1", u"0123", u"1.50"}, {u"2", u"=HYPERLINK(1)", u"-2"}, {u"合计", u"'引号", u""}};
  return list;
}

TEST(ListExport, ExactCallsOnTheWorkbook) {
  RecordingFactory recorder;
  test::TempDir dir;
  const std::string path = dir / "list.xls";
  EXPECT_EQ(writeListWorkbook(recorder.factory(), path, sampleList(), true), "文件已经保存。");
  ASSERT_EQ(recorder.finished.size(), 1u);
  const std::vector<std::string> expected = {
      "createFile " + path + " visible=0",
      "renameFirstSheet LIST",
      "storeCell 1 2 text:预录-本地业务预录管理",
      "mergeCells B1:I1",
      "storeCell 2 2 text:(2026.12.01)",
      "mergeCells B2:I2",
      "setColumnWidth 1 5",
      "storeCell 4 1 text:序号",
      "setColumnWidth 2 14",
      "storeCell 4 2 text:运单号",
      "setColumnWidth 3 9",
      "storeCell 4 3 text:重量",
      // Row numbers and weights are numbers; a text column keeps digits, "=" and "'" as text.
      "storeCell 5 1 number:1",
      "storeCell 5 2 text:0123",
      "storeCell 5 3 number:1.5",
      "storeCell 6 1 number:2",
      "storeCell 6 2 text:=HYPERLINK(1)",
      "storeCell 6 3 number:-2",
      "storeCell 7 1 text:合计",
      "storeCell 7 2 text:'引号",
      "storeCell 7 3 text:",
      "saveAndClose",
      "closeWorkbook",
  };
  EXPECT_EQ(recorder.finished[0].calls, expected);
}

TEST(ListExport, CellTexts) {
  const std::u16string longText(300, u'长');
  std::u16string pairAtCut(254, u'x');
  pairAtCut += u"\U0001F600tail";  // a surrogate pair across the 255th unit
  struct Case {
    std::u16string cell;
    bool rightAligned;
    std::string expected;
  };
  const Case cases[] = {
      {u"0123", false, "'0123"},
      {u"0123", true, "0123"},
      {u"=1+1", false, "'=1+1"},
      {u"'x", false, "''x"},
      {u"-5", false, "-5"},  // only digits, "=" and "'" lead to the apostrophe
      {u"abc", false, "abc"},
      {u"", false, ""},
      {longText, false, util::utf16ToUtf8(longText.substr(0, 255))},
      {pairAtCut, false, std::string(254, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(listCellText(c.cell, c.rightAligned), c.expected);
}

TEST(ListExport, FailuresReportTheLayersReason) {
  test::TempDir dir;
  {
    // The office cannot start: its message, nothing saved.
    RecordingFactory recorder;
    recorder.failing = {"createFile"};
    EXPECT_EQ(writeListWorkbook(recorder.factory(), dir / "a.xls", sampleList(), true), "模拟的失败。");
    ASSERT_EQ(recorder.finished.size(), 1u);
    EXPECT_EQ(recorder.finished[0].calls,
              (std::vector<std::string>{"createFile " + (dir / "a.xls") + " visible=0", "closeWorkbook"}));
  }
  {
    // A write that fails is not reported as a saved file.
    RecordingFactory recorder;
    recorder.failing = {"mergeCells"};
    EXPECT_EQ(writeListWorkbook(recorder.factory(), dir / "b.xls", sampleList(), true), "模拟的失败。");
    for (const std::string& call : recorder.finished.at(0).calls) EXPECT_NE(call, "saveAndClose");
  }
  {
    // An existing file is replaced only after the question, and "No" keeps it.
    platform::ScriptedPrompter prompter;
    prompter.answers = {false};
    RecordingFactory recorder;
    recorder.prompter = &prompter;
    test::writeFile(dir / "c.xls", "kept");
    EXPECT_EQ(writeListWorkbook(recorder.factory(), dir / "c.xls", sampleList(), true), "用户选择放弃操作。");
    EXPECT_EQ(test::readFile(dir / "c.xls"), "kept");
    ASSERT_EQ(prompter.messages.size(), 1u);
    // Without the question (the save dialog asked already) it is replaced.
    EXPECT_EQ(writeListWorkbook(recorder.factory(), dir / "c.xls", sampleList(), false), "文件已经保存。");
    EXPECT_EQ(prompter.messages.size(), 1u);
  }
  EXPECT_EQ(writeListWorkbook(WorkbookFactory{}, dir / "d.xls", sampleList(), true),
            "无法启动Excel服务器!\r\n请在本机上安装Excel !");
}

TEST(ListExport, ImportHeaderWorkbook) {
  RecordingFactory recorder;
  test::TempDir dir;
  const std::string path = dir / "预录单格式.xls";
  std::string message;
  ASSERT_TRUE(writeImportHeaderWorkbook(recorder.factory(), path, message));
  EXPECT_EQ(message, "文件保存在:\r\n" + path);
  const auto& calls = recorder.finished.at(0).calls;
  ASSERT_GE(calls.size(), 8u);
  EXPECT_EQ(calls[1], "renameFirstSheet 预录单格式");
  EXPECT_EQ(calls[2], "setColumnWidth 1 14");  // 运单号, 110 pixels
  EXPECT_EQ(calls[3], "storeCell 1 1 text:运单号");
  EXPECT_EQ(calls[4], "setColumnWidth 2 10");
  EXPECT_EQ(calls[5], "storeCell 1 2 text:出发地");
  // 67 columns: 物品包装 and 托运备注 are left out.
  EXPECT_EQ(calls[calls.size() - 3], "storeCell 1 67 text:物品净重");
  for (const std::string& call : calls) EXPECT_EQ(call.find("物品包装"), std::string::npos);
  EXPECT_EQ(calls[calls.size() - 2], "saveAndClose");

  recorder.failing = {"saveAndClose"};
  EXPECT_FALSE(writeImportHeaderWorkbook(recorder.factory(), path, message));
  EXPECT_EQ(message, "模拟的失败。");
}

}  // namespace
}  // namespace orvane::print
