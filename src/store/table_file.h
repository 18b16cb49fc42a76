#pragma once
// A table file: fixed-length records behind a 256-byte header (record count, last identifier),
// mapped into memory as a whole and edited in place. Every record starts with its int32
// identifier, given on append as last identifier + 1, so records are always in ascending
// identifier order.
//
// Durability: append, update and remove return only after the change is on disk, record
// pages first and the header page last. A process killed at any point leaves a file that
// opens with a count covering only whole records; an interrupted remove is finished on the
// next open. (That ordering holds for a killed process; after a power loss the system may
// have written the pages of one change in another order.)
//
// Thread safety: the engine takes no lock. While any worker may write a table, every access
// to it, reads included, holds the application's table lock (see store::Tables): a write may
// move records or remap the file under a reader.
//
// Record pointers (recordAt, recordById, ...) point into the mapping and die at the next
// call on the same table: any append, update, remove or flush may remap the file. Copy a
// record out before making another call.
#include <cstdint>
#include <string>
#include <vector>

namespace orvane::store {

class TableFile {
 public:
  static constexpr std::int32_t kHeaderSize = 256;
  // Spare records reserved at each mapping; also the modification count that forces a remap.
  static constexpr std::int32_t kReserve = 500;

  TableFile() = default;
  virtual ~TableFile();
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;

  // Stores the record length and path, then open(). Returns open()'s result.
  int openTable(const std::string& path, std::int32_t recordLength);

  // Copies `record` (record length bytes) over record `index`; the stored identifier stays,
  // whatever the caller's copy carries. 1, or 0 when `index` is not within 0..count-1 or the
  // table is not open (nothing is written then).
  virtual int update(int index, const void* record);
  // Record `index` inside the mapping, or null when index is outside 0..count-1.
  virtual void* recordAt(int index);
  virtual int count() const;
  // 1 on success, 0 on failure (errorText() says why).
  virtual int open();
  virtual bool isOpen() const;
  // Gives the record the next identifier (written into the caller's record too) and stores it
  // at the end. Returns the new count, or 0 on failure (also for a record that lies inside
  // this table's mapping: copy it out first).
  virtual int append(void* record);
  // Removes record `index`, keeping the order of the others. 1, or 0 when out of range.
  virtual int remove(int index);
  // Removes the first `n` records in one pass (same crash safety as remove). Returns how many
  // were removed.
  int removeFirst(int n);
  // Writes the mapping back (after direct edits through a record pointer); every 499th
  // modification remaps the file with room for 500 more records. 1 or 0.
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
  // Removes the record with this identifier; 1, or 0 when absent.
  int removeById(std::int32_t id);

  // Records whose second int32 (offset 4) is `parent`: goods lines and pieces.
  int firstIndexOfParent(std::int32_t parent);
  // Copies of all records of `parent` in file order; returns the first index or -1.
  int copyAllOfParent(std::vector<std::vector<char>>& out, std::int32_t parent);
  // Removes all records of `parent`; returns how many were removed.
  int removeAllOfParent(std::int32_t parent);

 protected:
  char* base() const { return base_; }

 private:
  bool mapFile();
  void unmap();
  bool syncRange(std::size_t offset, std::size_t length);
  bool syncHeader();
  int countModification();
  bool finishInterruptedRemove();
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
  std::int32_t recordLength_ = 0;
  std::string path_;
};

}  // namespace orvane::store
