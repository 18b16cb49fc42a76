// fonts check|install against a font folder of the test's own.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli.h"
#include "font_folder.h"
#include "test_support.h"

namespace orvane::cli {
namespace {

// The exit status of one run and what it wrote to each stream.
struct Result {
  int status;
  std::string out;
  std::string err;
};

// No `--home` is passed; test::FontFolder is what places the fonts under the test's directory.
Result cli(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int status = run(args, out, err);
  return {status, out.str(), err.str()};
}

TEST(FontsCommandTest, CheckInstallCheck) {
  test::TempDir dir;
  test::FontFolder folder(dir.path());
  const std::string f = folder.fonts();

  // `check` prints one line per font: name, state and path, with the path left empty when the font
  // is missing. It exits 1 while any font is missing.
  const Result before = cli({"fonts", "check"});
  EXPECT_EQ(before.status, 1);
  EXPECT_EQ(before.out, "3 of 9 Barcode\tmissing\t\nC39HrP24DhTt\tmissing\t\nC39HrP48DhTt\tmissing\t\nC39P24DmTt\tmissing\t\n");

  const std::string found = "3 of 9 Barcode\tinstalled\t" + f + "/Code39.ttf\nC39HrP24DhTt\tinstalled\t" + f +
                            "/C39HrP24DhTt.ttf\nC39HrP48DhTt\tinstalled\t" + f + "/C39HrP48DhTt.ttf\nC39P24DmTt\tinstalled\t" +
                            f + "/C39P24DmTt.ttf\n";
  // `install` prints an "installed" line per font copied, then the same listing `check` prints.
  const Result install = cli({"fonts", "install"});
  EXPECT_EQ(install.status, 0) << install.err;
  EXPECT_EQ(install.out, "installed\t" + f + "/Code39.ttf\ninstalled\t" + f + "/C39HrP24DhTt.ttf\ninstalled\t" + f +
                             "/C39HrP48DhTt.ttf\ninstalled\t" + f + "/C39P24DmTt.ttf\n" + found);

  // With every font already present, `install` copies nothing and prints only the listing, exiting
  // 0.
  const Result again = cli({"fonts", "install"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, found) << "nothing left to install";
  const Result after = cli({"fonts", "check"});
  EXPECT_EQ(after.status, 0);
  EXPECT_EQ(after.out, found);
}

TEST(FontsCommandTest, InstallFailureEndsWithOne) {
  test::TempDir dir;
  test::FontFolder folder(dir.path());
  // A plain file where the data folder belongs makes the font folder impossible to create.
  test::writeFile(dir / "data", "a file where the data folder should be");
  const Result r = cli({"fonts", "install"});
  EXPECT_EQ(r.status, 1);
  // The failure is named on standard error, and the listing still shows the fonts as missing.
  EXPECT_NE(r.err.find("cannot create the font folder " + folder.fonts()), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("3 of 9 Barcode\tmissing\t"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace orvane::cli
