/*
 * Provides a read-only SpreadsheetWorkbook that loads the first worksheet of a file into a
 * SheetGrid when the file is opened for reading. openForReading sniffs the content with
 * detectWorkbookFormat and hands the file to the matching xlsx or xls reader. On success it keeps
 * that reader's grid, and every later read, row count and column count is answered from the grid.
 * Every write, print, save or non-reading open fails with the read-only message through fail().
 * makeNativeWorkbook is the only way to obtain the class.
 */
#include "print/native_workbook.h"

#include <zip.h>

#include <cstring>
#include <fstream>

#include "print/sheet_grid.h"
#include "print/spreadsheet.h"
#include "print/xls_reader.h"
#include "print/xlsx_reader.h"

namespace orvane::print {

namespace {

constexpr const char* kReadOnlyText = "工作簿以只读方式打开,不能写入、打印或保存。";

class NativeWorkbook final : public SpreadsheetWorkbook {
 public:
  ~NativeWorkbook() override { close(); }

  bool insertPicture(const std::string&, int, int, double, double) override { return fail(kReadOnlyText); }
  bool setColumnWidth(int, int) override { return fail(kReadOnlyText); }
  bool mergeCells(int, int, int, int) override { return fail(kReadOnlyText); }
  CellValue readCell(int row, int column) override { return grid_.at(row, column); }
  int usedRowCount() override { return grid_.lastRow(); }
  int lastUsedColumn() override { return grid_.lastColumn(); }
  bool setTargetPrinter(const std::string&) override { return fail(kReadOnlyText); }
  bool printOut(int, int, int, bool) override { return fail(kReadOnlyText); }
  bool exportPdf(const std::string&, int, int) override { return fail(kReadOnlyText); }
  bool saveAndClose() override { return fail(kReadOnlyText); }

 protected:
  bool openFile(const std::string&, bool) override { return fail(kReadOnlyText); }
  bool createFile(const std::string&, bool) override { return fail(kReadOnlyText); }
  bool openForReading(const std::string& path) override {
    // The grid is cleared first, so a failed open leaves no cells from a file read earlier.
    grid_ = SheetGrid();
    SheetReadResult read;
    switch (detectWorkbookFormat(path)) {
      case WorkbookFormat::Xlsx:
        read = readXlsxFirstSheet(path);
        break;
      case WorkbookFormat::Xls:
        read = readXlsFirstSheet(path);
        break;
      // A missing file, a file shorter than eight bytes, and a zip without content types all
      // arrive here as not-a-workbook.
      case WorkbookFormat::Unknown:
        read.error = kNotWorkbookText;
        break;
    }
    // The reader's reason is wrapped together with the path by fileMessage.
    if (!read.error.empty()) return fail(fileMessage(path, read.error));
    grid_ = std::move(read.grid);
    return true;
  }
  bool renameFirstSheet(const std::string&) override { return fail(kReadOnlyText); }
  bool storeCell(int, int, const CellValue&) override { return fail(kReadOnlyText); }
  // Closing only drops the grid; no file is held open after reading.
  void closeWorkbook() override { grid_ = SheetGrid(); }

 private:
  SheetGrid grid_;
};

}  // namespace

WorkbookFormat detectWorkbookFormat(const std::string& path) {
  // The buffer is zero-filled, and a read that cannot fill all eight bytes returns Unknown.
  char head[8] = {};
  {
    std::ifstream in(path, std::ios::binary);
    if (!in.read(head, sizeof head)) return WorkbookFormat::Unknown;
  }
  static const unsigned char kOle2[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  // These eight bytes are the compound-document signature that the binary .xls format uses.
  if (std::memcmp(head, kOle2, sizeof kOle2) == 0) return WorkbookFormat::Xls;
  // Any other file must start with a zip local-file header to be considered at all.
  if (std::memcmp(head, "PK\x03\x04", 4) != 0) return WorkbookFormat::Unknown;
  int error = 0;
  // The zip is opened read-only only to look up an entry name, and zip_discard closes it without
  // writing.
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (zip == nullptr) return WorkbookFormat::Xlsx;  // a damaged package: the reader says so
  const bool ooxml = zip_name_locate(zip, "[Content_Types].xml", 0) >= 0;
  zip_discard(zip);
  return ooxml ? WorkbookFormat::Xlsx : WorkbookFormat::Unknown;
}

std::unique_ptr<SpreadsheetWorkbook> makeNativeWorkbook() { return std::make_unique<NativeWorkbook>(); }

}  // namespace orvane::print
