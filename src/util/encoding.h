#pragma once
// Text encodings. Records, table files, the gateway and configuration files hold GBK (code
// page 936); windows and lists work in UTF-16; JSON is UTF-8. Characters GBK cannot hold are
// kept either as '?' or as decimal character references "&#N;" (N = one UTF-16 unit).
//
// Every function here is bounded: outputs that must fit a caller's buffer take its capacity
// in bytes *including* the terminator, so a result is at most capacity - 1 bytes long and is
// cut at a whole character or reference, never in the middle of one.
#include <cstddef>
#include <string>
#include <string_view>

#include "util/gbk_bytes.h"
#include "util/gbk_table.h"
#include "util/gbk_text.h"
#include "util/utf.h"

namespace orvane::util {

// ---- GBK <-> UTF-16 -------------------------------------------------------------------------

// UTF-16 from GBK. 0x80 is U+20AC. A byte pair without a mapping, a lead byte whose next
// byte cannot be a trail byte, a lead byte at the very end and the byte 0xFF each become '?';
// a byte that cannot be a trail byte is then read as a character of its own.
std::u16string gbkToUtf16(std::string_view gbk);

// GBK from UTF-16; characters without a GBK form become '?' (a surrogate pair becomes one
// '?'). The result is at most twice as long as the input.
std::string utf16ToGbk(std::u16string_view text);

// The same conversions under their traditional names.
inline std::u16string toWide(std::string_view gbk) { return gbkToUtf16(gbk); }
inline std::string toNarrow(std::u16string_view text) { return utf16ToGbk(text); }

// The decimal character reference "&#N;" of one UTF-16 unit.
std::string characterReference(char16_t unit);

// UTF-16 to GBK within `capacity` bytes (terminator included). Units below 0x80 are copied;
// with `useGbk`, units with a double-byte GBK code take it; every other unit (U+20AC too) is
// written as its character reference. The conversion stops at the first character or
// reference that does not fit.
std::string wideToGbkWithReferences(std::u16string_view text, std::size_t capacity, bool useGbk);

// Text of code page `codePage` to UTF-16. Known code pages: 0 and 936 (GBK), 932, 950, 1252,
// 54936 (GB18030), 65001 (UTF-8), 20932 and 51932 (EUC-JP). Malformed input becomes '?';
// an unknown code page, or one the C library cannot convert, gives false and an empty `out`.
bool codePageToWide(int codePage, std::string_view text, std::u16string& out);

// Text of code page `codePage` to GBK with character references, as wideToGbkWithReferences,
// except that it stops as soon as 8 bytes or fewer of `capacity` remain. Empty when the code
// page is unknown.
std::string textToGbkWithReferences(int codePage, std::string_view text, std::size_t capacity, bool useGbk);

// ---- Record fields --------------------------------------------------------------------------

// Writes `text` as GBK into a fixed field of `capacity` bytes: cut at a whole character (or
// reference), NUL-terminated, the rest of the field zero-filled. Without `keepReferences`
// missing characters become '?'; with it they become character references. Returns the bytes
// written without the terminator; a capacity of 0 writes nothing.
std::size_t setFieldText(char* field, std::size_t capacity, std::u16string_view text, bool keepReferences = false);

template <std::size_t N>
std::size_t setFieldText(char (&field)[N], std::u16string_view text, bool keepReferences = false) {
  return setFieldText(field, N, text, keepReferences);
}

// UTF-16 of a stored text. An empty text gives an empty result. A text whose first byte is
// 0x06 or 0x07 holds, after that byte, the Base64 form of UTF-8 text: it is decoded (at most
// 1024 bytes) and converted from UTF-8. Any other text is converted from GBK. At most
// `maxUnits` units are returned (never half a surrogate pair).
std::u16string toWideStored(std::string_view text, std::size_t maxUnits);

// UTF-16 of a NUL-terminated fixed field, read as toWideStored does.
std::u16string fieldTextWide(const char* field, std::size_t capacity);

template <std::size_t N>
std::u16string fieldTextWide(const char (&field)[N]) {
  return fieldTextWide(field, N);
}

// ---- UTF-8 ----------------------------------------------------------------------------------

// Standard UTF-8 of a UTF-16 text within `capacity` bytes (terminator included), cut at a
// whole character. A lone surrogate becomes U+FFFD.
std::string wideToUtf8(std::u16string_view text, std::size_t capacity);

// Well-formed UTF-8 (lead bytes of 2 to 6 bytes accepted, a leading byte-order mark skipped)
// with at least one multi-byte sequence; plain ASCII is not UTF-8 by this test.
bool isUtf8(std::string_view text);

// Converts a UTF-8 text in place to GBK, characters GBK lacks becoming '?'. With `fold`,
// accented Latin letters are folded first. With `onlyIfDeclared` the text is converted only
// when it contains "harset=utf-" (ASCII case ignored). Returns true when it was converted.
bool utf8ToGbk(std::string& text, bool fold, bool onlyIfDeclared);

// ---- x-hex form -----------------------------------------------------------------------------

// True when `text` is 'x' followed by one or more groups of four upper-case hexadecimal
// digits, each group one UTF-16 unit written low byte first ("x2D4E" is U+4E2D).
bool isHexWide(std::string_view text);

// The units of an x-hex text; empty when the text is not of that form or has `count` groups
// or more.
std::u16string decodeHexWide(std::string_view text, std::size_t count);

// ---- Accents and references -----------------------------------------------------------------

// The plain ASCII letter of an accented Latin letter, or the unit itself.
char16_t foldAccent(char16_t unit);
void foldAccents(std::u16string& text);

// Replaces, in place, numeric references "&#N;" (N from 10 to 65535, the ';' optional) by
// their unit, then every named HTML 4.01 reference (and "&apos;") by its character, one
// name after the other over the whole text.
void decodeReferences(std::u16string& text);

// ---- Form field check -----------------------------------------------------------------------

// Caption of the message box that shows an input error.
inline constexpr std::u16string_view kDataErrorCaption = u"数据错误";

// Outcome of takeFieldText. When not ok, message() is the text to show under
// kDataErrorCaption with the error icon.
struct FieldTextResult {
  enum class Kind { ok, tooShort, tooLong };
  Kind kind = Kind::ok;
  std::u16string label;  // the field's label on the form
  int limit = 0;         // the minimum or maximum that was missed
  bool ok() const { return kind == Kind::ok; }
  std::u16string message() const;
};

// Trims the field's text (white space at both ends), converts it to GBK (with
// `keepReferences`: characters GBK lacks as character references; without: accents folded
// first, then '?' for missing characters) and checks its length in bytes against
// minLen..maxLen. On success `out` holds the GBK text; on failure `out` is left unchanged.
FieldTextResult takeFieldText(std::u16string_view field, std::string& out, int minLen, int maxLen,
                              std::u16string_view label, bool keepReferences);

// Converts `text` from the iconv encoding `from` to UTF-16, appending to `out`; bytes the
// converter rejects become `replacement` one by one. False when iconv does not know `from`.
bool iconvToUtf16(const char* from, std::string_view text, std::u16string& out, char16_t replacement);

}  // namespace orvane::util
