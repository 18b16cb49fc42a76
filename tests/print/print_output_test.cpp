// The scheduler's queues and the sinks of print runs, against a private print scheduler whose
// queues PDF (its default) and PDF2 write their last job into the test's folder.
#include "print/print_output.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>

#include "cups_double.h"
#include "print/printers.h"
#include "small_pdf.h"
#include "test_support.h"

namespace orvane::print {
namespace {

using test_pdf::pageWords;
using test_pdf::writePdf;

// The output of a command (standard output only), "" when it failed.
std::string commandOutput(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[1024];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  return ::pclose(p) == 0 ? out : "";
}

class Scheduler : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(cups.start()) << cups.problem(); }
  // What `lpstat -d` says about the default destination.
  std::string lpstatDefault() { return commandOutput("LC_ALL=C lpstat -h '" + cups.socket() + "' -d"); }

  test::CupsDouble cups;
  test::TempDir dir;
};

TEST_F(Scheduler, QueuesAndTheDefaultComeFromTheScheduler) {
  EXPECT_EQ(installedPrinters(), (std::vector<std::string>{"PDF", "PDF2"}));
  EXPECT_EQ(defaultPrinter(), "PDF");
}

// Two templates associated with the two queues: each run's pages land on its own queue, a run
// without association on the default, and the user's default stays what it was throughout.
TEST_F(Scheduler, AssociatedRunsPrintOnTheirQueuesAndLeaveTheDefaultAlone) {
  const std::string before = lpstatDefault();
  ASSERT_NE(before.find("PDF"), std::string::npos) << before;
  PrinterChoice choice;
  choice.set({-1, "渠道面单", "Fast", "PDF2"});
  choice.set({-1, "渠道面单", "Slow", "PDF"});
  SchedulerSink sink;
  const struct {
    DocumentKind kind;
    const char* templateName;
    const char* queue;  // expected
    const char* word;
  } runs[] = {
      {DocumentKind::Waybill, "Fast", "PDF2", "FASTONE"},
      {DocumentKind::Waybill, "Slow", "PDF", "SLOWONE"},
      {DocumentKind::Invoice, "Fast", "", "INVOICEONE"},  // no association: the default
  };
  for (const auto& run : runs) {
    const std::string queue = choice.selectPrinterFor(run.kind, run.templateName);
    EXPECT_EQ(queue, run.queue);
    const std::string pdf = writePdf(dir / (std::string(run.word) + ".pdf"), {run.word});
    int job = 0;
    std::string error;
    ASSERT_TRUE(sink.print(pdf, queue, run.word, 1, job, error)) << error;
    ASSERT_GT(job, 0);
    const std::string target = queue.empty() ? "PDF" : queue;
    EXPECT_EQ(cups.lastJob(target), job);
    ASSERT_TRUE(cups.waitForJob(job)) << cups.errorLog();
    EXPECT_EQ(pageWords(cups.output(target)), std::vector<std::string>{run.word});
    EXPECT_EQ(defaultPrinter(), "PDF");
  }
  EXPECT_EQ(lpstatDefault(), before);

  // The associated queue is removed: the run goes to the clerk's own queue, then the default.
  ASSERT_EQ(std::system(("lpadmin -h '" + cups.socket() + "' -x PDF2").c_str()), 0);
  choice.setOwnQueue("PDF");
  EXPECT_EQ(choice.selectPrinterFor(DocumentKind::Waybill, "Fast"), "PDF");
  choice.setOwnQueue("PDF2");
  EXPECT_EQ(choice.selectPrinterFor(DocumentKind::Waybill, "Fast"), "");
}

TEST_F(Scheduler, ASchedulerRefusalIsAFailureWithItsReason) {
  SchedulerSink sink;
  const std::string pdf = writePdf(dir / "one.pdf", {"ONE"});
  int job = -1;
  std::string error;
  EXPECT_FALSE(sink.print(pdf, "NOSUCH", "t", 1, job, error));
  EXPECT_EQ(job, 0);
  EXPECT_NE(error.find("NOSUCH"), std::string::npos) << error;
}

// The preview holds the pages of every printOut once per copy, in the order printed: 1 page
// twice, then 2 pages once, give 4 pages. Saving only makes no job.
TEST_F(Scheduler, PreviewJoinsEveryPrintOutOncePerCopyInOrder) {
  const std::string one = writePdf(dir / "one.pdf", {"ONE"});
  const std::string two = writePdf(dir / "two.pdf", {"TWOA", "TWOB"});
  std::filesystem::create_directory(dir / "run");
  const int jobsBefore = cups.lastJob("PDF");
  PreviewSink preview(dir / "run");
  EXPECT_TRUE(preview.empty());
  int job = -1;
  std::string error;
  ASSERT_TRUE(preview.print(one, "", "one", 2, job, error)) << error;
  EXPECT_EQ(job, 0);
  ASSERT_TRUE(preview.print(two, "", "two", 1, job, error)) << error;
  EXPECT_EQ(preview.pages(), 4);
  ASSERT_TRUE(preview.join(dir / "preview.pdf", error)) << error;
  EXPECT_EQ(pdfPageCount(dir / "preview.pdf"), 4);
  EXPECT_EQ(pageWords(dir / "preview.pdf"), (std::vector<std::string>{"ONE", "ONE", "TWOA", "TWOB"}));
  EXPECT_EQ(cups.lastJob("PDF"), jobsBefore);

  preview.clear();
  EXPECT_TRUE(preview.empty());
  EXPECT_EQ(preview.pages(), 0);
  EXPECT_FALSE(preview.join(dir / "again.pdf", error));
  EXPECT_FALSE(std::filesystem::exists(dir / "again.pdf"));
}

// Print and preview: the printer gets each printOut as one job; a refused printOut is not kept.
TEST_F(Scheduler, PreviewPassingOnKeepsOnlyWhatThePrinterTook) {
  const std::string one = writePdf(dir / "one.pdf", {"ONE"});
  const std::string two = writePdf(dir / "two.pdf", {"TWOA", "TWOB"});
  std::filesystem::create_directory(dir / "run");
  SchedulerSink scheduler;
  PreviewSink preview(dir / "run", &scheduler);
  int job = 0;
  std::string error;
  ASSERT_TRUE(preview.print(one, "PDF2", "one", 2, job, error)) << error;
  ASSERT_GT(job, 0);
  EXPECT_EQ(cups.lastJob("PDF2"), job);
  ASSERT_TRUE(cups.waitForJob(job)) << cups.errorLog();
  EXPECT_EQ(pageWords(cups.output("PDF2")), (std::vector<std::string>{"ONE", "ONE"}));

  EXPECT_FALSE(preview.print(two, "NOSUCH", "two", 1, job, error));
  EXPECT_EQ(preview.pages(), 2);
  ASSERT_TRUE(preview.join(dir / "preview.pdf", error)) << error;
  EXPECT_EQ(pageWords(dir / "preview.pdf"), (std::vector<std::string>{"ONE", "ONE"}));
}

TEST(PdfFiles, UnreadableInputsAreFailuresAndLeaveNoOutput) {
  test::TempDir dir;
  const std::string good = writePdf(dir / "good.pdf", {"GOOD"});
  std::ofstream(dir / "bad.pdf") << "%PDF-1.4\nthis is no pdf";
  EXPECT_EQ(pdfPageCount(good), 1);
  EXPECT_EQ(pdfPageCount(dir / "bad.pdf"), -1);
  EXPECT_EQ(pdfPageCount(dir / "absent.pdf"), -1);

  std::string error;
  EXPECT_FALSE(joinPdfFiles({good, dir / "absent.pdf"}, dir / "out.pdf", error));
  EXPECT_NE(error.find("absent.pdf"), std::string::npos) << error;
  EXPECT_FALSE(joinPdfFiles({}, dir / "out.pdf", error));
  EXPECT_FALSE(joinPdfFiles({good}, dir / "no/such/out.pdf", error));
  EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));

  std::filesystem::create_directory(dir / "run");
  PreviewSink preview(dir / "run");
  int job = 0;
  EXPECT_FALSE(preview.print(dir / "bad.pdf", "", "bad", 1, job, error));
  EXPECT_FALSE(preview.print(good, "", "good", 0, job, error));
  EXPECT_TRUE(preview.empty());
}

}  // namespace
}  // namespace orvane::print
