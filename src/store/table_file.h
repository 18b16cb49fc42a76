#pragma once
// A table file: fixed-length records behind a 256-byte header (record count, last identifier),
// mapped into memory as a whole and edited in place. Every record starts with its int32
// identifier, given on append as last identifier + 1, so records are always in ascending
// identifier order.
//
// Durability: append, appendMany, update and remove return only after the change is on disk,
// record pages first and the header page last. A process killed at any point leaves a file that
// opens with a count covering only whole records, each under its own identifier. appendMany
// copies and writes back all of its records past the count before the header changes once, so
// a kill leaves the whole batch or none of it. An update never writes the stored identifier,
// and an interrupted remove is finished on the next open.
//
// Updates in place (update, updateInPlace): the new record is first copied into the spare
// slot just past the count, then a redo note in the header (at kRedoNoteOffset: kRedoMagic set
// with one aligned store, the slot's index and identifier before it) names the slot, then the
// record is copied into its slot and the note cleared. A kill inside the copy into place
// leaves the note, and the next open copies the record from the spare slot again, so a killed
// update leaves the old record or the new one, never a mixture. (A read-only open does not
// finish it; a mapping without a spare slot updates by the plain copy.) (That ordering holds for a killed process; after a power loss
// the system may have written the pages of one change in another order.)
//
// Removal and repair: a remove first marks the slots it drops by negating their identifiers, then moves
// the later records down one by one (body, then identifier, then the vacated slot is marked),
// then lowers the count. A kill therefore leaves at most one run of marked slots, their
// negated identifiers ascending, and possibly one record present twice, with identical bytes,
// on both sides of that run (or side by side); every other identifier ascends. Opening
// finishes exactly that shape. Anything else under the count (an identifier 0, identifiers out
// of order or above the last identifier, twins that differ, two runs of marks) is a damaged or
// foreign file: open refuses it ("File(%s) records invalid.") and changes nothing, not even
// the file's size. removeFirst marks its records one after the other: killed while marking, it
// may finish with only the first few of them removed.
//
// Results of the modifying calls (append, appendMany, update, remove, removeFirst, removeIds,
// removeById, removeAllOfParent):
//   0    nothing changed: the table in memory and the file are as they were.
//   > 0  the change is made and on disk; the value each call documents.
//   < 0  the change is made, in memory and in the file's pages, but writing it back failed:
//        the value is the negated success value, ioErrorText() says why. Do not repeat the
//        call: the change is there (a repeated append stores the record twice, a repeated
//        remove takes the next record). Whether the system writes it later is its own
//        affair: show the I/O error to the clerk.
// flush() returns 1, or 0 when the write-back failed (ioErrorText() says why).
//
// A table closed by a failure: the 499th modification maps the file again with room for 500
// more records; when the file cannot grow or be mapped, the modification still counts as made
// (its result says so), but the table is closed afterwards (isOpen() false, count() 0, every
// later call changes nothing) while its records stay in the file. The closed hook tells the
// application at that moment. appendMany makes its room before it stores anything (the batch
// plus the reserve): a file that cannot grow or be mapped then refuses the batch (0) and the
// table stays open on its old mapping.
//
// Thread safety: the engine takes no lock. While any worker may write a table, every access
// to it, reads included, holds the application's table lock (see store::Tables): a write may
// move records or remap the file under a reader.
//
// Record pointers (recordAt, recordById, ...) point into the mapping and die at the next
// call on the same table: any append, update, remove or flush may remap the file. Copy a
// record out before making another call.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvane::store {

class TableFile {
 public:
  static constexpr std::int32_t kHeaderSize = 256;
  // Spare records reserved at each mapping; also the modification count that forces a remap.
  static constexpr std::int32_t kReserve = 500;
  // The redo note of an update in place (see the head comment), in the header after the count
  // and last identifier: this value, then the int32 index and the int32 identifier of the
  // slot being written.
  static constexpr std::int32_t kRedoNoteOffset = 8;
  static constexpr std::uint64_t kRedoMagic = 0x31454C4241544F52ULL;

  TableFile() = default;
  virtual ~TableFile();
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;

  // Stores the record length and path, then open(). Returns open()'s result.
  int openTable(const std::string& path, std::int32_t recordLength);

  // Copies `record` over record `index`, all but its first four bytes: the stored identifier
  // stays, whatever the caller's copy carries. 1 (or -1, see the results above), or 0 when
  // `index` is not within 0..count-1 or the table is not open (nothing is written then).
  virtual int update(int index, const void* record);
  // update without the write-back: the change is in the file's pages when the call returns, so
  // a killed process keeps it, but it reaches the disk only with the next flush() (or when the
  // system writes the pages back), and a crash of the system before that may lose it. For
  // batches that group their write-backs. 1, or 0 as update.
  int updateInPlace(int index, const void* record);
  // Record `index` inside the mapping, or null when index is outside 0..count-1.
  virtual void* recordAt(int index);
  virtual int count() const;
  // 1 on success, 0 on failure (errorText() says why, ioErrorText() the system's reason).
  virtual int open();
  virtual bool isOpen() const;
  // Gives the record the next identifier and stores it at the end; once it is stored the
  // caller's record carries the new identifier too. Returns the new count (negated when not
  // on disk), or 0 when nothing was stored: the table is not open or full, the record's pages
  // could not be written back, or the record lies inside this table's mapping (copy it out
  // first). After 0 the caller's record is unchanged.
  virtual int append(void* record);
  // Stores the `n` records at `records` (n * recordLength() bytes, one after the other) at the
  // end in one write: they get the next n identifiers in order, their pages are written back,
  // then the header once, so a killed process leaves either all of them or none. When the
  // mapping lacks room (for the batch and the rest of the reserve) the file grows and is
  // mapped again first; a failure there stores nothing and leaves the table open as it was.
  // Returns the new count (negated when the header was not written back), or 0 when nothing
  // was stored: n <= 0, the table is not open, the identifiers would run out, the file could
  // not grow or be mapped, the records' pages could not be written back, or the records
  // overlap this table's mapping. Once stored, the caller's records carry their identifiers;
  // after 0 they are unchanged.
  int appendMany(void* records, int n);
  // Removes record `index`, keeping the order of the others. 1 (or -1), or 0 when out of range.
  virtual int remove(int index);
  // Removes the first `n` records in one pass (same crash safety as remove). Returns how many
  // were removed (negated when not on disk).
  int removeFirst(int n);
  // Removes every record whose identifier is in `ids` (in any order; identifiers not in the
  // table are ignored) in one pass, keeping the order of the others:
  // one compaction and one write-back instead of one per record. Same crash safety as remove:
  // each record is marked when the pass reaches it, so a kill leaves the records before that
  // point removed and the others in place. Returns how many were removed (negated when not on
  // disk), 0 when none was found.
  int removeIds(const std::vector<std::int32_t>& ids);
  // Writes the mapping back (after direct edits through a record pointer). 1, or 0 when the
  // write-back failed.
  virtual int flush();

  void close();

  // Opens an existing file for reading only, without taking it from a running client: no
  // lock, no growth, no repair. Only recordAt, count and the lookups work; every
  // modification returns 0. 1 on success, 0 on failure (errorText() says why).
  int openReadOnly(const std::string& path, std::int32_t recordLength);
  bool isReadOnly() const { return readOnly_; }

  std::int32_t lastId() const { return lastId_; }
  std::int32_t recordLength() const { return recordLength_; }
  const std::string& path() const { return path_; }
  const std::string& errorText() const { return error_; }
  std::int32_t modificationCounter() const { return modifications_; }
  // Bytes currently mapped (header plus (count at mapping time + 500) records).
  std::int64_t mappedSize() const { return static_cast<std::int64_t>(mapSize_); }

  // Identifier lookups by binary search.
  void* recordById(std::int32_t id);
  int indexOfId(std::int32_t id);
  // Removes the record with this identifier; remove()'s result, 0 when absent.
  int removeById(std::int32_t id);

  // Records whose second int32 (offset 4) is `parent`: goods lines and pieces.
  int firstIndexOfParent(std::int32_t parent);
  // Copies of all records of `parent` in file order; returns the first index or -1.
  int copyAllOfParent(std::vector<std::vector<char>>& out, std::int32_t parent);
  // Removes all records of `parent`; returns how many were removed (negated when any of those
  // removals was not on disk).
  int removeAllOfParent(std::int32_t parent);

  // The errno of the disk call that failed during the last open or modifying call, 0 when
  // none did; and the system's text for it (empty for 0).
  int ioError() const { return ioError_; }
  std::string ioErrorText() const;

  // Called when a failure closes this table while it is in use (the file could not grow or be
  // mapped again after the 499th modification); errorText() and ioErrorText() say why. Runs
  // inside the call that failed, on its thread and under its caller's locks: it must not call
  // into this table or wait for the table lock.
  void setClosedHook(std::function<void(const TableFile&)> hook) { closedHook_ = std::move(hook); }

  // The two calls through which the engine reaches the disk: `sync` writes a mapped range
  // back (msync), `grow` gives the file real blocks up to `size` bytes (posix_fallocate, then
  // fsync). Each returns 0 or an errno value. Empty members mean the system's calls; tests put
  // failing ones in.
  struct DiskCalls {
    std::function<int(void* address, std::size_t length)> sync;
    std::function<int(int fd, std::int64_t size)> grow;
  };
  void setDiskCalls(DiskCalls calls) { disk_ = std::move(calls); }

 protected:
  char* base() const { return base_; }

 private:
  bool mapFile();
  bool growMapping(std::size_t records);
  void unmap();
  bool syncRange(std::size_t offset, std::size_t length);
  bool syncHeader();
  int countModification();
  bool finishInterruptedRemove(int firstHole, int twin);
  // The copy of an update in place into slot `index`, behind its redo note.
  void copyIntoSlot(int index, const void* record);
  // The redo note of an update and the spare slot of its copy; null when the mapping has no
  // spare slot.
  char* redoNote(char*& copy) const;
  void finishInterruptedUpdate();
  void compactFrom(int from);
  std::int32_t idAt(int index) const;
  void setIdAt(int index, std::int32_t id);

  std::int32_t modifications_ = 1;
  int fd_ = -1;
  char* base_ = nullptr;
  std::size_t mapSize_ = 0;
  std::int32_t count_ = 0;
  std::int32_t lastId_ = 0;
  bool open_ = false;
  bool readOnly_ = false;
  std::string error_;
  int ioError_ = 0;
  std::int32_t recordLength_ = 0;
  std::string path_;
  std::function<void(const TableFile&)> closedHook_;
  DiskCalls disk_;
};

}  // namespace orvane::store
