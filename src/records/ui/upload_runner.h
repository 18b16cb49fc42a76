#pragma once
// The window side of the batch upload ("上传数据", 32773, Ctrl+U, F3) and of freight pricing
// ("给所选预录记录计价", 32811): each starts its job on the application's workers for the page
// shown, shows the progress dialog, and hands every result to the page.
//
// What a caller must know:
// - Busy: the application's busy flag is set once a batch is about to start and cleared when
//   the batch is over on every path (all records, a stop, a transport failure, a server error
//   that ends the batch, a job that would not start). A progress dialog cannot be closed while
//   its batch runs: closing asks to stop instead, so a closed dialog never leaves a busy flag.
// - Results reach the page on the window thread while the worker waits, so the page has
//   handled record n before record n + 1 is built. The jobs have already made each result
//   durable (an accepted consignment marked uploaded, an accepted scan removed, a price
//   written) before reporting it; the page only redraws.
// - Shutdown: while the application stops (Workers::requestStop), a worker waiting for the
//   window gives up at once and its report is dropped; the job ends after the record in work.
//   What the server accepted is marked in the tables already, so nothing is sent twice.
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <memory>

#include "platform/prompter.h"
#include "records/pricing.h"
#include "records/ui/pricing_dialog.h"
#include "records/ui/upload_dialog.h"
#include "records/upload_job.h"

namespace orvane::app {
class Application;
}
namespace orvane::app::ui {
class CMainFrame;
class WorkPage;
}  // namespace orvane::app::ui

namespace orvane::records::ui {

class UploadRunner : public QObject {
  Q_OBJECT
 public:
  // A child of `frame`, whose busy flag, upload animation and login it uses.
  UploadRunner(app::Application& app, platform::Prompter& prompter, app::ui::CMainFrame& frame);
  ~UploadRunner() override;

  // The upload of `page`'s selected rows. Nothing for a page that does not upload (not an
  // UploadTarget) or while the application is busy; a login first when there is none, and
  // nothing without one afterwards; "没有选择需要上传的数据！" with no row selected. True when
  // the batch started.
  bool start(app::ui::WorkPage* page);
  bool running() const { return batch_ != nullptr; }
  // The dialog of the last batch while it is open.
  UploadDialog* dialog() const { return dialog_; }
  // How the last batch ended.
  const UploadSummary& lastSummary() const { return last_; }

 signals:
  // The batch is over and the busy flag cleared.
  void batchFinished();

 private:
  struct Batch;
  class Observer;
  void onProgress(const std::shared_ptr<Batch>& batch, int a, int b);
  void onResult(const std::shared_ptr<Batch>& batch, std::int32_t id, int code, BuildFailure failure);
  void onFinished(const std::shared_ptr<Batch>& batch, const UploadSummary& summary);

  app::Application& app_;
  platform::Prompter& prompter_;
  app::ui::CMainFrame& frame_;
  // Made on first use and kept; shared with the worker, which may outlive this object.
  std::shared_ptr<UploadJob> job_;
  std::shared_ptr<Batch> batch_;
  QPointer<UploadDialog> dialog_;
  UploadSummary last_;
};

class PricingRunner : public QObject {
  Q_OBJECT
 public:
  PricingRunner(app::Application& app, platform::Prompter& prompter, app::ui::CMainFrame& frame);
  ~PricingRunner() override;

  // Pricing of `page`'s selected rows: as UploadRunner::start, with "没有选择需要计价的记录！".
  // The dialog closes when the pricing ends; a transport failure, which ends it, is reported
  // with "与服务器通讯失败。返回值：%d".
  bool start(app::ui::WorkPage* page);
  bool running() const { return batch_ != nullptr; }
  PricingDialog* dialog() const { return dialog_; }
  const PricingSummary& lastSummary() const { return last_; }

 signals:
  void batchFinished();

 private:
  struct Batch;
  class Observer;
  void onProgress(const std::shared_ptr<Batch>& batch, int processed);
  void onPriced(const std::shared_ptr<Batch>& batch, std::int32_t id, std::int32_t value);
  void onFinished(const std::shared_ptr<Batch>& batch, const PricingSummary& summary);

  app::Application& app_;
  platform::Prompter& prompter_;
  app::ui::CMainFrame& frame_;
  std::shared_ptr<PricingJob> job_;
  std::shared_ptr<Batch> batch_;
  QPointer<PricingDialog> dialog_;
  PricingSummary last_;
};

struct UploadCommands {
  UploadRunner* upload = nullptr;
  PricingRunner* pricing = nullptr;
};

// Makes both runners (children of the frame) and gives the frame its upload command (with
// the keys Ctrl+U and F3) and its pricing command, both for the page shown.
UploadCommands installUploadCommands(app::Application& app, platform::Prompter& prompter, app::ui::CMainFrame& frame);

}  // namespace orvane::records::ui
