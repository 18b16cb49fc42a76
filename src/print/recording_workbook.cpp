/*
 * Implements the recording workbook's operations: each one formats its arguments into a line and
 * passes it to record(), which appends the line to calls and, when the operation's name is in
 * failing, returns false with failText as lastError(). Cell writes land in the cells map that
 * readCell, usedRowCount and lastUsedColumn answer from. The base class's opening rules run before
 * the open hooks set open. The factory lambda gives each new workbook its failing set, prompter
 * and preset cells, and through onDestroy copies the calls, cells and sheet name back into
 * finished when the workbook is destroyed.
 */
#include "print/recording_workbook.h"

#include <algorithm>
#include <atomic>

namespace orvane::print {

namespace {

// Formats a value for a storeCell line as kind and text, e.g. Number 12 gives "number:12", true
// gives "boolean:1", and a DateTime goes through cellText, so serial 1.5 from 1899-12-30 gives
// "date:1899-12-31 12:00:00".
std::string valueText(const CellValue& v) {
  switch (v.kind) {
    case CellValue::Kind::Text:
      return "text:" + v.text;
    case CellValue::Kind::Number:
      return "number:" + numberText(v.number);
    case CellValue::Kind::Boolean:
      return v.boolean ? "boolean:1" : "boolean:0";
    case CellValue::Kind::DateTime:
      return "date:" + cellText(v);
    case CellValue::Kind::Error:
      return "error:" + v.text;
    case CellValue::Kind::Empty:
      break;
  }
  return "empty";
}

std::string num(double v) { return numberText(v); }

}  // namespace

// close() runs closeWorkbook only on its first call, so a test that already closed the workbook
// gets no second "closeWorkbook" line; onDestroy runs afterwards, so the kept record includes the
// closing.
RecordingWorkbook::~RecordingWorkbook() {
  close();
  if (onDestroy) onDestroy(*this);
}

// The call is logged before the failure check, so a failed operation still shows in calls; the
// caller changes its state (open, sheetName, cells) only when this returns true.
bool RecordingWorkbook::record(const std::string& op, std::string line) {
  calls.push_back(op + (line.empty() ? "" : " " + line));
  if (failing.count(op) != 0) return fail(failText);
  return true;
}

bool RecordingWorkbook::openFile(const std::string& path, bool visible) {
  if (!record("openFile", path + " visible=" + (visible ? "1" : "0"))) return false;
  open = true;
  return true;
}

bool RecordingWorkbook::createFile(const std::string& path, bool visible) {
  if (!record("createFile", path + " visible=" + (visible ? "1" : "0"))) return false;
  open = true;
  return true;
}

bool RecordingWorkbook::openForReading(const std::string& path) {
  if (!record("openForReading", path)) return false;
  open = true;
  return true;
}

bool RecordingWorkbook::renameFirstSheet(const std::string& name) {
  if (!record("renameFirstSheet", name)) return false;
  sheetName = name;
  return true;
}

// A failed storeCell leaves cells unchanged; a later write to the same row and column replaces the
// earlier value.
bool RecordingWorkbook::storeCell(int row, int column, const CellValue& value) {
  if (!record("storeCell", std::to_string(row) + " " + std::to_string(column) + " " + valueText(value)))
    return false;
  cells[{row, column}] = value;
  return true;
}

CellValue RecordingWorkbook::readCell(int row, int column) {
  auto it = cells.find({row, column});
  return it == cells.end() ? CellValue{} : it->second;
}

// Takes the highest row among cells that hold a value, so preset cells of kind Empty do not count;
// with no such cell the result is 0.
int RecordingWorkbook::usedRowCount() {
  int last = 0;
  for (const auto& [key, value] : cells)
    if (value.kind != CellValue::Kind::Empty) last = std::max(last, key.first);
  return last;
}

int RecordingWorkbook::lastUsedColumn() {
  int last = 0;
  for (const auto& [key, value] : cells)
    if (value.kind != CellValue::Kind::Empty) last = std::max(last, key.second);
  return last;
}

bool RecordingWorkbook::insertPicture(const std::string& imagePath, int row, int column, double width,
                                      double height) {
  return record("insertPicture",
                imagePath + " " + std::to_string(row) + " " + std::to_string(column) + " " + num(width) + " " + num(height));
}

bool RecordingWorkbook::setColumnWidth(int column, int pixels) {
  return record("setColumnWidth", std::to_string(column) + " " + std::to_string(columnWidthChars(pixels)));
}

bool RecordingWorkbook::mergeCells(int firstRow, int firstColumn, int lastRow, int lastColumn) {
  return record("mergeCells", cellAddress(firstRow, firstColumn) + ":" + cellAddress(lastRow, lastColumn));
}

bool RecordingWorkbook::setTargetPrinter(const std::string& queue) {
  if (!record("setTargetPrinter", queue)) return false;
  printer = queue;
  return true;
}

bool RecordingWorkbook::printOut(int firstPage, int lastPage, int copies, bool preview) {
  // Cleared first so that a printOut failed through failing reports job id 0.
  setLastJobId(0);
  if (!record("printOut", std::to_string(firstPage) + " " + std::to_string(lastPage) +
                              " copies=" + std::to_string(copies) + " preview=" + (preview ? "1" : "0")))
    return false;
  ++printCount;
  // Job ids as a scheduler gives them: unique within the program, counting up.
  static std::atomic<int> jobs{0};
  setLastJobId(++jobs);
  return true;
}

bool RecordingWorkbook::exportPdf(const std::string& path, int firstPage, int lastPage) {
  return record("exportPdf", path + " " + std::to_string(firstPage) + " " + std::to_string(lastPage));
}

bool RecordingWorkbook::saveAndClose() {
  if (!record("saveAndClose", "")) return false;
  saved = true;
  open = false;
  return true;
}

// Logged directly rather than through record(), so naming "closeWorkbook" in failing has no effect
// and the closing sequence cannot fail.
void RecordingWorkbook::closeWorkbook() {
  calls.push_back("closeWorkbook");
  ++closeSequences;
  open = false;
}

WorkbookFactory RecordingFactory::factory() {
  // The lambda and each workbook's onDestroy capture this factory object, so finished and made are
  // updated on the object the test holds.
  return [this]() -> std::unique_ptr<SpreadsheetWorkbook> {
    auto workbook = std::make_unique<RecordingWorkbook>();
    workbook->failing = failing;
    workbook->setPrompter(prompter);
    workbook->cells = preset;
    workbook->onDestroy = [this](const RecordingWorkbook& w) {
      finished.push_back({w.calls, w.cells, w.sheetName});
    };
    ++made;
    return workbook;
  };
}

}  // namespace orvane::print
