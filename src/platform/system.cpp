/*
 * Wraps single POSIX calls (statvfs, readlink on /proc/self/exe, stat, access, mkdir,
 * clock_gettime) as small queries about the machine and its file system. Each function stands
 * alone and keeps no state. Failure comes back as a plain value (-1, an empty string, false)
 * rather than as errno or an exception.
 */
#include "platform/system.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace orvane::platform {

std::int64_t freeSpace(const std::string& path) {
  struct statvfs st {};
  // f_bavail counts the blocks left to unprivileged users, and multiplying by the fragment size
  // gives bytes: 1,000 blocks of 4096 give 4,096,000. Both factors are widened first, so the
  // product is taken in 64 bits.
  if (statvfs(path.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

std::string executableDirectory() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink writes no terminating NUL, so the string is built from the returned length. One byte
  // is held back from the buffer, and n <= 0 covers both failure and an empty link.
  if (n <= 0) return {};
  std::string p(buf, static_cast<std::size_t>(n));
  auto slash = p.rfind('/');
  if (slash == std::string::npos) return {};
  // "/opt/x/bin/scale" gives "/opt/x/bin"; an executable directly in the root, "/scale", has its
  // slash at 0 and gives "/" rather than an empty string.
  return slash == 0 ? std::string("/") : p.substr(0, slash);
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isWritableDirectory(const std::string& path) {
  // X_OK is asked as well as W_OK because creating or opening entries inside a directory also
  // needs search permission.
  return isDirectory(path) && access(path.c_str(), W_OK | X_OK) == 0;
}

bool ensureDirectory(const std::string& path) {
  if (isDirectory(path)) return true;
  if (mkdir(path.c_str(), 0755) == 0) return true;
  // EEXIST can mean someone else made the directory between the two calls, or that a non-directory
  // holds the name; the second check accepts only the first case.
  return errno == EEXIST && isDirectory(path);
}

std::uint32_t tickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
  // Cutting to 32 bits wraps about every 49.7 days; a difference taken by unsigned subtraction
  // stays right across one wrap.
  return static_cast<std::uint32_t>(ms);
}

int localeIdFromLang(const char* lang) {
  if (!lang) return 2052;
  // A prefix test, so "en_US.UTF-8" matches "en_US"; a null LANG and any other prefix give 2052.
  auto starts = [&](const char* p) { return std::strncmp(lang, p, std::strlen(p)) == 0; };
  if (starts("zh_TW")) return 1028;
  if (starts("zh_HK")) return 3076;
  if (starts("en_US")) return 1033;
  return 2052;
}

}  // namespace orvane::platform
