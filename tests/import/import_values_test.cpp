/*
 * Table-driven gtest cases for the import value helpers: field checks by kind and sub-kind, cell
 * cleaning, the window of accepted import dates, scientific-notation expansion, cutting GBK text
 * at whole characters, splitting comma-separated goods with their totals, number and money
 * parsing, item-type and payment mapping, and destination lookup against a small base-data set.
 * Inputs and expected values are written as UTF-16 literals and converted to GBK through g,
 * because the functions under test take GBK bytes. Failure reasons come back as UTF-16 and are
 * compared as such. Each table row runs under SCOPED_TRACE with its name, so a failure is reported
 * against the row that caused it.
 */
#include "import/import_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "util/encoding.h"

namespace orvane::import {
namespace {

// Converts a UTF-16 literal to the GBK bytes the import functions take; every Chinese input and
// expectation below goes through it, so byte counts such as 150 characters giving 300 bytes follow
// from two bytes per Chinese character.
std::string g(std::u16string_view text) { return util::utf16ToGbk(text); }

// Fixed clock passed to every check; a Date check with sub-kind 1 puts this exact text in place of
// an unreadable date, so the expectation can compare against it.
constexpr std::string_view kNow = "2024-03-15 10:20:30";

// ---- field checks ----

struct CheckCase {
  const char* name;
  // From the rows: kind, then two numbers, then a sub-kind. Text reads them as minimum and maximum
  // byte length (maximum 0 meaning no limit) and a character rule. Integer reads them as minimum
  // and maximum, with 0 leaving only the int32 bound. Decimal reads them as minimum and digits
  // kept after the point. Date reads the last one as whether to fall back to now.
  FieldCheck check;
  std::string value;
  // False only for an empty cell; such a row is also invalid but carries no reason.
  bool present;
  bool valid;
  std::string result;       // the value the target receives when valid
  std::u16string failure;   // the reason when invalid
};

TEST(ImportValues, FieldCheckPerKindAndSubKind) {
  using K = CheckKind;
  // Text of 0 to 30 bytes with no character rule, so the 31-byte value below is exactly one byte
  // over.
  const FieldCheck text{K::Text, 0, 30, 0};
  const std::string tooLong(31, 'a');
  // Text sub-kinds as these rows use them: 1 is ASCII kept as typed, 5 is ASCII upper-cased, 2
  // refuses file-name characters but reads GBK pairs whole, 3 is letters and digits, and 4 is
  // digits. Integer reads a leading number, so "12abc" gives 12 and "abc" reads 0, which then
  // fails a minimum of 1. Decimal skips leading text, rounds the typed digits half up and pads to
  // the set count of decimals: 9.995 to 2 places carries into 10.00.
  const CheckCase cases[] = {
      {"empty is absent", text, "", false, false, "", u""},
      {"plain text", text, g(u"张三"), true, true, g(u"张三"), u""},
      {"too long", text, tooLong, true, false, "", u"[名]长度范围:0 - 30 字节,超长(31)"},
      {"too short", {K::Text, 4, 30, 0}, "abc", true, false, "", u"[名]长度范围:4 - 30 字节,不够长(3)"},
      {"no maximum", {K::Text, 0, 0, 0}, std::string(2000, 'x'), true, true, std::string(2000, 'x'), u""},
      {"ascii refuses GBK", {K::Text, 0, 3, 1}, g(u"元"), true, false, "", u"[名]含有非ASCII码字符"},
      {"ascii keeps case", {K::Text, 0, 3, 1}, "usd", true, true, "usd", u""},
      {"upper-cased ascii", {K::Text, 0, 30, 5}, "ab12cd", true, true, "AB12CD", u""},
      {"upper refuses GBK", {K::Text, 0, 30, 5}, "ab" + g(u"号"), true, false, "", u"[名]含有非ASCII码字符"},
      // A character check comes before the length check.
      {"character before length", {K::Text, 0, 2, 5}, g(u"号号号"), true, false, "", u"[名]含有非ASCII码字符"},
      {"file name characters", {K::Text, 0, 30, 2}, "a/b", true, false, "", u"[名]含有与文件名冲突字符"},
      {"file name ok with GBK", {K::Text, 0, 30, 2}, g(u"文件") + "-1", true, true, g(u"文件") + "-1", u""},
      // 0x5C as a GBK trail byte is not a backslash.
      {"trail byte 0x5C", {K::Text, 0, 30, 2}, "\x81\x5C", true, true, "\x81\x5C", u""},
      {"letters and digits", {K::Text, 0, 30, 3}, "Ab9", true, true, "Ab9", u""},
      {"letters refuse dash", {K::Text, 0, 30, 3}, "A-9", true, false, "", u"[名]含有非数字或英文字母字符"},
      {"digits", {K::Text, 0, 30, 4}, "0123", true, true, "0123", u""},
      {"digits refuse letter", {K::Text, 0, 30, 4}, "01a", true, false, "", u"[名]含有非数字字符"},

      {"integer", {K::Integer, 1, 0, 0}, "3", true, true, "3", u""},
      {"integer zero below 1", {K::Integer, 1, 0, 0}, "0", true, false, "", u"[名]必须大于零"},
      {"integer negative below 1", {K::Integer, 1, 0, 0}, "-2", true, false, "", u"[名]必须大于零"},
      {"integer unreadable reads 0", {K::Integer, 1, 0, 0}, "abc", true, false, "", u"[名]必须大于零"},
      {"integer trailing text", {K::Integer, 0, 0, 0}, "12abc", true, true, "12", u""},
      {"integer below 0", {K::Integer, 0, 0, 0}, "-1", true, false, "", u"[名]数值超出范围。"},
      {"integer above maximum", {K::Integer, 0, 10, 0}, "11", true, false, "", u"[名]数值超出范围。"},
      {"integer beyond int32", {K::Integer, 0, 0, 0}, "2147483648", true, false, "", u"[名]数值超出范围。"},
      {"integer beyond int64", {K::Integer, 0, 0, 0}, "99999999999999999999", true, false, "", u"[名]数值超出范围。"},

      {"decimal rounded half up", {K::Decimal, 0, 0, 3}, "1.2345", true, true, "1.235", u""},
      // The typed digits are rounded, not the binary value 2.67499999...
      {"decimal 2.675", {K::Decimal, 0, 0, 2}, "2.675", true, true, "2.68", u""},
      {"decimal carry", {K::Decimal, 0, 0, 2}, "9.995", true, true, "10.00", u""},
      {"decimal leading text skipped", {K::Decimal, 0, 0, 3}, "kg 2.5", true, true, "2.500", u""},
      {"decimal leading point", {K::Decimal, 0, 0, 1}, ".25", true, true, "0.3", u""},
      {"decimal negative kept", {K::Decimal, 0, 0, 3}, "-1", true, true, "-1.000", u""},
      {"decimal unreadable reads 0", {K::Decimal, 0, 0, 2}, "n/a", true, true, "0.00", u""},
      {"decimal beyond double", {K::Decimal, 0, 0, 2}, "1e999", true, false, "", u"[名]数值超出范围。"},
      {"decimal min 1 refuses 0", {K::Decimal, 1, 0, 2}, "0", true, false, "", u"[名]必须大于零"},
      {"decimal min 1 rounded to 0", {K::Decimal, 1, 0, 3}, "0.0004", true, false, "", u"[名]必须大于零"},
      {"decimal min 1 negative", {K::Decimal, 1, 0, 2}, "-5", true, false, "", u"[名]必须大于零"},

      {"date readable", {K::Date, 0, 0, 1}, "2017-02-03", true, true, "2017-02-03", u""},
      {"date unreadable is now", {K::Date, 0, 0, 1}, "2017.02.30", true, true, std::string(kNow), u""},
      {"date unreadable without now", {K::Date, 0, 0, 0}, "later", true, false, "", u"[名]日期不合法"},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The field name goes in as GBK and comes back bracketed at the head of each UTF-16 failure
    // reason.
    FieldCheckResult r = checkValue(c.check, g(u"名"), c.value, kNow);
    EXPECT_EQ(r.present, c.present);
    EXPECT_EQ(r.valid, c.valid);
    // Invalid rows list an empty result that is never compared; only the reason is checked for
    // them.
    if (c.valid) {
      EXPECT_EQ(r.value, c.result);
    }
    EXPECT_EQ(r.failure, c.failure);
  }
}

TEST(ImportValues, CsvFieldCheckUsesTheFieldTable) {
  const std::string name = g(u"运单号");
  // checkCsvValue takes its check from the field table by id. For the waybill number that means
  // upper-cased ASCII of at most 30 bytes. The item count must be above zero, the weight keeps
  // three decimals and the declared value keeps two. The currency must be ASCII, and the business
  // date falls back to now.
  FieldCheckResult num = checkCsvValue(ImportFieldId::Num, name, "ems123", kNow);
  EXPECT_TRUE(num.valid);
  EXPECT_EQ(num.value, "EMS123");
  EXPECT_EQ(checkCsvValue(ImportFieldId::Num, name, std::string(31, '1'), kNow).failure,
            u"[运单号]长度范围:0 - 30 字节,超长(31)");
  EXPECT_EQ(checkCsvValue(ImportFieldId::Item, g(u"件数"), "0", kNow).failure, u"[件数]必须大于零");
  EXPECT_EQ(checkCsvValue(ImportFieldId::Weight, g(u"重量"), "1.23456", kNow).value, "1.235");
  // Worked rounding: 3.005 to two places gives 3.01 from the typed digits.
  EXPECT_EQ(checkCsvValue(ImportFieldId::DeclaredValue, g(u"声明价值"), "3.005", kNow).value, "3.01");
  EXPECT_EQ(checkCsvValue(ImportFieldId::Money, g(u"计价货币"), g(u"人民币"), kNow).failure,
            u"[计价货币]含有非ASCII码字符");
  EXPECT_EQ(checkCsvValue(ImportFieldId::Date, g(u"业务日期"), "x", kNow).value, kNow);
}

// ---- texts ----

TEST(ImportValues, CleanCellCollapsesMarkupAndBlanks) {
  // Tags are dropped, &amp; becomes &, and tab, CR, LF and runs of spaces between words shrink to
  // one space with both ends trimmed. So </b> plus the whitespace after it leaves a single space
  // between Zhang and San.
  EXPECT_EQ(cleanCell("  <b>Zhang</b>\t\r\n  San&amp;Co  "), "Zhang San&Co");
  EXPECT_EQ(cleanCell(g(u"  收件人 ")), g(u"收件人"));
  EXPECT_EQ(cleanCell(""), "");
}

// today is the reference day for the window; date is the expected result, nullopt when the text is
// refused.
struct DateCase {
  const char* name;
  entry::LocalDate today;
  std::string text;
  std::optional<entry::LocalDate> date;
};

TEST(ImportValues, DateRule) {
  const entry::LocalDate mid{2024, 3, 15};
  const entry::LocalDate january{2024, 1, 5};
  // The rows show importDate accepting only days from 1 to 30 days before today. With today
  // 2024-03-15, the 14th of March through 2024-02-14 pass, but today, tomorrow and 2024-02-13 do
  // not. From 2024-01-05 the window reaches back into 2023, to 2023-12-06. It needs three numbers
  // with any separators, and a two-digit year reads as 20xx. Impossible calendar days, month 13,
  // day 0 and an over-long number are refused.
  const DateCase cases[] = {
      {"yesterday", mid, "2024.03.14", entry::LocalDate{2024, 3, 14}},
      {"today stays today", mid, "2024.03.15", std::nullopt},
      {"tomorrow", mid, "2024-03-16", std::nullopt},
      {"30 days ago", mid, "2024.02.14", entry::LocalDate{2024, 2, 14}},
      {"31 days ago", mid, "2024.02.13", std::nullopt},
      {"two-digit year", mid, "24/3/10", entry::LocalDate{2024, 3, 10}},
      {"Chinese separators", mid, g(u"2024年3月10日"), entry::LocalDate{2024, 3, 10}},
      {"leap day", mid, "2024.02.29", entry::LocalDate{2024, 2, 29}},
      {"no 30 February", {2017, 3, 10}, "2017.02.30", std::nullopt},
      {"no 29 February outside leap years", {2023, 3, 10}, "2023.02.29", std::nullopt},
      {"month 13", mid, "2024.13.01", std::nullopt},
      {"day 0", mid, "2024.03.00", std::nullopt},
      {"two numbers", mid, "2024.03", std::nullopt},
      {"no numbers", mid, "yesterday", std::nullopt},
      {"absurd number", mid, "2024.03.0000000000012", std::nullopt},
      {"previous year across the boundary", january, "2023.12.20", entry::LocalDate{2023, 12, 20}},
      {"30 days across the boundary", january, "2023-12-06", entry::LocalDate{2023, 12, 6}},
      {"31 days across the boundary", january, "2023-12-05", std::nullopt},
      {"a year ago", january, "2023.01.04", std::nullopt},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares optionals, so a refused text must give nullopt and an accepted one the exact date.
    EXPECT_EQ(importDate(c.text, c.today), c.date);
  }
}

TEST(ImportValues, ScientificNotationWrittenOut) {
  // Worked case: 1.23456E+11 has five digits after the point, so six zeros are appended after the
  // six mantissa digits, giving 1 + 11 = 12 digits in all. With eleven digits after the point,
  // 1.23456789012E+11 needs no padding.
  const std::pair<std::string, std::string> cases[] = {
      {"1.23456E+11", "123456000000"},  // six digits and six zeros: 12 digits
      {"1.23456e+11", "123456000000"},
      {"-1.5E+10", "-15000000000"},
      {"1.5E+010", "15000000000"},
      {"1.23456789012E+11", "123456789012"},  // every digit already there
      // Unchanged: not the shape, exponent not above 9, too many digits for the exponent.
      {"1.23456E+9", "1.23456E+9"},
      {"1.2345678901234E+11", "1.2345678901234E+11"},
      {"12.3456E+11", "12.3456E+11"},
      {"1.23456E-11", "1.23456E-11"},
      {"1.23456E11", "1.23456E11"},
      {"1.23456E+1x", "1.23456E+1x"},
      {"1.E+11", "1.E+11"},
      {"1E+11", "1E+11"},
      {"1.5E+100", "1.5E+100"},
      {"EMS123456789CN", "EMS123456789CN"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(expandScientific(text), expected) << text;
}

TEST(ImportValues, CutGbkKeepsWholeCharacters) {
  const std::string two = g(u"中文");
  // 中文 is 4 bytes; a limit of 3 would split the second character, so only the first character's 2
  // bytes remain.
  EXPECT_EQ(cutGbk(two, 3), g(u"中"));
  // "a" plus 中 is 3 bytes, over the limit of 2, so the lone lead byte of 中 is dropped too and only
  // "a" is left.
  EXPECT_EQ(cutGbk("a" + two, 2), "a");
  EXPECT_EQ(cutGbk(two, 4), two);
  EXPECT_EQ(cutGbk(two, 100), two);
  // A limit of 0 gives empty text; limits at or above the length return the text unchanged.
  EXPECT_EQ(cutGbk(two, 0), "");
}

// ---- goods ----

TEST(ImportValues, SplitGoodsWorkedExample) {
  GoodsTexts texts;
  texts.goods = "Shirt, Shoes";
  // Line N takes the Nth comma-separated entry of each field; two quantity entries here give two
  // lines.
  texts.quantity = "2,3";
  texts.unitPrice = "1.5,2";
  texts.codeB = "SKU1,SKU2";
  texts.netWeight = "0.2,0.5";
  // Entries are trimmed, so " Shoes" after the comma becomes "Shoes".
  GoodsSplit split = splitGoods(texts);
  ASSERT_EQ(split.lines.size(), 2u);
  EXPECT_STREQ(split.lines[0].cgoods, "Shirt");
  EXPECT_STREQ(split.lines[1].cgoods, "Shoes");
  EXPECT_EQ(split.lines[0].iquantity, 2);
  EXPECT_EQ(split.lines[1].iquantity, 3);
  EXPECT_DOUBLE_EQ(split.lines[0].fprice, 1.5);
  EXPECT_DOUBLE_EQ(split.lines[1].fprice, 2.0);
  EXPECT_STREQ(split.lines[1].cgcodeb, "SKU2");
  EXPECT_DOUBLE_EQ(split.lines[1].fgweight, 0.5);
  EXPECT_EQ(split.lines[0].parent, 0);
  EXPECT_EQ(split.quantityTotal, 5);
  // Amount total is the sum of quantity times unit price: 2 × 1.5 + 3 × 2 = 9.
  EXPECT_DOUBLE_EQ(split.amountTotal, 9.0);
  // The quantity list is rebuilt from the parsed numbers, joined by commas without spaces.
  EXPECT_EQ(split.quantityList, "2,3");

  store::ShipmentRecord record{};
  record.QUANTITY = 1;
  // applyGoodsTotals writes the quantity total, the average unit price in hundredths and the
  // quantity list over the record's template values.
  applyGoodsTotals(record, split);
  EXPECT_EQ(record.QUANTITY, 5);
  EXPECT_EQ(record.GPRICE, 180);  // (2 × 1.5 + 3 × 2) ÷ 5 × 100
  EXPECT_STREQ(record.TRANSNOTE, "2,3");
}

TEST(ImportValues, SplitGoodsEdges) {
  // One entry, or no comma in the quantity, makes no goods lines.
  GoodsTexts single;
  single.goods = "A,B";
  single.quantity = "5";
  EXPECT_TRUE(splitGoods(single).lines.empty());

  // Missing entries are empty or 0; negative and unreadable numbers are 0; texts are cut to
  // their fields at whole characters.
  GoodsTexts ragged;
  std::string longName;
  for (int i = 0; i < 150; ++i) longName += g(u"货");  // 300 bytes
  ragged.goods = longName;
  // -2 and x both read 0; the third entry gives the third line although other fields have fewer
  // entries.
  ragged.quantity = "-2,x,4";
  ragged.unitPrice = "3,-1";
  ragged.duty = "-0.5,1.25";
  ragged.codeA = longName;
  ragged.unit = longName;
  GoodsSplit split = splitGoods(ragged);
  ASSERT_EQ(split.lines.size(), 3u);
  // The 300-byte texts are cut to 254, 62 and 14 bytes for name, code A and unit. These are even
  // counts, so no GBK character is split.
  EXPECT_EQ(std::strlen(split.lines[0].cgoods), 254u);
  EXPECT_EQ(std::strlen(split.lines[0].cgcodea), 62u);
  EXPECT_EQ(std::strlen(split.lines[0].cunit), 14u);
  EXPECT_STREQ(split.lines[1].cgoods, "");
  EXPECT_EQ(split.lines[0].iquantity, 0);
  EXPECT_EQ(split.lines[1].iquantity, 0);
  EXPECT_EQ(split.lines[2].iquantity, 4);
  EXPECT_DOUBLE_EQ(split.lines[0].fprice, 3.0);
  EXPECT_DOUBLE_EQ(split.lines[1].fprice, 0.0);
  EXPECT_DOUBLE_EQ(split.lines[2].fprice, 0.0);
  EXPECT_DOUBLE_EQ(split.lines[0].fgcustom, 0.0);
  EXPECT_DOUBLE_EQ(split.lines[1].fgcustom, 1.25);
  // Only the third line counts, because the negative and unreadable quantities became 0.
  EXPECT_EQ(split.quantityTotal, 4);
  EXPECT_EQ(split.quantityList, "0,0,4");

  // A quantity beyond int32 counts as 0 instead of wrapping.
  GoodsTexts huge;
  huge.quantity = "99999999999,1";
  EXPECT_EQ(splitGoods(huge).quantityTotal, 1);

  // The quantity list stops before it would pass 54 bytes.
  GoodsTexts many;
  // Twenty entries of 1000 give a total of 20000, but the list holds "1000" plus ten ",1000",
  // which is 4 + 10 × 5 = 54 bytes; an eleventh ",1000" would make 59.
  for (int i = 0; i < 20; ++i) many.quantity += (i ? ",1000" : "1000");
  GoodsSplit long20 = splitGoods(many);
  EXPECT_EQ(long20.lines.size(), 20u);
  EXPECT_EQ(long20.quantityTotal, 20000);
  EXPECT_EQ(long20.quantityList.size(), 54u);  // "1000" and ten ",1000"
}

TEST(ImportValues, QuantityTotalOfZeroNeverDivides) {
  GoodsTexts texts;
  texts.goods = "A,B";
  texts.quantity = "0,0";
  texts.unitPrice = "5,5";
  GoodsSplit split = splitGoods(texts);
  EXPECT_EQ(split.lines.size(), 2u);
  // Both quantities parse to 0, so an average price would mean dividing by zero.
  EXPECT_EQ(split.quantityTotal, 0);

  store::ShipmentRecord record{};
  record.QUANTITY = 7;
  record.GPRICE = 123;
  store::setText(record.TRANSNOTE, "note");
  // With a zero total, applyGoodsTotals leaves QUANTITY, GPRICE and TRANSNOTE as the template set
  // them.
  applyGoodsTotals(record, split);
  EXPECT_EQ(record.QUANTITY, 7);
  EXPECT_EQ(record.GPRICE, 123);
  EXPECT_STREQ(record.TRANSNOTE, "note");
}

// ---- derived numbers ----

TEST(ImportValues, NumbersFromTexts) {
  // importNumber skips leading non-numeric text such as $, ¥ and a space, and reads a leading
  // number, stopping before trailing text like kg. Unreadable text, a lone minus and a value
  // beyond double all read 0.
  const std::pair<std::string, double> numbers[] = {
      {"12.5", 12.5}, {"$12.50", 12.5}, {g(u"¥ 7"), 7.0}, {"-3", -3.0}, {".5", 0.5},
      {"abc", 0.0},   {"", 0.0},        {"x-", 0.0},      {"1e999", 0.0}, {"2kg", 2.0},
  };
  for (const auto& [text, value] : numbers) EXPECT_DOUBLE_EQ(importNumber(text), value) << text;

  // Worked values: 2.999 × 100 = 299.9 rounds to 300 and 0.009 gives 1, while 12.345 lands on
  // 1234. Negative, unreadable and anything above 2147483647 hundredths give 0.
  const std::pair<std::string, std::int32_t> hundredths[] = {
      {"12.345", 1234}, {"2.999", 300}, {"$0.009", 1},    // stored-money rounding
      {"-1.5", 0},      {"abc", 0},     {"", 0},          // negative and unreadable
      {"21474836.47", 2147483647},      {"21474836.48", 0}, {"1e308", 0},  // int32 edge, beyond
  };
  for (const auto& [text, value] : hundredths) EXPECT_EQ(importHundredths(text), value) << text;
}

TEST(ImportValues, ItemTypeAndPayWay) {
  // CSV item type is 0 for DOC, Documents, 文件 and 商业文件袋 in these rows; everything else, including
  // empty text, is 1.
  const std::pair<std::string, int> csvTypes[] = {
      {"DOC", 0}, {"Documents", 0}, {g(u"文件"), 0}, {g(u"商业文件袋"), 0},
      {g(u"包裹"), 1}, {"parcel", 1}, {"", 1},
  };
  for (const auto& [text, type] : csvTypes) EXPECT_EQ(csvItemType(text), type) << text;

  // Sheet item type matches whole texts only: doc in any case or exactly 文件 gives 0, 防水袋 gives 2,
  // and documents, 文件袋 and empty text fall to 1.
  const std::pair<std::string, int> sheetTypes[] = {
      {"doc", 0}, {"DOC", 0}, {g(u"文件"), 0}, {g(u"防水袋"), 2},
      {"documents", 1}, {g(u"文件袋"), 1}, {"", 1},
  };
  for (const auto& [text, type] : sheetTypes) EXPECT_EQ(sheetItemType(text), type) << text;

  // CSV pay way is 2 for CC, cod in any case (also with text after it, as in "COD order") and
  // 运费到付, 1 for 现付, and 0 otherwise, including empty text.
  const std::pair<std::string, int> csvPay[] = {
      {"CC", 2}, {"cod", 2}, {"COD order", 2}, {g(u"运费到付"), 2}, {g(u"现付"), 1},
      {"prepaid", 0}, {g(u"月结"), 0}, {"", 0},
  };
  for (const auto& [text, way] : csvPay) EXPECT_EQ(csvPayWay(text), way) << text;

  struct SheetPay {
    std::string text;
    bool taken;
    int payWay;
    const char* payDir;
  };
  // Only exactly 月结, 现付 or 到付 are taken, setting pay way 0, 1 or 2 and direction PP, PP or CC;
  // every other text returns false.
  const SheetPay sheetPay[] = {
      {g(u"月结"), true, 0, "PP"}, {g(u"现付"), true, 1, "PP"}, {g(u"到付"), true, 2, "CC"},
      {"CC", false, 9, "XX"},      {g(u"运费到付"), false, 9, "XX"}, {"", false, 9, "XX"},
  };
  for (const SheetPay& c : sheetPay) {
    // 9 and XX are sentinels: a refused text must leave both outputs untouched.
    std::uint8_t payWay = 9;
    std::string payDir = "XX";
    EXPECT_EQ(sheetPayWay(c.text, payWay, payDir), c.taken) << c.text;
    EXPECT_EQ(payWay, c.payWay) << c.text;
    EXPECT_EQ(payDir, c.payDir) << c.text;
  }
}

// ---- destination ----

server::Destination destination(std::u16string_view chinese, const char* english, const char* code,
                                const char* country, std::uint8_t languageClass) {
  // Zero-initialized so unset fields are empty; setText writes each text into its fixed-size
  // field.
  server::Destination d{};
  store::setText(d.chineseName, g(chinese));
  store::setText(d.englishName, english);
  store::setText(d.code, code);
  store::setText(d.countryCode, country);
  d.languageClass = languageClass;
  return d;
}

// Six destinations: the two CN entries share a country code, and so do the two DE entries, so the
// country lookup can find no single DE destination.
server::BaseData sampleData() {
  server::BaseData data;
  data.setDestinations({
      destination(u"美国", "United States", "USA", "US", 2),
      destination(u"广东广州", "Guangzhou", "CAN", "CN", 0),
      destination(u"广东深圳", "Shenzhen", "SZX", "CN", 0),
      destination(u"伦敦", "London", "LON", "GB", 2),
      destination(u"柏林", "Berlin", "BER", "DE", 2),
      destination(u"汉堡", "Hamburg", "HAM", "DE", 2),
  });
  return data;
}

// des, language and hilite are the expected DES text, LANGUAGE and HILITE after the lookup.
struct DestinationCase {
  const char* name;
  std::string destination;
  std::string country;
  ImportOptions options;
  std::string des;
  int language;
  int hilite;
};

TEST(ImportValues, DestinationLookup) {
  const server::BaseData data = sampleData();
  const ImportOptions off;
  ImportOptions formDefault;
  formDefault.formDestinationDefault = true;
  std::string longText;
  for (int i = 0; i < 40; ++i) longText += g(u"地");  // 80 bytes
  // The destination text matches a Chinese name, an English name in any case, a code, or part of a
  // Chinese name (广州 finds 广东广州). Failing that, or when it is empty, the country text goes through
  // a country table (USA, UK, 英国) to a destination. An unmatched text is kept cut to 62 bytes at
  // whole characters with language 0. HILITE is 1 only when DES ends up empty.
  const DestinationCase cases[] = {
      {"Chinese name", g(u"美国"), "", off, g(u"美国"), 2, 0},
      {"English name, any case", "united states", "", off, g(u"美国"), 2, 0},
      {"destination code", "SZX", "", off, g(u"广东深圳"), 0, 0},
      {"Chinese place name", g(u"广州"), "", off, g(u"广东广州"), 0, 0},
      {"country when the destination is empty", "", g(u"美国"), off, g(u"美国"), 2, 0},
      {"country table: receiver country", "Springfield", "USA", off, g(u"美国"), 2, 0},
      {"country table: the only destination of a code", "", "UK", off, g(u"伦敦"), 2, 0},
      {"country table: destination text", g(u"英国"), "", off, g(u"伦敦"), 2, 0},
      // Two destinations share DE and neither is named for the country: no guess.
      {"country with several regions", "Mitte", "Germany", off, "Mitte", 0, 0},
      {"unknown keeps the text", "Atlantis", "", off, "Atlantis", 0, 0},
      {"unknown country text kept", "", "Atlantis", off, "Atlantis", 0, 0},
      {"long text cut whole", longText, "", off, longText.substr(0, 62), 0, 0},
      {"empty with the form default", "", "", formDefault, g(u"广东深圳"), 0, 0},
      {"empty without the form default", "", "", off, "", 0, 1},
      {"the form default only fills an empty one", "Atlantis", "", formDefault, "Atlantis", 0, 0},
  };
  for (const DestinationCase& c : cases) {
    SCOPED_TRACE(c.name);
    store::ShipmentRecord record{};
    record.LANGUAGE = 1;  // a template value the lookup must replace
    // The last argument is the form's default destination, used only with formDestinationDefault
    // set and both texts empty.
    resolveDestination(record, c.destination, c.country, data, c.options, g(u"广东深圳"));
    EXPECT_EQ(store::getText(record.DES), c.des);
    EXPECT_EQ(record.LANGUAGE, c.language);
    EXPECT_EQ(record.HILITE, c.hilite);
  }
}

}  // namespace
}  // namespace orvane::import
