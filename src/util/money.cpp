#include "util/money.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include "util/numbers.h"

namespace orvane::util {
namespace {

// |x| × 10^scale split into what the rounding rules look at: the value in whole tenths,
// whether its hundredths digit is non-zero, and whether anything non-zero follows the
// tenths digit (the part of the value the tenths leave out).
struct Scaled {
  bool negative = false;
  std::uint64_t tenths = 0;
  int hundredthsDigit = 0;
  bool restNonZero = false;
};

// Beyond this many tenths every result is far outside the int32 range.
constexpr std::uint64_t kTenthsLimit = 1000000000000000000ULL;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimBlanks(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Reads the decimal `text` (whole, blanks around it allowed) exactly and multiplies it by
// 10^scaleDigits by moving the decimal point. nullopt for malformed text or a magnitude
// the int32 results could never hold.
std::optional<Scaled> scaleDecimal(std::string_view text, int scaleDigits) {
  text = trimBlanks(text);
  if (text.empty() || decimalLength(text) != text.size()) return std::nullopt;
  Scaled out;
  std::size_t i = 0;
  if (text[i] == '+' || text[i] == '-') out.negative = text[i++] == '-';
  std::size_t mantissaStart = i;
  std::int64_t integerDigits = 0;
  bool seenPoint = false;
  for (; i < text.size() && (isDigit(text[i]) || text[i] == '.'); ++i) {
    if (text[i] == '.') {
      seenPoint = true;
    } else if (!seenPoint) {
      ++integerDigits;
    }
  }
  std::size_t mantissaEnd = i;
  std::int64_t exponent = 0;
  if (i < text.size()) {  // 'e' or 'E', as decimalLength checked
    ++i;
    bool negativeExponent = false;
    if (text[i] == '+' || text[i] == '-') negativeExponent = text[i++] == '-';
    for (; i < text.size(); ++i) {
      // Far beyond any exponent that could matter; keeps the arithmetic below in range.
      if (exponent < 100000000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negativeExponent) exponent = -exponent;
  }

  // Digit number k (0-based over the mantissa digits) stands at 10^(point - 1 - k) after
  // scaling; the digits with point - k >= 0 make up the tenths.
  const std::int64_t point = integerDigits + exponent + scaleDigits;
  bool overflow = false;
  std::int64_t k = 0;
  for (std::size_t j = mantissaStart; j < mantissaEnd; ++j) {
    if (text[j] == '.') continue;
    int d = text[j] - '0';
    std::int64_t position = k - point;  // 0: tenths digit, 1: hundredths digit, ...
    if (position <= 0) {
      if (!overflow) {
        out.tenths = out.tenths * 10 + static_cast<std::uint64_t>(d);
        if (out.tenths > kTenthsLimit) overflow = true;
      }
    } else {
      if (position == 1) out.hundredthsDigit = d;
      if (d != 0) out.restNonZero = true;
    }
    ++k;
  }
  // Mantissa digits that end before the tenths place leave zeros to append.
  for (std::int64_t position = k - point; position <= 0 && !overflow && out.tenths != 0;
       ++position) {
    out.tenths *= 10;
    if (out.tenths > kTenthsLimit) overflow = true;
  }
  if (overflow) return std::nullopt;
  return out;
}

// trunc((±value in tenths + delta tenths) ÷ 10) toward zero, where the value is
// tenths + a fraction of a tenth that is non-zero exactly when `restNonZero`.
std::int64_t truncateTenths(const Scaled& s, int delta) {
  auto t = static_cast<std::int64_t>(s.tenths);
  std::int64_t a = (s.negative ? -t : t) + delta;
  if (!s.restNonZero) return a / 10;
  if (!s.negative) {
    // The true sum lies strictly between a and a + 1.
    return a >= 0 ? a / 10 : -((-a - 1) / 10);
  }
  // The true sum lies strictly between a - 1 and a.
  return a >= 1 ? (a - 1) / 10 : -((-a) / 10);
}

std::optional<std::int32_t> inStoredRange(std::int64_t value) {
  if (value < kMinStoredUnits || value > kMaxStoredUnits) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// The stored rule: y + 0.1 when y >= 0.01, else y - 0.1, truncated.
std::optional<std::int32_t> storedRule(std::string_view text, int scaleDigits) {
  std::optional<Scaled> s = scaleDecimal(text, scaleDigits);
  if (!s) return std::nullopt;
  bool atLeastOneHundredth = !s->negative && (s->tenths > 0 || s->hundredthsDigit > 0);
  return inStoredRange(truncateTenths(*s, atLeastOneHundredth ? 1 : -1));
}

// The shortest decimal text that reads back as `value`; empty for infinities and NaN.
std::string shortestText(double value) {
  if (!std::isfinite(value)) return {};
  std::array<char, 40> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  if (ec != std::errc()) return {};
  return std::string(buffer.data(), end);
}

std::optional<std::int32_t> freightRule(std::string_view text) {
  std::optional<Scaled> s = scaleDecimal(text, 2);
  if (!s) return std::nullopt;
  // (f + 0.001) × 100 = f × 100 + 0.1
  return inStoredRange(truncateTenths(*s, 1));
}

}  // namespace

std::optional<std::int32_t> hundredthsFromText(std::string_view text) {
  return storedRule(text, 2);
}

std::optional<std::int32_t> hundredthsFromText(std::u16string_view text) {
  return storedRule(asciiForParsing(text), 2);
}

std::optional<std::int32_t> hundredthsFromValue(double value) {
  std::string text = shortestText(value);
  if (text.empty()) return std::nullopt;
  return storedRule(text, 2);
}

std::optional<std::int32_t> gramsFromKilogramsText(std::string_view text) {
  return storedRule(text, 3);
}

std::optional<std::int32_t> gramsFromKilogramsText(std::u16string_view text) {
  return storedRule(asciiForParsing(text), 3);
}

std::optional<std::int32_t> gramsFromKilograms(double kilograms) {
  std::string text = shortestText(kilograms);
  if (text.empty()) return std::nullopt;
  return storedRule(text, 3);
}

std::optional<std::int32_t> freightHundredthsFromText(std::string_view text) {
  return freightRule(text);
}

std::optional<std::int32_t> freightHundredths(double freight) {
  std::string text = shortestText(freight);
  if (text.empty()) return std::nullopt;
  return freightRule(text);
}

double amountFromHundredths(std::int64_t hundredths) {
  return static_cast<double>(hundredths) / 100.0;
}

double kilogramsFromGrams(std::int64_t grams) { return static_cast<double>(grams) / 1000.0; }

std::string formatHundredths(std::int64_t hundredths) { return formatScaled(hundredths, 2); }

std::string formatGramsAsKilograms(std::int64_t grams) { return formatScaled(grams, 3); }

std::optional<std::int32_t> multiplyHundredths(std::int32_t hundredths, std::int32_t quantity) {
  return inStoredRange(static_cast<std::int64_t>(hundredths) * quantity);
}

}  // namespace orvane::util
