// The lookups of the company's tables: quote (the price of each express kind for a
// destination), zone (a postcode's price and sorting zones) and grid (the small-packet sorting
// slot of a destination). quote logs in the way `gateway` does (--account, else the home's last
// account; password from ORVANE_PASSWORD or asked), with the login's messages on standard error.
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

#include "cli/command.h"
#include "cli/output.h"
#include "cli/session_support.h"
#include "entry/number_config.h"
#include "lookup/quote.h"
#include "lookup/zones.h"
#include "platform/system.h"
#include "server/base_data.h"
#include "server/file_share.h"
#include "server/session.h"
#include "store/settings.h"
#include "util/encoding.h"
#include "util/file_io.h"
#include "util/gbk_text.h"
#include "util/http_shared.h"
#include "util/numbers.h"
#include "util/utf.h"

namespace orvane::cli {
namespace {

// Text crosses three encodings here: the terminal's UTF-8, the UTF-16 of messages and the GBK
// bytes the lookups take and give; these helpers convert between them.
std::string utf8(std::u16string_view text) { return util::utf16ToUtf8(text); }
std::string utf8Gbk(std::string_view gbk) { return util::utf16ToUtf8(util::gbkToUtf16(gbk)); }
std::string gbkOf(const std::string& utf8Text) { return util::utf16ToGbk(util::utf8ToUtf16(utf8Text)); }

// Carriage returns are dropped and a missing final newline is added, so a message ends its output
// line exactly once; empty text prints nothing.
void writeMessage(std::ostream& out, std::u16string_view text) {
  std::string line;
  for (char c : utf8(text))
    if (c != '\r') line.push_back(c);
  if (!line.empty() && line.back() != '\n') line.push_back('\n');
  out << line;
}

// Reads the kind order from the home's number configuration and applies it while reloading the
// cached base data, so the base data handed to readQuoteAnswer carries that order.
std::shared_ptr<const server::BaseData> homeBaseData(const std::string& home) {
  entry::NumberConfig config;
  entry::readNumberConfig(home, config);
  server::BaseDataStore store;
  store.reload(server::baseDataCachePath(home), [&](server::BaseData& data) { entry::applyKindOrder(config, data); });
  return store.current();
}

// The host part of the public pages' addresses: the host, with the port when it is not 80.
std::string pageHost(const server::GatewayConfig& gateway) {
  const server::GatewayEndpoint e = gateway.endpoint();
  // With a gateway on port 8080 the result is host:8080; on the default port it is the bare host.
  return e.port == server::kGatewayDefaultPort ? e.host : e.host + ":" + util::formatInteger(e.port);
}

struct Quote final : Command {
  std::string destination, account;
  // Defaults to 1, the parcel type in the help text.
  int type = 1;
  double weight = 0;
  bool page = false;

  void declare(CLI::App& c) override {
    c.add_option("DEST", destination, "the destination as typed on the form")->required();
    c.add_option("--type", type, "item type: 0 文件, 1 包裹, 2 防水袋")->check(CLI::Range(0, 2));
    c.add_option("--weight", weight, "the weight in kilograms")->required();
    c.add_flag("--page", page, "print the public quote page's address instead of asking (no login)");
    c.add_option("--account", account, "the account to log in with (default: the last account of this home)")
        ->type_name("ACCOUNT");
  }

  int run(Context& context) override {
    lookup::QuoteRequest request;
    // The destination is converted to GBK before trimming, and that GBK text is what is checked
    // and sent.
    request.destination = std::string(util::trimmedText(gbkOf(destination)));
    request.itemType = type;
    request.weightKg = weight;
    // The form check runs before the length check, so its message wins when both apply.
    if (std::u16string problem = lookup::quoteFormCheck(request.destination, weight); !problem.empty()) {
      writeMessage(context.err, problem);
      return kFailure;
    }
    // Length is counted in GBK bytes, so each Chinese character takes two.
    if (request.destination.size() > lookup::kQuoteDestinationMax) {
      context.err << "orvane-cli quote: the destination is longer than 63 bytes\n";
      return kWrongLine;
    }
    store::AppSettings settings;
    server::GatewayConfig gateway;
    // --page needs only the gateway and site id; it neither logs in nor reads an account.
    if (page) {
      gatewayOf(context, settings, gateway);
      const std::string url = lookup::quotePageUrl(pageHost(gateway), settings.siteId, request);
      if (url.empty()) {
        context.err << "orvane-cli quote: the destination holds a control character\n";
        return kWrongLine;
      }
      context.out << url << "\n";
      return kSuccess;
    }
    // Without --account the home's last account is used, converted from its stored GBK.
    if (account.empty()) account = utf8Gbk(server::readLastAccount(context.home()));
    if (account.empty()) {
      context.err << "orvane-cli quote: no account: give --account ACCOUNT (this home has no last account)\n";
      return kWrongLine;
    }
    server::SessionStore sessions;
    // This context sends both of its streams to standard error, so everything loginFor prints
    // stays off standard output, which carries only the quote lines.
    Context quiet{context.err, context.err, context.errIsTerminal, context.homeOption, context.serverOption};
    if (!loginFor(quiet, account, settings, gateway, sessions)) return kFailure;
    // The locale id comes from the LANG environment variable and goes into the request envelope
    // with the login and site id.
    const server::EnvelopeContext envelope = server::envelopeContext(
        *sessions.currentLogin(), settings.siteId,
        static_cast<std::uint32_t>(platform::localeIdFromLang(std::getenv("LANG"))));
    // The request goes to the gateway endpoint with the gateway deadline as its time limit.
    const lookup::QuoteOutcome outcome = lookup::queryQuote(gateway.endpoint(), envelope, request,
                                                            lookup::kQuoteFromWindow, gateway.deadlines().gateway);
    if (!outcome.ok()) {
      writeMessage(context.err, outcome.message);
      return kFailure;
    }
    // Base data is loaded only once the answer is good, and readQuoteAnswer reads the answer
    // against it.
    const auto baseData = homeBaseData(context.home());
    for (const lookup::QuoteLine& line : lookup::readQuoteAnswer(outcome.answer, *baseData)) {
      std::string remark = utf8Gbk(line.remark);
      // Tabs in the remark become blanks so each row keeps exactly four columns.
      for (char& c : remark)
        if (c == '\t') c = ' ';
      writeRow(context.out, {utf8Gbk(line.kindName), util::formatFixed(line.freight, 2),
                             utf8(lookup::quoteTimeText(line.minDays, line.maxDays)), remark});
    }
    return kSuccess;
  }
};

struct Zone final : Command {
  std::string postcode, kind;
  bool refresh = false;

  void declare(CLI::App& c) override {
    c.add_option("POSTCODE", postcode, "the receiver's postcode")->required();
    c.add_option("--kind", kind, "the express kind's code")->required();
    c.add_flag("--refresh", refresh, "first ask the server for newer zone files");
  }

  int run(Context& context) override {
    const std::string home = context.home();
    // Refreshing happens before loading and its result is not checked, so a failed refresh still
    // answers from the files already in the home.
    if (refresh) {
      store::AppSettings settings;
      server::GatewayConfig gateway;
      gatewayOf(context, settings, gateway);
      util::SharedHttpRequest http;
      lookup::refreshZoneFiles(http, gateway, settings.siteId, home);
    }
    lookup::ZoneBook zones;
    zones.loadFiles(home);
    // Postcode and kind code are passed as GBK to all three zone lookups.
    const std::string code = gbkOf(postcode), kindCode = gbkOf(kind);
    std::string number, letters;
    // sortingZone fills the letters printed below; its number output is not printed, since the
    // sorting figure comes from sortingZoneNumber.
    zones.sortingZone(code, kindCode, number, letters);
    context.out << "price " << zones.priceZone(code, kindCode) << " sorting "
                << zones.sortingZoneNumber(code, kindCode) << " letters " << letters << "\n";
    return kSuccess;
  }
};

struct Grid final : Command {
  std::string destination, city;
  bool refresh = false;

  void declare(CLI::App& c) override {
    c.add_option("--dest", destination, "the destination's Chinese name")->required();
    c.add_option("--city", city, "the receiver's city");
    c.add_flag("--refresh", refresh, "first ask the server for a newer grid workbook");
  }

  int run(Context& context) override {
    const std::string path = util::homeFile(context.home(), lookup::kGridFileName);
    // As with zone, a refresh writes to the same path that is loaded next, and its outcome is not
    // checked.
    if (refresh) {
      store::AppSettings settings;
      server::GatewayConfig gateway;
      gatewayOf(context, settings, gateway);
      util::SharedHttpRequest http;
      server::fetchSharedFile(http, gateway, settings.siteId, path);
    }
    lookup::SortingGrid grid;
    // A failed load is the only failure here; an unmatched destination still prints whatever slot
    // value slotFor returns.
    if (!grid.load(path)) {
      context.err << "orvane-cli grid: no sorting grid in " << path << "\n";
      return kFailure;
    }
    // Destination and city go as GBK; an omitted --city is passed on as empty text.
    context.out << grid.slotFor(gbkOf(destination), gbkOf(city)) << "\n";
    return kSuccess;
  }
};

}  // namespace

// Registers quote, zone and grid as top-level subcommands, in no group.
void addLookupCommands(Commands& commands) {
  commands.add<Quote>("quote",
                      "What each express kind charges for a destination, item type and weight\n"
                      "One kind per line: name, freight, transit days, remark (tabs in it as blanks).");
  commands.add<Zone>("zone", "A postcode's price zone, sorting zone and zone letters for an express kind\n"
                             "Reads the home's zone files; --refresh fetches newer ones from the server first.");
  commands.add<Grid>("grid", "The small-packet sorting slot of a destination (and receiver city)\n"
                             "Reads the home's Guoji_Xiaobao_Gekou.xls; -1 when nothing matches.");
}

}  // namespace orvane::cli
