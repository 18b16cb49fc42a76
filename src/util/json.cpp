/*
 * Builds JSON bodies by appending members to a string, reads flat gateway answers by text search,
 * and checks answers with a separate strict scanner. The builders share appendName and
 * appendComma, and escapeJsonText converts the code page to UTF-8 before escaping byte by byte.
 * The readers take the first quoted key followed by ':', where skipSpace also accepts "%20". A
 * string value's end is found by counting backslashes, and the value is decoded through Decoded to
 * UTF-16 and then to GBK; an unquoted token is copied as it is. The checks use the mutually
 * recursive scanValue and scanContainer, which return only end positions and build no tree.
 */
#include "util/json.h"

#include <charconv>
#include <cmath>

#include "util/encoding.h"
#include "util/numbers.h"

namespace orvane::util {
namespace {

constexpr std::size_t kNpos = std::string_view::npos;
// Nesting the well-formedness check follows before it calls a text malformed; the gateways'
// answers nest two or three levels, and a bound keeps a hostile answer from exhausting it.
constexpr int kMaxDepth = 256;

const char kHex[] = "0123456789ABCDEF";

void appendName(std::string& at, std::string_view name) {
    at += '"';
    at += name;
    at += "\":";
}

void appendComma(std::string& at, bool comma) {
    if (comma) at += ',';
}

void appendUnitEscape(std::string& out, unsigned char c) {
    out += "\\u00";
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of `count` hexadecimal digits at text[at..], or -1.
long hexRun(std::string_view text, std::size_t at, std::size_t count) {
    // Checked before any digit is read, so a run cut off by the end of the text gives -1 rather
    // than a partial value.
    if (at + count > text.size()) return -1;
    long value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int h = hexValue(text[at + i]);
        if (h < 0) return -1;
        value = value * 16 + h;
    }
    return value;
}

// White space between a key, its ':' and its value: tab, LF, CR, blank, and "%20" (a value
// some senders leave URL-encoded).
std::size_t skipSpace(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        const char c = text[at];
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
            ++at;
        } else if (text.substr(at, 3) == "%20") {
            at += 3;
        } else {
            break;
        }
    }
    return at;
}

// Position just after the ':' that follows the key at `keyAt` (the key's opening quote), or
// npos when no ':' follows.
std::size_t afterColon(std::string_view name, std::string_view json, std::size_t keyAt) {
    // keyAt + name.size() + 2 steps over the name and its two quotes: for "id" at 5, scanning
    // resumes at 9.
    const std::size_t at = skipSpace(json, keyAt + name.size() + 2);
    if (at >= json.size() || json[at] != ':') return kNpos;
    return at + 1;
}

// Where the value of "name" starts (after ':' and white space), considering only the first
// occurrence of the quoted name; npos when absent or not followed by ':'.
std::size_t firstValueStart(std::string_view name, std::string_view json) {
    // Unlike jsonFindKey, this never moves on to a later occurrence: in "x":"id","id":1 the first
    // "id" is a value followed by ',', so looking up id gives npos.
    const std::string quoted = "\"" + std::string(name) + "\"";
    const std::size_t key = json.find(quoted);
    if (key == kNpos) return kNpos;
    const std::size_t colon = afterColon(name, json, key);
    return colon == kNpos ? kNpos : skipSpace(json, colon);
}

// Where the value of "name" starts when the key is found as jsonFindKey finds it.
std::size_t keyedValueStart(std::string_view name, std::string_view json) {
    // afterColon cannot be npos here, since jsonFindKey only returns keys it has already seen
    // followed by ':'.
    const std::size_t key = jsonFindKey(name, json);
    if (key == kNpos) return kNpos;
    return skipSpace(json, afterColon(name, json, key));
}

// ---- Strict scanning (RFC 8259) ------------------------------------------------------------

std::size_t skipJsonSpace(std::string_view text, std::size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
    return at;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// End of the number starting at `at`, or npos.
std::size_t scanNumber(std::string_view t, std::size_t at, bool* integral = nullptr) {
    std::size_t i = at;
    if (i < t.size() && t[i] == '-') ++i;
    if (i >= t.size() || !isDigit(t[i])) return kNpos;
    // A leading zero takes no further integer digits, so "012" ends after the '0' and the caller
    // then meets a stray '1'.
    if (t[i] == '0') {
        ++i;
    } else {
        while (i < t.size() && isDigit(t[i])) ++i;
    }
    // integral ends true only without fraction and exponent: "12" is integral, "12.0" and "1e2"
    // are not.
    bool whole = true;
    if (i < t.size() && t[i] == '.') {
        whole = false;
        ++i;
        if (i >= t.size() || !isDigit(t[i])) return kNpos;
        while (i < t.size() && isDigit(t[i])) ++i;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        whole = false;
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (i >= t.size() || !isDigit(t[i])) return kNpos;
        while (i < t.size() && isDigit(t[i])) ++i;
    }
    if (integral) *integral = whole;
    return i;
}

// End (after the closing quote) of the string whose opening quote is at `at`, or npos.
std::size_t scanString(std::string_view t, std::size_t at) {
    std::size_t i = at + 1;
    while (i < t.size()) {
        const auto c = static_cast<unsigned char>(t[i]);
        if (c == '"') return i + 1;
        // Raw control bytes may not appear inside a string; they must arrive escaped.
        if (c < 0x20) return kNpos;
        if (c == '\\') {
            if (i + 1 >= t.size()) return kNpos;
            const char e = t[i + 1];
            if (e == 'u') {
                if (hexRun(t, i + 2, 4) < 0) return kNpos;
                i += 6;
                continue;
            }
            if (std::string_view("\"\\/bfnrt").find(e) == kNpos) return kNpos;
            i += 2;
            continue;
        }
        ++i;
    }
    return kNpos;
}

// Declared ahead because scanContainer and scanValue call each other.
std::size_t scanValue(std::string_view t, std::size_t at, int depth);

// End of the object or array opened at `at`, or npos.
std::size_t scanContainer(std::string_view t, std::size_t at, int depth) {
    // Each nested value adds one to depth, so nesting beyond kMaxDepth fails instead of recursing
    // further.
    if (depth > kMaxDepth) return kNpos;
    const bool object = t[at] == '{';
    const char close = object ? '}' : ']';
    std::size_t i = skipJsonSpace(t, at + 1);
    // An empty container closes right after its opening; a trailing comma as in [1,] fails,
    // because after the ',' the loop expects a value and ']' is none.
    if (i < t.size() && t[i] == close) return i + 1;
    for (;;) {
        if (object) {
            // Object members need a string key and ':' before their value; arrays go straight to
            // the value.
            if (i >= t.size() || t[i] != '"') return kNpos;
            i = scanString(t, i);
            if (i == kNpos) return kNpos;
            i = skipJsonSpace(t, i);
            if (i >= t.size() || t[i] != ':') return kNpos;
            i = skipJsonSpace(t, i + 1);
        }
        i = scanValue(t, i, depth + 1);
        if (i == kNpos) return kNpos;
        i = skipJsonSpace(t, i);
        // Running out of text after a value means the container was cut, so a truncated answer
        // gives npos.
        if (i >= t.size()) return kNpos;
        if (t[i] == close) return i + 1;
        if (t[i] != ',') return kNpos;
        i = skipJsonSpace(t, i + 1);
    }
}

// End of the value starting at `at` (no white space skipped), or npos.
std::size_t scanValue(std::string_view t, std::size_t at, int depth) {
    if (at >= t.size()) return kNpos;
    switch (t[at]) {
        case '"': return scanString(t, at);
        case '{':
        case '[': return scanContainer(t, at, depth);
        // Literals match only whole and in lower case; "True" falls through to scanNumber and
        // fails.
        case 't': return t.substr(at, 4) == "true" ? at + 4 : kNpos;
        case 'f': return t.substr(at, 5) == "false" ? at + 5 : kNpos;
        case 'n': return t.substr(at, 4) == "null" ? at + 4 : kNpos;
        default: return scanNumber(t, at);
    }
}

JsonKind kindAt(std::string_view t, std::size_t at) {
    // The value is scanned in full first, so one that starts correctly but is cut or malformed is
    // Invalid, not the kind of its first character.
    if (scanValue(t, at, 0) == kNpos) return JsonKind::Invalid;
    switch (t[at]) {
        case '"': return JsonKind::String;
        case '{': return JsonKind::Object;
        case '[': return JsonKind::Array;
        case 't': return JsonKind::True;
        case 'f': return JsonKind::False;
        case 'n': return JsonKind::Null;
        default: return JsonKind::Number;
    }
}

// ---- Decoding ------------------------------------------------------------------------------

// Appends the UTF-16 units of well-formed UTF-8 `bytes`; false at the first malformed
// sequence.
bool appendUtf8Units(std::string_view bytes, std::u16string& out) {
    // The lead byte fixes the sequence length and its payload bits, and each continuation byte
    // must be 10xxxxxx and adds six bits: E4 B8 AD gives 0x4E2D.
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        char32_t cp;
        std::size_t n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            n = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            n = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            n = 4;
        } else {
            return false;
        }
        if (i + n > bytes.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (cp > 0x10FFFF) return false;
        // Code points above 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, giving
        // 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += n;
    }
    return true;
}

// A decoded string value: its plain bytes, and the UTF-16 units of its "\uXXXX" escapes from
// 0x80 on, each to be inserted before the plain byte at `at`.
struct Decoded {
    struct Unit {
        std::size_t at;
        char16_t unit;
    };
    std::string bytes;
    std::vector<Unit> units;
};

// UTF-16 of a decoded value. The plain bytes are UTF-8 when they are well-formed UTF-8,
// otherwise GBK.
std::u16string unitsOf(const Decoded& d, std::size_t skip) {
    std::u16string probe;
    // The probe decides the encoding of the whole value at once, so every plain run between
    // escapes is decoded the same way; `skip` leaves out a byte-order mark.
    const bool utf8 = appendUtf8Units(std::string_view(d.bytes).substr(skip), probe);
    std::u16string out;
    std::size_t start = skip;
    // flush converts the bytes from the last insertion point up to `end`; alternating it with the
    // units keeps each unit in its place. Bytes "ab" with a unit at 1 give 'a', the unit, 'b'.
    auto flush = [&](std::size_t end) {
        if (end <= start) return;
        const std::string_view part = std::string_view(d.bytes).substr(start, end - start);
        if (utf8) {
            appendUtf8Units(part, out);
        } else {
            out += gbkToUtf16(part);
        }
        start = end;
    };
    for (const auto& u : d.units) {
        flush(u.at);
        out += u.unit;
    }
    flush(d.bytes.size());
    return out;
}

// GBK of `units` within `capacity` (terminator counted): characters GBK lacks as references
// (`convert`) or '?'.
std::string unitsToGbk(std::u16string_view units, std::size_t capacity, bool convert) {
    if (convert) return wideToGbkWithReferences(units, capacity, true);
    std::string gbk = utf16ToGbk(units);
    // capacity is never 0 here, because jsonDecodeString returns early for 0, so capacity - 1
    // cannot wrap.
    gbk.resize(gbkCutLength(gbk, capacity - 1));
    return gbk;
}

std::string cutGbk(std::string_view text, std::size_t capacity) {
    return std::string(text.substr(0, gbkCutLength(text, capacity - 1)));
}

}  // namespace

// ---- Builder ------------------------------------------------------------------------------

void jsonAddInt(std::string& at, std::string_view name, std::int64_t value, bool comma) {
    appendName(at, name);
    appendInteger(at, value);
    appendComma(at, comma);
}

void jsonAddUInt64(std::string& at, std::string_view name, std::uint64_t value, bool comma) {
    appendName(at, name);
    char buf[24];
    // 24 bytes hold the 20 digits of the largest uint64, so to_chars cannot run out of room.
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    at.append(buf, r.ptr);
    appendComma(at, comma);
}

void jsonAddDouble(std::string& at, std::string_view name, double value, int decimals, bool comma) {
    appendName(at, name);
    if (!std::isfinite(value)) {
        // "inf" or "nan" would make the whole body unreadable.
        at += "null";
    } else {
        // Only 1..6 places are honoured; both 0 and 9 write six places.
        appendFixed(at, value, decimals >= 1 && decimals <= 6 ? decimals : 6);
    }
    appendComma(at, comma);
}

void jsonAddBool(std::string& at, std::string_view name, bool value, bool comma) {
    appendName(at, name);
    at += value ? "true" : "false";
    appendComma(at, comma);
}

std::string escapeJsonText(std::string_view text, const JsonTextOptions& options) {
    std::u16string wide;
    if (options.decodeHexForm && isHexWide(text)) {
        wide = decodeHexWide(text, text.size());
    } else if (!codePageToWide(options.codePage == 20932 ? 51932 : options.codePage, text, wide)) {
        return {};
    }
    // References are decoded after the conversion, so "&#N;" in any source encoding becomes its
    // character.
    decodeReferences(wide);
    // wide.size() * 3 + 1 covers the longest UTF-8 form: at most three bytes per UTF-16 unit (a
    // surrogate pair needs four for its two units), plus the terminator.
    const std::string utf8 = wideToUtf8(wide, wide.size() * 3 + 1);
    std::string out;
    out.reserve(utf8.size() + 16);
    // Escaping byte by byte leaves multi-byte characters whole, because every byte it escapes is
    // below 0x80 and UTF-8 uses such bytes only for themselves.
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        // With flattening, CR LF becomes a single blank: the CR is dropped and the LF is written
        // as ' '.
        if (options.flattenLineBreaks && c == '\r') continue;
        if (options.flattenLineBreaks && c == '\n') {
            out += ' ';
        } else if (c < 0x20 || c == '"' || c == '\\' || c == '/') {
            appendUnitEscape(out, c);
        } else {
            out += ch;
        }
    }
    return out;
}

void jsonAddText(std::string& at, std::string_view name, std::optional<std::string_view> text, bool comma,
                 const JsonTextOptions& options) {
    appendName(at, name);
    if (!text) {
        at += "null";
    } else {
        at += '"';
        at += escapeJsonText(*text, options);
        at += '"';
    }
    appendComma(at, comma);
}

void jsonAddRaw(std::string& at, std::string_view name, std::string_view raw, bool comma) {
    appendName(at, name);
    at += raw;
    appendComma(at, comma);
}

// ---- Flat readers -------------------------------------------------------------------------

std::size_t jsonFindKey(std::string_view name, std::string_view json) {
    const std::string quoted = "\"" + std::string(name) + "\"";
    // Each search restarts one byte after the last hit, so in "a":"id","id":1 the value "id" is
    // passed over and the key that follows is found.
    for (std::size_t at = json.find(quoted); at != kNpos; at = json.find(quoted, at + 1)) {
        if (afterColon(name, json, at) != kNpos) return at;
    }
    return kNpos;
}

std::size_t jsonStringEnd(std::string_view text) {
    // For the text x\\" the two backslashes are an even run, so the quote at 3 ends the string;
    // for x\"y" the first quote is escaped and the end is 4.
    std::size_t backslashes = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++backslashes;
            continue;
        }
        // "\\" escapes a backslash, so only an odd run escapes the quote after it.
        if (text[i] == '"' && backslashes % 2 == 0) return i;
        backslashes = 0;
    }
    return kNpos;
}

std::string jsonDecodeString(std::string_view raw, std::size_t capacity, bool convert) {
    if (capacity == 0) return {};
    // A value longer than kJsonMaxDecodedValue is copied raw, escapes included, and only cut to
    // capacity.
    if (raw.size() > kJsonMaxDecodedValue) return cutGbk(raw, capacity);
    Decoded d;
    std::string& bytes = d.bytes;
    bytes.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        // A lone backslash at the very end is kept as a plain byte.
        if (c != '\\' || i + 1 >= raw.size()) {
            bytes += c;
            continue;
        }
        const char e = raw[i + 1];
        switch (e) {
            case '"': bytes += '"'; ++i; continue;
            case '/': bytes += '/'; ++i; continue;
            case '\\': bytes += '\\'; ++i; continue;
            case '\'': bytes += '\''; ++i; continue;
            case 'n': bytes += '\n'; ++i; continue;
            case 'r': bytes += '\r'; ++i; continue;
            case 't': bytes += '\t'; ++i; continue;
            case 'a':
            case 'b':
            // Bell, backspace and form-feed escapes each become a blank.
            case 'f': bytes += ' '; ++i; continue;
            // \xHH places the byte itself among the plain bytes, so it takes part in the later
            // UTF-8 or GBK decision.
            case 'x': {
                const long v = hexRun(raw, i + 2, 2);
                if (v >= 0) {
                    bytes += static_cast<char>(v);
                    i += 3;
                    continue;
                }
                break;
            }
            case 'u': {
                const long v = hexRun(raw, i + 2, 4);
                if (v >= 0 && v < 0x80) {
                    bytes += static_cast<char>(v);
                    i += 5;
                    continue;
                }
                if (v >= 0) {
                    d.units.push_back({bytes.size(), static_cast<char16_t>(v)});
                    i += 5;
                    continue;
                }
                break;
            }
            default: break;
        }
        bytes += c;  // an unknown escape keeps its backslash
    }
    // A NUL ends the text, as it would end the stored field.
    if (const std::size_t nul = bytes.find('\0'); nul != kNpos) {
        bytes.resize(nul);
        // Units at or after the NUL are dropped along with the bytes they would have preceded.
        std::erase_if(d.units, [&](const Decoded::Unit& u) { return u.at >= nul; });
    }
    const std::size_t bom = std::string_view(bytes).substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    if (!d.units.empty() || isUtf8(std::string_view(bytes).substr(bom))) {
        // UTF-8 (with or without \u escapes of its own), or GBK with \u escapes.
        return unitsToGbk(unitsOf(d, d.units.empty() || d.units.front().at >= bom ? bom : 0), capacity, convert);
    }
    return cutGbk(bytes, capacity);
}

std::string jsonGetText(std::string_view name, std::string_view json, std::size_t capacity, bool convert) {
    if (capacity == 0) return {};
    const std::size_t at = firstValueStart(name, json);
    // at >= json.size() covers a key and ':' at the very end of the text.
    if (at == kNpos || at >= json.size()) return {};
    if (json[at] == '"') {
        const std::string_view rest = json.substr(at + 1);
        const std::size_t end = jsonStringEnd(rest);
        if (end == kNpos) return {};  // a cut answer gives nothing rather than half a value
        return jsonDecodeString(rest.substr(0, end), capacity, convert);
    }
    // null gives empty, exactly as an absent key does, so a caller cannot tell the two apart.
    if (json.substr(at, 4) == "null") return {};
    std::size_t end = at;
    // Unquoted tokens stop at the first delimiter and at capacity - 1 bytes: in "n":12,"m" the
    // value of n is "12".
    while (end < json.size() && end - at < capacity - 1 &&
           std::string_view("\t\n\r ,]}").find(json[end]) == kNpos)
        ++end;
    return cutGbk(json.substr(at, end - at), capacity);
}

std::int64_t jsonGetInt(std::string_view name, std::string_view json, std::int64_t fallback) {
    const std::string text = jsonGetText(name, json, 64, false);
    if (text.empty()) return fallback;
    // Only an empty text gives the fallback; when leadingInteger finds no number the result is 0,
    // so a value of "abc" gives 0.
    return leadingInteger(text).value_or(0);
}

double jsonGetDouble(std::string_view name, std::string_view json, double fallback) {
    const std::string text = jsonGetText(name, json, 64, false);
    if (text.empty()) return fallback;
    return leadingDecimal(text).value_or(0.0);
}

// ---- Checks -------------------------------------------------------------------------------

bool jsonWellFormed(std::string_view json) {
    const std::size_t start = skipJsonSpace(json, 0);
    const std::size_t end = scanValue(json, start, 0);
    // The value must reach the end of the text apart from white space, so "{}x" or two values in a
    // row fail.
    return end != kNpos && skipJsonSpace(json, end) == json.size();
}

JsonKind jsonValueKind(std::string_view name, std::string_view json) {
    const std::size_t at = keyedValueStart(name, json);
    if (at == kNpos) return JsonKind::Missing;
    return kindAt(json, at);
}

std::optional<std::int64_t> jsonGetInteger(std::string_view name, std::string_view json) {
    const std::size_t at = keyedValueStart(name, json);
    if (at == kNpos) return std::nullopt;
    bool integral = false;
    const std::size_t end = scanNumber(json, at, &integral);
    // The strict grammar is applied first, so "1.0" and "1e3" are rejected even though from_chars
    // could read their leading digits.
    if (end == kNpos || !integral) return std::nullopt;
    std::int64_t value = 0;
    const auto r = std::from_chars(json.data() + at, json.data() + end, value);
    // from_chars reports values beyond the int64 range as an error, and the pointer check requires
    // every scanned character to be consumed.
    if (r.ec != std::errc() || r.ptr != json.data() + end) return std::nullopt;
    return value;
}

std::optional<std::vector<std::string_view>> jsonArrayElements(std::string_view name, std::string_view json) {
    const std::size_t at = keyedValueStart(name, json);
    if (at == kNpos || at >= json.size() || json[at] != '[') return std::nullopt;
    // The whole array is validated first, so the loop below can step through the elements without
    // checking bounds or results.
    if (scanValue(json, at, 0) == kNpos) return std::nullopt;
    std::vector<std::string_view> elements;
    std::size_t i = skipJsonSpace(json, at + 1);
    if (json[i] == ']') return elements;
    for (;;) {
        const std::size_t end = scanValue(json, i, 1);  // well-formed: checked above
        elements.push_back(json.substr(i, end - i));
        i = skipJsonSpace(json, end);
        if (json[i] == ']') return elements;
        i = skipJsonSpace(json, i + 1);  // the ','
    }
}

}  // namespace orvane::util
