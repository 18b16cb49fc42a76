#pragma once
// Numbers as text for everything that leaves the program or comes back from disk or the
// wire: records, files, statements, JSON. Nothing here looks at the user's locale, so a
// workstation set to a comma-decimal language still writes "12.50" and reads "12.50".
//
// Formatting gives the same characters as the C library's "%.Nf" and "%d" in the "C"
// locale; parsing accepts plain decimal numbers only (no hexadecimal, no "inf"/"nan",
// which must never reach a record or a statement).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::util {

// Decimals accepted by the fixed formatters; larger requests are reduced to this.
inline constexpr int kMaxFormatDecimals = 20;

// "%.Nf" of `value` with N = `decimals` (0..kMaxFormatDecimals; negative counts as 0),
// rounded from the exact binary value exactly as printf rounds. Infinities and NaN come
// out as "inf", "-inf", "nan" like printf; callers keep them out of records.
std::string formatFixed(double value, int decimals);
void appendFixed(std::string& out, double value, int decimals);

// "%d" / "%lld".
std::string formatInteger(std::int64_t value);
void appendInteger(std::string& out, std::int64_t value);

// The integer `units` divided by 10^`decimals`, written exactly with `decimals` places:
// (1234, 2) -> "12.34", (-5, 2) -> "-0.05", (1234, 3) -> "1.234". `decimals` 0..18.
// Used for amounts kept in hundredths and weights kept in grams, so the text never
// depends on how the quotient would round as a double.
std::string formatScaled(std::int64_t units, int decimals);

// Length of the decimal number at the very start of `text`: an optional sign, digits with
// an optional '.' and fraction (at least one digit in all), then an optional exponent
// ('e' or 'E', optional sign, digits). 0 when `text` does not start with such a number.
// No white space is skipped.
std::size_t decimalLength(std::string_view text);

// The decimal number that starts `text` after leading ASCII white space (as C's atof
// would find it), as a view into `text`; empty when there is none.
std::string_view leadingNumberText(std::string_view text);

// The whole text (ASCII white space around it allowed) as a finite double; nullopt for
// empty text, trailing characters, or a magnitude beyond the double range. A value too
// small for a double reads as 0.
std::optional<double> parseDecimal(std::string_view text);
std::optional<double> parseDecimal(std::u16string_view text);

// The number at the start of `text` after leading white space, ignoring what follows
// ("12.5kg" -> 12.5), like atof but without its locale; nullopt when there is none or it
// is beyond the double range. Callers that want atof's 0 write `.value_or(0.0)`.
std::optional<double> leadingDecimal(std::string_view text);
std::optional<double> leadingDecimal(std::u16string_view text);

// The whole text (ASCII white space around it allowed) as an integer: optional sign and
// decimal digits. nullopt when malformed or outside the int64 range.
std::optional<std::int64_t> parseInteger(std::string_view text);
std::optional<std::int64_t> parseInteger(std::u16string_view text);

// The integer at the start of `text` after leading white space, ignoring what follows
// ("12abc" -> 12), like atoi; nullopt when there are no digits or the value is outside
// the int64 range.
std::optional<std::int64_t> leadingInteger(std::string_view text);
std::optional<std::int64_t> leadingInteger(std::u16string_view text);

// ASCII copy of a UTF-16 text for the parsers above: every unit above 0x7F becomes a
// byte that no number contains, so a parse stops there instead of misreading it.
std::string asciiForParsing(std::u16string_view text);

}  // namespace orvane::util
