#include "print/native_workbook.h"

#include "print/spreadsheet.h"

namespace orvane::print {

WorkbookFormat detectWorkbookFormat(const std::string&) { return WorkbookFormat::Unknown; }

std::unique_ptr<SpreadsheetWorkbook> makeNativeWorkbook() { return makeOfficeWorkbook(); }

}  // namespace orvane::print
