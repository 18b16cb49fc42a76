// The marketplace double (`--market`) through its real listeners: TLS verified against the CA
// it writes, the authorization page, the token service, the seller calls and their refusals.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "server_double.h"
#include "testserver/market/catalogue.h"
#include "testserver/market/market_server.h"

namespace orvane::test {
namespace {

using Json = nlohmann::ordered_json;
using Params = std::map<std::string, std::string>;
namespace market = testserver::market;

// The redirect address must match byte for byte in the authorization page and in the code
// exchange; any other address is refused with 400.
constexpr char kRedirect[] = "http://127.0.0.1:8999/";

// Keeps letters, digits and * - . _, turns a space into '+', and writes every other byte as %XX in
// uppercase hex. For example, "a b/" becomes "a+b%2F".
std::string formEncode(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            // The high nibble first, then the low one.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// The body of a request: every parameter form-encoded, in the order given.
std::string form(const std::vector<std::pair<std::string, std::string>>& params) {
    std::string body;
    // Pairs are joined by '&' with no leading separator. Only the values are encoded, not the
    // names.
    for (const auto& [name, value] : params) body += (body.empty() ? "" : "&") + name + "=" + formEncode(value);
    return body;
}

// The signed text of the open platform: path, then names and values by sorted name.
std::string signedBy(const std::string& path, const std::vector<std::pair<std::string, std::string>>& params) {
    std::string text = path;
    // The std::map orders the names; for a repeated name its range constructor keeps only the
    // first pair.
    const std::map<std::string, std::string> sorted(params.begin(), params.end());
    // Names and values are run together with no separators. With an empty path, {state=7,
    // site=aliexpress} gives "sitealiexpressstate7".
    for (const auto& [name, value] : sorted) text += name + value;
    // The MarketSignature test pins the output of this function.
    return market::signature(text, market::kAppSecret);
}

// Parses with exceptions off, so bad JSON gives a discarded value that tests can check with
// is_discarded() instead of a throw.
Json parsed(const std::string& body) { return Json::parse(body, nullptr, false); }

// Each test starts its own market double. The local Catalogue, built from the current time,
// supplies the order ids and products that the double is expected to serve.
class MarketDouble : public ::testing::Test {
protected:
    // On a failed start, the message shows the written CA file.
    void SetUp() override { ASSERT_TRUE(server_.startMarket()) << readFile(server_.marketCaPath()); }

    // Builds a new client for each call. It trusts only the CA file the double wrote and checks
    // the server certificate against it.
    std::unique_ptr<httplib::SSLClient> tls() const {
        auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", server_.portOf("market-tls"));
        client->set_ca_cert_path(server_.marketCaPath().c_str());
        client->enable_server_certificate_verification(true);
        client->set_connection_timeout(std::chrono::seconds(20));
        client->set_read_timeout(std::chrono::seconds(30));
        return client;
    }
    // The plain listener carries the seller calls, the picture paths and the control paths.
    std::unique_ptr<httplib::Client> http() const {
        auto client = std::make_unique<httplib::Client>("127.0.0.1", server_.portOf("market-http"));
        client->set_connection_timeout(std::chrono::seconds(20));
        client->set_read_timeout(std::chrono::seconds(30));
        return client;
    }

    // The authorization page as the user's browser would open it; the redirect's target.
    std::string authorize(const std::string& state, bool goodSignature = true) const {
        const std::vector<std::pair<std::string, std::string>> params = {
            {"client_id", market::kAppKey}, {"site", "aliexpress"}, {"redirect_uri", kRedirect}, {"state", state}};
        // The page's signature uses an empty path, so only the sorted parameters are signed.
        std::string signature = signedBy("", params);
        // Swaps the first character for another hex letter, so the signature keeps its shape but
        // no longer matches.
        if (!goodSignature) signature[0] = signature[0] == 'A' ? 'B' : 'A';
        auto answer = tls()->Get("/auth/authorize.htm?" + form(params) + "&_aop_signature=" + signature);
        // Any answer other than a 302 gives an empty string, which tests read as a refusal.
        if (!answer || answer->status != 302) return {};
        return answer->get_header_value("Location");
    }

    // Binds through the authorization page and the code exchange: the token answer.
    Json bind() const {
        const std::string location = authorize("7");
        // Takes everything after "&code="; the authorization test shows the code is the last
        // parameter.
        const std::string code = location.substr(location.find("&code=") + 6);
        auto answer = tls()->Post("/openapi/http/1/system.oauth2/getToken/demoapp",
                                 form({{"grant_type", "authorization_code"},
                                       {"need_refresh_token", "true"},
                                       {"client_id", market::kAppKey},
                                       {"client_secret", market::kAppSecret},
                                       {"redirect_uri", kRedirect},
                                       {"code", code}}),
                                 "application/x-www-form-urlencoded");
        EXPECT_TRUE(answer && answer->status == 200) << (answer ? answer->body : "no answer");
        return answer ? parsed(answer->body) : Json();
    }

    // A signed seller call over plain HTTP: status and body.
    std::pair<int, std::string> call(const std::string& api, std::vector<std::pair<std::string, std::string>> params,
                                     const std::string& accessToken, bool sign = true) const {
        // The signed path has no leading slash; the request itself goes to /openapi/ plus that
        // path.
        const std::string path = "param2/1/aliexpress.open/" + api + "/demoapp";
        // The access token is added before signing, so it is part of the signed text;
        // _aop_signature is added afterwards and is not.
        params.emplace_back("access_token", accessToken);
        const std::string signature = signedBy(path, params);
        // The unsigned variant sends 40 zeros, the same length as a real signature.
        params.emplace_back("_aop_signature", sign ? signature : std::string(40, '0'));
        auto answer = http()->Post("/openapi/" + path, form(params), "application/x-www-form-urlencoded");
        // Status 0 stands for no answer at all.
        if (!answer) return {0, {}};
        return {answer->status, answer->body};
    }

    std::pair<int, std::string> page(const std::string& token, int number,
                                     std::vector<std::pair<std::string, std::string>> extra = {}) const {
        // The paging parameters follow any extra ones; the order does not affect the signature,
        // which sorts the names.
        extra.insert(extra.end(), {{"page", std::to_string(number)}, {"pageSize", "50"},
                                   {"orderStatus", "WAIT_SELLER_SEND_GOODS"}});
        return call("api.findOrderListSimpleQuery", extra, token);
    }

    std::pair<int, std::string> ship(const std::string& token, const std::string& order, const std::string& number,
                                     const std::string& service, const std::string& website = {}) const {
        std::vector<std::pair<std::string, std::string>> params = {
            {"logisticsNo", number}, {"outRef", order}, {"sendType", "all"}, {"serviceName", service}};
        if (!website.empty()) params.emplace_back("trackingWebsite", website);
        return call("api.sellerShipment", params, token);
    }

    // The id of the index-th order in the local catalogue, as text.
    std::string orderId(int index) const { return std::to_string(catalogue_.orders()[static_cast<std::size_t>(index)].id); }

    ServerDouble server_;
    market::Catalogue catalogue_{std::time(nullptr)};
};

TEST(MarketSignature, KnownDigests) {
    // Pins the signature of the authorization parameters, in signedBy's concatenated form, for key
    // K123 and secret S3cret.
    EXPECT_EQ(market::signature("client_idK123redirect_urihttp://127.0.0.1:8999/sitealiexpressstate7", "S3cret"),
              "B42A5F63CD904728FCF09176D911B5D916AEF434");
    // RFC 2202, test cases 1 and 6 (a key longer than a block).
    EXPECT_EQ(market::signature("Hi There", std::string(20, '\x0b')), "B617318655057264E28BC0B6FB378C8EF146BE00");
    EXPECT_EQ(market::signature("Test Using Larger Than Block-Size Key - Hash Key First", std::string(80, '\xaa')),
              "AA4AE5E15272D00E95705637CE8A3B55ED402112");
}

TEST(MarketNumbers, UpuCheckDigitsAndTimes) {
    // A check-digit failure and lowercase letters are both rejected.
    EXPECT_TRUE(market::s10Valid("RR473124829GB"));
    EXPECT_FALSE(market::s10Valid("RR473124828GB"));
    EXPECT_FALSE(market::s10Valid("rr473124829GB"));
    // The first nine seeded numbers are valid and the tenth is not. The shipment test uses the
    // tenth as a number with a wrong check digit.
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(market::s10Valid(market::seededTransferNumber(i))) << i;
    EXPECT_FALSE(market::s10Valid(market::seededTransferNumber(9)));
    const std::string time = market::marketTime(std::time(nullptr));
    // The first 17 of the 22 characters are year, month, day, hour, minute, second and
    // milliseconds, as shown below.
    EXPECT_EQ(time.size(), 22u) << time;
    std::time_t parsed = 0;
    EXPECT_TRUE(market::parseFilterTime("01/31/2020 23:59:59", parsed));
    EXPECT_EQ(market::marketTime(parsed).substr(0, 17), "20200131235959000");
    // Only MM/DD/YYYY HH:MM:SS is accepted: the ISO form, month 13, a time without seconds and a
    // 'T' separator are all refused.
    for (const char* bad : {"2020-01-31 23:59:59", "13/01/2020 00:00:00", "01/31/2020 23:59", "01/31/2020T23:59:59"})
        EXPECT_FALSE(market::parseFilterTime(bad, parsed)) << bad;
}

TEST_F(MarketDouble, TlsListenerVerifiesAgainstTheWrittenCaOnly) {
    // A 404 for this unknown path still proves the verified TLS handshake went through.
    auto trusted = tls()->Get("/img/0.png");
    ASSERT_TRUE(trusted) << httplib::to_string(trusted.error());
    EXPECT_EQ(trusted->status, 404);

    // With no CA path set, the client falls back to the default trust store, and the double's
    // certificate fails verification.
    httplib::SSLClient stranger("127.0.0.1", server_.portOf("market-tls"));
    stranger.enable_server_certificate_verification(true);
    stranger.set_connection_timeout(std::chrono::seconds(20));
    auto refused = stranger.Get("/img/0.png");
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.error(), httplib::Error::SSLServerVerification);
}

TEST_F(MarketDouble, AuthorizationPageRedirectsWithStateAndCode) {
    const std::string location = authorize("7");
    // rfind with a start position of 0 tests for a prefix.
    ASSERT_EQ(location.rfind(std::string(kRedirect) + "?state=7&code=", 0), 0u) << location;
    const std::string code = location.substr(location.find("&code=") + 6);
    EXPECT_GE(code.size(), 16u);
    EXPECT_LE(code.size(), 63u);
    // The code is 16 to 63 characters of lowercase hex digits and hyphens.
    EXPECT_EQ(code.find_first_not_of("0123456789abcdef-"), std::string::npos) << code;

    // With a bad signature there is no 302, so authorize returns an empty string.
    EXPECT_EQ(authorize("7", false), "");
    // Unknown client, missing state: an error page, no redirect.
    auto unknown = tls()->Get("/auth/authorize.htm?client_id=other&site=aliexpress&redirect_uri=x&state=1");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 400);
    EXPECT_FALSE(unknown->has_header("Location"));
}

TEST_F(MarketDouble, CodeExchangeRefreshAndPostponement) {
    const Json tokens = bind();
    std::vector<std::string> members;
    for (const auto& item : tokens.items()) members.push_back(item.key());
    // ordered_json keeps members in the order they arrived, so this checks the exact key order of
    // the token answer.
    EXPECT_EQ(members, (std::vector<std::string>{"aliId", "resource_owner", "expires_in", "refresh_token",
                                                  "access_token", "refresh_token_timeout"}));
    const std::string refresh = tokens.value("refresh_token", "");
    const std::string access = tokens.value("access_token", "");
    EXPECT_GT(access.size(), 15u);
    // The same 22-character form that marketTime produces.
    EXPECT_EQ(tokens.value("refresh_token_timeout", "").size(), 22u);
    EXPECT_EQ(page(access, 1).first, 200);

    // The code counts once; the redirect address and the secret must match.
    const std::string location = authorize("8");
    const std::string code = location.substr(location.find("&code=") + 6);
    // Every call reuses the code issued for state 8.
    auto exchange = [&](const std::string& redirect, const std::string& secret) {
        auto answer = tls()->Post("/openapi/http/1/system.oauth2/getToken/demoapp",
                                 form({{"grant_type", "authorization_code"},
                                       {"need_refresh_token", "true"},
                                       {"client_id", "demoapp"},
                                       {"client_secret", secret},
                                       {"redirect_uri", redirect},
                                       {"code", code}}),
                                 "application/x-www-form-urlencoded");
        return answer ? answer->status : 0;
    };
    // The wrong secret (401) and the wrong address (400) do not use up the code: the third try
    // still succeeds, and the fourth is refused because the code was already taken.
    EXPECT_EQ(exchange(kRedirect, "wrong"), 401);
    EXPECT_EQ(exchange("http://127.0.0.1:8000/", market::kAppSecret), 400);
    EXPECT_EQ(exchange(kRedirect, market::kAppSecret), 200);
    EXPECT_EQ(exchange(kRedirect, market::kAppSecret), 400);

    // Refresh: a new access token from the same refresh token; the old one still serves.
    auto refreshed = tls()->Post("/openapi/param2/1/system.oauth2/getToken/demoapp",
                                form({{"grant_type", "refresh_token"},
                                      {"client_id", "demoapp"},
                                      {"client_secret", market::kAppSecret},
                                      {"refresh_token", refresh}}),
                                "application/x-www-form-urlencoded");
    ASSERT_TRUE(refreshed && refreshed->status == 200);
    const Json renewed = parsed(refreshed->body);
    const std::string access2 = renewed.value("access_token", "");
    EXPECT_NE(access2, access);
    EXPECT_EQ(renewed.value("refresh_token", ""), refresh);
    EXPECT_EQ(page(access2, 1).first, 200);

    // Postponement moves the refresh expiry; it needs an access token of that refresh token.
    ASSERT_TRUE(server_.marketControl("refresh_days=400"));
    auto postpone = [&](const std::string& accessToken) {
        return tls()->Post("/openapi/param2/1/system.oauth2/postponeToken/demoapp",
                          form({{"client_id", "demoapp"}, {"refresh_token", refresh}, {"access_token", accessToken}}),
                          "application/x-www-form-urlencoded");
    };
    auto postponed = postpone(access2);
    ASSERT_TRUE(postponed && postponed->status == 200);
    const Json later = parsed(postponed->body);
    // Both timeouts are fixed-width text that starts with the date, so string order follows time
    // order.
    EXPECT_GT(later.value("refresh_token_timeout", ""), tokens.value("refresh_token_timeout", ""));
    EXPECT_EQ(later.value("refresh_token", ""), refresh);
    // A separate binding gives an access token that belongs to a different refresh token, so
    // postponing with it is refused with 400.
    const Json other = bind();
    auto foreign = postpone(other.value("access_token", ""));
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 400);
}

TEST_F(MarketDouble, TokensCarryRequestedTextAndExpireOnRequest) {
    // %27 is a URL-encoded apostrophe, so the next token answer carries "'q" inside both tokens.
    ASSERT_TRUE(server_.marketControl("token_text=%27q"));
    const Json tokens = bind();
    const std::string access = tokens.value("access_token", "");
    EXPECT_NE(access.find("'q"), std::string::npos) << access;
    EXPECT_NE(tokens.value("refresh_token", "").find("'q"), std::string::npos);
    EXPECT_EQ(page(access, 1).first, 200);
    EXPECT_EQ(bind().value("access_token", "").find('\''), std::string::npos) << "only the next answer";

    // Makes the existing access token invalid, so the same page call now gets 401.
    ASSERT_TRUE(server_.marketControl("expire=access"));
    EXPECT_EQ(page(access, 1).first, 401);
}

TEST_F(MarketDouble, OrderWalkInPagesOfFifty) {
    const std::string token = bind().value("access_token", "");
    std::set<std::string> ids;
    std::vector<std::size_t> sizes;
    bool sawRepeat = false;
    std::size_t most = 0;
    // 120 orders at 50 per page give 50, 50 and 20, and a fourth page that is empty.
    for (int number = 1; number <= 4; ++number) {
        const auto [status, body] = page(token, number);
        ASSERT_EQ(status, 200) << body;
        const Json answer = parsed(body);
        ASSERT_FALSE(answer.is_discarded()) << body;
        EXPECT_EQ(answer.value("totalItem", 0), 120);
        sizes.push_back(answer["orderList"].size());
        for (const Json& order : answer["orderList"]) {
            // The dump() text serves as the key, whatever JSON type the id has.
            ids.insert(order["orderId"].dump());
            std::set<std::string> products;
            for (const Json& product : order["productList"])
                if (!products.insert(product["productId"].dump()).second) sawRepeat = true;
            most = std::max(most, order["productList"].size());
            // The creation time before the products, the identifier after them.
            const std::string text = order.dump();
            EXPECT_LT(text.find("\"gmtCreate\""), text.find("\"productList\""));
            EXPECT_LT(text.find("\"productList\""), text.find("\"orderId\""));
        }
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{50, 50, 20, 0}));
    EXPECT_EQ(ids.size(), 120u);
    EXPECT_TRUE(sawRepeat);
    EXPECT_EQ(most, 25u);

    // A creation window; a page size above 50 is refused.
    char start[32], end[32];
    const std::time_t now = std::time(nullptr);
    // The window covers the last three hours in local time, written in the MM/DD/YYYY form that
    // parseFilterTime accepts.
    const std::time_t from = now - 3 * 3600;
    std::tm a{}, b{};
    localtime_r(&from, &a);
    localtime_r(&now, &b);
    std::strftime(start, sizeof start, "%m/%d/%Y %H:%M:%S", &a);
    std::strftime(end, sizeof end, "%m/%d/%Y %H:%M:%S", &b);
    const auto [status, body] = page(token, 1, {{"createDateEnd", end}, {"createDateStart", start}});
    ASSERT_EQ(status, 200) << body;
    const int inWindow = parsed(body).value("totalItem", 0);
    // A range rather than an exact count.
    EXPECT_GE(inWindow, 8);
    EXPECT_LE(inWindow, 10);
    // This call is signed correctly, so the 400 comes from the page size alone.
    EXPECT_EQ(call("api.findOrderListSimpleQuery", {{"page", "1"}, {"pageSize", "51"}}, token).first, 400);
}

TEST_F(MarketDouble, SignaturesAndAccessAreChecked) {
    const std::string token = bind().value("access_token", "");
    // Signed over the sorted names, whatever order the body has.
    EXPECT_EQ(call("api.findOrderById", {{"orderId", orderId(0)}}, token).first, 200);
    // With the zero signature the answer is 400, with error_code isv.signature-invalid in the JSON
    // body.
    const auto [badStatus, badBody] = call("api.findOrderById", {{"orderId", orderId(0)}}, token, false);
    EXPECT_EQ(badStatus, 400);
    EXPECT_EQ(parsed(badBody).value("error_code", ""), "isv.signature-invalid");
    // An unknown token gets 401, not 400.
    EXPECT_EQ(call("api.findOrderById", {{"orderId", orderId(0)}}, "50001unknown").first, 401);

    // A forced 401 takes the next call only.
    ASSERT_TRUE(server_.marketControl("unauthorized=1"));
    EXPECT_EQ(page(token, 1).first, 401);
    EXPECT_EQ(page(token, 1).first, 200);
    // A value that is not a number and an unknown setting are both refused.
    EXPECT_FALSE(server_.marketControl("unauthorized=x"));
    EXPECT_FALSE(server_.marketControl("nosuchknob=1"));

    // The requests are in the double's request log.
    EXPECT_NE(server_.log().find("api.findOrderById/demoapp"), std::string::npos);
}

TEST_F(MarketDouble, OrderDetailPutsTheBuyerBeforeTheAddress) {
    const std::string token = bind().value("access_token", "");
    const auto [status, body] = call("api.findOrderById", {{"orderId", orderId(4)}}, token);
    ASSERT_EQ(status, 200) << body;
    // Searches the raw body, because key order is judged on the text as sent.
    EXPECT_NE(body.find("\"receiptAddress\":{"), std::string::npos);
    EXPECT_LT(body.find("\"buyerInfo\":"), body.find("\"receiptAddress\":{"));
    const Json order = parsed(body);
    const market::Order& expected = catalogue_.orders()[4];
    EXPECT_EQ(order["id"].get<std::int64_t>(), expected.id);
    EXPECT_EQ(order["receiptAddress"]["country"], expected.address.country);
    EXPECT_NE(order["buyerInfo"]["country"], order["receiptAddress"]["country"]) << "this buyer lives elsewhere";
    EXPECT_EQ(order["childOrderList"].size(), expected.lines.size());
    EXPECT_EQ(order["gmtCreate"].get<std::string>().size(), 22u);
    // An order id that is not in the catalogue gets 400.
    EXPECT_EQ(call("api.findOrderById", {{"orderId", "1"}}, token).first, 400);

    ASSERT_TRUE(server_.marketControl("escape=1"));
    const auto [escapedStatus, escaped] = call("api.findOrderById", {{"orderId", orderId(2)}}, token);
    ASSERT_EQ(escapedStatus, 200);
    EXPECT_TRUE(std::all_of(escaped.begin(), escaped.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    EXPECT_NE(escaped.find("\\u"), std::string::npos);
    // After parsing, the escaped text decodes back to the original city name.
    EXPECT_EQ(parsed(escaped)["receiptAddress"]["city"], "Москва");
}

TEST_F(MarketDouble, ShipmentConfirmationChecksNumbers) {
    const std::string token = bind().value("access_token", "");
    struct Case {
        int order;
        std::string number, service, website, error;  // error empty: success
    };
    // The cases run in order and share state. Case 1 fails because case 0 shipped order 0, and
    // case 6 reuses order 0's number on order 1.
    const std::vector<Case> cases = {
        {0, market::seededTransferNumber(0), "EMS", "", ""},
        {0, market::seededTransferNumber(0), "EMS", "", "15-1006"},     // shipped already
        {1, market::seededTransferNumber(9), "DHL", "", "15-1002"},     // S10 shape, wrong check digit
        {1, "1Z999AA10123456784", "EMS", "", "15-1002"},                // postal service, no S10 number
        {1, "AB12", "DHL", "", "15-1002"},                              // too short for any service
        {1, "Other1234567", "Other", "", "15-1004"},                    // no tracking website
        {1, market::seededTransferNumber(0), "CPAM", "", "15-2001"},    // number of another order
        {1, "1Z999AA10123456784", "UPS", "", ""},
        {2, "OT20260001", "Other", "http://track.example.com/", ""},
        {3, "RR473124829GB", "NOSUCH", "", "15-1005"},                  // order below does not exist
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // The last case uses the id 8104 instead of a catalogue order.
        const std::string order = i + 1 == cases.size() ? std::string("8104") : orderId(c.order);
        const auto [status, body] = ship(token, order, c.number, c.service, c.website);
        // Validation errors still come with status 200 and carry success=false in the body.
        ASSERT_EQ(status, 200) << i << body;
        const Json answer = parsed(body);
        if (c.error.empty()) {
            EXPECT_EQ(body, "{\"success\":true}") << i;
        } else {
            EXPECT_EQ(answer.value("success", true), false) << i;
            EXPECT_EQ(answer.value("error_code", ""), c.error) << i << body;
            EXPECT_EQ(answer.value("error_message", "").rfind("error in validate: ", 0), 0u) << i;
        }
    }
    // The list holds only the successful shipments, in order, one per line: order, number,
    // service, send type and website, separated by tabs.
    auto listed = http()->Get("/control/market/shipments");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->body, orderId(0) + "\t" + market::seededTransferNumber(0) + "\tEMS\tall\t\n" + orderId(1) +
                                "\t1Z999AA10123456784\tUPS\tall\t\n" + orderId(2) +
                                "\tOT20260001\tOther\tall\thttp://track.example.com/\n");
    // The three shipped orders no longer wait for shipment, leaving 117 of the 120.
    EXPECT_EQ(parsed(page(token, 1).second).value("totalItem", 0), 117);
}

TEST_F(MarketDouble, PicturesOfEveryKind) {
    const std::string token = bind().value("access_token", "");
    std::map<market::PictureKind, std::string> urls;
    // The first page's products must cover all five picture kinds, which the size check below
    // enforces.
    const Json first = parsed(page(token, 1).second);
    for (const Json& order : first["orderList"])
        for (const Json& product : order["productList"]) {
            const market::Product* p = catalogue_.findProduct(product["productId"].get<std::int64_t>());
            ASSERT_NE(p, nullptr);
            urls[p->picture] = product["productImgUrl"].get<std::string>();
        }
    ASSERT_EQ(urls.size(), 5u);
    auto get = [&](market::PictureKind kind) {
        const std::string url = urls[kind];
        // Drops the host part and fetches the /img/ path from the plain listener.
        auto answer = http()->Get(url.substr(url.find("/img/")));
        return answer ? std::make_pair(answer->status, answer->body) : std::make_pair(0, std::string());
    };
    // The standard PNG and JPEG file signatures.
    EXPECT_EQ(get(market::PictureKind::Png).second.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(get(market::PictureKind::Jpeg).second.substr(0, 3), "\xff\xd8\xff");
    EXPECT_GE(get(market::PictureKind::Garbage).second.size(), 100u);
    EXPECT_LT(get(market::PictureKind::Tiny).second.size(), 100u);
    EXPECT_EQ(get(market::PictureKind::Missing).first, 404);
}

TEST_F(MarketDouble, DemoSeedHasPreRecordsForTheNewestTenOrders) {
    sqlite3* db = nullptr;
    // The database is opened read-only, so the check cannot change the double's data.
    ASSERT_EQ(sqlite3_open_v2(server_.dbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* rows = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT cnum, crno, cno FROM rec_pre_input WHERE icid=1001 AND cinput='market'"
                                     " ORDER BY iid",
                                 -1, &rows, nullptr),
              SQLITE_OK);
    std::vector<std::string> seen;
    while (sqlite3_step(rows) == SQLITE_ROW) {
        // cnum and crno hold the same value, and cno holds the i-th seeded transfer number in iid
        // order.
        const std::string number = reinterpret_cast<const char*>(sqlite3_column_text(rows, 0));
        EXPECT_EQ(number, reinterpret_cast<const char*>(sqlite3_column_text(rows, 1)));
        EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(rows, 2)),
                  market::seededTransferNumber(static_cast<int>(seen.size())));
        seen.push_back(number);
    }
    sqlite3_finalize(rows);
    sqlite3_close(db);
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i) expected.push_back(orderId(i));
    // The pre-records must belong to catalogue orders 0 to 9, in that order.
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace orvane::test
