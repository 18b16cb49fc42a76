// The order walk, the answer readers, the signing texts and shipment confirmation, against a
// scripted HTTP peer that stands in for the platform's gateway.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "market/market_account.h"
#include "market/market_auth.h"
#include "market/market_orders.h"
#include "util/http_test_server.h"

namespace orvane::market {
namespace {

using testing::ScriptedServer;

// Content-Length and Connection: close together tell the client where the body ends.
std::string http200(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

std::string http401() {
  const std::string body = R"({"error_code":"401","error_message":"token expired"})";
  return "HTTP/1.1 401 Unauthorized\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// The braces in the name check that the reader takes a name whole, not as a pattern. The id is
// 1000 + i and the image URL uses that id.
nlohmann::json product(int i, int count = 1) {
  return {{"productCount", count},
          {"productUnitPrice", 2.5 + i},
          {"productUnitPriceCur", "USD"},
          {"productId", 1000 + i},
          {"productUnit", "piece"},
          {"productName", "Lamp {" + std::to_string(i) + "} shade"},
          {"productImgUrl", "http://127.0.0.1/pic/" + std::to_string(1000 + i) + ".jpg"}};
}

// A page of `n` orders numbered from `first`, announcing `total`.
std::string page(long long total, int first, int n) {
  // Every order carries one product, product(i % 3), so a whole walk names only product ids 1000
  // to 1002.
  nlohmann::json list = nlohmann::json::array();
  for (int i = 0; i < n; ++i)
    list.push_back({{"gmtCreate", "20261201093000000-0800"},
                    {"productList", nlohmann::json::array({product(i % 3)})},
                    {"orderId", 8000000000000000LL + first + i}});
  return nlohmann::json{{"totalItem", total}, {"orderList", list}}.dump();
}

MarketAccount account() {
  MarketAccount a;
  a.iID = 7;
  // The app key also appears in the request path as "/K123".
  a.setAppKey("K123");
  a.setAppSecret("S3cret");
  a.setAccessToken("token-0123456789abcdef");
  return a;
}

MarketLink linkTo(const ScriptedServer& server) {
  // Points the client at the scripted peer and leaves the other member value-initialized.
  return MarketLink{"http://127.0.0.1:" + std::to_string(server.port()), {}};
}

std::string bodyOf(const std::string& request) {
  const std::size_t at = request.find("\r\n\r\n");
  // Returns "" when the request has no blank line ending its header.
  return at == std::string::npos ? std::string() : request.substr(at + 4);
}

// A form field of a request body ("" when absent).
std::string formField(const std::string& body, const std::string& name) {
  const std::string key = name + "=";
  std::size_t at = body.rfind("&" + key);
  // A key at the start of the body wins. Otherwise the last "&key=" is used and moved past the
  // '&'. For "page=2&pageSize=50" and "page", the key sits at 0, the value ends at the '&' at
  // index 6, and the result is "2"; "pageSize=" never matches "page=" because the '=' must follow
  // right away.
  at = body.starts_with(key) ? 0 : (at == std::string::npos ? std::string::npos : at + 1);
  if (at == std::string::npos) return {};
  const std::size_t end = body.find('&', at);
  return body.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
}

TEST(OrderWalk, PagesEndAtTheTotalAndEverySignatureMatchesItsPage) {
  // Three pages of 50, 50 and 20 orders, each announcing 120 in total.
  ScriptedServer server({testing::answer(http200(page(120, 0, 50))), testing::answer(http200(page(120, 50, 50))),
                         testing::answer(http200(page(120, 100, 20)))});
  MarketAccount a = account();
  OrderWalk walk;
  ASSERT_EQ(fetchWaitingOrders(a, linkTo(server), walk), 120) << walk.message;
  EXPECT_EQ(walk.requests, 3);
  EXPECT_EQ(walk.orders.front().id, "8000000000000000");
  EXPECT_EQ(walk.orders.back().id, "8000000000000119");
  // Only three distinct product ids occur (see page()), so the images are kept once per id.
  EXPECT_EQ(walk.images.size(), 3u);  // one per product identifier across the walk

  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (int p = 1; p <= 3; ++p) {
    const std::string& request = requests[static_cast<std::size_t>(p - 1)];
    EXPECT_TRUE(request.starts_with("POST /openapi/param2/1/aliexpress.open/api.findOrderListSimpleQuery/K123 "));
    const std::string body = bodyOf(request);
    EXPECT_EQ(formField(body, "page"), std::to_string(p));
    EXPECT_EQ(formField(body, "orderStatus"), "WAIT_SELLER_SEND_GOODS");
    const std::string text = orderListSigningText("K123", a.accessToken(), {}, p);
    // The signing text is the API path followed by each parameter name and value, sorted by name,
    // with no separators.
    EXPECT_EQ(text, "param2/1/aliexpress.open/api.findOrderListSimpleQuery/K123access_tokentoken-0123456789abcdef"
                    "orderStatusWAIT_SELLER_SEND_GOODSpage" + std::to_string(p) + "pageSize50");
    // Each page's body must carry the signature over its own page number, not reuse the first one.
    EXPECT_EQ(formField(body, "_aop_signature"), signRequest(text, "S3cret"));
  }
}

TEST(OrderWalk, EndsEarlyOnAnEmptyPageA401OrThePageLimit) {
  struct Case {
    const char* what;
    std::vector<std::string> answers;
    int orders;
    int requests;
    bool unauthorized;
  };
  const Case cases[] = {
      {"empty page", {http200(page(120, 0, 50)), http200(page(120, 50, 0))}, 50, 2, false},
      {"401 keeps what was collected", {http200(page(120, 0, 50)), http401()}, 50, 2, true},
      {"401 at once", {http401()}, 0, 1, true},
      // totalItem 60 allows two pages, however few orders each brought.
      {"page limit", {http200(page(60, 0, 25)), http200(page(60, 25, 25))}, 50, 2, false},
      {"nothing waiting", {http200(R"({"totalItem":0})")}, 0, 1, false},
  };
  for (const Case& c : cases) {
    std::vector<testing::Reply> replies;
    for (const std::string& a : c.answers) replies.push_back(testing::answer(a));
    ScriptedServer server(replies);
    MarketAccount a = account();
    OrderWalk walk;
    EXPECT_EQ(fetchWaitingOrders(a, linkTo(server), walk), c.orders) << c.what << ": " << walk.message;
    EXPECT_EQ(walk.requests, c.requests) << c.what;
    EXPECT_EQ(walk.unauthorized, c.unauthorized) << c.what;
    // The peer got exactly the scripted requests, so the walk stopped without asking again.
    EXPECT_EQ(server.requests().size(), c.answers.size()) << c.what;
  }
}

TEST(OrderWalk, ABrokenPageFailsTheWalkAndHandsBackNothing) {
  const std::string whole = page(120, 50, 50);
  ScriptedServer server({testing::answer(http200(page(120, 0, 50))),
                         testing::answer(http200(whole.substr(0, whole.size() / 2)))});
  MarketAccount a = account();
  OrderWalk walk;
  EXPECT_EQ(fetchWaitingOrders(a, linkTo(server), walk), kMarketBadAnswer);
  // The first page's 50 orders are dropped as well, so a failed walk returns no partial lists.
  EXPECT_TRUE(walk.orders.empty());
  EXPECT_TRUE(walk.images.empty());
  EXPECT_FALSE(walk.message.empty());
}

TEST(OrderWalk, DatesGoIntoSignatureAndBodyOnlyTogether) {
  const DateRange both = orderListDates("12/01/2026 00:00:00", "12/02/2026 00:00:00");
  EXPECT_EQ(both.signing, "createDateEnd12/02/2026 00:00:00createDateStart12/01/2026 00:00:00");
  // The body part starts with '&' so it can be appended to the form, and it is form-encoded: '/'
  // becomes %2F, ' ' becomes + and ':' becomes %3A.
  EXPECT_EQ(both.body, "&createDateEnd=12%2F02%2F2026+00%3A00%3A00&createDateStart=12%2F01%2F2026+00%3A00%3A00");
  const DateRange one = orderListDates("12/01/2026 00:00:00", "");
  // With only one date given, neither the signature nor the body gets a date.
  EXPECT_TRUE(one.signing.empty());
  EXPECT_TRUE(one.body.empty());
}

TEST(OrderPageReader, MergesEqualProductsKeepsTwentyAndReadsNamesWhole) {
  nlohmann::json products = nlohmann::json::array();
  for (int i = 0; i < 25; ++i) products.push_back(product(i));
  products.push_back(product(0, 4));  // the same product again: its count adds up
  products.push_back(product(24, 2)); // a repeat of a product beyond the twentieth stays out
  nlohmann::json zero = product(30, 0);
  // The zero-count product goes in front; since it is dropped, products[0] is still product 0.
  products.insert(products.begin(), zero);  // no count: not kept
  const std::string body =
      nlohmann::json{{"totalItem", 1},
                     {"orderList", {{{"gmtCreate", "20261201093000000-0800"}, {"productList", products}, {"orderId", "42"}}}}}
          .dump();
  OrderPage read;
  std::vector<ProductImage> images;
  std::string message;
  ASSERT_EQ(readOrderPage(body, read, images, message), 1) << message;
  const MarketOrder& order = read.orders.front();
  EXPECT_EQ(order.id, "42");
  ASSERT_EQ(order.products.size(), 20u);
  // Product 0 appears twice, with counts 1 and 4, and is merged into one line with count 5.
  EXPECT_EQ(order.products[0].count, 5);
  EXPECT_EQ(order.products[0].name, "Lamp {0} shade");  // a brace inside a name is text
  EXPECT_EQ(order.products[0].id, "1000");
  EXPECT_DOUBLE_EQ(order.products[0].unitPrice, 2.5);
  // Kept products are the first twenty distinct ones, 1000 to 1019. The repeat of 1024 finds no
  // kept line and is dropped.
  EXPECT_EQ(order.products[19].id, "1019");
  // One image for each kept product; none for the dropped ones.
  EXPECT_EQ(images.size(), 20u);
}

TEST(OrderPageReader, RefusesCutAndMistypedAnswers) {
  const std::string good = page(1, 0, 1);
  const std::pair<const char*, std::string> cases[] = {
      {"cut", good.substr(0, good.size() - 3)},
      {"not JSON", "<html>busy</html>"},
      {"array", "[1,2]"},
      {"orderList a text", R"({"totalItem":1,"orderList":"none"})"},
      {"order a number", R"({"totalItem":1,"orderList":[5]})"},
      {"productList an object", R"({"totalItem":1,"orderList":[{"orderId":1,"productList":{}}]})"},
      {"productName an object",
       R"({"totalItem":1,"orderList":[{"orderId":1,"productList":[{"productCount":1,"productName":{}}]}]})"},
      {"totalItem a list", R"({"totalItem":[],"orderList":[]})"},
  };
  for (const auto& [what, body] : cases) {
    OrderPage read;
    // Both outputs are filled in beforehand to show that a refused answer writes nothing into
    // either.
    read.totalItem = 99;
    std::vector<ProductImage> images = {{"1", "http://x/1.png"}};
    std::string message;
    EXPECT_EQ(readOrderPage(body, read, images, message), kMarketBadAnswer) << what;
    EXPECT_EQ(read.totalItem, 99) << what;
    EXPECT_EQ(images.size(), 1u) << what;
  }
}

TEST(OrderDetailReader, TakesEachCountryFromItsOwnObject) {
  // The '}' in the memo and the numeric id check that values are read whole and the id is turned
  // into text.
  const std::string body = R"({"result":{"id":8000000000000001,"gmtCreate":"20261201093000000-0800","memo":"fragile}",
    "buyerInfo":{"firstName":"Ana","lastName":"Lopez","email":"ana@example.com","country":"MX"},
    "receiptAddress":{"contactPerson":"Ana Lopez","country":"ES","city":"Madrid","zip":"28001",
      "phoneCountry":"034","phoneArea":"","phoneNumber":"600111222","detailAddress":"Calle Mayor 1",
      "address2":"Piso 2","province":"Madrid"}}})";
  OrderDetail detail;
  std::string message;
  ASSERT_EQ(readOrderDetail(body, detail, message), 1) << message;
  EXPECT_EQ(detail.id, "8000000000000001");
  EXPECT_EQ(detail.memo, "fragile}");
  EXPECT_EQ(detail.address.country, "ES");
  // The buyer's MX and the address's ES sit in separate objects, so each must come from its own.
  EXPECT_EQ(detail.buyer.country, "MX");
  // The leading zero survives because the phone country is kept as text.
  EXPECT_EQ(detail.address.phoneCountry, "034");
  EXPECT_EQ(detail.address.address2, "Piso 2");

  OrderDetail untouched;
  untouched.memo = "kept";
  // A missing buyerInfo, a receiptAddress that is not an object, and a mistyped email each fail
  // and leave the detail as it was.
  EXPECT_EQ(readOrderDetail(R"({"receiptAddress":{}})", untouched, message), kMarketBadAnswer);
  EXPECT_EQ(readOrderDetail(R"({"receiptAddress":"x","buyerInfo":{}})", untouched, message), kMarketBadAnswer);
  EXPECT_EQ(readOrderDetail(R"({"receiptAddress":{},"buyerInfo":{"email":[1]}})", untouched, message),
            kMarketBadAnswer);
  EXPECT_EQ(untouched.memo, "kept");
}

TEST(ShipmentSigning, TrackingWebsiteOnlyForOtherServices) {
  EXPECT_EQ(shipmentSigningText("K", "T", "LX1CN", "80001", "Other", "http://track.example/"),
            "param2/1/aliexpress.open/api.sellerShipment/Kaccess_tokenTlogisticsNoLX1CNoutRef80001"
            "sendTypeallserviceNameOthertrackingWebsitehttp://track.example/");
  // With any service other than "Other", the tracking website is left out of the signing text.
  EXPECT_EQ(shipmentSigningText("K", "T", "LX1CN", "80001", "EMS", "http://track.example/"),
            "param2/1/aliexpress.open/api.sellerShipment/Kaccess_tokenTlogisticsNoLX1CNoutRef80001"
            "sendTypeallserviceNameEMS");
  EXPECT_EQ(orderDetailSigningText("K", "T", "80001"),
            "param2/1/aliexpress.open/api.findOrderById/Kaccess_tokenTorderId80001");

  for (const char* service : {"Other", "EMS"}) {
    ScriptedServer server({testing::answer(http200(R"({"success":true})"))});
    MarketAccount a = account();
    const ConfirmOutcome outcome =
        confirmShipment(a, linkTo(server), "80001", "LX123456789CN", service, "http://track.example/");
    EXPECT_EQ(outcome.result, kConfirmed) << service;
    const std::string body = bodyOf(server.requests().at(0));
    const bool other = std::string(service) == "Other";
    // The website goes into the body, form-encoded, only for "Other". For EMS, formField finds no
    // field and returns "".
    EXPECT_EQ(formField(body, "trackingWebsite"), other ? "http%3A%2F%2Ftrack.example%2F" : "") << service;
    EXPECT_EQ(formField(body, "_aop_signature"),
              signRequest(shipmentSigningText("K123", a.accessToken(), "LX123456789CN", "80001", service,
                                              other ? "http://track.example/" : ""),
                          "S3cret"))
        << service;
  }
}

TEST(ShipmentAnswer, SuccessNeedsSuccessTrueAndNoErrorCode) {
  struct Case {
    const char* body;
    int result;
    const char* message;
  };
  const Case cases[] = {
      {R"({"success":true})", kConfirmed, ""},
      {R"({"result":{"ok":1},"success":"true"})", kConfirmed, ""},
      {R"({"success":false,"error_message":"true tracking number is not true"})", kConfirmRefused,
       "true tracking number is not true"},
      {R"({"success":true,"error_code":"15-3001","error_message":"busy"})", kConfirmRefused, "busy"},
      {R"({"success":false,"error_code":"15-1002","error_message":"UPU check failed"})", kConfirmBadNumber,
       "单号校验不过"},
      {R"({"error_code":"isv.15-2001"})", kConfirmBadNumber, "单号校验不过"},
      {R"({"success":false,"error_code":"15-9999","error_message":"error in validate: order closed"})",
       kConfirmRefused, "order closed"},
      {R"({"success":false,"error_code":500})", kConfirmRefused, "500"},
      {R"({"success":tr)", kConfirmTransport, "网络通讯错"},
  };
  for (const Case& c : cases) {
    const ConfirmOutcome o = readShipmentAnswer(c.body);
    EXPECT_EQ(o.result, c.result) << c.body;
    EXPECT_EQ(o.message, c.message) << c.body;
  }
}

TEST(ShipmentConfirmation, AFailedTokenRefreshSendsNothing) {
  // The peer has no answers scripted, so any request at all would show up below.
  ScriptedServer server({});
  MarketAccount a = account();
  MarketLink link = linkTo(server);
  // A refresh that returns -1 stops both calls before a request goes out; they report the no-token
  // codes.
  link.refreshToken = [](MarketAccount&) { return -1; };
  EXPECT_EQ(confirmShipment(a, link, "1", "LX1", "EMS", "").result, kConfirmNoToken);
  OrderWalk walk;
  EXPECT_EQ(fetchWaitingOrders(a, link, walk), kMarketNoToken);
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace orvane::market
