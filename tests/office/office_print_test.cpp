// Printing through the office: the pages asked for as one job on the queue asked for, the
// office started again after it died, the fonts the templates name.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "office_fixture.h"
#include "platform/prompter.h"

namespace orvane::print {
namespace {

using test_support::OfficeTest;
using test_support::pdfPages;

class OfficePrint : public OfficeTest {
 protected:
  void SetUp() override {
    OfficeTest::SetUp();
    if (HasFatalFailure()) return;
    // A template of three pages or more: a word far enough down for each page.
    const std::string path = dir / "template.xls";
    auto wb = makeOfficeWorkbook();
    ASSERT_TRUE(wb->createNew("", path, "", false)) << wb->lastError();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(wb->writeText(1 + 80 * i, 1, std::string("PAGE-") + char('A' + i)));
    ASSERT_TRUE(wb->saveAndClose()) << wb->lastError();
    template_ = test::readFile(path);
    // How the office lays the pages out, kept as a PDF by exportPdf.
    auto run = open();
    ASSERT_TRUE(run->exportPdf(dir / "all.pdf", 1, 99)) << run->lastError();
    pages_ = pdfPages(dir / "all.pdf");
    ASSERT_GE(pages_.size(), 3u);
    ASSERT_NE(pages_[1], pages_[2]);
  }

  // A print run's workbook: the template's bytes under a fresh temporary name.
  std::unique_ptr<SpreadsheetWorkbook> open() {
    auto wb = makeOfficeWorkbook();
    wb->setConfirmOverwrite(false);
    EXPECT_TRUE(wb->openFromBytes(dir / ("run" + std::to_string(++runs_) + ".xls"), template_, false))
        << wb->lastError();
    return wb;
  }

  // Prints and waits for the scheduler to finish the job; the pages the queue wrote.
  std::vector<std::string> print(SpreadsheetWorkbook& wb, const std::string& queue, int first, int last, int copies) {
    const std::string target = queue.empty() ? "PDF" : queue;
    const int before = cups().lastJob(target);
    EXPECT_TRUE(wb.setTargetPrinter(queue));
    EXPECT_TRUE(wb.printOut(first, last, copies, false)) << wb.lastError();
    const int job = cups().lastJob(target);
    EXPECT_GT(job, before) << "no job on " << target;
    EXPECT_TRUE(cups().waitForJob(job)) << cups().errorLog();
    return pdfPages(cups().output(target));
  }

  std::string template_;
  std::vector<std::string> pages_;
  int runs_ = 0;
};

TEST_F(OfficePrint, PagesTwoToThreeTwiceComeOutCollatedInOneJob) {
  auto wb = open();
  EXPECT_EQ(print(*wb, "PDF2", 2, 3, 2), (std::vector<std::string>{pages_[1], pages_[2], pages_[1], pages_[2]}));
  EXPECT_TRUE(wb->saveAndClose()) << wb->lastError();
}

TEST_F(OfficePrint, NoQueueNamedPrintsOnTheDefaultPrinter) {
  auto wb = open();
  EXPECT_EQ(print(*wb, "", 1, 1, 1), std::vector<std::string>{pages_[0]});
}

TEST_F(OfficePrint, RefusedRunsSendNothing) {
  struct Case {
    const char* queue;
    int first, last, copies;
    const char* inError;  // a part of lastError
  } cases[] = {
      {"NOSUCH", 1, 1, 1, "NOSUCH"},  // the scheduler's refusal
      {"PDF2", 0, 1, 1, "页码"},
      {"PDF2", 3, 2, 1, "页码"},
      {"PDF2", 1, 1, 0, "份数"},
  };
  auto wb = open();
  const int before = cups().lastJob("PDF2");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queue + std::string(" ") + std::to_string(c.first) + "-" + std::to_string(c.last));
    EXPECT_TRUE(wb->setTargetPrinter(c.queue));
    EXPECT_FALSE(wb->printOut(c.first, c.last, c.copies, false));
    EXPECT_NE(wb->lastError().find(c.inError), std::string::npos) << wb->lastError();
  }
  EXPECT_EQ(cups().lastJob("PDF2"), before);
}

TEST_F(OfficePrint, AnOfficeKilledBetweenRunsIsStartedAgainForTheNextRun) {
  const long first = officeProcessId();
  ASSERT_GT(first, 0);
  ASSERT_EQ(::kill(static_cast<pid_t>(-first), SIGKILL), 0);
  auto wb = open();
  EXPECT_EQ(print(*wb, "PDF2", 2, 2, 1), std::vector<std::string>{pages_[1]});
  EXPECT_GT(officeProcessId(), 0);
  EXPECT_NE(officeProcessId(), first);
}

TEST_F(OfficePrint, AnOfficeKilledDuringARunFailsThatRunOnly) {
  auto wb = open();
  ASSERT_TRUE(wb->writeText(2, 1, "written"));
  const long office = officeProcessId();
  ASSERT_EQ(::kill(static_cast<pid_t>(-office), SIGKILL), 0);
  const int before = cups().lastJob("PDF2");
  EXPECT_TRUE(wb->setTargetPrinter("PDF2"));
  EXPECT_FALSE(wb->printOut(1, 1, 1, false));
  EXPECT_NE(wb->lastError(), "");
  EXPECT_FALSE(wb->writeText(3, 1, "lost"));
  EXPECT_FALSE(wb->saveAndClose());
  EXPECT_EQ(cups().lastJob("PDF2"), before);
  wb.reset();
  auto next = open();
  EXPECT_EQ(print(*next, "PDF2", 1, 1, 1), std::vector<std::string>{pages_[0]});
}

TEST_F(OfficePrint, AnOfficeThatCannotStartIsReportedWithTheFixedMessage) {
  shutdownOffice();
  ::setenv("ORVANE_SOFFICE", (dir / "no-soffice").c_str(), 1);
  platform::ScriptedPrompter prompter;
  auto wb = makeOfficeWorkbook();
  wb->setPrompter(&prompter);
  wb->setConfirmOverwrite(false);
  EXPECT_FALSE(wb->openFromBytes(dir / "run.xls", template_, false));
  ::unsetenv("ORVANE_SOFFICE");
  EXPECT_EQ(wb->lastError(), kOfficeUnavailableText);
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0].text, kOfficeUnavailableText);
  EXPECT_NE(officeModuleProblem(), "");
  auto next = open();
  EXPECT_EQ(print(*next, "PDF2", 1, 1, 1), std::vector<std::string>{pages_[0]});
}

}  // namespace
}  // namespace orvane::print
