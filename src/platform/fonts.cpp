#include "platform/fonts.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/font_data.h"
#include "platform/paths.h"

namespace orvane::platform {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The user's home: $HOME, else the password database's entry.
std::string userHome() {
  std::string home = environment("HOME");
  if (!home.empty()) return home;
  const passwd* pw = ::getpwuid(::getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "";
}

// fontconfig treats family names alike when they differ only in case and spaces; a match is
// ours only when the names are alike in that sense (anything else is a substitute).
bool sameFamily(std::string_view a, std::string_view b) {
  auto next = [](std::string_view s, std::size_t& i) {
    while (i < s.size() && s[i] == ' ') ++i;
    return i < s.size() ? std::tolower(static_cast<unsigned char>(s[i++])) : -1;
  };
  std::size_t i = 0, j = 0;
  for (;;) {
    const int x = next(a, i);
    const int y = next(b, j);
    if (x != y) return false;
    if (x < 0) return true;
  }
}

bool fileHolds(const std::string& path, std::string_view bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return content == bytes;
}

// Writes `bytes` to a hidden temporary file in `dir` (fontconfig skips names that start with a
// dot) and renames it to `name`: the folder never shows half a font, and the rename changes the
// folder's time, which is what makes fontconfig look at it again.
bool placeFile(const std::string& dir, const std::string& name, std::string_view bytes, std::string& error) {
  std::string temp = dir + "/." + name + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    error = "cannot create a file in " + dir + ": " + std::strerror(errno);
    return false;
  }
  bool ok = ::fchmod(fd, 0644) == 0;
  for (std::size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  const int writeErrno = errno;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    error = "cannot write " + temp + ": " + std::strerror(writeErrno);
    ::unlink(temp.c_str());
    return false;
  }
  const std::string target = dir + "/" + name;
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    error = "cannot install " + target + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

// Scans the folder again and writes its cache, so the next program that starts (the office)
// finds the new fonts without scanning them itself.
void refreshFontCache(const std::string& dir) {
  FcConfig* config = FcInitLoadConfig();
  if (!config) return;
  const auto* folder = reinterpret_cast<const FcChar8*>(dir.c_str());
  if (FcCache* cache = FcDirCacheRead(folder, FcTrue, config)) FcDirCacheUnload(cache);
  FcConfigDestroy(config);
}

FontState lookUp(FcConfig* config, const std::string& family) {
  FontState state;
  state.family = family;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return state;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return state;
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (sameFamily(reinterpret_cast<const char*>(name), family)) {
      state.installed = true;
      break;
    }
  }
  FcChar8* file = nullptr;
  if (state.installed && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
    state.file = reinterpret_cast<const char*>(file);
  FcPatternDestroy(match);
  return state;
}

}  // namespace

const std::vector<BarcodeFont>& barcodeFonts() {
  static const std::vector<BarcodeFont> fonts = [] {
    std::vector<BarcodeFont> list = {
        {"Code39.ttf", "3 of 9 Barcode", {}},
        {"C39HrP24DhTt.ttf", "C39HrP24DhTt", {}},
        {"C39HrP48DhTt.ttf", "C39HrP48DhTt", {}},
        {"C39P24DmTt.ttf", "C39P24DmTt", {}},
    };
    for (BarcodeFont& font : list) font.bytes = carriedFontFile(font.fileName);
    return list;
  }();
  return fonts;
}

std::string userFontDirectory() {
  // A relative XDG_DATA_HOME is invalid and ignored, as fontconfig's users expect.
  const std::string dataHome = environment("XDG_DATA_HOME");
  if (!dataHome.empty() && dataHome.front() == '/') return dataHome + "/fonts";
  const std::string home = userHome();
  return home.empty() ? "" : home + "/.local/share/fonts";
}

std::vector<FontState> checkBarcodeFonts() {
  std::vector<FontState> states;
  // A configuration of our own, loaded now: the process's current one (Qt's) may predate the
  // last install.
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config) {
    // The folder the office is told to read, even where the system's configuration leaves it out.
    const std::string dir = userFontDirectory();
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      FcConfigAppFontAddDir(config, reinterpret_cast<const FcChar8*>(dir.c_str()));
  }
  for (const BarcodeFont& font : barcodeFonts()) {
    if (config) states.push_back(lookUp(config, font.family));
    else states.push_back({font.family, false, ""});
  }
  if (config) FcConfigDestroy(config);
  return states;
}

int installBarcodeFonts(std::string& error) {
  std::vector<std::string> installed;
  return installBarcodeFonts(error, installed);
}

int installBarcodeFonts(std::string& error, std::vector<std::string>& installedFiles) {
  error.clear();
  const std::string dir = userFontDirectory();
  if (dir.empty() || !makeDirectories(dir)) {
    error = "cannot create the font folder " + dir;
    return 0;
  }
  int installed = 0;
  for (const BarcodeFont& font : barcodeFonts()) {
    if (font.bytes.empty()) {
      if (error.empty()) error = font.fileName + " is not carried by this program";
      continue;
    }
    // A file of that name with other bytes (cut short by a full disk, an older build) is
    // replaced: left alone it would keep the family missing at every start.
    if (fileHolds(dir + "/" + font.fileName, font.bytes)) continue;
    std::string why;
    if (placeFile(dir, font.fileName, font.bytes, why)) {
      ++installed;
      installedFiles.push_back(dir + "/" + font.fileName);
    } else if (error.empty()) {
      error = why;
    }
  }
  if (installed > 0) refreshFontCache(dir);
  return installed;
}

}  // namespace orvane::platform
