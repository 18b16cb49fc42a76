// Login: time value and digest, the request, the answer reader, and the confirm step against
// scripted servers on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/prompter.h"
#include "server/endpoints.h"
#include "server/login.h"
#include "util/encoding.h"
#include "login_test_support.h"
#include "util/http_test_server.h"

namespace orvane::server {
namespace {

using orvane::testing::answer;
using orvane::testing::ScriptedServer;
using Kind = LoginAnswer::Kind;
using Message = platform::ScriptedPrompter::Message;

// Converts UTF-16 text to the GBK bytes the server sends, so station lines can be built from
// readable literals.
std::string g(std::u16string_view text) { return util::utf16ToGbk(text); }

// Wraps a body in a complete "HTTP/1.0 200 OK" answer with a text/plain header, ready for a
// scripted server to send.
std::string ok(std::string_view body) { return testing::httpAnswer("200 OK", body); }

// The value of `name` in the query of a request line.
std::string queryValue(const std::string& request, const std::string& name) {
    // The search stops at " HTTP/1.0", so only the request line's target is searched and the
    // headers are not.
    std::size_t line = request.find(" HTTP/1.0");
    std::string target = request.substr(0, line);
    // A name must follow '&'. The first parameter after '?' (ECLogin) can't be looked up, which is
    // fine because it carries no value. A missing name gives "<absent>", so a failed EXPECT_EQ
    // prints something readable.
    std::size_t at = target.find("&" + name + "=");
    if (at == std::string::npos) return "<absent>";
    // Skips the '&', the name and the '='. For "md5" that is 3 + 2 = 5 bytes. The last parameter
    // has no '&' after it; find then gives npos, so substr takes everything to the end of the
    // target.
    at += name.size() + 2;
    return target.substr(at, target.find('&', at) - at);
}

// ---- time value and digest ----

TEST(LoginTime, TimeValueAndDigestFollowTheZoneHours) {
    // The expected values show the whole-hour offset taken from the bias, truncated toward zero. A
    // bias of -480 gives 1700000000 - 8·3600 = 1699971200. A bias of -330 gives -5 hours, so
    // 1699982000. A bias of 210 gives +3 hours, so 1700010800.
    const std::int64_t utc = 1700000000;
    struct Case {
        const char* zone;
        long bias;
        std::int64_t timeValue;
        const char* password;
        const char* digest;
    };
    const Case cases[] = {
        {"UTC+8", -480, 1699971200, "secret", "879c1563b1c431b1c2f69d9a1aacacbe"},
        {"UTC+8, empty password", -480, 1699971200, "", "4d6f14d0847f0f80a8fa78af4e7d7097"},
        {"UTC-5", 300, 1700018000, "demo", "783a7c99f4bd29fc3fa60a405c37876c"},
        // A half-hour zone counts its whole hours only; the GBK password is hashed as bytes.
        {"UTC+5:30", -330, 1699982000, "\xC3\xDC\xC2\xEB", "99792de9aafb8ca85cf401a281a7553a"},
        {"UTC-3:30", 210, 1700010800, nullptr, nullptr},
        {"UTC", 0, 1700000000, nullptr, nullptr},
    };
    // Rows with a null digest check only the time value. They cover the half-hour and zero-offset
    // zones.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        // The digest below is fed the computed time value, not the expected one. A wrong time
        // value therefore fails both checks.
        const std::int64_t t = loginTimeValue(LoginTime{utc, c.bias});
        EXPECT_EQ(t, c.timeValue);
        if (c.digest != nullptr) {
            EXPECT_EQ(loginDigest(t, c.password), c.digest);
        }
    }
}

TEST(LoginTime, SystemBiasIsTheStandardOffset) {
    // The pointer from getenv may be invalidated by the setenv calls below. The old value is
    // copied into a string first so it can be restored.
    const char* saved = std::getenv("TZ");
    std::string old = saved ? saved : "";
    struct Case {
        const char* tz;
        long bias;
    };
    // POSIX zone strings count west as positive; the daylight rule of EST5EDT is not applied.
    for (const Case& c : {Case{"CST-8", -480}, Case{"EST5EDT", 300}, Case{"IST-5:30", -330}, Case{"UTC0", 0}}) {
        setenv("TZ", c.tz, 1);
        // The bias is in minutes west of UTC. "CST-8" lies 8 hours east, so it is -480. "IST-5:30"
        // keeps its half hour here, as -330.
        EXPECT_EQ(systemLoginTime().biasMinutes, c.bias) << c.tz;
    }
    // Restores the caller's TZ, or removes it if there was none, so later tests in the process see
    // the same zone as before.
    if (saved) {
        setenv("TZ", old.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    // Makes the C library reread the restored TZ. Without it, the zone state would still reflect
    // "UTC0", the last case set above.
    tzset();
}

TEST(LoginRequest, PathEncodesOnlyWhatWouldBreakTheQuery) {
    // The parameters follow a fixed order (w, ac, md5, it, nver=11). Plain values appear
    // unchanged.
    EXPECT_EQ(loginPath("velmarin", "demo", "0123456789abcdef0123456789abcdef", 1699971200),
              "/cgi-bin/VOroz.dll?ECLogin&w=velmarin&ac=demo&md5=0123456789abcdef0123456789abcdef&it=1699971200"
              "&nver=11");
    // Characters that would end or alter a query value are escaped with uppercase hex: space, '&',
    // '#', '%' and '+'.
    EXPECT_EQ(encodeQueryValue("a b&c#d%e+f"), "a%20b%26c%23d%25e%2Bf");
    // Control bytes and DEL are escaped as well.
    EXPECT_EQ(encodeQueryValue(std::string("\r\n\t\x01\x7F", 5)), "%0D%0A%09%01%7F");
    // GBK stays raw, including trail bytes that look like ASCII ('|' in \xD5\x7C).
    EXPECT_EQ(encodeQueryValue("\xD5\xCB\xBA\xC5\xD5\x7C-_.@"), "\xD5\xCB\xBA\xC5\xD5\x7C-_.@");
    // Site and account are escaped, but md5 and it are not. A negative time value is written with
    // its minus sign.
    EXPECT_EQ(loginPath("s&t", "x+y", "d", -5), "/cgi-bin/VOroz.dll?ECLogin&w=s%26t&ac=x%2By&md5=d&it=-5&nver=11");
}

// ---- the answer ----

TEST(LoginAnswerReader, LineOneAndFlags) {
    // The previous session supplies every value an answer leaves out. Its values (pay way 3,
    // picture on, number off, code "OLD") differ from what the answers carry, so a kept value can
    // be told apart from a read one.
    ServerSession previous;
    previous.defaultPayWay = 3;
    previous.pictureFlag = true;
    previous.numberFlag = false;
    previous.customerCode = "OLD";

    struct Case {
        const char* name;
        std::string answer;
        Kind kind;
        std::int32_t customerId, workPeriod, accountMode, payWay;
        bool picture, number;
        const char* code;
        bool station;
    };
    // Trace of "full line": station flag 0, customer 1234, period 5678, account mode 1, pay way 2
    // before the tab. After the tab come picture '1', number '1', then 'N' and a code of up to
    // three bytes, "A12". Failed kinds (Unlinked, NoPeriod) report zeros for customer, period and
    // mode.
    const Case cases[] = {
        {"full line", "0,1234,5678,1,2\t11NA12\n", Kind::Success, 1234, 5678, 1, 2, true, true, "A12", false},
        {"CRLF and blanks as separators", "0 1234 5678 0,4\t01NZ9\r\n", Kind::Success, 1234, 5678, 0, 4, false, true,
         "Z9", false},
        {"no tab keeps pay way, flags and code", "0,1234,5678,1\r\n", Kind::Success, 1234, 5678, 1, 3, true, false,
         "OLD", false},
        {"no line feed at all", "0,77,88,1", Kind::Success, 77, 88, 1, 3, true, false, "OLD", false},
        {"tab without comma keeps pay way", "0,1,2,3\t10\n", Kind::Success, 1, 2, 3, 3, true, false, "OLD", false},
        {"a missing second flag clears it", "0,1,2,3\t1\n", Kind::Success, 1, 2, 3, 3, true, false, "OLD", false},
        {"code cut at three", "0,1,2,3\t00NABCDEF\n", Kind::Success, 1, 2, 3, 3, false, false, "ABC", false},
        {"N at the line end keeps the code", "0,1,2,3\t00N\r\n", Kind::Success, 1, 2, 3, 3, false, false, "OLD",
         false},
        {"no N keeps the code", "0,1,2,3\t00XAB\n", Kind::Success, 1, 2, 3, 3, false, false, "OLD", false},
        {"station flag any non-zero digit", "2,5,6,7\n", Kind::Success, 5, 6, 7, 3, true, false, "OLD", true},
        {"customer 0", "0,0,5678,1\t11\n", Kind::Unlinked, 0, 0, 0, 3, true, false, "OLD", false},
        {"negative customer", "0,-5,5678,1\n", Kind::Unlinked, 0, 0, 0, 3, true, false, "OLD", false},
        {"customer missing", "0,\n", Kind::Unlinked, 0, 0, 0, 3, true, false, "OLD", false},
        {"work period missing", "0,1234\t11\n", Kind::NoPeriod, 0, 0, 0, 3, true, false, "OLD", false},
        {"work period 0", "0,1234,0,1\n", Kind::NoPeriod, 0, 0, 0, 3, true, false, "OLD", false},
        // The period must not be taken from the flags after the tab.
        {"period not read across the tab", "0,1234\t11N999\n", Kind::NoPeriod, 0, 0, 0, 3, true, false, "OLD",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous session is passed in as the base, so kept fields come straight from it.
        LoginAnswer a = parseLoginAnswer(c.answer, previous);
        // ASSERT rather than EXPECT: once the kind is wrong, the field checks would only add
        // noise. It ends the whole test at the first such row.
        ASSERT_EQ(a.kind, c.kind);
        EXPECT_EQ(a.session.customerId, c.customerId);
        EXPECT_EQ(a.session.workPeriod, c.workPeriod);
        EXPECT_EQ(a.session.accountMode, c.accountMode);
        EXPECT_EQ(a.session.defaultPayWay, c.payWay);
        EXPECT_EQ(a.session.pictureFlag, c.picture);
        EXPECT_EQ(a.session.numberFlag, c.number);
        EXPECT_EQ(a.session.customerCode, c.code);
        EXPECT_EQ(a.session.stationFlag, c.station);
    }
}

TEST(LoginAnswerReader, RefusalsRedirectsAndUnreadableAnswers) {
    ServerSession previous;
    struct Case {
        std::string answer;
        Kind kind;
        int code;
    };
    // A leading '-' is a refusal with that number, and a bare "-" gives code 0. An answer starting
    // with anything other than a digit or '-' is unreadable, including a leading blank. A dotted
    // address, optionally followed by "|port", is a redirect.
    const Case cases[] = {
        {"-1", Kind::Refused, -1},          {"-4\r\n", Kind::Refused, -4},      {"-6\n", Kind::Refused, -6},
        {"-107", Kind::Refused, -107},      {"-", Kind::Refused, 0},            {"<html>", Kind::Unreadable, 0},
        {"", Kind::Unreadable, 0},          {" 0,1,2,3", Kind::Unreadable, 0},  {"10.0.0.5", Kind::Redirect, 0},
        {"10.0.0.5|8080\r\n", Kind::Redirect, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        LoginAnswer a = parseLoginAnswer(c.answer, previous);
        EXPECT_EQ(a.kind, c.kind);
        EXPECT_EQ(a.code, c.code);
    }
    // Host and port are split at '|'.
    LoginAnswer r = parseLoginAnswer("10.0.0.5|8080", previous);
    EXPECT_EQ(r.redirect.host, "10.0.0.5");
    EXPECT_EQ(r.redirect.port, 8080);

    const std::pair<int, const char*> texts[] = {
        {-1, "网站不存在。"},         {-2, "帐号不存在。"},       {-3, "网站服务器错误。"},
        {-4, "密码不正确。"},         {-5, "帐号没有快件操作权限。"}, {-6, "本地系统时间错误，请核对订正。"},
        {-7, "网站服务器错误。"},     {-999, "网站服务器错误。"},  {0, "网站服务器错误。"},
    };
    // Codes -1, -2, -4, -5 and -6 have texts of their own. -3 shares its text with every other
    // code listed here, including -7, -999 and 0.
    for (const auto& [code, text] : texts) EXPECT_EQ(loginRefusalText(code), text) << code;
}

TEST(LoginAnswerReader, StationDefaults) {
    // Previous station values are set so a kept value can be told apart from a freshly read or
    // empty one.
    ServerSession previous;
    previous.station.code = "PREV";
    previous.station.secondCode = "PREV2";
    previous.station.englishMessage = "old message";

    // Six lines in order, CRs stripped.
    LoginAnswer a = parseLoginAnswer("1,9,10,0\r\nST01\r\nST02\r\n" + g(u"北京") + "\r\n" + g(u"到达") +
                                         "\r\nBeijing\r\nArrived\r\n",
                                     previous);
    // The six lines fill, in order: code, second code, Chinese place, Chinese message, English
    // place, English message.
    ASSERT_EQ(a.kind, Kind::Success);
    EXPECT_EQ(a.session.station.code, "ST01");
    EXPECT_EQ(a.session.station.secondCode, "ST02");
    EXPECT_EQ(a.session.station.chinesePlace, g(u"北京"));
    EXPECT_EQ(a.session.station.chineseMessage, g(u"到达"));
    EXPECT_EQ(a.session.station.englishPlace, "Beijing");
    EXPECT_EQ(a.session.station.englishMessage, "Arrived");

    // The first value is stored even when empty; later empty values keep what was there; a
    // value not shorter than its limit stops the reading.
    a = parseLoginAnswer("1,9,10,0\n\n\nPlace\n" + std::string(255, 'm') + "\nEN\nlast\n", previous);
    // Trace: the empty code is stored as "", and the empty second code keeps "PREV2". "Place" is
    // stored. The 255-byte message stops the reading, so the later fields keep their previous
    // values ("" and "old message"), and "EN" and "last" are never read.
    ASSERT_EQ(a.kind, Kind::Success);
    EXPECT_EQ(a.session.station.code, "");
    EXPECT_EQ(a.session.station.secondCode, "PREV2");
    EXPECT_EQ(a.session.station.chinesePlace, "Place");
    EXPECT_EQ(a.session.station.chineseMessage, "");
    EXPECT_EQ(a.session.station.englishPlace, "");
    EXPECT_EQ(a.session.station.englishMessage, "old message");

    a = parseLoginAnswer("1,9,10,0\n" + std::string(16, 'c') + "\nX\n", previous);
    // The limit applies to the first line too. An over-long code is not stored even though an
    // empty one is, and reading stops before "X".
    EXPECT_EQ(a.session.station.code, "PREV") << "a 16-byte code does not fit";
    EXPECT_EQ(a.session.station.secondCode, "PREV2");

    // Station flag 0: the lines after the first are ignored.
    a = parseLoginAnswer("0,9,10,0\nST01\nST02\n", previous);
    ASSERT_EQ(a.kind, Kind::Success);
    EXPECT_FALSE(a.session.stationFlag);
    // With station flag 0, "ST01" is not read, so the previous code "PREV" stays.
    EXPECT_EQ(a.session.station.code, "PREV");
}

// ---- exchanges with a server ----

class LoginExchangeTest : public ::testing::Test {
protected:
    // This is the same instant and bias as the "UTC+8" time case. Requests carry it=1699971200,
    // and with password "secret" the same digest.
    LoginTime time{1700000000, -480};
};

TEST_F(LoginExchangeTest, SendsTheDocumentedRequest) {
    ScriptedServer server({answer(ok("0,1234,5678,1\t11\n"))});
    GatewayConfig gateway("127.0.0.1", server.port());
    // The account contains a space, to show it is escaped in the request but stored raw in the
    // session.
    LoginExchange e = exchangeLogin(gateway, "velmarin", "de mo", "secret", time, ServerSession{});
    // The transport result must be positive before the answer is worth inspecting.
    ASSERT_GT(e.transport, 0);
    EXPECT_EQ(e.answer.kind, Kind::Success);
    EXPECT_EQ(e.answer.session.account, "de mo");
    EXPECT_EQ(e.answer.session.password, "secret");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // rfind with position 0 only matches at the start, so this is a prefix check. The space in "de
    // mo" becomes %20.
    EXPECT_EQ(requests[0].rfind("GET /cgi-bin/VOroz.dll?ECLogin&w=velmarin&ac=de%20mo&md5=", 0), 0u) << requests[0];
    EXPECT_EQ(queryValue(requests[0], "md5"), "879c1563b1c431b1c2f69d9a1aacacbe");
    EXPECT_EQ(queryValue(requests[0], "it"), "1699971200");
    EXPECT_EQ(queryValue(requests[0], "nver"), "11");
    EXPECT_NE(requests[0].find("\r\nHost: 127.0.0.1\r\n"), std::string::npos);
    EXPECT_EQ(requests[0].find("Cookie:"), std::string::npos) << "the cookie text starts empty";
}

TEST_F(LoginExchangeTest, RedirectIsFollowedWithoutMovingTheGateway) {
    // The target is created first so its port can be written into the first server's redirect
    // answer.
    ScriptedServer target({answer(ok("0,1234,5678,1\t11\n"))});
    ScriptedServer first({answer(ok("127.0.0.1|" + std::to_string(target.port())))});
    GatewayConfig gateway("127.0.0.1", first.port());
    LoginExchange e = exchangeLogin(gateway, "velmarin", "demo", "demo", time, ServerSession{});
    ASSERT_EQ(e.answer.kind, Kind::Success);
    EXPECT_EQ(e.answer.session.customerId, 1234);
    // The raw redirect text is handed back for the caller to act on.
    EXPECT_EQ(e.redirect, "127.0.0.1|" + std::to_string(target.port()));
    EXPECT_EQ(gateway.port(), first.port()) << "the caller takes the redirect over with the login";
    // The first server sees exactly one request; the retry goes only to the target.
    EXPECT_EQ(first.requests().size(), 1u);
    auto requests = target.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rfind("GET /cgi-bin/VOroz.dll?ECLogin&", 0), 0u);
}

TEST_F(LoginExchangeTest, ASecondRedirectIsNotFollowed) {
    // The second server redirects to port 81. That redirect must be returned, not followed.
    ScriptedServer second({answer(ok("127.0.0.1|81"))});
    ScriptedServer first({answer(ok("127.0.0.1|" + std::to_string(second.port())))});
    GatewayConfig gateway("127.0.0.1", first.port());
    LoginExchange e = exchangeLogin(gateway, "velmarin", "demo", "demo", time, ServerSession{});
    EXPECT_EQ(e.answer.kind, Kind::Redirect);
    EXPECT_EQ(gateway.port(), first.port());
    // The second server got one request, so exactly one redirect hop was taken.
    EXPECT_EQ(second.requests().size(), 1u);
}

// ---- the confirm step ----

class ConfirmLoginTest : public ::testing::Test {
protected:
    // The gateway starts at a port that refuses connections, so a test that forgets to aim it
    // fails with a transport error. The store is preloaded with a distinct "earlier" session for
    // expectSessionUnchanged to compare against.
    ConfirmLoginTest() : gateway("127.0.0.1", nobody.port()) {
        setup.gateway = &gateway;
        setup.siteId = "velmarin";
        setup.clock = [] { return LoginTime{1700000000, -480}; };
        ServerSession earlier;
        earlier.account = "earlier";
        earlier.password = "pw";
        earlier.customerId = 55;
        earlier.workPeriod = 66;
        earlier.customerCode = "E1";
        store.replace(earlier);
    }

    void expectSessionUnchanged() {
        // These four fields identify the earlier session. Any replacement, even a partial one,
        // changes at least one of them.
        auto s = store.currentLogin();
        EXPECT_EQ(s->account, "earlier");
        EXPECT_EQ(s->customerId, 55);
        EXPECT_EQ(s->workPeriod, 66);
        EXPECT_EQ(s->customerCode, "E1");
    }

    // Where the gateway points until a test aims it at its own server: nobody answers there.
    testing::RefusingPort nobody;
    // This must be declared after nobody: members are built in declaration order, and the
    // constructor reads nobody.port() to build this gateway.
    GatewayConfig gateway;
    LoginSetup setup;
    SessionStore store;
    platform::ScriptedPrompter prompter;
};

TEST_F(ConfirmLoginTest, FieldChecksComeFirst) {
    struct Case {
        std::u16string account, password;
        const char* message;
    };
    // The account is trimmed before the length check, so "   " is too short. Length counts GBK
    // bytes: 15 two-byte characters plus 'a' is 31 bytes, over 30, though only 16 UTF-16 units.
    // Each case gets a field message, not a connection error, even though the gateway refuses
    // connections, so the checks run before any connection.
    const Case cases[] = {
        {u"   ", u"x", "[帐号]不得短于 1 字符。"},
        {std::u16string(31, u'a'), u"x", "[帐号]长度不得超过 30 字符。"},
        {std::u16string(15, u'帐') + u"a", u"x", "[帐号]长度不得超过 30 字符。"},
        {u"demo", std::u16string(31, u'p'), "[密码]长度不得超过 30 字符。"},
    };
    for (const Case& c : cases) {
        prompter.messages.clear();
        EXPECT_FALSE(confirmLogin(c.account, c.password, setup, store, prompter));
        ASSERT_EQ(prompter.messages.size(), 1u);
        EXPECT_EQ(prompter.messages[0].text, c.message);
        EXPECT_EQ(prompter.messages[0].caption, "数据错误");
    }
    expectSessionUnchanged();
}

TEST_F(ConfirmLoginTest, TransportFailureNamesTheResult) {
    // An empty password passes the field checks. The refusing gateway makes the transport result
    // -123, which appears in the message.
    EXPECT_FALSE(confirmLogin(u"demo", u"", setup, store, prompter));
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, "与服务器连接失败[ Ret:-123]");
    expectSessionUnchanged();
}

TEST_F(ConfirmLoginTest, EveryFailedAnswerLeavesThePreviousSession) {
    // Refusals show their texts, and an unlisted code (-20) gets the generic server error.
    // Customer 0 gives the unlinked message. "0,12" has no work period and also gets the generic
    // error. An HTML page is unreadable and gets the communication-failure text.
    const std::pair<const char*, const char*> cases[] = {
        {"-2", "帐号不存在。"},
        {"-4", "密码不正确。"},
        {"-6", "本地系统时间错误，请核对订正。"},
        {"-20", "网站服务器错误。"},
        {"0,0,99,1\t11NXY\n", "会员帐号没有与Tarvo客户进行有效关联。"},
        {"0,12", "网站服务器错误。"},
        {"<html>busy</html>", "与服务器通讯失败(*检查DNS)。"},
    };
    for (const auto& [body, message] : cases) {
        SCOPED_TRACE(body);
        ScriptedServer server({answer(ok(body))});
        // Each case gets its own server. The shared gateway is re-aimed at it, and the previous
        // session must survive every case.
        gateway.setPort(server.port());
        prompter.messages.clear();
        EXPECT_FALSE(confirmLogin(u"demo", u"demo", setup, store, prompter));
        ASSERT_EQ(prompter.messages.size(), 1u);
        EXPECT_EQ(prompter.messages[0].text, message);
        expectSessionUnchanged();
    }
    // An empty body is a transport result of 0.
    ScriptedServer empty({answer(ok(""))});
    // A 200 answer with no body gives transport result 0. That is reported as a connection
    // failure, not as an unreadable answer.
    gateway.setPort(empty.port());
    prompter.messages.clear();
    EXPECT_FALSE(confirmLogin(u"demo", u"demo", setup, store, prompter));
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, "与服务器连接失败[ Ret:0]");
}

TEST_F(ConfirmLoginTest, ARedirectMovesTheGatewayOnlyWithASuccessfulLogin) {
    // The kept session's work period is valid on its own host: a login that fails after a
    // redirect must leave every later request going there.
    struct Case {
        const char* name;
        std::string targetAnswer;  // "" : nothing listens at the redirect address
        const char* message;
    };
    const Case cases[] = {
        {"refused there", ok("-4"), "密码不正确。"},
        {"unlinked there", ok("0,0,99,1\n"), "会员帐号没有与Tarvo客户进行有效关联。"},
        {"redirected again", ok("127.0.0.1|81"), "与服务器通讯失败(*检查DNS)。"},
        {"nobody there", "", "与服务器连接失败[ Ret:-123]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<orvane::testing::Reply> replies;
        // For "nobody there" the target gets no scripted replies, and the redirect names a
        // refusing port instead.
        if (!c.targetAnswer.empty()) replies.push_back(answer(c.targetAnswer));
        ScriptedServer target(replies);
        testing::RefusingPort nowhere;
        const std::uint16_t targetPort = c.targetAnswer.empty() ? nowhere.port() : target.port();
        ScriptedServer first({answer(ok("127.0.0.1|" + std::to_string(targetPort)))});
        // A fresh gateway per case, so the port check below sees only this case's redirect.
        GatewayConfig kept("127.0.0.1", first.port());
        setup.gateway = &kept;
        prompter.messages.clear();
        EXPECT_FALSE(confirmLogin(u"demo", u"demo", setup, store, prompter));
        ASSERT_EQ(prompter.messages.size(), 1u);
        // A second redirect is reported like an unreadable answer. A dead redirect target is
        // reported like any transport failure.
        EXPECT_EQ(prompter.messages[0].text, c.message);
        EXPECT_EQ(kept.gatewayHost(), "127.0.0.1");
        EXPECT_EQ(kept.port(), first.port()) << "the gateway stays where the kept session is valid";
        expectSessionUnchanged();
    }

    // A successful login takes the redirect over with the session: later requests go there.
    ScriptedServer target({answer(ok("0,1234,5678,1\t11\n")), answer(ok("1\nlater"))});
    // The target holds two replies: the login answer, then one for the later POST. That proves the
    // moved gateway is reused after login.
    ScriptedServer first({answer(ok("127.0.0.1|" + std::to_string(target.port())))});
    GatewayConfig moved("127.0.0.1", first.port());
    setup.gateway = &moved;
    // Only a successful login moves the gateway, to the redirect's host and port.
    ASSERT_TRUE(confirmLogin(u"demo", u"demo", setup, store, prompter));
    EXPECT_EQ(store.currentLogin()->customerId, 1234);
    EXPECT_EQ(moved.port(), target.port());
    char buffer[256];
    const int got = postGateway(moved, endpoints::kTrans, "envelope", buffer, sizeof buffer);
    // A negative result would make an empty string, so the comparison fails cleanly instead of
    // building a string from a negative length.
    EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0), "1\nlater");
    EXPECT_EQ(first.requests().size(), 1u);
    auto requests = target.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].rfind("GET /cgi-bin/VOroz.dll?ECLogin&", 0), 0u);
    // Both the login and the later POST reached the target. The first server saw only the login.
    EXPECT_EQ(requests[1].rfind("POST /cgi-bin/VOroz.dll?ECTrans", 0), 0u);
}

TEST_F(ConfirmLoginTest, ValuesAnAnswerLeavesOutStayWithTheirAccount) {
    // A station account with its own customer code, then another account whose answer names
    // neither: the other account must not build waybill numbers or scans with A's values.
    const std::string stationLines = "ST01\nST02\nPlace\nMessage\nPlace EN\nMessage EN\n";
    struct Step {
        const char16_t* account;
        std::string answer;
        const char* code;
        const char* stationCode;
        std::int32_t payWay;
    };
    const Step steps[] = {
        {u"alpha", "1,11,12,0,4\t11NAX1\n" + stationLines, "AX1", "ST01", 4},
        {u"alpha", "1,11,13,0\n", "AX1", "ST01", 4},  // the same account again: kept
        {u"bravo", "1,21,22,0\n", "", "", 1},         // another account: the defaults
        {u"alpha", "1,11,14,0\n", "AX1", "ST01", 4},  // alpha again: its own values
        {u"Alpha", "0,31,32,0\n", "", "", 1},         // names are compared byte for byte
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(util::utf16ToUtf8(step.account));
        ScriptedServer server({answer(ok(step.answer))});
        gateway.setPort(server.port());
        ASSERT_TRUE(confirmLogin(step.account, u"pw", setup, store, prompter));
        auto s = store.currentLogin();
        // The session holds the account as GBK bytes, the same form that is compared between
        // logins.
        EXPECT_EQ(s->account, util::utf16ToGbk(step.account));
        EXPECT_EQ(s->customerCode, step.code);
        EXPECT_EQ(s->station.code, step.stationCode);
        // The English message travels with the station code. Both are kept together or both fall
        // back to empty.
        EXPECT_EQ(s->station.englishMessage, std::string(step.stationCode).empty() ? "" : "Message EN");
        EXPECT_EQ(s->defaultPayWay, step.payWay);
    }
}

TEST_F(ConfirmLoginTest, DeadlineEndsALoginThatDrips) {
    // One byte every 50 ms keeps each receive alive far inside its 300 s time-out.
    ScriptedServer server({orvane::testing::drip(ok("0,1234,5678,1\t11NA12\n"), 50)});
    gateway.setPort(server.port());
    // Of the three durations, only the 300 ms one is short enough to end the exchange inside the
    // 2.5 s bound checked below.
    gateway.setDeadlines(ExchangeDeadlines{std::chrono::minutes(2), std::chrono::milliseconds(300),
                                           std::chrono::minutes(10)});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(confirmLogin(u"demo", u"demo", setup, store, prompter));
    // Finishing under 2500 ms, before the 3.3 s full delivery, shows the exchange was cut off
    // rather than read to the end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, "与服务器连接失败[ Ret:-123]");
    expectSessionUnchanged();
}

TEST_F(ConfirmLoginTest, SuccessReplacesTheSessionThenDownloadsThenReports) {
    ScriptedServer server({answer(ok("0,1234,5678,1,2\t11NA12\n"))});
    gateway.setPort(server.port());
    std::vector<std::string> order;
    // Base data is enabled and templates are disabled, so exactly one download hook must run.
    setup.updateBaseData = true;
    setup.updateTemplates = false;
    setup.downloadBaseData = [&] {
        // Records whether the store already reports a login at download time. The expected "logged
        // in=1" shows the session is replaced before the download.
        order.push_back("base data, logged in=" + std::to_string(store.isLoggedIn()));
    };
    setup.downloadTemplates = [&] { order.push_back("templates"); };
    EXPECT_TRUE(confirmLogin(u"  demo ", u"demo", setup, store, prompter));
    auto s = store.currentLogin();
    EXPECT_EQ(s->account, "demo") << "the account is trimmed";
    EXPECT_EQ(s->password, "demo");
    EXPECT_EQ(s->customerId, 1234);
    EXPECT_EQ(s->workPeriod, 5678);
    EXPECT_EQ(s->customerCode, "A12");
    EXPECT_EQ(s->defaultPayWay, 2);
    EXPECT_TRUE(store.isLoggedIn());
    // No "templates" entry appears because updateTemplates is false. The success message comes
    // after the download.
    EXPECT_EQ(order, (std::vector<std::string>{"base data, logged in=1"}));
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, "登入验证成功！[1]");
    EXPECT_EQ(prompter.messages[0].kind, platform::ScriptedPrompter::Kind::Info);
    // The request carries the trimmed account, not "  demo ".
    EXPECT_EQ(queryValue(server.requests()[0], "ac"), "demo");
}

}  // namespace
}  // namespace orvane::server
