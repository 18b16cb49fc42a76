#include "util/scramble.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::util {
namespace {

TEST(Scramble, RoundTripsAndPadsShortTexts) {
    std::uint32_t random = 7;
    const std::string texts[] = {"13800138000", std::string(150, 'x'), "\xb5\xd8\xd6\xb7 12"};
    for (const std::string& text : texts) {
        const std::string hex = scrambleText(text, text.size() + 4, random);
        EXPECT_EQ(hex.size(), 4 + (text.size() + 4) * 2);
        EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        EXPECT_EQ(unscrambleText(hex), text);
    }
    EXPECT_EQ(scrambleText(std::string(10, 'a'), 100, random).size(), 4u + 200u);
    EXPECT_EQ(unscrambleText("AB"), "AB");
}

}  // namespace
}  // namespace orvane::util
