/*
 * Helpers for the test server: converting UTF-8 text to GBK, drawing sequential numbers from the
 * number_series table with an optional check digit, formatting local times in the stored
 * "YYYY-MM-DD HH:MM:SS.000" form, and writing bell-framed tagged values. Row keeps column/value
 * pairs in the order they were first set. Its insert and update build parameterized statements
 * whose placeholders follow that same order, so bindAll can bind each cell by position starting at
 * 1.
 */
#include "testserver/support.h"

#include <ctime>

#include "util/encoding.h"
#include "util/utf.h"

namespace orvane::testserver {

std::string gbk(std::string_view utf8) { return util::utf16ToGbk(util::utf8ToUtf16(utf8)); }

// Weights the first eight digits by 8,6,4,2,3,5,9,7; a shorter input only sums what it has. For
// "12345678" the sum is 204, 204 % 11 is 6, and the result is 11-6 = 5. A raw check of 10 maps to
// 0, and 11 (sum divisible by 11) maps to 5.
int s10CheckDigit(std::string_view digits) {
    static constexpr int kWeights[] = {8, 6, 4, 2, 3, 5, 9, 7};
    int sum = 0;
    for (std::size_t i = 0; i < 8 && i < digits.size(); ++i) sum += (digits[i] - '0') * kWeights[i];
    const int check = 11 - sum % 11;
    if (check == 10) return 0;
    if (check == 11) return 5;
    return check;
}

// Returns false when the series has no row. Otherwise the number is composed from the current
// inext first, and only then is the counter advanced; the result is that update's outcome.
bool drawNumber(Database& db, std::string_view series, std::string& number) {
    Statement select =
        db.prepare("SELECT cprefix, inext, nwidth, csuffix, ncheck FROM number_series WHERE cseries=?");
    select.bindText(1, series);
    if (!select.next()) return false;
    const std::string prefix = select.text(0);
    const std::int64_t next = select.integer(1);
    const int width = static_cast<int>(select.integer(2));
    const std::string suffix = select.text(3);
    const bool check = select.integer(4) != 0;
    std::string digits = std::to_string(next);
    // Left-pads with zeros to nwidth, so next 42 with width 8 gives "00000042". Longer numbers are
    // kept whole, not cut. The check digit is computed over these padded digits.
    if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    number = prefix + digits;
    if (check) number += static_cast<char>('0' + s10CheckDigit(digits));
    number += suffix;
    Statement update = db.prepare("UPDATE number_series SET inext=inext+1 WHERE cseries=?");
    update.bindText(1, series);
    return update.run();
}

std::string localTimeText(int dayOffset, int secondOffset) {
    // Both offsets shift the current time in seconds, at 86400 per day, before conversion to local
    // time.
    const std::time_t now =
        std::time(nullptr) + static_cast<std::time_t>(dayOffset) * 86400 + static_cast<std::time_t>(secondOffset);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[40];
    // Milliseconds are always written as ".000".
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S.000", &local);
    return buffer;
}

// substr clamps, so a stored value shorter than 10 (or 19) characters comes back whole.
std::string datePart(std::string_view stored) { return std::string(stored.substr(0, 10)); }
std::string dateTimePart(std::string_view stored) { return std::string(stored.substr(0, 19)); }

std::string cleanValue(std::string_view value, bool tabs) {
    std::string out(value);
    // Line ends and the bell, which frames tags, become blanks, so a value cannot break the
    // framing.
    for (char& c : out)
        if (c == '\n' || c == '\r' || c == '\a' || (tabs && c == '\t')) c = ' ';
    return out;
}

// Produces "\a<tag>value</tag>\a". Only the value is cleaned, not the tag.
void appendTag(std::string& out, std::string_view tag, std::string_view value) {
    out += '\a';
    out += '<';
    out += tag;
    out += '>';
    out += cleanValue(value);
    out += "</";
    out += tag;
    out += ">\a";
}

}  // namespace orvane::testserver

namespace orvane::testserver {

// An already-set column keeps its position and only has its value replaced, so binding order stays
// stable.
Row& Row::set(const char* column, Value value) {
    for (auto& cell : cells_) {
        if (std::string_view(cell.first) == column) {
            cell.second = std::move(value);
            return *this;
        }
    }
    cells_.emplace_back(column, std::move(value));
    return *this;
}
Row& Row::text(const char* column, std::string value) { return set(column, std::move(value)); }
Row& Row::integer(const char* column, std::int64_t value) { return set(column, value); }
Row& Row::real(const char* column, double value) { return set(column, value); }
Row& Row::null(const char* column) { return set(column, std::monostate{}); }

void Row::bindAll(Statement& stmt) const {
    int index = 1;
    for (const auto& [column, value] : cells_) {
        if (const auto* s = std::get_if<std::string>(&value)) {
            stmt.bindText(index, *s);
        } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
            stmt.bindInt(index, *i);
        } else if (const auto* d = std::get_if<double>(&value)) {
            stmt.bindReal(index, *d);
        } else {
            stmt.bindNull(index);
        }
        ++index;
    }
}

// On a failed run the database's last error is copied into error. The id is written only after
// success.
bool Row::insert(Database& db, const char* table, std::int64_t* id, std::string* error) const {
    std::string sql = std::string("INSERT INTO ") + table + "(";
    std::string values = "VALUES(";
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        if (i) {
            sql += ',';
            values += ',';
        }
        sql += cells_[i].first;
        values += '?';
    }
    sql += ") " + values + ")";
    Statement stmt = db.prepare(sql, error);
    if (!stmt.valid()) return false;
    bindAll(stmt);
    if (!stmt.run()) {
        if (error) *error = db.lastError();
        return false;
    }
    if (id) *id = db.lastInsertId();
    return true;
}

bool Row::update(Database& db, const char* table, const char* keyColumn, std::int64_t key, std::string* error) const {
    std::string sql = std::string("UPDATE ") + table + " SET ";
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        if (i) sql += ',';
        sql += cells_[i].first;
        sql += "=?";
    }
    sql += std::string(" WHERE ") + keyColumn + "=?";
    Statement stmt = db.prepare(sql, error);
    if (!stmt.valid()) return false;
    bindAll(stmt);
    // The key takes the placeholder after all the cell parameters, matching the trailing "WHERE
    // key=?".
    stmt.bindInt(static_cast<int>(cells_.size()) + 1, key);
    if (!stmt.run()) {
        if (error) *error = db.lastError();
        return false;
    }
    return true;
}

}  // namespace orvane::testserver
