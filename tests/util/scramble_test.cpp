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

// The wire form is fixed by the server: key bytes 0x10, 0x20 give the key 10 20 31 63 2C.
TEST(Scramble, UnscramblesTheServersWireForm) {
    const struct {
        const char* hex;
        const char* plain;
    } cases[] = {
        {"10205162", "AB"},
        {"1020516272276956", "ABCDEF"},        // the key repeats after five bytes
        {"102051623622", "AB"},                // 0x07 and filler cut off
        {"1020512736", "A\a"},                // only the last 0x07 ends the text
        {"AB", "AB"},                          // two bytes or fewer stay as they are
        {"10205X62", "10205X62"},              // not hexadecimal
    };
    for (const auto& c : cases) EXPECT_EQ(unscrambleText(c.hex), c.plain) << c.hex;
}

}  // namespace
}  // namespace orvane::util
