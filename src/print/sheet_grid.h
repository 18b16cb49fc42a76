#pragma once
// The cells of one worksheet held in memory by the native reader.
#include <string>
#include <vector>

#include "print/spreadsheet.h"

namespace orvane::print {

class SheetGrid {
 public:
  // Adds a cell; a later value for the same cell replaces an earlier one. Empty values are
  // not kept.
  void set(int row, int column, CellValue value);
  // Orders the cells for lookups; call once after the last set().
  void finish();
  // The cell's value (Empty when absent); valid after finish().
  const CellValue& at(int row, int column) const;
  // The last row holding a value (0 for none).
  int lastRow() const { return lastRow_; }
  // The last column holding a value in any row (0 for none).
  int lastColumn() const { return lastColumn_; }
  std::size_t size() const { return cells_.size(); }

 private:
  void sortCells();

  struct Entry {
    int row;
    int column;
    CellValue value;
  };
  // Where each row's cells start in cells_, by row: a lookup searches the rows, then the few
  // cells of one row, instead of every cell of the sheet. Built by finish().
  struct RowStart {
    int row;
    std::size_t first;
  };
  std::vector<Entry> cells_;
  std::vector<RowStart> rows_;
  bool indexed_ = false;
  int lastRow_ = 0;
  int lastColumn_ = 0;
  bool sorted_ = true;
};

// The outcome of reading a file's first worksheet: `error` is empty on success, else the
// reason (the caller adds the file's name).
struct SheetReadResult {
  SheetGrid grid;
  std::string error;
};

// Limits that keep a hostile or broken file from exhausting memory.
inline constexpr std::size_t kMaxUnpackedPart = 200u * 1024 * 1024;  // one zip entry, unpacked
inline constexpr std::size_t kMaxXlsFile = 200u * 1024 * 1024;

// Reason texts of the native reader.
inline constexpr const char* kNotWorkbookText = "不是可以读取的工作簿文件(.xls 或 .xlsx)。";
inline constexpr const char* kDamagedText = "工作簿文件已损坏或不完整";
inline constexpr const char* kEncryptedText = "工作簿文件已加密,无法读取。";
inline constexpr const char* kTooLargeText = "解压后超过 200 MB,不予读取。";
inline constexpr const char* kUnreadableText = "文件无法读取。";
inline constexpr const char* kNoWorksheetText = "工作簿中没有工作表。";

}  // namespace orvane::print
