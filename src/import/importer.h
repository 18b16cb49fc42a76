#pragma once
// Consignment import from a CSV file or a workbook: every data row becomes a new local
// consignment (with goods lines when the row carries several goods), or a refused row with
// its message.
//
// Two passes. Pass 1 reads the file (decoded once; workbooks through the native readers, no
// office process) and checks every row into a pending consignment; no server number is drawn
// and nothing is stored, so a file that stops the import (definition, file, header or a
// column-misaligned line) stores nothing. Pass 2 draws the numbers rows still need and stores
// the consignments in batches of up to kImportBatch through store::storeConsignments, the
// table lock held per batch and released between batches. Duplicate numbers and reference
// numbers count rows earlier in the same file as well as stored consignments (checked again
// under the lock of each batch, since a clerk may save from the form meanwhile). Every loop
// that looks for a unique number is bounded; giving up refuses the row with a message.
//
// Runs on any thread; the result carries the texts the window shows (message box, clipboard).
// Nothing throws.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "entry/fields.h"
#include "entry/numbers.h"
#include "import/import_config.h"
#include "import/import_values.h"
#include "server/base_data.h"
#include "store/records.h"
#include "store/settings.h"
#include "store/tables.h"

namespace orvane::import {

// Consignments stored per batch. Each batch costs a fixed number of durable writes (the goods
// lines, then the consignments, each with its header) and usually a growth of both files, so
// larger batches make the import faster; the table lock is held for one batch (tens of
// milliseconds for 2,000 on a local disk), short enough for the window's refresh between them.
inline constexpr int kImportBatch = 2000;

// The record every row starts from, and the entry form's destination.
struct ImportTemplate {
  store::ShipmentRecord record{};  // DATE today, EMSKIND, sender fields, DEPART, ADDRFROM
  std::string formDestination;     // GBK; the form's destination ("" when none)
};
// The template without a window: DATE today, EMSKIND the first kind of the reference data,
// the sender fields, DEPART and the place of departure from the program settings' defaults
// (as a new record gets them).
ImportTemplate templateFromSettings(const store::AppSettings& settings, const server::BaseData& data,
                                    const entry::LocalDate& today);

// What the import reads and writes.
struct ImportServices {
  std::string home;                        // definition files are found here
  store::Tables& tables;
  entry::NumIndex& numIndex;
  const server::BaseDataStore& baseData;
  const store::AppSettings& settings;
  entry::NumberSource* numbers = nullptr;  // null: rows needing a new number are refused
  std::function<entry::LocalDate()> today;
  std::function<std::string()> now;        // "%Y-%m-%d %H:%M:%S" for dates that default to now
  // The return-address check run on each record before it is stored (may be empty).
  std::function<void(store::ShipmentRecord&)> returnAddressCheck;
};

struct ImportProgress {
  enum class Phase { Reading, Checking, Storing } phase = Phase::Reading;
  int done = 0;    // rows checked (Checking) or consignments stored (Storing)
  int total = 0;   // rows in the file (0 while unknown)
};

struct ImportControl {
  bool dryRun = false;                               // pass 1 only: nothing stored, no number drawn
  const std::atomic<bool>* cancel = nullptr;         // checked between rows and between batches
  std::function<void(const ImportProgress&)> progress;  // on the importing thread
  // After each stored batch, the table lock released: the ids just stored, in order.
  std::function<void(const std::vector<std::int32_t>& ids)> batchStored;
};

struct ImportResult {
  int stored = 0;                        // consignments stored (dry run: that would be stored)
  int refused = 0;                       // rows refused for invalid data (the end message's count)
  // Every refused row's message, in file order, as written but without the line break that
  // the clipboard text puts before (CSV) or after (workbooks) each one.
  std::vector<std::u16string> messages;
  std::vector<std::u16string> warnings;  // CSV values that failed their check: "[name]why" and the line
  std::u16string endMessage;             // what the window shows at the end
  std::u16string clipboard;              // what goes to the clipboard; empty for nothing
  bool stopped = false;                  // ended by a definition, file, header or column error
  bool cancelled = false;
  std::vector<std::int32_t> storedIds;
};

ImportResult importCsv(const std::string& path, const ImportFormat& format, const ImportTemplate& base,
                       const ImportOptions& options, ImportServices& services, const ImportControl& control);
ImportResult importSpreadsheet(const std::string& path, const ImportFormat& format, const ImportTemplate& base,
                               const ImportOptions& options, ImportServices& services,
                               const ImportControl& control);
// The import of the format's kind: workbook, CSV or the marketplace's order export
// (importMarketplaceExport, which needs no definition file).
ImportResult runImport(const std::string& path, const ImportFormat& format, const ImportTemplate& base,
                       const ImportOptions& options, ImportServices& services, const ImportControl& control);

}  // namespace orvane::import
