// Waybills per second: whole waybill runs (record copied out, template filled with its values
// and barcodes, printed to a queue of a private print scheduler, MARKED saved) in one office
// session that stays up (warm) against an office started for every waybill and ended after it
// (cold), in the same run, one after the other.
//
//   bench_print [waybills]        (default 100 of each)
//
// The home is made as a clerk's would be: the server double's templates and reference data
// downloaded, the demo consignments entered, all through orvane-cli's own commands; the waybills
// cycle through those consignments. Prints waybills/s of both and the ratio; exit 1 when a run
// fails or the ratio misses its budget (warm at least 4 times the cold rate).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench_result.h"
#include "app/print_support.h"
#include "bench_support.h"
#include "cli/cli.h"
#include "cups_double.h"
#include "entry/number_config.h"
#include "print/office_loader.h"
#include "print/print_output.h"
#include "print/print_values.h"
#include "print/printers.h"
#include "print/template_files.h"
#include "print/waybill.h"
#include "server/base_data.h"
#include "store/goods_dictionary.h"
#include "store/settings.h"
#include "store/tables.h"
#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace orvane;

bool runCli(const std::vector<std::string>& line) {
  std::ostringstream out, err;
  const int status = cli::run(line, out, err);
  if (status != 0) std::fprintf(stderr, "orvane-cli %s: %s\n", line[4].c_str(), err.str().c_str());
  return status == 0;
}

// The home's services as a print command has them.
struct Home {
  std::string dir;  // with a trailing '/'
  store::Tables tables;
  store::AppSettings settings;
  server::BaseDataStore baseData;
  store::GoodsDictionary dictionary;
  print::TemplateSet templates;
  print::PrinterChoice printers;

  bool open(const std::string& path) {
    dir = path + "/";
    settings.load(dir);
    entry::NumberConfig config;
    entry::readNumberConfig(dir, config);
    baseData.reload(server::baseDataCachePath(dir), [&](server::BaseData& d) { entry::applyKindOrder(config, d); });
    dictionary.load(dir + "DATA_SYS/" + store::GoodsDictionary::kFileName);
    templates.setHome(dir);
    if (templates.loadDefaults() == 0) return false;
    printers.setOwnQueue("PDF");
    return tables.shipments.openTable(dir + "DATA/recinput.dat") > 0 &&
           tables.goods.openTable(dir + "DATA/recgoods.dat") >= 0 &&
           tables.pieces.openTable(dir + "DATA/recweight.dat") >= 0 && (tables.lock.set(), true);
  }
};

// `count` waybill runs; their rate in waybills per second, 0 when one failed. Cold: the office
// is ended after every run, so the next one starts it again.
double waybillsPerSecond(const char* label, Home& home, app::TableRecordSource& records, int count, bool cold,
                         orvane::test::CupsDouble& cups) {
  print::PrintContext context;
  context.programDirectory = home.dir;
  context.workbooks = print::defaultWorkbookFactory(nullptr);
  context.templates = &home.templates;
  context.settings = &home.settings;
  context.baseData = home.baseData.current();
  context.dictionary = &home.dictionary;
  context.records = &records;
  context.printers = &home.printers;
  const int recordCount = home.tables.shipments.count();
  int lastJob = 0;
  if (cold) print::shutdownOffice();  // the first cold waybill starts its own office too
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    print::WaybillRequest request;
    request.source = print::PrintSource::local(1 + i % recordCount);
    request.copies = 101;  // exactly one copy, whatever the pieces and the template say
    const print::PrintRunResult result = print::printWaybillAndLinked(context, request);
    if (!result.ok || result.documents.empty() || result.documents.front().jobs.empty()) {
      std::fprintf(stderr, "%s: waybill %d failed: %s\n", label, i + 1, result.error.c_str());
      return 0;
    }
    lastJob = result.documents.front().jobs.back();
    if (cold) print::shutdownOffice();
  }
  // Until the scheduler has written the last one.
  if (!cups.waitForJob(lastJob, std::chrono::seconds(120))) {
    std::fprintf(stderr, "%s: the last job did not complete\n", label);
    return 0;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double rate = count / seconds;
  std::printf("%-28s %4d waybills in %7.2f s: %6.2f waybills/s\n", label, count, seconds, rate);
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  // The office module of this build tree (bench/ and src/ are siblings), unless one is named.
  if (!std::getenv("ORVANE_OFFICE_MODULE")) {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    ::setenv("ORVANE_OFFICE_MODULE", (exe.parent_path().parent_path() / "src/liborvane_office.so").c_str(), 1);
  }
  print::useOfficeModule();

  orvane::test::TempDir work;
  orvane::bench::ServerProcess server;
  if (!server.start(orvane::bench::serverNextToBuildTree(), work.path())) {
    std::fprintf(stderr, "the server double did not start\n");
    return 1;
  }
  orvane::test::CupsDouble cups;
  if (!cups.start()) {
    std::fprintf(stderr, "the print scheduler did not start: %s\n", cups.problem().c_str());
    return 1;
  }
  const std::string home = work / "home";
  const std::vector<std::string> common = {"--home", home, "--server", "127.0.0.1:" + std::to_string(server.port())};
  auto line = [&](std::initializer_list<std::string> words) {
    std::vector<std::string> l = common;
    l.insert(l.end(), words);
    return l;
  };
  ::setenv("ORVANE_PASSWORD", "demo", 1);
  if (!runCli(line({"templates", "download", "--account", "demo"})) ||
      !runCli(line({"basedata", "download"})) ||
      !runCli(line({"entry", "add", "--json", std::string(ORVANE_SOURCE_DIR) + "/scripts/demo-data/prerecords.json"})))
    return 1;
  server.stop();

  Home h;
  if (!h.open(home)) {
    std::fprintf(stderr, "the home's tables or templates did not open\n");
    return 1;
  }
  app::TableRecordSource records(h.tables);
  // The warm session starts from a running office, as a clerk's second waybill does.
  if (waybillsPerSecond("warm-up", h, records, 1, false, cups) <= 0) return 1;
  const double warm = waybillsPerSecond("one office session (warm)", h, records, count, false, cups);
  const double cold = waybillsPerSecond("an office per waybill (cold)", h, records, count, true, cups);
  print::shutdownOffice();
  if (warm <= 0 || cold <= 0) return 1;
  const double ratio = warm / cold;
  const bool met = ratio >= 4;
  std::printf("warm/cold                    %6.1fx  (budget >= 4x: %s)\n", ratio, met ? "met" : "NOT MET");
  orvane::bench::ratioResult("waybills warm / cold, " + std::to_string(count) + " each", warm, cold, "waybills/s",
                             ">= 4", 2);
  return met ? 0 : 1;
}
