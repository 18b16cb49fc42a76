/*
 * Tests the two text writers the commands share. writeRow turns a list of fields into one
 * tab-separated line, replacing each tab, carriage return or line feed inside a value with one
 * space, so "a\tb\r\nc" becomes "a b  c". ProgressLine prints steps either as plain lines or, on a
 * terminal, as one line redrawn in place.
 */
#include "cli/output.h"

#include <gtest/gtest.h>

#include <sstream>

namespace orvane::cli {
namespace {

TEST(CliOutput, RowsKeepTheirColumnsWhateverTheValuesHold) {
  const struct {
    std::initializer_list<std::string_view> fields;
    const char* line;
  } cases[] = {
      {{"customer id", "1001"}, "customer id\t1001\n"},
      {{"", "b", ""}, "\tb\t\n"},                        // empty fields still count
      {{"place", "a\tb\r\nc"}, "place\ta b  c\n"},       // a server text with a tab and a line break
      {{"中文"}, "中文\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    writeRow(out, c.fields);
    EXPECT_EQ(out.str(), c.line);
  }
}

TEST(CliOutput, ProgressIsRedrawnOnATerminalAndOneLinePerStepElsewhere) {
  std::ostringstream log;
  {
    ProgressLine progress(log, false);
    progress.step("upload", 1, 2);
    progress.step("upload", 2, 2);
  }
  EXPECT_EQ(log.str(), "upload 1/2\nupload 2/2\n");

  std::ostringstream terminal;
  {
    ProgressLine progress(terminal, true);
    // A total of 0 drops the "/total" part. Each redraw starts with a carriage return and ends
    // with ESC [K, which clears what a longer earlier text left on the line.
    progress.step("pages", 1, 0);
    progress.step("pages", 12, 0);
  }  // ended with its line feed
  EXPECT_EQ(terminal.str(), "\rpages 1\x1b[K\rpages 12\x1b[K\n");

  std::ostringstream unused;
  { ProgressLine progress(unused, true); }
  EXPECT_EQ(unused.str(), "") << "no empty line when nothing was shown";
}

}  // namespace
}  // namespace orvane::cli
