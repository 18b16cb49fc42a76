// The default factory, the office backend hook, and the workbook that routes an object's work
// to the backend chosen when it is opened.
#include <mutex>

#include "print/native_workbook.h"
#include "print/spreadsheet.h"

namespace orvane::print {

namespace {

std::mutex& officeMutex() {
  static std::mutex m;
  return m;
}

OfficeBackend& officeSlot() {
  static OfficeBackend backend;
  return backend;
}

// Stands in for the office while no office module is loaded: every opening fails with the
// office-missing text, everything else has nothing to work on.
class NoOfficeWorkbook final : public SpreadsheetWorkbook {
 public:
  ~NoOfficeWorkbook() override { close(); }
  bool insertPicture(const std::string&, int, int, double, double) override { return fail(kOfficeUnavailableText); }
  bool setColumnWidth(int, int) override { return fail(kOfficeUnavailableText); }
  bool mergeCells(int, int, int, int) override { return fail(kOfficeUnavailableText); }
  CellValue readCell(int, int) override { return {}; }
  int usedRowCount() override { return 0; }
  bool setTargetPrinter(const std::string&) override { return fail(kOfficeUnavailableText); }
  bool printOut(int, int, int, bool) override { return fail(kOfficeUnavailableText); }
  bool exportPdf(const std::string&, int, int) override { return fail(kOfficeUnavailableText); }
  bool saveAndClose() override { return fail(kOfficeUnavailableText); }

 protected:
  bool openFile(const std::string&, bool) override { return fail(kOfficeUnavailableText); }
  bool createFile(const std::string&, bool) override { return fail(kOfficeUnavailableText); }
  bool openForReading(const std::string&) override { return fail(kOfficeUnavailableText); }
  bool renameFirstSheet(const std::string&) override { return fail(kOfficeUnavailableText); }
  bool storeCell(int, int, const CellValue&) override { return fail(kOfficeUnavailableText); }
  void closeWorkbook() override {}
};

}  // namespace

void setOfficeBackend(OfficeBackend backend) {
  std::lock_guard lock(officeMutex());
  officeSlot() = std::move(backend);
}

bool officeBackendAvailable() {
  std::lock_guard lock(officeMutex());
  return static_cast<bool>(officeSlot());
}

std::unique_ptr<SpreadsheetWorkbook> makeOfficeWorkbook() {
  OfficeBackend backend;
  {
    std::lock_guard lock(officeMutex());
    backend = officeSlot();
  }
  std::unique_ptr<SpreadsheetWorkbook> workbook;
  if (backend) workbook = backend();
  if (!workbook) workbook = std::make_unique<NoOfficeWorkbook>();
  return workbook;
}

// Chooses the backend when the workbook is opened: reading a file the native reader knows
// stays in this process; everything else goes to the office. The rules of the base class run
// here once; the chosen backend only gets the hooks.
class RoutingWorkbook final : public SpreadsheetWorkbook {
 public:
  ~RoutingWorkbook() override { close(); }

  bool insertPicture(const std::string& imagePath, int row, int column, double width, double height) override {
    return inner_ ? pass(inner_->insertPicture(imagePath, row, column, width, height)) : notOpen();
  }
  bool setColumnWidth(int column, int pixels) override {
    return inner_ ? pass(inner_->setColumnWidth(column, pixels)) : notOpen();
  }
  bool mergeCells(int firstRow, int firstColumn, int lastRow, int lastColumn) override {
    return inner_ ? pass(inner_->mergeCells(firstRow, firstColumn, lastRow, lastColumn)) : notOpen();
  }
  CellValue readCell(int row, int column) override { return inner_ ? inner_->readCell(row, column) : CellValue{}; }
  int usedRowCount() override { return inner_ ? inner_->usedRowCount() : 0; }
  int lastUsedColumn() override { return inner_ ? inner_->lastUsedColumn() : 0; }
  bool setTargetPrinter(const std::string& queue) override {
    if (!inner_) {
      queue_ = queue;  // kept for the backend chosen later
      queueSet_ = true;
      return true;
    }
    return pass(inner_->setTargetPrinter(queue));
  }
  bool printOut(int firstPage, int lastPage, int copies, bool preview) override {
    setLastJobId(0);
    if (!inner_) return notOpen();
    // The sink may have been set after the backend was chosen.
    inner_->setPrintSink(printSink());
    const bool ok = inner_->printOut(firstPage, lastPage, copies, preview);
    setLastJobId(inner_->lastJobId());
    return pass(ok);
  }
  bool exportPdf(const std::string& path, int firstPage, int lastPage) override {
    return inner_ ? pass(inner_->exportPdf(path, firstPage, lastPage)) : notOpen();
  }
  bool saveAndClose() override { return inner_ ? pass(inner_->saveAndClose()) : notOpen(); }

 protected:
  bool openFile(const std::string& path, bool visible) override {
    if (!useOffice()) return false;
    return pass(inner_->openFile(path, visible));
  }
  bool createFile(const std::string& path, bool visible) override {
    if (!useOffice()) return false;
    return pass(inner_->createFile(path, visible));
  }
  bool openForReading(const std::string& path) override {
    if (detectWorkbookFormat(path) != WorkbookFormat::Unknown || !officeBackendAvailable()) {
      // The native reader also gives the clear reason for a file that is no workbook at all
      // while no office is there to try it.
      inner_ = makeNativeWorkbook();
    } else {
      inner_ = makeOfficeWorkbook();
    }
    inner_->filePath_ = path;
    return pass(inner_->openForReading(path));
  }
  bool renameFirstSheet(const std::string& name) override {
    return inner_ ? pass(inner_->renameFirstSheet(name)) : notOpen();
  }
  bool storeCell(int row, int column, const CellValue& value) override {
    return inner_ ? pass(inner_->storeCell(row, column, value)) : notOpen();
  }
  void closeWorkbook() override {
    if (inner_) inner_->close();
  }

 private:
  bool useOffice() {
    inner_ = makeOfficeWorkbook();
    inner_->filePath_ = filePath();
    inner_->setPrintSink(printSink());
    if (queueSet_ && !inner_->setTargetPrinter(queue_)) return pass(false);
    return true;
  }
  bool pass(bool ok) {
    if (!ok) return fail(inner_->lastError());
    return true;
  }
  bool notOpen() { return fail("没有打开的工作簿。"); }

  std::unique_ptr<SpreadsheetWorkbook> inner_;
  std::string queue_;
  bool queueSet_ = false;
};

WorkbookFactory defaultWorkbookFactory(platform::Prompter* prompter) {
  return [prompter]() -> std::unique_ptr<SpreadsheetWorkbook> {
    auto workbook = std::make_unique<RoutingWorkbook>();
    workbook->setPrompter(prompter);
    return workbook;
  };
}

}  // namespace orvane::print
