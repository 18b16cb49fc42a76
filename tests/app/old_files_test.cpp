/*
 * Tests removeOldFiles on which files go by calendar-day age against a given today, and checks
 * that only regular files directly in the folder are removed. A missing folder or an impossible
 * date gives -1. File times come from local times built by at and are set with utimensat.
 */
#include "app/old_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"
#include "test_support.h"

namespace orvane::app {
namespace {

std::tm at(int y, int mon, int d, int h = 12, int min = 0) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mon - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = min;
  // -1 lets mktime decide whether summer time applies, so the hour given stays the local hour.
  tm.tm_isdst = -1;
  return tm;
}

// Sets the last-write time of `path` itself (a link is not followed) to the local time `when`.
void setWritten(const std::string& path, std::tm when) {
  timespec times[2];
  // Access and modification times both get the same moment.
  times[0].tv_sec = times[1].tv_sec = std::mktime(&when);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

bool exists(const std::string& path) {
  // lstat sees a link itself, so a link counts as present even if its target is gone.
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

TEST(OldFilesTest, MoreThanSixtyDaysByDateAlone) {
  struct Case {
    std::tm today;
    std::tm written;
    bool removed;
    const char* why;
  };
  // Age is counted in calendar days and a file goes only past 60: from 4 January to 5 March 2026
  // is 27 + 28 + 5 = 60 days, so even 23:59 that day stays, while 3 January is 61. In 2024, 1
  // January to 1 March is 30 + 29 + 1 = 60.
  const Case cases[] = {
      {at(2026, 3, 5), at(2026, 1, 4, 0, 0), false, "exactly 60 days, written at midnight"},
      {at(2026, 3, 5), at(2026, 1, 4, 23, 59), false, "exactly 60 days, late that evening"},
      {at(2026, 3, 5), at(2026, 1, 3, 23, 59), true, "61 days, even an hour before the 60th day"},
      {at(2026, 3, 5), at(2025, 6, 1), true, "months old"},
      {at(2026, 3, 5), at(2026, 3, 5), false, "today"},
      {at(2026, 3, 5), at(2026, 4, 1), false, "dated after today (a clock set wrong)"},
      {at(2024, 3, 1), at(2024, 1, 1), false, "leap year: 29 February counts, 1 January is the 60th day"},
      {at(2024, 3, 1), at(2023, 12, 31), true, "leap year, across the turn of the year"},
  };
  // Each case gets its own folder, so the count of 1 or 0 is that case's file alone.
  for (const auto& c : cases) {
    test::TempDir dir;
    const std::string file = dir / "p.png";
    test::writeFile(file, "png");
    setWritten(file, c.written);
    EXPECT_EQ(removeOldFiles(dir.path(), c.today, kPictureMaxAgeDays), c.removed ? 1 : 0) << c.why;
    EXPECT_EQ(exists(file), !c.removed) << c.why;
  }
}

TEST(OldFilesTest, OnlyRegularFilesDirectlyInTheFolderGo) {
  test::TempDir dir;
  test::TempDir outside;
  const std::tm old = at(2025, 1, 10);
  const std::tm today = at(2026, 3, 5);

  test::writeFile(dir / "old.png", "x");
  setWritten(dir / "old.png", old);
  test::writeFile(dir / "new.png", "x");
  setWritten(dir / "new.png", at(2026, 3, 1));
  // An old subdirectory with an old file in it: neither is touched.
  ASSERT_TRUE(platform::makeDirectories(dir / "sub"));
  test::writeFile(dir / "sub/inner.png", "x");
  setWritten(dir / "sub/inner.png", old);
  // The subdirectory's own time is set after inner.png is written, since adding the file would
  // change it.
  setWritten(dir / "sub", old);
  // An old link to an old file elsewhere: the link stays and so does its target.
  test::writeFile(outside / "target.png", "x");
  setWritten(outside / "target.png", old);
  ASSERT_EQ(symlink((outside / "target.png").c_str(), (dir / "link.png").c_str()), 0);
  // Without following the link, this dates the link itself; the target has its own old time as
  // well.
  setWritten(dir / "link.png", old);
  // An old named pipe: not a regular file.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  setWritten(dir / "pipe", old);

  // Only old.png qualifies, so the count is exactly 1.
  EXPECT_EQ(removeOldFiles(dir.path(), today, kPictureMaxAgeDays), 1);
  EXPECT_FALSE(exists(dir / "old.png"));
  for (const char* kept : {"new.png", "sub", "sub/inner.png", "link.png", "pipe"})
    EXPECT_TRUE(exists(dir / kept)) << kept;
  EXPECT_TRUE(exists(outside / "target.png"));

  EXPECT_EQ(removeOldFiles(dir / "missing", today, kPictureMaxAgeDays), -1);
  // 30 February is rejected as a date, and new.png still being there shows nothing was removed.
  EXPECT_EQ(removeOldFiles(dir.path(), at(2026, 2, 30), kPictureMaxAgeDays), -1) << "no such date";
  EXPECT_TRUE(exists(dir / "new.png"));
}

}  // namespace
}  // namespace orvane::app
