/*
 * Adapts the marketplace client to the order import's source interface. The import names an
 * account by id, and each call looks up the matching entry in the caller's account vector;
 * waitingOrders walks that account's orders into import summaries and keeps the walk's product
 * pictures. downloadProductImages then fetches and drops those pictures, so it belongs after
 * waitingOrders for the same account.
 */
#include "market/order_source.h"

#include <utility>

#include "util/encoding.h"
#include "util/utf.h"

namespace orvane::market {

// Only a reference to the vector is kept, so the fetches below change the caller's accounts in
// place.
MarketplaceOrderSource::MarketplaceOrderSource(std::vector<MarketAccount>& accounts, MarketLink link,
                                               std::string pictureFolder)
    : accounts_(accounts), link_(std::move(link)), pictureFolder_(std::move(pictureFolder)) {}

// A linear search by iID. The pointer lives inside the caller's vector and is valid only while
// that vector is not resized.
MarketAccount* MarketplaceOrderSource::find(std::int32_t iID) {
  for (MarketAccount& a : accounts_)
    if (a.iID == iID) return &a;
  return nullptr;
}

std::optional<std::vector<import::MarketOrderSummary>> MarketplaceOrderSource::waitingOrders(
    const import::MarketImportAccount& account, const std::string& start, const std::string& end) {
  // Cleared first, so a failed walk leaves no pictures from an earlier account behind.
  images_.clear();
  MarketAccount* a = find(account.id);
  if (a == nullptr) {
    message_ = "no marketplace account " + std::to_string(account.id);
    return std::nullopt;
  }
  OrderWalk walk;
  if (fetchWaitingOrders(*a, link_, walk, start, end) < 0) {
    message_ = walk.message;
    return std::nullopt;
  }
  std::vector<import::MarketOrderSummary> orders;
  orders.reserve(walk.orders.size());
  for (const MarketOrder& o : walk.orders) {
    import::MarketOrderSummary s;
    s.orderId = o.id;
    s.gmtCreate = o.created;
    for (const MarketProduct& p : o.products)
      s.products.push_back(import::MarketOrderProduct{p.count, p.unitPrice, p.currency, p.name, p.id, p.unit});
    orders.push_back(std::move(s));
  }
  // Kept for downloadProductImages; a later waitingOrders call clears them.
  images_ = std::move(walk.images);
  return orders;
}

std::string MarketplaceOrderSource::orderDetail(const import::MarketImportAccount& account,
                                                const std::string& orderId) {
  MarketAccount* a = find(account.id);
  if (a == nullptr) return {};
  OrderDetail detail;
  // Zero or a negative result gives an empty detail; fetchOrder writes its reason into message_.
  if (fetchOrder(*a, link_, orderId, detail, message_) <= 0) return {};
  return detail.body;
}

void MarketplaceOrderSource::downloadProductImages(const import::MarketImportAccount& account) {
  (void)account;
  // With no pictures folder the pictures are dropped without any download.
  if (!pictureFolder_.empty() && !images_.empty()) market::downloadProductImages(images_, pictureFolder_);
  images_.clear();
}

std::vector<import::MarketImportAccount> importAccounts(const std::vector<MarketAccount>& accounts) {
  std::vector<import::MarketImportAccount> out;
  for (const MarketAccount& a : accounts)
    out.push_back({a.iID, util::utf16ToUtf8(util::gbkToUtf16(a.kind())), util::utf16ToUtf8(util::gbkToUtf16(a.login()))});
  return out;
}

}  // namespace orvane::market
