/*
 * Locale-free number text. Each parser first measures a number with decimalLength or
 * integerLength. The parse* functions then require that number to cover the whole trimmed text,
 * while the leading* functions take only the run at the front. The measured span then goes to
 * convertDecimal (from_chars, with underflow and overflow told apart) or to convertIntegerText.
 * Formatting uses to_chars into stack buffers, except formatScaled, which places the decimal point
 * into the integer's digits itself. The UTF-16 overloads reuse the narrow parsers through
 * asciiForParsing.
 */
#include "util/numbers.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace orvane::util {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The white space of C's isspace in the "C" locale.
bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view skipLeadingBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  return text;
}

// True when the decimal number `number` (already checked by decimalLength) is below 1 in
// magnitude: its first significant digit lies after the decimal point once the exponent is
// applied. Decides whether an out-of-range report from from_chars was an underflow.
bool magnitudeBelowOne(std::string_view number) {
  std::size_t i = 0;
  if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
  std::int64_t position = 0;  // digits before the point, counting from the first significant one
  bool significant = false;
  bool afterPoint = false;
  for (; i < number.size(); ++i) {
    char c = number[i];
    if (c == '.') {
      afterPoint = true;
      continue;
    }
    if (!isDigit(c)) break;
    if (!significant && c != '0') significant = true;
    if (!afterPoint) {
      // Example: for "0.05" the zero after the point lowers position to -1, and counting stops at
      // the 5; for "12.3" position rises to 2 and the fraction is ignored.
      if (significant) ++position;
    } else if (!significant) {
      --position;
    }
  }
  if (!significant) return true;
  std::int64_t exponent = 0;
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) negative = number[i++] == '-';
    for (; i < number.size() && isDigit(number[i]); ++i) {
      // The exponent stops growing after nine digits, so a long exponent cannot overflow; only its
      // size relative to position matters.
      if (exponent < 100000000) exponent = exponent * 10 + (number[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  // Position plus exponent is the number of integer digits after scaling: "1e-400" gives 1 - 400 =
  // -399, an underflow, and "1e400" gives 401, an overflow.
  return position + exponent <= 0;
}

// Converts a number that decimalLength accepted in full.
std::optional<double> convertDecimal(std::string_view number) {
  bool negative = false;
  std::string_view body = number;
  // The sign is peeled off because from_chars refuses a leading '+'; negating at the end also
  // keeps "-0" as -0.0.
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  double value = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value,
                                   std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Underflow is read as 0 (still negated below for a minus sign); overflow is refused.
    if (!magnitudeBelowOne(number)) return std::nullopt;
    value = 0;
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  if (!std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

std::optional<std::int64_t> convertInteger(std::string_view digits, bool negative) {
  // Accumulate as a negative number so that the int64 minimum is reachable.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (char c : digits) {
    int d = c - '0';
    // Checks that value * 10 - d stays at or above the int64 minimum; the division truncates
    // toward zero, which gives the tight bound for negatives. At value -922337203685477580, d = 8
    // passes and reaches the minimum, while d = 9 is refused.
    if (value < (kMin + d) / 10) return std::nullopt;
    value = value * 10 - d;
  }
  if (negative) return value;
  // The minimum has no positive counterpart, so "9223372036854775808" is refused while
  // "-9223372036854775808" is accepted.
  if (value == kMin) return std::nullopt;
  return -value;
}

// Length of "[sign]digits" at the start of `text`, 0 without digits.
std::size_t integerLength(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digitsStart = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  return i == digitsStart ? 0 : i;
}

std::optional<std::int64_t> convertIntegerText(std::string_view number) {
  bool negative = false;
  // `number` must be non-empty, as integerLength guarantees for both callers, because front() is
  // read without a check.
  if (number.front() == '+' || number.front() == '-') {
    negative = number.front() == '-';
    number.remove_prefix(1);
  }
  return convertInteger(number, negative);
}

}  // namespace

void appendFixed(std::string& out, double value, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > kMaxFormatDecimals) decimals = kMaxFormatDecimals;
  // The largest double has 309 integer digits; sign, point and decimals come on top.
  std::array<char, 320 + kMaxFormatDecimals> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                 std::chars_format::fixed, decimals);
  if (ec != std::errc()) return;  // cannot happen with this buffer size
  out.append(buffer.data(), end);
}

std::string formatFixed(double value, int decimals) {
  std::string out;
  appendFixed(out, value, decimals);
  return out;
}

void appendInteger(std::string& out, std::int64_t value) {
  std::array<char, 24> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  if (ec != std::errc()) return;
  out.append(buffer.data(), end);
}

std::string formatInteger(std::int64_t value) {
  std::string out;
  appendInteger(out, value);
  return out;
}

std::string formatScaled(std::int64_t units, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 18) decimals = 18;
  // Magnitude as unsigned so that the int64 minimum has one too.
  std::uint64_t magnitude = units < 0 ? 0 - static_cast<std::uint64_t>(units)
                                      : static_cast<std::uint64_t>(units);
  std::array<char, 24> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude);
  if (ec != std::errc()) return {};
  std::string digits(buffer.data(), end);
  auto places = static_cast<std::size_t>(decimals);
  // Short magnitudes are zero-padded so that one digit stays before the point: (-5, 2) turns "5"
  // into "005", giving "-0.05".
  if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
  std::string out;
  if (units < 0) out.push_back('-');
  // The leading digits are the integer part and the last `places` the fraction: "1234" with 3
  // places splits into "1" and "234"; with 0 places no point is written.
  out.append(digits, 0, digits.size() - places);
  if (places > 0) {
    out.push_back('.');
    out.append(digits, digits.size() - places, places);
  }
  return out;
}

std::size_t decimalLength(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t mantissaDigits = 0;
  while (i < text.size() && isDigit(text[i])) {
    ++i;
    ++mantissaDigits;
  }
  if (i < text.size() && text[i] == '.') {
    std::size_t afterPoint = i + 1;
    std::size_t fractionDigits = 0;
    while (afterPoint < text.size() && isDigit(text[afterPoint])) {
      ++afterPoint;
      ++fractionDigits;
    }
    // The point belongs to the number only with a digit on at least one side: "5." and ".5" both
    // measure 2, while a bare "." leaves nothing.
    if (mantissaDigits + fractionDigits > 0) {
      i = afterPoint;
      mantissaDigits += fractionDigits;
    }
  }
  if (mantissaDigits == 0) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    std::size_t exponentStart = j;
    while (j < text.size() && isDigit(text[j])) ++j;
    // An exponent letter without digits stays outside the number: "12e" and "12e+" both measure 2.
    if (j > exponentStart) i = j;
  }
  return i;
}

std::string_view leadingNumberText(std::string_view text) {
  text = skipLeadingBlanks(text);
  return text.substr(0, decimalLength(text));
}

std::optional<double> parseDecimal(std::string_view text) {
  text = trimBlanks(text);
  // The measured number must reach the trimmed end, so "12.5kg" and "1,5" are refused here, though
  // leadingDecimal reads 12.5 and 1 from them.
  if (text.empty() || decimalLength(text) != text.size()) return std::nullopt;
  return convertDecimal(text);
}

std::optional<double> leadingDecimal(std::string_view text) {
  std::string_view number = leadingNumberText(text);
  if (number.empty()) return std::nullopt;
  return convertDecimal(number);
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
  text = trimBlanks(text);
  if (text.empty() || integerLength(text) != text.size()) return std::nullopt;
  return convertIntegerText(text);
}

std::optional<std::int64_t> leadingInteger(std::string_view text) {
  text = skipLeadingBlanks(text);
  std::size_t length = integerLength(text);
  if (length == 0) return std::nullopt;
  return convertIntegerText(text.substr(0, length));
}

std::string asciiForParsing(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  // 0x7F (DEL) is neither blank, sign, digit, point nor exponent letter.
  for (char16_t unit : text) out.push_back(unit < 0x80 ? static_cast<char>(unit) : '\x7f');
  return out;
}

std::optional<double> parseDecimal(std::u16string_view text) {
  // The temporary ASCII copy lives to the end of the full expression, so the view stays valid
  // through the whole parse.
  return parseDecimal(std::string_view(asciiForParsing(text)));
}

std::optional<double> leadingDecimal(std::u16string_view text) {
  return leadingDecimal(std::string_view(asciiForParsing(text)));
}

std::optional<std::int64_t> parseInteger(std::u16string_view text) {
  return parseInteger(std::string_view(asciiForParsing(text)));
}

std::optional<std::int64_t> leadingInteger(std::u16string_view text) {
  return leadingInteger(std::string_view(asciiForParsing(text)));
}

}  // namespace orvane::util
