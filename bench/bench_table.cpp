// Durable appends and id lookups of consignment records: our table file against SQLite doing
// the same work in the same run.
//
//   bench_table [records]        (default 10000)
//
// Ours: ShipmentTable::append (each append on disk when it returns: record pages, then the
// header page) into a fresh file, then byId for every id in a shuffled order.
// SQLite: one 4000-byte blob row per record, each insert its own transaction, with
// synchronous=FULL, once in the default rollback-journal mode (DELETE) and once in WAL mode;
// then the same lookups by integer primary key, reading the blob.
// The files live in a fresh directory under $TMPDIR (or /tmp), which should be on the disk
// the client's data would be on: the figures are dominated by the cost of a durable write.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_result.h"
#include "store/tables.h"

namespace {

using Clock = std::chrono::steady_clock;
using orvane::store::ShipmentRecord;

// Every lookup pass covers all ids; the pass is repeated this many times and the fastest one is
// kept.
constexpr int kLookupRounds = 5;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Both stores receive identical records. NUM is EE, the index in nine digits, then CN, so i = 42
// gives EE000000042CN. QUANTITY cycles from 1 to 7; the checksums sum both.
ShipmentRecord sampleRecord(int i) {
  ShipmentRecord r{};
  r.DATE_YEAR = 2024;
  r.DATE_MONTH = 3;
  r.DATE_DAY = 9;
  r.QUANTITY = 1 + i % 7;
  r.ITEM = 1;
  r.WEIGHT = 0.5 + i % 100;
  char num[32];
  std::snprintf(num, sizeof num, "EE%09dCN", i);
  orvane::store::setText(r.NUM, num);
  orvane::store::setText(r.RNAME, "John Smith");
  orvane::store::setText(r.RADDR, "1 Harbour Road, Wan Chai");
  orvane::store::setText(r.DES, "HONG KONG");
  orvane::store::setText(r.GOODS, "Cotton shirt");
  return r;
}

// Ids 1..n in an order fixed by seed 12345, so every store and every run visits them in the same
// order.
std::vector<std::int32_t> shuffledIds(int n) {
  std::vector<std::int32_t> ids(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) ids[static_cast<std::size_t>(i)] = i + 1;
  std::mt19937 rng(12345);
  std::shuffle(ids.begin(), ids.end(), rng);
  return ids;
}

// The checksum must agree across the three stores; ok stays false when any step fails.
struct Result {
  double insertSeconds = 0;
  double lookupSeconds = 0;  // best of the rounds
  long checksum = 0;
  bool ok = false;
};

Result runOurs(const std::string& path, int n, const std::vector<std::int32_t>& ids) {
  Result res;
  orvane::store::ShipmentTable table;
  if (table.openTable(path) != 0) {
    std::fprintf(stderr, "table open failed: %s\n", table.errorText().c_str());
    return res;
  }
  auto start = Clock::now();
  for (int i = 0; i < n; ++i) {
    ShipmentRecord r = sampleRecord(i);
    // Ids are handed out from 1 in append order, so the i-th append must return i + 1.
    if (table.append(r) != i + 1) {
      std::fprintf(stderr, "append %d failed\n", i);
      return res;
    }
  }
  res.insertSeconds = secondsSince(start);
  // Starts high so that the first round's time replaces it through min.
  res.lookupSeconds = 1e9;
  for (int round = 0; round < kLookupRounds; ++round) {
    long sum = 0;
    start = Clock::now();
    for (std::int32_t id : ids) {
      const ShipmentRecord* r = table.byId(id);
      if (!r) return res;
      // Reading QUANTITY and the length of NUM makes each lookup touch the record, and the sum is
      // compared with SQLite's.
      sum += r->QUANTITY + static_cast<long>(orvane::store::getText(r->NUM).size());
    }
    res.lookupSeconds = std::min(res.lookupSeconds, secondsSince(start));
    res.checksum = sum;
  }
  res.ok = true;
  return res;
}

bool exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s: %s\n", sql, error ? error : "?");
    sqlite3_free(error);
    return false;
  }
  return true;
}

Result runSqlite(const std::string& path, bool wal, int n, const std::vector<std::int32_t>& ids) {
  Result res;
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite open failed\n");
    // sqlite3_open usually hands back a handle even when it fails, and that handle must still be
    // closed.
    sqlite3_close(db);
    return res;
  }
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* select = nullptr;
  // The journal mode is set before the table exists, and synchronous=FULL makes each commit wait
  // for the disk.
  bool ok = exec(db, wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE") &&
            exec(db, "PRAGMA synchronous=FULL") &&
            exec(db, "CREATE TABLE rec(id INTEGER PRIMARY KEY, data BLOB NOT NULL)") &&
            sqlite3_prepare_v2(db, "INSERT INTO rec(id, data) VALUES(?, ?)", -1, &insert, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "SELECT data FROM rec WHERE id = ?", -1, &select, nullptr) == SQLITE_OK;
  if (ok) {
    auto start = Clock::now();
    // Autocommit: every insert is its own durable transaction, as every append of ours is.
    for (int i = 0; i < n && ok; ++i) {
      ShipmentRecord r = sampleRecord(i);
      // The id is both the row key and part of the stored bytes.
      r.id = i + 1;
      sqlite3_bind_int(insert, 1, r.id);
      // SQLITE_TRANSIENT makes SQLite copy the bytes, because r is a loop local that is
      // overwritten on the next pass.
      sqlite3_bind_blob(insert, 2, &r, sizeof r, SQLITE_TRANSIENT);
      ok = sqlite3_step(insert) == SQLITE_DONE;
      // Reset readies the prepared statement for the next row; the bindings stay until they are
      // bound again.
      sqlite3_reset(insert);
    }
    res.insertSeconds = secondsSince(start);
  }
  if (ok) {
    res.lookupSeconds = 1e9;
    for (int round = 0; round < kLookupRounds && ok; ++round) {
      long sum = 0;
      auto start = Clock::now();
      for (std::int32_t id : ids) {
        sqlite3_bind_int(select, 1, id);
        // The cast below is made only when the blob is exactly one record long.
        if (sqlite3_step(select) != SQLITE_ROW || sqlite3_column_bytes(select, 0) != static_cast<int>(sizeof(ShipmentRecord))) {
          ok = false;
          break;
        }
        // The blob pointer is valid only until the reset below, so the fields are read before it.
        const auto* r = static_cast<const ShipmentRecord*>(sqlite3_column_blob(select, 0));
        sum += r->QUANTITY + static_cast<long>(orvane::store::getText(r->NUM).size());
        sqlite3_reset(select);
      }
      res.lookupSeconds = std::min(res.lookupSeconds, secondsSince(start));
      res.checksum = sum;
    }
  }
  if (!ok) std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
  // Finalizing a null statement, left behind when a prepare failed, does nothing.
  sqlite3_finalize(insert);
  sqlite3_finalize(select);
  sqlite3_close(db);
  res.ok = ok;
  return res;
}

void printRow(const char* name, const Result& r, int n) {
  // Per-operation times are seconds times 1e6 divided by n; the lookup figure comes from the
  // fastest round.
  std::printf("%-26s %10.3f s %10.1f us/insert %10.3f ms %8.3f us/lookup\n", name, r.insertSeconds,
              r.insertSeconds * 1e6 / n, r.lookupSeconds * 1e3, r.lookupSeconds * 1e6 / n);
}

}  // namespace

int main(int argc, char** argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 10000;
  if (n < 1) {
    std::fprintf(stderr, "usage: %s [records]\n", argv[0]);
    return 2;
  }
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/orvane-bench-XXXXXX";
  // mkdtemp replaces the XXXXXX in place and creates the directory, so each run gets its own
  // files.
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = tmpl;
  const std::vector<std::int32_t> ids = shuffledIds(n);

  std::printf("%d durable inserts of %zu-byte records, then %d id lookups (best of %d rounds); files in %s\n", n,
              sizeof(ShipmentRecord), n, kLookupRounds, dir.c_str());
  // The three stores run one after another, on separate files in the same directory and with the
  // same id order.
  Result ours = runOurs(dir + "/recinput.dat", n, ids);
  Result rollback = runSqlite(dir + "/delete.db", false, n, ids);
  Result wal = runSqlite(dir + "/wal.db", true, n, ids);
  std::error_code ec;
  // The directory is removed before the results are checked, so a failed run leaves no files
  // behind.
  std::filesystem::remove_all(dir, ec);
  if (!ours.ok || !rollback.ok || !wal.ok) return 1;
  // Equal checksums show that all three stores returned the same quantities and numbers for the
  // same ids.
  if (ours.checksum != rollback.checksum || ours.checksum != wal.checksum) {
    std::fprintf(stderr, "lookups disagree: %ld %ld %ld\n", ours.checksum, rollback.checksum, wal.checksum);
    return 1;
  }

  printRow("TableFile", ours, n);
  printRow("SQLite FULL, DELETE", rollback, n);
  printRow("SQLite FULL, WAL", wal, n);
  std::printf("\nratios ours/SQLite (below 1: ours faster)\n");
  std::printf("  insert vs DELETE journal %6.3f   vs WAL %6.3f\n", ours.insertSeconds / rollback.insertSeconds,
              ours.insertSeconds / wal.insertSeconds);
  std::printf("  lookup vs DELETE journal %6.3f   vs WAL %6.3f\n", ours.lookupSeconds / rollback.lookupSeconds,
              ours.lookupSeconds / wal.lookupSeconds);
  using orvane::bench::ratioResult;
  // Per-record microseconds go to ratioResult, ours first and SQLite's second.
  const std::string per = ", " + std::to_string(n) + " records";
  ratioResult("durable insert / SQLite FULL, DELETE journal" + per, ours.insertSeconds * 1e6 / n,
              rollback.insertSeconds * 1e6 / n, "us", "-", 1);
  ratioResult("durable insert / SQLite FULL, WAL" + per, ours.insertSeconds * 1e6 / n, wal.insertSeconds * 1e6 / n,
              "us", "-", 1);
  ratioResult("id lookup / SQLite, DELETE journal" + per, ours.lookupSeconds * 1e6 / n,
              rollback.lookupSeconds * 1e6 / n, "us", "-");
  ratioResult("id lookup / SQLite, WAL" + per, ours.lookupSeconds * 1e6 / n, wal.lookupSeconds * 1e6 / n, "us", "-");
  return 0;
}
