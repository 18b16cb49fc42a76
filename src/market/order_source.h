#pragma once
// The marketplace client as the order import's source: the waiting orders, single orders and
// product pictures of the bound accounts the import is given. Accounts are found by iID among
// those listed from the company server; the last walk's pictures are downloaded after each
// account, into the pictures folder (DATA_PIC/Ali of the home).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "import/marketplace_import.h"
#include "market/market_account.h"
#include "market/market_orders.h"

namespace orvane::market {

class MarketplaceOrderSource final : public import::MarketOrderSource {
 public:
  // `accounts` must outlive the source; calls refresh their tokens in place.
  MarketplaceOrderSource(std::vector<MarketAccount>& accounts, MarketLink link, std::string pictureFolder);

  std::optional<std::vector<import::MarketOrderSummary>> waitingOrders(const import::MarketImportAccount& account,
                                                                       const std::string& start,
                                                                       const std::string& end) override;
  std::string orderDetail(const import::MarketImportAccount& account, const std::string& orderId) override;
  void downloadProductImages(const import::MarketImportAccount& account) override;

  // Why the last call failed (UTF-8 or GBK as the client gave it), for the caller's message.
  const std::string& lastMessage() const { return message_; }

 private:
  MarketAccount* find(std::int32_t iID);

  std::vector<MarketAccount>& accounts_;
  MarketLink link_;
  std::string pictureFolder_;
  std::vector<ProductImage> images_;  // of the last walk
  std::string message_;
};

// The accounts as the import names them: iID, the marketplace's name and the login (UTF-8).
std::vector<import::MarketImportAccount> importAccounts(const std::vector<MarketAccount>& accounts);

}  // namespace orvane::market
