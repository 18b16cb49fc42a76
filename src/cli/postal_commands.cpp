// The postal e-packet service from the command line: the kinds of the home's emskind.txt, the
// tracking-number check, a tracking number for a local consignment, its PDF label (or a batch of
// labels), and the return address of a China Post consignment.
//
//   postal kinds                               code, service type, host:port
//   postal check NUMBER --type N               valid / invalid (exit 1)
//   postal number --num NUM                    the consignment's tracking number (drawn when needed)
//   postal label NUM [--out DIR]               the PDF's path; printed on the label queue without --out
//   postal labels NUM... --paper a4|4x4 [--out DIR]
//   postal return-address --num NUM            BY3, BY4
//
// Requests need the customer of a login (--account, default the home's last account).
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/output.h"
#include "cli/postal_support.h"
#include "cli/session_support.h"
#include "entry/number_config.h"
#include "market/postal.h"
#include "platform/auto_reset_event.h"
#include "platform/paths.h"
#include "platform/sound.h"
#include "print/printers.h"
#include "print/template_files.h"
#include "server/base_data.h"
#include "server/session.h"
#include "store/records.h"
#include "store/settings.h"
#include "store/tables.h"
#include "util/encoding.h"
#include "util/numbers.h"
#include "util/utf.h"

namespace orvane::cli {
namespace {

// Record text and emskind.txt codes are GBK. These two helpers convert between GBK and UTF-8 by
// way of UTF-16.
std::string utf8Gbk(std::string_view gbkText) { return util::utf16ToUtf8(util::gbkToUtf16(gbkText)); }
std::string gbk(std::string_view utf8Text) { return util::utf16ToGbk(util::utf8ToUtf16(utf8Text)); }

// Carriage returns are dropped, so a CRLF message prints as plain lines.
void writeMessage(std::ostream& err, std::string_view text) {
  std::string line;
  for (char c : text)
    if (c != '\r') line.push_back(c);
  err << line << "\n";
}

// The home as the postal commands use it: settings, reference data, the consignment tables
// and a login.
struct PostalHome {
  // Every path below is built by appending to this, so the slash is added in open when it is
  // missing.
  std::string home;  // with a trailing '/'
  store::Tables tables;
  store::AppSettings settings;
  server::BaseDataStore baseData;
  server::GatewayConfig gateway;
  server::SessionStore sessions;
  print::PrinterChoice printers;
  std::string labelTemplate;

  // Creates DATA and DATA_TEMP before anything else. It then loads the settings, applies the
  // number config to them, and reloads the cached reference data. The callback reorders the kinds
  // while they are loaded.
  bool open(const Context& context) {
    const std::string dir = platform::absolutePath(context.home());
    home = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    if (!platform::makeDirectories(home + "DATA") || !platform::makeDirectories(home + "DATA_TEMP")) {
      context.err << "创建数据目录失败!\n";
      return false;
    }
    settings.load(home);
    entry::NumberConfig config;
    entry::readNumberConfig(home, config);
    entry::applyNumberSettings(config, settings);
    baseData.reload(server::baseDataCachePath(home),
                    [&config](server::BaseData& data) { entry::applyKindOrder(config, data); });
    return true;
  }

  bool openTables(const Context& context) { return openHomeTables(context, tables); }

  bool login(const Context& context, std::string account) {
    // An empty --account falls back to the last account stored in the home, converted from GBK.
    if (account.empty()) account = utf8Gbk(server::readLastAccount(home));
    if (account.empty()) {
      context.err << "orvane-cli postal: no account: give --account ACCOUNT (this home has no last account)\n";
      return false;
    }
    // The copy sends both of its streams to the error stream, so output from the login cannot mix
    // with the command's standard output.
    Context quiet{context.err, context.err, context.errIsTerminal, context.homeOption, context.serverOption};
    return loginFor(quiet, account, settings, gateway, sessions);
  }

  // Dereferences postalLinkOf without a check. The returned link keeps a pointer to this object's
  // printers, so this PostalHome must outlive the link.
  market::PostalLink link() {
    market::PostalLink l = *postalLinkOf(home, settings, baseData, sessions, gateway);
    printers.load(home, print::installedPrinters());
    print::TemplateSet templates;
    templates.setHome(home);
    templates.loadDefaults();
    if (auto t = templates.current(print::TemplateKind::Label)) labelTemplate = t->name();
    l.printers = &printers;
    l.labelTemplate = labelTemplate;
    return l;
  }

  // A copy of the local consignment with this waybill number, with its goods lines.
  std::optional<store::ShipmentRecord> find(const std::string& num, std::vector<store::GoodsLine>* goods) {
    // Works under the tables' lock and returns a copy. The request that follows then runs without
    // the lock held.
    platform::EventGuard guard(tables.lock);
    const int index = tables.shipments.findByNum(gbk(num));
    const store::ShipmentRecord* r = index >= 0 ? tables.shipments.at(index) : nullptr;
    // An uploaded consignment is treated like a missing one, so every postal command reports it as
    // not found.
    if (r == nullptr || store::isUploaded(*r)) return std::nullopt;
    store::ShipmentRecord copy = *r;
    if (goods) tables.goods.copyAllOfParent(*goods, copy.id);
    return copy;
  }

  // Writes a changed consignment back; false when it is gone or cannot be written.
  bool save(const store::ShipmentRecord& record) {
    platform::EventGuard guard(tables.lock);
    // Looks the record up again by id, not by an index kept from find, because the table may have
    // changed while the lock was free. An update count of 0 counts as a failure.
    const int index = tables.shipments.indexOfId(record.id);
    if (index < 0) return false;
    return tables.shipments.update(index, record) > 0;
  }
};

int noRecord(Context& context, const std::string& num) {
  context.err << "没有找到内单号为 " << num << " 的预录记录。\n";
  return kFailure;
}

struct Kinds final : Command {
  void declare(CLI::App&) override {}
  int run(Context& context) override {
    const std::string dir = platform::absolutePath(context.home());
    // Reads emskind.txt directly. Unlike the other commands, it needs no DATA directories and no
    // login.
    for (const market::PostalKind& k : market::readPostalKinds(dir + "/"))
      writeRow(context.out, {utf8Gbk(k.code), util::formatInteger(k.serviceType),
                             k.host + ":" + util::formatInteger(k.port)});
    return kSuccess;
  }
};

struct Check final : Command {
  std::string number;
  int type = 0;
  void declare(CLI::App& c) override {
    c.add_option("NUMBER", number, "the tracking number")->required();
    c.add_option("--type", type, "the service type of the postal kind")->required();
  }
  int run(Context& context) override {
    // Only a result of exactly 1 counts as valid. An invalid number also makes the exit status a
    // failure.
    const bool valid = market::trackingNumberValid(number, type) == 1;
    context.out << (valid ? "valid" : "invalid") << "\n";
    return valid ? kSuccess : kFailure;
  }
};

// The common options of the commands that send requests.
struct Requesting : Command {
  std::string account;
  void declareAccount(CLI::App& c) {
    c.add_option("--account", account, "log in with this account (default: the home's last account)")
        ->type_name("ACCOUNT");
  }
  bool ready(Context& context, PostalHome& h) {
    if (!h.open(context) || !h.openTables(context)) return false;
    return h.login(context, account);
  }
};

struct Number final : Requesting {
  std::string num;
  void declare(CLI::App& c) override {
    c.add_option("--num", num, "the waybill number of the local consignment")->required();
    declareAccount(c);
  }
  int run(Context& context) override {
    PostalHome h;
    if (!ready(context, h)) return kFailure;
    std::vector<store::GoodsLine> goods;
    auto record = h.find(num, &goods);
    if (!record) return noRecord(context, num);
    const market::PostalLink link = h.link();
    // The link must be configured and must know the record's kind. Otherwise no request is sent.
    if (!link.configured() || link.kindOf(*record) == nullptr) {
      context.err << "所选记录不是EUB快递类别!\n";
      return kFailure;
    }
    const store::ShipmentRecord before = *record;
    std::string message;
    const int rc = market::ensurePostalNumber(link, *record, goods, message);
    // The record is compared byte for byte with its earlier copy. It is written back only when
    // ensurePostalNumber changed it, and that write happens even when the request failed. A failed
    // save is reported ahead of the request's own result.
    if (std::memcmp(&before, &*record, sizeof before) != 0 && !h.save(*record)) {
      context.err << "保存记录失败。\n";
      return kFailure;
    }
    if (rc < 0) {
      // Without a message from the service, the raw code is shown; for example, rc -3 prints
      // "Ret:-3".
      writeMessage(context.err, message.empty() ? "Ret:" + util::formatInteger(rc) : message);
      return kFailure;
    }
    context.out << utf8Gbk(store::getText(record->NO)) << "\n";
    return kSuccess;
  }
};

// Blocks until the platform's sounds are idle. It is called after each PDF request, before the
// command prints and returns.
void waitForSounds() { platform::sounds().waitIdle(); }

struct Label final : Requesting {
  std::string num;
  std::string out;
  void declare(CLI::App& c) override {
    c.add_option("NUM", num, "the waybill number of the local consignment")->required();
    c.add_option("--out", out, "save the PDF into this folder instead of printing it")->type_name("DIR");
    declareAccount(c);
  }
  int run(Context& context) override {
    // The folder is checked before any login or request, so a wrong --out costs no network call.
    if (!out.empty() && !std::filesystem::is_directory(out)) {
      context.err << "目录打开错误！提示：" << out << "\n";
      return kFailure;
    }
    PostalHome h;
    if (!ready(context, h)) return kFailure;
    auto record = h.find(num, nullptr);
    if (!record) return noRecord(context, num);
    const market::PostalLink link = h.link();
    std::string message;
    std::string saved;
    // An empty folder argument means the label goes to the label queue instead of being saved.
    const int rc = market::postalPdf(link, *record, out.empty() ? std::string() : platform::absolutePath(out),
                                     message, &saved);
    waitForSounds();
    // Success is judged only by whether a path came back, not by rc. A kPostalNoLabel result
    // always replaces the message; a kPostalBadName result replaces it only when it is empty.
    if (saved.empty()) {
      if (rc == market::kPostalNoLabel) message = "该快递类别没有PDF标签。";
      if (rc == market::kPostalBadName && message.empty()) message = "请先确认所有选择的记录都取得了转单号!";
      writeMessage(context.err, message.empty() ? "Ret:" + util::formatInteger(rc) : message);
      return kFailure;
    }
    // A call that succeeds may still have a message, and that message goes to standard error.
    if (!message.empty()) writeMessage(context.err, message);
    context.out << saved << "\n";
    return kSuccess;
  }
};

struct Labels final : Requesting {
  std::vector<std::string> nums;
  std::string paper = "a4";
  std::string out;
  void declare(CLI::App& c) override {
    c.add_option("NUM", nums, "the waybill numbers of the local consignments")->required();
    c.add_option("--paper", paper, "a4 or 4x4")->check(CLI::IsMember({"a4", "4x4"}));
    c.add_option("--out", out, "save the PDF into this folder instead of printing it")->type_name("DIR");
    declareAccount(c);
  }
  int run(Context& context) override {
    if (!out.empty() && !std::filesystem::is_directory(out)) {
      context.err << "目录打开错误！提示：" << out << "\n";
      return kFailure;
    }
    PostalHome h;
    if (!ready(context, h)) return kFailure;
    std::vector<store::ShipmentRecord> records;
    // Every number must be found before any request is sent. One missing number ends the whole
    // batch with nothing printed.
    for (const std::string& n : nums) {
      auto r = h.find(n, nullptr);
      if (!r) return noRecord(context, n);
      records.push_back(*r);
    }
    const market::PostalLink link = h.link();
    std::string message;
    std::string saved;
    // The paper choice is passed as 0 for a4 and as 1 for 4x4. CLI11 has already limited it to
    // these two values.
    const int rc = market::postalPdfBatch(link, records, paper == "a4" ? 0 : 1,
                                          out.empty() ? std::string() : platform::absolutePath(out), message, &saved);
    waitForSounds();
    if (saved.empty()) {
      writeMessage(context.err, message.empty() ? "Ret:" + util::formatInteger(rc) : message);
      return kFailure;
    }
    if (!message.empty()) writeMessage(context.err, message);
    context.out << saved << "\n";
    return kSuccess;
  }
};

struct ReturnAddress final : Requesting {
  std::string num;
  void declare(CLI::App& c) override {
    c.add_option("--num", num, "the waybill number of the local consignment")->required();
    declareAccount(c);
  }
  int run(Context& context) override {
    PostalHome h;
    if (!ready(context, h)) return kFailure;
    auto record = h.find(num, nullptr);
    if (!record) return noRecord(context, num);
    // Only records of the China Post kind are checked. Any other kind fails before the link is
    // built.
    if (store::getText(record->EMSKIND) != market::kChinaPostKind) {
      context.err << "退件地址只为中国邮政的记录查询。\n";
      return kFailure;
    }
    const market::PostalLink link = h.link();
    const store::ShipmentRecord before = *record;
    std::string message;
    const int rc = market::returnAddressCheck(link, *record, message);
    // Works as in number: the record is saved only when the check changed its bytes, and that save
    // comes before rc is judged.
    if (std::memcmp(&before, &*record, sizeof before) != 0 && !h.save(*record)) {
      context.err << "保存记录失败。\n";
      return kFailure;
    }
    if (rc != 0) {
      writeMessage(context.err, message.empty() ? "Ret:" + util::formatInteger(rc) : message);
      return kFailure;
    }
    // On success the two fields the check fills are printed on one tab-separated line.
    writeRow(context.out, {utf8Gbk(store::getText(record->BY3)), utf8Gbk(store::getText(record->BY4))});
    return kSuccess;
  }
};

}  // namespace

std::shared_ptr<market::PostalLink> postalLinkOf(const std::string& home, const store::AppSettings& settings,
                                                 const server::BaseDataStore& baseData,
                                                 const server::SessionStore& session,
                                                 const server::GatewayConfig& gateway) {
  // Accepts the home with or without its trailing slash.
  const std::string dir = home.empty() || home.back() == '/' ? home : home + "/";
  auto link = std::make_shared<market::PostalLink>(
      market::postalLinkFor(dir, settings, baseData.current(), session.currentLogin()->customerId));
  const server::GatewayEndpoint endpoint = gateway.endpoint();
  link->companyHost = endpoint.host;
  link->companyPort = endpoint.port;
  return link;
}

std::function<void(store::ShipmentRecord&)> postalReturnAddressCheck(const std::string& home,
                                                                      const store::AppSettings& settings,
                                                                      const server::BaseDataStore& baseData,
                                                                      const server::SessionStore& session,
                                                                      const server::GatewayConfig& gateway,
                                                                      std::ostream& err) {
  // With no login the function returned is empty, and callers can test for that.
  if (!session.currentLogin()->loggedIn()) return {};
  return market::returnAddressHook(postalLinkOf(home, settings, baseData, session, gateway),
                                   [&err](const std::string& message) { writeMessage(err, message); });
}

void addPostalCommands(Commands& commands) {
  CLI::App& postal = commands.group("postal", "The postal e-packet service: tracking numbers, PDF labels, return addresses");
  commands.add<Kinds>(postal, "kinds", "The postal kinds of the home's emskind.txt: code, service type, host:port");
  commands.add<Check>(postal, "check", "Checks a tracking number for a service type: valid or invalid");
  commands.add<Number>(postal, "number", "The tracking number of a local consignment, asked of the postal service when needed");
  commands.add<Label>(postal, "label", "The PDF label of a local consignment: its path; printed on the label queue without --out");
  commands.add<Labels>(postal, "labels", "The PDF labels of several consignments of one postal kind on A4 or 4x4 paper");
  commands.add<ReturnAddress>(postal, "return-address", "The return address of a China Post consignment into BY3 and BY4");
}

}  // namespace orvane::cli
