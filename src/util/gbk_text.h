#pragma once
// GBK-aware text functions: searching, trimming, reading keys of definition files and
// reducing HTML fragments to plain text. Every scan steps over a whole double-byte character
// when it meets a lead byte (see isGbkLead), so a trail byte that happens to equal '\\', '#',
// a letter or another ASCII byte is never taken for that character.
#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::util {

inline constexpr std::size_t kNotFound = std::string_view::npos;

// Longest pattern findNoCase accepts; longer ones find nothing.
inline constexpr std::size_t kMaxNoCasePattern = 511;

// First match of `pattern` at a character boundary, ASCII letters compared without case
// outside double-byte characters (which must match byte for byte). An empty pattern matches
// at 0; a pattern of 512 bytes or more finds nothing.
std::size_t findNoCase(std::string_view text, std::string_view pattern);

// First exact match of `pattern` at a character boundary; an empty pattern matches at 0.
std::size_t findText(std::string_view text, std::string_view pattern);

// First occurrence of the ASCII byte `ch` outside double-byte characters.
std::size_t findCharGbk(std::string_view text, char ch);

// Position of the first ASCII letter / ASCII digit outside double-byte characters.
std::size_t firstLetter(std::string_view text);
std::size_t firstDigit(std::string_view text);

// Removes leading and trailing bytes 1 to 32; trailing ones never into a double-byte
// character.
void trimText(std::string& text);
std::string_view trimmedText(std::string_view text);

// Deletes numeric references of three to five digits, the first 1 to 9, closed by ';'
// ("&#233;", "&#44032;"); other "&#" sequences stay.
void removeNumericReferences(std::string& text);

// Reduces an HTML fragment to plain text in place: "&nbsp;"/"&#160;" to blanks, comments and
// script blocks removed, line breaks and tags to blanks, "&amp;", "&lt;", "&gt;", "&quot;"
// decoded once. With `collapse` runs of white space become one blank and both ends are
// trimmed (GBK full-width blanks included).
void cleanHtmlText(std::string& text, bool collapse);

// A shorter variant of cleanHtmlText: every '<'...'>' becomes a blank, no script removal, and
// ASCII white space is always collapsed and trimmed.
void stripTags(std::string& text);

// The value written after `key` (for example "类型=") in a definition text. The key counts
// only at the start of the text or of a line; the first such occurrence is used. Blanks and
// tabs after it are skipped. A value starting with ' or " runs to the next such quote not
// preceded by a backslash (without the quotes; to the end of the line when there is none);
// otherwise to the end of the line or to a comment: a '#' after a tab, or after a blank that
// follows a blank or tab (the value ends before that tab or blank). With `trim` the value is
// trimmed. Empty when the key is absent or the value's byte length is outside
// minLen..maxLen.
std::string keyValue(std::string_view key, std::string_view text, std::size_t minLen, std::size_t maxLen, bool trim);

}  // namespace orvane::util
