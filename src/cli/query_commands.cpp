// The server queries: records query|detail|fetch and settlements query|summary. Each logs in
// the way `gateway` does (--account, else the home's last account; password from
// ORVANE_PASSWORD or asked), with the login's own messages on standard error, so standard
// output carries only the query's lines.
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/output.h"
#include "cli/session_support.h"
#include "entry/number_config.h"
#include "platform/system.h"
#include "records/record_query.h"
#include "records/settlement_query.h"
#include "server/base_data.h"
#include "server/session.h"
#include "store/settings.h"
#include "util/encoding.h"
#include "util/http_shared.h"
#include "util/numbers.h"
#include "util/utf.h"

namespace orvane::cli {
namespace {

// Converts server text held as UTF-16 to UTF-8 for output.
std::string utf8(std::u16string_view text) { return util::utf16ToUtf8(text); }
std::string utf8Gbk(std::string_view gbk) { return util::utf16ToUtf8(util::gbkToUtf16(gbk)); }

// What the window's message box would say, on one or more lines without carriage returns.
void writeMessage(std::ostream& out, std::u16string_view text) {
  // Same carriage-return rule as for printing: CRLF becomes LF, a final newline is added, and an
  // empty message writes nothing.
  std::string line;
  for (char c : utf8(text))
    if (c != '\r') line.push_back(c);
  if (!line.empty() && line.back() != '\n') line.push_back('\n');
  out << line;
}

// A logged-in link to the company server for one command.
struct QuerySession {
  store::AppSettings settings;
  server::GatewayConfig gateway;
  server::SessionStore sessions;
  records::GatewayLink link;
  // One request object serves the page fetches of the command.
  util::SharedHttpRequest http;

  // False after saying why (exit status in `status`).
  bool open(const Context& context, std::string account, const char* command, int& status) {
    // Without --account, the home's last account is used, converted from GBK.
    if (account.empty()) account = utf8Gbk(server::readLastAccount(context.home()));
    if (account.empty()) {
      context.err << "orvane-cli " << command << ": no account: give --account ACCOUNT (this home has no last account)\n";
      // A missing account is a usage error, while a failed login is a failure, so scripts can tell
      // the two apart.
      status = kWrongLine;
      return false;
    }
    // Standard output of the login goes to standard error, so standard output carries only the
    // query's lines.
    Context quiet{context.err, context.err, context.errIsTerminal, context.homeOption, context.serverOption};
    if (!loginFor(quiet, account, settings, gateway, sessions)) {
      status = kFailure;
      return false;
    }
    // The link is built once after login from the gateway's endpoint and deadline and the current
    // login, and used for every request of the command.
    link.endpoint = gateway.endpoint();
    link.envelope = server::envelopeContext(*sessions.currentLogin(), settings.siteId,
                                            static_cast<std::uint32_t>(platform::localeIdFromLang(std::getenv("LANG"))));
    link.deadline = gateway.deadlines().gateway;
    return true;
  }
  // Dereferences the current login, so it must be used only after open() returned true.
  const server::ServerSession& session() const { return *sessions.currentLogin(); }
};

// The outcome of a request as an exit status; failures say the system's message.
int finish(const Context& context, const records::QueryOutcome& outcome) {
  // On failure the server's or system's message goes to standard error and the exit status is 1.
  if (outcome.ok()) return kSuccess;
  writeMessage(context.err, outcome.message);
  return kFailure;
}

// The reference data of the home with the kinds its definitions file offers for entry.
std::shared_ptr<const server::BaseData> homeBaseData(const std::string& home) {
  entry::NumberConfig config;
  entry::readNumberConfig(home, config);
  server::BaseDataStore store;
  // The store is local to this call; the returned shared pointer keeps its snapshot alive after
  // the store is gone.
  store.reload(server::baseDataCachePath(home), [&](server::BaseData& data) { entry::applyKindOrder(config, data); });
  return store.current();
}

// Dates that do not build into a query are treated as a usage error, not a failure.
int dateErrors(const Context& context, std::u16string_view errors) {
  writeMessage(context.err, errors);
  return kWrongLine;
}

std::u16string wide(const std::string& utf8Text) { return util::utf8ToUtf16(utf8Text); }

struct RecordsQuery final : Command {
  // --date defaults to "business", the column whose default range needs no change.
  std::string account, from, to, date = "business", num, kind;
  int state = records::kStateFilterAll;
  int page = 1;

  void declare(CLI::App& c) override {
    c.add_option("--from", from, "first date (default: today - 30 days)")->type_name("DATE");
    c.add_option("--to", to, "last date (default: today; a later date becomes today)")->type_name("DATE");
    c.add_option("--date", date, "the date the range applies to")->check(CLI::IsMember({"business", "entry", "send"}));
    c.add_option("--num", num, "part of the waybill number")->type_name("TEXT");
    c.add_option("--kind", kind, "an express kind's name (only kinds offered for entry count)")->type_name("NAME");
    c.add_option("--state", state, "record state pick: 0-10 one state, 11 all, 12 sent, 13 not delivered, 14 exceptions")
        ->check(CLI::Range(0, records::kStateFilterCount - 1));
    c.add_option("--page", page, "the page (5000 records each)")->check(CLI::PositiveNumber);
    c.add_option("--account", account, "the account to log in with (default: the last account of this home)")
        ->type_name("ACCOUNT");
  }

  int run(Context& context) override {
    const util::CivilDate today = util::localNow().date;
    records::RecordConditions conditions = records::defaultRecordConditions(today);
    // Only the three checked words reach this point; anything that is not "entry" or "send"
    // selects the business date.
    conditions.dateColumn = date == "entry" ? records::DateColumn::Entry
                            : date == "send" ? records::DateColumn::Send
                                             : records::DateColumn::Business;
    if (conditions.dateColumn != records::DateColumn::Business) {
      // For the entry or send date, the default range becomes the last two hours; --from and --to
      // still override it on the next lines.
      const util::DateRangeText recent = util::recentHours(util::localNow(), 2);
      conditions.from = util::utf8ToUtf16(recent.from);
      conditions.to = util::utf8ToUtf16(recent.to);
    }
    // Dates are passed on as text; buildRecordQuery judges them and reports bad ones.
    if (!from.empty()) conditions.from = wide(from);
    if (!to.empty()) conditions.to = wide(to);
    conditions.waybill = wide(num);
    conditions.kindName = wide(kind);
    conditions.state = state;

    QuerySession q;
    int status = kSuccess;
    if (!q.open(context, account, "records query", status)) return status;
    const auto baseData = homeBaseData(context.home());
    // The query is built with the session and the home's reference data, so a --kind name not
    // offered for entry does not match.
    const records::RecordQueryBuild build = records::buildRecordQuery(conditions, q.session(), *baseData, today);
    if (!build.ok()) return dateErrors(context, build.errors);

    records::RecordPage result;
    const records::QueryOutcome outcome = records::fetchRecordPage(q.http, q.link, build.statement, page, 0,
                                                                   {baseData, util::localNow()}, result);
    if (!outcome.ok()) return finish(context, outcome);
    std::ostream& out = context.out;
    // Output order: the summary line, then the header row, then one row per record.
    out << utf8(result.summary) << "\n";
    // The page's columns, then the record identifier each row carries.
    std::vector<std::string> line;
    for (const records::ServerColumn& column : records::recordPageColumns().columns()) line.push_back(utf8(column.header));
    // The identifier header is appended after the page's columns, and each row appends its
    // identifier the same way, so the field counts of header and rows match.
    line.push_back(utf8(records::defaultHeader(records::ColumnKind::RecordId)));
    writeRow(out, line);
    for (const records::RecordRow& row : result.rows) {
      line.clear();
      for (const std::u16string& cell : row.cells) line.push_back(utf8(cell));
      line.push_back(util::formatInteger(row.id));
      writeRow(out, line);
    }
    return kSuccess;
  }
};

struct RecordsDetail final : Command {
  std::string account;
  std::int32_t id = 0;
  bool html = false;

  void declare(CLI::App& c) override {
    c.add_option("ID", id, "the server record identifier")->required();
    c.add_flag("--html", html, "print the detail panel's HTML document instead of its rows");
    c.add_option("--account", account, "the account to log in with (default: the last account of this home)")
        ->type_name("ACCOUNT");
  }

  int run(Context& context) override {
    QuerySession q;
    int status = kSuccess;
    if (!q.open(context, account, "records detail", status)) return status;
    records::RecordDetail detail;
    const records::QueryOutcome outcome = records::fetchRecordDetail(q.link, id, detail);
    if (!outcome.ok()) return finish(context, outcome);
    if (html) {
      // The HTML document is written as it comes, with no newline added.
      context.out << utf8(records::detailDocument(detail.html));
      return kSuccess;
    }
    context.out << utf8(detail.title) << "\n";
    for (const records::DetailRow& row : detail.rows) writeRow(context.out, {utf8(row.label), utf8(row.value)});
    return kSuccess;
  }
};

struct RecordsFetch final : Command {
  std::string account;
  std::int32_t id = 0;

  void declare(CLI::App& c) override {
    c.add_option("ID", id, "the server record identifier")->required();
    c.add_option("--account", account, "the account to log in with (default: the last account of this home)")
        ->type_name("ACCOUNT");
  }

  int run(Context& context) override {
    QuerySession q;
    int status = kSuccess;
    if (!q.open(context, account, "records fetch", status)) return status;
    records::ServerRecordFields fields;
    const records::QueryOutcome outcome = records::fetchServerRecord(q.link, id, fields);
    if (!outcome.ok()) return finish(context, outcome);
    // Field values arrive as GBK and are converted to UTF-8; tags are written unchanged.
    for (const records::TagValue& v : fields.values) writeRow(context.out, {v.tag, utf8Gbk(v.text)});
    return kSuccess;
  }
};

struct SettlementsQuery final : Command {
  std::string account, from, to, type;
  int page = 1;

  void declare(CLI::App& c) override {
    c.add_option("--from", from, "first payment date (default: today - 30 days)")->type_name("DATE");
    c.add_option("--to", to, "last payment date (default: today; a later date becomes today)")->type_name("DATE");
    c.add_option("--type", type, "only one type of entry")->check(CLI::IsMember({"核收", "清缴"}));
    c.add_option("--page", page, "the page (1000 entries each)")->check(CLI::PositiveNumber);
    c.add_option("--account", account, "the account to log in with (default: the last account of this home)")
        ->type_name("ACCOUNT");
  }

  int run(Context& context) override {
    const util::CivilDate today = util::localNow().date;
    records::SettlementConditions conditions = records::defaultSettlementConditions(today);
    if (!from.empty()) conditions.from = wide(from);
    if (!to.empty()) conditions.to = wide(to);
    // Picking one type turns the other one off: "核收" disables clearing and "清缴" disables
    // acknowledged; without --type both keep their defaults.
    if (type == "核收") conditions.clearing = false;
    if (type == "清缴") conditions.acknowledged = false;

    QuerySession q;
    int status = kSuccess;
    if (!q.open(context, account, "settlements query", status)) return status;
    const records::SettlementQueryBuild build = records::buildSettlementQuery(conditions, q.session(), today);
    if (!build.ok()) return dateErrors(context, build.errors);
    records::SettlementPage result;
    const records::QueryOutcome outcome = records::fetchSettlementPage(q.http, q.link, build.statement, page, 0, result);
    if (!outcome.ok()) return finish(context, outcome);
    std::ostream& out = context.out;
    out << utf8(result.summary) << "\n";
    std::vector<std::string> line;
    // Headers come from the fixed settlement column list, not from the page.
    for (int c = 0; c < records::kSettlementColumnCount; ++c)
      line.push_back(utf8(records::settlementColumn(static_cast<records::SettlementColumn>(c)).header));
    writeRow(out, line);
    for (const records::SettlementRow& row : result.rows) {
      line.clear();
      // Cells are written in the order the page gives them, under the headers above.
      for (const std::u16string& cell : row.cells) line.push_back(utf8(cell));
      writeRow(out, line);
    }
    return kSuccess;
  }
};

struct SettlementsSummary final : Command {
  std::string account;

  void declare(CLI::App& c) override {
    c.add_option("--account", account, "the account to log in with (default: the last account of this home)")
        ->type_name("ACCOUNT");
  }

  int run(Context& context) override {
    QuerySession q;
    int status = kSuccess;
    if (!q.open(context, account, "settlements summary", status)) return status;
    std::u16string message;
    // The current local time is passed with the request.
    const records::QueryOutcome outcome = records::fetchSettlementSummary(q.link, util::localNow(), message);
    if (!outcome.ok()) return finish(context, outcome);
    // The summary is a message for the user, so here it goes to standard output rather than to
    // standard error.
    writeMessage(context.out, message);
    return kSuccess;
  }
};

}  // namespace

void addQueryCommands(Commands& commands) {
  CLI::App& recordsGroup = commands.group(
      "records",
      "the customer's server records: query, detail, fetch\n"
      "query: a page of records (summary line, headers, rows; the record identifier last); detail: one\n"
      "record's detail panel (title and label/value rows, or --html); fetch: one record's fields for printing.");
  commands.add<RecordsQuery>(recordsGroup, "query",
                             "a page of server records\n"
                             "Prints the summary line, the page's headers and its rows, tab-separated, with the record\n"
                             "identifier as the last field of each row.");
  commands.add<RecordsDetail>(recordsGroup, "detail", "one server record's detail panel");
  commands.add<RecordsFetch>(recordsGroup, "fetch", "one server record's fields for printing (tag, value)");

  CLI::App& settlements = commands.group("settlements",
                                         "the customer's settlement entries and balance: query, summary\n"
                                         "query: a page of settlement entries; summary: the balance summary.");
  commands.add<SettlementsQuery>(settlements, "query", "a page of settlement entries");
  commands.add<SettlementsSummary>(settlements, "summary", "the settlement summary of the customer");
}

}  // namespace orvane::cli
