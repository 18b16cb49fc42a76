#pragma once
// The fields of the consignment entry form, described once. The table below (in tab order)
// drives every place that walks the fields: the length checks and their messages, loading a
// record into the form, the order in which saving checks and stores the texts, the whole-form
// copy and paste, and the typing limit of each box. A field added here is therefore checked,
// loaded, stored and copied without touching any of those places.
//
// The form keeps every value as the text its box shows (UTF-16); numbers are read from that
// text only when a record is built. Texts reach the record as GBK: fields marked
// keepReferences hold characters GBK lacks as "&#N;" references (receiver fields, whose names
// and addresses may be in any script); all others fold accented Latin letters to plain ones
// first, then convert.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "store/records.h"
#include "util/encoding.h"

namespace orvane::entry {

// In tab order; the field table lists them in this order.
enum class FieldId : std::uint8_t {
  EMSKIND, ITEM, WEIGHT, ADDRFROM, AMOUNT, DES, NUM, DATE,
  RNAME, RPOST, RIDCARD, RPHONE, REMAIL, RSMS, RUNIT, RADDR, RCOUNTRY, RPROVINCE, RCITY,
  SNAME, SPOST, SIDCARD, SPHONE, SEMAIL, SSMS, SUNIT, SADDR, SCOUNTRY, SPROVINCE, SCITY,
  MARK, PAYDIR, DEPART, MEMO,
  GOODS, GOODSA, GWEIGHT, GCODEA, GCODEB, GCODEC, GCUSTOM, GCRATE, QUANTITY, GPRICE, MONEY,
  ORIGIN, DVALUE, IVALUE, TRANSNOTE, PACK, GUNIT,
  NO, RNO, CNO, CRESERVE, IRESERVE,
  BY1, BY2, BY3, BY4, BY5,
};
inline constexpr std::size_t kFieldCount = static_cast<std::size_t>(FieldId::BY5) + 1;

constexpr std::size_t indexOf(FieldId id) { return static_cast<std::size_t>(id); }

enum class FieldKind : std::uint8_t {
  Text,        // GBK text field of the record
  Date,        // typed year, month, day; stored in DATE_YEAR/MONTH/DAY
  Integer,     // int32
  Decimal,     // double
  Hundredths,  // typed as a decimal, stored as int32 hundredths
};

// Where a box sits: the main block and the goods block are always visible (and are what a
// whole-form copy takes); the extension and spare panels replace the goods block on demand.
enum class Panel : std::uint8_t { Main, Goods, Extension, Spare };

struct FieldDef {
  FieldId id;
  std::u16string_view label;         // label on the form
  std::u16string_view messageLabel;  // name used in messages: "[%s]不得短于 %d 字符。"
  FieldKind kind;
  int minBytes;         // text and date: least GBK bytes accepted on saving
  int maxBytes;         // text and date: most GBK bytes accepted on saving
  bool keepReferences;  // characters GBK lacks become "&#N;" instead of being folded
  Panel panel;
  int maxChars;   // characters the box accepts while typing (0: no limit)
  int decimals;   // decimals shown for Decimal and Hundredths fields
  bool multiLine;
  std::uint16_t offset;    // place in ShipmentRecord (unused for Date)
  std::uint16_t capacity;  // bytes of the text field (terminator included)
};

std::span<const FieldDef> fieldTable();
const FieldDef& fieldDef(FieldId id);

// The text fields in the order saving checks and stores them; the first that fails is the
// one reported.
std::span<const FieldId> saveOrder();

// ---- Values -----------------------------------------------------------------------------

// What the form shows: one text per field plus the picks and the mark box.
struct FormValues {
  std::array<std::u16string, kFieldCount> text;
  int itemType = 1;  // index into the item-type names
  int language = 0;  // index into the language names
  int payWay = 1;    // index into the payment names
  bool marked = false;

  std::u16string& operator[](FieldId id) { return text[indexOf(id)]; }
  const std::u16string& operator[](FieldId id) const { return text[indexOf(id)]; }
};

// ---- Colours of captions and markers -----------------------------------------------------

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};
inline constexpr Rgb kGreen{0, 128, 0};
inline constexpr Rgb kRed{255, 0, 0};
inline constexpr Rgb kDarkRed{128, 0, 0};
inline constexpr Rgb kOlive{128, 128, 0};
inline constexpr Rgb kMagenta{255, 0, 255};

// ---- Messages ---------------------------------------------------------------------------

inline constexpr std::u16string_view kDataErrorCaption = util::kDataErrorCaption;
inline constexpr std::u16string_view kInvalidDateText = u"业务日期数据不合法。";
inline constexpr std::u16string_view kDateLabel = u"业务日期";

// "[%s]数值超出范围。"
std::u16string outOfRangeMessage(std::u16string_view label);

// An input error: the text for a box captioned `caption`, and the field to focus.
struct InputError {
  std::u16string text;
  std::u16string caption = std::u16string(kDataErrorCaption);
  std::optional<FieldId> field;
  // The change is in the table and its file's pages; only writing it back to disk failed. The
  // clerk is told, but the change stands: repeating it would store a record twice.
  bool changeMade = false;
};

// ---- Checks -----------------------------------------------------------------------------

// Trims, converts and length-checks one text field by its table entry; on success `gbk`
// holds the bytes to store.
std::optional<InputError> takeText(const FieldDef& def, std::u16string_view value, std::string& gbk);

// Writes GBK bytes into the record slot of a text field (cut at a whole character).
void storeText(store::ShipmentRecord& record, const FieldDef& def, std::string_view gbk);
// The GBK bytes of a text field of a record.
std::string_view recordText(const store::ShipmentRecord& record, const FieldDef& def);

// Reading numbers typed into the form. Empty or non-numeric text reads as 0 (as the boxes
// always did); a number too large for its field is refused with outOfRangeMessage.
inline constexpr double kMaxDecimal = 21474836.47;  // the largest amount a record keeps in hundredths
std::optional<InputError> readInteger(const FieldDef& def, std::u16string_view value, std::int32_t& out);
std::optional<InputError> readDecimal(const FieldDef& def, std::u16string_view value, double& out);
std::optional<InputError> readHundredths(const FieldDef& def, std::u16string_view value, std::int32_t& out);

// What a number field shows: integers "%d", decimals with the field's decimals, hundredths
// as units ÷ 100 with two decimals.
std::u16string showInteger(std::int64_t value);
std::u16string showDecimal(double value, int decimals);
std::u16string showHundredths(std::int64_t units);

// ---- Dates ------------------------------------------------------------------------------

struct LocalDate {
  int year = 0;
  int month = 0;
  int day = 0;
  bool operator==(const LocalDate&) const = default;
};

// The three numbers of a typed date: runs of ASCII digits separated by anything else (year,
// month, day; a missing one is 0). Valid only when they form a calendar date with a year
// from 1900 to 9999.
std::optional<LocalDate> parseDate(std::u16string_view text);
// The date field's full check: 8 to 30 bytes ("业务日期"), then a valid date
// (kInvalidDateText).
std::optional<InputError> takeDate(std::u16string_view value, LocalDate& out);
// "%Y.%m.%d" as a new record shows today.
std::u16string formatDate(const LocalDate& date);
// "%d.%02d.%02d" as a loaded record shows its date.
std::u16string formatStoredDate(int year, int month, int day);
// The day `days` after `date`.
LocalDate addDays(const LocalDate& date, int days);
// The "日期" quick action: today -> tomorrow -> the day after -> today; anything else -> today.
std::u16string cycleDate(std::u16string_view shown, const LocalDate& today);

// Leading and trailing white space removed (what every check trims).
std::u16string_view trimmed(std::u16string_view text);

}  // namespace orvane::entry
