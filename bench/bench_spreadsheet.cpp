// Reading a large workbook the way an import does: openExisting, usedRowCount, readCellText of
// every cell, close, through the native readers (.xlsx and .xls), in rows per second.
//
//   bench_spreadsheet [rows] [runs]        (default 10000 rows of 20 columns, 3 runs)
//
// The .xlsx is written here (shared strings, numbers, dates with a date style, as an office
// writes them); the .xls is the office's own conversion of it (soffice --convert-to xls with a
// private profile), so the office must be installed. Each figure is the median of the runs,
// from opening to the last cell read, in wall clock and in this thread's CPU time.
//
// The same reads through the office backend follow, each counting the office's start, with the
// ratios native/office; then print runs in one office (warm) against an office started per run
// (cold), through a private print scheduler (scripts/start-cups). Exit 1 when a budget is missed.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_result.h"
#include "cups_double.h"
#include "office_convert.h"
#include "print/office_loader.h"
#include "print/spreadsheet.h"
#include "test_support.h"
#include "xlsx_package.h"

namespace {

using Clock = std::chrono::steady_clock;
using orvane::print::SpreadsheetWorkbook;

// Columns: 1 a waybill number as text, 2 a weight, 3 a date, 4-20 alternating texts and numbers.
std::string writeWorkbook(const std::string& path, int rows) {
  const std::string ns = " xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
  std::string strings = "<sst" + ns + ">";
  for (int i = 0; i < 200; ++i) strings += "<si><t>收件人地址" + std::to_string(i) + "号</t></si>";
  strings += "</sst>";
  const std::string styles =
      "<styleSheet" + ns + R"(><numFmts><numFmt numFmtId="165" formatCode="yyyy\-mm\-dd"/></numFmts>)"
      R"(<cellXfs><xf numFmtId="0"/><xf numFmtId="165"/></cellXfs></styleSheet>)";
  std::string sheet;
  sheet.reserve(static_cast<std::size_t>(rows) * 600);
  for (int r = 1; r <= rows; ++r) {
    const std::string row = std::to_string(r);
    sheet += "<row r=\"" + row + "\">";
    sheet += "<c r=\"A" + row + "\" t=\"inlineStr\"><is><t>EA" + std::to_string(100000000 + r) + "CN</t></is></c>";
    sheet += "<c r=\"B" + row + "\"><v>" + std::to_string(r % 97) + ".125</v></c>";
    sheet += "<c r=\"C" + row + "\" s=\"1\"><v>" + std::to_string(45000 + r % 365) + "</v></c>";
    for (int c = 4; c <= 20; ++c) {
      const std::string ref = orvane::print::cellAddress(r, c);
      if (c % 2 == 0)
        sheet += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string((r + c) % 200) + "</v></c>";
      else
        sheet += "<c r=\"" + ref + "\"><v>" + std::to_string(r * c) + "</v></c>";
    }
    sheet += "</row>";
  }
  return orvane::test::writePackage(path, orvane::test::workbookParts(sheet, strings, styles));
}

// This thread's CPU time: the machine may be shared, and wall clock then says little.
double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One import-like read; the rows read, or -1 on failure.
long readAll(SpreadsheetWorkbook& workbook, const std::string& path, std::size_t& bytes) {
  if (!workbook.openExisting(path)) {
    std::fprintf(stderr, "%s\n", workbook.lastError().c_str());
    return -1;
  }
  const int rows = workbook.usedRowCount();
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= 20; ++c) bytes += workbook.readCellText(r, c).size();
  workbook.close();
  return rows;
}

double medianRowsPerSecond(const std::string& label, const std::string& path, int runs,
                           std::unique_ptr<SpreadsheetWorkbook> (*make)()) {
  std::vector<double> rates, cpuRates;
  std::size_t bytes = 0;
  for (int i = 0; i < runs; ++i) {
    auto workbook = make();
    const auto start = Clock::now();
    const double cpuStart = cpuSeconds();
    const long rows = readAll(*workbook, path, bytes);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = cpuSeconds() - cpuStart;
    if (rows < 0) return 0;
    rates.push_back(static_cast<double>(rows) / seconds);
    cpuRates.push_back(static_cast<double>(rows) / cpu);
  }
  std::sort(rates.begin(), rates.end());
  std::sort(cpuRates.begin(), cpuRates.end());
  const double median = rates[rates.size() / 2];
  std::printf("%-16s %9.0f rows/s wall, %9.0f rows/s of CPU  (median of %d; %zu text bytes)\n", label.c_str(),
              median, cpuRates[cpuRates.size() / 2], runs, bytes);
  return median;
}

// An office workbook after the office has been stopped: its opening starts the office.
std::unique_ptr<SpreadsheetWorkbook> coldOfficeWorkbook() {
  orvane::print::shutdownOffice();
  return orvane::print::makeOfficeWorkbook();
}

bool budget(const char* what, double ratio, double atLeast) {
  const bool met = ratio >= atLeast;
  std::printf("%-22s %6.1fx  (budget >= %.0fx: %s)\n", what, ratio, atLeast, met ? "met" : "NOT MET");
  return met;
}

// One print run; false when any step fails.
bool printRun(const std::string& path, const std::string& bytes) {
  std::unique_ptr<SpreadsheetWorkbook> workbook = orvane::print::makeOfficeWorkbook();
  workbook->setConfirmOverwrite(false);
  const bool ok = workbook->openFromBytes(path, bytes, false) && workbook->writeText(1, 1, "EA123456789CN") &&
                  workbook->writeText(2, 1, "收件人") && workbook->writeCell(3, 2, "1.25") &&
                  workbook->setTargetPrinter("PDF") && workbook->printOut(1, 1, 1, false) && workbook->saveAndClose();
  if (!ok) std::fprintf(stderr, "print run: %s\n", workbook->lastError().c_str());
  return ok;
}

double medianPrintSeconds(const char* label, const orvane::test::TempDir& dir, const std::string& bytes, int runs,
                          bool cold) {
  std::vector<double> seconds;
  // The warm runs start from a running office.
  if (!cold && !printRun(dir / "warmup.xlsx", bytes)) return 0;
  for (int i = 0; i < runs; ++i) {
    if (cold) orvane::print::shutdownOffice();
    const std::string path = dir / (std::string(cold ? "cold" : "warm") + std::to_string(i) + ".xlsx");
    const auto start = Clock::now();
    if (!printRun(path, bytes)) return 0;
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  const double median = seconds[seconds.size() / 2];
  std::printf("%-16s %9.3f s  (median of %d)\n", label, median, runs);
  return median;
}

}  // namespace

int main(int argc, char** argv) {
  // The office module of this build tree (bench/ and src/ are siblings), unless one is named.
  if (!std::getenv("ORVANE_OFFICE_MODULE")) {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    ::setenv("ORVANE_OFFICE_MODULE", (exe.parent_path().parent_path() / "src/liborvane_office.so").c_str(), 1);
  }
  orvane::print::useOfficeModule();
  const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  orvane::test::TempDir dir;
  const std::string xlsx = dir / "bench.xlsx";
  if (const std::string error = writeWorkbook(xlsx, rows); !error.empty()) {
    std::fprintf(stderr, "writing the workbook failed: %s\n", error.c_str());
    return 1;
  }
  std::printf("%d rows x 20 columns\n", rows);
  const std::string converted = orvane::test::convertWithOffice(xlsx, "xls", dir / "out", dir / "office");
  if (!converted.empty()) {
    std::fprintf(stderr, "the .xls conversion failed: %s\n", converted.c_str());
    return 1;
  }
  const std::string xls = dir / "out/bench.xls";

  const double nativeXlsx = medianRowsPerSecond("native .xlsx", xlsx, runs, orvane::print::makeNativeWorkbook);
  const double nativeXls = medianRowsPerSecond("native .xls", xls, runs, orvane::print::makeNativeWorkbook);
  if (nativeXlsx <= 0 || nativeXls <= 0) return 1;

  // ---- Office comparison -------------------------------------------------------------------
  // The same reads through the office backend (the office module of this build tree), each
  // from a cold start of the office, which an import through the office pays as well. The
  // ratios are the native reader's speed over the office's.
  const double officeXlsx = medianRowsPerSecond("office .xlsx", xlsx, runs, coldOfficeWorkbook);
  const double officeXls = medianRowsPerSecond("office .xls", xls, runs, coldOfficeWorkbook);
  if (officeXlsx <= 0 || officeXls <= 0) return 1;
  bool met = budget("native/office .xlsx", nativeXlsx / officeXlsx, 5);
  met = budget("native/office .xls", nativeXls / officeXls, 1) && met;
  const std::string per = ", " + std::to_string(rows) + " rows";
  orvane::bench::ratioResult("native read / office read .xlsx" + per, nativeXlsx, officeXlsx, "rows/s", ">= 5", 0);
  orvane::bench::ratioResult("native read / office read .xls" + per, nativeXls, officeXls, "rows/s", ">= 1", 0);

  // Print runs as the waybill printing does them (template bytes under a fresh name, a few
  // cells, one page to a queue of a private print scheduler, save, close), in one office
  // (warm) and with an office started for each run (cold).
  orvane::test::CupsDouble cups;
  if (!cups.start()) {
    std::fprintf(stderr, "the print scheduler did not start: %s\n", cups.problem().c_str());
    return 1;
  }
  // A template of a waybill's size.
  const std::string small = dir / "template.xlsx";
  if (!writeWorkbook(small, 30).empty()) return 1;
  const std::string printTemplate = orvane::test::readFile(small);
  const double warm = medianPrintSeconds("print run, warm", dir, printTemplate, runs, false);
  const double cold = medianPrintSeconds("print run, cold", dir, printTemplate, runs, true);
  if (warm <= 0 || cold <= 0) return 1;
  met = budget("cold/warm print run", cold / warm, 5) && met;
  orvane::bench::speedupResult("print run warm, speed-up over cold", warm, cold, "s", ">= 5");
  orvane::print::shutdownOffice();
  return met ? 0 : 1;
  // ---- end of the office comparison --------------------------------------------------------
}
