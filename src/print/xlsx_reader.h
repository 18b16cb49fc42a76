#pragma once
#include <string>

#include "print/sheet_grid.h"

namespace orvane::print {

// The values of the first worksheet of an .xlsx file (cached results for formula cells).
SheetReadResult readXlsxFirstSheet(const std::string& path);

}  // namespace orvane::print
