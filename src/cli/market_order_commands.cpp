// Marketplace orders and the shipment confirmation queue from the command line: the waiting
// orders of a bound account, the channel map, the queue, and the two steps of the
// confirmation page (questions answered yes).
#include <cstdlib>
#include <ctime>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/output.h"
#include "cli/session_support.h"
#include "market/json_gateway.h"
#include "market/market_account.h"
#include "market/market_auth.h"
#include "market/market_orders.h"
#include "market/market_queue.h"
#include "platform/auto_reset_event.h"
#include "platform/system.h"
#include "records/query_link.h"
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

// GBK to UTF-8 by way of UTF-16. The second overload converts text that is already UTF-16, and
// gbk() converts the other way.
std::string utf8(std::string_view gbk) { return util::utf16ToUtf8(util::gbkToUtf16(gbk)); }
std::string utf8(std::u16string_view text) { return util::utf16ToUtf8(text); }
std::string gbk(std::string_view utf8Text) { return util::utf16ToGbk(util::utf8ToUtf16(utf8Text)); }

// A login, the JSON gateway client and the customer's marketplace accounts.
struct OrderSession {
  store::AppSettings settings;
  server::BaseDataStore baseData;
  // Created in open() from the loaded settings, the base data and the tables. It stays null before
  // open, so gatewayLink and the confirmation steps need a successful open first.
  std::unique_ptr<Numbering> numbering;
  market::DoApiClient client;
  std::vector<market::MarketAccount> accounts;
  bool accountsListed = false;

  // `tables` may be null, as it is for Orders. Settings load before Numbering is built, Numbering
  // loads before the login, and the client is built from the current login only after the login
  // succeeded.
  bool open(Context& context, std::string& account, const char* command, store::Tables* tables) {
    if (account.empty()) account = utf8(server::readLastAccount(context.home()));
    if (account.empty()) {
      context.err << "orvane-cli market " << command
                  << ": no account: give --account ACCOUNT (this home has no last account)\n";
      return false;
    }
    settings.load(context.home());
    numbering = std::make_unique<Numbering>(settings, baseData, tables);
    numbering->load(context.home());
    if (!numbering->login(context, account)) return false;
    client = market::doApiClient(*numbering->session.currentLogin(), settings.siteId, numbering->gateway);
    return true;
  }

  // The accounts from the server; false after the message.
  bool listAccounts(Context& context) {
    market::MarketAccountList list;
    std::string message;
    // A negative result is a failure, and the server's message is printed as it came.
    if (market::xooList(client, list, message) < 0) {
      context.err << message << "\n";
      return false;
    }
    // The list is copied into the vector, so pointers from find stay valid until the next
    // listAccounts replaces `accounts`.
    accounts.assign(list.begin(), list.end());
    accountsListed = true;
    return true;
  }

  // Linear search over the listed accounts; nullptr when no account has this iID, without printing
  // anything.
  market::MarketAccount* find(std::int32_t iID) {
    for (market::MarketAccount& a : accounts)
      if (a.iID == iID) return &a;
    return nullptr;
  }

  records::GatewayLink gatewayLink() const {
    records::GatewayLink link;
    link.endpoint = numbering->gateway.endpoint();
    // The envelope's locale id comes from the LANG environment variable.
    link.envelope = server::envelopeContext(*numbering->session.currentLogin(), settings.siteId,
                                            static_cast<std::uint32_t>(platform::localeIdFromLang(std::getenv("LANG"))));
    return link;
  }
};

void addAccountOption(CLI::App& c, std::string& account) {
  c.add_option("--account", account, "the company login (default: the last account of this home)")
      ->type_name("ACCOUNT");
}

struct Orders final : Command {
  std::int32_t id = 0;
  std::string from;
  std::string to;
  std::string account;

  void declare(CLI::App& c) override {
    c.add_option("ID", id, "the marketplace account (its iID, see market accounts)")->required();
    c.add_option("--from", from, "orders created from, as the platform takes it (MM/DD/YYYY hh:mm:ss)");
    c.add_option("--to", to, "orders created up to (with --from)");
    addAccountOption(c, account);
  }

  int run(Context& context) override {
    OrderSession session;
    // Every failure here exits with kFailure, even a missing account, which MarketSession reports
    // as kWrongLine.
    if (!session.open(context, account, "orders", nullptr) || !session.listAccounts(context)) return kFailure;
    market::MarketAccount* a = session.find(id);
    if (!a) {
      context.err << "no marketplace account " << id << "\n";
      return kFailure;
    }
    market::OrderWalk walk;
    // A negative count is a failure with walk.message. The --from and --to texts are passed on
    // exactly as given.
    const int n = market::fetchWaitingOrders(*a, market::marketLink(&session.client), walk, from, to);
    if (n < 0) {
      context.err << walk.message << "\n";
      return kFailure;
    }
    for (const market::MarketOrder& order : walk.orders) {
      // Fixed columns: id, created and product count. Then one column per product: id, "Nx", unit
      // price with 2 decimals, currency and name.
      std::vector<std::string> row = {order.id, order.created, std::to_string(order.products.size())};
      for (const market::MarketProduct& p : order.products)
        row.push_back(p.id + " " + std::to_string(p.count) + "x " + util::formatFixed(p.unitPrice, 2) + " " +
                      p.currency + " " + p.name);
      writeRow(context.out, row);
    }
    // The walk stopped at a 401. The orders printed so far are only part of the list, but the exit
    // status stays success.
    if (walk.unauthorized) context.err << "401: the walk ended early\n";
    writeRow(context.out, {"orders", std::to_string(n)});
    return kSuccess;
  }
};

struct ChannelsList final : Command {
  CLI::App* app = nullptr;
  // The subcommand is kept so addMarketOrderCommands can hang `add` under it.
  void declare(CLI::App& c) override { app = &c; }
  int run(Context& context) override {
    for (const market::ChannelMapping& m : market::readChannelMap(context.home()))
      writeRow(context.out, {utf8(m.platform), utf8(m.expressKind), utf8(m.apiCode), utf8(m.channelName)});
    return kSuccess;
  }
};

struct ChannelsAdd final : Command {
  std::string kind;
  std::string code;
  std::string name;
  void declare(CLI::App& c) override {
    c.add_option("--kind", kind, "the linked express kind (its code)")->required();
    c.add_option("--code", code, "the marketplace's logistics service name")->required();
    c.add_option("--name", name, "the channel's name")->required();
  }
  int run(Context& context) override {
    std::vector<market::ChannelMapping> map = market::readChannelMap(context.home());
    // addChannel edits the map in memory only. Any result but Added is refused with its text, and
    // the file on disk stays as it was.
    const market::ChannelEdit edit = market::addChannel(map, gbk(kind), gbk(code), gbk(name));
    if (edit != market::ChannelEdit::Added) {
      context.err << utf8(market::channelEditText(edit)) << "\n";
      return kFailure;
    }
    // The file is rewritten only after a successful add.
    if (!market::writeChannelMap(context.home(), map)) {
      context.err << "cannot write " << market::kChannelFileName << "\n";
      return kFailure;
    }
    // The new mapping is printed as the map's last entry.
    const market::ChannelMapping& m = map.back();
    writeRow(context.out, {utf8(m.platform), utf8(m.expressKind), utf8(m.apiCode), utf8(m.channelName)});
    return kSuccess;
  }
};

// Columns: id, marketplace account, order, waybill number, transfer number, express kind and
// server id, the text fields converted from GBK.
void writeQueueRow(std::ostream& out, const store::XooRecord& r) {
  writeRow(out, {std::to_string(r.id), std::to_string(r.account), utf8(store::getText(r.order)),
                 utf8(store::getText(r.num)), utf8(store::getText(r.transferNo)), utf8(store::getText(r.expressKind)),
                 std::to_string(r.serverId)});
}

struct Queue final : Command {
  CLI::App* app = nullptr;
  void declare(CLI::App& c) override { app = &c; }
  int run(Context& context) override {
    store::Tables tables;
    // Listing only reads, so the tables are opened read-only.
    if (!openHomeTablesReadOnly(context, tables)) return kFailure;
    tables.lock.set();
    // Loaded without the account list, since no login is made here.
    for (const market::QueueRow& row : market::loadQueue(tables, nullptr)) writeQueueRow(context.out, row.record);
    return kSuccess;
  }
};

struct QueueAdd final : Command {
  std::int32_t marketAccount = 0;
  std::string order;
  std::string num;
  std::string kind;
  std::string transfer;
  std::string receiver;
  std::string destination;
  std::string goods;
  void declare(CLI::App& c) override {
    c.add_option("--market-account", marketAccount, "the marketplace account's iID")->required();
    c.add_option("--order", order, "the marketplace order number")->required();
    c.add_option("--num", num, "the consignment's waybill number")->required();
    c.add_option("--kind", kind, "the express kind (name)")->required();
    c.add_option("--no", transfer, "the transfer number");
    c.add_option("--receiver", receiver, "the receiver");
    c.add_option("--destination", destination, "the destination");
    c.add_option("--goods", goods, "the goods description");
  }
  int run(Context& context) override {
    store::Tables tables;
    if (!openHomeTables(context, tables)) return kFailure;
    // Value-initialised, so id, serverId and every field not set below start at zero.
    store::XooRecord r{};
    r.account = marketAccount;
    store::setText(r.order, gbk(order));
    store::setText(r.num, gbk(num));
    store::setText(r.expressKind, gbk(kind));
    store::setText(r.transferNo, gbk(transfer));
    store::setText(r.receiver, gbk(receiver));
    store::setText(r.destination, gbk(destination));
    store::setText(r.goods, gbk(goods));
    std::tm today{};
    const std::time_t now = std::time(nullptr);
    // Today's local date. tm_year counts years since 1900 and tm_mon counts months from 0, so
    // tm_mon 0 becomes month 1.
    localtime_r(&now, &today);
    r.year = today.tm_year + 1900;
    r.month = today.tm_mon + 1;
    r.day = today.tm_mday;
    // queueRecord returns the new record's id; zero or less is a failure, reported with the
    // table's error text.
    const std::int32_t id = market::queueRecord(tables, r);
    if (id <= 0) {
      context.err << tables.xoo.errorText() << "\n";
      return kFailure;
    }
    // The id is copied into the local record, so the printed row carries the id it was stored
    // under.
    r.id = id;
    writeQueueRow(context.out, r);
    return kSuccess;
  }
};

// What step 1 stored: a record with its server id holds a tracking number or not.
void markFromStored(market::QueueRow& row) {
  // A record with server id 0 has no answer from step 1, so its result is left as it was.
  if (row.record.serverId == 0) return;
  const std::string_view number = store::getText(row.record.transferNo);
  // A stored number of 6 characters or fewer gets the short mark, so "123456" is short. A longer
  // number gets the ready mark, or the same mark when it equals the order number.
  if (number.size() <= 6) row.result = std::u16string(market::kMarkShort);
  else row.result = std::u16string(number != store::getText(row.record.order) ? market::kMarkReady : market::kMarkSame);
}

struct Confirm final : Command {
  int step = 0;
  std::string account;
  void declare(CLI::App& c) override {
    c.add_option("--step", step, "1: tracking numbers from the server; 2: confirm the ok rows")
        ->required()
        ->check(CLI::IsMember({1, 2}));
    addAccountOption(c, account);
  }

  int run(Context& context) override {
    store::Tables tables;
    if (!openHomeTables(context, tables)) return kFailure;
    OrderSession session;
    // The tables go to the session so its Numbering works on the same opened tables.
    if (!session.open(context, account, "confirm", &tables) || !session.listAccounts(context)) return kFailure;
    std::vector<market::QueueRow> rows = market::loadQueue(tables, &session.accounts);
    if (step == 1) return stepOne(context, session, tables, rows);
    return stepTwo(context, session, tables, rows);
  }

  int stepOne(Context& context, OrderSession& session, store::Tables& tables, std::vector<market::QueueRow>& rows) {
    // A copy of the current login, taken so its account mode and customer id can be read below.
    const server::ServerSession login = *session.numbering->session.currentLogin();
    // Where step 1 looks for numbers is chosen from two settings, the login's account mode and the
    // configured marketplace order number, with 0 when none is configured.
    const market::StepOneSource source = market::stepOneSource(
        session.settings.checkOrdersAgainstPreRecords, session.settings.matchOrdersByReference, login.accountMode,
        session.numbering->numbers.config().marketOrderNumber.value_or(0));
    const market::StepOneResult result =
        market::queryTransferNumbers(tables, session.gatewayLink(), source, login.customerId, rows);
    // Rows are printed even when the query failed, so results obtained before the failure are
    // still shown before the error.
    for (const market::QueueRow& row : rows)
      writeRow(context.out, {utf8(store::getText(row.record.order)), utf8(row.result),
                             utf8(store::getText(row.record.transferNo))});
    if (!result.outcome.ok()) {
      context.err << utf8(result.outcome.message) << "\n";
      return kFailure;
    }
    return kSuccess;
  }

  int stepTwo(Context& context, OrderSession& session, store::Tables& tables, std::vector<market::QueueRow>& rows) {
    const std::vector<market::ChannelMapping> map = market::readChannelMap(context.home());
    // Step 2 needs a channel map: an empty one stops the step before anything is confirmed.
    if (map.empty()) {
      context.err << utf8(std::u16string_view(u"“发货物流服务名称列表”空!")) << "\n";
      return kFailure;
    }
    // Step 2 is a separate run, so each row's mark is rebuilt from what step 1 stored in the
    // record.
    for (market::QueueRow& row : rows) markFromStored(row);
    const auto base = session.baseData.current();
    // plan.rows holds indexes into `rows`, and plan.services runs parallel to it, entry for entry.
    const market::ConfirmPlan plan = market::planConfirmations(rows, map, base.get());
    if (plan.rows.empty()) {
      context.err << utf8(std::u16string_view(u"没有可尝试发货(ok,渠道匹配)的记录!")) << "\n";
      return kFailure;
    }
    market::ConfirmContext confirm;
    confirm.accounts = &session.accounts;
    confirm.link = market::marketLink(&session.client);
    confirm.trackingWebsite = session.numbering->numbers.config().trackingAddress;
    int failures = 0;
    for (std::size_t k = 0; k < plan.rows.size(); ++k) {
      // A reference into `rows`, so the result text confirmRow leaves in the row is what gets
      // printed.
      market::QueueRow& row = rows[plan.rows[k]];
      const int code = market::confirmRow(tables, confirm, row, plan.services[k]);
      // Every planned row is tried. Any code but kConfirmed counts as a failure, and one failure
      // is enough to make the exit status kFailure.
      if (code != market::kConfirmed) ++failures;
      writeRow(context.out, {utf8(store::getText(row.record.order)), std::to_string(code), utf8(row.result)});
    }
    return failures == 0 ? kSuccess : kFailure;
  }
};

}  // namespace

void addMarketOrderCommands(Commands& commands) {
  CLI::App& market = commands.group("market", "marketplace accounts, orders and shipment confirmation");
  commands.add<Orders>(market, "orders",
                       "the orders waiting for shipment of a bound account\n"
                       "Logs in (--account), reads the marketplace accounts from the server and walks the\n"
                       "account's waiting orders. Prints one order per line: id, created, number of products,\n"
                       "then each product (id, count, unit price, currency, name); last 'orders N'.");
  // channels.app is read right after add returns, which relies on add having called declare, where
  // the subcommand is stored; the same holds for queue.app below.
  ChannelsList& channels = commands.add<ChannelsList>(
      market, "channels",
      "the channel map (send_api_x.txt): platform, express kind, API code, channel name per line\n"
      "'market channels add' adds a mapping.");
  commands.add<ChannelsAdd>(*channels.app, "add",
                            "add a mapping of an express kind to a logistics service\n"
                            "Refuses an empty field or a kind and code already mapped; prints the new line.");
  Queue& queue = commands.add<Queue>(market, "queue",
                                     "the shipment confirmation queue, one record per line\n"
                                     "id, marketplace account, order, waybill number, transfer number, express kind,\n"
                                     "server id. 'market queue add' queues a record.");
  commands.add<QueueAdd>(*queue.app, "add",
                         "queue a consignment for shipment confirmation (as an upload of a marketplace order does)");
  commands.add<Confirm>(market, "confirm",
                        "the two steps of the shipment confirmation (questions answered yes)\n"
                        "--step 1 asks the company server for the tracking numbers of the queued orders and\n"
                        "prints order, mark (* = ok) and number per row; --step 2 confirms the ok rows on the\n"
                        "marketplace with the channel map and prints order, result and message per row.");
}

}  // namespace orvane::cli
