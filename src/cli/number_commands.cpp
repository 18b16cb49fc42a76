// Waybill numbers from the command line: number KIND draws one as the entry form would,
// number config lists what emskind.txt configures, number tidy completes the placeholders
// of the stored consignments.
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "cli/command.h"
#include "cli/output.h"
#include "cli/session_support.h"
#include "entry/number_config.h"
#include "entry/numbers.h"
#include "platform/paths.h"
#include "server/base_data.h"
#include "store/settings.h"
#include "store/tables.h"
#include "util/encoding.h"
#include "util/utf.h"

namespace orvane::cli {
namespace {

// GBK to UTF-8 by way of UTF-16, and gbkOf the other way, for command-line text.
std::string utf8(std::string_view gbk) { return util::utf16ToUtf8(util::gbkToUtf16(gbk)); }
std::string gbkOf(std::string_view utf8Text) { return util::utf16ToGbk(util::utf8ToUtf16(utf8Text)); }

// The home's consignment table: read-only when only its last identifier is needed.
bool openShipments(const Context& context, store::Tables& tables, bool writable) {
  // The table lives at HOME/DATA/ plus the table's file name.
  const std::string data = context.home() + "/DATA/";
  const std::string path = data + store::ShipmentTable::kFileName;
  bool ok = true;
  // When writable, the DATA directory is created and the table opened, with any result of 0 or
  // more accepted. When read-only, a missing file counts as success and leaves the table unopened.
  if (writable) {
    ok = platform::makeDirectories(data) && tables.shipments.openTable(path) >= 0;
  } else {
    std::error_code ec;
    if (std::filesystem::exists(path, ec))
      ok = tables.shipments.openReadOnly(path, store::ShipmentTable::kRecordLength) == 1;
  }
  if (!ok) context.err << tables.shipments.errorText() << "\n";
  tables.lock.set();
  return ok;
}

struct NumberDraw final : Command {
  // Kept so addNumberCommands can hang config and tidy under `number`.
  CLI::App* app = nullptr;
  std::string kind;
  std::int32_t serial = 0;
  bool local = false;
  std::string account;

  void declare(CLI::App& c) override {
    app = &c;
    c.add_option("KIND", kind, "the express kind (name or code)");
    c.add_option("--serial", serial, "the record's identifier (default: the next one of the table)")
        ->check(CLI::NonNegativeNumber);
    c.add_flag("--local", local, "a workstation number, no server request");
    c.add_option("--account", account, "log in first, so that the server's series are asked")->type_name("ACCOUNT");
  }

  int run(Context& context) override {
    // KIND is optional for the parser so that config and tidy can be subcommands. A bare `number`
    // is a command-line error.
    if (kind.empty()) {
      context.err << "orvane-cli number: give KIND, or config, or tidy\n";
      return kWrongLine;
    }
    store::AppSettings settings;
    settings.load(context.home());
    server::BaseDataStore baseData;
    store::Tables tables;
    // Drawing only reads the table, for its last identifier, so it opens read-only.
    if (!openShipments(context, tables, false)) return kFailure;
    Numbering n(settings, baseData, &tables);
    n.load(context.home());
    // The login happens only with --account; without it no server series can be asked.
    if (!account.empty() && !n.login(context, account)) return kFailure;
    const std::string kindText = gbkOf(kind);
    // A text that names no kind gets the workstation number.
    auto data = baseData.current();
    // A kind is known when its text matches a kind's code or the name of an offered kind. The
    // server is asked only for a known kind and only without --local.
    bool known = data->kindByCode(kindText) != nullptr;
    for (std::size_t i : data->offeredKinds()) known = known || data->kinds()[i].name == kindText;
    const std::optional<entry::DrawnNumber> d = n.numbers.newWaybillNumber(kindText, serial, !local && known);
    if (!d) {
      context.err << "no number\n";
      return kFailure;
    }
    std::ostream& out = context.out;
    writeRow(out, {"number", utf8(d->number)});
    writeRow(out, {"source", d->fromServer ? "server" : "workstation"});
    writeRow(out, {"segment", std::to_string(d->segmentId)});
    writeRow(out, {"CRESERVE", utf8(d->fill.creserve)});
    static const char* const kBy[] = {"BY1", "BY2", "BY3", "BY4", "BY5"};
    // The five BY fields follow CRESERVE, one line each.
    for (std::size_t i = 0; i < 5; ++i) writeRow(out, {kBy[i], utf8(d->fill.by[i])});
    return kSuccess;
  }
};

struct NumberConfigList final : Command {
  void declare(CLI::App&) override {}

  int run(Context& context) override {
    store::AppSettings settings;
    settings.load(context.home());
    entry::NumberConfig config;
    // A missing or oversized file only warns. The defaults are still listed and the exit status
    // stays success.
    if (!entry::readNumberConfig(context.home(), config))
      context.err << "no emskind.txt of 8192 bytes or less in " << context.home() << ": the defaults\n";
    // The settings are applied over what the file configured before the lines are described.
    entry::applyNumberSettings(config, settings);
    for (const entry::ConfigLine& line : entry::describeNumberConfig(config, settings))
      writeRow(context.out, {line.section, utf8(line.key), utf8(line.value)});
    return kSuccess;
  }
};

struct NumberTidy final : Command {
  std::string account;

  void declare(CLI::App& c) override {
    c.add_option("--account", account, "the account to log in with (default: the last account of this home)")
        ->type_name("ACCOUNT");
  }

  int run(Context& context) override {
    // Without --account the home's last account is used; with neither, the exit status is
    // kWrongLine.
    if (account.empty()) account = utf8(server::readLastAccount(context.home()));
    if (account.empty()) {
      context.err << "orvane-cli number tidy: no account: give --account ACCOUNT (this home has no last account)\n";
      return kWrongLine;
    }
    store::AppSettings settings;
    settings.load(context.home());
    server::BaseDataStore baseData;
    store::Tables tables;
    // Tidying rewrites consignments, so the table opens writable and the DATA directory is created
    // if absent.
    if (!openShipments(context, tables, true)) return kFailure;
    Numbering n(settings, baseData, &tables);
    n.load(context.home());
    if (!n.login(context, account)) return kFailure;
    entry::NumIndex index;
    const std::vector<std::int32_t> ids = entry::placeholderRecords(tables);
    ProgressLine progress(context.err, context.errIsTerminal);
    // The callback advances the progress line on standard error, so standard output keeps only the
    // result rows.
    const entry::TidyResult r = entry::tidyNumbers(
        tables, index, n.numbers, ids, nullptr,
        [&](const entry::TidyProgress& p, const entry::TidyRow&) { progress.step("tidy", p.processed, p.total); });
    progress.finish();
    for (const entry::TidyRow& row : r.rows)
      writeRow(context.out, {std::to_string(row.id), utf8(row.oldNum), utf8(row.newNum)});
    // Rows are printed first, but a failed write of the data file still makes the exit status
    // kFailure.
    if (r.notWritten) {
      context.err << "预录业务数据文件写入失败!\n";
      return kFailure;
    }
    // Success needs every processed record to have been completed.
    return r.progress.completed == r.progress.processed ? kSuccess : kFailure;
  }
};

}  // namespace

void addNumberCommands(Commands& commands) {
  // `number` itself is the draw command; config and tidy become its subcommands through its stored
  // app.
  NumberDraw& draw = commands.add<NumberDraw>(
      "number",
      "waybill numbers: number KIND, number config, number tidy\n"
      "number KIND draws a number for an express kind as the entry form does: from the kind's server series\n"
      "when logged in (--account; password from ORVANE_PASSWORD or asked), else a workstation number (date\n"
      "code, serial, program number, customer code or XXXXX). Prints number, source (server|workstation),\n"
      "segment, CRESERVE and BY1-BY5 as TAB lines. A kind the reference data does not know gets a\n"
      "workstation number with segment -1.");
  commands.add<NumberConfigList>(*draw.app, "config",
                                 "what emskind.txt configures\n"
                                 "Prints section<TAB>key<TAB>value lines: segment, transfer, order, onetomany,\n"
                                 "virtual, fill, postal and setting.");
  commands.add<NumberTidy>(*draw.app, "tidy",
                           "complete the placeholders of the stored consignments\n"
                           "Logs in (the last account of this home unless --account) and completes every waybill\n"
                           "number holding XXXXX, from the kind's series or with the customer code. Prints\n"
                           "id<TAB>old<TAB>new per record; progress on standard error.");
}

}  // namespace orvane::cli
