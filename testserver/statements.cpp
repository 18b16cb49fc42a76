/*
 * Parses the few statement shapes clients send on top of the tokenizer: a stored-procedure call,
 * an embedded INSERT ... SELECT, FROM and SELECT queries with a WHERE condition, and a delete of
 * pre-records by id. Each public parser tokenizes the payload through tokenizeStatement, walks the
 * tokens with an index against a fixed grammar and returns an Outcome with a readable reason on
 * failure. Conditions go through ConditionParser. It rewrites them into SQL whose columns are
 * qualified by the aliases a or b and whose string literals become '?' markers, with the values
 * collected in order in params. Date literals are normalised by canonicalDateTime.
 */
#include "testserver/statements.h"

#include <charconv>
#include <cstdio>

namespace orvane::testserver {
namespace {

// kMaxDepth bounds the nesting of parentheses and NOT, so the recursive descent cannot recurse
// without limit. kMaxConditionTokens caps the number of tokens a condition may hold.
constexpr std::size_t kMaxDepth = 32;
constexpr std::size_t kMaxConditionTokens = 40000;

// Lists the words that may not stand where a name is expected. They are used to refuse such words
// as columns and to tell an optional alias from the clause that follows, so "FROM t WHERE ..."
// does not take WHERE as an alias.
bool isKeyword(const Token& t) {
    static constexpr std::string_view kWords[] = {"and", "or", "not", "like", "between", "in", "is", "null",
                                                  "where", "from", "select", "union", "all", "left", "outer",
                                                  "join", "on", "escape", "exists", "case", "when", "then"};
    for (std::string_view w : kWords)
        if (isWord(t, w)) return true;
    return false;
}

// Succeeds only when the whole non-empty text is read as an int, so "12" passes while "12a" and ""
// fail.
bool parseUnsigned(std::string_view text, int& value) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Uses the Gregorian rule: 2000 and 2024 are leap years and 1900 is not. daysIn indexes its table
// by m - 1, so callers check that the month is in 1..12 before calling it.
bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int daysIn(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leapYear(y) ? 29 : kDays[m - 1];
}

// Splits `text` at any of the separator characters.
std::vector<std::string_view> splitAny(std::string_view text, std::string_view seps) {
    // Empty parts are kept: "2024--01" split at "-" gives "2024", "" and "01", and an empty text
    // gives one empty part. This lets callers reject input by part count and size. The loop runs
    // to i == size so that the final part is pushed.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || seps.find(text[i]) != std::string_view::npos) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// A number literal is either a Number token or a '-' directly followed by one, because the
// tokenizer never folds the sign in. Callers consume one or two tokens accordingly.
bool isNumberToken(std::span<const Token> t, std::size_t i) {
    return i < t.size() && (t[i].kind == TokenKind::Number ||
                            (isPunct(t[i], "-") && i + 1 < t.size() && t[i + 1].kind == TokenKind::Number));
}

// Recursive descent over OR, then AND, then NOT and parentheses, then single predicates, from
// loosest to tightest binding. It appends to out_.sql as it goes and pushes literal values to
// out_.params in the same order as their '?' markers.
class ConditionParser {
public:
    ConditionParser(std::span<const Token> tokens, const ConditionScope& scope, BuiltCondition& out)
        : t_(tokens), scope_(scope), out_(out) {}

    // A condition must use every token: a valid prefix with more text after it, such as "x = 1 y",
    // fails and names the first leftover token.
    Outcome run() {
        if (t_.empty()) return Outcome::failure("empty condition");
        if (t_.size() > kMaxConditionTokens) return Outcome::failure("condition too long");
        if (!orExpr(0)) return Outcome::failure(error_);
        if (pos_ != t_.size()) return Outcome::failure("unexpected '" + t_[pos_].text + "' after the condition");
        return {};
    }

private:
    enum class Operand { Column, Literal };
    struct OperandInfo {
        Operand kind;
        ColumnType type = ColumnType::Text;
    };

    // Keeps only the first reason, so the error reported is the one where parsing first went
    // wrong.
    bool fail(std::string why) {
        if (error_.empty()) error_ = std::move(why);
        return false;
    }
    bool atEnd() const { return pos_ >= t_.size(); }
    bool word(std::string_view w) const { return !atEnd() && isWord(t_[pos_], w); }
    bool punct(std::string_view p) const { return !atEnd() && isPunct(t_[pos_], p); }

    bool orExpr(std::size_t depth) {
        if (depth > kMaxDepth) return fail("condition nested too deeply");
        if (!andExpr(depth)) return false;
        while (word("or")) {
            ++pos_;
            out_.sql += " OR ";
            if (!andExpr(depth)) return false;
        }
        return true;
    }

    bool andExpr(std::size_t depth) {
        if (!notExpr(depth)) return false;
        while (word("and")) {
            ++pos_;
            out_.sql += " AND ";
            if (!notExpr(depth)) return false;
        }
        return true;
    }

    // Each NOT or opening parenthesis adds one level, so "NOT NOT x = 1" and "((x = 1))" both
    // count toward kMaxDepth. A group must be closed directly after its inner OR expression.
    bool notExpr(std::size_t depth) {
        if (depth > kMaxDepth) return fail("condition nested too deeply");
        if (word("not")) {
            ++pos_;
            out_.sql += "NOT ";
            return notExpr(depth + 1);
        }
        if (punct("(")) {
            ++pos_;
            out_.sql += '(';
            if (!orExpr(depth + 1)) return false;
            if (!punct(")")) return fail("missing ')'");
            ++pos_;
            out_.sql += ')';
            return true;
        }
        return predicate();
    }

    // A column of the scope, or a literal. `dateContext` turns a string literal into the
    // canonical date form (the other operand is a date column).
    bool operand(OperandInfo& info, bool dateContext) {
        if (atEnd()) return fail("condition ends where a value is expected");
        const Token& tok = t_[pos_];
        if (tok.kind == TokenKind::Identifier) {
            if (isKeyword(tok)) return fail("keyword '" + tok.text + "' where a value is expected");
            std::string_view name = tok.text;
            std::string_view qualifier;
            if (auto dot = name.rfind('.'); dot != std::string_view::npos) {
                qualifier = name.substr(0, dot);
                name = name.substr(dot + 1);
            }
            // An unqualified name, or one qualified by the client's main alias, resolves to the
            // main table and is written as a.<column>. The joined alias resolves to b. Alias
            // comparisons ignore ASCII case. Example: with the aliases r and p, "r.icid" is
            // written as a.icid, using the name stored in the column info.
            const TableInfo* table = nullptr;
            const char* alias = nullptr;
            if (qualifier.empty()) {
                table = scope_.main;
                alias = "a";
            } else if (!scope_.clientAlias.empty() && asciiLower(qualifier) == asciiLower(scope_.clientAlias)) {
                table = scope_.main;
                alias = "a";
            } else if (scope_.joined && asciiLower(qualifier) == asciiLower(scope_.clientJoinedAlias)) {
                table = scope_.joined;
                alias = "b";
            } else {
                // This also fails for any qualified name when the scope has no client alias and no
                // joined table, so such scopes accept only unqualified columns.
                return fail("unknown table or alias in '" + tok.text + "'");
            }
            const Column* column = findColumn(*table, name);
            if (!column) return fail("unknown column '" + tok.text + "'");
            ++pos_;
            out_.sql += alias;
            out_.sql += '.';
            out_.sql += column->name;
            info = {Operand::Column, column->type};
            return true;
        }
        // A string literal never enters the SQL text. It becomes '?' and its value goes to params,
        // rewritten to the canonical date form when the other side is a date column.
        if (tok.kind == TokenKind::String) {
            ++pos_;
            if (dateContext) {
                auto canonical = canonicalDateTime(tok.text);
                if (!canonical) return fail("'" + tok.text + "' is not a valid date");
                out_.params.push_back(*canonical);
            } else {
                out_.params.push_back(tok.text);
            }
            out_.sql += '?';
            info = {Operand::Literal, ColumnType::Text};
            return true;
        }
        // Numbers are copied into the SQL as written, with an optional leading minus, and count as
        // Real. In a date context they are refused.
        if (isNumberToken(t_, pos_)) {
            if (dateContext) return fail("a number compared with a date");
            if (isPunct(tok, "-")) {
                out_.sql += '-';
                ++pos_;
            }
            out_.sql += t_[pos_].text;  // digits and one dot only (checked by the tokenizer)
            ++pos_;
            info = {Operand::Literal, ColumnType::Real};
            return true;
        }
        return fail("unexpected '" + tok.text + "' where a value is expected");
    }

    // Parses the left operand, then the predicate. A string literal that meets a date column on
    // the other side is brought to the date form; when the literal comes first, the check is made
    // once the column is known.
    bool predicate() {
        // leftParam is the number of params before the left operand. If the left operand turns out
        // to be a literal, its value sits at that index and can be fixed once the right side
        // proves to be a date column. Example: for "'2024/1/5' < d" with d a Date column,
        // params[leftParam] is rewritten from 2024/1/5 to "2024-01-05 00:00:00.000".
        const std::size_t leftParam = out_.params.size();
        OperandInfo left{};
        if (!operand(left, false)) return false;
        // Only a date column on the left makes the right-hand literals date-converted, whether
        // they are BETWEEN bounds, IN items or a comparison operand.
        const bool leftDate = left.kind == Operand::Column && left.type == ColumnType::Date;
        auto fixLeftDate = [&](const OperandInfo& right) {
            if (left.kind == Operand::Literal && right.kind == Operand::Column && right.type == ColumnType::Date &&
                out_.params.size() > leftParam) {
                auto canonical = canonicalDateTime(out_.params[leftParam]);
                if (!canonical) return fail("'" + out_.params[leftParam] + "' is not a valid date");
                out_.params[leftParam] = *canonical;
            }
            return true;
        };

        // This NOT is the infix form, so after it only LIKE, BETWEEN and IN are accepted; any
        // other predicate fails further down.
        bool negated = false;
        if (word("not")) {
            negated = true;
            ++pos_;
        }
        // The LIKE pattern is never date-converted, and it may be either a column or a literal.
        if (word("like")) {
            ++pos_;
            out_.sql += negated ? " NOT LIKE " : " LIKE ";
            OperandInfo right{};
            return operand(right, false);
        }
        if (word("between")) {
            ++pos_;
            out_.sql += negated ? " NOT BETWEEN " : " BETWEEN ";
            OperandInfo low{};
            if (!operand(low, leftDate)) return false;
            if (!word("and")) return fail("BETWEEN without AND");
            ++pos_;
            out_.sql += " AND ";
            OperandInfo high{};
            return operand(high, leftDate);
        }
        if (word("in")) {
            ++pos_;
            if (!punct("(")) return fail("IN without '('");
            ++pos_;
            out_.sql += negated ? " NOT IN(" : " IN(";
            while (true) {
                OperandInfo item{};
                if (!operand(item, leftDate)) return false;
                // Each IN item must be a literal, so every item becomes its own '?' or number.
                if (item.kind != Operand::Literal) return fail("IN list holds a column");
                if (punct(",")) {
                    ++pos_;
                    out_.sql += ',';
                    continue;
                }
                if (punct(")")) {
                    ++pos_;
                    out_.sql += ')';
                    return true;
                }
                return fail("malformed IN list");
            }
        }
        if (negated) return fail("NOT in the middle of a comparison");
        if (word("is")) {
            ++pos_;
            bool isNot = false;
            if (word("not")) {
                isNot = true;
                ++pos_;
            }
            if (!word("null")) return fail("IS without NULL");
            ++pos_;
            out_.sql += isNot ? " IS NOT NULL" : " IS NULL";
            return true;
        }
        // The tokenizer has already made "<=" a single token and punct compares whole texts, so
        // the order of this list does not matter. "!=" is written out as "<>". Only this
        // comparison path runs fixLeftDate.
        static constexpr std::string_view kOps[] = {"=", "<>", "!=", "<", ">", "<=", ">="};
        for (std::string_view op : kOps) {
            if (punct(op)) {
                ++pos_;
                out_.sql += ' ';
                out_.sql += op == "!=" ? std::string_view("<>") : op;
                out_.sql += ' ';
                OperandInfo right{};
                if (!operand(right, leftDate)) return false;
                return fixLeftDate(right);
            }
        }
        if (atEnd()) return fail("comparison missing");
        return fail("unexpected '" + t_[pos_].text + "' in a comparison");
    }

    std::span<const Token> t_;
    const ConditionScope& scope_;
    BuiltCondition& out_;
    std::size_t pos_ = 0;
    std::string error_;
};

// Wraps a tokenizer refusal in an Outcome whose reason gives the byte offset. On success the
// tokens are moved into the caller's vector.
Outcome tokenizeStatement(std::string_view text, const LexOptions& options, std::vector<Token>& tokens) {
    LexResult lex = tokenize(text, options);
    if (!lex.ok) {
        return Outcome::failure("statement does not tokenize: " + lex.error + " at byte " + std::to_string(lex.errorAt));
    }
    tokens = std::move(lex.tokens);
    return {};
}

}  // namespace

// Trailing bell, CR, LF, blank and tab bytes are removed, but only blanks and tabs are removed at
// the front. A payload made only of such bytes becomes empty.
std::string_view trimPayload(std::string_view payload) {
    while (!payload.empty()) {
        const char c = payload.back();
        if (c == '\a' || c == '\r' || c == '\n' || c == ' ' || c == '\t') {
            payload.remove_suffix(1);
        } else {
            break;
        }
    }
    while (!payload.empty() && (payload.front() == ' ' || payload.front() == '\t')) payload.remove_prefix(1);
    return payload;
}

// Accepts a date of eight digits (20240105) or of year, month and day split by '.', '-' or '/'
// with a four-digit year. An optional time of h:m or h:m:s may follow, with a fraction allowed
// only after the seconds. The result is written as "YYYY-MM-DD hh:mm:ss.mmm". Example: "2024/1/5
// 9:3:7.5" becomes "2024-01-05 09:03:07.500". Separators may be mixed, so "2024.1-5" also passes.
std::optional<std::string> canonicalDateTime(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    std::string_view datePart = text;
    std::string_view timePart;
    if (auto blank = text.find(' '); blank != std::string_view::npos) {
        datePart = text.substr(0, blank);
        timePart = text.substr(blank + 1);
        while (!timePart.empty() && timePart.front() == ' ') timePart.remove_prefix(1);
    }
    int year = 0, month = 0, day = 0;
    if (datePart.size() == 8 && datePart.find_first_not_of("0123456789") == std::string_view::npos) {
        if (!parseUnsigned(datePart.substr(0, 4), year) || !parseUnsigned(datePart.substr(4, 2), month) ||
            !parseUnsigned(datePart.substr(6, 2), day))
            return std::nullopt;
    } else {
        auto parts = splitAny(datePart, ".-/");
        if (parts.size() != 3 || parts[0].size() != 4 || parts[1].size() > 2 || parts[2].size() > 2)
            return std::nullopt;
        if (!parseUnsigned(parts[0], year) || !parseUnsigned(parts[1], month) || !parseUnsigned(parts[2], day))
            return std::nullopt;
    }
    // Checks the year range and the real month length, so "2023-02-29" fails while "2024-02-29"
    // passes.
    if (year < 1753 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysIn(year, month))
        return std::nullopt;
    int hour = 0, minute = 0, second = 0, millis = 0;
    if (!timePart.empty()) {
        std::string_view fraction;
        if (auto dot = timePart.find('.'); dot != std::string_view::npos) {
            fraction = timePart.substr(dot + 1);
            timePart = timePart.substr(0, dot);
        }
        auto parts = splitAny(timePart, ":");
        if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
        for (auto p : parts)
            if (p.empty() || p.size() > 2) return std::nullopt;
        if (!parseUnsigned(parts[0], hour) || !parseUnsigned(parts[1], minute)) return std::nullopt;
        if (parts.size() == 3 && !parseUnsigned(parts[2], second)) return std::nullopt;
        // The fraction may have up to seven digits. Its first three digits are kept as
        // milliseconds, padded with zeros, so ".5" gives 500 and ".1234567" gives 123.
        if (!fraction.empty()) {
            if (parts.size() != 3 || fraction.size() > 7 ||
                fraction.find_first_not_of("0123456789") != std::string_view::npos)
                return std::nullopt;
            std::string ms(fraction.substr(0, 3));
            while (ms.size() < 3) ms += '0';
            if (!parseUnsigned(ms, millis)) return std::nullopt;
        }
        if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", year, month, day, hour, minute,
                  second, millis);
    return std::string(buffer);
}

// Accepts exactly "{?=CALL name(args)}", where each argument is a string, a '?' marker or a signed
// number. Example: "{?=CALL p('a',?,-3)}" yields Text "a", Marker "?" and Number "-3". An empty
// list "()" is allowed. Nothing may follow the closing brace.
Outcome parseProcedureCall(std::string_view payload, ProcedureCall& out) {
    std::vector<Token> t;
    LexOptions options;
    options.braces = true;
    options.markers = true;
    if (Outcome o = tokenizeStatement(trimPayload(payload), options, t); !o.ok) return o;
    std::size_t i = 0;
    auto expectPunct = [&](std::string_view p) {
        if (i < t.size() && isPunct(t[i], p)) {
            ++i;
            return true;
        }
        return false;
    };
    // The comma expression steps past the marker before '=' is tested, so the checks read '{',
    // '?', '=' and CALL in sequence. Any mismatch gives the same form error.
    if (!expectPunct("{") || !(i < t.size() && t[i].kind == TokenKind::Marker) || (++i, !expectPunct("=")) ||
        !(i < t.size() && isWord(t[i], "call")))
        return Outcome::failure("not a procedure call of the form {?=CALL name(...)}");
    ++i;
    if (i >= t.size() || t[i].kind != TokenKind::Identifier) return Outcome::failure("procedure name missing");
    // The name token may be dotted. It passes through stripOwnerPrefix and is then lowered with
    // ASCII rules.
    out.procedure = asciiLower(stripOwnerPrefix(t[i].text));
    ++i;
    if (!expectPunct("(")) return Outcome::failure("'(' missing after the procedure name");
    out.args.clear();
    if (!expectPunct(")")) {
        while (true) {
            if (i >= t.size()) return Outcome::failure("argument list not closed");
            CallArg arg;
            if (t[i].kind == TokenKind::String) {
                arg.kind = CallArg::Kind::Text;
                arg.value = t[i].text;
                ++i;
            } else if (t[i].kind == TokenKind::Marker) {
                arg.kind = CallArg::Kind::Marker;
                arg.value = "?";
                ++i;
            } else if (isNumberToken(t, i)) {
                arg.kind = CallArg::Kind::Number;
                if (isPunct(t[i], "-")) {
                    arg.value = "-";
                    ++i;
                }
                arg.value += t[i].text;
                ++i;
            } else {
                return Outcome::failure("argument " + std::to_string(out.args.size() + 1) + " is not a literal: '" +
                                        t[i].text + "'");
            }
            out.args.push_back(std::move(arg));
            if (expectPunct(",")) continue;
            if (expectPunct(")")) break;
            return Outcome::failure("',' or ')' expected after argument " + std::to_string(out.args.size()));
        }
    }
    if (!expectPunct("}")) return Outcome::failure("'}' missing after the argument list");
    if (i != t.size()) return Outcome::failure("text after the procedure call");
    return {};
}

// Blank text counts as no insert, leaving rowsOut at 0 and sqlOut empty. Otherwise the statement
// must be INSERT INTO the expected table, with exactly the expected columns in order (case
// ignored), followed by one or more "SELECT v1,...,vn" rows joined by UNION ALL, each value a
// literal. The id value must be "#1234567#" when expect.placeholder is set, and otherwise the
// number equal to recordId.
Outcome checkEmbeddedInsert(std::string_view text, const InsertExpectation& expect, std::int64_t recordId,
                            std::string& sqlOut, std::size_t& rowsOut) {
    sqlOut.clear();
    rowsOut = 0;
    if (trimPayload(text).empty()) return {};
    std::vector<Token> t;
    LexOptions options;
    options.placeholders = expect.placeholder;
    if (Outcome o = tokenizeStatement(text, options, t); !o.ok) return o;
    std::size_t i = 0;
    const std::size_t n = t.size();
    if (n < 2 || !isWord(t[0], "insert") || !isWord(t[1], "into")) return Outcome::failure("not an INSERT INTO");
    i = 2;
    if (i >= n || t[i].kind != TokenKind::Identifier) return Outcome::failure("table name missing");
    const Token& tableToken = t[i];
    if (findTable(tableToken.text) != expect.table)
        return Outcome::failure("insert into '" + tableToken.text + "' where " + expect.table->name + " belongs");
    ++i;
    if (i >= n || !isPunct(t[i], "(")) return Outcome::failure("column list missing");
    ++i;
    // SIZE_MAX marks that no id column was found. The match against expect.idColumn compares bytes
    // exactly, unlike the case-free check against the client's column names.
    std::size_t idIndex = SIZE_MAX;
    for (std::size_t c = 0; c < expect.columns.size(); ++c) {
        if (i >= n || t[i].kind != TokenKind::Identifier || !isWord(t[i], expect.columns[c]))
            return Outcome::failure(std::string("column list differs at '") + expect.columns[c] + "'");
        if (std::string_view(expect.columns[c]) == expect.idColumn) idIndex = c;
        ++i;
        const bool last = c + 1 == expect.columns.size();
        if (i >= n || !isPunct(t[i], last ? ")" : ","))
            return Outcome::failure(last ? "column list not closed" : "column list differs");
        ++i;
    }
    if (idIndex == SIZE_MAX) return Outcome::failure("id column not in the expected list");
    std::string idText = std::to_string(recordId);
    while (true) {
        if (i >= n || !isWord(t[i], "select")) return Outcome::failure("SELECT of the values missing");
        ++i;
        for (std::size_t c = 0; c < expect.columns.size(); ++c) {
            if (i >= n) return Outcome::failure("row " + std::to_string(rowsOut + 1) + " is short of values");
            if (c == idIndex) {
                if (expect.placeholder) {
                    if (t[i].kind != TokenKind::Placeholder || t[i].text != "#1234567#")
                        return Outcome::failure("the id column of row " + std::to_string(rowsOut + 1) +
                                                " does not carry the placeholder");
                } else if (t[i].kind != TokenKind::Number || t[i].text != idText) {
                    return Outcome::failure("the id column of row " + std::to_string(rowsOut + 1) +
                                            " names another record");
                }
                ++i;
            } else if (t[i].kind == TokenKind::String || t[i].kind == TokenKind::Number) {
                ++i;
            } else if (isNumberToken(t, i)) {
                // A negative number spans two tokens: the '-' and the Number.
                i += 2;
            } else {
                return Outcome::failure("value " + std::to_string(c + 1) + " of row " + std::to_string(rowsOut + 1) +
                                        " is not a literal: '" + t[i].text + "'");
            }
            const bool last = c + 1 == expect.columns.size();
            if (!last) {
                if (i >= n || !isPunct(t[i], ","))
                    return Outcome::failure("row " + std::to_string(rowsOut + 1) + " is short of values");
                ++i;
            }
        }
        ++rowsOut;
        if (i == n) break;
        // Rows may be joined only by UNION ALL. A plain UNION or any other token after a row
        // fails.
        if (i + 1 < n && isWord(t[i], "union") && isWord(t[i + 1], "all")) {
            i += 2;
            continue;
        }
        return Outcome::failure("unexpected '" + t[i].text + "' after row " + std::to_string(rowsOut));
    }
    // The text to run: the client's statement with our table name and the id in place.
    std::size_t copied = 0;
    // The text between replaced tokens is copied unchanged, so literals keep the client's quoting.
    // The table token is found by its address in the token list. Example: with recordId 42, "...
    // SELECT #1234567#,'x'" becomes "... SELECT 42,'x'".
    for (const Token& tok : t) {
        if (&tok == &tableToken) {
            sqlOut.append(text.substr(copied, tok.begin - copied));
            sqlOut += expect.table->name;
            copied = tok.end;
        } else if (tok.kind == TokenKind::Placeholder) {
            sqlOut.append(text.substr(copied, tok.begin - copied));
            sqlOut += idText;
            copied = tok.end;
        }
    }
    sqlOut.append(text.substr(copied));
    return {};
}

Outcome buildCondition(std::span<const Token> tokens, const ConditionScope& scope, BuiltCondition& out) {
    // Resets out so that nothing from an earlier call remains. On failure it may still hold the
    // SQL built up to the error.
    out = {};
    ConditionParser parser(tokens, scope, out);
    return parser.run();
}

// Accepts "FROM table [alias] [LEFT [OUTER] JOIN pictures alias ON(x.irid=y.irid)] WHERE
// condition", where the table must resolve to the one named by table. The join is allowed only
// when allowPictureJoin is set. It needs two aliases that differ ignoring case, and an ON clause
// that compares their irid columns in either order. Only after the join may the condition use the
// joined alias.
Outcome parseFromQuery(std::string_view payload, const char* table, bool allowPictureJoin, FromQuery& out) {
    std::vector<Token> t;
    if (Outcome o = tokenizeStatement(trimPayload(payload), {}, t); !o.ok) return o;
    std::size_t i = 0;
    const std::size_t n = t.size();
    if (n == 0 || !isWord(t[0], "from")) return Outcome::failure("query does not start with FROM");
    i = 1;
    if (i >= n || t[i].kind != TokenKind::Identifier) return Outcome::failure("table name missing");
    const TableInfo* main = findTable(t[i].text);
    if (!main || std::string_view(main->name) != table)
        return Outcome::failure("query on '" + t[i].text + "' where " + table + " belongs");
    ++i;
    ConditionScope scope;
    scope.main = main;
    if (i < n && t[i].kind == TokenKind::Identifier && !isKeyword(t[i])) {
        scope.clientAlias = t[i].text;
        ++i;
    }
    out.picturesJoined = false;
    if (i < n && isWord(t[i], "left")) {
        if (!allowPictureJoin) return Outcome::failure("join not allowed in this query");
        ++i;
        if (i < n && isWord(t[i], "outer")) ++i;
        if (i >= n || !isWord(t[i], "join")) return Outcome::failure("LEFT without JOIN");
        ++i;
        if (i >= n || t[i].kind != TokenKind::Identifier || findTable(t[i].text) != findTable("client_rec_pic"))
            return Outcome::failure("only the record pictures can be joined");
        ++i;
        if (i >= n || t[i].kind != TokenKind::Identifier || isKeyword(t[i]))
            return Outcome::failure("joined table needs an alias");
        scope.joined = findTable("client_rec_pic");
        scope.clientJoinedAlias = t[i].text;
        ++i;
        if (scope.clientAlias.empty() || asciiLower(scope.clientAlias) == asciiLower(scope.clientJoinedAlias))
            return Outcome::failure("join needs two distinct aliases");
        // ON(a.irid=b.irid), either way round.
        const std::string left = asciiLower(scope.clientAlias) + ".irid";
        const std::string right = asciiLower(scope.clientJoinedAlias) + ".irid";
        // The bound requires at least one token after the six-token ON clause, which the WHERE
        // check below needs anyway.
        if (i + 6 >= n || !isWord(t[i], "on") || !isPunct(t[i + 1], "(") || t[i + 2].kind != TokenKind::Identifier ||
            !isPunct(t[i + 3], "=") || t[i + 4].kind != TokenKind::Identifier || !isPunct(t[i + 5], ")"))
            return Outcome::failure("join condition must be ON(a.irid=b.irid)");
        const std::string x = asciiLower(t[i + 2].text);
        const std::string y = asciiLower(t[i + 4].text);
        if (!((x == left && y == right) || (x == right && y == left)))
            return Outcome::failure("join condition must be ON(a.irid=b.irid)");
        i += 6;
        out.picturesJoined = true;
    }
    if (i >= n || !isWord(t[i], "where")) return Outcome::failure("WHERE missing");
    ++i;
    out.table = main;
    return buildCondition(std::span<const Token>(t).subspan(i), scope, out.condition);
}

// The whole payload is the condition, with no FROM. The scope uses the given table and alias and
// has no joined table.
Outcome parseCondition(std::string_view payload, const char* table, const char* clientAlias, BuiltCondition& out) {
    std::vector<Token> t;
    if (Outcome o = tokenizeStatement(trimPayload(payload), {}, t); !o.ok) return o;
    ConditionScope scope;
    scope.main = findTable(table);
    scope.clientAlias = clientAlias;
    return buildCondition(t, scope, out);
}

// Accepts "SELECT col, ... FROM table WHERE condition" for a table in allowedTables. The listed
// columns are stored under the names held in the table info. With no alias in scope, the condition
// can use only unqualified columns.
Outcome parseSelectQuery(std::string_view payload, std::span<const char* const> allowedTables, SelectQuery& out) {
    std::vector<Token> t;
    if (Outcome o = tokenizeStatement(trimPayload(payload), {}, t); !o.ok) return o;
    const std::size_t n = t.size();
    std::size_t i = 0;
    if (n == 0 || !isWord(t[0], "select")) return Outcome::failure("not a SELECT");
    i = 1;
    std::vector<std::string> names;
    while (true) {
        if (i >= n || t[i].kind != TokenKind::Identifier || isKeyword(t[i]))
            return Outcome::failure("column expected in the select list");
        names.push_back(t[i].text);
        ++i;
        if (i < n && isPunct(t[i], ",")) {
            ++i;
            continue;
        }
        break;
    }
    if (i >= n || !isWord(t[i], "from")) return Outcome::failure("FROM missing");
    ++i;
    if (i >= n || t[i].kind != TokenKind::Identifier) return Outcome::failure("table name missing");
    const TableInfo* table = findTable(t[i].text);
    bool allowed = false;
    for (const char* name : allowedTables)
        if (table && std::string_view(table->name) == name) allowed = true;
    if (!allowed) return Outcome::failure("select from '" + t[i].text + "' not allowed");
    ++i;
    if (i >= n || !isWord(t[i], "where")) return Outcome::failure("WHERE missing");
    ++i;
    out.table = table;
    out.columns.clear();
    for (const std::string& name : names) {
        const Column* column = findColumn(*table, name);
        if (!column) return Outcome::failure("unknown column '" + name + "'");
        out.columns.push_back(column->name);
    }
    ConditionScope scope;
    scope.main = table;
    return buildCondition(std::span<const Token>(t).subspan(i), scope, out.condition);
}

// Accepts "DELETE [FROM] pre-records table WHERE iid = n" or "... WHERE iid IN(n, ...)", and
// nothing may follow. The ids are collected in order and duplicates are kept.
Outcome parseDeletePreRecords(std::string_view payload, std::vector<std::int64_t>& ids) {
    std::vector<Token> t;
    if (Outcome o = tokenizeStatement(trimPayload(payload), {}, t); !o.ok) return o;
    const std::size_t n = t.size();
    std::size_t i = 0;
    if (n == 0 || !isWord(t[0], "delete")) return Outcome::failure("not a DELETE");
    i = 1;
    if (i < n && isWord(t[i], "from")) ++i;
    if (i >= n || findTable(t[i].text) != findTable("rec_pre_input") || t[i].kind != TokenKind::Identifier)
        return Outcome::failure("only uploaded pre-records can be deleted");
    ++i;
    if (i + 1 >= n || !isWord(t[i], "where") || !isWord(t[i + 1], "iid"))
        return Outcome::failure("deletion must name the records by iid");
    i += 2;
    ids.clear();
    auto takeId = [&]() {
        // Refuses a number with a fraction, and refuses any value that from_chars cannot read
        // whole into an int64, such as one too large.
        if (i >= n || t[i].kind != TokenKind::Number || t[i].text.find('.') != std::string::npos) return false;
        std::int64_t value = 0;
        auto [end, ec] = std::from_chars(t[i].text.data(), t[i].text.data() + t[i].text.size(), value);
        if (ec != std::errc() || end != t[i].text.data() + t[i].text.size()) return false;
        ids.push_back(value);
        ++i;
        return true;
    };
    if (i < n && isPunct(t[i], "=")) {
        ++i;
        if (!takeId()) return Outcome::failure("record id expected");
    } else if (i + 1 < n && isWord(t[i], "in") && isPunct(t[i + 1], "(")) {
        i += 2;
        while (true) {
            if (!takeId()) return Outcome::failure("record id expected in the IN list");
            if (i < n && isPunct(t[i], ",")) {
                ++i;
                continue;
            }
            if (i < n && isPunct(t[i], ")")) {
                ++i;
                break;
            }
            return Outcome::failure("malformed IN list");
        }
    } else {
        return Outcome::failure("deletion must be iid=n or iid IN(...)");
    }
    if (i != n) return Outcome::failure("text after the deletion");
    return {};
}

}  // namespace orvane::testserver
