// Consignment import from the command line: import formats lists what input_set.txt offers,
// import FILE --format NAME runs the same import the list command "打开Excel文件导入" runs,
// with the home's settings, reference data and tables, and prints what the window would show
// in its message box and on the clipboard.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/output.h"
#include "cli/postal_support.h"
#include "cli/session_support.h"
#include "entry/fields.h"
#include "import/import_config.h"
#include "import/importer.h"
#include "import/marketplace_import.h"
#include "market/json_gateway.h"
#include "market/market_account.h"
#include "market/market_orders.h"
#include "market/order_source.h"
#include "server/base_data.h"
#include "server/login.h"
#include "store/records.h"
#include "store/settings.h"
#include "store/tables.h"
#include "util/encoding.h"
#include "util/numbers.h"
#include "util/utf.h"

namespace orvane::cli {
namespace {

// Importer texts arrive as UTF-16; this converts them to UTF-8 for the streams.
std::string utf8(const std::u16string& text) { return util::utf16ToUtf8(text); }

// A message of the importer as lines: the CR LF its texts start with or hold become line ends,
// empty lines are dropped.
std::vector<std::string> lines(const std::u16string& text) {
  std::vector<std::string> out;
  std::string line;
  for (char c : utf8(text) + "\n") {
    if (c == '\r') continue;
    if (c == '\n') {
      if (!line.empty()) out.push_back(line);
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  return out;
}

// The trailing return covers a value outside the three cases, which a switch on an enum class can
// still receive.
const char* kindWord(import::ImportKind kind) {
  switch (kind) {
    case import::ImportKind::Spreadsheet: return "spreadsheet";
    case import::ImportKind::Csv: return "csv";
    case import::ImportKind::Marketplace: return "marketplace";
  }
  return "?";
}

// localtime_r fills a caller-owned tm instead of shared static storage; tm_year counts from 1900
// and tm_mon from 0, hence the two additions.
entry::LocalDate localToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// A four-digit year gives 19 characters plus the terminator, well within the 32-byte buffer.
std::string localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Ctrl+C stops the import between rows or batches; what was stored stays whole.
std::atomic<bool> gCancel{false};
// The handler writes this flag from signal context, which is only defined for lock-free atomics;
// the build fails on a platform where it is not.
static_assert(std::atomic<bool>::is_always_lock_free);
void onInterrupt(int) { gCancel.store(true); }

// Scoped SIGINT handling: construction clears any earlier cancel and installs onInterrupt,
// destruction puts back the previous handler, so Ctrl+C outside an import keeps its usual effect.
class InterruptGuard {
 public:
  InterruptGuard() {
    gCancel.store(false);
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets slow system calls interrupted by Ctrl+C resume instead of failing with
    // EINTR, so a read or write in progress finishes and the import stops at its next look at
    // gCancel.
    action.sa_flags = SA_RESTART;
    // If installing fails, installed_ stays false and the destructor restores nothing; SIGINT then
    // keeps whatever handler it had.
    installed_ = sigaction(SIGINT, &action, &previous_) == 0;
  }
  ~InterruptGuard() {
    if (installed_) sigaction(SIGINT, &previous_, nullptr);
  }
  // Not copyable, since a copy would restore the saved handler a second time.
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  struct sigaction previous_ {};
  bool installed_ = false;
};

struct ImportFormatsList final : Command {
  void declare(CLI::App&) override {}

  int run(Context& context) override {
    const import::ImportFormats formats = import::loadImportFormats(context.home(), false);
    if (!formats.ok()) {
      for (const std::string& line : lines(formats.message)) context.err << line << "\n";
      return kFailure;
    }
    // Numbers start at 1, the same numbering choose accepts for --format.
    int index = 0;
    for (const import::ImportFormat& f : formats.formats)
      writeRow(context.out, {std::to_string(++index), kindWord(f.kind), std::to_string(f.codePage), utf8(f.extension),
                             utf8(f.displayName), utf8(f.definitionFile)});
    return kSuccess;
  }
};

struct ImportFile final : Command {
  // Filled by declare so that addImportCommands can nest the formats subcommand under this one.
  CLI::App* app = nullptr;
  std::string file;
  std::string format;
  bool marketplaceExport = false;
  std::string kind;
  bool dryRun = false;
  std::string defaultDestination;
  bool requireDestination = false;
  bool uniqueReference = false;
  std::string account;

  void declare(CLI::App& c) override {
    app = &c;
    c.add_option("FILE", file, "the CSV file or workbook to import");
    c.add_option("--format", format, "the import format: its display name or its number in 'import formats'")
        ->type_name("NAME");
    c.add_flag("--marketplace-export", marketplaceExport,
               "the marketplace's order export workbook (the format 速卖通文件; no input_set.txt needed)");
    c.add_option("--kind", kind, "the express kind of consignments whose order names none of ours (name or code)")
        ->type_name("NAME");
    c.add_flag("--dry-run", dryRun, "read and check every row, store nothing, draw no number");
    c.add_option("--default-destination", defaultDestination,
                 "the destination of rows without one (the entry form's destination as the import default)")
        ->type_name("D");
    c.add_flag("--require-destination", requireDestination, "refuse rows without a destination");
    c.add_flag("--unique-reference", uniqueReference, "refuse rows whose 参考号 is stored already or repeated");
    c.add_option("--account", account,
                 "log in first, so that new waybill numbers come from the server's series (else workstation numbers)")
        ->type_name("ACCOUNT");
  }

  // The marketplace export: offered whether or not input_set.txt lists it.
  static const import::ImportFormat& marketplaceFormat() {
    // Built once on first use; choose and run hand out pointers to it, which stay valid for the
    // rest of the program.
    static const import::ImportFormat format{import::ImportKind::Marketplace, import::kDefaultImportCodePage, u"xls",
                                             std::u16string(import::kMarketplaceFormatName), u""};
    return format;
  }

  // The format NAME names: a display name, else a number in the list.
  static const import::ImportFormat* choose(const import::ImportFormats& formats, const std::string& name) {
    const std::u16string wanted = util::utf8ToUtf16(name);
    for (const import::ImportFormat& f : formats.formats)
      if (f.displayName == wanted) return &f;
    if (wanted == import::kMarketplaceFormatName) return &marketplaceFormat();
    const auto n = util::parseInteger(name);
    if (n && *n >= 1 && *n <= static_cast<std::int64_t>(formats.formats.size()))
      return &formats.formats[static_cast<std::size_t>(*n - 1)];
    return nullptr;
  }

  int run(Context& context) override {
    // Exactly one of --format and --marketplace-export must be given: the equality holds when both
    // are missing or both are present.
    if (file.empty() || (format.empty() == !marketplaceExport)) {
      context.err << "orvane-cli import: give FILE --format NAME or FILE --marketplace-export, or formats\n";
      return kWrongLine;
    }
    const std::string home = context.home();
    // Defaults to the built-in marketplace format; it is replaced only when a format of
    // input_set.txt is wanted.
    const import::ImportFormat* chosen = &marketplaceFormat();
    import::ImportFormats formats;  // `chosen` may point into it
    // Naming the marketplace format with --format skips reading input_set.txt, just as
    // --marketplace-export does.
    if (!marketplaceExport && util::utf8ToUtf16(format) != import::kMarketplaceFormatName) {
      formats = import::loadImportFormats(home, false);
      if (!formats.ok()) {
        for (const std::string& line : lines(formats.message)) context.err << line << "\n";
        return kFailure;
      }
      chosen = choose(formats, format);
      if (!chosen) {
        context.err << "orvane-cli import: no import format " << format << " (see orvane-cli import formats)\n";
        return kWrongLine;
      }
    }

    store::AppSettings settings;
    settings.load(home);
    server::BaseDataStore baseData;
    store::Tables tables;
    // A dry run writes nothing: not even the tidying of the tables that a writer does first.
    if (!(dryRun ? openHomeTablesReadOnly(context, tables) : openHomeTables(context, tables))) return kFailure;
    // The tables are passed by address, so numbering works on the same open tables the import
    // stores into.
    Numbering numbering(settings, baseData, &tables);
    numbering.load(home);
    // A dry run never logs in, even with --account, since it draws no numbers; a failed login ends
    // the command before the file is read.
    if (!dryRun && !account.empty() && !numbering.login(context, account)) return kFailure;

    import::ImportTemplate base = import::templateFromSettings(settings, *baseData.current(), localToday());
    if (!kind.empty()) {
      // The entry form's kind: a kind name, or a code standing for its kind.
      const std::string gbk = util::utf16ToGbk(util::utf8ToUtf16(kind));
      const server::BaseData& data = *baseData.current();
      const server::ExpressKind* k = data.kindByName(gbk);
      if (!k) k = data.kindByCode(gbk);
      if (!k) {
        context.err << "orvane-cli import: no express kind " << kind << "\n";
        return kWrongLine;
      }
      // The kind's name, not the typed text, goes into the template, so giving a code stores the
      // matching name.
      store::setText(base.record.EMSKIND, std::string_view(k->name));
    }
    import::ImportOptions options;
    options.destinationRequired = requireDestination;
    options.uniqueReference = uniqueReference;
    // A default destination sets both the form's destination and the template record's DES, and
    // marks the form value as the import default.
    if (!defaultDestination.empty()) {
      base.formDestination = util::utf16ToGbk(util::utf8ToUtf16(defaultDestination));
      store::setText(base.record.DES, base.formDestination);
      options.formDestinationDefault = true;
    }

    // ImportServices takes this number index, the tables, base data, settings and the numbering's
    // numbers, plus the two clock functions for dates and timestamps.
    entry::NumIndex numIndex;
    import::ImportServices services{home,      tables,     numIndex, baseData, settings, &numbering.numbers,
                                    localToday, localNow, {}};
    // China Post consignments get their return address before they are stored (with a login).
    services.returnAddressCheck = postalReturnAddressCheck(home, settings, baseData, numbering.session,
                                                           numbering.gateway, context.err);
    // Lives until run returns, so Ctrl+C only sets gCancel while runImport and the report run.
    InterruptGuard interrupt;
    // Progress goes to standard error and is wired up only when that is a terminal, keeping
    // redirected output free of progress lines.
    ProgressLine progress(context.err, context.errIsTerminal);
    import::ImportControl control;
    control.dryRun = dryRun;
    control.cancel = &gCancel;
    if (context.errIsTerminal)
      control.progress = [&progress](const import::ImportProgress& p) {
        using Phase = import::ImportProgress::Phase;
        // Reading and Checking map to the read and check labels and every other phase to store,
        // each with done out of total.
        progress.step(p.phase == Phase::Reading ? "read" : p.phase == Phase::Checking ? "check" : "store", p.done,
                      p.total);
      };
    const import::ImportResult r = import::runImport(file, *chosen, base, options, services, control);
    // Finished before the report so the last progress line is closed before results are printed.
    progress.finish();
    return report(context, r);
  }

  int report(Context& context, const import::ImportResult& r) const {
    std::ostream& out = context.out;
    // A refused row's message may span several lines; each line becomes its own refused row.
    for (const std::u16string& m : r.messages)
      for (const std::string& line : lines(m)) writeRow(out, {"refused", line});
    for (const std::u16string& w : r.warnings)
      for (const std::string& line : lines(w)) writeRow(out, {"warning", line});
    // A file that stops the import stored nothing: its message is the failure.
    std::ostream& end = r.stopped ? context.err : out;
    for (const std::string& line : lines(r.endMessage)) end << line << "\n";
    // The stored-count sentence is built from r.stored and printed only when the end message does
    // not already contain it, so it appears exactly once.
    const std::u16string count = u"本次导入共成功写入" + util::utf8ToUtf16(std::to_string(r.stored)) + u"条预录单记录。";
    if (r.endMessage.find(count) == std::u16string::npos) out << utf8(count) << "\n";
    if (r.cancelled) context.err << "import stopped (interrupted)\n";
    // The count of a dry run is what an import would store; say plainly that nothing was.
    if (dryRun) context.err << "dry run: nothing was stored\n";
    // Warnings do not spoil success; any refused row, importer message, stop or cancel does, and a
    // dry run follows the same rule.
    const bool whole = !r.stopped && !r.cancelled && r.refused == 0 && r.messages.empty();
    return whole ? kSuccess : kFailure;
  }
};

// The waiting orders of bound marketplace accounts as consignments: the import the account
// dialog's "↓↓执行订单下载↓↓" runs, after a login (the accounts and their tokens are the
// customer's on the company server).
struct MarketImport final : Command {
  // iIDs of the marketplace accounts to import, matched against the accounts the server lists.
  std::vector<std::int32_t> ids;
  std::string from;
  std::string to;
  std::string account;

  void declare(CLI::App& c) override {
    c.add_option("ACCOUNT", ids, "marketplace accounts (their iID, see market accounts)")->required();
    c.add_option("--from", from, "orders created from YYYY-MM-DD [hh:mm:ss]");
    c.add_option("--to", to, "orders created up to YYYY-MM-DD [hh:mm:ss] (default with --from: now)");
    c.add_option("--account", account, "the company login (default: the last account of this home)")
        ->type_name("ACCOUNT");
  }

  int run(Context& context) override {
    const std::string home = context.home();
    store::AppSettings settings;
    settings.load(home);
    server::BaseDataStore baseData;
    store::Tables tables;
    if (!openHomeTables(context, tables)) return kFailure;
    Numbering numbering(settings, baseData, &tables);
    numbering.load(home);
    // The home's last account is stored as GBK and converted to UTF-8 for the login.
    if (account.empty()) account = utf8(util::gbkToUtf16(server::readLastAccount(home)));
    // Only a missing account gets a line here; a failed login returns without a further one.
    if (account.empty() || !numbering.login(context, account)) {
      if (account.empty()) context.err << "orvane-cli market import: no account: give --account ACCOUNT\n";
      return kFailure;
    }
    market::DoApiClient client =
        market::doApiClient(*numbering.session.currentLogin(), settings.siteId, numbering.gateway);
    market::MarketAccountList list;
    std::string message;
    // A negative result is the list's failure; message then holds the text printed.
    if (market::xooList(client, list, message) < 0) {
      context.err << message << "\n";
      return kFailure;
    }
    // Copied into a vector, which both importAccounts and the order source take.
    std::vector<market::MarketAccount> accounts(list.begin(), list.end());
    import::MarketImportRequest request;
    const std::vector<import::MarketImportAccount> listed = market::importAccounts(accounts);
    // Each requested id must be among the listed accounts; the first unknown one ends the command
    // before any order is fetched.
    for (std::int32_t id : ids) {
      const auto found = std::find_if(listed.begin(), listed.end(), [id](const auto& a) { return a.id == id; });
      if (found == listed.end()) {
        context.err << "no marketplace account " << id << "\n";
        return kFailure;
      }
      request.accounts.push_back(*found);
    }
    request.start = from;
    request.end = to;
    // Whether orders are matched by reference is taken from the home's settings.
    request.orderToReference = settings.matchOrdersByReference;

    market::MarketplaceOrderSource source(accounts, market::marketLink(&client), home + "DATA_PIC/Ali");
    import::ImportTemplate base = import::templateFromSettings(settings, *baseData.current(), localToday());
    import::ImportOptions options;
    entry::NumIndex numIndex;
    import::ImportServices services{home,      tables,     numIndex, baseData, settings, &numbering.numbers,
                                    localToday, localNow, {}};
    services.returnAddressCheck = postalReturnAddressCheck(home, settings, baseData, numbering.session,
                                                           numbering.gateway, context.err);
    InterruptGuard interrupt;
    import::ImportControl control;
    control.cancel = &gCancel;
    // Unlike the file import there is no dry run, progress line or destination option here; the
    // options stay at their defaults.
    const import::MarketImportResult r =
        import::importMarketplaceOrders(request, source, base, options, services, control);
    for (const std::u16string& m : r.messages)
      for (const std::string& line : lines(m)) writeRow(context.out, {"message", line});
    for (const std::string& line : lines(r.endMessage)) context.out << line << "\n";
    if (r.cancelled) context.err << "import stopped (interrupted)\n";
    // Only an interruption fails the command; refused orders show as message rows but leave the
    // exit status at success.
    return r.cancelled ? kFailure : kSuccess;
  }
};

}  // namespace

// Registers import with its nested formats subcommand, the market group with its import
// subcommand, and the goods commands.
void addImportCommands(Commands& commands) {
  ImportFile& importFile = commands.add<ImportFile>(
      "import",
      "consignment import: import FILE --format NAME, import FILE --marketplace-export, import formats\n"
      "Imports a CSV file or a workbook as the list command 打开Excel文件导入 does, with a format of\n"
      "input_set.txt (its display name or number; see 'import formats'). Prints refused<TAB>message for\n"
      "each refused row, warning<TAB>message for each CSV value that failed its check (the row is\n"
      "stored with the template value), then the end message and the count of stored consignments.\n"
      "Exits 0 when every row was stored, 1 otherwise. --dry-run checks every row and stores nothing.\n"
      "New waybill numbers come from the server's series after a login (--account; password from\n"
      "ORVANE_PASSWORD or asked), else they are workstation numbers that 'number tidy' completes.\n"
      "Progress on standard error when it is a terminal; Ctrl+C stops between rows or batches.\n"
      "--marketplace-export (or --format 速卖通文件) imports the marketplace's order export workbook: one\n"
      "consignment per order, refused orders as refused<TAB>message; --kind gives the express kind of\n"
      "orders whose shipping service names none of ours (else the first kind).");
  // Nests formats under import through the app pointer that ImportFile::declare recorded.
  commands.add<ImportFormatsList>(*importFile.app, "formats",
                                  "the import formats of input_set.txt\n"
                                  "Prints number<TAB>kind<TAB>code page<TAB>extension<TAB>display name<TAB>definition "
                                  "file\nper format, or the configuration's message.");
  CLI::App& market = commands.group("market", "marketplace accounts, orders and shipment confirmation");
  commands.add<MarketImport>(market, "import",
                             "the waiting orders of bound marketplace accounts as consignments\n"
                             "Logs in (--account), lists the customer's marketplace accounts and imports the waiting\n"
                             "orders of the accounts given (created between --from and --to, both optional) as the\n"
                             "account dialog's order download does; prints the messages and the end text.");
  addGoodsCommands(commands);
}

}  // namespace orvane::cli
