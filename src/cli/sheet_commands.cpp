// Workbooks from the command line: sheet read prints the first worksheet's cells as the
// imports see them (through readCellText), one line per row from row 1 to the last used row,
// cells separated by tabs; sheet print prints a workbook's first worksheet through the office
// the way a print run does, or writes the pages as a PDF file.
#include <stdlib.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "print/spreadsheet.h"
#include "util/file_io.h"
#include "util/numbers.h"

namespace orvane::cli {
namespace {

struct SheetRead final : Command {
  std::string file;
  std::string backend = "auto";

  void declare(CLI::App& c) override {
    c.add_option("FILE", file, "the workbook (.xlsx or .xls, told apart by content)")->required();
    c.add_option("--backend", backend,
                 "native: this program's reader; office: the office (through its module); auto (default): "
                 "native when it can read the file, else the office")
        ->check(CLI::IsMember({"auto", "native", "office"}));
  }

  int run(Context& context) override {
    // The office backend is whatever the office module registered with setOfficeBackend; while
    // none is registered, office work ends with the office-missing text.
    std::unique_ptr<print::SpreadsheetWorkbook> workbook =
        backend == "native"   ? print::makeNativeWorkbook()
        : backend == "office" ? print::makeOfficeWorkbook()
                              : print::defaultWorkbookFactory(nullptr)();
    if (!workbook->openExisting(file)) {
      context.err << workbook->lastError() << "\n";
      return kFailure;
    }
    const int rows = workbook->usedRowCount();
    // A backend that cannot tell its last column is read along each row up to column ZZ.
    const int knownColumns = workbook->lastUsedColumn();
    const int columns = knownColumns > 0 ? knownColumns : (rows > 0 ? 26 * 27 : 0);
    std::vector<std::string> cells;
    for (int row = 1; row <= rows; ++row) {
      cells.clear();
      for (int column = 1; column <= columns; ++column) cells.push_back(workbook->readCellText(row, column));
      while (!cells.empty() && cells.back().empty()) cells.pop_back();
      for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i) context.out << '\t';
        // A tab, CR or LF inside a cell becomes a space: one line per row, one field per cell.
        for (char ch : cells[i]) context.out << (ch == '\t' || ch == '\r' || ch == '\n' ? ' ' : ch);
      }
      context.out << '\n';
    }
    workbook->close();
    return kSuccess;
  }
};

// "A-B" or "A" (pages from 1); false for anything else.
bool parsePages(const std::string& text, int& first, int& last) {
  const std::size_t dash = text.find('-');
  const auto a = util::parseInteger(text.substr(0, dash));
  const auto b = dash == std::string::npos ? a : util::parseInteger(text.substr(dash + 1));
  if (!a || !b || *a < 1 || *b < *a || *b > 99999) return false;
  first = static_cast<int>(*a);
  last = static_cast<int>(*b);
  return true;
}

// Workbooks larger than this are refused rather than read into memory.
constexpr std::size_t kLargestWorkbook = 256u << 20;

struct SheetPrint final : Command {
  std::string file;
  std::string pages = "1-99999";
  int copies = 1;
  std::string printer;
  std::string pdf;

  void declare(CLI::App& c) override {
    c.add_option("FILE", file, "the workbook (.xls, .xlsx or anything the office opens)")->required();
    c.add_option("--pages", pages, "the pages of the first worksheet, A-B or A (default: all)")
        ->type_name("A-B")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
              int first = 0, last = 0;
              return parsePages(text, first, last) ? "" : "takes pages as A-B or A (from 1), not " + text;
            },
            ""));
    c.add_option("--copies", copies, "copies, collated, in one job (default 1)")->check(CLI::Range(1, 999));
    c.add_option("--printer", printer, "the CUPS queue (default: the user's default printer)")->type_name("QUEUE");
    c.add_option("--pdf", pdf, "write the pages to this PDF file instead of printing")->type_name("OUT");
  }

  int run(Context& context) override {
    int first = 1, last = 1;
    parsePages(pages, first, last);
    // As a print run does it: the workbook's bytes under a temporary name, so the file itself
    // is neither changed nor locked.
    std::string bytes;
    switch (util::readFileBytes(file, kLargestWorkbook, bytes)) {
      case util::ReadOutcome::Read: break;
      case util::ReadOutcome::Missing:
        context.err << print::fileMessage(file, print::kFileMissingText) << "\n";
        return kFailure;
      case util::ReadOutcome::Failed:
        context.err << print::fileMessage(file, "文件无法读取。") << "\n";
        return kFailure;
    }
    std::error_code ec;
    std::string folder = (std::filesystem::temp_directory_path(ec) / "orvane-sheet-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
      context.err << "无法创建临时文件。\n";
      return kFailure;
    }
    const std::string copy = folder + "/print" + std::filesystem::path(file).extension().string();
    bool ok = false;
    std::string reason;
    {
      std::unique_ptr<print::SpreadsheetWorkbook> workbook = print::defaultWorkbookFactory(nullptr)();
      workbook->setConfirmOverwrite(false);
      ok = workbook->openFromBytes(copy, bytes, false);
      if (ok && pdf.empty()) ok = workbook->setTargetPrinter(printer) && workbook->printOut(first, last, copies, false);
      if (ok && !pdf.empty()) ok = workbook->exportPdf(pdf, first, last);
      reason = workbook->lastError();
      workbook->close();
    }
    std::filesystem::remove_all(folder, ec);
    if (!ok) {
      context.err << reason << "\n";
      return kFailure;
    }
    if (pdf.empty())
      context.out << (printer.empty() ? std::string("(default)") : printer) << "\t" << first << "-" << last << "\t"
                  << copies << "\n";
    else
      context.out << pdf << "\t" << first << "-" << last << "\n";
    return kSuccess;
  }
};

}  // namespace

void addSheetCommands(Commands& commands) {
  CLI::App& sheet = commands.group("sheet", "Workbooks: read the first worksheet as the imports see it, print it");
  commands.add<SheetRead>(sheet, "read",
                          "Print the first worksheet's cells\n"
                          "One line per row, from row 1 to the last used row; cells separated by tabs, as texts\n"
                          "the imports get (numbers to 15 digits, dates as YYYY-MM-DD [hh:mm:ss], booleans 1/0,\n"
                          "errors empty). Exit 1 with the reason when the file cannot be read.");
  commands.add<SheetPrint>(sheet, "print",
                           "Print the first worksheet through the office\n"
                           "The pages asked for go to the CUPS queue (the user's default printer when none is\n"
                           "named) as one job of collated copies; with --pdf they are written to a PDF file\n"
                           "instead. Prints the queue (or the PDF file), the pages and the copies. Exit 1 with the\n"
                           "reason when the office, the file or the printer fails.");
}

}  // namespace orvane::cli
