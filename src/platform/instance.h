#pragma once
#include <cstdint>
#include <string>

namespace orvane::platform {

// The instance name of a home directory: the MD5 digest, as 32 lower-case hex digits, of
// the UTF-16LE bytes of the upper-cased home path with its trailing slash. Upper case is
// used only here, so one installation spelled in two letter cases still counts as one.
std::string instanceName(const std::string& homeDir);

// CRC-32 of the UTF-16LE form of the instance name's first 16 digits.
std::uint32_t windowKey(const std::string& instanceName);

// Runtime directory for lock and activation files: $XDG_RUNTIME_DIR when usable, else a
// directory of this user's own under /tmp (mode 0700), else /tmp itself.
std::string runtimeDirectory();
// The same choice from explicit inputs: `xdgRuntimeDir` (null or empty: unset) and the shared
// temporary directory `tmpRoot` in which the user's own directory is made.
std::string runtimeDirectory(const char* xdgRuntimeDir, const std::string& tmpRoot);

// One running program per home directory: an flock'ed lock file named by the instance name.
// The lock is held until the object is destroyed (or the process ends).
class InstanceLock {
 public:
  enum class Result { Acquired, AlreadyRunning, Failed };

  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // `runtimeDir` empty means runtimeDirectory().
  Result acquire(const std::string& homeDir, const std::string& runtimeDir = {});
  void release();

  const std::string& name() const { return name_; }
  // Path of the local socket on which the first instance accepts activation requests.
  const std::string& activationPath() const { return socketPath_; }

 private:
  int fd_ = -1;
  std::string name_;
  std::string lockPath_;
  std::string socketPath_;
};

// Asks the instance listening on `socketPath` to bring its window forward. False when no
// instance listens there.
bool requestActivation(const std::string& socketPath);

}  // namespace orvane::platform
