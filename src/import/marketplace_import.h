#pragma once
// Consignments from marketplace orders, two ways: the order export workbook the marketplace's
// seller back office writes (the import format "速卖通文件"), and the orders fetched for bound
// marketplace accounts. Both start every consignment from the import template and store
// through the same second pass as the file imports (import_pass.h): numbers are drawn and the
// consignments stored in batches, whole, under the table lock per batch.
//
// The export workbook is a sequence of order blocks. A block starts at a row whose column A
// reads "订单编号"; its rows below hold the receiver, the shipping service and the first
// product, further product rows follow. A block ends where the next one starts, so a block
// with rows missing never reads the next order's cells as its own. An order whose cells break
// a rule is refused with a message counted by order ("第 % 4d 票，...") or by worksheet row
// (length failures); the orders before and after it are imported.
//
// Nothing throws; results carry the texts the window shows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/importer.h"

namespace orvane::import {

// The display name of the marketplace export among the import formats.
inline constexpr std::u16string_view kMarketplaceFormatName = u"速卖通文件";
inline constexpr std::u16string_view kMarketplaceHeaderText = u"订单编号";
inline constexpr std::u16string_view kNotMarketplaceExportText =
    u"没有在文件读取到#速卖通#格式数据\r\n单元格A2开始“订单编号”";

// Imports the order export workbook at `path` (.xls or .xlsx, read with the native readers).
// Refused orders are reported in result.messages (file order) and counted in result.refused;
// the end message is the window's. A workbook that is not an export stops before anything is
// stored.
ImportResult importMarketplaceExport(const std::string& path, const ImportTemplate& base, const ImportOptions& options,
                                     ImportServices& services, const ImportControl& control);

// ---- orders fetched from the marketplace ---------------------------------------------------

// One product of a waiting order, as the order list gives it (texts UTF-8).
struct MarketOrderProduct {
  std::int32_t count = 0;
  double unitPrice = 0;
  std::string currency;   // 3 letters
  std::string name;
  std::string productId;
  std::string unit;
};

// One waiting order of the order list.
struct MarketOrderSummary {
  std::string orderId;
  std::string gmtCreate;
  std::vector<MarketOrderProduct> products;
};

// A bound account whose orders are imported.
struct MarketImportAccount {
  std::int32_t id = 0;    // the account's identifier: XACCOUNT of its consignments
  std::string platform;   // UTF-8; only "速卖通" accounts are fetched
  std::string login;      // UTF-8, for messages
};

// Where the orders come from: the marketplace client for the real thing.
class MarketOrderSource {
 public:
  virtual ~MarketOrderSource() = default;
  // The orders waiting for shipment created in the range (marketplace times "MM/DD/YYYY
  // hh:mm:ss", both empty for no range); nullopt when the list could not be fetched.
  virtual std::optional<std::vector<MarketOrderSummary>> waitingOrders(const MarketImportAccount& account,
                                                                       const std::string& start,
                                                                       const std::string& end) = 0;
  // The full order's answer text (JSON); empty when it could not be fetched.
  virtual std::string orderDetail(const MarketImportAccount& account, const std::string& orderId) = 0;
  // After an account's orders: the product pictures of the orders fetched.
  virtual void downloadProductImages(const MarketImportAccount& account) { (void)account; }
};

struct MarketImportRequest {
  std::vector<MarketImportAccount> accounts;
  std::string start;  // "YYYY-MM-DD hh:mm:ss" or empty
  std::string end;    // the same; empty with a start: now
  // "电商订单号=" other than 0: the order identifier becomes the reference number and the
  // consignment gets a waybill number of its kind; else the order identifier is the number.
  bool orderToReference = false;
};

struct MarketImportResult {
  int imported = 0;                       // consignments made
  std::vector<std::u16string> messages;   // orders skipped for a reason worth telling, accounts failed
  std::u16string endMessage;              // "共下载订单 %u 个!"
  std::vector<std::int32_t> storedIds;
  bool cancelled = false;
};

// "YYYY-MM-DD hh:mm:ss" (or "YYYY-MM-DD") as the marketplace takes times: "MM/DD/YYYY hh:mm:ss".
// Empty for a text that is not such a time.
std::string marketplaceTime(std::string_view text);

// The receiver's telephone from the parts of an order's address: empty without a number;
// leading zeros (and a '+') go from the country and area codes; "00" + country + " " (+ area +
// " "), or "0" + area + " " with only an area, then the number.
std::string marketplacePhone(std::string_view number, std::string_view area, std::string_view country);

// Consignments from the waiting orders of the accounts (only while logged in: the caller
// checks). `now` gives "YYYY-MM-DD hh:mm:ss" for a range without an end.
MarketImportResult importMarketplaceOrders(const MarketImportRequest& request, MarketOrderSource& source,
                                           const ImportTemplate& base, const ImportOptions& options,
                                           ImportServices& services, const ImportControl& control);

}  // namespace orvane::import
