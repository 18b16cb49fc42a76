/*
 * Reads, checks and writes two substituted binary lookup files: a Japanese postcode book and a
 * world city list. Each loader decodes its text, checks every index and offset once against what
 * was read, and points string_views into its own NUL-ended copy of the text. Lookups therefore
 * index without further checks. The build functions write the same layouts from rows. They group
 * the rows so that the cities of a prefecture, the postcodes of a city and the entries of a
 * country lie next to each other, which the range lookups rely on.
 */
#include "lookup/address_book.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>

#include "util/encoding.h"
#include "util/file_io.h"
#include "util/gbk_bytes.h"

namespace orvane::lookup {
namespace {

// Both files keep their texts behind a byte substitution so that a stray editor or a search
// tool does not "fix" them. Each file has its own table; the tables are bijections of the
// byte values (an odd multiplier modulo 256), so every file the converter writes reads back.
struct Substitution {
    // encode maps a plain byte to its stored byte; decode is filled as its inverse in the same
    // loop.
    std::array<unsigned char, 256> encode{};
    std::array<unsigned char, 256> decode{};
    // Being constexpr, both tables are built at compile time.
    constexpr Substitution(unsigned multiplier, unsigned offset) {
        for (unsigned v = 0; v < 256; ++v) {
            const auto e = static_cast<unsigned char>((v * multiplier + offset) & 0xFFu);
            encode[v] = e;
            decode[e] = static_cast<unsigned char>(v);
        }
    }
};
// Used for the two text blocks of the Japanese file; its counts and records are stored plain.
constexpr Substitution kJapanCipher(167, 91);
// Used for everything in the city file after its four-byte magic.
constexpr Substitution kCityCipher(89, 37);

// Rewrites `size` bytes in place through `table`, so the same function encodes or decodes
// depending on the table passed.
void substitute(char* bytes, std::size_t size, const std::array<unsigned char, 256>& table) {
    // From the last byte to the first, as the file's readers always did; the order does not
    // change a plain substitution.
    for (std::size_t i = size; i-- > 0;) bytes[i] = static_cast<char>(table[static_cast<unsigned char>(bytes[i])]);
}

// Little-endian: byte at+3 is the most significant. The bytes 01 00 00 00 give 1, and FF FF FF FF
// gives -1. The caller must have checked that four bytes are there.
std::int32_t readInt32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return static_cast<std::int32_t>(v);
}
// Little-endian with a signed result: 01 00 gives 1, and FF FF gives -1.
std::int16_t readInt16(const std::string& bytes, std::size_t at) {
    const auto v = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                              (static_cast<unsigned char>(bytes[at + 1]) << 8));
    return static_cast<std::int16_t>(v);
}
// Keeps the low 32 bits, little-endian: -1 is written as FF FF FF FF.
void putInt32(std::string& out, std::int64_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFFu));
}
// Keeps the low 16 bits, low byte first.
void putInt16(std::string& out, int value) {
    const auto v = static_cast<std::uint16_t>(value);
    out.push_back(static_cast<char>(v & 0xFFu));
    out.push_back(static_cast<char>(v >> 8));
}

// The name at `offset` of a text block that ends with a NUL the loader added.
std::string_view nameAt(const std::string& block, std::size_t offset) {
    // The view reaches up to the first NUL from `offset` and stays valid only while `block` is not
    // changed.
    return std::string_view(block.c_str() + offset);
}

std::string gbk(std::u16string_view text) { return util::utf16ToGbk(text); }

// Used on prefecture and city names of English addresses: "Aichi-ken" becomes "Aichi ken".
std::string dashesToBlanks(std::string text) {
    // '-' (0x2D) is never a trail byte of a GBK character, so a plain replacement is safe.
    std::replace(text.begin(), text.end(), '-', ' ');
    return text;
}

// Keeps the prefix length util::gbkCutLength gives for kAddressPartCut.
std::string cut(std::string_view text) { return std::string(text.substr(0, util::gbkCutLength(text, kAddressPartCut))); }

// Adds a zero-terminated name to a text block; its offset, or -1 when the block is full.
std::int64_t addName(std::string& block, std::size_t capacity, std::map<std::string, std::int64_t>& known,
                     const std::string& name) {
    // Equal names share one offset and take no more room.
    if (auto it = known.find(name); it != known.end()) return it->second;
    // The +1 is the closing NUL. With capacity 10 and 6 bytes used, a 3-byte name just fits at
    // offset 6; a 4-byte one gives -1.
    if (block.size() + name.size() + 1 > capacity) return -1;
    const auto offset = static_cast<std::int64_t>(block.size());
    block += name;
    block.push_back('\0');
    known.emplace(name, offset);
    return offset;
}

}  // namespace

// ---- Japanese address book ------------------------------------------------------------------

void JapanAddressBook::clear() {
    // loaded_ goes false first, so addressFor answers nothing after any failed load.
    loaded_ = false;
    japaneseText_.clear();
    englishText_.clear();
    prefectures_.clear();
    cities_.clear();
    postcodes_.clear();
}

bool JapanAddressBook::load(const std::string& path) {
    std::string bytes;
    // The largest a valid file can be: three 4-byte counts, every record list at its capacity, and
    // both text blocks. The read is capped at that size.
    const std::size_t largest = 12 + kAddressRecordSize * (kMaxPrefectures + kMaxCities + kMaxPostcodeEntries) +
                                kJapaneseBlockSize + kEnglishBlockSize;
    if (util::readFileBytes(path, largest, bytes) != util::ReadOutcome::Read) {
        clear();
        return false;
    }
    return loadBytes(std::move(bytes));
}

bool JapanAddressBook::loadBytes(std::string bytes) {
    clear();
    std::size_t at = 0;
    // Sections in file order: prefectures, cities, postcodes, each a count followed by that many
    // records.
    std::vector<AddressEntry>* lists[] = {&prefectures_, &cities_, &postcodes_};
    const std::size_t capacities[] = {kMaxPrefectures, kMaxCities, kMaxPostcodeEntries};
    // Text offsets are held aside until the text blocks are loaded and checked.
    std::vector<std::array<std::int32_t, 2>> offsets[3];
    for (int kind = 0; kind < 3; ++kind) {
        if (bytes.size() < at + 4) return false;
        const std::int32_t count = readInt32(bytes, at);
        at += 4;
        // A negative count or one above the section's capacity rejects the file before any record
        // is read.
        if (count < 0 || static_cast<std::size_t>(count) > capacities[kind]) return false;
        if (bytes.size() < at + kAddressRecordSize * static_cast<std::size_t>(count)) return false;
        for (std::int32_t i = 0; i < count; ++i, at += kAddressRecordSize) {
            AddressEntry e;
            // A record holds a and b as int16 at 0 and 2, n as int32 at 4, and the Japanese and
            // English text offsets at 8 and 12.
            e.a = readInt16(bytes, at);
            e.b = readInt16(bytes, at + 2);
            e.n = readInt32(bytes, at + 4);
            lists[kind]->push_back(e);
            offsets[kind].push_back({readInt32(bytes, at + 8), readInt32(bytes, at + 12)});
        }
    }
    // The two blocks follow the records directly, each at its full fixed size; trailing bytes are
    // ignored.
    if (bytes.size() < at + kJapaneseBlockSize + kEnglishBlockSize) {
        clear();
        return false;
    }
    japaneseText_.assign(bytes, at, kJapaneseBlockSize);
    englishText_.assign(bytes, at + kJapaneseBlockSize, kEnglishBlockSize);
    // Only the text blocks are substituted; the records were read plain.
    substitute(japaneseText_.data(), japaneseText_.size(), kJapanCipher.decode);
    substitute(englishText_.data(), englishText_.size(), kJapanCipher.decode);

    const auto nPref = static_cast<int>(prefectures_.size());
    const auto nCity = static_cast<int>(cities_.size());
    const auto nPost = static_cast<int>(postcodes_.size());
    // Every index a lookup follows is checked here, once, against what was loaded.
    for (int i = 0; i < nPref; ++i) {
        const int first = prefectures_[static_cast<std::size_t>(i)].a;
        // A prefecture's `a` is its first city, which must name that prefecture back. Prefecture 2
        // with a = 5 needs cities_[5].a == 2, so every prefecture has at least one city.
        if (first < 0 || first >= nCity || cities_[static_cast<std::size_t>(first)].a != i) {
            clear();
            return false;
        }
    }
    for (int i = 0; i < nCity; ++i) {
        const AddressEntry& c = cities_[static_cast<std::size_t>(i)];
        // A city's `a` is its prefecture and its `n` is its first postcode, which must name that
        // city as its `b`.
        if (c.a < 0 || c.a >= nPref || c.n < 0 || c.n >= nPost || postcodes_[static_cast<std::size_t>(c.n)].b != i) {
            clear();
            return false;
        }
    }
    for (const AddressEntry& p : postcodes_) {
        // A postcode's `a` and `b` must be a prefecture and a city of that prefecture. Its `n`
        // must fit the seven digits addressFor prints.
        if (p.a < 0 || p.a >= nPref || p.b < 0 || p.b >= nCity || cities_[static_cast<std::size_t>(p.b)].a != p.a ||
            p.n < 0 || p.n > 9999999) {
            clear();
            return false;
        }
    }
    for (int kind = 0; kind < 3; ++kind) {
        for (std::size_t i = 0; i < offsets[kind].size(); ++i) {
            const auto [ja, en] = offsets[kind][i];
            // Only the start of each name is checked; the NUL added below ends any name that runs
            // to the block's end.
            if (ja < 0 || static_cast<std::size_t>(ja) >= kJapaneseBlockSize || en < 0 ||
                static_cast<std::size_t>(en) >= kEnglishBlockSize) {
                clear();
                return false;
            }
        }
    }
    // A name running to the end of its block still ends: the copies get a closing NUL.
    japaneseText_.push_back('\0');
    englishText_.push_back('\0');
    // The views are set only after the NULs are appended, since push_back may reallocate and move
    // the text the views would point into.
    for (int kind = 0; kind < 3; ++kind) {
        for (std::size_t i = 0; i < offsets[kind].size(); ++i) {
            (*lists[kind])[i].japanese = nameAt(japaneseText_, static_cast<std::size_t>(offsets[kind][i][0]));
            (*lists[kind])[i].english = nameAt(englishText_, static_cast<std::size_t>(offsets[kind][i][1]));
        }
    }
    // Set only after every check passed.
    loaded_ = true;
    return true;
}

// A linear scan that returns the first index with that number, or -1.
int JapanAddressBook::findPostcode(std::int32_t number) const {
    for (std::size_t i = 0; i < postcodes_.size(); ++i)
        if (postcodes_[i].n == number) return static_cast<int>(i);
    return -1;
}

// Half-open range [first, end): it scans forward from the prefecture's first city while cities
// name that prefecture. With first 5, cities 5 to 7 in prefecture 2 and city 8 in 3, it gives {5,
// 8}. An out-of-range prefecture gives the empty {0, 0}.
std::pair<int, int> JapanAddressBook::citiesOf(int prefecture) const {
    if (prefecture < 0 || static_cast<std::size_t>(prefecture) >= prefectures_.size()) return {0, 0};
    const int first = prefectures_[static_cast<std::size_t>(prefecture)].a;
    int end = first;
    while (static_cast<std::size_t>(end) < cities_.size() && cities_[static_cast<std::size_t>(end)].a == prefecture) ++end;
    return {first, end};
}

// Same scheme over postcodes: from the city's first postcode while entries name that city as `b`;
// {0, 0} for an out-of-range city.
std::pair<int, int> JapanAddressBook::postcodesOf(int city) const {
    if (city < 0 || static_cast<std::size_t>(city) >= cities_.size()) return {0, 0};
    const int first = cities_[static_cast<std::size_t>(city)].n;
    int end = first;
    while (static_cast<std::size_t>(end) < postcodes_.size() && postcodes_[static_cast<std::size_t>(end)].b == city) ++end;
    return {first, end};
}

std::optional<JapanAddress> JapanAddressBook::addressFor(int index, bool japanese) const {
    // The prefecture and city indices read below were checked by loadBytes, so only `index` needs
    // a test here.
    if (!loaded_ || index < 0 || static_cast<std::size_t>(index) >= postcodes_.size()) return std::nullopt;
    const AddressEntry& entry = postcodes_[static_cast<std::size_t>(index)];
    const AddressEntry& pref = prefectures_[static_cast<std::size_t>(entry.a)];
    const AddressEntry& city = cities_[static_cast<std::size_t>(entry.b)];
    JapanAddress out;
    char digits[16];
    // Zero-padded to seven digits: 600001 becomes "0600001".
    std::snprintf(digits, sizeof digits, "%07d", static_cast<int>(entry.n));
    out.postcode = digits;
    if (japanese) {
        // Three lines joined with CR LF: prefecture, city, town.
        out.address = std::string(pref.japanese) + "\r\n" + std::string(city.japanese) + "\r\n" + std::string(entry.japanese);
        out.province = cut(pref.japanese);
        out.city = cut(city.japanese);
        out.country = gbk(u"日本");
    } else {
        // Dashes become blanks in the prefecture and city names only; the town's English name is
        // kept as stored.
        const std::string prefName = dashesToBlanks(std::string(pref.english));
        const std::string cityName = dashesToBlanks(std::string(city.english));
        out.address = prefName + "\r\n" + cityName + "\r\n" + std::string(entry.english);
        out.province = cut(pref.english);
        out.city = cut(cityName);
        out.country = "Japan";
    }
    return out;
}

std::string buildJapanAddressFile(const std::vector<JapanAddressRow>& rows, std::string& error) {
    struct City {
        std::string ja, en;
        std::vector<const JapanAddressRow*> rows;
    };
    struct Pref {
        std::string ja, en;
        std::vector<City> cities;
    };
    std::vector<Pref> prefs;
    for (const JapanAddressRow& row : rows) {
        // Prefectures and cities are matched by Japanese name only, in first-seen order; the
        // English name comes from the first row of each.
        auto p = std::find_if(prefs.begin(), prefs.end(), [&](const Pref& x) { return x.ja == row.prefJa; });
        if (p == prefs.end()) p = prefs.insert(prefs.end(), Pref{row.prefJa, row.prefEn, {}});
        auto c = std::find_if(p->cities.begin(), p->cities.end(), [&](const City& x) { return x.ja == row.cityJa; });
        if (c == p->cities.end()) c = p->cities.insert(p->cities.end(), City{row.cityJa, row.cityEn, {}});
        c->rows.push_back(&row);
    }
    std::size_t cityCount = 0;
    for (auto& p : prefs) {
        cityCount += p.cities.size();
        // Stable, so rows with equal postcodes keep their input order.
        for (auto& c : p.cities)
            std::stable_sort(c.rows.begin(), c.rows.end(),
                             [](const JapanAddressRow* x, const JapanAddressRow* y) { return x->postcode < y->postcode; });
    }
    // The limits are checked before anything is written, against the loader's capacities.
    if (prefs.size() > kMaxPrefectures || cityCount > kMaxCities || rows.size() > kMaxPostcodeEntries) {
        error = "too many prefectures, cities or postcodes";
        return {};
    }
    std::string ja, en;
    std::map<std::string, std::int64_t> knownJa, knownEn;
    std::string prefRecords, cityRecords, postRecords;
    bool full = false;
    // Writes a record's two text offsets. A full block only sets `full`, so the loop finishes and
    // the error is reported once at the end.
    auto names = [&](const std::string& j, const std::string& e, std::string& out) {
        const std::int64_t oj = addName(ja, kJapaneseBlockSize, knownJa, j);
        const std::int64_t oe = addName(en, kEnglishBlockSize, knownEn, e);
        if (oj < 0 || oe < 0) full = true;
        putInt32(out, oj);
        putInt32(out, oe);
    };
    int cityIndex = 0;
    int postIndex = 0;
    for (std::size_t pi = 0; pi < prefs.size(); ++pi) {
        // Prefecture record: a is the index of its first city, which is the running cityIndex; b
        // and n are written as 0.
        putInt16(prefRecords, cityIndex);
        putInt16(prefRecords, 0);
        putInt32(prefRecords, 0);
        names(prefs[pi].ja, prefs[pi].en, prefRecords);
        for (const City& c : prefs[pi].cities) {
            // City record: a is its prefecture, n its first postcode, which is the running
            // postIndex.
            putInt16(cityRecords, static_cast<int>(pi));
            putInt16(cityRecords, 0);
            putInt32(cityRecords, postIndex);
            names(c.ja, c.en, cityRecords);
            for (const JapanAddressRow* r : c.rows) {
                // Postcode record: its prefecture, its city and the postcode number itself.
                putInt16(postRecords, static_cast<int>(pi));
                putInt16(postRecords, cityIndex);
                putInt32(postRecords, r->postcode);
                names(r->townJa, r->townEn, postRecords);
                ++postIndex;
            }
            ++cityIndex;
        }
    }
    if (full) {
        error = "the names do not fit the text blocks";
        return {};
    }
    // Padded with NULs to the full block sizes, because the loader reads each block at its fixed
    // size.
    ja.resize(kJapaneseBlockSize, '\0');
    en.resize(kEnglishBlockSize, '\0');
    substitute(ja.data(), ja.size(), kJapanCipher.encode);
    substitute(en.data(), en.size(), kJapanCipher.encode);
    std::string out;
    // The same order the loader reads: each count followed by its records, then the Japanese
    // block, then the English block.
    putInt32(out, static_cast<std::int64_t>(prefs.size()));
    out += prefRecords;
    putInt32(out, cityIndex);
    out += cityRecords;
    putInt32(out, postIndex);
    out += postRecords;
    out += ja;
    out += en;
    return out;
}

// ---- World city list ------------------------------------------------------------------------
//
// Layout of city.dat (all integers 32-bit little-endian):
//   "OCTY"                                  4 bytes, plain
//   then, behind the substitution:
//   country count, entry count, text size   3 int32
//   countries                               count x { code[16] (NUL-padded), first, count }
//   entries                                 count x { Zip_B, Zip_E, CITY, CCD, NC } text offsets
//   text block                              zero-terminated GBK names

namespace {
constexpr char kCityMagic[] = "OCTY";
// A country record is the padded code followed by its first entry and its entry count as int32.
constexpr std::size_t kCountryRecordSize = kCountryCodeSize + 8;
// Five int32 text offsets per entry.
constexpr std::size_t kCityRecordSize = 20;
}  // namespace

void WorldCityList::clear() {
    loaded_ = false;
    text_.clear();
    countries_.clear();
    entries_.clear();
    byName_.clear();
    names_.clear();
    nameStarts_.clear();
}

bool WorldCityList::load(const std::string& path) {
    std::string bytes;
    // The read is capped at 256 MiB; a larger or unreadable file clears the list.
    if (util::readFileBytes(path, 256u * 1024u * 1024u, bytes) != util::ReadOutcome::Read) {
        clear();
        return false;
    }
    return loadBytes(std::move(bytes));
}

bool WorldCityList::loadBytes(std::string bytes) {
    clear();
    // The magic and the three header counts need 16 bytes. The magic is compared before decoding,
    // since it is stored plain.
    if (bytes.size() < 16 || bytes.compare(0, 4, kCityMagic) != 0) return false;
    // Decoded in place from byte 4, so the header and records below are read from the plain bytes.
    substitute(bytes.data() + 4, bytes.size() - 4, kCityCipher.decode);
    const std::int32_t nCountry = readInt32(bytes, 4);
    const std::int32_t nEntry = readInt32(bytes, 8);
    const std::int32_t textSize = readInt32(bytes, 12);
    if (nCountry < 0 || static_cast<std::size_t>(nCountry) > kMaxCountries || nEntry < 0 ||
        static_cast<std::size_t>(nEntry) > kMaxCityEntries || textSize < 0)
        return false;
    const std::size_t countriesAt = 16;
    const std::size_t entriesAt = countriesAt + kCountryRecordSize * static_cast<std::size_t>(nCountry);
    const std::size_t textAt = entriesAt + kCityRecordSize * static_cast<std::size_t>(nEntry);
    // The file must hold the country and entry records and the whole text block; anything after
    // the text is ignored.
    if (bytes.size() < textAt + static_cast<std::size_t>(textSize)) return false;
    text_.assign(bytes, textAt, static_cast<std::size_t>(textSize));
    // The added NUL ends a name that runs to the end of the text.
    text_.push_back('\0');

    std::uint32_t next = 0;  // the countries' ranges follow each other and cover every entry
    for (std::int32_t i = 0; i < nCountry; ++i) {
        const std::size_t at = countriesAt + kCountryRecordSize * static_cast<std::size_t>(i);
        CityCountry c;
        const std::string_view code(bytes.data() + at, kCountryCodeSize);
        // The code ends at its first NUL and never takes more than kCountryCodeSize - 1 bytes.
        c.code = std::string(code.substr(0, std::min(code.find('\0'), kCountryCodeSize - 1)));
        c.first = static_cast<std::uint32_t>(readInt32(bytes, at + kCountryCodeSize));
        c.count = static_cast<std::uint32_t>(readInt32(bytes, at + kCountryCodeSize + 4));
        // Ranges must follow each other without gaps or overlap. With 10 entries, (0, 4) then (4,
        // 6) passes, while (0, 4) then (5, 5) fails. The subtraction cannot wrap, since next never
        // exceeds nEntry here.
        if (c.first != next || c.count > static_cast<std::uint32_t>(nEntry) - next) {
            clear();
            return false;
        }
        next += c.count;
        countries_.push_back(std::move(c));
    }
    // The ranges must also cover every entry.
    if (next != static_cast<std::uint32_t>(nEntry)) {
        clear();
        return false;
    }
    entries_.reserve(static_cast<std::size_t>(nEntry));
    for (std::int32_t i = 0; i < nEntry; ++i) {
        const std::size_t at = entriesAt + kCityRecordSize * static_cast<std::size_t>(i);
        std::string_view fields[5];
        for (std::size_t f = 0; f < 5; ++f) {
            const std::int32_t offset = readInt32(bytes, at + 4 * f);
            // Each of an entry's five fields must start inside the text block.
            if (offset < 0 || offset >= textSize) {
                clear();
                return false;
            }
            fields[f] = nameAt(text_, static_cast<std::size_t>(offset));
        }
        entries_.push_back(CityEntry{fields[0], fields[1], fields[2], fields[3], fields[4]});
    }
    byName_.resize(entries_.size());
    std::iota(byName_.begin(), byName_.end(), 0u);
    // Entry indices ordered by case-insensitive GBK name. The sort is stable, so equal names keep
    // their file order.
    std::stable_sort(byName_.begin(), byName_.end(), [this](std::uint32_t x, std::uint32_t y) {
        return util::gbkCompareNoCase(entries_[x].name, entries_[y].name) < 0;
    });
    std::size_t total = 0;
    for (const CityEntry& e : entries_) total += e.name.size() + 1;
    names_.reserve(total);
    nameStarts_.reserve(byName_.size() + 1);
    // names_ holds every name in sorted order, each ended by a NUL. nameStarts_ records where each
    // one begins.
    for (std::uint32_t i : byName_) {
        nameStarts_.push_back(static_cast<std::uint32_t>(names_.size()));
        names_ += entries_[i].name;
        names_.push_back('\0');
    }
    // A closing start equal to the total length lets searchCities find the end of the last name.
    nameStarts_.push_back(static_cast<std::uint32_t>(names_.size()));
    loaded_ = true;
    return true;
}

int WorldCityList::findCity(std::string_view name) const {
    // Binary search over the sorted indices. Among equal names it finds the earliest in the file.
    auto it = std::lower_bound(byName_.begin(), byName_.end(), name, [this](std::uint32_t i, std::string_view text) {
        return util::gbkCompareNoCase(entries_[i].name, text) < 0;
    });
    // Returns -1 when no name compares equal to `name`, ignoring case.
    if (it == byName_.end() || util::gbkCompareNoCase(entries_[*it].name, name) != 0) return -1;
    return static_cast<int>(*it);
}

// A byte-exact substring search over the names in sorted order. It returns up to `limit` entry
// indices, each entry at most once.
std::vector<int> WorldCityList::searchCities(std::string_view text, std::size_t limit) const {
    std::vector<int> found;
    // A NUL in the text could match across the end of one name into the next.
    if (text.find('\0') != std::string_view::npos) return found;
    const std::string_view all(names_);
    std::size_t pos = 0;
    while (found.size() < limit) {
        const std::size_t hit = all.find(text, pos);
        // An empty text matches at every name start and then once at the very end, which ends the
        // loop. So it lists every name up to `limit`.
        if (hit == std::string_view::npos || hit >= all.size()) break;
        // The name holding the hit; the search goes on behind it so each entry counts once.
        const auto slot = static_cast<std::size_t>(
            std::upper_bound(nameStarts_.begin(), nameStarts_.end(), static_cast<std::uint32_t>(hit)) - nameStarts_.begin() - 1);
        if (slot >= byName_.size()) break;
        found.push_back(static_cast<int>(byName_[slot]));
        pos = nameStarts_[slot + 1];
    }
    return found;
}

// Exact, case-sensitive, linear match on the stored code; -1 when absent.
int WorldCityList::findCountry(std::string_view code) const {
    for (std::size_t i = 0; i < countries_.size(); ++i)
        if (countries_[i].code == code) return static_cast<int>(i);
    return -1;
}

std::string buildWorldCityFile(const std::vector<CityRow>& rows, std::string& error) {
    std::vector<std::string> order;
    std::map<std::string, std::vector<const CityRow*>> byCountry;
    for (const CityRow& row : rows) {
        // 1 to kCountryCodeSize - 1 bytes, so at least one NUL remains in the padded field.
        if (row.country.empty() || row.country.size() >= kCountryCodeSize) {
            error = "a country code must have 1 to 15 bytes: " + row.country;
            return {};
        }
        // Rows are grouped by code in their input order; `order` keeps the codes in order of first
        // appearance.
        auto& list = byCountry[row.country];
        if (list.empty()) order.push_back(row.country);
        list.push_back(&row);
    }
    // The limits are checked before anything is written, against the loader's capacities.
    if (order.size() > kMaxCountries || rows.size() > kMaxCityEntries) {
        error = "too many countries or cities";
        return {};
    }
    std::string text;
    std::map<std::string, std::int64_t> known;
    std::string countries, entries;
    std::uint32_t first = 0;
    for (const std::string& code : order) {
        std::string padded = code;
        padded.resize(kCountryCodeSize, '\0');
        countries += padded;
        const auto& list = byCountry[code];
        // Each country's entries follow the previous country's, as the loader requires.
        putInt32(countries, first);
        putInt32(countries, static_cast<std::int64_t>(list.size()));
        first += static_cast<std::uint32_t>(list.size());
        for (const CityRow* r : list) {
            std::string upper = r->name;
            // Upper-case ASCII letters outside double-byte characters.
            for (std::size_t i = 0; i < upper.size(); ++i) {
                // A lead byte with a byte after it skips that pair, so trail bytes in the letter
                // range are not changed.
                if (util::isGbkLead(static_cast<unsigned char>(upper[i])) && i + 1 < upper.size()) {
                    ++i;
                } else if (upper[i] >= 'a' && upper[i] <= 'z') {
                    upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
                }
            }
            // Same field order as the loader's CityEntry: zip begin, zip end, upper-cased name,
            // region, nc.
            const std::string* fields[] = {&r->zipBegin, &r->zipEnd, &upper, &r->region, &r->nc};
            for (const std::string* f : fields)
                putInt32(entries, addName(text, std::numeric_limits<std::int32_t>::max(), known, *f));
        }
    }
    // The magic stays plain; the counts, records and text are substituted together after it.
    std::string out = kCityMagic;
    std::string body;
    putInt32(body, static_cast<std::int64_t>(order.size()));
    putInt32(body, static_cast<std::int64_t>(rows.size()));
    putInt32(body, static_cast<std::int64_t>(text.size()));
    body += countries;
    body += entries;
    body += text;
    substitute(body.data(), body.size(), kCityCipher.encode);
    out += body;
    return out;
}

}  // namespace orvane::lookup
