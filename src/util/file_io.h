#pragma once
// Whole-file reads and safe replacement of small files (settings, last account, shared files).
#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::util {

// `name` inside the directory `home` (with or without a trailing '/').
std::string homeFile(const std::string& home, std::string_view name);

enum class ReadOutcome { Read, Missing, Failed };

// Reads at most `maxBytes` of a regular file into `out` (emptied first). Missing: the file
// does not exist; Failed: it exists but could not be read (or is not a regular file).
ReadOutcome readFileBytes(const std::string& path, std::size_t maxBytes, std::string& out);

// The size of a regular file, or -1 when it is missing or unreadable.
long long fileSize(const std::string& path);

// Replaces `path` with `bytes`: writes a temporary file in the same directory, flushes it to
// disk, renames it over `path` and flushes the directory. Either the old or the new content
// is on disk afterwards, never a part of it. An existing file keeps its permission bits; a
// new one gets 0644. False (and no temporary file left behind) on any failure.
bool replaceFile(const std::string& path, std::string_view bytes);

}  // namespace orvane::util
