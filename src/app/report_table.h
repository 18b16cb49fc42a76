#pragma once
// The data behind the report list every work page shows: sorting, removal with a total row,
// copying cells to the clipboard, and the text export. The Qt list is a thin view over it.
#include <string>
#include <vector>

#include "print/list_export.h"

namespace orvane::app {

struct ReportColumn {
  std::u16string header;
  bool numeric = false;       // sorts as decimal numbers, drawn right-aligned
  int widthPx = 80;
};

// The first column of a total row; such a row stays last whatever the sort order.
inline constexpr char16_t kTotalRowMarker[] = u"合计";

class ReportTable {
 public:
  std::vector<ReportColumn> columns;
  std::vector<std::vector<std::u16string>> rows;
  // The first column holds the row numbers 1, 2, ... (rewritten after a removal).
  bool numbered = false;

  bool hasTotalRow() const;
  // Stable sort on one column; a total row stays last.
  void sort(int column, bool ascending);
  // Removes `row` (never the total row); subtracts its values 1..10 from the total row first
  // (at most four totals), exactly, each new total shown with the larger of its own and the
  // removed cell's number of decimals (12.5 - 2.5 = "10.0", 11 - 2.5 = "8.5"). False when
  // `row` is not a data row.
  bool removeRow(int row);

  enum class CopyMode { Cell, Row, Column };
  // The clipboard text of a Ctrl+click: the cell; the row (each cell and a tab); the column
  // (each cell and "\r\n").
  std::u16string copyText(int row, int column, CopyMode mode) const;

  // The text export: UTF-16LE with a byte-order mark.
  std::string exportText(const std::u16string& title, const std::u16string& subtitle) const;
};

// Writes the text export to `path`; the message to show: "文件已经保存。" or "文件创建失败。".
std::string writeTextExport(const ReportTable& table, const std::string& path, const std::u16string& title,
                            const std::u16string& subtitle);

// The list as the workbook export writes it: numeric columns are the right-aligned ones.
print::ListExport listExportOf(const ReportTable& table, const std::u16string& title, const std::u16string& subtitle);

// The workbook export ("Excel (.xls)") to `path` through `factory`; the message to show:
// "文件已经保存。" or the spreadsheet layer's reason. `confirmOverwrite`: ask before replacing an
// existing file (false when the save dialog asked already).
std::string writeWorkbookExport(const ReportTable& table, const print::WorkbookFactory& factory, const std::string& path,
                                const std::u16string& title, const std::u16string& subtitle, bool confirmOverwrite);

// "移去所选列表项(%s)，请确认！" with the row's first column.
std::u16string removeQuestion(const ReportTable& table, int row);

// A decimal text as a scaled integer: "12.50" -> {1250, 2}. False for anything else.
bool parseDecimal(const std::u16string& text, long long& scaled, int& decimals);

}  // namespace orvane::app
