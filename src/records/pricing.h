#pragma once
// Freight pricing of selected pre-records: one price request (OP 3) per qualifying record on
// a worker thread of app::Workers; the freight answered becomes the record's AMOUNT.
//
// The job reads the tables only under the table lock, copying the few values a request needs,
// and never holds the lock across the request. A price above 0 is written into the stored
// record by the job itself (applyPrice) before priced() reports it, so the window only redraws
// the row. A transport failure ends the batch. Reports follow the upload job's rules: an
// observer whose calls wait for the window thread must return at once once the application is
// stopping (app::Workers::requestStop), and the job then ends after the record in work.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/workers.h"
#include "records/statement_context.h"
#include "server/base_data.h"
#include "server/gateway.h"
#include "store/tables.h"

namespace orvane::records {

// The answer buffer of one price request.
inline constexpr std::size_t kPriceAnswerBuffer = 1024;

inline constexpr std::u16string_view kNothingToPriceText = u"没有选择需要计价的记录！";

// The pricing dialog's line: "共 %d 条，已处理 %d 条(%d%%)。".
std::u16string pricingProgressLine(int total, int processed);

// The OP 3 envelope: ID the item type, NUMBER the weight in grams, payload the destination, a
// line feed, the kind's code, a line feed and 0x07.
std::string priceRequestEnvelope(const server::EnvelopeContext& context, int itemType, std::int32_t grams,
                                 std::string_view destination, std::string_view kindCode);
// The price in hundredths from an answer: its leading number f as trunc((f + 0.001) × 100);
// nullopt when the answer does not start with a number.
std::optional<std::int32_t> priceFromAnswer(std::string_view answer);

// Under the table lock: AMOUNT := hundredths ÷ 100 for consignment `id` (through update, on
// disk when the call returns). A value of 0 or below changes nothing. 1 when written (-1 when
// not on disk), 0 when nothing changed (value, record missing or marked uploaded).
int applyPrice(store::Tables& tables, std::int32_t id, std::int32_t hundredths);

struct PricingSummary {
  int total = 0;      // ids selected
  int processed = 0;  // ids handled (priced or not)
  int priced = 0;     // records that got a price above 0
  bool stopped = false;
  int transport = 1;  // the failed transport result (below 1), else 1
};

class PricingObserver {
 public:
  virtual ~PricingObserver() = default;
  // After each record: its price in hundredths when above 0 (already stored); -1 when the record
  // was not asked for (missing, uploaded, no weight, no destination, unknown kind) or went
  // while its request was out; otherwise the value of an answer without a price (0 or below,
  // by the same rounding). Waited for.
  virtual void priced(std::int32_t id, std::int32_t value) = 0;
  // After each record: (processed, total).
  virtual void progress(int processed, int total) = 0;
  // Last call, once. A transport failure shows in summary.transport.
  virtual void finished(const PricingSummary& summary) = 0;
};

struct PricingServices {
  store::Tables& tables;
  const server::GatewayConfig& gateway;
};

// One job per application, reused batch after batch; it must outlive its batches (destroy it
// only once the workers have returned, app::Workers::stopAll).
class PricingJob {
 public:
  explicit PricingJob(PricingServices services);
  ~PricingJob();
  PricingJob(const PricingJob&) = delete;
  PricingJob& operator=(const PricingJob&) = delete;

  // Starts a batch on `workers`; false while one of this job runs or with no ids.
  bool start(app::Workers& workers, std::vector<std::int32_t> ids, StatementContext context,
             std::shared_ptr<const server::BaseData> baseData, PricingObserver& observer);
  // Runs a batch on the calling thread; false while one runs.
  bool run(std::vector<std::int32_t> ids, StatementContext context, std::shared_ptr<const server::BaseData> baseData,
           PricingObserver& observer, std::stop_token stop = {});
  void stop();
  bool running() const { return running_.load(); }

 private:
  void batch(const std::vector<std::int32_t>& ids, const StatementContext& context, const server::BaseData& data,
             PricingObserver& observer, const std::stop_token& stop);

  PricingServices services_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopRequested_{false};
};

}  // namespace orvane::records
