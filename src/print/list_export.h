#pragma once
// Workbooks written from lists: the export of a report list ("Excel (.xls)" beside the text
// export) and the blank header workbook of the consignment import. Both go through the injected
// WorkbookFactory, so they are tested on the recording fake and run on the office.
#include <string>
#include <vector>

#include "print/spreadsheet.h"

namespace orvane::print {

inline constexpr const char* kExportSavedText = "文件已经保存。";
inline constexpr const char* kListSheetName = "LIST";
// Cell texts are cut at this many characters (UTF-16 units, never half a pair).
inline constexpr std::size_t kListCellMaxChars = 255;

struct ListColumn {
  std::u16string header;
  int widthPx = 80;
  // Right-aligned columns hold numbers; the others are text columns, whose cells are kept as
  // text when they begin with a digit, "=" or an apostrophe.
  bool rightAligned = false;
};

struct ListExport {
  std::u16string title;
  std::u16string subtitle;
  std::vector<ListColumn> columns;
  std::vector<std::vector<std::u16string>> rows;
};

// Writes the list as a workbook at `path`: sheet "LIST", the title in B1 and "(" subtitle ")"
// in B2 (each merged over B..I), per column its width and its header in row 4, the rows from
// row 5. `confirmOverwrite`: ask before replacing an existing file (the caller's save dialog
// may have asked already). Returns the message to show: "文件已经保存。" or the layer's reason.
std::string writeListWorkbook(const WorkbookFactory& factory, const std::string& path, const ListExport& list,
                              bool confirmOverwrite);

// The cell text of a list cell as the export writes it (cut, apostrophe rule), UTF-8.
std::string listCellText(const std::u16string& cell, bool rightAligned);

// The header workbook of the consignment import at `path`: sheet "预录单格式", row 1 the import
// column titles with their widths. Returns true with "文件保存在:\r\n" and the path in
// `message`, or false with the layer's reason.
bool writeImportHeaderWorkbook(const WorkbookFactory& factory, const std::string& path, std::string& message);

}  // namespace orvane::print
