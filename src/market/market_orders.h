#pragma once
// Waiting marketplace orders, single order details, product pictures and shipment
// confirmation on the open platform gateway.
//
// Every call goes to the platform's API gateway over plain HTTP as a signed form POST
// (signRequest of the call's signing text with the App secret). Before each call the
// account's access token is refreshed when needed through MarketLink::refreshToken; a refresh
// failure stops the call before any request.
//
// Answers are read as JSON trees (nlohmann, non-throwing parse). A cut, non-JSON or mistyped
// answer fails the call with its message and leaves the caller's results as they were: nothing
// half-read is handed back. Texts of orders and products stay UTF-8 as the platform sends
// them, cut at whole characters to the lengths noted; callers convert them for records.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::market {

struct MarketAccount;  // market/market_account.h
struct DoApiClient;    // market/json_gateway.h

// Result numbers of the calls below beside the HTTP client's (util/http.h).
inline constexpr int kMarketNoToken = -1;       // no valid access token (refresh failed)
inline constexpr int kMarketBadAnswer = -300;   // cut, non-JSON or mistyped answer

inline constexpr int kOrderPageSize = 50;
inline constexpr std::size_t kMaxProductsPerOrder = 20;
inline constexpr char kWaitingStatus[] = "WAIT_SELLER_SEND_GOODS";

// How a call reaches the platform. `apiBase` is the gateway's base URL ("http://host:port",
// port 80 when absent). `refreshToken` makes sure the account holds a valid access token and
// returns 1 when it does (refreshAccessToken with the caller's JSON gateway client); empty
// means the stored token is used as it is.
struct MarketLink {
  std::string apiBase;
  std::function<int(MarketAccount&)> refreshToken;
};
// The application's link: the configured API base URL and refreshAccessToken, whose token
// UPDATE goes through `gateway` (a copy is kept) when one is given.
MarketLink marketLink(const DoApiClient* gateway);

struct MarketProduct {
  int count = 0;
  double unitPrice = 0;
  std::string currency;  // 3 characters
  std::string name;      // 255
  std::string id;        // 30
  std::string unit;      // 15
};

struct MarketOrder {
  std::string id;       // 30
  std::string created;  // "gmtCreate", 22
  // Equal products (id, unit price, currency and name) are merged by adding their counts; at
  // most kMaxProductsPerOrder are kept, the first ones.
  std::vector<MarketProduct> products;
};

// A product's picture, one entry per product identifier.
struct ProductImage {
  std::string productId;
  std::string url;  // 255
};

// One walk over an account's waiting orders.
struct OrderWalk {
  std::vector<MarketOrder> orders;
  std::vector<ProductImage> images;
  long long totalItem = 0;  // as the first page announced it
  int requests = 0;         // pages asked for
  bool unauthorized = false;  // a 401 ended the walk early
  std::string message;        // why the walk failed
};

// Collects the orders waiting for the seller to ship, pages of 50. With both dates given
// (as the platform takes them, "MM/DD/YYYY hh:mm:ss") only orders created in that range.
// The walk ends after the page that completes totalItem, on a page without orders, after
// ceil(totalItem / 50) pages, or at a 401 answer (ending with what was collected).
// Returns the number of orders collected (in `walk`), or a negative number with
// `walk.message` set and `walk.orders`/`walk.images` left empty.
int fetchWaitingOrders(MarketAccount& account, const MarketLink& link, OrderWalk& walk,
                       std::string_view dateStart = {}, std::string_view dateEnd = {});

// The buyer's address as the order detail gives it (receiptAddress).
struct ReceiptAddress {
  std::string contactPerson;  // 62
  std::string phoneCountry;   // 15
  std::string phoneArea;      // 15
  std::string phoneNumber;    // 30
  std::string mobileNo;       // 22
  std::string zip;            // 15
  std::string country;        // 126
  std::string province;       // 62
  std::string city;           // 126
  std::string detailAddress;  // 255
  std::string address2;       // 254
  std::string address;        // 254
};

// The buyer (buyerInfo).
struct BuyerInfo {
  std::string firstName;  // 60
  std::string lastName;   // 60
  std::string email;      // 60
  std::string country;    // 60
};

struct OrderDetail {
  std::string id;       // 30
  std::string created;  // "gmtCreate", 22
  std::string memo;     // 254
  ReceiptAddress address;
  BuyerInfo buyer;
  std::string body;  // the answer as received
};

// Reads one order. Succeeds (the answer's length, above 0) only for an answer that holds the
// "receiptAddress" and "buyerInfo" objects; otherwise a negative number and `message`.
int fetchOrder(MarketAccount& account, const MarketLink& link, std::string_view orderId,
               OrderDetail& out, std::string& message);

// Outcome numbers of one shipment confirmation.
inline constexpr int kConfirmed = 1;
inline constexpr int kConfirmNoRecord = -1;     // "无待发记录"
inline constexpr int kConfirmNoAccount = -2;    // "无平台记录"
inline constexpr int kConfirmNoToken = -3;      // token refresh failed
inline constexpr int kConfirmTransport = -4;    // "网络通讯错"
inline constexpr int kConfirmBadNumber = -5;    // "单号校验不过"
inline constexpr int kConfirmRefused = -6;      // the platform's message

struct ConfirmOutcome {
  int result = 0;
  std::string message;  // UTF-8: the platform's message or the system's own text
};

// Confirms the shipment of order `orderRef` with tracking number `trackingNo` and the
// logistics service `serviceName`. `trackingWebsite` is sent only for services whose name
// begins with "Other". Success only for an answer whose "success" is true and that carries no
// "error_code".
ConfirmOutcome confirmShipment(MarketAccount& account, const MarketLink& link, std::string_view orderRef,
                               std::string_view trackingNo, std::string_view serviceName,
                               std::string_view trackingWebsite);

// Downloads the pictures whose file "<productId>.png" is not yet in `folder`, writing each as
// a PNG through a temporary file (an undecodable picture leaves no file). Product identifiers
// that are no plain file name ('/', '\\', "..", control bytes, empty) are skipped. Returns
// the number of files written.
int downloadProductImages(const std::vector<ProductImage>& images, const std::string& folder);
// True for a text usable as a file name as it is (no separators, "..", control bytes).
bool plainFileName(std::string_view name);
// Decodes a PNG or JPEG picture and encodes it as PNG; false for anything undecodable.
bool pictureToPng(std::string_view data, std::string& png);

// ---- Signing texts and bodies (what is signed and sent; exposed for checks) ----

// The date part of the order list's signing text and of its body: both empty unless both
// dates are given.
struct DateRange {
  std::string signing;
  std::string body;
};
DateRange orderListDates(std::string_view dateStart, std::string_view dateEnd);
std::string orderListSigningText(std::string_view appKey, std::string_view accessToken,
                                 const DateRange& dates, int page);
std::string orderDetailSigningText(std::string_view appKey, std::string_view accessToken,
                                   std::string_view orderId);
std::string shipmentSigningText(std::string_view appKey, std::string_view accessToken,
                                std::string_view trackingNo, std::string_view orderRef,
                                std::string_view serviceName, std::string_view trackingWebsite);
// True for a service name that takes a tracking website ("Other…").
bool serviceTakesWebsite(std::string_view serviceName);

// ---- Answer readers (pure; used by the calls above) ----

// One page of the order list. Returns the number of orders on the page (0 for an empty page)
// or kMarketBadAnswer with `message`. Orders are appended to `orders`, pictures to `images`
// (once per product identifier across calls) only on success.
struct OrderPage {
  long long totalItem = 0;
  std::vector<MarketOrder> orders;
};
int readOrderPage(std::string_view body, OrderPage& page, std::vector<ProductImage>& images,
                  std::string& message);
// The order detail answer; 1 or kMarketBadAnswer with `message`.
int readOrderDetail(std::string_view body, OrderDetail& out, std::string& message);
// The answer of a shipment confirmation.
ConfirmOutcome readShipmentAnswer(std::string_view body);

}  // namespace orvane::market
