#pragma once
// Facts about the machine and the file system that the original platform supplied.
#include <cstdint>
#include <string>

namespace orvane::platform {

// Bytes the current user may still write on the volume holding `path`; -1 when unknown.
std::int64_t freeSpace(const std::string& path);

// Directory of the running executable (ends without a slash); empty when unknown.
std::string executableDirectory();

// True when `path` names a directory or one was created (one level, mode 0755).
bool ensureDirectory(const std::string& path);

bool isDirectory(const std::string& path);
bool isWritableDirectory(const std::string& path);

// Milliseconds on the monotonic clock, wrapping like a 32-bit tick count.
std::uint32_t tickCount();

// Locale identifier derived from LANG (zh_CN 2052, zh_TW 1028, zh_HK 3076, en_US 1033;
// anything else 2052).
int localeIdFromLang(const char* lang);

}  // namespace orvane::platform
