// market accounts | account save | refresh | bind: the customer's marketplace accounts and
// their binding, as the account dialog has them.
#include <chrono>
#include <ctime>
#include <ostream>

#include "cli/command.h"
#include "cli/market_support.h"
#include "cli/output.h"
#include "market/market_auth.h"

namespace orvane::cli {
namespace {

// The text the dialog shows in place of a stored secret; never a secret itself.
constexpr char kSecretMask[] = "*********";

struct AccountsList final : Command {
  std::string account;
  void declare(CLI::App& c) override {
    c.add_option("--account", account, "the company login (default: the home's last account)")->type_name("ACCOUNT");
  }
  int run(Context& context) override {
    MarketSession s;
    int status = kSuccess;
    if (!s.open(context, account, "market accounts", status)) return status;
    // One timestamp is taken before the loop, so every row is judged bound or unbound against the
    // same moment.
    const std::time_t now = std::time(nullptr);
    // One row per listed account: iID, then name, login and AppKey converted from GBK for the
    // terminal, the bound or unbound text, and the remark from boundRemark.
    for (const auto& a : s.accounts)
      writeRow(context.out, {std::to_string(a.iID), gbkToUtf8(a.name()), gbkToUtf8(a.login()), gbkToUtf8(a.appKey()),
                             market::isBound(a, now) ? market::kBoundText : market::kUnboundText,
                             market::boundRemark(a)});
    return kSuccess;
  }
};

// Adds a marketplace account when --id is 0, or changes the listed record with that iID.
struct AccountSave final : Command {
  std::string account;
  // Zero selects adding; any other value must be the iID of an account the session lists.
  long long id = 0;
  std::string name, login, appKey, secret, appName;
  void declare(CLI::App& c) override {
    c.add_option("--account", account, "the company login (default: the home's last account)")->type_name("ACCOUNT");
    c.add_option("--id", id, "change the stored account with this iID instead of adding one")->type_name("ID");
    c.add_option("--name", name, "the account's name")->required();
    c.add_option("--login", login, "the marketplace login account");
    c.add_option("--appkey", appKey, "the AppKey (client identifier)");
    c.add_option("--secret", secret, "the App secret (left as stored when absent or \"*********\")");
    c.add_option("--appname", appName, "the App name");
  }
  int run(Context& context) override {
    // These checks come before the login, so an incomplete command line fails without touching the
    // network.
    if (name.empty()) return fail(context, "名称不能为空");
    // Adding needs the App name, AppKey and a real secret. Changing may leave them out and keep
    // the stored values.
    if (id == 0) {
      if (appName.empty()) return fail(context, "App名称不能为空");
      if (appKey.empty()) return fail(context, "AppKey不能为空");
      // The mask counts as no secret because it is what the dialog shows for a stored one, so
      // passing it back never supplies a new secret.
      if (secret.empty() || secret == kSecretMask) return fail(context, "密钥不能为空");
    }
    MarketSession s;
    int status = kSuccess;
    if (!s.open(context, account, "market account save", status)) return status;
    market::MarketAccount record;
    // Changing starts from a copy of the listed record, so any field not given keeps its stored
    // value. When find returns nullptr it has already printed the message.
    if (id != 0) {
      const market::MarketAccount* stored = s.find(context, id);
      if (!stored) return kFailure;
      record = *stored;
    } else {
      // A new record gets the AliExpress kind and site code. A changed record keeps whatever it
      // had.
      record.setKind(market::kMarketKindAliExpress);
      record.setSiteCode(market::kMarketSiteAliExpress);
    }
    // `fits` gathers the setters' results. Each setter call stands before `&& fits`, so every
    // setter still runs after an earlier one failed, and the single check below reports them all.
    bool fits = record.setName(utf8ToGbk(name));
    // When adding, an empty login is still set. When changing, an empty option leaves the stored
    // login alone; the App name and AppKey lines work the same way.
    if (id == 0 || !login.empty()) fits = record.setLogin(utf8ToGbk(login)) && fits;
    if (id == 0 || !appName.empty()) fits = record.setAppName(utf8ToGbk(appName)) && fits;
    if (id == 0 || !appKey.empty()) fits = record.setAppKey(utf8ToGbk(appKey)) && fits;
    // The secret is written only when a real one is given, for both adding and changing; the mask
    // or nothing keeps the stored secret.
    if (!secret.empty() && secret != kSecretMask) fits = record.setAppSecret(utf8ToGbk(secret)) && fits;
    if (!fits) return fail(context, "a value is too long or holds a line feed");
    std::string message;
    // xooSet's result has two dedicated codes, for a missing record and a duplicate name. Any
    // other value of zero or less is a failure with the server's message, and a positive value is
    // printed as the record's id.
    const int rc = market::xooSet(s.client, record, message);
    if (rc == market::kXooMissing) return fail(context, "记录不存在。");
    if (rc == market::kXooNameUsed) return fail(context, "名称重复。");
    if (rc <= 0) return fail(context, "系统忙，或网络故障。 " + message);
    context.out << "id " << rc << "\n";
    return kSuccess;
  }
  static int fail(Context& context, const std::string& text) {
    context.err << text << "\n";
    return kFailure;
  }
};

struct Refresh final : Command {
  std::string account;
  long long id = 0;
  void declare(CLI::App& c) override {
    c.add_option("ID", id, "the account's iID")->required();
    c.add_option("--account", account, "the company login (default: the home's last account)")->type_name("ACCOUNT");
  }
  int run(Context& context) override {
    MarketSession s;
    int status = kSuccess;
    if (!s.open(context, account, "market refresh", status)) return status;
    // The pointer points into s.accounts, so the row printed below shows the expiries that
    // refreshAccessToken wrote into this record.
    market::MarketAccount* a = s.find(context, id);
    if (!a) return kFailure;
    std::string message;
    // Only a result of exactly 1 counts as success; the message comes in GBK and is converted for
    // the terminal.
    if (market::refreshAccessToken(*a, &s.client, &message) != 1) {
      context.err << "refresh failed" << (message.empty() ? "" : ": " + gbkToUtf8(message)) << "\n";
      return kFailure;
    }
    writeRow(context.out, {std::to_string(a->iID), a->accessExpiry(), a->dvDate()});
    return kSuccess;
  }
};

struct Bind final : Command {
  std::string account;
  long long id = 0;
  // The default is 300 seconds; the check below limits the value to 1 through 86400.
  int waitSeconds = 300;
  void declare(CLI::App& c) override {
    c.add_option("ID", id, "the account's iID")->required();
    c.add_option("--wait", waitSeconds, "how long to wait for the browser, in seconds")
        ->type_name("S")
        ->check(CLI::Range(1, 86400));
    c.add_option("--account", account, "the company login (default: the home's last account)")->type_name("ACCOUNT");
  }
  int run(Context& context) override {
    MarketSession s;
    int status = kSuccess;
    if (!s.open(context, account, "market bind", status)) return status;
    market::MarketAccount* a = s.find(context, id);
    if (!a) return kFailure;
    market::RequestQueue queue;
    // The lambda pushes each request's text into the queue and holds it by reference.
    // stopLoopbackServer therefore runs before `queue` goes out of scope. An empty redirect means
    // the local server did not start.
    const std::string redirect = market::loopbackUrl([&queue](std::string r) { queue.push(std::move(r)); });
    if (redirect.empty()) {
      context.err << "本地HTTP监听服务启动失败!\n";
      return kFailure;
    }
    // The wait is a separate method, so every one of its return paths passes through
    // stopLoopbackServer on the next line.
    const int result = waitAndExchange(context, s, *a, queue, redirect);
    market::stopLoopbackServer();
    return result;
  }

  int waitAndExchange(Context& context, MarketSession& s, market::MarketAccount& a, market::RequestQueue& queue,
                      const std::string& redirect) {
    const std::string url = market::authorizationUrl(a, redirect);
    // No authorization URL is reported as a missing AppKey.
    if (url.empty()) {
      context.err << "AppKey不能为空\n";
      return kFailure;
    }
    // std::endl flushes, so the URL reaches the user or a calling script while this command keeps
    // waiting.
    context.out << "open " << url << std::endl;
    // The deadline uses the steady clock, so changes to the wall clock neither shorten nor stretch
    // the wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    for (;;) {
      // The time left is worked out again on each pass, so ignored requests never extend the
      // total. For example, with 300 s and a stray request at 120 s, the next pop waits at most
      // 180 s.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      const auto request = queue.pop(left);
      // No request within the time left ends the wait the same way as reaching the deadline.
      if (!request) break;
      // Another account's callback, a stray request of the browser (an icon) or garbage:
      // nothing to bind, keep waiting.
      const auto callback = market::parseCallback(*request);
      // The callback's state must equal this account's iID taken as uint32. A callback carrying
      // another account's state is skipped like garbage.
      if (!callback || callback->state != static_cast<std::uint32_t>(a.iID)) continue;
      std::string message;
      const int rc = market::exchangeCode(a, callback->code, redirect, &s.client, &message);
      // The exchange fails on a negative result, and also when it did not mark the account as
      // changed.
      if (rc < 0 || !a.changed) {
        context.err << "binding failed" << (message.empty() ? "" : ": " + gbkToUtf8(message)) << "\n";
        return kFailure;
      }
      context.out << market::kBoundText << " " << a.dvDate() << std::endl;
      return kSuccess;
    }
    context.err << "no authorization within " << waitSeconds << " s\n";
    return kFailure;
  }
};

}  // namespace

void addMarketCommands(Commands& commands) {
  CLI::App& market = commands.group("market", "The marketplace: accounts, their binding, orders");
  commands.add<AccountsList>(market, "accounts",
                             "The customer's marketplace accounts\n"
                             "One line each: iID, name, login, AppKey, 已绑定 or 未绑定, refresh expiry.");
  CLI::App& accountGroup = *market.add_subcommand("account", "One marketplace account");
  // Exactly one subcommand is required, so `market account` on its own is a command-line error.
  accountGroup.require_subcommand(1);
  commands.add<AccountSave>(accountGroup, "save",
                            "Store a marketplace account on the company server\n"
                            "Prints \"id N\" with the record's iID.");
  commands.add<Refresh>(market, "refresh",
                        "Refresh an account's access token (and postpone its refresh token when due)\n"
                        "Prints iID, access expiry and refresh expiry.");
  commands.add<Bind>(market, "bind",
                     "Bind an account: prints \"open URL\" for the browser, then \"已绑定 EXPIRY\"\n"
                     "Waits for the browser to come back to the loopback web server with the code.");
}

}  // namespace orvane::cli
