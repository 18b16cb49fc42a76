/*
 * Checks the GBK (code page 936) and UTF-8 conversions in util/encoding against the C library's
 * iconv converters and against literal byte strings. The IconvPair fixture opens one converter
 * each way, and its two tests walk every UTF-16 unit and every byte pair with a high lead byte, so
 * any table entry that differs from iconv fails. The remaining tests pin down bounded writers,
 * numeric and named references, field helpers, stored-text formats and other code pages. Byte and
 * unit strings are compared as hex text, so failures print readable codes rather than raw bytes.
 */
#include "util/encoding.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

namespace orvane::util {
namespace {

// Writes each byte as two upper-case hex digits with single spaces between; the unsigned cast
// keeps bytes above 0x7F from indexing digits with a negative value.
std::string hex(std::string_view s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    if (!out.empty()) out.push_back(' ');
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// Writes each UTF-16 unit as four hex digits; the 8-byte buffer fits a space, four digits and the
// terminator.
std::string hex(std::u16string_view s) {
  std::string out;
  char buf[8];
  for (char16_t u : s) {
    std::snprintf(buf, sizeof buf, "%s%04X", out.empty() ? "" : " ", static_cast<unsigned>(u));
    out += buf;
  }
  return out;
}

// One conversion through the C library, independent of the code under test.
bool iconvOnce(iconv_t cd, const std::string& in, std::string& out) {
  // Resets the converter's shift state first, so a failed earlier conversion cannot affect this
  // one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // The 16-byte buffer is far larger than one unit or one pair can produce; output that did not
  // fit would make iconv fail and count as no mapping.
  char buf[16];
  char* ip = const_cast<char*>(in.data());
  char* op = buf;
  std::size_t il = in.size();
  std::size_t ol = sizeof buf;
  // An iconv error and input left unconsumed both count as no mapping, so the callers fall back to
  // their "no code" expectation.
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1) || il != 0) return false;
  out.assign(buf, op);
  return true;
}

// Opens a UTF-16LE to CP936 converter and its reverse for each test. Both members start as the
// iconv_t(-1) failure value, so TearDown closes only what actually opened, even when a SetUp
// ASSERT stopped early.
class IconvPair : public ::testing::Test {
 protected:
  void SetUp() override {
    toGbk = iconv_open("CP936", "UTF-16LE");
    toWide = iconv_open("UTF-16LE", "CP936");
    ASSERT_NE(toGbk, reinterpret_cast<iconv_t>(-1));
    ASSERT_NE(toWide, reinterpret_cast<iconv_t>(-1));
  }
  void TearDown() override {
    if (toGbk != reinterpret_cast<iconv_t>(-1)) iconv_close(toGbk);
    if (toWide != reinterpret_cast<iconv_t>(-1)) iconv_close(toWide);
  }
  iconv_t toGbk = reinterpret_cast<iconv_t>(-1);
  iconv_t toWide = reinterpret_cast<iconv_t>(-1);
};

// Every UTF-16 unit: our table gives what the C library's CP936 converter gives, with '?'
// where it has no code and with the double-byte codes limited to U+00A4..U+FFE5.
TEST_F(IconvPair, EveryUnitEncodesAsCp936) {
  ASSERT_TRUE(gbkTablesAvailable());
  int mismatches = 0;
  int doubleByte = 0;
  for (unsigned u = 0; u <= 0xFFFF; ++u) {
    // Builds the unit as two bytes, low byte first, to match the UTF-16LE source of toGbk.
    std::string in{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    std::string ref;
    std::string expected = "?";
    if (iconvOnce(toGbk, in, ref) && (ref.size() == 1 || (ref.size() == 2 && u >= 0xA4 && u <= 0xFFE5))) {
      expected = ref;
    }
    char got[2];
    int n = gbkCodeFor(static_cast<char16_t>(u), got);
    std::string actual(got, static_cast<std::size_t>(n));
    if (n == 2) ++doubleByte;
    // Only the first ten mismatches are printed, so a broken table does not flood the log; the
    // count still includes every one.
    if (actual != expected && ++mismatches <= 10) {
      ADD_FAILURE() << "U+" << hex(std::u16string(1, static_cast<char16_t>(u))) << ": got " << hex(actual)
                    << ", CP936 gives " << hex(expected);
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(doubleByte, 21000);  // an empty or partly filled table cannot pass as "all '?'"
}

// Every byte pair with a lead byte of 0x80 or above: decoding agrees with the C library, and
// every mapped pair encodes back to itself.
TEST_F(IconvPair, EveryBytePairDecodesAsCp936AndRoundTrips) {
  int mismatches = 0;
  // Lead bytes below 0x80 are single ASCII bytes and are not walked here.
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    for (unsigned trail = 0; trail <= 0xFF; ++trail) {
      std::string in{static_cast<char>(lead), static_cast<char>(trail)};
      std::string ref;
      char16_t expected = 0;
      // iconv's UTF-16LE output is read back low byte first. An expected value of 0 means iconv
      // produced no single unit for the pair, and gbkPairUnit must then return 0 as well.
      if (iconvOnce(toWide, in, ref) && ref.size() == 2) {
        expected = static_cast<char16_t>(static_cast<unsigned char>(ref[0]) | (static_cast<unsigned char>(ref[1]) << 8));
      }
      char16_t actual = gbkPairUnit(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
      if (actual != expected && ++mismatches <= 10) {
        ADD_FAILURE() << hex(in) << ": got U+" << hex(std::u16string(1, actual)) << ", CP936 gives U+"
                      << hex(std::u16string(1, expected));
      }
      // Mapped pairs must also survive the whole-string converters in both directions, not only
      // the single-pair lookup.
      if (expected != 0) {
        EXPECT_EQ(gbkToUtf16(in), std::u16string(1, expected)) << hex(in);
        EXPECT_EQ(utf16ToGbk(std::u16string(1, expected)), in) << hex(in);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Three tables. The both rows convert identically in each direction and through toNarrow and
// toWide. The narrowOnly rows lose information going to GBK, each unmappable character or
// surrogate pair becoming one '?'. The wideOnly rows show how broken GBK input decodes, keeping a
// byte that cannot follow a lead byte.
TEST(GbkConversion, KnownCharactersAndReplacements) {
  struct Case {
    const char* what;
    std::u16string wide;
    std::string gbk;
  };
  const std::vector<Case> both = {
      {"ASCII with NUL", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
      {"U+4E2D", u"中", "\xD6\xD0"},
      {"U+20AC is the single byte 0x80", u"a\u20ACb", "a\x80" "b"},
      {"U+00E9 has a GBK code", u"\u00E9", "\xA8\xA6"},
      {"mixed", u"快递 No.1", "\xBF\xEC\xB5\xDD No.1"},
  };
  for (const auto& c : both) {
    EXPECT_EQ(hex(utf16ToGbk(c.wide)), hex(c.gbk)) << c.what;
    EXPECT_EQ(hex(gbkToUtf16(c.gbk)), hex(c.wide)) << c.what;
    EXPECT_EQ(toNarrow(c.wide), utf16ToGbk(c.wide));
    EXPECT_EQ(toWide(c.gbk), gbkToUtf16(c.gbk));
  }

  const std::vector<Case> narrowOnly = {
      {"U+0080 has no code", u"\u0080", "?"},
      {"U+FFFD has no code", u"\uFFFD", "?"},
      {"Hangul has no code", u"\uAC00x", "?x"},
      {"a surrogate pair becomes one '?'", u"a\U0001F600b", "a?b"},
      {"a lone high surrogate", std::u16string{u'a', char16_t(0xD83D), u'b'}, "a?b"},
      {"a lone low surrogate", std::u16string{char16_t(0xDE00)}, "?"},
  };
  for (const auto& c : narrowOnly) EXPECT_EQ(hex(utf16ToGbk(c.wide)), hex(c.gbk)) << c.what;

  const std::vector<Case> wideOnly = {
      {"0xFF is no character", u"a?b", "a\xFF" "b"},
      {"a lead byte cut off at the end", u"ab?", "ab\xD6"},
      {"a lead byte before a byte that cannot trail keeps that byte", u"?\n", "\xD6\n"},
      {"a lead byte before NUL keeps the NUL", std::u16string(u"?\0x", 3), std::string("\xD6\0x", 3)},
      {"an unmapped pair is one '?'", u"?a", "\xA2\xE3" "a"},
      {"0x80 before a letter is the euro sign", u"\u20ACA", "\x80" "A"},
  };
  for (const auto& c : wideOnly) EXPECT_EQ(hex(gbkToUtf16(c.gbk)), hex(c.wide)) << c.what;
}

// gbkCodeFor returns how many bytes it wrote: 1 for ASCII, the euro sign and '?', and 2 for
// double-byte codes. U+00A3, just below the double-byte range, gives '?', while U+FFE5 at its top
// is still mapped.
TEST(GbkConversion, GbkCodeForSingleUnits) {
  struct Case {
    char16_t unit;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {u'A', "A"}, {0x4E2D, "\xD6\xD0"}, {0x20AC, "\x80"}, {0x00E9, "\xA8\xA6"},
      {0x0080, "?"}, {0xFFFD, "?"},      {0x00A3, "?"},   {0xFFE5, "\xA3\xA4"},
  };
  for (const auto& c : cases) {
    char out[2] = {0, 0};
    int n = gbkCodeFor(c.unit, out);
    EXPECT_EQ(hex(std::string(out, static_cast<std::size_t>(n))), hex(c.bytes)) << std::hex << static_cast<unsigned>(c.unit);
  }
}

TEST(References, WideToGbkStopsAtWholeReferences) {
  const std::u16string text = u"中\uAC00";  // U+AC00 has no GBK code: "&#44032;" (8 bytes)
  struct Case {
    std::size_t capacity;
    bool useGbk;
    std::string expected;
  };
  // With useGbk false, every non-ASCII character becomes a reference, even one with a GBK code.
  // Each reference here is 8 bytes, so capacity 9 holds the first with its terminator and capacity
  // 8 holds none.
  const std::vector<Case> cases = {
      {100, true, "\xD6\xD0&#44032;"},
      {2 + 9, true, "\xD6\xD0&#44032;"},  // 9 left after the first character: 8 + terminator
      {2 + 8, true, "\xD6\xD0"},          // 8 left: the reference would leave no terminator
      {2 + 7, true, "\xD6\xD0"},
      {3, true, "\xD6\xD0"},
      {2, true, ""},  // a double-byte character is never written half
      {1, true, ""},
      {0, true, ""},
      {100, false, "&#20013;&#44032;"},
      {9, false, "&#20013;"},
      {8, false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(wideToGbkWithReferences(text, c.capacity, c.useGbk)), hex(c.expected))
        << "capacity " << c.capacity << " useGbk " << c.useGbk;
  }
  // The euro sign has a one-byte code yet is still written as a reference, and é is too when
  // useGbk is false. "abc" in capacity 3 gives "ab", leaving room for the terminator.
  EXPECT_EQ(wideToGbkWithReferences(u"a\u20ACb", 100, true), "a&#8364;b");
  EXPECT_EQ(wideToGbkWithReferences(u"a\u00E9", 100, false), "a&#233;");
  EXPECT_EQ(wideToGbkWithReferences(u"abc", 3, true), "ab");
  // A pair keeps both units as references, so decoding gives the character back.
  std::string pair = wideToGbkWithReferences(u"\U0001F600", 100, true);
  EXPECT_EQ(pair, "&#55357;&#56832;");
  std::u16string back = gbkToUtf16(pair);
  decodeReferences(back);
  EXPECT_EQ(back, u"\U0001F600");
}

// textToGbkWithReferences reads the bytes in the given code page, then writes GBK under the same
// capacity and reference rules.
TEST(References, TextOfOtherCodePages) {
  EXPECT_EQ(hex(textToGbkWithReferences(65001, "中\xEA\xB0\x80", 100, true)), hex("\xD6\xD0&#44032;"));
  // Stops as soon as 8 bytes or fewer remain.
  EXPECT_EQ(hex(textToGbkWithReferences(65001, "中\xEA\xB0\x80", 2 + 9, true)), hex("\xD6\xD0&#44032;"));
  EXPECT_EQ(hex(textToGbkWithReferences(65001, "中\xEA\xB0\x80", 2 + 8, true)), hex("\xD6\xD0"));
  // The early stop applies to plain letters as well: after "ab", 8 of the 10 bytes remain, so
  // writing stops there.
  EXPECT_EQ(textToGbkWithReferences(65001, "abcdefghij", 10, true), "ab");
  EXPECT_EQ(hex(textToGbkWithReferences(1252, "caf\xE9", 100, true)), hex("caf\xA8\xA6"));
  EXPECT_EQ(textToGbkWithReferences(1252, "caf\xE9", 100, false), "caf&#233;");
  EXPECT_EQ(hex(textToGbkWithReferences(932, "\x82\xA0", 100, true)), hex("\xA4\xA2"));  // hiragana a
  EXPECT_EQ(hex(textToGbkWithReferences(936, "\xD6\xD0", 100, true)), hex("\xD6\xD0"));
  // A code page it does not know yields an empty string rather than the input.
  EXPECT_EQ(textToGbkWithReferences(12345, "abc", 100, true), "");
}

// codePageToWide replaces the output instead of appending, as the "old" start value shows. A
// sequence cut off at the end and a byte the page lacks each become '?', and code page 0 reads
// these bytes as GBK does. A page it does not support returns false and clears the output.
TEST(CodePages, ConvertThroughTheirConverters) {
  struct Case {
    int codePage;
    std::string text;
    std::u16string wide;
  };
  const std::vector<Case> cases = {
      {1252, "\x80\xE9", u"\u20AC\u00E9"},
      {932, "\x82\xA0\x93\xFA", u"あ日"},
      {950, "\xA4\xA4", u"中"},
      {54936, "\x81\x30\x81\x30\xD6\xD0", u"\u0080中"},
      {54936, "\x90\x30\x81\x30", u"\U00010000"},
      {20932, "\xA4\xA2", u"あ"},
      {51932, "\xA4\xA2", u"あ"},
      {65001, "\xE4\xB8\xAD", u"中"},
      {0, "\xD6\xD0", u"中"},
      {932, "a\x82", u"a?"},          // cut at the end
      {932, "\xA0" "b", u"?b"},       // a byte the code page does not have
      {54936, "", u""},
  };
  for (const auto& c : cases) {
    std::u16string out = u"old";
    EXPECT_TRUE(codePageToWide(c.codePage, c.text, out)) << c.codePage;
    EXPECT_EQ(hex(out), hex(c.wide)) << c.codePage << " " << hex(c.text);
  }
  std::u16string out = u"old";
  EXPECT_FALSE(codePageToWide(437, "abc", out));
  EXPECT_TRUE(out.empty());
}

// setFieldText writes whole characters only, leaves room for a NUL, zero-fills up to capacity and
// returns the number of text bytes. In every row the result is shorter than the capacity.
TEST(FieldSetter, CutsAtWholeCharacterAndTerminates) {
  struct Case {
    std::size_t capacity;
    std::u16string text;
    bool keepReferences;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {5, u"ab中文", false, "ab\xD6\xD0"},
      {4, u"ab中", false, "ab"},  // the character would take the terminator's byte
      {3, u"ab中", false, "ab"},
      {1, u"ab", false, ""},
      {8, u"a\uAC00b", false, "a?b"},
      {10, u"a\uAC00b", true, "a&#44032;"},
      {9, u"a\uAC00b", true, "a"},
      {12, u"\u00E9\uAC00", true, "\xA8\xA6&#44032;"},
  };
  for (const auto& c : cases) {
    char buf[16];
    // Pre-filling with 'Z' makes both a missing zero fill and a write past capacity visible.
    std::memset(buf, 'Z', sizeof buf);
    std::size_t n = setFieldText(buf, c.capacity, c.text, c.keepReferences);
    EXPECT_EQ(n, c.expected.size());
    EXPECT_EQ(hex(std::string_view(buf, n)), hex(c.expected)) << "capacity " << c.capacity;
    for (std::size_t i = n; i < c.capacity; ++i) EXPECT_EQ(buf[i], 0) << "byte " << i;
    EXPECT_EQ(buf[c.capacity], 'Z') << "wrote past the field";
  }
  // With capacity 0, nothing is written, not even a terminator.
  char none[1] = {'Z'};
  EXPECT_EQ(setFieldText(static_cast<char*>(none), 0, u"abc"), 0u);
  EXPECT_EQ(none[0], 'Z');

  // The two-argument form takes the capacity from the array: 6 bytes hold two double-byte
  // characters plus the NUL, so the third character is dropped.
  char field[6];
  setFieldText(field, u"中文字");
  EXPECT_EQ(fieldTextWide(field), u"中文");
}

// Encodes standard base64 with '=' padding. Full three-byte groups come first, then a remainder of
// 1 or 2 bytes, so stored values can be built without the code under test.
std::string base64(std::string_view s) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < s.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(s[i]) << 16) | (static_cast<unsigned char>(s[i + 1]) << 8) |
                 static_cast<unsigned char>(s[i + 2]);
    out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], a[v & 63]};
  }
  if (s.size() - i == 1) {
    unsigned v = static_cast<unsigned char>(s[i]) << 16;
    out += {a[v >> 18], a[(v >> 12) & 63], '=', '='};
  } else if (s.size() - i == 2) {
    unsigned v = (static_cast<unsigned char>(s[i]) << 16) | (static_cast<unsigned char>(s[i + 1]) << 8);
    out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], '='};
  }
  return out;
}

// toWideStored reads plain GBK, or base64 of UTF-8 when a leading marker byte is present. The
// second argument caps the UTF-16 units returned, so 2 gives two characters and 1 cannot hold the
// two units of a pair.
TEST(StoredText, GbkOrBase64Utf8) {
  EXPECT_EQ(toWideStored("", 10), u"");
  EXPECT_EQ(toWideStored("\xD6\xD0" "abc", 100), u"中abc");
  EXPECT_EQ(toWideStored("\xD6\xD0" "abc", 2), u"中a");
  EXPECT_EQ(toWideStored("\x07" + base64("中\xEA\xB0\x80"), 100), u"中\uAC00");
  EXPECT_EQ(toWideStored("\x06" + base64("ab"), 100), u"ab");
  EXPECT_EQ(toWideStored("\x06" + base64("\xF0\x9F\x98\x80"), 1), u"");  // never half a pair
  // 400 three-byte characters are 1200 bytes; 1024 bytes hold 341 of them and one stray
  // byte, which is dropped rather than shown as a broken character.
  std::string many;
  for (int i = 0; i < 400; ++i) many += "中";
  std::u16string wide = toWideStored("\x07" + base64(many), 5000);
  EXPECT_EQ(wide.size(), 341u);
  EXPECT_EQ(wide.find(u'\uFFFD'), std::u16string::npos);
}

// The byte limit includes a terminator: the three-byte character needs 4 and the four-byte
// character needs 5, otherwise nothing is written.
TEST(Utf8, BoundedOutputAndSurrogates) {
  EXPECT_EQ(wideToUtf8(u"中a", 100), "中a");
  EXPECT_EQ(wideToUtf8(u"中a", 4), "中");
  EXPECT_EQ(wideToUtf8(u"中a", 3), "");
  EXPECT_EQ(wideToUtf8(u"\U0001F600", 5), "\xF0\x9F\x98\x80");
  EXPECT_EQ(wideToUtf8(u"\U0001F600", 4), "");
  // A lone surrogate, as a reference may produce, becomes U+FFFD.
  std::u16string lone = u"&#55357;x";
  decodeReferences(lone);
  EXPECT_EQ(hex(wideToUtf8(lone, 100)), hex("\xEF\xBF\xBDx"));
}

// Each malformed sequence yields one U+FFFD, and decoding resumes at the next byte that can start
// a character. Rows without U+FFFD must also encode back to exactly the same bytes.
TEST(Utf8, MalformedInputBecomesReplacementCharacters) {
  struct Case {
    std::string utf8;
    std::u16string wide;
  };
  const std::vector<Case> cases = {
      {"a\xE4\xB8\xAD", u"a中"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xE4\xB8" "a", u"\uFFFD" "a"},         // cut sequence, the next character survives
      {"\xC0\xAF", u"\uFFFD"},                // overlong '/'
      {"\xED\xA0\x80", u"\uFFFD"},           // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD"},       // beyond U+10FFFF
      {"\x80x\xFF", u"\uFFFDx\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(utf8ToUtf16(c.utf8)), hex(c.wide)) << hex(c.utf8);
    if (c.wide.find(u'\uFFFD') == std::u16string::npos) {
      EXPECT_EQ(utf16ToUtf8(c.wide), c.utf8);
    }
  }
}

// isUtf8 is true only when at least one well-formed multi-byte sequence is present and no byte
// breaks the pattern. Empty text, plain ASCII, and a byte-order mark followed only by ASCII all
// return false.
TEST(Utf8, IsUtf8) {
  struct Case {
    std::string text;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"", false},
      {"plain ascii", false},
      {"\xE4\xB8\xAD", true},
      {"\xE4\x41", false},
      {"a\xE4\xB8", false},                 // cut sequence
      {"\xEF\xBB\xBF" "abc", false},        // a byte-order mark alone does not count
      {"\xEF\xBB\xBF\xC3\xA9", true},
      {"\xC3\xA9\xFE", false},
      {"\x80", false},
      {"\xD6\xD0\xCE\xC4", false},          // GBK
      {"\xF8\x88\x80\x80\x80", true},       // five-byte forms are accepted
  };
  for (const auto& c : cases) EXPECT_EQ(isUtf8(c.text), c.expected) << hex(c.text);
}

// utf8ToGbk rewrites the string in place. The second flag folds accents (é becomes e), and the
// third converts only when the text carries a UTF-8 charset declaration; without one it returns
// false and leaves the string as it was.
TEST(Utf8, ToGbkInPlace) {
  std::string s = "中\xC3\xA9\xF0\x9F\x98\x80";
  EXPECT_TRUE(utf8ToGbk(s, false, false));
  EXPECT_EQ(hex(s), hex("\xD6\xD0\xA8\xA6?"));

  s = "中\xC3\xA9";
  EXPECT_TRUE(utf8ToGbk(s, true, false));
  EXPECT_EQ(hex(s), hex("\xD6\xD0" "e"));

  s = "<meta content=\"text/html; CHARSET=UTF-8\">\xC3\xA9";
  EXPECT_TRUE(utf8ToGbk(s, true, true));
  EXPECT_EQ(s, "<meta content=\"text/html; CHARSET=UTF-8\">e");

  s = "no declaration \xC3\xA9";
  EXPECT_FALSE(utf8ToGbk(s, true, true));
  EXPECT_EQ(s, "no declaration \xC3\xA9");
}

// A value is 'x' followed by groups of four upper-case hex digits, each group one unit stored low
// byte first, so 2D4E is U+4E2D. Both groups decode with a limit of 3, but a limit of 2 gives
// nothing. Spaces, lower case, a short group, a missing or upper-case 'x' and non-hex digits all
// give an empty result.
TEST(HexWide, DecodesGroupsLowByteFirst) {
  EXPECT_EQ(decodeHexWide("x2D4E4100", 10), u"中A");
  EXPECT_TRUE(isHexWide("x2D4E4100"));
  EXPECT_EQ(decodeHexWide("x2D4E4100", 3), u"中A");
  EXPECT_EQ(decodeHexWide("x2D4E4100", 2), u"");  // as many groups as the buffer holds units
  for (const char* bad : {"x2D4E 100", "x2D4E41", "x2d4e", "2D4E", "X2D4E", "x", "", "x2D4G"}) {
    EXPECT_EQ(decodeHexWide(bad, 10), u"") << bad;
    EXPECT_FALSE(isHexWide(bad)) << bad;
  }
}

// from and to line up one to one, each accented letter mapped to the plain letter at the same
// position.
TEST(Accents, FoldingTable) {
  const std::u16string from = u"ÀÆĄßÇĆÐÈËĘŒÌÏŁÑŃÒÖÞŚŠÙÜÝŸŹŻàæāąǎɑçćðèëēęěœƒɡìïīǐłñńňǹòöøōőǒþśšùüūǔǖǘǚǜýÿż";
  const std::u16string to = u"AAABCCDEEEEIILNNOOPSSUUYYZZaaaaaaccdeeeeeefgiiiilnnnnoooooopssuuuuuuuuyyz";
  std::u16string text = from;
  foldAccents(text);
  EXPECT_EQ(text, to);
  // Neighbours of the table stay as they are.
  for (char16_t u : {char16_t(0xBF), char16_t(0xD7), char16_t(0xD8), char16_t(0x0100), char16_t(0x0262),
                     char16_t(0x4E2D), char16_t('a')}) {
    EXPECT_EQ(foldAccent(u), u) << std::hex << static_cast<unsigned>(u);
  }
}

// In "&#38;#65;", the '&' only appears after the numeric references are decoded, so the named pass
// leaves "&#65;". In "&amp;lt;", the named pass turns "&amp;" into '&' before it looks for "&lt;",
// so the result is '<'.
TEST(References, DecodeNumericThenNamed) {
  struct Case {
    std::u16string in;
    std::u16string out;
  };
  const std::vector<Case> cases = {
      {u"&#65;&#20013;", u"A中"},
      {u"&#9;", u"&#9;"},                  // below 10 stays
      {u"&#70000;x", u"&#70000;x"},       // beyond one unit stays
      {u"&#99999999999999999999;", u"&#99999999999999999999;"},
      {u"&#65", u"A"},                     // the ';' is optional
      {u"&#65x", u"Ax"},
      {u"&#x41;", u"&#x41;"},
      {u"&amp;lt;", u"<"},                 // "&amp;" is replaced before "&lt;"
      {u"&lt;b&gt; &quot;&apos;&nbsp;", u"<b> \"'\u00A0"},
      {u"&eacute;&Eacute;&euro;&hearts;", u"éÉ€♥"},
      {u"&AMP; &amp", u"&AMP; &amp"},      // names are case-sensitive and need their ';'
      {u"&#38;#65;", u"&#65;"},            // a produced '&' does not start another numeric one
  };
  for (const auto& c : cases) {
    std::u16string text = c.in;
    decodeReferences(text);
    EXPECT_EQ(hex(text), hex(c.out)) << hex(c.in);
  }
}

// takeFieldText trims the value, converts it to GBK and checks its byte length against the minimum
// and maximum. On failure it leaves out unchanged and returns the label and the broken limit.
// "中文A" is 5 bytes, so a minimum of 6 gives tooShort and a maximum of 4 gives tooLong.
TEST(FieldCheck, TrimsConvertsAndMeasuresGbkBytes) {
  std::string out = "old";
  auto r = takeFieldText(u"  中文A\t ", out, 5, 10, u"名称", false);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(hex(out), hex("\xD6\xD0\xCE\xC4" "A"));

  out = "old";
  r = takeFieldText(u"中文A", out, 6, 10, u"名称", false);
  EXPECT_EQ(r.kind, FieldTextResult::Kind::tooShort);
  EXPECT_EQ(r.label, u"名称");
  EXPECT_EQ(r.limit, 6);
  EXPECT_EQ(r.message(), u"[名称]不得短于 6 字符。");
  EXPECT_EQ(out, "old");

  r = takeFieldText(u"中文A", out, 0, 4, u"收件人", false);
  EXPECT_EQ(r.kind, FieldTextResult::Kind::tooLong);
  EXPECT_EQ(r.message(), u"[收件人]长度不得超过 4 字符。");
  EXPECT_EQ(out, "old");

  // Accents are folded for plain fields, kept (as GBK or a reference) for reference fields.
  r = takeFieldText(u"é\uAC00", out, 0, 100, u"x", false);
  EXPECT_EQ(out, "e?");
  r = takeFieldText(u"é\uAC00", out, 0, 100, u"x", true);
  EXPECT_EQ(hex(out), hex("\xA8\xA6&#44032;"));

  // Full-width and no-break blanks around a pasted value are white space too.
  r = takeFieldText(u"\u3000abc\u00A0", out, 3, 3, u"x", false);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(out, "abc");

  // A long reference text is measured whole and reported, never cut to pass the check.
  std::u16string longText(200, u'\uAC00');  // 1600 bytes as references
  r = takeFieldText(longText, out, 0, 1500, u"x", true);
  EXPECT_EQ(r.kind, FieldTextResult::Kind::tooLong);
  r = takeFieldText(longText, out, 0, 2000, u"x", true);
  EXPECT_TRUE(r.ok());
  // Each of the 200 characters becomes an 8-byte reference, and all of them are kept once the
  // limit allows 1600 bytes.
  EXPECT_EQ(out.size(), 1600u);
}

}  // namespace
}  // namespace orvane::util
