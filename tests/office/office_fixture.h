#pragma once
// One office and one print scheduler for the whole test program: the office module from this
// build tree, started on first use; the scheduler from scripts/start-cups, whose queues PDF (the
// default) and PDF2 write into its folder. Both end with the program.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

#include "cups_double.h"
#include "print/office_loader.h"
#include "print/spreadsheet.h"
#include "test_support.h"

namespace orvane::print::test_support {

class OfficeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("ORVANE_OFFICE_MODULE", (test::buildDir() + "/src/liborvane_office.so").c_str(), 1);
    useOfficeModule();
    cupsReady = cups.start();
  }
  void TearDown() override {
    shutdownOffice();
    cups.stop();
  }
  test::CupsDouble cups;
  bool cupsReady = false;
};

OfficeEnvironment& environment();

// Every office test: fails (never skips) when the module or the scheduler is missing.
class OfficeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(officeModulePath().empty()) << "the office module is not built";
    ASSERT_TRUE(environment().cupsReady) << environment().cups.problem();
  }
  test::CupsDouble& cups() { return environment().cups; }
  test::TempDir dir;
};

// The output of a command line (standard output only), and its exit status.
struct Run {
  int status = -1;
  std::string out;
};
inline Run run(const std::string& command) {
  Run r;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buffer[4096];
  size_t n;
  while ((n = ::fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
  const int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The text of each page of a PDF file (pdftotext), empty when it is no PDF.
inline std::vector<std::string> pdfPages(const std::string& path) {
  std::vector<std::string> pages;
  const Run all = run("pdftotext -layout '" + path + "' - 2>/dev/null");
  if (all.status != 0) return pages;
  std::size_t start = 0;
  for (std::size_t ff = all.out.find('\f'); ff != std::string::npos; ff = all.out.find('\f', start)) {
    std::string page = all.out.substr(start, ff - start);
    // Only the words matter, not how the layout spaced them.
    std::string words;
    for (char c : page)
      if (c != ' ' && c != '\n') words += c;
    pages.push_back(words);
    start = ff + 1;
  }
  return pages;
}

}  // namespace orvane::print::test_support
