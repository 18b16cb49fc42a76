// The uploaded pre-records waiting on the server: uploaded query|show|delete|modify. Each logs
// in the way `gateway` does (--account, else the home's last account; password from
// ORVANE_PASSWORD or asked), with the login's own messages on standard error.
#include <array>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/output.h"
#include "cli/session_support.h"
#include "entry/number_config.h"
#include "platform/system.h"
#include "records/consignment_statement.h"
#include "records/uploaded_query.h"
#include "records/uploaded_record.h"
#include "server/base_data.h"
#include "server/session.h"
#include "store/settings.h"
#include "util/encoding.h"
#include "util/gbk_bytes.h"
#include "util/http_shared.h"
#include "util/numbers.h"
#include "util/utf.h"

namespace orvane::cli {
namespace {

// Three conversions: UTF-16 to UTF-8, GBK to UTF-8, and UTF-8 to GBK for values written into
// record fields.
std::string utf8(std::u16string_view text) { return util::utf16ToUtf8(text); }
std::string utf8Gbk(std::string_view gbk) { return util::utf16ToUtf8(util::gbkToUtf16(gbk)); }
std::string gbkOf(const std::string& utf8Text) { return util::utf16ToGbk(util::utf8ToUtf16(utf8Text)); }

// Prints a server message in UTF-8 with every carriage return removed. A newline is added if the
// text does not end with one; an empty message prints nothing.
void writeMessage(std::ostream& out, std::u16string_view text) {
  std::string line;
  for (char c : utf8(text))
    if (c != '\r') line.push_back(c);
  if (!line.empty() && line.back() != '\n') line.push_back('\n');
  out << line;
}

// A logged-in link for one command.
struct Link {
  store::AppSettings settings;
  server::GatewayConfig gateway;
  server::SessionStore sessions;
  records::GatewayLink link;
  util::SharedHttpRequest http;

  // account is taken by value, so filling in the last account does not change the command's
  // option. status is set to kWrongLine when no account is known and to kFailure when the login
  // fails.
  bool open(const Context& context, std::string account, const char* command, int& status) {
    if (account.empty()) account = utf8Gbk(server::readLastAccount(context.home()));
    if (account.empty()) {
      context.err << "orvane-cli " << command << ": no account: give --account ACCOUNT (this home has no last account)\n";
      status = kWrongLine;
      return false;
    }
    // Uses a context whose output stream is also standard error, so login messages never mix with
    // the command's output.
    Context quiet{context.err, context.err, context.errIsTerminal, context.homeOption, context.serverOption};
    if (!loginFor(quiet, account, settings, gateway, sessions)) {
      status = kFailure;
      return false;
    }
    // Endpoint, envelope and deadline together make up link, which every fetch, delete and change
    // call below receives.
    link.endpoint = gateway.endpoint();
    link.envelope = server::envelopeContext(*sessions.currentLogin(), settings.siteId,
                                            static_cast<std::uint32_t>(platform::localeIdFromLang(std::getenv("LANG"))));
    link.deadline = gateway.deadlines().gateway;
    return true;
  }
  // Dereferences the current login, so it may be used only after open returned true.
  const server::ServerSession& session() const { return *sessions.currentLogin(); }
};

// Reads the home's number configuration, then loads the cached base data with the kind order
// applied during the load. The returned shared pointer keeps the data alive after the local store
// is gone.
std::shared_ptr<const server::BaseData> homeBaseData(const std::string& home) {
  entry::NumberConfig config;
  entry::readNumberConfig(home, config);
  server::BaseDataStore store;
  store.reload(server::baseDataCachePath(home), [&](server::BaseData& data) { entry::applyKindOrder(config, data); });
  return store.current();
}

// Every uploaded subcommand uses the same --account option.
void addAccount(CLI::App& c, std::string& account) {
  c.add_option("--account", account, "the account to log in with (default: the last account of this home)")
      ->type_name("ACCOUNT");
}

// Queries one page of uploaded pre-records, taking one condition option per uploaded field. Prints
// a header row, one row per record and a totals line.
struct UploadedQuery final : Command {
  std::string account;
  std::array<std::string, records::kUploadedFieldCount> texts;
  int page = 1;

  void declare(CLI::App& c) override {
    // Options come from the uploaded field table: each field's option name becomes --<option> and
    // its label becomes the help text. A field added to that table gets an option with no change
    // here.
    for (int i = 0; i < records::kUploadedFieldCount; ++i) {
      const records::UploadedFieldInfo& info = records::uploadedField(static_cast<records::UploadedField>(i));
      c.add_option("--" + std::string(info.option), texts[static_cast<std::size_t>(i)], utf8(info.label))
          ->type_name("TEXT");
    }
    // PositiveNumber rejects 0 and negative pages.
    c.add_option("--page", page, "the page (2000 pre-records each)")->check(CLI::PositiveNumber);
    addAccount(c, account);
  }

  int run(Context& context) override {
    records::UploadedConditions conditions;
    // Conditions are held in UTF-16. An option not given stays an empty condition.
    for (std::size_t i = 0; i < texts.size(); ++i) conditions[i] = util::utf8ToUtf16(texts[i]);
    Link q;
    int status = kSuccess;
    if (!q.open(context, account, "uploaded query", status)) return status;
    const auto baseData = homeBaseData(context.home());
    // The query statement is built from the conditions, the login session and the base data before
    // any request is sent.
    const std::string statement = records::buildUploadedQuery(conditions, q.session(), *baseData);
    records::UploadedPage result;
    const records::QueryOutcome outcome =
        records::fetchUploadedPage(q.http, q.link, statement, page, 0, baseData.get(), result);
    if (!outcome.ok()) {
      writeMessage(context.err, outcome.message);
      return kFailure;
    }
    std::ostream& out = context.out;
    std::vector<std::string> line;
    for (const records::ServerColumn& column : records::uploadedPageColumns().columns())
      line.push_back(utf8(column.header));
    // The extra last header belongs to the record id that each row gets at its end.
    line.push_back(utf8(records::defaultHeader(records::ColumnKind::RecordId)));
    writeRow(out, line);
    for (const records::UploadedRow& row : result.rows) {
      line.clear();
      for (const std::u16string& cell : row.cells) line.push_back(utf8(cell));
      line.push_back(util::formatInteger(row.id));
      writeRow(out, line);
    }
    // The totals line carries the record and page counts from the server's answer.
    out << "total " << result.total << " pages " << result.pages << "\n";
    return kSuccess;
  }
};

// The record fields a command names, as text: (name, field, capacity).
struct TextField {
  const char* name;
  // Points into a ShipmentRecord's fixed char array, and capacity is that array's size. Reads and
  // writes go through helpers that are given this capacity.
  char* field;
  std::size_t capacity;
};

// The macro takes the tag, the array and its sizeof from one field name, so name and field cannot
// disagree. The returned pointers point into r and are valid only while r lives.
std::vector<TextField> textFields(store::ShipmentRecord& r) {
#define ORVANE_FIELD(F) TextField{#F, r.F, sizeof r.F}
  return {ORVANE_FIELD(NUM),      ORVANE_FIELD(NO),       ORVANE_FIELD(RNO),       ORVANE_FIELD(CNO),
          ORVANE_FIELD(EMSKIND),  ORVANE_FIELD(DES),      ORVANE_FIELD(ADDRFROM),  ORVANE_FIELD(MARK),
          ORVANE_FIELD(MEMO),     ORVANE_FIELD(DEPART),   ORVANE_FIELD(SNAME),     ORVANE_FIELD(SUNIT),
          ORVANE_FIELD(SADDR),    ORVANE_FIELD(SPHONE),   ORVANE_FIELD(SPOST),     ORVANE_FIELD(RNAME),
          ORVANE_FIELD(RUNIT),    ORVANE_FIELD(RADDR),    ORVANE_FIELD(RPHONE),    ORVANE_FIELD(RPOST),
          ORVANE_FIELD(RCOUNTRY), ORVANE_FIELD(RPROVINCE), ORVANE_FIELD(RCITY),    ORVANE_FIELD(REMAIL),
          ORVANE_FIELD(GOODS),    ORVANE_FIELD(PACK),     ORVANE_FIELD(TRANSNOTE), ORVANE_FIELD(CRESERVE),
          ORVANE_FIELD(BY1),      ORVANE_FIELD(BY2),      ORVANE_FIELD(BY3),       ORVANE_FIELD(BY4),
          ORVANE_FIELD(BY5),      ORVANE_FIELD(LWH),      ORVANE_FIELD(MONEY),     ORVANE_FIELD(PAYDIR)};
#undef ORVANE_FIELD
}

// Formats year-month-day with the month and day padded to two digits. For example, month 3 and day
// 7 end in "-03-07".
std::string dateText(const store::ShipmentRecord& r) {
  std::string out = util::formatInteger(r.DATE_YEAR) + "-";
  if (r.DATE_MONTH < 10) out += '0';
  out += util::formatInteger(r.DATE_MONTH) + "-";
  if (r.DATE_DAY < 10) out += '0';
  return out + util::formatInteger(r.DATE_DAY);
}

void showRecord(std::ostream& out, const records::PreRecord& p) {
  // Takes a copy because textFields needs a non-const record.
  store::ShipmentRecord r = p.record;
  writeRow(out, {"ID", util::formatInteger(r.id)});
  writeRow(out, {"DATE", dateText(r)});
  for (const TextField& f : textFields(r))
    writeRow(out, {f.name, utf8Gbk(util::fieldText(f.field, f.capacity))});
  writeRow(out, {"ITEMTYPE", util::formatInteger(r.ITEMTYPE)});
  writeRow(out, {"PAYWAY", util::formatInteger(r.PAYWAY)});
  writeRow(out, {"ITEM", util::formatInteger(r.ITEM)});
  // Weight is printed with three decimals; AMOUNT and AMOUNTC with two.
  writeRow(out, {"WEIGHT", util::formatFixed(r.WEIGHT, 3)});
  writeRow(out, {"AMOUNT", util::formatFixed(r.AMOUNT, 2)});
  writeRow(out, {"AMOUNTC", util::formatFixed(r.AMOUNTC, 2)});
  // Prints one GOODSLINE row per goods line (name, quantity, price) and one PIECE row per piece
  // (LxWxH, weight).
  for (const store::GoodsLine& g : p.goods)
    writeRow(out, {"GOODSLINE", utf8Gbk(store::getText(g.cgoods)), util::formatInteger(g.iquantity),
                   util::formatFixed(g.fprice, 2)});
  for (const store::PieceWeight& w : p.pieces)
    writeRow(out, {"PIECE", util::formatInteger(w.ilong) + "x" + util::formatInteger(w.iwidth) + "x" +
                                util::formatInteger(w.iheight),
                   util::formatInteger(w.iweight)});
}

// Fetches and prints each id in turn. The first failed fetch ends the command with kFailure, and
// records already printed stay printed.
struct UploadedShow final : Command {
  std::string account;
  std::vector<std::int32_t> ids;

  void declare(CLI::App& c) override {
    c.add_option("ID", ids, "server identifiers of uploaded pre-records")->required();
    addAccount(c, account);
  }

  int run(Context& context) override {
    Link q;
    int status = kSuccess;
    if (!q.open(context, account, "uploaded show", status)) return status;
    const auto baseData = homeBaseData(context.home());
    for (const std::int32_t id : ids) {
      records::PreRecord p;
      const records::QueryOutcome outcome = records::fetchPreRecord(q.link, id, records::kDetailAll, p);
      if (!outcome.ok()) {
        writeMessage(context.err, outcome.message);
        return kFailure;
      }
      // Turns the kind code into a kind name from the base data before printing.
      records::kindCodeToName(p.record, *baseData);
      showRecord(context.out, p);
    }
    return kSuccess;
  }
};

// Deletes all given ids in a single call and prints the deleted count that the outcome reports.
struct UploadedDelete final : Command {
  std::string account;
  std::vector<std::int32_t> ids;

  void declare(CLI::App& c) override {
    c.add_option("ID", ids, "server identifiers of uploaded pre-records")->required();
    addAccount(c, account);
  }

  int run(Context& context) override {
    Link q;
    int status = kSuccess;
    if (!q.open(context, account, "uploaded delete", status)) return status;
    const records::DeleteOutcome outcome = records::deleteOnServer(q.link, ids);
    if (!outcome.ok) {
      writeMessage(context.err, outcome.message);
      return kFailure;
    }
    context.out << "deleted\t" << outcome.deleted << "\n";
    return kSuccess;
  }
};

// Fetches one pre-record and applies every --set to it. Then it sends the whole record, with its
// goods lines and pieces, back to the server as a change.
struct UploadedModify final : Command {
  std::string account;
  std::int32_t id = 0;
  std::vector<std::string> sets;

  void declare(CLI::App& c) override {
    c.add_option("ID", id, "the server identifier of the uploaded pre-record")->required();
    c.add_option("--set", sets,
                 "FIELD=VALUE: a text field by its tag name (MARK, MEMO, RNAME, EMSKIND as a kind's name, ...),\n"
                 "or WEIGHT, AMOUNT, ITEM, ITEMTYPE, PAYWAY")
        ->required()
        ->type_name("FIELD=VALUE");
    addAccount(c, account);
  }

  // Applies one FIELD=VALUE; false for an unknown field or a number that does not read.
  static bool apply(store::ShipmentRecord& r, const std::string& set, std::string& why) {
    const std::size_t eq = set.find('=');
    // A missing '=' or an empty field name such as "=5" is refused. An empty value after '=' is
    // passed on, and it blanks a text field.
    if (eq == std::string::npos || eq == 0) {
      why = "takes FIELD=VALUE, not " + set;
      return false;
    }
    const std::string name = set.substr(0, eq);
    const std::string value = set.substr(eq + 1);
    // Text fields are matched first, by exact and case-sensitive tag. The value is converted to
    // GBK and copied within the field's capacity.
    for (const TextField& f : textFields(r)) {
      if (name != f.name) continue;
      util::copyGbkField(f.field, f.capacity, gbkOf(value));
      return true;
    }
    if (name == "WEIGHT" || name == "AMOUNT") {
      const std::optional<double> v = util::parseDecimal(value);
      if (!v) {
        why = name + " takes a number, not " + value;
        return false;
      }
      (name == "WEIGHT" ? r.WEIGHT : r.AMOUNT) = *v;
      return true;
    }
    if (name == "ITEM" || name == "ITEMTYPE" || name == "PAYWAY") {
      const auto v = util::parseInteger(value);
      // ITEM accepts 0 to 9999; ITEMTYPE and PAYWAY accept 0 to 2. For example, PAYWAY=3 is
      // refused with that range in the message.
      const std::int64_t max = name == "ITEM" ? 9999 : 2;
      if (!v || *v < 0 || *v > max) {
        why = name + " takes a number from 0 to " + std::to_string(max) + ", not " + value;
        return false;
      }
      // Exactly one of these three assignments matches the name.
      if (name == "ITEM") r.ITEM = static_cast<std::int32_t>(*v);
      if (name == "ITEMTYPE") r.ITEMTYPE = static_cast<std::uint8_t>(*v);
      if (name == "PAYWAY") r.PAYWAY = static_cast<std::uint8_t>(*v);
      return true;
    }
    // Any other name is unknown, including a lower-case spelling of a known tag.
    why = "no field " + name;
    return false;
  }

  int run(Context& context) override {
    Link q;
    int status = kSuccess;
    if (!q.open(context, account, "uploaded modify", status)) return status;
    const auto baseData = homeBaseData(context.home());
    records::PreRecord p;
    const records::QueryOutcome fetched = records::fetchPreRecord(q.link, id, records::kDetailAll, p);
    if (!fetched.ok()) {
      writeMessage(context.err, fetched.message);
      return kFailure;
    }
    // The kind code becomes a name before the --set options run, so EMSKIND can be given as a
    // kind's name as the help says.
    records::kindCodeToName(p.record, *baseData);
    for (const std::string& set : sets) {
      std::string why;
      // Every --set is applied before anything is sent. The first bad one ends the command as a
      // wrong command line, and the server record is left unchanged.
      if (!apply(p.record, set, why)) {
        context.err << "orvane-cli uploaded modify: " << why << "\n";
        return kWrongLine;
      }
    }
    const records::StatementContext statementContext{q.link.envelope, q.session()};
    const std::time_t t = std::time(nullptr);
    std::tm now{};
    // The current local time is passed to modifyOnServer together with the changed record.
    localtime_r(&t, &now);
    const records::ChangeOutcome outcome =
        records::modifyOnServer(q.link, statementContext, *baseData, id, p.record, p.goods, p.pieces, now);
    if (!outcome.ok()) {
      writeMessage(context.err, outcome.message);
      return kFailure;
    }
    context.out << "modified\t" << id << "\n";
    return kSuccess;
  }
};

}  // namespace

// The uploaded group holds query, show, delete and modify.
void addUploadedCommands(Commands& commands) {
  CLI::App& group = commands.group(
      "uploaded",
      "the uploaded pre-records waiting on the server: query, show, delete, modify\n"
      "query: a page of pre-records (headers, rows with the server identifier last, then 'total N pages P');\n"
      "show: each pre-record's fields, goods lines and pieces; delete: removes them on the server;\n"
      "modify: changes fields of one pre-record on the server.");
  commands.add<UploadedQuery>(group, "query", "a page of uploaded pre-records");
  commands.add<UploadedShow>(group, "show", "uploaded pre-records with their goods lines and pieces (FIELD, VALUE)");
  commands.add<UploadedDelete>(group, "delete", "deletes uploaded pre-records on the server");
  commands.add<UploadedModify>(group, "modify", "changes an uploaded pre-record on the server");
}

}  // namespace orvane::cli
