/*
 * Keeps a report list's cells as UTF-16 text and works on them in place: sorting by one column,
 * removing a row while keeping a trailing total row in step, building clipboard text and the
 * tab-separated export, and handing the same columns and rows to the workbook export. Decimal
 * cells become scaled integers through parseDecimal. Removal subtracts them in 128-bit integers at
 * the finer scale and writes the result back as text, so totals stay exact. A total row is known
 * only by the marker in its first cell, and both sort and removeRow keep it last.
 */
#include "app/report_table.h"

#include <algorithm>
#include <fstream>

#include "util/utf.h"

namespace orvane::app {
namespace {

// Folds ASCII A to Z only; full-width letters and CJK characters compare by code unit.
char16_t fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

int compareNoCase(const std::u16string& a, const std::u16string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    char16_t x = fold(a[i]);
    char16_t y = fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // On an equal prefix the shorter text sorts first: "ab" before "abc".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Sort value of a numeric cell; text that is no number sorts as 0.
long double numberOf(const std::u16string& text) {
  long long scaled = 0;
  int decimals = 0;
  if (!parseDecimal(text, scaled, decimals)) return 0;
  // Only for ordering, so an inexact long double is enough: "12.50" gives 1250 / 10 / 10 = 12.5.
  long double v = static_cast<long double>(scaled);
  for (int i = 0; i < decimals; ++i) v /= 10;
  return v;
}

// __extension__ keeps pedantic GCC and Clang builds from warning about the non-standard 128-bit
// type.
__extension__ typedef __int128 Wide;

// A scaled integer as decimal text: {-1005, 2} -> "-10.05", always a digit before the point.
std::u16string formatScaled(Wide scaled, int decimals) {
  const bool negative = scaled < 0;
  // Differences stay below half the 128-bit range (see scaleUp), so negating cannot overflow.
  Wide magnitude = negative ? -scaled : scaled;
  std::u16string reversed;
  int position = 0;
  // Runs until every decimal and one integer digit are out: {5, 2} builds "50.0", which reverses
  // to "0.05".
  do {
    if (decimals > 0 && position == decimals) reversed.push_back(u'.');
    reversed.push_back(static_cast<char16_t>(u'0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
    ++position;
  } while (magnitude > 0 || position <= decimals);
  // The sign goes last because the text is built backwards.
  if (negative) reversed.push_back(u'-');
  return {reversed.rbegin(), reversed.rend()};
}

// Unchecked; scaleUp passes at most 38, and 10^38 is below the signed 128-bit maximum of about
// 1.7e38.
Wide pow10(int n) {
  Wide v = 1;
  while (n-- > 0) v *= 10;
  return v;
}

// x * 10^k, false when it does not fit in 128 bits. A cell may carry any number of decimals
// ("0.000...01"), so the exponent is not bounded by the 19 digits of the value.
bool scaleUp(long long x, int k, Wide& out) {
  __extension__ constexpr Wide kMax = static_cast<Wide>(~static_cast<unsigned __int128>(0) >> 1);
  if (x == 0) {
    out = 0;
    return true;
  }
  // Past 10^38 the factor itself would overflow, and any non-zero x times it could not fit.
  if (k > 38) return false;
  const Wide factor = pow10(k);
  // Negates after widening, so LLONG_MIN has a magnitude too.
  const Wide magnitude = x < 0 ? -Wide{x} : Wide{x};
  // Dividing instead of multiplying tests magnitude * factor <= kMax / 2 without overflowing.
  if (magnitude > kMax / 2 / factor) return false;  // room for the subtraction as well
  out = Wide{x} * factor;
  return true;
}

}  // namespace

// Leading and trailing spaces, one sign, and one optional point are accepted: "5." gives {5, 0},
// ".5" gives {5, 1}. "1 2", "1.2.3" and "." fail.
bool parseDecimal(const std::u16string& text, long long& scaled, int& decimals) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  long long value = 0;
  int digits = 0;
  int frac = -1;
  for (; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'.' && frac < 0) {
      frac = 0;
    } else if (c >= u'0' && c <= u'9') {
      // Keeps value * 10 + 9 below 9e18, under LLONG_MAX. Leading zeros never raise value, so
      // "0.0000000000000000000001" parses with 22 decimals.
      if (value > (9'000'000'000'000'000'000LL - 9) / 10) return false;
      value = value * 10 + (c - u'0');
      ++digits;
      if (frac >= 0) ++frac;
    } else if (c == u' ') {
      break;
    } else {
      return false;
    }
  }
  for (; i < text.size(); ++i)
    if (text[i] != u' ') return false;
  if (digits == 0) return false;
  scaled = negative ? -value : value;
  decimals = frac < 0 ? 0 : frac;
  return true;
}

bool ReportTable::hasTotalRow() const {
  return !rows.empty() && !rows.back().empty() && rows.back()[0] == kTotalRowMarker;
}

void ReportTable::sort(int column, bool ascending) {
  if (column < 0 || static_cast<std::size_t>(column) >= columns.size()) return;
  const bool total = hasTotalRow();
  auto end = total ? rows.end() - 1 : rows.end();
  const bool numeric = columns[static_cast<std::size_t>(column)].numeric;
  const auto col = static_cast<std::size_t>(column);
  auto cell = [col](const std::vector<std::u16string>& r) -> const std::u16string& {
    static const std::u16string empty;
    return col < r.size() ? r[col] : empty;
  };
  std::stable_sort(rows.begin(), end, [&](const auto& a, const auto& b) {
    // Both orders are compared to get a three-way result. A cell that is not a number counts as 0,
    // so "abc" ties with "0".
    int c = numeric ? (numberOf(cell(a)) < numberOf(cell(b)) ? -1 : (numberOf(cell(b)) < numberOf(cell(a)) ? 1 : 0))
                    : compareNoCase(cell(a), cell(b));
    // Flipping c instead of swapping the arguments lets equal cells keep their order in both
    // directions.
    return ascending ? c < 0 : c > 0;
  });
}

bool ReportTable::removeRow(int row) {
  const bool total = hasTotalRow();
  const int dataRows = static_cast<int>(rows.size()) - (total ? 1 : 0);
  // The total row's index equals dataRows, so it is refused here.
  if (row < 0 || row >= dataRows) return false;
  const auto r = static_cast<std::size_t>(row);
  if (total) {
    auto& totals = rows.back();
    const auto& removed = rows[r];
    int changed = 0;
    // changed counts every non-empty total cell, parsable or not, so only the first four non-empty
    // totals in columns 1 to 10 are looked at.
    for (std::size_t c = 1; c <= 10 && c < totals.size() && changed < 4; ++c) {
      if (totals[c].empty()) continue;
      ++changed;
      long long t = 0, v = 0;
      int td = 0, vd = 0;
      if (!parseDecimal(totals[c], t, td)) continue;
      // An unparsable total or row cell leaves that total as it was, though it still uses one of
      // the four.
      if (c >= removed.size() || !parseDecimal(removed[c], v, vd)) continue;
      // Exact decimal arithmetic at the finer of the two scales, shown at that scale: rounding
      // back to the total's own decimals would let the total drift from the rows' sum with
      // every removal. A difference beyond 128 bits leaves the total as it was.
      const int scale = std::max(td, vd);
      Wide minuend = 0, subtrahend = 0;
      // For total "11" and removed "2.5": scale 1, 110 - 25 = 85, shown as "8.5".
      if (!scaleUp(t, scale - td, minuend) || !scaleUp(v, scale - vd, subtrahend)) continue;
      totals[c] = formatScaled(minuend - subtrahend, scale);
    }
  }
  rows.erase(rows.begin() + row);
  // A total of fewer than two rows tells nothing the rows do not; it goes with the last but one.
  if (total && dataRows - 1 < 2) rows.pop_back();
  if (numbered) {
    const std::size_t last = rows.size() - (hasTotalRow() ? 1 : 0);
    // Rows before the removed one keep their numbers; from there on, the first cell becomes the
    // 1-based position. The total row is not touched.
    for (std::size_t i = r; i < last; ++i)
      if (!rows[i].empty()) rows[i][0] = util::utf8ToUtf16(std::to_string(i + 1));
  }
  return true;
}

std::u16string ReportTable::copyText(int row, int column, CopyMode mode) const {
  std::u16string out;
  // A row out of range or a negative column gives empty text.
  if (row < 0 || static_cast<std::size_t>(row) >= rows.size() || column < 0) return out;
  const auto& cells = rows[static_cast<std::size_t>(row)];
  const auto col = static_cast<std::size_t>(column);
  switch (mode) {
    case CopyMode::Cell:
      if (col < cells.size()) out = cells[col];
      break;
    case CopyMode::Row:
      for (const auto& c : cells) out += c + u"\t";
      break;
    case CopyMode::Column:
      // Covers every row, the total too; a row too short for the column gives an empty line.
      for (const auto& r : rows) out += (col < r.size() ? r[col] : std::u16string()) + u"\r\n";
      break;
  }
  return out;
}

std::string ReportTable::exportText(const std::u16string& title, const std::u16string& subtitle) const {
  std::u16string text;
  text += title + u"\r\n";
  text += subtitle + u"\r\n\r\n";
  for (const auto& c : columns) text += c.header + u"\t";
  text += u"\r\n";
  for (const auto& r : rows) {
    for (std::u16string cell : r) {
      for (auto& ch : cell)
        if (ch < 0x20) ch = u' ';
      text += cell + u"\t";
    }
    text += u"\r\n";
  }
  // FF FE is the UTF-16LE byte-order mark.
  return std::string("\xFF\xFE", 2) + util::utf16leBytes(text);
}

std::string writeTextExport(const ReportTable& table, const std::string& path, const std::u16string& title,
                            const std::u16string& subtitle) {
  // trunc replaces an existing file without asking.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return "文件创建失败。";
  const std::string bytes = table.exportText(title, subtitle);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // The stream is checked after close, so a failed write or flush also reports failure.
  return out ? "文件已经保存。" : "文件创建失败。";
}

print::ListExport listExportOf(const ReportTable& table, const std::u16string& title, const std::u16string& subtitle) {
  print::ListExport list;
  list.title = title;
  list.subtitle = subtitle;
  for (const ReportColumn& c : table.columns) list.columns.push_back({c.header, c.widthPx, c.numeric});
  list.rows = table.rows;
  return list;
}

std::string writeWorkbookExport(const ReportTable& table, const print::WorkbookFactory& factory, const std::string& path,
                                const std::u16string& title, const std::u16string& subtitle, bool confirmOverwrite) {
  return print::writeListWorkbook(factory, path, listExportOf(table, title, subtitle), confirmOverwrite);
}

std::u16string removeQuestion(const ReportTable& table, int row) {
  std::u16string first;
  if (row >= 0 && static_cast<std::size_t>(row) < table.rows.size() && !table.rows[static_cast<std::size_t>(row)].empty())
    first = table.rows[static_cast<std::size_t>(row)][0];
  // Out of range, the row's first cell is empty and the question shows "()".
  return u"移去所选列表项(" + first + u")，请确认！";
}

}  // namespace orvane::app
