#pragma once
// Byte-level GBK primitives. GBK text keeps ASCII in single bytes and every other character
// in two bytes whose first byte is 0x81..0xFE; a scan that meets such a byte steps over the
// whole pair, so a trail byte (which may look like '\\' or a letter) is never read as ASCII.
// 0x80 is a character of its own (the euro sign) and 0xFF is no lead byte, so neither may
// swallow the byte after it: "€\r\n" still ends a line.
#include <cstddef>
#include <string_view>

namespace orvane::util {

constexpr bool isGbkLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Length in bytes of the longest prefix of `text` that is at most `maxBytes` long and does
// not end in the middle of a double-byte character. A lead byte without its trail byte at
// the very end of `text` is dropped as well.
std::size_t gbkCutLength(std::string_view text, std::size_t maxBytes);

// Copies `text` into a fixed field of `capacity` bytes: at most capacity-1 bytes, cut at a
// whole character, NUL-terminated, the rest of the field zero-filled. Returns bytes written
// (without the terminator). A capacity of 0 writes nothing.
std::size_t copyGbkField(char* field, std::size_t capacity, std::string_view text);

// The text of a NUL-terminated fixed field (never reads past `capacity`).
std::string_view fieldText(const char* field, std::size_t capacity);

// Compares two GBK strings, folding ASCII letters only outside double-byte characters.
// Returns <0, 0, >0 like strcmp.
int gbkCompareNoCase(std::string_view a, std::string_view b);

// True when `text` starts with `prefix`, ASCII letters folded outside double-byte characters.
bool gbkStartsWithNoCase(std::string_view text, std::string_view prefix);

// True when `text` starts with `prefix`, ASCII letters folded everywhere: for protocol text
// such as HTTP header names, which is ASCII by definition.
bool asciiStartsWithNoCase(std::string_view text, std::string_view prefix);

// Position of the first occurrence of `needle` in `text` that starts on a character boundary,
// ASCII letters folded (when `noCase`) outside double-byte characters; npos when absent.
std::size_t gbkFind(std::string_view text, std::string_view needle, bool noCase);

}  // namespace orvane::util
