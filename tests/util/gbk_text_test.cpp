/*
 * Tests the GBK-aware text helpers: byte searches with and without ASCII case folding, trimming,
 * numeric-reference removal, HTML cleanup, key=value reading, fixed-field copies and
 * case-insensitive comparison. The cases share one rule. A lead byte takes the next byte with it
 * as one character, so a trail byte that equals an ASCII letter, digit, blank or backslash is
 * never matched, folded, trimmed or taken as an escape on its own. The bytes 0x80 and 0xFF are the
 * exceptions and stand alone. Each test drives one helper through a table of inputs and expected
 * outputs.
 */
#include "util/gbk_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "util/gbk_bytes.h"

namespace orvane::util {
namespace {

// Double-byte characters whose trail byte equals an ASCII character.
const std::string kTrailBackslash = "\x81\x5C";  // U+4E57, trail '\'
const std::string kTrailUpperA = "\x81\x41";     // U+4E04, trail 'A'
const std::string kTrailLowerA = "\x81\x61";     // U+4E64, trail 'a'
const std::string kZhong = "\xD6\xD0";           // U+4E2D
// The pair A1 A1 counts as a blank at text edges for cleanHtmlText, but stripTags keeps it, as the
// cases below show.
const std::string kFullWidthBlank = "\xA1\xA1";

// The helpers walk the text one character at a time, so a match can only start on a character
// boundary. For example, kTrailBackslash + "\\" is the bytes 81 5C 5C, and the only backslash that
// starts a character sits at index 2.
TEST(GbkSearch, TrailBytesAreNeverAsciiCharacters) {
  EXPECT_EQ(findCharGbk(kTrailBackslash + "\\", '\\'), 2u);
  EXPECT_EQ(findCharGbk(kTrailBackslash, '\\'), kNotFound);
  // A lead-range byte used as the search target finds nothing in single-byte text.
  EXPECT_EQ(findCharGbk("abc", static_cast<char>(0xD6)), kNotFound);

  EXPECT_EQ(findNoCase(kTrailUpperA + "a", "a"), 2u);
  EXPECT_EQ(findNoCase(kTrailLowerA, "A"), kNotFound);
  EXPECT_EQ(findNoCase(kTrailLowerA, "a"), kNotFound);
  // The pair in the pattern compares byte for byte, and only the trailing single-byte 'a' folds to
  // match 'A', giving a match at offset 1.
  EXPECT_EQ(findNoCase("x" + kTrailLowerA + "A", kTrailLowerA + "a"), 1u);  // the pair byte for byte
  EXPECT_EQ(findNoCase("x" + kTrailLowerA, "\x81\x41"), kNotFound);       // no folding inside a pair

  EXPECT_EQ(findText(kTrailUpperA + "A", "A"), 2u);
  EXPECT_EQ(findText(kTrailBackslash + "\\n", "\\n"), 2u);

  // The 0x41 inside the pair is skipped, so the first letter found is 'b' at 3 and the first digit
  // is '1' at 2.
  EXPECT_EQ(firstLetter(kTrailUpperA + "1b"), 3u);
  EXPECT_EQ(firstDigit(kTrailUpperA + "1b"), 2u);
  // The bytes of kZhong are not ASCII letters either, so nothing qualifies.
  EXPECT_EQ(firstLetter(kTrailLowerA + kZhong), kNotFound);
  EXPECT_EQ(firstDigit("abc"), kNotFound);
}

// 0x80 (the euro sign) and 0xFF stand alone: they never take the next byte with them.
TEST(GbkSearch, EuroByteAndFFAreSingleBytes) {
  // If 0x80 paired with the next byte it would swallow the comma, and the search would return
  // kNotFound instead of 1.
  EXPECT_EQ(findCharGbk("\x80,", ','), 1u);
  EXPECT_EQ(findCharGbk("\xFF,", ','), 1u);
  EXPECT_EQ(findNoCase("\x80" "abc", "ABC"), 1u);
  // Both bytes are kept: 0x80 is a whole character, not a lead left hanging at the end. Compare
  // "ab\xD6" cut to 2 below.
  EXPECT_EQ(gbkCutLength("a\x80", 2), 2u);
  EXPECT_EQ(keyValue("K=", "K=5\x80\r\nL=1", 0, 100, false), "5\x80");
  std::string s = "\x80 ";
  trimText(s);
  EXPECT_EQ(s, "\x80");
}

// Offsets are in bytes. "Content-Type: " is 14 bytes, so "text/html" starts at 14, and "harset="
// starts at 26, one past the 'c' at 25.
TEST(GbkSearch, FindNoCase) {
  const std::string header = "Content-Type: text/html; charset=UTF-8";
  EXPECT_EQ(findNoCase(header, "content-type"), 0u);
  EXPECT_EQ(findNoCase(header, "TEXT/HTML"), 14u);
  EXPECT_EQ(findNoCase(header, "harset=utf-"), 26u);
  // An empty pattern matches at 0, as it does for findText.
  EXPECT_EQ(findNoCase(header, ""), 0u);
  EXPECT_EQ(findNoCase("ab", "abc"), kNotFound);
  EXPECT_EQ(findNoCase("x" + kZhong + "ABC", kZhong + "abc"), 1u);

  // The length limit for the pattern: 511 bytes is still searched, while 512 returns kNotFound
  // even though the text holds a match.
  const std::string pattern511(511, 'q');
  const std::string text = "x" + std::string(600, 'Q');
  EXPECT_EQ(findNoCase(text, pattern511), 1u);
  EXPECT_EQ(findNoCase(text, pattern511 + "q"), kNotFound);  // 512 bytes: refused
}

TEST(GbkSearch, FindTextExact) {
  EXPECT_EQ(findText("abcabc", "ca"), 2u);
  EXPECT_EQ(findText("abc", "B"), kNotFound);
  EXPECT_EQ(findText("abc", ""), 0u);
  EXPECT_EQ(findText("", "a"), kNotFound);
}

// Bytes up to 0x20 are trimmed from both ends, control bytes included, but 0x7F is kept.
// trimmedText must give the same result as trimText applied in place.
TEST(GbkTrim, TrimText) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {" \t a b \r\n", "a b"},
      {"\x01x\x1F", "x"},
      {"", ""},
      {"   ", ""},
      {kZhong + " \t", kZhong},
      {"\xD6 ", "\xD6 "},      // the blank is the second byte of a (broken) pair: kept
      {" x\x7F ", "x\x7F"},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    trimText(s);
    EXPECT_EQ(s, c.out) << "[" << c.in << "]";
    EXPECT_EQ(trimmedText(c.in), c.out);
  }
}

// Only references with three to five decimal digits and no leading zero are removed. "&&#233;;"
// becomes "&;" because the first '&' is not followed by '#', so the reference starts at the second
// '&'.
TEST(GbkReferences, RemoveNumericReferences) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"a&#233;b&#44032;c&#9999;d", "abcd"},
      {kZhong + "&#233;" + kZhong, kZhong + kZhong},
      {"&#65;", "&#65;"},          // two digits
      {"&#012;", "&#012;"},        // first digit 0
      {"&#123456;", "&#123456;"},  // six digits
      {"&#233", "&#233"},          // not closed
      {"&#x41;", "&#x41;"},
      {"&&#233;;", "&;"},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    removeNumericReferences(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

// The collapse flag decides whether runs of white space, including full-width blanks at the edges,
// fold into one blank and are trimmed. Without it, texts with no markup keep their spacing as it
// is.
TEST(GbkHtml, CleanHtmlText) {
  struct Case {
    std::string in;
    bool collapse;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"<td>a&nbsp;&amp;<br>b</td>", true, "a & b"},
      {"<td>a&nbsp;&amp;<br>b</td>", false, " a & b "},
      {"x <y and more", true, "x <y and more"},  // no '>' after the tag: it stays
      {"a < b > c", true, "a < b > c"},          // '<' before a blank is no tag
      {"a<!-- c -->b<!--x", true, "ab<!--x"},
      {"a<SCRIPT type=x>if (a<b) x();</Script>b", true, "ab"},
      {"a<script>never closed", true, "a never closed"},  // kept by step 3, a tag for step 5
      {"<br>a<br/><BR>b", false, "a  b"},  // no blank at the start or after a blank
      {"<br>a<br/><BR>b", true, "a b"},
      {"&amp;lt; &lt;&gt;&quot;", true, "&lt; <>\""},
      {"a&#160;b", false, "a b"},
      {"<?xml x?><p>1</p>\r\n\t<p>2</p>", true, "1 2"},
      {kFullWidthBlank + " " + kZhong + " " + kFullWidthBlank + " \t", true, kZhong},
      {kZhong + kFullWidthBlank + kZhong, true, kZhong + kFullWidthBlank + kZhong},
      {"\xD6\xA1\xA1", true, "\xD6\xA1\xA1"},  // the pair D6 A1 and a stray A1: no full-width blank
      // Texts with no markup: only stray white space changes them.
      {"a b " + kZhong, true, "a b " + kZhong},
      {"a  b", true, "a b"},
      {" a", true, "a"},
      {"a ", true, "a"},
      {"a\r\nb", true, "a b"},
      {"a\tb", true, "a b"},
      {kZhong + kFullWidthBlank, true, kZhong},
      {kFullWidthBlank + kZhong, true, kZhong},
      {" a  b\t", false, " a  b\t"},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    cleanHtmlText(s, c.collapse);
    EXPECT_EQ(s, c.out) << c.in << " collapse=" << c.collapse;
  }
}

// stripTags removes any '<' … '>' span, even one that starts with "< ", and collapses ASCII white
// space. An unclosed '<' at the end stays.
TEST(GbkHtml, StripTags) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"<td>a&nbsp;&amp;<br>b</td>", "a & b"},
      {"a < b > c", "a c"},
      {"a\t\r\n\v b  ", "a b"},
      {"<!--x-->y<BR/>z", "y z"},
      {"a <b", "a <b"},
      {"&amp;quot;", "&quot;"},
      {" " + kFullWidthBlank + "x", kFullWidthBlank + "x"},  // ASCII white space only
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    stripTags(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

// keyValue(key, text, min, max, trim) accepts the key only at the start of a line and ends the
// value at the line end, at a closing quote, or at a '#' that follows a tab or two blanks.
TEST(GbkKeyValue, ReadsTheValueAfterAKeyAtALineStart) {
  struct Case {
    const char* what;
    std::string key;
    std::string text;
    bool trim;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"plain", "K=", "K=v", false, "v"},
      {"inside a line does not count", "K=", "xK=1\nK=2", false, "2"},
      {"first at a line start wins", "K=", "K=1\r\nK=2", false, "1"},
      {"absent", "K=", "L=1\nKK=2", false, ""},
      {"blanks and tabs after the key", "K=", "K= \t v  \r\n", false, "v  "},
      {"trimmed", "K=", "K= \t v  \r\n", true, "v"},
      {"single quotes", "K=", "K='a b' rest", false, "a b"},
      {"escaped quote", "K=", "K=\"a\\\"b\" rest", false, "a\\\"b"},
      {"trail byte 0x5C before the quote is no escape", "K=", "K=\"" + kTrailBackslash + "\" tail\"", false,
       kTrailBackslash},
      {"unclosed quote runs to the line end", "K=", "K=\"abc\nL=1", false, "abc"},
      {"one blank before '#' is part of the value", "K=", "K=abc #x", false, "abc #x"},
      {"two blanks before '#' end it", "K=", "K=abc  #x", false, "abc "},
      {"two blanks, trimmed", "K=", "K=abc  #x", true, "abc"},
      {"a tab before '#' ends it", "K=", "K=abc\t#x\nL=1", false, "abc"},
      {"blank after a tab before '#'", "K=", "K=abc\t #x", false, "abc\t"},
      {"only a comment", "K=", "K=  # nothing", false, ""},
      {"'#' right after the key", "K=", "K=#x", false, "#x"},
      {"GBK key and value", "\xC0\xE0\xD0\xCD=", "a=1\n\xC0\xE0\xD0\xCD=\xB1\xA8\xBC\xDB\r\n", false,
       "\xB1\xA8\xBC\xDB"},
      {"trail bytes inside the value", "K=", "K=" + kTrailUpperA + kTrailBackslash + " #x\n", false,
       kTrailUpperA + kTrailBackslash + " #x"},
      {"empty value", "K=", "K=\nL=1", false, ""},
  };
  // A range of 0 to 1000 keeps the length limits out of these cases.
  for (const auto& c : cases) EXPECT_EQ(keyValue(c.key, c.text, 0, 1000, c.trim), c.out) << c.what;
}

// Both limits are inclusive, and a value outside them gives an empty string. "K=  ab  " trimmed
// becomes "ab", which is 2 bytes and fits [2, 2].
TEST(GbkKeyValue, LengthLimits) {
  EXPECT_EQ(keyValue("K=", "K=abcd", 4, 4, false), "abcd");
  EXPECT_EQ(keyValue("K=", "K=abcd", 5, 10, false), "");
  EXPECT_EQ(keyValue("K=", "K=abcd", 0, 3, false), "");
  EXPECT_EQ(keyValue("K=", "K=  ab  ", 2, 2, true), "ab");  // measured after trimming
  // An empty value is below the minimum of 1, so the result is an empty string again.
  EXPECT_EQ(keyValue("K=", "K=\n", 1, 10, false), "");
}

// gbkCutLength returns how many bytes to keep within a limit. With a limit of 3, "ab" plus a pair
// keeps 2, because the pair would need bytes 2 and 3.
TEST(GbkBytes, FieldCopyAndCaseFolding) {
  // Cut lengths: never half a pair, a lone lead byte at the end dropped.
  EXPECT_EQ(gbkCutLength("ab" + kZhong, 3), 2u);
  EXPECT_EQ(gbkCutLength("ab" + kZhong, 4), 4u);
  EXPECT_EQ(gbkCutLength("ab\xD6", 10), 2u);

  char field[5];
  std::memset(field, 'Z', sizeof field);
  // A capacity of 4 leaves room for 3 text bytes and a terminator. "a" plus the pair fills those 3
  // bytes and 'b' is dropped. field[4] is still 'Z', so nothing is written past the capacity.
  EXPECT_EQ(copyGbkField(field, 4, "a" + kZhong + "b"), 3u);
  EXPECT_EQ(std::string(field, 3), "a" + kZhong);
  EXPECT_EQ(field[3], 0);
  EXPECT_EQ(field[4], 'Z');
  EXPECT_EQ(fieldText(field, 4), "a" + kZhong);
  const char full[3] = {'a', 'b', 'c'};
  EXPECT_EQ(fieldText(full, 3), "abc");  // no terminator: stops at the capacity

  EXPECT_EQ(gbkCompareNoCase("abc", "ABC"), 0);
  // 0x41 and 0x61 inside pairs compare exactly, so the two pairs differ.
  EXPECT_NE(gbkCompareNoCase(kTrailUpperA, kTrailLowerA), 0);  // trail bytes are not letters
  EXPECT_LT(gbkCompareNoCase("ab", "abc"), 0);
  EXPECT_TRUE(gbkStartsWithNoCase("Hello" + kZhong, "hELLO"));
  EXPECT_FALSE(gbkStartsWithNoCase(kTrailUpperA, "\x81\x61"));
}

}  // namespace
}  // namespace orvane::util
