// Workbooks from the command line: sheet read prints the first worksheet's cells as the
// imports see them (through readCellText), one line per row from row 1 to the last used row,
// cells separated by tabs.
#include <ostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "print/spreadsheet.h"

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

}  // namespace

void addSheetCommands(Commands& commands) {
  CLI::App& sheet = commands.group("sheet", "Workbooks: read the first worksheet as the imports see it");
  commands.add<SheetRead>(sheet, "read",
                          "Print the first worksheet's cells\n"
                          "One line per row, from row 1 to the last used row; cells separated by tabs, as texts\n"
                          "the imports get (numbers to 15 digits, dates as YYYY-MM-DD [hh:mm:ss], booleans 1/0,\n"
                          "errors empty). Exit 1 with the reason when the file cannot be read.");
}

}  // namespace orvane::cli
