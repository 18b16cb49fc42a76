// Freight pricing against the real server double: the OP 3 request, the freight stored as the
// amount, records that do not qualify, and a transport failure that ends the batch.
#include "records/pricing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/upload_support.h"

namespace orvane::records {
namespace {

using namespace test_support;

TEST(PricingTexts, ProgressLineAndFreightRounding) {
  EXPECT_EQ(pricingProgressLine(3, 1), u"共 3 条，已处理 1 条(33%)。");
  EXPECT_EQ(pricingProgressLine(0, 0), u"共 0 条，已处理 0 条(0%)。");
  const std::pair<const char*, std::optional<std::int32_t>> answers[] = {
      {"12.344\n", 1234}, {"12.999", 1300},  // (f + 0.001) × 100, truncated
      {"0\n", 0},         {"-15", -1499},   {"", std::nullopt}, {"x1", std::nullopt},
  };
  for (const auto& [answer, value] : answers) EXPECT_EQ(priceFromAnswer(answer), value) << answer;
}

// Each stored record starts with AMOUNT 7, so a test can tell whether pricing overwrote it.
class PricingTest : public AgainstServer {
 protected:
  std::int32_t add(void (*change)(store::ShipmentRecord&) = nullptr) {
    store::ShipmentRecord r = consignment(uniqueNumber());
    r.AMOUNT = 7;
    if (change) change(r);
    return addConsignment(app.tables(), r);
  }
  // `run` is expected to return true even when the transport fails. That failure is reported
  // through the recorder's summary instead.
  PricingRecorder price(const std::vector<std::int32_t>& ids) {
    PricingJob job(PricingServices{app.tables(), app.gateway()});
    PricingRecorder r;
    EXPECT_TRUE(job.run(ids, contextOf(app), app.baseData().current(), r));
    return r;
  }
  double amount(std::int32_t id) {
    platform::EventGuard guard(app.tables().lock);
    return app.tables().shipments.byId(id)->AMOUNT;
  }
};

// The recorder gets the parsed value even when it is 0 or below, but AMOUNT is replaced only when
// the value is above 0, as value / 100.
TEST_F(PricingTest, AnswersBecomeTheAmountOnlyWhenAbove0) {
  struct Case {
    const char* answer;  // the double's OP 3 answer, percent-escaped
    std::int32_t value;
    double amount;
  } cases[] = {
      {"12.344%0A", 1234, 12.34},
      {"0%0A", 0, 7},  // no price: the amount stays
      {"-15", -1499, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ASSERT_TRUE(server_->fault(std::string("clear=1&answer.3=") + c.answer));
    const std::int32_t id = add();
    PricingRecorder r = price({id});
    ASSERT_EQ(r.values.size(), 1u);
    EXPECT_EQ(r.values[0], std::make_pair(id, c.value));
    EXPECT_DOUBLE_EQ(amount(id), c.amount);
  }
}

// A weight of 1.2345 goes out as 1234 in NUMBER. DATA carries the destination's name in GBK, the
// kind code EMS and a closing \a, each on its own line.
TEST_F(PricingTest, TheRequestCarriesTypeGramsDestinationAndKindCode) {
  const std::int32_t id = add([](store::ShipmentRecord& r) {
    r.WEIGHT = 1.2345;
    r.ITEMTYPE = 1;
  });
  const std::size_t logBefore = server_->log().size();
  PricingRecorder r = price({id});
  const std::string log = server_->log().substr(logBefore);
  EXPECT_NE(log.find("<OP>3</OP><ID>1</ID><NUMBER>1234</NUMBER>"), std::string::npos) << log;
  EXPECT_NE(log.find("<DATA>" + g(u"美国") + "\nEMS\n\a</DATA>\n"), std::string::npos) << log;
  // The double's own tariff: whatever it is, it is stored to the hundredth.
  ASSERT_EQ(r.values.size(), 1u);
  ASSERT_GT(r.values[0].second, 0);
  EXPECT_DOUBLE_EQ(amount(id), r.values[0].second / 100.0);
}

// No destination, zero weight, an unknown kind and an id with no record each get -1, and no OP 3
// request is sent. The last progress report still reads 4 of 4.
TEST_F(PricingTest, RecordsThatDoNotQualifyAreNotAskedFor) {
  const std::int32_t noDestination = add([](store::ShipmentRecord& r) { store::setText(r.DES, std::string_view("")); });
  const std::int32_t noWeight = add([](store::ShipmentRecord& r) { r.WEIGHT = 0; });
  const std::int32_t unknownKind = add([](store::ShipmentRecord& r) { store::setText(r.EMSKIND, std::string_view("X")); });
  const std::size_t logBefore = server_->log().size();
  PricingRecorder r = price({noDestination, noWeight, unknownKind, 987654});
  ASSERT_EQ(r.values.size(), 4u);
  for (const auto& [id, value] : r.values) EXPECT_EQ(value, -1) << id;
  EXPECT_EQ(server_->log().substr(logBefore).find("<OP>3</OP>"), std::string::npos);
  EXPECT_EQ(r.reports.back(), std::make_pair(4, 4));
  EXPECT_DOUBLE_EQ(amount(noDestination), 7);
}

// The first request's connection is dropped. The summary shows a gateway cut with nothing
// processed, no values are recorded, and the second record is never priced.
TEST_F(PricingTest, ATransportFailureEndsTheBatch) {
  ASSERT_TRUE(server_->fault("wire=drop&count=1"));
  const std::vector<std::int32_t> ids = {add(), add()};
  PricingRecorder r = price(ids);
  ASSERT_TRUE(r.summary);
  EXPECT_EQ(r.summary->transport, server::kGatewayCut);
  EXPECT_EQ(r.summary->processed, 0);
  EXPECT_TRUE(r.values.empty());
  EXPECT_DOUBLE_EQ(amount(ids[1]), 7);
}

}  // namespace
}  // namespace orvane::records
