/*
 * Exercises the reader of the sectioned, GBK-encoded number configuration. One test parses the
 * fixture into kinds, transfer kinds, kind order, one-to-many series lists, virtual ids, fill
 * blocks and settings. Others cover the rules that keep only acceptable values, the 8192-byte file
 * limit, and how the parsed kind order is applied to base data. Test texts are written in UTF-16
 * and passed through g, so the parser sees GBK bytes just like the fixture file.
 */
#include "entry/number_config.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "test_support.h"
#include "util/encoding.h"

namespace orvane::entry {
namespace {

std::string g(std::u16string_view s) { return util::utf16ToGbk(s); }
std::string fixture() { return test::readFile(std::string(ORVANE_SOURCE_DIR) + "/tests/entry/data/emskind.txt"); }

// Each search starts just past the text that was inserted, so a replacement that itself contains
// from is not matched again.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The fixture is GBK with CR LF; the same content with CR or LF alone reads the same.
TEST(NumberConfigTest, EverySectionAndKeyOfTheFixtureWhateverTheLineEnds) {
  const std::string crlf = fixture();
  ASSERT_GT(crlf.size(), 500u);
  // The three variants are CR LF, LF alone and CR alone, and each must parse to the same
  // configuration.
  for (const std::string& text : {crlf, replaceAll(crlf, "\r\n", "\n"), replaceAll(crlf, "\r\n", "\r")}) {
    const NumberConfig c = parseNumberConfig(text);
    ASSERT_EQ(c.segments.size(), 3u);
    EXPECT_EQ(c.segments[0].name, "EMS");
    EXPECT_EQ(c.segments[0].id, 1);
    EXPECT_EQ(c.segments[1].name, g(u"特快"));
    EXPECT_EQ(c.segments[1].id, 0) << "a kind without =id";
    EXPECT_EQ(c.segments[2].id, 2);
    ASSERT_EQ(c.transferKinds.size(), 1u);
    EXPECT_EQ(c.transferKinds[0].name, "EUB");
    EXPECT_EQ(c.transferKinds[0].id, 5);
    ASSERT_EQ(c.kindOrder.size(), 3u);
    EXPECT_EQ(c.kindOrder[1].code, "EMS");
    EXPECT_EQ(c.kindOrder[1].order, 1);
    EXPECT_EQ(c.kindOrder[1].templateDefinition, g(u"模板A"));
    EXPECT_EQ(c.seriesKind, 0);
    EXPECT_EQ(c.seriesMode, 1);
    ASSERT_EQ(c.oneToMany.size(), 1u);
    EXPECT_EQ(c.oneToMany[0].kind, "FEDEX");
    EXPECT_EQ(c.oneToMany[0].series, (std::vector<std::string>{"FDXA", "FDXB", "FDXC"}));
    ASSERT_EQ(c.virtualIds.size(), 2u);
    EXPECT_EQ(c.virtualIds[0].id, 21);
    // A fill line needs exactly its key, the reserve and five by-fields. A line with one part too
    // many is dropped whole rather than cut.
    ASSERT_EQ(c.fills.size(), 2u) << "the six-part DHL line is ignored";
    EXPECT_EQ(c.fills[0].key, "EMS");
    EXPECT_EQ(c.fills[0].block.creserve, g(u"EMS预录"));
    EXPECT_EQ(c.fills[0].block.by[0], g(u"优先处理"));
    EXPECT_EQ(c.fills[1].key, "FDXA");
    EXPECT_EQ(c.fills[1].block.creserve, "R");
    EXPECT_EQ(c.fills[1].block.by, (std::array<std::string, 5>{"1", "2", "3", "4", "5"}));
    // The fixture sets these three switches to values that read as false, so the parsed optionals
    // hold false rather than nothing.
    EXPECT_EQ(c.localNumbering, false);
    EXPECT_EQ(c.deleteOldTemplates, false);
    EXPECT_EQ(c.labelFieldFilter, false);
    EXPECT_EQ(c.defaultOrigin, "HK");
    EXPECT_EQ(c.defaultCurrency, "EUR");
    EXPECT_EQ(c.marketOrderNumber, 1);
    EXPECT_EQ(c.trackingAddress, "http://track.example.com/?no=");
    EXPECT_EQ(c.postalHost, "eub.example.com");
    EXPECT_EQ(c.postalPort, 8080);
    ASSERT_EQ(c.postalKinds.size(), 2u) << "the empty line is skipped";
    EXPECT_EQ(c.postalKinds[1].code, g(u"特快邮"));
    EXPECT_EQ(c.postalKinds[1].serviceType, 3);
  }
}

TEST(NumberConfigTest, SettingsTakeOnlyAcceptableValues) {
  struct Case {
    std::u16string block;
    bool local, deleteOld, filter;
    std::string origin, currency;
  };
  // Defaults: local numbering on, old templates deleted, field filter on, CN, USD.
  const Case cases[] = {
      {u"", true, true, true, "CN", "USD"},
      {u"禁用本地单号生成=1\r\n", false, true, true, "CN", "USD"},
      {u"禁用本地单号生成=2\r\n", true, true, true, "CN", "USD"},
      // The wording is inverted: 1 means the old templates are deleted.
      {u"下载模板时不删除旧模板=1\r\n", true, true, true, "CN", "USD"},
      {u"下载模板时不删除旧模板=0\r\n", true, false, true, "CN", "USD"},
      {u"打印收件人信息组合不过滤字段=0\r\n", true, true, true, "CN", "USD"},
      {u"打印收件人信息组合不过滤字段=3\r\n", true, true, false, "CN", "USD"},
      {u"默认产地=US\r\n默认币种=HKD\r\n", true, true, true, "US", "HKD"},
      {u"默认产地=GBR\r\n默认币种=EU\r\n", true, true, true, "GBR", "USD"},
      {u"默认产地=G\r\n默认币种=EURO\r\n", true, true, true, "CN", "USD"},
      {u"默认产地=中国\r\n默认币种=1AB\r\n", true, true, true, "CN", "USD"},
  };
  // Each block is wrapped in the settings section markers and applied onto fresh AppSettings, so
  // whatever a block leaves unset keeps its default. From the cases: only 1 turns local numbering
  // off, and only 0 keeps old templates. Any value but 0 turns the field filter off. An origin of
  // two or three letters is taken ("US", "GBR"), while one letter or non-ASCII text is refused. A
  // currency must be exactly three letters, so "EU", "EURO" and "1AB" keep USD.
  for (const Case& c : cases) {
    SCOPED_TRACE(util::utf16ToUtf8(c.block));
    store::AppSettings s;
    applyNumberSettings(parseNumberConfig(g(u"<录单相关定义开始>\r\n" + c.block + u"<录单相关定义结束>\r\n")), s);
    EXPECT_EQ(s.localNumbering, c.local);
    EXPECT_EQ(s.deleteOldTemplates, c.deleteOld);
    EXPECT_EQ(s.labelFieldFilter, c.filter);
    EXPECT_EQ(s.defaultOrigin, c.origin);
    EXPECT_EQ(s.defaultCurrency, c.currency);
  }
  // The marketplace order-number setting has one meaning everywhere: any value but 0 is on.
  for (const auto& [text, on] : std::vector<std::pair<std::u16string, bool>>{
           {u"", false}, {u"电商订单号=0\r\n", false}, {u"电商订单号=1\r\n", true}, {u"电商订单号=2\r\n", true}}) {
    // These texts carry no section markers, yet the setting is still read.
    store::AppSettings s;
    applyNumberSettings(parseNumberConfig(g(text)), s);
    EXPECT_EQ(s.matchOrdersByReference, on) << util::utf16ToUtf8(text);
  }
}

TEST(NumberConfigTest, BrokenOrForeignTextsLeaveDefaultsAndWholeEntriesOnly) {
  // A 16-byte key ends its section; the entries before it stay.
  NumberConfig c = parseNumberConfig(
      g(u"<取单号快递类别定义开始>\r\nEMS=1\r\nABCDEFGHIJKLMNOP=3\r\nDHL=2\r\n<取单号快递类别定义结束>\r\n"));
  ASSERT_EQ(c.segments.size(), 1u);
  EXPECT_EQ(c.segments[0].name, "EMS");
  // A key of exactly 15 bytes is fine.
  c = parseNumberConfig(g(u"<取单号快递类别定义开始>\r\nABCDEFGHIJKLMNO=3\r\n<取单号快递类别定义结束>"));
  ASSERT_EQ(c.segments.size(), 1u);
  // A value longer than its field is left empty; the others are kept.
  const std::string longReserve(31, 'R');
  const std::string longBy5(255, '5');
  c = parseNumberConfig(g(u"<取单号管理扩展定义开始><字段填写定义开始>\r\nK=x|") + longReserve + "|1|2|3|4|" + longBy5 +
                        g(u"\r\n<字段填写定义结束><取单号管理扩展定义结束>"));
  ASSERT_EQ(c.fills.size(), 1u);
  EXPECT_EQ(c.fills[0].block.creserve, "");
  EXPECT_EQ(c.fills[0].block.by[0], "1");
  EXPECT_EQ(c.fills[0].block.by[4], "");
  // A section without its end marker is not read; the sections before it are.
  c = parseNumberConfig(g(u"<取转单号快递类别定义开始>\r\nEUB=5\r\n<取转单号快递类别定义结束>\r\n"
                          u"<取单号快递类别定义开始>\r\nEMS=1\r\n"));
  EXPECT_TRUE(c.segments.empty());
  EXPECT_EQ(c.transferKinds.size(), 1u);
  // The same file in UTF-8 names nothing this reader knows: all defaults.
  c = parseNumberConfig(util::gbkToUtf16(fixture()).empty() ? "" : util::utf16ToUtf8(util::gbkToUtf16(fixture())));
  EXPECT_TRUE(c.segments.empty());
  EXPECT_TRUE(c.fills.empty());
  EXPECT_FALSE(c.localNumbering.has_value());
  // A lone lead byte at the very end and a truncated marker are no crash.
  c = parseNumberConfig(fixture().substr(0, 40) + "\xB0");
  EXPECT_TRUE(c.segments.empty());
}

TEST(NumberConfigTest, FileOfMoreThan8192BytesIsIgnored) {
  test::TempDir home;
  std::string text = fixture();
  // Padding with spaces to exactly 8192 bytes is still read. The next write adds one byte, which
  // makes readNumberConfig return false.
  text.resize(8192, ' ');
  test::writeFile(home / "emskind.txt", text);
  NumberConfig c;
  EXPECT_TRUE(readNumberConfig(home.path(), c));
  EXPECT_EQ(c.segments.size(), 3u);
  test::writeFile(home / "emskind.txt", text + " ");
  EXPECT_FALSE(readNumberConfig(home.path(), c));
  // c still held the first read's result, so these empty lists show that a refused file also
  // clears what was read before.
  EXPECT_TRUE(c.segments.empty());
  EXPECT_TRUE(c.postalKinds.empty()) << "no postal kinds either";
}

TEST(NumberConfigTest, KindOrderChoosesTheOfferedKindsAndAttachesTemplates) {
  server::BaseData data;
  // The kinds are EMS, DHL and UPS at indexes 0, 1 and 2. resetOfferedKinds makes all of them
  // offered before the order is applied.
  for (const char* code : {"EMS", "DHL", "UPS"}) data.mutableKinds().push_back({code, code, false, {}, 0, {}});
  data.resetOfferedKinds();
  const NumberConfig c = parseNumberConfig(fixture());
  applyKindOrder(c, data);
  // Offered kinds follow the order in which the file lists them, and listOrder takes each entry's
  // order number. UPS is not listed, so it is no longer offered.
  EXPECT_EQ(data.offeredKinds(), (std::vector<std::size_t>{1, 0})) << "listed order; NOSUCH is not a kind";
  EXPECT_EQ(data.kinds()[0].listOrder, 1);
  EXPECT_EQ(data.kinds()[0].templateDefinition, g(u"模板A"));
  EXPECT_EQ(data.kinds()[1].listOrder, 2);

  server::BaseData other;
  other.mutableKinds().push_back({"SF", "SF", false, {}, 0, {}});
  other.resetOfferedKinds();
  applyKindOrder(c, other);
  // When none of the listed codes exists, the offered list stays as resetOfferedKinds left it.
  EXPECT_EQ(other.offeredKinds(), (std::vector<std::size_t>{0})) << "no listed kind exists: all stay offered";
}

}  // namespace
}  // namespace orvane::entry
