// Checkpoint scans from the command line: scans add, scans list, scans delete. They work on the
// scan form's own model with the home's scan table, so a scan is checked and stored exactly as
// the window would do it, and a refusal carries the text the window would show.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/output.h"
#include "cli/session_support.h"
#include "platform/paths.h"
#include "records/checkpoint_form.h"
#include "server/session.h"
#include "store/settings.h"
#include "store/tables.h"
#include "util/encoding.h"
#include "util/numbers.h"
#include "util/utf.h"

namespace orvane::cli {
namespace {

using records::ScanBox;

// Shorthands for the UTF-16 and UTF-8 conversions that every message and field passes through.
std::string utf8(std::u16string_view text) { return util::utf16ToUtf8(text); }
std::u16string wide(std::string_view utf8Text) { return util::utf8ToUtf16(utf8Text); }

// One line of tab-separated fields; a tab, CR or LF inside a field becomes a space.
void writeFields(std::ostream& out, const std::vector<std::string>& fields) {
  // Fields are joined by tabs, and embedded control characters become spaces, so one record stays
  // one line with a fixed field count. For example, "a\tb" is printed as "a b".
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out << '\t';
    for (char c : fields[i]) out << (c == '\t' || c == '\r' || c == '\n' ? ' ' : c);
  }
  out << '\n';
}

// Opens the scan table of the home: for writing (created when absent), or read-only when it
// exists (a missing table is an empty one).
bool openChecks(const Context& context, store::Tables& tables, bool writable) {
  // The table sits at home/DATA/ under the table's own file name.
  const std::string data = context.home() + "/DATA/";
  const std::string path = data + store::CheckpointTable::kFileName;
  bool ok = true;
  if (writable) {
    if (!platform::makeDirectories(data)) {
      context.err << "创建数据目录失败!\n";
      return false;
    }
    // Writing needs the DATA directory first. openTable reports failure with a negative result.
    ok = tables.checks.openTable(path) >= 0;
  } else {
    std::error_code ec;
    // The error_code overload makes exists return false instead of throwing, so a path that cannot
    // be checked is treated like a missing table.
    if (std::filesystem::exists(path, ec))
      ok = tables.checks.openReadOnly(path, store::CheckpointTable::kRecordLength) == 1;
  }
  if (!ok) {
    context.err << tables.checks.errorText() << "\n";
    return false;
  }
  // Runs in both modes, including read-only when no file was opened.
  tables.lock.set();
  return true;
}

// A pick by index or by its name.
std::optional<int> pick(std::string_view text, std::span<const std::u16string_view> names) {
  // A number in range is always taken as an index. Other text is matched against the names
  // exactly, so "7" with five names falls through to the name search and, failing that, gives
  // nullopt.
  if (auto n = util::parseInteger(text); n && *n >= 0 && *n < static_cast<long long>(names.size()))
    return static_cast<int>(*n);
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == wide(text)) return static_cast<int>(i);
  return std::nullopt;
}

std::string choices(std::span<const std::u16string_view> names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + utf8(names[i]);
  // Example: names A, B and C give "A, B, C (or 0-2)".
  return out + " (or 0-" + std::to_string(names.size() - 1) + ")";
}

std::vector<std::u16string_view> kindNames() {
  std::vector<std::u16string_view> names;
  // One name for each of the kScanKindCount kinds, in code order, so a kind's position in the list
  // is its code.
  for (int k = 0; k < records::kScanKindCount; ++k) names.push_back(store::nameOf(store::NameTable::ScanKind, k));
  return names;
}

struct Assignment {
  std::string name;
  std::string text;  // UTF-8
};

// Fills the form as a clerk would: the kind first (it sets the next station and empties the
// courier), then the choices, then the boxes. Returns why not, or nothing.
std::optional<std::string> fill(records::CheckpointForm& form, const std::vector<Assignment>& fields) {
  // Maps each field name to its form box. The courierOrSigner field fills the Courier box.
  static const std::pair<const char*, ScanBox> kBoxes[] = {
      {"num", ScanBox::Num},           {"nextStation", ScanBox::NextStation}, {"bizDate", ScanBox::BizDate},
      {"placeCn", ScanBox::PlaceCn},   {"messageCn", ScanBox::MessageCn},     {"placeEn", ScanBox::PlaceEn},
      {"messageEn", ScanBox::MessageEn}, {"courierOrSigner", ScanBox::Courier},
  };
  const std::vector<std::u16string_view> kinds = kindNames();
  // All kind pairs are applied before any other field, whatever their place on the line, so later
  // checks see the final kind. Several kinds apply in order, the last one wins, and the first bad
  // kind stops everything.
  for (const Assignment& a : fields) {
    if (a.name != "kind") continue;
    auto k = pick(a.text, kinds);
    if (!k) return "kind: not one of " + choices(kinds) + ": " + a.text;
    form.selectKind(*k);
  }
  records::ScanValues& v = form.values();
  for (const Assignment& a : fields) {
    if (a.name == "kind") continue;
    if (a.name == "language") {
      auto l = pick(a.text, records::scanLanguageNames());
      if (!l) return "language: not one of " + choices(records::scanLanguageNames()) + ": " + a.text;
      v.language = *l;
    } else if (a.name == "position") {
      // "after" or the kAfterFlight number sets after; "before" or any other integer sets before.
      // So "7" counts as before.
      if (a.text == "after" || a.text == std::to_string(records::kAfterFlight)) {
        v.afterFlight = true;
      } else if (a.text == "before" || util::parseInteger(a.text)) {
        v.afterFlight = false;
      } else {
        return "position: after (51) or before (1), not " + a.text;
      }
    } else if (a.name == "exceptionCode") {
      // Kinds have already been applied, so "exceptionCode=5 kind=4" works in either order.
      if (v.kind != records::kException) return std::string("exceptionCode: only an exception (kind 4) has one");
      const auto names = records::exceptionNames();
      const auto code = util::parseInteger(a.text);
      int index = -1;
      // Code 0 maps to index 0. Codes from 4 up to names.size()+2 map to code-3, so with eight
      // names, 4..10 become 1..7. Codes 1 to 3 are rejected as numbers and then tried as names.
      if (code && (*code == 0 || (*code >= 4 && *code < 3 + static_cast<long long>(names.size()))))
        index = *code == 0 ? 0 : static_cast<int>(*code - 3);
      for (std::size_t i = 0; index < 0 && i < names.size(); ++i)
        if (names[i] == wide(a.text)) index = static_cast<int>(i);
      if (index < 0) {
        std::string named;
        // The list of accepted names in the refusal starts at index 1, the same names that codes 4
        // and up select.
        for (std::size_t i = 1; i < names.size(); ++i) named += (i > 1 ? ", " : "") + utf8(names[i]);
        return "exceptionCode: 0, 4-10 or one of " + named + ": " + a.text;
      }
      v.exception = index;
    } else if (a.name == "id" || a.name == "signTime") {
      return a.name + " is not typed: " + (a.name == "id" ? "the table gives it" : "it comes from bizDate");
    } else {
      const auto* box = std::find_if(std::begin(kBoxes), std::end(kBoxes), [&](const auto& b) { return a.name == b.first; });
      if (box == std::end(kBoxes)) return "unknown field " + a.name;
      // These are the form's own rules, checked against the kind applied above and not against the
      // command line.
      if (box->second == ScanBox::NextStation && !form.nextStationEditable())
        return std::string("nextStation: only departures and exceptions take one (the others the station's code)");
      if (box->second == ScanBox::Courier && form.courierLocked())
        return std::string("courierOrSigner: only deliveries and signatures take one");
      // The text is written through the form, as if typed into that box.
      form.setText(box->second, wide(a.text));
    }
  }
  return std::nullopt;
}

// ---- Commands ----------------------------------------------------------------------------

struct ScansAdd final : Command {
  std::vector<std::string> assignments;
  std::string account;
  bool stationDefaults = false;

  void declare(CLI::App& c) override {
    c.add_option("FIELD=VALUE", assignments, "a field as dump reccheck names it")->required();
    c.add_option("--account", account, "log in first: the station's code is the next station of arrivals")
        ->type_name("ACCOUNT");
    c.add_flag("--station-defaults", stationDefaults,
               "places and messages from the login's station defaults first, as [默认运转信息] fills them");
  }

  int run(Context& context) override {
    std::vector<Assignment> fields;
    for (const std::string& a : assignments) {
      const std::size_t eq = a.find('=');
      // Also rejects an empty field name such as "=x".
      if (eq == std::string::npos || eq == 0) {
        context.err << "orvane-cli scans add: FIELD=VALUE expected, not " << a << "\n";
        return kWrongLine;
      }
      fields.push_back({a.substr(0, eq), a.substr(eq + 1)});
    }
    store::Tables tables;
    // The table is opened for writing before any login, so it is created even when the scan is
    // later refused.
    if (!openChecks(context, tables, true)) return kFailure;
    store::AppSettings settings;
    settings.load(context.home());
    server::GatewayConfig gateway;
    server::SessionStore session;
    // Without --account, the session stays empty and no login is attempted.
    if (!account.empty() && !loginFor(context, account, settings, gateway, session)) return kFailure;

    records::CheckpointForm form(records::CheckpointContext{tables, session, {}});
    if (stationDefaults) {
      // Station defaults are filled before the fields are applied, so fields given on the line
      // override them.
      if (const records::ScanUpdate u = form.fillStationDefaults(); !u.ok()) {
        context.err << utf8(u.error->text) << "\n";
        return kFailure;
      }
    }
    // A refusal here returns before save, so nothing is stored.
    if (auto why = fill(form, fields)) {
      context.err << *why << "\n";
      return kFailure;
    }
    const records::ScanUpdate update = form.save();
    // The saved line and the error are checked independently. A save that reports both prints the
    // line and still exits 1. The number is stored as GBK and converted for printing.
    if (update.savedScan)
      writeFields(context.out, {"saved", std::to_string(update.savedScan->id),
                                utf8(util::gbkToUtf16(store::getText(update.savedScan->num)))});
    if (update.error) {
      context.err << utf8(update.error->text) << "\n";
      return kFailure;
    }
    return kSuccess;
  }
};

struct ScansList final : Command {
  void declare(CLI::App&) override {}

  int run(Context& context) override {
    store::Tables tables;
    // Opened read-only. A missing table lists just the header line.
    if (!openChecks(context, tables, false)) return kFailure;
    records::CheckpointList list;
    list.load(tables);
    std::vector<std::string> header{"ID"};
    // The header has ID followed by the titles of the page's columns, in the same order as each
    // row's cells.
    for (const app::ReportColumn& c : records::scanColumns()) header.push_back(utf8(c.header));
    writeFields(context.out, header);
    for (const records::CheckpointList::Row& row : list.rows()) {
      std::vector<std::string> fields{std::to_string(row.id)};
      for (const std::u16string& cell : row.cells) fields.push_back(utf8(cell));
      writeFields(context.out, fields);
    }
    return kSuccess;
  }
};

struct ScansDelete final : Command {
  std::int32_t id = 0;

  void declare(CLI::App& c) override {
    // CLI11 refuses zero and negative identifiers before run is called.
    c.add_option("ID", id, "the scan's identifier")->required()->check(CLI::PositiveNumber);
  }

  int run(Context& context) override {
    store::Tables tables;
    if (!openChecks(context, tables, true)) return kFailure;
    server::SessionStore session;
    records::CheckpointForm form(records::CheckpointContext{tables, session, {}});
    records::ScanUpdate update = form.loadScan(id);
    // The delete runs only when the load succeeded, so an unknown ID reports the load's error and
    // deletes nothing.
    if (update.ok()) update = form.deleteShown();
    // The deleted line is printed whenever an ID was removed, even if an error is reported as
    // well.
    if (update.removedId) writeFields(context.out, {"deleted", std::to_string(*update.removedId)});
    if (update.error) {
      context.err << utf8(update.error->text) << "\n";
      return kFailure;
    }
    return kSuccess;
  }
};

}  // namespace

// Creates the "scans" group and registers the add, list and delete subcommands.
void addScanCommands(Commands& commands) {
  CLI::App& group = commands.group("scans",
                                   "checkpoint scans waiting to be sent: add, list, delete\n"
                                   "add: record a scan as the scan form does; list: the scans as the page lists them;\n"
                                   "delete: remove one.");
  commands.add<ScansAdd>(
      group, "add",
      "record a scan as the scan form does\n"
      "Starts from a new scan of the form (kind 到站, language 中文, the current time), takes FIELD=VALUE with the\n"
      "field names of 'dump reccheck': kind and language by index or name, position after (51) or before,\n"
      "exceptionCode 4-10 or its name (kind 异常 only), nextStation (kinds 出站 and 异常), courierOrSigner\n"
      "(kinds 派送 and 签收), num, bizDate, placeCn, messageCn, placeEn, messageEn; then saves with the form's\n"
      "checks. --account logs in first (password from ORVANE_PASSWORD): arrivals, deliveries and signatures\n"
      "take the station's code, and --station-defaults fills places and messages from the station's defaults\n"
      "before the fields given. Prints saved<TAB>ID<TAB>NUM; a refused scan ends with the form's message and\n"
      "exit status 1.");
  commands.add<ScansList>(group, "list",
                          "the scans as the page lists them\n"
                          "A header line, then one line per stored scan in table order: its ID, then the page's\n"
                          "eighteen columns.");
  commands.add<ScansDelete>(group, "delete",
                            "delete a scan\n"
                            "Removes scan ID; prints deleted<TAB>ID.");
}

}  // namespace orvane::cli
