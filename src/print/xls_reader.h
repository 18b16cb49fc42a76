#pragma once
#include <string>

#include "print/sheet_grid.h"

namespace orvane::print {

// The values of the first worksheet of an .xls (BIFF8, or BIFF5) file, with the cached results
// of formula cells.
SheetReadResult readXlsFirstSheet(const std::string& path);

}  // namespace orvane::print
