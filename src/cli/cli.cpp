#include "cli/cli.h"

#include <termios.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <cstring>
#include <map>
#include <ostream>
#include <string_view>

#include "app/main_entry.h"
#include "store/settings.h"
#include "platform/prompter.h"
#include "platform/system.h"
#include "server/base_data.h"
#include "server/base_data_download.h"
#include "server/endpoints.h"
#include "server/envelope.h"
#include "server/gateway.h"
#include "server/login.h"
#include "server/session.h"
#include "util/numbers.h"
#include "platform/paths.h"
#include "store/record_fields.h"
#include "store/table_file.h"
#include "util/encoding.h"
#include "util/http.h"
#include "util/http_shared.h"
#include "util/tls.h"
#include "util/money.h"
#include "util/utf.h"

namespace orvane::cli {
namespace {

struct Options {
  std::string home;
  std::string server;
  std::vector<std::string> words;            // command and its positional arguments
  std::map<std::string, std::string> flags;  // --name value
  bool help = false;
};

const char* const kUsage =
    "usage: orvane-cli [--home DIR] [--server HOST[:PORT]] COMMAND ...\n"
    "commands:\n"
    "  tables                                the six tables: records and last identifier\n"
    "  dump TABLE [--format json|csv] [--id N]\n"
    "                                        records of a table (rsdata, recinput, recgoods,\n"
    "                                        recweight, reccheck, recxoo) with field names\n"
    "  login ACCOUNT                         log in (password from ORVANE_PASSWORD or asked)\n"
    "  basedata download|show|find TEXT      reference data: fetch, list, look up\n"
    "  gateway OP [--wer N] [--id N] [--number N] --data TEXT\n"
    "                                        log in and send one envelope; prints the answer\n"
    "  http get|post URL [--data TEXT] [--ca FILE]\n"
    "                                        one request through the client's HTTP code\n"
    "  text gbk TEXT                         the GBK bytes of TEXT in hex\n"
    "  text utf8 HEX                         the text of GBK bytes given in hex\n"
    "Run 'orvane-cli COMMAND --help' for a command's help.\n";

const std::map<std::string, std::string>& commandHelp() {
  static const std::map<std::string, std::string> help = {
      {"tables", "usage: orvane-cli [--home DIR] tables\n"
                 "Lists the six table files of the home directory with their record count and last identifier.\n"},
      {"dump", "usage: orvane-cli [--home DIR] dump TABLE [--format json|csv] [--id N]\n"
               "Prints the records of DATA/TABLE.dat (TABLE: rsdata, recinput, recgoods, recweight, reccheck,\n"
               "recxoo) with their field names; text converted from GBK, amounts in hundredths also as decimals.\n"
               "The files are read without locking, so a running client is not disturbed.\n"},
      {"login", "usage: orvane-cli [--home DIR] [--server HOST[:PORT]] login ACCOUNT\n"
                "Logs in with the login dialog's checks and prints the session: customer id, work period,\n"
                "account mode, flags, customer code, station defaults. The password comes from ORVANE_PASSWORD\n"
                "or is asked without echo; it is never printed or stored.\n"},
      {"basedata", "usage: orvane-cli [--home DIR] [--server HOST[:PORT]] basedata download|show|find TEXT\n"
                   "download: fetch the reference data into DATA_SYS/0.dat; show: print the express kinds and\n"
                   "destinations of the cache; find: the suggestions and the destination found for TEXT.\n"},
      {"gateway", "usage: orvane-cli [--home DIR] [--server HOST[:PORT]] gateway OP [--wer N] [--id N] [--number N]\n"
                  "                  [--account ACCOUNT] --data TEXT\n"
                  "Logs in (the last account of this home unless --account; password as for login), sends one envelope of operation OP (0-14) with TEXT as its\n"
                  "data through the gateway transport, and prints the return code, its text and the raw answer.\n"},
      {"http", "usage: orvane-cli http get|post URL [--data TEXT] [--ca FILE]\n"
               "Makes one request with the client's HTTP code and prints the status, the answer header and the\n"
               "body size. https:// is verified against the system's certificates, or against FILE with --ca.\n"},
      {"text", "usage: orvane-cli text gbk TEXT | text utf8 HEX\n"
               "gbk: the GBK bytes of TEXT as hexadecimal; utf8: the text of hexadecimal GBK bytes.\n"},
  };
  return help;
}

bool parse(const std::vector<std::string>& args, Options& o, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a.rfind("--", 0) == 0 && a.size() > 2) {
      std::string name = a.substr(2);
      std::string value;
      if (auto eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        error = "option --" + name + " needs a value";
        return false;
      }
      if (name == "home")
        o.home = value;
      else if (name == "server")
        o.server = value;
      else
        o.flags[name] = value;
    } else {
      o.words.push_back(a);
    }
  }
  return true;
}

std::string homeOf(const Options& o) {
  app::CommandLine c;
  c.home = o.home;
  return app::chooseHome(c);
}

std::string jsonString(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          static const char* hex = "0123456789abcdef";
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

// Numbers as JSON takes them: a value that is no finite number (nan, inf) becomes null.
std::string jsonNumbers(const std::string& list) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    const std::string one = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const bool finite = !one.empty() && one.find_first_of("in") == std::string::npos;
    out += finite ? one : "null";
    if (comma == std::string::npos) return out;
    out += ',';
    start = comma + 1;
  }
}

std::string csvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Messages of the login code: information to standard output, warnings to standard error.
class CliPrompter : public platform::Prompter {
 public:
  CliPrompter(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
  void info(const std::string& text, const std::string&) override { out_ << flat(text) << "\n"; }
  void warning(const std::string& text, const std::string&) override { err_ << flat(text) << "\n"; }
  bool question(const std::string& text, const std::string&) override {
    err_ << flat(text) << "\n";
    return false;
  }

 private:
  static std::string flat(const std::string& t) {
    std::string o;
    for (char c : t)
      if (c != '\r') o.push_back(c);
    return o;
  }
  std::ostream& out_;
  std::ostream& err_;
};

std::string utf8(std::string_view gbk) { return util::utf16ToUtf8(util::gbkToUtf16(gbk)); }

// The company server as the window would use it: the built-in host, or --server.
bool gatewayOf(const Options& o, const store::AppSettings& settings, server::GatewayConfig& gateway,
               std::ostream& err) {
  gateway.setServerHost(settings.serverHost);
  gateway.setPort(static_cast<std::uint16_t>(settings.serverPort));
  if (!o.server.empty()) {
    server::GatewayEndpoint chosen;
    if (!server::parseHostPort(o.server, chosen)) {
      err << "--server takes HOST or HOST:PORT, not " << o.server << "\n";
      return false;
    }
    gateway.setServerHost(chosen.host);
    gateway.setPort(chosen.port);
  }
  return true;
}

// The password: ORVANE_PASSWORD, else asked on the terminal without echo.
std::string readPassword(std::ostream& err) {
  if (const char* p = std::getenv("ORVANE_PASSWORD")) return p;
  if (!isatty(STDIN_FILENO)) return {};
  err << "password: " << std::flush;
  termios old {};
  tcgetattr(STDIN_FILENO, &old);
  termios quiet = old;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  std::string line;
  std::getline(std::cin, line);
  tcsetattr(STDIN_FILENO, TCSANOW, &old);
  err << "\n";
  return line;
}

// Logs in with the dialog's confirm step; false after it showed why not.
bool loginFor(const Options& o, const std::string& account, store::AppSettings& settings,
              server::GatewayConfig& gateway, server::SessionStore& session, std::ostream& out, std::ostream& err) {
  if (!gatewayOf(o, settings, gateway, err)) return false;
  server::LoginSetup setup;
  setup.gateway = &gateway;
  setup.siteId = settings.siteId;
  CliPrompter prompter(out, err);
  const std::string password = readPassword(err);
  return server::confirmLogin(util::utf8ToUtf16(account), util::utf8ToUtf16(password), setup, session, prompter) &&
         session.currentLogin()->customerId > 0;
}

int cmdLogin(const Options& o, std::ostream& out, std::ostream& err) {
  if (o.words.size() != 2) {
    err << commandHelp().at("login");
    return 2;
  }
  store::AppSettings settings;
  server::GatewayConfig gateway;
  server::SessionStore session;
  if (!loginFor(o, o.words[1], settings, gateway, session, out, err)) return 1;
  const auto s = session.currentLogin();
  out << "account\t" << utf8(s->account) << "\n"
      << "customer id\t" << s->customerId << "\n"
      << "work period\t" << s->workPeriod << "\n"
      << "account mode\t" << s->accountMode << "\n"
      << "station\t" << (s->stationFlag ? 1 : 0) << "\n"
      << "pictures\t" << (s->pictureFlag ? 1 : 0) << "\n"
      << "server numbers\t" << (s->numberFlag ? 1 : 0) << "\n"
      << "payment way\t" << s->defaultPayWay << "\n"
      << "customer code\t" << utf8(s->customerCode) << "\n";
  if (s->stationFlag) {
    out << "station code\t" << utf8(s->station.code) << "\n"
        << "second code\t" << utf8(s->station.secondCode) << "\n"
        << "place\t" << utf8(s->station.chinesePlace) << "\n"
        << "message\t" << utf8(s->station.chineseMessage) << "\n"
        << "place (English)\t" << utf8(s->station.englishPlace) << "\n"
        << "message (English)\t" << utf8(s->station.englishMessage) << "\n";
  }
  out << "gateway\t" << gateway.gatewayHost() << ":" << gateway.port() << "\n";
  return 0;
}

void printDestination(std::ostream& out, const server::Destination& d) {
  out << utf8(d.codeText()) << "\t" << utf8(d.chinese()) << "\t" << utf8(d.english()) << "\t"
      << utf8(d.postcodeText()) << "\t" << utf8(d.country()) << "\n";
}

int cmdBaseData(const Options& o, std::ostream& out, std::ostream& err) {
  const bool find = o.words.size() == 3 && o.words[1] == "find";
  const bool plain = o.words.size() == 2 && (o.words[1] == "download" || o.words[1] == "show");
  if (!find && !plain) {
    err << commandHelp().at("basedata");
    return 2;
  }
  store::AppSettings settings;
  const std::string home = homeOf(o);
  const std::string cache = server::baseDataCachePath(home);
  if (o.words[1] == "download") {
    server::GatewayConfig gateway;
    if (!gatewayOf(o, settings, gateway, err)) return 2;
    if (!platform::makeDirectories(home + "/DATA_SYS")) {
      err << "创建数据目录失败!\n";
      return 1;
    }
    const int r = server::downloadBaseData(gateway, settings.siteId, cache);
    if (r < 0) {
      err << "与服务器通讯失败。返回值：" << r << "\n";
      return 1;
    }
    out << "系统基本数据更新完成。\n" << cache << "\n";
    return 0;
  }
  server::BaseDataStore store;
  store.reload(cache, {});
  const auto data = store.current();
  if (data->kinds().empty() && data->destinations().empty()) {
    err << "no reference data in " << cache << "\n";
    return 1;
  }
  if (o.words[1] == "show") {
    out << "express kinds (" << data->kinds().size() << ")\n";
    for (const auto& k : data->kinds()) out << utf8(k.code) << "\t" << utf8(k.name) << "\n";
    out << "destinations (" << data->destinations().size() << ")\n";
    for (const auto& d : data->destinations()) printDestination(out, d);
    if (data->volumetricLetter()) out << "volumetric letter\t" << data->volumetricLetter() << "\n";
    return 0;
  }
  const std::string text = util::utf16ToGbk(util::utf8ToUtf16(o.words[2]));
  out << "suggestions\n";
  for (const server::Destination* d : data->destinationSuggestions(text)) printDestination(out, *d);
  const server::Destination* found = data->findDestination(text);
  out << "found\n";
  if (found) printDestination(out, *found);
  return found ? 0 : 1;
}

int cmdGateway(const Options& o, std::ostream& out, std::ostream& err) {
  std::int64_t op = -1;
  if (o.words.size() == 2) op = util::parseInteger(o.words[1]).value_or(-1);
  // The account: --account, else the last one that logged in on this workstation.
  const std::string account = o.flags.count("account") ? o.flags.at("account")
                                                        : utf8(server::readLastAccount(homeOf(o)));
  if (!server::operationInfo(static_cast<int>(op)) || !o.flags.count("data") || account.empty()) {
    err << commandHelp().at("gateway");
    return 2;
  }
  auto number = [&](const char* name, std::int64_t fallback) {
    return o.flags.count(name) ? util::parseInteger(o.flags.at(name)).value_or(fallback) : fallback;
  };
  const server::OperationInfo* info = server::operationInfo(static_cast<int>(op));
  store::AppSettings settings;
  server::GatewayConfig gateway;
  server::SessionStore session;
  if (!loginFor(o, account, settings, gateway, session, out, err)) return 1;
  const std::string payload = util::utf16ToGbk(util::utf8ToUtf16(o.flags.at("data")));
  server::RequestEnvelope request;
  request.op = static_cast<int>(op);
  request.wer = static_cast<unsigned>(number("wer", info->wer < 0 ? 1 : info->wer));
  request.id = static_cast<std::int32_t>(number("id", 0));
  request.number = static_cast<std::int32_t>(number("number", 0));
  if (info->timestamp) request.timestamp = platform::tickCount();
  request.payload = payload;
  const std::string envelope = server::formatEnvelope(
      server::envelopeContext(*session.currentLogin(), settings.siteId,
                              static_cast<std::uint32_t>(platform::localeIdFromLang(std::getenv("LANG")))),
      request);
  std::vector<char> answer(util::SharedHttpRequest::kWorkCapacity);
  const int n = server::postGateway(gateway, server::endpoints::kTrans, envelope, answer.data(), answer.size());
  if (n < 0) {
    err << "与服务器通讯失败。返回值：" << n << "\n" << util::utf16ToUtf8(server::transportErrorText(n)) << "\n";
    return 1;
  }
  const std::string_view body(answer.data(), static_cast<std::size_t>(n));
  const int code = server::answerCode(body);
  out << "return code\t" << code << "\t" << util::utf16ToUtf8(server::returnCodeText(code)) << "\n";
  out << "answer\n" << utf8(body) << "\n";
  return code < 0 ? 1 : 0;
}

int cmdTables(const Options& o, std::ostream& out, std::ostream& err) {
  const std::string data = homeOf(o) + "/DATA/";
  int status = 0;
  for (const auto& t : store::tableInfos()) {
    store::TableFile table;
    const std::string path = data + std::string(t.baseName) + ".dat";
    if (table.openReadOnly(path, static_cast<std::int32_t>(t.recordLength)) != 1) {
      err << table.errorText() << "\n";
      status = 1;
      continue;
    }
    out << t.baseName << "\t" << table.count() << " records\tlast id " << table.lastId() << "\n";
  }
  return status;
}

int cmdDump(const Options& o, std::ostream& out, std::ostream& err) {
  if (o.words.size() != 2) {
    err << commandHelp().at("dump");
    return 2;
  }
  const store::TableInfo* t = store::tableByBaseName(o.words[1]);
  if (!t) {
    err << "unknown table " << o.words[1] << "\n";
    return 2;
  }
  const std::string format = o.flags.count("format") ? o.flags.at("format") : "json";
  if (format != "json" && format != "csv") {
    err << "unknown format " << format << "\n";
    return 2;
  }
  long long onlyId = -1;
  if (o.flags.count("id")) {
    const std::string& v = o.flags.at("id");
    if (std::from_chars(v.data(), v.data() + v.size(), onlyId).ec != std::errc()) {
      err << "--id takes a number\n";
      return 2;
    }
  }
  store::TableFile table;
  const std::string path = homeOf(o) + "/DATA/" + std::string(t->baseName) + ".dat";
  if (table.openReadOnly(path, static_cast<std::int32_t>(t->recordLength)) != 1) {
    err << table.errorText() << "\n";
    return 1;
  }
  const auto fields = store::fieldsOf(t->kind);
  if (format == "csv") {
    std::string header;
    for (const auto& f : fields) {
      header += (header.empty() ? "" : ",") + std::string(f.name);
      if (f.hundredths) header += "," + std::string(f.name) + "_decimal";
    }
    out << header << "\n";
  } else {
    out << "[";
  }
  bool first = true;
  for (int i = 0; i < table.count(); ++i) {
    const char* rec = static_cast<const char*>(table.recordAt(i));
    std::int32_t id;
    std::memcpy(&id, rec, 4);
    if (onlyId >= 0 && id != onlyId) continue;
    if (format == "csv") {
      std::string line;
      for (const auto& f : fields) {
        const std::string v = store::fieldValueUtf8(rec, f);
        line += (line.empty() ? "" : ",") + csvField(v);
        if (f.hundredths) line += "," + util::formatHundredths(std::stoll(v));
      }
      out << line << "\n";
    } else {
      out << (first ? "\n  {" : ",\n  {");
      bool firstField = true;
      for (const auto& f : fields) {
        const std::string v = store::fieldValueUtf8(rec, f);
        out << (firstField ? "" : ", ") << jsonString(f.name) << ": ";
        if (f.kind == store::FieldKind::Text)
          out << jsonString(v);
        else if (f.count > 1)
          out << "[" << jsonNumbers(v) << "]";
        else
          out << jsonNumbers(v);
        if (f.hundredths) out << ", " << jsonString(std::string(f.name) + "_decimal") << ": "
                              << jsonString(util::formatHundredths(std::stoll(v)));
        firstField = false;
      }
      out << "}";
    }
    first = false;
  }
  if (format == "json") out << (first ? "]\n" : "\n]\n");
  if (onlyId >= 0 && first) {
    err << "no record with id " << onlyId << "\n";
    return 1;
  }
  return 0;
}

int cmdHttp(const Options& o, std::ostream& out, std::ostream& err) {
  if (o.words.size() != 3 || (o.words[1] != "get" && o.words[1] != "post")) {
    err << commandHelp().at("http");
    return 2;
  }
  util::ParsedUrl url;
  if (util::parseUrl(o.words[2], url) != 2) {
    err << "not an http:// or https:// address: " << o.words[2] << "\n";
    return 2;
  }
  if (o.flags.count("ca")) util::setTlsCaFile(o.flags.at("ca"));
  // The application's own shared request, as the window uses it for downloads.
  util::SharedHttpRequest shared;
  if (!shared.setup()) {
    err << "no memory for the request buffers\n";
    return 1;
  }
  std::optional<std::string_view> body;
  const std::string data = o.flags.count("data") ? o.flags.at("data") : std::string();
  if (o.words[1] == "post") body = data;
  util::HttpRequest& r = shared.prepare(url.host, url.port, url.path, body, url.useTls);
  r.receiveTimeoutMs = 60000;
  r.connectTimeoutS = 15;
  const int n = shared.execute();
  if (n < 0) {
    err << "request failed: " << n << "\n";
    return 1;
  }
  out << "status " << r.status << "\n";
  out << std::string(r.responseBuffer, strnlen(r.responseBuffer, util::SharedHttpRequest::kHeaderCapacity));
  out << "body " << n << " bytes\n";
  return 0;
}

int cmdText(const Options& o, std::ostream& out, std::ostream& err) {
  if (o.words.size() != 3 || (o.words[1] != "gbk" && o.words[1] != "utf8")) {
    err << commandHelp().at("text");
    return 2;
  }
  static const char* hex = "0123456789ABCDEF";
  if (o.words[1] == "gbk") {
    const std::string gbk = util::utf16ToGbk(util::utf8ToUtf16(o.words[2]));
    std::string line;
    for (unsigned char c : gbk) {
      if (!line.empty()) line.push_back(' ');
      line.push_back(hex[c >> 4]);
      line.push_back(hex[c & 15]);
    }
    out << line << "\n";
    return 0;
  }
  std::string bytes;
  std::string digits;
  for (char c : o.words[2])
    if (c != ' ') digits.push_back(c);
  if (digits.size() % 2 != 0) {
    err << "hex text needs an even number of digits\n";
    return 2;
  }
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    unsigned v = 0;
    auto r = std::from_chars(digits.data() + i, digits.data() + i + 2, v, 16);
    if (r.ec != std::errc() || r.ptr != digits.data() + i + 2) {
      err << "not hexadecimal: " << digits.substr(i, 2) << "\n";
      return 2;
    }
    bytes.push_back(static_cast<char>(v));
  }
  out << util::utf16ToUtf8(util::gbkToUtf16(bytes)) << "\n";
  return 0;
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options o;
  std::string error;
  if (!parse(args, o, error)) {
    err << error << "\n" << kUsage;
    return 2;
  }
  if (o.words.empty()) {
    (o.help ? out : err) << kUsage;
    return o.help ? 0 : 2;
  }
  const std::string& command = o.words[0];
  if (o.help) {
    auto it = commandHelp().find(command);
    out << (it == commandHelp().end() ? kUsage : it->second);
    return 0;
  }
  if (command == "tables") return cmdTables(o, out, err);
  if (command == "dump") return cmdDump(o, out, err);
  if (command == "text") return cmdText(o, out, err);
  if (command == "http") return cmdHttp(o, out, err);
  if (command == "login") return cmdLogin(o, out, err);
  if (command == "basedata") return cmdBaseData(o, out, err);
  if (command == "gateway") return cmdGateway(o, out, err);
  err << "unknown command " << command << "\n" << kUsage;
  return 2;
}

}  // namespace orvane::cli
