#pragma once
// Conversions between UTF-8 (file system paths, console) and UTF-16 (what people see).
#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::util {

// Invalid UTF-8 sequences become U+FFFD.
std::u16string utf8ToUtf16(std::string_view text);
// A lone surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

// Writes the UTF-8 bytes of one code point (at most U+10FFFF) to out[0..3]; returns 1 to 4.
std::size_t encodeUtf8(char32_t cp, char* out);

// Upper case of a UTF-16 text by the C library's Unicode tables (locale-independent).
std::u16string upperCase(std::u16string_view text);

// UTF-16LE bytes of a text, without terminator.
std::string utf16leBytes(std::u16string_view text);

}  // namespace orvane::util
