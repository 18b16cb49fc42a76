// Workbooks written from lists by the real office, read back by the native reader; the demo
// waybill template opened as a print run opens it and exported as PDF.
#include <gtest/gtest.h>

#include "office_fixture.h"
#include "print/list_export.h"
#include "util/utf.h"

namespace orvane::print {
namespace {

using test_support::OfficeTest;

// Adds nothing to OfficeTest; the tests only get their own suite name from it.
class ListExportOffice : public OfficeTest {};

TEST_F(ListExportOffice, AListWorkbookReadsBackAsTheClerkSawIt) {
  ListExport list;
  list.title = u"预录-本地业务预录管理";
  list.subtitle = u"共 3 条";
  list.columns = {{u"序号", 40, true}, {u"运单号", 110, false}, {u"重量", 70, true}, {u"备注", 200, false}};
  // The rows cover edge cases: a 300-character note, text that looks like a formula, a leading
  // apostrophe, a leading plus sign, and a waybill number with leading zeros.
  list.rows = {{u"1", u"0012345", u"1.5", std::u16string(300, u'长')},
               {u"2", u"=1+1", u"-2", u"'引号"},
               {u"合计", u"", u"-0.5", u"+86 10"}};
  const std::string path = dir / "list.xls";
  ASSERT_EQ(writeListWorkbook(defaultWorkbookFactory(nullptr), path, list, false), "文件已经保存。");

  auto reader = makeNativeWorkbook();
  ASSERT_TRUE(reader->openExisting(path)) << reader->lastError();
  struct Cell {
    int row, column;
    const char* text;
  };
  // The expected layout puts the title at row 1, column 2, the subtitle in parentheses at row 2,
  // and the headers at row 4. List row i lands at sheet row 4 + i, and list column j at sheet
  // column j + 1, so "0012345" (row 0, column 1) is read at 5,2.
  const Cell cells[] = {
      {1, 2, "预录-本地业务预录管理"}, {2, 2, "(共 3 条)"}, {4, 1, "序号"}, {4, 2, "运单号"}, {4, 4, "备注"},
      {5, 1, "1"}, {5, 2, "0012345"}, {5, 3, "1.5"},  // the number keeps its leading zeros as text
      {6, 2, "=1+1"}, {6, 3, "-2"}, {6, 4, "'引号"}, {7, 1, "合计"}, {7, 3, "-0.5"}, {7, 4, "+86 10"},
  };
  for (const Cell& c : cells) EXPECT_EQ(reader->readCellText(c.row, c.column), c.text) << c.row << "," << c.column;
  // The first column is read back as a number, while the padded waybill number beside it stays
  // text.
  EXPECT_EQ(reader->readCell(5, 1).kind, CellValue::Kind::Number);
  EXPECT_EQ(reader->readCell(5, 2).kind, CellValue::Kind::Text);
  // The 300 characters written come back as 255, so the note is cut, not refused.
  EXPECT_EQ(util::utf8ToUtf16(reader->readCellText(5, 4)), std::u16string(255, u'长'));
  // Seven rows are used: title, subtitle, an empty row 3, the header row and three data rows.
  EXPECT_EQ(reader->usedRowCount(), 7);
}

TEST_F(ListExportOffice, TheImportHeaderWorkbook) {
  const std::string path = dir / "预录单格式.xls";
  std::string message;
  ASSERT_TRUE(writeImportHeaderWorkbook(defaultWorkbookFactory(nullptr), path, message)) << message;
  auto reader = makeNativeWorkbook();
  ASSERT_TRUE(reader->openExisting(path)) << reader->lastError();
  EXPECT_EQ(reader->readCellText(1, 1), "运单号");
  // Column 67 still holds a header, and nothing is written below the header row.
  EXPECT_EQ(reader->readCellText(1, 67), "物品净重");
  EXPECT_EQ(reader->usedRowCount(), 1);
}

TEST_F(ListExportOffice, TheDemoWaybillTemplateOpensAndPrintsToPdf) {
  const std::string workbook = test::readFile(test::buildDir() + "/testserver/models/waybill_default.xls");
  ASSERT_FALSE(workbook.empty());
  auto wb = defaultWorkbookFactory(nullptr)();
  wb->setConfirmOverwrite(false);
  ASSERT_TRUE(wb->openFromBytes(dir / "TAB_run.xls", workbook, false)) << wb->lastError();
  ASSERT_TRUE(wb->writeCell(2, 2, "EM123456789CN"));
  ASSERT_TRUE(wb->exportPdf(dir / "waybill.pdf", 1, 1)) << wb->lastError();
  wb->close();
  // pdfPages drops spaces and newlines, so the words are searched for without them, as in
  // "INTERNATIONALWAYBILL".
  const auto pages = test_support::pdfPages(dir / "waybill.pdf");
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NE(pages[0].find("INTERNATIONALWAYBILL"), std::string::npos) << pages[0];
  EXPECT_NE(pages[0].find("EM123456789CN"), std::string::npos);
  EXPECT_NE(pages[0].find("收件人To"), std::string::npos);
}

}  // namespace
}  // namespace orvane::print
