#pragma once
// A small table of country names and their two-letter codes, for imported texts that name a
// receiver country rather than a destination of the reference data ("United States", "USA",
// "美国", "us"). The importers turn such a name into its code and then into the destination
// that carries that country code.
//
// The table is built into the program: the reference data has country codes on its
// destinations but no names or aliases for them. It holds the countries customers commonly
// ship to; a name it does not know simply finds nothing, so an unknown text is never turned
// into some other country. Texts are GBK; lookups ignore ASCII case and white space around
// the text.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::server {

struct CountryName {
    std::string code;                  // two upper-case letters
    std::string chinese;               // GBK
    std::string english;               // ASCII
    std::vector<std::string> aliases;  // further names, GBK or ASCII
};

// All entries, in table order (converted to GBK once; safe from any thread).
std::span<const CountryName> countryNames();

// The entry whose code, Chinese name, English name or one of whose aliases equals `text`
// (ASCII case ignored outside double-byte characters); nullptr for an empty or unknown text.
const CountryName* findCountry(std::string_view text);

// The entry of a two-letter code (case ignored); nullptr when the table has none.
const CountryName* countryByCode(std::string_view code);

}  // namespace orvane::server
