#pragma once
// The address book's workbooks: the contact import read through the spreadsheet layer's native
// readers, and the header template written through the layer's office backend.
#include <string>

#include "print/spreadsheet.h"
#include "store/address_book.h"

namespace orvane::import {

// Imports the first worksheet of `path` (.xls or .xlsx, told apart by content). A workbook the
// layer cannot read ends with the layer's message (End::Unreadable) and writes nothing.
store::ContactImportResult importContactWorkbook(const std::string& path, store::AddressBook& book,
                                                 const store::ContactImportControl& control);

struct HeaderTemplateResult {
  bool ok = false;
  std::string message;  // "文件保存在:\r\n" and the path, or the layer's error
};

// Writes the header template (the first eleven import titles with their widths) as `path`
// through a workbook of `workbooks` (an existing file is replaced without asking when the
// factory's objects have no prompter).
HeaderTemplateResult writeContactHeader(const print::WorkbookFactory& workbooks, const std::string& path);

}  // namespace orvane::import
