/*
 * Fetches waiting orders and single order details from the marketplace API gateway, confirms
 * shipments there, and reads the JSON answers into order, product, address and outcome records.
 * Each call first runs the token check through the MarketLink's refresh function. It then builds a
 * signing text from the same parameters as the form body, signs it with the account's secret, and
 * posts the form through the application's shared HTTP request. The readers accept integers where
 * text is expected and cut texts on UTF-8 character boundaries. A mistyped member fails the whole
 * read with a message and leaves the caller's outputs untouched.
 */
#include "market/market_orders.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <nlohmann/json.hpp>

#include "market/json_gateway.h"
#include "market/market_account.h"
#include "market/market_auth.h"
#include "util/http_shared.h"
#include "util/numbers.h"

namespace orvane::market {

namespace {

using Json = nlohmann::json;

// The first `maxChars` characters of a UTF-8 text (a character is a lead byte with its
// continuation bytes), so a cut never splits one.
std::string cutChars(std::string_view text, std::size_t maxChars) {
  std::size_t chars = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // A byte whose top two bits are not 10 starts a character, and the cut falls at the start of
    // character maxChars + 1, so the continuation bytes of the last kept character stay. For "aé"
    // (61 C3 A9) and maxChars 1 the loop stops at i = 1 and returns "a"; with maxChars 2 it runs
    // to the end and keeps all three bytes.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == maxChars) break;
      ++chars;
    }
    ++i;
  }
  return std::string(text.substr(0, i));
}

// A member read as text: absent or null is empty; a string is cut to `maxChars`; an integer
// becomes its decimal text (order and product identifiers come as either). Anything else is
// a mistyped answer: false.
bool readText(const Json& object, const char* key, std::size_t maxChars, std::string& out) {
  out.clear();
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (it->is_string()) {
    out = cutChars(it->get_ref<const std::string&>(), maxChars);
    return true;
  }
  // In nlohmann::json an unsigned value also counts as an integer, so unsigned is tested first;
  // values above INT64_MAX then keep their digits instead of going through a signed read.
  if (it->is_number_unsigned()) {
    out = cutChars(std::to_string(it->get<std::uint64_t>()), maxChars);
    return true;
  }
  if (it->is_number_integer()) {
    out = cutChars(std::to_string(it->get<std::int64_t>()), maxChars);
    return true;
  }
  // Floating-point numbers, booleans, arrays and objects land here.
  return false;
}

// A member read as a number: absent or null is 0; numbers as they are; a text by its leading
// decimal (locale-free). Anything else: false.
bool readNumber(const Json& object, const char* key, double& out) {
  out = 0;
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  // is_number includes floating-point values, so 12.5 is read as 12.5.
  if (it->is_number()) {
    out = it->get<double>();
    return true;
  }
  if (it->is_string()) {
    // A text with no leading decimal reads as 0 rather than failing.
    out = util::leadingDecimal(it->get_ref<const std::string&>()).value_or(0);
    return true;
  }
  // A money object carries its value as "amount".
  if (it->is_object()) return readNumber(*it, "amount", out);
  return false;
}

// Truncates toward zero (3.7 becomes 3). Magnitudes of 9.0e15 or more, near where doubles stop
// holding every integer, read as 0.
bool readCount(const Json& object, const char* key, long long& out) {
  double value = 0;
  if (!readNumber(object, key, value)) return false;
  out = value >= 9.0e15 ? 0 : value <= -9.0e15 ? 0 : static_cast<long long>(value);
  return true;
}

bool parseObject(std::string_view body, Json& out, std::string& message) {
  // With exceptions off, a parse failure yields a discarded value instead of throwing.
  out = Json::parse(body.begin(), body.end(), nullptr, false);
  if (out.is_discarded()) {
    message = "answer is not JSON";
    return false;
  }
  if (!out.is_object()) {
    message = "answer is not a JSON object";
    return false;
  }
  return true;
}

// Unit and image are not compared, so two lines that differ only in those merge into one.
bool sameProduct(const MarketProduct& a, const MarketProduct& b) {
  return a.id == b.id && a.unitPrice == b.unitPrice && a.currency == b.currency && a.name == b.name;
}

// One order of a page; false with `message` for a mistyped order.
bool readOrder(const Json& item, MarketOrder& order, std::vector<ProductImage>& images, std::string& message) {
  // Identifier and creation time are cut to 30 and 22 characters; either may be empty here, and
  // readOrderPage drops orders without an identifier.
  if (!readText(item, "orderId", 30, order.id) || !readText(item, "gmtCreate", 22, order.created)) {
    message = "mistyped order";
    return false;
  }
  // An order without products is still an order to ship.
  const auto listIt = item.find("productList");
  if (listIt == item.end() || listIt->is_null()) return true;
  if (!listIt->is_array()) {
    message = "productList is not a list";
    return false;
  }
  for (const Json& p : *listIt) {
    if (!p.is_object()) {
      message = "mistyped product";
      return false;
    }
    MarketProduct product;
    long long count = 0;
    std::string image;
    // The first mistyped member stops the chain and fails the whole page, not just this product.
    if (!readCount(p, "productCount", count) || !readNumber(p, "productUnitPrice", product.unitPrice) ||
        !readText(p, "productUnitPriceCur", 3, product.currency) || !readText(p, "productId", 30, product.id) ||
        !readText(p, "productUnit", 15, product.unit) || !readText(p, "productName", 255, product.name) ||
        !readText(p, "productImgUrl", 255, image)) {
      message = "mistyped product";
      return false;
    }
    // Products with no positive count or no name are skipped without an error.
    if (count <= 0 || product.name.empty()) continue;
    product.count = static_cast<int>(std::min<long long>(count, INT32_MAX));
    auto same = std::find_if(order.products.begin(), order.products.end(),
                             [&](const MarketProduct& q) { return sameProduct(q, product); });
    if (same != order.products.end()) {
      // Duplicates are merged before the size cap below, so a full order still adds to the counts
      // of products it already holds.
      same->count = static_cast<int>(std::min<long long>(static_cast<long long>(same->count) + product.count, INT32_MAX));
      continue;
    }
    // Products past kMaxProductsPerOrder are dropped; their images are not recorded either.
    if (order.products.size() >= kMaxProductsPerOrder) continue;
    // Only the first image seen for a product id is kept, across all orders sharing `images`, and
    // only when its URL is longer than 10 bytes.
    if (image.size() > 10 && std::none_of(images.begin(), images.end(), [&](const ProductImage& i) {
          return i.productId == product.id;
        }))
      images.push_back({product.id, image});
    order.products.push_back(std::move(product));
  }
  return true;
}

// The object of a detail answer that holds the order: the answer itself, or its "result" or
// "target" member.
const Json* orderObject(const Json& root) {
  // The answer's own level is tried before "result", then "target"; the first holding
  // receiptAddress wins.
  if (root.contains("receiptAddress")) return &root;
  for (const char* key : {"result", "target"}) {
    const auto it = root.find(key);
    if (it != root.end() && it->is_object() && it->contains("receiptAddress")) return &*it;
  }
  return nullptr;
}

// Compares ASCII case-insensitively; casting to unsigned char keeps tolower defined for bytes
// above 127.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// One signed form POST to the API gateway. Returns the HTTP client's result; `status` and
// `body` receive the answer.
// A page of fifty orders with their products runs far beyond what the token calls receive,
// hence the application's large request buffer rather than marketPost's.
int postApi(const MarketLink& link, std::string_view path, std::string_view form, int& status, std::string& body) {
  // Cleared first so a failed call never leaves an earlier answer behind.
  status = 0;
  body.clear();
  BaseUrl base;
  // An unusable apiBase fails before any connection is tried.
  if (!splitBaseUrl(link.apiBase, base)) return util::kHttpNoPath;
  util::SharedHttpRequest http;
  if (!http.setup()) return util::kHttpNoMemory;
  util::HttpRequest& request = http.prepare(base.host, base.port, path, form, base.tls);
  request.sendTimeoutMs = 30000;
  request.receiveTimeoutMs = 30000;
  request.connectTimeoutS = 20;
  // Besides the per-step timeouts, the whole exchange is cut off after 120 seconds.
  request.deadlineMs = 120000;
  const int n = http.execute();
  status = request.status;
  // The body is copied only on a non-negative result.
  if (n >= 0) body = std::string(http.body());
  return n;
}

// The token check every call starts with: 1 when the account may call.
int ensureToken(MarketAccount& account, const MarketLink& link) {
  // With no refresh function, only a non-empty access token is required; its expiry is not
  // checked.
  account.changed = false;
  if (!link.refreshToken) return account.accessToken().empty() ? kMarketNoToken : 1;
  // Any refresh result other than 1, including other positive values, is reported as
  // kMarketNoToken.
  return link.refreshToken(account) == 1 ? 1 : kMarketNoToken;
}

std::string transportMessage(int result, int status) {
  return "Ret:" + std::to_string(result) + ",State:" + std::to_string(status);
}

}  // namespace

// The API base is read once here, so a later setMarketEndpoints does not affect an existing link.
MarketLink marketLink(const DoApiClient* gateway) {
  MarketLink link;
  link.apiBase = marketEndpoints().api;
  if (gateway) {
    // The init-capture copies the gateway into the function, so the link does not refer to the
    // caller's object.
    link.refreshToken = [client = *gateway](MarketAccount& account) { return refreshAccessToken(account, &client); };
  } else {
    link.refreshToken = [](MarketAccount& account) { return refreshAccessToken(account, nullptr); };
  }
  return link;
}

// ---- Calls -----------------------------------------------------------------------------------

DateRange orderListDates(std::string_view dateStart, std::string_view dateEnd) {
  DateRange dates;
  // A date filter needs both ends; with either missing, both texts stay empty and the list is not
  // filtered by date.
  if (dateStart.empty() || dateEnd.empty()) return dates;
  // The signing text writes each name with its raw value; the body carries the same values
  // form-encoded.
  dates.signing = "createDateEnd" + std::string(dateEnd) + "createDateStart" + std::string(dateStart);
  dates.body = "&createDateEnd=" + formEncode(dateEnd) + "&createDateStart=" + formEncode(dateStart);
  return dates;
}

int fetchWaitingOrders(MarketAccount& account, const MarketLink& link, OrderWalk& walk, std::string_view dateStart,
                       std::string_view dateEnd) {
  // Reset first so counts and messages from an earlier walk cannot leak into this one.
  walk = OrderWalk{};
  if (ensureToken(account, link) != 1) {
    walk.message = "no valid access token";
    return kMarketNoToken;
  }
  const DateRange dates = orderListDates(dateStart, dateEnd);
  const std::string path = "/openapi/param2/1/aliexpress.open/api.findOrderListSimpleQuery/" + account.appKey();
  std::vector<MarketOrder> orders;
  std::vector<ProductImage> images;
  // Starts at 1 so the first page is always asked for; it is then set from that page's total.
  long long lastPage = 1;
  for (int page = 1; page <= lastPage; ++page) {
    const std::string signature =
        signRequest(orderListSigningText(account.appKey(), account.accessToken(), dates, page), account.appSecret());
    std::string form = "page=" + std::to_string(page) + "&pageSize=" + std::to_string(kOrderPageSize) + dates.body +
                       "&orderStatus=" + kWaitingStatus + "&access_token=" + formEncode(account.accessToken()) +
                       "&_aop_signature=" + signature;
    int status = 0;
    std::string body;
    const int n = postApi(link, path, form, status, body);
    ++walk.requests;
    // A 401 ends the walk without an error result: orders from earlier pages are kept and returned
    // with unauthorized set, so callers must test that flag as well as the count.
    if (status == 401) {
      walk.unauthorized = true;
      break;
    }
    // A transport success with a status other than 200 is reported as kMarketBadAnswer, with a
    // message such as "Ret:-3,State:500".
    if (n < 0 || status != 200) {
      walk.message = transportMessage(n < 0 ? n : kMarketBadAnswer, status);
      return n < 0 ? n : kMarketBadAnswer;
    }
    OrderPage read;
    std::string message;
    if (readOrderPage(body, read, images, message) < 0) {
      walk.message = message;
      return kMarketBadAnswer;
    }
    if (page == 1) {
      walk.totalItem = read.totalItem;
      // A walk never asks for more pages than the first answer announced.
      lastPage = (read.totalItem + kOrderPageSize - 1) / kOrderPageSize;
    }
    if (read.totalItem < 1 || read.orders.empty()) break;
    for (MarketOrder& order : read.orders) orders.push_back(std::move(order));
    // Stops once the announced total is collected. Orders dropped for an empty identifier can keep
    // the count below it, and lastPage still ends the walk.
    if (static_cast<long long>(orders.size()) >= read.totalItem) break;
  }
  walk.orders = std::move(orders);
  walk.images = std::move(images);
  // The number of orders collected, 0 included; failures return negative values before this point.
  return static_cast<int>(walk.orders.size());
}

int fetchOrder(MarketAccount& account, const MarketLink& link, std::string_view orderId, OrderDetail& out,
               std::string& message) {
  if (ensureToken(account, link) != 1) {
    message = "no valid access token";
    return kMarketNoToken;
  }
  const std::string signature =
      signRequest(orderDetailSigningText(account.appKey(), account.accessToken(), orderId), account.appSecret());
  const std::string form = "orderId=" + formEncode(orderId) + "&access_token=" + formEncode(account.accessToken()) +
                           "&_aop_signature=" + signature;
  int status = 0;
  std::string body;
  const int n = postApi(link, "/openapi/param2/1/aliexpress.open/api.findOrderById/" + account.appKey(), form,
                        status, body);
  if (n < 0 || status != 200) {
    message = transportMessage(n < 0 ? n : kMarketBadAnswer, status);
    return n < 0 ? n : kMarketBadAnswer;
  }
  if (readOrderDetail(body, out, message) < 0) return kMarketBadAnswer;
  // Success is always positive: the body length.
  return n > 0 ? n : 1;
}

ConfirmOutcome confirmShipment(MarketAccount& account, const MarketLink& link, std::string_view orderRef,
                               std::string_view trackingNo, std::string_view serviceName,
                               std::string_view trackingWebsite) {
  if (ensureToken(account, link) != 1) return {kConfirmNoToken, "no valid access token"};
  // The same test is applied in shipmentSigningText, so the form and the signature agree on
  // whether trackingWebsite is sent.
  const bool website = !trackingWebsite.empty() && serviceTakesWebsite(serviceName);
  const std::string signature =
      signRequest(shipmentSigningText(account.appKey(), account.accessToken(), trackingNo, orderRef, serviceName,
                                      website ? trackingWebsite : std::string_view{}),
                  account.appSecret());
  std::string form = "logisticsNo=" + formEncode(trackingNo) + "&outRef=" + formEncode(orderRef) +
                     "&sendType=all&serviceName=" + formEncode(serviceName);
  if (website) form += "&trackingWebsite=" + formEncode(trackingWebsite);
  form += "&access_token=" + formEncode(account.accessToken()) + "&_aop_signature=" + signature;
  int status = 0;
  std::string body;
  const int n = postApi(link, "/openapi/param2/1/aliexpress.open/api.sellerShipment/" + account.appKey(), form,
                        status, body);
  // A failed or empty transfer is a transport outcome. Any answer with a body is judged by its
  // content, whatever its HTTP status.
  if (n <= 0) return {kConfirmTransport, "网络通讯错"};
  return readShipmentAnswer(body);
}

// ---- Readers ---------------------------------------------------------------------------------

int readOrderPage(std::string_view body, OrderPage& page, std::vector<ProductImage>& images, std::string& message) {
  Json root;
  if (!parseObject(body, root, message)) return kMarketBadAnswer;
  OrderPage read;
  if (!readCount(root, "totalItem", read.totalItem)) {
    message = "totalItem is not a number";
    return kMarketBadAnswer;
  }
  // Works on a copy so `images` changes only when the whole page reads. Each order gets its own
  // copy, adopted only when the order is kept, so an order dropped for an empty id adds no images.
  std::vector<ProductImage> found = images;
  const auto list = root.find("orderList");
  // With a total below 1, orderList is not read at all, even when present.
  if (read.totalItem >= 1 && list != root.end() && !list->is_null()) {
    if (!list->is_array()) {
      message = "orderList is not a list";
      return kMarketBadAnswer;
    }
    for (const Json& item : *list) {
      if (!item.is_object()) {
        message = "mistyped order";
        return kMarketBadAnswer;
      }
      MarketOrder order;
      std::vector<ProductImage> withOrder = found;
      if (!readOrder(item, order, withOrder, message)) return kMarketBadAnswer;
      // An order the platform sent without its identifier cannot be made into a consignment
      // or confirmed; the orders after it still can.
      if (order.id.empty()) continue;
      found = std::move(withOrder);
      read.orders.push_back(std::move(order));
    }
  }
  page = std::move(read);
  images = std::move(found);
  return static_cast<int>(page.orders.size());
}

int readOrderDetail(std::string_view body, OrderDetail& out, std::string& message) {
  Json root;
  if (!parseObject(body, root, message)) return kMarketBadAnswer;
  const Json* order = orderObject(root);
  if (!order) {
    message = "answer holds no receiptAddress";
    return kMarketBadAnswer;
  }
  const auto address = order->find("receiptAddress");
  const auto buyer = order->find("buyerInfo");
  // receiptAddress is known to exist here, since orderObject only returns objects that contain it.
  if (!address->is_object() || buyer == order->end() || !buyer->is_object()) {
    message = "answer holds no receiptAddress and buyerInfo objects";
    return kMarketBadAnswer;
  }
  OrderDetail read;
  ReceiptAddress& a = read.address;
  BuyerInfo& b = read.buyer;
  std::string orderId;
  const bool ok = readText(*order, "id", 30, read.id) && readText(*order, "orderId", 30, orderId) &&
                  readText(*order, "gmtCreate", 22, read.created) && readText(*order, "memo", 254, read.memo) &&
                  readText(*address, "contactPerson", 62, a.contactPerson) &&
                  readText(*address, "phoneCountry", 15, a.phoneCountry) &&
                  readText(*address, "phoneArea", 15, a.phoneArea) &&
                  readText(*address, "phoneNumber", 30, a.phoneNumber) &&
                  readText(*address, "mobileNo", 22, a.mobileNo) && readText(*address, "zip", 15, a.zip) &&
                  readText(*address, "country", 126, a.country) && readText(*address, "province", 62, a.province) &&
                  readText(*address, "city", 126, a.city) &&
                  readText(*address, "detailAddress", 255, a.detailAddress) &&
                  readText(*address, "address2", 254, a.address2) && readText(*address, "address", 254, a.address) &&
                  readText(*buyer, "firstName", 60, b.firstName) && readText(*buyer, "lastName", 60, b.lastName) &&
                  readText(*buyer, "email", 60, b.email) && readText(*buyer, "country", 60, b.country);
  if (!ok) {
    message = "mistyped order detail";
    return kMarketBadAnswer;
  }
  // Some answers name the order only in "orderId"; it fills in when "id" is empty.
  if (read.id.empty()) read.id = orderId;
  // The raw answer is kept with the detail.
  read.body = std::string(body);
  out = std::move(read);
  return 1;
}

ConfirmOutcome readShipmentAnswer(std::string_view body) {
  Json root = Json::parse(body.begin(), body.end(), nullptr, false);
  // A cut or unreadable answer says nothing about the shipment: the record stays queued.
  if (root.is_discarded() || !root.is_object()) return {kConfirmTransport, "网络通讯错"};
  std::string code;
  std::string text;
  const auto codeIt = root.find("error_code");
  const bool hasCode = codeIt != root.end() && !codeIt->is_null();
  // An error_code of any other type becomes "?", so it still counts as present and blocks success.
  if (hasCode && !readText(root, "error_code", 254, code)) code = "?";
  const auto success = root.find("success");
  // A boolean true or a string equal to "true" in any case counts: "TRUE" passes, "trueish" fails
  // the length test.
  const bool succeeded = success != root.end() &&
                         (success->is_boolean() ? success->get<bool>()
                                                : success->is_string() && startsWithNoCase(success->get_ref<const std::string&>(), "true") &&
                                                      success->get_ref<const std::string&>().size() == 4);
  // An error_code alongside success does not count as confirmed.
  if (succeeded && !hasCode) return {kConfirmed, {}};
  // Codes containing either fragment get their own outcome instead of a plain refusal.
  if (code.find("15-2001") != std::string::npos || code.find("15-1002") != std::string::npos)
    return {kConfirmBadNumber, "单号校验不过"};
  if (!readText(root, "error_message", 254, text)) text.clear();
  static constexpr std::string_view kPrefix = "error in validate: ";
  // Removes only the first occurrence of the prefix, wherever it stands in the text.
  if (const std::size_t at = text.find(kPrefix); at != std::string::npos) text.erase(at, kPrefix.size());
  // The shown reason falls back to the error code, then to the first 254 characters of the raw
  // answer.
  if (text.empty()) text = code;
  if (text.empty()) text = cutChars(body, 254);
  return {kConfirmRefused, text};
}

// ---- Signing texts ---------------------------------------------------------------------------

std::string orderListSigningText(std::string_view appKey, std::string_view accessToken, const DateRange& dates,
                                 int page) {
  // The API path after "/openapi/", followed by the parameter names and raw values, in name order
  // and with no separators.
  std::string text = "param2/1/aliexpress.open/api.findOrderListSimpleQuery/";
  text += appKey;
  text += "access_token";
  text += accessToken;
  text += dates.signing;
  text += "orderStatus";
  text += kWaitingStatus;
  text += "page";
  util::appendInteger(text, page);
  text += "pageSize";
  util::appendInteger(text, kOrderPageSize);
  return text;
}

std::string orderDetailSigningText(std::string_view appKey, std::string_view accessToken, std::string_view orderId) {
  std::string text = "param2/1/aliexpress.open/api.findOrderById/";
  text += appKey;
  text += "access_token";
  text += accessToken;
  text += "orderId";
  text += orderId;
  return text;
}

// Case-sensitive prefix test: "other" does not match.
bool serviceTakesWebsite(std::string_view serviceName) { return serviceName.starts_with("Other"); }

std::string shipmentSigningText(std::string_view appKey, std::string_view accessToken, std::string_view trackingNo,
                                std::string_view orderRef, std::string_view serviceName,
                                std::string_view trackingWebsite) {
  std::string text = "param2/1/aliexpress.open/api.sellerShipment/";
  text += appKey;
  text += "access_token";
  text += accessToken;
  text += "logisticsNo";
  text += trackingNo;
  text += "outRef";
  text += orderRef;
  // The fixed "sendType" name and its value "all" run straight into the next name, "serviceName".
  text += "sendTypeallserviceName";
  text += serviceName;
  if (!trackingWebsite.empty() && serviceTakesWebsite(serviceName)) {
    text += "trackingWebsite";
    text += trackingWebsite;
  }
  return text;
}

}  // namespace orvane::market
