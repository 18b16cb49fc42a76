// The list of local pre-records from the command line: prerecords list shows the rows of page
// 0 with their check words; delete, mark, unmark, kind and change are the list's batch
// operations on the records given by --ids or on every listed record (--all); check is the
// field check for characters lost in conversion. They run on the same core as the window's
// list, so a record is changed exactly as the window would change it.
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/output.h"
#include "cli/session_support.h"
#include "platform/paths.h"
#include "records/batch_ops.h"
#include "records/pre_record_list.h"
#include "server/base_data.h"
#include "store/batch_store.h"
#include "store/settings.h"
#include "store/tables.h"
#include "util/encoding.h"
#include "util/numbers.h"
#include "util/utf.h"

namespace orvane::cli {
namespace {

using records::BatchOutcome;
using Ids = std::vector<std::int32_t>;

// Turns the list's UTF-16 text into UTF-8 for printing.
std::string utf8(std::u16string_view text) { return util::utf16ToUtf8(text); }

// The home's consignment tables and reference data (with the kind order of emskind.txt, which
// decides the kinds offered for entry).
struct Home {
  store::Tables tables;
  store::AppSettings settings;
  server::BaseDataStore baseData;
  // Declared after settings, baseData and tables, because it is built from them and members are
  // constructed in declaration order.
  Numbering numbering{settings, baseData, &tables};

  // Writable tables are created when absent; a run that writes nothing opens existing tables
  // read-only (a missing table is an empty one).
  bool open(const Context& context, bool writable) {
    // The home is used as given; the DATA path adds its own slash.
    const std::string home = context.home();
    settings.load(home);
    numbering.load(home);
    const std::string data = home + "/DATA/";
    // Only a writing run creates DATA. A reading run on a fresh home reads no tables.
    if (writable && !platform::makeDirectories(data)) {
      context.err << "创建数据目录失败!\n";
      return false;
    }
    // Opens one table from its type's file name. A writing open counts as success when the result
    // is not negative. A read-only open must return exactly 1, and a missing file is skipped, so
    // the table stays empty.
    auto openOne = [&](auto& table) {
      using Table = std::remove_reference_t<decltype(table)>;
      const std::string path = data + Table::kFileName;
      bool ok = true;
      if (writable) {
        ok = table.openTable(path) >= 0;
      } else {
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) ok = table.openReadOnly(path, Table::kRecordLength) == 1;
      }
      if (!ok) context.err << table.errorText() << "\n";
      return ok;
    };
    // The tables open in order: shipments, goods, then pieces. The first failure stops the rest,
    // and its error text has already been printed.
    if (!openOne(tables.shipments) || !openOne(tables.goods) || !openOne(tables.pieces)) return false;
    // The repairs of a killed writer go before anything is written.
    if (writable) {
      // The three repairs run in this order, and only for a writing run. A reading run sees the
      // tables as they were left.
      store::removeOrphanChildren(tables);
      store::finishChildReplacements(tables);
      store::removeChildrenOfRemoved(tables);
    }
    // The lock is set only after every table is open and repaired. The commands take it afterward
    // through EventGuard.
    tables.lock.set();
    return true;
  }

  std::vector<std::string> offeredKinds() { return records::offeredKindNames(*baseData.current()); }
};

// --ids N,N or --all: the records a command works on.
struct Selection {
  Ids ids;
  bool all = false;

  // --ids takes a comma-separated list of positive numbers, and --all cannot be combined with it.
  void declare(CLI::App& c) {
    CLI::Option* list = c.add_option("--ids", ids, "the records' identifiers")
                            ->delimiter(',')
                            ->type_name("N,N")
                            ->check(CLI::PositiveNumber);
    c.add_flag("--all", all, "every record of the list")->excludes(list);
  }

  // The ids given, or every listed record; nullopt (after saying so) when neither was given.
  std::optional<Ids> resolve(Context& context, const std::string& command, Home& home) const {
    // With neither option given, resolve returns nullopt, and each caller turns that into
    // kWrongLine.
    if (!all && ids.empty()) {
      context.err << "orvane-cli prerecords " << command << ": give --ids N,N or --all\n";
      return std::nullopt;
    }
    if (!all) return ids;
    // --all lists the records with a default list: no offered kinds and no mark filter are set,
    // unlike in list.
    records::PreRecordList list(home.tables);
    list.fill();
    return list.ids();
  }
};

// What a batch did: one line per changed record, the missing ones and any error on standard
// error. Success only when every record was there and every write reached the disk.
int report(Context& context, const char* verb, const BatchOutcome& outcome) {
  // Only changed records are printed. A record that was already in the requested state produces no
  // line, yet it still counts as success.
  for (std::int32_t id : outcome.changed) writeRow(context.out, {verb, std::to_string(id)});
  for (std::int32_t id : outcome.missing) context.err << "no record " << id << "\n";
  if (outcome.error) context.err << utf8(outcome.error->text) << "\n";
  return outcome.missing.empty() && !outcome.error ? kSuccess : kFailure;
}

struct List final : Command {
  std::string filter = "all";

  void declare(CLI::App& c) override {
    c.add_option("--filter", filter, "all, marked or unmarked (the boxes 已标记 and 未标记)")
        ->check(CLI::IsMember({"all", "marked", "unmarked"}));
  }

  int run(Context& context) override {
    Home home;
    // Opened read-only, so listing never creates or repairs tables.
    if (!home.open(context, false)) return kFailure;
    records::PreRecordList list(home.tables);
    list.setOfferedKinds(home.offeredKinds());
    list.setFilter(filter == "marked"     ? records::MarkFilter::Marked
                   : filter == "unmarked" ? records::MarkFilter::Unmarked
                                          : records::MarkFilter::All);
    list.fill();
    std::vector<std::string> fields;
    for (const records::ListColumn& c : records::listColumns()) fields.push_back(utf8(c.header));
    // The header comes first, and then one row per listed record with the same columns. writeRow
    // turns any tab or line break inside a cell into a space.
    writeRow(context.out, fields);
    std::vector<std::u16string> cells;
    for (int row = 0; row < list.size(); ++row) {
      list.cells(row, cells);
      fields.clear();
      for (const std::u16string& cell : cells) fields.push_back(utf8(cell));
      writeRow(context.out, fields);
    }
    return kSuccess;
  }
};

struct Delete final : Command {
  Selection selection;
  void declare(CLI::App& c) override { selection.declare(c); }
  int run(Context& context) override {
    Home home;
    if (!home.open(context, true)) return kFailure;
    const std::optional<Ids> ids = selection.resolve(context, "delete", home);
    if (!ids) return kWrongLine;
    // The progress callback redraws one line with done/total. finish ends that line before report
    // writes, so the report starts on a line of its own.
    ProgressLine progress(context.err, context.errIsTerminal);
    const BatchOutcome outcome = records::deleteConsignments(
        home.tables, *ids, [&](int done, int total) { progress.step("delete", done, total); });
    progress.finish();
    return report(context, "deleted", outcome);
  }
};

// One type serves both mark and unmark. kMarked chooses the value written and the words used in
// messages and output.
template <bool kMarked>
struct MarkCommand final : Command {
  Selection selection;
  void declare(CLI::App& c) override { selection.declare(c); }
  int run(Context& context) override {
    Home home;
    if (!home.open(context, true)) return kFailure;
    const std::optional<Ids> ids = selection.resolve(context, kMarked ? "mark" : "unmark", home);
    if (!ids) return kWrongLine;
    return report(context, kMarked ? "marked" : "unmarked", records::setMarked(home.tables, *ids, kMarked));
  }
};

struct Check final : Command {
  Selection selection;
  void declare(CLI::App& c) override { selection.declare(c); }
  int run(Context& context) override {
    Home home;
    if (!home.open(context, false)) return kFailure;
    const std::optional<Ids> ids = selection.resolve(context, "check", home);
    if (!ids) return kWrongLine;
    int missing = 0;
    // The lock is held for the whole loop, because byId returns pointers into the table.
    platform::EventGuard guard(home.tables.lock);
    for (std::int32_t id : *ids) {
      const store::ShipmentRecord* r = home.tables.shipments.byId(id);
      if (!r) {
        context.err << "no record " << id << "\n";
        ++missing;
        continue;
      }
      writeRow(context.out, {std::to_string(id), utf8(records::questionMarkWord(*r))});
    }
    // A missing id is reported but does not stop the loop. The exit status is a failure when any
    // id was missing.
    return missing == 0 ? kSuccess : kFailure;
  }
};

struct Kind final : Command {
  std::string name;
  Selection selection;
  void declare(CLI::App& c) override {
    c.add_option("NAME", name, "an express kind offered for entry (its name or code)")->required();
    selection.declare(c);
  }
  int run(Context& context) override {
    Home home;
    if (!home.open(context, true)) return kFailure;
    const std::optional<Ids> ids = selection.resolve(context, "kind", home);
    if (!ids) return kWrongLine;
    // Only what the window's pick list offers.
    const std::string text = util::utf16ToGbk(util::utf8ToUtf16(name));
    const auto data = home.baseData.current();
    std::optional<std::string> kind;
    for (std::size_t index : data->offeredKinds()) {
      // An offered index outside the kind table is skipped, not treated as an error.
      if (index >= data->kinds().size()) continue;
      const server::ExpressKind& k = data->kinds()[index];
      // The first offered kind that matches by name or by code wins. Its name is what the records
      // get, even when the code matched.
      if (k.name == text || k.code == text) kind = k.name;
      if (kind) break;
    }
    if (!kind) {
      context.err << "no express kind " << name << " is offered for entry\n";
      return kFailure;
    }
    return report(context, "changed", records::setKindName(home.tables, *ids, *kind));
  }
};

struct Change final : Command {
  std::vector<std::string> assignments;
  Selection selection;
  void declare(CLI::App& c) override {
    c.add_option("FIELD=VALUE", assignments, "MARK=, CRESERVE=, DVALUE= (declared value), WEIGHT= (kg)")->required();
    selection.declare(c);
  }
  int run(Context& context) override {
    records::BatchChangeInput input;
    // Every argument is checked before the home is opened, so a bad command line leaves the tables
    // untouched. When a field is given twice, the later value wins.
    for (const std::string& a : assignments) {
      const std::size_t eq = a.find('=');
      const std::string field = a.substr(0, eq);
      const std::u16string value = util::utf8ToUtf16(eq == std::string::npos ? std::string() : a.substr(eq + 1));
      std::optional<std::u16string>* target = field == "MARK"       ? &input.mark
                                              : field == "CRESERVE" ? &input.reserve
                                              : field == "DVALUE"   ? &input.declared
                                              : field == "WEIGHT"   ? &input.weight
                                                                    : nullptr;
      // An argument without '=' is rejected here, even if the part before it happens to be a known
      // field name.
      if (eq == std::string::npos || !target) {
        context.err << "orvane-cli prerecords change: MARK=, CRESERVE=, DVALUE= or WEIGHT= expected, not " << a << "\n";
        return kWrongLine;
      }
      // A number box of the window takes digits only; here a number is asked for outright.
      const bool number = target == &input.declared || target == &input.weight;
      if (number && !util::parseDecimal(value)) {
        context.err << "orvane-cli prerecords change: " << field << ": not a number: " << a.substr(eq + 1) << "\n";
        return kWrongLine;
      }
      *target = value;
    }
    records::BatchChange change;
    // prepareBatchChange can reject the input, and then the tables are never opened. Its error
    // ends the command with kFailure, not kWrongLine.
    if (auto error = records::prepareBatchChange(input, change)) {
      context.err << utf8(error->text) << "\n";
      return kFailure;
    }
    Home home;
    if (!home.open(context, true)) return kFailure;
    const std::optional<Ids> ids = selection.resolve(context, "change", home);
    if (!ids) return kWrongLine;
    ProgressLine progress(context.err, context.errIsTerminal);
    // The change is applied to each resolved id, and progress is drawn the same way as for delete.
    const BatchOutcome outcome = records::applyBatchChange(
        home.tables, *ids, change, [&](int done, int total) { progress.step("change", done, total); });
    progress.finish();
    return report(context, "changed", outcome);
  }
};

}  // namespace

void addPreRecordCommands(Commands& commands) {
  CLI::App& group = commands.group("prerecords",
                                   "the list of local pre-records: list, delete, mark, unmark, check, kind, change\n"
                                   "The consignments waiting for upload as page 0 lists them, and its batch operations.");
  commands.add<List>(group, "list",
                     "the rows of the list with their check words\n"
                     "Prints a header line and one line per record with the list's 38 columns, tab-separated: 序号,\n"
                     "记 (√ when marked), *检查* (目的地空, 类别错误, 整理单号 or √), ... in table order.");
  commands.add<Delete>(group, "delete",
                       "delete records with their goods lines and pieces\n"
                       "Prints deleted<TAB>ID per record removed.");
  commands.add<MarkCommand<true>>(group, "mark", "mark records\nPrints marked<TAB>ID per record that was not marked.");
  commands.add<MarkCommand<false>>(group, "unmark", "clear the mark of records\nPrints unmarked<TAB>ID per record that was marked.");
  commands.add<Check>(group, "check",
                      "find characters lost in conversion\n"
                      "Prints ID<TAB>WORD per record: the word of the first field holding a \"?\" (?类别, ?收姓名, ...)\n"
                      "or ok.");
  commands.add<Kind>(group, "kind",
                     "set the express kind of records\n"
                     "NAME is one of the kinds offered for entry (name or code); prints changed<TAB>ID per record whose\n"
                     "kind changed.");
  commands.add<Change>(group, "change",
                       "change label, reserved text, declared value or weight\n"
                       "FIELD=VALUE: MARK (at most 15 bytes), CRESERVE (at most 30), DVALUE (declared value; below 0.01 it\n"
                       "becomes price x quantity), WEIGHT (kg; records without pieces take it as charge weight too).\n"
                       "Prints changed<TAB>ID per record that changed.");
}

}  // namespace orvane::cli
