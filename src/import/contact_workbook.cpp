/*
 * Connects the address book's contact import and header template to spreadsheet workbooks.
 * WorkbookRows presents a workbook's used rows and cell texts as the store's ContactRowSource, so
 * importContacts reads any workbook the layer can open. The header template goes the other way:
 * titles and widths are written into row 1 of a new workbook.
 */
#include "import/contact_workbook.h"

#include <memory>

namespace orvane::import {
namespace {

class WorkbookRows final : public store::ContactRowSource {
 public:
  explicit WorkbookRows(print::SpreadsheetWorkbook& workbook) : workbook_(workbook) {}
  int rowCount() override { return workbook_.usedRowCount(); }
  std::string cellText(int row, int column) override { return workbook_.readCellText(row, column); }

 private:
  print::SpreadsheetWorkbook& workbook_;
};

}  // namespace

store::ContactImportResult importContactWorkbook(const std::string& path, store::AddressBook& book,
                                                 const store::ContactImportControl& control) {
  std::unique_ptr<print::SpreadsheetWorkbook> workbook = print::makeNativeWorkbook();
  // A file that cannot be opened ends before importContacts runs, so the book is left unchanged.
  if (!workbook->openExisting(path)) {
    store::ContactImportResult result;
    result.end = store::ContactImportResult::End::Unreadable;
    result.message = workbook->lastError();
    result.caption = store::kContactImportCaption;
    return result;
  }
  WorkbookRows rows(*workbook);
  store::ContactImportResult result = store::importContacts(book, rows, control);
  workbook->close();
  return result;
}

HeaderTemplateResult writeContactHeader(const print::WorkbookFactory& workbooks, const std::string& path) {
  HeaderTemplateResult result;
  std::unique_ptr<print::SpreadsheetWorkbook> workbook = workbooks();
  bool ok = workbook->createNew("", path, "", false);
  // The loop stops at the first failed write. The titles are indexed from 0, while workbook
  // columns start at 1.
  for (int column = 1; ok && column <= store::kHeaderTemplateColumns; ++column) {
    ok = workbook->writeText(1, column, store::kContactTitles[column - 1]) &&
         workbook->setColumnWidth(column, store::kContactTitleWidths[column - 1]);
  }
  // The workbook is saved only if every title and width was written.
  ok = ok && workbook->saveAndClose();
  if (!ok) {
    result.message = workbook->lastError();
    // Closes the workbook after a failed write or save, after its error text has been taken.
    workbook->close();
    return result;
  }
  result.ok = true;
  result.message = "文件保存在:\r\n" + path;
  return result;
}

}  // namespace orvane::import
