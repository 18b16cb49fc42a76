#pragma once
// The per-row rules the spreadsheet and CSV importers share: a CSV value's field check, the
// date rule, numbers a spreadsheet program wrote in scientific notation, the goods split, the
// numbers derived from a row's texts and the destination lookup. Pure functions on GBK texts
// and records: no tables, no files, no clock (today is passed in). Nothing throws.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "entry/fields.h"
#include "import/import_fields.h"
#include "server/base_data.h"
#include "store/records.h"

namespace orvane::import {

// The three client options the importers read. All off by default.
struct ImportOptions {
  bool formDestinationDefault = false;  // an empty 目的地 takes the entry form's destination
  bool destinationRequired = false;     // a row without a destination is refused
  bool uniqueReference = false;         // a 参考号 already stored (or earlier in the file) refuses the row
};

// ---- CSV field check ------------------------------------------------------------------------

struct FieldCheckResult {
  bool present = false;   // false: no value (an empty value is simply absent)
  bool valid = false;     // present and passed; `value` is what the target field receives
  std::string value;      // GBK; upper-cased for sub-kind 5, rounded for decimals
  std::u16string failure; // why an invalid value failed: "[%s]..." with the field's name
};
// Checks one CSV value (already cleaned and converted to GBK) against the field's check.
// `nameGbk` is the field's header name, used in the failure texts. A date of sub-kind 1 that
// cannot be read becomes `now` formatted "%Y-%m-%d %H:%M:%S".
FieldCheckResult checkCsvValue(ImportFieldId field, std::string_view nameGbk, std::string_view value,
                               std::string_view now);
// The same against any check: checkCsvValue applies the field's entry of the import field
// table, which uses only some of the sub-kinds.
FieldCheckResult checkValue(const FieldCheck& check, std::string_view nameGbk, std::string_view value,
                            std::string_view now);

// ---- Texts ----------------------------------------------------------------------------------

// The cleaning of a header or data cell: markup removed, entities decoded, runs of white space
// collapsed to one space, both ends trimmed (util::cleanHtmlText on GBK).
std::string cleanCell(std::string_view gbk);

// The 业务日期 rule: three numbers separated by non-digits (year, month, day); a two-digit year
// gets 2000 added; month 1-12, day 1-31 and a real calendar date ("2017.02.30" is none); the
// date must lie 1 to 30 days before `today` and within today's year or the year before.
// nullopt otherwise (DATE then stays today).
std::optional<entry::LocalDate> importDate(std::string_view text, const entry::LocalDate& today);

// A number longer than 5 bytes that a spreadsheet program wrote in scientific notation (an
// optional minus, one digit, a point, digits, "E+" in either case, an exponent above 9 of
// digits only) written out: "1.23456E+11" -> "123456000000". Any other text comes back as it is.
std::string expandScientific(std::string_view text);

// A GBK text cut to at most `maxBytes` bytes, never inside a double-byte character.
std::string cutGbk(std::string_view text, std::size_t maxBytes);

// ---- Goods ----------------------------------------------------------------------------------

// The goods texts of one row (GBK, whole values).
struct GoodsTexts {
  std::string goods, quantity, unitPrice, alias, codeA, codeB, codeC, duty, dutyRate, unit, netWeight;
};

struct GoodsSplit {
  std::vector<store::GoodsLine> lines;  // parent 0: the store sets it
  std::int64_t quantityTotal = 0;
  double amountTotal = 0;               // Σ quantity × unit price
  std::string quantityList;             // "%d" then ",%d" while within 54 bytes
};
// The comma split of both importers: when the quantity text holds a comma, every goods text is
// split at commas into parallel lists; two or more entries give one goods line each (missing
// entries empty or 0, negative numbers 0, texts cut to their fields). One entry gives nothing.
GoodsSplit splitGoods(const GoodsTexts& texts);

// Applies a split's totals to the record it belongs to: QUANTITY the quantity total, GPRICE
// the amount total ÷ quantity total × 100 (stored-money rounding), TRANSNOTE the list. A
// quantity total of 0 (or less) changes nothing: it never divides.
void applyGoodsTotals(store::ShipmentRecord& record, const GoodsSplit& split);

// ---- Derived numbers ------------------------------------------------------------------------

// A decimal text as the importers read numbers: leading characters before the first digit,
// sign or point skipped, then the number; 0 when there is none.
double importNumber(std::string_view text);
// Hundredths of an amount text by the stored-money rule; negative, unreadable or out of range
// -> 0.
std::int32_t importHundredths(std::string_view text);

// ITEMTYPE from 类型: CSV: 0 when it contains "doc" (any case) or "文件", else 1.
std::uint8_t csvItemType(std::string_view text);
// Spreadsheet (upper-cased, whole text): "文件" or "DOC" 0, "防水袋" 2, else 1.
std::uint8_t sheetItemType(std::string_view text);
// PAYWAY from 付款方式 in CSV: 2 for "cc", "cod" (any case) or "到付" inside, 1 for "现付", else 0.
std::uint8_t csvPayWay(std::string_view text);
// Spreadsheet, whole text: "月结" -> 0/"PP", "现付" -> 1/"PP", "到付" -> 2/"CC"; false for other
// text (both fields unchanged).
bool sheetPayWay(std::string_view text, std::uint8_t& payWay, std::string& payDir);

// ---- Destination ----------------------------------------------------------------------------

// The destination lookup of both importers: `destination` (or `country` when it is empty) as a
// destination name; else the country, then the destination text, in the country name table
// (default "CN"); a country found gives the destination with that code. Sets DES and
// LANGUAGE; when nothing is found DES keeps the text and LANGUAGE is 0. When DES is still empty
// it takes `formDestination` with options.formDestinationDefault. HILITE becomes 1 when DES
// stays empty.
void resolveDestination(store::ShipmentRecord& record, std::string_view destination, std::string_view country,
                        const server::BaseData& data, const ImportOptions& options,
                        std::string_view formDestination);

// The destination a receiver country text names: a destination by one of its names or its
// code, else the country of the country name table and the one destination standing for it.
// nullptr when neither finds one.
const server::Destination* destinationForCountry(const server::BaseData& data, std::string_view country);

}  // namespace orvane::import
