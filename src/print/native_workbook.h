#pragma once
// The native, read-only workbook backend: reads the first worksheet of an .xlsx or .xls file
// into memory at opening (chosen by the file's content, not its name) and answers reads from
// there. Writing, printing and saving fail with a clear reason.
#include <string>

namespace orvane::print {

enum class WorkbookFormat { Unknown, Xlsx, Xls };

// What the file's first bytes (and, for a zip, its entries) say it is. A zip that cannot be
// read counts as Xlsx (so that the reader reports the damage), a readable zip without the
// package's content types (an OpenDocument file, say) as Unknown.
WorkbookFormat detectWorkbookFormat(const std::string& path);

}  // namespace orvane::print
