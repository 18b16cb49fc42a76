// printers list|associate|clear against a private print scheduler with the queues PDF (its
// default) and PDF2.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <sstream>

#include "cli/cli.h"
#include "cups_double.h"
#include "print/printers.h"
#include "test_support.h"

namespace orvane::cli {
namespace {

// What one run of the command returned: its exit status and what it wrote to standard output and
// standard error.
struct Result {
  int status;
  std::string out, err;
};

class PrintersCli : public ::testing::Test {
 protected:
  // Each test has its own print scheduler with the PDF and PDF2 queues. When it fails to start,
  // the double's own account of the problem is shown.
  void SetUp() override { ASSERT_TRUE(cups.start()) << cups.problem(); }
  Result cli(std::vector<std::string> args) {
    args.insert(args.begin(), {"--home", home.path()});
    std::ostringstream out, err;
    const int status = run(args, out, err);
    return {status, out.str(), err.str()};
  }

  test::CupsDouble cups;
  test::TempDir home;
};

TEST_F(PrintersCli, AssociateListAndClear) {
  Result r = cli({"printers", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The list prints the queues first, marking the default one, and then one row per association.
  EXPECT_EQ(r.out, "PDF\tdefault\nPDF2\t\n");

  r = cli({"printers", "associate", "waybill", "默认面单", "PDF2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "waybill\t默认面单\tPDF2\n");
  ASSERT_EQ(cli({"printers", "associate", "label", "默认标签", "PDF"}).status, 0);
  // Associating the same kind and name again only changes the queue. The waybill row keeps its
  // place ahead of the label row.
  ASSERT_EQ(cli({"printers", "associate", "waybill", "默认面单", "PDF"}).status, 0);  // replaces
  r = cli({"printers", "list"});
  EXPECT_EQ(r.out, "PDF\tdefault\nPDF2\t\nwaybill\t默认面单\tPDF\nlabel\t默认标签\tPDF\n");
  // The file is the one the window reads.
  const auto parsed = print::parsePrinterSet(test::readFile(home / print::kPrinterSetFile));
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->size(), 2u);
  EXPECT_EQ((*parsed)[0], (print::PrinterAssociation{-1, "渠道面单", "默认面单", "PDF"}));

  r = cli({"printers", "clear", "waybill", "默认面单"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(cli({"printers", "list"}).out, "PDF\tdefault\nPDF2\t\nlabel\t默认标签\tPDF\n");
  // Clearing an association that no longer exists ends with status 1 and an explanation on
  // standard error.
  r = cli({"printers", "clear", "waybill", "默认面单"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err, "");
}

TEST_F(PrintersCli, WrongQueuesAndKindsChangeNothing) {
  // A queue the scheduler lacks and an association that does not exist end with 1. An unknown kind
  // or a missing QUEUE argument is a command-line error and ends with 2.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* err;  // a part of standard error
  } cases[] = {
      {{"printers", "associate", "waybill", "X", "NOSUCH"}, 1, "打印机\"NOSUCH\"不存在。"},
      {{"printers", "associate", "poster", "X", "PDF"}, 2, "poster"},
      {{"printers", "associate", "waybill", "X"}, 2, "QUEUE"},
      {{"printers", "clear", "label", "X"}, 1, "X"},
  };
  for (const auto& c : cases) {
    const Result r = cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[1] << " " << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // None of these runs creates the printer-set file.
  EXPECT_FALSE(std::filesystem::exists(home / print::kPrinterSetFile));
}

// The program itself finds the scheduler the environment names.
TEST_F(PrintersCli, TheProgramUsesTheSchedulerOfCupsServer) {
  // PDF2 is removed first, so a listing of PDF alone shows that the child process asked the
  // scheduler at this socket.
  ASSERT_EQ(std::system(("lpadmin -h '" + cups.socket() + "' -x PDF2").c_str()), 0);
  const std::string command = "CUPS_SERVER='" + cups.socket() + "' '" + test::buildDir() +
                              "/src/orvane-cli' --home '" + home.path() + "' printers list";
  // The built program runs as a separate process, so CUPS_SERVER reaches it only through the
  // environment set in the shell command.
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buffer[256];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  const int status = ::pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(out, "PDF\tdefault\n");
}

}  // namespace
}  // namespace orvane::cli
