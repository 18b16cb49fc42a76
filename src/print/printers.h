#pragma once
// Printers: the queues of the print scheduler, the user's default, and the fixed association
// of print templates with queues (printerset_x1.dat in the home).
//
// A run never changes the user's default (lpoptions): it asks PrinterChoice for the queue of
// its document kind and template and prints there; nothing needs restoring at exit.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "print/template_definition.h"

namespace orvane::print {

// Document kinds of the association file.
enum class DocumentKind { Waybill = 1, Label = 2, Invoice = 3 };
// "渠道面单", "快件标签", "形式发票" (UTF-8).
std::string_view documentKindName(DocumentKind kind);
// The document kind of a template file name by its prefix ("TAB_", "LBL_", "IVC_", exact
// case); nothing for any other name.
std::optional<DocumentKind> documentKindOfFile(std::string_view fileName);
// The document kind of a template kind (the runs know their template by TemplateKind).
DocumentKind documentKindOf(TemplateKind kind);

// The queues the scheduler offers (CUPS destinations, lpoptions instances left out), sorted;
// and the user's default queue ("" when there is none).
std::vector<std::string> installedPrinters();
std::string defaultPrinter();

// One association: (−kind, template name) → queue. UTF-8 texts.
struct PrinterAssociation {
  std::int32_t key = 0;      // −1 waybill, −2 label, −3 invoice
  std::string kindName;      // as shown
  std::string templateName;  // file name without prefix and extension
  std::string printer;       // at most 255 characters
  bool operator==(const PrinterAssociation&) const = default;
};

inline constexpr const char* kPrinterSetFile = "printerset_x1.dat";
inline constexpr std::size_t kPrinterAssociationSize = 612;

// printerset_x1.dat: int32 1, int32 n, n records of 612 bytes (UTF-16LE NUL-terminated in
// fixed slots). Nothing unless the length is exactly 8 + 612 × n with the stored n.
std::optional<std::vector<PrinterAssociation>> parsePrinterSet(std::string_view bytes);
std::string printerSetBytes(const std::vector<PrinterAssociation>& associations);

// The rows of the association dialog: one per DATA_MODEL/<prefix>NAME.xls (".xls" in any case,
// the prefix in exact case) whose definition NAME.TXT (any case) opens, in file name order,
// with the queue of its current association in `printer` ("" when it has none). A name too
// long for the file's template slot is left out (it could never be found again).
std::vector<PrinterAssociation> associationRows(const std::string& home,
                                                const std::vector<PrinterAssociation>& current);
// The association list the dialog's rows make: every row with a queue of 1 to 255 characters.
std::vector<PrinterAssociation> associationsFromRows(const std::vector<PrinterAssociation>& rows);

// The association list of a program run, and the queue of the clerk's own choice for runs
// without an association (the print set-up command). Shared by the window thread and print
// workers (internally locked).
class PrinterChoice {
 public:
  // Reads <home>printerset_x1.dat, keeping (in file order) the entries whose queue is one of
  // `installed`; with fewer than two installed queues nothing is kept.
  void load(const std::string& home, const std::vector<std::string>& installed);
  // Writes the list to <home>printerset_x1.dat (created or truncated). False when it cannot.
  bool save(const std::string& home) const;
  std::vector<PrinterAssociation> associations() const;
  // Stores an association, replacing the one with the same (key, template name).
  void set(PrinterAssociation association);
  // Removes the association of (kind, template name); false when there was none.
  bool clear(DocumentKind kind, const std::string& templateName);
  void replaceAll(std::vector<PrinterAssociation> associations);

  // The queue the clerk picked for runs without an association ("" for the user's default).
  void setOwnQueue(std::string queue);
  std::string ownQueue() const;

  // The queue a run of this kind and template prints on: its association while that queue is
  // still installed, else the own queue, else "" (the user's default at the time).
  // Template names are compared without regard to ASCII case, as template files are found.
  std::string selectPrinterFor(DocumentKind kind, const std::string& templateName) const;
  // The same against a list of installed queues the caller already has.
  std::string selectPrinterFor(DocumentKind kind, const std::string& templateName,
                               const std::vector<std::string>& installed) const;

 private:
  mutable std::mutex mutex_;
  std::vector<PrinterAssociation> list_;
  std::string ownQueue_;
};

}  // namespace orvane::print
