/*
 * Checks how CsvReader splits decoded UTF-16 text into CsvLine records, and how csvFaultMessage
 * words their faults. readAll pulls lines until next returns false, so each test sees the whole
 * sequence. Each line carries its fields, its count among non-blank records (number), the file
 * line where it began (fileLine), and any fault with the field where it arose. Table cases cover
 * quoting, separators and blank lines, the 256-field and 8191-byte limits, and reading on after a
 * faulty line. One test decodes GBK bytes first to show that separators are found only after
 * decoding.
 */
#include "import/csv_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/import_text.h"

namespace orvane::import {
namespace {

using Fields = std::vector<std::u16string>;

// Expected fields of one record together with the file line on which it begins.
struct LineExpect {
  Fields fields;
  int fileLine;
};

// One CsvLine is reused for every call to next and copied into the vector after each success, so
// each entry is a snapshot of that record.
std::vector<CsvLine> readAll(std::u16string_view text, char16_t separator = u',') {
  CsvReader reader(text, separator);
  std::vector<CsvLine> lines;
  CsvLine line;
  while (reader.next(line)) lines.push_back(line);
  return lines;
}

// One split scenario: the input text, the separator to use and the records expected, in order.
struct SplitCase {
  const char* name;
  std::u16string text;
  char16_t separator;
  std::vector<LineExpect> lines;
};

TEST(CsvReader, SplitsFieldsAndLines) {
  const SplitCase cases[] = {
      {"plain", u"a,b,c\r\n1,2,3", u',', {{{u"a", u"b", u"c"}, 1}, {{u"1", u"2", u"3"}, 2}}},
      {"doubled quotes", u"\"say \"\"hi\"\"\",\"\"\"\"", u',', {{{u"say \"hi\"", u"\""}, 1}}},
      {"comma in quotes", u"\"北京,朝阳\",x", u',', {{{u"北京,朝阳", u"x"}, 1}}},
      {"line breaks in quotes", u"\"a\r\nb\nc\",x\r\nnext,y", u',',
       {{{u"a\r\nb\nc", u"x"}, 1}, {{u"next", u"y"}, 4}}},
      {"empty quoted field", u"\"\",x", u',', {{{u"", u"x"}, 1}}},
      // Blank lines are skipped but still counted as lines of the file.
      {"blank lines and leading blanks", u"\r\n\r\n  a, b\n \t\n\tc", u',',
       {{{u"a", u"b"}, 3}, {{u"c"}, 5}}},
      {"trailing separator is an empty last field", u"a,b,\n,,", u',',
       {{{u"a", u"b", u""}, 1}, {{u"", u"", u""}, 2}}},
      {"lone CR ends a line", u"a\rb\r", u',', {{{u"a"}, 1}, {{u"b"}, 2}}},
      // Text after a closing quote stays in that field: the columns after it do not move.
      {"text after closing quote", u"\"ab\"cd,e", u',', {{{u"abcd", u"e"}, 1}}},
      {"blanks after closing quote", u"\"a\"  ,b", u',', {{{u"a", u"b"}, 1}}},
      {"quote inside an unquoted field", u"5\"3,x", u',', {{{u"5\"3", u"x"}, 1}}},
      {"trailing blanks of unquoted field kept", u"a ,b", u',', {{{u"a ", u"b"}, 1}}},
      {"tab separator keeps empty fields", u"a\t\tb", u'\t', {{{u"a", u"", u"b"}, 1}}},
      {"semicolon separator", u"a;\"b;c\",d", u';', {{{u"a", u"b;c,d"}, 1}}},
      {"only blank lines", u"\r\n \r\n", u',', {}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CsvLine> lines = readAll(c.text, c.separator);
    ASSERT_EQ(lines.size(), c.lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].fault, CsvFault::none);
      EXPECT_EQ(lines[i].fields, c.lines[i].fields) << "line " << i + 1;
      EXPECT_EQ(lines[i].number, static_cast<int>(i) + 1);
      EXPECT_EQ(lines[i].fileLine, c.lines[i].fileLine) << "line " << i + 1;
    }
  }
}

TEST(CsvReader, GbkTrailBytesAreNeverSeparators) {
  // 乗 is 81 5C and 亅 is 81 7C in GBK: their second bytes are '\' and '|'. The file is
  // decoded before it is split, so a '|' separator cannot cut them.
  const std::string gbk = "\x81\x5C|\x81\x7C\x81\x7C|\"\xD6\xD0|\x81\x7C\"\r\n\xB1\xED|x";
  // Both code pages must decode these bytes to the same fields.
  for (int codePage : {936, 54936}) {
    SCOPED_TRACE(codePage);
    ImportText t = decodeImportFile(gbk, codePage);
    ASSERT_TRUE(t.ok());
    std::vector<CsvLine> lines = readAll(t.text, u'|');
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].fields, (Fields{u"乗", u"亅亅", u"中|亅"}));
    EXPECT_EQ(lines[1].fields, (Fields{u"表", u"x"}));
  }
}

// count copies of field joined by commas; joined(3, u"x") gives "x,x,x", and a count of 0 gives an
// empty string.
std::u16string joined(std::size_t count, std::u16string_view field) {
  std::u16string s;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) s += u',';
    s += field;
  }
  return s;
}

// faultField is the 1-based field at which the fault arose, or 0 when there is none.
struct LimitCase {
  const char* name;
  std::u16string line;
  CsvFault fault;
  int faultField;
  std::size_t fields;  // fields read before the fault
};

TEST(CsvReader, LineLimits) {
  const std::u16string kQuoted32 = u"\"" + std::u16string(32, u'a') + u"\"";
  // A CJK character counts as two bytes, so 4095 of them plus "a" make 8191 bytes and 4096 make
  // 8192. Only contents count: 255 quoted fields of 32 plus one of 31 make 255 × 32 + 31 = 8191.
  // Likewise 255 commas alone give 256 empty fields.
  const LimitCase cases[] = {
      {"256 fields", joined(256, u"x"), CsvFault::none, 0, 256},
      {"256 empty fields", std::u16string(255, u','), CsvFault::none, 0, 256},
      {"257 fields", joined(257, u"x"), CsvFault::tooManyFields, 257, 256},
      {"257 by a trailing comma", joined(256, u"x") + u",", CsvFault::tooManyFields, 257, 256},
      {"8191 bytes", std::u16string(8191, u'a'), CsvFault::none, 0, 1},
      {"8192 bytes", std::u16string(8192, u'a'), CsvFault::lineTooLong, 1, 0},
      {"8191 bytes with double-byte characters", std::u16string(4095, u'中') + u"a", CsvFault::none, 0, 1},
      {"8192 bytes with double-byte characters", std::u16string(4096, u'中'), CsvFault::lineTooLong, 1, 0},
      {"limit crossed in the second field", std::u16string(8000, u'a') + u",\"" + std::u16string(192, u'b') + u"\"",
       CsvFault::lineTooLong, 2, 1},
      // Quotes and separators are not contents.
      {"8191 bytes in 256 quoted fields", joined(255, kQuoted32) + u",\"" + std::u16string(31, u'a') + u"\"",
       CsvFault::none, 0, 256},
      {"8192 bytes in 256 quoted fields", joined(255, kQuoted32) + u",\"" + std::u16string(32, u'a') + u"\"",
       CsvFault::lineTooLong, 256, 255},
      {"unclosed quote", u"a,\"b", CsvFault::unclosedQuote, 2, 1},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The line after a faulty one is read as usual.
    std::vector<CsvLine> lines = readAll(c.line + u"\r\nnext,line\r\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].fault, c.fault);
    EXPECT_EQ(lines[0].faultField, c.faultField);
    EXPECT_EQ(lines[0].fields.size(), c.fields);
    EXPECT_EQ(lines[1].fault, CsvFault::none);
    EXPECT_EQ(lines[1].fields, (Fields{u"next", u"line"}));
    EXPECT_EQ(lines[1].number, 2);
    EXPECT_EQ(lines[1].fileLine, 2);
  }
}

TEST(CsvReader, OverlongQuotedFieldSpanningLinesEndsWhereItsQuoteCloses) {
  const std::u16string text = u"h1,h2\n\"" + std::u16string(5000, u'a') + u"\n" + std::u16string(5000, u'b') +
                              u"\",x\nlast,row\n";
  std::vector<CsvLine> lines = readAll(text);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].fault, CsvFault::lineTooLong);
  EXPECT_EQ(lines[1].faultField, 1);
  EXPECT_EQ(lines[2].fields, (Fields{u"last", u"row"}));
  EXPECT_EQ(lines[2].number, 3);
  EXPECT_EQ(lines[2].fileLine, 4);
}

TEST(CsvReader, StrayQuoteCostsOnlyItsOwnLine) {
  // Without a closing quote the rest of the file would become one field and vanish.
  std::vector<CsvLine> lines = readAll(u"a,b\n1,\"2\n3,4\n5,6");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].fault, CsvFault::unclosedQuote);
  EXPECT_EQ(lines[1].faultField, 2);
  EXPECT_EQ(lines[2].fields, (Fields{u"3", u"4"}));
  EXPECT_EQ(lines[2].fileLine, 3);
  EXPECT_EQ(lines[3].fields, (Fields{u"5", u"6"}));
}

// The message is empty when there is no fault. Otherwise it starts with CR LF and names the record
// number (not fileLine), plus faultField for the length and quote faults.
TEST(CsvReader, FaultMessagesNameLineAndField) {
  CsvLine line;
  line.number = 7;
  EXPECT_EQ(csvFaultMessage(line), u"");
  line.fault = CsvFault::tooManyFields;
  line.faultField = 257;
  EXPECT_EQ(csvFaultMessage(line), u"\r\n第 7 行数据错误,字段超过 256 个");
  line.fault = CsvFault::lineTooLong;
  line.faultField = 3;
  EXPECT_EQ(csvFaultMessage(line), u"\r\n第 7 行数据错误,第 3 个字段起超过 8191 字节");
  line.fault = CsvFault::unclosedQuote;
  EXPECT_EQ(csvFaultMessage(line), u"\r\n第 7 行数据错误,第 3 个字段引号不成对");
}

}  // namespace
}  // namespace orvane::import
