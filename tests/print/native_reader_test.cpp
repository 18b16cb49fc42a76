// The native readers against workbooks the office itself wrote (made in the test from one
// flat spreadsheet), and against the bad files imports meet.
#include <freexl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "office_convert.h"
#include "print/native_workbook.h"
#include "print/sheet_grid.h"
#include "print/spreadsheet.h"
#include "test_support.h"
#include "xlsx_package.h"

namespace orvane::print {
namespace {

namespace fs = std::filesystem;

// First sheet "首页": rows 1 and 2 are empty, then column A holds one kind of value per row;
// row 16 is empty and row 17 is the last used row (the used area is 15 rows high, which
// callers must not mistake for the last row). A second sheet follows, which a reader of the first must not touch.
constexpr const char* kFlatSheet = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
<number:date-style style:name="N1"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/></number:date-style>
<number:time-style style:name="N2"><number:hours number:style="long"/><number:text>:</number:text><number:minutes number:style="long"/><number:text>:</number:text><number:seconds number:style="long"/></number:time-style>
<number:date-style style:name="N3"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/><number:text> </number:text><number:hours number:style="long"/><number:text>:</number:text><number:minutes number:style="long"/><number:text>:</number:text><number:seconds number:style="long"/></number:date-style>
<number:boolean-style style:name="N4"><number:boolean/></number:boolean-style>
<style:style style:name="ce1" style:family="table-cell" style:data-style-name="N1"/>
<style:style style:name="ce2" style:family="table-cell" style:data-style-name="N2"/>
<style:style style:name="ce3" style:family="table-cell" style:data-style-name="N3"/>
<style:style style:name="ce4" style:family="table-cell" style:data-style-name="N4"/>
</office:automatic-styles>
<office:body><office:spreadsheet>
<table:table table:name="首页">
<table:table-row table:number-rows-repeated="2"><table:table-cell/></table:table-row>
<table:table-row><table:table-cell office:value-type="float" office:value="123456789012"/><table:table-cell office:value-type="string"><text:p>B3 文字</text:p></table:table-cell>@LONG3@</table:table-row>
<table:table-row><table:table-cell office:value-type="float" office:value="1.5"/><table:table-cell/>@LONG4@</table:table-row>
<table:table-row><table:table-cell table:formula="of:=0.1+0.2"/><table:table-cell/>@LONG5@</table:table-row>
<table:table-row><table:table-cell table:style-name="ce1" office:value-type="date" office:date-value="2024-03-05"/></table:table-row>
<table:table-row><table:table-cell table:style-name="ce2" office:value-type="time" office:time-value="PT13H05M09S"/></table:table-row>
<table:table-row><table:table-cell table:style-name="ce3" office:value-type="date" office:date-value="2024-03-05T13:05:09"/></table:table-row>
<table:table-row><table:table-cell table:style-name="ce4" office:value-type="boolean" office:boolean-value="true"/></table:table-row>
<table:table-row><table:table-cell table:formula="of:=1/0"/></table:table-row>
<table:table-row><table:table-cell table:formula="of:=&quot;AB&quot;&amp;&quot;CD&quot;"/></table:table-row>
<table:table-row><table:table-cell office:value-type="string"><text:p>00123</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell office:value-type="string"><text:p>快递单号</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell table:formula="of:=1&lt;2"/></table:table-row>
<table:table-row><table:table-cell office:value-type="float" office:value="1000000000000000"/></table:table-row>
<table:table-row><table:table-cell/></table:table-row>
<table:table-row><table:table-cell office:value-type="string"><text:p>末行</text:p></table:table-cell></table:table-row>
</table:table>
<table:table table:name="Second"><table:table-row><table:table-cell office:value-type="string"><text:p>not the first sheet</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell/></table:table-row><table:table-row><table:table-cell/></table:table-row>
</table:table>
</office:spreadsheet></office:body></office:document>
)";

struct Expected {
  int row;
  int column;
  const char* text;
};

const Expected kExpected[] = {
    {3, 1, "123456789012"},  // twelve digits, not "1.23456789012E+11"
    {3, 2, "B3 文字"},
    {4, 1, "1.5"},
    {5, 1, "0.3"},  // the cached result of =0.1+0.2, to 15 digits
    {6, 1, "2024-03-05"},
    {7, 1, "1899-12-30 13:05:09"},  // a time alone is a date-time on the null date
    {8, 1, "2024-03-05 13:05:09"},
    {9, 1, "1"},
    {10, 1, ""},  // #DIV/0!
    {11, 1, "ABCD"},
    {12, 1, "00123"},
    {13, 1, "快递单号"},
    {14, 1, "1"},  // a formula with a boolean result
    {15, 1, "1000000000000000"},
    {16, 1, ""},
    {17, 1, "末行"},
    {18, 1, ""},
    {3, 4, ""},
    {1, 1, ""},
};

// Column C of rows 3-5: texts long enough that the shared strings of an .xls fill more than
// one record, with a text of wide characters and one of narrow ones split across records.
std::string longText(int row) {
  std::string text = "C" + std::to_string(row) + ":";
  for (int i = 0; i < 3000; ++i) text += row == 4 ? std::string(1, static_cast<char>('a' + i % 26)) : "长";
  return text;
}

// Every value FreeXL, an independent reader, finds in the first sheet of an .xls must read the
// same here (FreeXL gives formula cells nothing; those are checked against kExpected). Returns
// how many cells were compared.
int compareWithFreeXl(const std::string& path, SpreadsheetWorkbook& workbook) {
  const void* handle = nullptr;
  EXPECT_EQ(freexl_open(path.c_str(), &handle), FREEXL_OK);
  if (handle == nullptr) return 0;
  unsigned int rows = 0;
  unsigned short columns = 0;
  freexl_select_active_worksheet(handle, 0);
  freexl_worksheet_dimensions(handle, &rows, &columns);
  int compared = 0;
  for (unsigned int r = 0; r < rows; ++r) {
    for (unsigned short c = 0; c < columns; ++c) {
      FreeXL_CellValue v;
      if (freexl_get_cell_value(handle, r, c, &v) != FREEXL_OK) continue;
      const std::string ours = workbook.readCellText(static_cast<int>(r) + 1, c + 1);
      std::string theirs;
      switch (v.type) {
        case FREEXL_CELL_INT: theirs = numberText(v.value.int_value); break;
        case FREEXL_CELL_DOUBLE: theirs = numberText(v.value.double_value); break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME: theirs = v.value.text_value; break;
        case FREEXL_CELL_TIME: theirs = "1899-12-30 " + std::string(v.value.text_value); break;
        default: continue;
      }
      EXPECT_EQ(ours, theirs) << cellAddress(static_cast<int>(r) + 1, c + 1);
      ++compared;
    }
  }
  freexl_close(handle);
  return compared;
}

class OfficeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = dir_ / "values.fods";
    std::string sheet = kFlatSheet;
    for (int row = 3; row <= 5; ++row) {
      const std::string mark = "@LONG" + std::to_string(row) + "@";
      sheet.replace(sheet.find(mark), mark.size(),
                    "<table:table-cell office:value-type=\"string\"><text:p>" + longText(row) + "</text:p></table:table-cell>");
    }
    std::ofstream(source_) << sheet;
  }
  // The office's own conversion of the flat sheet; fails the test when the office is missing.
  std::string convert(const std::string& format) {
    const std::string error = test::convertWithOffice(source_, format, dir_ / "out", dir_ / "office");
    EXPECT_EQ(error, "");
    return dir_ / ("out/values." + format);
  }

  test::TempDir dir_;
  std::string source_;
};

TEST_F(OfficeFiles, ReadBackAsTheTextsTheOfficeShows) {
  for (const char* format : {"xlsx", "xls"}) {
    SCOPED_TRACE(format);
    const std::string path = convert(format);
    auto workbook = makeNativeWorkbook();
    ASSERT_TRUE(workbook->openExisting(path)) << workbook->lastError();
    EXPECT_EQ(workbook->usedRowCount(), 17);
    EXPECT_EQ(workbook->lastUsedColumn(), 3);
    for (int row = 3; row <= 5; ++row) EXPECT_EQ(workbook->readCellText(row, 3), longText(row)) << row;
    if (std::string(format) == "xls") {
      EXPECT_GE(compareWithFreeXl(path, *workbook), 12);
    }
    for (const auto& e : kExpected)
      EXPECT_EQ(workbook->readCellText(e.row, e.column), e.text) << cellAddress(e.row, e.column);
    EXPECT_EQ(workbook->readCell(10, 1).kind, CellValue::Kind::Error);
    EXPECT_EQ(workbook->readCell(9, 1).kind, CellValue::Kind::Boolean);
    // The default factory reads such files natively even with no office backend set.
    auto routed = defaultWorkbookFactory(nullptr)();
    ASSERT_TRUE(routed->openExisting(path)) << routed->lastError();
    EXPECT_EQ(routed->readCellText(13, 1), "快递单号");
    routed->close();
    EXPECT_EQ(routed->readCellText(13, 1), "");
  }
}

// Copies of office files with their ends cut off, their encryption declared, or bytes mangled.
TEST_F(OfficeFiles, DamagedCopiesAreRefusedWithTheReasonAndNeverOverrun) {
  const std::string xlsx = convert("xlsx");
  const std::string xls = convert("xls");
  auto cutCopy = [&](const std::string& from, const std::string& name, std::size_t percent) {
    const std::string bytes = test::readFile(from);
    const std::string to = dir_ / name;
    std::ofstream(to, std::ios::binary) << bytes.substr(0, bytes.size() * percent / 100);
    return to;
  };
  // The workbook stream's first record after BOF turned into FILEPASS: the rest is then
  // unreadable without the password, as in a protected workbook.
  auto encryptedCopy = [&]() {
    std::string bytes = test::readFile(xls);
    // The workbook stream starts with BOF (09 08 10 00 + 16 bytes of BIFF8 header).
    const std::string bof("\x09\x08\x10\x00\x00\x06\x05\x00", 8);
    const auto at = bytes.find(bof);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) {
      bytes[at + 20] = 0x2F;
      bytes[at + 21] = 0x00;
    }
    const std::string to = dir_ / "protected.xls";
    std::ofstream(to, std::ios::binary) << bytes;
    return to;
  };
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {cutCopy(xlsx, "cut.xlsx", 60), kDamagedText},
      {cutCopy(xlsx, "nearly.xlsx", 98), kDamagedText},  // central directory lost
      {cutCopy(xls, "cut.xls", 50), kDamagedText},
      {encryptedCopy(), kEncryptedText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto workbook = makeNativeWorkbook();
    EXPECT_FALSE(workbook->openExisting(c.path));
    EXPECT_NE(workbook->lastError().find(c.path), std::string::npos) << workbook->lastError();
    EXPECT_NE(workbook->lastError().find(c.reason), std::string::npos) << workbook->lastError();
    EXPECT_EQ(workbook->usedRowCount(), 0);
    EXPECT_EQ(workbook->readCellText(1, 1), "");
  }

  // Copies with bytes overwritten or cut off at random (the same every run): each is read or
  // refused with a reason, and nothing is read outside the file (which the sanitizer build
  // checks byte by byte).
  for (const std::string& file : {xls, xlsx}) {
    SCOPED_TRACE(file);
    const std::string format = fs::path(file).extension().string();
    const std::string original = test::readFile(file);
    ASSERT_FALSE(original.empty());
    const std::string path = dir_ / ("mangled" + format);
    std::mt19937 random(1);
    int opened = 0;
    for (int i = 0; i < 1500; ++i) {
      std::string bytes = original;
      switch (random() % 3) {
        case 0:
          for (unsigned k = 0, n = 1 + random() % 8; k < n; ++k)
            bytes[random() % bytes.size()] = static_cast<char>(random());
          break;
        case 1:
          bytes.resize(random() % bytes.size());
          break;
        default: {
          const std::size_t at = random() % bytes.size();
          for (std::size_t k = at; k < at + 4 && k < bytes.size(); ++k) bytes[k] = '\xFF';
        }
      }
      test::writeFile(path, bytes);
      auto workbook = makeNativeWorkbook();
      if (!workbook->openExisting(path)) {
        EXPECT_EQ(workbook->lastError().rfind(fileMessage(path, ""), 0), 0u) << workbook->lastError();
        continue;
      }
      ++opened;
      for (int r = 1; r <= std::min(workbook->usedRowCount(), 100); ++r)
        for (int c = 1; c <= std::min(workbook->lastUsedColumn(), 30); ++c) workbook->readCellText(r, c);
    }
    EXPECT_GT(opened, 0);  // the mangling left some files readable, so reads were tried too
  }
}

// What other writers put in packages: inline strings, rich text with phonetic runs, escaped
// control characters, built-in and custom date formats, cells without a reference, ISO dates.
// Cells arrive out of order, with gaps and a repeated cell; each lookup finds exactly its own.
TEST(NativeReader, GridFindsEachCellAndOnlyIt) {
  SheetGrid grid;
  grid.set(5, 3, CellValue::ofText("e3"));
  grid.set(2, 7, CellValue::ofText("b7"));
  grid.set(5, 1, CellValue::ofText("first"));
  grid.set(2, 1, CellValue::ofNumber(21));
  grid.set(5, 1, CellValue::ofText("e1"));  // the later value wins
  grid.set(9, 2, CellValue::empty());       // not kept
  grid.finish();
  struct Case {
    int row, column;
    CellValue value;
  };
  const Case cases[] = {
      {2, 1, CellValue::ofNumber(21)}, {2, 7, CellValue::ofText("b7")}, {5, 1, CellValue::ofText("e1")},
      {5, 3, CellValue::ofText("e3")}, {2, 3, {}},  {5, 7, {}}, {5, 2, {}}, {5, 4, {}},
      {1, 1, {}}, {3, 3, {}},  {6, 1, {}}, {9, 2, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(grid.at(c.row, c.column), c.value) << c.row << "," << c.column;
  EXPECT_EQ(grid.lastRow(), 5);
  EXPECT_EQ(grid.lastColumn(), 7);
  EXPECT_EQ(grid.size(), 4u);
}

TEST(NativeReader, PackagesOfOtherWriters) {
  test::TempDir dir;
  const std::string strings =
      R"(<sst><si><t>plain</t></si><si><r><t>ri</t></r><r><rPr/><t>ch</t></r><rPh><t>ふり</t></rPh></si>)"
      R"(<si><t>a_x000D_b</t></si><si><t xml:space="preserve"> </t></si></sst>)";
  const std::string styles =
      R"(<styleSheet><numFmts><numFmt numFmtId="170" formatCode="yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;"/>)"
      R"(<numFmt numFmtId="171" formatCode="[Red]0.00;&quot;day&quot;0"/><numFmt numFmtId="172" formatCode="[h]:mm"/></numFmts>)"
      R"(<cellXfs><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="170"/><xf numFmtId="171"/><xf numFmtId="172"/></cellXfs></styleSheet>)";
  const std::string sheet =
      R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c><c r="D1" t="s"><v>3</v></c></row>)"
      R"(<row r="2"><c r="A2" t="inlineStr"><is><t>行内</t></is></c><c r="B2" s="1"><v>45356</v></c><c r="C2" s="2"><v>45356.25</v></c>)"
      R"(<c r="D2" s="3"><v>45356</v></c><c r="E2" s="4"><v>1.5</v></c></row>)"
      R"(<row><c><v>7</v></c><c><v>8</v></c><c r="E3" t="d"><v>2024-03-05T13:05:09</v></c></row>)"
      R"(<row r="5"><c r="AA5" t="b"><v>0</v></c><c r="AB5" t="s"><v>99</v></c><c r="AC5" t="e"><v>#N/A</v></c></row>)";
  const std::string path = dir / "other.xlsx";
  ASSERT_EQ(test::writePackage(path, test::workbookParts(sheet, strings, styles)), "");
  auto workbook = makeNativeWorkbook();
  ASSERT_TRUE(workbook->openExisting(path)) << workbook->lastError();
  const Expected cases[] = {
      {1, 1, "plain"}, {1, 2, "rich"}, {1, 3, "a\rb"}, {1, 4, " "},
      {2, 1, "行内"}, {2, 2, "2024-03-05"}, {2, 3, "2024-03-05 06:00:00"},
      {2, 4, "45356"},                    // colour and quoted text are no date
      {2, 5, "1899-12-31 12:00:00"},      // elapsed hours show a date-time
      {3, 1, "7"}, {3, 2, "8"}, {3, 5, "2024-03-05 13:05:09"},
      {5, 27, "0"}, {5, 28, ""}, {5, 29, ""},  // a string index beyond the table reads empty
  };
  for (const auto& e : cases)
    EXPECT_EQ(workbook->readCellText(e.row, e.column), e.text) << cellAddress(e.row, e.column);
  EXPECT_EQ(workbook->usedRowCount(), 5);
  EXPECT_EQ(workbook->lastUsedColumn(), 29);
}

// Cells without a reference take the next position; past the sheet's last row or column there
// is none, so they are passed over as a reference beyond it is.
TEST(NativeReader, PositionsCountedPastTheSheetEndAreNoCells) {
  test::TempDir dir;
  const std::string sheet = R"(<row r="1048576"><c r="XFD1048576"><v>1</v></c><c><v>2</v></c></row>)"
                            R"(<row><c><v>3</v></c></row><row r="2"><c r="XFE2"><v>4</v></c><c r="B2"><v>5</v></c></row>)";
  const std::string path = dir / "edge.xlsx";
  ASSERT_EQ(test::writePackage(path, test::workbookParts(sheet)), "");
  auto workbook = makeNativeWorkbook();
  ASSERT_TRUE(workbook->openExisting(path)) << workbook->lastError();
  EXPECT_EQ(workbook->readCellText(1048576, 16384), "1");
  EXPECT_EQ(workbook->readCellText(2, 2), "5");
  EXPECT_EQ(workbook->usedRowCount(), 1048576);
  EXPECT_EQ(workbook->lastUsedColumn(), 16384);
}


// A package whose worksheet part unpacks to more than the bound: refused before unpacking.
std::string writeOversizedPackage(const std::string& path, const std::string& scratch) {
  // A sparse file of zeros: no disk space, and it packs to a few hundred kilobytes.
  std::ofstream(scratch, std::ios::binary).close();
  fs::resize_file(scratch, kMaxUnpackedPart + 1);
  auto parts = test::workbookParts("");
  for (auto& part : parts)
    if (part.name == "xl/worksheets/sheet1.xml") part = {part.name, "", scratch};
  const std::string error = test::writePackage(path, parts);
  fs::remove(scratch);
  return error;
}

TEST(NativeReader, FilesThatAreNoReadableWorkbookAreRefusedAndNothingIsRead) {
  test::TempDir dir;
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  };
  ASSERT_EQ(writeOversizedPackage(dir / "huge.xlsx", dir / "zeros"), "");
  {
    auto parts = test::workbookParts("<row><c><v>1</v></c></row>");
    auto noSheet = parts;
    noSheet[2].text = "<workbook><sheets/></workbook>";
    ASSERT_EQ(test::writePackage(dir / "no-sheet.xlsx", noSheet), "");
    parts[4].text = "<worksheet><sheetData><row><c><v>1</v></row></sheetData>";
    ASSERT_EQ(test::writePackage(dir / "bad-xml.xlsx", parts), "");
  }
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {write("page.xls", "<html><body><table><tr><td>1</td></tr></table></body></html>"), kNotWorkbookText},
      {write("notes.xls", "单号\t重量\r\n1234\t1.5\r\n"), kNotWorkbookText},
      {write("empty.xlsx", ""), kNotWorkbookText},
      {write("head.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(100, '\0')), kDamagedText},
      {write("zero-sectors.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\xFF')),
       kDamagedText},
      {write("stub.xlsx", std::string("PK\x03\x04", 4) + std::string(40, '\0')), kDamagedText},
      {dir / "huge.xlsx", kTooLargeText},
      {dir / "no-sheet.xlsx", kNoWorksheetText},
      {dir / "bad-xml.xlsx", kDamagedText},
      {dir / "absent.xlsx", kFileMissingText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto workbook = makeNativeWorkbook();
    EXPECT_FALSE(workbook->openExisting(c.path));
    EXPECT_EQ(workbook->lastError().rfind(fileMessage(c.path, ""), 0), 0u) << workbook->lastError();
    EXPECT_NE(workbook->lastError().find(c.reason), std::string::npos) << workbook->lastError();
    EXPECT_EQ(workbook->usedRowCount(), 0);
  }
}

}  // namespace
}  // namespace orvane::print
