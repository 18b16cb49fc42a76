// The whole consignment import (read, check, store) of 10,000 rows x 20 columns, as CSV, .xlsx
// and .xls, against two baselines measured in the same run:
//   (a) the office backend's open + bulk read of every cell of the same file (an office already
//       running, so its start-up is not counted), and
//   (b) the table engine's per-record durable append of the same 10,000 consignments.
//
//   bench_import [rows]        (default 10000; one run each)
//
// Targets: each import under 1 s on the 2-core machine, import/(b) <= 0.3, CSV and .xlsx
// import/(a) <= 0.5. Reported, not a test: the exit status is 1 only when a step fails.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_result.h"
#include "bench_support.h"
#include "entry/numbers.h"
#include "import/import_config.h"
#include "import/importer.h"
#include "import_files.h"
#include "office_convert.h"
#include "print/office_loader.h"
#include "print/spreadsheet.h"
#include "store/settings.h"
#include "store/tables.h"
#include "test_support.h"
#include "xlsx_package.h"

namespace {

using orvane::bench::Clock;
namespace fs = std::filesystem;
namespace import = orvane::import;
namespace store = orvane::store;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// This thread's CPU time: the machine is shared, and wall clock then says little.
double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// CPU seconds (user + system) of every process descended from this one: the office the
// backend started. Read from /proc (clock ticks, 10 ms apart on most systems).
double descendantsCpuSeconds() {
  struct Process {
    int parent = 0;
    double seconds = 0;
  };
  std::map<int, Process> all;
  std::error_code ec;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    if (!std::getline(stat, text)) continue;
    // pid (comm) state ppid ... utime stime: fields 4, 14 and 15; comm may hold spaces.
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    Process p;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 4) p.parent = std::atoi(field.c_str());
      if (i == 14 || i == 15) p.seconds += std::atof(field.c_str()) / tick;
    }
    all[std::atoi(name.c_str())] = p;
  }
  const int self = static_cast<int>(getpid());
  double total = 0;
  for (const auto& [pid, p] : all) {
    int up = p.parent;
    for (int hops = 0; up > 1 && up != self && hops < 64; ++hops) {
      const auto it = all.find(up);
      up = it == all.end() ? 0 : it->second.parent;
    }
    if (up == self && pid != self) total += p.seconds;
  }
  return total;
}

// Reference data with the express kind and the destinations of the generated rows.
std::shared_ptr<const orvane::server::BaseData> referenceData() {
  auto data = std::make_shared<orvane::server::BaseData>(*orvane::bench::emsKind());
  struct Place {
    const char16_t* chinese;
    const char* english;
    const char* code;
  };
  const Place places[] = {{u"美国", "United States", "US"},
                          {u"日本", "Japan", "JP"},
                          {u"英国", "United Kingdom", "GB"},
                          {u"德国", "Germany", "DE"},
                          {u"法国", "France", "FR"}};
  std::vector<orvane::server::Destination> destinations;
  for (const Place& p : places) {
    orvane::server::Destination d;
    d.sequence = static_cast<std::int32_t>(destinations.size() + 1);
    const std::string chinese = orvane::bench::gbk(p.chinese);
    std::snprintf(d.chineseName, sizeof d.chineseName, "%s", chinese.c_str());
    std::snprintf(d.englishName, sizeof d.englishName, "%s", p.english);
    std::snprintf(d.code, sizeof d.code, "%s", p.code);
    std::snprintf(d.countryCode, sizeof d.countryCode, "%s", p.code);
    d.languageClass = 2;
    destinations.push_back(d);
  }
  data->setDestinations(std::move(destinations));
  return data;
}

struct ImportRun {
  double seconds = 0;
  double cpu = 0;           // of the importing thread
  double storingFrom = -1;  // seconds after the start when the storing began
  int stored = 0;
  std::vector<store::ShipmentRecord> records;  // what was stored, for baseline (b)
};

// One import of `file` with format `name` into a fresh DATA folder of `home`.
bool importOnce(const std::string& home, const std::string& file, const std::string& name, ImportRun& run,
                bool keepRecords) {
  fs::remove_all(home + "/DATA");
  fs::create_directories(home + "/DATA");
  const import::ImportFormats formats = import::loadImportFormats(home, false);
  const import::ImportFormat* format = nullptr;
  for (const import::ImportFormat& f : formats.formats)
    if (f.displayName == orvane::util::utf8ToUtf16(name)) format = &f;
  if (!format) {
    std::fprintf(stderr, "no format %s\n", name.c_str());
    return false;
  }
  store::Tables tables;
  if (tables.shipments.openTable(home + "/DATA/" + store::ShipmentTable::kFileName) < 0 ||
      tables.goods.openTable(home + "/DATA/" + store::GoodsTable::kFileName) < 0 ||
      tables.pieces.openTable(home + "/DATA/" + store::PieceTable::kFileName) < 0) {
    std::fprintf(stderr, "the tables did not open\n");
    return false;
  }
  tables.lock.set();
  orvane::server::BaseDataStore baseData;
  baseData.publish(referenceData());
  store::AppSettings settings;
  orvane::entry::NumIndex numIndex;
  const std::tm now = orvane::bench::localNow();
  const orvane::entry::LocalDate today{now.tm_year + 1900, now.tm_mon + 1, now.tm_mday};
  import::ImportServices services{home,
                                  tables,
                                  numIndex,
                                  baseData,
                                  settings,
                                  nullptr,  // every row carries its waybill number
                                  [today] { return today; },
                                  [] { return std::string("2024-01-01 00:00:00"); },
                                  {}};
  const import::ImportTemplate base = import::templateFromSettings(settings, *baseData.current(), today);
  import::ImportControl control;
  const auto start = Clock::now();
  control.progress = [&run, start](const import::ImportProgress& p) {
    if (p.phase == import::ImportProgress::Phase::Storing && run.storingFrom < 0) run.storingFrom = since(start);
  };
  const double cpuStart = cpuSeconds();
  const import::ImportResult result = import::runImport(file, *format, base, {}, services, control);
  run.seconds = since(start);
  run.cpu = cpuSeconds() - cpuStart;
  run.stored = result.stored;
  if (result.stopped || !result.messages.empty()) {
    std::fprintf(stderr, "%s: %s (%zu refused)\n", name.c_str(),
                 orvane::util::utf16ToUtf8(result.endMessage).c_str(), result.messages.size());
    return false;
  }
  if (keepRecords) {
    orvane::platform::EventGuard guard(tables.lock);
    for (int i = 0; i < tables.shipments.count(); ++i) run.records.push_back(*tables.shipments.at(i));
  }
  return true;
}

// (a): open + read every cell of the first 20 columns through the office backend. `cpu`: the
// office's CPU time and this thread's (the reading calls) over the same span.
bool officeRead(const std::string& path, double& seconds, double& cpu) {
  std::unique_ptr<orvane::print::SpreadsheetWorkbook> workbook = orvane::print::makeOfficeWorkbook();
  const double officeCpuStart = descendantsCpuSeconds();
  const double cpuStart = cpuSeconds();
  const auto start = Clock::now();
  if (!workbook->openExisting(path)) {
    std::fprintf(stderr, "office: %s\n", workbook->lastError().c_str());
    return false;
  }
  const int rows = workbook->usedRowCount();
  std::size_t bytes = 0;
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= 20; ++c) bytes += workbook->readCellText(r, c, 4092).size();
  workbook->close();
  seconds = since(start);
  cpu = cpuSeconds() - cpuStart + descendantsCpuSeconds() - officeCpuStart;
  return rows > 0 && bytes > 0;
}

// (b): the same consignments appended one by one, each append durable when it returns.
bool appendEach(const std::string& dir, const std::vector<store::ShipmentRecord>& records, double& seconds) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  store::ShipmentTable table;
  if (table.openTable(dir + "/" + store::ShipmentTable::kFileName) < 0) return false;
  const auto start = Clock::now();
  for (store::ShipmentRecord r : records)
    if (table.append(r) <= 0) return false;
  seconds = since(start);
  return table.count() == static_cast<int>(records.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("ORVANE_OFFICE_MODULE")) {
    std::error_code ec;
    const auto exe = fs::read_symlink("/proc/self/exe", ec);
    ::setenv("ORVANE_OFFICE_MODULE", (exe.parent_path().parent_path() / "src/liborvane_office.so").c_str(), 1);
  }
  orvane::print::useOfficeModule();
  const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
  orvane::test::TempDir dir;
  const std::string home = dir / "home";
  fs::create_directories(home);
  const std::string csv = dir / "rows.csv";
  const std::string xlsx = dir / "rows.xlsx";
  if (!orvane::test::writeImportFormats(home) || !orvane::test::writeBytes(csv, orvane::test::importCsvText(rows))) {
    std::fprintf(stderr, "the files could not be written\n");
    return 1;
  }
  if (const std::string error =
          orvane::test::writePackage(xlsx, orvane::test::workbookParts(orvane::test::importSheetData(rows)));
      !error.empty()) {
    std::fprintf(stderr, "writing the workbook failed: %s\n", error.c_str());
    return 1;
  }
  if (const std::string error = orvane::test::convertWithOffice(xlsx, "xls", dir / "out", dir / "office");
      !error.empty()) {
    std::fprintf(stderr, "the .xls conversion failed: %s\n", error.c_str());
    return 1;
  }
  const std::string xls = dir / "out/rows.xls";
  std::printf("%d rows x 20 columns (every third row with three goods lines)\n", rows);

  ImportRun csvRun, xlsxRun, xlsRun;
  if (!importOnce(home, csv, "CSV20", csvRun, true) || !importOnce(home, xlsx, "XLS20", xlsxRun, false) ||
      !importOnce(home, xls, "XLS20", xlsRun, false))
    return 1;
  for (const ImportRun* r : {&csvRun, &xlsxRun, &xlsRun})
    if (r->stored != rows) {
      std::fprintf(stderr, "an import stored %d of %d rows\n", r->stored, rows);
      return 1;
    }
  for (const auto& [what, r] : {std::pair{"CSV", &csvRun}, {".xlsx", &xlsxRun}, {".xls", &xlsRun}})
    std::printf("import %-14s %8.3f s  (read + check %.3f s, store %.3f s; %.3f s of CPU)\n", what, r->seconds,
                r->storingFrom, r->seconds - r->storingFrom, r->cpu);

  // (a) with an office already running: a first read starts it.
  double warmup = 0, officeCsv = 0, officeXlsx = 0, officeXls = 0;
  double warmupCpu = 0, officeCsvCpu = 0, officeXlsxCpu = 0, officeXlsCpu = 0;
  if (!officeRead(xlsx, warmup, warmupCpu) || !officeRead(csv, officeCsv, officeCsvCpu) ||
      !officeRead(xlsx, officeXlsx, officeXlsxCpu) || !officeRead(xls, officeXls, officeXlsCpu))
    return 1;
  orvane::print::shutdownOffice();
  std::printf("(a) office CSV        %8.3f s  (open + bulk read; office start-up %.3f s not counted; %.3f s of CPU)\n",
              officeCsv, warmup - officeXlsx, officeCsvCpu);
  std::printf("(a) office .xlsx      %8.3f s  (%.3f s of CPU)\n", officeXlsx, officeXlsxCpu);
  std::printf("(a) office .xls       %8.3f s  (%.3f s of CPU)\n", officeXls, officeXlsCpu);

  double appendSeconds = 0;
  if (!appendEach(dir / "append", csvRun.records, appendSeconds)) {
    std::fprintf(stderr, "the per-record appends failed\n");
    return 1;
  }
  std::printf("(b) durable appends   %8.3f s  (%d records, one at a time)\n", appendSeconds, rows);

  auto ratio = [](const char* what, double value, double target) {
    std::printf("%-26s %6.3f  (target <= %.1f: %s)\n", what, value, target, value <= target ? "met" : "NOT MET");
  };
  ratio("import CSV / (b)", csvRun.seconds / appendSeconds, 0.3);
  ratio("import .xlsx / (b)", xlsxRun.seconds / appendSeconds, 0.3);
  ratio("import .xls / (b)", xlsRun.seconds / appendSeconds, 0.3);
  ratio("import CSV / (a) CSV", csvRun.seconds / officeCsv, 0.5);
  ratio("import .xlsx / (a) .xlsx", xlsxRun.seconds / officeXlsx, 0.5);
  std::printf("%-26s %6.3f  (no target)\n", "import .xls / (a) .xls", xlsRun.seconds / officeXls);
  for (const auto& [what, seconds] : {std::pair{"CSV", csvRun.seconds}, {".xlsx", xlsxRun.seconds}, {".xls", xlsRun.seconds}})
    std::printf("import %-6s under 1 s: %s\n", what, seconds < 1.0 ? "met" : "NOT MET");

  using orvane::bench::ratioResult;
  const std::string rowsText = std::to_string(rows) + " rows";
  for (const auto& [what, r] : {std::pair{"CSV", &csvRun}, {".xlsx", &xlsxRun}, {".xls", &xlsRun}})
    ratioResult("import " + std::string(what) + " / durable appends, " + rowsText, r->seconds, appendSeconds, "s",
                "<= 0.3");
  ratioResult("import CSV / office read, " + rowsText, csvRun.seconds, officeCsv, "s", "<= 0.5");
  ratioResult("import .xlsx / office read, " + rowsText, xlsxRun.seconds, officeXlsx, "s", "<= 0.5");
  ratioResult("import .xls / office read, " + rowsText, xlsRun.seconds, officeXls, "s");
  // The same comparison in CPU time (the importing thread; the office and the reading thread):
  // what the two sides cost without the machine's other work in their wall clock.
  ratioResult("import CSV / office read, CPU, " + rowsText, csvRun.cpu, officeCsvCpu, "s CPU");
  ratioResult("import .xlsx / office read, CPU, " + rowsText, xlsxRun.cpu, officeXlsxCpu, "s CPU");
  ratioResult("import .xls / office read, CPU, " + rowsText, xlsRun.cpu, officeXlsCpu, "s CPU");
  for (const auto& [what, seconds] : {std::pair{"CSV", csvRun.seconds}, {".xlsx", xlsxRun.seconds}, {".xls", xlsRun.seconds}})
    orvane::bench::boundResult("import " + std::string(what) + ", " + rowsText, seconds, "s", "< 1 s", seconds < 1.0);
  return 0;
}
