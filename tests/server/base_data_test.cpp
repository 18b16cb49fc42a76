// The reference data: the cache file loader, the lookups and suggestions, the kinds'
// destination lists, the destination pick, and reloads while other threads read.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base_data_fixture.h"
#include "server/base_data.h"

namespace orvane::server {
namespace {

using namespace fixture;
using orvane::test::TempDir;
using orvane::test::writeFile;

std::string chineseOf(const Destination* d) { return d ? std::string(d->chinese()) : "<none>"; }

std::vector<std::string> names(const std::vector<const Destination*>& list) {
    std::vector<std::string> out;
    for (const Destination* d : list) out.push_back(std::string(d->chinese()));
    return out;
}

std::vector<std::string> gbkList(std::initializer_list<const char16_t*> texts) {
    std::vector<std::string> out;
    for (const char16_t* t : texts) out.push_back(g(t));
    return out;
}

// ---- loader ----

TEST(BaseDataLoader, VolumetricLetter) {
    const std::pair<char, int> cases[] = {{'D', 5}, {'T', 3}, {'E', 8}, {'X', 6}, {'d', 6}, {'\n', 6}};
    for (const auto& [letter, divisor] : cases) {
        auto data = parseBaseData(plainText(letter, {{"EMS", u"特快"}}, {}, false, {}), nullptr, {});
        EXPECT_EQ(data->volumetricDivisor(), divisor) << letter;
        bool known = letter == 'D' || letter == 'T' || letter == 'E';
        EXPECT_EQ(data->volumetricLetter(), known ? letter : 0);
    }
}

TEST(BaseDataLoader, KindSectionEdgeCases) {
    const std::string place = placeLine({"0,1", "BJ", "S", "100000", u"北京", "Beijing", "", ""}, false);
    struct Case {
        const char* name;
        std::string kindsBody;  // between "\nEMB\n" and "\nEME\n"
        std::vector<std::string> codes;
    };
    const Case cases[] = {
        {"two kinds", "A\tAlpha\nB\tBeta\n", {"A", "B"}},
        {"a line without a tab ends the list", "A\tAlpha\nBROKEN\nC\tGamma\n", {"A"}},
        {"an empty line ends the list", "A\tAlpha\n\nC\tGamma\n", {"A"}},
        {"the last line needs a line feed of its own", "A\tAlpha\nB\tBeta", {"A"}},
        {"one line without its own line feed gives no kind", "A\tAlpha", {}},
        {"CR at the line end is dropped", "A\tAlpha\r\n", {"A"}},
        // Too long for the fields: left out, the list goes on.
        {"a 16-byte code is left out", "0123456789ABCDEF\tLong\nB\tBeta\n", {"B"}},
        {"a 15-byte code and name fit", "0123456789ABCDE\t0123456789ABCDE\n", {"0123456789ABCDE"}},
        {"a 16-byte name is left out", "A\t0123456789ABCDEF\nB\tBeta\n", {"B"}},
        {"empty code or name is left out", "\tNoCode\nA\t\nB\tBeta\n", {"B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "VD\nEMB\n" + c.kindsBody + "\nEME\n\nGPB\n" + place + "\nGPE\n";
        auto data = parseBaseData(text, nullptr, {});
        std::vector<std::string> codes;
        for (const ExpressKind& k : data->kinds()) codes.push_back(k.code);
        EXPECT_EQ(codes, c.codes);
        // Destinations are read only after at least one kind.
        EXPECT_EQ(data->destinations().size(), c.codes.empty() ? 0u : 1u);
        EXPECT_EQ(data->offeredKinds().size(), c.codes.size());
    }
    auto data = parseBaseData("VD\nEMB\nA\tAlpha\n\nEME\n", nullptr, {});
    ASSERT_EQ(data->kinds().size(), 1u);
    EXPECT_EQ(data->kinds()[0].name, "Alpha");
}

TEST(BaseDataLoader, DestinationLines) {
    const Place tokyo{"2,15", "TYO", "SCAN1", "1000001", u"日本东京", "Tokyo", "JP", "JPN"};
    // Versioned: the two codes; unversioned: the rest after the Chinese name is the English name.
    auto v = parseBaseData(plainText('D', {{"EMS", u"特快"}}, {tokyo}, true, {}), nullptr, {});
    ASSERT_EQ(v->destinations().size(), 1u);
    const Destination& d = v->destinations()[0];
    EXPECT_EQ(d.sequence, 1);
    EXPECT_EQ(d.languageClass, 2);
    EXPECT_EQ(d.defaultZone, 15);
    EXPECT_EQ(d.codeText(), "TYO");
    EXPECT_EQ(d.scanCodeText(), "SCAN1");
    EXPECT_EQ(d.postcodeText(), "1000001");
    EXPECT_EQ(d.chinese(), g(u"日本东京"));
    EXPECT_EQ(d.english(), "Tokyo");
    EXPECT_EQ(d.country(), "JP");
    EXPECT_EQ(d.threeLetter(), "JPN");

    std::string unversioned = "VD\nEMB\nE\tEms\n\nEME\n\nGPB\n2,15\tTYO\tS\t100\t" + g(u"日本东京") +
                              "\tTokyo\tJP\tJPN\n\nGPE\n";
    auto u = parseBaseData(unversioned, nullptr, {});
    ASSERT_EQ(u->destinations().size(), 1u);
    EXPECT_EQ(u->destinations()[0].english(), "Tokyo\tJP\tJPN");
    EXPECT_EQ(u->destinations()[0].country(), "");
    EXPECT_EQ(u->destinations()[0].threeLetter(), "");

    // "VERSION:0" is read as a version line of an unversioned file.
    auto zero = parseBaseData("VD\nEMB\nE\tEms\n\nEME\n\nGPB\nVERSION:0\n0\tA\tS\tP\t" + g(u"北京") +
                                  "\tPeking\tCN\tCHN\n\nGPE\n",
                              nullptr, {});
    ASSERT_EQ(zero->destinations().size(), 1u);
    EXPECT_EQ(zero->destinations()[0].english(), "Peking\tCN\tCHN");

    // Zone from the third character of the first column; a short column has zone 0.
    struct Column {
        const char* first;
        int language, zone;
    };
    for (const Column& c : {Column{"1", 1, 0}, Column{"0,12", 0, 12}, Column{"2 7x", 2, 7}, Column{"x", 0, 0},
                            Column{"1,999", 1, 255}}) {
        std::string text = "VD\nEMB\nE\tEms\n\nEME\n\nGPB\n" + std::string(c.first) + "\tA\tS\tP\tC\tE\n\nGPE\n";
        auto data = parseBaseData(text, nullptr, {});
        ASSERT_EQ(data->destinations().size(), 1u) << c.first;
        EXPECT_EQ(data->destinations()[0].languageClass, c.language) << c.first;
        EXPECT_EQ(data->destinations()[0].defaultZone, c.zone) << c.first;
    }

    // A line with fewer columns ends the list; values longer than their fields are cut at a
    // whole character.
    const std::string longName = g(std::u16string(20, u'长'));  // 40 bytes
    std::string text = "VD\nEMB\nE\tEms\n\nEME\n\nGPB\nVERSION:1\n0\tA\tS\tP\t" + longName +
                       "\tE\tCN\tCHN\n0\tB\tS\tP\tshort\tE\tCN\n0\tC\tS\tP\tafter\tE\tCN\tCHN\n\nGPE\n";
    auto cut = parseBaseData(text, nullptr, {});
    ASSERT_EQ(cut->destinations().size(), 1u);
    EXPECT_EQ(cut->destinations()[0].chinese(), g(std::u16string(15, u'长'))) << "30 of 31 bytes: whole characters";
}

TEST(BaseDataLoader, DestinationLists) {
    // The line feed that begins the closing marker ends the last list line; an empty line
    // before a code is skipped; unknown codes are skipped.
    std::string text = "VD\nEMB\nA\tAlpha\nB\tBeta\nC\tGamma\n\nEME\n\nGPB\n\nGPE\n\nEPB\n" "A\n" + g(u"日本\t3\t北京") +
                       "\n\nX\nnowhere\nB\n" + g(u"印度") + "\nC\n" + g(u"香港") + "\nEPE\n";
    auto data = parseBaseData(text, nullptr, {});
    ASSERT_EQ(data->kinds().size(), 3u);
    EXPECT_EQ(data->kindByCode("A")->destinationList, g(u"日本\t3\t北京\t"));
    EXPECT_EQ(data->kindByCode("B")->destinationList, g(u"印度\t"));
    EXPECT_EQ(data->kindByCode("C")->destinationList, g(u"香港\t"));
    EXPECT_TRUE(data->kindByCode("C")->hasDestinationList);

    // Without the closing marker no list is read; a kind without a list serves nothing.
    auto open = parseBaseData("VD\nEMB\nA\tAlpha\n\nEME\n\nGPB\n\nGPE\n\nEPB\nA\nlist\n", nullptr, {});
    EXPECT_FALSE(open->kindByCode("A")->hasDestinationList);
    // Without a destination section neither destinations nor lists are read.
    auto noPlaces = parseBaseData("VD\nEMB\nA\tAlpha\n\nEME\n\nEPB\nA\nlist\nEPE\n", nullptr, {});
    EXPECT_FALSE(noPlaces->kindByCode("A")->hasDestinationList);
}

TEST(BaseDataLoader, MissingSectionsKeepWhatThePreviousDataHeld) {
    auto previous = standardData();
    // No kinds section: nothing changes but the volumetric letter.
    auto noKinds = parseBaseData("VT\nGPB\n\nGPE\n", previous, {});
    EXPECT_EQ(noKinds->kinds().size(), 2u);
    EXPECT_EQ(noKinds->destinations().size(), previous->destinations().size());
    EXPECT_EQ(noKinds->volumetricLetter(), 'T');
    // A kinds section without kinds clears the kinds and keeps the destinations.
    auto emptyKinds = parseBaseData("VD\nEMB\nEME\n", previous, {});
    EXPECT_TRUE(emptyKinds->kinds().empty());
    EXPECT_EQ(emptyKinds->destinations().size(), previous->destinations().size());
    EXPECT_NE(emptyKinds->destinationByName(g(u"北京")), nullptr) << "views come along with the copy";
    // Kinds without a destination section clear the destinations.
    auto kindsOnly = parseBaseData("VD\nEMB\nA\tAlpha\n\nEME\n", previous, {});
    EXPECT_EQ(kindsOnly->kinds().size(), 1u);
    EXPECT_TRUE(kindsOnly->destinations().empty());
    EXPECT_EQ(kindsOnly->destinationByName(g(u"北京")), nullptr);
    // The previous snapshot itself is never changed.
    EXPECT_EQ(previous->kinds().size(), 2u);
}

TEST(BaseDataLoader, DefinitionsHookRunsAfterTheKindsBeforeTheDestinations) {
    int calls = 0;
    auto hook = [&](BaseData& data) {
        ++calls;
        EXPECT_EQ(data.kinds().size(), 2u);
        EXPECT_TRUE(data.destinations().empty());
        data.mutableKinds()[1].listOrder = 7;
        data.setOfferedKinds({1});
    };
    auto data = parseBaseData(plainText('D', {{"EMS", u"特快"}, {"DHL", u"敦豪"}}, standardPlaces(), true,
                                        {{"DHL", u"日本"}}),
                              nullptr, hook);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(data->kinds()[1].listOrder, 7);
    EXPECT_EQ(data->offeredKinds(), std::vector<std::size_t>{1});
    EXPECT_EQ(data->destinations().size(), standardPlaces().size());
    EXPECT_TRUE(kindServesDestination(*data->kindByCode("DHL"), g(u"日本")));

    parseBaseData("VD\nEMB\nEME\n", nullptr, hook);
    EXPECT_EQ(calls, 1) << "no kinds, no definitions";
}

TEST(BaseDataFile, ScrambledFileRoundTripAndMissingFile) {
    TempDir home;
    const std::string path = home / "0.dat";
    const std::string plain = plainText('E', {{"EMS", u"特快"}}, standardPlaces(), true, {{"EMS", u"日本\t3"}});
    writeFile(path, scrambled(plain));
    EXPECT_EQ(orvane::test::readFile(path).find("EMB"), std::string::npos) << "the file is not plain text";
    EXPECT_EQ(unscrambleCache(orvane::test::readFile(path)), plain);

    BaseDataStore store;
    store.reload(path, {});
    auto data = store.current();
    EXPECT_EQ(data->volumetricLetter(), 'E');
    EXPECT_EQ(data->destinations().size(), standardPlaces().size());
    EXPECT_EQ(kindZone(*data->kindByCode("EMS"), g(u"日本")), 3);

    // A missing file leaves the published data as it was.
    store.reload(home / "missing.dat", {});
    EXPECT_EQ(store.current(), data);
    BaseDataStore fresh;
    fresh.reload(home / "missing.dat", {});
    EXPECT_TRUE(fresh.current()->kinds().empty());

    // Unscrambling stops at the first 0 byte of the file.
    std::string cut = scrambled(plain);
    cut.insert(cut.find(scrambled("\nEME\n")), 1, '\0');
    writeFile(path, cut);
    BaseDataStore partial;
    partial.reload(path, {});
    EXPECT_TRUE(partial.current()->kinds().empty()) << "the kinds' end marker lies after the 0 byte";
}

// ---- lookups ----

TEST(BaseDataLookup, KindsAreByteExactInFileOrder) {
    auto data = parseBaseData(
        plainText('D', {{"EMS", u"特快"}, {"ems", u"特快"}, {"UPS", u"Ups"}}, {}, false, {}), nullptr, {});
    EXPECT_EQ(data->kindByName(g(u"特快"))->code, "EMS") << "first match wins";
    EXPECT_EQ(data->kindByCode("ems")->code, "ems");
    EXPECT_EQ(data->kindByName("ups"), nullptr);
    EXPECT_EQ(data->kindByCode("DHL"), nullptr);
}

TEST(BaseDataLookup, ExactLookupsSearchTheWayTheViewsAreSorted) {
    // Codes in no-case order a1 B2 c3 D4 e5: a byte-order search for "D4" would turn left at
    // "c3" and miss it.
    std::vector<Place> places;
    for (const char* code : {"e5", "c3", "a1", "D4", "B2"})
        places.push_back({"2,1", code, "S", "", u"地" + std::u16string(1, char16_t(code[0])), code, "", ""});
    places.push_back({"2,1", "d4", "S", "", u"另", "other", "", ""});
    auto data = parseBaseData(plainText('D', {{"X", u"x"}}, places, false, {}), nullptr, {});
    for (const char* code : {"a1", "B2", "c3", "D4", "e5", "d4"}) {
        const Destination* d = data->destinationByCode(code);
        ASSERT_NE(d, nullptr) << code;
        EXPECT_EQ(d->codeText(), code) << "byte-exact within the equal run";
    }
    EXPECT_EQ(data->destinationByCode("A1"), nullptr);
    EXPECT_EQ(data->destinationByCode(""), nullptr);
    EXPECT_EQ(data->destinationByEnglishName("C3")->codeText(), "c3") << "English names ignore case";
    EXPECT_EQ(data->destinationByEnglishName("OTHER")->chinese(), g(u"另"));
    EXPECT_EQ(data->destinationByName(g(u"地D")), data->destinationByCode("D4"));
    EXPECT_EQ(data->destinationByName(g(u"地d")), nullptr);
}

TEST(BaseDataLookup, FindDestination) {
    auto data = standardData();
    struct Case {
        std::u16string text;
        const char16_t* expected;  // nullptr: nothing
    };
    const Case cases[] = {
        {u"", nullptr},
        {u"北京", u"北京"},
        // Short names for longer ones, even when another name containing them sorts first.
        {u"鞍山", u"辽宁鞍山"},
        // Names inside other names count only as a whole.
        {u"印度", u"印度"},
        {u"刚果", nullptr},
        {u"朝鲜", nullptr},
        // The shortest of the names beginning with the text.
        {u"内蒙", u"内蒙古包头"},
        {u"内蒙古", u"内蒙古包头"},
        // Short texts: the first name in Chinese-name order that contains it.
        {u"大连", u"大连港"},
        {u"a", nullptr},
        // Six bytes or more with several matches: nothing below 8 bytes ...
        {u"黑龙江", nullptr},
        // ... one match is the result ...
        {u"哈尔滨", u"黑龙江哈尔滨"},
        // ... from 8 bytes on the name that equals the text after a two-character province.
        {u"江苏苏州", u"中国江苏苏州"},
        {u"不存在的地方", nullptr},
    };
    for (const Case& c : cases) {
        const Destination* d = data->findDestination(g(c.text));
        EXPECT_EQ(chineseOf(d), c.expected ? g(c.expected) : "<none>") << util::utf16ToUtf8(c.text);
    }

    // Without "印度" the text finds nothing rather than "印度尼西亚"; "鞍山" without "辽宁鞍山"
    // falls back to the general rule.
    std::vector<Place> places = standardPlaces();
    std::erase_if(places, [](const Place& p) { return p.chinese == u"印度" || p.chinese == u"辽宁鞍山"; });
    places.push_back({"0,1", "NMG", "S", "", u"内蒙古", "Inner Mongolia", "CN", "CHN"});
    places.push_back({"0,1", "B3", "S", "", u"北京3区", "B3", "CN", "CHN"});
    places.push_back({"0,1", "S3", "S", "", u"上海3区", "S3", "CN", "CHN"});
    auto other = parseBaseData(plainText('D', {{"EMS", u"特快"}}, places, true, {}), nullptr, {});
    EXPECT_EQ(other->findDestination(g(u"印度")), nullptr);
    EXPECT_EQ(chineseOf(other->findDestination(g(u"鞍山"))), g(u"鞍山港"));
    EXPECT_EQ(chineseOf(other->findDestination(g(u"内蒙"))), g(u"内蒙古"));
    EXPECT_EQ(chineseOf(other->findDestination(g(u"3区"))), g(u"北京3区")) << "a three-byte text";
}

TEST(BaseDataLookup, AnyNameAndEnglishText) {
    auto data = standardData();
    EXPECT_EQ(chineseOf(data->findDestinationByAnyName("japan")), g(u"日本"));
    EXPECT_EQ(chineseOf(data->findDestinationByAnyName(g(u"香港"))), g(u"香港"));
    EXPECT_EQ(chineseOf(data->findDestinationByAnyName("NY")), g(u"美国纽约"));
    EXPECT_EQ(chineseOf(data->findDestinationByAnyName("zealand")), g(u"新西兰"));
    EXPECT_EQ(data->findDestinationByAnyName(""), nullptr);
    // English text: the first in Chinese-name order ("Anshan Port" sorts after "Anshan" in
    // English, but 鞍山港 comes first by Chinese name).
    EXPECT_EQ(chineseOf(data->destinationByEnglishText("ANSHAN")), g(u"鞍山港"));
    EXPECT_EQ(data->destinationByEnglishText(""), nullptr);

    // Double-byte characters are units: a byte pair across two characters does not match.
    std::vector<Place> places = {{"2,1", "X", "S", "", u"甲", util::utf16ToGbk(u"中文"), "", ""}};
    auto mixed = parseBaseData(plainText('D', {{"E", u"e"}}, places, false, {}), nullptr, {});
    EXPECT_EQ(mixed->destinationByEnglishText("\xD0\xCE"), nullptr);
    EXPECT_NE(mixed->destinationByEnglishText(g(u"文")), nullptr);
}

TEST(BaseDataSuggestions, InputClassesChooseTheView) {
    auto data = standardData();
    struct Case {
        std::string text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // Four digits and more: postcodes (10000x...), then the following postcodes.
        {"1000", gbkList({u"北京", u"日本", u"美国纽约", u"辽宁沈阳", u"辽宁鞍山"})},
        // Three digits: destination codes; no code begins with "100", so names containing it.
        {"100", {}},
        // Letters without a blank: codes (JP, NM, NY, NZ, SY), ASCII case ignored.
        {"jp", gbkList({u"日本", u"内蒙古呼和浩特", u"美国纽约", u"新西兰", u"辽宁沈阳"})},
        // Two words: English names (New York, New Zealand, Shenyang, Suzhou, Suzhou Park).
        {"new y", gbkList({u"美国纽约", u"新西兰", u"辽宁沈阳", u"中国江苏苏州", u"江苏苏州工业园"})},
        // Double-byte first byte: Chinese names in GBK order, then whatever follows them.
        {g(u"辽宁"), gbkList({u"辽宁鞍山", u"辽宁大连", u"辽宁沈阳", u"美国纽约", u"民主刚果"})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names(data->destinationSuggestions(c.text)), c.expected) << c.text;
    }
}

TEST(BaseDataSuggestions, FallbackRanksCitiesAfterAProvinceFirst) {
    std::vector<Place> places = {
        {"0,1", "A", "S", "", u"大鞍山港", "", "", ""},       // contains the text
        {"0,1", "B", "S", "", u"辽宁鞍山", "", "", ""},       // after a two-character province
        {"0,1", "C", "S", "", u"黑龙江鞍山", "", "", ""},     // after a three-character province
        {"2,1", "D", "S", "", u"外国", "Anshan Town", "", ""}, // English name contains it (no case)
    };
    auto data = parseBaseData(plainText('D', {{"E", u"e"}}, places, false, {}), nullptr, {});
    EXPECT_EQ(names(data->destinationSuggestions(g(u"鞍山"))),
              gbkList({u"黑龙江鞍山", u"辽宁鞍山", u"大鞍山港"}));
    EXPECT_EQ(names(data->destinationSuggestions("anshan t")), gbkList({u"外国"}));

    // The scan stops at the fifth match, so a ranked name further on is never seen.
    std::vector<Place> many;
    for (char16_t c : std::u16string(u"甲乙丙丁戊己庚"))
        many.push_back({"0,1", "K" + std::to_string(many.size()), "S", "", std::u16string(1, c) + u"山区", "", "", ""});
    many.push_back({"0,1", "Z", "S", "", u"辽宁山", "", "", ""});
    auto crowd = parseBaseData(plainText('D', {{"E", u"e"}}, many, false, {}), nullptr, {});
    EXPECT_EQ(names(crowd->destinationSuggestions(g(u"山"))), gbkList({u"甲山区", u"乙山区", u"丙山区", u"丁山区", u"戊山区"}));

    // Each new match of a rank pushes the earlier one of that rank to the front of the list.
    std::vector<Place> ranks = {
        {"0,1", "A", "S", "", u"河北山", "", "", ""},
        {"0,1", "B", "S", "", u"内蒙古山", "", "", ""},
        {"0,1", "C", "S", "", u"陕西山", "", "", ""},
        {"0,1", "D", "S", "", u"黑龙江山", "", "", ""},
    };
    auto ranked = parseBaseData(plainText('D', {{"E", u"e"}}, ranks, false, {}), nullptr, {});
    EXPECT_EQ(names(ranked->destinationSuggestions(g(u"山"))),
              gbkList({u"黑龙江山", u"陕西山", u"内蒙古山", u"河北山"}));
}

// ---- kind lists and zones ----

TEST(BaseDataKindLists, WholeItemsAndZones) {
    auto data = standardData();
    const ExpressKind& ems = *data->kindByCode("EMS");
    const ExpressKind& dhl = *data->kindByCode("DHL");
    struct Case {
        std::u16string destination;
        bool served;
        int zone;
    };
    const Case cases[] = {
        {u"民主刚果", true, 3}, {u"刚果", false, -1},  {u"日本", true, -1},  {u"北京", true, 12},
        {u"印度", true, -1},    {u"本", false, -1},    {u"", false, -1},     {u"3", true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(util::utf16ToUtf8(c.destination));
        EXPECT_EQ(kindServesDestination(ems, g(c.destination)), c.served);
        EXPECT_EQ(kindZone(ems, g(c.destination)), c.zone);
        EXPECT_FALSE(kindServesDestination(dhl, g(c.destination))) << "no list serves nothing";
        EXPECT_EQ(kindZone(dhl, g(c.destination)), -1);
    }
}

// ---- destination pick ----

TEST(BaseDataPick, FollowsTheReferenceDataRule) {
    const std::vector<std::string> provinces = gbkList({u"", u"北京", u"辽宁", u"内蒙古"});
    auto data = standardData();
    struct Case {
        const char16_t* destination;
        std::string country;
        std::optional<std::string> province, city, postcode;
        int language;
    };
    const Case cases[] = {
        {u"辽宁鞍山", g(u"中国"), g(u"辽宁"), g(u"鞍山"), std::string("114000"), 0},
        {u"北京", g(u"中国"), g(u"北京"), g(u"北京"), std::string("100000"), 0},
        {u"内蒙古包头", g(u"中国"), g(u"内蒙古"), g(u"包头"), std::string("014000"), 0},
        // Country code HK with language class 1: China, no province matches, both kept.
        {u"香港", g(u"中国"), std::nullopt, std::nullopt, std::nullopt, 1},
        {u"日本", "Japan", std::string(), std::string(), std::string("1000001"), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(util::utf16ToUtf8(c.destination));
        const Destination* d = data->destinationByName(g(c.destination));
        ASSERT_NE(d, nullptr);
        DestinationPick pick = pickDestination(*d, provinces);
        EXPECT_EQ(pick.country, c.country);
        EXPECT_EQ(pick.province, c.province);
        EXPECT_EQ(pick.city, c.city);
        EXPECT_EQ(pick.postcode, c.postcode);
        EXPECT_EQ(pick.languageClass, c.language);
    }
    // A Chinese-speaking destination without a country code (unversioned data) is foreign.
    Destination macau{};
    macau.languageClass = 1;
    util::copyGbkField(macau.chineseName, sizeof macau.chineseName, g(u"澳门"));
    util::copyGbkField(macau.englishName, sizeof macau.englishName, "Macau");
    DestinationPick pick = pickDestination(macau, provinces);
    EXPECT_EQ(pick.country, "Macau");
    EXPECT_EQ(pick.province, std::string());
}

// ---- snapshots ----

TEST(BaseDataStore, ReloadWhileOtherThreadsRead) {
    TempDir home;
    const std::string a = home / "a.dat";
    const std::string b = home / "b.dat";
    writeFile(a, scrambled(plainText('D', {{"EMS", u"特快"}, {"DHL", u"敦豪"}}, standardPlaces(), true,
                                     {{"EMS", u"日本\t3"}})));
    const std::vector<Place> all = standardPlaces();
    std::vector<Place> few(all.begin(), all.begin() + 3);
    writeFile(b, scrambled(plainText('T', {{"UPS", u"联合"}}, few, false, {{"UPS", u"辽宁沈阳"}})));

    BaseDataStore store;
    store.reload(a, {});
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::atomic<int> inconsistent{0};
    auto reader = [&] {
        while (!stop) {
            auto data = store.current();
            // Every snapshot is whole: its letter, kinds and destinations belong together.
            const bool first = data->volumetricLetter() == 'D';
            if (data->kinds().size() != (first ? 2u : 1u) ||
                data->destinations().size() != (first ? standardPlaces().size() : 3u))
                ++inconsistent;
            const Destination* d = data->destinationByName(g(first ? u"北京" : u"辽宁鞍山"));
            if (d == nullptr || data->destinationSuggestions(g(u"辽")).empty()) ++inconsistent;
            ++reads;
        }
    };
    std::thread r1(reader), r2(reader);
    for (int i = 0; i < 200; ++i) store.reload(i % 2 ? a : b, {});
    while (reads < 1000) std::this_thread::yield();
    stop = true;
    r1.join();
    r2.join();
    EXPECT_EQ(inconsistent, 0);
}

}  // namespace
}  // namespace orvane::server
