/*
 * Runs the upload batch one record at a time on a single thread. For each record it builds the
 * envelope from the tables, posts it to the gateway and reads the answer code. It then records
 * acceptance in the tables and reports progress and the result to the observer. The free functions
 * supply the texts that the dialog and the list show, plus the acceptance and compaction steps the
 * batch uses. running_ keeps one job from running two batches at once, and stopRequested_ together
 * with the stop token is checked before each record.
 */
#include "records/upload_job.h"

#include <array>
#include <cstdlib>
#include <utility>

#include "platform/auto_reset_event.h"
#include "records/scan_statement.h"
#include "server/endpoints.h"
#include "server/envelope.h"

namespace orvane::records {
namespace {

// Widens the decimal text one byte at a time; digits and the minus sign are ASCII, so each char
// maps to the same UTF-16 unit.
std::u16string number(long long value) {
  const std::string ascii = std::to_string(value);
  return std::u16string(ascii.begin(), ascii.end());
}

// The local wall clock through POSIX localtime_r, used when the services supply no clock.
std::tm systemNow() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

}  // namespace

std::u16string uploadProgressLine(int total, int a, int b) {
  if (a < 0) return server::transportErrorText(a);
  const bool stopped = b < 0;
  // A stopped report carries ~failures, which the complement undoes here: ~(-4) is 3.
  const long long failures = stopped ? ~b : b;
  const long long processed = static_cast<long long>(a) + failures;
  // Integer percent of the selection, 0 when nothing was selected: total 7, a 2 and b 3 give
  // processed 5 and 500 / 7 = 71%.
  const long long percent = total > 0 ? processed * 100 / total : 0;
  std::u16string out = u"共 " + number(total) + u" 条，已处理 " + number(processed) + u" 条(" + number(percent) +
                       u"%)。" + number(a) + u" 成功; " + number(failures) + u" 失败。";
  if (stopped) out += u"终止传送";
  return out;
}

std::u16string uploadReportWord(int code, BuildFailure failure) {
  // Only a placeholder failure has a word of its own; every other build failure arrives with code
  // -1 and so reads 数据错误 through uploadResultWord.
  return failure == BuildFailure::Placeholder ? buildFailureWord(failure) : uploadResultWord(code);
}

std::u16string uploadResultWord(int code) {
  if (code >= 1) return {};
  if (code < -8) return u"通讯错" + number(code);
  switch (code) {
    case -3:
      return u"数据检查";
    case -2:
      return u"单号重复";
    case -1:
      return u"数据错误";
    default:
      return u"未知错误(Ret:" + number(code) + u")";
  }
}

std::u16string elapsedText(int seconds) {
  if (seconds < 60) return u"用时：" + number(seconds) + u"秒";
  // From one minute on, the seconds split into whole minutes and the rest: 125 gives 2分5秒.
  return u"用时：" + number(seconds / 60) + u"分" + number(seconds % 60) + u"秒";
}

int acceptUploaded(store::Tables& tables, std::int32_t id, bool writeBack) {
  platform::EventGuard guard(tables.lock);
  const int index = tables.shipments.indexOfId(id);
  const store::ShipmentRecord* stored = index >= 0 ? tables.shipments.at(index) : nullptr;
  // A missing id, or one already marked, returns 0 before anything is queued, which keeps a
  // confirmation from being queued twice.
  if (!stored || store::isUploaded(*stored)) return 0;
  // Works on a copy, so the stored record changes only through update or updateInPlace.
  store::ShipmentRecord record = *stored;
  // Queued before the mark: a kill in between leaves the record unmarked, so it is sent again
  // and refused as a duplicate; the other order could lose the confirmation for good.
  if (record.XACCOUNT > 0) {
    store::XooRecord x{};
    x.account = record.XACCOUNT;
    x.year = record.DATE_YEAR;
    x.month = record.DATE_MONTH;
    x.day = record.DATE_DAY;
    store::setText(x.num, store::getText(record.NUM));
    store::setText(x.transferNo, store::getText(record.NO));
    store::setText(x.order, store::getText(record.XORDER));
    store::setText(x.receiver, store::getText(record.RNAME));
    store::setText(x.goods, store::getText(record.GOODS));
    x.quantity = 0;
    store::setText(x.destination, store::getText(record.DES));
    store::setText(x.expressKind, store::getText(record.EMSKIND));
    store::setText(x.orderTime, store::getText(record.XORDERTIME));
    tables.xoo.append(x);
  }
  record.UPLOADED = 1;
  // writeBack chooses between a write that reaches disk now and an in-place change left for the
  // next flush of the shipment table.
  return writeBack ? tables.shipments.update(index, record) : tables.shipments.updateInPlace(index, &record);
}

int compactUploaded(store::Tables& tables) {
  platform::EventGuard guard(tables.lock);
  return store::removeUploaded(tables);
}

UploadJob::UploadJob(UploadServices services) : services_(std::move(services)) {}

UploadJob::~UploadJob() = default;

bool UploadJob::start(app::Workers& workers, UploadKind kind, std::vector<std::int32_t> ids, StatementContext context,
                      std::shared_ptr<const server::BaseData> baseData, UploadObserver& observer) {
  if (ids.empty()) return false;
  bool idle = false;
  // The exchange sets running_ only when it was false, so a start made while a batch runs is
  // refused without changing anything.
  if (!running_.compare_exchange_strong(idle, true)) return false;
  // A stop() left over from the previous batch is cleared before the new batch begins.
  stopRequested_ = false;
  // ids, context and baseData move into the worker's closure, while the observer is captured by
  // reference, which is why it must outlive the batch.
  workers.start([this, kind, ids = std::move(ids), context = std::move(context), baseData = std::move(baseData),
                 &observer](std::stop_token stop) { batch(kind, ids, context, baseData, observer, stop); });
  return true;
}

bool UploadJob::run(UploadKind kind, std::vector<std::int32_t> ids, StatementContext context,
                    std::shared_ptr<const server::BaseData> baseData, UploadObserver& observer, std::stop_token stop) {
  bool idle = false;
  if (!running_.compare_exchange_strong(idle, true)) return false;
  stopRequested_ = false;
  // Runs on the caller's thread; batch itself clears running_ before finished().
  batch(kind, ids, context, baseData, observer, stop);
  return true;
}

void UploadJob::stop() { stopRequested_ = true; }

void UploadJob::batch(UploadKind kind, const std::vector<std::int32_t>& ids, const StatementContext& context,
                      const std::shared_ptr<const server::BaseData>& baseData, UploadObserver& observer,
                      const std::stop_token& stop) {
  // One endpoint for the whole batch, whatever redirect arrives meanwhile.
  const server::GatewayEndpoint to = services_.gateway.endpoint();
  const auto deadline = services_.gateway.deadlines().gateway;
  const StatementSources sources{services_.tables, services_.numbers, services_.numIndex, baseData};
  UploadSummary summary;
  summary.total = static_cast<int>(ids.size());
  // One answer buffer serves every record; only the bytes received for the current reply are read.
  std::array<char, kUploadAnswerBuffer> answer{};
  int unwritten = 0;  // marks not yet written back
  // Flushes the shipment table under the lock only when marks are pending, then resets the count.
  auto writeBackMarks = [&] {
    if (unwritten == 0) return;
    platform::EventGuard guard(services_.tables.lock);
    services_.tables.shipments.flush();
    unwritten = 0;
  };

  for (std::size_t i = 0; i < ids.size(); ++i) {
    // Checked before each record, so a stop lets the record in work finish and report, and leaves
    // the rest unsent.
    if (stopRequested_.load() || stop.stop_requested()) {
      summary.stopped = true;
      break;
    }
    const std::int32_t id = ids[i];
    std::string envelope;
    BuildFailure failure = BuildFailure::None;
    if (kind == UploadKind::Consignments) {
      StatementBuild build =
          buildConsignmentStatement(context, sources, id, services_.now ? services_.now() : systemNow());
      failure = build.failure;
      envelope = std::move(build.envelope);
    } else {
      std::optional<std::string> scan = services_.scanBuilder ? services_.scanBuilder(context, services_.tables, id)
                                                              : buildScanStatement(context, services_.tables, id);
      // A builder that returns nothing, or an empty text, makes the record Missing instead of
      // sending an empty envelope.
      if (scan && !scan->empty())
        envelope = std::move(*scan);
      else
        failure = BuildFailure::Missing;
    }
    if (failure != BuildFailure::None) {
      ++summary.failures;
      // A record that was not built gets result() with code -1 but no progress report of its own;
      // the next progress count includes it.
      observer.result(id, -1, failure);
      continue;
    }

    const int received = server::postGateway(to, server::endpoints::kTrans, envelope, answer.data(), answer.size(), deadline);
    if (received <= 0) {
      // An empty answer carries no code: it is a failure of the exchange like any other,
      // never a success. It is shown with the text of an unreadable answer.
      summary.transport = received < 0 ? received : server::kGatewayBadAnswer;
      // The transport report is (result, 0) and ends the batch at once: the record in flight gets
      // no result() call and no later record is tried.
      observer.progress(summary.transport, 0);
      break;
    }
    const int code = server::answerCode(std::string_view(answer.data(), static_cast<std::size_t>(received)));
    if (code > 0) {
      ++summary.successes;
      if (kind == UploadKind::Consignments) {
        // A mark made without write-back counts as pending, and each 32nd pending mark
        // (kMarksPerWriteBack) flushes the table. A record found already marked returns 0 and is
        // not counted.
        if (acceptUploaded(services_.tables, id, false) != 0 && ++unwritten >= kMarksPerWriteBack) writeBackMarks();
      } else {
        platform::EventGuard guard(services_.tables.lock);
        // Accepted scans are removed at once, under the lock, instead of being marked.
        services_.tables.checks.removeById(id);
      }
    } else {
      ++summary.failures;
    }
    observer.progress(summary.successes, summary.failures);
    observer.result(id, code, BuildFailure::None);
    // Login and server errors: the next records would fail the same way.
    if (code < -9 && i + 1 < ids.size()) {
      // A code below -9 on the last record needs no break and is not kept in endingCode.
      summary.endingCode = code;
      break;
    }
  }

  // The closing report is skipped after a transport failure, because its (result, 0) report was
  // already the last progress.
  if (summary.transport > 0)
    observer.progress(summary.successes, summary.stopped ? ~summary.failures : summary.failures);
  // The marks on disk first: should the compaction fail, the next start-up finds them.
  writeBackMarks();
  // The accepted records leave the tables in one pass.
  if (kind == UploadKind::Consignments && summary.successes > 0) compactUploaded(services_.tables);
  // running_ is cleared before finished(), so a start() made from inside finished() is not refused
  // as busy.
  running_ = false;
  observer.finished(summary);
}

}  // namespace orvane::records
