/*
 * Maps the small code numbers stored in records to Chinese names, keeps the province list, and
 * reads and writes three settings files under a home directory: prgset.dat, prompt.dat and the
 * scale block. prgset.dat is a little-endian program number, then twelve UTF-16LE text slots laid
 * out by kFields, optionally followed by three option words. The free encode, decode and parse
 * functions do no file access. AppSettings' load and save methods wrap them with util file reads
 * and whole-file replacement, and keep the results in its members. prefillText and
 * checkProgramSettings measure the stored texts in GBK against each consignment field's byte
 * limit.
 */
#include "store/settings.h"

#include <cstring>

#include "util/file_io.h"
#include "util/utf.h"

namespace orvane::store {
namespace {

// Array position is the code number a record stores, so entries must not be reordered; for example
// PayWay 1 gives the second name.
constexpr std::u16string_view kItemTypes[] = {u"文件", u"包裹", u"防水袋"};
constexpr std::u16string_view kPayWays[] = {u"月结", u"现付", u"到付"};
constexpr std::u16string_view kLanguages[] = {u"大陆", u"华语", u"外语"};
constexpr std::u16string_view kRecordStates[] = {u"未发", u"已发", u"转运", u"送达",
                                                 u"超时", u"扣关", u"错误", u"丢失",
                                                 u"退件", u"异常", u"销毁"};
constexpr std::u16string_view kScanKinds[] = {u"到站", u"出站", u"派送", u"签收", u"异常"};

constexpr std::u16string_view kProvinces[] = {
    u"安徽", u"福建", u"甘肃", u"广东", u"广西", u"贵州", u"海南", u"河北", u"河南",
    u"黑龙江", u"湖北", u"湖南", u"吉林", u"江苏", u"江西", u"辽宁", u"内蒙古", u"宁夏",
    u"青海", u"山东", u"山西", u"陕西", u"四川", u"西藏", u"新疆", u"云南", u"浙江",
    u"重庆", u"北京", u"天津", u"上海", u"台湾", u"香港", u"澳门"};
static_assert(std::size(kProvinces) == 34);

// Falls through to an empty span for a value outside the enum, so nameOf then gives "" and
// nameCount gives 0.
std::span<const std::u16string_view> tableOf(NameTable table) {
  switch (table) {
    case NameTable::ItemType: return kItemTypes;
    case NameTable::PayWay: return kPayWays;
    case NameTable::Language: return kLanguages;
    case NameTable::RecordState: return kRecordStates;
    case NameTable::ScanKind: return kScanKinds;
  }
  return {};
}

// Slots of prgset.dat after the 4-byte program number, in file order.
constexpr ProgramFieldInfo kFields[kProgramFieldCount] = {
    {4, 128, 63, 62, u"[默认]出发地", 1022},
    {132, 64, 30, 30, u"姓名", 1002},
    {196, 64, 30, 30, u"部门", 1059},
    {260, 128, 63, 62, u"电话", 1005},
    {388, 32, 15, 15, u"邮编", 1009},
    {420, 256, 127, 126, u"单位", 1003},
    {676, 256, 127, 126, u"地址", 1004},
    {932, 128, 63, 62, u"国家", 1006},
    {1060, 64, 30, 30, u"省州", 1007},
    {1124, 64, 30, 63, u"城市", 1008},
    {1188, 128, 63, 62, u"电邮", 1010},
    {1316, 48, 22, 22, u"短信", 1011},
};

// Evaluated at compile time. The first slot starts at 4 and ends at 132, and each later slot must
// start exactly where the previous one ended, so the last slot (1316 + 48) must end at 1364. Each
// slot must also leave at least one unit beyond maxChars for the terminator.
constexpr bool slotsTileTheFile() {
  std::size_t next = 4;
  for (const auto& f : kFields) {
    if (f.offset != next || f.maxChars >= f.slotBytes / 2) return false;
    next = f.offset + f.slotBytes;
  }
  return next == kProgramSettingsSize;
}
static_assert(slotsTileTheFile(), "prgset.dat slots must follow each other and fill 1364 bytes");

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// At most `maxUnits` units of `text`, never ending between the halves of a surrogate pair.
std::u16string_view cutUnits(std::u16string_view text, std::size_t maxUnits) {
  if (text.size() <= maxUnits) return text;
  std::size_t cut = maxUnits;
  // Example: maxUnits 62 with a high surrogate at 61 and its low half at 62 cuts at 61, dropping
  // the whole pair rather than leaving half of it.
  if (cut > 0 && isHighSurrogate(text[cut - 1]) && isLowSurrogate(text[cut])) --cut;
  return text.substr(0, cut);
}

std::u16string decodeUtf16le(const std::uint8_t* bytes, std::size_t units) {
  std::u16string out;
  out.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    // Low byte first: bytes 0x41 0x00 give u'A'. No terminator handling here; callers cut at NUL
    // themselves.
    auto unit = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    out.push_back(unit);
  }
  return out;
}

// Goes through uint32 so a negative value is written as its two's-complement bytes; 1200 becomes
// B0 04 00 00 whatever the host byte order.
void putInt32le(std::uint8_t* at, std::int32_t value) {
  auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::int32_t getInt32le(const std::uint8_t* at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(at[i]) << (8 * i);
  return static_cast<std::int32_t>(v);
}

// GBK bytes one character takes when a form stores it (accents folded first).
std::size_t storedGbkLength(std::u16string_view character) {
  // Measured after the same folding prefillGbk applies, so the counted length matches the bytes it
  // finally produces.
  std::u16string folded(character);
  util::foldAccents(folded);
  return util::utf16ToGbk(folded).size();
}

}  // namespace

// ---- Name tables ----------------------------------------------------------------------------

std::u16string_view nameOf(NameTable table, int index) {
  std::span<const std::u16string_view> names = tableOf(table);
  // Negative or too-large indexes give an empty view: PayWay with -1 or 3 gives "".
  if (index < 0 || static_cast<std::size_t>(index) >= names.size()) return {};
  return names[static_cast<std::size_t>(index)];
}

int nameCount(NameTable table) { return static_cast<int>(tableOf(table).size()); }

std::span<const std::u16string_view> provinceNamesWide() { return kProvinces; }

std::span<const std::string> provinceNames() {
  // A function-local static, so the GBK conversion runs only on the first call and later calls
  // return the same vector.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (std::u16string_view name : kProvinces) out.push_back(util::utf16ToGbk(name));
    return out;
  }();
  return names;
}

// ---- prgset.dat -----------------------------------------------------------------------------

const ProgramFieldInfo& programFieldInfo(ProgramField field) {
  return kFields[static_cast<std::size_t>(field)];
}

std::int32_t normalProgramNumber(std::int32_t number) {
  // Example: 9 stays 9, while 12 and -1 both become 0.
  return number >= 0 && number <= kMaxProgramNumber ? number : 0;
}

std::array<std::uint8_t, kProgramSettingsSize> encodeProgramSettings(const ProgramSettings& s) {
  // Zero-initialised, so every byte past a text's last unit, its terminator included, is 0. A
  // 32-byte postcode slot takes at most 15 units and unit 16 stays 0.
  std::array<std::uint8_t, kProgramSettingsSize> block{};
  putInt32le(block.data(), normalProgramNumber(s.programNumber));
  for (std::size_t i = 0; i < kProgramFieldCount; ++i) {
    const ProgramFieldInfo& f = kFields[i];
    // One unit of the slot stays for the terminator.
    std::u16string_view text = cutUnits(s.fields[i], f.slotBytes / 2 - 1);
    std::uint8_t* at = block.data() + f.offset;
    for (std::size_t u = 0; u < text.size(); ++u) {
      at[2 * u] = static_cast<std::uint8_t>(text[u] & 0xFF);
      at[2 * u + 1] = static_cast<std::uint8_t>(text[u] >> 8);
    }
  }
  return block;
}

std::array<std::uint8_t, kProgramOptionsSize> encodeClientOptions(const ClientOptions& options) {
  // Each option is one little-endian int32 at 0, 4 and 8 within the block: 1 when on, 0 when off.
  std::array<std::uint8_t, kProgramOptionsSize> block{};
  putInt32le(block.data(), options.importFormDestination ? 1 : 0);
  putInt32le(block.data() + 4, options.importDestinationRequired ? 1 : 0);
  putInt32le(block.data() + 8, options.importUniqueReference ? 1 : 0);
  return block;
}

ProgramSettings decodeProgramSettings(std::span<const std::uint8_t> bytes) {
  ProgramSettings s;
  // Any other length, including an empty span, returns default settings: number 0, empty texts,
  // options off.
  if (bytes.size() != kProgramSettingsSize && bytes.size() != kProgramSettingsSize + kProgramOptionsSize) return s;
  // After the check above, only the 1376-byte form gets here; any non-zero word reads as on.
  if (bytes.size() > kProgramSettingsSize) {
    const std::uint8_t* at = bytes.data() + kProgramSettingsSize;
    s.options.importFormDestination = getInt32le(at) != 0;
    s.options.importDestinationRequired = getInt32le(at + 4) != 0;
    s.options.importUniqueReference = getInt32le(at + 8) != 0;
  }
  s.programNumber = normalProgramNumber(getInt32le(bytes.data()));
  for (std::size_t i = 0; i < kProgramFieldCount; ++i) {
    const ProgramFieldInfo& f = kFields[i];
    // The whole slot is decoded, then cut at the first NUL. A slot with no NUL gives all slotBytes
    // / 2 units, one more than encode writes.
    std::u16string text = decodeUtf16le(bytes.data() + f.offset, f.slotBytes / 2);
    std::size_t nul = text.find(u'\0');
    if (nul != std::u16string::npos) text.resize(nul);
    s.fields[i] = std::move(text);
  }
  return s;
}

std::u16string prefillText(const ProgramSettings& s, ProgramField field) {
  const std::u16string& text = s[field];
  const std::size_t limit = programFieldInfo(field).recordMaxBytes;
  std::size_t bytes = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // A valid surrogate pair is measured and kept as one character, so the cut never splits it; an
    // unpaired surrogate counts alone.
    std::size_t width =
        i + 1 < text.size() && isHighSurrogate(text[i]) && isLowSurrogate(text[i + 1]) ? 2 : 1;
    std::size_t need = storedGbkLength(std::u16string_view(text).substr(i, width));
    // Stops at the first character that would overflow. With a 30-byte limit and 20 characters of
    // 2 GBK bytes each, 15 characters are kept.
    if (bytes + need > limit) break;
    bytes += need;
    i += width;
  }
  return text.substr(0, i);
}

std::string prefillGbk(const ProgramSettings& s, ProgramField field) {
  std::u16string text = prefillText(s, field);
  // prefillText only measured folded characters; the folding is applied to the kept text here.
  util::foldAccents(text);
  return util::utf16ToGbk(text);
}

util::FieldTextResult checkProgramSettings(const ProgramSettings& s) {
  for (std::size_t i = 0; i < kProgramFieldCount; ++i) {
    const ProgramFieldInfo& f = kFields[i];
    std::string gbk;
    // Each field is checked against its recordMaxBytes, with its label for the message. The
    // converted bytes are discarded, and the first failure stops the loop.
    util::FieldTextResult r = util::takeFieldText(
        s.fields[i], gbk, 0, static_cast<int>(f.recordMaxBytes), f.label, false);
    if (!r.ok()) return r;
  }
  // A default-constructed result means every field passed.
  return {};
}

// ---- prompt.dat -----------------------------------------------------------------------------

std::vector<std::u16string> parsePrompts(std::u16string_view text) {
  // Anything after an embedded NUL is ignored, then a single leading byte-order mark is dropped.
  std::size_t nul = text.find(u'\0');
  if (nul != std::u16string_view::npos) text = text.substr(0, nul);
  if (!text.empty() && text.front() == u'\uFEFF') text.remove_prefix(1);
  std::vector<std::u16string> phrases;
  std::size_t pos = 0;
  // Only lines after the first have leading CR and space skipped. Example: "ab\r\nX\r\n" gives
  // "ab" and "X"; the empty remainder after the last line feed is shorter than two and ends the
  // loop.
  for (bool first = true;; first = false) {
    if (!first) {
      while (pos < text.size() && (text[pos] == u'\r' || text[pos] == u' ')) ++pos;
    }
    std::size_t end = text.find(u'\n', pos);
    const bool lastLine = end == std::u16string_view::npos;
    if (lastLine) end = text.size();
    std::u16string_view line = text.substr(pos, end - pos);
    // Measured with its carriage return, so that a one-character phrase that the prompts
    // dialog wrote as "X\r\n" survives a reload, while a bare "X\n" still ends the list.
    if (line.size() < 2) break;
    while (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    // A line of only carriage returns passes the length check but adds no phrase, and the loop
    // goes on.
    if (!line.empty()) phrases.emplace_back(line);
    if (lastLine) break;
    pos = end + 1;
  }
  return phrases;
}

// ---- balanceset.ini -------------------------------------------------------------------------

ScaleBlock defaultScaleBlock() {
  // All other bytes of the 84 stay zero.
  ScaleBlock block{};
  block[5] = 8;     // data bits
  block[6] = 18;    // frame length
  block[8] = 0x3D;  // start character '='
  putInt32le(block.data() + 16, 1200);  // baud
  return block;
}

// ---- AppSettings ----------------------------------------------------------------------------

void AppSettings::load(const std::string& home) {
  // Each loader resets its member before reading, so a missing or wrong-sized file leaves
  // defaults; the return values are not used here.
  loadProgramSettings(home);
  loadPrompts(home);
  loadScaleBlock(home);
}

bool AppSettings::loadProgramSettings(const std::string& home) {
  // Reset first, so any failed read leaves empty settings rather than the previous ones.
  program = ProgramSettings{};
  std::string bytes;
  // One byte more than the longest block, so that a longer file is recognised as such.
  constexpr std::size_t longest = kProgramSettingsSize + kProgramOptionsSize;
  if (util::readFileBytes(util::homeFile(home, kProgramSettingsFile), longest + 1, bytes) !=
          util::ReadOutcome::Read ||
      (bytes.size() != kProgramSettingsSize && bytes.size() != longest)) {
    return false;
  }
  program = decodeProgramSettings(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  return true;
}

bool AppSettings::saveProgramSettings(const std::string& home) {
  // Normalises the member itself as well as the bytes written, so memory matches the file.
  program.programNumber = normalProgramNumber(program.programNumber);
  auto block = encodeProgramSettings(program);
  std::string bytes(reinterpret_cast<const char*>(block.data()), block.size());
  // With all options off the file stays 1364 bytes, which decode reads back as options off.
  if (program.options.any()) {
    const auto options = encodeClientOptions(program.options);
    bytes.append(reinterpret_cast<const char*>(options.data()), options.size());
  }
  return util::replaceFile(util::homeFile(home, kProgramSettingsFile), bytes);
}

bool AppSettings::loadPrompts(const std::string& home) {
  // Cleared first, so a failed read leaves no phrases.
  promptList.clear();
  std::string bytes;
  if (util::readFileBytes(util::homeFile(home, kPromptsFile), kMaxPromptFileBytes, bytes) !=
      util::ReadOutcome::Read) {
    return false;
  }
  // A trailing odd byte is half a unit and is dropped.
  std::u16string text =
      decodeUtf16le(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size() / 2);
  promptList = parsePrompts(text);
  return true;
}

bool AppSettings::savePrompts(const std::string& home, std::u16string_view text) {
  // What lies beyond the part loadPrompts reads would be written and silently lost.
  text = cutUnits(text, kMaxPromptFileBytes / 2);
  if (!util::replaceFile(util::homeFile(home, kPromptsFile), util::utf16leBytes(text))) return false;
  // Parsed from the cut text, which is exactly what loadPrompts would decode from the written
  // file; skipped on a write failure so the list stays as it was.
  promptList = parsePrompts(text);
  return true;
}

bool AppSettings::loadScaleBlock(const std::string& home) {
  // Defaults go in first; a file of any length but 84 leaves them.
  scaleBlock = defaultScaleBlock();
  std::string bytes;
  // Reading up to 85 bytes lets a longer file show as 85 and be refused instead of silently
  // truncated.
  if (util::readFileBytes(util::homeFile(home, kScaleSettingsFile), kScaleBlockSize + 1, bytes) !=
          util::ReadOutcome::Read ||
      bytes.size() != kScaleBlockSize) {
    return false;
  }
  std::memcpy(scaleBlock.data(), bytes.data(), kScaleBlockSize);
  return true;
}

bool AppSettings::saveScaleBlock(const std::string& home) const {
  // The 84 bytes are written unchanged, without any check of their contents.
  return util::replaceFile(util::homeFile(home, kScaleSettingsFile),
                     std::string_view(reinterpret_cast<const char*>(scaleBlock.data()),
                                      scaleBlock.size()));
}

}  // namespace orvane::store
