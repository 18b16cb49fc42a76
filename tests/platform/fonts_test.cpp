// The barcode fonts: what the program carries, and installing them where fontconfig (and so the
// office) finds them.
#include "platform/fonts.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "font_folder.h"
#include "test_support.h"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

// Standard output of a shell command and its exit status.
std::string commandOutput(const std::string& command, int& status) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  const int raw = ::pclose(p);
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

TEST(BarcodeFontsTest, CarriedBytesAreTheBuildsFilesAndRebuildIdentically) {
  test::TempDir dir;
  int status = -1;
  // A second run of the generator, later than the build's: fonts stamped with the build time
  // would differ here.
  commandOutput("/usr/bin/python3 '" ORVANE_SOURCE_DIR "/tools/make_code39_fonts.py' --fonts '" + dir.path() + "' 2>&1",
                status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(barcodeFonts().size(), 4u);
  for (const BarcodeFont& font : barcodeFonts()) {
    SCOPED_TRACE(font.fileName);
    ASSERT_GT(font.bytes.size(), 1000u);
    EXPECT_EQ(font.bytes, test::readFile(test::buildDir() + "/fonts/" + font.fileName));
    EXPECT_EQ(font.bytes, test::readFile(dir / font.fileName));
  }
}

TEST(BarcodeFontsTest, FontFolderFollowsXdgDataHome) {
  test::TempDir dir;
  test::FontFolder folder(dir.path());
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  ::setenv("HOME", "/home/clerk", 1);
  struct Case {
    const char* xdg;
    const char* expect;
  } const cases[] = {
      {"/srv/data", "/srv/data/fonts"},
      {nullptr, "/home/clerk/.local/share/fonts"},
      {"", "/home/clerk/.local/share/fonts"},
      {"relative/data", "/home/clerk/.local/share/fonts"},  // not absolute: invalid, ignored
  };
  for (const Case& c : cases) {
    if (c.xdg) ::setenv("XDG_DATA_HOME", c.xdg, 1);
    else ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(userFontDirectory(), c.expect) << (c.xdg ? c.xdg : "unset");
  }
  if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
  else ::unsetenv("HOME");
}

TEST(BarcodeFontsTest, InstalledFontsAreFoundAsThemselvesNotAsSubstitutes) {
  test::TempDir dir;
  test::FontFolder folder(dir.path());
  // Not installed yet: fontconfig still offers some font for the name, which must not count.
  for (const FontState& state : checkBarcodeFonts()) {
    EXPECT_FALSE(state.installed) << state.family << " matched " << state.file;
    EXPECT_EQ(state.file, "");
  }

  std::string error;
  std::vector<std::string> files;
  EXPECT_EQ(installBarcodeFonts(error, files), 4) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(files.size(), 4u);
  const std::vector<FontState> states = checkBarcodeFonts();
  ASSERT_EQ(states.size(), 4u);
  for (std::size_t i = 0; i < states.size(); ++i) {
    EXPECT_EQ(states[i].family, barcodeFonts()[i].family);
    EXPECT_TRUE(states[i].installed) << states[i].family;
    EXPECT_EQ(states[i].file, folder.fonts() + "/" + barcodeFonts()[i].fileName);
  }
  // Another program reading the user's configuration finds it too, by the name the templates use.
  int status = -1;
  const std::string matched = commandOutput("fc-match -f '%{file}|%{family}' '3 of 9 Barcode'", status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(matched, folder.fonts() + "/Code39.ttf|3 of 9 Barcode");

  EXPECT_EQ(installBarcodeFonts(error), 0) << "all are in place";
  EXPECT_EQ(error, "");

  // A file cut short (a full disk, a crash of some other copier) is put right, not kept forever.
  const std::string code39 = folder.fonts() + "/Code39.ttf";
  test::writeFile(code39, test::readFile(code39).substr(0, 100));
  EXPECT_EQ(installBarcodeFonts(error), 1) << error;
  EXPECT_EQ(test::readFile(code39), barcodeFonts()[0].bytes);
  EXPECT_TRUE(checkBarcodeFonts()[0].installed);

  // Only the four fonts are left in the folder: no temporary files.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.fonts())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"C39HrP24DhTt.ttf", "C39HrP48DhTt.ttf", "C39P24DmTt.ttf", "Code39.ttf"}));
}

TEST(BarcodeFontsTest, AFolderThatCannotBeMadeIsReported) {
  test::TempDir dir;
  test::FontFolder folder(dir.path());
  test::writeFile(dir / "data", "a file where the data folder should be");
  std::string error;
  EXPECT_EQ(installBarcodeFonts(error), 0);
  EXPECT_NE(error.find(folder.fonts()), std::string::npos) << error;
  for (const FontState& state : checkBarcodeFonts()) EXPECT_FALSE(state.installed) << state.family;
}

}  // namespace
}  // namespace orvane::platform
