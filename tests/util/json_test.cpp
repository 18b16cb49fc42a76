// The JSON text helpers: what the builders write (read back by an independent parser), what the
// flat readers take from an answer, and the checks an answer passes before it is trusted. All
// of it under a comma-decimal locale, which must change nothing.
#include <clocale>
#include <cmath>
#include <locale>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "util/json.h"

namespace orvane::util {
namespace {

// GBK bytes of the characters the tables use.
const std::string kZhong = "\xD6\xD0";  // 中
const std::string kWen = "\xCE\xC4";    // 文

// Every test runs under the German locale, where printf writes a decimal comma, so any helper that
// formats or parses through the locale would miss its expectations.
class JsonTest : public ::testing::Test {
protected:
    void SetUp() override {
        // setlocale returns a pointer into a buffer that the next call may overwrite, so the name
        // is copied into a string before the switch.
        const char* current = std::setlocale(LC_ALL, nullptr);
        saved_ = current ? current : "C";
        // An ASSERT in SetUp stops the test at once, so no case runs under the wrong locale.
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "locale de_DE.UTF-8 is missing; scripts/setup generates it";
        // std::locale::global returns the previous global locale, which TearDown puts back. The C
        // and C++ locales are both switched, so a helper that used either one would show up.
        savedCpp_ = std::locale::global(std::locale("de_DE.UTF-8"));
        char buf[16];
        // This checks that the switch took effect: under the comma locale "%.1f" of 1.5 gives
        // "1,5".
        std::snprintf(buf, sizeof buf, "%.1f", 1.5);
        ASSERT_STREQ(buf, "1,5") << "the comma locale is in force";
    }
    void TearDown() override {
        std::setlocale(LC_ALL, saved_.c_str());
        std::locale::global(savedCpp_);
    }

private:
    std::string saved_;
    std::locale savedCpp_;
};

TEST_F(JsonTest, NumberMembers) {
    struct Case {
        std::string built;
        std::string expected;
    };
    // Runs one builder call on an empty string and returns what it wrote, so each case compares
    // one member's text alone.
    auto one = [](auto add) {
        std::string s;
        add(s);
        return s;
    };
    // The last boolean of each builder decides the separator: true appends "," after the value,
    // false appends nothing.
    const Case cases[] = {
        {one([](std::string& s) { jsonAddInt(s, "a", -5, true); }), "\"a\":-5,"},
        {one([](std::string& s) { jsonAddUInt64(s, "TimeStamp", 1700000000000ULL, false); }), "\"TimeStamp\":1700000000000"},
        {one([](std::string& s) { jsonAddDouble(s, "w", 1.5, 3, false); }), "\"w\":1.500"},
        {one([](std::string& s) { jsonAddDouble(s, "w", 1.5, 9, false); }), "\"w\":1.500000"},  // any other count: "%f"
        {one([](std::string& s) { jsonAddDouble(s, "w", 2.675, 2, false); }), "\"w\":2.67"},     // 2.67499.. as printf rounds it
        {one([](std::string& s) { jsonAddDouble(s, "w", -0.5, 1, true); }), "\"w\":-0.5,"},
        {one([](std::string& s) { jsonAddDouble(s, "w", std::nan(""), 2, false); }), "\"w\":null"},  // never "nan" on the wire
        {one([](std::string& s) { jsonAddBool(s, "b", true, false); }), "\"b\":true"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.built, c.expected);
}

TEST_F(JsonTest, TextMembersAreEscapedAndReadBackByAnIndependentParser) {
    JsonTextOptions flat;
    flat.flattenLineBreaks = true;
    JsonTextOptions hex;
    hex.decodeHexForm = true;
    JsonTextOptions utf8;
    utf8.codePage = 65001;
    struct Case {
        std::optional<std::string> text;
        JsonTextOptions options;
        std::string written;  // between the member's quotes (or null)
        std::string parsed;   // UTF-8 the parser reads
    };
    const Case cases[] = {
        {std::nullopt, {}, "null", ""},
        {"", {}, "\"\"", ""},
        {"say \"hi\"\nnow", {}, "\"say \\u0022hi\\u0022\\u000Anow\"", "say \"hi\"\nnow"},
        {"a\r\nb\nc\"", flat, "\"a b c\\u0022\"", "a b c\""},
        {"C:\\dir/x\t", {}, "\"C:\\u005Cdir\\u002Fx\\u0009\"", "C:\\dir/x\t"},
        {"bell\x07 esc\x1B", {}, "\"bell\\u0007 esc\\u001B\"", "bell\x07 esc\x1B"},  // control bytes are never raw
        {kZhong + kWen, {}, "\"\xE4\xB8\xAD\xE6\x96\x87\"", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"5&#8364; &amp; co", {}, "\"5\xE2\x82\xAC & co\"", "5\xE2\x82\xAC & co"},  // references decoded
        {"xA1B2", {}, "\"xA1B2\"", "xA1B2"},                                       // an order number stays
        {"x2D4E", {}, "\"x2D4E\"", "x2D4E"},
        {"x2D4E", hex, "\"\xE4\xB8\xAD\"", "\xE4\xB8\xAD"},                       // opted in: U+4E2D
        {"\xE4\xB8\xAD/", utf8, "\"\xE4\xB8\xAD\\u002F\"", "\xE4\xB8\xAD/"},
    };
    for (const auto& c : cases) {
        std::string body = "{";
        // The text member gets a trailing comma and an int member follows it, so each case also
        // checks that the comma joins validly to the next member.
        jsonAddText(body, "t", c.text, true, c.options);
        jsonAddInt(body, "n", 1, false);
        body += "}";
        SCOPED_TRACE(body);
        EXPECT_EQ(body, "{\"t\":" + c.written + ",\"n\":1}");
        // With false as its third argument, nlohmann returns a discarded value instead of throwing
        // on a parse error, and the ASSERT below turns that into a test failure.
        const auto tree = nlohmann::ordered_json::parse(body, nullptr, false);
        ASSERT_FALSE(tree.is_discarded());
        if (c.text) {
            EXPECT_EQ(tree["t"].get<std::string>(), c.parsed);
        } else {
            EXPECT_TRUE(tree["t"].is_null());
        }
        // The module's own checker must accept everything its builders write.
        EXPECT_TRUE(jsonWellFormed(body));
    }
}

// jsonGetText reads the key's first occurrence, copies at most capacity minus one bytes so a
// terminator fits, decodes escapes and returns GBK. A two-byte character that would not fit whole
// is left out, so capacity 4 holds only one of two.
TEST_F(JsonTest, FlatReaderTakesTheValueOfTheFirstKey) {
    struct Case {
        const char* json;
        const char* name;
        std::size_t capacity;
        bool convert;
        std::string expected;  // GBK
    };
    // A value that is not a string is copied up to the next ',' or ']' without the blanks around
    // it. A null value, a missing ':' or a string without its closing quote gives the empty
    // string.
    const Case cases[] = {
        {"{\"Ret\":0,\"State\":1}", "Ret", 64, true, "0"},  // a number ends at ','
        {"{\"a\": 12 ,\"b\":[7]}", "a", 64, true, "12"},
        {"{\"b\":[7]}", "b", 64, true, "[7"},  // not a string: copied up to ']'
        {"{\"a\":%2012}", "a", 64, true, "12"},
        {"{\"a\":null}", "a", 64, true, ""},
        {"{\"a\":\"\"}", "a", 64, true, ""},
        {"{\"x\":\"Ret\",\"Ret\":5}", "Ret", 64, true, ""},  // first occurrence is a value: nothing
        {"{\"p\":\"C:\\\\\",\"q\":1}", "p", 64, true, "C:\\"},  // ends after an escaped backslash
        {"{\"p\":\"a\\\\\\\"b\"}", "p", 64, true, "a\\\"b"},  // \\ then \" : the quote is part of it
        {"{\"p\":\"say \\\"hi\\\"\"}", "p", 64, true, "say \"hi\""},
        {"{\"p\":\"l1\\nl2\\tx\\/y\\'\"}", "p", 64, true, "l1\nl2\tx/y'"},
        {"{\"p\":\"a\\bb\\x41\\q\"}", "p", 64, true, "a bA\\q"},  // \b to a blank, \x41, unknown kept
        {"{\"p\":\"\\u0041\\u000A\"}", "p", 64, true, "A\n"},
        {"{\"n\":\"\\u4E2D\\u6587\"}", "n", 64, true, kZhong + kWen},
        {"{\"n\":\"\\u4e2dx\"}", "n", 64, true, kZhong + "x"},
        {"{\"n\":\"\xE4\xB8\xAD\xE6\x96\x87\"}", "n", 64, true, kZhong + kWen},  // raw UTF-8
        {"{\"n\":\"\xEF\xBB\xBF\xE4\xB8\xAD\"}", "n", 64, true, kZhong},         // byte-order mark
        {"{\"n\":\"\xE4\xB8\xAD\\u6587\"}", "n", 64, true, kZhong + kWen},      // raw and escaped
        {"{\"n\":\"\xD6\xD0\"}", "n", 64, true, kZhong},                         // not UTF-8: as it is
        {"{\"n\":\"\\u0E01\"}", "n", 64, true, "&#3585;"},                        // no GBK form
        {"{\"n\":\"\\u0E01\"}", "n", 64, false, "?"},
        {"{\"n\":\"abcdef\"}", "n", 4, true, "abc"},                      // the terminator fits
        {"{\"n\":\"\\u4E2D\\u6587\"}", "n", 4, true, kZhong},            // never half a character
        {"{\"n\":\"\xD6\xD0\xCE\xC4\"}", "n", 4, false, kZhong},
        {"{\"n\":12345}", "n", 3, true, "12"},
        {"{\"n\":\"x\"}", "n", 0, true, ""},
        {"{\"n\":\"cut", "n", 64, true, ""},  // no closing quote
        {"{\"n\" \"x\"}", "n", 64, true, ""},  // no ':'
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(jsonGetText(c.name, c.json, c.capacity, c.convert), c.expected);
    }
}

// Numbers are read as atoi reads them: a leading number is taken and the rest ignored ("-12abc" is
// -12), and text without a number gives 0. A missing key or null gives the default, and for
// jsonGetDouble an empty string does too (7.5 here).
TEST_F(JsonTest, NumbersReadAsAtoiWouldWithoutTheLocale) {
    EXPECT_EQ(jsonGetInt("Ret", "{\"Ret\":0,\"State\":1}", 9), 0);
    EXPECT_EQ(jsonGetInt("State", "{\"Ret\":0,\"State\":1}", 9), 1);
    EXPECT_EQ(jsonGetInt("Ret", "{\"Ret\":null}", 9), 9);
    EXPECT_EQ(jsonGetInt("Ret", "{}", 9), 9);
    EXPECT_EQ(jsonGetInt("Ret", "{\"Ret\":\"-12abc\"}", 9), -12);
    EXPECT_EQ(jsonGetInt("Ret", "{\"Ret\":\"abc\"}", 9), 0);
    EXPECT_EQ(jsonGetDouble("f", "{\"f\":1.25}", 0), 1.25);
    EXPECT_EQ(jsonGetDouble("f", "{\"f\":\"2.5kg\"}", 0), 2.5);
    EXPECT_EQ(jsonGetDouble("f", "{\"f\":\"\"}", 7.5), 7.5);
}

TEST_F(JsonTest, KeysAndStringEnds) {
    const std::string json = "{\"x\":\"Ret\", \"Ret\" : 5}";
    // jsonFindKey returns the position of the opening quote of the occurrence used as a key,
    // followed by ':' after optional blanks. Here that skips the earlier "Ret" that is a value.
    EXPECT_EQ(jsonFindKey("Ret", json), json.find("\"Ret\" :"));
    EXPECT_EQ(jsonFindKey("Nope", json), std::string::npos);
    struct Case {
        std::string text;
        std::size_t end;
    };
    // jsonStringEnd gets the text after an opening quote and returns the index of the closing
    // quote. A quote after an odd run of backslashes is escaped, and one after an even run closes.
    // For a, two backslashes, quote, the pair is one escaped backslash, so the end is 3; with no
    // closing quote the result is npos.
    const Case cases[] = {
        {"abc\"", 3}, {"\"", 0}, {"a\\\"b\"", 4}, {"a\\\\\"", 3}, {"a\\\\\\\"b\"", 6}, {"abc", std::string::npos},
    };
    for (const auto& c : cases) EXPECT_EQ(jsonStringEnd(c.text), c.end) << c.text;
}

TEST_F(JsonTest, AnswersAreCheckedBeforeTheyAreTrusted) {
    struct Case {
        const char* json;
        bool wellFormed;
    };
    // jsonWellFormed requires one complete value with only whitespace around it. Leading zeros,
    // single quotes, raw control bytes inside strings and unknown escapes are all refused.
    const Case cases[] = {
        {"{}", true},
        {" {\"a\":[1,-2.5e3,{\"b\":null,\"c\":true}],\"d\":\"\\u4E2D\\\\\"} ", true},
        {"{\"a\":1", false},              // cut
        {"{\"a\":\"b}", false},           // cut inside a string
        {"<html>Error</html>", false},
        {"{\"a\":1}x", false},
        {"{\"a\":01}", false},
        {"{\"a\":'b'}", false},
        {"{\"a\":\"tab\there\"}", false},  // a raw control byte
        {"{\"a\":\"\\q\"}", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(jsonWellFormed(c.json), c.wellFormed) << c.json;
    // 100000 nested arrays are refused for their depth alone, even though every bracket is
    // matched.
    EXPECT_FALSE(jsonWellFormed(std::string(100000, '[') + std::string(100000, ']'))) << "depth is bounded";

    const std::string answer = "{\"ReturnValue\":3,\"s\":\"5\",\"f\":5.5,\"big\":99999999999999999999,\"neg\":-7}";
    // jsonGetInteger gives a value only for a JSON number without a fraction that fits. A quoted
    // "5", 5.5, the 20-digit number and a missing key all give nullopt.
    EXPECT_EQ(jsonGetInteger("ReturnValue", answer), 3);
    EXPECT_EQ(jsonGetInteger("neg", answer), -7);
    EXPECT_EQ(jsonGetInteger("s", answer), std::nullopt);
    EXPECT_EQ(jsonGetInteger("f", answer), std::nullopt);
    EXPECT_EQ(jsonGetInteger("big", answer), std::nullopt);
    EXPECT_EQ(jsonGetInteger("none", answer), std::nullopt);
    EXPECT_EQ(jsonValueKind("s", answer), JsonKind::String);
    EXPECT_EQ(jsonValueKind("f", answer), JsonKind::Number);
    EXPECT_EQ(jsonValueKind("none", answer), JsonKind::Missing);
    // "tru" is not a JSON literal, so the kind is Invalid rather than Missing.
    EXPECT_EQ(jsonValueKind("a", "{\"a\":tru}"), JsonKind::Invalid);

    // Elements are split by structure: a brace inside a text does not end one.
    const std::string list = "{\"ReturnValue\":2,\"RecList\":[{\"n\":\"a}b\"} , {\"n\":\"]\",\"m\":[1]}],\"z\":0}";
    // Elements come back as their own text with the blanks around them dropped, as the " , "
    // between the two shows.
    const auto elements = jsonArrayElements("RecList", list);
    ASSERT_TRUE(elements);
    ASSERT_EQ(elements->size(), 2u);
    EXPECT_EQ((*elements)[0], "{\"n\":\"a}b\"}");
    EXPECT_EQ((*elements)[1], "{\"n\":\"]\",\"m\":[1]}");
    EXPECT_EQ(jsonArrayElements("RecList", "{\"RecList\":[]}")->size(), 0u);
    // An array without its closing bracket, or an object where an array should be, gives nullopt,
    // while an empty array gives an empty list.
    EXPECT_FALSE(jsonArrayElements("RecList", "{\"RecList\":[{\"n\":1}"));
    EXPECT_FALSE(jsonArrayElements("RecList", "{\"RecList\":{}}"));
}

}  // namespace
}  // namespace orvane::util
