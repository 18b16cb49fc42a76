#include "store/goods_dictionary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

namespace orvane::store {
namespace {

// GBK names (bytes, so the sources need no GBK).
const std::string kShirt = "\xB3\xC4\xC9\xC0";         // "shirt", two characters
const std::string kCotton = "\xC3\xDE";                // "cotton"
const std::string kSilk = "\xCB\xBF";                  // "silk"
const std::string kShoe = "\xD0\xAC";                  // "shoe"
const std::string kPhoneCase = "\xCA\xD6\xBB\xFA\xBF\xC7";  // "phone case"
const std::string kBattery = "\xB5\xE7\xB3\xD8";       // "battery"
const std::string kLace = "\xD0\xAC\xB4\xF8";          // "shoelace"
// Characters whose trail byte is an ASCII letter or a backslash.
const std::string kTrailJ = "\x81\x4A";
const std::string kTrailBackslash = "\x81\x5C";

struct Row {
  std::int32_t id;
  std::string code, chinese, english;
};

const std::vector<Row> kRows = {
    {1, "S001", kShirt, "Shirt"},
    {2, "S002", kCotton, "Cotton"},
    {3, "S003", kSilk, "Silk"},
    {4, "S004", kShoe, "Shoes"},
    {5, "S005", kPhoneCase, "Phone Case"},
    {6, "B006", kBattery, "Lithium Battery"},
    {7, "X1", kTrailJ, "Upper"},
    {8, "X2", kTrailBackslash, "Ride"},
    {9, "S009", kLace, ""},                 // no English name
    {10, "Z010", "Shoes", "Footwear"},      // an English word among the Chinese names
    {11, "S011", "", "Smart Phone Case"},   // no Chinese name
    {12, "ABCDEFGHIJKLMNOP", "", "Full"},   // code fills its field, no terminator
};

void putField(std::string& rec, std::size_t offset, std::size_t size, const std::string& text) {
  std::memcpy(rec.data() + offset, text.data(), std::min(size, text.size()));
}

std::string dictionaryFile(const std::vector<Row>& rows, std::size_t trailing = 0) {
  std::string bytes = "hdr\x01\x02\x03\x04\x05";  // header content is not interpreted
  for (const Row& r : rows) {
    std::string rec(276, '\0');
    std::memcpy(rec.data(), &r.id, 4);
    putField(rec, 4, 16, r.code);
    putField(rec, 20, 128, r.chinese);
    putField(rec, 148, 128, r.english);
    bytes += rec;
  }
  return bytes + std::string(trailing, 'z');
}

std::vector<std::int32_t> ids(const std::vector<GoodsDictionary::Entry>& entries) {
  std::vector<std::int32_t> out;
  for (const auto& e : entries) out.push_back(e.id);
  return out;
}

class GoodsDictionaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeFile(dir / GoodsDictionary::kFileName, dictionaryFile(kRows, 200));
    ASSERT_TRUE(dict.load(dir / GoodsDictionary::kFileName));
  }
  test::TempDir dir;
  GoodsDictionary dict;
};

TEST_F(GoodsDictionaryTest, LoadsWholeEntriesAndIgnoresPartialTail) {
  ASSERT_EQ(dict.size(), kRows.size());
  EXPECT_EQ(dict.entries()[4].english, "Phone Case");
  EXPECT_EQ(dict.entries()[11].code, "ABCDEFGHIJKLMNOP");

  GoodsDictionary other;
  EXPECT_FALSE(other.load(dir / "missing.dat"));
  EXPECT_TRUE(other.empty());
  test::writeFile(dir / "tiny.dat", "1234567");
  EXPECT_FALSE(other.load(dir / "tiny.dat"));
  test::writeFile(dir / "header.dat", dictionaryFile({}, 275));
  EXPECT_TRUE(other.load(dir / "header.dat"));
  EXPECT_TRUE(other.empty());
  EXPECT_EQ(other.translate("Silk", false), "Silk");
  EXPECT_TRUE(other.suggestions("S").empty());

  // Loading again replaces the contents; a failed load leaves nothing behind.
  ASSERT_TRUE(other.load(dir / GoodsDictionary::kFileName));
  EXPECT_EQ(other.size(), kRows.size());
  EXPECT_FALSE(other.load(dir / "missing.dat"));
  EXPECT_TRUE(other.empty());
  EXPECT_EQ(other.findByCode("S001"), nullptr);
}

TEST_F(GoodsDictionaryTest, WholeNameLookupsFoldAsciiOnly) {
  struct Case {
    const char* what;
    const GoodsDictionary::Entry* found;
    std::int32_t expectedId;  // 0: not found
  };
  const Case cases[] = {
      {"code, other case", dict.findByCode("s003"), 3},
      {"full-width code", dict.findByCode("abcdefghijklmnop"), 12},
      {"english, upper case", dict.findByEnglish("PHONE CASE"), 5},
      {"chinese", dict.findByChinese(kShirt), 1},
      {"prefix is not a whole name", dict.findByEnglish("Phone"), 0},
      {"trailing space", dict.findByEnglish("Silk "), 0},
      {"empty never matches an empty name", dict.findByEnglish(""), 0},
      {"empty chinese", dict.findByChinese(""), 0},
      {"trail byte J", dict.findByChinese(kTrailJ), 7},
      {"trail byte j is another character", dict.findByChinese("\x81\x6A"), 0},
      {"trail byte backslash", dict.findByChinese(kTrailBackslash), 8},
      {"backslash | 0x20 is another character", dict.findByChinese("\x81\x7C"), 0},
  };
  for (const Case& c : cases) {
    if (c.expectedId == 0) {
      EXPECT_EQ(c.found, nullptr) << c.what;
    } else {
      ASSERT_NE(c.found, nullptr) << c.what;
      EXPECT_EQ(c.found->id, c.expectedId) << c.what;
    }
  }
}

TEST_F(GoodsDictionaryTest, Translate) {
  struct Case {
    std::string text;
    bool toEnglish;
    std::string expected;
  };
  const Case cases[] = {
      {kShirt, true, "Shirt"},
      {"shirt", false, kShirt},
      {"Phone Case", false, kPhoneCase},                // whole text before words
      {"Cotton Shirt(red, large)", false, kCotton + " " + kShirt},  // cut before "(", comma inside dropped
      {kShirt + "(" + kCotton + ")", true, "Shirt"},
      {"Cotton(x", false, "Cotton(x"},                  // no closing parenthesis: nothing cut
      {"(gift)", false, ""},
      {"silk, Cotton,wool", false, kSilk + "," + kCotton + ",wool"},  // comma wins over spaces
      {"Phone Case,Silk", false, kPhoneCase + "," + kSilk},
      {"Silk   shoes", false, kSilk + " " + kShoe},     // spaces leading a word are dropped
      {",,Silk", false, ",," + kSilk},                  // empty words stay empty
      {"Silk ", false, kSilk + " "},
      {kShirt + " " + kSilk, true, "Shirt Silk"},
      {kLace, true, kLace},                             // entry without English: kept
      {kShirt + kSilk, true, kShirt + kSilk},           // no separator: one unknown word
      {kTrailJ, true, "Upper"},
      {"\x81\x6A", true, "\x81\x6A"},
      {"Unknown thing", true, "Unknown thing"},
      {"", true, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(dict.translate(c.text, c.toEnglish), c.expected) << c.text;
}

TEST_F(GoodsDictionaryTest, CodeOfLooksAtChineseNamesFirst) {
  EXPECT_EQ(dict.codeOf(kShirt), "S001");
  EXPECT_EQ(dict.codeOf("cotton"), "S002");
  EXPECT_EQ(dict.codeOf("SHOES"), "Z010");  // a Chinese name "Shoes" beats the English one
  EXPECT_EQ(dict.codeOf("Footwear"), "Z010");
  EXPECT_EQ(dict.codeOf("Wool"), "");
  EXPECT_EQ(dict.codeOf(""), "");
}

TEST_F(GoodsDictionaryTest, Suggestions) {
  struct Case {
    std::string typed;
    std::vector<std::int32_t> expected;
  };
  const Case cases[] = {
      {"s0", {1, 2, 3, 4}},                 // code prefix, at most four, in code order
      {"S01", {11}},
      {"b", {6}},
      {"Lithium b", {6}},                   // longer than 7 bytes: English prefix
      {"Phone Ca", {5}},                    // 8 bytes: English prefix only
      {"Phone C", {5, 11}},                 // 7 bytes: no code starts so; English contains
      {"CASE", {5, 11}},                    // fallback: English contains, case ignored
      {kShoe, {4, 9}},                      // Chinese prefix
      {"\xC9\xC0", {1}},                    // fallback: Chinese contains
      {"\xC4\xC9", {}},                     // bytes across two characters are no character
      {"J", {}},                            // a trail byte 'J' is not the letter J
      {"j", {}},
      {"\\", {}},                           // nor a trail byte 0x5C a backslash
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(dict.suggestions(c.typed)), c.expected) << c.typed;
}

}  // namespace
}  // namespace orvane::store
