#pragma once
// The office backend of the spreadsheet layer, from the office module (liborvane_office.so).
//
// useOfficeModule() installs the backend; the module itself is opened only when the first
// office workbook is made, so a program that never prints or exports never loads LibreOffice,
// and one on a machine without it works on and says "无法启动Excel服务器!..." when it must.
// The module is the file $ORVANE_OFFICE_MODULE names when that is set; else the first found
// beside the running program, in ../lib/orvane or ../<libdir>/orvane from the program's
// folder (a relocated install), at the installed path.
#include <string>

namespace orvane::print {

// Installs the office backend when the module is present (else the layer keeps its office-less
// stand-in). Safe to call more than once, from any thread.
void useOfficeModule();

// The module's path, "" when it is nowhere to be found.
std::string officeModulePath();

// Why the module could not be used, "" while it could (or was not tried yet).
std::string officeModuleProblem();

// The running office's process id, 0 when none runs (or the module is not loaded).
long officeProcessId();

// Ends the office and waits for it (at exit this happens by itself).
void shutdownOffice();

}  // namespace orvane::print
