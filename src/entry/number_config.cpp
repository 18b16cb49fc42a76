/*
 * Reads the GBK number-configuration file into a NumberConfig and applies parts of it to the
 * settings and the base data. Sections are the text between GBK start and end markers. Inside most
 * sections each line is "key" or "key=value", and a list reader stops at the first key that is
 * over kConfigKeyMaxBytes or not whole GBK, keeping the entries before it. Single values are found
 * by plain search in their block. readNumberConfig reads and parses the file. applyNumberSettings
 * copies only the values the file set, applyKindOrder reorders the express kinds, and
 * describeNumberConfig lists everything for display.
 */
#include "entry/number_config.h"

#include <charconv>

#include "util/encoding.h"
#include "util/file_io.h"
#include "util/gbk_bytes.h"
#include "util/gbk_text.h"
#include "util/numbers.h"

namespace orvane::entry {
namespace {

// The file is GBK: markers and keys are compared as GBK bytes.
std::string gbk(std::u16string_view text) { return util::utf16ToGbk(text); }

constexpr std::u16string_view kSegmentsBegin = u"<取单号快递类别定义开始>";
constexpr std::u16string_view kSegmentsEnd = u"<取单号快递类别定义结束>";
constexpr std::u16string_view kTransferBegin = u"<取转单号快递类别定义开始>";
constexpr std::u16string_view kTransferEnd = u"<取转单号快递类别定义结束>";
constexpr std::u16string_view kOrderBegin = u"<快递类别顺序定义开始>";
constexpr std::u16string_view kOrderEnd = u"<快递类别顺序定义结束>";
constexpr std::u16string_view kManageBegin = u"<取单号管理扩展定义开始>";
constexpr std::u16string_view kManageEnd = u"<取单号管理扩展定义结束>";
constexpr std::u16string_view kOneToManyBegin = u"<一对多取单号定义开始>";
constexpr std::u16string_view kOneToManyEnd = u"<一对多取单号定义结束>";
constexpr std::u16string_view kVirtualBegin = u"<虚拟取单ID定义开始>";
constexpr std::u16string_view kVirtualEnd = u"<虚拟取单ID定义结束>";
constexpr std::u16string_view kFillBegin = u"<字段填写定义开始>";
constexpr std::u16string_view kFillEnd = u"<字段填写定义结束>";
constexpr std::u16string_view kEntryBegin = u"<录单相关定义开始>";
constexpr std::u16string_view kEntryEnd = u"<录单相关定义结束>";
constexpr std::u16string_view kPostalBegin = u"<EUB快递类别列表开始>";
constexpr std::u16string_view kPostalEnd = u"<EUB快递类别列表结束>";

// The text between a start marker and its end marker; nullopt when either is missing.
std::optional<std::string_view> section(std::string_view text, std::u16string_view beginMarker,
                                       std::u16string_view endMarker) {
  // The markers are converted to GBK to match the file's bytes. The end marker is searched only
  // after the start, so an end marker written earlier is ignored.
  const std::string begin = gbk(beginMarker);
  const std::string end = gbk(endMarker);
  const std::size_t b = util::findText(text, begin);
  if (b == util::kNotFound) return std::nullopt;
  const std::string_view rest = text.substr(b + begin.size());
  const std::size_t e = util::findText(rest, end);
  if (e == util::kNotFound) return std::nullopt;
  return rest.substr(0, e);
}

// The non-empty lines of a text (CR, LF or both end a line).
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // Running to i == size keeps a last line with no terminator. A CR LF pair makes an empty span,
  // which i > start drops.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
      if (i > start) out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// The value after a key found by plain search: up to the end of its line.
std::optional<std::string_view> plainValue(std::string_view text, std::u16string_view keyText) {
  // The first occurrence of the key wins. With no CR or LF after it, the value runs to the end of
  // the text.
  const std::string key = gbk(keyText);
  const std::size_t k = util::findText(text, key);
  if (k == util::kNotFound) return std::nullopt;
  std::string_view value = text.substr(k + key.size());
  const std::size_t end = value.find_first_of("\r\n");
  return value.substr(0, end);
}

// The leading decimal of a text (blanks skipped), as the old readers took numbers.
std::optional<int> leadingInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  int value = 0;
  // from_chars takes an optional '-' but not '+' and stops at the first non-digit: "12abc" gives
  // 12. "abc", or a number beyond int's range, gives nullopt.
  const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
  if (ec != std::errc()) return std::nullopt;
  (void)end;
  return value;
}

// A key before '=' (trimmed); the rest after it (nullopt when there is no '=').
struct KeyLine {
  std::string_view key;
  std::optional<std::string_view> rest;
};
KeyLine splitKey(std::string_view line) {
  // Only the key is trimmed; the text after '=' keeps its blanks, which leadingInt skips.
  const std::size_t eq = util::findCharGbk(line, '=');
  if (eq == util::kNotFound) return {util::trimmedText(line), std::nullopt};
  return {util::trimmedText(line.substr(0, eq)), line.substr(eq + 1)};
}

// True only when gbkCutLength keeps every byte, that is, the text does not end in half a
// character.
bool wholeGbk(std::string_view text) { return util::gbkCutLength(text, text.size()) == text.size(); }

// Lines "key" or "key=id"; stops at a key over 15 bytes (or one that is not whole GBK).
std::vector<KindSegment> segmentList(std::string_view body) {
  std::vector<KindSegment> out;
  for (std::string_view line : lines(body)) {
    const KeyLine k = splitKey(line);
    // A bad key ends the whole list, while an empty key only skips its line. Without '=' the id
    // keeps KindSegment's default; a non-numeric value gives 0.
    if (k.key.size() > kConfigKeyMaxBytes || !wholeGbk(k.key)) break;
    if (k.key.empty()) continue;
    KindSegment s;
    s.name = std::string(k.key);
    if (k.rest) s.id = leadingInt(*k.rest).value_or(0);
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<KindOrder> orderList(std::string_view body) {
  std::vector<KindOrder> out;
  for (std::string_view line : lines(body)) {
    const KeyLine k = splitKey(line);
    if (k.key.size() > kConfigKeyMaxBytes || !wholeGbk(k.key)) break;
    if (k.key.empty()) continue;
    KindOrder o;
    o.code = std::string(k.key);
    if (k.rest) {
      // Only the first '=' in the rest separates order from template: "A=3=x=y" gives code A,
      // order 3 and template "x=y".
      const std::size_t eq = util::findCharGbk(*k.rest, '=');
      o.order = leadingInt(k.rest->substr(0, eq)).value_or(0);
      if (eq != util::kNotFound) o.templateDefinition = std::string(k.rest->substr(eq + 1));
    }
    out.push_back(std::move(o));
  }
  return out;
}

// Lines are "kind=name|name|...". Empty names between bars are skipped, so "K=a||b" gives series a
// and b. A bad name drops its line and ends the list, and lines with no names are left out.
std::vector<OneToMany> oneToManyList(std::string_view body) {
  std::vector<OneToMany> out;
  for (std::string_view line : lines(body)) {
    const KeyLine k = splitKey(line);
    if (k.key.size() > kConfigKeyMaxBytes || !wholeGbk(k.key)) break;
    if (k.key.empty() || !k.rest) continue;
    OneToMany list;
    list.kind = std::string(k.key);
    bool broken = false;
    std::string_view rest = *k.rest;
    while (!broken) {
      const std::size_t bar = util::findCharGbk(rest, '|');
      const std::string_view name = util::trimmedText(rest.substr(0, bar));
      if (name.size() > kConfigKeyMaxBytes || !wholeGbk(name)) broken = true;
      else if (!name.empty()) list.series.emplace_back(name);
      if (bar == util::kNotFound) break;
      rest = rest.substr(bar + 1);
    }
    if (broken) break;
    if (!list.series.empty()) out.push_back(std::move(list));
  }
  return out;
}

// A line needs at least seven bar-separated parts, as in "k=x|c|1|2|3|4|5": x is ignored, c
// becomes creserve and 1 to 5 fill by. Extra parts are ignored, and a line with fewer is skipped.
std::vector<FillEntry> fillList(std::string_view body) {
  std::vector<FillEntry> out;
  for (std::string_view line : lines(body)) {
    const KeyLine k = splitKey(line);
    if (k.key.size() > kConfigKeyMaxBytes || !wholeGbk(k.key)) break;
    if (k.key.empty() || !k.rest) continue;
    std::vector<std::string_view> parts;
    std::string_view rest = *k.rest;
    for (;;) {
      const std::size_t bar = util::findCharGbk(rest, '|');
      parts.push_back(rest.substr(0, bar));
      if (bar == util::kNotFound) break;
      rest = rest.substr(bar + 1);
    }
    if (parts.size() < 7) continue;
    FillEntry f;
    f.key = std::string(k.key);
    // parts[0] is a placeholder of the format; a value too long for its field stays empty.
    auto take = [](std::string_view v, std::size_t max) {
      return v.size() <= max && wholeGbk(v) ? std::string(v) : std::string();
    };
    f.block.creserve = take(parts[1], kFillCreserveMax);
    for (std::size_t i = 0; i < 5; ++i) f.block.by[i] = take(parts[2 + i], kFillByMax[i]);
    out.push_back(std::move(f));
  }
  return out;
}

bool asciiLetters(std::string_view text) {
  for (char c : text)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

// Unlike section(), a missing end marker keeps the rest of the text as the block.
void readEntryBlock(std::string_view text, NumberConfig& c) {
  const std::string begin = gbk(kEntryBegin);
  const std::size_t b = util::findText(text, begin);
  if (b == util::kNotFound) return;
  std::string_view block = text.substr(b + begin.size());
  const std::size_t e = util::findText(block, gbk(kEntryEnd));
  if (e != util::kNotFound) block = block.substr(0, e);
  // Only the value 1 turns local numbering off; any other number, or none, leaves it on. An absent
  // key leaves the optional unset.
  if (auto v = plainValue(block, u"禁用本地单号生成=")) c.localNumbering = leadingInt(*v).value_or(0) != 1;
  // The key's wording says the opposite of what it does: 1 means the old templates go.
  if (auto v = plainValue(block, u"下载模板时不删除旧模板=")) c.deleteOldTemplates = leadingInt(*v).value_or(0) == 1;
  if (auto v = plainValue(block, u"打印收件人信息组合不过滤字段=")) {
    // Set only when a number follows the key: 0 turns the filter on and any other number turns it
    // off.
    if (auto n = leadingInt(*v)) c.labelFieldFilter = *n == 0;
  }
  if (auto v = plainValue(block, u"默认产地=")) {
    const std::string_view t = util::trimmedText(*v);
    // Kept only when it is two or three ASCII letters, such as "CN"; anything else leaves the
    // default unset.
    if (t.size() >= 2 && t.size() <= 3 && asciiLetters(t)) c.defaultOrigin = std::string(t);
  }
  if (auto v = plainValue(block, u"默认币种=")) {
    const std::string_view t = util::trimmedText(*v);
    // Kept only when it is exactly three ASCII letters, such as "USD".
    if (t.size() == 3 && asciiLetters(t)) c.defaultCurrency = std::string(t);
  }
}

// Searches the whole text, not a section. A port outside 1 to 65535, or one that is not a number,
// leaves postalPort as it was.
void readPostal(std::string_view text, NumberConfig& c) {
  c.postalHost = util::keyValue(gbk(u"EUB服务器="), text, 4, 63, true);
  if (auto n = util::parseInteger(util::keyValue(gbk(u"EUB服务器端口="), text, 1, 5, true)); n && *n > 0 && *n < 65536)
    c.postalPort = static_cast<int>(*n);
  if (auto body = section(text, kPostalBegin, kPostalEnd)) {
    for (std::string_view line : lines(*body)) {
      const KeyLine k = splitKey(line);
      // Unlike the other lists, a bad key skips only its own line and reading goes on.
      if (k.key.empty() || k.key.size() > kConfigKeyMaxBytes || !wholeGbk(k.key)) continue;
      c.postalKinds.push_back({std::string(k.key), k.rest ? leadingInt(*k.rest).value_or(0) : 0});
    }
  }
}

}  // namespace

// Text over the size limit gives all defaults. The management values and lists are read only from
// inside their own section.
NumberConfig parseNumberConfig(std::string_view text) {
  NumberConfig c;
  if (text.size() > kNumberConfigMaxBytes) return c;
  if (auto v = plainValue(text, u"电商订单号=")) c.marketOrderNumber = leadingInt(*v);
  if (auto v = plainValue(text, u"追踪网址=")) {
    const std::string_view t = util::trimmedText(*v);
    // The tracking address is kept only when it is 1 to 255 bytes of whole GBK.
    if (!t.empty() && t.size() <= 255 && wholeGbk(t)) c.trackingAddress = std::string(t);
  }
  if (auto s = section(text, kSegmentsBegin, kSegmentsEnd)) c.segments = segmentList(*s);
  if (auto s = section(text, kTransferBegin, kTransferEnd)) c.transferKinds = segmentList(*s);
  if (auto s = section(text, kOrderBegin, kOrderEnd)) c.kindOrder = orderList(*s);
  if (auto block = section(text, kManageBegin, kManageEnd)) {
    if (auto v = plainValue(*block, u"取单号类别=")) c.seriesKind = leadingInt(*v).value_or(0);
    if (auto v = plainValue(*block, u"取单号模式=")) c.seriesMode = leadingInt(*v).value_or(0);
    if (auto s = section(*block, kOneToManyBegin, kOneToManyEnd)) c.oneToMany = oneToManyList(*s);
    if (auto s = section(*block, kVirtualBegin, kVirtualEnd)) c.virtualIds = segmentList(*s);
    if (auto s = section(*block, kFillBegin, kFillEnd)) c.fills = fillList(*s);
  }
  readEntryBlock(text, c);
  readPostal(text, c);
  return c;
}

bool readNumberConfig(const std::string& home, NumberConfig& out) {
  // Reset first, so a failed read leaves the defaults. Reading up to one byte past the limit lets
  // a file of exactly the limit pass while a longer one fails.
  out = NumberConfig{};
  std::string text;
  // One byte more than allowed tells a file that is too long from one that just fits.
  if (util::readFileBytes(util::homeFile(home, kNumberConfigFile), kNumberConfigMaxBytes + 1, text) !=
      util::ReadOutcome::Read)
    return false;
  if (text.size() > kNumberConfigMaxBytes) return false;
  out = parseNumberConfig(text);
  return true;
}

void applyNumberSettings(const NumberConfig& c, store::AppSettings& s) {
  // Only values the file set overwrite the settings; keys it lacks leave the current ones in
  // place.
  if (c.localNumbering) s.localNumbering = *c.localNumbering;
  if (c.deleteOldTemplates) s.deleteOldTemplates = *c.deleteOldTemplates;
  if (c.labelFieldFilter) s.labelFieldFilter = *c.labelFieldFilter;
  if (c.defaultOrigin) s.defaultOrigin = *c.defaultOrigin;
  if (c.defaultCurrency) s.defaultCurrency = *c.defaultCurrency;
  // Every reader of the setting (order import, tracking-number query) asks this one flag.
  if (c.marketOrderNumber) s.matchOrdersByReference = *c.marketOrderNumber != 0;
}

// For each order entry the first kind with the same code gets its order and template. That kind's
// index is offered once, in the file's order. A repeated code updates the same kind again without
// listing it twice. The offered set is replaced only when at least one code matched.
void applyKindOrder(const NumberConfig& c, server::BaseData& data) {
  std::vector<server::ExpressKind>& kinds = data.mutableKinds();
  std::vector<std::size_t> offered;
  for (const KindOrder& o : c.kindOrder) {
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      if (kinds[i].code != o.code) continue;
      kinds[i].listOrder = o.order;
      kinds[i].templateDefinition = o.templateDefinition;
      bool listed = false;
      for (std::size_t j : offered) listed = listed || j == i;
      if (!listed) offered.push_back(i);
      break;
    }
  }
  if (!offered.empty()) data.setOfferedKinds(std::move(offered));
}

// The entry-block settings are listed from the settings in use, not from the file. Local numbering
// is shown inverted to match its key's meaning, and optional values appear only when set or
// non-empty; a port of 0 is left out.
std::vector<ConfigLine> describeNumberConfig(const NumberConfig& c, const store::AppSettings& s) {
  std::vector<ConfigLine> out;
  auto num = [](long long n) { return std::to_string(n); };
  for (const KindSegment& k : c.segments) out.push_back({"segment", k.name, num(k.id)});
  for (const KindSegment& k : c.transferKinds) out.push_back({"transfer", k.name, num(k.id)});
  for (const KindOrder& o : c.kindOrder)
    out.push_back({"order", o.code, num(o.order) + (o.templateDefinition.empty() ? "" : "=" + o.templateDefinition)});
  out.push_back({"setting", gbk(u"取单号类别"), num(c.seriesKind)});
  out.push_back({"setting", gbk(u"取单号模式"), num(c.seriesMode)});
  for (const OneToMany& m : c.oneToMany) {
    std::string names;
    for (const std::string& n : m.series) names += (names.empty() ? "" : "|") + n;
    out.push_back({"onetomany", m.kind, names});
  }
  for (const KindSegment& k : c.virtualIds) out.push_back({"virtual", k.name, num(k.id)});
  for (const FillEntry& f : c.fills) {
    // The fill line is rebuilt as creserve followed by the five by values, each after '|'; the
    // ignored first part is not shown.
    std::string v = f.block.creserve;
    for (const std::string& b : f.block.by) v += "|" + b;
    out.push_back({"fill", f.key, v});
  }
  out.push_back({"setting", gbk(u"禁用本地单号生成"), s.localNumbering ? "0" : "1"});
  out.push_back({"setting", gbk(u"删除旧模板"), s.deleteOldTemplates ? "1" : "0"});
  out.push_back({"setting", gbk(u"打印收件人信息组合过滤字段"), s.labelFieldFilter ? "1" : "0"});
  out.push_back({"setting", gbk(u"默认产地"), s.defaultOrigin});
  out.push_back({"setting", gbk(u"默认币种"), s.defaultCurrency});
  if (c.marketOrderNumber) out.push_back({"setting", gbk(u"电商订单号"), num(*c.marketOrderNumber)});
  if (!c.trackingAddress.empty()) out.push_back({"setting", gbk(u"追踪网址"), c.trackingAddress});
  if (!c.postalHost.empty()) out.push_back({"setting", gbk(u"EUB服务器"), c.postalHost});
  if (c.postalPort) out.push_back({"setting", gbk(u"EUB服务器端口"), num(c.postalPort)});
  for (const PostalKindEntry& p : c.postalKinds) out.push_back({"postal", p.code, num(p.serviceType)});
  return out;
}

}  // namespace orvane::entry
