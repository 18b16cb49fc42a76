/*
 * Converts between UTF-8 and UTF-16 by hand, replacing each malformed sequence or lone surrogate
 * with U+FFFD, with encodeUtf8 as the byte writer of utf16ToUtf8; it also upper-cases UTF-16 text
 * through a fixed C.UTF-8 locale and lays text out as UTF-16LE bytes.
 */
#include "util/utf.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace orvane::util {

std::u16string utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // One byte never yields more than one unit and four bytes yield two, so the input size is always
  // enough.
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    char32_t cp = 0xFFFD;
    std::size_t len = 1;
    std::size_t need = 0;
    char32_t min = 0;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      need = 1; cp = c & 0x1F; min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      need = 2; cp = c & 0x0F; min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      need = 3; cp = c & 0x07; min = 0x10000;
    } else {
      cp = 0xFFFD;
    }
    // On a missing or non-continuation byte, one U+FFFD replaces the lead and the continuations
    // read so far: E2 82 at the end gives k 2, len 2. A complete sequence is still rejected if
    // overlong (C0 80 gives 0, below min 0x80), above U+10FFFF or a surrogate.
    if (need) {
      std::size_t k = 1;
      for (; k <= need && i + k < s.size(); ++k) {
        auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) break;
        cp = (cp << 6) | (t & 0x3F);
      }
      if (k <= need) {
        cp = 0xFFFD;
        len = k;
      } else {
        len = need + 1;
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
      }
    }
    // Example: U+1F600 less 0x10000 is 0xF600, giving D83D then DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view s) {
  std::string out;
  // One unit gives at most 3 bytes, and a pair gives 4 from two units.
  out.reserve(s.size() * 3);
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    char bytes[4];
    out.append(bytes, encodeUtf8(cp, bytes));
  }
  return out;
}

std::size_t encodeUtf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

std::u16string upperCase(std::u16string_view text) {
  // A fixed UTF-8 locale object gives the same answer whatever the user's locale is.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  std::u16string out(text);
  for (auto& c : out) {
    // ASCII is mapped directly. Surrogate units are left alone, so letters beyond U+FFFF keep
    // their case. So do results that would not fit one unit, and every non-ASCII unit if the
    // locale could not be made.
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char16_t>(c - 32);
    } else if (c >= 0x80 && (c < 0xD800 || c > 0xDFFF) && loc) {
      auto u = towupper_l(static_cast<wint_t>(c), loc);
      if (u <= 0xFFFF) c = static_cast<char16_t>(u);
    }
  }
  return out;
}

std::string utf16leBytes(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char16_t c : text) {
    // Low byte first, then high.
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

}  // namespace orvane::util
