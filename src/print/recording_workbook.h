#pragma once
// A workbook that records every call instead of driving an office, for the tests of print runs,
// exports and imports. It runs the same opening and cell rules as every backend (the template
// bytes really land in the file, the replace question really goes to the prompter), keeps the
// cells it was given so that reads answer them, and fails any operation on request.
//
// printOut makes no PDF, so a print sink set on it stays unused; every successful printOut
// still gets a job id of its own (counting up from 1 across all recording workbooks of the
// program) in lastJobId(), and a failed one 0, as with a real scheduler.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "print/spreadsheet.h"

namespace orvane::print {

class RecordingWorkbook final : public SpreadsheetWorkbook {
 public:
  ~RecordingWorkbook() override;

  // One line per call, e.g. "openFile /tmp/x.xls visible=0", "storeCell 3 2 text:'-5",
  // "storeCell 1 1 number:12", "printOut 1 2 copies=1 preview=0", "closeWorkbook".
  std::vector<std::string> calls;
  // The cells as written (or preset for reads), keyed by (row, column).
  std::map<std::pair<int, int>, CellValue> cells;
  std::string sheetName;
  std::string printer;  // as given to setTargetPrinter
  int printCount = 0;
  bool saved = false;
  bool open = false;
  int closeSequences = 0;  // how often the closing sequence ran
  // Called from the destructor (after the closing sequence), e.g. to keep the record.
  std::function<void(const RecordingWorkbook&)> onDestroy;

  // Operations named here ("openFile", "printOut", "storeCell", ...) fail with `failText`.
  std::set<std::string> failing;
  std::string failText = "模拟的失败。";

  CellValue readCell(int row, int column) override;
  int usedRowCount() override;
  int lastUsedColumn() override;
  bool insertPicture(const std::string& imagePath, int row, int column, double width, double height) override;
  bool setColumnWidth(int column, int pixels) override;
  bool mergeCells(int firstRow, int firstColumn, int lastRow, int lastColumn) override;
  bool setTargetPrinter(const std::string& queue) override;
  bool printOut(int firstPage, int lastPage, int copies, bool preview) override;
  bool exportPdf(const std::string& path, int firstPage, int lastPage) override;
  bool saveAndClose() override;

 protected:
  bool openFile(const std::string& path, bool visible) override;
  bool createFile(const std::string& path, bool visible) override;
  bool openForReading(const std::string& path) override;
  bool renameFirstSheet(const std::string& name) override;
  bool storeCell(int row, int column, const CellValue& value) override;
  void closeWorkbook() override;

 private:
  bool record(const std::string& op, std::string line);
};

// A factory of RecordingWorkbooks for code that makes its own workbooks through a
// WorkbookFactory: each workbook's record is kept here when the workbook is destroyed, so a
// test reads what a print run or an export did after the run has let go of its workbook.
// The factory object must outlive the workbooks it made.
class RecordingFactory {
 public:
  struct Finished {
    std::vector<std::string> calls;
    std::map<std::pair<int, int>, CellValue> cells;
    std::string sheetName;
  };
  // Given to every workbook made.
  std::set<std::string> failing;
  platform::Prompter* prompter = nullptr;
  std::map<std::pair<int, int>, CellValue> preset;  // cells for reads
  // One entry per destroyed workbook, in order of destruction.
  std::vector<Finished> finished;
  int made = 0;

  WorkbookFactory factory();
};

}  // namespace orvane::print
