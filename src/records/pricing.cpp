#include "records/pricing.h"

namespace orvane::records {

std::u16string pricingProgressLine(int, int) { return {}; }
std::string priceRequestEnvelope(const server::EnvelopeContext&, int, std::int32_t, std::string_view, std::string_view) {
  return {};
}
std::optional<std::int32_t> priceFromAnswer(std::string_view) { return std::nullopt; }
int applyPrice(store::Tables&, std::int32_t, std::int32_t) { return 0; }

PricingJob::PricingJob(PricingServices services) : services_(services) {}
PricingJob::~PricingJob() = default;
bool PricingJob::start(app::Workers&, std::vector<std::int32_t>, StatementContext, std::shared_ptr<const server::BaseData>,
                       PricingObserver&) {
  return false;
}
bool PricingJob::run(std::vector<std::int32_t>, StatementContext, std::shared_ptr<const server::BaseData>,
                     PricingObserver&, std::stop_token) {
  return false;
}
void PricingJob::stop() { stopRequested_ = true; }

}  // namespace orvane::records
