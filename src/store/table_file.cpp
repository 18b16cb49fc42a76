#include "store/table_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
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

}  // namespace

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
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  char header[8];
  if (fd_ < 0 || recordLength_ < 8 || fstat(fd_, &st) != 0) {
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
  if (recordLength_ < 8 || path_.empty()) {
    error_ = message("File(%s) open failed.", path_);
    return 0;
  }
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // Only one writer per file: a second program holding the table makes the open fail.
  if (fd_ < 0 || flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    error_ = message("File(%s) open failed.", path_);
    return 0;
  }
  posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  struct stat st {};
  if (fstat(fd_, &st) != 0) {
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
  if (!mapFile()) return 0;
  if (!finishInterruptedRemove()) {
    close();
    error_ = message("File(%s) header invalid.", path_);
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
    error_ = message("File(%s) mapping failed.", path_);
    close();
    return false;
  }
  if (static_cast<std::size_t>(st.st_size) < size) {
    // Reserve real blocks before mapping: a full disk fails here instead of as SIGBUS later.
    if (posix_fallocate(fd_, 0, static_cast<off_t>(size)) != 0 || fsync(fd_) != 0) {
      std::string path = path_;
      close();
      error_ = message("File(%s) mapping failed.", path);
      return false;
    }
  }
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (p == MAP_FAILED) {
    std::string path = path_;
    close();
    error_ = message("File(%s) mapview failed(0).", path);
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

// Moves every record from slot `from` on down over the holes (slots whose identifier is 0)
// and over a second copy of the record before it, keeping their order. Each move copies the
// body, then the identifier, then marks the source as a hole, so a process killed at any
// point leaves holes and at most one pair of identical neighbours, from which the same pass
// finishes the work. Lowers the count by the slots dropped.
void TableFile::compactFrom(int from) {
  const std::size_t len = static_cast<std::size_t>(recordLength_);
  int to = from;
  std::int32_t previous = from > 0 ? idAt(from - 1) : 0;
  for (int m = from; m < count_; ++m) {
    const std::int32_t id = idAt(m);
    if (id == 0 || id == previous) continue;
    if (to != m) {
      char* dst = base_ + kHeaderSize + static_cast<std::size_t>(to) * len;
      const char* src = base_ + kHeaderSize + static_cast<std::size_t>(m) * len;
      std::memcpy(dst + 4, src + 4, len - 4);
      setIdAt(to, id);
      setIdAt(m, 0);
    }
    previous = id;
    ++to;
  }
  count_ = to;
}

bool TableFile::finishInterruptedRemove() {
  int first = -1;
  for (int i = 0; i < count_ && first < 0; ++i) {
    const std::int32_t id = idAt(i);
    if (id == 0 || (i > 0 && id == idAt(i - 1))) first = i;
  }
  if (first < 0) return true;
  const int before = count_;
  compactFrom(first);
  std::size_t start = static_cast<std::size_t>(kHeaderSize) + static_cast<std::size_t>(first) * recordLength_;
  if (!syncRange(start, static_cast<std::size_t>(before - first) * recordLength_)) return false;
  writeInt(base_, count_);
  return syncHeader();
}

bool TableFile::syncRange(std::size_t offset, std::size_t length) {
  if (!base_) return false;
  if (length == 0) return true;
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::size_t begin = offset / page * page;
  std::size_t end = offset + length;
  if (end > mapSize_) end = mapSize_;
  return msync(base_ + begin, end - begin, MS_SYNC) == 0;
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
  if (pread(fd_, header, 8, 0) != 8) {
    close();
    error_ = message("File(%s) open failed.", path_);
    return 0;
  }
  count_ = readInt(header);
  lastId_ = readInt(header + 4);
  if (!mapFile()) return 0;
  open_ = true;
  return 1;
}

int TableFile::flush() {
  if (!base_ || fd_ < 0 || readOnly_) return 0;
  return msync(base_, mapSize_, MS_SYNC) == 0 ? 1 : 0;
}

void* TableFile::recordAt(int index) {
  if (!open_ || index < 0 || index >= count_) return nullptr;
  return base_ + kHeaderSize + static_cast<std::size_t>(index) * recordLength_;
}

int TableFile::count() const { return count_; }

bool TableFile::isOpen() const { return open_; }

int TableFile::update(int index, const void* record) {
  if (readOnly_) return 0;
  void* slot = recordAt(index);
  if (!slot || !record) return 0;
  const std::int32_t stored = idAt(index);
  std::memmove(slot, record, static_cast<std::size_t>(recordLength_));
  // The identifier is the record's place in every lookup and in the repair after a crash:
  // an update never changes it.
  setIdAt(index, stored);
  std::size_t offset = static_cast<std::size_t>(static_cast<char*>(slot) - base_);
  if (!syncRange(offset, static_cast<std::size_t>(recordLength_))) return 0;
  countModification();
  return 1;
}

int TableFile::append(void* record) {
  if (!open_ || readOnly_ || !record || lastId_ == INT32_MAX) return 0;
  // Giving a stored record a new identifier in place would damage it.
  const char* r = static_cast<const char*>(record);
  if (r + recordLength_ > base_ && r < base_ + mapSize_) return 0;
  std::size_t offset = static_cast<std::size_t>(kHeaderSize) + static_cast<std::size_t>(count_) * recordLength_;
  if (offset + static_cast<std::size_t>(recordLength_) > mapSize_) return 0;
  std::int32_t id = lastId_ + 1;
  writeInt(static_cast<char*>(record), id);
  std::memcpy(base_ + offset, record, static_cast<std::size_t>(recordLength_));
  if (!syncRange(offset, static_cast<std::size_t>(recordLength_))) return 0;
  // The record is on disk; now the header, last identifier before count, so a count never
  // covers a record that was not written.
  lastId_ = id;
  writeInt(base_ + 4, lastId_);
  ++count_;
  writeInt(base_, count_);
  if (!syncHeader()) return 0;
  // The record is stored: a failure to map the file again afterwards shows in isOpen(), not
  // as a failed append.
  const int stored = count_;
  countModification();
  return stored;
}

int TableFile::remove(int index) {
  if (readOnly_ || !recordAt(index)) return 0;
  if (index < count_ - 1) {
    const int before = count_;
    setIdAt(index, 0);
    compactFrom(index);
    std::size_t start = static_cast<std::size_t>(kHeaderSize) + static_cast<std::size_t>(index) * recordLength_;
    if (!syncRange(start, static_cast<std::size_t>(before - index) * recordLength_)) return 0;
  } else {
    --count_;
  }
  writeInt(base_, count_);
  if (!syncHeader()) return 0;
  countModification();
  return 1;
}

int TableFile::removeFirst(int n) {
  if (!open_ || readOnly_ || n <= 0) return 0;
  if (n > count_) n = count_;
  const int before = count_;
  if (n < count_) {
    for (int i = 0; i < n; ++i) setIdAt(i, 0);
    compactFrom(0);
    if (!syncRange(static_cast<std::size_t>(kHeaderSize), static_cast<std::size_t>(before) * recordLength_)) return 0;
  } else {
    count_ = 0;
  }
  writeInt(base_, count_);
  if (!syncHeader()) return 0;
  countModification();
  return before - count_;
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
  for (int i = firstIndexOfParent(parent); i >= 0; i = firstIndexOfParent(parent)) {
    if (!remove(i)) break;
    ++removed;
  }
  return removed;
}

}  // namespace orvane::store
