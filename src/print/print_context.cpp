#include "print/print_context.h"

#include <stdlib.h>

#include <filesystem>
#include <string_view>
#include <vector>

namespace orvane::print {

PrintRunDirectory::PrintRunDirectory(const std::string& programDirectory) {
  std::string base = programDirectory;
  if (!base.empty() && base.back() != '/') base += '/';
  base += "DATA_TEMP";
  std::error_code ec;
  std::filesystem::create_directories(base, ec);
  // mkdtemp makes the name unique among every run of every process on this home, window and
  // workers alike, and creates the directory private to the user.
  std::string pattern = base + "/run_XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) != nullptr) path_ = std::string(buffer.data()) + "/";
}

PrintRunDirectory::~PrintRunDirectory() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string PrintRunDirectory::file(const std::string& stem, const std::string& extension) {
  return path_ + stem + "_" + std::to_string(++counter_) + "." + extension;
}

std::string safeFileName(const std::string& utf8) {
  // Characters Windows refuses in names, and the path separators of both systems.
  constexpr std::string_view kRefused = "/\\<>:\"|?*";
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    const auto u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u == 0x7F || kRefused.find(c) != std::string_view::npos) ? '_' : c;
  }
  // No "." or ".." part, and no name that a shell takes for an option or a hidden file.
  for (std::size_t pos = out.find(".."); pos != std::string::npos; pos = out.find("..", pos)) out.replace(pos, 2, "__");
  if (!out.empty() && (out.front() == '.' || out.front() == '-')) out.front() = '_';
  if (out.empty()) out = "_";
  return out;
}

}  // namespace orvane::print
