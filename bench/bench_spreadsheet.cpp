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
// The office comparison (the same read through the office backend) runs when an office
// backend is registered; see the marked section below.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "office_convert.h"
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

}  // namespace

int main(int argc, char** argv) {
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
  // The same reads through the office backend, once the office module has registered itself
  // with print::setOfficeBackend (register it here when this program links the module). The
  // ratios are the native reader's speed over the office's.
  if (orvane::print::officeBackendAvailable()) {
    const double officeXlsx = medianRowsPerSecond("office .xlsx", xlsx, 1, orvane::print::makeOfficeWorkbook);
    const double officeXls = medianRowsPerSecond("office .xls", xls, 1, orvane::print::makeOfficeWorkbook);
    if (officeXlsx > 0) std::printf("native/office .xlsx  %.1fx\n", nativeXlsx / officeXlsx);
    if (officeXls > 0) std::printf("native/office .xls   %.1fx\n", nativeXls / officeXls);
  } else {
    std::printf("office comparison: no office backend registered\n");
  }
  // ---- end of the office comparison --------------------------------------------------------
  return 0;
}
