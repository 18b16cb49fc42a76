/*
 * Builds the one-line tagged request envelope from the login context and a request, and reads the
 * server's answers: a leading return code, a one-value answer, rows split by 0x07 and line feeds,
 * and tagged fields. formatEnvelope appends the tags in a fixed order; the two short overloads
 * only fill a RequestEnvelope and forward to it. Every integer read from an answer goes through
 * leadingInt, and the tag readers share tagValueStart. Views returned by readRowAnswer and tagText
 * point into the answer, which must outlive them.
 */
#include "server/envelope.h"

#include <charconv>
#include <climits>
#include <cstring>

#include "util/gbk_bytes.h"
#include "util/numbers.h"

namespace orvane::server {

namespace {

template <typename T>
void appendNumber(std::string& out, T value) {
    // 24 bytes hold any integer type passed here; the widest, a 64-bit value with its sign, takes
    // 20 characters.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void appendTag(std::string& out, std::string_view tag, std::string_view value) {
    out += '<';
    out += tag;
    out += '>';
    out += value;
    out += "</";
    out += tag;
    out += '>';
}

template <typename T>
void appendNumberTag(std::string& out, std::string_view tag, T value) {
    out += '<';
    out += tag;
    out += '>';
    appendNumber(out, value);
    out += "</";
    out += tag;
    out += '>';
}

// atoi without the locale: leading blanks, a sign, digits; saturates at the int range.
int leadingInt(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        // The running value is capped at INT_MAX + 1: that keeps a long digit string from
        // overflowing long long and lets "-2147483648" come out as INT_MIN exactly, while a
        // positive value above INT_MAX returns INT_MAX. "  -7x" gives -7; a text with no digits
        // gives 0.
        if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) return static_cast<int>(-v);
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// atof without the locale: leading blanks, an optional '+', then the longest decimal number.
// Where the value of a tag begins, or npos.
std::size_t tagValueStart(std::string_view answer, std::string_view tag) {
    // The needle is 0x07, '<', the tag and '>', so a tag counts only where it opens a field right
    // after an item end. For "\a<NO>12</NO>\a" and tag NO the needle is found at 0 and is five
    // bytes long, so the value starts at 5.
    std::string needle;
    needle.reserve(tag.size() + 3);
    needle += kItemEnd;
    needle += '<';
    needle += tag;
    needle += '>';
    std::size_t p = answer.find(needle);
    return p == std::string_view::npos ? p : p + needle.size();
}

}  // namespace

std::string formatEnvelope(const EnvelopeContext& context, const RequestEnvelope& request) {
    std::string out;
    // 160 bytes cover the fixed tags and the numbers; the variable texts are added so a usual
    // envelope is built without reallocating.
    out.reserve(160 + context.siteId.size() + context.account.size() + request.payload.size());
    appendNumberTag(out, "WER", request.wer);
    appendTag(out, "WCID", context.siteId);
    appendTag(out, "AC", context.account);
    appendNumberTag(out, "OP", request.op);
    appendNumberTag(out, "ID", request.id);
    appendNumberTag(out, "NUMBER", request.number);
    appendNumberTag(out, "LCID", context.localeId);
    appendNumberTag(out, "RAND", context.workPeriod);
    // TS appears only when timestamp holds a value, and always between RAND and DATA.
    if (request.timestamp) appendNumberTag(out, "TS", *request.timestamp);
    appendTag(out, "DATA", request.payload);
    out += '\n';
    return out;
}

std::string formatEnvelope(const EnvelopeContext& context, unsigned wer, int op, std::int32_t id,
                           std::int32_t number, std::string_view payload) {
    RequestEnvelope r;
    r.wer = wer;
    r.op = op;
    r.id = id;
    r.number = number;
    r.payload = payload;
    return formatEnvelope(context, r);
}

std::string formatEnvelope(const EnvelopeContext& context, unsigned wer, int op, std::int32_t id,
                           std::int32_t number, std::uint32_t timestamp, std::string_view payload) {
    RequestEnvelope r;
    r.wer = wer;
    r.op = op;
    r.id = id;
    r.number = number;
    r.timestamp = timestamp;
    r.payload = payload;
    return formatEnvelope(context, r);
}

std::u16string returnCodeText(int code) {
    switch (code) {
    case 0: return u"没有查询结果。";
    case -9: return u"服务器数据库内部错误。";
    case -10: return u"VOroz版本不支持。";
    case -11: return u"网站不存在。";
    case -12: return u"会员不存在。";
    case -13: return u"没有会员登入信息。";
    case -15: return u"未登入或工作期错误。";
    case -18: return u"会员类型错误。不支持提交的操作！";
    case -100: return u"版本错误。";
    case -101: return u"网站ID错误。";
    case -102: return u"帐号错误。";
    case -103: return u"操作不支持。";
    case -104: return u"ID错误。";
    case -105: return u"计数器错误。";
    case -106: return u"语言编码错误。";
    case -107: return u"工作期错误。";
    case -108: return u"查询命令错误。";
    case -1000: return u"没有可用的查询命令。";
    default: break;
    }
    std::u16string text = u"未知错误(Ret:";
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, code);
    // The to_chars output is ASCII, so each char widens to the same char16_t; -7, for example,
    // gives 未知错误(Ret:-7).
    for (const char* p = buf; p != r.ptr; ++p) text.push_back(static_cast<char16_t>(*p));
    text += u")";
    return text;
}

bool loginLapsed(int code) { return code == -13 || code == -15; }

int answerCode(std::string_view answer) { return leadingInt(answer); }

bool readOneValue(std::string_view answer, std::string& value) {
    value.clear();
    // The answer must begin with exactly "1\n"; any other start returns false with the value left
    // empty.
    if (answer.substr(0, 2) != "1\n") return false;
    std::string_view v = answer.substr(2);
    // Any mix of CR, LF, 0x07 and NUL is stripped from the end: "1\nAB12\a\r\n" leaves "AB12",
    // which passes the 1 to 32 byte check.
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == kItemEnd || v.back() == '\0'))
        v.remove_suffix(1);
    if (v.empty() || v.size() > kOneValueCapacity) return false;
    value = std::string(v);
    return true;
}

bool readRowAnswer(std::string_view answer, RowAnswer& out, std::size_t maxRows) {
    out = RowAnswer{};
    out.total = leadingInt(answer);
    std::size_t lineFeed = answer.find('\n');
    std::size_t itemEnd = answer.find(kItemEnd);
    if (out.total <= 0 || lineFeed == std::string_view::npos || itemEnd == std::string_view::npos)
        return false;
    // The page is read only when the first line feed comes before the first 0x07, otherwise it
    // stays 0. For "3\n1\aA\nB\aC\a" the total is 3, the page 1, and the loop yields rows {A, B}
    // and {C}.
    if (lineFeed < itemEnd) out.page = leadingInt(answer.substr(lineFeed + 1, itemEnd - lineFeed - 1));
    std::size_t pos = itemEnd + 1;
    while (out.rows.size() < maxRows) {
        std::size_t end = answer.find(kItemEnd, pos);
        if (end == std::string_view::npos) break;
        std::string_view row = answer.substr(pos, end - pos);
        pos = end + 1;
        // Back-to-back 0x07 bytes give an empty piece, which is skipped and does not count toward
        // maxRows.
        if (row.empty()) continue;
        std::vector<std::string_view> fields;
        std::size_t f = 0;
        // Splits on every line feed, so a row ending in a line feed gets an empty last field and a
        // row without one is a single field.
        for (;;) {
            std::size_t nl = row.find('\n', f);
            if (nl == std::string_view::npos) {
                fields.push_back(row.substr(f));
                break;
            }
            fields.push_back(row.substr(f, nl - f));
            f = nl + 1;
        }
        out.rows.push_back(std::move(fields));
    }
    return !out.rows.empty();
}

int tagInt(std::string_view answer, std::string_view tag) {
    std::size_t p = tagValueStart(answer, tag);
    return p == std::string_view::npos ? 0 : leadingInt(answer.substr(p));
}

double tagDouble(std::string_view answer, std::string_view tag) {
    std::size_t p = tagValueStart(answer, tag);
    // The number at the start of the value, as atof reads it, but never inf or nan: such a
    // value would reach records and amounts.
    return p == std::string_view::npos ? 0.0 : util::leadingDecimal(answer.substr(p)).value_or(0.0);
}

std::string_view tagText(std::string_view answer, std::string_view tag) {
    std::size_t p = tagValueStart(answer, tag);
    if (p == std::string_view::npos) return {};
    std::string closing = "</";
    closing += tag;
    closing += '>';
    // The closing tag is searched from the value start, so the text stops at the first matching
    // "</TAG>" after it; without one it takes the rest of the answer, 0x07 bytes included.
    std::size_t end = answer.find(closing, p);
    if (end == std::string_view::npos) end = answer.size();
    return answer.substr(p, end - p);
}

std::size_t tagText(std::string_view answer, std::string_view tag, char* field, std::size_t capacity) {
    return util::copyGbkField(field, capacity, tagText(answer, tag));
}

}  // namespace orvane::server
