// The Japanese address book and the world city list, made with the converter's functions and
// read back; damaged files must leave the list absent.
#include <gtest/gtest.h>

#include <cstring>

#include "lookup/address_book.h"
#include "util/encoding.h"
#include "util/utf.h"

namespace orvane::lookup {
namespace {

std::string gbk(std::u16string_view text) { return util::utf16ToGbk(text); }

// Two prefectures; Sapporo's postcode 0600000 has three towns; the second prefecture's English
// name is longer than 30 bytes and its city holds hyphens.
constexpr char kJapanCsv[] =
    "postcode,pref,city,town,pref_en,city_en,town_en\n"
    "060-0041,北海道,札幌市中央区,以下に掲載がない場合,Hokkaido,Sapporo-shi Chuo-ku,Ikanikeisaiganaibaai\n"
    "0600042,北海道,札幌市中央区,大通西,Hokkaido,Sapporo-shi Chuo-ku,Odori-nishi\n"
    "0600000,北海道,札幌市中央区,北一条西,Hokkaido,Sapporo-shi Chuo-ku,Kita 1-jo-nishi\n"
    "0600000,北海道,札幌市中央区,南一条西,Hokkaido,Sapporo-shi Chuo-ku,Minami 1-jo-nishi\n"
    "1000001,東京都千代田区丸の内一丁目二丁目三丁目,千代田区,千代田,Tokyo-to Chiyoda-ku Marunouchi Itchome,Chiyoda-ku,Chiyoda\n";

std::string japanFile() {
    std::vector<JapanAddressRow> rows;
    std::string error;
    EXPECT_TRUE(parseJapanAddressCsv(kJapanCsv, rows, error)) << error;
    std::string bytes = buildJapanAddressFile(rows, error);
    EXPECT_FALSE(bytes.empty()) << error;
    return bytes;
}

void putInt32(std::string& bytes, std::size_t at, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFFu);
}

TEST(JapanAddressBook, ConvertedFileGivesTheFormsFieldsInBothLanguages) {
    JapanAddressBook book;
    ASSERT_TRUE(book.loadBytes(japanFile()));
    ASSERT_EQ(book.prefectures().size(), 2u);
    ASSERT_EQ(book.cities().size(), 2u);
    ASSERT_EQ(book.postcodes().size(), 5u);

    // Entries of a city are sorted by postcode; the first of the three 0600000 towns is found.
    const int first = book.findPostcode(600000);
    ASSERT_EQ(first, 0);
    EXPECT_EQ(book.postcodes()[1].n, 600000);
    EXPECT_EQ(book.postcodes()[2].n, 600041);  // a hyphen in the CSV's postcode is dropped
    EXPECT_EQ(book.postcodes()[3].n, 600042);
    EXPECT_EQ(book.findPostcode(9999999), -1);
    EXPECT_EQ(book.citiesOf(0), std::make_pair(0, 1));
    EXPECT_EQ(book.postcodesOf(0), std::make_pair(0, 4));

    const auto ja = book.addressFor(first, true);
    ASSERT_TRUE(ja);
    EXPECT_EQ(ja->postcode, "0600000");
    EXPECT_EQ(ja->country, gbk(u"日本"));
    EXPECT_EQ(ja->province, gbk(u"北海道"));
    EXPECT_EQ(ja->city, gbk(u"札幌市中央区"));
    EXPECT_EQ(ja->address, gbk(u"北海道\r\n札幌市中央区\r\n北一条西"));

    // English: hyphens become blanks in the city field and the address's second line; the
    // town keeps its own.
    const auto en = book.addressFor(first, false);
    ASSERT_TRUE(en);
    EXPECT_EQ(en->country, "Japan");
    EXPECT_EQ(en->city, "Sapporo shi Chuo ku");
    EXPECT_EQ(en->address, "Hokkaido\r\nSapporo shi Chuo ku\r\nKita 1-jo-nishi");

    // A province over 30 bytes is cut there (on a whole character); the address keeps it.
    const auto tokyoEn = book.addressFor(4, false);
    ASSERT_TRUE(tokyoEn);
    EXPECT_EQ(tokyoEn->province, std::string("Tokyo-to Chiyoda-ku Marunouchi Itchome").substr(0, 30));
    EXPECT_EQ(tokyoEn->address.substr(0, 38), "Tokyo to Chiyoda ku Marunouchi Itchome");
    const auto tokyoJa = book.addressFor(4, true);
    ASSERT_TRUE(tokyoJa);
    EXPECT_EQ(tokyoJa->province, gbk(u"東京都千代田区丸の内一丁目二丁"));  // 15 characters, 30 bytes
    EXPECT_EQ(book.postcodes()[4].n, 1000001);

    // Indexes are bounded by what was loaded.
    EXPECT_FALSE(book.addressFor(5, true));
    EXPECT_FALSE(book.addressFor(-1, true));
    EXPECT_FALSE(book.addressFor(124329, true));
}

TEST(JapanAddressBook, DamagedFilesLeaveTheBookAbsent) {
    const std::string good = japanFile();
    // Layout: count 2 at 0, prefectures at 4, count 2 at 36, cities at 40, count 5 at 72,
    // postcodes at 76.
    struct Case {
        const char* what;
        void (*damage)(std::string&);
    } cases[] = {
        {"short file", [](std::string& b) { b.resize(b.size() - 1); }},
        {"no text blocks", [](std::string& b) { b.resize(200); }},
        {"prefectures over capacity", [](std::string& b) { putInt32(b, 0, 48); }},
        {"postcodes over capacity", [](std::string& b) { putInt32(b, 72, 124331); }},
        {"Japanese offset past its block", [](std::string& b) { putInt32(b, 76 + 8, static_cast<std::int32_t>(kJapaneseBlockSize)); }},
        {"English offset negative", [](std::string& b) { putInt32(b, 40 + 12, -1); }},
        {"city of an unknown prefecture", [](std::string& b) { b[40] = 7; }},
        {"postcode entry of an unknown city", [](std::string& b) { b[76 + 2] = 9; }},
        {"postcode entry in another prefecture than its city", [](std::string& b) { b[76] = 1; }},
        {"city whose first entry belongs elsewhere", [](std::string& b) { putInt32(b, 40 + 4, 4); }},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        c.damage(bytes);
        JapanAddressBook book;
        EXPECT_FALSE(book.loadBytes(bytes)) << c.what;
        EXPECT_FALSE(book.loaded()) << c.what;
        EXPECT_FALSE(book.addressFor(0, true)) << c.what;
    }
    JapanAddressBook missing;
    EXPECT_FALSE(missing.load("/nonexistent/addr_jp.dat"));
}

constexpr char kCityCsv[] =
    "country,zip_b,zip_e,city,ccd,nc\n"
    "US,10001,10299,New York,NY,US\n"
    "US,90001,90899,Los Angeles,CA,US\n"
    "US,07001,07099,Newark,NJ,US\n"
    "DE,10115,14199,Berlin,BE,DE\n"
    "DE,\"80331\",\"81929\",\"Munich, Bavaria\",BY,DE\n"
    "GB,N1,N22,London,LDN,GB\n";

WorldCityList cityList() {
    std::vector<CityRow> rows;
    std::string error;
    EXPECT_TRUE(parseCityCsv(kCityCsv, rows, error)) << error;
    WorldCityList list;
    EXPECT_TRUE(list.loadBytes(buildWorldCityFile(rows, error))) << error;
    return list;
}

TEST(WorldCityList, LookupsUseTheNameOrder) {
    const WorldCityList list = cityList();
    ASSERT_EQ(list.countries().size(), 3u);
    EXPECT_EQ(list.countries()[1].code, "DE");
    EXPECT_EQ(list.countries()[1].first, 3u);
    EXPECT_EQ(list.countries()[1].count, 2u);
    ASSERT_EQ(list.entries().size(), 6u);
    EXPECT_EQ(list.entries()[4].name, "MUNICH, BAVARIA");
    EXPECT_EQ(list.entries()[2].zipBegin, "07001");

    auto names = [&](const std::vector<int>& found) {
        std::vector<std::string> out;
        for (const int i : found) out.emplace_back(list.entries()[static_cast<std::size_t>(i)].name);
        return out;
    };
    // Name order, whatever the file order; the limit counts entries, not hits.
    EXPECT_EQ(names(list.searchCities("N", 10)),
              (std::vector<std::string>{"BERLIN", "LONDON", "LOS ANGELES", "MUNICH, BAVARIA", "NEW YORK", "NEWARK"}));
    EXPECT_EQ(names(list.searchCities("NEW", 1)), (std::vector<std::string>{"NEW YORK"}));
    EXPECT_EQ(names(list.searchCities("new", 5)), std::vector<std::string>{});  // exact bytes
    EXPECT_EQ(names(list.searchCities("ZURICH", 5)), std::vector<std::string>{});

    EXPECT_EQ(list.findCity("newark"), 2);
    EXPECT_EQ(list.findCity("Los Angeles"), 1);
    EXPECT_EQ(list.findCity("NEW"), -1);
    EXPECT_EQ(list.findCountry("GB"), 2);
}

TEST(WorldCityList, DamagedFilesLeaveTheListEmpty) {
    std::vector<CityRow> rows;
    std::string error;
    ASSERT_TRUE(parseCityCsv(kCityCsv, rows, error));
    const std::string good = buildWorldCityFile(rows, error);
    // The body behind the magic is substituted: damage is applied to a re-enciphered copy by
    // changing whole bytes, which is enough to break a count, a range or an offset.
    for (std::size_t cutTo : {std::size_t{3}, std::size_t{15}, good.size() - 1}) {
        WorldCityList list;
        EXPECT_FALSE(list.loadBytes(good.substr(0, cutTo))) << cutTo;
        EXPECT_TRUE(list.searchCities("N", 5).empty());
    }
    std::string wrongMagic = good;
    wrongMagic[0] = 'X';
    WorldCityList list;
    EXPECT_FALSE(list.loadBytes(wrongMagic));

    // More countries than the list holds.
    std::vector<CityRow> many;
    for (int i = 0; i < 105; ++i) many.push_back(CityRow{"C" + std::to_string(i), "1", "2", "X", "R", "C"});
    EXPECT_TRUE(buildWorldCityFile(many, error).empty());
}

}  // namespace
}  // namespace orvane::lookup
