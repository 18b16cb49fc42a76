// The JSON gateway client: its request bodies (read by an independent parser), its golden
// digests and scrambling, and every call against the real server double, including the answers
// that must leave everything as it was.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "market/json_gateway.h"
#include "market/market_account.h"
#include "server_double.h"
#include "util/scramble.h"

namespace orvane::market {
namespace {

using Json = nlohmann::ordered_json;

// The double quote inside the shop name forces the JSON body to escape it.
const std::string kShopName = "\xB5\xEA\xC6\xCC\"\xD2\xBB";  // 店铺"一 (GBK)
const std::string kShopNameUtf8 = "\xE5\xBA\x97\xE9\x93\xBA\"\xE4\xB8\x80";

// ordered_json keeps keys in the order they appear in the text, so this list also checks key order
// in each body.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

MarketAccount sampleAccount(const std::string& name) {
    MarketAccount a;
    a.setName(name);
    a.setKind(kMarketKindAliExpress);
    a.setLogin("seller@example.com");
    a.setSiteCode(kMarketSiteAliExpress);
    a.setAppKey("K123");
    a.setAppSecret("S3cret");
    a.setAppName("\xB6\xA9\xB5\xA5\xD6\xFA\xCA\xD6");  // 订单助手
    a.setDataLine(8, "spare 8");
    a.nVer = 3;
    a.iEx3 = -7;
    return a;
}

TEST(DoApiWire, SignatureTimeStampAndBodies) {
    EXPECT_EQ(doApiSignature(1234, 1700000000000ULL, "velmarin"), "d804ee3ec714ba7a288329ff632c9387");

    // UTC+8: the time value is the UTC seconds less eight hours, in milliseconds.
    const server::LoginTime t{1700000000, -480};
    // Worked example: (1700000000 − 28800) × 1000 = 1699971200000.
    EXPECT_EQ(doApiTimeStamp(t), (1700000000ULL - 8 * 3600) * 1000);

    DoApiClient client;
    client.icID = 1234;
    client.w = "velmarin";
    // The fixed clock has offset 0, so TimeStamp is 1700000000000, as checked for every body
    // below.
    client.clock = [] { return server::LoginTime{1700000000, 0}; };
    const std::uint64_t ts = doApiTimeStamp(client.clock());
    // Two requests in the same second carry the same TimeStamp and MD5.
    EXPECT_EQ(xooListBody(client, ts), xooListBody(client, doApiTimeStamp(client.clock())));

    // A single value is given to both scrambling bodies. The checks below only read what
    // unscrambling returns, never the scrambled bytes themselves.
    std::uint32_t random = 42;
    const MarketAccount account = sampleAccount(kShopName);
    // Every body starts with these five keys in this order, followed by that request's own keys.
    const std::vector<std::string> head = {"RequestName", "w", "icID", "TimeStamp", "MD5"};
    struct Body {
        std::string text;
        std::string name;
        std::vector<std::string> after;
    };
    const Body bodies[] = {
        {xooSetBody(client, ts, account, random), "zDoApiXOOSet",
         {"iID", "nVer", "nEx1", "nEx2", "nEx3", "iEx1", "iEx2", "iEx3", "cName", "cKind", "cData"}},
        {xooListBody(client, ts), "zDoApiXOOList", {}},
        {xooDeleteBody(client, ts, 77), "zDoApiXOODel", {"iID"}},
        {sqlUpdateBody(client, ts, "UPDATE x", random), "zDoApiSqlUpdate", {"cData"}},
    };
    for (const auto& b : bodies) {
        SCOPED_TRACE(b.text);
        // Parsing with exceptions off yields a discarded value on bad text, so is_object fails
        // instead of throwing.
        const Json tree = Json::parse(b.text, nullptr, false);
        ASSERT_TRUE(tree.is_object());
        std::vector<std::string> expected = head;
        expected.insert(expected.end(), b.after.begin(), b.after.end());
        EXPECT_EQ(keysOf(tree), expected);
        EXPECT_EQ(tree["RequestName"], b.name);
        EXPECT_EQ(tree["w"], "velmarin");
        EXPECT_EQ(tree["icID"], 1234);
        EXPECT_EQ(tree["TimeStamp"], 1700000000000ULL);
        EXPECT_EQ(tree["MD5"], "d804ee3ec714ba7a288329ff632c9387");
    }
    const Json set = Json::parse(bodies[0].text);
    EXPECT_EQ(set["cName"], kShopNameUtf8);
    EXPECT_EQ(set["cKind"], "\xE9\x80\x9F\xE5\x8D\x96\xE9\x80\x9A");  // 速卖通
    EXPECT_EQ(set["nVer"], 3);
    EXPECT_EQ(set["iEx3"], -7);
    // cData unscrambles back to the account's joined data lines.
    EXPECT_EQ(util::unscrambleText(set["cData"].get<std::string>()), account.joinedDataLines());
    EXPECT_EQ(Json::parse(bodies[2].text)["iID"], 77);

    // Short statements are filled up to 100 bytes; longer ones travel as they are.
    const std::string ten(10, 's');
    const std::string long150(150, 'l');
    const Json shortSql = Json::parse(sqlUpdateBody(client, ts, ten, random));
    const Json longSql = Json::parse(sqlUpdateBody(client, ts, long150, random));
    // A 10-byte statement is padded to 100 bytes and scrambles to 4 + 2×100 characters. A 150-byte
    // one scrambles to 4 + 2×150 with no padding, and both unscramble to their original text.
    EXPECT_EQ(shortSql["cData"].get<std::string>().size(), 4u + 200u);
    EXPECT_EQ(longSql["cData"].get<std::string>().size(), 4u + 300u);
    EXPECT_EQ(util::unscrambleText(shortSql["cData"].get<std::string>()), ten);
    EXPECT_EQ(util::unscrambleText(longSql["cData"].get<std::string>()), long150);
}

TEST(DoApiWire, AccountTextsAreBoundedAndTheListGrowsInSteps) {
    MarketAccount a;
    // 15 bytes fit cKind; a double-byte character across the limit is left out whole.
    EXPECT_TRUE(a.setKind(std::string(15, 'k')));
    // Fourteen bytes plus a two-byte character make 16, over the 15-byte limit. The setter returns
    // false and keeps only the 14 bytes.
    EXPECT_FALSE(a.setKind(std::string(14, 'k') + "\xD6\xD0"));
    EXPECT_EQ(a.kind(), std::string(14, 'k'));
    EXPECT_FALSE(a.setAccessToken(std::string(5000, 't')));
    // The overlong token is cut to one byte less than the field width.
    EXPECT_EQ(a.accessToken().size(), kAccountAccessTokenWidth - 1);
    EXPECT_FALSE(a.setLogin("two\nlines")) << "a line feed would shift every later line of cData";
    EXPECT_EQ(a.login(), "");
    EXPECT_FALSE(a.setDataLine(9, "x"));
    EXPECT_FALSE(a.setDataLinesFrom("1\n2\n3\n4\n5\n6\n7\n")) << "seven lines";
    EXPECT_TRUE(a.setDataLinesFrom("1\n2\n3\n4\n5\n6\n7\n8\n"));
    EXPECT_EQ(a.appName(), "7");

    // The growth step depends on the current size: 4 from empty, 10 at 80, 1024 at 100000. Five
    // appends leave a capacity of 8.
    EXPECT_EQ(MarketAccountList::growthStep(0), 4u);
    EXPECT_EQ(MarketAccountList::growthStep(80), 10u);
    EXPECT_EQ(MarketAccountList::growthStep(100000), 1024u);
    MarketAccountList list;
    for (int i = 1; i <= 5; ++i) {
        MarketAccount one;
        one.iID = i;
        list.append(one);
    }
    EXPECT_EQ(list.capacity(), 8u);
    EXPECT_EQ(list.indexOf(4), 3);
    // Removing index 0 drops iID 1, and indexOf then returns −1 for it.
    list.removeAt(0);
    EXPECT_EQ(list.indexOf(1), -1);
    EXPECT_EQ(list.size(), 4u);
}

// ---- Against the server double -------------------------------------------------------------------

// Fault form value: every byte but letters and digits percent-encoded.
std::string formValue(const std::string& text) {
    // Letters and digits pass through, and every other byte becomes %XX with upper-case digits.
    // For example, '{' becomes %7B and '"' becomes %22.
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

class JsonGatewayTest : public ::testing::Test {
protected:
    // One server double serves the whole suite. Whether it started is recorded so each test's
    // SetUp can fail with a clear message.
    static void SetUpTestSuite() {
        server_ = new test::ServerDouble;
        started_ = server_->start({}, test::localZoneHours());
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(started_) << "the server double did not start";
        // Clears faults left by an earlier test before listing, or a leftover fault could break
        // the cleanup itself.
        ASSERT_TRUE(server_->fault("clear=1"));
        // Each test starts without accounts of the customer.
        MarketAccountList all;
        std::string message;
        ASSERT_GE(xooList(client(), all, message), 0) << message;
        // Each successful delete returns the deleted record's id.
        for (const auto& a : all) ASSERT_EQ(xooDelete(client(), a.iID, message), a.iID) << message;
    }
    void TearDown() override { server_->fault("clear=1"); }

    // Customer 1001 is the default. Other ids act as other customers or unknown ones.
    static DoApiClient client(std::uint32_t icID = 1001) {
        DoApiClient c;
        c.icID = icID;
        c.w = "velmarin";
        c.server = {"127.0.0.1", server_->port()};
        return c;
    }
    static MarketAccountList listed(std::uint32_t icID = 1001) {
        MarketAccountList list;
        std::string message;
        EXPECT_GE(xooList(client(icID), list, message), 0) << message;
        return list;
    }
    // Posts a raw body and returns the parsed answer, or a discarded value if the answer is not
    // JSON.
    static Json post(const DoApiClient& c, const std::string& body) {
        std::string answer;
        int status = 0;
        EXPECT_GT(doApiPost(c, body, answer, status), 0);
        EXPECT_EQ(status, 200);
        return Json::parse(answer, nullptr, false);
    }

    // Static inline members shared by every test in the suite.
    static inline test::ServerDouble* server_ = nullptr;
    static inline bool started_ = false;
};

TEST_F(JsonGatewayTest, SetListDeleteKeepTheRecordWhole) {
    std::string message;
    MarketAccount account = sampleAccount(kShopName);
    // xooSet returns the new id and also stores it in the account.
    const int id = xooSet(client(), account, message);
    ASSERT_GT(id, 0) << message;
    EXPECT_EQ(account.iID, id);

    MarketAccount again = sampleAccount(kShopName);
    // A second record with the same name is refused and its iID stays 0. A record naming an
    // unknown id reports it as missing.
    EXPECT_EQ(xooSet(client(), again, message), kXooNameUsed);
    EXPECT_EQ(again.iID, 0);
    MarketAccount ghost = sampleAccount("ghost");
    ghost.iID = 999999;
    EXPECT_EQ(xooSet(client(), ghost, message), kXooMissing);

    // The list appends after what the array holds.
    MarketAccountList list;
    // The list already holds one entry, so the count of 2 includes it and the server's record
    // lands at index 1.
    MarketAccount earlier;
    earlier.iID = -5;
    list.append(earlier);
    ASSERT_EQ(xooList(client(), list, message), 2) << message;
    EXPECT_EQ(list[1], account) << "every field the server keeps comes back";
    EXPECT_EQ(listed(1002).size(), 0u) << "another customer sees none of them";

    // Setting an account that already has an iID updates that same record and returns the same id.
    account.setName("renamed");
    account.setAppKey("K999");
    ASSERT_EQ(xooSet(client(), account, message), id);
    const MarketAccountList after = listed();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].name(), "renamed");
    EXPECT_EQ(after[0].appKey(), "K999");

    // Another customer cannot delete the record. A second delete by the owner finds it gone.
    EXPECT_EQ(xooDelete(client(1002), id, message), kXooMissing) << "not its record";
    EXPECT_EQ(xooDelete(client(), id, message), id);
    EXPECT_EQ(xooDelete(client(), id, message), kXooMissing);
    EXPECT_EQ(listed().size(), 0u);
}

TEST_F(JsonGatewayTest, OnlyTheTokenUpdateOfAnOwnRecordIsTaken) {
    std::string message;
    MarketAccount account = sampleAccount("tokens");
    const int id = xooSet(client(), account, message);
    ASSERT_GT(id, 0) << message;
    const std::string sid = std::to_string(id);
    // The accepted form sets dvdate, dadate, crtoken and catoken in that order, then WHERE iid.
    // The doubled quote reads back as a single quote: "ref'tok".
    const std::string update = "UPDATE tarvo.dbo.z_xoo SET dvdate='2031.01.31 23:59:59',dadate='2030.06.01 09:30:00',"
                               "crtoken='ref''tok',catoken='acc' WHERE iid=" + sid;
    EXPECT_EQ(sqlUpdate(client(), update, message), 1) << message;
    MarketAccountList list = listed();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].cRToken(), "ref'tok");
    EXPECT_EQ(list[0].dvDate(), "2031.01.31 23:59:59");

    // Each one breaks the accepted form: a delete, an extra OR, reordered columns, an extra
    // column, another table, and a second statement. Every one returns −108.
    const std::string refused[] = {
        "DELETE FROM z_xoo WHERE iid=" + sid,
        "UPDATE z_xoo SET dvdate='x',dadate='y',crtoken='z',catoken='w' WHERE iid=" + sid + " OR 1=1",
        "UPDATE z_xoo SET dadate='y',dvdate='x',crtoken='z',catoken='w' WHERE iid=" + sid,
        "UPDATE z_xoo SET dvdate='x',dadate='y',crtoken='z',catoken='w',icid=1002 WHERE iid=" + sid,
        "UPDATE customer SET dvdate='x',dadate='y',crtoken='z',catoken='w' WHERE iid=" + sid,
        "UPDATE z_xoo SET dvdate='x',dadate='y',crtoken='z',catoken='w' WHERE iid=" + sid + "; DROP TABLE z_xoo",
    };
    for (const auto& statement : refused) EXPECT_EQ(sqlUpdate(client(), statement, message), -108) << statement;
    EXPECT_EQ(sqlUpdate(client(1002), update, message), -108) << "another customer's record";
    // A 10-byte statement arrives whole: the double names it when it refuses it.
    EXPECT_EQ(sqlUpdate(client(), "UPDATE abc", message), -108);
    // The double's refusal log at /control/refusals shows which statements it refused.
    EXPECT_NE(server_->get("/control/refusals").find("UPDATE abc"), std::string::npos);
    list = listed();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].cRToken(), "ref'tok") << "nothing refused changed the record";
}

TEST_F(JsonGatewayTest, SignatureSiteTimeAndCustomerAreChecked) {
    DoApiClient c = client();
    const std::uint64_t now = doApiTimeStamp(server::systemLoginTime());
    std::string body = xooListBody(c, now);
    EXPECT_EQ(post(c, body)["ReturnValue"], 0);
    // Flipping one character of the MD5 value makes the signature check fail with −4.
    const std::size_t md5 = body.find("\"MD5\":\"") + 7;
    body[md5] = body[md5] == '0' ? '1' : '0';
    EXPECT_EQ(post(c, body)["ReturnValue"], -4);

    // A clock 1000 s behind is refused with −6 and the account gets no id. A clock 800 s ahead is
    // still accepted.
    DoApiClient late = client();
    late.clock = [] {
        server::LoginTime t = server::systemLoginTime();
        t.utcSeconds -= 1000;
        return t;
    };
    EXPECT_EQ(post(late, xooListBody(late, doApiTimeStamp(late.clock())))["ReturnValue"], -6);
    std::string message;
    MarketAccount account = sampleAccount("late");
    EXPECT_EQ(xooSet(late, account, message), -6);
    EXPECT_EQ(account.iID, 0);
    late.clock = [] {
        server::LoginTime t = server::systemLoginTime();
        t.utcSeconds += 800;
        return t;
    };
    EXPECT_GT(xooSet(late, account, message), 0) << "within the window";

    DoApiClient other = client();
    other.w = "elsewhere";
    // A wrong w gives −101, an unknown customer −102, and a body missing required keys −100.
    EXPECT_EQ(post(other, xooListBody(other, now))["ReturnValue"], -101);
    EXPECT_EQ(post(client(424242), xooListBody(client(424242), now))["ReturnValue"], -102);
    EXPECT_EQ(post(c, "{\"w\":\"velmarin\",\"RequestName\":\"zDoApiXOOList\"}")["ReturnValue"], -100);

    DoApiClient noHost;
    // A default client has no server address set, so the call returns kDoApiNoHost.
    EXPECT_EQ(xooDelete(noHost, 1, message), kDoApiNoHost);
}

TEST_F(JsonGatewayTest, UnusableAnswersChangeNothing) {
    std::string message;
    MarketAccountList list;
    MarketAccount kept = sampleAccount("kept");
    kept.iID = 1;
    list.append(kept);

    // Cut on the wire, and under an error status.
    ASSERT_TRUE(server_->fault("wire=drop&count=1"));
    EXPECT_LT(xooList(client(), list, message), 0);
    // rfind with position 0 only checks that the message starts with "Ret:-".
    EXPECT_EQ(message.rfind("Ret:-", 0), 0u) << message;
    ASSERT_TRUE(server_->fault("wire=error&count=1"));
    EXPECT_EQ(xooList(client(), list, message), kDoApiBadAnswer);
    EXPECT_EQ(message, "Ret:-300,State:500");
    EXPECT_EQ(list.size(), 1u);

    const std::string good = util::scrambleText("a\nb\nc\nd\ne\nf\ng\nh\n", 100);
    struct Bad {
        std::string answer;
        bool wholeAnswer;  // unusable for every request, not only for a list
    };
    // Answers marked true are broken for any request: not JSON, a string or fractional
    // ReturnValue, a cut-off text, or an array. The false ones fail only as a list: a string iID,
    // a numeric cName, a non-object element, or RecList given as an object.
    const Bad bad[] = {
        {"<html><body>Service Unavailable</body></html>", true},
        {"{\"ReturnValue\":\"1\",\"RecList\":[]}", true},
        {"{\"ReturnValue\":1.5}", true},
        {"{\"ReturnValue\":1,\"RecList\":[{\"iID\":7,\"cData\":\"" + good + "\"}", true},  // cut
        {"[1]", true},
        {"{\"ReturnValue\":1,\"RecList\":[{\"iID\":\"7\",\"cData\":\"" + good + "\"}]}", false},
        {"{\"ReturnValue\":2,\"RecList\":[{\"iID\":7,\"cData\":\"" + good + "\"},{\"iID\":8,\"cName\":5}]}", false},
        {"{\"ReturnValue\":1,\"RecList\":[7]}", false},
        {"{\"ReturnValue\":1,\"RecList\":{}}", false},
    };
    for (const auto& b : bad) {
        // The double's next 200 answer is replaced by the form-encoded text.
        ASSERT_TRUE(server_->fault("answer.200=" + formValue(b.answer)));
        EXPECT_EQ(xooList(client(), list, message), kDoApiBadAnswer) << b.answer;
        // The list keeps only its earlier entry, so a bad answer appends nothing.
        EXPECT_EQ(list.size(), 1u) << b.answer;
        if (!b.wholeAnswer) continue;
        MarketAccount record = sampleAccount("x");
        EXPECT_EQ(xooSet(client(), record, message), kDoApiBadAnswer) << b.answer;
        EXPECT_EQ(record.iID, 0);
        EXPECT_EQ(xooDelete(client(), 7, message), kDoApiBadAnswer) << b.answer;
        EXPECT_EQ(sqlUpdate(client(), "UPDATE x", message), kDoApiBadAnswer) << b.answer;
    }

    // Well-formed elements that cannot be used are skipped; the others are taken.
    const std::string seven = util::scrambleText("a\nb\nc\nd\ne\nf\ng\n", 100);
    // Of three elements, only 11 is taken. Its name contains '}' inside a string. Element 12 has
    // seven data lines and 13 has unusable cData, so both are skipped.
    const std::string skipping = "{\"ReturnValue\":3,\"RecList\":[{\"iID\":11,\"cName\":\"n}1\",\"cData\":\"" + good +
                                 "\"},{\"iID\":12,\"cData\":\"" + seven + "\"},{\"iID\":13,\"cData\":\"XYZ1\"}]}";
    ASSERT_TRUE(server_->fault("answer.200=" + formValue(skipping)));
    ASSERT_EQ(xooList(client(), list, message), 2) << message;
    EXPECT_EQ(list[1].iID, 11);
    EXPECT_EQ(list[1].name(), "n}1");
    EXPECT_EQ(list[1].dataLine(8), "h");

    // A non-positive ReturnValue, or no list, adds nothing and is no failure.
    for (const char* answer : {"{\"ReturnValue\":-3}", "{\"ReturnValue\":1}", "{}"}) {
        ASSERT_TRUE(server_->fault(std::string("answer.200=") + formValue(answer)));
        EXPECT_EQ(xooList(client(), list, message), 2) << answer;
    }
}

TEST(JsonGatewayAscii, EscapedAnswersReadBackInGbk) {
    test::ServerDouble server;
    // The --json-ascii option makes the double escape non-ASCII text, so every answer byte is
    // below 0x80.
    ASSERT_TRUE(server.start({"--json-ascii"}, test::localZoneHours()));
    DoApiClient c;
    c.icID = 1001;
    c.w = "velmarin";
    c.server = {"127.0.0.1", server.port()};
    std::string message;
    MarketAccount account = sampleAccount(kShopName);
    ASSERT_GT(xooSet(c, account, message), 0) << message;

    std::string answer;
    int status = 0;
    ASSERT_GT(doApiPost(c, xooListBody(c, doApiTimeStamp(server::systemLoginTime())), answer, status), 0);
    EXPECT_NE(answer.find("\\u5e97\\u94fa"), std::string::npos) << answer;
    for (unsigned char ch : answer) ASSERT_LT(ch, 0x80) << answer;

    MarketAccountList list;
    // The escaped answer is read back so that the name and app name equal the GBK texts that were
    // sent.
    ASSERT_EQ(xooList(c, list, message), 1) << message;
    EXPECT_EQ(list[0].name(), kShopName);
    EXPECT_EQ(list[0].kind(), kMarketKindAliExpress);
    EXPECT_EQ(list[0].appName(), account.appName());
}

}  // namespace
}  // namespace orvane::market
