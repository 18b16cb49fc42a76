#pragma once
// Start-up clears out marketplace pictures nobody needs any more, so DATA_PIC/Ali does not
// grow for ever.
#include <ctime>
#include <string>

namespace orvane::app {

// Pictures older than this many days go at start-up.
inline constexpr int kPictureMaxAgeDays = 60;

// Deletes the regular files directly in `dir` whose last-write date lies more than
// `maxAgeDays` days before `today`. Only dates count (year, month, day of the local
// calendar), never the hour: with 60 days a file from 61 days ago goes even if written late
// that evening, one from 60 days ago stays. Subdirectories (and what they hold), symbolic links
// and other files that are not regular stay. Returns how many files were deleted, -1 when the
// directory cannot be read or `today` is no valid date.
int removeOldFiles(const std::string& dir, const std::tm& today, int maxAgeDays);

}  // namespace orvane::app
