#pragma once
// The two read-only address lists that help with foreign receivers: the Japanese address book
// ("addr_jp.dat" in the program folder) and the world city list ("city.dat" in DATA_SYS).
//
// Both files are shipped with the program and never written by it; tools/orvane-addrdata
// makes them from CSV. A file that is short, holds more than the capacities, or whose counts,
// parent indexes or text offsets disagree with what it holds is not loaded at all: the list is
// then absent (no message), so nothing downstream ever follows a bad index.
//
// All texts are GBK. Each list is loaded once and afterwards only read; lookups may run on any
// thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::lookup {

// ---- Japanese address book ------------------------------------------------------------------

inline constexpr char kJapanAddressFile[] = "addr_jp.dat";
inline constexpr std::size_t kMaxPrefectures = 47;
inline constexpr std::size_t kMaxCities = 1956;
inline constexpr std::size_t kMaxPostcodeEntries = 124330;
inline constexpr std::size_t kJapaneseBlockSize = 1140000;
inline constexpr std::size_t kEnglishBlockSize = 1820000;
inline constexpr std::size_t kAddressRecordSize = 16;
// Province and city of a returned address are cut to this many bytes, on a whole character.
inline constexpr std::size_t kAddressPartCut = 30;

// One record of the file: prefecture (a = first city), city (a = prefecture, n = first
// postcode entry) or postcode entry (a = prefecture, b = city, n = the postcode).
struct AddressEntry {
    std::int16_t a = 0;
    std::int16_t b = 0;
    std::int32_t n = 0;
    std::string_view japanese;
    std::string_view english;
};

// What a chosen postcode entry writes into the receiver fields (GBK).
struct JapanAddress {
    std::string address;   // RADDR: prefecture, city and town on three lines (CR LF)
    std::string postcode;  // RPOST: "%07d"
    std::string country;   // RCOUNTRY: "日本" or "Japan"
    std::string province;  // RPROVINCE
    std::string city;      // RCITY
};

class JapanAddressBook {
public:
    // Reads the file; false (and the book empty) when it is missing or unsound.
    bool load(const std::string& path);
    bool loadBytes(std::string bytes);
    bool loaded() const { return loaded_; }

    const std::vector<AddressEntry>& prefectures() const { return prefectures_; }
    const std::vector<AddressEntry>& cities() const { return cities_; }
    const std::vector<AddressEntry>& postcodes() const { return postcodes_; }

    // The first postcode entry with that number, or -1.
    int findPostcode(std::int32_t number) const;
    // Index ranges [first, end) of a prefecture's cities and of a city's postcode entries.
    std::pair<int, int> citiesOf(int prefecture) const;
    std::pair<int, int> postcodesOf(int city) const;
    // The receiver fields for a postcode entry; nothing for an index outside the loaded ones.
    std::optional<JapanAddress> addressFor(int index, bool japanese) const;

private:
    void clear();

    bool loaded_ = false;
    std::string japaneseText_;
    std::string englishText_;
    std::vector<AddressEntry> prefectures_;
    std::vector<AddressEntry> cities_;
    std::vector<AddressEntry> postcodes_;
};

// One row of the converter's input: postcode, then prefecture, city and town in Japanese and
// in English (GBK).
struct JapanAddressRow {
    std::int32_t postcode = 0;
    std::string prefJa, cityJa, townJa, prefEn, cityEn, townEn;
};

// The file bytes for the rows: prefectures in order of first appearance, a prefecture's cities
// likewise, a city's entries by postcode (stable). Empty with `error` set when the rows exceed
// the capacities or the text blocks.
std::string buildJapanAddressFile(const std::vector<JapanAddressRow>& rows, std::string& error);

// ---- World city list ------------------------------------------------------------------------

inline constexpr char kWorldCityFile[] = "city.dat";
inline constexpr std::size_t kMaxCountries = 104;
inline constexpr std::size_t kMaxCityEntries = 400000;
inline constexpr std::size_t kCountryCodeSize = 16;

struct CityEntry {
    std::string_view zipBegin;  // Zip_B
    std::string_view zipEnd;    // Zip_E
    std::string_view name;      // upper case
    std::string_view region;    // CCD
    std::string_view country;   // NC
};

struct CityCountry {
    std::string code;       // at most 15 bytes
    std::uint32_t first = 0;  // its entries are [first, first + count)
    std::uint32_t count = 0;
};

class WorldCityList {
public:
    bool load(const std::string& path);
    bool loadBytes(std::string bytes);
    bool loaded() const { return loaded_; }

    const std::vector<CityCountry>& countries() const { return countries_; }
    const std::vector<CityEntry>& entries() const { return entries_; }

    // Index of an entry named `name` (ASCII case ignored), or -1.
    int findCity(std::string_view name) const;
    // Entries whose name contains `text` (exact bytes), in name order, at most `limit`.
    std::vector<int> searchCities(std::string_view text, std::size_t limit) const;
    // The country whose code is `code` exactly, or -1.
    int findCountry(std::string_view code) const;

private:
    void clear();

    bool loaded_ = false;
    std::string text_;
    std::vector<CityCountry> countries_;
    std::vector<CityEntry> entries_;
    std::vector<std::uint32_t> byName_;      // entry indexes in name order
    // The names in name order, each followed by a NUL, so a search is one pass over memory.
    std::string names_;
    std::vector<std::uint32_t> nameStarts_;  // start of each name in names_
};

struct CityRow {
    std::string country, zipBegin, zipEnd, name, region, nc;  // GBK
};

// The file bytes for the rows: countries in order of first appearance, each with its rows in
// input order; names are upper-cased. Empty with `error` set when the rows do not fit.
std::string buildWorldCityFile(const std::vector<CityRow>& rows, std::string& error);

}  // namespace orvane::lookup

namespace orvane::lookup {

// ---- the converter's input ------------------------------------------------------------------
// UTF-8 CSV, one record a line, fields separated by commas (a field in double quotes may hold
// commas and doubled quotes); an empty line is skipped, a first line starting with "postcode"
// or "country" is a heading. False with `error` naming the line when a line is unusable.

// postcode,pref,city,town (Japanese),pref,city,town (English); the postcode may hold a '-'.
bool parseJapanAddressCsv(std::string_view csv, std::vector<JapanAddressRow>& rows, std::string& error);
// country,zip_b,zip_e,city,ccd,nc
bool parseCityCsv(std::string_view csv, std::vector<CityRow>& rows, std::string& error);

}  // namespace orvane::lookup
