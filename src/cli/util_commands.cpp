// The common utilities: http get|post through the client's own HTTP code, text gbk|utf8.
#include <charconv>
#include <cstring>
#include <optional>
#include <ostream>

#include "cli/command.h"
#include "util/encoding.h"
#include "util/http.h"
#include "util/http_shared.h"
#include "util/tls.h"
#include "util/utf.h"

namespace orvane::cli {
namespace {

class HttpCommand : public Command {
 public:
  explicit HttpCommand(bool post) : post_(post) {}

  void declare(CLI::App& c) override {
    c.add_option("URL", url_, "an http:// or https:// address")->required();
    if (post_) c.add_option("--data", data_, "the body to post")->type_name("TEXT");
    c.add_option("--ca", caFile_, "verify https:// against the certificates in FILE, not the system's")
        ->type_name("FILE");
    c.add_flag("--body", showBody_, "also print the answer body after its size");
  }

  int run(Context& context) override {
    util::ParsedUrl url;
    if (util::parseUrl(url_, url) != 2) {
      context.err << "not an http:// or https:// address: " << url_ << "\n";
      return kWrongLine;
    }
    if (!caFile_.empty()) util::setTlsCaFile(caFile_);
    // The application's own shared request, as the window uses it for downloads.
    util::SharedHttpRequest shared;
    if (!shared.setup()) {
      context.err << "no memory for the request buffers\n";
      return kFailure;
    }
    std::optional<std::string_view> body;
    if (post_) body = data_;
    util::HttpRequest& r = shared.prepare(url.host, url.port, url.path, body, url.useTls);
    r.receiveTimeoutMs = 60000;
    r.connectTimeoutS = 15;
    const int n = shared.execute();
    if (n < 0) {
      context.err << "request failed: " << n << "\n";
      return kFailure;
    }
    context.out << "status " << r.status << "\n";
    context.out << std::string(r.responseBuffer, strnlen(r.responseBuffer, util::SharedHttpRequest::kHeaderCapacity));
    context.out << "body " << n << " bytes\n";
    if (showBody_) context.out << shared.body() << "\n";
    return kSuccess;
  }

 private:
  bool post_;
  std::string url_;
  std::string data_;
  std::string caFile_;
  bool showBody_ = false;
};

struct HttpGet final : HttpCommand {
  HttpGet() : HttpCommand(false) {}
};
struct HttpPost final : HttpCommand {
  HttpPost() : HttpCommand(true) {}
};

struct TextToGbk final : Command {
  std::string text;

  void declare(CLI::App& c) override { c.add_option("TEXT", text, "the text (UTF-8)")->required(); }

  int run(Context& context) override {
    static const char* hex = "0123456789ABCDEF";
    const std::string gbk = util::utf16ToGbk(util::utf8ToUtf16(text));
    std::string line;
    for (unsigned char c : gbk) {
      if (!line.empty()) line.push_back(' ');
      line.push_back(hex[c >> 4]);
      line.push_back(hex[c & 15]);
    }
    context.out << line << "\n";
    return kSuccess;
  }
};

struct GbkToText final : Command {
  std::string hexText;

  void declare(CLI::App& c) override {
    c.add_option("HEX", hexText, "GBK bytes as hexadecimal digits, spaces allowed")->required();
  }

  int run(Context& context) override {
    std::string digits;
    for (char c : hexText)
      if (c != ' ') digits.push_back(c);
    if (digits.size() % 2 != 0) {
      context.err << "hex text needs an even number of digits\n";
      return kWrongLine;
    }
    std::string bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
      unsigned v = 0;
      auto r = std::from_chars(digits.data() + i, digits.data() + i + 2, v, 16);
      if (r.ec != std::errc() || r.ptr != digits.data() + i + 2) {
        context.err << "not hexadecimal: " << digits.substr(i, 2) << "\n";
        return kWrongLine;
      }
      bytes.push_back(static_cast<char>(v));
    }
    context.out << util::utf16ToUtf8(util::gbkToUtf16(bytes)) << "\n";
    return kSuccess;
  }
};

}  // namespace

void addUtilCommands(Commands& commands) {
  CLI::App& http = commands.group("http",
                                  "one request through the client's HTTP code\n"
                                  "Makes one request with the client's HTTP code and prints the status, the answer\n"
                                  "header and the body size. https:// is verified against the system's certificates,\n"
                                  "or against FILE with --ca.");
  commands.add<HttpGet>(http, "get", "GET the address");
  commands.add<HttpPost>(http, "post", "POST --data to the address");

  CLI::App& text = commands.group("text",
                                  "GBK bytes of a text and back\n"
                                  "gbk: the GBK bytes of TEXT as hexadecimal; utf8: the text of hexadecimal GBK bytes.");
  commands.add<TextToGbk>(text, "gbk", "the GBK bytes of TEXT in hex");
  commands.add<GbkToText>(text, "utf8", "the text of GBK bytes given in hex");
}

}  // namespace orvane::cli
