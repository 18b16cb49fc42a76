#pragma once
// The boundary between the programs and the office module (liborvane_office.so).
//
// The programs open the module at run time (print/office_loader.h), so they start and work
// without LibreOffice installed. Only this header is shared: pure interfaces and plain values.
// The module calls nothing in the program and the program nothing in the module but these
// virtual functions and the one entry point, so neither side links the other.
//
// Rules a caller must know:
// - All documents share one office process (OfficeSession in the module). Every call takes the
//   session's lock, so documents may be used from several threads (the window thread and print
//   workers), one call at a time; one document is used by one thread.
// - Nothing throws. A failure returns false (or -1) with the reason in `error` (UTF-8).
// - When the office dies, calls on documents opened in it fail; the next opening starts a new
//   office (once per opening).
#include <memory>
#include <string>

#include "print/spreadsheet.h"

namespace orvane::print::office {

// Raised whenever the interfaces below change, so a module from another build is refused.
inline constexpr int kModuleVersion = 1;
// The module's entry point: `Module* orvane_office_module(int version)`, null for a version
// it does not serve.
inline constexpr const char* kEntryPoint = "orvane_office_module";

// How an opening went: the office could not be started at all, or it could not open the file.
enum class Opened { Yes, NoOffice, Failed };

// One workbook in the office; only its first worksheet is used. Rows and columns from 1.
class Document {
 public:
  virtual ~Document() = default;

  // Opens an existing workbook file (read-only: for reading only, leaving no lock file).
  virtual Opened open(const std::string& path, bool readOnly, std::string& error) = 0;
  // Creates an empty workbook and saves it as `path`, in the format its extension names
  // (.xls, .xlsx, .ods).
  virtual Opened create(const std::string& path, std::string& error) = 0;

  virtual bool renameFirstSheet(const std::string& name, std::string& error) = 0;
  virtual bool storeText(int row, int column, const std::string& text, std::string& error) = 0;
  virtual bool storeNumber(int row, int column, double value, std::string& error) = 0;
  // Width and height in points, -1 for the picture's own size.
  virtual bool insertPicture(const std::string& imagePath, int row, int column, double width, double height,
                             std::string& error) = 0;
  virtual bool setColumnWidth(int column, int characters, std::string& error) = 0;
  virtual bool merge(int firstRow, int firstColumn, int lastRow, int lastColumn, std::string& error) = 0;

  // The cell's value: numbers in date formats are DateTime against the file's null date,
  // numbers in boolean formats Boolean.
  virtual bool read(int row, int column, CellValue& value, std::string& error) = 0;
  // The last used row and column of the first worksheet (0 when empty), -1 on failure.
  virtual int lastUsedRow(std::string& error) = 0;
  virtual int lastUsedColumn(std::string& error) = 0;

  // Pages first..last of the first worksheet as a PDF file (images kept lossless).
  virtual bool exportPdf(const std::string& pdfPath, int firstPage, int lastPage, std::string& error) = 0;
  // Saves under the path it was opened or created with, in the format the path's extension
  // names (.xls, .xlsx, .ods; any other name keeps the format the file was opened in).
  virtual bool save(std::string& error) = 0;
  // Closes the workbook without saving; later calls fail.
  virtual void close() = 0;
};

class Module {
 public:
  virtual std::unique_ptr<Document> newDocument() = 0;
  // The office's process id, 0 when none runs.
  virtual long officeProcessId() = 0;
  // Why the office could not be started the last time (empty when it could).
  virtual std::string startProblem() = 0;
  // Ends the office and waits for it. Also done when the module is unloaded at exit.
  virtual void shutdown() = 0;

 protected:
  ~Module() = default;
};

}  // namespace orvane::print::office
