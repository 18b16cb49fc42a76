// The office process: private folders, leftovers of dead programs, ending with the program,
// and the fonts it sees.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "office_fixture.h"

namespace orvane::print {
namespace {

namespace fs = std::filesystem;
using test_support::OfficeTest;
using test_support::pdfPages;
using test_support::run;

// Where the programs of this user keep their office folders, one per process id.
std::string officeFolders() {
  const char* tmp = ::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/orvane-office-" + std::to_string(::getuid());
}

// A process whose command line names `marker`, as an office's names its profile.
pid_t processNaming(const std::string& marker) {
  std::vector<std::string> args = {"/bin/bash", "-c", "while :; do sleep 0.05; done", marker};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // Until the child has run exec its command line is still this program's: a scan for the marker
  // would miss it. Wait (bounded) until the marker shows.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pid > 0 && std::chrono::steady_clock::now() < deadline) {
    std::string cmdline = test::readFile("/proc/" + std::to_string(pid) + "/cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    if (cmdline.find(marker) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pid;
}

// Reaps the child when it ends within the bound; true when it was killed by SIGKILL.
bool killedWithin(pid_t pid, std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void stopAndReap(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

TEST_F(OfficeTest, OfficesOfDeadProgramsAreKilledAndTheOwnEndsWithTheProgram) {
  auto wb = makeOfficeWorkbook();
  ASSERT_TRUE(wb->createNew("", dir / "a.xls", "", false)) << wb->lastError();
  wb->close();
  const long office = officeProcessId();
  const std::string own = officeFolders() + "/" + std::to_string(::getpid());
  ASSERT_GT(office, 0);
  ASSERT_TRUE(fs::exists(own + "/profile"));

  // Ending reaps the office's process group and removes the private folder.
  shutdownOffice();
  EXPECT_EQ(officeProcessId(), 0);
  EXPECT_EQ(::kill(static_cast<pid_t>(office), 0), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_FALSE(fs::exists(own));

  // A folder of a program that is gone, with an office still on its profile; and one of a
  // program that runs.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const std::string deadFolder = officeFolders() + "/" + std::to_string(gone);
  fs::create_directories(deadFolder + "/profile");
  const pid_t orphan = processNaming(deadFolder + "/profile");
  const pid_t living = processNaming("placeholder");
  const std::string liveFolder = officeFolders() + "/" + std::to_string(living);
  fs::create_directories(liveFolder + "/profile");
  const pid_t liveOffice = processNaming(liveFolder + "/profile");

  auto next = makeOfficeWorkbook();
  EXPECT_TRUE(next->createNew("", dir / "b.xls", "", false)) << next->lastError();
  const bool orphanKilled = killedWithin(orphan, std::chrono::seconds(10));
  EXPECT_TRUE(orphanKilled);
  if (!orphanKilled) stopAndReap(orphan);
  EXPECT_FALSE(fs::exists(deadFolder));
  EXPECT_EQ(::waitpid(liveOffice, nullptr, WNOHANG), 0) << "the office of a running program was killed";
  EXPECT_TRUE(fs::exists(liveFolder));
  stopAndReap(liveOffice);
  stopAndReap(living);
  fs::remove_all(liveFolder);
}

// The names the templates use, as the office's fontconfig file resolves them.
TEST_F(OfficeTest, TemplateFontNamesResolveToInstalledFonts) {
  const std::string conf = dir / "fonts.conf";
  test::writeFile(conf, "<?xml version=\"1.0\"?>\n<fontconfig>\n<include>/etc/fonts/fonts.conf</include>\n<include>" +
                            test::buildDir() + "/src/orvane-office-fonts.conf</include>\n</fontconfig>\n");
  const struct {
    const char* name;
    const char* family;
  } cases[] = {
      {"宋体", "Noto Serif CJK SC"},  {"SimSun", "Noto Serif CJK SC"},   {"黑体", "Noto Sans CJK SC"},
      {"微软雅黑", "Noto Sans CJK SC"}, {"Arial", "Liberation Sans"},      {"Arial Black", "Liberation Sans"},
      {"Times New Roman", "Liberation Serif"},
  };
  for (const auto& c : cases) {
    const auto r = run("FONTCONFIG_FILE='" + conf + "' fc-match -f '%{family[0]}' '" + c.name + "'");
    EXPECT_EQ(r.out, c.family) << c.name;
  }
}

// A workbook whose cells use 宋体 and 黑体, as the templates do.
constexpr const char* kFontSheet = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:font-face-decls>
<style:font-face style:name="宋体" svg:font-family="宋体"/>
<style:font-face style:name="黑体" svg:font-family="黑体"/>
</office:font-face-decls>
<office:automatic-styles>
<style:style style:name="ce1" style:family="table-cell"><style:text-properties style:font-name="宋体" style:font-name-asian="宋体" fo:font-size="12pt" style:font-size-asian="12pt"/></style:style>
<style:style style:name="ce2" style:family="table-cell"><style:text-properties style:font-name="黑体" style:font-name-asian="黑体" fo:font-size="12pt" style:font-size-asian="12pt"/></style:style>
</office:automatic-styles>
<office:body><office:spreadsheet><table:table table:name="Fonts">
<table:table-row><table:table-cell table:style-name="ce1" office:value-type="string"><text:p>收件人宋体</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell table:style-name="ce2" office:value-type="string"><text:p>快递单号黑体</text:p></table:table-cell></table:table-row>
</table:table></office:spreadsheet></office:body></office:document>
)";

TEST_F(OfficeTest, ChineseTemplateFontsAreEmbeddedAsTheirAliases) {
  auto wb = makeOfficeWorkbook();
  wb->setConfirmOverwrite(false);
  ASSERT_TRUE(wb->openFromBytes(dir / "fonts.fods", kFontSheet, false)) << wb->lastError();
  ASSERT_TRUE(wb->exportPdf(dir / "fonts.pdf", 1, 1)) << wb->lastError();
  const auto pages = pdfPages(dir / "fonts.pdf");
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NE(pages[0].find("收件人宋体快递单号黑体"), std::string::npos) << pages[0];
  const auto fonts = run("pdffonts '" + dir / "fonts.pdf" + "'");
  EXPECT_NE(fonts.out.find("NotoSerifCJK"), std::string::npos) << fonts.out;
  EXPECT_NE(fonts.out.find("NotoSansCJK"), std::string::npos) << fonts.out;
}

}  // namespace
}  // namespace orvane::print
