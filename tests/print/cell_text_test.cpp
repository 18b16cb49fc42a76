// The cell rules every backend shares: addresses, the value-to-text conversion, and how
// written texts are typed.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <ostream>

#include "print/recording_workbook.h"
#include "print/spreadsheet.h"

namespace orvane::print {

// Kept in the value's namespace rather than the anonymous one, so googletest finds it by
// argument-dependent lookup and a failing EXPECT_EQ on CellValue prints the kind, text and number
// instead of raw bytes.
void PrintTo(const CellValue& v, std::ostream* os) {
  // Indexed by the kind's integer value, so the six names must stay in the order of the kind's
  // enumerators.
  static const char* const kinds[] = {"empty", "error", "text", "number", "boolean", "date"};
  *os << kinds[static_cast<int>(v.kind)] << "(" << v.text << "|" << numberText(v.number) << ")";
}

namespace {

// Columns count in bijective base 26: 27 is AA, 52 is 26 + 26 and so AZ, 53 is BA, and 702 = 26 +
// 26 × 26 is ZZ, the last one given. Beyond ZZ and below 1 the result is empty.
TEST(CellAddress, ColumnLettersUpToZZ) {
  const struct {
    int column;
    const char* letters;
  } cases[] = {
      {1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {702, "ZZ"},
      {703, ""}, {0, ""}, {-1, ""},  // beyond "ZZ" and below 1: no address, not a wrong one
  };
  for (const auto& c : cases) EXPECT_EQ(columnLetters(c.column), c.letters) << c.column;
  // The row comes first in the arguments but last in the address. An out-of-range row or column
  // makes the whole address empty.
  EXPECT_EQ(cellAddress(7, 2), "B7");
  EXPECT_EQ(cellAddress(12, 53), "BA12");
  EXPECT_EQ(cellAddress(0, 1), "");
  EXPECT_EQ(cellAddress(1, 703), "");
}

// Pixel widths are divided by 8 and rounded up: 9 gives 2 and 80 gives 10, while zero and negative
// widths give 0.
TEST(CellAddress, ColumnWidthInCharactersRoundsUp) {
  const int cases[][2] = {{0, 0}, {1, 1}, {8, 1}, {9, 2}, {80, 10}, {-5, 0}};
  for (const auto& c : cases) EXPECT_EQ(columnWidthChars(c[0]), c[1]) << c[0];
}

// Dates are serial days from 1899-12-30. 45356 is 2024-03-05, and its fraction 0.5452430556 ×
// 86400 ≈ 47109 s is 13:05:09. Times round to whole seconds, so 86399.6 s rolls into the next day
// and 59.5 s becomes 00:01:00. A time of exactly midnight prints the date alone. Serial 60 is
// 1900-02-28 and 61 is 1900-03-01, so no 1900-02-29 exists. For -1.25 the day is floor(-1.25) =
// -2, which is 1899-12-28, and the 0.75 left over is 18:00.
TEST(CellText, EveryKindOfValue) {
  const struct {
    CellValue value;
    const char* text;
  } cases[] = {
      {CellValue::empty(), ""},
      {CellValue::error("#DIV/0!"), ""},
      {CellValue::ofText("00123"), "00123"},
      {CellValue::ofBoolean(true), "1"},
      {CellValue::ofBoolean(false), "0"},
      {CellValue::ofNumber(1.5), "1.5"},
      {CellValue::ofNumber(-2), "-2"},
      {CellValue::ofNumber(0.1 + 0.2), "0.3"},             // 15 significant digits
      {CellValue::ofNumber(123456789012), "123456789012"},  // twelve digits stay digits
      {CellValue::ofNumber(123456789012345), "123456789012345"},
      {CellValue::ofNumber(1e15), "1000000000000000"},  // "1E+15" written out
      {CellValue::ofNumber(-1e15), "-1000000000000000"},
      {CellValue::ofNumber(1234567890123456), "1234567890123456"},
      {CellValue::ofNumber(1.5e15), "1500000000000000"},
      {CellValue::ofNumber(1e16 + 0.5), "10000000000000000"},
      {CellValue::ofNumber(1e-7), "1E-07"},  // only "E+" is written out
      {CellValue::ofNumber(0.000123), "0.000123"},
      {CellValue::ofNumber(-0.0), "0"},
      {CellValue::ofNumber(NAN), ""},
      {CellValue::ofDateTime(45356), "2024-03-05"},
      {CellValue::ofDateTime(45356.5452430556), "2024-03-05 13:05:09"},
      {CellValue::ofDateTime(0.545243055555556), "1899-12-30 13:05:09"},
      {CellValue::ofDateTime(45356 + 86399.6 / 86400), "2024-03-06"},  // rounds into the next day
      {CellValue::ofDateTime(45356 + 0.4 / 86400), "2024-03-05"},
      {CellValue::ofDateTime(45356 + 59.5 / 86400), "2024-03-05 00:01:00"},
      {CellValue::ofDateTime(60), "1900-02-28"},
      {CellValue::ofDateTime(61), "1900-03-01"},
      {CellValue::ofDateTime(-1.25), "1899-12-28 18:00:00"},
      {CellValue::ofDateTime(0, kNullDate1904), "1904-01-01"},
      {CellValue::ofDateTime(59, kNullDate1904), "1904-02-29"},  // a leap day
      {CellValue::ofDateTime(1e12), "1000000000000"},            // no such date: the number
  };
  for (const auto& c : cases) EXPECT_EQ(cellText(c.value), c.text) << c.value.number;
}

TEST(CellText, NumbersDoNotFollowTheUserLocale) {
  // setlocale's returned string may be overwritten by the next call, so the name is copied before
  // the locale is switched.
  const char* old = std::setlocale(LC_ALL, nullptr);
  const std::string saved = old ? old : "C";
  // The de_DE locale writes a decimal comma, so "1.5" and parsing "2.25" prove that formatting and
  // typing ignore the process locale.
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale is missing";
  EXPECT_EQ(cellText(CellValue::ofNumber(1.5)), "1.5");
  EXPECT_EQ(cellText(CellValue::ofNumber(1.5e15)), "1500000000000000");
  EXPECT_EQ(typedCellValue("2.25"), CellValue::ofNumber(2.25));
  std::setlocale(LC_ALL, saved.c_str());
}

// Only decimal references from 10 to 65535 are decoded to UTF-8. A high and a low surrogate
// together become one four-byte character, while a lone surrogate, an empty or unterminated
// reference, or an overflowing one is left as written. The output is not rescanned, so "&#38;#45;"
// yields "&#45;".
TEST(CellText, CharacterReferences) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"&#27979;&#35797;", "测试"},
      {"a&#10;b", "a\nb"},
      {"&#9;", "&#9;"},          // below 10: kept
      {"&#65536;", "&#65536;"},  // beyond 65535: kept
      {"&#55357;&#56832;", "\xF0\x9F\x98\x80"},  // a surrogate pair is one character
      {"&#55357;x", "&#55357;x"},                // a lone surrogate is no character
      {"&#56832;", "&#56832;"},
      {"&#38;#45;", "&#45;"},  // once only
      {"&#;", "&#;"},
      {"&#12", "&#12"},
      {"&#99999999999999999999;", "&#99999999999999999999;"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeCharacterReferences(c.in), c.out) << c.in;
}

// What the office would hold after writeCell / writeText of each text, checked on the fake,
// which gets the typed value exactly as every backend does.
TEST(CellWriting, TypingOfWrittenTexts) {
  // writeCell makes a number only of plain decimal text with up to 15 significant digits and no
  // leading zero, sign prefix "+", exponent, comma, space or bare point. Everything else stays
  // text, and a leading apostrophe is dropped. writeText always stores text and decodes
  // references. Here "&#38;#49;2" becomes "&#49;2" and then "12", unlike the single pass of
  // decodeCharacterReferences.
  const struct {
    const char* written;
    CellValue cell;       // after writeCell
    CellValue asText;     // after writeText
  } cases[] = {
      {"12345", CellValue::ofNumber(12345), CellValue::ofText("12345")},
      {"1.50", CellValue::ofNumber(1.5), CellValue::ofText("1.50")},
      {"-5", CellValue::ofNumber(-5), CellValue::ofText("-5")},
      {"0", CellValue::ofNumber(0), CellValue::ofText("0")},
      {"0.5", CellValue::ofNumber(0.5), CellValue::ofText("0.5")},
      {"00123", CellValue::ofText("00123"), CellValue::ofText("00123")},  // leading zero: text
      {"123456789012345", CellValue::ofNumber(123456789012345), CellValue::ofText("123456789012345")},
      // 16 digits would lose the last one as a number: a waybill number stays text.
      {"1234567890123456", CellValue::ofText("1234567890123456"), CellValue::ofText("1234567890123456")},
      {"12345678901234.56", CellValue::ofText("12345678901234.56"), CellValue::ofText("12345678901234.56")},
      {"'12", CellValue::ofText("12"), CellValue::ofText("'12")},
      {"=1+2", CellValue::ofText("=1+2"), CellValue::ofText("=1+2")},  // never a formula
      {"+86 10", CellValue::ofText("+86 10"), CellValue::ofText("+86 10")},
      {"2024-03-05", CellValue::ofText("2024-03-05"), CellValue::ofText("2024-03-05")},  // no guessed date
      {"1e5", CellValue::ofText("1e5"), CellValue::ofText("1e5")},
      {"1.", CellValue::ofText("1."), CellValue::ofText("1.")},
      {".5", CellValue::ofText(".5"), CellValue::ofText(".5")},
      {"1,5", CellValue::ofText("1,5"), CellValue::ofText("1,5")},
      {" 12", CellValue::ofText(" 12"), CellValue::ofText(" 12")},
      {"-", CellValue::ofText("-"), CellValue::ofText("-")},
      {"*", CellValue::ofText("*"), CellValue::ofText("*")},
      {"/x", CellValue::ofText("/x"), CellValue::ofText("/x")},
      {"abc", CellValue::ofText("abc"), CellValue::ofText("abc")},
      {"", CellValue::ofText(""), CellValue::ofText("")},
      {"&#45;5", CellValue::ofText("&#45;5"), CellValue::ofText("-5")},  // decoded, then kept as text
      {"&#38;#49;2", CellValue::ofText("&#38;#49;2"), CellValue::ofText("12")},  // decoded twice
      {"&#27979;1", CellValue::ofText("&#27979;1"), CellValue::ofText("测1")},
  };
  // Each case uses its own row, column 1 for writeCell and column 2 for writeText, so no case
  // overwrites another.
  RecordingWorkbook workbook;
  int row = 0;
  for (const auto& c : cases) {
    ++row;
    ASSERT_TRUE(workbook.writeCell(row, 1, c.written));
    ASSERT_TRUE(workbook.writeText(row, 2, c.written));
    EXPECT_EQ(workbook.readCell(row, 1), c.cell) << "writeCell " << c.written;
    EXPECT_EQ(workbook.readCell(row, 2), c.asText) << "writeText " << c.written;
  }
  // Rows and columns start at 1, so a zero in either is refused.
  EXPECT_FALSE(workbook.writeCell(0, 1, "x"));
  EXPECT_FALSE(workbook.writeText(1, 0, "x"));
}

// The bound counts characters, not bytes. A bound of 1 keeps all three UTF-8 bytes of 测, and 3
// keeps 测试a. A number is cut from its cellText form, so 123456789012 gives "12345". A missing cell
// (row 3) gives "".
TEST(CellWriting, BoundedReadCutsWholeCharactersAndDecodesReferences) {
  RecordingWorkbook workbook;
  workbook.cells[{1, 1}] = CellValue::ofText("&#27979;&#35797;ab");
  workbook.cells[{2, 1}] = CellValue::ofNumber(123456789012);
  const struct {
    int row;
    std::size_t max;
    const char* text;
  } cases[] = {
      {1, 100, "测试ab"}, {1, 1, "测"}, {1, 3, "测试a"}, {1, 0, ""}, {2, 5, "12345"}, {3, 5, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(workbook.readCellText(c.row, 1, c.max), c.text) << c.row << " " << c.max;
  // Without a bound the stored text comes back as stored, with its references still encoded.
  EXPECT_EQ(workbook.readCellText(1, 1), "&#27979;&#35797;ab");  // the plain form leaves them
}

}  // namespace
}  // namespace orvane::print
