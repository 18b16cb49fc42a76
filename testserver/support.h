#pragma once
// Small helpers shared by the seed and the operations: GBK text from UTF-8 sources, the number
// series, dates, and the pieces of the answer layouts.
#include <cstdint>
#include <string>
#include <string_view>

#include "testserver/database.h"

namespace orvane::testserver {

// GBK bytes of a UTF-8 text (characters without a GBK form become '?').
std::string gbk(std::string_view utf8);

// Draws the next number of a series (number_series.cseries): prefix, the counter zero-padded to
// the series width, a UPU S10 check digit when the series asks for it, suffix. False when the
// series is unknown.
bool drawNumber(Database& db, std::string_view series, std::string& number);
int s10CheckDigit(std::string_view eightDigits);

// Current local date and time in the stored form "YYYY-MM-DD HH:MM:SS.000", optionally moved
// by whole days and seconds.
std::string localTimeText(int dayOffset = 0, int secondOffset = 0);

// Parts of a stored date text: "YYYY-MM-DD" and "YYYY-MM-DD HH:MM:SS" (empty for NULL/empty).
std::string datePart(std::string_view stored);
std::string dateTimePart(std::string_view stored);

// A field value made safe for the answer layouts: line feeds, carriage returns and 0x07 (and,
// with `tabs`, tabs) become blanks, so a value can never end a field, a row or a tag early.
std::string cleanValue(std::string_view value, bool tabs = false);

// 0x07 "<TAG>" value "</TAG>" 0x07.
void appendTag(std::string& out, std::string_view tag, std::string_view value);

}  // namespace orvane::testserver

#include <variant>
#include <vector>

namespace orvane::testserver {

// One row to insert: column names and values (text bound as raw bytes). Setting a column again
// replaces its value.
class Row {
public:
    using Value = std::variant<std::monostate, std::string, std::int64_t, double>;
    Row& text(const char* column, std::string value);
    Row& integer(const char* column, std::int64_t value);
    Row& real(const char* column, double value);
    Row& null(const char* column);
    // INSERT INTO table(...) VALUES(...); the new row id in `id` when given.
    bool insert(Database& db, const char* table, std::int64_t* id = nullptr, std::string* error = nullptr) const;
    // UPDATE table SET ... WHERE keyColumn=key.
    bool update(Database& db, const char* table, const char* keyColumn, std::int64_t key,
                std::string* error = nullptr) const;

private:
    Row& set(const char* column, Value value);
    void bindAll(Statement& stmt) const;
    std::vector<std::pair<const char*, Value>> cells_;
};

}  // namespace orvane::testserver
