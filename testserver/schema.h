#pragma once
// The server database's tables as the client's statements name them. The catalogue drives the
// creation of the SQLite tables and the checks of client statements: a condition may only name
// columns listed here, and an embedded insert must name exactly the columns it is meant to.
//
// Dates are kept as text "YYYY-MM-DD HH:MM:SS.mmm" so that text comparison orders them; client
// date literals compared with a date column are brought to that form first.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace orvane::testserver {

enum class ColumnType { Int, Real, Text, Date };

struct Column {
    const char* name;
    ColumnType type;
};

struct TableInfo {
    const char* name;
    const char* key;  // the INTEGER PRIMARY KEY column, or nullptr
    std::span<const Column> columns;
};

// A table by its name, with or without the "tarvo.dbo." prefix, ASCII case ignored.
const TableInfo* findTable(std::string_view name);
const Column* findColumn(const TableInfo& table, std::string_view name);

// All tables of the catalogue, in creation order.
std::span<const TableInfo* const> allTables();

// "CREATE TABLE IF NOT EXISTS ..." of one table.
std::string createTableSql(const TableInfo& table);

// The name without the "tarvo.dbo." prefix (ASCII case ignored); the text itself otherwise.
std::string_view stripOwnerPrefix(std::string_view name);

}  // namespace orvane::testserver
