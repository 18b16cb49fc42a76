#pragma once
// Label runs: sheets of labels filled by shifting the first label's cells, one label per
// consignment or one per piece.
#include <array>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "print/print_context.h"
#include "print/template_definition.h"

namespace orvane::print {

inline constexpr const char* kNoLabelTemplateText = "没有选择可用的标签模版。";

class LabelLayout {
 public:
  // False when the template has no workbook; a layout already parsed from a template of the
  // same name keeps its values.
  bool parse(std::shared_ptr<const TemplateDefinition> definition);
  int capacity() const { return across * down; }
  // The cell of a consignment field (0-107) or of any list-section name (GBK) for label
  // `position` of the sheet (0 first, filled row by row); nothing when not placed.
  std::optional<CellRef> cellOfField(int field, int position) const;
  std::optional<CellRef> cellOfName(std::string_view gbkName, int position) const;
  const std::shared_ptr<const TemplateDefinition>& definition() const { return definition_; }

  int across = 1;
  int down = 1;
  int columnsPerLabel = 1;
  int rowsPerLabel = 1;
  int gapColumns = 0;
  int gapRows = 0;

 private:
  CellRef shifted(CellRef first, int position) const;
  std::array<CellRef, kConsignmentFieldCount> fieldCells_{};
  std::shared_ptr<const TemplateDefinition> definition_;
};

// One sheet: fills up to capacity labels from the front of `records` (finished records are
// removed; in piece mode `pieceCounter` >= 1 goes on from sheet to sheet) and prints it
// `copies` times (modulo 10, 1-9), or keeps and opens it when the settings say so.
// `sequenceStart` >= 0 sets the program-long sequence counter; −2 leaves it unincremented.
PrintRunResult printLabelSheet(PrintContext& context, std::deque<PrintSource>& records, int& pieceCounter,
                               int copies, const LabelLayout& layout, int sequenceStart);
// printLabelSheet with the current label template's layout, then (capacity 1 only) the
// invoices and second label it links.
PrintRunResult printLabels(PrintContext& context, std::deque<PrintSource>& records, int& pieceCounter, int copies,
                           int sequenceStart);
// The list command's sheets: records in order, sheet after sheet with `pause` between them,
// piece mode when the template places "分单序"; stops at the first sheet that fails.
PrintRunResult printLabelSelection(PrintContext& context, const std::vector<PrintSource>& sources, int copies,
                                   std::chrono::milliseconds pause);
// Sheets the selection needs (records ÷ capacity, rounded up) and whether piece mode is on.
int labelSheetCount(const LabelLayout& layout, std::size_t records);
bool labelPieceMode(const LabelLayout& layout);

// Opens a kept label workbook with the desktop's "open" action (set by the window; without
// it the workbook is only kept).
void setOpenFileAction(std::function<void(const std::string& path)> action);

}  // namespace orvane::print
