/*
 * Turns a shipment record into the UTF-8 texts a print template shows, and places barcode, QR and
 * goods pictures in the workbook. Stored texts are GBK, or Base64 UTF-8 when their first byte is
 * 0x06 or 0x07, and reach UTF-8 through UTF-16; template keys written in UTF-8 go the other way
 * before each lookup. buildValueTable fills numbered slots that the sender and receiver blocks,
 * upperCaseAddresses and other callers read by index, so a slot number must keep its meaning
 * everywhere. One process-wide PictureMaker is held behind a mutex, and pictureMaker falls back to
 * barcodePictureMaker while no maker with a Code 128 function has been set.
 */
#include "print/print_values.h"

#include <filesystem>
#include <mutex>

#include "server/base_data.h"
#include "store/goods_dictionary.h"
#include "store/settings.h"
#include "util/encoding.h"
#include "util/gbk_bytes.h"
#include "util/gbk_text.h"
#include "util/numbers.h"
#include "util/utf.h"

namespace orvane::print {
namespace {

using util::formatFixed;
using util::formatInteger;
using util::formatScaled;

// Plain ASCII tests, so the result depends on no locale and a byte of a double-byte character is
// never taken as a digit or letter.
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The end of the next address line of `text` (no line feeds in it): the whole text when it is
// at most 30 bytes; else up to and including the last space after the first byte within the
// first 30 bytes, or as many whole characters as fit in 30 bytes when there is no such space.
std::size_t addressLineEnd(std::string_view text) {
  // Lines are measured in GBK bytes, so a double-byte character counts as two.
  constexpr std::size_t kLineBytes = 30;
  if (text.size() <= kLineBytes) return text.size();
  std::size_t i = 0;
  std::size_t afterSpace = 0;
  while (i < kLineBytes) {
    // A lead byte that is the text's last byte has no trail byte and is counted as a single byte.
    if (util::isGbkLead(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) {
      // Example: when a double-byte character starts at byte 29 it would end at byte 31, so the
      // scan stops and the line is 29 bytes long, unless a space was found earlier.
      if (i + 2 > kLineBytes) break;  // a double-byte character is never split
      i += 2;
      continue;
    }
    // A space at byte 0 is not taken as a break; otherwise the first line could be just that one
    // space.
    if (text[i] == ' ' && i > 0) afterSpace = i + 1;
    ++i;
  }
  // Example: a 40-byte text with spaces at bytes 9 and 24 ends its line after byte 24, so the line
  // is 25 bytes and the space stays at its end. With no space it ends at byte 30, or at 29 as
  // above.
  return afterSpace != 0 ? afterSpace : i;
}

// The line is normalised while it is still GBK and only then converted.
std::string lineUtf8(std::string_view gbk) { return gbkToUtf8(normalisedLine(gbk)); }

// Month and day are padded to two digits, so month 3 becomes "03". The leading apostrophe is the
// same text guard that textGuarded adds.
std::string dateText(const store::ShipmentRecord& r) {
  std::string out = "'" + formatInteger(r.DATE_YEAR) + "-";
  if (r.DATE_MONTH < 10) out += '0';
  out += formatInteger(r.DATE_MONTH) + "-";
  if (r.DATE_DAY < 10) out += '0';
  out += formatInteger(r.DATE_DAY);
  return out;
}

// Function-local statics are built on first use and their construction is thread-safe; this mutex
// guards every read and write of makerSlot().
std::mutex& makerMutex() {
  static std::mutex m;
  return m;
}
PictureMaker& makerSlot() {
  static PictureMaker maker;
  return maker;
}

}  // namespace

// ---- Text helpers ---------------------------------------------------------------------------

std::string gbkToUtf8(std::string_view gbk, std::size_t maxBytes) {
  // An empty text yields an empty result without looking at its first byte.
  if (gbk.empty()) return {};
  // Texts kept as Base64 UTF-8 (first byte 0x06 or 0x07) are decoded whole; GBK is cut at a
  // whole character first.
  if (gbk[0] == '\x06' || gbk[0] == '\x07') return util::utf16ToUtf8(util::toWideStored(gbk, 1024));
  // gbkCutLength gives a length that ends on a whole character, so the conversion never gets half
  // a double-byte character.
  if (maxBytes < gbk.size()) gbk = gbk.substr(0, util::gbkCutLength(gbk, maxBytes));
  return util::utf16ToUtf8(util::gbkToUtf16(gbk));
}

std::string utf8ToGbkText(std::string_view utf8) { return util::utf16ToGbk(util::utf8ToUtf16(utf8)); }

// Only checks the characters used, not the form: "12-34" and "+.-" both count as numeric, while
// the empty text does not.
bool looksNumeric(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!isAsciiDigit(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

// Example: "0123" becomes "'0123", a text that looks numeric now carries the guard; "ABC" is
// returned unchanged.
std::string textGuarded(std::string value) {
  if (looksNumeric(value)) value.insert(0, 1, '\'');
  return value;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  // An empty `from` would match at every position, so the text is returned unchanged.
  if (from.empty()) return text;
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // The search resumes after the inserted text, so a replacement containing `from` is not
    // matched again: replacing "a" with "aa" in "aa" ends with "aaaa".
    pos += to.size();
  }
  return text;
}

std::string upperText(std::string_view utf8) { return util::utf16ToUtf8(util::upperCase(util::utf8ToUtf16(utf8))); }

std::string trimmed(std::string_view text) {
  // Only ASCII space, tab, CR and LF are removed; other blanks, such as a full-width space, stay.
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string normalisedLine(std::string_view gbk) {
  std::string text(gbk);
  util::cleanHtmlText(text, true);
  return text;
}

// Splits an address into three UTF-8 lines. When the text has line feeds, its own first two lines
// are used, and the third takes all the rest, including any later line feeds.
std::array<std::string, 3> addressLines(std::string_view gbk) {
  std::array<std::string, 3> lines;
  const std::size_t lf = gbk.find('\n');
  if (lf != std::string_view::npos) {
    lines[0] = lineUtf8(gbk.substr(0, lf));
    std::string_view rest = gbk.substr(lf + 1);
    const std::size_t lf2 = rest.find('\n');
    // When there is no second line feed, substr(0, npos) takes the whole rest as the second line
    // and the third stays empty.
    lines[1] = lineUtf8(rest.substr(0, lf2));
    if (lf2 != std::string_view::npos) lines[2] = lineUtf8(rest.substr(lf2 + 1));
    return lines;
  }
  // Without line feeds, each of the first two lines is cut by addressLineEnd at 30 bytes or less.
  const std::size_t first = addressLineEnd(gbk);
  lines[0] = lineUtf8(gbk.substr(0, first));
  std::string_view rest = gbk.substr(first);
  // A text of 30 bytes or less fills only the first line.
  if (rest.empty()) return lines;
  const std::size_t second = addressLineEnd(rest);
  lines[1] = lineUtf8(rest.substr(0, second));
  // The third line takes whatever is left, with no length limit, and is empty when the second cut
  // reached the end.
  lines[2] = lineUtf8(rest.substr(second));
  return lines;
}

// Example: text "1234567890" and pattern "3,3" give "123 456 7890": two groups of three, each
// followed by a space because text remains, then the untouched rest.
std::string regroup(std::string_view text, std::string_view pattern) {
  std::string out;
  std::size_t pos = 0;
  while (!pattern.empty() && pos < text.size()) {
    const std::size_t comma = pattern.find(',');
    const std::string_view item = pattern.substr(0, comma);
    pattern = comma == std::string_view::npos ? std::string_view{} : pattern.substr(comma + 1);
    const auto length = util::leadingInteger(trimmed(item));
    // The pattern has already been shortened, so skipping an item that is not a positive integer
    // still makes progress; "3,x,3" acts like "3,3".
    if (!length || *length < 1) continue;
    // The last group is cut at the end of the text, and no space follows it when the text is used
    // up.
    const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(*length), text.size() - pos);
    out.append(text.substr(pos, take));
    pos += take;
    if (pos < text.size()) out += ' ';
  }
  out.append(text.substr(pos));
  return out;
}

// Example: "ab12 3cd" gives "AB123CD": letters are uppercased, and one or more spaces after the
// first one to four characters are dropped.
std::string postalCodeOf(std::string_view text) {
  std::string code;
  for (char c : text) {
    // At most 15 characters are kept.
    if (code.size() >= 15) break;
    if (isAsciiDigit(c) || isAsciiLetter(c)) {
      code += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    } else if (c == ' ' && !code.empty() && code.size() <= 4) {
      continue;
    } else {
      // Any other character ends the code, as does a space that comes first or after five or more
      // characters: " 12" gives "".
      break;
    }
  }
  return code;
}

std::string spacedOut(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    out += utf8[i];
    // A UTF-8 continuation byte has the form 10xxxxxx, so the space is added only after a
    // character's last byte. "AB" gives "A B ", with a space at the end.
    const bool continues = i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80;
    if (!continues) out += ' ';
  }
  return out;
}

std::string fillBlock(std::string_view patternUtf8, const std::vector<Placeholder>& placeholders) {
  std::string text(patternUtf8);
  // Placeholders are replaced in list order, so a value that contains a name later in the list is
  // replaced as well.
  for (const auto& p : placeholders) text = replaceAll(std::move(text), p.name, p.value);
  std::string out;
  for (char c : trimmed(text))
    if (c != '\r') out += c;
  return out;
}

// ---- Template lookups -----------------------------------------------------------------------

std::int32_t templateInt(const TemplateDefinition& definition, std::string_view keyUtf8) {
  // Definition keys are stored in GBK, so each UTF-8 key is converted before the lookup.
  return definition.intValue(utf8ToGbkText(keyUtf8));
}
std::string templateText(const TemplateDefinition& definition, std::string_view keyUtf8) {
  return gbkToUtf8(definition.textValue(utf8ToGbkText(keyUtf8)));
}
std::optional<CellRef> templateCell(const TemplateDefinition& definition, std::string_view keyUtf8) {
  auto cell = definition.cellValue(utf8ToGbkText(keyUtf8));
  // A cell that is present but invalid is reported as absent, so callers only ever get a valid
  // cell or none.
  if (cell && !cell->valid()) return std::nullopt;
  return cell;
}
std::string templateSection(const TemplateDefinition& definition, std::string_view nameUtf8) {
  return gbkToUtf8(definition.sectionText(utf8ToGbkText(nameUtf8)));
}
std::optional<CellRef> placedCell(const TemplateDefinition& definition, std::string_view nameUtf8) {
  auto cell = definition.fieldCell(utf8ToGbkText(nameUtf8));
  if (cell && !cell->valid()) return std::nullopt;
  return cell;
}

// ---- Words and names ------------------------------------------------------------------------

namespace {
// The value of a line "WORD=VALUE" (spaces allowed before the "="). The word must stand alone:
// the list section's "包裹√=F11" starts with the word "包裹" too, and a key lookup by prefix
// would print that cell reference as the word.
std::string wordOverride(std::string_view text, std::string_view key) {
  // Scans line by line; the first line with the key followed by optional spaces or tabs and then
  // "=" wins.
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // CRLF line ends are accepted.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.substr(0, key.size()) == key) {
      std::string_view rest = line.substr(key.size());
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
      // The value is everything after the first "=", not trimmed. With the key "包裹", the line
      // "包裹√=F11" has "√" after the word rather than "=", so it is passed over.
      if (!rest.empty() && rest.front() == '=') return std::string(rest.substr(1));
    }
    pos = end + 1;
  }
  return {};
}

std::string overridableWord(const TemplateDefinition* definition, std::string_view word) {
  if (definition != nullptr) {
    const std::string gbk = wordOverride(definition->definitionText(), utf8ToGbkText(word));
    // Only an override that is not empty and is under 16 GBK bytes replaces the word; an empty
    // value ("包裹=") keeps the built-in word.
    if (!gbk.empty() && gbk.size() < 16) return gbkToUtf8(gbk);
  }
  return std::string(word);
}
}  // namespace

std::string itemTypeWord(const TemplateDefinition* definition, int itemType) {
  static constexpr std::string_view kWords[] = {"文件", "包裹", "防水袋"};
  // Types outside 0 to 2 give an empty word, with no lookup.
  if (itemType < 0 || itemType > 2) return {};
  return overridableWord(definition, kWords[itemType]);
}

std::string paymentWord(const TemplateDefinition* definition, int payWay) {
  static constexpr std::string_view kWords[] = {"月结", "现付", "到付"};
  if (payWay < 0 || payWay > 2) return {};
  return overridableWord(definition, kWords[payWay]);
}

// Names come from the store's name tables and, unlike the words above, cannot be overridden by the
// template.
std::string itemTypeName(int itemType) {
  return util::utf16ToUtf8(store::nameOf(store::NameTable::ItemType, itemType));
}
std::string paymentName(int payWay) { return util::utf16ToUtf8(store::nameOf(store::NameTable::PayWay, payWay)); }

std::string translatedGoodsName(const PrintContext& context, std::string_view gbkName, int choice) {
  // Only choices 1 and 2 translate, and only with a dictionary that is not empty; any other case
  // converts the name unchanged.
  if ((choice == 1 || choice == 2) && context.dictionary != nullptr && !context.dictionary->empty()) {
    return gbkToUtf8(context.dictionary->translate(gbkName, choice == 2));
  }
  return gbkToUtf8(gbkName);
}

std::string goodsCodeOf(const PrintContext& context, std::string_view gbkName) {
  if (context.dictionary == nullptr || gbkName.empty()) return {};
  return gbkToUtf8(context.dictionary->codeOf(gbkName));
}

// With no base data or an unknown destination, `found` stays false and every text stays empty.
DestinationValues destinationValues(const PrintContext& context, const store::ShipmentRecord& record) {
  DestinationValues out;
  if (!context.baseData) return out;
  const std::string_view des = store::getText(record.DES);
  const server::Destination* d = context.baseData->destinationByName(des);
  if (d == nullptr) return out;
  out.found = true;
  out.code = gbkToUtf8(d->codeText());
  out.english = gbkToUtf8(d->english());
  out.scanCode = gbkToUtf8(d->scanCodeText());
  out.twoLetter = gbkToUtf8(d->country());
  out.threeLetter = gbkToUtf8(d->threeLetter());
  int zone = -1;
  if (const server::ExpressKind* kind = context.baseData->kindByName(store::getText(record.EMSKIND)))
    zone = server::kindZone(*kind, des);
  // The zone of the record's express kind for this destination is used when it is 1 or more;
  // otherwise the destination's default zone is used, as when the kind is unknown or its zone is
  // 0.
  out.zone = zone >= 1 ? zone : d->defaultZone;
  return out;
}

std::string expressKindCode(const PrintContext& context, const store::ShipmentRecord& record) {
  // Empty when there is no base data or the kind's name is unknown.
  if (!context.baseData) return {};
  const server::ExpressKind* kind = context.baseData->kindByName(store::getText(record.EMSKIND));
  return kind != nullptr ? kind->code : std::string{};
}

// ---- The value table ------------------------------------------------------------------------

ValueTable buildValueTable(const PrintConsignment& consignment, const PrintContext& context,
                           const TemplateDefinition* definition) {
  // Fills the slots that the blocks, upperCaseAddresses and the template fields read: 0 to 7 for
  // the sender, 8 to 15 for the receiver. Slots not set here stay as ValueTable's default.
  const store::ShipmentRecord& r = consignment.record;
  ValueTable t;
  t[0] = fieldUtf8(r.SNAME);
  t[1] = fieldUtf8(r.SUNIT);
  t[2] = fieldUtf8(r.SADDR);
  t[3] = textGuarded(fieldUtf8(r.SPHONE));
  t[4] = fieldUtf8(r.SCITY);
  t[5] = textGuarded(fieldUtf8(r.SPOST));
  t[6] = fieldUtf8(r.SPROVINCE);
  t[7] = fieldUtf8(r.SCOUNTRY);
  // Receiver fields are cut to the given GBK byte counts, always at a whole character; sender
  // fields use fieldUtf8's own default.
  t[8] = fieldUtf8(r.RNAME, 62);
  t[9] = fieldUtf8(r.RUNIT, 255);
  t[10] = fieldUtf8(r.RADDR, 255);
  t[11] = textGuarded(fieldUtf8(r.RPHONE));
  t[12] = fieldUtf8(r.RCITY, 127);
  t[13] = textGuarded(fieldUtf8(r.RPOST));
  t[14] = fieldUtf8(r.RPROVINCE, 63);
  t[15] = fieldUtf8(r.RCOUNTRY, 127);
  t[16] = formatFixed(r.WEIGHT, 3) + "kg";
  t[17] = dateText(r);
  t[18] = fieldUtf8(r.ADDRFROM);
  t[19] = fieldUtf8(r.DES);
  t[26] = fieldUtf8(r.GOODS);
  t[27] = fieldUtf8(r.PACK);
  t[28] = fieldUtf8(r.TRANSNOTE);
  t[29] = "'" + formatScaled(r.DVALUE, 2);
  t[30] = "'" + formatScaled(r.IVALUE, 2);
  t[31] = formatInteger(r.ITEM);
  // The freight-collect amount is filled only for pay way 2, the one named "到付" in paymentWord.
  if (r.PAYWAY == 2) t[field::kFreightCollect] = "'" + formatFixed(r.AMOUNT, 2);
  // Amounts of 0.001 or less count as no collect-on-delivery; otherwise the MONEY text is followed
  // directly by the amount with two decimals.
  if (r.GOODST > 0.001) t[field::kCollectOnDelivery] = fieldUtf8(r.MONEY) + formatFixed(r.GOODST, 2);
  t[field::kAccount] = gbkToUtf8(context.account);
  t[42] = textGuarded(fieldUtf8(r.NUM));
  t[43] = textGuarded(fieldUtf8(r.NO));
  t[44] = textGuarded(fieldUtf8(r.RNO));
  t[45] = fieldUtf8(r.MARK);
  // The lines are split from the full stored texts, not from the byte-limited slots 10 and 2.
  const auto receiverLines = addressLines(store::getText(r.RADDR));
  const auto senderLines = addressLines(store::getText(r.SADDR));
  for (int i = 0; i < 3; ++i) {
    t[field::kReceiverAddress1 + i] = receiverLines[static_cast<std::size_t>(i)];
    t[field::kSenderAddress1 + i] = senderLines[static_cast<std::size_t>(i)];
  }
  t[field::kItemTypeWord] = itemTypeWord(definition, r.ITEMTYPE);
  // One of three tick slots in a row, starting at kDocumentTick, gets "√" for item types up to 2;
  // the same scheme is used below for pay way from kMonthlyTick.
  if (r.ITEMTYPE <= 2) t[field::kDocumentTick + r.ITEMTYPE] = "√";
  t[58] = textGuarded(fieldUtf8(r.CNO));
  t[59] = fieldUtf8(r.DEPART);
  t[field::kSenderEmail] = fieldUtf8(r.SEMAIL);
  t[field::kReceiverEmail] = fieldUtf8(r.REMAIL);
  t[field::kReceiverSms] = textGuarded(fieldUtf8(r.RSMS));
  t[64] = fieldUtf8(r.CRESERVE);
  t[67] = formatInteger(r.IRESERVE);
  t[78] = fieldUtf8(r.PAYDIR);
  t[79] = formatFixed(r.CWEIGHT, 3) + "kg";
  if (r.PAYWAY <= 2) t[field::kMonthlyTick + r.PAYWAY] = "√";
  const DestinationValues destination = destinationValues(context, r);
  t[field::kDestinationCode] = destination.code;
  t[field::kDestinationEnglish] = destination.english;
  t[field::kSenderSms] = textGuarded(fieldUtf8(r.SSMS));
  t[101] = "'" + formatInteger(r.QUANTITY);
  t[102] = "'" + formatScaled(r.GPRICE, 2);
  t[103] = fieldUtf8(r.BY1);
  t[104] = fieldUtf8(r.BY2);
  t[105] = fieldUtf8(r.BY3);
  t[106] = fieldUtf8(r.BY4);
  t[107] = fieldUtf8(r.BY5);
  return t;
}

void upperCaseAddresses(ValueTable& table) {
  // Every sender and receiver slot from 0 to 15 is uppercased except the phones, 3 and 11; the
  // order of the list has no effect.
  for (int index : {0, 1, 2, 5, 6, 7, 4, 8, 9, 10, 13, 15, 14, 12}) table[index] = upperText(table[index]);
}

std::string routeString(const TemplateDefinition& definition, const store::ShipmentRecord& r) {
  // The pattern comes from the template; without one there is no route text.
  const std::string pattern = templateText(definition, "路由组成定义");
  if (pattern.empty()) return {};
  return fillBlock(pattern, {{"[内单号]", fieldUtf8(r.NUM)},
                             {"[转单号]", fieldUtf8(r.NO)},
                             {"[参考号]", fieldUtf8(r.RNO)},
                             {"[报关号]", fieldUtf8(r.CNO)},
                             {"[留用串]", fieldUtf8(r.CRESERVE)},
                             {"[备用1]", fieldUtf8(r.BY1)},
                             {"[备用2]", fieldUtf8(r.BY2)},
                             {"[备用3]", fieldUtf8(r.BY3)},
                             {"[备用4]", fieldUtf8(r.BY4)},
                             {"[收件邮编]", postalCodeOf(store::getText(r.RPOST))}});
}

// Unlike the value table, these values carry no text guard and no byte limits; "[备注]" is always
// replaced with nothing.
std::string qrText(std::string_view patternUtf8, const PrintConsignment& consignment, const PrintContext& context) {
  const store::ShipmentRecord& r = consignment.record;
  const DestinationValues destination = destinationValues(context, r);
  const std::vector<Placeholder> placeholders = {
      {"[运单号]", fieldUtf8(r.NUM)},
      {"[目的地编码]", destination.code},
      {"[目的地英文]", destination.english},
      {"[目的地]", fieldUtf8(r.DES)},
      {"[网络渠道]", fieldUtf8(r.EMSKIND)},
      {"[类型]", itemTypeName(r.ITEMTYPE)},
      {"[件数]", formatInteger(r.ITEM)},
      {"[重量]", formatFixed(r.WEIGHT, 3)},
      {"[发件人]", fieldUtf8(r.SNAME)},
      {"[发件单位]", fieldUtf8(r.SUNIT)},
      {"[发件地址]", fieldUtf8(r.SADDR)},
      {"[发件电话]", fieldUtf8(r.SPHONE)},
      {"[发件邮编]", fieldUtf8(r.SPOST)},
      {"[发件国家]", fieldUtf8(r.SCOUNTRY)},
      {"[发件省州]", fieldUtf8(r.SPROVINCE)},
      {"[发件城市]", fieldUtf8(r.SCITY)},
      {"[发件邮箱]", fieldUtf8(r.SEMAIL)},
      {"[短信电话]", fieldUtf8(r.SSMS)},
      {"[收件人]", fieldUtf8(r.RNAME)},
      {"[收件单位]", fieldUtf8(r.RUNIT)},
      {"[收件地址]", fieldUtf8(r.RADDR)},
      {"[收件电话]", fieldUtf8(r.RPHONE)},
      {"[收件邮编]", fieldUtf8(r.RPOST)},
      {"[收件省州]", fieldUtf8(r.RPROVINCE)},
      {"[收件城市]", fieldUtf8(r.RCITY)},
      {"[收件邮箱]", fieldUtf8(r.REMAIL)},
      {"[收件短信]", fieldUtf8(r.RSMS)},
      {"[物品描述]", fieldUtf8(r.GOODS)},
      {"[物品数量]", formatInteger(r.QUANTITY)},
      {"[物品单价]", formatScaled(r.GPRICE, 2)},
      {"[物品包装]", fieldUtf8(r.PACK)},
      {"[托运备注]", fieldUtf8(r.TRANSNOTE)},
      {"[声明价值]", formatScaled(r.DVALUE, 2)},
      {"[投保价值]", formatScaled(r.IVALUE, 2)},
      {"[计价货币]", fieldUtf8(r.MONEY)},
      {"[原产地]", fieldUtf8(r.ORIGIN)},
      {"[代收货款返回]", formatFixed(r.GOODSC, 2)},
      {"[代收货款]", formatFixed(r.GOODST, 2)},
      {"[付款方式]", paymentName(r.PAYWAY)},
      {"[标签]", fieldUtf8(r.MARK)},
      {"[备注]", ""},
  };
  // The QR text keeps its own line breaks and blanks: no trimming here.
  std::string text(patternUtf8);
  // Replacement follows list order, as in fillBlock, but the result is not trimmed and CRs are
  // kept.
  for (const auto& p : placeholders) text = replaceAll(std::move(text), p.name, p.value);
  return text;
}

// Inside a block the text guard would print its apostrophe in the middle of the cell: the
// blocks take the values without it.
std::string unguarded(const std::string& value) {
  // The apostrophe is removed only when the rest looks numeric, so "'0123" gives "0123" while
  // "'abc" and "'" stay as they are.
  if (value.size() > 1 && value[0] == '\'' && looksNumeric(std::string_view(value).substr(1))) return value.substr(1);
  return value;
}

std::string senderBlock(std::string_view patternUtf8, const ValueTable& t) {
  // An empty pattern gives an empty block. The same names, such as "[单位]", mean sender slots here
  // and receiver slots in receiverBlock.
  if (patternUtf8.empty()) return {};
  return fillBlock(patternUtf8, {{"[发件人]", t[0]},
                                 {"[单位]", t[1]},
                                 {"[地址]", t[2]},
                                 {"[电话]", unguarded(t[3])},
                                 {"[邮编]", unguarded(t[5])},
                                 {"[国家]", t[7]},
                                 {"[省州]", t[6]},
                                 {"[城市]", t[4]},
                                 {"[短信]", unguarded(t[field::kSenderSms])},
                                 {"[电邮]", t[field::kSenderEmail]}});
}

std::string receiverBlock(std::string_view patternUtf8, const ValueTable& t) {
  if (patternUtf8.empty()) return {};
  return fillBlock(patternUtf8, {{"[收件人]", t[8]},
                                 {"[单位]", t[9]},
                                 {"[地址]", t[10]},
                                 {"[电话]", unguarded(t[11])},
                                 {"[邮编]", unguarded(t[13])},
                                 {"[国家]", t[15]},
                                 {"[省州]", t[14]},
                                 {"[城市]", t[12]},
                                 {"[短信]", unguarded(t[field::kReceiverSms])},
                                 {"[电邮]", t[field::kReceiverEmail]}});
}

// ---- Pictures -------------------------------------------------------------------------------

void setPictureMaker(PictureMaker maker) {
  // The whole maker is replaced under the lock, so a reader never sees half of an old maker and
  // half of a new one.
  std::lock_guard lock(makerMutex());
  makerSlot() = std::move(maker);
}

// Returns a copy, so callers can use it without the lock while another thread calls
// setPictureMaker.
PictureMaker pictureMaker() {
  {
    std::lock_guard lock(makerMutex());
    // A set Code 128 function is the sign that a maker was set; otherwise a default maker is built
    // anew on each call.
    if (makerSlot().code128) return makerSlot();
  }
  return barcodePictureMaker();
}

std::string selectQueue(const PrintContext& context, DocumentKind kind, const std::string& templateName) {
  // With no printer choice the queue is "", which a PrintSink takes as the user's default queue.
  if (context.printers == nullptr) return {};
  return context.printers->selectPrinterFor(kind, templateName);
}

BarcodeKeys barcodeKeys(const TemplateDefinition& definition, std::string_view family, std::string_view suffix,
                        int defaultPixelWidth) {
  // Keys are family, then ending, then suffix: family "A" and suffix "1" look up "A方向1".
  const auto key = [&](std::string_view ending) {
    std::string k(family);
    k += ending;
    k += suffix;
    return k;
  };
  BarcodeKeys keys;
  BarcodeStyle& s = keys.style;
  s.direction = templateInt(definition, key("方向"));
  const int size = templateInt(definition, key("宽"));
  // Sizes of 49 or less mean no display size (-1), and insertSizedPicture then leaves both sides
  // at -1.
  keys.displaySize = size > 49 ? size : -1;
  const int pixelWidth = templateInt(definition, key("像素宽"));
  s.pixelWidth = pixelWidth >= 50 ? pixelWidth : defaultPixelWidth;
  const int barHeight = templateInt(definition, key("像素高"));
  // A height below 1 leaves the style's own bar height as it is.
  if (barHeight >= 1) s.barHeight = barHeight;
  const int top = templateInt(definition, key("上横线"));
  const int bottom = templateInt(definition, key("下横线"));
  s.topRule = top > 0 ? top : 0;
  s.bottomRule = bottom > 0 ? bottom : 0;
  s.mask = templateText(definition, key("掩码"));
  // Magnification and the human-readable switch are global keys, not built from the family and
  // suffix.
  const int magnification = templateInt(definition, "条码位图放大倍数");
  s.magnification = magnification > 1 ? magnification : 1;
  // The text under the bars is shown unless the key is exactly 1.
  s.humanReadable = templateInt(definition, "条码不要字符") != 1;
  return keys;
}

bool insertSizedPicture(SpreadsheetWorkbook& workbook, const std::string& path, CellRef cell, int displaySize,
                        int direction) {
  double width = -1;
  double height = -1;
  // At most one side is set: the height for directions 1 and 3, the width for any other direction;
  // the other side stays -1.
  if (displaySize > 49) {
    if (direction == 1 || direction == 3)
      height = displaySize;
    else
      width = displaySize;
  }
  return workbook.insertPicture(path, cell.row, cell.column, width, height);
}

std::string placeBarcode(SpreadsheetWorkbook& workbook, const PictureMaker& maker, const BarcodeKeys& keys,
                         Symbology symbology, std::string_view text, CellRef cell, PrintRunDirectory& directory,
                         const std::string& stem) {
  // Every step that fails gives an empty path, so an empty result means no picture was placed.
  if (text.empty() || !cell.valid() || !directory.ok() || !maker.save) return {};
  // Any symbology other than Code128 uses the Codabar function.
  const auto& make = symbology == Symbology::Code128 ? maker.code128 : maker.codabar;
  if (!make) return {};
  const std::optional<Bitmap> bitmap = make(text, keys.style);
  if (!bitmap) return {};
  const std::string path = directory.file(stem, "bmp");
  if (!maker.save(*bitmap, path)) return {};
  if (!insertSizedPicture(workbook, path, cell, keys.displaySize, keys.style.direction)) return {};
  return path;
}

std::string placeQr(SpreadsheetWorkbook& workbook, const PictureMaker& maker, std::string_view bytes,
                    int displaySize, CellRef cell, PrintRunDirectory& directory, const std::string& stem) {
  if (bytes.empty() || !cell.valid() || !directory.ok() || !maker.qr || !maker.save) return {};
  const std::optional<Bitmap> bitmap = maker.qr(bytes);
  if (!bitmap) return {};  // too long for a QR symbol: skipped
  const std::string path = directory.file(stem, "bmp");
  if (!maker.save(*bitmap, path)) return {};
  const double size = displaySize > 49 ? displaySize : -1;
  // QR symbols are square, so the same size is passed for both sides.
  if (!workbook.insertPicture(path, cell.row, cell.column, size, size)) return {};
  return path;
}

bool isPlainFileName(std::string_view name) {
  // Rejecting separators, NUL, "." and ".." keeps the joined path a single file name inside
  // DATA_PIC/Ali/.
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

std::string goodsPicturePath(const PrintContext& context, std::string_view gcodeb) {
  const std::string name = gbkToUtf8(gcodeb);
  // The name must have at least 4 UTF-16 units.
  if (util::utf8ToUtf16(name).size() < 4 || !isPlainFileName(name)) return {};
  // programDirectory is joined directly, so it must end with a separator.
  const std::string path = context.programDirectory + "DATA_PIC/Ali/" + name + ".png";
  std::error_code ec;
  // An error while checking counts as no picture, as does a path that names a directory.
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  return path;
}

}  // namespace orvane::print
