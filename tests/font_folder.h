#pragma once
// A user font folder of the test's own: XDG_DATA_HOME and XDG_CACHE_HOME point into `root`
// for as long as the object lives (set before fontconfig or an office reads them), and are
// restored afterwards. fontconfig writes its cache of a scanned folder into the first writable
// cache folder of the system's configuration (as root /var/cache/fontconfig): those caches of
// our folder are removed again, so test runs leave nothing behind.
#include <fontconfig/fontconfig.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace orvane::test {

class FontFolder {
 public:
  explicit FontFolder(const std::string& root) : fonts_(root + "/data/fonts") {
    save("XDG_DATA_HOME", dataHome_);
    save("XDG_CACHE_HOME", cacheHome_);
    ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
  }
  ~FontFolder() {
    if (FcConfig* config = FcConfigCreate()) {
      if (FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>("/etc/fonts/fonts.conf"), FcFalse))
        FcDirCacheUnlink(reinterpret_cast<const FcChar8*>(fonts_.c_str()), config);
      FcConfigDestroy(config);
    }
    restore("XDG_DATA_HOME", dataHome_);
    restore("XDG_CACHE_HOME", cacheHome_);
  }
  FontFolder(const FontFolder&) = delete;
  FontFolder& operator=(const FontFolder&) = delete;

  // Where the fonts go: $XDG_DATA_HOME/fonts.
  const std::string& fonts() const { return fonts_; }

 private:
  static void save(const char* name, std::optional<std::string>& into) {
    if (const char* v = ::getenv(name)) into = v;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  std::string fonts_;
  std::optional<std::string> dataHome_, cacheHome_;
};

}  // namespace orvane::test
