// The opening and closing rules every backend shares, on the recording fake, and the default
// factory's choice of backend.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "platform/prompter.h"
#include "print/print_output.h"
#include "print/recording_workbook.h"
#include "print/spreadsheet.h"
#include "test_support.h"

namespace orvane::print {
namespace {

namespace fs = std::filesystem;

class WorkbookRules : public ::testing::Test {
 protected:
  test::TempDir dir_;
  platform::ScriptedPrompter prompter_;
};

// With overwrite confirmation turned off, an existing file at the target is overwritten by the
// template bytes. The backend then records a single call, the open of that path. visible=0 in that
// call comes from the false last argument.
TEST_F(WorkbookRules, TemplateBytesLandInTheFileBeforeItIsOpened) {
  RecordingWorkbook workbook;
  // Without this, run.xls already existing would lead to a question. No prompter is attached, so a
  // question would end in refusal.
  workbook.setConfirmOverwrite(false);
  const std::string path = dir_ / "run.xls";
  test::writeFile(path, "old run");
  ASSERT_TRUE(workbook.openFromBytes(path, "template bytes", false)) << workbook.lastError();
  EXPECT_EQ(test::readFile(path), "template bytes");
  // The fake records one string per backend call. The file already holds the template bytes, so
  // they were written before this open reached the backend.
  EXPECT_EQ(workbook.calls, (std::vector<std::string>{"openFile " + path + " visible=0"}));
  // prompter_ is never attached to this workbook, so its empty list only confirms that nothing
  // reached it.
  EXPECT_TRUE(prompter_.messages.empty());
}

// A print run must never print an empty workbook in place of its template.
TEST_F(WorkbookRules, MissingOrUnwritableTemplateFailsWithoutOpeningAnything) {
  // A file with user content that the empty-template case targets; its content is checked after
  // the loop.
  const std::string kept = dir_ / "kept.xls";
  test::writeFile(kept, "a user's file");
  fs::create_directories(dir_ / "ro");
  ::chmod((dir_ / "ro").c_str(), 0555);
  // Root can write into a 0555 directory. In that case the third case moves to a path under a
  // directory that does not exist, so a write failure is still produced.
  const bool rootIgnoresModes = ::access((dir_ / "ro").c_str(), W_OK) == 0;
  // Each case gives a target path, the template bytes, and a reason text that lastError must
  // contain together with the path.
  const struct {
    std::string path;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {kept, "", "打印模板为空"},  // and the existing file is left alone
      {dir_ / "no/such/dir/run.xls", "bytes", "打印模板无法写入"},
      {rootIgnoresModes ? dir_ / "no/dir/either.xls" : dir_ / "ro/run.xls", "bytes", "打印模板无法写入"},
  };
  // Every case must fail, name both the path and the reason, and record no backend call. Together
  // these show that the template check comes before anything is opened.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    RecordingWorkbook workbook;
    workbook.setConfirmOverwrite(false);
    EXPECT_FALSE(workbook.openFromBytes(c.path, c.bytes, false));
    EXPECT_NE(workbook.lastError().find(c.path), std::string::npos) << workbook.lastError();
    EXPECT_NE(workbook.lastError().find(c.reason), std::string::npos) << workbook.lastError();
    // An empty call list means the failure happened in the shared layer, before the backend was
    // asked for anything.
    EXPECT_TRUE(workbook.calls.empty());
  }
  // The empty-template case fails before writing, so the existing file keeps its content even
  // though overwrite confirmation is off.
  EXPECT_EQ(test::readFile(kept), "a user's file");
  ::chmod((dir_ / "ro").c_str(), 0755);
}

// Each case gives the prompter's answer, whether a prompter is attached, and whether the file
// should be replaced. In the third case confirmation is left at its default and no prompter is
// attached, so the queued yes is never read and the file stays.
TEST_F(WorkbookRules, ReplacingAnExistingFileIsAskedFirst) {
  const std::string path = dir_ / "export.xls";
  const struct {
    bool answer;
    bool withPrompter;
    bool replaced;
  } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.answer << c.withPrompter);
    // Rewritten every round, so each case starts with an existing file to ask about.
    test::writeFile(path, "previous");
    // A fresh prompter each round keeps its message list counting only this case.
    platform::ScriptedPrompter prompter;
    prompter.answers.push_back(c.answer);
    RecordingWorkbook workbook;
    if (c.withPrompter) workbook.setPrompter(&prompter);
    EXPECT_EQ(workbook.openFromBytes(path, "new", false), c.replaced);
    EXPECT_EQ(test::readFile(path), c.replaced ? "new" : "previous");
    if (c.withPrompter) {
      // Exactly one message, of kind Question, whose text quotes the full path.
      ASSERT_EQ(prompter.messages.size(), 1u);
      EXPECT_EQ(prompter.messages[0].kind, platform::ScriptedPrompter::Kind::Question);
      EXPECT_EQ(prompter.messages[0].text, "文件:\"" + path + "\"已经存在,\r\n替换掉吗?");
    }
    // A refusal by a no answer and a refusal for lack of a prompter leave the same cancellation
    // text in lastError.
    if (!c.replaced) {
      EXPECT_EQ(workbook.lastError(), "用户选择放弃操作。");
    }
  }
}

// The target exists but cannot be removed as a file. createNew must then give the sharing-conflict
// text and make no backend call.
TEST_F(WorkbookRules, AFileThatCannotBeRemovedIsNotReplaced) {
  const std::string path = dir_ / "busy.xls";
  fs::create_directories(path);  // a directory of that name cannot be deleted as a file
  RecordingWorkbook workbook;
  workbook.setConfirmOverwrite(false);
  // The sheet name and source are empty, so the only step that can fail is the removal of the
  // existing target.
  EXPECT_FALSE(workbook.createNew("", path, "", false));
  EXPECT_EQ(workbook.lastError(), "文件替换失败,可能是共享冲突。");
  EXPECT_TRUE(workbook.calls.empty());
}

// A source that exists is copied to the output, opened, and its first sheet renamed. An empty or
// absent source makes createFile run instead. An empty sheet name adds no rename call, as the
// second case shows.
TEST_F(WorkbookRules, CreateNewCopiesTheSourceOrCreatesAnEmptyWorkbook) {
  const std::string source = dir_ / "model.xls";
  test::writeFile(source, "model");
  const struct {
    std::string source;
    const char* sheet;
    std::vector<std::string> calls;
    const char* content;  // nullptr: nothing was copied
  } cases[] = {
      {source, "清单", {"openFile @ visible=1", "renameFirstSheet 清单"}, "model"},
      {"", "", {"createFile @ visible=1"}, nullptr},
      {dir_ / "absent.xls", "S", {"createFile @ visible=1", "renameFirstSheet S"}, nullptr},
  };
  // n numbers the outputs out1.xls to out3.xls, so no case finds an earlier output and no
  // overwrite question arises.
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = dir_ / ("out" + std::to_string(++n) + ".xls");
    RecordingWorkbook workbook;
    // visible=1 in every expected call comes from the true last argument.
    ASSERT_TRUE(workbook.createNew(c.sheet, path, c.source, true)) << workbook.lastError();
    std::vector<std::string> expected;
    for (auto call : c.calls) {
      // Replaces the first '@' with this case's output, e.g. "openFile @ visible=1" becomes
      // "openFile <dir>/out1.xls visible=1".
      if (const auto at = call.find('@'); at != std::string::npos) call.replace(at, 1, path);
      expected.push_back(call);
    }
    EXPECT_EQ(workbook.calls, expected);
    // Only the copied-source case leaves a file behind, and its content equals the source's
    // "model".
    if (c.content) {
      EXPECT_EQ(test::readFile(path), c.content);
    } else {
      EXPECT_FALSE(fs::exists(path));  // the fake writes no file of its own
    }
  }
}

// openExisting checks that the file exists before any backend call. The error is fileMessage of
// the path and the not-exists text.
TEST_F(WorkbookRules, OpenExistingOfAMissingFile) {
  RecordingWorkbook workbook;
  const std::string path = dir_ / "absent.xls";
  EXPECT_FALSE(workbook.openExisting(path));
  EXPECT_EQ(workbook.lastError(), fileMessage(path, "文件不存在。"));
  EXPECT_TRUE(workbook.calls.empty());
}

// Two explicit close calls followed by the destructor must produce one finished record in which
// closeWorkbook appears only once.
TEST_F(WorkbookRules, TheClosingSequenceRunsOnce) {
  RecordingFactory factory;
  {
    auto workbook = factory.factory()();
    ASSERT_TRUE(workbook->openFromBytes(dir_ / "a.xls", "x", false));
    workbook->close();
    workbook->close();
  }  // and the destructor
  // The factory holds exactly one finished record once the block ends.
  ASSERT_EQ(factory.finished.size(), 1u);
  // Counting over the whole call list means a second close sequence, from close() or from the
  // destructor, would show up as a count of two.
  EXPECT_EQ(std::count(factory.finished[0].calls.begin(), factory.finished[0].calls.end(), "closeWorkbook"), 1);
}

// Without an office module the layer answers with the office-missing text; a print run shows
// it at once, an export only returns it.
TEST_F(WorkbookRules, WithoutAnOfficeEveryOfficeOperationFailsClearly) {
  // An empty function clears the office hook, so the default factory has no office to route office
  // work to.
  setOfficeBackend({});
  // prompter_ is passed here, so the print workbook can show its error through it.
  const WorkbookFactory factory = defaultWorkbookFactory(&prompter_);
  auto print = factory();
  print->setConfirmOverwrite(false);
  EXPECT_FALSE(print->openFromBytes(dir_ / "p.xls", "bytes", false));
  EXPECT_EQ(print->lastError(), kOfficeUnavailableText);
  // One message after the failed open: the print run showed the office-missing text itself.
  ASSERT_EQ(prompter_.messages.size(), 1u);
  EXPECT_EQ(prompter_.messages[0].text, "无法启动Excel服务器!\r\n请在本机上安装Excel !");
  // printOut on a workbook whose open failed also returns false.
  EXPECT_FALSE(print->printOut(1, 1, 1, false));

  auto exporter = factory();
  EXPECT_FALSE(exporter->createNew("S", dir_ / "e.xls", "", false));
  EXPECT_EQ(exporter->lastError(), kOfficeUnavailableText);
  // The export failed with the same text but added no message, so the count stays at one.
  EXPECT_EQ(prompter_.messages.size(), 1u);

  // A file that is no workbook the native reader knows, with no office to try it.
  test::writeFile(dir_ / "list.csv", "a,b\r\n");
  // The .csv file is one the native reader does not know, and there is no office to try it. The
  // open fails with an error that starts with the file message for that path.
  auto reader = factory();
  EXPECT_FALSE(reader->openExisting(dir_ / "list.csv"));
  // rfind(prefix, 0) == 0 is a starts-with test; the rest of the error is not fixed.
  EXPECT_EQ(reader->lastError().rfind(fileMessage(dir_ / "list.csv", ""), 0), 0u) << reader->lastError();
}

// The office module's hook: once set, office work goes to its workbooks.
TEST_F(WorkbookRules, TheOfficeHookReceivesOfficeWork) {
  // Each office workbook copies its call list into seen when it is destroyed, so after each block
  // seen holds that block's calls.
  std::vector<std::string> seen;
  // Office work now reaches RecordingWorkbook instances, whose call lists show what the router
  // passed on.
  setOfficeBackend([&seen]() -> std::unique_ptr<SpreadsheetWorkbook> {
    auto w = std::make_unique<RecordingWorkbook>();
    w->onDestroy = [&seen](const RecordingWorkbook& r) { seen = r.calls; };
    return w;
  });
  {
    // No prompter is given, so overwrite confirmation is turned off to avoid a refused question.
    auto workbook = defaultWorkbookFactory(nullptr)();
    workbook->setConfirmOverwrite(false);
    // In the expected calls below, this shows up first, ahead of openFile, so the router passes it
    // on to the backend it opens.
    EXPECT_TRUE(workbook->setTargetPrinter("PDF"));  // before opening: kept for the backend
    ASSERT_TRUE(workbook->openFromBytes(dir_ / "p.xls", "bytes", false)) << workbook->lastError();
    // The text "-5" reaches the backend as storeCell with text:-5, so a number-like string is
    // stored as text.
    EXPECT_TRUE(workbook->writeText(1, 1, "-5"));
    EXPECT_TRUE(workbook->printOut(1, 2, 1, false));
  }
  // closeWorkbook comes last, from the destructor when the block ended.
  EXPECT_EQ(seen, (std::vector<std::string>{"setTargetPrinter PDF", "openFile " + (dir_ / "p.xls") + " visible=0",
                                             "storeCell 1 1 text:-5", "printOut 1 2 copies=1 preview=0",
                                             "closeWorkbook"}));
  // A file the native reader does not know is read by the office.
  test::writeFile(dir_ / "list.csv", "a,b\r\n");
  {
    auto workbook = defaultWorkbookFactory(nullptr)();
    // The router sends the unknown file to the office through openForReading.
    EXPECT_TRUE(workbook->openExisting(dir_ / "list.csv")) << workbook->lastError();
  }
  // The hook is cleared so later tests start without an office; seen was already filled when the
  // block ended.
  setOfficeBackend({});
  EXPECT_EQ(seen, (std::vector<std::string>{"openForReading " + (dir_ / "list.csv"), "closeWorkbook"}));
}

// The print sink and the job ids reach through the routing workbook: the backend gets the sink
// set before opening (or changed later), and the router reports the backend's job id.
TEST_F(WorkbookRules, PrintSinkAndJobIdsPassThroughTheRouter) {
  // Each office workbook adds the sink it holds to sinks when it is destroyed.
  std::vector<PrintSink*> sinks;
  setOfficeBackend([&sinks]() -> std::unique_ptr<SpreadsheetWorkbook> {
    auto w = std::make_unique<RecordingWorkbook>();
    w->onDestroy = [&sinks](const RecordingWorkbook& r) { sinks.push_back(r.printSink()); };
    return w;
  });
  SchedulerSink first;
  SchedulerSink second;
  // Holds the first job id so the next print can be compared against it.
  int firstJob = 0;
  {
    auto workbook = defaultWorkbookFactory(nullptr)();
    workbook->setConfirmOverwrite(false);
    workbook->setPrintSink(&first);
    ASSERT_TRUE(workbook->openFromBytes(dir_ / "p.xls", "bytes", false)) << workbook->lastError();
    // Before any print the router reports job id 0.
    EXPECT_EQ(workbook->lastJobId(), 0);
    ASSERT_TRUE(workbook->printOut(1, 1, 1, false));
    firstJob = workbook->lastJobId();
    // A successful print gives a positive id, and the next print gives a larger one.
    EXPECT_GT(firstJob, 0);
    ASSERT_TRUE(workbook->printOut(1, 1, 1, false));
    EXPECT_GT(workbook->lastJobId(), firstJob);
    // The sink is changed after opening. The final check expects the backend to hold this one at
    // its end, so the change reaches it.
    workbook->setPrintSink(&second);
    ASSERT_TRUE(workbook->printOut(1, 1, 1, false));
  }
  {
    // A failed printOut made no job.
    RecordingFactory recording;
    // Workbooks from this factory fail every printOut call.
    recording.failing = {"printOut"};
    // These workbooks have no onDestroy, so sinks receives an entry only from the first block.
    setOfficeBackend(recording.factory());
    auto workbook = defaultWorkbookFactory(nullptr)();
    workbook->setConfirmOverwrite(false);
    ASSERT_TRUE(workbook->openFromBytes(dir_ / "q.xls", "bytes", false)) << workbook->lastError();
    EXPECT_FALSE(workbook->printOut(1, 1, 1, false));
    // The failed print leaves the job id at 0.
    EXPECT_EQ(workbook->lastJobId(), 0);
  }
  setOfficeBackend({});
  // A single entry holding the second sink: the first block's workbook ended with the sink set
  // last.
  EXPECT_EQ(sinks, std::vector<PrintSink*>{&second});
}

}  // namespace
}  // namespace orvane::print
