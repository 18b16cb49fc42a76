/*
 * Turns relative paths into normalized absolute ones, creates directory chains, and picks the home
 * directory from the command line, the environment, the executable's folder or the XDG data
 * directory, in that order. absolutePath is the common step: resolveHome passes every path it
 * compares or returns through it, and makeDirectories creates its result one prefix at a time.
 */
#include "platform/paths.h"

#include <unistd.h>

#include <vector>

#include "platform/system.h"

namespace orvane::platform {
namespace {
bool set(const char* s) { return s && *s; }
}  // namespace

std::string absolutePath(const std::string& path) {
  std::string full = path;
  if (full.empty() || full[0] != '/') {
    char buf[4096];
    // When getcwd fails, for example on a working directory longer than the buffer, the root
    // directory serves as the base.
    std::string cwd = getcwd(buf, sizeof buf) ? buf : "/";
    full = cwd + "/" + full;
  }
  std::vector<std::string> parts;
  std::size_t i = 0;
  // The test is "<=" so that the segment after the last slash is handled too; then j is the size
  // and i becomes size + 1, ending the loop. Example: "/a/./b/../c//" keeps a, then b, drops b for
  // "..", keeps c, giving "/a/c".
  while (i <= full.size()) {
    std::size_t j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    std::string seg = full.substr(i, j - i);
    if (seg == "..") {
      // A ".." at the root stays at the root: "/.." gives "/".
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    i = j + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

bool makeDirectories(const std::string& path) {
  std::string abs = absolutePath(path);
  // Starting at 1 skips the leading slash; the prefixes "/a", "/a/b", "/a/b/c" are ensured in that
  // order, so each parent exists before its child.
  std::size_t pos = 1;
  while (pos <= abs.size()) {
    std::size_t j = abs.find('/', pos);
    if (j == std::string::npos) j = abs.size();
    if (!ensureDirectory(abs.substr(0, j))) return false;
    pos = j + 1;
  }
  return isDirectory(abs);
}

HomeChoice resolveHome(const std::string& argHome, const char* envHome, const std::string& exeDir,
                       const char* xdgDataHome, const char* userHome, const std::string& installedDir) {
  if (!argHome.empty()) return {absolutePath(argHome), "--home"};
  if (set(envHome)) return {absolutePath(envHome), "ORVANE_HOME"};
  // Both sides are normalized, so "/usr/bin/" and "/usr/bin" count as the same folder.
  const bool installed = !installedDir.empty() && !exeDir.empty() && absolutePath(exeDir) == absolutePath(installedDir);
  // A DATA folder makes the executable's folder the home even when installed; being writable
  // counts only when not installed.
  if (!exeDir.empty() && (isDirectory(exeDir + "/DATA") || (!installed && isWritableDirectory(exeDir))))
    return {absolutePath(exeDir), "executable"};
  // With neither XDG_DATA_HOME nor HOME set, /tmp/.local/share is the base.
  std::string base = set(xdgDataHome) ? std::string(xdgDataHome)
                                      : std::string(set(userHome) ? userHome : "/tmp") + "/.local/share";
  return {absolutePath(base + "/orvane"), "XDG"};
}

}  // namespace orvane::platform
