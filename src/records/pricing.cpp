/*
 * Prices shipment records by sending one gateway request per id and storing the answered freight
 * as the record's AMOUNT. queryOf copies the values a request needs while holding the table lock
 * and drops the lock before any network call. priceRequestEnvelope builds the request,
 * priceFromAnswer reads the answer, and applyPrice re-checks the record under the lock before
 * writing. PricingJob::start and run claim running_ with a compare-exchange, so one job runs one
 * batch at a time. batch clears running_ before finished(), and stop() only sets a flag that is
 * checked before each id.
 */
#include "records/pricing.h"

#include <array>
#include <utility>

#include "platform/auto_reset_event.h"
#include "records/consignment_statement.h"
#include "server/endpoints.h"
#include "server/envelope.h"
#include "util/money.h"
#include "util/numbers.h"

namespace orvane::records {
namespace {

// Each byte of the decimal text becomes one UTF-16 unit, which works because std::to_string gives
// only ASCII digits and '-'.
std::u16string number(long long value) {
  const std::string ascii = std::to_string(value);
  return std::u16string(ascii.begin(), ascii.end());
}

// What one price request needs of a record, copied under the table lock.
struct PriceQuery {
  int itemType = 0;
  std::int32_t grams = 0;
  std::string destination;
  std::string kindCode;
};

// Returns nullopt for an id of 0 or below, a missing or uploaded record, a weight not above 0, an
// empty destination, a kind name with no offered code, or a weight that gramsFromKilograms
// rejects. The lock covers only the copy, so the kind lookup and the gram conversion run unlocked.
std::optional<PriceQuery> queryOf(store::Tables& tables, const server::BaseData& data, std::int32_t id) {
  PriceQuery q;
  double weight = 0;
  std::string kindName;
  {
    platform::EventGuard guard(tables.lock);
    const store::ShipmentRecord* r = id > 0 ? tables.shipments.byId(id) : nullptr;
    if (!r || store::isUploaded(*r)) return std::nullopt;
    weight = r->WEIGHT;
    q.itemType = r->ITEMTYPE;
    q.destination = std::string(store::getText(r->DES));
    kindName = std::string(store::getText(r->EMSKIND));
  }
  // Written as !(weight > 0) so that a NaN weight is rejected as well.
  if (!(weight > 0) || q.destination.empty()) return std::nullopt;
  std::optional<std::string> code = offeredKindCode(data, kindName);
  std::optional<std::int32_t> grams = util::gramsFromKilograms(weight);
  if (!code || !grams) return std::nullopt;
  q.kindCode = std::move(*code);
  q.grams = *grams;
  return q;
}

}  // namespace

std::u16string pricingProgressLine(int total, int processed) {
  // The product is widened to long long so that processed × 100 cannot overflow int. For example,
  // total 3 and processed 2 give 200 / 3 = 66. A total of 0 gives 0 rather than dividing by zero.
  const long long percent = total > 0 ? static_cast<long long>(processed) * 100 / total : 0;
  return u"共 " + number(total) + u" 条，已处理 " + number(processed) + u" 条(" + number(percent) + u"%)。";
}

std::string priceRequestEnvelope(const server::EnvelopeContext& context, int itemType, std::int32_t grams,
                                 std::string_view destination, std::string_view kindCode) {
  std::string payload;
  // The 3 extra bytes are for the two line feeds and the end marker.
  payload.reserve(destination.size() + kindCode.size() + 3);
  payload += destination;
  payload += '\n';
  payload += kindCode;
  payload += '\n';
  payload += server::kItemEnd;
  return server::formatEnvelope(context, 1, 3, itemType, grams, payload);
}

// Only an answer with no leading number gives nullopt. Rounding is left to freightHundredths, so
// 12.345 becomes trunc(12.346 × 100) = 1234.
std::optional<std::int32_t> priceFromAnswer(std::string_view answer) {
  const std::optional<double> freight = util::leadingDecimal(answer);
  if (!freight) return std::nullopt;
  return util::freightHundredths(*freight);
}

// Non-positive values return before the lock is taken. The record is found again and re-checked
// under the lock because it may have been removed or uploaded while the request was out. A copy is
// changed and passed to update, whose result is returned.
int applyPrice(store::Tables& tables, std::int32_t id, std::int32_t hundredths) {
  if (hundredths <= 0) return 0;
  platform::EventGuard guard(tables.lock);
  const int index = tables.shipments.indexOfId(id);
  const store::ShipmentRecord* stored = index >= 0 ? tables.shipments.at(index) : nullptr;
  if (!stored || store::isUploaded(*stored)) return 0;
  store::ShipmentRecord record = *stored;
  record.AMOUNT = util::amountFromHundredths(hundredths);
  return tables.shipments.update(index, record);
}

PricingJob::PricingJob(PricingServices services) : services_(services) {}

PricingJob::~PricingJob() = default;

// Empty ids or null base data are refused before running_ is claimed, so a refusal leaves an idle
// job idle. The lambda moves ids, context and the base data pointer into the worker, which keeps
// the base data alive. The observer is captured by reference, so it must outlive the batch.
bool PricingJob::start(app::Workers& workers, std::vector<std::int32_t> ids, StatementContext context,
                       std::shared_ptr<const server::BaseData> baseData, PricingObserver& observer) {
  if (ids.empty() || !baseData) return false;
  bool idle = false;
  if (!running_.compare_exchange_strong(idle, true)) return false;
  stopRequested_ = false;
  workers.start([this, ids = std::move(ids), context = std::move(context), baseData = std::move(baseData),
                 &observer](std::stop_token stop) { batch(ids, context, *baseData, observer, stop); });
  return true;
}

// Empty ids are accepted here, and batch then reports finished with a total of 0.
bool PricingJob::run(std::vector<std::int32_t> ids, StatementContext context,
                     std::shared_ptr<const server::BaseData> baseData, PricingObserver& observer,
                     std::stop_token stop) {
  if (!baseData) return false;
  bool idle = false;
  if (!running_.compare_exchange_strong(idle, true)) return false;
  stopRequested_ = false;
  batch(ids, context, *baseData, observer, stop);
  return true;
}

// Takes effect before the next id; a request already out is not interrupted.
void PricingJob::stop() { stopRequested_ = true; }

void PricingJob::batch(const std::vector<std::int32_t>& ids, const StatementContext& context,
                       const server::BaseData& data, PricingObserver& observer, const std::stop_token& stop) {
  // The endpoint and deadline are read once, so a config change does not affect a batch that is
  // already running.
  const server::GatewayEndpoint to = services_.gateway.endpoint();
  const auto deadline = services_.gateway.deadlines().gateway;
  PricingSummary summary;
  summary.total = static_cast<int>(ids.size());
  // One answer buffer is reused for every request in the batch.
  std::array<char, kPriceAnswerBuffer> answer{};
  for (const std::int32_t id : ids) {
    if (stopRequested_.load() || stop.stop_requested()) {
      summary.stopped = true;
      break;
    }
    // Stays -1 for a record that was never asked for, as priced() documents.
    std::int32_t value = -1;
    if (std::optional<PriceQuery> q = queryOf(services_.tables, data, id)) {
      const std::string envelope = priceRequestEnvelope(context.envelope, q->itemType, q->grams, q->destination, q->kindCode);
      const int received =
          server::postGateway(to, server::endpoints::kTrans, envelope, answer.data(), answer.size(), deadline);
      // A received count of 0 or below ends the batch. A negative result is kept as the transport
      // code, and 0 becomes kGatewayBadAnswer. The current id then gets no priced() or progress()
      // call and is not counted as processed.
      if (received <= 0) {
        summary.transport = received < 0 ? received : server::kGatewayBadAnswer;
        break;
      }
      // An answer with no leading number yields 0, and any value of 0 or below is reported as it
      // is without being stored.
      value = priceFromAnswer(std::string_view(answer.data(), static_cast<std::size_t>(received))).value_or(0);
      if (value > 0) {
        // Gone or uploaded while the request was out: nothing was priced.
        if (applyPrice(services_.tables, id, value) != 0)
          ++summary.priced;
        else
          value = -1;
      }
    }
    ++summary.processed;
    observer.priced(id, value);
    observer.progress(summary.processed, summary.total);
  }
  // Cleared before finished() so that the observer may start the next batch from inside
  // finished().
  running_ = false;
  observer.finished(summary);
}

}  // namespace orvane::records
