#pragma once
// Reading the statement text of the gateway's payloads. Nothing the client writes is run as it
// stands except the embedded goods and piece inserts, and those only after their whole shape has
// been checked (one table, the expected columns, literal values, the new record's id in the id
// column). Query conditions are parsed into a small expression tree of known columns and
// literals and written out again by the server, with the literals bound as parameters, inside a
// query the server builds around them (which also restricts the rows to the logged-in customer).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "testserver/schema.h"
#include "testserver/sql_lexer.h"

namespace orvane::testserver {

struct Outcome {
    bool ok = true;
    std::string error;  // for the server log
    static Outcome failure(std::string why) { return {false, std::move(why)}; }
};

// ---- Dates ---------------------------------------------------------------------------------

// The canonical stored form "YYYY-MM-DD HH:MM:SS.mmm" of a date or date-time literal as the
// database would accept it: "2024.03.05", "2024-3-5", "2024/03/05", "20240305", each optionally
// followed by a blank and "H:M", "H:M:S" or "H:M:S.f". Invalid dates give nothing.
std::optional<std::string> canonicalDateTime(std::string_view text);

// ---- Stored-procedure calls ------------------------------------------------------------------

struct CallArg {
    enum class Kind { Text, Number, Marker };
    Kind kind = Kind::Text;
    std::string value;  // the literal's value (quotes undone) or the number as written
};

struct ProcedureCall {
    std::string procedure;  // without "tarvo.dbo.", lower case
    std::vector<CallArg> args;
};

// "{?=CALL tarvo.dbo.name(arg, ...)}" followed by the terminating 0x07 (and line ends).
Outcome parseProcedureCall(std::string_view payload, ProcedureCall& out);

// ---- Embedded inserts ------------------------------------------------------------------------

struct InsertExpectation {
    const TableInfo* table = nullptr;
    std::span<const char* const> columns;  // exactly these, in this order
    const char* idColumn = nullptr;        // must carry the record's id
    bool placeholder = true;               // the id is written as "#1234567#" (else as the number)
};

// Checks an embedded "INSERT INTO table(cols) select ... [union all select ...]" and gives the
// text to run on SQLite: the client's own statement with the owner prefix stripped and the
// placeholder replaced by `recordId`. An empty text is valid and inserts nothing (rows 0).
Outcome checkEmbeddedInsert(std::string_view text, const InsertExpectation& expect, std::int64_t recordId,
                            std::string& sqlOut, std::size_t& rowsOut);

// ---- Query conditions ------------------------------------------------------------------------

// The tables a condition may name: the main table (alias "a" in the server's query) and, when
// joined, the record pictures (alias "b").
struct ConditionScope {
    const TableInfo* main = nullptr;
    std::string clientAlias;  // the alias the client gave the main table ("" when none)
    const TableInfo* joined = nullptr;
    std::string clientJoinedAlias;
};

struct BuiltCondition {
    std::string sql;                  // with "?" for every literal, columns as a.x / b.x
    std::vector<std::string> params;  // the literals, in order, bound as text
};

// One WHERE-condition expression over the scope's columns: comparisons, [NOT] LIKE,
// [NOT] BETWEEN, [NOT] IN (...), IS [NOT] NULL, joined with AND, OR, NOT and parentheses.
Outcome buildCondition(std::span<const Token> tokens, const ConditionScope& scope, BuiltCondition& out);

// " FROM table [alias] [LEFT OUTER JOIN client_rec_pic b ON(a.irid=b.irid)] WHERE condition",
// as the list queries send it. `table` must be the expected one; the picture join is accepted
// only when `allowPictureJoin`.
struct FromQuery {
    const TableInfo* table = nullptr;
    bool picturesJoined = false;
    BuiltCondition condition;
};
Outcome parseFromQuery(std::string_view payload, const char* table, bool allowPictureJoin, FromQuery& out);

// A bare condition over the main table with the given client alias (the tracking request's
// "a.irid IN(...)").
Outcome parseCondition(std::string_view payload, const char* table, const char* clientAlias, BuiltCondition& out);

// "SELECT col, ... FROM table WHERE condition" (the marketplace order check).
struct SelectQuery {
    const TableInfo* table = nullptr;
    std::vector<std::string> columns;
    BuiltCondition condition;
};
Outcome parseSelectQuery(std::string_view payload, std::span<const char* const> allowedTables, SelectQuery& out);

// "DELETE [FROM] tarvo.dbo.rec_pre_input WHERE iid=n" or "... WHERE iid IN(n,...)".
Outcome parseDeletePreRecords(std::string_view payload, std::vector<std::int64_t>& ids);

// The payload without its trailing terminators (0x07, CR, LF, blanks).
std::string_view trimPayload(std::string_view payload);

}  // namespace orvane::testserver
