#include "store/table_file.h"

#include <algorithm>
#include <atomic>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

namespace orvane::store {
namespace {

std::string message(const char* format, const std::string& path) {
  std::string f(format);
  auto pos = f.find("%s");
  if (pos != std::string::npos) f.replace(pos, 2, path);
  return f;
}

std::int32_t readInt(const char* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void writeInt(char* p, std::int32_t v) { std::memcpy(p, &v, 4); }

// The header's count and last identifier in one aligned 8-byte store: a process killed at any
// instruction leaves both old or both new. Between two separate stores a kill could leave the
// last identifier raised over records the count does not cover, and the goods lines a batch
// wrote first for those identifiers would then no longer look like leftovers.
void writeHeader(char* base, std::int32_t count, std::int32_t last) {
  const std::uint64_t both = static_cast<std::uint64_t>(static_cast<std::uint32_t>(count)) |
                             (static_cast<std::uint64_t>(static_cast<std::uint32_t>(last)) << 32);
  std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(base)).store(both, std::memory_order_relaxed);
}

// Real blocks up to `size` bytes, so that a full disk fails here and not as SIGBUS when a
// mapped page is first written. 0 or an errno value.
int growFile(int fd, std::int64_t size) {
  if (int error = posix_fallocate(fd, 0, static_cast<off_t>(size)); error != 0) return error;
  return fsync(fd) == 0 ? 0 : errno;
}

// Whether the `count` records at `area` are what this engine can have left: identifiers
// ascending, or one remove cut off by a kill (see the head comment of table_file.h). Then
// `firstMark` is the first marked slot and `twin` the later copy of a record present twice;
// each -1 when there is none. Anything else is a damaged or foreign file.
bool checkRecords(const char* area, int count, std::int32_t length, std::int32_t last, int& firstMark, int& twin) {
  const std::size_t len = static_cast<std::size_t>(length);
  firstMark = -1;
  twin = -1;
  int marksEnd = -1;          // one past the run of marks
  std::int32_t lastMark = 0;  // the last marked identifier, negated back
  std::int32_t previous = 0;  // the last identifier in use, and its slot
  int previousAt = -1;
  for (int i = 0; i < count; ++i) {
    const char* r = area + static_cast<std::size_t>(i) * len;
    const std::int32_t id = readInt(r);
    if (id == 0) return false;
    if (id < 0) {
      // One run of marks, ascending like the records they stood for, none after a twin.
      if (id < -last || twin >= 0 || -id <= lastMark) return false;
      if (firstMark < 0)
        firstMark = i;
      else if (marksEnd != i)
        return false;
      marksEnd = i + 1;
      lastMark = -id;
      continue;
    }
    if (id > last) return false;
    // The marks stood for records before the ones that follow them.
    if (i == marksEnd && lastMark >= id) return false;
    if (id > previous) {
      previous = id;
      previousAt = i;
      continue;
    }
    // A record present twice: only the copy a move leaves, right beside its original or across
    // the run of marks, byte for byte the same.
    const bool beside = firstMark < 0 && previousAt == i - 1;
    const bool across = firstMark >= 0 && firstMark == previousAt + 1 && marksEnd == i;
    if (id != previous || twin >= 0 || !(beside || across)) return false;
    if (std::memcmp(area + static_cast<std::size_t>(previousAt) * len + 4, r + 4, len - 4) != 0) return false;
    twin = i;
  }
  return true;
}

}  // namespace

std::string TableFile::ioErrorText() const {
  if (ioError_ == 0) return {};
  char buffer[256];
  return strerror_r(ioError_, buffer, sizeof buffer);
}

TableFile::~TableFile() { close(); }

int TableFile::openTable(const std::string& path, std::int32_t recordLength) {
  close();
  path_ = path;
  recordLength_ = recordLength;
  return open();
}

void TableFile::unmap() {
  if (base_) munmap(base_, mapSize_);
  base_ = nullptr;
  mapSize_ = 0;
}

void TableFile::close() {
  unmap();
  readOnly_ = false;
  if (fd_ >= 0) {
    flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  fd_ = -1;
  open_ = false;
  count_ = 0;
  lastId_ = 0;
}

int TableFile::openReadOnly(const std::string& path, std::int32_t recordLength) {
  close();
  path_ = path;
  recordLength_ = recordLength;
  modifications_ = 1;
  ioError_ = 0;
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  char header[8];
  if (fd_ < 0 || recordLength_ < 8 || fstat(fd_, &st) != 0) {
    if (fd_ < 0) ioError_ = errno;
    close();
    error_ = message("File(%s) open failed.", path_);
    return 0;
  }
  if (st.st_size < 8 || pread(fd_, header, 8, 0) != 8) {
    close();
    error_ = message("File(%s) header invalid.", path_);
    return 0;
  }
  const std::int32_t count = readInt(header);
  const std::int32_t last = readInt(header + 4);
  const std::int64_t needed = kHeaderSize + static_cast<std::int64_t>(count) * recordLength_;
  if (count < 0 || last < 0 || count > last || needed > st.st_size) {
    close();
    error_ = message("File(%s) header invalid.", path_);
    return 0;
  }
  // Only the records the header covers are mapped: nothing past the end of the file.
  void* p = mmap(nullptr, static_cast<std::size_t>(needed), PROT_READ, MAP_SHARED, fd_, 0);
  if (p == MAP_FAILED) {
    ioError_ = errno;
    close();
    error_ = message("File(%s) mapview failed(0).", path_);
    return 0;
  }
  base_ = static_cast<char*>(p);
  mapSize_ = static_cast<std::size_t>(needed);
  count_ = count;
  lastId_ = last;
  readOnly_ = true;
  open_ = true;
  return 1;
}

int TableFile::open() {
  if (open_ || fd_ >= 0) close();
  modifications_ = 1;
  ioError_ = 0;
  if (recordLength_ < 8 || path_.empty()) {
    error_ = message("File(%s) open failed.", path_);
    return 0;
  }
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // Only one writer per file: a second program holding the table makes the open fail.
  if (fd_ < 0 || flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    ioError_ = errno;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    error_ = message("File(%s) open failed.", path_);
    return 0;
  }
  posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  struct stat st {};
  if (fstat(fd_, &st) != 0) {
    ioError_ = errno;
    close();
    error_ = message("File(%s) open failed.", path_);
    return 0;
  }
  if (st.st_size > 0) {
    char header[8];
    if (st.st_size < 8 || pread(fd_, header, 8, 0) != 8) {
      close();
      error_ = message("File(%s) header invalid.", path_);
      return 0;
    }
    std::int32_t count = readInt(header);
    std::int32_t last = readInt(header + 4);
    // A header that cannot describe this file is not trusted: mapping by it would expose
    // garbage or run past the end of the file.
    std::int64_t needed = kHeaderSize + static_cast<std::int64_t>(count) * recordLength_;
    if (count < 0 || last < 0 || count > last || needed > st.st_size) {
      close();
      error_ = message("File(%s) header invalid.", path_);
      return 0;
    }
    count_ = count;
    lastId_ = last;
  }
  // The records are checked before anything is written, the file's size included: a file
  // this engine cannot have left is refused as it is.
  int firstMark = -1;
  int twin = -1;
  if (count_ > 0) {
    const std::size_t needed = static_cast<std::size_t>(kHeaderSize) +
                               static_cast<std::size_t>(count_) * static_cast<std::size_t>(recordLength_);
    void* view = mmap(nullptr, needed, PROT_READ, MAP_SHARED, fd_, 0);
    if (view == MAP_FAILED) {
      ioError_ = errno;
      close();
      error_ = message("File(%s) mapview failed(0).", path_);
      return 0;
    }
    const bool valid =
        checkRecords(static_cast<const char*>(view) + kHeaderSize, count_, recordLength_, lastId_, firstMark, twin);
    munmap(view, needed);
    if (!valid) {
      close();
      error_ = message("File(%s) records invalid.", path_);
      return 0;
    }
  }
  if (!mapFile()) return 0;
  // An update killed while it copied its record into place (it never runs with a remove).
  finishInterruptedUpdate();
  if ((firstMark >= 0 || twin >= 0) && !finishInterruptedRemove(firstMark, twin)) {
    close();
    error_ = message("File(%s) open failed.", path_);
    return 0;
  }
  open_ = true;
  return 1;
}

bool TableFile::mapFile() {
  std::size_t size = static_cast<std::size_t>(kHeaderSize) +
                     (static_cast<std::size_t>(count_) + kReserve) * static_cast<std::size_t>(recordLength_);
  struct stat st {};
  if (fstat(fd_, &st) != 0) {
    ioError_ = errno;
    error_ = message("File(%s) mapping failed.", path_);
    close();
    return false;
  }
  if (static_cast<std::size_t>(st.st_size) < size) {
    const std::int64_t wanted = static_cast<std::int64_t>(size);
    const int error = disk_.grow ? disk_.grow(fd_, wanted) : growFile(fd_, wanted);
    if (error != 0) {
      ioError_ = error;
      close();
      error_ = message("File(%s) mapping failed.", path_);
      return false;
    }
  }
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (p == MAP_FAILED) {
    ioError_ = errno;
    close();
    error_ = message("File(%s) mapview failed(0).", path_);
    return false;
  }
  base_ = static_cast<char*>(p);
  mapSize_ = size;
  return true;
}

std::int32_t TableFile::idAt(int index) const {
  return readInt(base_ + kHeaderSize + static_cast<std::size_t>(index) * recordLength_);
}

void TableFile::setIdAt(int index, std::int32_t id) {
  writeInt(base_ + kHeaderSize + static_cast<std::size_t>(index) * recordLength_, id);
}

// Moves every record from slot `from` on down over the marked slots (negated identifiers),
// keeping their order. Each move copies the body into a marked slot, then the identifier, then
// marks the source, so a process killed at any point leaves one run of marks with at most one
// record present on both sides of it: the shape open() finishes. Lowers the count by the slots
// dropped.
void TableFile::compactFrom(int from) {
  const std::size_t len = static_cast<std::size_t>(recordLength_);
  int to = from;
  for (int m = from; m < count_; ++m) {
    const std::int32_t id = idAt(m);
    if (id < 0) continue;
    if (to != m) {
      char* dst = base_ + kHeaderSize + static_cast<std::size_t>(to) * len;
      const char* src = base_ + kHeaderSize + static_cast<std::size_t>(m) * len;
      std::memcpy(dst + 4, src + 4, len - 4);
      setIdAt(to, id);
      setIdAt(m, -id);
    }
    ++to;
  }
  count_ = to;
}

bool TableFile::finishInterruptedRemove(int firstMark, int twin) {
  // The later copy of a record present twice is marked first: one store, after which the file
  // holds a plain run of marks, so a kill during this repair leaves a shape it finishes again.
  if (twin >= 0) {
    setIdAt(twin, -idAt(twin));
    if (firstMark < 0) firstMark = twin;
  }
  const int before = count_;
  compactFrom(firstMark);
  const std::size_t start = static_cast<std::size_t>(kHeaderSize) + static_cast<std::size_t>(firstMark) * recordLength_;
  const bool records = syncRange(start, static_cast<std::size_t>(before - firstMark) * recordLength_);
  writeInt(base_, count_);
  return records && syncHeader();
}

bool TableFile::syncRange(std::size_t offset, std::size_t length) {
  if (!base_) return false;
  if (length == 0) return true;
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::size_t begin = offset / page * page;
  std::size_t end = offset + length;
  if (end > mapSize_) end = mapSize_;
  const int error = disk_.sync ? disk_.sync(base_ + begin, end - begin)
                               : (msync(base_ + begin, end - begin, MS_SYNC) == 0 ? 0 : errno);
  if (error == 0) return true;
  ioError_ = error;
  return false;
}

bool TableFile::syncHeader() { return syncRange(0, kHeaderSize); }

int TableFile::countModification() {
  ++modifications_;
  if (modifications_ < kReserve) return 1;
  // 499 modifications since the mapping was made: map again with room for 500 more records.
  // The file stays open and locked, so no other program can take it in between.
  unmap();
  open_ = false;
  count_ = 0;
  lastId_ = 0;
  modifications_ = 1;
  char header[8];
  const ssize_t got = pread(fd_, header, 8, 0);
  if (got != 8) {
    ioError_ = got < 0 ? errno : EIO;
    close();
    error_ = message("File(%s) open failed.", path_);
    if (closedHook_) closedHook_(*this);
    return 0;
  }
  count_ = readInt(header);
  lastId_ = readInt(header + 4);
  if (!mapFile()) {
    // The modification itself is made; the table is closed from here on, its records in the file.
    if (closedHook_) closedHook_(*this);
    return 0;
  }
  open_ = true;
  return 1;
}

int TableFile::flush() {
  ioError_ = 0;
  if (!base_ || fd_ < 0 || readOnly_) return 0;
  return syncRange(0, mapSize_) ? 1 : 0;
}

void* TableFile::recordAt(int index) {
  if (!open_ || index < 0 || index >= count_) return nullptr;
  return base_ + kHeaderSize + static_cast<std::size_t>(index) * recordLength_;
}

int TableFile::count() const { return count_; }

bool TableFile::isOpen() const { return open_; }

char* TableFile::redoNote(char*& copy) const {
  const std::size_t len = static_cast<std::size_t>(recordLength_);
  const std::size_t copyAt = static_cast<std::size_t>(kHeaderSize) + static_cast<std::size_t>(count_) * len;
  if (!base_ || copyAt + len > mapSize_) return nullptr;
  copy = base_ + copyAt;
  // In the header, where no record's bytes ever lie, on an 8-byte boundary (the mapping
  // starts on a page).
  return base_ + kRedoNoteOffset;
}

void TableFile::copyIntoSlot(int index, const void* record) {
  const std::size_t body = static_cast<std::size_t>(recordLength_) - 4;
  char* slot = base_ + kHeaderSize + static_cast<std::size_t>(index) * static_cast<std::size_t>(recordLength_);
  const char* from = static_cast<const char*>(record) + 4;
  char* copy = nullptr;
  char* note = redoNote(copy);
  if (note) {
    std::memmove(copy + 4, from, body);
    const std::int32_t id = idAt(index);
    writeInt(note + 8, index);
    writeInt(note + 12, id);
    // Set after the copy and cleared after the record, each in one store: a kill in between
    // leaves a note whose copy is whole.
    std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(note)).store(kRedoMagic, std::memory_order_release);
    from = copy + 4;
  }
  // Everything but the identifier: it is the record's place in every lookup and in the repair
  // after a crash, so it is never written here, not even for an instant.
  std::memmove(slot + 4, from, body);
  if (note) std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(note)).store(0, std::memory_order_release);
}

void TableFile::finishInterruptedUpdate() {
  char* copy = nullptr;
  char* note = redoNote(copy);
  if (!note || std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(note)).load() != kRedoMagic) return;
  const std::int32_t index = readInt(note + 8);
  const std::int32_t id = readInt(note + 12);
  if (index >= 0 && index < count_ && idAt(index) == id) {
    char* slot = base_ + kHeaderSize + static_cast<std::size_t>(index) * static_cast<std::size_t>(recordLength_);
    std::memmove(slot + 4, copy + 4, static_cast<std::size_t>(recordLength_) - 4);
    syncRange(static_cast<std::size_t>(slot - base_), static_cast<std::size_t>(recordLength_));
  }
  std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(note)).store(0, std::memory_order_release);
  syncRange(static_cast<std::size_t>(note - base_), 8);
}

int TableFile::update(int index, const void* record) {
  ioError_ = 0;
  if (readOnly_ || !record) return 0;
  char* slot = static_cast<char*>(recordAt(index));
  if (!slot) return 0;
  copyIntoSlot(index, record);
  const bool durable = syncRange(static_cast<std::size_t>(slot - base_), static_cast<std::size_t>(recordLength_));
  countModification();
  return durable ? 1 : -1;
}

int TableFile::updateInPlace(int index, const void* record) {
  ioError_ = 0;
  if (readOnly_ || !record) return 0;
  if (!recordAt(index)) return 0;
  copyIntoSlot(index, record);
  countModification();
  return 1;
}

int TableFile::append(void* record) {
  ioError_ = 0;
  if (!open_ || readOnly_ || !record || lastId_ == INT32_MAX) return 0;
  // Giving a stored record a new identifier in place would damage it.
  const char* r = static_cast<const char*>(record);
  if (r + recordLength_ > base_ && r < base_ + mapSize_) return 0;
  const std::size_t len = static_cast<std::size_t>(recordLength_);
  const std::size_t offset = static_cast<std::size_t>(kHeaderSize) + static_cast<std::size_t>(count_) * len;
  if (offset + len > mapSize_) return 0;
  const std::int32_t id = lastId_ + 1;
  std::memcpy(base_ + offset, record, len);
  writeInt(base_ + offset, id);
  // Past the count the copy is not part of the table yet: failing here changes nothing.
  if (!syncRange(offset, len)) return 0;
  // The record is on disk; now the header (count and last identifier in one store), so a
  // count never covers a record that was not written.
  writeInt(static_cast<char*>(record), id);
  lastId_ = id;
  ++count_;
  writeHeader(base_, count_, lastId_);
  const bool durable = syncHeader();
  // The record is stored: a failure to map the file again afterwards closes the table (see
  // the closed hook), it does not undo the append.
  const int stored = count_;
  countModification();
  return durable ? stored : -stored;
}

int TableFile::appendMany(void* records, int n) {
  ioError_ = 0;
  if (!open_ || readOnly_ || !records || n <= 0 || lastId_ > INT32_MAX - n || count_ > INT32_MAX - n) return 0;
  const std::size_t len = static_cast<std::size_t>(recordLength_);
  const std::size_t bytes = static_cast<std::size_t>(n) * len;
  char* const first = static_cast<char*>(records);
  if (first + bytes > base_ && first < base_ + mapSize_) return 0;
  // Room first, while nothing is stored: enough for the batch, and the rest of the reserve for
  // the modifications still to come on this mapping. A larger mapping is made beside the old
  // one, so a file that cannot grow or be mapped leaves the table open as it was.
  const std::size_t capacity = (mapSize_ - static_cast<std::size_t>(kHeaderSize)) / len;
  const bool remap = capacity - static_cast<std::size_t>(count_) < static_cast<std::size_t>(n) ||
                     modifications_ + n >= kReserve;
  if (remap) {
    if (!growMapping(static_cast<std::size_t>(count_) + static_cast<std::size_t>(n) + kReserve)) return 0;
    modifications_ = 1;
  }
  const std::size_t offset = static_cast<std::size_t>(kHeaderSize) + static_cast<std::size_t>(count_) * len;
  std::memcpy(base_ + offset, first, bytes);
  for (int i = 0; i < n; ++i) writeInt(base_ + offset + static_cast<std::size_t>(i) * len, lastId_ + 1 + i);
  // Past the count the copies are not part of the table yet: failing here changes nothing.
  if (!syncRange(offset, bytes)) return 0;
  // Every record is on disk; now the header once (count and last identifier in one store), so
  // a count never covers a record that was not written and a kill leaves all of the batch or
  // none.
  for (int i = 0; i < n; ++i) writeInt(first + static_cast<std::size_t>(i) * len, lastId_ + 1 + i);
  lastId_ += n;
  count_ += n;
  writeHeader(base_, count_, lastId_);
  const bool durable = syncHeader();
  // A fresh mapping already has the reserve past the batch; otherwise the batch counts as n
  // modifications, which the check above kept below the remap.
  modifications_ = remap ? 1 : modifications_ + n;
  return durable ? count_ : -count_;
}

bool TableFile::growMapping(std::size_t records) {
  const std::size_t size = static_cast<std::size_t>(kHeaderSize) + records * static_cast<std::size_t>(recordLength_);
  struct stat st {};
  if (fstat(fd_, &st) != 0) {
    ioError_ = errno;
    return false;
  }
  if (static_cast<std::size_t>(st.st_size) < size) {
    const std::int64_t wanted = static_cast<std::int64_t>(size);
    const int error = disk_.grow ? disk_.grow(fd_, wanted) : growFile(fd_, wanted);
    if (error != 0) {
      ioError_ = error;
      return false;
    }
  }
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (p == MAP_FAILED) {
    ioError_ = errno;
    return false;
  }
  unmap();
  base_ = static_cast<char*>(p);
  mapSize_ = size;
  return true;
}

int TableFile::remove(int index) {
  ioError_ = 0;
  if (readOnly_ || !recordAt(index)) return 0;
  bool durable = true;
  if (index < count_ - 1) {
    const int before = count_;
    setIdAt(index, -idAt(index));
    compactFrom(index);
    std::size_t start = static_cast<std::size_t>(kHeaderSize) + static_cast<std::size_t>(index) * recordLength_;
    durable = syncRange(start, static_cast<std::size_t>(before - index) * recordLength_);
  } else {
    --count_;
  }
  // The header follows the records in memory whatever happened, so memory and file agree; it
  // is only forced to disk after them.
  writeInt(base_, count_);
  durable = durable && syncHeader();
  countModification();
  return durable ? 1 : -1;
}

int TableFile::removeFirst(int n) {
  ioError_ = 0;
  if (!open_ || readOnly_ || n <= 0) return 0;
  if (n > count_) n = count_;
  const int before = count_;
  bool durable = true;
  if (n < count_) {
    for (int i = 0; i < n; ++i) setIdAt(i, -idAt(i));
    compactFrom(0);
    durable = syncRange(static_cast<std::size_t>(kHeaderSize), static_cast<std::size_t>(before) * recordLength_);
  } else {
    count_ = 0;
  }
  writeInt(base_, count_);
  durable = durable && syncHeader();
  countModification();
  return durable ? before - count_ : count_ - before;
}

int TableFile::removeIds(const std::vector<std::int32_t>& wanted) {
  ioError_ = 0;
  if (!open_ || readOnly_ || wanted.empty()) return 0;
  std::vector<std::int32_t> sorted;
  if (!std::is_sorted(wanted.begin(), wanted.end())) {
    sorted = wanted;
    std::sort(sorted.begin(), sorted.end());
  }
  const std::vector<std::int32_t>& ids = sorted.empty() ? wanted : sorted;
  // The first record to go: everything before it stays where it is.
  int first = -1;
  for (std::int32_t id : ids) {
    first = indexOfId(id);
    if (first >= 0) break;
  }
  if (first < 0) return 0;
  const int before = count_;
  const std::size_t len = static_cast<std::size_t>(recordLength_);
  // The moves of compactFrom, with each record of the set marked as the pass reaches it. The
  // slots between `to` and `m` are always marked, holding the identifiers that stood there,
  // ascending: at every instant the file holds one run of marks (with at most one twin), the
  // shape open() finishes, and the unmarked records of the set after the pass point stay.
  auto listed = std::lower_bound(ids.begin(), ids.end(), idAt(first));
  int to = first;
  for (int m = first; m < count_; ++m) {
    const std::int32_t id = idAt(m);
    while (listed != ids.end() && *listed < id) ++listed;
    if (listed != ids.end() && *listed == id) {
      setIdAt(m, -id);
      continue;
    }
    if (to != m) {
      char* dst = base_ + kHeaderSize + static_cast<std::size_t>(to) * len;
      const char* src = base_ + kHeaderSize + static_cast<std::size_t>(m) * len;
      std::memcpy(dst + 4, src + 4, len - 4);
      setIdAt(to, id);
      setIdAt(m, -id);
    }
    ++to;
  }
  count_ = to;
  const std::size_t start = static_cast<std::size_t>(kHeaderSize) + static_cast<std::size_t>(first) * len;
  bool durable = syncRange(start, static_cast<std::size_t>(before - first) * len);
  writeInt(base_, count_);
  durable = durable && syncHeader();
  countModification();
  return durable ? before - count_ : count_ - before;
}

int TableFile::indexOfId(std::int32_t id) {
  if (!open_) return -1;
  int low = 0;
  int high = count_ - 1;
  while (low <= high) {
    int middle = low + (high - low) / 2;
    std::int32_t v = idAt(middle);
    if (v == id) return middle;
    if (v < id)
      low = middle + 1;
    else
      high = middle - 1;
  }
  return -1;
}

void* TableFile::recordById(std::int32_t id) { return recordAt(indexOfId(id)); }

int TableFile::removeById(std::int32_t id) {
  int index = indexOfId(id);
  return index < 0 ? 0 : remove(index);
}

int TableFile::firstIndexOfParent(std::int32_t parent) {
  for (int i = 0; i < count_; ++i) {
    const char* r = static_cast<const char*>(recordAt(i));
    if (readInt(r + 4) == parent) return i;
  }
  return -1;
}

int TableFile::copyAllOfParent(std::vector<std::vector<char>>& out, std::int32_t parent) {
  out.clear();
  int first = firstIndexOfParent(parent);
  if (first < 0) return -1;
  // Every record of the parent, also any that do not lie next to the first one: the same
  // set that removeAllOfParent removes.
  for (int i = first; i < count_; ++i) {
    const char* r = static_cast<const char*>(recordAt(i));
    if (readInt(r + 4) == parent) out.emplace_back(r, r + recordLength_);
  }
  return first;
}

int TableFile::removeAllOfParent(std::int32_t parent) {
  int removed = 0;
  int firstError = 0;
  for (int i = firstIndexOfParent(parent); i >= 0; i = firstIndexOfParent(parent)) {
    const int result = remove(i);
    if (result == 0) break;
    if (result < 0 && firstError == 0) firstError = ioError_;
    ++removed;
  }
  ioError_ = firstError;
  return firstError != 0 ? -removed : removed;
}

}  // namespace orvane::store
