/*
 * Implements the per-row rules both importers share, on GBK byte strings. checkValue sends a
 * non-empty value to the text, integer, decimal or date check for its kind; each returns a
 * FieldCheckResult built by failed or passed, with a UTF-16 failure message. splitGoods splits the
 * comma lists into goods lines, and applyGoodsTotals then writes that split's totals into the
 * record, so it must run on a split already made. Number texts go through fromFirstNumberCharacter
 * and then the util decimal readers. Destination lookup tries destination names first, then the
 * country name table and the one destination standing for that country.
 */
#include "import/import_values.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "server/country_names.h"
#include "util/dates.h"
#include "util/encoding.h"
#include "util/gbk_bytes.h"
#include "util/gbk_text.h"
#include "util/money.h"
#include "util/numbers.h"

namespace orvane::import {
namespace {

// The int32 bounds are held as 64-bit values, so checkInteger and applyGoodsTotals can compare
// 64-bit numbers with them without narrowing.
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUpperAscii(char c) { return c >= 'A' && c <= 'Z'; }
bool isLowerAscii(char c) { return c >= 'a' && c <= 'z'; }
// '\t'..'\r' is 9..13 (tab, line feed, vertical tab, form feed, carriage return), the same set the
// C library's isspace gives in the C locale.
bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The fixed words the rules compare with, as GBK (converted once).
struct Words {
  std::string document = util::utf16ToGbk(u"文件");
  std::string waterproofBag = util::utf16ToGbk(u"防水袋");
  std::string monthly = util::utf16ToGbk(u"月结");
  std::string prepaid = util::utf16ToGbk(u"现付");
  std::string collect = util::utf16ToGbk(u"到付");
};
// The function-local static is built on first use and initialized once, even across threads, so
// each word is converted to GBK a single time.
const Words& words() {
  static const Words instance;
  return instance;
}

// ---- messages ----

std::u16string bracketed(std::string_view nameGbk) {
  std::u16string text = u"[";
  text += util::gbkToUtf16(nameGbk);
  text += u"]";
  return text;
}

// formatInteger yields ASCII digits and a sign only, so widening each char gives the same text in
// UTF-16.
std::u16string decimalText(std::int64_t value) {
  std::string digits = util::formatInteger(value);
  return std::u16string(digits.begin(), digits.end());
}

// Lengths are GBK bytes. Example: min 2, max 10 and a 12-byte value give "[name]长度范围:2 - 10
// 字节,超长(12)".
std::u16string lengthFailure(std::string_view nameGbk, const FieldCheck& check, std::size_t length, bool tooShort) {
  // "[%s]长度范围:%d - %d 字节,不够长(%d)" / "...,超长(%d)"
  std::u16string text = bracketed(nameGbk);
  text += u"长度范围:";
  text += decimalText(check.min);
  text += u" - ";
  text += decimalText(check.max);
  text += tooShort ? u" 字节,不够长(" : u" 字节,超长(";
  text += decimalText(static_cast<std::int64_t>(length));
  text += u")";
  return text;
}

// Present but not valid: the value was there and is refused.
FieldCheckResult failed(std::u16string failure) {
  FieldCheckResult result;
  result.present = true;
  result.failure = std::move(failure);
  return result;
}

FieldCheckResult passed(std::string value) {
  FieldCheckResult result;
  result.present = true;
  result.valid = true;
  result.value = std::move(value);
  return result;
}

// ---- text checks ----

// The first character a text sub-kind forbids, as the message that names it; empty when
// every character is allowed. Double-byte characters are taken whole.
std::u16string_view forbiddenCharacter(std::string_view value, int subKind) {
  // A sub-kind with a character rule scans every character. Any other sub-kind returns at the
  // first byte, so it allows everything.
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto byte = static_cast<unsigned char>(value[i]);
    const bool wide = byte >= 0x80;
    switch (subKind) {
      case kSubKindAscii:
      case kSubKindAsciiUpper:
        if (wide) return u"含有非ASCII码字符";
        break;
      case kSubKindFileNameSafe:
        if (!wide && std::string_view("\\/:*?\"<>|").find(value[i]) != std::string_view::npos)
          return u"含有与文件名冲突字符";
        break;
      case kSubKindAlphanumeric:
        if (wide || !(isDigit(value[i]) || isUpperAscii(value[i]) || isLowerAscii(value[i])))
          return u"含有非数字或英文字母字符";
        break;
      case kSubKindDigits:
        if (wide || !isDigit(value[i])) return u"含有非数字字符";
        break;
      default:
        return {};
    }
    // Skipping the trail byte matters because GBK trail bytes reach into ASCII (0x5C '\\', 0x7C
    // '|'), and a file-name check would otherwise refuse a valid Chinese character.
    if (util::isGbkLead(byte) && i + 1 < value.size()) ++i;
  }
  return {};
}

// ASCII letters upper-cased outside double-byte characters.
std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto byte = static_cast<unsigned char>(out[i]);
    // A trail byte in 'a'..'z' (0x61-0x7A) would be changed if tested, turning the character into
    // a different one.
    if (util::isGbkLead(byte)) {
      ++i;
    } else if (isLowerAscii(out[i])) {
      out[i] = static_cast<char>(out[i] - 'a' + 'A');
    }
  }
  return out;
}

FieldCheckResult checkText(const FieldCheck& check, std::string_view nameGbk, std::string_view value) {
  // The order is forbidden characters, then minimum length, then maximum length. A bound of 0
  // means none, and a double-byte character counts as 2 bytes.
  std::u16string_view bad = forbiddenCharacter(value, check.subKind);
  if (!bad.empty()) return failed(bracketed(nameGbk) + std::u16string(bad));
  if (check.min > 0 && value.size() < static_cast<std::size_t>(check.min))
    return failed(lengthFailure(nameGbk, check, value.size(), true));
  if (check.max > 0 && value.size() > static_cast<std::size_t>(check.max))
    return failed(lengthFailure(nameGbk, check, value.size(), false));
  // Upper-casing after the length checks is harmless because it never changes the length.
  return passed(check.subKind == kSubKindAsciiUpper ? upperAscii(value) : std::string(value));
}

// ---- numbers ----

// The integer at the start of `text` after white space, as atoi reads it (no digits: 0);
// nullopt when it does not fit 64 bits.
std::optional<std::int64_t> leadingInteger(std::string_view text) {
  // Example: " -42abc" gives -42; "abc" gives 0, because no digits leave the magnitude at 0.
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint64_t magnitude = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  }
  const auto value = static_cast<std::int64_t>(magnitude);
  return negative ? -value : value;
}

std::u16string mustBePositive(std::string_view nameGbk) { return bracketed(nameGbk) + u"必须大于零"; }
std::u16string outOfRange(std::string_view nameGbk) { return bracketed(nameGbk) + u"数值超出范围。"; }

FieldCheckResult checkInteger(const FieldCheck& check, std::string_view nameGbk, std::string_view value) {
  std::optional<std::int64_t> number = leadingInteger(value);
  if (!number) return failed(outOfRange(nameGbk));
  // A minimum of 1 gets the "must be above zero" message before the range check, so "0" is
  // reported that way and not as out of range. A max of 0 leaves only the int32 bounds. Trailing
  // text is ignored ("12abc" passes as "12"), and the value is re-formatted ("+007" becomes "7").
  if (check.min == 1 && *number < 1) return failed(mustBePositive(nameGbk));
  if (*number < check.min || (check.max > 0 && *number > check.max) || *number > kInt32Max || *number < kInt32Min)
    return failed(outOfRange(nameGbk));
  return passed(util::formatInteger(*number));
}

// Where the number of an imported text starts: the first digit, sign or decimal point.
// GBK trail bytes are 0x40 and above, so a byte scan never stops inside a character.
std::string_view fromFirstNumberCharacter(std::string_view text) {
  // Every character searched for is below 0x40, so none can be a trail byte. Example: "USD 12.5"
  // becomes "12.5".
  std::size_t at = text.find_first_of("0123456789+-.");
  return at == std::string_view::npos ? std::string_view() : text.substr(at);
}

// The decimal digits of `value` rounded half up (away from zero) to `decimals` places, as
// "%.Nf" would show them. The rounding works on the shortest decimal text that reads back
// as `value`, which is what was typed: 2.675 with two decimals gives "2.68", not the
// "2.67" that the binary value 2.67499999... would round to.
std::string roundHalfUp(double value, int decimals) {
  // Decimals are clamped to 0..15.
  if (decimals < 0) decimals = 0;
  if (decimals > 15) decimals = 15;
  char buffer[512];
  const bool negative = std::signbit(value);
  // Fixed format without a precision gives the shortest text that reads back as the value. 512
  // bytes hold the largest double written out in full (about 309 digits). On failure the code
  // falls back to formatFixed.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed);
  if (ec != std::errc()) return util::formatFixed(value, decimals);
  std::string_view shortest(buffer, static_cast<std::size_t>(end - buffer));
  std::size_t point = shortest.find('.');
  std::string whole(shortest.substr(0, point));
  std::string fraction = point == std::string_view::npos ? std::string() : std::string(shortest.substr(point + 1));
  // Only the first dropped digit decides: 2.675 gives fraction "675", decimals 2, fraction[2] ==
  // '5', so it rounds up.
  const bool roundUp = fraction.size() > static_cast<std::size_t>(decimals) && fraction[decimals] >= '5';
  fraction.resize(static_cast<std::size_t>(decimals), '0');
  std::string digits = whole + fraction;
  if (roundUp) {
    bool carry = true;
    // The carry runs from the last digit leftward. Example: 9.995 with 2 decimals gives digits
    // "999", which carries to "000" and gains a leading '1', so "1000" becomes "10.00".
    for (std::size_t i = digits.size(); carry && i > 0; --i) {
      char& digit = digits[i - 1];
      carry = digit == '9';
      digit = carry ? '0' : static_cast<char>(digit + 1);
    }
    if (carry) digits.insert(digits.begin(), '1');
  }
  std::string out;
  // With 0 decimals there is no point: 2.5 gives digits "2", rounded to "3".
  const std::size_t wholeLength = digits.size() - static_cast<std::size_t>(decimals);
  out.append(digits, 0, wholeLength);
  if (decimals > 0) {
    out += '.';
    out.append(digits, wholeLength, std::string::npos);
  }
  // A value that rounds to zero loses its sign, so -0.001 with 2 decimals gives "0.00" and not
  // "-0.00".
  bool zero = out.find_first_not_of("0.") == std::string::npos;
  if (negative && !zero) out.insert(out.begin(), '-');
  return out;
}

FieldCheckResult checkDecimal(const FieldCheck& check, std::string_view nameGbk, std::string_view value) {
  std::string_view numberText = fromFirstNumberCharacter(value);
  double number = 0;
  // Text with no number reads as 0 and so passes unless the minimum is 1. The sub-kind is the
  // number of decimal places.
  if (util::decimalLength(numberText) > 0) {
    std::optional<double> read = util::leadingDecimal(numberText);
    if (!read) return failed(outOfRange(nameGbk));  // beyond the double range
    number = *read;
  }
  std::string rounded = roundHalfUp(number, check.subKind);
  // Positivity is judged on the rounded text: 0.004 with 2 decimals gives "0.00", which is refused
  // under a minimum of 1.
  const bool positive = rounded.front() != '-' && rounded.find_first_not_of("0.") != std::string::npos;
  if (check.min == 1 && !positive) return failed(mustBePositive(nameGbk));
  return passed(std::move(rounded));
}

// ---- dates ----

// Up to three runs of digits; false when there are fewer or one is absurdly long.
bool threeNumbers(std::string_view text, std::int64_t (&numbers)[3]) {
  // Example: "2017年3月5日" gives 2017, 3, 5. Scanning stops after the third run, so trailing text is
  // ignored. Only the first 9 digits of a run are accumulated, and a run of 10 or more digits
  // fails the whole text.
  int found = 0;
  std::size_t i = 0;
  while (found < 3 && i < text.size()) {
    if (!isDigit(text[i])) {
      // A GBK character counts as one separator; its trail byte is never a digit anyway.
      ++i;
      continue;
    }
    std::int64_t value = 0;
    std::size_t digits = 0;
    for (; i < text.size() && isDigit(text[i]); ++i, ++digits)
      if (digits < 9) value = value * 10 + (text[i] - '0');
    if (digits > 9) return false;
    numbers[found++] = value;
  }
  return found == 3;
}

// The calendar date a text names: three numbers (year, month, day), a year below 100 in this
// century, and a day that the month has ("2017.02.30" is none).
std::optional<entry::LocalDate> readDate(std::string_view text) {
  std::int64_t numbers[3] = {};
  if (!threeNumbers(text, numbers)) return std::nullopt;
  std::int64_t year = numbers[0];
  // Example: "17.3.5" becomes 2017-03-05. Years 100..1899 are refused below.
  if (year < 100) year += 2000;
  const std::int64_t month = numbers[1];
  const std::int64_t day = numbers[2];
  if (year < 1900 || year > 9999 || month < 1 || month > 12 || day < 1) return std::nullopt;
  if (day > util::daysInMonth(static_cast<int>(year), static_cast<int>(month))) return std::nullopt;
  return entry::LocalDate{static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)};
}

bool before(const entry::LocalDate& a, const entry::LocalDate& b) {
  if (a.year != b.year) return a.year < b.year;
  if (a.month != b.month) return a.month < b.month;
  return a.day < b.day;
}

// addDays takes a signed count, so moving back means passing the negated number of days.
entry::LocalDate daysBefore(const entry::LocalDate& date, int days) {
  util::CivilDate moved = util::addDays(util::CivilDate{date.year, date.month, date.day}, -days);
  return {moved.year, moved.month, moved.day};
}

// ---- goods ----

// One comma-separated entry of each goods text, whitespace around it removed.
std::vector<std::string_view> splitAtCommas(std::string_view text) {
  std::vector<std::string_view> parts;
  while (true) {
    // Text without a comma gives one part. "a,,b" gives three parts with an empty middle, and
    // empty text gives one empty part.
    std::size_t comma = util::findCharGbk(text, ',');
    parts.push_back(util::trimmedText(text.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return parts;
}

std::string_view entryAt(const std::vector<std::string_view>& parts, std::size_t index) {
  return index < parts.size() ? parts[index] : std::string_view();
}

// A count of goods: negative, unreadable or beyond int32 -> 0. Fractions are dropped.
std::int32_t importCount(std::string_view text) {
  double value = importNumber(text);
  // !(value > 0) also catches NaN. A value of 2^31 or more gives 0. The cast drops any fraction,
  // so "2.9" counts as 2.
  if (!(value > 0) || value >= static_cast<double>(kInt32Max) + 1) return 0;
  return static_cast<std::int32_t>(value);
}

// An amount, duty or weight of a goods line: negative (or unreadable) -> 0.
double nonNegative(std::string_view text) {
  double value = importNumber(text);
  return value > 0 ? value : 0;
}

// ---- destinations ----

const server::Destination* destinationByName(const server::BaseData& data, std::string_view text) {
  // A match on any of a destination's names wins over findDestination.
  if (const server::Destination* d = data.findDestinationByAnyName(text)) return d;
  return data.findDestination(text);
}

bool sameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && util::gbkCompareNoCase(a, b) == 0;
}

// The destination that stands for a whole country: the only destination with its code, or,
// where several share the code (the provinces of China, regions of a large country), the one
// named like the country. Several without such a name give nothing: picking one of them
// would send the consignment to an arbitrary region.
const server::Destination* destinationOfCountry(const server::BaseData& data, const server::CountryName& country) {
  const server::Destination* only = nullptr;
  std::size_t count = 0;
  // The first destination with the country's code whose Chinese or English name matches the
  // country returns at once, whatever was counted before it.
  for (std::uint32_t index : data.view(server::BaseData::View::Chinese)) {
    const server::Destination& d = data.destinations()[index];
    if (!sameNoCase(d.country(), country.code)) continue;
    if (d.chinese() == country.chinese || sameNoCase(d.english(), country.english)) return &d;
    only = &d;
    ++count;
  }
  // One destination with the code gives that destination. Three with none named like the country
  // give nullptr.
  return count == 1 ? only : nullptr;
}

void takeDestination(store::ShipmentRecord& record, const server::Destination& d) {
  store::setText(record.DES, d.chinese());
  record.LANGUAGE = d.languageClass;
}

}  // namespace

// ---- CSV field check ----

FieldCheckResult checkCsvValue(ImportFieldId field, std::string_view nameGbk, std::string_view value,
                               std::string_view now) {
  // The check comes from the import field table entry for this field.
  return checkValue(importField(field).check, nameGbk, value, now);
}

FieldCheckResult checkValue(const FieldCheck& check, std::string_view nameGbk, std::string_view value,
                            std::string_view now) {
  // An empty value comes back as the default result, neither present nor failed. Requiredness is
  // not judged here.
  if (value.empty()) return {};
  switch (check.kind) {
    case CheckKind::Text:
      return checkText(check, nameGbk, value);
    case CheckKind::Integer:
      return checkInteger(check, nameGbk, value);
    case CheckKind::Decimal:
      return checkDecimal(check, nameGbk, value);
    case CheckKind::Date:
      if (readDate(value)) return passed(std::string(value));
      // Only sub-kind 1 replaces an unreadable date with `now`. Dates are checked for being real
      // calendar dates only here; the 30-day window of importDate is not applied.
      if (check.subKind == 1) return passed(std::string(now));
      return failed(bracketed(nameGbk) + u"日期不合法");
  }
  return {};
}

// ---- texts ----

std::string cleanCell(std::string_view gbk) {
  // cleanHtmlText works in place, so the view is copied first.
  std::string text(gbk);
  util::cleanHtmlText(text, true);
  return text;
}

std::optional<entry::LocalDate> importDate(std::string_view text, const entry::LocalDate& today) {
  std::optional<entry::LocalDate> date = readDate(text);
  if (!date) return std::nullopt;
  // The first test refuses any date after yesterday, today included. The second refuses any date
  // before today minus 30 days. So yesterday and today-30 pass, while today and today-31 fail.
  if (before(daysBefore(today, 1), *date)) return std::nullopt;  // today or later
  if (before(*date, daysBefore(today, 30))) return std::nullopt;
  if (date->year < today.year - 1) return std::nullopt;
  return date;
}

std::string expandScientific(std::string_view text) {
  const std::string unchanged(text);
  // Example: "1.23456E+11" gives out "123456", exponent 11, 6 digits, wanted 12, so six zeros are
  // appended. "-1.2E+10" gives "-12000000000". The minus sign is not counted as a digit.
  if (text.size() <= 5) return unchanged;
  std::size_t i = 0;
  std::string out;
  if (text[i] == '-') out += text[i++];
  if (i >= text.size() || !isDigit(text[i])) return unchanged;
  out += text[i++];
  if (i >= text.size() || text[i] != '.') return unchanged;
  ++i;
  std::size_t fractionStart = i;
  while (i < text.size() && isDigit(text[i])) out += text[i++];
  if (i == fractionStart) return unchanged;
  if (i + 2 > text.size() || (text[i] != 'E' && text[i] != 'e') || text[i + 1] != '+') return unchanged;
  i += 2;
  if (i == text.size()) return unchanged;
  int exponent = 0;
  for (; i < text.size(); ++i) {
    if (!isDigit(text[i])) return unchanged;
    // Accumulation stops once the exponent is past 1000, so a long run of digits cannot overflow
    // the int. Any such exponent is above 99 and refused.
    if (exponent <= 1000) exponent = exponent * 10 + (text[i] - '0');
  }
  // The written-out number fits no field of more than 100 digits; such a text is no number
  // a spreadsheet program made out of an identifier.
  if (exponent <= 9 || exponent > 99) return unchanged;
  const std::size_t digits = out.size() - (out.front() == '-' ? 1 : 0);
  const auto wanted = static_cast<std::size_t>(exponent) + 1;
  // More digits than the exponent allows would make a fraction: writing them out as an
  // integer would multiply the value, so the text stays as it was.
  if (digits > wanted) return unchanged;
  out.append(wanted - digits, '0');
  return out;
}

std::string cutGbk(std::string_view text, std::size_t maxBytes) {
  return std::string(text.substr(0, util::gbkCutLength(text, maxBytes)));
}

// ---- goods ----

GoodsSplit splitGoods(const GoodsTexts& texts) {
  GoodsSplit split;
  // Without a comma the split stays empty, so applyGoodsTotals leaves the record unchanged.
  if (util::findCharGbk(texts.quantity, ',') == std::string_view::npos) return split;
  const std::vector<std::string_view> quantities = splitAtCommas(texts.quantity);
  if (quantities.size() < 2) return split;
  const auto goods = splitAtCommas(texts.goods);
  const auto prices = splitAtCommas(texts.unitPrice);
  const auto aliases = splitAtCommas(texts.alias);
  const auto codesA = splitAtCommas(texts.codeA);
  const auto codesB = splitAtCommas(texts.codeB);
  const auto codesC = splitAtCommas(texts.codeC);
  const auto duties = splitAtCommas(texts.duty);
  const auto rates = splitAtCommas(texts.dutyRate);
  const auto units = splitAtCommas(texts.unit);
  const auto weights = splitAtCommas(texts.netWeight);

  constexpr std::size_t kListLimit = 54;
  bool listFull = false;
  // The quantity list sets the line count. Extra entries in other lists are ignored, and missing
  // ones read as empty or 0.
  for (std::size_t i = 0; i < quantities.size(); ++i) {
    store::GoodsLine line{};
    store::setText(line.cgoods, entryAt(goods, i));
    store::setText(line.cunit, entryAt(units, i));
    line.iquantity = importCount(quantities[i]);
    line.fprice = nonNegative(entryAt(prices, i));
    store::setText(line.cgoodsa, entryAt(aliases, i));
    store::setText(line.cgcodea, entryAt(codesA, i));
    store::setText(line.cgcodeb, entryAt(codesB, i));
    store::setText(line.cgcodec, entryAt(codesC, i));
    line.fgcustom = nonNegative(entryAt(duties, i));
    line.fgcrate = nonNegative(entryAt(rates, i));
    line.fgweight = nonNegative(entryAt(weights, i));

    split.quantityTotal += line.iquantity;
    // The amount uses the truncated count, so "2.9" at 10.00 adds 20.00.
    split.amountTotal += static_cast<double>(line.iquantity) * line.fprice;
    if (!listFull) {
      // Once an item does not fit within 54 bytes, no later item is added, even a shorter one. The
      // list is always a prefix of the quantities.
      std::string item = (i == 0 ? "" : ",") + util::formatInteger(line.iquantity);
      if (split.quantityList.size() + item.size() <= kListLimit) {
        split.quantityList += item;
      } else {
        listFull = true;
      }
    }
    split.lines.push_back(line);
  }
  return split;
}

void applyGoodsTotals(store::ShipmentRecord& record, const GoodsSplit& split) {
  // No goods, nothing to divide by; a total beyond QUANTITY's range would be stored wrapped.
  if (split.lines.empty() || split.quantityTotal <= 0 || split.quantityTotal > kInt32Max) return;
  record.QUANTITY = static_cast<std::int32_t>(split.quantityTotal);
  // Example: 2 × 10.00 and 3 × 5.00 give quantity 5 and amount 35, so the unit price is 7.00.
  const double unitPrice = split.amountTotal / static_cast<double>(split.quantityTotal);
  std::optional<std::int32_t> hundredths = util::hundredthsFromValue(unitPrice);
  record.GPRICE = hundredths && *hundredths > 0 ? *hundredths : 0;
  store::setText(record.TRANSNOTE, split.quantityList);
}

// ---- derived numbers ----

double importNumber(std::string_view text) {
  std::string_view numberText = fromFirstNumberCharacter(text);
  // Both text without a number and a number outside the double range give 0.
  if (util::decimalLength(numberText) == 0) return 0;
  return util::leadingDecimal(numberText).value_or(0.0);
}

std::int32_t importHundredths(std::string_view text) {
  std::string_view numberText = fromFirstNumberCharacter(text);
  const std::size_t length = util::decimalLength(numberText);
  if (length == 0) return 0;
  // Only the number's own characters reach hundredthsFromText, so "12.5kg" is read as "12.5".
  std::optional<std::int32_t> hundredths = util::hundredthsFromText(numberText.substr(0, length));
  return hundredths && *hundredths > 0 ? *hundredths : 0;
}

std::uint8_t csvItemType(std::string_view text) {
  // This is a substring match, so "Document" also gives 0.
  if (util::findNoCase(text, "doc") != util::kNotFound || util::findText(text, words().document) != util::kNotFound)
    return 0;
  return 1;
}

std::uint8_t sheetItemType(std::string_view text) {
  const std::string upper = upperAscii(text);
  // The whole text must match exactly. Upper-casing turns "doc" into "DOC" and leaves the GBK
  // words untouched.
  if (upper == words().document || upper == "DOC") return 0;
  if (upper == words().waterproofBag) return 2;
  return 1;
}

std::uint8_t csvPayWay(std::string_view text) {
  // Collect is tested before prepaid, so a text holding both "到付" and "现付" gives 2. "cc" anywhere
  // counts, for example in "ACC".
  if (util::findNoCase(text, "cc") != util::kNotFound || util::findNoCase(text, "cod") != util::kNotFound ||
      util::findText(text, words().collect) != util::kNotFound)
    return 2;
  if (util::findText(text, words().prepaid) != util::kNotFound) return 1;
  return 0;
}

bool sheetPayWay(std::string_view text, std::uint8_t& payWay, std::string& payDir) {
  // An exact comparison: surrounding spaces make it fail.
  if (text == words().monthly) {
    payWay = 0;
    payDir = "PP";
  } else if (text == words().prepaid) {
    payWay = 1;
    payDir = "PP";
  } else if (text == words().collect) {
    payWay = 2;
    payDir = "CC";
  } else {
    return false;
  }
  return true;
}

// ---- destination ----

const server::Destination* destinationForCountry(const server::BaseData& data, std::string_view country) {
  // An empty country gives nullptr without any lookup.
  if (country.empty()) return nullptr;
  if (const server::Destination* d = destinationByName(data, country)) return d;
  const server::CountryName* named = server::findCountry(country);
  return named ? destinationOfCountry(data, *named) : nullptr;
}

void resolveDestination(store::ShipmentRecord& record, std::string_view destination, std::string_view country,
                        const server::BaseData& data, const ImportOptions& options,
                        std::string_view formDestination) {
  const std::string_view text = destination.empty() ? country : destination;
  const server::Destination* found = text.empty() ? nullptr : destinationByName(data, text);
  if (found == nullptr) {
    // The country text is tried in the country table before the destination text.
    const server::CountryName* named = server::findCountry(country);
    if (named == nullptr) named = server::findCountry(destination);
    if (named != nullptr) found = destinationOfCountry(data, *named);
  }
  if (found != nullptr) {
    takeDestination(record, *found);
  } else {
    // When nothing is found, DES keeps the looked-up text, which is `destination` or, when that is
    // empty, `country`.
    store::setText(record.DES, text);
    record.LANGUAGE = 0;
  }
  // DES can be empty here only when both texts were empty or the destination found has an empty
  // Chinese name.
  if (store::getText(record.DES).empty() && options.formDestinationDefault)
    store::setText(record.DES, formDestination);
  if (store::getText(record.DES).empty()) record.HILITE = 1;
}

}  // namespace orvane::import
