/*
 * Wraps SQLite for the server. Statement owns one prepared statement and finalizes it when
 * destroyed or overwritten. Database opens a connection, runs or prepares SQL on it and replaces
 * its like() with gbkLike. Transaction opens a write transaction that rolls back unless commit()
 * succeeds. gbkLike treats a byte from 0x81 to 0xFE plus the byte after it as one character, so
 * wildcards and literals never split a double-byte character.
 */
#include "testserver/database.h"

#include <climits>

namespace orvane::testserver {

Statement::~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

// The target's own statement is finalized before taking over; the source keeps its result_ but
// loses ownership.
Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        if (stmt_) sqlite3_finalize(stmt_);
        stmt_ = other.stmt_;
        result_ = other.result_;
        other.stmt_ = nullptr;
    }
    return *this;
}

Statement& Statement::bindText(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may end right after binding. On an
    // invalid statement the bind does nothing.
    if (stmt_) sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bindInt(int index, std::int64_t value) {
    if (stmt_) sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

Statement& Statement::bindReal(int index, double value) {
    if (stmt_) sqlite3_bind_double(stmt_, index, value);
    return *this;
}

Statement& Statement::bindNull(int index) {
    if (stmt_) sqlite3_bind_null(stmt_, index);
    return *this;
}

Statement& Statement::bindBlob(int index, std::string_view bytes) {
    if (stmt_) sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    return *this;
}

// An invalid statement records SQLITE_MISUSE, so run() returns false and result() tells why.
bool Statement::next() {
    if (!stmt_) {
        result_ = SQLITE_MISUSE;
        return false;
    }
    result_ = sqlite3_step(stmt_);
    return result_ == SQLITE_ROW;
}

// Rows are stepped over and discarded; only a final SQLITE_DONE counts as success.
bool Statement::run() {
    while (next()) {
    }
    return result_ == SQLITE_DONE;
}

int Statement::columns() const { return stmt_ ? sqlite3_column_count(stmt_) : 0; }
// These accessors do not check stmt_: call them only on a valid statement after next() returned
// true.
bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }
double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }
const char* Statement::name(int column) const { return sqlite3_column_name(stmt_, column); }

std::string Statement::text(int column) const {
    const unsigned char* bytes = sqlite3_column_text(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    // NULL and empty text both come back as an empty string; use isNull() to tell them apart.
    if (!bytes || size <= 0) return {};
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

std::string Statement::blob(int column) const {
    const void* bytes = sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    if (!bytes || size <= 0) return {};
    return std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

Database::~Database() { close(); }

void Database::close() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool Database::open(const std::string& path, bool readOnly, bool create, std::string& error) {
    close();
    int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    // Only a writable connection may create the file; a read-only open of a missing file fails.
    if (create && !readOnly) flags |= SQLITE_OPEN_CREATE;
    flags |= SQLITE_OPEN_NOMUTEX;  // every use is serialised by the server's own lock
    // SQLite may return a handle even on failure; the message is read from it before close() frees
    // it. No handle at all means allocation failed.
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        error = db_ ? sqlite3_errmsg(db_) : "out of memory";
        close();
        return false;
    }
    // Waits up to 5 seconds when another connection to the same file holds a lock, instead of
    // failing at once.
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_extended_result_codes(db_, 1);
    // query_only rejects writes even from statements that would otherwise be allowed on this
    // connection.
    if (readOnly && !exec("PRAGMA query_only=1", &error)) return false;
    // Registering like() replaces SQLite's built-in LIKE for every query on this connection.
    if (!installGbkLike(db_)) {
        error = "cannot register like()";
        return false;
    }
    return true;
}

bool Database::exec(std::string_view sql, std::string* error) {
    if (!db_) return false;
    std::string text(sql);
    char* message = nullptr;
    // sqlite3_exec needs a NUL-terminated string and runs every statement in it, in order.
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        if (error) *error = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        return false;
    }
    return true;
}

Statement Database::prepare(std::string_view sql, std::string* error) {
    sqlite3_stmt* stmt = nullptr;
    // Only the first statement in sql is compiled. On failure an invalid Statement is returned,
    // whose binds do nothing and whose next() is false.
    if (!db_ || sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        if (error) *error = db_ ? sqlite3_errmsg(db_) : "no database";
        return Statement();
    }
    return Statement(stmt);
}

std::int64_t Database::lastInsertId() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }
int Database::changes() const { return db_ ? sqlite3_changes(db_) : 0; }
std::string Database::lastError() const { return db_ ? sqlite3_errmsg(db_) : "no database"; }

// Returns the fallback when preparation fails or there is no row. A NULL first column reads as 0.
std::int64_t Database::scalar(std::string_view sql, std::int64_t fallback) {
    Statement stmt = prepare(sql);
    if (stmt.next()) return stmt.integer(0);
    return fallback;
}

// BEGIN IMMEDIATE takes the write lock at once, so writes inside the transaction do not hit a busy
// error partway through. If it fails, active_ stays false and commit() returns false.
Transaction::Transaction(Database& db) : db_(db) { active_ = db_.exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
    if (active_) db_.exec("ROLLBACK");
}

// active_ is cleared first so the destructor never rolls back again. A failed COMMIT is rolled
// back here.
bool Transaction::commit() {
    if (!active_) return false;
    active_ = false;
    if (db_.exec("COMMIT")) return true;
    db_.exec("ROLLBACK");
    return false;
}

namespace {

bool isLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

std::size_t charLength(std::string_view s, std::size_t i) {
    // A lead byte that is the last byte of the string counts as a single-byte character; the
    // trailing byte is not checked.
    return isLead(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Matches one pattern element at p[pi] against the character at s[si]. Sets `used` to the
// pattern bytes the element took. A "[" without its "]" is an ordinary character.
bool matchOne(std::string_view p, std::size_t pi, std::string_view s, std::size_t si, std::size_t& used) {
    const std::size_t sl = charLength(s, si);
    // Consumes one pattern byte for a whole text character; the caller advances si by
    // charLength().
    if (p[pi] == '_') {
        used = 1;
        return true;
    }
    if (p[pi] == '[') {
        const std::size_t close = p.find(']', pi + 1);
        // A "[]" with nothing inside falls through and matches "[" literally.
        if (close != std::string_view::npos && close > pi + 1) {
            used = close - pi + 1;
            // Sets match only single-byte characters; `used` is set even when the match fails.
            if (sl != 1) return false;
            std::string_view set = p.substr(pi + 1, close - pi - 1);
            bool negate = false;
            // "^" negates only when something follows it; "[^]" matches a literal "^".
            if (set.front() == '^' && set.size() > 1) {
                negate = true;
                set.remove_prefix(1);
            }
            const char c = foldAscii(s[si]);
            bool hit = false;
            for (std::size_t k = 0; k < set.size(); ++k) {
                // A "-" forms a range only between two members. For example, "[a-c]" matches "B"
                // because folded "b" lies between "a" and "c"; a trailing "-" is literal.
                if (k + 2 < set.size() && set[k + 1] == '-') {
                    if (c >= foldAscii(set[k]) && c <= foldAscii(set[k + 2])) hit = true;
                    k += 2;
                } else if (c == foldAscii(set[k])) {
                    hit = true;
                }
            }
            return hit != negate;
        }
    }
    const std::size_t pl = charLength(p, pi);
    used = pl;
    if (pl != sl) return false;
    // ASCII letters compare without regard to case; double-byte characters must match byte for
    // byte.
    if (pl == 1) return foldAscii(p[pi]) == foldAscii(s[si]);
    return p[pi] == s[si] && p[pi + 1] == s[si + 1];
}

// For X LIKE Y, SQLite calls like(Y, X), so argv[0] is the pattern. The ESCAPE argument of the
// three-argument form is ignored.
void likeFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    // A NULL operand makes the result NULL, as with SQL's own LIKE.
    if (argc < 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* pattern = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int patternSize = sqlite3_value_bytes(argv[0]);
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    const int textSize = sqlite3_value_bytes(argv[1]);
    const bool hit = gbkLike(std::string_view(pattern ? pattern : "", static_cast<std::size_t>(patternSize)),
                             std::string_view(text ? text : "", static_cast<std::size_t>(textSize)));
    sqlite3_result_int(context, hit ? 1 : 0);
}

}  // namespace

// Wildcard matching with backtracking to the last "%". For example, with "%ab" against "xab": "%"
// records starP=0 and starS=0. "a" fails against "x", so starS becomes 1 and matching resumes at
// pattern index 1. "a" and "b" then match, pi reaches 3, and the result is true.
bool gbkLike(std::string_view p, std::string_view s) {
    std::size_t pi = 0;
    std::size_t si = 0;
    std::size_t starP = std::string_view::npos;
    std::size_t starS = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi] == '%') {
            starP = pi++;
            starS = si;
            continue;
        }
        std::size_t used = 0;
        if (pi < p.size() && matchOne(p, pi, s, si, used)) {
            pi += used;
            si += charLength(s, si);
            continue;
        }
        if (starP != std::string_view::npos) {
            pi = starP + 1;
            starS += charLength(s, starS);
            si = starS;
            continue;
        }
        return false;
    }
    while (pi < p.size() && p[pi] == '%') ++pi;
    return pi == p.size();
}

bool installGbkLike(sqlite3* db) {
    // Both argument counts are registered so that LIKE ... ESCAPE also reaches this function;
    // DETERMINISTIC declares the result depends only on the arguments.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    return sqlite3_create_function(db, "like", 2, flags, nullptr, likeFunction, nullptr, nullptr) == SQLITE_OK &&
           sqlite3_create_function(db, "like", 3, flags, nullptr, likeFunction, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace orvane::testserver
