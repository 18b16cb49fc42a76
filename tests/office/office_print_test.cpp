// Printing through the office: the pages asked for as one job on the queue asked for, the
// office started again after it died, the fonts the templates name.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/cli.h"
#include "office_fixture.h"
#include "platform/prompter.h"
#include "print/print_output.h"

namespace orvane::print {
namespace {

using test_support::OfficeTest;
using test_support::pdfPages;

// Each test gets a fresh multi-page template and the office's own export of it. The pages of that
// export are the expected pages for every printing check.
class OfficePrint : public OfficeTest {
 protected:
  void SetUp() override {
    OfficeTest::SetUp();
    // An ASSERT in the base SetUp only returns from that function, so this stops the rest of the
    // setup when the module or the scheduler is missing.
    if (HasFatalFailure()) return;
    // A template of three pages or more: a word far enough down for each page.
    const std::string path = dir / "template.xls";
    auto wb = makeOfficeWorkbook();
    ASSERT_TRUE(wb->createNew("", path, "", false)) << wb->lastError();
    // PAGE-A to PAGE-D go to rows 1, 81, 161 and 241, so each word lands on its own page when the
    // office breaks the sheet into pages.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(wb->writeText(1 + 80 * i, 1, std::string("PAGE-") + char('A' + i)));
    ASSERT_TRUE(wb->saveAndClose()) << wb->lastError();
    template_ = test::readFile(path);
    // How the office lays the pages out, kept as a PDF by exportPdf.
    auto run = open();
    // Pages 1 to 99 is more than the four words fill, so all.pdf holds every page of the template.
    ASSERT_TRUE(run->exportPdf(dir / "all.pdf", 1, 99)) << run->lastError();
    pages_ = pdfPages(dir / "all.pdf");
    ASSERT_GE(pages_.size(), 3u);
    // Pages 2 and 3 must differ, or the collation checks could not tell their order apart.
    ASSERT_NE(pages_[1], pages_[2]);
  }

  // A print run's workbook: the template's bytes under a fresh temporary name.
  std::unique_ptr<SpreadsheetWorkbook> open() {
    auto wb = makeOfficeWorkbook();
    wb->setConfirmOverwrite(false);
    // ++runs_ names each opening run1.xls, run2.xls and so on. EXPECT rather than ASSERT because
    // the function returns a value; a failed open still hands back the workbook.
    EXPECT_TRUE(wb->openFromBytes(dir / ("run" + std::to_string(++runs_) + ".xls"), template_, false))
        << wb->lastError();
    return wb;
  }

  // Prints and waits for the scheduler to finish the job; the pages the queue wrote.
  std::vector<std::string> print(SpreadsheetWorkbook& wb, const std::string& queue, int first, int last, int copies) {
    // An empty queue name means the default printer, which in this scheduler is PDF, so the job is
    // looked for there.
    const std::string target = queue.empty() ? "PDF" : queue;
    const int before = cups().lastJob(target);
    EXPECT_TRUE(wb.setTargetPrinter(queue));
    EXPECT_TRUE(wb.printOut(first, last, copies, false)) << wb.lastError();
    const int job = cups().lastJob(target);
    // A job counts only when the queue's last job id grew. Otherwise the empty result makes the
    // caller's page comparison fail too.
    if (job <= before) {
      ADD_FAILURE() << "no job on " << target;
      return {};
    }
    EXPECT_TRUE(cups().waitForJob(job)) << cups().errorLog();
    return pdfPages(cups().output(target));
  }

  std::string template_;
  std::vector<std::string> pages_;
  int runs_ = 0;
};

TEST_F(OfficePrint, PagesTwoToThreeTwiceComeOutCollatedInOneJob) {
  auto wb = open();
  // Two copies of pages 2 to 3 must come out collated, as 2,3,2,3 and not 2,2,3,3.
  EXPECT_EQ(print(*wb, "PDF2", 2, 3, 2), (std::vector<std::string>{pages_[1], pages_[2], pages_[1], pages_[2]}));
  EXPECT_TRUE(wb->saveAndClose()) << wb->lastError();
}

// A run with a sink: the office's pages go to the sink instead of a job of their own. Through
// the default factory, as the runs get their workbooks.
TEST_F(OfficePrint, PrintOutHandsItsPagesToTheSinkAndReportsTheJob) {
  std::filesystem::create_directory(dir / "preview");
  SchedulerSink scheduler;
  PreviewSink previewOnly(dir / "preview");
  PreviewSink printAndPreview(dir / "preview", &scheduler);
  auto wb = defaultWorkbookFactory(nullptr)();
  wb->setConfirmOverwrite(false);
  // The sink is set before the workbook is opened.
  wb->setPrintSink(&previewOnly);
  ASSERT_TRUE(wb->openFromBytes(dir / "sink.xls", template_, false)) << wb->lastError();
  ASSERT_TRUE(wb->setTargetPrinter("PDF2"));
  const int before = cups().lastJob("PDF2");
  ASSERT_TRUE(wb->printOut(2, 3, 2, false)) << wb->lastError();
  // With a preview-only sink, printOut succeeds but reports job 0 and adds no job to PDF2.
  EXPECT_EQ(wb->lastJobId(), 0);
  EXPECT_EQ(cups().lastJob("PDF2"), before);
  std::string error;
  // join collects the pages handed to the preview sink into one PDF.
  ASSERT_TRUE(previewOnly.join(dir / "preview.pdf", error)) << error;
  EXPECT_EQ(pdfPages(dir / "preview.pdf"), (std::vector<std::string>{pages_[1], pages_[2], pages_[1], pages_[2]}));

  // This sink also passes pages on to the scheduler, so the same workbook now produces a real job,
  // and lastJobId reports its id.
  wb->setPrintSink(&printAndPreview);
  ASSERT_TRUE(wb->printOut(1, 1, 1, false)) << wb->lastError();
  const int job = cups().lastJob("PDF2");
  EXPECT_GT(job, before);
  EXPECT_EQ(wb->lastJobId(), job);
  EXPECT_TRUE(cups().waitForJob(job)) << cups().errorLog();
  EXPECT_EQ(pdfPages(cups().output("PDF2")), std::vector<std::string>{pages_[0]});
  EXPECT_EQ(printAndPreview.pages(), 1);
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
  // One workbook serves all the cases. setTargetPrinter accepts even an unknown queue; the refusal
  // comes from printOut, naming the queue, the page range (页码) or the copies (份数).
  auto wb = open();
  const int before = cups().lastJob("PDF2");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queue + std::string(" ") + std::to_string(c.first) + "-" + std::to_string(c.last));
    EXPECT_TRUE(wb->setTargetPrinter(c.queue));
    EXPECT_FALSE(wb->printOut(c.first, c.last, c.copies, false));
    EXPECT_NE(wb->lastError().find(c.inError), std::string::npos) << wb->lastError();
  }
  // None of the refused runs reached PDF2.
  EXPECT_EQ(cups().lastJob("PDF2"), before);
}

TEST_F(OfficePrint, AnOfficeKilledBetweenRunsIsStartedAgainForTheNextRun) {
  const long first = officeProcessId();
  ASSERT_GT(first, 0);
  // A negative pid sends SIGKILL to the whole process group of the office, so nothing in it can
  // clean up.
  ASSERT_EQ(::kill(static_cast<pid_t>(-first), SIGKILL), 0);
  auto wb = open();
  EXPECT_EQ(print(*wb, "PDF2", 2, 2, 1), std::vector<std::string>{pages_[1]});
  // The next run starts a new office, which gets a new process id.
  EXPECT_GT(officeProcessId(), 0);
  EXPECT_NE(officeProcessId(), first);
}

// The processes whose parent is `parent`.
std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = test::readFile(entry.path().string() + "/stat");
    // The command name in /proc/<pid>/stat sits in parentheses and may itself hold spaces or
    // parentheses. Parsing starts after the last ')', where ") " is followed by the state and the
    // parent pid.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    char state = 0;
    long ppid = 0;
    // std::stol reads the leading pid field of the stat line.
    if (fields >> state >> ppid && ppid == parent) children.push_back(static_cast<pid_t>(std::stol(stat)));
  }
  return children;
}

// The office dies while the process this program started lives on (held stopped here): only
// the broken connection tells, and the next opening starts a new office once.
TEST_F(OfficePrint, AnOfficeThatDiedUnnoticedIsStartedAgainOnce) {
  const pid_t first = static_cast<pid_t>(officeProcessId());
  ASSERT_GT(first, 0);
  // The office processes are children of the process this program started.
  const std::vector<pid_t> office = childrenOf(first);
  ASSERT_FALSE(office.empty());
  // Stopping the started process keeps it alive, so no exit is seen and only the children die.
  ASSERT_EQ(::kill(first, SIGSTOP), 0);
  for (pid_t p : office) ::kill(p, SIGKILL);
  auto wb = open();
  EXPECT_EQ(print(*wb, "PDF2", 3, 3, 1), std::vector<std::string>{pages_[2]});
  EXPECT_NE(officeProcessId(), first);
  // kill with signal 0 fails once the stopped process has been ended and reaped.
  EXPECT_EQ(::kill(first, 0), -1) << "the stopped process was not ended and reaped";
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
  // After the kill, the workbook refuses further writes and the save. No job was made.
  EXPECT_FALSE(wb->writeText(3, 1, "lost"));
  EXPECT_FALSE(wb->saveAndClose());
  EXPECT_EQ(cups().lastJob("PDF2"), before);
  // The failed workbook is released before the next one opens on a new office.
  wb.reset();
  auto next = open();
  EXPECT_EQ(print(*next, "PDF2", 1, 1, 1), std::vector<std::string>{pages_[0]});
}

TEST_F(OfficePrint, AnOfficeThatCannotStartIsReportedWithTheFixedMessage) {
  // With the office shut down, the next opening must start one, and ORVANE_SOFFICE points it at a
  // path with no program.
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
  // The failure is not sticky: the next opening starts the office and prints.
  auto next = open();
  EXPECT_EQ(print(*next, "PDF2", 1, 1, 1), std::vector<std::string>{pages_[0]});
}

struct CliResult {
  int status;
  std::string out, err;
};
// Runs the command line in-process, capturing its standard output and error.
CliResult cli(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = cli::run(args, out, err);
  return {status, out.str(), err.str()};
}

TEST_F(OfficePrint, CommandLinePrintsOrWritesThePagesAndLeavesTheFileAlone) {
  const std::string file = dir / "template.xls";
  const int before = cups().lastJob("PDF2");
  CliResult r = cli({"sheet", "print", file, "--pages", "3", "--copies", "2", "--printer", "PDF2"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The output line is tab-separated: queue, page range ("3" becomes 3-3) and copies.
  EXPECT_EQ(r.out, "PDF2\t3-3\t2\n");
  const int job = cups().lastJob("PDF2");
  ASSERT_GT(job, before);
  EXPECT_TRUE(cups().waitForJob(job));
  EXPECT_EQ(pdfPages(cups().output("PDF2")), (std::vector<std::string>{pages_[2], pages_[2]}));

  // With --pdf the pages go to a file, and PDF2 gets no new job.
  r = cli({"sheet", "print", file, "--pages", "2-3", "--pdf", dir / "preview.pdf"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(pdfPages(dir / "preview.pdf"), (std::vector<std::string>{pages_[1], pages_[2]}));
  EXPECT_EQ(cups().lastJob("PDF2"), job);

  // The template itself stays byte for byte unchanged, and no office lock file is left in the
  // folder.
  EXPECT_EQ(test::readFile(file), template_);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find(".~lock"), std::string::npos) << entry.path();
}

TEST_F(OfficePrint, CommandLineFailuresEndWithTheReason) {
  const std::string file = dir / "template.xls";
  const struct {
    std::vector<std::string> args;
    int status;
    const char* inErr;
  } cases[] = {
      {{"sheet", "print", file, "--printer", "NOSUCH"}, 1, "NOSUCH"},
      {{"sheet", "print", dir / "absent.xls"}, 1, "文件不存在。"},
      {{"sheet", "print", file, "--pages", "3-2"}, 2, "A-B"},
      {{"sheet", "print", file, "--pages", "x"}, 2, "A-B"},
      {{"sheet", "print", file, "--copies", "0"}, 2, "copies"},
  };
  for (const auto& c : cases) {
    const CliResult r = cli(c.args);
    // Runtime failures (unknown queue, absent file) end with status 1, and bad arguments with 2.
    // Nothing goes to standard output in either case.
    EXPECT_EQ(r.status, c.status) << c.args[2] << " " << r.err;
    EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// Whether a process's command line names `text`.
bool anyProcessNaming(const std::string& text) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // The arguments in cmdline are separated by NUL bytes, so a match lies within one argument.
    const std::string cmdline = test::readFile(entry.path().string() + "/cmdline");
    if (cmdline.find(text) != std::string::npos) return true;
  }
  return false;
}

// The program itself, with its office module: the office it started ends with it, without
// an explicit shutdown, and takes its private folder along.
TEST_F(OfficePrint, ProgramEndsItsOfficeWhenItEnds) {
  // bash prints its own pid and then execs the CLI in the same process, so the printed pid is the
  // CLI's. Its arguments reach it as $0, $1 and $2.
  const auto r = test_support::run("bash -c 'echo $$; exec \"$0\" sheet print \"$1\" --pdf \"$2\"' '" +
                                   test::buildDir() + "/src/orvane-cli' '" + dir / "template.xls" + "' '" +
                                   dir / "cli.pdf" + "'");
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string pid = r.out.substr(0, r.out.find('\n'));
  ASSERT_FALSE(pid.empty());
  // Without --pages the CLI exports every page of the template.
  EXPECT_EQ(pdfPages(dir / "cli.pdf").size(), pages_.size());
  const char* tmp = ::getenv("TMPDIR");
  // The office folder path is built as officeFolders does it: TMPDIR or /tmp, then
  // orvane-office-<uid>/<pid>.
  const std::string folder =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/orvane-office-" + std::to_string(::getuid()) + "/" + pid;
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_FALSE(anyProcessNaming(folder + "/profile"));
}

// The program itself, without its office module: it starts and says what is missing.
TEST_F(OfficePrint, ProgramWithoutTheOfficeModuleSaysTheOfficeIsMissing) {
  // 2>&1 folds standard error into the captured output, so the message shows up in r.out.
  const std::string command = "ORVANE_OFFICE_MODULE='" + dir / "absent.so" + "' '" + test::buildDir() +
                              "/src/orvane-cli' sheet print '" + dir / "template.xls" + "' 2>&1";
  const auto r = test_support::run(command);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(kOfficeUnavailableText) + "\n");
}

}  // namespace
}  // namespace orvane::print
