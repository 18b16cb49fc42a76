// Writing, reading and saving through the office: what the cells hold in the office and in
// the saved file, read back by the office and by the native readers alike.
#include <gtest/gtest.h>
#include <zip.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "office_fixture.h"
#include "print/native_workbook.h"
#include "test_images.h"

namespace orvane::print {
namespace {

using Kind = CellValue::Kind;
using test_support::OfficeTest;

// One entry of a saved .xlsx package, "" when it is missing.
std::string zipEntry(const std::string& path, const std::string& name) {
  // An archive that cannot be opened and an entry it lacks both give "", so callers only see an
  // empty string. Reading goes in 8192-byte chunks until zip_fread returns 0, or a negative value
  // on error, in which case the bytes read so far are returned.
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!z) return "";
  std::string out;
  if (zip_file_t* f = zip_fopen(z, name.c_str(), 0)) {
    char buffer[8192];
    zip_int64_t n;
    while ((n = zip_fread(f, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    zip_fclose(f);
  }
  zip_close(z);
  return out;
}

// Entry names in archive order, empty when the archive cannot be opened; the picture test only
// asks whether any of them starts with xl/media/.
std::vector<std::string> zipNames(const std::string& path) {
  std::vector<std::string> names;
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!z) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) names.emplace_back(zip_get_name(z, static_cast<zip_uint64_t>(i), 0));
  zip_close(z);
  return names;
}

// The text between the first `open` and the `close` after it, "" when either is missing.
std::string between(const std::string& text, const std::string& open, const std::string& close) {
  const std::size_t a = text.find(open);
  if (a == std::string::npos) return "";
  // The search for `close` starts after the end of `open`, so a `close` inside `open` itself is
  // skipped: between("cx=\"381000\"", "cx=\"", "\"") gives "381000", not "".
  const std::size_t b = text.find(close, a + open.size());
  return b == std::string::npos ? "" : text.substr(a + open.size(), b - a - open.size());
}

// strtod gives 0 for "" or text that is not a number, so a missing attribute fails the EXPECT_NEAR
// checks below instead of throwing.
double number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// Case i of kWrites goes to row i, column 2 (B); kind and read are what readCell and cellText must
// give back for it.
struct WriteCase {
  bool asText;  // writeText, else writeCell
  const char* input;
  Kind kind;
  const char* read;
};

// The one typing rule, as the office keeps it: only plain decimals become numbers.
const WriteCase kWrites[] = {
    {false, "123", Kind::Number, "123"},
    {false, "-5", Kind::Number, "-5"},
    {false, "1.5", Kind::Number, "1.5"},
    {false, "123456789012", Kind::Number, "123456789012"},  // no exponent form
    {false, "00123", Kind::Text, "00123"},                  // a leading zero keeps the text
    {false, "'42", Kind::Text, "42"},
    {false, "1234567890123456", Kind::Text, "1234567890123456"},  // 16 digits would not survive as a number
    {false, "=1+1", Kind::Text, "=1+1"},                          // never a formula
    {false, "2024-03-05", Kind::Text, "2024-03-05"},              // never a guessed date
    {false, "TRUE", Kind::Text, "TRUE"},
    {false, "快递单号", Kind::Text, "快递单号"},
    {true, "-5", Kind::Text, "-5"},
    {true, "12345", Kind::Text, "12345"},
    {true, "=SUM(A1:A2)", Kind::Text, "=SUM(A1:A2)"},
    {true, "'quoted", Kind::Text, "'quoted"},
    {true, "abc", Kind::Text, "abc"},
    {true, "&#20013;&#25991;", Kind::Text, "中文"},
    {true, "&#38;#20013;", Kind::Text, "中"},  // references are decoded twice over
};

// Walks kWrites in the order they were written, so row i is checked against case i. Column A stays
// empty, and usedRowCount must equal the number of cases (18): rows are counted, not cells.
void expectWritten(SpreadsheetWorkbook& wb, const char* reader) {
  SCOPED_TRACE(reader);
  int row = 0;
  for (const WriteCase& c : kWrites) {
    ++row;
    const CellValue v = wb.readCell(row, 2);
    EXPECT_EQ(v.kind, c.kind) << c.input;
    EXPECT_EQ(cellText(v), c.read) << c.input;
  }
  EXPECT_EQ(wb.usedRowCount(), row);
}

TEST_F(OfficeTest, WrittenCellsReadBackAlikeInTheOfficeAndFromTheSavedFile) {
  // The same cases go through both formats, each into a fresh file.
  for (const char* name : {"written.xls", "written.xlsx"}) {
    SCOPED_TRACE(name);
    const std::string path = dir / name;
    {
      auto wb = makeOfficeWorkbook();
      ASSERT_TRUE(wb->createNew("", path, "", false)) << wb->lastError();
      EXPECT_EQ(wb->usedRowCount(), 0);
      int row = 0;
      for (const WriteCase& c : kWrites) {
        ++row;
        // The same "-5" becomes a number through writeCell (case 2) but stays text through
        // writeText (case 12).
        EXPECT_TRUE(c.asText ? wb->writeText(row, 2, c.input) : wb->writeCell(row, 2, c.input)) << wb->lastError();
      }
      // Checked before saving as well, so a typing done by the office in memory and one that only
      // appears in the saved file are told apart.
      expectWritten(*wb, "office, before saving");
      // The writer is destroyed at the end of this block, before the same path is opened again by
      // the two readers.
      ASSERT_TRUE(wb->saveAndClose()) << wb->lastError();
    }
    auto office = makeOfficeWorkbook();
    ASSERT_TRUE(office->openExisting(path)) << office->lastError();
    expectWritten(*office, "office");
    auto native = makeNativeWorkbook();
    ASSERT_TRUE(native->openExisting(path)) << native->lastError();
    expectWritten(*native, "native");
  }
}

// Values the office makes itself (dates, times, booleans, errors, formulas) in a flat sheet,
// with the null date of the file's own date system.
std::string flatSheet(const char* nullDate) {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
<number:date-style style:name="N1"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/></number:date-style>
<number:date-style style:name="N2"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/><number:text> </number:text><number:hours number:style="long"/><number:text>:</number:text><number:minutes number:style="long"/><number:text>:</number:text><number:seconds number:style="long"/></number:date-style>
<number:boolean-style style:name="N3"><number:boolean/></number:boolean-style>
<style:style style:name="ce1" style:family="table-cell" style:data-style-name="N1"/>
<style:style style:name="ce2" style:family="table-cell" style:data-style-name="N2"/>
<style:style style:name="ce3" style:family="table-cell" style:data-style-name="N3"/>
</office:automatic-styles>
<office:body><office:spreadsheet>
<table:calculation-settings><table:null-date table:date-value=")") +
         nullDate + R"("/></table:calculation-settings>
<table:table table:name="Values">
<table:table-row><table:table-cell table:style-name="ce1" office:value-type="date" office:date-value="2024-03-05"/><table:table-cell office:value-type="string"><text:p>日期</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell table:style-name="ce2" office:value-type="date" office:date-value="2024-03-05T13:05:09"/></table:table-row>
<table:table-row><table:table-cell table:style-name="ce3" office:value-type="boolean" office:boolean-value="true"/><table:table-cell table:style-name="ce3" office:value-type="boolean" office:boolean-value="false"/></table:table-row>
<table:table-row><table:table-cell table:formula="of:=1/0"/></table:table-row>
<table:table-row><table:table-cell table:formula="of:=&quot;AB&quot;&amp;&quot;CD&quot;"/></table:table-row>
<table:table-row><table:table-cell office:value-type="float" office:value="123456789012"/><table:table-cell/><table:table-cell office:value-type="float" office:value="2.25"/></table:table-row>
<table:table-row><table:table-cell/></table:table-row>
<table:table-row><table:table-cell office:value-type="string"><text:p>末行</text:p></table:table-cell></table:table-row>
</table:table>
</office:spreadsheet></office:body></office:document>
)";
}

struct Typed {
  int row, column;
  Kind kind;
  const char* text;
};
// Booleans read as "1" and "0", the 1/0 error as an error with no text, and the "AB"&"CD" formula
// as its text result. B6 is an empty cell between two numbers, and row 9, past the last row, reads
// as Empty.
const Typed kTyped[] = {
    {1, 1, Kind::DateTime, "2024-03-05"},     {1, 2, Kind::Text, "日期"},
    {2, 1, Kind::DateTime, "2024-03-05 13:05:09"},
    {3, 1, Kind::Boolean, "1"},               {3, 2, Kind::Boolean, "0"},
    {4, 1, Kind::Error, ""},                  {5, 1, Kind::Text, "ABCD"},
    {6, 1, Kind::Number, "123456789012"},     {6, 2, Kind::Empty, ""},
    {6, 3, Kind::Number, "2.25"},             {7, 1, Kind::Empty, ""},
    {8, 1, Kind::Text, "末行"},               {9, 1, Kind::Empty, ""},
};

TEST_F(OfficeTest, TypedValuesReadAgainstTheFilesOwnNullDateLikeTheNativeReaders) {
  // Each pair holds the null-date text written into the flat sheet and the constant that DateTime
  // cells must report after saving, e.g. "1904-01-01" with kNullDate1904.
  for (const auto& [nullDate, expected] : {std::pair{"1899-12-30", kNullDate1900}, std::pair{"1904-01-01", kNullDate1904}}) {
    for (const char* format : {"xls", "xlsx"}) {
      SCOPED_TRACE(std::string(nullDate) + " " + format);
      // The office converts the flat sheet into the format: the bytes open under the new
      // name and are saved in the format that name asks for.
      const std::string path = dir / (std::string("typed-") + nullDate + "." + format);
      {
        auto wb = makeOfficeWorkbook();
        wb->setConfirmOverwrite(false);
        // The flat-sheet bytes are opened under the .xls or .xlsx path, so saveAndClose writes
        // that format.
        ASSERT_TRUE(wb->openFromBytes(path, flatSheet(nullDate), false)) << wb->lastError();
        ASSERT_TRUE(wb->saveAndClose()) << wb->lastError();
      }
      auto office = makeOfficeWorkbook();
      auto native = makeNativeWorkbook();
      ASSERT_TRUE(office->openExisting(path)) << office->lastError();
      ASSERT_TRUE(native->openExisting(path)) << native->lastError();
      // Eight rows: row 7 holds only an empty cell, yet the text in row 8 after it still counts,
      // and nothing is read past it.
      EXPECT_EQ(office->usedRowCount(), 8);
      EXPECT_EQ(native->usedRowCount(), 8);
      for (const Typed& t : kTyped) {
        const CellValue o = office->readCell(t.row, t.column);
        const CellValue n = native->readCell(t.row, t.column);
        // The office itself turns the booleans of an .xls file into =TRUE() and =FALSE()
        // formulas without a boolean format: numbers to it, with the same text.
        const bool xlsBoolean = std::string(format) == "xls" && t.kind == Kind::Boolean;
        // For example, A3 (true) in the .xls file reads as Number with text "1" in the office,
        // while the native reader still gives Boolean.
        EXPECT_EQ(o.kind, xlsBoolean ? Kind::Number : t.kind) << cellAddress(t.row, t.column);
        EXPECT_EQ(cellText(o), t.text) << cellAddress(t.row, t.column);
        if (o.kind == Kind::DateTime) {
          EXPECT_EQ(o.nullDate, expected) << cellAddress(t.row, t.column);
        }
        EXPECT_EQ(n.kind, t.kind) << cellAddress(t.row, t.column);
        // Compared with the office's text, which was itself checked against the table just above.
        EXPECT_EQ(cellText(n), cellText(o)) << cellAddress(t.row, t.column);
      }
    }
  }
}

TEST_F(OfficeTest, ExportLayoutIsInTheSavedFile) {
  const std::string picture = dir / "noise.png";
  ASSERT_TRUE(test::writeNoisePng(picture, 300, 300));
  const std::string path = dir / "export.xlsx";
  {
    auto wb = makeOfficeWorkbook();
    ASSERT_TRUE(wb->createNew("清单", path, "", false)) << wb->lastError();
    EXPECT_TRUE(wb->writeText(1, 1, "标题"));
    EXPECT_TRUE(wb->mergeCells(1, 1, 2, 3)) << wb->lastError();
    // The width value 80 stands for 10 characters here; the saved file is checked below for about
    // 10.4.
    EXPECT_TRUE(wb->setColumnWidth(2, 80)) << wb->lastError();  // 10 characters
    // Row 3, column 2 is B3, written in the drawing as the zero-based col 1, row 2. The 30 by 15
    // points give cx 381000 and cy 190500 at 12700 units per point.
    EXPECT_TRUE(wb->insertPicture(picture, 3, 2, 30, 15)) << wb->lastError();
    // A picture file that does not exist makes insertPicture fail.
    EXPECT_FALSE(wb->insertPicture(dir / "missing.png", 3, 2, -1, -1));
    EXPECT_TRUE(wb->exportPdf(dir / "export.pdf", 1, 1)) << wb->lastError();
    EXPECT_TRUE(wb->saveAndClose()) << wb->lastError();
  }
  // In the PDF the picture keeps every pixel and its lossless compression, however small it
  // is drawn: barcodes must stay sharp.
  const auto images = test_support::run("pdfimages -list '" + dir / "export.pdf" + "'");
  std::istringstream lines(images.out);
  std::string line;
  std::vector<std::string> found;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string page, num, type, width, height, color, comp, bpc, enc;
    // Header and separator lines of the listing either fail to parse into nine words or have a
    // type other than "image", so only image rows are kept.
    if (words >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc && type == "image")
      found.push_back(width + "x" + height + " " + enc);
  }
  // Exactly one image at its full 300x300, with pdfimages's encoding "image", not "jpeg".
  EXPECT_EQ(found, std::vector<std::string>{"300x300 image"}) << images.out;
  EXPECT_NE(zipEntry(path, "xl/workbook.xml").find("name=\"清单\""), std::string::npos);
  const std::string sheet = zipEntry(path, "xl/worksheets/sheet1.xml");
  // Rows 1 to 2 and columns 1 to 3 make the range A1:C2.
  EXPECT_NE(sheet.find("<mergeCell ref=\"A1:C2\"/>"), std::string::npos) << sheet;
  // Only the first <col> element is checked; min="2" shows it is column B.
  const std::string column = between(sheet, "<col ", "/>");
  EXPECT_NE(column.find(" min=\"2\""), std::string::npos) << sheet;
  // 10 characters and the margin, counted in the office's font.
  EXPECT_NEAR(number(between(column, " width=\"", "\"")), 10.4, 0.6) << sheet;

  // The picture is embedded, not linked, with its corner 2 points into cell B3 and the size
  // asked for (12700 units per point).
  bool embedded = false;
  // rfind with position 0 only matches at the start, so this is a prefix test.
  for (const std::string& n : zipNames(path)) embedded = embedded || n.rfind("xl/media/", 0) == 0;
  EXPECT_TRUE(embedded);
  const std::string drawing = zipEntry(path, "xl/drawings/drawing1.xml");
  const std::string from = between(drawing, "<xdr:from>", "</xdr:from>");
  EXPECT_EQ(between(from, "<xdr:col>", "<"), "1") << drawing;
  EXPECT_EQ(between(from, "<xdr:row>", "<"), "2") << drawing;
  // 2 points times 12700 is 25400, with 1000 units of slack on each offset.
  EXPECT_NEAR(number(between(from, "<xdr:colOff>", "<")), 25400, 1000) << drawing;
  EXPECT_NEAR(number(between(from, "<xdr:rowOff>", "<")), 25400, 1000) << drawing;
  const std::string size = between(drawing, "<a:ext ", "/>");
  EXPECT_NEAR(number(between(size, "cx=\"", "\"")), 30 * 12700, 2000) << drawing;
  EXPECT_NEAR(number(between(size, "cy=\"", "\"")), 15 * 12700, 2000) << drawing;
}

// Three threads each create, write, read back and save four workbooks at once, on distinct paths,
// e.g. w2-3.xls holding "203". A failure is counted rather than asserted inside the thread.
// Because || stops at the first failing step, a failed cycle skips the rest of its steps,
// saveAndClose included.
TEST_F(OfficeTest, WindowThreadAndPrintWorkersShareTheOffice) {
  std::atomic<int> failures{0};
  auto cycle = [&](int worker) {
    for (int i = 0; i < 4; ++i) {
      auto wb = makeOfficeWorkbook();
      const std::string path = dir / ("w" + std::to_string(worker) + "-" + std::to_string(i) + ".xls");
      const std::string value = std::to_string(worker * 100 + i);
      // The value is written once as a cell (a number, by the typing rule) and once as text; both
      // must read back as the same text.
      if (!wb->createNew("", path, "", false) || !wb->writeCell(1, 1, value) || !wb->writeText(2, 1, value) ||
          wb->readCellText(1, 1) != value || wb->readCellText(2, 1) != value || !wb->saveAndClose())
        ++failures;
    }
  };
  std::vector<std::thread> threads;
  for (int w = 0; w < 3; ++w) threads.emplace_back(cycle, w);
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace orvane::print
