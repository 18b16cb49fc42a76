// The marketplace answers over any text (the first byte chooses): the order list, the order
// detail and the shipment answer through their readers; the token service's answers and the
// JSON gateway's account list and return values through the real calls, against a loopback
// server that sends the input as its answer; and the callback request the browser brings.
// A refused answer changes nothing; kept texts keep their widths; an account takes tokens
// only whole.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "answer_server.h"
#include "fuzz_support.h"
#include "market/json_gateway.h"
#include "market/market_auth.h"
#include "market/market_orders.h"

using namespace orvane;

namespace {

// Aborts on a broken promise, so the fuzzer reports the input that caused it as a crash.
void check(bool promise) {
    if (!promise) std::abort();
}

// Starts from an empty page and one known image, so a refused answer can be checked to have
// changed neither. Otherwise the result must count the orders read, and each text must stay within
// its width.
void orderPage(std::string_view body) {
    market::OrderPage page;
    // A reader that appended an image before refusing would leave more than this one entry, and
    // the refusal check would catch it.
    std::vector<market::ProductImage> images = {{"p0", "http://x/p0.jpg"}};
    std::string message;
    const int rc = market::readOrderPage(body, page, images, message);
    if (rc == market::kMarketBadAnswer) {
        check(page.orders.empty() && images.size() == 1 && !message.empty());
        return;
    }
    check(rc >= 0 && static_cast<std::size_t>(rc) == page.orders.size());
    for (const auto& order : page.orders) {
        check(order.id.size() <= 30 && order.created.size() <= 22);
        check(order.products.size() <= market::kMaxProductsPerOrder);
        for (const auto& p : order.products)
            check(p.name.size() <= 255 && p.id.size() <= 30 && p.unit.size() <= 15 && p.currency.size() <= 3 &&
                  std::isfinite(p.unitPrice));
    }
    for (const auto& image : images) check(image.url.size() <= 255);
}

void orderDetail(std::string_view body) {
    market::OrderDetail detail;
    std::string message;
    const int rc = market::readOrderDetail(body, detail, message);
    // Any result but 1 must leave the identifier and address empty, so a partly read answer never
    // reaches the caller.
    if (rc != 1) {
        check(detail.id.empty() && detail.address.address.empty());
        return;
    }
    const auto& a = detail.address;
    check(detail.id.size() <= 30 && detail.created.size() <= 22 && detail.memo.size() <= 254);
    check(a.contactPerson.size() <= 62 && a.phoneNumber.size() <= 30 && a.zip.size() <= 15 &&
          a.detailAddress.size() <= 255 && a.address.size() <= 254 && a.city.size() <= 126);
    check(detail.buyer.email.size() <= 60 && detail.buyer.firstName.size() <= 60);
}

// An account that already holds a key, a secret, a refresh token and an expiry, so each token call
// has values it could overwrite.
market::MarketAccount boundAccount() {
    market::MarketAccount account;
    account.iID = 3;
    account.setAppKey("12345");
    account.setAppSecret("secret");
    account.setCRToken("refresh-token-0123456789");
    account.setDvDate("2027.01.01 00:00:00");  // within the postponement window
    return account;
}

// An unchanged account must equal the starting one in every compared field. The copy takes the
// starting flag so that only the flag itself is left out. A changed one must hold a refresh token,
// and each token text must be strictly shorter than its width.
void checkAccount(const market::MarketAccount& before, const market::MarketAccount& after) {
    if (!after.changed) {
        market::MarketAccount same = after;
        same.changed = before.changed;
        check(same == before);
        return;
    }
    check(!after.cRToken().empty() && after.cRToken().size() < market::kAccountRefreshTokenWidth);
    check(after.accessToken().size() < market::kAccountAccessTokenWidth);
    check(after.dvDate().size() < market::kAccountExpiryWidth);
}

// Sends every market endpoint but the first to the loopback server, and serves the body there as a
// JSON answer. A true refresh runs the token refresh; otherwise a fixed code is exchanged.
void tokens(std::string_view body, bool refresh, std::uint16_t port) {
    market::setMarketEndpoints({"https://127.0.0.1", "http://127.0.0.1:" + std::to_string(port),
                                "http://127.0.0.1:" + std::to_string(port)});
    fuzz::AnswerServer::instance().setAnswer(fuzz::AnswerServer::okAnswer(body, "application/json"));
    market::MarketAccount account = boundAccount();
    const market::MarketAccount before = account;
    std::string message;
    if (refresh) (void)market::refreshAccessToken(account, nullptr, &message);
    else (void)market::exchangeCode(account, "0123456789abcdef0123", "http://127.0.0.1:8999/", nullptr, &message);
    checkAccount(before, account);
}

// A fixed clock makes each run send the same time, so only the served answer varies between runs.
market::DoApiClient gatewayClient(std::uint16_t port) {
    market::DoApiClient client;
    client.icID = 5;
    client.w = "site";
    client.server = server::GatewayEndpoint{"127.0.0.1", port};
    client.clock = [] { return server::LoginTime{1765600000, -480}; };
    return client;
}

// The list starts with one account. A failure must leave just that one, and a success must return
// the list's new size.
void accountList(std::string_view body, std::uint16_t port) {
    fuzz::AnswerServer::instance().setAnswer(fuzz::AnswerServer::okAnswer(body, "application/json"));
    market::MarketAccountList accounts;
    accounts.append(boundAccount());
    std::string message;
    const int rc = market::xooList(gatewayClient(port), accounts, message);
    if (rc < 0) check(accounts.size() == 1);
    else check(static_cast<std::size_t>(rc) == accounts.size());
    for (const auto& a : accounts) {
        check(a.name().size() < market::kAccountNameWidth && a.kind().size() < market::kAccountKindWidth);
        check(a.cRToken().size() < market::kAccountRefreshTokenWidth && a.dvDate().size() < market::kAccountExpiryWidth);
    }
}

void returnValues(std::string_view body, std::uint16_t port) {
    fuzz::AnswerServer::instance().setAnswer(fuzz::AnswerServer::okAnswer(body, "application/json"));
    const auto client = gatewayClient(port);
    market::MarketAccount record = boundAccount();
    std::string message;
    // A failed set must keep the record's identifier at 3. The update and delete that follow read
    // the same served answer and only must not crash.
    const int rc = market::xooSet(client, record, message);
    if (rc <= 0) check(record.iID == 3);
    (void)market::sqlUpdate(client, "UPDATE x SET y=1", message);
    (void)market::xooDelete(client, 3, message);
}

}  // namespace

// The first byte picks the reader and the rest is the answer. For example, 0x0D gives 13 % 8 = 5,
// the account list. An empty input has no choice byte and is skipped.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view body = fuzz::asText(data + 1, size - 1);
    const std::uint16_t port = fuzz::AnswerServer::instance().port();
    switch (data[0] % 8) {
    case 0: orderPage(body); break;
    case 1: orderDetail(body); break;
    case 2: (void)market::readShipmentAnswer(body); break;
    case 3: tokens(body, false, port); break;
    case 4: tokens(body, true, port); break;
    case 5: accountList(body, port); break;
    case 6: returnValues(body, port); break;
    default:
        // An accepted callback needs a state above 0 and a code of 16 to 63 bytes.
        if (auto callback = market::parseCallback(body))
            check(callback->state > 0 && callback->code.size() >= 16 && callback->code.size() <= 63);
        break;
    }
    return 0;
}
