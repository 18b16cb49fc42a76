// The value table and the text helpers every print run shares.
#include "print/print_values.h"

#include <gtest/gtest.h>

#include <cstring>

#include "server/base_data.h"

namespace orvane::print {
namespace {

// Converts the UTF-8 literals of this file into the GBK bytes that records and definitions hold.
std::string gbk(std::string_view utf8) { return utf8ToGbkText(utf8); }

// The fixed number, the currency prefix for COD, the date behind index 17 and one piece are what
// several cases below rely on.
store::ShipmentRecord baseRecord() {
  store::ShipmentRecord r{};
  store::setText(r.NUM, std::string_view("ORV00012345"));
  store::setText(r.MONEY, std::string_view("USD"));
  r.DATE_YEAR = 2024;
  r.DATE_MONTH = 3;
  r.DATE_DAY = 7;
  r.ITEM = 1;
  r.QUANTITY = 1;
  return r;
}

// The account is set so that index 34 has a value, and the optional template lets its words
// override the built-in ones.
ValueTable tableOf(const store::ShipmentRecord& r, const TemplateDefinition* d = nullptr) {
  PrintConsignment c;
  c.record = r;
  PrintContext context;
  context.account = gbk("客户甲");
  return buildValueTable(c, context, d);
}

// A leading apostrophe guards values made only of digits and some punctuation, so a phone with a
// space loses it. Collect freight appears only with PAYWAY 2. DVALUE and GPRICE are kept in
// hundredths (1205 becomes 12.05). The 63-byte name is cut to 62 bytes, and the &#223; entity is
// decoded.
TEST(ValueTable, AmountsGuardsAndTicks) {
  struct Case {
    const char* what;
    std::function<void(store::ShipmentRecord&)> set;
    int index;
    std::string expected;
  } cases[] = {
      {"freight collect", [](auto& r) { r.PAYWAY = 2, r.AMOUNT = 12.5; }, 32, "'12.50"},
      {"monthly: no collect freight", [](auto& r) { r.PAYWAY = 0, r.AMOUNT = 12.5; }, 32, ""},
      {"tiny COD", [](auto& r) { r.GOODST = 0.0005; }, 33, ""},
      {"COD", [](auto& r) { r.GOODST = 100; }, 33, "USD100.00"},
      {"phone digits and dash", [](auto& r) { store::setText(r.RPHONE, std::string_view("138-0000-1111")); }, 11,
       "'138-0000-1111"},
      {"phone with a space", [](auto& r) { store::setText(r.RPHONE, std::string_view("138 0000")); }, 11,
       "138 0000"},
      {"postcode with +", [](auto& r) { store::setText(r.SPOST, std::string_view("+100")); }, 5, "'+100"},
      {"number guarded", [](auto&) {}, 42, "ORV00012345"},
      {"numeric NO guarded", [](auto& r) { store::setText(r.NO, std::string_view("123456")); }, 43, "'123456"},
      {"declared value", [](auto& r) { r.DVALUE = 1205; }, 29, "'12.05"},
      {"weight", [](auto& r) { r.WEIGHT = 1.25; }, 16, "1.250kg"},
      {"date", [](auto&) {}, 17, "'2024-03-07"},
      {"quantity", [](auto& r) { r.QUANTITY = 4; }, 101, "'4"},
      {"unit price", [](auto& r) { r.GPRICE = 999; }, 102, "'9.99"},
      {"account", [](auto&) {}, 34, "客户甲"},
      {"parcel tick", [](auto& r) { r.ITEMTYPE = 1; }, 54, "√"},
      {"no document tick for a parcel", [](auto& r) { r.ITEMTYPE = 1; }, 53, ""},
      {"item-type word", [](auto& r) { r.ITEMTYPE = 2; }, 52, "防水袋"},
      {"item type out of range", [](auto& r) { r.ITEMTYPE = 7; }, 52, ""},
      {"pay tick", [](auto& r) { r.PAYWAY = 1; }, 81, "√"},
      {"receiver name limit 62 bytes", [](auto& r) { std::memset(r.RNAME, 'a', 63); }, 8, std::string(62, 'a')},
      {"a character GBK lacks", [](auto& r) { store::setText(r.RADDR, std::string_view("Hauptstra&#223;e 1")); }, 10,
       "Hauptstraße 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    store::ShipmentRecord r = baseRecord();
    c.set(r);
    // Each case starts from a fresh base record, so no change leaks into the next case.
    EXPECT_EQ(tableOf(r)[c.index], c.expected);
  }
}

// An override is a line of the form word=value, and it takes effect only when the value is shorter
// than 16 bytes.
TEST(ValueTable, TemplateOverridesTheWordsOnlyWhenShort) {
  TemplateDefinition d(TemplateKind::Waybill, "T");
  d.parse(gbk("文件=DOC\n包裹=" + std::string(16, 'P') + "\n现付=CASH\n"), "xls");
  store::ShipmentRecord r = baseRecord();
  // The base ITEMTYPE of 0 selects the document word, which DOC replaces.
  EXPECT_EQ(tableOf(r, &d)[52], "DOC");
  r.ITEMTYPE = 1;
  EXPECT_EQ(tableOf(r, &d)[52], "包裹");  // a value of 16 bytes does not override
  // Only payment 1 is overridden, so payment 2 keeps its built-in word.
  EXPECT_EQ(paymentWord(&d, 1), "CASH");
  EXPECT_EQ(paymentWord(&d, 2), "到付");
  // paymentName takes no template, so it ignores any override.
  EXPECT_EQ(paymentName(1), "现付");  // the settings' names are not overridden

  // A list line that merely starts with the word ("包裹√=F11") is no override, even before one.
  TemplateDefinition listed(TemplateKind::Waybill, "T");
  // Lines between the list markers are not read as overrides, while the later line with a space
  // before '=' still is one.
  listed.parse(gbk("<列表定义开始>\n包裹√=F11\n现付√=D13\n<列表定义结束>\n现付 =CASH\n"), "xls");
  EXPECT_EQ(itemTypeWord(&listed, 1), "包裹");
  EXPECT_EQ(paymentWord(&listed, 1), "CASH");
}

TEST(ValueTable, DestinationValuesAndZone) {
  auto data = std::make_shared<server::BaseData>();
  server::Destination tokyo{};
  tokyo.sequence = 1;
  std::strcpy(tokyo.chineseName, gbk("日本").c_str());
  std::strcpy(tokyo.englishName, "JAPAN");
  std::strcpy(tokyo.code, "JP01");
  std::strcpy(tokyo.scanCode, "NRT");
  std::strcpy(tokyo.countryCode, "JP");
  std::strcpy(tokyo.threeLetterCode, "JPN");
  tokyo.defaultZone = 4;
  data->setDestinations({tokyo});
  server::ExpressKind zoned;
  zoned.code = "EX";
  zoned.name = gbk("特快");
  zoned.hasDestinationList = true;
  // The kind's list is read as tab-separated name and zone pairs, so this destination gets zone 7.
  zoned.destinationList = gbk("日本\t7\t");
  server::ExpressKind plain;
  plain.code = "PL";
  plain.name = gbk("普通");
  data->mutableKinds() = {zoned, plain};
  PrintContext context;
  context.baseData = data;

  store::ShipmentRecord r = baseRecord();
  store::setText(r.DES, gbk("日本"));
  store::setText(r.EMSKIND, gbk("特快"));
  DestinationValues v = destinationValues(context, r);
  EXPECT_TRUE(v.found);
  EXPECT_EQ(v.code, "JP01");
  EXPECT_EQ(v.english, "JAPAN");
  EXPECT_EQ(v.scanCode, "NRT");
  EXPECT_EQ(v.twoLetter, "JP");
  EXPECT_EQ(v.threeLetter, "JPN");
  // The zone comes from the kind's list, not from the destination's default of 4.
  EXPECT_EQ(v.zone, 7);
  EXPECT_EQ(expressKindCode(context, r), "EX");
  store::setText(r.EMSKIND, gbk("普通"));  // no list: the destination's default zone
  EXPECT_EQ(destinationValues(context, r).zone, 4);
  store::setText(r.DES, gbk("火星"));
  EXPECT_FALSE(destinationValues(context, r).found);
  // A context without base data gives empty values rather than failing.
  EXPECT_EQ(destinationValues(PrintContext{}, r).code, "");
}

// Lines hold at most 30 bytes. A line breaks at a space where it can, and otherwise at the 30-byte
// edge without splitting a double-byte character. Any text beyond the third line break is joined
// into the third line with spaces.
TEST(AddressLines, SplitRule) {
  const std::string forty = std::string(20, 'a') + " " + std::string(24, 'b');  // 45 bytes, space at 20
  // 29 ASCII bytes then a double-byte character across the 30-byte edge.
  const std::string edge = std::string(29, 'c') + gbk("中") + "dd";
  struct Case {
    const char* what;
    std::string address;
    std::array<std::string, 3> lines;
  } cases[] = {
      {"short", "12 Main St", {"12 Main St", "", ""}},
      {"space at byte 20", forty, {std::string(20, 'a'), std::string(24, 'b'), ""}},
      {"double-byte character kept whole", edge, {std::string(29, 'c'), "中dd", ""}},
      {"line feeds first", "one\r\ntwo\nthree\nfour", {"one", "two", "three four"}},
      {"normalised", "  a&amp;b   <b>c</b>  ", {"a&b c", "", ""}},
      {"three lines", std::string(30, 'x') + std::string(30, 'y') + "zz",
       {std::string(30, 'x'), std::string(30, 'y'), "zz"}},
      {"a leading space does not end the line", " " + std::string(35, 'q'),
       {std::string(29, 'q'), std::string(6, 'q'), ""}},
  };
  // Each case also shows the normalisation applied first: entities are decoded, tags removed, runs
  // of spaces collapsed and the ends trimmed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(addressLines(c.address), c.lines);
  }
}

TEST(TextHelpers, RegroupPostalCodeAndNames) {
  // Sizes are taken from the comma list in order, and what remains after the last size becomes one
  // more group: 15 digits split as 4, 4, 4 and then 3.
  EXPECT_EQ(regroup("123456789012345", "4,4,4"), "1234 5678 9012 345");
  // When the digits run out before the sizes do, no empty groups are added.
  EXPECT_EQ(regroup("12345678", "4,4,4"), "1234 5678");
  EXPECT_EQ(regroup("123456", ""), "123456");
  // The non-numeric size is passed over, so 2 takes the first two digits and the rest follows.
  EXPECT_EQ(regroup("123456", "x,2"), "12 3456");

  const std::pair<const char*, const char*> postal[] = {
      {"sw1a 1aa", "SW1A1AA"},   // a space after 4 characters is skipped
      {"100-0001", "100"},       // '-' ends the code
      {" 12345", ""},            // a space before anything was copied ends it
      {"12345 678", "12345"},    // a space after 5 characters ends it
      {"1234567890123456789", "123456789012345"},
  };
  // The result is also uppercased and capped at 15 characters, so 19 digits keep their first 15.
  for (const auto& [in, out] : postal) EXPECT_EQ(postalCodeOf(in), out) << in;

  // In these cases each dot, slash, backslash, tab, colon and asterisk becomes an underscore, as
  // does a leading dash. An empty name becomes "_", and Chinese characters are kept.
  const std::pair<std::string, std::string> names[] = {
      {"ORV123", "ORV123"}, {"../x", "___x"},  {"a/b\\c", "a_b_c"}, {"..", "__"},
      {"", "_"},            {"-rf", "_rf"},    {"a\tb:c*", "a_b_c_"}, {"面单", "面单"},
  };
  for (const auto& [in, out] : names) EXPECT_EQ(safeFileName(in), out) << in;

  EXPECT_TRUE(isPlainFileName("ABCD"));
  // Empty names, dot names and any name with a path separator are rejected.
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b"}) EXPECT_FALSE(isPlainFileName(bad)) << bad;
  // A space follows every character, the last one included, and a multi-byte character stays
  // whole.
  EXPECT_EQ(spacedOut("A1中"), "A 1 中 ");
}

TEST(Blocks, PlaceholdersTrimAndGuards) {
  store::ShipmentRecord r = baseRecord();
  store::setText(r.SNAME, std::string_view("Li Lei"));
  store::setText(r.SPHONE, std::string_view("13800001111"));
  store::setText(r.SUNIT, std::string_view(""));
  const ValueTable t = tableOf(r);
  // The phone is guarded in the table but goes into the block without the apostrophe.
  EXPECT_EQ(t[3], "'13800001111");
  // Template lines are trimmed and the blank lines at the ends are dropped. Placeholders take
  // their values without the guard. The empty unit leaves an empty middle line, and lines are
  // joined with LF.
  EXPECT_EQ(senderBlock("\r\n [发件人]\r\n[单位]\r\n[电话] \r\n", t), "Li Lei\n\n13800001111");
  EXPECT_EQ(senderBlock("", t), "");
}

TEST(QrText, Placeholders) {
  PrintConsignment c;
  c.record = baseRecord();
  store::setText(c.record.RNAME, std::string_view("Bob"));
  c.record.WEIGHT = 2.5;
  c.record.ITEM = 3;
  c.record.ITEMTYPE = 1;
  c.record.PAYWAY = 2;
  c.record.GOODST = 1.5;
  c.record.GOODSC = 0.25;
  c.record.GPRICE = 1234;
  // Every placeholder is filled where it stands, so the repeated number appears twice.
  const std::string text =
      qrText("[运单号]|[收件人]|[重量]|[件数]|[类型]|[付款方式]|[代收货款]|[代收货款返回]|[物品单价]|[备注]|[目的地编码]"
             "|[运单号]",
             c, PrintContext{});
  // Weight has three decimals and no unit, and GPRICE 1234 gives 12.34. The empty remark and the
  // destination code, which an empty context cannot provide, give empty fields.
  EXPECT_EQ(text, "ORV00012345|Bob|2.500|3|包裹|到付|1.50|0.25|12.34|||ORV00012345");
}

TEST(RouteString, EmptyPlaceholdersAreRemoved) {
  TemplateDefinition d(TemplateKind::Waybill, "T");
  d.parse(gbk("路由组成定义=[内单号]-[转单号]-[收件邮编]\n"), "xls");
  store::ShipmentRecord r = baseRecord();
  store::setText(r.RPOST, std::string_view("sw1a 1aa"));
  // The empty transfer number vanishes but its dashes stay, and the postal code is normalised as
  // postalCodeOf does it.
  EXPECT_EQ(routeString(d, r), "ORV00012345--SW1A1AA");
  TemplateDefinition none(TemplateKind::Waybill, "T");
  none.parse("", "xls");
  // With no route definition key the route is empty.
  EXPECT_EQ(routeString(none, r), "");
}

TEST(BarcodeKeys, FamilyKeysAndDefaults) {
  TemplateDefinition d(TemplateKind::Waybill, "T");
  d.parse(gbk("内单条码方向=1\n内单条码宽=240\n内单条码像素宽=30\n内单条码像素高=60\n内单条码上横线=2\n"
              "内单条码掩码=ABC\n内单条码宽2=40\n内单条码像素宽2=200\n条码位图放大倍数=3\n条码不要字符=1\n"),
          "xls");
  // Keys are the family prefix followed by the suffix. The magnification and the readable-text key
  // carry no family prefix.
  const BarcodeKeys first = barcodeKeys(d, "内单条码", "");
  EXPECT_EQ(first.style.direction, 1);
  EXPECT_EQ(first.displaySize, 240);
  // A pixel width below 50 (here 30) is replaced by the default of 150.
  EXPECT_EQ(first.style.pixelWidth, 150);  // below 50: the default
  EXPECT_EQ(first.style.barHeight, 60);
  EXPECT_EQ(first.style.topRule, 2);
  // An absent bottom-rule key gives 0.
  EXPECT_EQ(first.style.bottomRule, 0);
  EXPECT_EQ(first.style.mask, "ABC");
  EXPECT_EQ(first.style.magnification, 3);
  EXPECT_FALSE(first.style.humanReadable);
  const BarcodeKeys second = barcodeKeys(d, "内单条码", "2");
  // A display width below 50 (here 40) gives -1, which means the barcode keeps its own size.
  EXPECT_EQ(second.displaySize, -1);  // 40 is below 50: own size
  EXPECT_EQ(second.style.pixelWidth, 200);
  // The fourth argument replaces the default pixel width when the key is absent.
  EXPECT_EQ(barcodeKeys(d, "目的地扫描码", "", 100).style.pixelWidth, 100);
}

}  // namespace
}  // namespace orvane::print
