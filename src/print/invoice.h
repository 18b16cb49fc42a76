#pragma once
// Pro-forma invoice runs: fields appended to the text the template has in their cells, goods
// rows from the goods lines, the consignment or its pieces.
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "print/print_context.h"
#include "print/template_definition.h"

namespace orvane::print {

inline constexpr const char* kNoInvoiceTemplateText = "没有选择可用的形式发票模版。";
inline constexpr int kInvoiceSlotCount = 57;

class InvoiceLayout {
 public:
  // Parses the definition of `definition` (null: not valid).
  void parse(std::shared_ptr<const TemplateDefinition> definition);
  bool valid() const { return definition_ != nullptr; }
  // The cell of a slot (0-56); row and column 0 when not placed.
  CellRef cell(int slot) const { return cells_[slot]; }
  bool goodsFromPieces() const { return goodsFromPieces_; }
  int goodsNameChoice() const { return goodsNameChoice_; }
  const std::shared_ptr<const TemplateDefinition>& definition() const { return definition_; }

 private:
  std::array<CellRef, kInvoiceSlotCount> cells_{};
  bool goodsFromPieces_ = false;
  int goodsNameChoice_ = 1;
  std::shared_ptr<const TemplateDefinition> definition_;
};

// The invoice slot names (GBK), in slot order.
std::string_view invoiceSlotName(int slot);

// ASCII letters upper-cased outside double-byte characters: a GBK trail byte that looks like
// a letter (0x41-0x7A) stays as it is, so the character is not turned into another one.
std::string upperCaseGbk(std::string_view gbk);

// The print runs of one invoice: the explicit count when at least 1; else a forced count
// (above 10) modulo 10; else the express kind's number in the kind order when it is listed
// with a number other than 0; else `copies` (raised to the template's "打印份数" beforehand
// when that is at least 2 and `copies` below 2). Never below 1.
int invoiceRunCount(int copies, int explicitCopies, int templateCopies, int kindOrder);

// One invoice of one consignment with the current invoice template: printed, or with `save`
// kept as DATA_TEMP/INVOICE_<NUM>.xls (the name made safe). `explicitCopies` >= 1 prints that
// many runs (linked invoices).
PrintRunResult printInvoice(PrintContext& context, const PrintSource& source, bool save, int copies,
                            int explicitCopies);

}  // namespace orvane::print
