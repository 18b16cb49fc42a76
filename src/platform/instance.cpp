/*
 * Keeps one running instance per home folder. instanceName hashes the folder into the name of a
 * lock file and a socket in the runtime folder. acquire holds an exclusive flock on that lock
 * file, and a second start that finds it held can send one activation line to the socket.
 */
#include "platform/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/system.h"
#include "util/digest.h"
#include "util/utf.h"

namespace orvane::platform {

std::string instanceName(const std::string& homeDir) {
  std::string dir = homeDir;
  // A trailing slash is added, so "/home/a" and "/home/a/" give the same name; upper-casing then
  // makes the name ignore case as well.
  if (dir.empty() || dir.back() != '/') dir.push_back('/');
  std::u16string upper = util::upperCase(util::utf8ToUtf16(dir));
  return util::md5Hex(util::utf16leBytes(upper));
}

std::uint32_t windowKey(const std::string& name) {
  std::u16string digits = util::utf8ToUtf16(name.substr(0, 16));
  return util::crc32Of(util::utf16leBytes(digits));
}

std::string runtimeDirectory() { return runtimeDirectory(std::getenv("XDG_RUNTIME_DIR"), "/tmp"); }

std::string runtimeDirectory(const char* xdgRuntimeDir, const std::string& tmpRoot) {
  if (xdgRuntimeDir && *xdgRuntimeDir && isWritableDirectory(xdgRuntimeDir)) return xdgRuntimeDir;
  // A directory of this user's own under the shared one: there another user could take the
  // predictable lock and socket names first.
  const std::string own = tmpRoot + "/orvane-" + std::to_string(getuid());
  // If the folder can neither be made nor already exists, the shared root is used.
  if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return tmpRoot;
  struct stat st {};
  // lstat rejects a symbolic link. The folder is used only if it is a real directory owned by this
  // user, with no group or other permission bits.
  if (lstat(own.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0)
    return own;
  return tmpRoot;
}

InstanceLock::~InstanceLock() { release(); }

void InstanceLock::release() {
  if (fd_ >= 0) {
    flock(fd_, LOCK_UN);
    close(fd_);
    fd_ = -1;
  }
}

InstanceLock::Result InstanceLock::acquire(const std::string& homeDir, const std::string& runtimeDir) {
  release();
  name_ = instanceName(homeDir);
  std::string dir = runtimeDir.empty() ? runtimeDirectory() : runtimeDir;
  lockPath_ = dir + "/orvane-" + name_ + ".lock";
  socketPath_ = dir + "/orvane-" + name_ + ".sock";
  // O_NOFOLLOW refuses a symbolic link at the lock path.
  int fd = open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Result::Failed;
  // LOCK_NB returns at once; EWOULDBLOCK means another process holds the lock, and any other error
  // counts as a failure.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    close(fd);
    return err == EWOULDBLOCK ? Result::AlreadyRunning : Result::Failed;
  }
  fd_ = fd;
  return Result::Acquired;
}

bool requestActivation(const std::string& socketPath) {
  sockaddr_un addr{};
  // The path must fit in sun_path with its terminating NUL.
  if (socketPath.size() >= sizeof addr.sun_path) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (ok) {
    static const char msg[] = "activate\n";
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE.
    ok = send(fd, msg, sizeof msg - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof msg - 1);
  }
  close(fd);
  return ok;
}

}  // namespace orvane::platform
