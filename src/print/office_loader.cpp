// The office module's loader and the workbook that forwards the layer's hooks to it.
#include "print/office_loader.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include "print/cups_print.h"
#include "print/office/office_module.h"
#include "print/print_output.h"
#include "print/spreadsheet.h"

namespace orvane::print {
namespace {

namespace fs = std::filesystem;

// The file name looked for in each candidate folder, and the name given in the "not found"
// problem.
constexpr const char* kModuleName = "liborvane_office.so";

// Load state shared by loadModule, loadedModule and officeModuleProblem; `mutex` guards every
// field. `tried` makes the open happen at most once, so after a failure `module` stays null and
// `problem` keeps the reason for the rest of the run.
struct Loaded {
  std::mutex mutex;
  bool tried = false;
  office::Module* module = nullptr;
  std::string problem;
};

Loaded& loaded() {
  static Loaded l;
  return l;
}

// The module, opened on the first call; null when it cannot be used (the reason is kept).
office::Module* loadModule() {
  Loaded& l = loaded();
  std::lock_guard guard(l.mutex);
  // A later call returns the first outcome, a failure included: a module that could not be loaded
  // is not tried again.
  if (l.tried) return l.module;
  l.tried = true;
  const std::string path = officeModulePath();
  if (path.empty()) {
    l.problem = std::string(kModuleName) + " not found";
    return nullptr;
  }
  // Never closed: the office session inside ends with the program.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror() can return null, so the path is named instead.
    const char* reason = ::dlerror();
    l.problem = reason ? reason : "cannot load " + path;
    return nullptr;
  }
  using Entry = office::Module* (*)(int);
  // A missing entry symbol, or an entry that returns null for this program's kModuleVersion, both
  // end in the "does not fit" problem.
  auto entry = reinterpret_cast<Entry>(::dlsym(handle, office::kEntryPoint));
  l.module = entry ? entry(office::kModuleVersion) : nullptr;
  if (!l.module) l.problem = path + " does not fit this program";
  return l.module;
}

// Never opens the module: null until the first office workbook was made, so asking for the process
// id or shutting down does not load LibreOffice.
office::Module* loadedModule() {
  Loaded& l = loaded();
  std::lock_guard guard(l.mutex);
  return l.module;
}

// Forwards the layer's workbook hooks to one office::Document. `document_` is null while no
// workbook is open; the document calls fill `error_`, and check() hands it to fail(). Positions
// and page ranges are checked here, before any office call.
class OfficeWorkbook final : public SpreadsheetWorkbook {
 public:
  explicit OfficeWorkbook(office::Module& module) : module_(module) {}
  ~OfficeWorkbook() override { close(); }

  bool insertPicture(const std::string& imagePath, int row, int column, double width, double height) override {
    if (row < 1 || column < 1) return fail("单元格位置无效。");
    return open() && check(document_->insertPicture(imagePath, row, column, width, height, error_));
  }
  bool setColumnWidth(int column, int pixels) override {
    if (column < 1) return fail("列号无效。");
    return open() && check(document_->setColumnWidth(column, columnWidthChars(pixels), error_));
  }
  bool mergeCells(int firstRow, int firstColumn, int lastRow, int lastColumn) override {
    if (firstRow < 1 || firstColumn < 1 || lastRow < firstRow || lastColumn < firstColumn)
      return fail("单元格区域无效。");
    return open() && check(document_->merge(firstRow, firstColumn, lastRow, lastColumn, error_));
  }
  CellValue readCell(int row, int column) override {
    CellValue value;
    // With no open workbook this returns the default CellValue and reports nothing.
    if (document_ && !document_->read(row, column, value, error_)) fail(error_);
    return value;
  }
  int usedRowCount() override {
    if (!document_) return 0;
    const int rows = document_->lastUsedRow(error_);
    // A negative count is the document's failure signal: it is reported and the layer gets 0.
    if (rows < 0) fail(error_);
    return rows < 0 ? 0 : rows;
  }
  int lastUsedColumn() override {
    if (!document_) return 0;
    const int columns = document_->lastUsedColumn(error_);
    if (columns < 0) fail(error_);
    return columns < 0 ? 0 : columns;
  }
  // Only kept for printOut; nothing is checked here.
  bool setTargetPrinter(const std::string& queue) override {
    queue_ = queue;
    return true;
  }
  // The pages as a PDF file, handed to the print sink (or sent to the printer as one job);
  // the file is gone afterwards, a sink keeps its own copy.
  bool printOut(int firstPage, int lastPage, int copies, bool /*preview: no preview here*/) override {
    // Reset first, so every early return and every failure leaves job id 0.
    setLastJobId(0);
    if (!open()) return false;
    if (firstPage < 1 || lastPage < firstPage) return fail("打印页码无效。");
    if (copies < 1) return fail("打印份数无效。");
    std::error_code ec;
    std::string pdf = (fs::temp_directory_path(ec) / "orvane-print-XXXXXX.pdf").string();
    // The suffix length 4 keeps ".pdf" while the six X's are replaced; the file is created only to
    // reserve the name, and the export writes into it.
    const int fd = ::mkstemps(pdf.data(), 4);
    if (fd < 0) return fail("无法创建临时文件。");
    ::close(fd);
    bool ok = document_->exportPdf(pdf, firstPage, lastPage, error_);
    if (ok) {
      // The job title is the workbook's file name without its folder.
      const std::string title = fs::path(filePath()).filename().string();
      int job = 0;
      if (PrintSink* sink = printSink()) {
        ok = sink->print(pdf, queue_, title, copies, job, error_);
      } else {
        job = submitPdfJob(queue_, pdf, title, copies, error_);
        ok = job > 0;
      }
      setLastJobId(ok ? job : 0);
    }
    // Removed whether the export or the print worked or not.
    fs::remove(pdf, ec);
    return check(ok);
  }
  bool exportPdf(const std::string& path, int firstPage, int lastPage) override {
    if (!open()) return false;
    if (firstPage < 1 || lastPage < firstPage) return fail("打印页码无效。");
    return check(document_->exportPdf(path, firstPage, lastPage, error_));
  }
  bool saveAndClose() override {
    if (!open()) return false;
    // A failed save leaves the document open.
    if (!document_->save(error_)) return fail(error_);
    document_->close();
    document_.reset();
    return true;
  }

 protected:
  bool openFile(const std::string& path, bool /*visible: the office is never shown*/) override {
    return opened(newDocument().open(path, false, error_));
  }
  bool createFile(const std::string& path, bool) override { return opened(newDocument().create(path, error_)); }
  bool openForReading(const std::string& path) override { return opened(newDocument().open(path, true, error_)); }
  bool renameFirstSheet(const std::string& name) override {
    return open() && check(document_->renameFirstSheet(name, error_));
  }
  bool storeCell(int row, int column, const CellValue& value) override {
    if (!open()) return false;
    switch (value.kind) {
      case CellValue::Kind::Text: return check(document_->storeText(row, column, value.text, error_));
      case CellValue::Kind::Number: return check(document_->storeNumber(row, column, value.number, error_));
      default: return fail("单元格的值无效。");
    }
  }
  void closeWorkbook() override {
    if (document_) document_->close();
    document_.reset();
  }

 private:
  // Any open document is closed before it is replaced, so a workbook holds at most one Document.
  office::Document& newDocument() {
    if (document_) document_->close();
    document_ = module_.newDocument();
    return *document_;
  }
  bool opened(office::Opened result) {
    if (result == office::Opened::Yes) return true;
    document_.reset();
    // NoOffice gets the layer's standard "office unavailable" text instead of the document's
    // error.
    return fail(result == office::Opened::NoOffice ? std::string(kOfficeUnavailableText) : error_);
  }
  bool open() { return document_ ? true : fail("没有打开的工作簿。"); }
  bool check(bool ok) { return ok ? true : fail(error_); }

  office::Module& module_;
  std::unique_ptr<office::Document> document_;
  std::string queue_;
  std::string error_;
};

}  // namespace

// Search order: the environment variable, then beside the program, then ../lib/orvane, then the
// build's subdirectory and directory. An environment value that is not a regular file gives ""
// with no fallback.
std::string officeModulePath() {
  std::error_code ec;
  // A module named in the environment is the only one tried.
  if (const char* env = ::getenv("ORVANE_OFFICE_MODULE"); env && *env)
    return fs::is_regular_file(env, ec) ? fs::weakly_canonical(env, ec).string() : "";
  std::vector<fs::path> candidates;
  // Where /proc/self/exe cannot be read, only the build's fixed directory is tried.
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    candidates.push_back(program.parent_path() / kModuleName);
    candidates.push_back(program.parent_path() / ".." / "lib" / "orvane" / kModuleName);
#ifdef ORVANE_OFFICE_MODULE_SUBDIR
    candidates.push_back(program.parent_path() / ".." / ORVANE_OFFICE_MODULE_SUBDIR / kModuleName);
#endif
  }
#ifdef ORVANE_OFFICE_MODULE_DIR
  candidates.push_back(fs::path(ORVANE_OFFICE_MODULE_DIR) / kModuleName);
#endif
  for (const fs::path& p : candidates)
    if (fs::is_regular_file(p, ec)) return fs::weakly_canonical(p, ec).string();
  return "";
}

void useOfficeModule() {
  static std::once_flag once;
  // Decided once: if no module file exists on the first call, the backend is never installed in
  // this run, even if the file appears later.
  std::call_once(once, [] {
    if (officeModulePath().empty()) return;
    setOfficeBackend([]() -> std::unique_ptr<SpreadsheetWorkbook> {
      // The factory opens the module on the first workbook, not at install time.
      office::Module* module = loadModule();
      if (!module) return nullptr;  // the layer's stand-in says the office is missing
      return std::make_unique<OfficeWorkbook>(*module);
    });
  });
}

std::string officeModuleProblem() {
  Loaded& l = loaded();
  std::lock_guard guard(l.mutex);
  // The loader's own problem wins; the office's start problem is asked only of a module that
  // loaded without one.
  if (!l.problem.empty() || !l.module) return l.problem;
  return l.module->startProblem();
}

long officeProcessId() {
  office::Module* module = loadedModule();
  return module ? module->officeProcessId() : 0;
}

void shutdownOffice() {
  // Does nothing when no office workbook was ever made.
  if (office::Module* module = loadedModule()) module->shutdown();
}

}  // namespace orvane::print
