/*
 * Turns UTF-8 CSV text into the converter's rows for the two address lists. eachLine walks the
 * text one line at a time, drops a trailing CR, a leading byte order mark and a first-line
 * heading, splits each line with splitCsvLine and hands the fields to a per-format take function.
 * The take function converts the fields to GBK and checks them. The first unusable line stops the
 * parse, and rows appended before it stay in `rows`.
 */
#include <charconv>

#include "lookup/address_book.h"
#include "util/encoding.h"
#include "util/utf.h"

namespace orvane::lookup {
namespace {

// Quotes are dropped from the field text and may open mid-field; inside quotes a doubled quote
// yields one quote character. Starting with one empty field means "a,," gives three fields and an
// unterminated quote simply runs to the end of the line.
std::vector<std::string> splitCsvLine(std::string_view line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char ch = line[i];
        if (quoted) {
            if (ch == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back().push_back('"');
                ++i;
            } else if (ch == '"') {
                quoted = false;
            } else {
                fields.back().push_back(ch);
            }
        } else if (ch == '"') {
            quoted = true;
        } else if (ch == ',') {
            fields.emplace_back();
        } else {
            fields.back().push_back(ch);
        }
    }
    return fields;
}

template <class Row>
bool eachLine(std::string_view csv, std::size_t columns, std::string_view heading, std::vector<Row>& rows,
              std::string& error, bool (*take)(const std::vector<std::string>&, Row&)) {
    std::size_t number = 0;
    while (!csv.empty()) {
        const std::size_t end = csv.find('\n');
        std::string_view line = csv.substr(0, end);
        // With no line feed left, the rest is the last line and `csv` becomes empty to end the
        // loop, so a final line feed adds no extra empty line.
        csv = end == std::string_view::npos ? std::string_view{} : csv.substr(end + 1);
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The byte order mark is stripped before the heading test, so a heading behind it is still
        // skipped.
        if (number == 1 && line.size() >= 3 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
        if (line.empty() || (number == 1 && line.substr(0, heading.size()) == heading)) continue;
        std::vector<std::string> fields = splitCsvLine(line);
        Row row;
        // The field count must match exactly: a stray unquoted comma in a line makes it unusable.
        if (fields.size() != columns || !take(fields, row)) {
            error = "line " + std::to_string(number) + ": expected " + std::to_string(columns) + " usable fields";
            return false;
        }
        rows.push_back(std::move(row));
    }
    return true;
}

std::string gbk(const std::string& utf8) { return util::utf16ToGbk(util::utf8ToUtf16(utf8)); }

bool takeJapan(const std::vector<std::string>& f, JapanAddressRow& row) {
    std::string digits;
    // Separators are removed before parsing, e.g. "100-0001" becomes 1000001. Digits must fill the
    // whole string and stay within 1..9999999, the range that "%07d" prints in seven digits; an
    // empty postcode fails in from_chars.
    for (const char ch : f[0])
        if (ch != '-' && ch != ' ') digits.push_back(ch);
    int value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc{} || end != digits.data() + digits.size() || value <= 0 || value > 9999999) return false;
    row.postcode = value;
    row.prefJa = gbk(f[1]);
    row.cityJa = gbk(f[2]);
    row.townJa = gbk(f[3]);
    row.prefEn = gbk(f[4]);
    row.cityEn = gbk(f[5]);
    row.townEn = gbk(f[6]);
    // The town and all English fields may be empty; only the Japanese prefecture and city are
    // required, checked after conversion.
    return !row.prefJa.empty() && !row.cityJa.empty();
}

bool takeCity(const std::vector<std::string>& f, CityRow& row) {
    row.country = gbk(f[0]);
    row.zipBegin = gbk(f[1]);
    row.zipEnd = gbk(f[2]);
    row.name = gbk(f[3]);
    row.region = gbk(f[4]);
    row.nc = gbk(f[5]);
    return !row.country.empty() && !row.name.empty();
}

}  // namespace

bool parseJapanAddressCsv(std::string_view csv, std::vector<JapanAddressRow>& rows, std::string& error) {
    return eachLine<JapanAddressRow>(csv, 7, "postcode", rows, error, takeJapan);
}

bool parseCityCsv(std::string_view csv, std::vector<CityRow>& rows, std::string& error) {
    return eachLine<CityRow>(csv, 6, "country", rows, error, takeCity);
}

}  // namespace orvane::lookup
