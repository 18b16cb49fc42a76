/*
 * Tests the conversion of decimal amounts, given as text or as double, into int32 hundredths and
 * grams, the way back to decimals and text, and an overflow-checked product. The expected
 * hundredths follow one rule: scale by 100, add 0.1 to a positive value or subtract it from a
 * negative one, then truncate toward zero. Grams scale by 1000 with the same 0.1 on positive
 * amounts, and freight adds 0.1 whatever the sign. Results outside int32, text that is not one
 * plain decimal, infinity and NaN give nullopt. Text and the double parsed from it must give equal
 * results.
 */
#include "util/money.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "util/numbers.h"

namespace orvane::util {
namespace {

constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();

// One text input and the whole units expected from it, or nullopt where the text must be refused.
struct Case {
  const char* text;
  std::optional<std::int32_t> units;
};

TEST(Money, HundredthsByTheStoredRule) {
  // The whole text must be a decimal. Blanks around it, a sign and an exponent are accepted, while
  // a decimal comma, trailing text, inf and nan are refused.
  const Case cases[] = {
      {"12.345", 1234},  // 1234.5 + 0.1 -> 1234
      {"2.999", 300},    // 299.9 + 0.1 = 300.0 exactly
      // 0.9 + 0.1 = 1.0 exactly. Double arithmetic makes this 0.9999999999999999 -> 0, an
      // accident of binary noise that other values of the same shape do not share.
      {"0.009", 1},
      {"0.005", 0},
      {"0.0099", 1},  // 0.99 + 0.1 = 1.09
      {"0.001", 0},
      {"0", 0},
      {"0.01", 1},
      {"0.29", 29},  // 28.999999999999996 in doubles; exact here
      {"1.00", 100},
      {"250", 25000},
      {"-1.5", -150},      // -150 - 0.1 -> -150
      {"-12.345", -1234},  // -1234.5 - 0.1 -> -1234
      {"-0.009", -1},      // -0.9 - 0.1 = -1.0
      {"-0.005", 0},
      {"-0", 0},
      {" 3.1 ", 310},
      {"+2", 200},
      {"1e2", 10000},
      {"1.2345e1", 1234},
      {"1e-30", 0},
      {"0.000000000000000000000000000000009", 0},
      {"21474836.47", kInt32Max},        // the largest accepted amount
      {"21474836.479", std::nullopt},    // 2147483647.9 + 0.1 leaves the range
      {"21474836.48", std::nullopt},
      {"-21474836.48", kInt32Min},
      {"-21474836.489", std::nullopt},
      {"1e30", std::nullopt},
      {"99999999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"1,5", std::nullopt},
      {"12.5元", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hundredthsFromText(std::string_view(c.text)), c.units) << '"' << c.text << '"';
  }
  EXPECT_EQ(hundredthsFromText(std::u16string_view(u"12.345")), 1234);
  // Full-width digits are not read as digits, so the UTF-16 form refuses them.
  EXPECT_EQ(hundredthsFromText(std::u16string_view(u"１２")), std::nullopt);
}

// Every amount with three decimals whose last digit is 9 lies 0.9 of a hundredth above a
// whole hundredth, and the rule rounds it up; with binary arithmetic about one in five
// fall short. Typed text and the double it parses to must agree on all of them.
TEST(Money, ThreeDecimalAmountsDoNotDependOnBinaryNoise) {
  // Covers -30.000 to 30.000 in steps of 0.001. For example, -2999 is "-2.999" with magnitude
  // 2999, giving 299 plus 1 for the last digit 9, so the result is -300.
  for (std::int64_t thousandths = -30000; thousandths <= 30000; ++thousandths) {
    std::string text = formatScaled(thousandths, 3);
    std::int64_t magnitude = thousandths < 0 ? -thousandths : thousandths;
    std::int64_t expected = magnitude / 10 + (magnitude % 10 == 9 ? 1 : 0);
    if (thousandths < 0) expected = -expected;
    ASSERT_EQ(hundredthsFromText(std::string_view(text)), expected) << text;
    // The same text parsed to a double must give the same hundredths, so the double path must also
    // round each 0.9 case up.
    ASSERT_EQ(hundredthsFromValue(*parseDecimal(std::string_view(text))), expected) << text;
  }
}

TEST(Money, HundredthsOfDoubles) {
  EXPECT_EQ(hundredthsFromValue(12.345), 1234);
  // 0.1 + 0.2 is 0.30000000000000004 as a double; 30.000000000000004 + 0.1 truncates to 30.
  EXPECT_EQ(hundredthsFromValue(0.1 + 0.2), 30);
  EXPECT_EQ(hundredthsFromValue(10.0 / 3.0), 333);
  EXPECT_EQ(hundredthsFromValue(-2.5), -250);
  EXPECT_EQ(hundredthsFromValue(21474836.47), kInt32Max);
  EXPECT_EQ(hundredthsFromValue(1e-300), 0);
  // DBL_MAX and 3e9 are finite but refused because their hundredths lie beyond int32.
  for (double refused : {std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN(), DBL_MAX, 3e9}) {
    EXPECT_EQ(hundredthsFromValue(refused), std::nullopt) << refused;
  }
}

TEST(Money, GramsFromKilograms) {
  // "0.0009" kg is 0.9 g, and adding 0.1 gives 1 g. "2147483.647" kg is exactly int32 max in
  // grams, and one gram more is refused.
  const Case cases[] = {
      {"1.2345", 1234},         {"0.0009", 1},   {"2.5", 2500},  {"0", 0},
      {"-0.5", -500},           {"0.001", 1},    {"12.3456", 12345},
      {"2147483.647", kInt32Max}, {"2147483.648", std::nullopt}, {"kg", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gramsFromKilogramsText(std::string_view(c.text)), c.units)
        << '"' << c.text << '"';
  }
  EXPECT_EQ(gramsFromKilogramsText(std::u16string_view(u"0.5")), 500);
  EXPECT_EQ(gramsFromKilograms(1.234), 1234);
  // 0.1 + 0.2 kg is 300.00000000000006 g, which truncates to 300.
  EXPECT_EQ(gramsFromKilograms(0.1 + 0.2), 300);
  EXPECT_EQ(gramsFromKilograms(std::nan("")), std::nullopt);
}

// Freight adds 0.1 to negatives too, so "-1" gives -99.9, truncated to -99, where
// hundredthsFromText would give -100.
TEST(Money, FreightHundredths) {
  const Case cases[] = {
      {"12.345", 1234},  // 1234.6
      {"12.999", 1300},  // 1300.0 exactly
      {"12.99", 1299},   // 1299.1
      {"0.009", 1},      // 1.0 exactly
      {"0", 0},
      {"-0.001", 0},     // -0.1 + 0.1 = 0
      {"-1", -99},       // -99.9 truncated toward zero
      {"-0.5", -49},
      {"21474836.46", 2147483646},
      {"21474836.469", 2147483647},
      {"21474836.479", std::nullopt},
      {"x", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(freightHundredthsFromText(c.text), c.units) << '"' << c.text << '"';
  }
  EXPECT_EQ(freightHundredths(12.999), 1300);
  EXPECT_EQ(freightHundredths(std::numeric_limits<double>::infinity()), std::nullopt);
}

TEST(Money, BackToDecimalsAndText) {
  EXPECT_EQ(amountFromHundredths(1234), 12.34);
  EXPECT_EQ(amountFromHundredths(-5), -0.05);
  EXPECT_EQ(kilogramsFromGrams(1234), 1.234);
  EXPECT_EQ(formatHundredths(1234), "12.34");
  EXPECT_EQ(formatHundredths(-5), "-0.05");
  EXPECT_EQ(formatHundredths(kInt32Max), "21474836.47");
  EXPECT_EQ(formatGramsAsKilograms(1234), "1.234");
  EXPECT_EQ(formatGramsAsKilograms(0), "0.000");
  // What the records show ("%.2f" of hundredths ÷ 100) is what the exact text says.
  for (std::int32_t h : {0, 1, 5, 99, 1234, 100001, -3, kInt32Max, kInt32Min}) {
    EXPECT_EQ(formatHundredths(h), formatFixed(amountFromHundredths(h), 2)) << h;
  }
}

TEST(Money, DeclaredValueProduct) {
  // The product of hundredths and a count is refused when it leaves int32. kInt32Min times -1 is
  // 2147483648, one past the maximum, and 100000 times 100000 is 1e10.
  EXPECT_EQ(multiplyHundredths(250, 4), 1000);
  EXPECT_EQ(multiplyHundredths(0, 99), 0);
  EXPECT_EQ(multiplyHundredths(kInt32Max, 1), kInt32Max);
  EXPECT_EQ(multiplyHundredths(kInt32Max, 2), std::nullopt);
  EXPECT_EQ(multiplyHundredths(kInt32Min, -1), std::nullopt);
  EXPECT_EQ(multiplyHundredths(100000, 100000), std::nullopt);
}

}  // namespace
}  // namespace orvane::util
