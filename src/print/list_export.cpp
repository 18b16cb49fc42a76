/*
 * Writes spreadsheets from in-memory lists through a workbook made by the injected factory.
 * writeListWorkbook lays out a title, a subtitle, column headers and data rows, and
 * writeImportHeaderWorkbook writes one row of import column titles. Each write is chained through
 * `ok`, so the first failing call stops all later writes and the save. The workbook's lastError()
 * then becomes the returned message. listCellText shapes each data cell before it is written.
 */
#include "print/list_export.h"

#include "entry/import_header.h"
#include "util/utf.h"

namespace orvane::print {

namespace {

// Row 3 is never written, so it stays blank between the subtitle and the header row.
constexpr int kTitleRow = 1;
constexpr int kSubtitleRow = 2;
constexpr int kHeaderRow = 4;
constexpr int kFirstDataRow = 5;
constexpr int kTitleFirstColumn = 2;  // B
constexpr int kTitleLastColumn = 9;   // I

std::string utf8(std::u16string_view text) { return util::utf16ToUtf8(text); }

}  // namespace

// The cut counts UTF-16 units and is made before the UTF-8 conversion, so the result can exceed
// 255 bytes. For example, a 300-unit cell whose unit 254 is a high surrogate is cut to 254 units,
// so the pair is never split.
std::string listCellText(const std::u16string& cell, bool rightAligned) {
  std::u16string_view text = cell;
  if (text.size() > kListCellMaxChars) {
    std::size_t cut = kListCellMaxChars;
    // Never half of a surrogate pair.
    if (text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;
    text = text.substr(0, cut);
  }
  std::string out = utf8(text);
  // Only the first byte is checked, and only in text columns. "0123" becomes "'0123" and "'x"
  // becomes "''x", while right-aligned cells and empty cells are left unchanged.
  if (!rightAligned && !out.empty() && ((out[0] >= '0' && out[0] <= '9') || out[0] == '=' || out[0] == '\''))
    out.insert(out.begin(), '\'');
  return out;
}

std::string writeListWorkbook(const WorkbookFactory& factory, const std::string& path, const ListExport& list,
                              bool confirmOverwrite) {
  // A null factory and a factory that returns null both give the office-unavailable message, and
  // no file is created.
  std::unique_ptr<SpreadsheetWorkbook> workbook = factory ? factory() : nullptr;
  if (!workbook) return kOfficeUnavailableText;
  workbook->setConfirmOverwrite(confirmOverwrite);
  if (!workbook->createNew(kListSheetName, path, "", false)) return workbook->lastError();
  // A failed write leaves its reason and stops the export: a workbook missing cells is not
  // reported as saved.
  bool ok = workbook->writeCell(kTitleRow, kTitleFirstColumn, utf8(list.title)) &&
            workbook->mergeCells(kTitleRow, kTitleFirstColumn, kTitleRow, kTitleLastColumn) &&
            workbook->writeCell(kSubtitleRow, kTitleFirstColumn, "(" + utf8(list.subtitle) + ")") &&
            workbook->mergeCells(kSubtitleRow, kTitleFirstColumn, kSubtitleRow, kTitleLastColumn);
  // Columns are numbered from 1 (A). Headers go through writeText, while data cells go through
  // writeCell with listCellText.
  for (std::size_t i = 0; ok && i < list.columns.size(); ++i) {
    const int column = static_cast<int>(i) + 1;
    ok = workbook->setColumnWidth(column, list.columns[i].widthPx) &&
         workbook->writeText(kHeaderRow, column, utf8(list.columns[i].header));
  }
  for (std::size_t r = 0; ok && r < list.rows.size(); ++r) {
    const auto& row = list.rows[r];
    // A row shorter than the column list leaves its trailing cells empty, and cells beyond the
    // column count are dropped.
    for (std::size_t i = 0; ok && i < list.columns.size() && i < row.size(); ++i) {
      ok = workbook->writeCell(kFirstDataRow + static_cast<int>(r), static_cast<int>(i) + 1,
                               listCellText(row[i], list.columns[i].rightAligned));
    }
  }
  // saveAndClose runs only when every write succeeded.
  if (!ok || !workbook->saveAndClose()) return workbook->lastError();
  return kExportSavedText;
}

bool writeImportHeaderWorkbook(const WorkbookFactory& factory, const std::string& path, std::string& message) {
  std::unique_ptr<SpreadsheetWorkbook> workbook = factory ? factory() : nullptr;
  if (!workbook) {
    message = kOfficeUnavailableText;
    return false;
  }
  bool ok = workbook->createNew(utf8(entry::kHeaderSheetName), path, "", false);
  int column = 1;
  for (const entry::ImportColumn& c : entry::headerExportColumns()) {
    // After the first failure, the remaining columns are not attempted.
    if (!ok) break;
    ok = workbook->setColumnWidth(column, c.width) && workbook->writeText(1, column, utf8(c.name));
    ++column;
  }
  if (!ok || !workbook->saveAndClose()) {
    message = workbook->lastError();
    return false;
  }
  // The path is converted to UTF-16 for the message builder, and the result is converted back.
  message = utf8(entry::headerSavedMessage(util::utf8ToUtf16(path)));
  return true;
}

}  // namespace orvane::print
