#pragma once
// Goods lines of a consignment: the model behind the goods dialog ("多件物品信息管理") and the
// summary that pushes the lines into the consignment's own goods fields.
//
// The dialog edits a list of rows made from the form's lines; nothing leaves the dialog
// until OK, and OK with an unchanged list changes nothing. OK rebuilds the lines from the
// rows (buildLines); the form then stores them (for a consignment already in the table,
// at once, replacing its stored lines by parent) and refreshes its summary fields.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "entry/fields.h"
#include "store/records.h"

namespace orvane::entry {

inline constexpr std::u16string_view kGoodsDialogTitle = u"多件物品信息管理";
inline constexpr std::size_t kGoodsColumnCount = 11;
// The summary reads at most this many lines.
inline constexpr std::size_t kSummaryLines = 100;

struct GoodsColumn {
  std::u16string_view header;
  int width;  // dialog units
};
std::span<const GoodsColumn> goodsColumns();

using GoodsCells = std::array<std::u16string, kGoodsColumnCount>;
// The list cells of a line: name, "%d", "%.2f", "%.2f", "%.4f", alias, three codes, unit, "%.3f".
GoodsCells goodsCells(const store::GoodsLine& line);

// The edit boxes of the dialog, as typed.
struct GoodsEdit {
  std::u16string name;
  std::u16string quantity = u"1";
  std::u16string price = u"1.00";
  std::u16string custom = u"0";
  std::u16string rate = u"0";
  std::u16string alias;
  std::u16string codeA;
  std::u16string codeB;
  std::u16string codeC;
  std::u16string unit;
  std::u16string weight = u"0";
};

// A row keeps the line it shows: a line from the form stays exactly as stored (its price is
// not re-read from the two decimals the list shows) until the clerk rewrites the row.
struct GoodsRow {
  int key;  // identifies the row inside the dialog only
  store::GoodsLine line;
  GoodsCells cells() const { return goodsCells(line); }
};

class GoodsLinesEditor {
 public:
  GoodsLinesEditor(std::vector<store::GoodsLine> lines, std::int32_t consignmentId, bool serverMode);

  const std::vector<GoodsRow>& rows() const { return rows_; }
  // Row index of the selection, -1 for none.
  int selectedRow() const;
  GoodsEdit& edit() { return edit_; }
  const GoodsEdit& edit() const { return edit_; }
  // "记录:%d;数量:%d": rows and the sum of the quantity column.
  std::u16string title() const;
  std::u16string_view addButtonText() const { return selectedKey_ < 0 ? u"添加&S" : u"修改&S"; }
  bool canRemove() const { return selectedKey_ >= 0; }
  int changes() const { return changes_; }
  std::int32_t consignmentId() const { return consignmentId_; }
  bool serverMode() const { return serverMode_; }

  // Copies a row into the edit boxes and selects it (an index outside the list clears).
  void select(int row);
  // Checks the edit boxes (name 1..62 bytes, alias and codes 0..62, unit 0..15, numbers in
  // range) and appends a row, or rewrites the selected one; then clears the boxes. On an
  // error nothing changes and the error names the box to focus.
  std::optional<InputError> addOrUpdate();
  void removeSelected();
  // Shows the form's lines again, dropping the dialog's edits.
  void reload();
  // Clears the boxes and the selection.
  void resetFields();

  // The lines OK makes from the rows, in list order, with id 0 and the consignment as
  // parent; nullopt when the list was not changed.
  std::optional<std::vector<store::GoodsLine>> buildLines() const;

 private:
  void fillRows();

  std::vector<store::GoodsLine> original_;
  std::int32_t consignmentId_;
  bool serverMode_;
  std::vector<GoodsRow> rows_;
  int selectedKey_ = -1;
  int changes_ = 0;
  GoodsEdit edit_;
};

// The consignment fields made from its goods lines (at most the first 100).
struct GoodsSummary {
  std::u16string goods;      // descriptions joined by ","; GOODS
  std::u16string transnote;  // quantities joined by ","; TRANSNOTE
  std::int32_t quantity;     // the sum, 1 when it is 0; QUANTITY
  std::int32_t dvalue;       // sum of quantity × price, hundredths; DVALUE
  std::int32_t gprice;       // dvalue ÷ quantity, hundredths; GPRICE
};
// Nothing for an empty list; an error when a sum leaves the range its field can hold.
struct SummaryResult {
  std::optional<GoodsSummary> summary;
  std::optional<InputError> error;
};
SummaryResult summarise(std::span<const store::GoodsLine> lines);

}  // namespace orvane::entry
