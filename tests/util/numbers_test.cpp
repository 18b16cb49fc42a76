/*
 * Tests the locale-independent number helpers. Fixed and scaled formatting must match printf
 * "%.Nf" in the C locale. Whole-text parsing refuses anything atof would only half-read, leading
 * parsing reads a number prefix as atof would, and int64 parsing refuses overflow. The UTF-16
 * overloads keep the same rules and do not read full-width digits. The last test switches to a
 * comma-decimal locale and requires every helper to format and parse exactly as it does in the C
 * locale.
 */
#include "util/numbers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cstdio>
#include <limits>
#include <locale>
#include <string>

#include "util/money.h"

namespace orvane::util {
namespace {

// This reference formatter uses whatever C locale is current, which is how the locale test shows
// the comma locale is active. 400 bytes hold "%.6f" of -DBL_MAX, whose 309 integer digits make it
// the longest case here.
std::string printfFixed(double value, int decimals) {
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

TEST(NumbersFormat, FixedMatchesPrintfInTheCLocale) {
  // Ties that binary can hold exactly (0.125, 2.5) and decimal ties that it cannot (1.005,
  // 2.675) must round exactly as "%.Nf" does, or amounts on the wire change by a cent.
  const double values[] = {0.0,      -0.0,     0.5,    1.5,      2.5,          0.125,
                           0.375,    1.005,    2.675,  -0.004,   -0.005,       1e-7,
                           12.345,   299.9,    1e15 + 0.3, 123456789.987654321, -98765.4321,
                           1e300,    DBL_MAX,  -DBL_MAX, DBL_TRUE_MIN, 4503599627370497.5};
  for (double v : values) {
    for (int decimals : {0, 1, 2, 3, 4, 6}) {
      // Every value is checked at each decimal count, which covers ties, signed zero, a subnormal
      // and the largest doubles.
      EXPECT_EQ(formatFixed(v, decimals), printfFixed(v, decimals)) << v << " %." << decimals;
    }
  }
  std::string out = "x=";
  appendFixed(out, 1.5, 2);
  EXPECT_EQ(out, "x=1.50");
  // A negative count formats with 0 decimals ("%.0f" of 1.25 is "1"), and a count above
  // kMaxFormatDecimals is held to it.
  EXPECT_EQ(formatFixed(1.25, -3), "1");
  EXPECT_EQ(formatFixed(1.0, 99), printfFixed(1.0, kMaxFormatDecimals));
}

TEST(NumbersFormat, IntegersAndScaledUnits) {
  EXPECT_EQ(formatInteger(0), "0");
  EXPECT_EQ(formatInteger(-42), "-42");
  // The int64 minimum has no positive int64 counterpart, so this case checks that its digits come
  // out whole.
  EXPECT_EQ(formatInteger(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");

  struct Case {
    std::int64_t units;
    int decimals;
    const char* text;
  };
  // formatScaled writes units divided by 10 to the power of decimals, straight from the integer. A
  // magnitude below one whole is padded with zeros, so -5 with 2 decimals gives "-0.05".
  const Case cases[] = {
      {1234, 2, "12.34"},  {-5, 2, "-0.05"},  {0, 2, "0.00"},    {100, 2, "1.00"},
      {1, 3, "0.001"},     {-1234, 3, "-1.234"}, {5, 0, "5"},    {-7, 1, "-0.7"},
      {std::numeric_limits<std::int64_t>::min(), 2, "-92233720368547758.08"},
      {std::numeric_limits<std::int64_t>::max(), 18, "9.223372036854775807"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatScaled(c.units, c.decimals), c.text) << c.units << "/" << c.decimals;
  }
}

TEST(NumbersParse, WholeTextDecimals) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  // parseDecimal accepts only a whole text: blanks around it, one sign, a missing integer or
  // fraction part, and an exponent. Underflow gives 0, while overflow ("1e400") is refused.
  const Case cases[] = {
      {"12.5", 12.5},  {"  -3 ", -3.0},   {"+4", 4.0},       {".5", 0.5},
      {"5.", 5.0},     {"1e3", 1000.0},   {"1.5E-2", 0.015}, {"\t0\n", 0.0},
      {"1e-400", 0.0}, {"-0.000", -0.0},
      // Refused: what atof would half-read, what the user's locale would read, and what
      // must never reach a record.
      {"", std::nullopt},     {"  ", std::nullopt},  {"1,5", std::nullopt},
      {"1.2.3", std::nullopt}, {"abc", std::nullopt}, {"12abc", std::nullopt},
      {"inf", std::nullopt},  {"nan", std::nullopt}, {"0x10", std::nullopt},
      {"1e400", std::nullopt}, {"-", std::nullopt},  {".", std::nullopt},
      {"e5", std::nullopt},   {"1e", std::nullopt},  {"++1", std::nullopt},
      {"1 2", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseDecimal(std::string_view(c.text)), c.value) << '"' << c.text << '"';
  }
  EXPECT_EQ(parseDecimal(std::u16string_view(u" 12.25 ")), 12.25);
  // Full-width digits are not digits here.
  EXPECT_EQ(parseDecimal(std::u16string_view(u"１２")), std::nullopt);
  EXPECT_EQ(parseDecimal(std::u16string_view(u"12元")), std::nullopt);
}

TEST(NumbersParse, LeadingDecimalsReadLikeAtofWithoutTheLocale) {
  struct Case {
    const char* text;
    std::optional<double> value;
    const char* numberText;
  };
  // leadingDecimal reads the longest number prefix after blanks and ignores the rest. A comma ends
  // it ("  7,5" is 7), and an 'e' without digits is left out ("1e" is 1). leadingNumberText
  // returns that prefix, even "1e400", whose value overflows and is refused.
  const Case cases[] = {
      {"12.5kg", 12.5, "12.5"},  {"  7,5", 7.0, "7"},    {"-.5x", -0.5, "-.5"},
      {"1e", 1.0, "1"},          {"2e+x", 2.0, "2"},     {"3.5e2!", 350.0, "3.5e2"},
      {"abc", std::nullopt, ""}, {"", std::nullopt, ""}, {"1e400x", std::nullopt, "1e400"},
      {"+8 9", 8.0, "+8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(leadingDecimal(std::string_view(c.text)), c.value) << '"' << c.text << '"';
    EXPECT_EQ(leadingNumberText(c.text), c.numberText) << '"' << c.text << '"';
  }
  // The full-width digit ends the prefix, so only 12 is read.
  EXPECT_EQ(leadingDecimal(std::u16string_view(u"12５")), 12.0);
  EXPECT_EQ(leadingDecimal(std::u16string_view(u"公斤")), std::nullopt);
}

TEST(NumbersParse, Integers) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> whole;
    std::optional<std::int64_t> leading;
  };
  // parseInteger needs the whole text while leadingInteger takes a prefix, and a number outside
  // int64 is refused by both, even as a prefix.
  const Case cases[] = {
      {"42", 42, 42},
      {" -17 ", -17, -17},
      {"+7", 7, 7},
      {"12abc", std::nullopt, 12},
      {"1.0", std::nullopt, 1},
      {"4 2", std::nullopt, 4},
      {"x1", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max(),
       std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min(),
       std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt, std::nullopt},
      {"-9223372036854775809", std::nullopt, std::nullopt},
      {"99999999999999999999999", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseInteger(std::string_view(c.text)), c.whole) << '"' << c.text << '"';
    EXPECT_EQ(leadingInteger(std::string_view(c.text)), c.leading) << '"' << c.text << '"';
  }
  EXPECT_EQ(parseInteger(std::u16string_view(u"2017")), 2017);
  EXPECT_EQ(leadingInteger(std::u16string_view(u"3件")), 3);
}

// Switches the C and C++ locales for the duration of a test.
class LocaleSwitch {
 public:
  // If the C locale cannot be set, ok_ stays false and the C++ global locale is left alone;
  // callers check ok() before relying on the switch.
  explicit LocaleSwitch(const char* name) {
    // The name is copied at once because the next setlocale call may overwrite the buffer the
    // returned pointer refers to.
    const char* current = std::setlocale(LC_ALL, nullptr);
    saved_ = current ? current : "C";
    ok_ = std::setlocale(LC_ALL, name) != nullptr;
    if (ok_) {
      savedCpp_ = std::locale::global(std::locale(name));
    }
  }
  ~LocaleSwitch() {
    std::setlocale(LC_ALL, saved_.c_str());
    // The C++ locale is restored only when it was replaced, since savedCpp_ is filled only in that
    // case.
    if (ok_) std::locale::global(savedCpp_);
  }
  bool ok() const { return ok_; }

 private:
  std::string saved_;
  std::locale savedCpp_;
  bool ok_ = false;
};

TEST(NumbersLocale, CommaDecimalLocaleChangesNothing) {
  // Built before the switch, so it is the C-locale reference that the same calls must reproduce
  // afterwards.
  const std::string inC = formatFixed(1234.5, 2) + formatFixed(-0.125, 3) + formatInteger(-7) +
                          formatScaled(1234, 2);
  LocaleSwitch german("de_DE.UTF-8");
  ASSERT_TRUE(german.ok()) << "locale de_DE.UTF-8 is missing; scripts/setup generates it";
  // The locale is really in force: the C library now writes a decimal comma.
  ASSERT_EQ(printfFixed(1.5, 1), "1,5");

  EXPECT_EQ(formatFixed(1234.5, 2) + formatFixed(-0.125, 3) + formatInteger(-7) +
                formatScaled(1234, 2),
            inC);
  EXPECT_EQ(formatFixed(1234.5, 2), "1234.50");
  EXPECT_EQ(parseDecimal(std::string_view("1.5")), 1.5);
  // A decimal comma stays refused even though the active locale uses it as the decimal point.
  EXPECT_EQ(parseDecimal(std::string_view("1,5")), std::nullopt);
  EXPECT_EQ(leadingDecimal(std::string_view("2.75kg")), 2.75);
  // "1.000" is not an integer to parseInteger; it is not read as 1000 with a thousands separator.
  EXPECT_EQ(parseInteger(std::string_view("1.000")), std::nullopt);
  EXPECT_EQ(hundredthsFromText(std::string_view("12.345")), 1234);
  EXPECT_EQ(hundredthsFromValue(2.999), 300);
  EXPECT_EQ(gramsFromKilogramsText(std::string_view("1,5")), std::nullopt);
  EXPECT_EQ(formatHundredths(-5), "-0.05");
}

}  // namespace
}  // namespace orvane::util
