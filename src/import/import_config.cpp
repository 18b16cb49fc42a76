#include "import/import_config.h"

#include <charconv>
#include <filesystem>
#include <optional>
#include <system_error>

#include "server/base_data.h"
#include "util/encoding.h"
#include "util/file_io.h"
#include "util/gbk_text.h"

namespace orvane::import {
namespace {

// The files are GBK: markers and keys are compared as GBK bytes.
std::string gbk(std::u16string_view text) { return util::utf16ToGbk(text); }

constexpr std::u16string_view kMarketplaceKey = u"速卖通订单导入格式支持=1";
constexpr std::u16string_view kFormatsBegin = u"<运单记录导入格式配置开始>";
constexpr std::u16string_view kFormatsEnd = u"<运单记录导入格式配置结束>";
constexpr std::u16string_view kMarketplaceName = u"速卖通文件";

constexpr std::u16string_view kModeKey = u"列字段识别模式=";
constexpr std::u16string_view kStartRowKey = u"记录数据开始行=";
constexpr std::u16string_view kSheetFieldsBegin = u"<列字段对应关系定义开始>";
constexpr std::u16string_view kSheetFieldsEnd = u"<列字段对应关系定义结束>";
constexpr std::u16string_view kCsvFieldsBegin = u"<导入格式定义开始>";
constexpr std::u16string_view kCsvFieldsEnd = u"<导入格式定义结束>";
constexpr std::u16string_view kMappingBegin = u"<网络渠道对应开始>";
constexpr std::u16string_view kMappingEnd = u"<网络渠道对应结束>";

constexpr std::size_t kMinFormatLineBytes = 10;
constexpr std::size_t kMaxSheetValueBytes = 254;
constexpr std::size_t kMaxCsvValueBytes = 63;
constexpr std::size_t kMaxMappingNameBytes = 63;
constexpr std::size_t kMaxMappedTextUnits = 126;

bool isLineBreak(char c) { return c == '\r' || c == '\n'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The text between a start marker and the next end marker after it.
struct Section {
  bool hasBegin = false;
  bool hasEnd = false;
  std::string_view text;
};

Section findSection(std::string_view text, std::u16string_view beginMarker, std::u16string_view endMarker) {
  Section s;
  const std::string begin = gbk(beginMarker);
  const std::size_t b = util::findText(text, begin);
  if (b == util::kNotFound) return s;
  s.hasBegin = true;
  const std::string_view rest = text.substr(b + begin.size());
  const std::size_t e = util::findText(rest, gbk(endMarker));
  if (e == util::kNotFound) return s;
  s.hasEnd = true;
  s.text = rest.substr(0, e);
  return s;
}

// The integer at the start of `text` after blanks, as the old readers took numbers: an
// optional sign and digits, anything after them ignored. nullopt without digits or when the
// number does not fit.
std::optional<int> leadingInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  if (i < text.size() && text[i] == '+') ++i;
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
  (void)end;
  if (ec != std::errc()) return std::nullopt;
  return value;
}

// One format line of input_set.txt; nullopt when the line ends the list.
std::optional<ImportFormat> parseFormatLine(std::string_view line) {
  if (line.size() < kMinFormatLineBytes || line[3] != ',') return std::nullopt;
  // The quotes are searched from the fifth byte on. '"' is below every GBK trail byte, so
  // the byte search cannot stop inside a character.
  const std::size_t defOpen = line.find('"', 4);
  if (defOpen == std::string_view::npos) return std::nullopt;
  const std::size_t defClose = line.find('"', defOpen + 1);
  if (defClose == std::string_view::npos) return std::nullopt;
  const std::size_t nameOpen = line.find('"', defClose + 1);
  if (nameOpen == std::string_view::npos) return std::nullopt;
  const std::size_t nameClose = line.find('"', nameOpen + 1);
  if (nameClose == std::string_view::npos) return std::nullopt;

  const std::string_view definition = line.substr(defOpen + 1, defClose - defOpen - 1);
  const std::string_view name = line.substr(nameOpen + 1, nameClose - nameOpen - 1);
  if (definition.size() > kMaxDefinitionNameBytes || name.size() > kMaxDisplayNameBytes) return std::nullopt;

  ImportFormat f;
  const bool spreadsheet = line.substr(0, 3) == "XLS";
  f.kind = spreadsheet ? ImportKind::Spreadsheet : ImportKind::Csv;
  f.extension = spreadsheet ? u"xls" : u"csv";
  f.definitionFile = util::gbkToUtf16(definition);
  f.displayName = util::gbkToUtf16(name);
  // The code page starts at the second byte after the closing quote (after the comma).
  const std::size_t cp = nameClose + 2;
  const std::optional<int> page = cp < line.size() ? leadingInt(line.substr(cp)) : std::nullopt;
  f.codePage = page && *page >= 100 ? *page : kDefaultImportCodePage;
  return f;
}

// ASCII upper case; the bytes of other characters stay.
std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The value of a spreadsheet definition key: the key counts only at the start of a line
// (blanks before it allowed), so "备注=" never matches inside "托运备注=" and a key behind
// "#" is not read. The value runs to the end of the line, trimmed; empty when absent or not
// 1-254 bytes.
std::string sheetKeyValue(std::string_view text, std::u16string_view keyText) {
  const std::string key = gbk(keyText);
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t rel = util::findText(text.substr(from), key);
    if (rel == util::kNotFound) return {};
    const std::size_t pos = from + rel;
    std::size_t before = pos;
    while (before > 0 && isBlank(text[before - 1])) --before;
    if (before == 0 || isLineBreak(text[before - 1])) {
      std::size_t end = pos + key.size();
      while (end < text.size() && !isLineBreak(text[end])) ++end;
      const std::string_view value = util::trimmedText(text.substr(pos + key.size(), end - pos - key.size()));
      if (value.empty() || value.size() > kMaxSheetValueBytes) return {};
      return std::string(value);
    }
    from = pos + key.size();
  }
  return {};
}

// Reads the mapping section when the text has one (both markers); keeps `mapping` otherwise.
void readMappingSection(std::string_view text, const server::BaseData& data, ExpressKindMapping& mapping) {
  const Section s = findSection(text, kMappingBegin, kMappingEnd);
  if (s.hasEnd) readKindMapping(s.text, data, mapping);
}

// Reads a definition file of at most `maxBytes`; nullopt when it cannot be read or is larger.
std::optional<std::string> readDefinition(const std::string& home, std::u16string_view name, std::size_t maxBytes) {
  const std::string path = findDefinitionFile(home, name);
  if (path.empty()) return std::nullopt;
  std::string bytes;
  if (util::readFileBytes(path, maxBytes + 1, bytes) != util::ReadOutcome::Read) return std::nullopt;
  if (bytes.size() > maxBytes) return std::nullopt;
  return bytes;
}

}  // namespace

// ---- input_set.txt ----------------------------------------------------------------------------

ImportFormats parseImportFormats(std::string_view text, bool offerMarketplace) {
  ImportFormats result;
  if (offerMarketplace || util::findText(text, gbk(kMarketplaceKey)) != util::kNotFound) {
    ImportFormat f;
    f.kind = ImportKind::Marketplace;
    f.extension = u"xls";
    f.displayName = std::u16string(kMarketplaceName);
    result.formats.push_back(std::move(f));
  }

  const Section s = findSection(text, kFormatsBegin, kFormatsEnd);
  if (s.hasEnd) {
    const std::string_view list = s.text;
    std::size_t pos = 0;
    while (result.formats.size() < kMaxImportFormats) {
      while (pos < list.size() && isLineBreak(list[pos])) ++pos;
      const std::size_t end = list.find_first_of("\r\n", pos);
      // The last text of the section has no line end: it is not read.
      if (end == std::string_view::npos) break;
      std::optional<ImportFormat> f = parseFormatLine(list.substr(pos, end - pos));
      if (!f) break;
      result.formats.push_back(std::move(*f));
      pos = end;
    }
  }

  if (result.formats.empty()) {
    result.message = !s.hasBegin ? kFormatsNoStart : !s.hasEnd ? kFormatsNoEnd : kFormatsNoEntry;
  }
  return result;
}

ImportFormats loadImportFormats(const std::string& home, bool offerMarketplace) {
  std::string bytes;
  if (util::readFileBytes(util::homeFile(home, kImportFormatsFile), kImportFormatsMaxBytes + 1, bytes) !=
      util::ReadOutcome::Read) {
    return {{}, std::u16string(kFormatsOpenError)};
  }
  if (bytes.size() > kImportFormatsMaxBytes) return {{}, std::u16string(kFormatsTooLarge)};
  return parseImportFormats(bytes, offerMarketplace);
}

// ---- Definition files -------------------------------------------------------------------------

std::string findDefinitionFile(const std::string& home, std::u16string_view name) {
  namespace fs = std::filesystem;
  fs::path path = home.empty() ? fs::path(".") : fs::path(home);
  std::size_t start = 0;
  bool any = false;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of(u"\\/", start);
    if (end == std::u16string_view::npos) end = name.size();
    const std::u16string_view part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == u".") continue;
    if (part == u"..") return {};
    const std::string wanted = util::utf16ToUtf8(part);
    std::error_code ec;
    fs::path next = path / wanted;
    if (!fs::exists(next, ec)) {
      // Definitions were written for a file system that ignores case.
      const std::string upper = asciiUpper(wanted);
      bool found = false;
      fs::directory_iterator it(path, ec);
      for (const fs::directory_iterator stop; !ec && it != stop; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (asciiUpper(entry) == upper) {
          next = it->path();
          found = true;
          break;
        }
      }
      if (!found) return {};
    }
    path = std::move(next);
    any = true;
  }
  if (!any) return {};
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  return path.string();
}

std::size_t readKindMapping(std::string_view section, const server::BaseData& data, ExpressKindMapping& mapping) {
  mapping.entries.clear();
  std::size_t pos = 0;
  while (pos < section.size()) {
    std::size_t end = section.find_first_of("\r\n ", pos);
    if (end == std::string_view::npos) end = section.size();
    const std::string_view entry = section.substr(pos, end - pos);
    pos = end + 1;
    if (entry.empty() || entry[0] == '#') continue;
    // '=' and the separators are below every GBK trail byte: byte searches are safe here.
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = entry.substr(0, eq);
    const std::string_view kind = entry.substr(eq + 1);
    if (name.empty() || name.size() > kMaxMappingNameBytes) continue;
    if (kind.empty() || data.kindByName(kind) == nullptr) continue;
    mapping.entries.emplace_back(util::gbkToUtf16(name), util::gbkToUtf16(kind));
  }
  return mapping.entries.size();
}

std::u16string mapExpressKind(const ExpressKindMapping& mapping, std::u16string_view text,
                              const server::BaseData& data) {
  if (text.empty() || text.size() > kMaxMappedTextUnits) return {};
  for (const auto& [name, kind] : mapping.entries) {
    if (name == text) return kind;
  }
  if (data.kindByName(util::utf16ToGbk(text)) != nullptr) return std::u16string(text);
  return {};
}

int columnNumber(std::string_view value) {
  if (value.empty()) return 0;
  if (value[0] >= 'A' && value[0] <= 'Z') {
    if (value.size() > 3) return 0;
    int column = 0;
    for (char c : value) {
      if (c < 'A' || c > 'Z') return 0;
      column = column * 26 + (c - 'A' + 1);
    }
    return column;
  }
  if (value[0] < '1' || value[0] > '9') return 0;
  int column = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), column);
  if (ec != std::errc() || end != value.data() + value.size()) return 0;
  return column;
}

SpreadsheetDefinition parseSpreadsheetDefinition(std::string_view text, const server::BaseData& data,
                                                 ExpressKindMapping& mapping) {
  SpreadsheetDefinition invalid;
  const Section fields = findSection(text, kSheetFieldsBegin, kSheetFieldsEnd);
  if (!fields.hasEnd) return invalid;

  // A mode that is not a number, or a negative one, fits neither mode.
  const std::optional<int> mode = leadingInt(sheetKeyValue(text, kModeKey));
  if (!mode || *mode < 0) return invalid;
  const int startRow = leadingInt(sheetKeyValue(text, kStartRowKey)).value_or(0);
  // Header mode reads the headers from the row before the first data row.
  if (startRow < (*mode > 0 ? 2 : 1)) return invalid;

  SpreadsheetDefinition def;
  def.mode = *mode;
  def.startRow = startRow;
  def.columns.fill(-1);
  const auto& names = importFields();
  for (std::size_t i = 0; i < kImportFieldCount; ++i) {
    std::u16string key(names[i].name);
    key += u'=';
    std::string value = sheetKeyValue(fields.text, key);
    if (def.mode > 0) {
      def.headers[i] = value.empty() ? importFieldNamesGbk()[i] : std::move(value);
    } else if (!value.empty()) {
      // The first blank ends the column ("B  " and "B 运单" are column B).
      const std::size_t blank = value.find_first_of(" \t");
      const int column = columnNumber(std::string_view(value).substr(0, blank));
      if (column <= 0) return invalid;
      def.columns[i] = column;
    }
  }
  readMappingSection(text, data, mapping);
  return def;
}

SpreadsheetDefinition readSpreadsheetDefinition(const std::string& home, std::u16string_view name,
                                                const server::BaseData& data, ExpressKindMapping& mapping) {
  const std::optional<std::string> text = readDefinition(home, name, kSpreadsheetDefinitionMaxBytes);
  if (!text) return {};
  return parseSpreadsheetDefinition(*text, data, mapping);
}

bool parseCsvDefinition(std::string_view text, const server::BaseData& data, CsvDefinition& out,
                        ExpressKindMapping& mapping) {
  const Section fields = findSection(text, kCsvFieldsBegin, kCsvFieldsEnd);
  if (!fields.hasEnd) return false;
  CsvDefinition def;
  const auto& names = importFields();
  for (std::size_t i = 0; i < kImportFieldCount; ++i) {
    std::u16string key(names[i].name);
    key += u'=';
    def.headers[i] = util::keyValue(gbk(key), fields.text, 1, kMaxCsvValueBytes, true);
  }
  readMappingSection(text, data, mapping);
  out = std::move(def);
  return true;
}

bool readCsvDefinition(const std::string& home, std::u16string_view name, const server::BaseData& data,
                       CsvDefinition& out, ExpressKindMapping& mapping) {
  const std::optional<std::string> text = readDefinition(home, name, kCsvDefinitionMaxBytes);
  if (!text) return false;
  return parseCsvDefinition(*text, data, out, mapping);
}

}  // namespace orvane::import
