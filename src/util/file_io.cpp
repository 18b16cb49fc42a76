/*
 * Reads and replaces whole files through POSIX calls. Descriptor closes each descriptor on every
 * way out of a function. readFileBytes sizes its read from fstat and loops until it reaches that
 * limit or the end of the file. replaceFile writes a temporary sibling through writeAll, syncs and
 * closes it, and renames it over the target. It then syncs the directory that directoryOf derives
 * from the path.
 */
#include "util/file_io.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::util {
namespace {

// Closes a descriptor on every path out of a function.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and reports whether the close succeeded (a late write error shows up here).
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may take fewer bytes than asked, so the loop goes on with the rest, and EINTR
    // retries without losing what was already written.
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// "a/b/c" gives "a/b", "/c" gives "/", and "c" gives ".".
std::string directoryOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::string homeFile(const std::string& home, std::string_view name) {
  std::string path = home;
  // "/h" and "/h/" both give "/h/cfg"; an empty home leaves the bare name, relative to the working
  // directory.
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

ReadOutcome readFileBytes(const std::string& path, std::size_t maxBytes, std::string& out) {
  out.clear();
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno == ENOENT ? ReadOutcome::Missing : ReadOutcome::Failed;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return ReadOutcome::Failed;
  // A 10-byte file read with maxBytes 4 yields 4 bytes; bytes appended after fstat are not read.
  std::size_t want = static_cast<std::size_t>(st.st_size) < maxBytes
                         ? static_cast<std::size_t>(st.st_size)
                         : maxBytes;
  out.resize(want);
  std::size_t have = 0;
  while (have < want) {
    ssize_t n = ::read(fd.get(), out.data() + have, want - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.clear();
      return ReadOutcome::Failed;
    }
    if (n == 0) break;  // the file shrank meanwhile
    have += static_cast<std::size_t>(n);
  }
  out.resize(have);
  return ReadOutcome::Read;
}

long long fileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

bool replaceFile(const std::string& path, std::string_view bytes) {
  // The temporary file sits in the same directory, so the rename stays on one file system and
  // replaces the target in one step; mkostemp fills in the six X characters.
  std::string temp = path + ".XXXXXX";
  Descriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return false;
  mode_t mode = 0644;
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) mode = old.st_mode & 07777;
  bool ok = ::fchmod(fd.get(), mode) == 0 && writeAll(fd.get(), bytes) &&
            ::fsync(fd.get()) == 0;
  // close() is evaluated first so the descriptor is closed even when an earlier step failed; its
  // result still counts toward ok.
  ok = fd.close() && ok;
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself is durable only once the directory is flushed.
  Descriptor dir(::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return true;
}

}  // namespace orvane::util
