#pragma once
// A thin owner of SQLite connections and prepared statements. Text values are bound and read as
// raw bytes: the server database holds GBK text exactly as the clients send it.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::testserver {

class Statement {
public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    ~Statement();
    Statement(Statement&& other) noexcept : stmt_(other.stmt_) { other.stmt_ = nullptr; }
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool valid() const { return stmt_ != nullptr; }

    // Parameters count from 1, as in SQLite.
    Statement& bindText(int index, std::string_view text);
    Statement& bindInt(int index, std::int64_t value);
    Statement& bindReal(int index, double value);
    Statement& bindNull(int index);
    Statement& bindBlob(int index, std::string_view bytes);

    // One step: true while a row is available.
    bool next();
    // Runs to the end; true when the statement completed without error.
    bool run();
    // The last step's result code (SQLITE_ROW, SQLITE_DONE or an error).
    int result() const { return result_; }

    int columns() const;
    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;
    std::string text(int column) const;
    std::string blob(int column) const;
    const char* name(int column) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
    int result_ = SQLITE_OK;
};

class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (and with `create`, creates) the file. A read-only connection also refuses writes
    // through "PRAGMA query_only".
    bool open(const std::string& path, bool readOnly, bool create, std::string& error);
    void close();
    sqlite3* handle() const { return db_; }

    bool exec(std::string_view sql, std::string* error = nullptr);
    Statement prepare(std::string_view sql, std::string* error = nullptr);
    std::int64_t lastInsertId() const;
    int changes() const;
    std::string lastError() const;

    // A single integer from a query whose first column of its first row holds it.
    std::int64_t scalar(std::string_view sql, std::int64_t fallback = 0);

private:
    sqlite3* db_ = nullptr;
};

// Transaction guard: rolls back unless committed.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    bool active() const { return active_; }
    bool commit();

private:
    Database& db_;
    bool active_ = false;
};

// The SQL Server kind of LIKE over GBK text ("%", "_" for one character, a double-byte
// character counting as one, "[...]" sets of single-byte characters, ASCII letters without
// regard to case), registered as the connection's like() so that client patterns on GBK columns
// match whole characters.
bool gbkLike(std::string_view pattern, std::string_view text);
bool installGbkLike(sqlite3* db);

}  // namespace orvane::testserver
