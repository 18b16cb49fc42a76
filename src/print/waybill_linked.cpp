// The documents a waybill template links: pro-forma invoices and one label. Apart from
// waybill.cpp, so that a program printing only waybills needs no label or invoice run.
#include <deque>

#include "print/invoice.h"
#include "print/label.h"
#include "print/print_values.h"
#include "print/template_files.h"
#include "print/waybill.h"

namespace orvane::print {
namespace {

void takeOver(PrintRunResult& into, PrintRunResult&& linked) {
  for (auto& document : linked.documents) into.documents.push_back(std::move(document));
  if (!linked.ok) {
    into.ok = false;
    if (into.error.empty()) into.error = linked.error;
  }
}

}  // namespace

PrintRunResult printWaybillAndLinked(PrintContext& context, const WaybillRequest& request) {
  std::shared_ptr<const TemplateDefinition> used;
  PrintRunResult result = printWaybillRun(context, request, &used);
  if (!result.ok || !used) return result;

  const int invoices = templateInt(*used, "联动打印形式发票");
  if (invoices >= 1) takeOver(result, printInvoice(context, request.source, false, request.copies, invoices));

  const std::string labelName = templateText(*used, "联动打印标签");
  if (!labelName.empty() && context.templates != nullptr) {
    // The template itself must say one label across and down: a sheet whose keys are missing
    // or out of range also lays out as 1 × 1, yet it is no single label.
    LabelLayout layout;
    auto label = loadTemplate(context.templates->home(), TemplateKind::Label, labelName);
    if (label && templateInt(*label, "横向标签个数") == 1 && templateInt(*label, "纵向标签个数") == 1 &&
        layout.parse(label)) {
      std::deque<PrintSource> records{request.source};
      int pieceCounter = 1;
      takeOver(result, printLabelSheet(context, records, pieceCounter, 1, layout, -2));
    }
  }
  return result;
}

}  // namespace orvane::print
