#pragma once
// An .xlsx address-book sheet written without the office: row 1 the titles, then the rows;
// cells are inline text, except those made only of digits, which are written as numbers (the
// import reads every cell type as text).
#include <string>
#include <vector>

#include "print/spreadsheet.h"
#include "xlsx_package.h"

namespace orvane::test {

inline std::string xmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// Empty on success, else what failed.
inline std::string writeContactSheet(const std::string& path, const std::vector<std::vector<std::string>>& rows) {
  std::string data;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::string row = std::to_string(r + 1);
    data += "<row r=\"" + row + "\">";
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const std::string& v = rows[r][c];
      if (v.empty()) continue;
      const std::string ref = print::cellAddress(static_cast<int>(r + 1), static_cast<int>(c + 1));
      const bool digits = v.size() < 16 && v.find_first_not_of("0123456789") == std::string::npos && v[0] != '0';
      if (digits) data += "<c r=\"" + ref + "\"><v>" + v + "</v></c>";
      else data += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + xmlEscaped(v) + "</t></is></c>";
    }
    data += "</row>";
  }
  return writePackage(path, workbookParts(data));
}

}  // namespace orvane::test
