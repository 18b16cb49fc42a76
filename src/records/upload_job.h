#pragma once
// The batch upload: consignments (kind 0) or checkpoint scans (kind 2), one OP 0 / OP 4
// envelope per record, on a worker thread of app::Workers.
//
// What a caller must know:
// - One snapshot per batch: the login values (StatementContext), the gateway endpoint and the
//   reference data are taken when the batch starts; a login or redirect meanwhile affects
//   only the next batch.
// - Tables: each statement is built on the worker from copies taken under the table lock; the
//   lock is never held across the network call or across a report.
// - Acceptance is recorded before it is reported: a consignment the server accepted (code 1 or
//   above) is marked uploaded in place (ShipmentRecord::UPLOADED) and queued for shipment
//   confirmation when it came from a marketplace order, by the job itself, before result() is
//   called. A marked record is never sent again and never loaded by the form; the job removes
//   all marked records with their children in one compaction pass at the end of the batch,
//   and start-up does the same before anything reads the tables. The mark is in the file's
//   pages at once, so a process killed mid-batch can send again only the record that was in
//   flight; the marks are written back to disk in groups (every kMarksPerWriteBack records and
//   at the end), so a crash of the whole system can at worst send again the records of the
//   last group, which the server then refuses as duplicates (-2) and which stay in the list.
//   (One write-back per record would cost about as much as the server's own commit.) An
//   accepted checkpoint scan is removed from its table by the job.
// - Reports: progress() is posted-style (must not block for long); result() is a call the job
//   waits for (the window implements it with a blocking call into the window thread, so the
//   list has handled record n before record n + 1 is built). finished() comes last, once.
// - Shutdown contract: while the application stops, the window thread asks the workers to
//   stop (app::Workers::requestStop sets the job's stop token) and keeps delivering events
//   until they have returned. An observer whose calls wait for the window thread must return
//   at once, without waiting, once the application is stopping; the job then ends after the
//   record in work without further waiting. The job never waits for anything else.
// - Stop: stop() (the dialog's "取消关闭") or the stop token end the batch after the record
//   in work; the final progress report then carries ~failures.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "app/workers.h"
#include "entry/numbers.h"
#include "records/consignment_statement.h"
#include "records/statement_context.h"
#include "server/base_data.h"
#include "server/gateway.h"
#include "store/tables.h"

namespace orvane::records {

// The answer buffer of one upload request.
inline constexpr std::size_t kUploadAnswerBuffer = 1024;
// Accepted consignments whose marks are written back to disk together.
inline constexpr int kMarksPerWriteBack = 32;

enum class UploadKind { Consignments = 0, Scans = 2 };

// ---- Texts of the progress dialog and the list ---------------------------------------------

// The dialog's line for a report (a, b) with `total` records selected: a below 0 the
// transport text of result a; b below 0 (stopped) "共 %d 条，已处理 %d 条(%d%%)。%d 成功; %d
// 失败。终止传送" with processed = a + ~b; otherwise "共 %d 条，已处理 %d 条(%d%%)。%d 成功;
// %d 失败。".
std::u16string uploadProgressLine(int total, int a, int b);
// The reason a list row shows for a result code below 1: "通讯错%d" below -8, "数据检查" for
// -3, "单号重复" for -2, "数据错误" for -1, otherwise "未知错误(Ret:%d)". Empty for 1 and above.
std::u16string uploadResultWord(int code);
// What the list and the command line show for one record's report: a record that could not be
// sent shows "数据错误" like a refused one, except a number still holding its placeholder, which
// the clerk must tidy first ("整理单号").
std::u16string uploadReportWord(int code, BuildFailure failure);
// The dialog's elapsed-time line: "用时：%d秒", from one minute on "用时：%d分%d秒".
std::u16string elapsedText(int seconds);
// The dialog's question before a stop, and its caption.
inline constexpr std::u16string_view kStopQuestion =
    u"正在上传数据！\r\n━━━━━━━━━━━━\r\n现在终止上传吗？请确认！";
inline constexpr std::u16string_view kStopCaption = u"终止上传确认提示";
inline constexpr std::u16string_view kUploadDialogTitle = u"数据上传";
inline constexpr std::u16string_view kNothingSelectedText = u"没有选择需要上传的数据！";

// ---- Acceptance and compaction ------------------------------------------------------------

// Under the table lock: queues the consignment for shipment confirmation when its XACCOUNT is
// above 0 (an XooRecord with the account, order, order time, date, NUM, NO, RNAME, DES,
// EMSKIND and GOODS, quantity 0), then marks it uploaded in place. With `writeBack` the mark is
// on disk when the call returns; without it, it is in the file's pages (a killed process keeps
// it) and reaches the disk with the caller's next flush of the consignment table. 1 when
// marked (-1 when the mark is made but its write-back failed), 0 when the record is missing or
// was marked before (nothing is queued twice).
int acceptUploaded(store::Tables& tables, std::int32_t id, bool writeBack = true);
// Removes every marked consignment with all its goods lines and pieces, one pass per table,
// under the table lock. Returns the consignments removed (negated when not on disk).
int compactUploaded(store::Tables& tables);

// ---- The job ------------------------------------------------------------------------------

// How a batch ended.
struct UploadSummary {
  int total = 0;      // ids selected
  int successes = 0;
  int failures = 0;   // refused by the server, or not built
  bool stopped = false;        // stop() or the stop token before the last id
  int transport = 1;           // the failed transport result (below 1), else 1
  int endingCode = 0;          // the code below -9 that ended the batch, else 0
  bool allAccepted() const { return transport > 0 && !stopped && endingCode == 0 && successes == total; }
};

class UploadObserver {
 public:
  virtual ~UploadObserver() = default;
  // The progress dialog's report: (successes, failures) after each record sent; (transport
  // result, 0) when the transport failed, the result then below 0; at the end (successes,
  // failures) or, after a stop, (successes, ~failures).
  virtual void progress(int a, int b) = 0;
  // The list's report of one record: the server's code, or -1 when no statement was built
  // (`failure` says why; None for a code from the server). Waited for (see the head comment).
  virtual void result(std::int32_t id, int code, BuildFailure failure) = 0;
  // The batch is over (after the last report). Not waited for.
  virtual void finished(const UploadSummary& summary) = 0;
};

// Builds the statement of a checkpoint scan (the scan page's builder); swapped in tests.
using ScanBuilder = std::function<std::optional<std::string>(const StatementContext&, store::Tables&, std::int32_t)>;

// What a batch needs; the references outlive the job.
struct UploadServices {
  store::Tables& tables;
  const server::GatewayConfig& gateway;
  // Placeholder completion of NUM; may be null (a placeholder then refuses the record).
  entry::WaybillNumbers* numbers = nullptr;
  entry::NumIndex* numIndex = nullptr;
  // The local clock for the business date text; empty means the system's.
  std::function<std::tm()> now;
  // Empty means buildScanStatement.
  ScanBuilder scanBuilder;
};

// One job per application, reused batch after batch; it must outlive its batches (destroy it
// only once the workers have returned, app::Workers::stopAll).
class UploadJob {
 public:
  explicit UploadJob(UploadServices services);
  ~UploadJob();
  UploadJob(const UploadJob&) = delete;
  UploadJob& operator=(const UploadJob&) = delete;

  // Starts a batch on `workers`: false (and nothing started) while a batch of this job runs
  // or with no ids. `observer` must outlive the batch (finished() is its last call).
  bool start(app::Workers& workers, UploadKind kind, std::vector<std::int32_t> ids, StatementContext context,
             std::shared_ptr<const server::BaseData> baseData, UploadObserver& observer);
  // Runs a batch on the calling thread (the command line); `stop` ends it after the record in
  // work, like stop(). False when a batch of this job runs.
  bool run(UploadKind kind, std::vector<std::int32_t> ids, StatementContext context,
           std::shared_ptr<const server::BaseData> baseData, UploadObserver& observer, std::stop_token stop = {});

  // Asks the running batch to end after the record in work (the dialog's "取消关闭").
  void stop();
  bool running() const { return running_.load(); }

 private:
  void batch(UploadKind kind, const std::vector<std::int32_t>& ids, const StatementContext& context,
             const std::shared_ptr<const server::BaseData>& baseData, UploadObserver& observer,
             const std::stop_token& stop);

  UploadServices services_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopRequested_{false};
};

}  // namespace orvane::records
