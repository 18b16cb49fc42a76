// The company server: login, basedata download|show|find, gateway. Each logs in (or downloads)
// the way the window does, on the built-in host or --server.
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <ostream>

#include "cli/command.h"
#include "cli/output.h"
#include "cli/session_support.h"
#include "platform/paths.h"
#include "platform/prompter.h"
#include "platform/system.h"
#include "server/base_data.h"
#include "server/base_data_download.h"
#include "entry/number_config.h"
#include "server/endpoints.h"
#include "server/file_share.h"
#include "server/envelope.h"
#include "server/gateway.h"
#include "server/login.h"
#include "server/session.h"
#include "store/settings.h"
#include "util/encoding.h"
#include "util/http_shared.h"
#include "util/numbers.h"
#include "util/utf.h"

namespace orvane::cli {
namespace {

// GBK text from the server or the cache goes through UTF-16 to UTF-8; every printed value passes
// through here.
std::string utf8(std::string_view gbk) { return util::utf16ToUtf8(util::gbkToUtf16(gbk)); }

// Logs the account in through loginFor and prints the session one row per field; the station rows
// appear only when the login carries station defaults.
struct Login final : Command {
  std::string account;

  void declare(CLI::App& c) override {
    c.add_option("ACCOUNT", account, "the account to log in with")->required();
  }

  int run(Context& context) override {
    store::AppSettings settings;
    server::GatewayConfig gateway;
    server::SessionStore session;
    // loginFor has already reported why on false, so the command only returns kFailure; on true
    // currentLogin() is known to exist.
    if (!loginFor(context, account, settings, gateway, session)) return kFailure;
    const auto s = session.currentLogin();
    std::ostream& out = context.out;
    writeRow(out, {"account", utf8(s->account)});
    writeRow(out, {"customer id", std::to_string(s->customerId)});
    writeRow(out, {"work period", std::to_string(s->workPeriod)});
    writeRow(out, {"account mode", std::to_string(s->accountMode)});
    writeRow(out, {"station", s->stationFlag ? "1" : "0"});
    writeRow(out, {"pictures", s->pictureFlag ? "1" : "0"});
    writeRow(out, {"server numbers", s->numberFlag ? "1" : "0"});
    writeRow(out, {"payment way", std::to_string(s->defaultPayWay)});
    writeRow(out, {"customer code", utf8(s->customerCode)});
    if (s->stationFlag) {
      writeRow(out, {"station code", utf8(s->station.code)});
      writeRow(out, {"second code", utf8(s->station.secondCode)});
      writeRow(out, {"place", utf8(s->station.chinesePlace)});
      writeRow(out, {"message", utf8(s->station.chineseMessage)});
      writeRow(out, {"place (English)", utf8(s->station.englishPlace)});
      writeRow(out, {"message (English)", utf8(s->station.englishMessage)});
    }
    // Shows the host and port gatewayOf settled on, so an accepted --server is visible here.
    writeRow(out, {"gateway", gateway.gatewayHost() + ":" + std::to_string(gateway.port())});
    return kSuccess;
  }
};

// One row per destination: code, Chinese name, English name, postcode and country, each converted
// from GBK.
void printDestination(std::ostream& out, const server::Destination& d) {
  writeRow(out, {utf8(d.codeText()), utf8(d.chinese()), utf8(d.english()), utf8(d.postcodeText()), utf8(d.country())});
}

// Needs no login: only the gateway and the settings' site id go into the download.
struct BaseDataDownload final : Command {
  void declare(CLI::App&) override {}

  int run(Context& context) override {
    store::AppSettings settings;
    server::GatewayConfig gateway;
    gatewayOf(context, settings, gateway);
    const std::string home = context.home();
    // DATA_SYS is created first so the cache file under it has a directory to be written into.
    if (!platform::makeDirectories(home + "/DATA_SYS")) {
      context.err << "创建数据目录失败!\n";
      return kFailure;
    }
    const std::string cache = server::baseDataCachePath(home);
    const int r = server::downloadBaseData(gateway, settings.siteId, cache);
    // Only a negative result is a communication failure; 0 and above count as a finished update.
    if (r < 0) {
      context.err << "与服务器通讯失败。返回值：" << r << "\n";
      return kFailure;
    }
    context.out << "系统基本数据更新完成。\n" << cache << "\n";
    // The shared definitions file, as start-up fetches it after a login.
    util::SharedHttpRequest http;
    const int f = server::fetchSharedFile(http, gateway, settings.siteId, home + "/" + entry::kNumberConfigFile);
    // Above 0 prints "stored", 0 prints "current" and below 0 prints "not fetched". The command
    // still returns kSuccess either way.
    writeRow(context.out, {entry::kNumberConfigFile, f > 0 ? "stored" : f == 0 ? "current" : "not fetched"});
    return kSuccess;
  }
};

// The reference data of the home's cache; null after saying there is none.
std::shared_ptr<const server::BaseData> cachedBaseData(const Context& context) {
  const std::string cache = server::baseDataCachePath(context.home());
  server::BaseDataStore store;
  // The empty callback means no kind order is applied, unlike Numbering::load. A missing cache
  // file and an empty one both end up below as "no reference data".
  store.reload(cache, {});
  auto data = store.current();
  if (data->kinds().empty() && data->destinations().empty()) {
    context.err << "no reference data in " << cache << "\n";
    return nullptr;
  }
  return data;
}

struct BaseDataShow final : Command {
  void declare(CLI::App&) override {}

  int run(Context& context) override {
    const auto data = cachedBaseData(context);
    if (!data) return kFailure;
    std::ostream& out = context.out;
    out << "express kinds (" << data->kinds().size() << ")\n";
    for (const auto& k : data->kinds()) writeRow(out, {utf8(k.code), utf8(k.name)});
    out << "destinations (" << data->destinations().size() << ")\n";
    for (const auto& d : data->destinations()) printDestination(out, d);
    // volumetricLetter is a char where 0 means none; any other value prints as a one-character
    // string.
    if (data->volumetricLetter()) writeRow(out, {"volumetric letter", std::string(1, data->volumetricLetter())});
    return kSuccess;
  }
};

struct BaseDataFind final : Command {
  std::string text;

  void declare(CLI::App& c) override {
    c.add_option("TEXT", text, "a destination's code, name or the start of it")->required();
  }

  int run(Context& context) override {
    const auto data = cachedBaseData(context);
    if (!data) return kFailure;
    // TEXT arrives as UTF-8 and is matched in GBK, the encoding the reference data holds.
    const std::string gbk = util::utf16ToGbk(util::utf8ToUtf16(text));
    context.out << "suggestions\n";
    for (const server::Destination* d : data->destinationSuggestions(gbk)) printDestination(context.out, *d);
    const server::Destination* found = data->findDestination(gbk);
    context.out << "found\n";
    if (found) printDestination(context.out, *found);
    // The exit status depends on findDestination alone: suggestions without an exact find still
    // fail, and the "found" section is then left empty.
    return found ? kSuccess : kFailure;
  }
};

// What an answer says: the system's text for a return code of 0 and below; above 0 the words of
// a success of this operation, read from its answer layout (rows, one value, tagged fields).
struct AnswerWords {
  bool success;
  std::string words;
};

AnswerWords answerWords(server::Op op, int code, std::string_view answer) {
  // A code of 0 or below is always a failure, whatever the operation, worded by returnCodeText.
  if (code <= 0) return {false, util::utf16ToUtf8(server::returnCodeText(code))};
  const std::string n = std::to_string(code);
  // For example, total 42, page 2 and 20 rows read gives "42 records, page 2: 20 rows". A row
  // answer that cannot be read fails even though the code was positive.
  auto rows = [&](const char* what) -> AnswerWords {
    server::RowAnswer r;
    if (!server::readRowAnswer(answer, r)) return {false, "没有符合条件的记录。"};
    return {true, std::to_string(r.total) + " " + what + ", page " + std::to_string(r.page) + ": " +
                      std::to_string(r.rows.size()) + " rows"};
  };
  switch (op) {
    case server::Op::Upload: return {true, "taken over by the server"};
    case server::Op::RecordList: return rows("records");
    case server::Op::RecordDetail:
    case server::Op::RecordFields: return {true, "server record found"};
    case server::Op::PriceQuote: return {true, "price quoted"};
    case server::Op::CheckpointScan: return {true, "scan recorded"};
    case server::Op::SettlementSummary: return {true, "settlement summary"};
    case server::Op::SettlementEntries: return rows("settlement entries");
    case server::Op::PreRecordPage: return rows("uploaded pre-records");
    // Here the return code itself is the count, so code 3 gives "3 quote lines".
    case server::Op::PriceQuery: return {true, n + " quote lines"};
    case server::Op::DeletePreRecords: return {true, n + " pre-records deleted"};
    case server::Op::PreRecordFields: return {true, "uploaded pre-record found"};
    case server::Op::NumberRequest: {
      std::string number;
      if (!server::readOneValue(answer, number)) return {false, "no number in the answer"};
      return {true, "number " + utf8(number)};
    }
    case server::Op::Tracking: return rows("records with tracking");
    case server::Op::MarketCheck: return rows("matching rows");
  }
  // Reached only for an op value that none of the cases names.
  return {true, "success"};
}

struct Gateway final : Command {
  // op is -1 until parsed; werOption is kept to tell a given --wer from the default 0, since 0 may
  // be a real variant.
  int op = -1;
  std::string data;
  std::string account;
  CLI::Option* werOption = nullptr;
  unsigned wer = 0;
  std::int32_t id = 0;
  std::int32_t number = 0;

  void declare(CLI::App& c) override {
    c.add_option("OP", op, "the operation code, 0-14")
        ->required()
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
              const auto v = util::parseInteger(text);
              // A code in 0-14 passes only if operationInfo knows it, so gaps in the table are
              // refused while the line is parsed.
              return v && *v >= 0 && *v <= 14 && server::operationInfo(static_cast<int>(*v))
                         ? ""
                         : "no operation " + text;
            },
            ""));
    c.add_option("--data", data, "the payload (UTF-8, sent as GBK)")->required()->type_name("TEXT");
    c.add_option("--account", account, "the account to log in with (default: the last account of this home)")
        ->type_name("ACCOUNT");
    werOption = c.add_option("--wer", wer, "the request variant (default: the operation's)")->type_name("N");
    c.add_option("--id", id, "the ID of the envelope (default 0)")->type_name("N");
    c.add_option("--number", number, "the NUMBER of the envelope (default 0)")->type_name("N");
  }

  int run(Context& context) override {
    const server::OperationInfo* info = server::operationInfo(op);  // checked when the line was parsed
    if (account.empty()) account = utf8(server::readLastAccount(context.home()));
    // An account that is still empty after the last-account fallback is a wrong line (kWrongLine),
    // not a failure.
    if (!info || account.empty()) {
      context.err << "orvane-cli gateway: no account: give --account ACCOUNT (this home has no last account)\n";
      return kWrongLine;
    }
    store::AppSettings settings;
    server::GatewayConfig gateway;
    server::SessionStore session;
    // The login comes before the envelope because envelopeContext is built from the current login.
    if (!loginFor(context, account, settings, gateway, session)) return kFailure;
    const std::string payload = util::utf16ToGbk(util::utf8ToUtf16(data));
    server::RequestEnvelope request;
    request.op = op;
    // The Option tests true only when --wer was on the line; otherwise the operation's own variant
    // is sent.
    request.wer = *werOption ? wer : static_cast<unsigned>(info->wer);
    request.id = id;
    request.number = number;
    // The timestamp is set only for operations whose info asks for one, taken from tickCount.
    if (info->timestamp) request.timestamp = platform::tickCount();
    request.payload = payload;
    const std::string envelope = server::formatEnvelope(
        server::envelopeContext(*session.currentLogin(), settings.siteId,
                                static_cast<std::uint32_t>(platform::localeIdFromLang(std::getenv("LANG")))),
        request);
    std::vector<char> answer(util::SharedHttpRequest::kWorkCapacity);
    // n is the number of answer bytes written into the buffer, or a negative transport error.
    const int n = server::postGateway(gateway, server::endpoints::kTrans, envelope, answer.data(), answer.size());
    if (n < 0) {
      context.err << "与服务器通讯失败。返回值：" << n << "\n"
                  << util::utf16ToUtf8(server::transportErrorText(n)) << "\n";
      return kFailure;
    }
    const std::string_view body(answer.data(), static_cast<std::size_t>(n));
    const int code = server::answerCode(body);
    const AnswerWords words = answerWords(info->op, code, body);
    // The code row and the raw answer go to standard output even when the call failed; only the
    // words are repeated on standard error.
    writeRow(context.out, {"return code", std::to_string(code), words.words});
    context.out << "answer\n" << utf8(body) << "\n";
    if (!words.success) {
      context.err << words.words << "\n";
      return kFailure;
    }
    return kSuccess;
  }
};

}  // namespace

// Registers login, the basedata group with download, show and find, and gateway.
void addServerCommands(Commands& commands) {
  commands.add<Login>("login",
                      "log in (password from ORVANE_PASSWORD or asked)\n"
                      "Logs in with the login dialog's checks and prints the session: customer id, work period,\n"
                      "account mode, flags, customer code, station defaults. The password comes from ORVANE_PASSWORD\n"
                      "or is asked without echo; it is never printed or stored.");

  CLI::App& basedata = commands.group("basedata",
                                      "reference data: fetch, list, look up\n"
                                      "download: fetch the reference data into DATA_SYS/0.dat; show: print the express\n"
                                      "kinds and destinations of the cache; find: the suggestions and the destination\n"
                                      "found for TEXT.");
  commands.add<BaseDataDownload>(basedata, "download", "fetch the reference data into DATA_SYS/0.dat");
  commands.add<BaseDataShow>(basedata, "show", "the express kinds and destinations of the cache");
  commands.add<BaseDataFind>(basedata, "find", "the suggestions and the destination found for TEXT");

  commands.add<Gateway>(
      "gateway",
      "log in and send one envelope; prints the answer\n"
      "Logs in (the last account of this home unless --account; password as for login), sends one envelope of\n"
      "operation OP with TEXT as its data and the operation's request variant through the gateway transport,\n"
      "and prints the return code with its words and the raw answer. A return code of 0 or below fails.");
}

}  // namespace orvane::cli
