#pragma once
// The six local tables with their record types and text lookups.
//
// Record pointers returned by at() and byId() point into the file mapping and die at the
// next call on the same table (append, update, remove, flush may remap it). Text lookups
// therefore return an index, not a pointer: fetch the record with at() right before use, or
// copy it out. Every text lookup scans from the last record back and returns the first
// match, that is the most recently appended record carrying the text; -1 when none does.
// Text comparisons are byte-exact on the GBK field up to its terminator.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/auto_reset_event.h"
#include "store/records.h"
#include "store/table_file.h"

namespace orvane::store {

template <class Record>
class Table : public TableFile {
  static_assert(isFileRecord<Record>);

 public:
  static constexpr std::int32_t kRecordLength = static_cast<std::int32_t>(sizeof(Record));

  using TableFile::append;
  using TableFile::appendMany;
  using TableFile::copyAllOfParent;
  using TableFile::update;

  // Opens (creating when absent) the table file for this record type. The record count, or
  // -1 when the file could not be opened (errorText() says why).
  int openTable(const std::string& path) {
    return TableFile::openTable(path, kRecordLength) == 1 ? count() : -1;
  }

  Record* at(int index) { return static_cast<Record*>(recordAt(index)); }
  Record* byId(std::int32_t id) { return static_cast<Record*>(recordById(id)); }

  // Stores `record` at the end; once stored, its id is the new identifier. The new count
  // (negated when stored but not on disk), or 0 when nothing was stored (see TableFile).
  int append(Record& record) { return TableFile::append(&record); }
  // Stores all of `records` at the end in one write (see TableFile::appendMany); once stored,
  // their ids are the new identifiers, in order. The new count (negated when stored but not on
  // disk), or 0 when nothing was stored (an empty list stores nothing).
  int appendMany(std::vector<Record>& records) {
    if (records.size() > static_cast<std::size_t>(INT32_MAX)) return 0;
    return TableFile::appendMany(records.data(), static_cast<int>(records.size()));
  }
  // Replaces record `index` except its id, which stays whatever `record.id` holds. 1 (-1 when
  // not on disk), or 0 when nothing changed.
  int update(int index, const Record& record) { return TableFile::update(index, &record); }

  // Copies of every record whose parent (offset 4) is `parent`, in file order; the index of
  // the first or -1 (the list is then empty).
  int copyAllOfParent(std::vector<Record>& out, std::int32_t parent) {
    std::vector<std::vector<char>> raw;
    int first = TableFile::copyAllOfParent(raw, parent);
    out.clear();
    out.reserve(raw.size());
    for (const auto& bytes : raw) {
      Record r{};
      std::memcpy(&r, bytes.data(), sizeof(Record));
      out.push_back(r);
    }
    return first;
  }

 protected:
  template <class Match>
  int findLast(Match match) {
    for (int i = count() - 1; i >= 0; --i) {
      const Record* r = at(i);
      if (r && match(*r)) return i;
    }
    return -1;
  }
};

// Consignment pre-records: DATA/recinput.dat.
class ShipmentTable : public Table<ShipmentRecord> {
 public:
  static constexpr const char* kFileName = "recinput.dat";

  int findByNum(std::string_view num);
  // Reference and transfer numbers of 5 bytes or fewer never match: short values are too
  // common to identify a consignment.
  int findByRno(std::string_view rno);
  int findByNo(std::string_view no);
  // Marketplace order number (more than 5 bytes) of the given marketplace account.
  int findByOrder(std::string_view order, std::int32_t account);
};

// Goods lines of the consignments: DATA/recgoods.dat.
class GoodsTable : public Table<GoodsLine> {
 public:
  static constexpr const char* kFileName = "recgoods.dat";
};

// Pieces of multi-piece consignments: DATA/recweight.dat.
class PieceTable : public Table<PieceWeight> {
 public:
  static constexpr const char* kFileName = "recweight.dat";
};

// Checkpoint scans waiting to be sent: DATA/reccheck.dat.
class CheckpointTable : public Table<CheckpointScan> {
 public:
  static constexpr const char* kFileName = "reccheck.dat";

  int findByNum(std::string_view num);
};

// The address book: DATA/rsdata.dat.
class ContactTable : public Table<ContactRecord> {
 public:
  static constexpr const char* kFileName = "rsdata.dat";

  int findByName(std::string_view name);
  // An empty telephone is a value like any other: it finds the newest contact without one.
  int findByPhone(std::string_view phone);
};

// Uploaded marketplace consignments queued for shipment confirmation: DATA/recxoo.dat.
class XooTable : public Table<XooRecord> {
 public:
  static constexpr const char* kFileName = "recxoo.dat";

  // Order number (more than 5 bytes) of marketplace account `key`; key 0 matches any account.
  int findByOrder(std::string_view order, std::int32_t key);
};

// Start-up trim of the confirmation queue: when it holds more than 100 records, removes
// records from the front while more than 100 remain and the front record's date is on or
// before today minus 60 days. Returns the number removed, negated when the removal is not on
// disk (0 for an invalid `today`).
int trimConfirmationQueue(XooTable& xoo, int todayYear, int todayMonth, int todayDay);

struct Tables;

// Removes every consignment marked uploaded (isUploaded) together with all its goods lines and
// pieces: one pass per table, children first, so a kill in between leaves the marked parent
// to be found again by the next pass. The caller holds the table lock (or runs before start-up
// sets it). Returns the consignments removed, negated when any removal was not on disk.
int removeUploaded(Tables& tables);

// The application's six tables and the lock that serialises work on them.
struct Tables {
  ContactTable contacts;
  ShipmentTable shipments;
  GoodsTable goods;
  PieceTable pieces;
  CheckpointTable checks;
  XooTable xoo;

  // The table lock: created not set; start-up sets it once every table is open. Every writer
  // of any table (append, update, remove, and a read-modify-write of a consignment with its
  // goods lines and pieces) holds it for the whole change, on whatever thread it runs, with
  // platform::EventGuard guard(tables.lock). Workers copy records out under the lock and
  // never hold it across a network call or a call into the window thread.
  platform::AutoResetEvent lock;
};

}  // namespace orvane::store
