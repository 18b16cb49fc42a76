// Consignments from the marketplace's waiting orders: the order details into receiver, address
// and goods fields, the skips, and both numbering settings. The order source is a stand-in
// that answers as the marketplace does.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "import/import_fixture.h"
#include "import/marketplace_import.h"

namespace orvane::import::test {
namespace {

using store::getText;

// Answers the three source calls from fields the tests set. waitingOrders records each request as
// login|start|end and returns the orders, or nullopt while failList is set. orderDetail returns
// the stored JSON text, or empty text for an unknown id. downloadProductImages records the login.
class ScriptedOrders : public MarketOrderSource {
 public:
  std::optional<std::vector<MarketOrderSummary>> waitingOrders(const MarketImportAccount& account,
                                                               const std::string& start,
                                                               const std::string& end) override {
    asked.push_back(account.login + "|" + start + "|" + end);
    if (failList) return std::nullopt;
    return orders;
  }
  std::string orderDetail(const MarketImportAccount&, const std::string& orderId) override {
    const auto it = details.find(orderId);
    return it == details.end() ? std::string() : it->second;
  }
  void downloadProductImages(const MarketImportAccount& account) override { pictures.push_back(account.login); }

  std::vector<MarketOrderSummary> orders;
  std::map<std::string, std::string> details;
  bool failList = false;
  std::vector<std::string> asked;
  std::vector<std::string> pictures;
};

// Splices the address and buyer members in raw, with a fixed gmtCreate and the memo unescaped, so
// callers pass members already written as JSON.
std::string detail(const std::string& address, const std::string& buyer, const std::string& memo = "") {
  return R"({"result":{"gmtCreate":"20240305120000","memo":")" + memo + R"(","receiptAddress":{)" + address +
         R"(},"buyerInfo":{)" + buyer + "}}}";
}

// Positional initialization, so the values must follow MarketOrderProduct's declaration order;
// currency is always USD and the unit piece.
MarketOrderProduct product(const char* id, int count, double price, const char* name) {
  return {count, price, "USD", name, id, "piece"};
}

class MarketOrders : public ImportHome {
 protected:
  MarketImportResult run(MarketImportRequest request) {
    ImportServices s = services();
    return importMarketplaceOrders(request, source, base, {}, s, {});
  }
  // Two accounts, of which only the one named for the marketplace is fetched; orderToReference
  // chooses between the two numbering settings.
  static MarketImportRequest request(bool toReference) {
    MarketImportRequest q;
    q.accounts = {{7, "速卖通", "seller7"}, {8, "其他平台", "other8"}};
    q.start = "2024-03-04 09:00:00";
    q.orderToReference = toReference;
    return q;
  }
  ScriptedOrders source;
};

TEST_F(MarketOrders, OrdersBecomeConsignments) {
  // 250 bytes, so the detail address alone fills RADDR and address2 and address move to RUNIT and
  // BY5.
  const std::string street(250, 'S');
  source.orders = {
      {"3000000000000001", "2024-03-05 12:00:00",
       {product("P1", 2, 5.5, "Silk scarf"), product("P2", 1, 8, "Silk tie"), product("P3", 3, 0.99, "Gift box")}},
      {"3000000000000002", "2024-03-05 13:00:00", {product("P1", 1, 5.5, "Silk scarf")}},
      {"3000000000000003", "2024-03-05 14:00:00", {product("P1", 1, 5.5, "Silk scarf")}},
      {"3000000000000004", "2024-03-05 15:00:00", {product("P1", 1, 5.5, "Silk scarf")}},
  };
  source.details["3000000000000001"] = detail(
      R"("contactPerson":"John Smith","phoneCountry":"086","phoneArea":"0571","phoneNumber":"8888",)"
      R"("mobileNo":"13800000000","zip":"94105","province":"California","city":"San Francisco","country":"US",)"
      R"("detailAddress":")" + street + R"(","address2":"Building 7","address":"Apt 5")",
      R"("firstName":"John","lastName":"Smith","email":"j@example.com","country":"US")", "Leave at door");
  source.details["3000000000000002"] = detail(
      R"("contactPerson":"Ann","phoneNumber":"5550100","country":"Japan","detailAddress":"1-1 Ginza",)"
      R"("address2":"Floor 3","address":"Chuo")",
      R"("firstName":"Ann")");
  source.details["3000000000000003"] = R"({"result":{"buyerInfo":{}}})";  // no receipt address
  source.details["3000000000000004"] = "{not json";

  // Of four orders only two are imported: the third has no receipt address and the fourth's detail
  // does not parse.
  const MarketImportResult r = run(request(false));
  EXPECT_EQ(r.imported, 2);
  EXPECT_EQ(u8(r.endMessage), "共下载订单 2 个!");
  ASSERT_EQ(source.asked.size(), 1u) << "only the marketplace's accounts are fetched";
  EXPECT_EQ(source.asked[0], "seller7|03/04/2024 09:00:00|03/05/2017 10:00:00");
  // Product images are requested once for each fetched account.
  EXPECT_EQ(source.pictures, (std::vector<std::string>{"seller7"}));

  const auto records = stored();
  ASSERT_EQ(records.size(), 2u);
  const store::ShipmentRecord& a = records[0];
  // Without orderToReference, the order id becomes the waybill number NUM as well as XORDER.
  EXPECT_EQ(getText(a.NUM), "3000000000000001");
  EXPECT_EQ(getText(a.XORDER), "3000000000000001");
  EXPECT_EQ(a.XACCOUNT, 7);
  EXPECT_EQ(getText(a.XORDERTIME), "2024-03-05 12:00:00");
  // Country 086 becomes 0086, and area 0571 loses its leading zero when a country is present,
  // giving "0086 571 8888".
  EXPECT_EQ(getText(a.RPHONE), "0086 571 8888");
  EXPECT_EQ(getText(a.RSMS), "13800000000");
  EXPECT_EQ(getText(a.RNAME), "John Smith");
  // The address lines that do not fit go to RUNIT and BY5.
  EXPECT_EQ(getText(a.RADDR), street);
  EXPECT_EQ(getText(a.RUNIT), "Building 7");
  EXPECT_EQ(getText(a.BY5), "Apt 5");
  EXPECT_EQ(getText(a.DES), g("美国"));
  EXPECT_NE(getText(a.RCOUNTRY), "US") << "a country code becomes the country's name";
  // MEMO joins the order memo, the buyer's name and the email with commas; the second order's
  // empty memo leaves ",Ann".
  EXPECT_EQ(getText(a.MEMO), "Leave at door,John Smith,j@example.com");
  // MARK gives the product count when there are several; the first product fills GOODS, GCODEB,
  // QUANTITY and GPRICE (5.5 → 550).
  EXPECT_EQ(getText(a.MARK), g("多物品:3"));
  EXPECT_EQ(getText(a.GOODS), "Silk scarf");
  EXPECT_EQ(getText(a.GCODEB), "P1");
  EXPECT_EQ(getText(a.MONEY), "USD");
  EXPECT_EQ(a.QUANTITY, 2);
  EXPECT_EQ(a.GPRICE, 550);
  const auto lines = goodsOf(a.id);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(getText(lines[2].cgoods), "Gift box");
  EXPECT_EQ(getText(lines[2].cgcodeb), "P3");
  EXPECT_EQ(lines[2].iquantity, 3);

  const store::ShipmentRecord& b = records[1];
  EXPECT_EQ(getText(b.RPHONE), "5550100");
  // When the detail address fits, address2 and address are appended to it with CRLF instead.
  EXPECT_EQ(getText(b.RADDR), "1-1 Ginza\r\nFloor 3\r\nChuo");
  EXPECT_EQ(getText(b.DES), g("日本"));
  EXPECT_EQ(getText(b.MEMO), ",Ann");
  EXPECT_TRUE(getText(b.MARK).empty());
  EXPECT_TRUE(goodsOf(b.id).empty());

  // A second download skips the orders already made.
  EXPECT_EQ(run(request(false)).imported, 0);
  EXPECT_EQ(stored().size(), 2u);
}

TEST_F(MarketOrders, OrderNumberToReferenceDrawsAWaybillNumber) {
  source.orders = {{"3000000000000009", "", {product("P1", 1, 2, "Pen")}}};
  source.details["3000000000000009"] =
      detail(R"("contactPerson":"Ann","country":"Japan","detailAddress":"1-1 Ginza")", R"("email":"a@example.com")");
  storeExisting("3000000000000009");  // a number equal to the order does not matter here
  const MarketImportResult r = run(request(true));
  EXPECT_EQ(r.imported, 1);
  const auto records = stored();
  ASSERT_EQ(records.size(), 2u);
  // With orderToReference, the order id goes to RNO and NUM gets a generated number.
  EXPECT_EQ(getText(records[1].RNO), "3000000000000009");
  EXPECT_EQ(getText(records[1].NUM).substr(0, 3), "NEW");
  EXPECT_EQ(getText(records[1].XORDERTIME), "20240305120000") << "from the details when the list has none";

  // Without the setting, an order whose identifier is a stored number is skipped.
  source.orders[0].orderId = "3000000000000009";
  MarketImportRequest plain = request(false);
  plain.accounts[0].id = 9;
  EXPECT_EQ(run(plain).imported, 0);

  // A failed order list imports nothing and leaves exactly one message.
  source.failList = true;
  const MarketImportResult failed = run(request(true));
  EXPECT_EQ(failed.imported, 0);
  EXPECT_EQ(failed.messages.size(), 1u);
}

TEST(MarketplaceTexts, PhoneAndTime) {
  const struct {
    const char* number;
    const char* area;
    const char* country;
    const char* phone;
  } phones[] = {
      {"8888", "0571", "086", "0086 571 8888"},
      {"8888", "", "", "8888"},
      {"8888", "0571", "", "0571 8888"},
      {"8888", "", "+1", "001 8888"},
      {"", "571", "86", ""},
  };
  // The country part is written with 00 in place of its leading zeros or plus sign, so 086 gives
  // 0086 and +1 gives 001. Area 0571 keeps its zero only when there is no country. An empty number
  // gives empty text.
  for (const auto& p : phones) EXPECT_EQ(marketplacePhone(p.number, p.area, p.country), p.phone) << p.phone;
  // An 80-digit number is cut so the whole text is 62 bytes.
  EXPECT_EQ(marketplacePhone(std::string(80, '1'), "", "86").size(), 62u);

  // Rewrites year-month-day text as MM/DD/YYYY hh:mm:ss, and a bare date gets midnight; other
  // separators, month 13, hour 25 or free text give empty text.
  EXPECT_EQ(marketplaceTime("2024-03-05 14:07:09"), "03/05/2024 14:07:09");
  EXPECT_EQ(marketplaceTime("2024-03-05"), "03/05/2024 00:00:00");
  for (const char* bad : {"", "2024/03/05", "2024-13-05", "2024-03-05 25:00:00", "yesterday"})
    EXPECT_EQ(marketplaceTime(bad), "") << bad;
}

}  // namespace
}  // namespace orvane::import::test
