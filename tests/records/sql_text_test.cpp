#include "records/sql_text.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::records {
namespace {

TEST(SqlText, QuotesAreDoubledByteWiseAndALeadingBellIsReplaced) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"O'Brien", "O''Brien"},
      {"''", "''''"},
      // A malformed lead byte must not hide the quote after it.
      {std::string("\x81'x"), std::string("\x81''x")},
      {std::string("\a\a"), std::string("\x06\a")},
      {"", ""},
      {"a\nb", "a\nb"},
  };
  for (const Case& c : cases) EXPECT_EQ(sqlText(c.in), c.out) << c.in;
  std::string quoted;
  appendQuoted(quoted, "it's");
  EXPECT_EQ(quoted, "'it''s'");
}

TEST(SqlText, EmbeddedValuesTurnQuotesIntoBackticks) {
  EXPECT_EQ(embeddedText("O'Brien"), "O`Brien");
  EXPECT_EQ(embeddedText(std::string("\x81'")), std::string("\x81`"));
}

TEST(SqlText, CutsKeepCharactersAndReferencesWhole) {
  struct Case {
    std::string in;
    std::size_t max;
    std::string out;
  } cases[] = {
      {"abcdef", 3, "abc"},
      {"ab\xd6\xd0", 3, "ab"},            // a double-byte character is not split
      {"ab\xd6\xd0", 4, "ab\xd6\xd0"},
      {"a&#8364;b", 5, "a"},               // the reference is one unit
      {"a&#8364;b", 8, "a&#8364;"},
      {"a&b", 2, "a&"},                    // an ampersand without ";" is a byte
      {"ab\xd6", 5, "ab"},                 // a lead byte without trail is dropped
  };
  for (const Case& c : cases) EXPECT_EQ(cutText(c.in, c.max), c.out) << c.in << " " << c.max;
  const std::string long63(70, 'x');
  EXPECT_EQ(cutText(long63, 63).size(), 63u);
}

}  // namespace
}  // namespace orvane::records
