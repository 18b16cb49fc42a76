#pragma once
// Helpers of the template tests: GBK from UTF-8 literals, and template files in a home.
#include <filesystem>
#include <string>
#include <string_view>

#include "test_support.h"
#include "util/encoding.h"

namespace orvane::print::test_support {

// GBK of a UTF-8 text.
inline std::string gbk(std::string_view utf8) { return util::utf16ToGbk(util::utf8ToUtf16(utf8)); }

// Writes DATA_MODEL/<file> under `home` (the folder is created).
inline void putModelFile(const std::string& home, const std::string& file, const std::string& bytes) {
  std::filesystem::create_directories(home + "/DATA_MODEL");
  test::writeFile(home + "/DATA_MODEL/" + file, bytes);
}

}  // namespace orvane::print::test_support
