/*
 * Builds plain reference-data texts in the sectioned layout the reference-data parser reads and
 * turns them into cache-file bytes. plainText writes the letter header and each section in a fixed
 * order, placeLine writes one destination row, and g turns every Chinese name into GBK on the way.
 * scrambled applies scrambleBytes to a copy, and standardPlaces and standardData give the
 * destination set and parsed data that most lookup tests share.
 */
#pragma once
// Builders for plain reference-data texts and cache files used by the reference-data tests.
#include <string>
#include <string_view>
#include <vector>

#include "server/base_data.h"
#include "test_support.h"
#include "util/encoding.h"

namespace orvane::server::fixture {

// Every Chinese text in these fixtures goes through this, so the texts carry GBK bytes.
inline std::string g(std::u16string_view text) { return util::utf16ToGbk(text); }

// One destination line: language class and zone ("0,3"), code, scan code, postcode, Chinese
// name (UTF-16), then the English name and, for versioned files, the two codes.
struct Place {
    std::string first;
    std::string code;
    std::string scan;
    std::string postcode;
    std::u16string chinese;
    std::string english;
    // `two` and `three` are written only for versioned texts, as the last two columns.
    std::string two;
    std::string three;
};

inline std::string placeLine(const Place& p, bool versioned) {
    // Fields are joined by tabs; for example the first standard place gives
    // "0,1\tSY\tS01\t110000\t" + g(name) + "\tShenyang", then "\tCN\tCHN" when versioned.
    std::string line = p.first + "\t" + p.code + "\t" + p.scan + "\t" + p.postcode + "\t" + g(p.chinese) + "\t" +
                       p.english;
    if (versioned) line += "\t" + p.two + "\t" + p.three;
    return line + "\n";
}

// A complete plain text: letter byte, kinds, destinations, destination lists, then 0x07.
inline std::string plainText(char letter, const std::vector<std::pair<std::string, std::u16string>>& kinds,
                             const std::vector<Place>& places, bool versioned,
                             const std::vector<std::pair<std::string, std::u16string>>& lists) {
    // The header is "V" plus the letter, for example "VD" for the standard data and "VT" for the
    // download test's old cache.
    std::string text = "V";
    text.push_back(letter);
    text += "\nEMB\n";
    for (const auto& [code, name] : kinds) text += code + "\t" + g(name) + "\n";
    // A blank line comes before each end marker; the kinds section is EMB…EME, destinations
    // GPB…GPE, with a "VERSION:2" line only for versioned texts.
    text += "\nEME\n\nGPB\n";
    if (versioned) text += "VERSION:2\n";
    for (const Place& p : places) text += placeLine(p, versioned);
    text += "\nGPE\n\nEPB\n";
    // Each destination list is a code line, a GBK list line and a blank line.
    for (const auto& [code, list] : lists) text += code + "\n" + g(list) + "\n\n";
    // The text always ends with the closing 0x07 byte; the download tests count it in the data
    // length and cut texts before it.
    text += "EPE\n\x07";
    return text;
}

// Takes its argument by value, so the caller's plain text is left unscrambled.
inline std::string scrambled(std::string bytes) {
    scrambleBytes(bytes.data(), bytes.size());
    return bytes;
}

// The places most lookup tests use.
inline std::vector<Place> standardPlaces() {
    return {
        {"0,1", "SY", "S01", "110000", u"辽宁沈阳", "Shenyang", "CN", "CHN"},
        {"0,2", "AS", "S02", "114000", u"辽宁鞍山", "Anshan", "CN", "CHN"},
        {"0,2", "ASG", "S03", "114100", u"鞍山港", "Anshan Port", "CN", "CHN"},
        {"0,1", "BJ", "S04", "100000", u"北京", "Beijing", "CN", "CHN"},
        {"0,3", "NM", "S05", "010000", u"内蒙古呼和浩特", "Hohhot", "CN", "CHN"},
        {"0,3", "BT", "S06", "014000", u"内蒙古包头", "Baotou", "CN", "CHN"},
        {"2,7", "IN", "S07", "", u"印度", "India", "IN", "IND"},
        {"2,7", "ID", "S08", "", u"印度尼西亚", "Indonesia", "ID", "IDN"},
        {"2,8", "CD", "S09", "", u"民主刚果", "Congo (Dem. Rep.)", "CD", "COD"},
        {"1,4", "HK", "S10", "", u"香港", "Hong Kong", "HK", "HKG"},
        {"2,5", "JP", "S11", "1000001", u"日本", "Japan", "JP", "JPN"},
        {"2,6", "NY", "S12", "10001", u"美国纽约", "New York", "US", "USA"},
        {"2,6", "NZ", "S13", "6011", u"新西兰", "New Zealand", "NZ", "NZL"},
        {"0,2", "SZ", "S14", "215000", u"江苏苏州工业园", "Suzhou Park", "CN", "CHN"},
        {"0,2", "SZ2", "S15", "215001", u"中国江苏苏州", "Suzhou", "CN", "CHN"},
        {"0,1", "DL", "S16", "116000", u"辽宁大连", "Dalian", "CN", "CHN"},
        {"0,1", "DLG", "S17", "116001", u"大连港", "Dalian Port", "CN", "CHN"},
        {"0,1", "HEB", "S18", "150000", u"黑龙江哈尔滨", "Harbin", "CN", "CHN"},
        {"0,1", "DQ", "S19", "163000", u"黑龙江大庆", "Daqing", "CN", "CHN"},
    };
}

inline std::shared_ptr<const BaseData> standardData() {
    // Parses a versioned text with the kinds EMS and DHL, all standard places and one EMS
    // destination list.
    return parseBaseData(plainText('D', {{"EMS", u"特快专递"}, {"DHL", u"敦豪"}}, standardPlaces(), true,
                                   {{"EMS", u"民主刚果\t3\t日本\t北京\t12\t印度\t0\t"}}),
                         nullptr, {});
}

}  // namespace orvane::server::fixture
