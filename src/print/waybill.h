#pragma once
// Waybill runs: one consignment filled into a waybill template and printed (or saved into a
// folder), with the documents the template links; and batches of runs.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "print/print_context.h"

namespace orvane::print {

// Fixed texts.
inline constexpr const char* kNoWaybillTemplateText = "没有选择可用的面单模版。";

struct WaybillRequest {
  PrintSource source;
  // 1-9, or 100 + n when the clerk forced the count.
  int copies = 1;
  // "" prints; a folder keeps "<folder>/<NUM>.xls" (and, with keepPdf, "<NUM>.pdf") there
  // instead of printing.
  std::string folder;
  bool keepPdf = false;
};

// One run (steps of obtaining, routes, template, values, output, marking). The result lists
// the waybill printed or the files kept (a workbook, and with keepPdf a PDF, one document
// each); none when a route printed it. A run that fails after its template was chosen still
// lists its waybill, with the number and only the pages and jobs that reached the printer
// before the failure; `ok` is false then and MARKED stays as it was.
PrintRunResult printWaybill(PrintContext& context, const WaybillRequest& request);
// printWaybill, also giving the template it used (null when none: a route printed, or the
// run ended before a template was chosen).
PrintRunResult printWaybillRun(PrintContext& context, const WaybillRequest& request,
                               std::shared_ptr<const TemplateDefinition>* used);
// printWaybill, then the invoices and the label its template links (also when the waybill
// was saved into a folder). What every waybill command calls. A linked document that fails
// makes the result fail with its message; the waybill's document stays listed.
PrintRunResult printWaybillAndLinked(PrintContext& context, const WaybillRequest& request);

// A batch: one run after another with `pause` between them, stopped after the run in work
// when `stop` is set (a pause is cut short by it). A failed run is listed with the number of
// its first document, when it has one. `done` is told of each run (its index in `sources`,
// its result) on the batch's thread.
struct BatchFailure {
  PrintSource source;
  std::string number;   // NUM when the record could be read, else ""
  std::string message;  // why it failed
};
struct BatchOutcome {
  int printed = 0;
  std::vector<BatchFailure> failures;
  bool stopped = false;
};
using RunFunction = std::function<PrintRunResult(const PrintSource&)>;
BatchOutcome runPrintBatch(const std::vector<PrintSource>& sources, const RunFunction& run,
                           std::chrono::milliseconds pause, std::stop_token stop,
                           const std::function<void(std::size_t, const PrintRunResult&)>& done);

}  // namespace orvane::print
