#include "cli/cli.h"

#include <charconv>
#include <cstring>
#include <map>
#include <ostream>
#include <string_view>

#include "app/main_entry.h"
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

std::string csvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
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
          out << "[" << v << "]";
        else
          out << v;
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
  err << "unknown command " << command << "\n" << kUsage;
  return 2;
}

}  // namespace orvane::cli
