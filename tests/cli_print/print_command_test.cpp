// orvane-cli print, end to end: the server double's templates and reference data, the demo
// consignments, the real office and a private print scheduler whose queues write PDF files.
// What the scheduler got is read back the way a person would check a printout: the pages are
// rendered (pdftoppm), their barcodes decoded (zbarimg) and their text extracted (pdftotext).
//
// One office and one scheduler serve the whole program; one server double and one prepared home
// serve every test (each test prints into files of its own).
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cups_double.h"
#include "font_folder.h"
#include "platform/fonts.h"
#include "print/office_loader.h"
#include "print/printers.h"
#include "server_double.h"
#include "test_support.h"

namespace orvane::cli {
namespace {

// ---- The programs' shared components ---------------------------------------------------------

class PrintEnvironment : public ::testing::Environment {
 public:
  // Runs once before any test. The module path is exported before useOfficeModule so that the
  // built library is the one used. The scheduler's start result is kept rather than asserted, so
  // each test reports it from its own SetUp.
  void SetUp() override {
    ::setenv("ORVANE_OFFICE_MODULE", (test::buildDir() + "/src/liborvane_office.so").c_str(), 1);
    print::useOfficeModule();
    cupsReady = cups.start();
    // The barcode fonts in a font folder of this program's own, before the office first starts.
    fonts = std::make_unique<test::FontFolder>(fontRoot.path());
    // Only a return of exactly 4 counts as installed; any other value fails every test in SetUp,
    // with fontError as the reason.
    fontsInstalled = platform::installBarcodeFonts(fontError) == 4;
  }
  // The office is shut down first and the scheduler stopped next; the font folder is removed only
  // after both.
  void TearDown() override {
    print::shutdownOffice();
    cups.stop();
    fonts.reset();
  }
  test::CupsDouble cups;
  bool cupsReady = false;
  test::TempDir fontRoot;
  std::unique_ptr<test::FontFolder> fonts;
  bool fontsInstalled = false;
  std::string fontError;
};

// The function-local static registers the environment once, however often this is called. gtest
// owns the new object, and AddGlobalTestEnvironment returns that same pointer, so the cast
// restores its own type.
PrintEnvironment& environment() {
  static PrintEnvironment* env =
      static_cast<PrintEnvironment*>(::testing::AddGlobalTestEnvironment(new PrintEnvironment));
  return *env;
}
// Initialising this namespace-scope reference calls environment() during static initialisation, so
// the environment is registered before the tests run.
const PrintEnvironment& registered = environment();

// A status of -1 means the command could not be started or did not exit normally.
struct Result {
  int status = -1;
  std::string out, err;
};

// A shell command's standard output and exit status.
Result shell(const std::string& command) {
  Result r;
  FILE* p = ::popen(command.c_str(), "r");
  // When popen fails, the result keeps status -1 and an empty output.
  if (!p) return r;
  char buffer[4096];
  std::size_t n;
  while ((n = ::fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
  const int status = ::pclose(p);
  // A command ended by a signal reports -1, the same as a popen failure; otherwise the status is
  // the exit code, 0 to 255.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Every symbol zbarimg finds on the pages of a PDF rendered at 300 dpi, as "TYPE:text" lines.
std::string barcodesOf(const std::string& pdf, const test::TempDir& scratch) {
  // The prefix from which pdftoppm names its one PNG per page, inside this test's scratch
  // directory.
  const std::string stem = scratch / "page";
  // When rendering fails, the result is empty, so every barcode lookup on it fails.
  if (shell("pdftoppm -r 300 -png '" + pdf + "' '" + stem + "' 2>&1").status != 0) return {};
  std::string all;
  // Every .png in the scratch directory is scanned, not only those made by this call.
  for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
    if (entry.path().extension() == ".png")
      all += shell("zbarimg --quiet '" + entry.path().string() + "' 2>/dev/null").out;
  return all;
}

// With the output file "-", pdftotext writes to standard output; -layout keeps the columns in
// place.
std::string textOf(const std::string& pdf) { return shell("pdftotext -layout '" + pdf + "' - 2>/dev/null").out; }

int pageCount(const std::string& pdf) {
  const std::string info = shell("pdfinfo '" + pdf + "' 2>/dev/null").out;
  // atoi skips the blanks after the six characters of "Pages:", so "Pages:          2" gives 2.
  // Without such a line (a missing file, or pdfinfo failed) the count is -1.
  const std::size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// getline drops a trailing empty field but keeps inner ones: "a\tb\t" gives {a, b}, "a\t\tb" gives
// {a, "", b}, and empty text gives no parts.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

// ---- The prepared home -----------------------------------------------------------------------

class PrintCommandTest : public ::testing::Test {
 protected:
  // Runs once for the suite. Failures are stored in problem instead of asserted, so every test
  // fails in SetUp with the reason. The server and home are created with new and live until
  // TearDownTestSuite.
  static void SetUpTestSuite() {
    server = new test::ServerDouble;
    home = new test::TempDir;
    if (!server->start({}, test::localZoneHours())) {
      problem = "the server double did not start";
      return;
    }
    // Templates and reference data from the server, then the demo consignments.
    const std::vector<std::vector<std::string>> steps = {
        {"templates", "download", "--account", "demo"},
        {"basedata", "download"},
        {"entry", "add", "--json", std::string(ORVANE_SOURCE_DIR) + "/scripts/demo-data/prerecords.json"}};
    // The steps run in this order and stop at the first failure, which is recorded with the step's
    // first two words and its standard error.
    for (const auto& step : steps) {
      const Result r = call(step, "demo");
      if (r.status != 0) {
        problem = step[0] + " " + step[1] + ": " + r.err;
        return;
      }
    }
    // Set only when the server started and all three steps returned 0.
    ready = true;
  }
  static void TearDownTestSuite() {
    delete server;
    delete home;
    // ORVANE_PASSWORD is process-wide, so it is cleared here so that it does not reach later
    // suites.
    unsetenv("ORVANE_PASSWORD");
  }

  // A failed ASSERT here ends the test before its body runs, with the reason streamed after it.
  void SetUp() override {
    ASSERT_FALSE(print::officeModulePath().empty()) << "the office module is not built";
    ASSERT_TRUE(environment().cupsReady) << environment().cups.problem();
    ASSERT_TRUE(environment().fontsInstalled) << environment().fontError;
    ASSERT_TRUE(ready) << "the home could not be prepared: " << problem;
  }

  // The password variable is set or cleared on every call, because otherwise it would carry over
  // from an earlier call. --home and --server are put first so that each command uses the shared
  // home and the double's port. run executes in this process and writes into the two streams.
  static Result call(std::vector<std::string> args, const char* password = nullptr) {
    if (password)
      setenv("ORVANE_PASSWORD", password, 1);
    else
      unsetenv("ORVANE_PASSWORD");
    args.insert(args.begin(), {"--home", home->path(), "--server", "127.0.0.1:" + std::to_string(server->port())});
    std::ostringstream out, err;
    const int status = run(args, out, err);
    return {status, out.str(), err.str()};
  }

  test::CupsDouble& cups() { return environment().cups; }

  // The document lines of a print command: number, template, queue, jobs or file, pages.
  static std::vector<std::vector<std::string>> documents(const Result& r) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : split(r.out, '\n'))
      if (!line.empty()) rows.push_back(split(line, '\t'));
    return rows;
  }

  // Waits for a job and copies what its queue wrote, before a later job replaces it.
  std::string finishedJob(const std::string& queue, int job, const std::string& keep) {
    // A wait that fails is recorded without ending the test, and the copy is still attempted.
    EXPECT_TRUE(cups().waitForJob(job)) << cups().errorLog();
    std::error_code ec;
    std::filesystem::copy_file(cups().output(queue), keep, std::filesystem::copy_options::overwrite_existing, ec);
    // An empty result makes the later pageCount return -1 and makes the barcode and text lookups
    // fail.
    return ec ? std::string() : keep;
  }

  // The static members are shared by every test of the suite, while scratch belongs to each test's
  // fixture object, so the files of one test do not collide with another's.
  static inline test::ServerDouble* server = nullptr;
  static inline test::TempDir* home = nullptr;
  static inline bool ready = false;
  static inline std::string problem;
  test::TempDir scratch;
};

TEST_F(PrintCommandTest, WaybillOnAQueueCarriesItsNumberInEveryBarcodeAndItsReceiver) {
  // Record 3 (联邦快递 to 德国) takes the default waybill template; ITEM 1.
  const Result r = call({"print", "waybill", "--id", "3", "--printer", "PDF"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto docs = documents(r);
  ASSERT_EQ(docs.size(), 1u) << r.out;
  ASSERT_EQ(docs[0].size(), 5u) << r.out;
  EXPECT_EQ(docs[0][0], "FX100023757DE");
  EXPECT_EQ(docs[0][1], "默认面单");
  EXPECT_EQ(docs[0][2], "PDF");
  // The fourth field is the scheduler's job number; it must be the last job that the PDF queue
  // received.
  const int job = std::atoi(docs[0][3].c_str());
  ASSERT_GT(job, 0) << r.out;
  EXPECT_EQ(job, cups().lastJob("PDF"));

  const std::string pdf = finishedJob("PDF", job, scratch / "waybill.pdf");
  // The page count the command reports must match the pages of the file the queue wrote.
  EXPECT_EQ(pageCount(pdf), std::atoi(docs[0][4].c_str()));
  const std::string codes = barcodesOf(pdf, scratch);
  EXPECT_NE(codes.find("CODE-128:FX100023757DE"), std::string::npos) << codes;
  EXPECT_NE(codes.find("QR-Code:FX100023757DE"), std::string::npos) << codes;
  // "内单号39码": the number between Code 39's start and stop characters, in the barcode font.
  EXPECT_NE(codes.find("CODE-39:FX100023757DE"), std::string::npos) << codes;
  EXPECT_NE(textOf(pdf).find("Lukas"), std::string::npos);

  // The settings mark records by their label, not by their waybill.
  const Result marked = call({"prerecords", "list", "--filter", "marked"});
  EXPECT_EQ(marked.out.find("FX100023757DE"), std::string::npos) << marked.out;
}

TEST_F(PrintCommandTest, LabelAndInvoiceOfOneRecord) {
  const Result label = call({"print", "label", "--num", "UP100015838GB", "--printer", "PDF2"});
  ASSERT_EQ(label.status, 0) << label.err;
  auto docs = documents(label);
  ASSERT_FALSE(docs.empty());
  EXPECT_EQ(docs[0][2], "PDF2");
  const std::string labels = finishedJob("PDF2", std::atoi(docs[0][3].c_str()), scratch / "label.pdf");
  EXPECT_NE(barcodesOf(labels, scratch).find("CODE-128:UP100015838GB"), std::string::npos);
  EXPECT_NE(textOf(labels).find("Sarah"), std::string::npos);
  // The label is the document that marks a record (the settings' default).
  EXPECT_NE(call({"prerecords", "list", "--filter", "marked"}).out.find("UP100015838GB"), std::string::npos);

  const Result invoice = call({"print", "invoice", "--id", "2", "--printer", "PDF"});
  ASSERT_EQ(invoice.status, 0) << invoice.err;
  docs = documents(invoice);
  ASSERT_EQ(docs.size(), 1u) << invoice.out;
  EXPECT_EQ(docs[0][1], "默认形式发票");
  const std::string sheet = finishedJob("PDF", std::atoi(docs[0][3].c_str()), scratch / "invoice.pdf");
  const std::string text = textOf(sheet);
  EXPECT_NE(text.find("UP100015838GB"), std::string::npos) << text;
  EXPECT_NE(text.find("Sarah"), std::string::npos) << text;
}

TEST_F(PrintCommandTest, ServerRecordWithAChosenTemplateIntoAPreviewOnly) {
  const Result list = call({"records", "query", "--account", "demo", "--from", "2000.01.01"}, "demo");
  ASSERT_EQ(list.status, 0) << list.err;
  // The header is read from the second output line and the first record from the third. The
  // waybill number comes from the column titled 运单号, and the server identifier comes from the last
  // column.
  const auto rows = split(list.out, '\n');
  ASSERT_GE(rows.size(), 3u);
  const auto header = split(rows[1], '\t');
  const auto first = split(rows[2], '\t');
  std::string num;
  for (std::size_t i = 0; i < header.size() && i < first.size(); ++i)
    if (header[i] == "运单号") num = first[i];
  const std::string id = first.back();
  ASSERT_FALSE(num.empty());

  // Taken before printing so that the test can prove no job reached the queue.
  const int jobsBefore = cups().lastJob("PDF");
  const std::string pdf = scratch / "w.pdf";
  const Result r =
      call({"print", "waybill", "--server-id", id, "--template", "默认面单", "--pdf", pdf, "--account", "demo"}, "demo");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto docs = documents(r);
  ASSERT_EQ(docs.size(), 1u) << r.out;
  EXPECT_EQ(docs[0][0], num);
  // An empty queue field means the document went only to the file named by --pdf.
  EXPECT_EQ(docs[0][2], "") << "saved, not printed";
  EXPECT_EQ(docs[0][3], pdf);
  EXPECT_EQ(pageCount(pdf), std::atoi(docs[0][4].c_str()));
  EXPECT_EQ(cups().lastJob("PDF"), jobsBefore) << "--pdf without --printer makes no job";
  EXPECT_NE(barcodesOf(pdf, scratch).find("CODE-128:" + num), std::string::npos);

  // Without a login the server is not asked.
  const Result refused = call({"print", "waybill", "--server-id", id, "--account", "demo"}, "wrong");
  EXPECT_EQ(refused.status, 1);
}

TEST_F(PrintCommandTest, TemplatesAssociatedWithTwoQueuesPrintThere) {
  // The restricted template takes DHL to 美国 (record 1); record 3 takes the default one.
  ASSERT_EQ(call({"printers", "associate", "waybill", "默认面单", "PDF2"}).status, 0);
  ASSERT_EQ(call({"printers", "associate", "waybill", "_NK_样例", "PDF"}).status, 0);
  const Result r = call({"print", "waybill", "--id", "1,3"});
  // The printer set file is removed right after printing and before any assertion can end the
  // test, so these associations never reach later tests.
  std::filesystem::remove(home->path() + "/" + print::kPrinterSetFile);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto docs = documents(r);
  ASSERT_EQ(docs.size(), 2u) << r.out;
  EXPECT_EQ(docs[0][0], "DH100007919US");
  EXPECT_EQ(docs[0][1], "_NK_样例");
  EXPECT_EQ(docs[0][2], "PDF");
  EXPECT_EQ(docs[1][0], "FX100023757DE");
  EXPECT_EQ(docs[1][2], "PDF2");
  // Each document's job field can hold several comma-separated jobs; every one of them must
  // finish.
  for (const auto& d : docs)
    for (const std::string& job : split(d[3], ',')) EXPECT_TRUE(cups().waitForJob(std::atoi(job.c_str()))) << job;
  EXPECT_NE(r.err.find("print waybill 2/2"), std::string::npos) << "a progress line for several records: " << r.err;
}

TEST_F(PrintCommandTest, PreviewKeepsExactlyThePrintedPagesAndTheFolderKeepsTheFiles) {
  const std::string pdf = scratch / "printed.pdf";
  // --force with --copies 2 must make two jobs, while the --pdf file keeps only the pages of one
  // copy.
  const Result r = call({"print", "waybill", "--id", "2", "--printer", "PDF", "--copies", "2", "--force", "--pdf", pdf});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto docs = documents(r);
  ASSERT_EQ(docs.size(), 1u) << r.out;
  const auto jobs = split(docs[0][3], ',');
  EXPECT_EQ(jobs.size(), 2u) << "two forced copies, one job each: " << r.out;
  EXPECT_EQ(pageCount(pdf), std::atoi(docs[0][4].c_str()));
  for (const std::string& job : jobs) EXPECT_TRUE(cups().waitForJob(std::atoi(job.c_str())));

  const std::string folder = scratch / "saved";
  std::filesystem::create_directories(folder);
  // A folder save writes both an .xls and a .pdf named after the waybill number.
  const Result saved = call({"print", "waybill", "--id", "4", "--folder", folder, "--account", "demo"}, "demo");
  ASSERT_EQ(saved.status, 0) << saved.err;
  EXPECT_TRUE(std::filesystem::exists(folder + "/TN100031676FR.xls"));
  EXPECT_TRUE(std::filesystem::exists(folder + "/TN100031676FR.pdf"));
}

TEST_F(PrintCommandTest, FailuresAreListedAndNeverCountedAsPrinted) {
  const int before = cups().lastJob("PDF");
  const Result gone = call({"print", "waybill", "--id", "9999", "--printer", "PDF"});
  // A record id that does not exist gives status 1 and no document line on standard output.
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.out, "");
  EXPECT_NE(gone.err.find("记录已不存在"), std::string::npos) << gone.err;

  const Result unknown = call({"print", "waybill", "--num", "NOSUCHNUMBER"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "没有符合条件的记录。\n");

  const Result queue = call({"print", "waybill", "--id", "2", "--printer", "NOSUCHQUEUE"});
  EXPECT_EQ(queue.status, 1);
  // An unknown queue makes no job on the PDF queue either.
  EXPECT_EQ(cups().lastJob("PDF"), before);

  const Result missingTemplate = call({"print", "label", "--id", "2", "--template", "没有这个"});
  EXPECT_EQ(missingTemplate.status, 1);
  EXPECT_EQ(missingTemplate.err, "模版加载失败: LBL_没有这个\n");

  // Usage errors (no record, both --id and --num, too many copies, a folder for labels) give
  // status 2, unlike the runtime failures above, which give 1.
  EXPECT_EQ(call({"print", "waybill"}).status, 2) << "no record named";
  EXPECT_EQ(call({"print", "waybill", "--id", "1", "--num", "X"}).status, 2);
  EXPECT_EQ(call({"print", "waybill", "--id", "1", "--copies", "10"}).status, 2);
  EXPECT_EQ(call({"print", "label", "--id", "1", "--folder", "x"}).status, 2) << "labels are not saved to folders";
}

}  // namespace
}  // namespace orvane::cli
