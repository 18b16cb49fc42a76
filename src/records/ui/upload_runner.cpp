/*
 * Runs the upload and the pricing batch for the page shown, each on the application's workers.
 * start() checks the page, the busy flag and the login, sets busy, collects the selected ids,
 * creates the job once, and makes a fresh shared Batch and its progress dialog before launching
 * the worker. The worker gets a copy of the login and the current base data. Its Observer posts
 * progress and the end to the window thread, and waits there for each result. Every handler
 * ignores reports whose Batch is no longer batch_, so a stale batch cannot touch the current one.
 * onFinished clears the batch and the busy flag and emits batchFinished.
 */
#include "records/ui/upload_runner.h"

#include <QAction>
#include <QKeySequence>
#include <string>
#include <utility>
#include <vector>

#include "app/application.h"
#include "app/commands.h"
#include "app/ui/main_frame.h"
#include "app/ui/work_page.h"
#include "records/ui/pricing_dialog.h"
#include "records/ui/upload_dialog.h"
#include "records/ui/upload_target.h"
#include "records/ui/window_call.h"
#include "server/session.h"
#include "util/utf.h"

namespace orvane::records::ui {
namespace {

// The login values of this batch: a login meanwhile affects only the next one.
StatementContext loginSnapshot(app::Application& app) {
  // The login is dereferenced unchecked; start() calls this only after ensureLogin returned true.
  const auto login = app.session().currentLogin();
  return {server::envelopeContext(*login, app.settings().siteId, static_cast<std::uint32_t>(app.localeId())), *login};
}

}  // namespace

// ---- Upload -------------------------------------------------------------------------------

struct UploadRunner::Batch {
  int total = 0;
  QPointer<app::ui::WorkPage> page;
  UploadTarget* target = nullptr;  // the page's; valid while `page` is
};

// Runs on the worker. Progress and the end are posted; each result is a call the worker waits
// for, given up when the application stops.
class UploadRunner::Observer final : public UploadObserver {
 public:
  // The runner is held through a QPointer, so calls arriving after it was destroyed do nothing.
  // The shared Batch lets each handler compare identity with the current batch_.
  Observer(QPointer<UploadRunner> runner, std::shared_ptr<Batch> batch, std::stop_token stop)
      : runner_(std::move(runner)), batch_(std::move(batch)), stop_(std::move(stop)) {}

  // Posted without waiting: the worker goes on while the window draws the counts.
  void progress(int a, int b) override {
    postToWindowThread([runner = runner_, batch = batch_, a, b] {
      if (runner) runner->onProgress(batch, a, b);
    });
  }
  void result(std::int32_t id, int code, BuildFailure failure) override {
    callInWindowThread(
        [runner = runner_, batch = batch_, id, code, failure] {
          if (runner) runner->onResult(batch, id, code, failure);
        },
        stop_);
  }
  void finished(const UploadSummary& summary) override {
    postToWindowThread([runner = runner_, batch = batch_, summary] {
      if (runner) runner->onFinished(batch, summary);
    });
  }

 private:
  QPointer<UploadRunner> runner_;
  std::shared_ptr<Batch> batch_;
  std::stop_token stop_;
};

UploadRunner::UploadRunner(app::Application& app, platform::Prompter& prompter, app::ui::CMainFrame& frame)
    : QObject(&frame), app_(app), prompter_(prompter), frame_(frame) {}

UploadRunner::~UploadRunner() = default;

bool UploadRunner::start(app::ui::WorkPage* page) {
  auto* target = dynamic_cast<UploadTarget*>(page);
  // Cheap refusals come before the login, which may open a dialog.
  if (!target || batch_ || frame_.appBusy()) return false;
  QPointer<app::ui::WorkPage> guard(page);
  if (!frame_.ensureLogin()) return false;
  // The login dialog runs an event loop of its own: the page or another batch may have come
  // and gone meanwhile.
  if (!guard || batch_ || frame_.appBusy()) return false;

  // Busy is set before the ids are read, and every later early return clears it again.
  frame_.setAppBusy(true);
  std::vector<std::int32_t> ids = target->selectedIds();
  if (ids.empty()) {
    prompter_.info(util::utf16ToUtf8(kNothingSelectedText), "");
    frame_.setAppBusy(false);
    return false;
  }

  // The job is kept across batches; the two empty braces leave the last two services default.
  if (!job_)
    job_ = std::make_shared<UploadJob>(
        UploadServices{app_.tables(), app_.gateway(), &app_.numbers(), &app_.numIndex(), {}, {}});
  // A new Batch each time: its address, not its content, tells this batch's reports from an older
  // one's.
  auto batch = std::make_shared<Batch>();
  batch->total = static_cast<int>(ids.size());
  batch->page = guard;
  batch->target = target;
  batch_ = batch;

  // The dialog of an earlier batch may still be open; dialog_ is a QPointer, so one already closed
  // and deleted reads as null here.
  if (dialog_) dialog_->deleteLater();
  dialog_ = new UploadDialog(batch->total, prompter_, &frame_);
  dialog_->setAttribute(Qt::WA_DeleteOnClose);
  // Captures the job, not the runner, so a stop reaches the job even while the runner is being
  // torn down.
  connect(dialog_, &UploadDialog::stopRequested, this, [job = job_] { job->stop(); });
  frame_.setUploading(true);
  dialog_->open();

  const UploadKind kind = target->jobKind();
  // Everything the worker needs is captured by value; ids is moved, so start() must not use it
  // afterwards.
  app_.workers().start([job = job_, batch, runner = QPointer<UploadRunner>(this), kind, ids = std::move(ids),
                        context = loginSnapshot(app_), data = app_.baseData().current()](std::stop_token stop) {
    Observer observer(runner, batch, stop);
    // The job refuses only while it runs already: the batch ends here with nothing done.
    if (!job->run(kind, ids, context, data, observer, stop)) {
      // Only total is set; the other summary fields keep their defaults.
      UploadSummary refused;
      refused.total = static_cast<int>(ids.size());
      observer.finished(refused);
    }
  });
  return true;
}

void UploadRunner::onProgress(const std::shared_ptr<Batch>& batch, int a, int b) {
  // Drops reports of a finished or replaced batch, and those arriving after the dialog was closed.
  if (batch != batch_ || !dialog_) return;
  dialog_->showReport(a, b);
}

void UploadRunner::onResult(const std::shared_ptr<Batch>& batch, std::int32_t id, int code, BuildFailure failure) {
  // target is the page's own pointer, so it is used only while the page still exists.
  if (batch != batch_ || !batch->page) return;
  const std::u16string word = uploadReportWord(code, failure);
  batch->target->showUploadResult(id, code, QString::fromStdU16String(word));
}

void UploadRunner::onFinished(const std::shared_ptr<Batch>& batch, const UploadSummary& summary) {
  if (batch != batch_) return;
  // Cleared first, so running() is false and a new start is possible by the time batchFinished is
  // emitted.
  batch_.reset();
  last_ = summary;
  if (dialog_) {
    // Also an empty answer (0), which no progress line tells apart from "nothing done yet".
    if (summary.transport < 1) dialog_->showTransportFailure(summary.transport);
    dialog_->markFinished();
  }
  // Both flags are cleared on every finish, whether from all records, a stop, a failure or a
  // refused job.
  frame_.setUploading(false);
  frame_.setAppBusy(false);
  emit batchFinished();
}

// ---- Pricing ------------------------------------------------------------------------------

struct PricingRunner::Batch {
  int total = 0;
  QPointer<app::ui::WorkPage> page;
  PricingTarget* target = nullptr;  // the page's; valid while `page` is
};

class PricingRunner::Observer final : public PricingObserver {
 public:
  Observer(QPointer<PricingRunner> runner, std::shared_ptr<Batch> batch, std::stop_token stop)
      : runner_(std::move(runner)), batch_(std::move(batch)), stop_(std::move(stop)) {}

  void priced(std::int32_t id, std::int32_t value) override {
    callInWindowThread(
        [runner = runner_, batch = batch_, id, value] {
          if (runner) runner->onPriced(batch, id, value);
        },
        stop_);
  }
  void progress(int processed, int) override {
    postToWindowThread([runner = runner_, batch = batch_, processed] {
      if (runner) runner->onProgress(batch, processed);
    });
  }
  void finished(const PricingSummary& summary) override {
    postToWindowThread([runner = runner_, batch = batch_, summary] {
      if (runner) runner->onFinished(batch, summary);
    });
  }

 private:
  QPointer<PricingRunner> runner_;
  std::shared_ptr<Batch> batch_;
  std::stop_token stop_;
};

PricingRunner::PricingRunner(app::Application& app, platform::Prompter& prompter, app::ui::CMainFrame& frame)
    : QObject(&frame), app_(app), prompter_(prompter), frame_(frame) {}

PricingRunner::~PricingRunner() = default;

bool PricingRunner::start(app::ui::WorkPage* page) {
  auto* target = dynamic_cast<PricingTarget*>(page);
  // Same order of checks as UploadRunner::start, including the second check after the login's own
  // event loop.
  if (!target || batch_ || frame_.appBusy()) return false;
  QPointer<app::ui::WorkPage> guard(page);
  if (!frame_.ensureLogin()) return false;
  if (!guard || batch_ || frame_.appBusy()) return false;

  frame_.setAppBusy(true);
  std::vector<std::int32_t> ids = target->selectedIds();
  if (ids.empty()) {
    prompter_.info(util::utf16ToUtf8(kNothingToPriceText), "");
    frame_.setAppBusy(false);
    return false;
  }

  // The job is made once and kept for later batches.
  if (!job_) job_ = std::make_shared<PricingJob>(PricingServices{app_.tables(), app_.gateway()});
  auto batch = std::make_shared<Batch>();
  batch->total = static_cast<int>(ids.size());
  batch->page = guard;
  batch->target = target;
  batch_ = batch;

  if (dialog_) dialog_->deleteLater();
  // Unlike the upload dialog, this one is not deleted on close; onFinished removes it.
  dialog_ = new PricingDialog(batch->total, &frame_);
  connect(dialog_, &PricingDialog::cancelRequested, this, [job = job_] { job->stop(); });
  dialog_->open();

  app_.workers().start([job = job_, batch, runner = QPointer<PricingRunner>(this), ids = std::move(ids),
                        context = loginSnapshot(app_), data = app_.baseData().current()](std::stop_token stop) {
    Observer observer(runner, batch, stop);
    if (!job->run(ids, context, data, observer, stop)) {
      PricingSummary refused;
      refused.total = static_cast<int>(ids.size());
      observer.finished(refused);
    }
  });
  return true;
}

void PricingRunner::onProgress(const std::shared_ptr<Batch>& batch, int processed) {
  if (batch != batch_ || !dialog_) return;
  dialog_->showProgress(processed);
}

void PricingRunner::onPriced(const std::shared_ptr<Batch>& batch, std::int32_t id, std::int32_t value) {
  // Prices of 0 or below are not shown on the page.
  if (batch != batch_ || !batch->page || value <= 0) return;
  batch->target->showPriced(id, value);
}

void PricingRunner::onFinished(const std::shared_ptr<Batch>& batch, const PricingSummary& summary) {
  if (batch != batch_) return;
  batch_.reset();
  last_ = summary;
  if (dialog_) {
    // Hidden at once, and deleted once control returns to the event loop; dialog_ is set to null
    // so a later start does not delete it again.
    dialog_->hide();
    dialog_->deleteLater();
    dialog_ = nullptr;
  }
  // The busy flag and the signal come before the warning, so both happen whatever the warning box
  // does.
  frame_.setAppBusy(false);
  emit batchFinished();
  // The prices stop at this record: the clerk must know the rest did not get one.
  if (summary.transport < 1)
    prompter_.warning("与服务器通讯失败。返回值：" + std::to_string(summary.transport), "");
}

// ---- The frame's commands -----------------------------------------------------------------

UploadCommands installUploadCommands(app::Application& app, platform::Prompter& prompter, app::ui::CMainFrame& frame) {
  // Both runners are children of the frame through their constructors, so the frame owns them.
  UploadCommands c;
  c.upload = new UploadRunner(app, prompter, frame);
  c.pricing = new PricingRunner(app, prompter, frame);
  app::ui::CMainFrame* f = &frame;
  UploadRunner* upload = c.upload;
  PricingRunner* pricing = c.pricing;
  // The handlers ignore start's result; a refused start has already said why, or stays silent.
  frame.setCommandHandler(app::kCmdUpload, [f, upload] { upload->start(f->view()->shownPage()); });
  frame.setCommandHandler(app::kCmdPriceSelected, [f, pricing] { pricing->start(f->view()->shownPage()); });
  // The shortcuts are set only when the frame has an action for the upload command.
  if (QAction* a = frame.action(app::kCmdUpload))
    a->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_U), QKeySequence(Qt::Key_F3)});
  return c;
}

}  // namespace orvane::records::ui
