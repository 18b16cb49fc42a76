/*
 * Exercises the import configuration readers: the list of import formats read from the formats
 * file, the field table with its CSV and spreadsheet defaults, spreadsheet and CSV definition
 * files that map fields to columns or header texts, and the express-kind mapping section that both
 * definition readers write into a shared ExpressKindMapping. Inputs are written as UTF-8 source
 * text and turned into GBK bytes by g, because the files hold GBK, while expected display names
 * and paths are compared as UTF-16 through w. Small helpers wrap lines in each section's start and
 * end markers, so a case changes only the part it tests.
 */
#include "import/import_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "entry/import_header.h"
#include "server/base_data.h"
#include "test_support.h"
#include "util/encoding.h"

namespace orvane::import {
namespace {

// GBK bytes of a UTF-8 source text, as the configuration files hold them.
std::string g(std::string_view utf8) { return util::utf16ToGbk(util::utf8ToUtf16(utf8)); }
// UTF-16 of a UTF-8 source text, the form in which parsed display names, definition paths and
// mapped kind names are compared.
std::u16string w(std::string_view utf8) { return util::utf8ToUtf16(utf8); }

// Index of a field in the per-field arrays (columns, headers, defaults), so cases can name fields
// by id.
std::size_t at(ImportFieldId id) { return index(id); }

// Reference data with three express kinds whose code equals their name; mapping entries and
// mapExpressKind are checked against these names, so an entry naming any other kind is refused.
server::BaseData kinds() {
  server::BaseData data;
  for (const char* name : {"标准快递", "经济快递", "EMS"}) {
    server::ExpressKind k;
    k.name = g(name);
    k.code = g(name);
    data.mutableKinds().push_back(k);
  }
  return data;
}

// Puts the lines between the start and end markers of the formats section, each marker ending in
// CRLF.
std::string formatsFile(const std::string& lines) {
  return g("<运单记录导入格式配置开始>\r\n") + lines + g("<运单记录导入格式配置结束>\r\n");
}

// A well-formed list line numbered n: kind, quoted definition file, quoted display name, code
// page. For n = 3 it gives CSV,"def3.txt","F3",936 followed by CRLF.
std::string formatLine(int n, const char* codePage = "936") {
  return "CSV,\"def" + std::to_string(n) + ".txt\",\"F" + std::to_string(n) + "\"," + codePage + "\r\n";
}

// ---- input_set.txt ----------------------------------------------------------------------------

TEST(ImportFormats, ListLinesAndWhereReadingStops) {
  // When names is empty and message is empty, the case expects a full list of kMaxImportFormats
  // and only its size is checked in the loop; with a message, only the message is checked.
  struct Case {
    const char* why;
    std::string text;
    bool offerMarketplace;
    std::vector<std::u16string> names;  // display names in list order
    std::u16string_view message;
  };
  // Twenty-one good lines, one more than the cap of 20, for the capped cases.
  std::string twenty;
  for (int i = 1; i <= 21; ++i) twenty += formatLine(i);
  // A display name of 31 bytes and a definition name of 255 bytes are lengths the parser refuses;
  // the cases show such a line ends the list rather than being skipped.
  const std::string name31(31, 'N');
  const std::string def255(255, 'd');
  const Case cases[] = {
      {"LF alone ends lines, blank lines between are skipped",
       formatsFile(g("XLS,\"导入\\\\表格.txt\",\"表格格式\",0\n\n\nCSV,\"c.txt\",\"文本\",936\n")), false,
       {u"表格格式", u"文本"}, {}},
      {"a '#' note ends the list", formatsFile(formatLine(1) + "#note\r\n" + formatLine(2)), false, {u"F1"}, {}},
      {"a long '#' line without a comma in the fourth place ends it too",
       formatsFile(formatLine(1) + "# the lines below are old ones\r\n" + formatLine(2)), false, {u"F1"}, {}},
      {"the last text of the section without a line end is not read",
       g("<运单记录导入格式配置开始>\r\n") + formatLine(1) + "CSV,\"b.txt\",\"F2\",936" + g("<运单记录导入格式配置结束>"),
       false, {u"F1"}, {}},
      {"a line without its quotes ends the list", formatsFile(formatLine(1) + "CSV,b.txt,F2,936,,\r\n" + formatLine(3)),
       false, {u"F1"}, {}},
      {"a display name of 31 bytes ends the list",
       formatsFile(formatLine(1) + "CSV,\"b.txt\",\"" + name31 + "\",0\r\n" + formatLine(3)), false, {u"F1"}, {}},
      {"a definition name of 255 bytes ends the list",
       formatsFile(formatLine(1) + "CSV,\"" + def255 + "\",\"F2\",0\r\n" + formatLine(3)), false, {u"F1"}, {}},
      {"the 21st line is ignored", formatsFile(twenty), false, {}, {}},
      {"the marketplace entry comes first and counts toward 20",
       g("速卖通订单导入格式支持=1\r\n") + formatsFile(twenty), false, {}, {}},
      {"the client option offers the marketplace without the key", formatsFile(formatLine(1)), true,
       {u"速卖通文件", u"F1"}, {}},
      {"the marketplace entry alone needs no list", "", true, {u"速卖通文件"}, {}},
      {"no start marker", formatLine(1) + g("<运单记录导入格式配置结束>"), false, {}, kFormatsNoStart},
      {"no end marker", g("<运单记录导入格式配置开始>\r\n") + formatLine(1), false, {}, kFormatsNoEnd},
      {"no qualifying line", formatsFile("XLS,\"a\"\r\n" + formatLine(2)), false, {}, kFormatsNoEntry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The marketplace entry is offered either by the key line in the file or by offerMarketplace,
    // even with no formats section at all.
    const ImportFormats got = parseImportFormats(c.text, c.offerMarketplace);
    EXPECT_EQ(got.message, c.message);
    if (!c.names.empty()) {
      std::vector<std::u16string> names;
      for (const ImportFormat& f : got.formats) names.push_back(f.displayName);
      EXPECT_EQ(names, c.names);
    } else if (c.message.empty()) {
      // A capped case: the entries themselves are checked after the loop.
      ASSERT_EQ(got.formats.size(), kMaxImportFormats);
    }
  }

  // The full list of the capped cases: the marketplace entry displaces the 20th line.
  const ImportFormats plain = parseImportFormats(formatsFile(twenty), false);
  ASSERT_EQ(plain.formats.size(), 20u);
  EXPECT_EQ(plain.formats.back().displayName, u"F20");
  // The key line has no line end of its own before the start marker and is still honoured; the
  // marketplace entry takes the first place, pushing F20 out so the last entry is F19.
  const ImportFormats market = parseImportFormats(g("速卖通订单导入格式支持=1") + formatsFile(twenty), false);
  ASSERT_EQ(market.formats.size(), 20u);
  EXPECT_EQ(market.formats.front().kind, ImportKind::Marketplace);
  EXPECT_EQ(market.formats.front().extension, u"xls");
  // The marketplace entry has no definition file and uses the xls extension.
  EXPECT_TRUE(market.formats.front().definitionFile.empty());
  EXPECT_EQ(market.formats.back().displayName, u"F19");
}

// Only the exact text XLS gives a spreadsheet with the xls extension; any other kind, lower-case
// xls included, is CSV. A code page of 0, an unknown one such as 99, an empty, negative or
// overflowing one falls back to 54936, while a leading blank and text after the number are
// allowed, as 950 shows.
TEST(ImportFormats, KindExtensionDefinitionAndCodePageOfALine) {
  struct Case {
    std::string line;
    ImportKind kind;
    std::u16string extension;
    std::u16string definition;
    std::int32_t codePage;
  };
  const Case cases[] = {
      {g("XLS,\"导入\\表格.txt\",\"表格\",936"), ImportKind::Spreadsheet, u"xls", w("导入\\表格.txt"), 936},
      {"CSV,\"c.txt\",\"C\",0", ImportKind::Csv, u"csv", u"c.txt", 54936},
      {"TXT,\"c.txt\",\"C\",65001", ImportKind::Csv, u"csv", u"c.txt", 65001},
      {"xls,\"c.txt\",\"C\",1252", ImportKind::Csv, u"csv", u"c.txt", 1252},  // only "XLS" is a workbook
      {"CSV,\"c.txt\",\"C\",99", ImportKind::Csv, u"csv", u"c.txt", 54936},
      {"CSV,\"c.txt\",\"C\",", ImportKind::Csv, u"csv", u"c.txt", 54936},
      {"CSV,\"c.txt\",\"C\",-936", ImportKind::Csv, u"csv", u"c.txt", 54936},
      {"CSV,\"c.txt\",\"C\",99999999999", ImportKind::Csv, u"csv", u"c.txt", 54936},
      {"CSV,\"c.txt\",\"C\", 950 ; big5", ImportKind::Csv, u"csv", u"c.txt", 950},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Each line gets its CRLF because text without a line end at the end of the section is not
    // read.
    const ImportFormats got = parseImportFormats(formatsFile(c.line + "\r\n"), false);
    ASSERT_EQ(got.formats.size(), 1u);
    EXPECT_EQ(got.formats[0].kind, c.kind);
    EXPECT_EQ(got.formats[0].extension, c.extension);
    EXPECT_EQ(got.formats[0].definitionFile, c.definition);
    EXPECT_EQ(got.formats[0].codePage, c.codePage);
  }
}

TEST(ImportFormats, FileOfExactly8192BytesIsReadOneMoreIsTooLarge) {
  test::TempDir home;
  // With no formats file in the home, loading reports the open error.
  EXPECT_EQ(loadImportFormats(home.path(), false).message, kFormatsOpenError);

  std::string text = formatsFile(formatLine(1));
  // Pads the file with spaces after the end marker up to kImportFormatsMaxBytes; the assertion
  // pins that limit at 8192.
  text += std::string(kImportFormatsMaxBytes - text.size(), ' ');
  ASSERT_EQ(text.size(), 8192u);
  test::writeFile(home / kImportFormatsFile, text);
  const ImportFormats read = loadImportFormats(home.path(), false);
  EXPECT_TRUE(read.ok());
  EXPECT_EQ(read.formats.size(), 1u);

  // One byte more and the whole file is refused as too large rather than read in part.
  test::writeFile(home / kImportFormatsFile, text + " ");
  const ImportFormats large = loadImportFormats(home.path(), false);
  EXPECT_FALSE(large.ok());
  EXPECT_EQ(large.message, kFormatsTooLarge);
}

// ---- Field table ------------------------------------------------------------------------------

TEST(ImportFields, NamesAreThoseOfTheHeaderExportInIndexOrder) {
  // The field table must match the header export column for column: same count, same names, same
  // index order.
  const auto columns = entry::importColumns();
  ASSERT_EQ(columns.size(), kImportFieldCount);
  for (std::size_t i = 0; i < kImportFieldCount; ++i) EXPECT_EQ(importFields()[i].name, columns[i].name) << i;
  EXPECT_EQ(importFieldNamesGbk()[at(ImportFieldId::GoodsNetWeight)], g("物品净重"));

  // Collects the names of required fields in table order; exactly the two names below may be
  // required.
  std::vector<std::u16string_view> required;
  for (const ImportField& f : importFields()) {
    if (f.required) required.push_back(f.name);
  }
  EXPECT_EQ(required, (std::vector<std::u16string_view>{u"目的地", u"收件邮编"}));
  // The number field checks upper-case ASCII and the date field uses the date check.
  EXPECT_EQ(importField(ImportFieldId::Num).check.subKind, kSubKindAsciiUpper);
  EXPECT_EQ(importField(ImportFieldId::Date).check.kind, CheckKind::Date);
}

TEST(ImportFields, CsvAndSpreadsheetDefaults) {
  // Only the spreadsheet defaults read program settings; csvDefaults takes none, so the sender
  // fields stay empty there.
  store::ProgramSettings settings;
  settings[store::ProgramField::Departure] = u"深圳";
  settings[store::ProgramField::SenderName] = u"张三";
  settings[store::ProgramField::TextMessage] = u"13800000000";
  // A default longer than its consignment field is cut to fit (SNAME takes 30 bytes).
  settings[store::ProgramField::Company] = std::u16string(100, u'公');

  const FieldValues csv = csvDefaults();
  const FieldValues sheet = spreadsheetDefaults(settings);
  struct Case {
    ImportFieldId id;
    std::string csv;
    std::string sheet;
  };
  // An empty expected string means the field has no default in that set; the two sets differ in
  // form as well, for example 0.0 against 0 for the weight.
  const Case cases[] = {
      {ImportFieldId::Item, "1", "1"},
      {ImportFieldId::Weight, "0.0", "0"},
      {ImportFieldId::UnitPrice, "", "0"},
      {ImportFieldId::GoodsDuty, "", "0.0"},
      {ImportFieldId::Money, "", "CNY"},
      {ImportFieldId::Origin, "", "CN"},
      {ImportFieldId::CollectReturn, "0.0", "0"},
      {ImportFieldId::ReserveNumber, "0", "0"},
      {ImportFieldId::GoodsNetWeight, "0.0", "0"},
      {ImportFieldId::AddrFrom, "", g("深圳")},
      {ImportFieldId::SenderName, "", g("张三")},
      {ImportFieldId::SenderSms, "", "13800000000"},
      {ImportFieldId::SenderEmail, "", ""},
      {ImportFieldId::Des, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(util::utf16ToUtf8(importField(c.id).name));
    EXPECT_EQ(csv[at(c.id)], c.csv);
    EXPECT_EQ(sheet[at(c.id)], c.sheet);
  }
  // The company default of 100 two-byte characters (200 GBK bytes) is cut to at most 126 bytes,
  // yet something of it remains.
  EXPECT_LE(sheet[at(ImportFieldId::SenderUnit)].size(), 126u);
  EXPECT_FALSE(sheet[at(ImportFieldId::SenderUnit)].empty());
}

// ---- Spreadsheet definitions ------------------------------------------------------------------

TEST(ImportSheetDefinition, ColumnLettersAreBase26) {
  // Letters are digits of base 26 with A = 1: AA = 26 + 1 = 27, ZZ = 26·26 + 26 = 702, AAA = 676 +
  // 26 + 1 = 703, ZZZ = 17576 + 676 + 26 = 18278. Plain digits are a decimal column number; 0, a
  // leading zero, lower case, four letters, mixed letters and digits, a sign, empty text or an
  // overflowing number all give 0.
  const std::pair<const char*, int> cases[] = {
      {"A", 1},     {"Z", 26},      {"AA", 27},  {"AZ", 52},   {"BA", 53},    {"ZZ", 702},
      {"AAA", 703},  // not 677: the third letter is a third digit of base 26
      {"ZZZ", 18278}, {"1", 1},     {"119", 119}, {"0", 0},    {"01", 0},     {"a", 0},
      {"AAAA", 0},  {"A1", 0},      {"1A", 0},   {"-3", 0},    {"", 0},       {"99999999999", 0},
  };
  for (const auto& [value, column] : cases) EXPECT_EQ(columnNumber(value), column) << value;
}

// A spreadsheet definition: the head keys, then the field lines between the column-map markers,
// all converted to GBK.
std::string sheetDefinition(const std::string& head, const std::string& fields) {
  return g(head) + g("<列字段对应关系定义开始>\r\n") + g(fields) + g("<列字段对应关系定义结束>\r\n");
}

// A key counts only at the start of a line, after optional blanks; -1 in columns means the field
// has no column.
TEST(ImportSheetDefinition, KeysCountOnlyAtALineStart) {
  const server::BaseData data = kinds();
  ExpressKindMapping mapping;
  struct Case {
    const char* fields;
    int memo;       // column of 备注
    int transNote;  // column of 托运备注
  };
  const Case cases[] = {
      {"托运备注=C\r\n备注=D\r\n", 4, 3},  // "备注=" inside "托运备注=" is no key
      {"托运备注=C\r\n", -1, 3},
      {"#备注=C\r\n备注=E\r\n", 5, -1},  // a commented line is skipped, the real one read
      {"  \t备注=F\n", 6, -1},           // blanks before a key are allowed
      {"备注=  G  \r\n", 7, -1},          // the value is trimmed
      {"备注=\r\n托运备注=B\r\n", -1, 2},  // an empty value is no key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    const SpreadsheetDefinition def =
        parseSpreadsheetDefinition(sheetDefinition("列字段识别模式=0\r\n记录数据开始行=2\r\n", c.fields), data, mapping);
    ASSERT_TRUE(def.valid());
    EXPECT_EQ(def.columns[at(ImportFieldId::Memo)], c.memo);
    EXPECT_EQ(def.columns[at(ImportFieldId::TransNote)], c.transNote);
    EXPECT_EQ(def.columns[at(ImportFieldId::Num)], -1);
  }
}

TEST(ImportSheetDefinition, ModeStartRowAndValidity) {
  const server::BaseData data = kinds();
  ExpressKindMapping mapping;
  // In column mode B gives 2 and AAA gives 703; in header mode the same values are kept as header
  // texts.
  const std::string fields = "运单号=B\r\n目的地=AAA\r\n";
  struct Case {
    const char* why;
    std::string text;
    // A mode of -1 marks a definition that valid() refuses; its other members are then not
    // checked.
    int mode;  // -1: invalid
    int startRow;
  };
  const Case cases[] = {
      {"column mode from row 1", sheetDefinition("列字段识别模式=0\r\n记录数据开始行=1\r\n", fields), 0, 1},
      {"header mode needs a header row", sheetDefinition("列字段识别模式=1\r\n记录数据开始行=1\r\n", fields), -1, 0},
      {"header mode from row 2", sheetDefinition("列字段识别模式=1\r\n记录数据开始行=2\r\n", fields), 1, 2},
      {"keys may follow the section", sheetDefinition("", fields) + g("列字段识别模式=0\n记录数据开始行=3\n"), 0, 3},
      {"no mode", sheetDefinition("记录数据开始行=2\r\n", fields), -1, 0},
      {"empty mode", sheetDefinition("列字段识别模式=\r\n记录数据开始行=2\r\n", fields), -1, 0},
      {"negative mode", sheetDefinition("列字段识别模式=-1\r\n记录数据开始行=2\r\n", fields), -1, 0},
      {"mode that is no number", sheetDefinition("列字段识别模式=x\r\n记录数据开始行=2\r\n", fields), -1, 0},
      {"commented mode", sheetDefinition("#列字段识别模式=0\r\n记录数据开始行=2\r\n", fields), -1, 0},
      {"no start row", sheetDefinition("列字段识别模式=0\r\n", fields), -1, 0},
      {"start row 0", sheetDefinition("列字段识别模式=0\r\n记录数据开始行=0\r\n", fields), -1, 0},
      {"column 0", sheetDefinition("列字段识别模式=0\r\n记录数据开始行=2\r\n", "运单号=0\r\n"), -1, 0},
      {"lower-case letters", sheetDefinition("列字段识别模式=0\r\n记录数据开始行=2\r\n", "运单号=b\r\n"), -1, 0},
      {"no end marker", g("列字段识别模式=0\r\n记录数据开始行=2\r\n<列字段对应关系定义开始>\r\n运单号=B\r\n"), -1, 0},
      {"no start marker", g("列字段识别模式=0\r\n记录数据开始行=2\r\n运单号=B\r\n<列字段对应关系定义结束>\r\n"), -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const SpreadsheetDefinition def = parseSpreadsheetDefinition(c.text, data, mapping);
    EXPECT_EQ(def.mode, c.mode);
    if (c.mode < 0) continue;
    EXPECT_EQ(def.startRow, c.startRow);
    if (c.mode == 0) {
      EXPECT_EQ(def.columns[at(ImportFieldId::Num)], 2);
      EXPECT_EQ(def.columns[at(ImportFieldId::Des)], 703);
      // The receiver postcode has no key in this definition, so in column mode it has no column.
      EXPECT_EQ(def.columns[at(ImportFieldId::ReceiverPost)], -1);
    } else {
      EXPECT_EQ(def.headers[at(ImportFieldId::Num)], "B");
      EXPECT_EQ(def.headers[at(ImportFieldId::Des)], "AAA");
      // A field without a key is found by its own name.
      EXPECT_EQ(def.headers[at(ImportFieldId::ReceiverPost)], g("收件邮编"));
    }
  }
}

// findDefinitionFile resolves a backslash path under the home, ignoring letter case and collapsing
// leading or repeated separators; a name that is not a file under the home, a path through .., a
// directory or an empty name gives an empty path, and reading it gives an invalid definition.
TEST(ImportSheetDefinition, FileIsFoundWhateverTheCaseAndSeparatorAndLimitedTo8192Bytes) {
  test::TempDir home;
  std::filesystem::create_directory(home / "导入");
  const std::string text = sheetDefinition("列字段识别模式=0\r\n记录数据开始行=2\r\n", "运单号=C\r\n");
  // Padded with line feeds to exactly 8192 bytes, which is still read.
  test::writeFile(home / "导入/Sheet.txt", text + std::string(8192 - text.size(), '\n'));
  const server::BaseData data = kinds();
  ExpressKindMapping mapping;

  for (std::u16string_view name : {u"导入\\Sheet.txt", u"导入\\SHEET.TXT", u"导入/sheet.txt", u"\\导入\\\\Sheet.txt"}) {
    SCOPED_TRACE(util::utf16ToUtf8(name));
    EXPECT_EQ(findDefinitionFile(home.path(), name), home / "导入/Sheet.txt");
    const SpreadsheetDefinition def = readSpreadsheetDefinition(home.path(), name, data, mapping);
    ASSERT_TRUE(def.valid());
    EXPECT_EQ(def.columns[at(ImportFieldId::Num)], 3);
  }
  for (std::u16string_view name : {u"Sheet.txt", u"导入\\..\\导入\\Sheet.txt", u"导入", u"", u"导入\\Missing.txt"}) {
    SCOPED_TRACE(util::utf16ToUtf8(name));
    EXPECT_EQ(findDefinitionFile(home.path(), name), "");
    EXPECT_FALSE(readSpreadsheetDefinition(home.path(), name, data, mapping).valid());
  }

  // At 8193 bytes the definition is refused.
  test::writeFile(home / "导入/Sheet.txt", text + std::string(8193 - text.size(), '\n'));
  EXPECT_FALSE(readSpreadsheetDefinition(home.path(), u"导入\\Sheet.txt", data, mapping).valid());
}

// ---- CSV definitions --------------------------------------------------------------------------

std::string csvDefinition(const std::string& fields) {
  // The CSV definition uses its own section markers, distinct from the spreadsheet ones.
  return g("<导入格式定义开始>\r\n") + g(fields) + g("<导入格式定义结束>\r\n");
}

// In a CSV definition a comment starts at a '#' after a tab or two blanks, while one blank before
// '#' keeps it in the value; surrounding quotes are removed but a backslash stays; a key must
// start the line with no blanks before it; a value of 64 bytes leaves the field unset while 63
// bytes are kept.
TEST(ImportCsvDefinition, KeysValuesQuotesAndComments) {
  const server::BaseData data = kinds();
  ExpressKindMapping mapping;
  struct Case {
    const char* fields;
    ImportFieldId id;
    std::string header;  // UTF-8 here; "" when the field is not imported
  };
  const std::string long64 = "备注=" + std::string(64, 'x') + "\r\n";
  const std::string long63 = "备注=" + std::string(63, 'x') + "\r\n";
  const Case cases[] = {
      {"运单号=Tracking No\t# the carrier's column\r\n", ImportFieldId::Num, "Tracking No"},
      {"运单号=单号  # comment\r\n", ImportFieldId::Num, "单号"},
      {"运单号=A #B\r\n", ImportFieldId::Num, "A #B"},  // one blank before '#' is no comment
      {"运单号= \t\"Order, No\" # x\r\n", ImportFieldId::Num, "Order, No"},
      {"运单号='It\\'s'\r\n", ImportFieldId::Num, "It\\'s"},
      {"托运备注=Note\r\n", ImportFieldId::Memo, ""},  // "备注=" only at a line start
      {"托运备注=Note\r\n备注=Memo\r\n", ImportFieldId::Memo, "Memo"},
      {"  备注=Memo\r\n", ImportFieldId::Memo, ""},  // no blanks before a CSV key
      {"备注=\t# nothing\r\n", ImportFieldId::Memo, ""},
      {long63.c_str(), ImportFieldId::Memo, std::string(63, 'x')},
      {long64.c_str(), ImportFieldId::Memo, ""},
      {"收件人=收件人姓名\n收件地址1=地址一\n", ImportFieldId::ReceiverAddress1, "地址一"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    CsvDefinition def;
    // parseCsvDefinition reports success and fills def in place; a header of "" means the field is
    // not imported.
    ASSERT_TRUE(parseCsvDefinition(csvDefinition(c.fields), data, def, mapping));
    EXPECT_EQ(def.headers[at(c.id)], g(c.header));
  }
}

// CSV definitions are limited lower than spreadsheet ones: 8190 bytes are read, 8191 are refused.
// The file name is matched without regard to letter case.
TEST(ImportCsvDefinition, FileLimitsAndMarkers) {
  test::TempDir home;
  const server::BaseData data = kinds();
  ExpressKindMapping mapping;
  const std::string text = csvDefinition("目的地=Country\r\n");

  test::writeFile(home / "csv.TXT", text + std::string(8190 - text.size(), '\n'));
  CsvDefinition def;
  ASSERT_TRUE(readCsvDefinition(home.path(), u"CSV.txt", data, def, mapping));
  EXPECT_EQ(def.headers[at(ImportFieldId::Des)], "Country");

  const struct {
    const char* why;
    std::string text;
  } broken[] = {
      {"8191 bytes", text + std::string(8191 - text.size(), '\n')},
      {"no end marker", g("<导入格式定义开始>\r\n目的地=X\r\n")},
      {"no section", g("目的地=X\r\n")},
  };
  for (const auto& b : broken) {
    SCOPED_TRACE(b.why);
    test::writeFile(home / "csv.TXT", b.text);
    // A copy is passed so that the check can show a failed read leaves the given definition as it
    // was.
    CsvDefinition kept = def;
    EXPECT_FALSE(readCsvDefinition(home.path(), u"csv.txt", data, kept, mapping));
    EXPECT_EQ(kept.headers, def.headers);  // left unchanged
  }
  // A name with no file under the home fails the same way.
  EXPECT_FALSE(readCsvDefinition(home.path(), u"other.txt", data, def, mapping));
}

// ---- Express-kind mapping ---------------------------------------------------------------------

TEST(ImportKindMapping, EntriesNeedANameAndAKnownKind) {
  // Mapping entries are name=kind pairs separated by blanks or line ends; an entry needs a
  // non-empty name of at most 63 bytes and a kind the reference data knows, and a commented entry
  // is skipped. Here five survive: the unknown kind, the commented line, the empty name and the
  // 64-byte name are refused.
  const server::BaseData data = kinds();
  ExpressKindMapping mapping;
  const std::string section = g(
      "\r\nDHL=标准快递\r\n#Fedex=经济快递\r\nUPS=不存在\r\n"
      "China Post=EMS\r\n=EMS\r\nSlow=经济快递 Fast=标准快递\n") +
      std::string(64, 'n') + g("=EMS\r\n") + std::string(63, 'm') + g("=EMS");
  EXPECT_EQ(readKindMapping(section, data, mapping), 5u);
  std::vector<std::pair<std::u16string, std::u16string>> expected = {
      {u"DHL", w("标准快递")},
      {u"Post", u"EMS"},  // "China Post=EMS" is split at its blank; "China" alone is no entry
      {u"Slow", w("经济快递")},
      {u"Fast", w("标准快递")},
      {std::u16string(63, u'm'), u"EMS"},
  };
  EXPECT_EQ(mapping.entries, expected);
}

TEST(ImportKindMapping, MapExpressKind) {
  const server::BaseData data = kinds();
  ExpressKindMapping mapping;
  // The lookup tries the mapping first, then an exact kind name, and otherwise gives empty text;
  // the match is exact, so case matters.
  readKindMapping(g("DHL=标准快递 EMS=经济快递"), data, mapping);
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"DHL", w("标准快递")},
      {u"EMS", w("经济快递")},          // the mapping wins over a kind of the same name
      {w("经济快递"), w("经济快递")},  // a kind name maps to itself
      {u"dhl", u""},                     // exact match only
      {u"UPS", u""},
      {u"", u""},
      {std::u16string(127, u'D'), u""},
  };
  for (const auto& [text, kind] : cases) EXPECT_EQ(mapExpressKind(mapping, text, data), kind) << util::utf16ToUtf8(text);
}

// A spreadsheet definition without a mapping section leaves the mapping read by the CSV definition
// before it in place.
TEST(ImportKindMapping, ADefinitionWithoutTheSectionKeepsThePreviousMapping) {
  const server::BaseData data = kinds();
  ExpressKindMapping mapping;
  CsvDefinition def;
  ASSERT_TRUE(parseCsvDefinition(csvDefinition("目的地=D\r\n") + g("<网络渠道对应开始>\r\nDHL=EMS\r\n<网络渠道对应结束>"),
                                 data, def, mapping));
  ASSERT_EQ(mapping.entries.size(), 1u);

  const SpreadsheetDefinition sheet = parseSpreadsheetDefinition(
      sheetDefinition("列字段识别模式=0\r\n记录数据开始行=2\r\n", "目的地=A\r\n"), data, mapping);
  ASSERT_TRUE(sheet.valid());
  EXPECT_EQ(mapExpressKind(mapping, u"DHL", data), u"EMS");

  // A section, even an empty one, replaces it.
  ASSERT_TRUE(parseCsvDefinition(csvDefinition("目的地=D\r\n") + g("<网络渠道对应开始><网络渠道对应结束>"), data, def,
                                 mapping));
  EXPECT_TRUE(mapping.entries.empty());
}

}  // namespace
}  // namespace orvane::import
