/*
 * Provides the text helpers of the query windows. They widen ASCII, format integers and fixed
 * decimals, build the page summary line, convert between GBK fields and UTF-16 (with or without
 * decoding "&#N;" references), escape HTML, percent-encode bytes, and read leading numbers with 0
 * as the default.
 */
#include "records/query_text.h"

#include <charconv>

#include "util/encoding.h"
#include "util/numbers.h"

namespace orvane::records::text {
namespace {

// Counts the ideographic space U+3000 as blank, as well as the ASCII blanks.
bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\x3000'; }

}  // namespace

std::u16string widen(std::string_view ascii) {
    std::u16string out;
    out.reserve(ascii.size());
    // Going through unsigned char stops bytes 0x80 to 0xFF from sign-extending. They become U+0080
    // to U+00FF and are not decoded.
    for (char c : ascii) out += static_cast<char16_t>(static_cast<unsigned char>(c));
    return out;
}

std::u16string integer(long long value) {
    // 24 chars covers any long long, which needs at most 20 including the sign.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::u16string(digits, end);
}

std::u16string pageSummary(std::u16string_view opening, long long total, long long pages, long long page,
                           long long rows, long long pieces, double weight) {
    std::u16string s(opening);
    s += integer(total);
    s += u" 票，";
    s += integer(pages);
    s += u" 页。◇当前为第";
    s += integer(page);
    s += u"页：";
    s += integer(rows);
    s += u"票";
    s += integer(pieces);
    s += u"件,重量";
    s += fixed(weight, 3);
    s += u"公斤";
    return s;
}

std::u16string fixed(double value, int decimals) {
    // Thousands of cells per page: one buffer per thread spares an allocation each.
    thread_local std::string buffer;
    // The buffer still holds the previous call's text, so it must be cleared. widen returns a
    // separate string, so reusing the buffer is not visible to callers.
    buffer.clear();
    util::appendFixed(buffer, value, decimals);
    return widen(buffer);
}

// Pads on the left with spaces up to width. A 4-unit value at width 8 gets 4 spaces, and a value
// already at or past width is returned unchanged.
std::u16string padded(double value, int width, int decimals) {
    std::u16string digits = fixed(value, decimals);
    if (digits.size() < static_cast<std::size_t>(width))
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), u' ');
    return digits;
}

// Leading and trailing blanks, including U+3000, are trimmed before conversion.
std::string dialogValue(std::u16string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    // A reference takes at most 8 bytes per unit; the capacity counts the terminator.
    return util::wideToGbkWithReferences(text, text.size() * 8 + 1, true);
}

std::u16string field(std::string_view gbk) { return util::gbkToUtf16(gbk); }

// Decodes decimal references of 1 to 6 digits with values 1 to 0xFFFF, so "&#65;" becomes "A". A
// hex form, a reference with 7 or more digits, or one with no closing ';' is copied literally,
// starting with the '&'.
std::u16string fieldDecoded(std::string_view gbk) {
    std::u16string in = util::gbkToUtf16(gbk);
    std::u16string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == u'&' && i + 2 < in.size() && in[i + 1] == u'#') {
            std::size_t j = i + 2;
            unsigned long value = 0;
            while (j < in.size() && j < i + 8 && in[j] >= u'0' && in[j] <= u'9') value = value * 10 + (in[j++] - u'0');
            if (j > i + 2 && j < in.size() && in[j] == u';' && value > 0 && value <= 0xFFFF) {
                out += static_cast<char16_t>(value);
                i = j;
                continue;
            }
        }
        out += in[i];
    }
    return out;
}

// Replaces the five HTML-special characters; every other unit is copied unchanged.
std::u16string escapeHtml(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size() + 16);
    for (char16_t c : text) {
        switch (c) {
            case u'&': out += u"&amp;"; break;
            case u'<': out += u"&lt;"; break;
            case u'>': out += u"&gt;"; break;
            case u'"': out += u"&quot;"; break;
            case u'\'': out += u"&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// Only letters, digits and "-_.~" are kept. Every other byte, including a space and every GBK byte
// at or above 0x80, becomes %XX in uppercase hex, so a space becomes "%20".
std::string urlEncode(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Missing or non-numeric text yields 0.
long long leadingInteger(std::string_view field) { return util::leadingInteger(field).value_or(0); }

// Missing or non-numeric text yields 0.0.
double leadingDecimal(std::string_view field) { return util::leadingDecimal(field).value_or(0.0); }

}  // namespace orvane::records::text
