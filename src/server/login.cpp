/*
 * Logs in to the company server. It builds a GET path from the site id, the account, an MD5 digest
 * of the time value and password, and the time value, then parses the answer into a redirect, a
 * refusal or a session. exchangeLogin follows at most one redirect within a single login deadline.
 * confirmLogin checks the input fields and runs the exchange from this account's stored session,
 * then reports the outcome through the prompter. Only on success does it apply the redirect,
 * replace the stored session and start the optional downloads.
 */
#include "server/login.h"

#include <ctime>

#include "util/digest.h"
#include "util/encoding.h"
#include "util/http.h"
#include "util/numbers.h"

namespace orvane::server {

namespace {

// The word between time value and password in the digest input; the server knows it too.
constexpr std::string_view kDigestWord = "KmoWyd";

constexpr std::size_t kAnswerCapacity = 4096;
// Exclusive byte limits for the six station lines, in readStationDefaults' field order; a code
// line of 16 bytes or more is too long.
constexpr std::size_t kStationLimits[6] = {16, 16, 127, 255, 127, 255};

constexpr char kUnreadableText[] = "与服务器通讯失败(*检查DNS)。";
constexpr char kUnlinkedText[] = "会员帐号没有与Tarvo客户进行有效关联。";
constexpr char kServerErrorText[] = "网站服务器错误。";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits at `pos` (an optional '-' first when `signedValue`); saturates at the int32
// range. False when there is no digit; `pos` moves past what was read.
bool readNumber(std::string_view s, std::size_t& pos, std::int32_t& out, bool signedValue) {
    std::size_t i = pos;
    bool negative = false;
    // A '-' with no digit after it fails without moving `pos`.
    if (signedValue && i < s.size() && s[i] == '-') {
        negative = true;
        ++i;
    }
    if (i >= s.size() || !isDigit(s[i])) return false;
    std::int64_t value = 0;
    for (; i < s.size() && isDigit(s[i]); ++i)
        if (value <= INT32_MAX) value = value * 10 + (s[i] - '0');
    if (value > INT32_MAX) value = INT32_MAX;
    out = static_cast<std::int32_t>(negative ? -value : value);
    pos = i;
    return true;
}

void skipNonDigits(std::string_view s, std::size_t& pos) {
    while (pos < s.size() && !isDigit(s[pos])) ++pos;
}

// The next line from `pos` without its line feed and trailing carriage returns; false when
// nothing is left.
bool nextLine(std::string_view text, std::size_t& pos, std::string_view& line) {
    if (pos >= text.size()) return false;
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    line = text.substr(pos, end - pos);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // After the last line `pos` stays at text.size(), so the next call returns false.
    pos = end < text.size() ? end + 1 : end;
    return true;
}

void readStationDefaults(std::string_view text, std::size_t pos, StationDefaults& station) {
    std::string* const fields[6] = {&station.code,          &station.secondCode,   &station.chinesePlace,
                                    &station.chineseMessage, &station.englishPlace, &station.englishMessage};
    for (int i = 0; i < 6; ++i) {
        std::string_view line;
        if (!nextLine(text, pos, line)) return;
        // Reading stops at the first missing or overlong line, leaving that field and all later
        // ones as they were.
        if (line.size() >= kStationLimits[i]) return;
        // An empty code line still clears the code, while empty lines for the other fields keep
        // the previous values.
        if (i == 0 || !line.empty()) fields[i]->assign(line);
    }
}

std::string withNumber(std::string_view before, std::int64_t number, std::string_view after) {
    std::string text(before);
    util::appendInteger(text, number);
    text += after;
    return text;
}

}  // namespace

LoginTime systemLoginTime() {
    tzset();
    LoginTime time;
    time.utcSeconds = static_cast<std::int64_t>(std::time(nullptr));
    // `timezone` is the standard offset in seconds west of UTC, which is the bias.
    time.biasMinutes = static_cast<long>(timezone / 60);
    return time;
}

std::int64_t loginTimeValue(const LoginTime& time) {
    // The bias in minutes west becomes whole hours east, truncated toward zero. A bias of -480
    // gives 8, so the value is utcSeconds - 28800; a bias of -330 gives 5 and drops the half hour.
    const std::int64_t hoursEast = static_cast<std::int64_t>(time.biasMinutes) / -60;
    return time.utcSeconds - 3600 * hoursEast;
}

std::string loginDigest(std::int64_t timeValue, std::string_view password) {
    // The digest input is the decimal time value, the word, then the password: value 1000 and
    // password "pw" hash "1000KmoWydpw".
    std::string input = util::formatInteger(timeValue);
    input += kDigestWord;
    input += password;
    return util::md5Hex(input);
}

std::string encodeQueryValue(std::string_view value) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (char ch : value) {
        auto c = static_cast<unsigned char>(ch);
        // Only bytes that would break the query are escaped; bytes of 0x80 and above, such as GBK
        // text, pass unchanged. "a b&c" becomes "a%20b%26c".
        bool encode = c < 0x20 || c == 0x7F || c == ' ' || c == '&' || c == '#' || c == '%' || c == '+';
        if (encode) {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

std::string loginPath(std::string_view siteId, std::string_view account, std::string_view digest,
                      std::int64_t timeValue) {
    // The query form of the login endpoint, filled in order.
    std::string path = "/cgi-bin/VOroz.dll?ECLogin&w=";
    path += encodeQueryValue(siteId);
    path += "&ac=";
    path += encodeQueryValue(account);
    path += "&md5=";
    // The digest is hex and goes in unescaped.
    path += digest;
    path += "&it=";
    util::appendInteger(path, timeValue);
    path += "&nver=11";
    return path;
}

LoginAnswer parseLoginAnswer(std::string_view answer, const ServerSession& previous) {
    LoginAnswer result;
    result.session = previous;
    GatewayEndpoint to;
    // The redirect test runs first, so a bare dotted address is taken as a redirect before any
    // number is read.
    if (parseRedirect(answer, to)) {
        result.kind = LoginAnswer::Kind::Redirect;
        result.redirect = std::move(to);
        return result;
    }
    if (answer.empty() || (answer[0] != '-' && !isDigit(answer[0]))) {
        result.kind = LoginAnswer::Kind::Unreadable;
        return result;
    }
    if (answer[0] == '-') {
        std::size_t pos = 0;
        std::int32_t code = 0;
        // "-4" gives code -4. A lone "-" leaves code 0, which loginRefusalText maps to the generic
        // server error text.
        readNumber(answer, pos, code, true);
        result.kind = LoginAnswer::Kind::Refused;
        result.code = code;
        return result;
    }

    std::size_t next = 0;
    std::string_view line;
    nextLine(answer, next, line);
    const std::size_t tab = line.find('\t');
    const std::string_view head = line.substr(0, tab);
    ServerSession& s = result.session;

    // The first line is not empty because the answer starts with a digit. A leading '0' means no
    // station defaults, and any other digit asks for the six station lines after the first line.
    const bool station = head[0] != '0';
    std::size_t pos = 2;  // the flag digit and one separator
    std::int32_t customerId = 0;
    // The head holds flag digit, one separator, customer id, work period and account mode:
    // "1,123,45,2" gives station on, customer 123, period 45 and mode 2. A one-byte head or a
    // missing or non-positive id gives Unlinked.
    if (pos > head.size() || !readNumber(head, pos, customerId, true) || customerId < 1) {
        result.kind = LoginAnswer::Kind::Unlinked;
        result.session = previous;
        return result;
    }
    std::int32_t workPeriod = 0;
    skipNonDigits(head, pos);
    // Without a work period the login could not be used by any request, so it is refused
    // rather than reported as a success that leaves the client logged out.
    if (!readNumber(head, pos, workPeriod, false) || workPeriod < 1) {
        result.kind = LoginAnswer::Kind::NoPeriod;
        result.session = previous;
        return result;
    }
    std::int32_t accountMode = 0;
    skipNonDigits(head, pos);
    // A missing account mode stays 0 and still allows a success.
    readNumber(head, pos, accountMode, false);

    s.stationFlag = station;
    s.customerId = customerId;
    s.workPeriod = workPeriod;
    s.accountMode = accountMode;

    // The pay way and the flags are read only when the first line has a tab. The pay way is the
    // number after the first comma that follows the account mode.
    if (tab != std::string_view::npos) {
        std::size_t comma = head.find(',', pos);
        if (comma != std::string_view::npos) {
            std::size_t p = comma + 1;
            std::int32_t payWay = 0;
            if (readNumber(head, p, payWay, false)) s.defaultPayWay = payWay;
        }
        const std::string_view flags = line.substr(tab + 1);
        s.pictureFlag = flags.size() > 0 && flags[0] == '1';
        s.numberFlag = flags.size() > 1 && flags[1] == '1';
        // Flags "10NABC" give picture on, number off and customer code "ABC", cut at a GBK
        // character boundary to at most kCustomerCodeMaxBytes.
        if (flags.size() > 3 && flags[2] == 'N') {
            std::string_view code = flags.substr(3);
            s.customerCode.assign(code.substr(0, util::gbkCutLength(code, kCustomerCodeMaxBytes)));
        }
    }
    if (station) readStationDefaults(answer, next, s.station);
    result.kind = LoginAnswer::Kind::Success;
    return result;
}

std::string loginRefusalText(int code) {
    switch (code) {
    case -1: return "网站不存在。";
    case -2: return "帐号不存在。";
    case -4: return "密码不正确。";
    case -5: return "帐号没有快件操作权限。";
    case -6: return "本地系统时间错误，请核对订正。";
    default: return kServerErrorText;
    }
}

LoginExchange exchangeLogin(const GatewayConfig& gateway, std::string_view siteId, std::string_view account,
                            std::string_view password, const LoginTime& time, const ServerSession& previous) {
    const std::int64_t timeValue = loginTimeValue(time);
    const std::string path = loginPath(siteId, account, loginDigest(timeValue, password), timeValue);
    const util::Deadline deadline = util::Deadline::after(gateway.deadlines().login);
    std::string buffer(kAnswerCapacity, '\0');
    LoginExchange exchange;
    GatewayEndpoint to = gateway.endpoint();
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string cookies;
        cookies.reserve(1024);
        exchange.transport =
            util::simpleHttpGet(to.host, path, buffer.data(), buffer.size(), &cookies, {}, to.port, deadline);
        // A result of 0 (an empty answer) also returns here, with the answer left at its defaults.
        if (exchange.transport < 1) return exchange;
        const std::string_view answer(buffer.data(), static_cast<std::size_t>(exchange.transport));
        exchange.answer = parseLoginAnswer(answer, previous);
        // Only the first redirect is followed. Its raw text is kept for confirmLogin to apply, and
        // the second request goes to its endpoint under the same deadline. A second redirect stays
        // as the Redirect kind.
        if (exchange.answer.kind != LoginAnswer::Kind::Redirect || attempt == 1) break;
        exchange.redirect.assign(answer);
        to = exchange.answer.redirect;
    }
    // Every parsed answer carries the entered account and password, whatever its kind.
    exchange.answer.session.account.assign(account);
    exchange.answer.session.password.assign(password);
    return exchange;
}

bool confirmLogin(std::u16string_view accountField, std::u16string_view passwordField, const LoginSetup& setup,
                  SessionStore& store, platform::Prompter& prompter) {
    const std::string caption = util::utf16ToUtf8(util::kDataErrorCaption);
    std::string account;
    std::string password;
    util::FieldTextResult check = util::takeFieldText(accountField, account, 1, kAccountMaxBytes, u"帐号", false);
    // The password is checked only when the account passes. The account needs at least one byte,
    // but the password may be empty.
    if (check.ok()) check = util::takeFieldText(passwordField, password, 0, kPasswordMaxBytes, u"密码", false);
    if (!check.ok()) {
        prompter.warning(util::utf16ToUtf8(check.message()), caption);
        return false;
    }
    // Without a gateway the login fails silently, with no warning shown.
    if (setup.gateway == nullptr) return false;

    const LoginTime time = setup.clock ? setup.clock() : systemLoginTime();
    // Values an answer leaves out come from this account's own last login, never from another
    // account's.
    const ServerSession startingPoint = store.startingPoint(account);
    LoginExchange exchange = exchangeLogin(*setup.gateway, setup.siteId, account, password, time, startingPoint);
    if (exchange.transport < 1) {
        prompter.warning(withNumber("与服务器连接失败[ Ret:", exchange.transport, "]"), "");
        return false;
    }
    const LoginAnswer& answer = exchange.answer;
    switch (answer.kind) {
    case LoginAnswer::Kind::Success: break;
    case LoginAnswer::Kind::Refused: prompter.warning(loginRefusalText(answer.code), ""); return false;
    case LoginAnswer::Kind::Unlinked: prompter.warning(kUnlinkedText, ""); return false;
    case LoginAnswer::Kind::NoPeriod: prompter.warning(kServerErrorText, ""); return false;
    case LoginAnswer::Kind::Redirect:  // a second redirect in a row is not followed
    case LoginAnswer::Kind::Unreadable: prompter.warning(kUnreadableText, ""); return false;
    }

    // The new host holds the new work period: both are taken over together, and only now.
    if (!exchange.redirect.empty()) setup.gateway->applyRedirect(exchange.redirect);
    // The stored session changes only here, after a success; every failure path above leaves the
    // store and the gateway as they were.
    store.replace(answer.session);
    // Each download runs only when both its flag and its callback are set.
    if (setup.updateBaseData && setup.downloadBaseData) setup.downloadBaseData();
    if (setup.updateTemplates && setup.downloadTemplates) setup.downloadTemplates();
    prompter.info(withNumber("登入验证成功！[", answer.session.accountMode, "]"), "");
    return true;
}

}  // namespace orvane::server
