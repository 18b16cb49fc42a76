#pragma once
// What a waybill, label or invoice run needs from the rest of the program, and what it prints.
//
// Rules a caller must know:
// - A run takes everything through a PrintContext: the workbook factory, the templates, the
//   reference data snapshot, the settings, the record source, the printer choice and the
//   output sink. Nothing here is a global, so the window and a batch worker each run with
//   their own context (the sink, the run directory and the results are per run).
// - Records are copied out of the tables (under the table lock, by the RecordSource) before a
//   run fills anything; no pointer into a table lives across a run.
// - Every temporary file of a run lives in a directory of its own (PrintRunDirectory); record
//   fields never become parts of a path.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "print/spreadsheet.h"
#include "print/template_definition.h"
#include "store/records.h"

namespace orvane::store {
struct AppSettings;
class GoodsDictionary;
}  // namespace orvane::store
namespace orvane::server {
class BaseData;
}
namespace orvane::print {

class TemplateSet;
class PrintSink;
class PrinterChoice;

// A consignment as a run sees it: the record with its goods lines and pieces.
struct PrintConsignment {
  store::ShipmentRecord record{};
  std::vector<store::GoodsLine> goods;
  std::vector<store::PieceWeight> pieces;
  bool fromServer = false;
};

// What a run prints: a local record by its table identifier, or a record of the company
// server (a server record, or a fetched pre-record) by the server's identifier.
struct PrintSource {
  enum class Origin { Local, Server };
  Origin origin = Origin::Local;
  std::int32_t id = 0;
  static PrintSource local(std::int32_t id) { return {Origin::Local, id}; }
  static PrintSource server(std::int32_t id) { return {Origin::Server, id}; }
  bool fromServer() const { return origin == Origin::Server; }
};

// Where runs get their consignments and where the MARKED flag goes.
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  // The consignment with its goods lines and pieces; nothing (with the reason in `error`)
  // when the local record is gone or the server fetch failed.
  virtual std::optional<PrintConsignment> obtain(const PrintSource& source, std::string& error) = 0;
  // Sets MARKED = 1 on the local record and saves it; false when it cannot be saved.
  virtual bool markPrinted(std::int32_t localId) = 0;
  // Looks a local record up by NUM (byNumber) or NO; its identifier, or nothing.
  virtual std::optional<std::int32_t> findLocal(const std::string& gbkNumber, bool byTransferNumber) = 0;
};

// The postal service's routes of a waybill run. The defaults answer NotMine (a program without
// the postal service), and the run goes on with its template.
enum class RouteResult { NotMine, Printed, Failed };
class PostalRoutes {
 public:
  virtual ~PostalRoutes() = default;
  // A record with POSTED 1: the postal print route of its express kind.
  virtual RouteResult postedRoute(const PrintConsignment&, const std::string& /*folder*/) { return RouteResult::NotMine; }
  // BY5 holds "?xLabel&": the postal label service.
  virtual RouteResult labelService(const PrintConsignment&, const std::string& /*folder*/) { return RouteResult::NotMine; }
  // BY5 is a web address of a PDF label and NO is longer than 5 characters.
  virtual RouteResult pdfLink(const PrintConsignment&, const std::string& /*folder*/) { return RouteResult::NotMine; }
  // True when the postal service is configured (the lists offer its batch labels then).
  virtual bool configured() const { return false; }
  // The labels of several local consignments on one sheet size (0 A4, 1 4x4), printed on the
  // label queue. False with the message to show in `message` ("" when there is none).
  virtual bool batchLabels(const std::vector<store::ShipmentRecord>& /*records*/, int /*paper*/,
                           std::string& message) {
    message.clear();
    return false;
  }
};

// One document a run sent to a printer or kept in a file.
struct PrintedDocument {
  TemplateKind kind = TemplateKind::Waybill;
  std::string number;        // NUM (UTF-8)
  std::string templateName;  // UTF-8
  std::string queue;         // the queue printed on ("" when only saved)
  std::vector<int> jobs;     // scheduler job ids, one per printOut
  int pages = 0;             // pages sent (all repetitions), or saved
  std::string file;          // a kept workbook or PDF ("" when none)
};

// What one run did; `ok` false with the message the clerk is shown in `error` (empty when the
// run ended without a message, as for a record that is gone).
struct PrintRunResult {
  bool ok = false;
  std::string error;
  std::vector<PrintedDocument> documents;  // in the order printed, linked documents included
};

// The services of a run. Pointers are owned elsewhere and outlive the run.
struct PrintContext {
  std::string programDirectory;  // the home, with a trailing '/'
  WorkbookFactory workbooks;
  TemplateSet* templates = nullptr;
  const store::AppSettings* settings = nullptr;
  std::shared_ptr<const server::BaseData> baseData;  // may be null: no destination values
  const store::GoodsDictionary* dictionary = nullptr;  // may be null: names as recorded
  std::string account;  // the logged-in account (GBK); "" when none
  RecordSource* records = nullptr;
  PostalRoutes* postal = nullptr;    // null: every route answers NotMine
  PrinterChoice* printers = nullptr;  // null: the user's default queue for everything
  PrintSink* sink = nullptr;          // null: printOut goes straight to the scheduler
  // Fixes the template of every run of this context (the CLI's --template), else null.
  std::shared_ptr<const TemplateDefinition> fixedTemplate;
  // The clock and random numbers runs use for names (tests fix them); empty: the real ones.
  std::function<std::int64_t()> tickMilliseconds;
};

// A directory of one run for its temporary workbooks and images, created under
// <programDirectory>DATA_TEMP/ with a unique name and removed (with what is left in it) when
// the object goes. Names inside are made by the run (never from record fields).
class PrintRunDirectory {
 public:
  explicit PrintRunDirectory(const std::string& programDirectory);
  ~PrintRunDirectory();
  PrintRunDirectory(const PrintRunDirectory&) = delete;
  PrintRunDirectory& operator=(const PrintRunDirectory&) = delete;
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }  // with a trailing '/'
  // "<path><stem>_<n>.<extension>", n counting up within the run.
  std::string file(const std::string& stem, const std::string& extension);

 private:
  std::string path_;
  int counter_ = 0;
};

// A file name made safe from a record field (NUM for "NUM.xls"): path separators, control
// characters, "..", and characters Windows or the shell refuse become '_'; empty becomes "_".
std::string safeFileName(const std::string& utf8);

}  // namespace orvane::print
