#pragma once
// Login: the request (time value, digest, query), the reading of the server's answer, and the
// confirm step of the login dialog, which checks the fields, asks the server and commits the
// new session only after a valid answer.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/prompter.h"
#include "server/gateway.h"
#include "server/session.h"

namespace orvane::server {

// The clock of a login: seconds since 1970-01-01 UTC and the local zone's standard bias in
// minutes (UTC = local time + bias; UTC+8 has -480).
struct LoginTime {
    std::int64_t utcSeconds = 0;
    long biasMinutes = 0;
};

// The system clock and the zone's standard offset (daylight saving is not applied).
LoginTime systemLoginTime();

// The time value the server checks: UTC seconds minus 3600 for every whole hour the zone lies
// east of UTC (a half-hour zone counts its whole hours only).
std::int64_t loginTimeValue(const LoginTime& time);

// Lower-case MD5 of the time value, the word both sides know, and the password (GBK).
std::string loginDigest(std::int64_t timeValue, std::string_view password);

// A query value with the bytes that would end or change the query percent-encoded (space,
// '&', '#', '%', '+', control bytes); other ASCII and every byte of 0x80 or above stay raw.
std::string encodeQueryValue(std::string_view value);

// The login request target.
std::string loginPath(std::string_view siteId, std::string_view account, std::string_view digest,
                      std::int64_t timeValue);

// What a login answer says.
struct LoginAnswer {
    enum class Kind {
        Success,     // `session` holds the new login
        Refused,     // a negative number: `code`
        Unlinked,    // the account is valid but tied to no customer (identifier below 1)
        NoPeriod,    // a success line without a work period
        Redirect,    // `redirect` holds the new address
        Unreadable,  // starts with neither '-' nor a digit
    };
    Kind kind = Kind::Unreadable;
    int code = 0;
    GatewayEndpoint redirect;
    ServerSession session;
};

// Reads an answer. `previous` supplies what an answer without flags leaves unchanged (the
// starting point of the account that logs in, SessionStore::startingPoint); the account and
// password of the result are those of `previous` as well (the caller sets them).
LoginAnswer parseLoginAnswer(std::string_view answer, const ServerSession& previous);

// The message for a negative login answer.
std::string loginRefusalText(int code);

// Result of one login exchange with the server (redirect followed once).
struct LoginExchange {
    int transport = 0;  // simpleHttpGet result of the last request (< 1: failure)
    LoginAnswer answer;
    // The redirect text the exchange followed, empty when none. It moves the gateway only
    // when the login succeeds (confirmLogin applies it), so a failed login leaves the kept
    // session on the host where its work period is valid.
    std::string redirect;
};

// Sends the login for `account`/`password` (GBK) and reads the answer. A redirect answer
// sends the same request once more to the new address, without changing `gateway`. The
// exchange, redirect included, ends after the gateway's login deadline at the latest (the
// transport result is then util::kHttpTimedOut).
LoginExchange exchangeLogin(const GatewayConfig& gateway, std::string_view siteId, std::string_view account,
                            std::string_view password, const LoginTime& time, const ServerSession& previous);

// What the confirm step needs besides the typed fields.
struct LoginSetup {
    GatewayConfig* gateway = nullptr;
    std::string siteId;
    std::function<LoginTime()> clock;  // empty: systemLoginTime
    // Start-up only: the two boxes of the dialog and what they start.
    bool updateBaseData = false;
    bool updateTemplates = false;
    std::function<void()> downloadBaseData;
    std::function<void()> downloadTemplates;
};

// The dialog's confirm: checks the two fields (messages under "数据错误"), logs in and shows
// every failure through `prompter`; on success applies a redirect the login followed,
// replaces the session in `store`, runs the start-up downloads that were asked for and shows
// "登入验证成功！[mode]". True on success; a failure leaves the session and the gateway as they
// were.
bool confirmLogin(std::u16string_view accountField, std::u16string_view passwordField, const LoginSetup& setup,
                  SessionStore& store, platform::Prompter& prompter);

}  // namespace orvane::server
