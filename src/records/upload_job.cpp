#include "records/upload_job.h"

namespace orvane::records {

std::u16string uploadProgressLine(int, int, int) { return {}; }
std::u16string uploadResultWord(int) { return {}; }
std::u16string elapsedText(int) { return {}; }
int acceptUploaded(store::Tables&, std::int32_t) { return 0; }
int compactUploaded(store::Tables&) { return 0; }

UploadJob::UploadJob(UploadServices services) : services_(std::move(services)) {}
UploadJob::~UploadJob() = default;
bool UploadJob::start(app::Workers&, UploadKind, std::vector<std::int32_t>, StatementContext,
                      std::shared_ptr<const server::BaseData>, UploadObserver&) {
  return false;
}
bool UploadJob::run(UploadKind, std::vector<std::int32_t>, StatementContext, std::shared_ptr<const server::BaseData>,
                    UploadObserver&, std::stop_token) {
  return false;
}
void UploadJob::stop() { stopRequested_ = true; }

}  // namespace orvane::records
