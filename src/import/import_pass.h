#pragma once
// What the two importers share between reading a file and storing its rows: the pending row,
// the duplicate checks against the table and the rows earlier in the file, the messages in
// file order, and the second pass that draws numbers and stores the rows in batches.
//
// Locking: the duplicate lookups read the consignment table and need the table lock; the
// importers take it per row (pass 1) or per batch (pass 2) and never hold it while a number is
// drawn or the return-address check runs, since both may go to the network.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "import/importer.h"
#include "store/batch_store.h"

namespace orvane::import::detail {

// Text of an integer; "% 4d" of printf (a blank for the sign, at least four characters).
std::u16string decimal(long long n);
std::u16string signPadded(long long n);

std::u16string wide(std::string_view gbk);

// Rounds toward zero into int32, saturating; 0 for NaN.
std::int32_t toInt32(double value);

// ASCII letters of a GBK text upper-cased; double-byte characters untouched.
std::string upperAscii(std::string_view gbk);

// Writes a value into the consignment field an import field fills directly (texts only; the
// goods texts cut to their record fields). False for fields filled otherwise (numbers, DES,
// EMSKIND, the address lines, the date).
bool writeTextTarget(store::ShipmentRecord& record, ImportFieldId field, std::string_view gbk);

// Numbers as the importers store them: negative, infinite or unreadable -> 0.
double nonNegative(double value);

// A row checked and waiting to be stored.
struct PendingRow {
  store::Consignment consignment;
  int row = 0;              // CSV line number or workbook row: what the messages count from
  bool drawNumber = false;  // NUM too short: pass 2 draws one
  bool numFromFile = false; // NUM as the file gave it (possibly with a counter appended)
};

// Csv counts lines, Sheet workbook rows, Orders the orders of a marketplace import ("票").
enum class Style { Csv, Sheet, Orders };

// The messages of refused rows, kept with the row so that they come out in file order
// although pass 2 refuses rows after pass 1 has gone past them.
class RowMessages {
 public:
  // `counted`: the row counts as refused for invalid data (the end message's count).
  void add(int row, std::u16string text, bool counted = true);
  // Rows refused without a message of their own (the rest of a file after a failed batch).
  void countRows(int n) { counted_ += n; }
  int counted() const { return counted_; }
  std::vector<std::u16string> inFileOrder() const;

 private:
  struct Entry {
    int row;
    int seq;
    std::u16string text;
  };
  std::vector<Entry> entries_;
  int counted_ = 0;
};

// Duplicate waybill and reference numbers, against the stored consignments and the rows of
// this file taken so far.
class DuplicateChecks {
 public:
  explicit DuplicateChecks(ImportServices& services) : services_(services) {}

  // Need the table lock.
  bool numStored(std::string_view num);
  bool referenceStored(std::string_view rno);
  // Stored or taken by an earlier row of the file.
  bool numTaken(std::string_view num) { return fileNums_.count(std::string(num)) != 0 || numStored(num); }
  bool referenceTaken(std::string_view rno);

  void takeNum(std::string_view num) { fileNums_.emplace(num); }
  void takeReference(std::string_view rno);
  bool numInFile(std::string_view num) const { return fileNums_.count(std::string(num)) != 0; }

  // A free number made of `num` and a counter ("%s%u" from 0 upward, `num` cut at a whole
  // character so that the whole stays within 30 bytes); empty when none was free within the
  // bound. Needs the table lock.
  std::string withCounter(std::string_view num);

 private:
  void catchUpReferences();

  ImportServices& services_;
  std::unordered_set<std::string> fileNums_;
  std::unordered_set<std::string> fileReferences_;
  // References of the stored consignments with more than 5 bytes (shorter ones never count as
  // duplicates, as the table's own lookup has it); hits are confirmed against the table, so a
  // consignment removed meanwhile never counts.
  std::unordered_set<std::string> storedReferences_;
  std::int32_t referencesUpTo_ = 0;
  bool referencesBuilt_ = false;
};

// Messages of each style for the duplicate and number failures (CSV: the line number; workbooks:
// the row number - 1, as the other messages of the workbook import count; orders: the order's
// count).
std::u16string numberDuplicateMessage(Style style, int row);
std::u16string referenceDuplicateMessage(Style style, int row);
std::u16string noNumberMessage(Style style, int row);

// Room reserved up front for the pending rows of a file, at most: a consignment is some 4 KB
// and growing the list copies every row taken so far. A larger file grows it from there.
inline constexpr std::size_t kReservedRows = 10000;

// Bounds of the loops that look for a free number.
inline constexpr unsigned kMaxNumberCounter = 10000;
inline constexpr int kMaxNumberDraws = 20;

// Pass 2 (or its dry-run stand-in): draws the numbers the rows need, stores them in batches
// and fills `result` (stored, storedIds, cancelled, stopped on a store failure).
void storeRows(std::vector<PendingRow>& rows, Style style, const ImportOptions& options, ImportServices& services,
               const ImportControl& control, DuplicateChecks& checks, RowMessages& messages, ImportResult& result);

}  // namespace orvane::import::detail
