/*
 * Computes a cutoff date, today minus `maxAgeDays`, as a year-month-day number. It then compares
 * each regular file's local last-write date against that cutoff and unlinks every file dated
 * before it.
 */
#include "app/old_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>

namespace orvane::app {
namespace {

// year * 10000 + month * 100 + day.
std::int64_t dateNumber(const std::chrono::year_month_day& d) {
  // Because month and day each stay below 100, the order of these numbers matches calendar order,
  // so a plain integer comparison orders dates.
  return static_cast<std::int64_t>(int{d.year()}) * 10000 + static_cast<std::int64_t>(unsigned{d.month()}) * 100 +
         static_cast<std::int64_t>(unsigned{d.day()});
}

}  // namespace

int removeOldFiles(const std::string& dir, const std::tm& today, int maxAgeDays) {
  using namespace std::chrono;
  // Checks the ranges before building chrono values. ok() then rejects days that the month lacks,
  // such as the 31st of a 30-day month.
  if (today.tm_mon < 0 || today.tm_mon > 11 || today.tm_mday < 1 || today.tm_mday > 31) return -1;
  const year_month_day now{year{today.tm_year + 1900}, month{static_cast<unsigned>(today.tm_mon + 1)},
                           day{static_cast<unsigned>(today.tm_mday)}};
  if (!now.ok()) return -1;
  // Subtracting through sys_days carries across month and year boundaries. The later test is `date
  // < cutoff`, so a file written on the cutoff date itself stays.
  const std::int64_t cutoff = dateNumber(year_month_day{sys_days{now} - days{maxAgeDays}});

  DIR* d = opendir(dir.c_str());
  if (!d) return -1;
  // The *at calls resolve each name relative to the open directory rather than to the current
  // working directory.
  const int fd = dirfd(d);
  int removed = 0;
  while (const dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st {};
    // The entry itself, not what a link points to.
    if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    std::tm written{};
    const std::time_t mtime = st.st_mtim.tv_sec;
    // An entry whose time cannot be converted is skipped without being counted.
    if (!localtime_r(&mtime, &written)) continue;
    const std::int64_t date = static_cast<std::int64_t>(written.tm_year + 1900) * 10000 +
                              static_cast<std::int64_t>(written.tm_mon + 1) * 100 + written.tm_mday;
    // A failed unlink is not counted and does not stop the scan.
    if (date < cutoff && unlinkat(fd, e->d_name, 0) == 0) ++removed;
  }
  closedir(d);
  return removed;
}

}  // namespace orvane::app
