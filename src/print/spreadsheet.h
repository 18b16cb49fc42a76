#pragma once
// The one interface through which every workbook file is written, printed and read.
//
// Rules a caller must know:
// - One object handles one workbook file and its first worksheet, from opening to closing, on
//   one thread. Get objects only from the injected `WorkbookFactory`, never by naming a backend.
// - Every operation reports failure by its result (false, "" or 0) and leaves the reason in
//   lastError(); nothing throws.
// - The opening rules (replace confirmation, template bytes, source copy, missing file) and the
//   cell rules (what writeCell stores as a number, what writeText escapes, how readCellText
//   turns a value into text) live in this class, so every backend behaves alike. A backend only
//   fills the protected hooks.
// - close() runs the backend's closing sequence once, however often it is reached. A backend's
//   destructor must call close() itself (the base destructor can no longer reach the backend).
// - Texts are UTF-8.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orvane::platform {
class Prompter;
}

namespace orvane::print {

class PrintSink;

// Fixed texts of the layer.
inline constexpr const char* kOfficeUnavailableText = "无法启动Excel服务器!\r\n请在本机上安装Excel !";
inline constexpr const char* kFileMissingText = "文件不存在。";
inline constexpr const char* kUserCancelledText = "用户选择放弃操作。";
inline constexpr const char* kReplaceFailedText = "文件替换失败,可能是共享冲突。";

// The question asked before an existing file is replaced.
std::string replaceQuestion(const std::string& path);
// A failure about a file as lastError() gives it: the file's name, then the reason.
std::string fileMessage(const std::string& path, const std::string& reason);

// Column letters: 1 "A", 26 "Z", 27 "AA", 702 "ZZ"; "" for columns below 1 or beyond "ZZ".
std::string columnLetters(int column);
// "B7" for row 7, column 2; "" when the row is below 1 or the column has no letters.
std::string cellAddress(int row, int column);
// Column width in characters for a width in pixels: pixels / 8, rounded up (0 for 0 or less).
int columnWidthChars(int pixels);

// The day serial 0 of a file's dates: 1899-12-30 for most workbooks, 1904-01-01 for workbooks
// kept in the 1904 date system.
struct NullDate {
  int year = 1899;
  int month = 12;
  int day = 30;
  bool operator==(const NullDate&) const = default;
};
inline constexpr NullDate kNullDate1900{1899, 12, 30};
inline constexpr NullDate kNullDate1904{1904, 1, 1};

// One cell's value as a backend read it.
struct CellValue {
  enum class Kind { Empty, Error, Text, Number, Boolean, DateTime };
  Kind kind = Kind::Empty;
  std::string text;    // Text: the text; Error: the error's own text ("#DIV/0!"), for diagnostics
  double number = 0;   // Number: the value; DateTime: days since nullDate (time as the fraction)
  bool boolean = false;
  NullDate nullDate{};  // DateTime only

  static CellValue empty() { return {}; }
  static CellValue error(std::string code);
  static CellValue ofText(std::string t);
  static CellValue ofNumber(double v);
  static CellValue ofBoolean(bool b);
  static CellValue ofDateTime(double serial, NullDate nullDate = kNullDate1900);
  bool operator==(const CellValue&) const = default;
};

// The one conversion of a cell value to text (locale-free):
// empty and errors ""; text as is; booleans "1"/"0"; dates "%d-%02d-%02d", followed by
// " %02d:%02d:%02d" when the time (rounded to the second, carrying into the next day) is not
// midnight; numbers with 15 significant digits, except that a number written in exponent form
// with "E+" is written out in full with six decimals, cut at the point when they are all 0.
std::string cellText(const CellValue& value);
// Numbers as cellText writes them.
std::string numberText(double value);

// Decodes numeric character references "&#N;" (N decimal, 10 to 65535) once. A pair of
// references forming a UTF-16 surrogate pair becomes the one character; a lone surrogate and
// anything out of range stay as written.
std::string decodeCharacterReferences(std::string_view text);

// The typing rule of writeCell for every backend: a leading "'" makes the rest text; a plain
// decimal ("-"? digits ("." digits)?, at most 15 digits, no superfluous leading zero) is a
// number; everything else is text (no formulas, no guessed dates).
CellValue typedCellValue(std::string_view value);
// What writeText hands to writeCell: the text with references decoded twice over and an
// apostrophe in front when it starts with "+", "-", "*", "/", "=", "'" or a digit.
std::string escapedCellText(std::string_view text);

class SpreadsheetWorkbook {
 public:
  SpreadsheetWorkbook() = default;
  virtual ~SpreadsheetWorkbook() = default;
  SpreadsheetWorkbook(const SpreadsheetWorkbook&) = delete;
  SpreadsheetWorkbook& operator=(const SpreadsheetWorkbook&) = delete;

  // Where confirmations and the office-missing message go; without one, an existing file is
  // never replaced while confirmOverwrite is set, and nothing is shown.
  void setPrompter(platform::Prompter* prompter) { prompter_ = prompter; }
  // Ask before replacing an existing file (true by default; print runs clear it).
  void setConfirmOverwrite(bool on) { confirmOverwrite_ = on; }
  bool confirmOverwrite() const { return confirmOverwrite_; }

  // Opening. Each returns true with the workbook open and its first worksheet selected; on
  // failure lastError() holds the reason and nothing is open.
  //
  // Print runs: writes `bytes` (a template) to `path`, replacing an existing file, and opens it.
  // No bytes, or bytes that cannot be written, fail: an empty workbook is never printed in
  // place of a template. When the office cannot be started its message is also shown.
  bool openFromBytes(const std::string& path, std::string_view bytes, bool visible);
  // Exports: copies `sourcePath` over `path` when it is given and can be copied, else creates
  // an empty workbook saved as `path`; then names the first worksheet `sheetName` (if given).
  bool createNew(const std::string& sheetName, const std::string& path, const std::string& sourcePath,
                 bool visible);
  // Imports: opens an existing file, invisibly, for reading.
  bool openExisting(const std::string& path);

  // Writing (1-based rows and columns).
  // Stores `value` by the rule of typedCellValue.
  bool writeCell(int row, int column, std::string_view value);
  // Stores a text so that the spreadsheet keeps it as text (see escapedCellText).
  bool writeText(int row, int column, std::string_view text);
  // Adds a picture (embedded, not linked) 2 points right of and below the cell's top-left
  // corner; width and height in points, -1 for the image's own size.
  virtual bool insertPicture(const std::string& imagePath, int row, int column, double width, double height) = 0;
  // Sets the column's width to columnWidthChars(pixels) characters.
  virtual bool setColumnWidth(int column, int pixels) = 0;
  virtual bool mergeCells(int firstRow, int firstColumn, int lastRow, int lastColumn) = 0;

  // Reading.
  // The cell's value as the backend holds it (Empty when there is nothing or no workbook).
  virtual CellValue readCell(int row, int column) = 0;
  // cellText(readCell(row, column)).
  std::string readCellText(int row, int column);
  // At most `maxChars` characters (never a part of one) of the cell's text; numeric character
  // references in text values are decoded.
  std::string readCellText(int row, int column, std::size_t maxChars);
  // The last used row of the first worksheet (0 when it has none or nothing is open).
  virtual int usedRowCount() = 0;
  // The last used column of the first worksheet; 0 when it has none, nothing is open, or the
  // backend cannot tell (a caller then looks along the row).
  virtual int lastUsedColumn() { return 0; }

  // Output. Where printOut hands its pages (null: straight to the scheduler). The sink must
  // outlive the workbook's printing; set it before opening.
  void setPrintSink(PrintSink* sink) { printSink_ = sink; }
  PrintSink* printSink() const { return printSink_; }
  // The scheduler's job id of the last printOut (0 when it made none).
  int lastJobId() const { return lastJobId_; }
  // The printer queue for printOut ("" for the default printer).
  virtual bool setTargetPrinter(const std::string& queue) = 0;
  // Prints pages first..last of the first worksheet, `copies` times; false on any failure.
  virtual bool printOut(int firstPage, int lastPage, int copies, bool preview) = 0;
  // Writes pages first..last of the first worksheet as a PDF file.
  virtual bool exportPdf(const std::string& path, int firstPage, int lastPage) = 0;
  // Saves the workbook under its path and closes it.
  virtual bool saveAndClose() = 0;
  // Closes without saving (unless saved) and releases the backend; runs once, later calls and
  // calls with nothing open return at once.
  void close();

  const std::string& lastError() const { return lastError_; }
  const std::string& filePath() const { return filePath_; }

 protected:
  // Backend hooks, called by the rules above.
  // Opens the workbook file at `path` (already in place) and selects its first worksheet.
  virtual bool openFile(const std::string& path, bool visible) = 0;
  // Creates an empty workbook, saves it as `path` and keeps it open.
  virtual bool createFile(const std::string& path, bool visible) = 0;
  // Opens `path` (which exists) for reading only, invisibly.
  virtual bool openForReading(const std::string& path) = 0;
  // Names the first worksheet.
  virtual bool renameFirstSheet(const std::string& name) = 0;
  // Stores one typed value (Text or Number from typedCellValue).
  virtual bool storeCell(int row, int column, const CellValue& value) = 0;
  // The closing sequence: close the workbook (saving nothing) and release the application.
  virtual void closeWorkbook() = 0;

  bool fail(std::string reason);
  void clearError() { lastError_.clear(); }
  platform::Prompter* prompter() const { return prompter_; }
  bool closed() const { return closeCount_ != 0; }
  void setLastJobId(int job) { lastJobId_ = job; }

 private:
  friend class RoutingWorkbook;
  bool replaceExisting(const std::string& path);

  platform::Prompter* prompter_ = nullptr;
  PrintSink* printSink_ = nullptr;
  int lastJobId_ = 0;
  bool confirmOverwrite_ = true;
  std::string lastError_;
  std::string filePath_;
  std::atomic<int> closeCount_{0};
};

// How every caller gets a workbook object.
using WorkbookFactory = std::function<std::unique_ptr<SpreadsheetWorkbook>()>;

// The default factory: openExisting reads with the native reader when the file is a workbook
// format it knows (.xlsx, .xls), else through the office; everything else goes to the office.
// Objects get `prompter` (may be null).
WorkbookFactory defaultWorkbookFactory(platform::Prompter* prompter);

// The office backend hook. The office module fills it when it is loaded; until then (or after
// it is cleared with an empty function) office work fails with kOfficeUnavailableText.
using OfficeBackend = std::function<std::unique_ptr<SpreadsheetWorkbook>()>;
void setOfficeBackend(OfficeBackend backend);
bool officeBackendAvailable();
// A new office-backed workbook, or an object whose every opening fails with
// kOfficeUnavailableText when no office backend is set.
std::unique_ptr<SpreadsheetWorkbook> makeOfficeWorkbook();

// The native, read-only backend (.xlsx and .xls by content).
std::unique_ptr<SpreadsheetWorkbook> makeNativeWorkbook();

}  // namespace orvane::print
