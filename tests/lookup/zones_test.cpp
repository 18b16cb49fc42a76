// Zip zones and the sorting grid: zone files as the server sends them, postcode lookups, zone
// letters, their application to consignments in real tables, and the grid's city rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lookup/zones.h"
#include "print/sheet_grid.h"
#include "store/tables.h"
#include "test_support.h"
#include "util/encoding.h"
#include "util/gbk_bytes.h"

namespace orvane::lookup {
namespace {

// Turns UTF-16 text into the GBK bytes that zone files are read as.
std::string g(std::u16string_view s) { return util::utf16ToGbk(s); }

// The text starts with a description line, then the [定义开始] start marker, the 类型 type key and the
// 快递类别 kind key. The kind is followed by blanks and a '#' comment, which must be stripped for
// expressKind to read "UPS". Extra keys come before the zones.
std::u16string zoneFile(std::u16string_view type, std::u16string_view kind, std::u16string_view zones,
                        std::u16string_view extra = u"") {
  return std::u16string(u"说明\r\n[定义开始]\r\n类型=") + std::u16string(type) + u"\r\n快递类别=" + std::u16string(kind) +
         u"  # 注释\r\n" + std::u16string(extra) + std::u16string(zones);
}

// Zone 1's list mixes a blank, a line break, a hyphen and lowercase letters, which are normalised
// when read.
constexpr std::u16string_view kTwoZones =
    u"<第1区定义开始>,10001, 10002,\r\n12-345,ab12<第1区定义结束>\r\n<第2区定义开始>,20001,20002<第2区定义结束>\r\n";

TEST(ZoneFileTest, DefinitionsAreTakenOrRefusedByTheirTexts) {
  struct Case {
    const char* name;
    std::u16string text;
    ZoneParse result;
    std::size_t zones;
  };
  // Only the type words 报价 (price) and 分拣 (sorting) are taken. A refused definition keeps no
  // lists. Markers are accepted with or without 开始/结束.
  const std::vector<Case> cases = {
      {"price", zoneFile(u"报价", u"UPS", kTwoZones), ZoneParse::Ok, 2},
      {"sorting", zoneFile(u"分拣", u"UPS", kTwoZones), ZoneParse::Ok, 2},
      {"other type word", zoneFile(u"报关", u"UPS", kTwoZones), ZoneParse::BadType, 0},
      {"no kind", zoneFile(u"报价", u"", kTwoZones), ZoneParse::NoKind, 0},
      {"no start", u"类型=报价\r\n快递类别=UPS\r\n", ZoneParse::NoStart, 0},
      // The zones end at the first list shorter than 6 characters: zone 2 and after are lost.
      {"short list", zoneFile(u"报价", u"UPS", u"<第1区定义>,10001,<第1区定义>\r\n<第2区定义>,1<第2区定义>"
                                             u"<第3区定义>,30001,30002<第3区定义>"),
       ZoneParse::Ok, 1},
      // A zone with no ',' of its own does not borrow the next zone's list.
      {"comma past the marker", zoneFile(u"报价", u"UPS", u"<第1区定义开始>10001<第1区定义结束>,20001,20002"),
       ZoneParse::Ok, 0},
      {"missing closing marker", zoneFile(u"报价", u"UPS", u"<第1区定义开始>,10001,10002,10003"), ZoneParse::Ok, 0},
  };
  // A fresh definition for each case, so that lists.size() counts only what that text gave.
  for (const Case& c : cases) {
    ZoneDefinition d;
    EXPECT_EQ(parseZoneDefinition(g(c.text), d), c.result) << c.name;
    EXPECT_EQ(d.lists.size(), c.zones) << c.name;
  }
}

// 邮编找不到时的分区 sets defaultZone, 备用1数字 sets writeNumber and 备用2字母 sets writeLetters, each read as a
// number.
TEST(ZoneFileTest, ListsAreNormalisedAndKeysRead) {
  ZoneDefinition d;
  ASSERT_EQ(parseZoneDefinition(g(zoneFile(u"分拣", u"UPS", kTwoZones,
                                           u"邮编找不到时的分区=7\r\n备用1数字=1\r\n备用2字母=0\r\n")),
                                d),
            ZoneParse::Ok);
  EXPECT_EQ(d.kind, ZoneKind::Sorting);
  EXPECT_EQ(d.expressKind, "UPS");
  EXPECT_EQ(d.defaultZone, 7);
  EXPECT_TRUE(d.writeNumber);
  EXPECT_FALSE(d.writeLetters);
  ASSERT_EQ(d.lists.size(), 2u);
  // Each list starts and ends with a comma. Blanks, line breaks and hyphens are dropped and
  // letters are made upper case ("12-345,ab12" becomes "12345,AB12").
  EXPECT_EQ(d.lists[0], ",10001,10002,12345,AB12,");
  EXPECT_EQ(d.lists[1], ",20001,20002,");
}

// A postcode is normalised like the lists before it is searched, and only whole listed entries
// match.
TEST(ZoneLookupTest, PostcodesAreNormalisedBeforeTheListsAreSearched) {
  ZoneBook zones;
  ZoneDefinition d;
  ASSERT_EQ(parseZoneDefinition(g(zoneFile(u"报价", u"UPS", kTwoZones)), d), ZoneParse::Ok);
  ASSERT_TRUE(zones.add(d));
  // A second price definition of the same kind is refused.
  EXPECT_FALSE(zones.add(d)) << "a second price definition of the kind";
  EXPECT_EQ(zones.priceZone("12-345", "UPS"), 1);
  EXPECT_EQ(zones.priceZone("ab 12", "UPS"), 1);
  EXPECT_EQ(zones.priceZone("20002", "UPS"), 2);
  EXPECT_EQ(zones.priceZone("2000", "UPS"), -1) << "part of a listed postcode is not listed";
  // A postcode that normalises to nothing gives 0, while an unlisted postcode or an unknown kind
  // gives -1.
  EXPECT_EQ(zones.priceZone(" - ", "UPS"), 0);
  EXPECT_EQ(zones.priceZone("10001", "DHL"), -1);
}

// Letters count from A as 1, with no zero digit: 27 is AA, 53 is BA, and 256 = 9×26+22 is IV. Zero
// and negative zones give an empty string.
TEST(ZoneLookupTest, ZoneLetters) {
  const std::vector<std::pair<int, const char*>> cases = {{1, "A"},   {26, "Z"},  {27, "AA"}, {52, "AZ"},
                                                          {53, "BA"}, {256, "IV"}, {0, ""},   {-1, ""}};
  for (const auto& [zone, letters] : cases) EXPECT_EQ(zoneLetters(zone), letters) << zone;
}

class ZoneFilesTest : public ::testing::Test {
 protected:
  // Writes the text as GBK into the fixture's own temporary directory.
  void write(const std::string& name, std::u16string_view text) { test::writeFile(dir / name, g(text)); }
  test::TempDir dir;
};

// Each series is read from number 0 up to the first missing file, so file 5 after the gap is never
// read and TNT is not loaded. The duplicate UPS sorting file and the refused file are skipped
// without ending the series.
TEST_F(ZoneFilesTest, SeriesEndAtTheFirstMissingFileAndRefusedFilesAreSkipped) {
  write("Zip_Choice_Zone_0.txt", zoneFile(u"分拣", u"UPS", kTwoZones, u"备用1数字=1\r\n备用2字母=1\r\n"));
  write("Zip_Choice_Zone_1.txt", zoneFile(u"分拣", u"UPS", u"<第1区定义>,99999,<第1区定义>"));  // duplicate
  write("Zip_Choice_Zone_2.txt", zoneFile(u"其他", u"DHL", kTwoZones));                      // refused
  write("Zip_Choice_Zone_3.txt", zoneFile(u"分拣", u"EMS", kTwoZones));
  write("Zip_Choice_Zone_5.txt", zoneFile(u"分拣", u"TNT", kTwoZones));  // after the gap
  write("Zip_Price_Zone_0.txt", zoneFile(u"报价", u"UPS",
                                         u"<第1区定义>,20001,20002<第1区定义><第2区定义>,10001,10002<第2区定义>"));
  ZoneBook zones;
  // Three are taken: UPS sorting, EMS sorting and UPS price.
  EXPECT_EQ(zones.loadFiles(dir.path()), 3);
  EXPECT_TRUE(zones.hasSorting("EMS"));
  EXPECT_FALSE(zones.hasSorting("TNT"));
  EXPECT_FALSE(zones.hasSorting("DHL"));
  std::string number, letters;
  // 20001 is in sorting zone 2, giving the letters "B", while the number comes from the price
  // file, which puts 20001 in zone 1.
  EXPECT_TRUE(zones.sortingZone("20001", "UPS", number, letters));
  EXPECT_EQ(number, "1") << "the price zone of the same postcode";
  EXPECT_EQ(letters, "B");
  EXPECT_EQ(zones.sortingZoneNumber("99999", "UPS"), -1) << "the duplicate definition was not taken";
}

// 20002 is in sorting zone 2 and price zone 1, giving BY1 "1" and BY2 "B". 10001 is in sorting
// zone 1 with no price zone, so BY1 keeps "9" and BY2 gets "A". Records with no postcode, with a
// kind that has no sorting zones, or with an unlisted postcode are left unchanged.
TEST_F(ZoneFilesTest, ApplyingWritesOnlyChangedNonEmptyValuesAndSaves) {
  write("Zip_Choice_Zone_0.txt", zoneFile(u"分拣", u"UPS", kTwoZones, u"备用1数字=1\r\n备用2字母=1\r\n"));
  write("Zip_Price_Zone_0.txt", zoneFile(u"报价", u"UPS", u"<第1区定义>,20001,20002<第1区定义>"));
  ZoneBook zones;
  ASSERT_EQ(zones.loadFiles(dir.path()), 2);

  store::Tables tables;
  // openTable gives a negative value on failure; the tables' lock is set before records are
  // appended and zones applied.
  ASSERT_GE(tables.shipments.openTable(dir / "recinput.dat"), 0);
  tables.lock.set();
  struct Row {
    const char* kind;
    const char* post;
    const char* by1;
    const char* by2;
  };
  // 1: zone 2 with price zone 1; 2: already right; 3: zone 1 without a price zone (BY1 kept);
  // 4: no postcode; 5: a kind without sorting zones; 6: an unlisted postcode.
  const std::vector<Row> rows = {{"UPS", "20002", "", "old"}, {"UPS", "20001", "1", "B"}, {"UPS", "10001", "9", ""},
                                 {"UPS", "", "", ""},         {"DHL", "20001", "", ""},  {"UPS", "55555", "x", "y"}};
  std::vector<std::int32_t> ids;
  for (const Row& row : rows) {
    store::ShipmentRecord r{};
    store::setText(r.EMSKIND, std::string_view(row.kind));
    store::setText(r.RPOST, std::string_view(row.post));
    store::setText(r.BY1, std::string_view(row.by1));
    store::setText(r.BY2, std::string_view(row.by2));
    ASSERT_GT(tables.shipments.append(r), 0);
    // append fills r.id, the key that applyZones is given.
    ids.push_back(r.id);
  }
  // applyZones gives 1 when a record changed, 0 when it already held the values, and -1 for an id
  // it cannot find.
  EXPECT_EQ(applyZones(zones, tables, ids[0]), 1);
  EXPECT_EQ(applyZones(zones, tables, ids[1]), 0);
  EXPECT_EQ(applyZones(zones, tables, 999999), -1);
  // Records 1 and 2 are already up to date, so only record 3 counts.
  EXPECT_EQ(applyZonesToAll(zones, tables), 1) << "only the third record still changes";

  // Reads a record's fixed-size text field through a member pointer, up to the field's own size.
  auto field = [&](int index, auto member) {
    const store::ShipmentRecord* r = tables.shipments.at(index);
    return std::string(util::fieldText(r->*member, sizeof(r->*member)));
  };
  const std::vector<std::pair<std::string, std::string>> expected = {{"1", "B"}, {"1", "B"}, {"9", "A"},
                                                                     {"", ""},   {"", ""},   {"x", "y"}};
  for (int i = 0; i < static_cast<int>(expected.size()); ++i) {
    EXPECT_EQ(field(i, &store::ShipmentRecord::BY1), expected[i].first) << i;
    EXPECT_EQ(field(i, &store::ShipmentRecord::BY2), expected[i].second) << i;
  }
}

// ---- Sorting grid ------------------------------------------------------------------------------

print::SheetGrid gridSheet() {
  // Columns are used as follows: 2 holds the slot, 4 the country, and 5 and 6 optional city
  // prefixes. An empty city leaves its cell unset.
  print::SheetGrid sheet;
  auto row = [&](int r, print::CellValue slot, const char* country, const char* city1 = "", const char* city2 = "") {
    sheet.set(r, 2, std::move(slot));
    sheet.set(r, 4, print::CellValue::ofText(country));
    if (*city1) sheet.set(r, 5, print::CellValue::ofText(city1));
    if (*city2) sheet.set(r, 6, print::CellValue::ofText(city2));
  };
  // Its slot is text that is not a number, so the heading row gives no slot.
  row(1, print::CellValue::ofText("格口"), "国家");  // the heading row
  row(2, print::CellValue::ofNumber(3), "美国");
  // This row adds two city rules for slot 4, while row 2, without cities, gives 美国 its country
  // slot 3.
  row(3, print::CellValue::ofNumber(4), "美国", "New York", "Boston");
  row(4, print::CellValue::ofNumber(-1), "日本");                  // not a slot
  row(5, print::CellValue::ofText("x"), "德国");                   // not a number
  row(6, print::CellValue::ofNumber(8), "法");                     // country too short
  // The text "9" is taken as slot 9. The one-letter city is too short to be a rule, but the
  // country slot stays.
  row(7, print::CellValue::ofText("9"), "英国", "L");              // city prefix too short
  // finish is called after the last set and before the sheet is loaded.
  sheet.finish();
  return sheet;
}

TEST(SortingGridTest, CityRulesRefineTheCountrySlot) {
  SortingGrid grid;
  ASSERT_TRUE(grid.load(gridSheet()));
  // Three slots (美国 3, 美国 4, 英国 9) and two city rules (New York, Boston); the rows for -1, "x" and
  // the one-character country give nothing.
  EXPECT_EQ(grid.gridSlots().size(), 3u);
  EXPECT_EQ(grid.cityRules().size(), 2u);
  struct Case {
    std::u16string dest;
    const char* city;
    int slot;
  };
  // City rules match as prefixes without regard to case; a city with no rule, or an empty city,
  // falls back to the country slot.
  const std::vector<Case> cases = {
      {u"美国", "NEW YORK CITY", 4},  // a rule, without regard to case
      {u"美国", "boston", 4},
      {u"美国", "Chicago", 3},        // no rule: the country's slot
      {u"美国", "", 3},
      {u"英国", "London", 9},
      {u"日本", "Tokyo", -1},
      {u"法", "", -1},
  };
  for (const Case& c : cases) {
    store::ShipmentRecord r{};
    store::setText(r.DES, std::string_view(g(c.dest)));
    store::setText(r.RCITY, std::string_view(c.city));
    store::setText(r.CRESERVE, std::string_view("keep"));
    // When a slot is found it is written into CRESERVE as decimal text; on -1 the field keeps
    // "keep".
    EXPECT_EQ(gridSlotFor(grid, r), c.slot) << c.city;
    EXPECT_EQ(util::fieldText(r.CRESERVE, sizeof r.CRESERVE), c.slot < 0 ? "keep" : std::to_string(c.slot)) << c.city;
  }
}

// A missing file and a file that is not a workbook both fail, and neither leaves the grid loaded.
TEST(SortingGridTest, AMissingWorkbookLeavesTheGridEmpty) {
  test::TempDir dir;
  SortingGrid grid;
  EXPECT_FALSE(grid.load(dir / kGridFileName));
  test::writeFile(dir / kGridFileName, "not a workbook");
  EXPECT_FALSE(grid.load(dir / kGridFileName));
  EXPECT_FALSE(grid.loaded());
}

}  // namespace
}  // namespace orvane::lookup
