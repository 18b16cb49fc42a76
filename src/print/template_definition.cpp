/*
 * Loads a print template's definition text and workbook, parses the definition's header and list
 * sections into cell tables, and answers keyed lookups over the stored GBK text. load locates and
 * size-checks both files and only then hands them to parse. parse stores the text, clears and
 * refills the two cell vectors, and reads the two restriction values through textValue. Every
 * keyed lookup rescans text_ through findKey, which accepts a key only where it starts a line.
 * Free helpers map template kinds to prefixes and names, and build the GBK consignment field names
 * once for index lookups.
 */
#include "print/template_definition.h"

#include <limits>

#include "print/template_files.h"
#include "util/encoding.h"
#include "util/file_io.h"

namespace orvane::print {

namespace {

constexpr std::size_t kTextValueMax = 255;       // GBK values of this length or more are dropped
constexpr std::size_t kWideValueMax = 1024;      // UTF-16 values of this many bytes or more are dropped
constexpr std::size_t kSectionMax = 1024;        // section texts of this length or more are dropped
constexpr std::size_t kTextKeyGap = 3;           // bytes allowed between a text key and its "="
constexpr std::size_t kCellValueSpan = 15;       // a cell value's line ends within these bytes
constexpr int kMaxRow = 1048576;                 // no workbook has more rows
// Passed as maxGap to findKey to allow any number of bytes between key and "="; only intValue uses
// it.
constexpr std::size_t kNoGapLimit = std::string_view::npos;

std::string gbk(std::u16string_view text) { return util::utf16ToGbk(text); }

// The 108 consignment field names, in index order.
constexpr std::u16string_view kFieldNames[kConsignmentFieldCount] = {
    u"发件人", u"发件单位", u"发件地址", u"发件电话", u"发件城市", u"发件邮编", u"发件省州", u"发件国家",
    u"收件人", u"收件单位", u"收件地址", u"收件电话", u"收件城市", u"收件邮编", u"收件省州", u"收件国家",
    u"入重", u"业务日期", u"出发地", u"目的地", u"发件单位简称", u"备注1", u"备注2", u"备注3", u"备注4", u"备注5",
    u"物品描述", u"物品包装", u"托运备注", u"声明价值", u"投保价值", u"件数", u"到付运费", u"代收货款", u"客户帐号",
    u"物品名称数量", u"服务商", u"出重", u"标价", u"报关费", u"标价-报关费", u"收客户费", u"内部单号", u"转运单号",
    u"参考号", u"标签",
    u"收件地址1", u"收件地址2", u"收件地址3", u"发件地址1", u"发件地址2", u"发件地址3", u"快件类型", u"文件√",
    u"包裹√", u"防水袋√",
    u"记录ID", u"来自ID", u"报关单号", u"所属部门", u"发件邮箱", u"收件邮箱", u"收件短信", u"发送日期", u"留用串",
    u"发送批次号", u"物品描述外文", u"留用数",
    u"所属站点", u"检查点", u"操作员", u"基础运费", u"燃附费", u"提货费", u"送货费", u"保险费", u"包装费", u"杂费",
    u"结算指示", u"称重", u"月结√", u"现付√", u"到付√",
    u"1件品名", u"1件转单号", u"1件参考号", u"1件称重", u"1件尺寸", u"2件品名", u"2件转单号", u"2件参考号",
    u"2件称重", u"2件尺寸", u"3件品名", u"3件转单号", u"3件参考号", u"3件称重", u"3件尺寸",
    u"目的地编码", u"目的地英文", u"发件短信", u"物品数量", u"物品单价", u"备用一", u"备用二", u"备用三", u"备用四",
    u"备用五",
};

bool isLineBreak(char c) { return c == '\r' || c == '\n'; }

// Index of the first CR or LF at or after pos, or text.size() when none follows; this end excludes
// the line break itself.
std::size_t lineEndFrom(std::string_view text, std::size_t pos) {
  while (pos < text.size() && !isLineBreak(text[pos])) ++pos;
  return pos;
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The text between "<" name "开始>" and "<" name "结束>" (the end marker after the start), or
// nothing when either is missing.
std::optional<std::string_view> sectionBody(std::string_view text, std::string_view name) {
  const std::string begin = "<" + std::string(name) + gbk(u"开始>");
  const std::string end = "<" + std::string(name) + gbk(u"结束>");
  const std::size_t b = util::findText(text, begin);
  if (b == util::kNotFound) return std::nullopt;
  const std::size_t from = b + begin.size();
  // The end marker is searched for only in the text after the start marker, so an end marker
  // placed before the start marker is ignored.
  const std::size_t e = util::findText(text.substr(from), end);
  if (e == util::kNotFound) return std::nullopt;
  return text.substr(from, e);
}

// Calls `line` for every line of a section body (without its CR/LF), comment lines left out;
// stops when `line` returns false.
template <class F>
void forEachLine(std::string_view body, F line) {
  std::size_t pos = 0;
  while (pos < body.size()) {
    std::size_t nl = body.find('\n', pos);
    if (nl == std::string_view::npos) nl = body.size();
    std::string_view l = body.substr(pos, nl - pos);
    while (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    pos = nl + 1;
    // Only a '#' in the first byte makes a comment: a line with blanks before '#' still reaches
    // the callback.
    if (l.empty() || l.front() == '#') continue;
    if (!line(l)) return;
  }
}

}  // namespace

// Label, and any value outside the three enumerators, falls through to the label prefix; the two
// functions below follow the same pattern.
std::string_view templatePrefix(TemplateKind kind) {
  switch (kind) {
    case TemplateKind::Invoice: return "IVC_";
    case TemplateKind::Waybill: return "TAB_";
    case TemplateKind::Label: break;
  }
  return "LBL_";
}

std::string_view templateKindWord(TemplateKind kind) {
  switch (kind) {
    case TemplateKind::Invoice: return "invoice";
    case TemplateKind::Waybill: return "waybill";
    case TemplateKind::Label: break;
  }
  return "label";
}

std::string_view templateDisplayName(TemplateKind kind) {
  switch (kind) {
    case TemplateKind::Invoice: return "形式发票";
    case TemplateKind::Waybill: return "快件面单";
    case TemplateKind::Label: break;
  }
  return "快件标签";
}

// Only '0' and '1' are distinguished; '2', any other digit, or any other byte gives Label.
TemplateKind templateKindOfDigit(char digit) {
  if (digit == '0') return TemplateKind::Invoice;
  if (digit == '1') return TemplateKind::Waybill;
  return TemplateKind::Label;
}

std::span<const std::string> consignmentFieldNames() {
  // Built once on the first call, converting the 108 UTF-16 names to GBK in index order; C++
  // initialises a function-local static only once even when first calls run concurrently.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    out.reserve(kConsignmentFieldCount);
    for (std::u16string_view n : kFieldNames) out.push_back(gbk(n));
    return out;
  }();
  return names;
}

// Linear search with exact byte comparison; the first equal name wins and -1 means no name
// matched.
int consignmentFieldIndex(std::string_view gbkName) {
  const auto names = consignmentFieldNames();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == gbkName) return static_cast<int>(i);
  return -1;
}

// Example "AC12": 'A' gives column 1, 'C' gives 1*26+3 = 29, then the digits give row 12, so the
// result is row 12, column 29.
std::optional<CellRef> parseCellReference(std::string_view text) {
  auto upper = [](char c) -> int {
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    if (c >= 'A' && c <= 'Z') return c;
    return 0;
  };
  std::size_t i = 0;
  int column = 0;
  while (i < text.size() && upper(text[i]) != 0) {
    // i is 2 only when a third letter follows two, so "ABC1" is rejected.
    if (i == 2) return std::nullopt;  // three letters
    column = column * 26 + (upper(text[i]) - 64);
    ++i;
  }
  if (i == 0) return std::nullopt;
  long long row = 0;
  std::size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    row = row * 10 + (text[i] - '0');
    // Checked after each digit so row never grows past the cap before the int cast: "A1048577" is
    // rejected and "A1048576" accepted; leading zeros are fine, so "A007" is row 7.
    if (row > kMaxRow) return std::nullopt;
    ++i;
    ++digits;
  }
  if (digits == 0 || row < 1 || column < 1) return std::nullopt;
  return CellRef{static_cast<int>(row), column};
}

// The GBK form is derived through UTF-16 from the UTF-8 name; load rejects the template when it is
// empty or longer than kTemplateNameMaxBytes.
TemplateDefinition::TemplateDefinition(TemplateKind kind, std::string name)
    : kind_(kind), name_(std::move(name)), nameGbk_(util::utf16ToGbk(util::utf8ToUtf16(name_))) {}

std::u16string TemplateDefinition::nameWide() const { return util::utf8ToUtf16(name_); }

bool TemplateDefinition::load(const std::string& home) {
  if (nameGbk_.empty() || nameGbk_.size() > kTemplateNameMaxBytes) return false;
  const std::string base = std::string(templatePrefix(kind_)) + name_;
  const std::string txtPath = findTemplateFile(home, base + ".txt");
  if (txtPath.empty()) return false;
  std::string definition;
  // One byte more than allowed tells a file that is too long from one that just fits.
  if (util::readFileBytes(txtPath, kDefinitionMaxBytes + 1, definition) != util::ReadOutcome::Read ||
      definition.size() > kDefinitionMaxBytes)
    return false;
  const std::string xlsPath = findTemplateFile(home, base + ".xls");
  if (xlsPath.empty()) return false;
  std::string workbook;
  if (util::readFileBytes(xlsPath, kWorkbookMaxBytes + 1, workbook) != util::ReadOutcome::Read ||
      workbook.size() > kWorkbookMaxBytes)
    return false;
  // parse runs only after both files were read, so any failed step leaves the object's previous
  // text, workbook and cells as they were.
  parse(std::move(definition), std::move(workbook));
  return true;
}

void TemplateDefinition::parse(std::string definitionText, std::string workbookBytes) {
  // text_ is stored first because both section parsers and textValue read it; clearing the vectors
  // lets a second parse replace rather than append.
  text_ = std::move(definitionText);
  workbook_ = std::move(workbookBytes);
  headerCells_.clear();
  fieldCells_.clear();
  parseHeaderSection();
  parseListSection();
  // Read through textValue, so a restriction of 255 bytes or more, or one whose "=" is more than 3
  // bytes after the key, becomes empty and then accepts everything in matchesRestrictions.
  destinationRestriction_ = textValue(gbk(u"目的地限制"));
  kindRestriction_ = textValue(gbk(u"快递类别限制"));
}

std::optional<TemplateDefinition::KeyValue> TemplateDefinition::findKey(std::string_view key,
                                                                        std::size_t maxGap) const {
  if (key.empty()) return std::nullopt;
  const std::string_view text = text_;
  std::size_t pos = 0;  // always the start of a line, so on a character boundary
  for (;;) {
    const std::size_t hit = util::findText(text.substr(pos), key);
    if (hit == util::kNotFound) return std::nullopt;
    const std::size_t at = pos + hit;
    // Only a hit at the text's start or right after CR or LF counts as a key.
    if (at == 0 || isLineBreak(text[at - 1])) {
      const std::size_t keyEnd = at + key.size();
      const std::size_t lineEnd = lineEndFrom(text, keyEnd);
      // The "=" belongs to the key's own line: a key line without one has no value, rather
      // than the value of whatever line follows.
      const std::size_t eq = text.substr(0, lineEnd).find('=', keyEnd);
      if (eq == std::string_view::npos) return std::nullopt;
      // The gap is the bytes between the key's end and "=": with kTextKeyGap, "KEY  =v" (gap 2)
      // passes and "KEY    =v" (gap 4) fails; a failing first line-start hit ends the search
      // rather than trying later lines.
      if (maxGap != kNoGapLimit && eq - keyEnd > maxGap) return std::nullopt;
      return KeyValue{eq + 1, lineEnd};
    }
    // An occurrence inside a line (a comment, a value): go on after that line.
    const std::size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) return std::nullopt;
    pos = nl + 1;
  }
}

// Example: a value "  -42abc" gives -42 and "x" gives 0; a run of digits past 2147483647 clamps to
// 2147483647, or to -2147483647 with a minus sign.
std::int32_t TemplateDefinition::intValue(std::string_view key) const {
  const auto kv = findKey(key, kNoGapLimit);
  if (!kv) return -1;
  std::string_view v = std::string_view(text_).substr(kv->value, kv->lineEnd - kv->value);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  bool negative = false;
  if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  long long n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    if (n > std::numeric_limits<std::int32_t>::max()) {
      n = std::numeric_limits<std::int32_t>::max();
      break;
    }
  }
  return static_cast<std::int32_t>(negative ? -n : n);
}

std::string TemplateDefinition::textValue(std::string_view key) const {
  const auto kv = findKey(key, kTextKeyGap);
  if (!kv) return {};
  const std::size_t length = kv->lineEnd - kv->value;
  // The value is returned untrimmed, leading blanks included; a 254-byte value is kept, while 255
  // bytes give an empty string.
  if (length >= kTextValueMax) return {};
  return text_.substr(kv->value, length);
}

std::u16string TemplateDefinition::textValueWide(std::string_view key) const {
  const auto kv = findKey(key, kTextKeyGap);
  if (!kv) return {};
  const std::size_t length = kv->lineEnd - kv->value;
  // Same key rule as textValue but with a 1024-byte limit, checked on the GBK bytes before
  // conversion.
  if (length >= kWideValueMax) return {};
  return util::gbkToUtf16(std::string_view(text_).substr(kv->value, length));
}

std::optional<CellRef> TemplateDefinition::cellValue(std::string_view key) const {
  const auto kv = findKey(key, kTextKeyGap);
  if (!kv) return std::nullopt;
  // The line must really end (CR or LF) within the value's span.
  if (kv->lineEnd >= text_.size() || kv->lineEnd - kv->value >= kCellValueSpan) return std::nullopt;
  // parseCellReference wants a letter first, so a blank right after "=" fails, while text after
  // the row digits is ignored.
  return parseCellReference(std::string_view(text_).substr(kv->value, kv->lineEnd - kv->value));
}

std::string TemplateDefinition::sectionText(std::string_view name) const {
  const auto body = sectionBody(text_, name);
  if (!body) return {};
  std::string_view t = *body;
  while (!t.empty() && isLineBreak(t.front())) t.remove_prefix(1);
  if (t.size() >= kSectionMax) return {};
  return std::string(t);
}

std::optional<CellRef> TemplateDefinition::fieldCell(std::string_view name) const {
  for (const FieldCell& f : fieldCells_)
    if (f.name == name) return f.cell;
  return std::nullopt;
}

void TemplateDefinition::parseHeaderSection() {
  const auto body = sectionBody(text_, gbk(u"头定义"));
  if (!body) return;
  forEachLine(*body, [this](std::string_view line) {
    // Lines without "=" are skipped; only the cell part is trimmed, and the text after "=" is kept
    // verbatim.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return true;
    const std::string_view ref = trimBlanks(line.substr(0, eq));
    const auto cell = parseCellReference(ref);
    const std::string_view text = line.substr(eq + 1);
    // Entries with an invalid reference, an empty text or a text over 255 bytes are dropped
    // without ending the section.
    if (cell && !text.empty() && text.size() <= kTextValueMax) headerCells_.push_back({*cell, std::string(text)});
    return true;
  });
}

void TemplateDefinition::parseListSection() {
  const auto body = sectionBody(text_, gbk(u"列表定义"));
  if (!body) return;
  forEachLine(*body, [this](std::string_view line) {
    line = trimBlanks(line);
    FieldCell f;
    std::string_view rest;
    if (!line.empty() && line.front() == '"') {
      // The name runs to the quote that is directly followed by "=", and may hold "=" itself.
      const std::size_t close = line.find("\"=", 1);
      if (close == std::string_view::npos) return false;  // ends the section
      f.quoted = true;
      // Example: the line "a=b"=C3, starting with a quote, gives the name a=b and the rest C3,
      // since the search for the closing quote starts after the opening one.
      f.name = std::string(line.substr(1, close - 1));
      rest = line.substr(close + 2);
    } else {
      const std::size_t eq = line.find('=');
      if (eq == std::string_view::npos) return true;
      f.name = std::string(trimBlanks(line.substr(0, eq)));
      rest = line.substr(eq + 1);
    }
    // Invalid entries are skipped and the section goes on, unlike a quoted line with no closing
    // quote before "=".
    if (f.name.empty() || f.name.size() > kTextValueMax) return true;
    const auto cell = parseCellReference(trimBlanks(rest));
    if (!cell) return true;
    f.cell = *cell;
    fieldCells_.push_back(std::move(f));
    return true;
  });
}

bool TemplateDefinition::matchesRestrictions(std::string_view expressKindCode, std::string_view destination) const {
  auto listed = [](const std::string& list, std::string_view value) {
    // Example: a list "|DHL|UPS|" accepts "UPS" because "|UPS|" occurs in it, and rejects "UP".
    return list.empty() || util::findText(list, "|" + std::string(value) + "|") != util::kNotFound;
  };
  return listed(kindRestriction_, expressKindCode) && listed(destinationRestriction_, destination);
}

}  // namespace orvane::print
