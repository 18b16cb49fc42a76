/*
 * Converts text between GBK bytes, UTF-16 and UTF-8, uses iconv for some other code pages, and
 * prepares text for fixed-size byte fields. GBK decoding and encoding index detail::gbkDecodeTable
 * and detail::gbkEncodeTable directly. A character with no GBK form becomes '?' or, in the
 * reference variants, a decimal reference "&#n;". The field writers cut only at whole characters
 * and keep one byte for a terminating zero. Stored text starting with byte 0x06 or 0x07 is read as
 * Base64 of UTF-8 instead of GBK. decodeReferences reverses numeric and HTML 4.01 named
 * references, and takeFieldText checks a typed value's GBK byte length before handing it out.
 */
#include "util/encoding.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <utility>

namespace orvane::util {
namespace {

// Stands in for each byte or sequence that cannot be converted.
constexpr char16_t kReplacement = u'?';

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// A valid trail byte lies in 0x40..0xFE, excluding 0x7F.
bool isGbkTrail(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// GBK to UTF-16, at most `maxUnits` units.
std::u16string decodeGbk(std::string_view gbk, std::size_t maxUnits) {
  const char16_t* table = detail::gbkDecodeTable();
  // Each output unit consumes at least one input byte, so min(input size, maxUnits) units are
  // always enough.
  const std::size_t limit = gbk.size() < maxUnits ? gbk.size() : maxUnits;
  std::u16string out(limit, u'\0');
  char16_t* o = out.data();
  const auto* in = reinterpret_cast<const unsigned char*>(gbk.data());
  const std::size_t size = gbk.size();
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < size && n < limit) {
    unsigned char c = in[i];
    if (c < 0x80) {
      o[n++] = c;
      ++i;
    } else if (c == kGbkEuroByte) {
      o[n++] = u'\u20AC';
      ++i;
    } else if (c == 0xFF || i + 1 >= size || !isGbkTrail(in[i + 1])) {
      o[n++] = kReplacement;
      ++i;
    } else {
      // The table is indexed by (lead - 0x80) * 256 + trail. A zero entry marks an unmapped pair.
      char16_t u = table[((c - 0x80) << 8) | in[i + 1]];
      o[n++] = u != 0 ? u : kReplacement;
      i += 2;
    }
  }
  // Shrinks the string to the units actually written.
  out.resize(n);
  return out;
}

// UTF-16 to GBK with '?' for missing characters, at most `room` bytes, whole characters only.
std::string encodeGbk(std::u16string_view text, std::size_t room) {
  const std::uint16_t* table = detail::gbkEncodeTable();
  // Each unit needs at most two bytes.
  const std::size_t worst = text.size() * 2;
  std::string out(worst < room ? worst : room, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  const std::size_t cap = out.size();
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t u = text[i];
    if (u < 0x80) {
      // Stops at the first character that does not fit, so the output never ends with half a
      // character.
      if (n + 1 > cap) break;
      o[n++] = static_cast<unsigned char>(u);
      continue;
    }
    // Looked up by the UTF-16 unit itself; zero means no two-byte code.
    std::uint16_t code = table[u];
    if (code != 0) {
      if (n + 2 > cap) break;
      o[n++] = static_cast<unsigned char>(code >> 8);
      o[n++] = static_cast<unsigned char>(code & 0xFF);
      continue;
    }
    if (n + 1 > cap) break;
    // The euro sign falls back to the single byte kGbkEuroByte when the table has no code for it.
    if (u == 0x20AC) {
      o[n++] = kGbkEuroByte;
    } else {
      // A character beyond the BMP never has a GBK form: one '?' for a surrogate pair.
      if (isHighSurrogate(u) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) ++i;
      o[n++] = '?';
    }
  }
  out.resize(n);
  return out;
}

// Writes `text` into a field of `capacity` bytes, zero-filling the rest.
std::size_t writeField(char* field, std::size_t capacity, std::string_view text) {
  // Precondition: text.size() <= capacity. setFieldText builds text of at most capacity-1 bytes,
  // so at least one zero byte follows.
  std::memcpy(field, text.data(), text.size());
  std::memset(field + text.size(), 0, capacity - text.size());
  return text.size();
}

// How GBK characters are handled by the reference conversions.
enum class RefStop { keepTerminator, keepEight };

// room keeps the last byte for the terminator: a capacity of 10 allows 9 bytes of text.
std::string toGbkWithReferences(std::u16string_view text, std::size_t capacity, bool useGbk, RefStop stop) {
  std::string out;
  if (capacity == 0) return out;
  const std::size_t room = capacity - 1;
  for (char16_t u : text) {
    // keepEight stops once 8 or fewer bytes of capacity remain. With capacity 20, nothing new
    // starts after 12 bytes, though a reference begun at 11 can still reach 19.
    if (stop == RefStop::keepEight && capacity - out.size() <= 8) break;
    if (u < 0x80) {
      if (out.size() + 1 > room) break;
      out.push_back(static_cast<char>(u));
      continue;
    }
    if (useGbk) {
      // Only a two-byte result is used; any other length falls through to a reference.
      GbkCode code = gbkCodeFor(u);
      if (code.length == 2) {
        if (out.size() + 2 > room) break;
        out.push_back(static_cast<char>(code.bytes[0]));
        out.push_back(static_cast<char>(code.bytes[1]));
        continue;
      }
    }
    // Example: U+20AC becomes "&#8364;".
    std::string ref = characterReference(u);
    // A reference that does not fit ends the text; none is written in part.
    if (out.size() + ref.size() > room) break;
    out += ref;
  }
  return out;
}

// The C library's name of a Windows code page converted through it; null when unknown.
const char* iconvNameFor(int codePage) {
  // Code pages 20932 and 51932 both go to EUC-JP. Any unlisted code page is rejected by
  // codePageToWide.
  switch (codePage) {
    case 932: return "CP932";
    case 950: return "CP950";
    case 1252: return "CP1252";
    case 54936: return "GB18030";
    case 20932:
    case 51932: return "EUC-JP";
    default: return nullptr;
  }
}


// Accepts upper-case letters only; 'a' to 'f' give -1 and make isHexWide fail.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Base64 (RFC 4648) up to the padding or the first byte outside the alphabet, at most
// `limit` bytes.
std::string decodeBase64(std::string_view text, std::size_t limit) {
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = base64Value(c);
    if (v < 0) break;
    // acc keeps shifting left and wraps as an unsigned value. Only its low bits + 8 bits are read,
    // so the lost high bits never matter.
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    // Each full 8 bits emits one byte. "TQ==" gives 19 and 16, that is 12 bits: one byte (1232 >>
    // 4) & 0xFF = 0x4D, with 4 bits left over when '=' stops the loop.
    if (bits >= 8) {
      bits -= 8;
      // Stops at limit bytes even if more input remains.
      if (out.size() >= limit) break;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

// Length of the longest prefix of `s` that does not end inside a UTF-8 sequence.
std::size_t utf8WholeLength(std::string_view s) {
  std::size_t end = s.size();
  std::size_t k = end;
  // Find the start of the last sequence (at most 3 continuation bytes back).
  while (k > 0 && end - k < 4 && (static_cast<unsigned char>(s[k - 1]) & 0xC0) == 0x80) --k;
  // An empty string, or one made only of up to three continuation bytes, is returned whole.
  if (k == 0) return end;
  auto lead = static_cast<unsigned char>(s[k - 1]);
  std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  // For bytes 61 62 E4 B8, the lead E4 needs 3 bytes but only 2 are present, so the result is 2.
  return end - (k - 1) < need ? k - 1 : end;
}

// At most `maxUnits` units, never ending on the first half of a surrogate pair.
void capUnits(std::u16string& s, std::size_t maxUnits) {
  if (s.size() <= maxUnits) return;
  std::size_t n = maxUnits;
  // Drops a high surrogate whose low partner would be cut off, so the result may be maxUnits - 1
  // units long.
  if (n > 0 && isHighSurrogate(s[n - 1]) && isLowSurrogate(s[n])) --n;
  s.resize(n);
}

constexpr char16_t kFoldFirst = 0x00C0;
constexpr char16_t kFoldLast = 0x0261;

// Built at compile time over U+00C0..U+0261; a zero entry leaves the unit unchanged.
constexpr std::array<char, kFoldLast - kFoldFirst + 1> makeFoldTable() {
  std::array<char, kFoldLast - kFoldFirst + 1> t{};
  // Both ends of the range are inclusive.
  auto set = [&t](char16_t from, char16_t to, char letter) {
    for (unsigned u = from; u <= to; ++u) t[u - kFoldFirst] = letter;
  };
  auto one = [&set](char letter, std::initializer_list<char16_t> units) {
    for (char16_t u : units) set(u, u, letter);
  };
  set(0xC0, 0xC6, 'A');
  one('A', {0x0104});
  one('B', {0xDF});
  one('C', {0xC7, 0x0106});
  one('D', {0xD0});
  set(0xC8, 0xCB, 'E');
  one('E', {0x0118, 0x0152});
  set(0xCC, 0xCF, 'I');
  one('L', {0x0141});
  one('N', {0xD1, 0x0143});
  set(0xD2, 0xD6, 'O');
  one('P', {0xDE});
  one('S', {0x015A, 0x0160});
  set(0xD9, 0xDC, 'U');
  one('Y', {0xDD, 0x0178});
  one('Z', {0x0179, 0x017B});
  set(0xE0, 0xE6, 'a');
  one('a', {0x0101, 0x0105, 0x01CE, 0x0251});
  one('c', {0xE7, 0x0107});
  one('d', {0xF0});
  set(0xE8, 0xEB, 'e');
  one('e', {0x0113, 0x0119, 0x011B, 0x0153});
  one('f', {0x0192});
  one('g', {0x0261});
  set(0xEC, 0xEF, 'i');
  one('i', {0x012B, 0x01D0});
  one('l', {0x0142});
  one('n', {0xF1, 0x0144, 0x0148, 0x01F9});
  set(0xF2, 0xF6, 'o');
  one('o', {0xF8, 0x014D, 0x0151, 0x01D2});
  one('p', {0xFE});
  one('s', {0x015B, 0x0161});
  set(0xF9, 0xFC, 'u');
  one('u', {0x016B, 0x01D4, 0x01D6, 0x01D8, 0x01DA, 0x01DC});
  one('y', {0xFD, 0xFF});
  one('z', {0x017C});
  return t;
}

constexpr auto kFoldTable = makeFoldTable();

struct NamedReference {
  const char* name;
  char16_t unit;
};

// The named references of HTML 4.01 in the order of its entity sets (Latin-1, symbols,
// special), then "&apos;". They are replaced one name after the other over the whole text,
// so the order decides what a doubly escaped text such as "&amp;lt;" becomes.
constexpr NamedReference kNamedReferences[] = {
    {"nbsp", 0x00A0}, {"iexcl", 0x00A1}, {"cent", 0x00A2}, {"pound", 0x00A3}, {"curren", 0x00A4},
    {"yen", 0x00A5}, {"brvbar", 0x00A6}, {"sect", 0x00A7}, {"uml", 0x00A8}, {"copy", 0x00A9},
    {"ordf", 0x00AA}, {"laquo", 0x00AB}, {"not", 0x00AC}, {"shy", 0x00AD}, {"reg", 0x00AE},
    {"macr", 0x00AF}, {"deg", 0x00B0}, {"plusmn", 0x00B1}, {"sup2", 0x00B2}, {"sup3", 0x00B3},
    {"acute", 0x00B4}, {"micro", 0x00B5}, {"para", 0x00B6}, {"middot", 0x00B7}, {"cedil", 0x00B8},
    {"sup1", 0x00B9}, {"ordm", 0x00BA}, {"raquo", 0x00BB}, {"frac14", 0x00BC}, {"frac12", 0x00BD},
    {"frac34", 0x00BE}, {"iquest", 0x00BF}, {"Agrave", 0x00C0}, {"Aacute", 0x00C1},
    {"Acirc", 0x00C2}, {"Atilde", 0x00C3}, {"Auml", 0x00C4}, {"Aring", 0x00C5}, {"AElig", 0x00C6},
    {"Ccedil", 0x00C7}, {"Egrave", 0x00C8}, {"Eacute", 0x00C9}, {"Ecirc", 0x00CA},
    {"Euml", 0x00CB}, {"Igrave", 0x00CC}, {"Iacute", 0x00CD}, {"Icirc", 0x00CE}, {"Iuml", 0x00CF},
    {"ETH", 0x00D0}, {"Ntilde", 0x00D1}, {"Ograve", 0x00D2}, {"Oacute", 0x00D3},
    {"Ocirc", 0x00D4}, {"Otilde", 0x00D5}, {"Ouml", 0x00D6}, {"times", 0x00D7},
    {"Oslash", 0x00D8}, {"Ugrave", 0x00D9}, {"Uacute", 0x00DA}, {"Ucirc", 0x00DB},
    {"Uuml", 0x00DC}, {"Yacute", 0x00DD}, {"THORN", 0x00DE}, {"szlig", 0x00DF},
    {"agrave", 0x00E0}, {"aacute", 0x00E1}, {"acirc", 0x00E2}, {"atilde", 0x00E3},
    {"auml", 0x00E4}, {"aring", 0x00E5}, {"aelig", 0x00E6}, {"ccedil", 0x00E7},
    {"egrave", 0x00E8}, {"eacute", 0x00E9}, {"ecirc", 0x00EA}, {"euml", 0x00EB},
    {"igrave", 0x00EC}, {"iacute", 0x00ED}, {"icirc", 0x00EE}, {"iuml", 0x00EF}, {"eth", 0x00F0},
    {"ntilde", 0x00F1}, {"ograve", 0x00F2}, {"oacute", 0x00F3}, {"ocirc", 0x00F4},
    {"otilde", 0x00F5}, {"ouml", 0x00F6}, {"divide", 0x00F7}, {"oslash", 0x00F8},
    {"ugrave", 0x00F9}, {"uacute", 0x00FA}, {"ucirc", 0x00FB}, {"uuml", 0x00FC},
    {"yacute", 0x00FD}, {"thorn", 0x00FE}, {"yuml", 0x00FF}, {"fnof", 0x0192}, {"Alpha", 0x0391},
    {"Beta", 0x0392}, {"Gamma", 0x0393}, {"Delta", 0x0394}, {"Epsilon", 0x0395}, {"Zeta", 0x0396},
    {"Eta", 0x0397}, {"Theta", 0x0398}, {"Iota", 0x0399}, {"Kappa", 0x039A}, {"Lambda", 0x039B},
    {"Mu", 0x039C}, {"Nu", 0x039D}, {"Xi", 0x039E}, {"Omicron", 0x039F}, {"Pi", 0x03A0},
    {"Rho", 0x03A1}, {"Sigma", 0x03A3}, {"Tau", 0x03A4}, {"Upsilon", 0x03A5}, {"Phi", 0x03A6},
    {"Chi", 0x03A7}, {"Psi", 0x03A8}, {"Omega", 0x03A9}, {"alpha", 0x03B1}, {"beta", 0x03B2},
    {"gamma", 0x03B3}, {"delta", 0x03B4}, {"epsilon", 0x03B5}, {"zeta", 0x03B6}, {"eta", 0x03B7},
    {"theta", 0x03B8}, {"iota", 0x03B9}, {"kappa", 0x03BA}, {"lambda", 0x03BB}, {"mu", 0x03BC},
    {"nu", 0x03BD}, {"xi", 0x03BE}, {"omicron", 0x03BF}, {"pi", 0x03C0}, {"rho", 0x03C1},
    {"sigmaf", 0x03C2}, {"sigma", 0x03C3}, {"tau", 0x03C4}, {"upsilon", 0x03C5}, {"phi", 0x03C6},
    {"chi", 0x03C7}, {"psi", 0x03C8}, {"omega", 0x03C9}, {"thetasym", 0x03D1}, {"upsih", 0x03D2},
    {"piv", 0x03D6}, {"bull", 0x2022}, {"hellip", 0x2026}, {"prime", 0x2032}, {"Prime", 0x2033},
    {"oline", 0x203E}, {"frasl", 0x2044}, {"weierp", 0x2118}, {"image", 0x2111}, {"real", 0x211C},
    {"trade", 0x2122}, {"alefsym", 0x2135}, {"larr", 0x2190}, {"uarr", 0x2191}, {"rarr", 0x2192},
    {"darr", 0x2193}, {"harr", 0x2194}, {"crarr", 0x21B5}, {"lArr", 0x21D0}, {"uArr", 0x21D1},
    {"rArr", 0x21D2}, {"dArr", 0x21D3}, {"hArr", 0x21D4}, {"forall", 0x2200}, {"part", 0x2202},
    {"exist", 0x2203}, {"empty", 0x2205}, {"nabla", 0x2207}, {"isin", 0x2208}, {"notin", 0x2209},
    {"ni", 0x220B}, {"prod", 0x220F}, {"sum", 0x2211}, {"minus", 0x2212}, {"lowast", 0x2217},
    {"radic", 0x221A}, {"prop", 0x221D}, {"infin", 0x221E}, {"ang", 0x2220}, {"and", 0x2227},
    {"or", 0x2228}, {"cap", 0x2229}, {"cup", 0x222A}, {"int", 0x222B}, {"there4", 0x2234},
    {"sim", 0x223C}, {"cong", 0x2245}, {"asymp", 0x2248}, {"ne", 0x2260}, {"equiv", 0x2261},
    {"le", 0x2264}, {"ge", 0x2265}, {"sub", 0x2282}, {"sup", 0x2283}, {"nsub", 0x2284},
    {"sube", 0x2286}, {"supe", 0x2287}, {"oplus", 0x2295}, {"otimes", 0x2297}, {"perp", 0x22A5},
    {"sdot", 0x22C5}, {"lceil", 0x2308}, {"rceil", 0x2309}, {"lfloor", 0x230A},
    {"rfloor", 0x230B}, {"lang", 0x2329}, {"rang", 0x232A}, {"loz", 0x25CA}, {"spades", 0x2660},
    {"clubs", 0x2663}, {"hearts", 0x2665}, {"diams", 0x2666}, {"quot", 0x0022}, {"amp", 0x0026},
    {"lt", 0x003C}, {"gt", 0x003E}, {"OElig", 0x0152}, {"oelig", 0x0153}, {"Scaron", 0x0160},
    {"scaron", 0x0161}, {"Yuml", 0x0178}, {"circ", 0x02C6}, {"tilde", 0x02DC}, {"ensp", 0x2002},
    {"emsp", 0x2003}, {"thinsp", 0x2009}, {"zwnj", 0x200C}, {"zwj", 0x200D}, {"lrm", 0x200E},
    {"rlm", 0x200F}, {"ndash", 0x2013}, {"mdash", 0x2014}, {"lsquo", 0x2018}, {"rsquo", 0x2019},
    {"sbquo", 0x201A}, {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"bdquo", 0x201E},
    {"dagger", 0x2020}, {"Dagger", 0x2021}, {"permil", 0x2030}, {"lsaquo", 0x2039},
    {"rsaquo", 0x203A}, {"euro", 0x20AC}, {"apos", 0x0027},
};
// The count of 253 must be updated whenever an entry is added or removed.
static_assert(std::size(kNamedReferences) == 253);

// Replaces every "&name;" of one named reference, left to right without rescanning output.
void replaceNamed(std::u16string& text, const NamedReference& ref) {
  std::u16string pattern = u"&";
  // Names are ASCII, widened one char at a time.
  for (const char* p = ref.name; *p; ++p) pattern.push_back(static_cast<char16_t>(*p));
  pattern.push_back(u';');
  std::size_t pos = text.find(pattern);
  // Returns early, without copying, when the pattern is absent.
  if (pos == std::u16string::npos) return;
  std::u16string out;
  out.reserve(text.size());
  std::size_t from = 0;
  while (pos != std::u16string::npos) {
    // Matches do not overlap and replacements are never rescanned, so "&amp;lt;" becomes "&lt;" in
    // the pass for "amp".
    out.append(text, from, pos - from);
    out.push_back(ref.unit);
    from = pos + pattern.size();
    pos = text.find(pattern, from);
  }
  out.append(text, from, std::u16string::npos);
  text.swap(out);
}

bool isWideSpace(char16_t u) {
  return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 ||
         (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F ||
         u == 0x3000 || u == 0xFEFF;
}

// Trims every unit accepted by isWideSpace, including U+3000 and U+FEFF.
std::u16string_view trimWide(std::u16string_view s) {
  while (!s.empty() && isWideSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isWideSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The digits and sign are ASCII, so each char widens directly to one unit.
std::u16string decimalWide(int n) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  return {buf, r.ptr};
}

}  // namespace

// The limit equals the input length, so no unit is dropped.
std::u16string gbkToUtf16(std::string_view gbk) { return decodeGbk(gbk, gbk.size()); }

// Two bytes per unit is the most any unit needs, so nothing is cut.
std::string utf16ToGbk(std::u16string_view text) { return encodeGbk(text, text.size() * 2); }

// The buffer holds "&#", at most five digits and ';'. 0x41 gives "&#65;".
std::string characterReference(char16_t unit) {
  char buf[16] = "&#";
  auto r = std::to_chars(buf + 2, buf + sizeof buf - 1, static_cast<unsigned>(unit));
  *r.ptr++ = ';';
  return {buf, r.ptr};
}

std::string wideToGbkWithReferences(std::u16string_view text, std::size_t capacity, bool useGbk) {
  return toGbkWithReferences(text, capacity, useGbk, RefStop::keepTerminator);
}

bool codePageToWide(int codePage, std::string_view text, std::u16string& out) {
  out.clear();
  // Code pages 0 and 936 both use the built-in GBK table, and 65001 uses UTF-8. Any other code
  // page goes through iconv, and a failure there leaves out empty.
  if (codePage == 0 || codePage == 936) {
    out = gbkToUtf16(text);
    return true;
  }
  if (codePage == 65001) {
    out = utf8ToUtf16(text);
    return true;
  }
  const char* name = iconvNameFor(codePage);
  if (!name || !iconvToUtf16(name, text, out, kReplacement)) {
    out.clear();
    return false;
  }
  return true;
}

std::string textToGbkWithReferences(int codePage, std::string_view text, std::size_t capacity, bool useGbk) {
  std::u16string wide;
  // An unknown or failing code page gives an empty string.
  if (!codePageToWide(codePage, text, wide)) return {};
  return toGbkWithReferences(wide, capacity, useGbk, RefStop::keepEight);
}

std::size_t setFieldText(char* field, std::size_t capacity, std::u16string_view text, bool keepReferences) {
  // A capacity of 0 writes nothing. Both branches keep the text within capacity - 1 bytes.
  if (capacity == 0) return 0;
  std::string gbk = keepReferences ? wideToGbkWithReferences(text, capacity, true) : encodeGbk(text, capacity - 1);
  return writeField(field, capacity, gbk);
}

std::u16string toWideStored(std::string_view text, std::size_t maxUnits) {
  if (text.empty()) return {};
  auto first = static_cast<unsigned char>(text[0]);
  // A first byte of 0x06 or 0x07 marks Base64 of UTF-8. At most 1024 bytes are decoded, and a
  // trailing partial sequence is removed before conversion.
  if (first == 0x06 || first == 0x07) {
    std::string utf8 = decodeBase64(text.substr(1), 1024);
    utf8.resize(utf8WholeLength(utf8));
    std::u16string out = utf8ToUtf16(utf8);
    capUnits(out, maxUnits);
    return out;
  }
  return decodeGbk(text, maxUnits);
}

std::u16string fieldTextWide(const char* field, std::size_t capacity) {
  // The capacity in bytes also serves as the limit in UTF-16 units.
  return toWideStored(fieldText(field, capacity), capacity);
}

std::string wideToUtf8(std::u16string_view text, std::size_t capacity) {
  std::string out;
  if (capacity == 0) return out;
  // One byte is kept back, as in the GBK writers.
  const std::size_t room = capacity - 1;
  out.reserve(text.size() * 3 < room ? text.size() * 3 : room);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    std::size_t units = 1;
    if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
      // A valid pair is combined: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      units = 2;
    } else if (isHighSurrogate(text[i]) || isLowSurrogate(text[i])) {
      // A lone surrogate becomes U+FFFD.
      cp = 0xFFFD;
    }
    char bytes[4];
    std::size_t n = encodeUtf8(cp, bytes);
    // Stops before a character that does not fit whole.
    if (out.size() + n > room) break;
    out.append(bytes, n);
    i += units - 1;
  }
  return out;
}

bool isUtf8(std::string_view text) {
  // The byte-order mark is skipped only when more bytes follow it.
  if (text.size() > 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  bool multiByte = false;
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = 0;
    while (n < 8 && (c & (0x80u >> n))) ++n;
    // n is the count of leading one bits. A stray continuation byte (n = 1), n of 7 or more, and a
    // truncated sequence all fail. Only the structure is checked.
    if (n < 2 || n > 6 || n > text.size() - i) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    multiByte = true;
    i += n;
  }
  // Pure ASCII returns false; at least one multi-byte sequence is required.
  return multiByte;
}

bool utf8ToGbk(std::string& text, bool fold, bool onlyIfDeclared) {
  // With onlyIfDeclared, the text is converted only when gbkFind locates "harset=utf-". Otherwise
  // it is left unchanged and false is returned.
  if (onlyIfDeclared && gbkFind(text, "harset=utf-", true) == std::string_view::npos) return false;
  std::u16string wide = utf8ToUtf16(text);
  if (fold) foldAccents(wide);
  text = utf16ToGbk(wide);
  return true;
}

bool isHexWide(std::string_view text) {
  // Requires 'x' followed by one or more groups of four upper-case hex digits.
  if (text.size() < 5 || text[0] != 'x' || (text.size() - 1) % 4 != 0) return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (hexDigit(text[i]) < 0) return false;
  }
  return true;
}

std::u16string decodeHexWide(std::string_view text, std::size_t count) {
  // Gives an empty result unless the number of groups is below count.
  if (!isHexWide(text) || (text.size() - 1) / 4 >= count) return {};
  std::u16string out;
  for (std::size_t i = 1; i + 4 <= text.size(); i += 4) {
    // Each group is the low byte, then the high byte: "x4100" gives U+0041.
    int low = hexDigit(text[i]) * 16 + hexDigit(text[i + 1]);
    int high = hexDigit(text[i + 2]) * 16 + hexDigit(text[i + 3]);
    out.push_back(static_cast<char16_t>(high * 256 + low));
  }
  return out;
}

char16_t foldAccent(char16_t unit) {
  if (unit < kFoldFirst || unit > kFoldLast) return unit;
  char letter = kFoldTable[unit - kFoldFirst];
  return letter ? static_cast<char16_t>(letter) : unit;
}

void foldAccents(std::u16string& text) {
  for (auto& u : text) u = foldAccent(u);
}

void decodeReferences(std::u16string& text) {
  // Returns without copying when there is no '&'.
  if (text.find(u'&') == std::u16string::npos) return;
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // Handles only the decimal form, "&#" followed by a digit.
    if (text[i] == u'&' && i + 2 < text.size() && text[i + 1] == u'#' && text[i + 2] >= u'0' && text[i + 2] <= u'9') {
      std::size_t j = i + 2;
      unsigned long value = 0;
      while (j < text.size() && text[j] >= u'0' && text[j] <= u'9') {
        // Accumulation stops once the value passes 0xFFFFF, so long digit runs cannot overflow.
        if (value <= 0xFFFFF) value = value * 10 + (text[j] - u'0');
        ++j;
      }
      // Values 10..0xFFFF are replaced and the ';' is optional: "&#65x" gives "Ax". Other values
      // are copied unchanged.
      if (value >= 10 && value <= 0xFFFF) {
        out.push_back(static_cast<char16_t>(value));
        i = (j < text.size() && text[j] == u';') ? j + 1 : j;
        continue;
      }
      out.append(text, i, j - i);
      i = j;
      continue;
    }
    out.push_back(text[i]);
    ++i;
  }
  text.swap(out);
  // Named references are replaced in table order after the numeric pass. The loop ends early once
  // no '&' remains.
  for (const auto& ref : kNamedReferences) {
    if (text.find(u'&') == std::u16string::npos) break;
    replaceNamed(text, ref);
  }
}

std::u16string FieldTextResult::message() const {
  switch (kind) {
    // Both messages put the label in brackets and the limit in decimal; ok gives an empty text.
    case Kind::tooShort: return u"[" + label + u"]不得短于 " + decimalWide(limit) + u" 字符。";
    case Kind::tooLong: return u"[" + label + u"]长度不得超过 " + decimalWide(limit) + u" 字符。";
    case Kind::ok: break;
  }
  return {};
}

FieldTextResult takeFieldText(std::u16string_view field, std::string& out, int minLen, int maxLen,
                              std::u16string_view label, bool keepReferences) {
  // Surrounding wide spaces are removed before anything is measured.
  std::u16string_view trimmed = trimWide(field);
  std::string gbk;
  if (keepReferences) {
    // Unbounded: a text too long for any field must be reported, not silently cut to fit.
    gbk = wideToGbkWithReferences(trimmed, trimmed.size() * 8 + 1, true);
  } else {
    // Without references, accents are folded and any character still missing from GBK becomes '?'.
    std::u16string folded(trimmed);
    foldAccents(folded);
    gbk = utf16ToGbk(folded);
  }
  FieldTextResult result;
  // The length is measured in GBK bytes, not characters, so one Chinese character counts as 2.
  const auto length = static_cast<long long>(gbk.size());
  if (length < minLen) {
    result.kind = FieldTextResult::Kind::tooShort;
    result.limit = minLen;
  } else if (length > maxLen) {
    result.kind = FieldTextResult::Kind::tooLong;
    result.limit = maxLen;
  }
  // On failure, out is left untouched and the label is attached for message().
  if (!result.ok()) {
    result.label = label;
    return result;
  }
  out = std::move(gbk);
  return result;
}

bool iconvToUtf16(const char* from, std::string_view text, std::u16string& out, char16_t replacement) {
  // A failing iconv_open returns false with out untouched.
  iconv_t cd = iconv_open("UTF-16LE", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char* ip = const_cast<char*>(text.data());
  std::size_t il = text.size();
  // The input is converted in chunks of at most 4096 output bytes, and each chunk is appended
  // before the loop continues.
  std::array<char, 4096> buf;
  while (il > 0) {
    char* op = buf.data();
    std::size_t ol = buf.size();
    std::size_t r = iconv(cd, &ip, &il, &op, &ol);
    int err = r == static_cast<std::size_t>(-1) ? errno : 0;
    // Little-endian byte pairs are assembled into units.
    for (char* p = buf.data(); p + 1 < op; p += 2)
      out.push_back(static_cast<char16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8)));
    // An invalid sequence gives one replacement, skips one byte and resets the conversion state.
    if (err == EILSEQ) {
      out.push_back(replacement);
      ++ip;
      --il;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    } else if (err == EINVAL) {
      out.push_back(replacement);  // an incomplete sequence at the end
      break;
    } else if (err != 0 && err != E2BIG) {
      break;
    }
  }
  iconv_close(cd);
  return true;
}

}  // namespace orvane::util
