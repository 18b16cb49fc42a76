/*
 * Talks to the postal service for tracking numbers and label PDFs, and to the company server for
 * return addresses. Kinds come from emskind.txt in the home and are matched to a shipment record
 * by kind code. Every request body is a JsonOut object opened with the same signed head and posted
 * through postJson, and answers are read with parseAnswer, memberInt and memberText. postedRoute
 * runs ensurePostalNumber before postalPdf, so a label is only asked for once the record holds a
 * valid number. PDFs go to the given folder, or to the temp folder and the printer when none is
 * given, and two beeps follow.
 */
#include "market/postal.h"
#include "lookup/zones.h"

#include <chrono>
#include <ctime>
#include <limits>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/sound.h"
#include "print/cups_print.h"
#include "print/print_output.h"
#include "print/printers.h"
#include "server/base_data.h"
#include "server/login.h"
#include "store/settings.h"
#include "util/digest.h"
#include "util/encoding.h"
#include "util/file_io.h"
#include "util/gbk_bytes.h"
#include "util/gbk_text.h"
#include "util/http.h"
#include "util/json.h"
#include "util/numbers.h"
#include "util/scramble.h"
#include "util/utf.h"

namespace orvane::market {

namespace {

using store::getText;
using store::ShipmentRecord;

// Converts the UTF-16 literals used as keys and markers to the GBK bytes of the configuration
// text.
std::string gbk(std::u16string_view text) { return util::utf16ToGbk(text); }

// A request body in the making: members in the order they are added, a ',' before every
// member but the first of its object or array. Texts are GBK and go out as UTF-8.
class JsonOut {
 public:
  // The object is opened at construction; finish closes it.
  JsonOut() : out_("{") {}
  void addInt(std::string_view name, std::int64_t v) { util::jsonAddInt(next(), name, v, false); }
  void addUInt64(std::string_view name, std::uint64_t v) { util::jsonAddUInt64(next(), name, v, false); }
  void addDouble(std::string_view name, double v, int decimals) {
    util::jsonAddDouble(next(), name, v, decimals, false);
  }
  void addText(std::string_view name, std::string_view gbkText) { util::jsonAddText(next(), name, gbkText, false); }
  void beginArray(std::string_view name) {
    next() += "\"" + std::string(name) + "\":[";
    // Cleared so the first member of the array gets no comma before it.
    pending_ = false;
  }
  void addArrayText(std::string_view gbkText) {
    next() += '"';
    // Array texts take no name, only escaping; next() supplies the comma between elements.
    out_ += util::escapeJsonText(gbkText);
    out_ += '"';
  }
  void beginObject() {
    next() += '{';
    pending_ = false;
  }
  void endObject() {
    out_ += '}';
    // Set so whatever follows the closed object or array gets a comma.
    pending_ = true;
  }
  void endArray() {
    out_ += ']';
    pending_ = true;
  }
  // Returns a closed copy and leaves the builder unchanged.
  std::string finish() { return out_ + "}"; }

 private:
  // Every addition goes through here, so a comma precedes every member except the first after an
  // opening. Example: {"a":1,"L":[{"x":"y"},{"x":"z"}]}.
  std::string& next() {
    if (pending_) out_ += ',';
    pending_ = true;
    return out_;
  }
  std::string out_;
  bool pending_ = false;
};

// ---- emskind.txt ------------------------------------------------------------------------------

std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // Each '\r' and each '\n' ends a piece, so "a\r\nb" gives "a", "" and "b". Text after the last
  // break is a piece too, and empty text gives one empty piece.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// ---- answers ----------------------------------------------------------------------------------

// A member of a postal answer as GBK text (numbers as written), cut at a whole character to
// `capacity` bytes; empty when absent or null.
std::string memberText(const nlohmann::json& answer, const char* name, std::size_t capacity) {
  if (!answer.is_object()) return {};
  auto it = answer.find(name);
  if (it == answer.end() || it->is_null()) return {};
  std::string text;
  if (it->is_string()) {
    // String members arrive as UTF-8 and are turned into GBK for the record fields.
    text = util::utf16ToGbk(util::utf8ToUtf16(it->get_ref<const std::string&>()));
  } else if (it->is_number() || it->is_boolean()) {
    // Numbers and booleans keep their JSON spelling, such as 12 or true.
    text = it->dump();
  } else {
    return {};
  }
  // The cut never splits a two-byte GBK character, so the result may be shorter than capacity.
  return text.substr(0, util::gbkCutLength(text, capacity));
}

// ReturnValue as an integer (a number or numeric text); `fallback` when absent, unreadable or
// beyond an int: cut down to one, a huge value could read as a success (2^32 + 1 as 1).
int memberInt(const nlohmann::json& answer, const char* name, int fallback) {
  if (!answer.is_object()) return fallback;
  auto it = answer.find(name);
  if (it == answer.end() || it->is_null()) return fallback;
  constexpr double kLowest = std::numeric_limits<int>::min();
  constexpr double kHighest = std::numeric_limits<int>::max();
  const auto inRange = [](std::int64_t v) {
    return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
  };
  if (it->is_number_unsigned()) {
    const std::uint64_t v = it->get<std::uint64_t>();
    // Unsigned values above the int maximum fall back instead of wrapping.
    return v <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ? static_cast<int>(v) : fallback;
  }
  if (it->is_number_integer()) {
    const std::int64_t v = it->get<std::int64_t>();
    return inRange(v) ? static_cast<int>(v) : fallback;
  }
  if (it->is_number()) {
    const double v = it->get<double>();
    // Truncated toward zero as before; NaN fails both comparisons.
    return v > kLowest - 1 && v < kHighest + 1 ? static_cast<int>(v) : fallback;
  }
  if (it->is_string()) {
    // Numeric text is read by its leading integer, so "12abc" gives 12.
    if (auto n = util::leadingInteger(it->get_ref<const std::string&>()); n && inRange(*n)) return static_cast<int>(*n);
  }
  return fallback;
}

nlohmann::json parseAnswer(std::string_view body) {
  nlohmann::json j = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  // A null JSON stands for anything that is not an object, and applyNumberAnswer tests for it.
  if (j.is_discarded() || !j.is_object()) return nlohmann::json();
  return j;
}

// The failure text used when the answer has no message of its own.
std::string retState(int result, int status) {
  return "Ret:" + util::formatInteger(result) + ",State:" + util::formatInteger(status);
}

std::string utf8(std::string_view gbkText) { return util::utf16ToUtf8(util::gbkToUtf16(gbkText)); }

// ---- transport --------------------------------------------------------------------------------

struct Exchange {
  int result = 0;
  int status = 0;
  std::string body;
};

// The fixed header block every postal request sends.
std::string postalHeader(std::string_view path, std::string_view host, std::size_t bodyLength) {
  // The whole header is written here and passed as the request's custom header. Content-Length
  // must match the body.
  std::string h = "POST ";
  h += path;
  h += " HTTP/1.1\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nAccept-Encoding: gzip, deflate\r\nHost: ";
  h += host;
  h += "\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n";
  h += "Content-Length: " + util::formatInteger(static_cast<std::int64_t>(bodyLength)) + "\r\n";
  h += "Content-Type: text/xml; charset=utf-8\r\nCache-Control: no-cache\r\n";
  h += "Connection: Close\r\n\r\n";
  return h;
}

Exchange runRequest(util::HttpRequest& request, std::size_t capacity) {
  Exchange out;
  // The caller's capacity plus the HTTP layer's reserve and one more byte.
  std::vector<char> work(capacity + util::kHttpBodyReserve + 1);
  std::vector<char> header(8192);
  std::string cookies;
  request.workBuffer = work.data();
  request.workCapacity = work.size();
  request.responseBuffer = header.data();
  request.responseCapacity = header.size();
  request.cookies = &cookies;
  request.cookieCapacity = 1024;
  out.result = util::executeHttpRequest(request);
  out.status = request.status;
  // A positive result is the body's length in bytes. The body is copied out because the buffers
  // are freed on return.
  if (out.result > 0 && request.bodyStart != nullptr)
    out.body.assign(request.bodyStart, static_cast<std::size_t>(out.result));
  // The request holds pointers into these local buffers. They are cleared so the request never
  // keeps pointers to freed memory.
  request.workBuffer = nullptr;
  request.responseBuffer = nullptr;
  request.cookies = nullptr;
  return out;
}

Exchange postJson(std::string_view host, int port, std::string_view path, const std::string& body,
                  std::size_t capacity) {
  util::HttpRequest request;
  request.httpVersion = 1.1;
  request.acceptGzip = true;
  request.sendTimeoutMs = 30000;
  request.receiveTimeoutMs = 30000;
  request.connectTimeoutS = 20;
  request.deadlineMs = 120000;
  request.host = std::string(host);
  request.port = static_cast<std::uint16_t>(port);
  request.path = std::string(path);
  request.body = body;
  std::string header = postalHeader(path, host, body.size());
  request.customHeader = &header;
  return runRequest(request, capacity);
}

Exchange getUrl(std::string_view url, std::size_t capacity) {
  Exchange out;
  util::ParsedUrl parsed;
  // Only a parse result of 2 is accepted; any other gives kHttpNoPath without a request.
  if (util::parseUrl(url, parsed) != 2) {
    out.result = util::kHttpNoPath;
    return out;
  }
  util::HttpRequest request;
  request.httpVersion = 1.1;
  request.acceptGzip = true;
  // Longer timeouts than postJson, since these downloads may be large.
  request.sendTimeoutMs = 60000;
  request.receiveTimeoutMs = 180000;
  request.connectTimeoutS = 30;
  request.deadlineMs = 240000;
  request.useTls = parsed.useTls;
  request.host = parsed.host;
  request.port = parsed.port;
  request.path = parsed.path;
  return runRequest(request, capacity);
}

// ---- files ------------------------------------------------------------------------------------

// A record field or link text that may name a file: not empty, no path separator, no "..",
// no control byte.
bool usableFileName(std::string_view name) {
  if (name.empty()) return false;
  if (name.find("..") != std::string_view::npos) return false;
  for (unsigned char c : name) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

std::string folderFile(std::string folder, std::string_view name) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/" + std::string(name) + ".pdf";
}

// Only the first four bytes are checked.
bool isPdf(std::string_view body) { return body.size() >= 4 && body.substr(0, 4) == "%PDF"; }

void twoBeeps(const PostalLink& link) {
  // A beep hook on the link replaces the platform beep.
  if (link.beep) {
    link.beep(800, 300);
    link.beep(500, 500);
  } else {
    platform::beep(800, 300);
    platform::beep(500, 500);
  }
}

std::uint64_t stampOf(const PostalLink& link) {
  if (link.timeStamp) return link.timeStamp();
  // Without a hook, the stamp is the login time value times 1000.
  return static_cast<std::uint64_t>(server::loginTimeValue(server::systemLoginTime())) * 1000u;
}

// The common head of every request up to the members that differ.
void addSignature(JsonOut& json, const PostalLink& link, std::uint64_t stamp) {
  // The same stamp goes into both members, because the signature is computed over it.
  json.addUInt64("TimeStamp", stamp);
  json.addText("MD5", postalSignature(link.customerId, stamp, link.siteId));
}

// The three numbers of LWH ("LxWxH", any non-digits between them).
void lwhNumbers(std::string_view lwh, int out[3]) {
  out[0] = out[1] = out[2] = 0;
  int n = 0;
  std::size_t i = 0;
  while (i < lwh.size() && n < 3) {
    if (lwh[i] >= '0' && lwh[i] <= '9') {
      std::int64_t v = 0;
      while (i < lwh.size() && lwh[i] >= '0' && lwh[i] <= '9') {
        // Digits stop counting once the value reaches a million, so "12345678" reads as 1234567.
        // Any of the three numbers not found stays 0.
        if (v < 1000000) v = v * 10 + (lwh[i] - '0');
        ++i;
      }
      out[n++] = static_cast<int>(v);
    } else {
      ++i;
    }
  }
}

}  // namespace

const char* const kChinaPostKind = "\xD6\xD0\xB9\xFA\xD3\xCA\xD5\xFE";  // 中国邮政

// ---- kinds ------------------------------------------------------------------------------------

std::vector<PostalKind> parsePostalKinds(std::string_view text) {
  std::vector<PostalKind> kinds;
  // Oversized text yields no kinds at all.
  if (text.size() > kPostalConfigMaxBytes) return kinds;
  const std::string host = util::keyValue(gbk(u"EUB服务器="), text, 4, 63, true);
  const auto port = util::parseInteger(util::keyValue(gbk(u"EUB服务器端口="), text, 1, 5, true));
  // Without a host, or with a port outside 80 to 65535, no kind is read.
  if (host.empty() || !port || *port < 80 || *port > 65535) return kinds;
  const std::string begin = gbk(u"<EUB快递类别列表开始>");
  const std::string end = gbk(u"<EUB快递类别列表结束>");
  const std::size_t b = util::findText(text, begin);
  if (b == util::kNotFound) return kinds;
  std::string_view body = text.substr(b + begin.size());
  const std::size_t e = util::findText(body, end);
  if (e == util::kNotFound) return kinds;
  body = body.substr(0, e);
  for (std::string_view line : linesOf(body)) {
    const std::size_t eq = line.find('=');
    const std::string_view code = util::trimmedText(line.substr(0, eq));
    // Codes must be 1 to 15 bytes of whole GBK characters; other lines are skipped.
    if (code.empty() || code.size() > 15 || util::gbkCutLength(code, code.size()) != code.size()) continue;
    int type = 0;
    // A line without '=' gets type 0, while a line whose type cannot be read is skipped.
    if (eq != std::string_view::npos) {
      auto n = util::leadingInteger(util::trimmedText(line.substr(eq + 1)));
      if (!n) continue;
      type = static_cast<int>(*n);
    }
    // Every kind shares the one host and port read above.
    kinds.push_back({type, static_cast<int>(*port), host, std::string(code)});
  }
  return kinds;
}

std::vector<PostalKind> readPostalKinds(const std::string& home) {
  std::string bytes;
  const std::string path = util::homeFile(home, "emskind.txt");
  // One byte more than allowed is read, so an oversize file reaches parsePostalKinds and is
  // refused there.
  if (util::readFileBytes(path, kPostalConfigMaxBytes + 1, bytes) != util::ReadOutcome::Read) return {};
  return parsePostalKinds(bytes);
}

const PostalKind* PostalLink::kindOf(const ShipmentRecord& record) const {
  const std::string code = kindCode(record);
  for (const PostalKind& k : kinds) {
    // The first kind with that code wins, and the pointer stays valid while kinds is not changed.
    if (k.code == code) return &k;
  }
  return nullptr;
}

PostalLink postalLinkFor(const std::string& home, const store::AppSettings& settings,
                         std::shared_ptr<const server::BaseData> baseData, std::int32_t customerId) {
  PostalLink link;
  link.kinds = readPostalKinds(home);
  link.baseData = std::move(baseData);
  link.customerId = customerId;
  link.siteId = settings.siteId;
  link.companyHost = settings.serverHost;
  link.companyPort = settings.serverPort;
  // Assumes home ends with a path separator.
  link.tempFolder = home + "DATA_TEMP/";
  link.gridSlotFor = lookup::gridSlotHook(home);
  return link;
}

std::string PostalLink::kindCode(const ShipmentRecord& record) const {
  const std::string_view name = getText(record.EMSKIND);
  if (baseData) {
    // The record's kind name maps to the code from the base data; without a match the name itself
    // is used as the code.
    if (const server::ExpressKind* k = baseData->kindByName(name)) return k->code;
  }
  return std::string(name);
}

// ---- tracking numbers -------------------------------------------------------------------------

namespace {

bool inRange(char c, char lo, char hi) { return c >= lo && c <= hi; }
bool isDigit(char c) { return inRange(c, '0', '9'); }
bool allDigits(std::string_view t) {
  for (char c : t)
    if (!isDigit(c)) return false;
  return true;
}

// The UPU S10 check character of positions 3 to 10 (letters among 3 to 6 count as '0').
char s10Check(std::string_view n) {
  static constexpr int kWeights[8] = {8, 6, 4, 2, 3, 5, 9, 7};
  int sum = 0;
  for (int i = 0; i < 8; ++i) {
    const char c = n[static_cast<std::size_t>(2 + i)];
    // Any character above '9', such as a letter, counts as 0.
    const int d = c > '9' ? 0 : c - '0';
    sum += d * kWeights[i];
  }
  // Example: digits 12345678 give the sum 204, and 204 % 11 = 6, so check = 11 - 6 = 5. A
  // remainder of 1 makes check 10, which becomes 0, and a remainder of 0 makes 11, which becomes
  // 5.
  int check = 11 - ((sum % 11) + 11) % 11;
  if (check == 10) check = 0;
  if (check == 11) check = 5;
  return static_cast<char>('0' + check);
}

bool s10Shape(std::string_view n, bool digitTest) {
  if (n.size() != 13) return false;
  // Positions 0, 1, 11 and 12 must each fall in the character range '0' to 'Z'.
  for (std::size_t p : {0u, 1u, 11u, 12u})
    if (!inRange(n[p], '0', 'Z')) return false;
  if (digitTest) {
    for (std::size_t p = 2; p <= 10; ++p)
      if (!isDigit(n[p])) return false;
  }
  // Position 10 carries the check character over positions 2 to 9.
  return n[10] == s10Check(n);
}

}  // namespace

int trackingNumberValid(std::string_view n, int serviceType) {
  // Six characters or fewer fail for every service type, including the ones otherwise accepted
  // unchecked.
  if (n.size() <= 6) return 0;
  switch (serviceType) {
    case 0:
      return s10Shape(n, true) ? 1 : 0;
    case 1:
      // Only the length is checked: 10 or 16 characters.
      return n.size() == 16 || n.size() == 10 ? 1 : 0;
    case 2: {
      if (n.size() != 12 || !allDigits(n)) return 0;
      static constexpr int kWeights[8] = {15, 13, 11, 9, 7, 5, 3, 1};
      int sum = 0;
      for (int i = 0; i < 8; ++i) {
        const int p = (n[static_cast<std::size_t>(1 + i)] - '0') * kWeights[i];
        // Each product's digits are summed, so 7 * 15 = 105 adds 10 + 5 = 15. The check is
        // position 9 and must equal (10 - sum % 10) % 10.
        sum += p / 10 + p % 10;
      }
      return n[9] - '0' == (10 - sum % 10) % 10 ? 1 : 0;
    }
    case 3:
      // The S10 check without the digit test, plus a trailing "FR".
      return s10Shape(n, false) && n.substr(11, 2) == "FR" ? 1 : 0;
    case 10:
      return n.size() == 10 && allDigits(n) ? 1 : 0;
    case 12: {
      if (n.size() != 13) return 0;
      for (std::size_t p : {0u, 1u, 11u, 12u})
        if (!inRange(n[p], 'A', 'Z')) return 0;
      // Two letters, nine digits and two letters, with no check character.
      return allDigits(n.substr(2, 9)) ? 1 : 0;
    }
    default:
      // Other service types accept any number longer than six characters.
      return 1;
  }
}

// The MD5 hex of the customer id, the decimal stamp, fixed text and the site id, in that order;
// the service checks it against the same inputs.
std::string postalSignature(std::int32_t customerId, std::uint64_t timeStamp, std::string_view siteId) {
  std::string text = util::formatInteger(customerId);
  text += std::to_string(timeStamp);
  text += "4p_Sig_";
  text += siteId;
  text += "_Kvq";
  return util::md5Hex(text);
}

// ---- number requests --------------------------------------------------------------------------

std::string uploadRequestBody(const PostalLink& link, const PostalKind& kind, const ShipmentRecord& r,
                              const std::vector<store::GoodsLine>& goods, std::uint64_t stamp) {
  JsonOut j;
  j.addText("RequestName", "EPostUpload");
  j.addInt("icID", link.customerId);
  j.addInt("xSetx", 2);
  j.addInt("iSP_Type", kind.serviceType);
  addSignature(j, link, stamp);
  j.addText("cNum", getText(r.NUM));
  j.addText("cNo", getText(r.NO));
  j.addText("cRNo", getText(r.RNO));
  j.addText("cCNo", getText(r.CNO));
  j.addText("cEmsKind", kind.code);
  j.addText("cDes", getText(r.DES));
  j.addInt("iReserve", r.IRESERVE);
  // A record with no item count is sent as 1.
  j.addInt("iItem", r.ITEM < 1 ? 1 : r.ITEM);
  j.addInt("nItemType", r.ITEMTYPE);
  j.addInt("nPayWay", r.PAYWAY);
  j.addDouble("fAmount", r.AMOUNT, 2);
  int lwh[3];
  lwhNumbers(getText(r.LWH), lwh);
  j.addInt("iLong", lwh[0]);
  j.addInt("iWidth", lwh[1]);
  j.addInt("iHeight", lwh[2]);
  j.addDouble("fWeight", r.WEIGHT, 3);
  j.addText("cReceiver", getText(r.RNAME));
  j.addText("cRAddr", getText(r.RADDR));
  j.addText("cRCity", getText(r.RCITY));
  j.addText("cRProvince", getText(r.RPROVINCE));
  j.addText("cRCountry", getText(r.RCOUNTRY));
  j.addText("cRPostcode", getText(r.RPOST));
  j.addText("cRPhone", getText(r.RPHONE));
  j.addText("cRSms", getText(r.RSMS));
  j.addText("cSender", getText(r.SNAME));
  j.addText("cSAddr", getText(r.SADDR));
  j.addText("cSCity", getText(r.SCITY));
  j.addText("cSProvince", getText(r.SPROVINCE));
  j.addText("cSCountry", getText(r.SCOUNTRY));
  j.addText("cSPostcode", getText(r.SPOST));
  j.addText("cSPhone", getText(r.SPHONE));
  j.addText("cSSms", getText(r.SSMS));
  j.addText("cGoods", getText(r.GOODS));
  j.addText("cGoodsA", getText(r.GOODSA));
  j.addText("cGCodeA", getText(r.GCODEA));
  j.addText("cGCodeB", getText(r.GCODEB));
  j.addText("cGCodeC", getText(r.GCODEC));
  j.addText("cPacking", getText(r.PACK));
  j.addText("cTransNote", getText(r.TRANSNOTE));
  j.addText("cMoney", getText(r.MONEY));
  j.addText("cOrigin", getText(r.ORIGIN));
  j.addText("cMark", getText(r.MARK));
  j.addText("cReserve", getText(r.CRESERVE));
  j.addText("cBy1", getText(r.BY1));
  j.addText("cBy2", getText(r.BY2));
  j.addText("cBy3", getText(r.BY3));
  j.addText("cBy4", getText(r.BY4));
  j.addText("cBy5", getText(r.BY5));
  j.addInt("iQuantity", r.QUANTITY);
  j.addDouble("fGoods", r.GOODST, 2);
  // IVALUE, DVALUE and GPRICE are held in hundredths and sent as whole units with two decimals.
  j.addDouble("fIValue", r.IVALUE / 100.0, 2);
  j.addDouble("fDValue", r.DVALUE / 100.0, 2);
  j.addDouble("fGCustom", r.GCUSTOM, 2);
  j.addDouble("fGCRate", r.GCRATE, 4);
  j.addDouble("fPrice", r.GPRICE / 100.0, 2);
  // The GoodsList array appears only when there are goods lines.
  if (!goods.empty()) {
    j.beginArray("GoodsList");
    for (const store::GoodsLine& g : goods) {
      j.beginObject();
      j.addText("cxGoods", getText(g.cgoods));
      j.addText("cxGoodsA", getText(g.cgoodsa));
      j.addText("cxGCodeA", getText(g.cgcodea));
      j.addText("cxGCodeB", getText(g.cgcodeb));
      j.addText("cxGCodeC", getText(g.cgcodec));
      j.addInt("ixQuantity", g.iquantity);
      j.addDouble("fxPrice", g.fprice, 2);
      j.addDouble("fxGCRate", g.fgcrate, 2);
      j.addDouble("fxGCustom", g.fgcustom, 2);
      j.endObject();
    }
    j.endArray();
  }
  return j.finish();
}

std::string queryRequestBody(const PostalLink& link, const PostalKind& kind, const ShipmentRecord& r,
                             std::uint64_t stamp) {
  JsonOut j;
  j.addText("RequestName", "EPostQueryNo");
  j.addInt("icID", link.customerId);
  j.addInt("xSetx", 2);
  j.addInt("iSP_Type", kind.serviceType);
  addSignature(j, link, stamp);
  j.addText("cNum", getText(r.NUM));
  j.addText("cRNo", getText(r.RNO));
  j.addText("cNo", getText(r.NO));
  j.addText("cEmsKind", kind.code);
  j.addText("cReserve", getText(r.CRESERVE));
  j.addText("cBy1", getText(r.BY1));
  j.addText("cBy2", getText(r.BY2));
  j.addText("cBy3", getText(r.BY3));
  j.addText("cBy4", getText(r.BY4));
  j.addText("cBy5", getText(r.BY5));
  return j.finish();
}

int applyNumberAnswer(std::string_view body, bool upload, ShipmentRecord& r, std::string& message) {
  const nlohmann::json answer = parseAnswer(body);
  if (answer.is_null()) {
    // An empty body reports Ret:0,State:0, while any other unreadable body gets a fixed text.
    message = body.empty() ? retState(0, 0) : "邮政服务的应答无法识别。";
    return 0;
  }
  const int value = memberInt(answer, "ReturnValue", 0);
  const std::string no = memberText(answer, "cNo", 30);
  const std::string mess = memberText(answer, "cMess", 255);
  // Without a cMess the message is built from ReturnValue with status 200.
  message = mess.empty() ? retState(value, 200) : utf8(mess);
  // Without a number the record stays as it was.
  if (no.empty()) return value > 0 ? 0 : value;
  // POSTMSG takes cMess only when it is under 60 bytes, and this happens even when the request
  // failed.
  if (!mess.empty() && mess.size() < 60) store::setText(r.POSTMSG, std::string_view(mess));
  if (value <= 0) return value;
  store::setText(r.NO, std::string_view(no));
  // A field is replaced only when the answer gives it non-empty text.
  const auto replace = [&](auto& field, const char* name, std::size_t capacity) {
    const std::string v = memberText(answer, name, capacity);
    if (!v.empty()) store::setText(field, std::string_view(v));
  };
  replace(r.CRESERVE, "cReserve", 30);
  replace(r.BY1, "cBy1", 62);
  replace(r.BY2, "cBy2", 62);
  replace(r.BY3, "cBy3", 62);
  replace(r.BY4, "cBy4", 62);
  replace(r.BY5, "cBy5", 254);
  if (upload) replace(r.CNO, "cCNo", 30);
  // An upload whose number begins with '-' is not yet posted, and postalUpload turns the next try
  // into a query for it.
  if (!upload || no[0] != '-') r.POSTED = 1;
  return value;
}

namespace {

int numberRequest(const PostalLink& link, ShipmentRecord& r, const std::vector<store::GoodsLine>& goods,
                  bool upload, std::string& message) {
  message.clear();
  const PostalKind* kind = link.kindOf(r);
  // Kinds of service type 3 are refused for both uploads and queries.
  if (kind == nullptr || kind->serviceType == 3) return kPostalRefused;
  const std::uint64_t stamp = stampOf(link);
  const std::string body =
      upload ? uploadRequestBody(link, *kind, r, goods, stamp) : queryRequestBody(link, *kind, r, stamp);
  const Exchange x = postJson(kind->host, kind->port, kPostalApiPath, body, 32000);
  if (x.result < 1) {
    message = retState(x.result, x.status);
    // A transport failure passes through as it is, and an empty answer becomes kPostalRefused.
    return x.result < 0 ? x.result : kPostalRefused;
  }
  return applyNumberAnswer(x.body, upload, r, message);
}

}  // namespace

int postalUpload(const PostalLink& link, ShipmentRecord& record, const std::vector<store::GoodsLine>& goods,
                 std::string& message) {
  // A record holding a '-' number is queried, not uploaded again.
  if (getText(record.NO).starts_with("-")) return postalQueryNumber(link, record, message);
  return numberRequest(link, record, goods, true, message);
}

int postalQueryNumber(const PostalLink& link, ShipmentRecord& record, std::string& message) {
  return numberRequest(link, record, {}, false, message);
}

int ensurePostalNumber(const PostalLink& link, ShipmentRecord& record, const std::vector<store::GoodsLine>& goods,
                       std::string& message) {
  message.clear();
  const PostalKind* kind = link.kindOf(record);
  if (kind == nullptr) return kPostalRefused;
  const std::string_view no = getText(record.NO);
  // Nothing is sent when NO differs from NUM, does not begin with '-', and is valid for the kind;
  // the result is then 0.
  if (getText(record.NUM) != no && !no.starts_with("-") && trackingNumberValid(no, kind->serviceType)) return 0;
  // The request writes into a copy, so the record takes the copy's fields only once the call has
  // returned.
  ShipmentRecord work = record;
  const int rc = postalUpload(link, work, goods, message);
  if (rc > 0 && trackingNumberValid(getText(work.NO), kind->serviceType)) {
    record = work;
    message.clear();
    return 1;
  }
  // What the answer wrote (a "-" number, the state message) is kept; it is what the next try
  // queries with.
  record = work;
  // A '-' number means the number is still pending, so no message is shown for it.
  if (getText(record.NO).starts_with("-")) message.clear();
  // A positive answer with an invalid number gives kPostalBadName, 0 gives kPostalRefused, and a
  // negative result passes through.
  return rc > 0 ? kPostalBadName : (rc == 0 ? kPostalRefused : rc);
}

// ---- labels -----------------------------------------------------------------------------------

bool printPdfFile(const PostalLink& link, const std::string& path, std::string& error) {
  const std::string queue =
      link.printers ? link.printers->selectPrinterFor(print::DocumentKind::Label, link.labelTemplate) : std::string();
  const std::string title = path.substr(path.find_last_of('/') + 1);
  // A sink on the link takes the job instead of the print system.
  if (link.sink != nullptr) {
    int job = 0;
    return link.sink->print(path, queue, title, 1, job, error);
  }
  return print::submitPdfJob(queue, path, title, 1, error) > 0;
}

namespace {

// Writes a PDF (under a temporary name, then renamed), prints it when asked, and beeps.
int keepPdf(const PostalLink& link, const std::string& path, std::string_view pdf, bool printIt, std::string& message,
            std::string* savedPath) {
  // Nothing is printed or beeped when the write fails.
  if (!util::replaceFile(path, pdf)) return kPostalCannotWrite;
  if (savedPath) *savedPath = path;
  if (printIt) {
    std::string error;
    // A failed print only sets the message; the result is still the PDF's size.
    if (!printPdfFile(link, path, error)) message = error;
  }
  twoBeeps(link);
  return static_cast<int>(pdf.size());
}

}  // namespace

int postalPdf(const PostalLink& link, const ShipmentRecord& record, const std::string& folder, std::string& message,
              std::string* savedPath) {
  message.clear();
  const PostalKind* kind = link.kindOf(record);
  if (kind == nullptr) return kPostalRefused;
  const int t = kind->serviceType;
  // These service types have no label from this service, and callers pass the request on to
  // another route.
  if (t == 9 || t == 10 || t == 12 || t == 13) return kPostalNoLabel;
  const std::string no(getText(record.NO));
  // The number becomes the file name, so it must be both valid for the kind and usable as a name.
  if (!trackingNumberValid(no, t) || !usableFileName(no)) return kPostalBadName;
  JsonOut j;
  j.addText("RequestName", "EPostPdf");
  j.addInt("icID", link.customerId);
  j.addInt("iSP_Type", t);
  j.addText("cEmsKind", kind->code);
  j.addInt("xSetx", 2);
  addSignature(j, link, stampOf(link));
  j.addText("cqNo", no);
  // A label is a few tens of kilobytes; the answer area holds a megabyte.
  const Exchange x = postJson(kind->host, kind->port, kPostalApiPath, j.finish(), 1024000);
  if (x.result <= 0) {
    message = retState(x.result, x.status);
    return x.result < 0 ? x.result : 0;
  }
  // A body over 100 bytes that starts with %PDF is the label. It goes to the given folder, or to
  // the temp folder and the printer when no folder is given.
  if (x.body.size() > 100 && isPdf(x.body)) {
    const std::string path = folderFile(folder.empty() ? link.tempFolder : folder, no);
    const int rc = keepPdf(link, path, x.body, folder.empty(), message, savedPath);
    if (rc == kPostalCannotWrite) message = "无法创建文件：" + path;
    return rc;
  }
  // An answer, however long: never a label.
  const nlohmann::json answer = parseAnswer(x.body);
  const int value = memberInt(answer, "ReturnValue", 0);
  const std::string mess = memberText(answer, "cMess", 255);
  message = mess.empty() ? retState(value, x.status) : utf8(mess);
  // A ReturnValue above 100 is reported as 0, so it is never mistaken for the byte count of a
  // saved label.
  return value > 100 ? 0 : value;
}

int postalBatchCheck(const PostalLink& link, const std::vector<ShipmentRecord>& records, std::string& message) {
  message.clear();
  if (records.empty()) return kPostalRefused;
  // Kind names are compared as the records hold them, before any lookup.
  const std::string_view kindName = getText(records.front().EMSKIND);
  for (const ShipmentRecord& r : records) {
    if (getText(r.EMSKIND) != kindName) {
      message = "所选记录不是同一个快递类别!";
      return kPostalRefused;
    }
  }
  const PostalKind* kind = link.kindOf(records.front());
  if (kind == nullptr) {
    message = "所选记录不是EUB快递类别!";
    return kPostalRefused;
  }
  for (const ShipmentRecord& r : records) {
    // Every number must be valid for the kind before a batch is asked for.
    if (!trackingNumberValid(getText(r.NO), kind->serviceType)) {
      message = "请先确认所有选择的记录都取得了转单号!";
      return kPostalRefused;
    }
  }
  return 1;
}

int postalPdfBatch(const PostalLink& link, const std::vector<ShipmentRecord>& records, int paper,
                   const std::string& folder, std::string& message, std::string* savedPath) {
  if (postalBatchCheck(link, records, message) < 1) return kPostalRefused;
  // Not null here, because the batch check above found the kind.
  const PostalKind& kind = *link.kindOf(records.front());
  JsonOut j;
  j.addText("RequestName", "EPostPdfb");
  j.addInt("icID", link.customerId);
  j.addInt("nPaper", paper);
  j.addText("cEmsKind", kind.code);
  j.addInt("xSetx", 2);
  addSignature(j, link, stampOf(link));
  j.beginArray("aqNo");
  for (const ShipmentRecord& r : records) j.addArrayText(getText(r.NO));
  j.endArray();
  // The answer area grows with the batch.
  const Exchange x = postJson(kind.host, kind.port, kPostalApiPath, j.finish(), records.size() * 4000 + 384000);
  if (x.result < 1) {
    message = "请求失败(" + retState(x.result, x.status) + ")";
    return x.result < 0 ? x.result : kPostalRefused;
  }
  const nlohmann::json answer = parseAnswer(x.body);
  const int value = memberInt(answer, "ReturnValue", 0);
  const std::string url = memberText(answer, "url", 1000);
  if (value <= 0 || url.empty()) {
    const std::string mess = memberText(answer, "cMess", 255);
    message = value > 0 || mess.empty() ? "未获取PDF链接(url)!" : utf8(mess);
    // A negative ReturnValue passes through; zero, or success without a url, gives kPostalRefused.
    return value <= 0 && value != 0 ? value : kPostalRefused;
  }
  if (!util::asciiStartsWithNoCase(url, "http://") && !util::asciiStartsWithNoCase(url, "https://")) {
    message = "未获取有效的PDF链接!";
    return kPostalRefused;
  }
  Exchange pdf;
  // Up to three downloads with a pause between them; an answer under 1000 bytes counts as a failed
  // try.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(link.retryPauseMs));
    pdf = getUrl(url, 8096000);
    if (pdf.result >= 1000) break;
  }
  if (pdf.result < 1000 || !isPdf(pdf.body)) {
    message = "下载PDF文件失败!";
    return kPostalBadName;
  }
  char name[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The batch file is named by the local time, with 14 digits from the year to the second.
  std::strftime(name, sizeof name, "%Y%m%d%H%M%S", &local);
  const std::string path = folderFile(folder.empty() ? link.tempFolder : folder, name);
  return keepPdf(link, path, pdf.body, folder.empty(), message, savedPath);
}

// ---- return address ---------------------------------------------------------------------------

int returnAddressCheck(const PostalLink& link, ShipmentRecord& record, std::string& message) {
  message.clear();
  // Only records of the one kind named by kChinaPostKind are checked; every other kind returns 0
  // at once.
  if (getText(record.EMSKIND) != kChinaPostKind) return 0;
  // The grid slot hook runs before the test, so it may fill BY3 and BY4 itself.
  if (link.gridSlotFor) link.gridSlotFor(record);
  // A record that already has BY3 over 3 bytes and BY4 over 9 bytes is left alone.
  if (getText(record.BY3).size() > 3 && getText(record.BY4).size() > 9) return 0;
  JsonOut j;
  j.addText("RequestName", "ReturnAddr");
  j.addInt("icID", link.customerId);
  addSignature(j, link, stampOf(link));
  const Exchange x = postJson(link.companyHost, link.companyPort, kPostalCheckPath, j.finish(), 4096);
  if (x.result < 1) {
    message = retState(x.result, x.status);
    return x.result < 0 ? x.result : kPostalRefused;
  }
  const nlohmann::json answer = parseAnswer(x.body);
  const int value = memberInt(answer, "ReturnValue", 0);
  const std::size_t tab = x.body.find('\t');
  // A good answer is plain text, BY3 and BY4 split by a tab. A JSON answer reads as ReturnValue 0
  // only when it has no tab, so it is reported as refused.
  if (value != 0 || tab == std::string::npos) {
    const std::string mess = memberText(answer, "cMess", 255);
    message = mess.empty() ? retState(value, x.status) : utf8(mess);
    return value != 0 ? value : kPostalRefused;
  }
  std::string by3 = x.body.substr(0, tab);
  std::string by4 = x.body.substr(tab + 1);
  while (!by4.empty() && (by4.back() == '\r' || by4.back() == '\n')) by4.pop_back();
  // Each value is converted to GBK only when it reads as UTF-8.
  if (util::isUtf8(by3)) util::utf8ToGbk(by3, false, false);
  if (util::isUtf8(by4)) util::utf8ToGbk(by4, false, false);
  // Held to 62 bytes at a whole character, whatever the field would take.
  store::setText(record.BY3, std::string_view(by3).substr(0, util::gbkCutLength(by3, 62)));
  store::setText(record.BY4, std::string_view(by4).substr(0, util::gbkCutLength(by4, 62)));
  return 0;
}

// ---- links ------------------------------------------------------------------------------------

std::string decodeLinkParameter(std::string_view hex, int& result) {
  result = 1;
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  if (hex.empty() || hex.size() % 2 != 0) {
    result = kPostalBadName;
    return {};
  }
  const std::size_t n = hex.size() / 2;
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    const int hi = nibble(hex[2 * i]);
    const int lo = nibble(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      result = kPostalBadName;
      return {};
    }
    // Each hex pair is a byte XORed with the link key. Pieces land alternately at the front and
    // the back: for n = 4, pairs 0, 1, 2, 3 fill positions 0, 3, 1, 2.
    const char b = static_cast<char>(((hi << 4) | lo) ^ util::kLinkParameterKey);
    out[i % 2 == 0 ? i / 2 : n - 1 - i / 2] = b;
  }
  return out;
}

std::string encodeLinkParameter(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::size_t n = text.size();
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    // The exact inverse of decodeLinkParameter: each output pair is read from the same alternating
    // position and XORed with the same key.
    const auto b = static_cast<unsigned char>(text[i % 2 == 0 ? i / 2 : n - 1 - i / 2] ^ util::kLinkParameterKey);
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

int printPdfLink(const PostalLink& link, std::string_view linkText, const std::string& folder,
                 std::string* savedPath) {
  // The encoded parameter follows the last '&' in the link.
  const std::size_t amp = linkText.rfind('&');
  if (amp == std::string_view::npos) return kPostalNoAmpersand;
  int rc = 0;
  const std::string decoded = decodeLinkParameter(linkText.substr(amp + 1), rc);
  if (rc < 0) return rc;
  const std::vector<std::string_view> lines = linesOf(decoded);
  // The first decoded line must start with a positive integer, and the next non-empty line is the
  // file name.
  const auto number = util::leadingInteger(lines.empty() ? std::string_view() : lines[0]);
  std::string_view name;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (!lines[i].empty()) {  // a CR LF pair leaves an empty piece between the two
      name = lines[i];
      break;
    }
  }
  name = util::trimmedText(name);
  // Names longer than 31 bytes are refused.
  if (!number || *number <= 0 || name.size() > 31 || !usableFileName(name)) return kPostalBadName;
  const bool printIt = folder.empty();
  const std::string path = folderFile(folder.empty() ? link.tempFolder : folder, name);
  std::string error;
  // A file already saved under that name is reprinted without a download, and 1000 is returned.
  if (util::fileSize(path) > 0) {
    if (savedPath) *savedPath = path;
    if (printIt) printPdfFile(link, path, error);
    twoBeeps(link);
    return 1000;
  }
  const Exchange x = getUrl(linkText, 1024000);
  // Anything under 100 bytes, or without the %PDF start, gives 0.
  if (x.result < 100 || !isPdf(x.body)) return 0;
  const int kept = keepPdf(link, path, x.body, printIt, error, savedPath);
  // A failed write gives 0, and a saved PDF gives its size.
  return kept < 0 ? 0 : kept;
}

int printPdfUrl(const PostalLink& link, std::string_view url, std::string_view fileName, std::string* savedPath) {
  util::ParsedUrl parsed;
  // The URL must be over 9 characters and the name over 5, and the URL must parse with result 2.
  if (url.size() <= 9 || fileName.size() <= 5 || util::parseUrl(url, parsed) != 2) return 0;
  if (!usableFileName(fileName)) return 0;
  const std::string path = folderFile(link.tempFolder, fileName);
  if (util::fileSize(path) <= 0) {
    const Exchange x = getUrl(url, 1024000);
    // Saved only when at least 500 bytes came back with "PDF" within the first 8 bytes.
    if (x.result >= 500 && x.body.substr(0, 8).find("PDF") != std::string::npos)
      util::replaceFile(path, x.body);
  }
  // The file already saved, or just downloaded, is printed; the link's print route always prints
  // from the temp folder.
  if (util::fileSize(path) <= 0) return 0;
  if (savedPath) *savedPath = path;
  std::string error;
  printPdfFile(link, path, error);
  twoBeeps(link);
  return 1;
}

// ---- routes and hooks -------------------------------------------------------------------------

PostalPrintRoutes::PostalPrintRoutes(const PostalLink& link, std::function<void(const ShipmentRecord&)> save,
                                     std::function<void(const std::string&)> show)
    : link_(link), save_(std::move(save)), show_(std::move(show)) {}

print::RouteResult PostalPrintRoutes::postedRoute(const print::PrintConsignment& c, const std::string& folder) {
  // Records whose kind has no entry in the kinds are left to other routes.
  if (link_.kindOf(c.record) == nullptr) return print::RouteResult::NotMine;
  ShipmentRecord r = c.record;
  std::string message;
  const int got = ensurePostalNumber(link_, r, c.goods, message);
  // Only a newly obtained number is saved; a result of 0 means the record already held one.
  if (got == 1 && save_) save_(r);
  if (got < 0) {
    if (!message.empty() && show_) show_(message);
    return print::RouteResult::Failed;
  }
  std::string saved;
  // The record holds a valid number at this point, since only a negative result stopped above.
  const int rc = postalPdf(link_, r, folder, message, &saved);
  // Service types without postal labels go on to the next route.
  if (rc == kPostalNoLabel) return print::RouteResult::NotMine;
  if (!message.empty() && show_) show_(message);
  // Success is judged by whether a file was saved, not by the result code.
  return saved.empty() ? print::RouteResult::Failed : print::RouteResult::Printed;
}

print::RouteResult PostalPrintRoutes::labelService(const print::PrintConsignment& c, const std::string& folder) {
  const int rc = printPdfLink(link_, getText(c.record.BY5), folder);
  // Both a reprint (1000) and a new download (its size, at least 100 bytes) count as printed.
  return rc >= 100 ? print::RouteResult::Printed : print::RouteResult::NotMine;
}

print::RouteResult PostalPrintRoutes::pdfLink(const print::PrintConsignment& c, const std::string& /*folder*/) {
  // BY5 is read as the URL and NO as the file name.
  const int rc = printPdfUrl(link_, getText(c.record.BY5), getText(c.record.NO));
  return rc == 1 ? print::RouteResult::Printed : print::RouteResult::NotMine;
}

std::function<void(ShipmentRecord&)> returnAddressHook(std::shared_ptr<const PostalLink> link,
                                                       std::function<void(const std::string&)> show) {
  // The link is shared, so it lives as long as the hook does.
  return [link = std::move(link), show = std::move(show)](ShipmentRecord& record) {
    if (!link) return;
    std::string message;
    // Messages are shown only for results other than 0.
    if (returnAddressCheck(*link, record, message) != 0 && !message.empty() && show) show(message);
  };
}

}  // namespace orvane::market
