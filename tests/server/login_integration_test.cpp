// Login, redirect and reference data against the real company server double
// (orvane-testserver from the build tree, found through ORVANE_BUILD_DIR).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "platform/prompter.h"
#include "server/base_data_download.h"
#include "server/endpoints.h"
#include "server/envelope.h"
#include "server/login.h"
#include "server_double.h"
#include "test_support.h"
#include "util/encoding.h"

namespace orvane::server {
namespace {

using orvane::test::readFile;
using orvane::test::TempDir;
using orvane::test::ServerDouble;

// The server's time-zone offset in hours; the login clock gives it in minutes with the sign
// reversed, -60 * 8 = -480.
constexpr int kServerZoneHours = 8;

// Converts a UTF-16 literal to GBK, the encoding in which the session and reference-data strings
// are compared.
std::string g(std::u16string_view text) { return util::utf16ToGbk(text); }

// Turns a failed lookup into a marker string, so the assertion shows it instead of dereferencing
// null.
std::string chineseOf(const Destination* d) { return d ? std::string(d->chinese()) : "<none>"; }


class LoginIntegrationTest : public ::testing::Test {
protected:
    // Each test starts its own server double and points the gateway at it. The clock reports the
    // real current time, so the login's time check passes unless a case offsets it.
    void SetUp() override {
        ASSERT_TRUE(server.start()) << "orvane-testserver did not start; looked for '" << orvane::test::serverExecutable() << "'";
        gateway.setServerHost("127.0.0.1");
        gateway.setPort(server.port());
        setup.gateway = &gateway;
        setup.siteId = "velmarin";
        setup.clock = [] { return LoginTime{static_cast<std::int64_t>(std::time(nullptr)), -60L * kServerZoneHours}; };
    }

    // Clears earlier messages first, so lastMessage reports only what this login said.
    bool logIn(std::u16string_view account, std::u16string_view password) {
        prompter.messages.clear();
        return confirmLogin(account, password, setup, store, prompter);
    }

    std::string lastMessage() const { return prompter.messages.empty() ? "<none>" : prompter.messages.back().text; }

    ServerDouble server;
    GatewayConfig gateway;
    LoginSetup setup;
    SessionStore store;
    platform::ScriptedPrompter prompter;
};

// The three demo accounts differ in customer, account mode, pay way and station flag. In both
// success messages, the bracketed number matches the account mode.
TEST_F(LoginIntegrationTest, AccountsOfTheDemoSite) {
    ASSERT_TRUE(logIn(u"demo", u"demo")) << lastMessage();
    EXPECT_EQ(lastMessage(), "登入验证成功！[0]");
    auto s = store.currentLogin();
    EXPECT_EQ(s->customerId, 1001);
    EXPECT_GT(s->workPeriod, 0);
    EXPECT_EQ(s->accountMode, 0);
    EXPECT_FALSE(s->stationFlag);
    EXPECT_TRUE(s->numberFlag);
    EXPECT_EQ(s->defaultPayWay, 1);
    EXPECT_EQ(s->customerCode, "DM1");

    ASSERT_TRUE(logIn(u"direct", u"direct")) << lastMessage();
    EXPECT_EQ(lastMessage(), "登入验证成功！[1]");
    s = store.currentLogin();
    EXPECT_EQ(s->account, "direct");
    EXPECT_EQ(s->customerId, 1002);
    EXPECT_EQ(s->accountMode, 1);
    EXPECT_EQ(s->defaultPayWay, 0);
    EXPECT_EQ(s->customerCode, "DR2");

    // Only the station account fills the station record; its Chinese place name is compared in
    // GBK.
    ASSERT_TRUE(logIn(u"station", u"station")) << lastMessage();
    s = store.currentLogin();
    EXPECT_TRUE(s->stationFlag);
    EXPECT_FALSE(s->numberFlag);
    EXPECT_EQ(s->station.code, "SZX01");
    EXPECT_EQ(s->station.secondCode, "518000");
    EXPECT_EQ(s->station.chinesePlace, g(u"深圳宝安分拨中心"));
    EXPECT_EQ(s->station.englishPlace, "Shenzhen Bao'an Hub");
    EXPECT_FALSE(s->station.chineseMessage.empty());
    EXPECT_FALSE(s->station.englishMessage.empty());
}

// Each case changes one input (password, account, site, clock, or an account lacking rights or a
// link) and expects its own refusal text, with the earlier demo session still current.
TEST_F(LoginIntegrationTest, EveryRefusalHasItsMessageAndKeepsTheSession) {
    ASSERT_TRUE(logIn(u"demo", u"demo")) << lastMessage();
    const auto before = store.currentLogin();

    struct Case {
        std::u16string account, password;
        const char* site;
        std::int64_t clockOffset;
        const char* message;
    };
    const Case cases[] = {
        {u"demo", u"wrong", "velmarin", 0, "密码不正确。"},
        {u"nobody", u"x", "velmarin", 0, "帐号不存在。"},
        {u"demo", u"demo", "elsewhere", 0, "网站不存在。"},
        {u"viewer", u"viewer", "velmarin", 0, "帐号没有快件操作权限。"},
        {u"demo", u"demo", "velmarin", 7200, "本地系统时间错误，请核对订正。"},
        {u"nolink", u"nolink", "velmarin", 0, "会员帐号没有与Tarvo客户进行有效关联。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        setup.siteId = c.site;
        // Copied so that the lambda captures the offset by value rather than referring to the loop
        // variable.
        const std::int64_t offset = c.clockOffset;
        setup.clock = [offset] {
            return LoginTime{static_cast<std::int64_t>(std::time(nullptr)) + offset, -60L * kServerZoneHours};
        };
        EXPECT_FALSE(logIn(c.account, c.password));
        EXPECT_EQ(lastMessage(), c.message);
        EXPECT_EQ(store.currentLogin(), before) << "a failed login leaves the session untouched";
    }
}

// The first double answers the login with a redirect to the main double. Afterwards the gateway
// holds the redirect host and port, and the two logs show that the first double saw only the
// login, while reference data and the transaction went to the target.
TEST_F(LoginIntegrationTest, RedirectWithPortCarriesTheLaterRequests) {
    ServerDouble first;
    ASSERT_TRUE(first.start({"--fault", "redirect=127.0.0.1|" + std::to_string(server.port())}));
    gateway.setPort(first.port());

    ASSERT_TRUE(logIn(u"demo", u"demo")) << lastMessage();
    EXPECT_EQ(gateway.gatewayHost(), "127.0.0.1");
    EXPECT_EQ(gateway.port(), server.port());

    TempDir home;
    std::filesystem::create_directory(home / "DATA_SYS");
    EXPECT_EQ(downloadBaseData(gateway, "velmarin", baseDataCachePath(home.path())), kBaseDataDone);

    EnvelopeContext context = envelopeContext(*store.currentLogin(), "velmarin", 2052);
    std::string envelope = formatEnvelope(context, 1, static_cast<int>(Op::SettlementSummary), 0, 1, "\a");
    char answer[1024];
    int got = postGateway(gateway, endpoints::kTrans, envelope, answer, sizeof answer);
    EXPECT_GT(got, 0);
    // A failed post gives an empty view rather than turning a negative length into a huge size_t.
    EXPECT_GE(answerCode(std::string_view(answer, got > 0 ? static_cast<std::size_t>(got) : 0)), 0)
        << "the work period from the redirected login is valid where the request went";

    const std::string firstLog = first.log();
    const std::string targetLog = server.log();
    EXPECT_NE(firstLog.find("ECLogin"), std::string::npos);
    EXPECT_EQ(firstLog.find("ECGetSysData"), std::string::npos);
    EXPECT_EQ(firstLog.find("ECTrans"), std::string::npos);
    EXPECT_NE(targetLog.find("ECLogin"), std::string::npos);
    EXPECT_NE(targetLog.find("ECGetSysData"), std::string::npos);
    EXPECT_NE(targetLog.find("ECTrans"), std::string::npos);
}

// downloadBaseDataCommand fetches the data, caches it under home, loads it into reference and
// reports one message. The lookups then work on the loaded data: by code, by full name, by part of
// a name, by English name, and whether a kind serves a destination.
TEST_F(LoginIntegrationTest, ReferenceDataFromTheServerLoadsWithItsLookups) {
    TempDir home;
    std::filesystem::create_directory(home / "DATA_SYS");
    BaseDataStore reference;
    platform::ScriptedPrompter messages;
    EXPECT_EQ(downloadBaseDataCommand(gateway, "velmarin", home.path(), reference, {}, messages), kBaseDataDone);
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].text, "系统基本数据更新完成。");

    auto data = reference.current();
    EXPECT_EQ(data->volumetricLetter(), 'D');
    ASSERT_NE(data->kindByCode("SF"), nullptr);
    EXPECT_EQ(data->kindByCode("SF")->name, g(u"顺丰速运"));
    EXPECT_EQ(data->kindByName(g(u"国际EMS"))->code, "EMS");
    EXPECT_GT(data->destinations().size(), 100u);

    const Destination* beijing = data->destinationByName(g(u"北京"));
    ASSERT_NE(beijing, nullptr);
    EXPECT_EQ(beijing->country(), "CN");
    EXPECT_EQ(chineseOf(data->findDestination(g(u"鞍山"))), g(u"辽宁鞍山"));
    EXPECT_EQ(chineseOf(data->findDestination(g(u"印度"))), g(u"印度"));
    EXPECT_EQ(chineseOf(data->findDestination(g(u"内蒙"))), g(u"内蒙古包头"));
    EXPECT_EQ(chineseOf(data->destinationByEnglishName("japan")), g(u"日本"));
    EXPECT_TRUE(kindServesDestination(*data->kindByCode("SF"), g(u"北京")));
    EXPECT_FALSE(kindServesDestination(*data->kindByCode("ZTO"), g(u"日本")));
    EXPECT_TRUE(kindServesDestination(*data->kindByCode("JPLINE"), g(u"日本")));
    EXPECT_FALSE(data->destinationSuggestions("1000").empty());

    // The cache on disk is scrambled.
    EXPECT_EQ(readFile(baseDataCachePath(home.path())).find("EMB"), std::string::npos);
}

}  // namespace
}  // namespace orvane::server
