/*
 * Defines every box of the consignment form in one table (labels, kind, byte limits, panel, and
 * the slot each text field fills in ShipmentRecord) plus the order in which save checks the text
 * fields, and proves both at compile time. The rest turns typed UTF-16 text into stored values and
 * back. Text goes through takeText into GBK and storeText into the record's slot. Number boxes are
 * read from the leading number of the typed text and range-checked. Dates are parsed, shown as
 * year.MM.DD and cycled over today and the next two days. Every failure comes back as an
 * InputError naming its field, for the view to show and focus.
 */
#include "entry/fields.h"

#include <chrono>
#include <cstddef>
#include <cstring>
#include <limits>

#include "util/money.h"
#include "util/numbers.h"

namespace orvane::entry {
namespace {

using store::ShipmentRecord;

// Builds a text row whose character limit for the box equals its byte maximum, with no decimals.
// Offset and capacity are narrowed to 16 bits, which the record slots fit.
constexpr FieldDef text(FieldId id, std::u16string_view label, std::u16string_view messageLabel, int minBytes,
                        int maxBytes, std::size_t offset, std::size_t capacity, Panel panel = Panel::Main,
                        bool keepReferences = false, bool multiLine = false) {
  return FieldDef{id,       label,    messageLabel, FieldKind::Text, minBytes, maxBytes, keepReferences, panel,
                  maxBytes, 0,        multiLine,    static_cast<std::uint16_t>(offset),
                  static_cast<std::uint16_t>(capacity)};
}

// Number rows take no byte limits and get capacity 0, so they have no text slot. Their message
// label is the box label itself, and maxChars only limits typing.
constexpr FieldDef number(FieldId id, FieldKind kind, std::u16string_view label, int decimals, std::size_t offset,
                          Panel panel, int maxChars) {
  return FieldDef{id, label, label, kind, 0, 0, false, panel, maxChars, decimals, false,
                  static_cast<std::uint16_t>(offset), 0};
}

// Expands to the two arguments offset and capacity, both read from the record member, so each row
// follows the struct layout rather than hand-typed numbers.
#define ORVANE_SLOT(field) offsetof(ShipmentRecord, field), sizeof(ShipmentRecord::field)

// Short names keep the rows below on one line each.
constexpr Panel kGoods = Panel::Goods;
constexpr Panel kExtension = Panel::Extension;
constexpr Panel kSpare = Panel::Spare;

// Rows must be in FieldId order, which tableIsConsistent enforces. A minimum above 0 makes a field
// required: NUM needs 7 bytes, RPHONE 7, RADDR 5 and RNAME 1. DATE has no record slot (offset and
// capacity 0); its 8 to 30 byte limits are only checked by takeDate.
constexpr std::array<FieldDef, kFieldCount> kFields = {{
    text(FieldId::EMSKIND, u"类别", u"快递类别", 0, 15, ORVANE_SLOT(EMSKIND)),
    number(FieldId::ITEM, FieldKind::Integer, u"件", 0, offsetof(ShipmentRecord, ITEM), Panel::Main, 6),
    number(FieldId::WEIGHT, FieldKind::Decimal, u"重量", 3, offsetof(ShipmentRecord, WEIGHT), Panel::Main, 12),
    text(FieldId::ADDRFROM, u"出发地", u"出发地", 0, 62, ORVANE_SLOT(ADDRFROM)),
    number(FieldId::AMOUNT, FieldKind::Decimal, u"费用", 2, offsetof(ShipmentRecord, AMOUNT), Panel::Main, 12),
    text(FieldId::DES, u"目的地", u"目的地", 0, 62, ORVANE_SLOT(DES)),
    text(FieldId::NUM, u"运单号", u"运单号", 7, 30, ORVANE_SLOT(NUM)),
    FieldDef{FieldId::DATE, u"日期", kDateLabel, FieldKind::Date, 8, 30, false, Panel::Main, 10, 0, false, 0, 0},
    text(FieldId::RNAME, u"姓名", u"收件人", 1, 62, ORVANE_SLOT(RNAME), Panel::Main, true),
    text(FieldId::RPOST, u"邮编", u"收件邮编", 0, 15, ORVANE_SLOT(RPOST)),
    text(FieldId::RIDCARD, u"证照", u"收件证照号", 0, 30, ORVANE_SLOT(RIDCARD)),
    text(FieldId::RPHONE, u"电话", u"收件电话", 7, 62, ORVANE_SLOT(RPHONE)),
    text(FieldId::REMAIL, u"电邮", u"收件E-Mail", 0, 62, ORVANE_SLOT(REMAIL)),
    text(FieldId::RSMS, u"短信", u"收件短信", 0, 22, ORVANE_SLOT(RSMS)),
    text(FieldId::RUNIT, u"单位", u"收件单位", 0, 254, ORVANE_SLOT(RUNIT), Panel::Main, true),
    text(FieldId::RADDR, u"地址", u"收件地址", 5, 254, ORVANE_SLOT(RADDR), Panel::Main, true, true),
    text(FieldId::RCOUNTRY, u"国家", u"收件国家", 0, 126, ORVANE_SLOT(RCOUNTRY), Panel::Main, true),
    text(FieldId::RPROVINCE, u"省州", u"收件省州", 0, 62, ORVANE_SLOT(RPROVINCE), Panel::Main, true),
    text(FieldId::RCITY, u"城市", u"收件城市", 0, 126, ORVANE_SLOT(RCITY), Panel::Main, true),
    text(FieldId::SNAME, u"姓名", u"发件人", 0, 30, ORVANE_SLOT(SNAME)),
    text(FieldId::SPOST, u"邮编", u"发件邮编", 0, 15, ORVANE_SLOT(SPOST)),
    text(FieldId::SIDCARD, u"证照", u"发件证照号", 0, 30, ORVANE_SLOT(SIDCARD)),
    text(FieldId::SPHONE, u"电话", u"发件电话", 0, 62, ORVANE_SLOT(SPHONE)),
    text(FieldId::SEMAIL, u"电邮", u"发件E-Mail", 0, 62, ORVANE_SLOT(SEMAIL)),
    text(FieldId::SSMS, u"短信", u"发件短信", 0, 22, ORVANE_SLOT(SSMS)),
    text(FieldId::SUNIT, u"单位", u"发件单位", 0, 126, ORVANE_SLOT(SUNIT)),
    text(FieldId::SADDR, u"地址", u"发件地址", 0, 126, ORVANE_SLOT(SADDR), Panel::Main, false, true),
    text(FieldId::SCOUNTRY, u"国家", u"发件国家", 0, 62, ORVANE_SLOT(SCOUNTRY)),
    text(FieldId::SPROVINCE, u"省州", u"发件省州", 0, 30, ORVANE_SLOT(SPROVINCE)),
    text(FieldId::SCITY, u"城市", u"发件城市", 0, 63, ORVANE_SLOT(SCITY)),
    text(FieldId::MARK, u"标签", u"标签", 0, 15, ORVANE_SLOT(MARK)),
    text(FieldId::PAYDIR, u"结算", u"结算指示", 0, 3, ORVANE_SLOT(PAYDIR)),
    text(FieldId::DEPART, u"部门", u"部门", 0, 30, ORVANE_SLOT(DEPART)),
    text(FieldId::MEMO, u"备注", u"备注", 0, 254, ORVANE_SLOT(MEMO), Panel::Main, false, true),
    text(FieldId::GOODS, u"品名", u"物品名称", 0, 254, ORVANE_SLOT(GOODS), kGoods),
    text(FieldId::GOODSA, u"别名", u"物品别名", 0, 254, ORVANE_SLOT(GOODSA), kGoods),
    number(FieldId::GWEIGHT, FieldKind::Decimal, u"净重", 3, offsetof(ShipmentRecord, GWEIGHT), kGoods, 12),
    text(FieldId::GCODEA, u"甲码", u"物品甲码", 0, 62, ORVANE_SLOT(GCODEA), kGoods),
    text(FieldId::GCODEB, u"乙码", u"物品乙码", 0, 62, ORVANE_SLOT(GCODEB), kGoods),
    text(FieldId::GCODEC, u"丙码", u"物品丙码", 0, 62, ORVANE_SLOT(GCODEC), kGoods),
    number(FieldId::GCUSTOM, FieldKind::Decimal, u"关税", 2, offsetof(ShipmentRecord, GCUSTOM), kGoods, 12),
    number(FieldId::GCRATE, FieldKind::Decimal, u"税率", 4, offsetof(ShipmentRecord, GCRATE), kGoods, 12),
    number(FieldId::QUANTITY, FieldKind::Integer, u"数量", 0, offsetof(ShipmentRecord, QUANTITY), kGoods, 10),
    number(FieldId::GPRICE, FieldKind::Hundredths, u"单价", 2, offsetof(ShipmentRecord, GPRICE), kGoods, 12),
    text(FieldId::MONEY, u"货币", u"货币", 0, 3, ORVANE_SLOT(MONEY), kGoods),
    text(FieldId::ORIGIN, u"产地", u"原产地", 0, 3, ORVANE_SLOT(ORIGIN), kGoods),
    number(FieldId::DVALUE, FieldKind::Hundredths, u"申明价", 2, offsetof(ShipmentRecord, DVALUE), kGoods, 12),
    number(FieldId::IVALUE, FieldKind::Hundredths, u"保价", 2, offsetof(ShipmentRecord, IVALUE), kGoods, 12),
    text(FieldId::TRANSNOTE, u"托运", u"托运备注", 0, 63, ORVANE_SLOT(TRANSNOTE), kGoods),
    text(FieldId::PACK, u"包装", u"包装", 0, 15, ORVANE_SLOT(PACK), kGoods),
    text(FieldId::GUNIT, u"单位", u"物品单位", 0, 15, ORVANE_SLOT(GUNIT), kGoods),
    text(FieldId::NO, u"转单号", u"转单号", 0, 30, ORVANE_SLOT(NO), kExtension),
    text(FieldId::RNO, u"参考号", u"参考号", 0, 30, ORVANE_SLOT(RNO), kExtension),
    text(FieldId::CNO, u"报关号", u"报关号", 0, 30, ORVANE_SLOT(CNO), kExtension),
    text(FieldId::CRESERVE, u"留用串", u"留用串", 0, 30, ORVANE_SLOT(CRESERVE), kExtension),
    number(FieldId::IRESERVE, FieldKind::Integer, u"留用数", 0, offsetof(ShipmentRecord, IRESERVE), kExtension, 11),
    text(FieldId::BY1, u"备用一", u"备用一", 0, 62, ORVANE_SLOT(BY1), kSpare),
    text(FieldId::BY2, u"备用二", u"备用二", 0, 62, ORVANE_SLOT(BY2), kSpare),
    text(FieldId::BY3, u"备用三", u"备用三", 0, 62, ORVANE_SLOT(BY3), kSpare),
    text(FieldId::BY4, u"备用四", u"备用四", 0, 62, ORVANE_SLOT(BY4), kSpare),
    text(FieldId::BY5, u"备用五", u"备用五", 0, 254, ORVANE_SLOT(BY5), kSpare),
}};

#undef ORVANE_SLOT

// Runs at compile time. A row out of enum order breaks the build, and so does a text maximum with
// no byte left for the terminator; EMSKIND, for example, accepts 15 bytes and so needs a slot of
// at least 16.
constexpr bool tableIsConsistent() {
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    const FieldDef& f = kFields[i];
    if (indexOf(f.id) != i) return false;  // rows in enum order: fieldDef() indexes directly
    // The longest accepted text must leave room for the terminator.
    if (f.kind == FieldKind::Text && f.maxBytes + 1 > f.capacity) return false;
  }
  return true;
}
static_assert(tableIsConsistent());

// The order in which save checks text fields, so the first failing field in this order is the
// error shown. EMSKIND is left out and number boxes never appear.
constexpr std::array<FieldId, 48> kSaveOrder = {
    FieldId::NUM,    FieldId::ADDRFROM, FieldId::DEPART,    FieldId::DES,       FieldId::GOODS,  FieldId::MARK,
    FieldId::MEMO,   FieldId::MONEY,    FieldId::ORIGIN,    FieldId::PACK,      FieldId::TRANSNOTE,
    FieldId::PAYDIR, FieldId::RADDR,    FieldId::RCITY,     FieldId::RCOUNTRY,  FieldId::RNAME,  FieldId::REMAIL,
    FieldId::RPHONE, FieldId::RPOST,    FieldId::RPROVINCE, FieldId::RSMS,      FieldId::RUNIT,  FieldId::RIDCARD,
    FieldId::SADDR,  FieldId::SCITY,    FieldId::SCOUNTRY,  FieldId::SNAME,     FieldId::SEMAIL, FieldId::SPHONE,
    FieldId::SPOST,  FieldId::SPROVINCE, FieldId::SSMS,     FieldId::SUNIT,     FieldId::SIDCARD, FieldId::NO,
    FieldId::RNO,    FieldId::CNO,      FieldId::CRESERVE,  FieldId::BY1,       FieldId::BY2,    FieldId::BY3,
    FieldId::BY4,    FieldId::BY5,      FieldId::GOODSA,    FieldId::GCODEA,    FieldId::GCODEB, FieldId::GCODEC,
    FieldId::GUNIT,
};

// Every text field but EMSKIND (checked before the waybill number is drawn) is in the save
// order exactly once.
constexpr bool saveOrderIsComplete() {
  // Counts how often each field appears; a number field, a repeated text field or a missing one
  // fails the build.
  std::array<int, kFieldCount> seen{};
  for (FieldId id : kSaveOrder) {
    if (kFields[indexOf(id)].kind != FieldKind::Text) return false;
    ++seen[indexOf(id)];
  }
  for (const FieldDef& f : kFields) {
    const int expected = (f.kind == FieldKind::Text && f.id != FieldId::EMSKIND) ? 1 : 0;
    if (seen[indexOf(f.id)] != expected) return false;
  }
  return true;
}
static_assert(saveOrderIsComplete());

// The Unicode white-space set: tab to carriage return, space, NEL, no-break space, ogham space
// mark, the en quad to hair space block, the line and paragraph separators, narrow no-break space,
// medium mathematical space, ideographic space and the byte order mark.
bool isWideSpace(char16_t u) {
  return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 ||
         (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F ||
         u == 0x3000 || u == 0xFEFF;
}

// Widens each byte to one UTF-16 unit, so it is only used on the ASCII text the number formatters
// give.
std::u16string ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// The number at the start of a typed text ("12.5kg" -> "12.5"); empty or non-numeric text
// is "0", as such a box always counted.
std::string numberText(std::u16string_view value) {
  // Spaces are trimmed and the text is made ASCII before the leading number is taken, so padded or
  // full-width input still yields its number.
  const std::string plain = util::asciiForParsing(trimmed(value));
  std::string_view number = util::leadingNumberText(plain);
  return number.empty() ? std::string("0") : std::string(number);
}

}  // namespace

std::span<const FieldDef> fieldTable() { return kFields; }
const FieldDef& fieldDef(FieldId id) { return kFields[indexOf(id)]; }
std::span<const FieldId> saveOrder() { return kSaveOrder; }

// For the label 重量 this gives "[重量]数值超出范围。".
std::u16string outOfRangeMessage(std::u16string_view label) {
  return u"[" + std::u16string(label) + u"]数值超出范围。";
}

// Returns a view into the same text; text made only of spaces gives an empty view.
std::u16string_view trimmed(std::u16string_view s) {
  while (!s.empty() && isWideSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isWideSpace(s.back())) s.remove_suffix(1);
  return s;
}

// On success `gbk` holds the converted bytes for storeText. On failure the error carries the field
// id so the view can focus the box.
std::optional<InputError> takeText(const FieldDef& def, std::u16string_view value, std::string& gbk) {
  util::FieldTextResult r = util::takeFieldText(value, gbk, def.minBytes, def.maxBytes, def.messageLabel,
                                                def.keepReferences);
  if (r.ok()) return std::nullopt;
  return InputError{r.message(), std::u16string(kDataErrorCaption), def.id};
}

// Writes at the row's byte offset inside the record, bounded by its capacity. Only text rows carry
// a slot.
void storeText(ShipmentRecord& record, const FieldDef& def, std::string_view gbk) {
  util::copyGbkField(reinterpret_cast<char*>(&record) + def.offset, def.capacity, gbk);
}

std::string_view recordText(const ShipmentRecord& record, const FieldDef& def) {
  return util::fieldText(reinterpret_cast<const char*>(&record) + def.offset, def.capacity);
}

// Both bounds are exclusive and apply before truncation. 2147483647.9 passes and becomes
// 2147483647, and -2147483648.9 passes and becomes -2147483648. Anything outside gets the
// out-of-range message. Because empty text counts as "0", a blank count box reads as 0 instead of
// failing.
std::optional<InputError> readInteger(const FieldDef& def, std::u16string_view value, std::int32_t& out) {
  std::optional<double> v = util::parseDecimal(numberText(value));
  if (!v || *v >= 2147483648.0 || *v <= -2147483649.0) {
    return InputError{outOfRangeMessage(def.messageLabel), std::u16string(kDataErrorCaption), def.id};
  }
  out = static_cast<std::int32_t>(*v);  // truncated, as "3.5" in a count box means 3
  return std::nullopt;
}

// Accepts values up to kMaxDecimal in either direction, both ends included, and keeps the full
// double. Rounding to the row's decimals is left to showDecimal.
std::optional<InputError> readDecimal(const FieldDef& def, std::u16string_view value, double& out) {
  std::optional<double> v = util::parseDecimal(numberText(value));
  if (!v || *v > kMaxDecimal || *v < -kMaxDecimal) {
    return InputError{outOfRangeMessage(def.messageLabel), std::u16string(kDataErrorCaption), def.id};
  }
  out = *v;
  return std::nullopt;
}

// hundredthsFromText does both the scaling and the range check; it gives no value when the amount
// cannot fit in 32 bits as hundredths.
std::optional<InputError> readHundredths(const FieldDef& def, std::u16string_view value, std::int32_t& out) {
  std::optional<std::int32_t> v = util::hundredthsFromText(numberText(value));
  if (!v) return InputError{outOfRangeMessage(def.messageLabel), std::u16string(kDataErrorCaption), def.id};
  out = *v;
  return std::nullopt;
}

std::u16string showInteger(std::int64_t value) { return ascii(util::formatInteger(value)); }
std::u16string showDecimal(double value, int decimals) { return ascii(util::formatFixed(value, decimals)); }
std::u16string showHundredths(std::int64_t units) { return ascii(util::formatHundredths(units)); }

// ---- Dates ------------------------------------------------------------------------------

std::optional<LocalDate> parseDate(std::u16string_view text) {
  // The parts start at 0, so a text with fewer than three numbers ends with month or day 0 and is
  // rejected.
  std::int64_t parts[3] = {0, 0, 0};
  std::size_t part = 0;
  std::size_t i = 0;
  // Any non-digit, such as '.', '-' or 年, separates the numbers; digits after the third number are
  // ignored.
  while (part < 3 && i < text.size()) {
    if (text[i] < u'0' || text[i] > u'9') {
      ++i;
      continue;
    }
    std::int64_t n = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
      // Capping keeps the value below seven digits, which still fails every range check, so a long
      // digit run cannot overflow.
      if (n < 100000) n = n * 10 + (text[i] - u'0');  // more digits cannot make a valid date
    }
    parts[part++] = n;
  }
  if (parts[0] < 1900 || parts[0] > 9999 || parts[1] < 1 || parts[1] > 12 || parts[2] < 1 || parts[2] > 31) {
    return std::nullopt;
  }
  using namespace std::chrono;
  const year_month_day ymd{year{static_cast<int>(parts[0])}, month{static_cast<unsigned>(parts[1])},
                           day{static_cast<unsigned>(parts[2])}};
  // The range test above allows day 31 in any month; ok() rejects days past the month's end and 29
  // February outside leap years.
  if (!ymd.ok()) return std::nullopt;
  return LocalDate{static_cast<int>(parts[0]), static_cast<int>(parts[1]), static_cast<int>(parts[2])};
}

// The byte-length check (8 to 30) comes first, so a text that is too short gets the length message
// before the date message. The GBK bytes are thrown away.
std::optional<InputError> takeDate(std::u16string_view value, LocalDate& out) {
  const FieldDef& def = fieldDef(FieldId::DATE);
  std::string gbk;
  if (auto e = takeText(def, value, gbk)) return e;
  std::optional<LocalDate> date = parseDate(trimmed(value));
  if (!date) return InputError{std::u16string(kInvalidDateText), std::u16string(kDataErrorCaption), FieldId::DATE};
  out = *date;
  return std::nullopt;
}

namespace {
// Pads a single digit with one leading zero, so month 3 becomes "03".
std::u16string twoDigits(int n) {
  std::u16string s = showInteger(n);
  return s.size() < 2 ? u"0" + s : s;
}
}  // namespace

// The year is not padded and month and day are padded to two digits; cycleDate relies on this
// exact form when it compares.
std::u16string formatDate(const LocalDate& date) {
  return showInteger(date.year) + u"." + twoDigits(date.month) + u"." + twoDigits(date.day);
}

std::u16string formatStoredDate(int year, int month, int day) {
  return showInteger(year) + u"." + twoDigits(month) + u"." + twoDigits(day);
}

// Counting through sys_days carries over month and year ends; a negative `days` counts back.
LocalDate addDays(const LocalDate& date, int days) {
  using namespace std::chrono;
  const year_month_day ymd{year{date.year}, month{static_cast<unsigned>(date.month)},
                           day{static_cast<unsigned>(date.day)}};
  const year_month_day next{sys_days{ymd} + std::chrono::days{days}};
  return LocalDate{int{next.year()}, static_cast<int>(unsigned{next.month()}), static_cast<int>(unsigned{next.day()})};
}

// Steps today, tomorrow, the day after, then back to today. The trimmed box text must match
// formatDate exactly, so a date typed another way (an unpadded month, say) or any other day resets
// to today.
std::u16string cycleDate(std::u16string_view shown, const LocalDate& today) {
  const std::u16string_view current = trimmed(shown);
  if (current == formatDate(today)) return formatDate(addDays(today, 1));
  if (current == formatDate(addDays(today, 1))) return formatDate(addDays(today, 2));
  return formatDate(today);
}

}  // namespace orvane::entry
