#pragma once
// Money and weight conversions between the decimals people type (or the server sends) and
// the integers that records and statements carry: money in hundredths, weights in grams.
//
// The stored-money rule: y = x × 100; y + 0.1 when y >= 0.01, else y - 0.1; then
// truncated toward zero (so 12.345 -> 1234, 2.999 -> 300, -1.5 -> -150). Kilograms become
// grams by the same rule with × 1000. A freight answer f becomes trunc((f + 0.001) × 100).
//
// Every conversion is carried out on the decimal digits, not on a binary double, so the
// result does not depend on binary noise: 0.009 gives 0.9 + 0.1 = 1.0 -> 1 every time,
// where double arithmetic would give 0.9999999999999999 -> 0 for this value but not for
// others of the same shape. A double argument is first written as the shortest decimal
// that reads back as the same double (what people typed, for a value that was typed),
// then converted the same way.
//
// The integers land in int32 record fields and in "%d" on the wire. Values are computed in
// 64 bits and refused (nullopt) when the result falls outside the int32 range, instead of
// being wrapped or clamped into a wrong amount. Malformed text and infinities/NaN are
// refused too.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::util {

// Results outside [kMinStoredUnits, kMaxStoredUnits] are refused.
inline constexpr std::int64_t kMaxStoredUnits = 2147483647;
inline constexpr std::int64_t kMinStoredUnits = -2147483647 - 1;

// Hundredths of a decimal amount by the stored-money rule. Text: the whole text (ASCII
// white space around it allowed) must be a decimal number, exponent allowed ("1.5e2").
// Empty text is refused; a form that treats an empty box as 0 says so itself.
std::optional<std::int32_t> hundredthsFromText(std::string_view text);
std::optional<std::int32_t> hundredthsFromText(std::u16string_view text);
std::optional<std::int32_t> hundredthsFromValue(double value);

// Grams from kilograms by the same rule with × 1000 (1.2345 -> 1234, 0.0009 -> 1).
std::optional<std::int32_t> gramsFromKilogramsText(std::string_view text);
std::optional<std::int32_t> gramsFromKilogramsText(std::u16string_view text);
std::optional<std::int32_t> gramsFromKilograms(double kilograms);

// Hundredths of a freight charge the server answered: trunc((f + 0.001) × 100), so
// 12.999 -> 1300 and 12.345 -> 1234.
std::optional<std::int32_t> freightHundredthsFromText(std::string_view text);
std::optional<std::int32_t> freightHundredths(double freight);

// Back to decimals for records that keep doubles (AMOUNT, WEIGHT): the double nearest to
// units ÷ 100 or grams ÷ 1000.
double amountFromHundredths(std::int64_t hundredths);
double kilogramsFromGrams(std::int64_t grams);

// Exact text for display and statements: 1234 -> "12.34", -5 -> "-0.05" ("%.2f" of the
// amount); 1234 g -> "1.234" ("%.3f" of the kilograms).
std::string formatHundredths(std::int64_t hundredths);
std::string formatGramsAsKilograms(std::int64_t grams);

// price × quantity in hundredths (the declared value of a consignment with none given),
// refused when the product leaves the int32 range.
std::optional<std::int32_t> multiplyHundredths(std::int32_t hundredths, std::int32_t quantity);

}  // namespace orvane::util
