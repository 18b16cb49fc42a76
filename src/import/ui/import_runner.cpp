/*
 * Runs one import on the application's workers and relays its reports to the window thread. start
 * creates a Run that the runner and the worker share; its atomic flag is the import's cancel
 * switch, set by stop, by the destructor or by the worker's stop token. The worker posts progress,
 * stored batches and the result as queued calls on the application object. Each handler drops a
 * report whose Run is no longer run_. The progress dialog is made only by a delayed timer and is
 * removed in onFinished. onFinished clears run_ before calling the caller's finished callback.
 */
#include "import/ui/import_runner.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <stop_token>
#include <utility>

#include "app/application.h"
#include "util/dates.h"

namespace orvane::import::ui {
namespace {

// Progress is posted at most this often; every phase change and the last row always are.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// Queues `f` to run on the application object's thread, the window thread, whichever thread calls.
// Without an application instance the call is dropped.
template <class F>
void post(F&& f) {
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, std::forward<F>(f), Qt::QueuedConnection);
}

}  // namespace

// ---- The dialog -----------------------------------------------------------------------------

ImportProgressDialog::ImportProgressDialog(QWidget* parent)
    : QDialog(parent),
      text_(new QLabel(this)),
      bar_(new QProgressBar(this)),
      stop_(new QPushButton(QStringLiteral("停止导入"), this)) {
  // The stop button is connected before the dialog is shown.
  setWindowTitle(QStringLiteral("导入数据"));
  connect(stop_, &QPushButton::clicked, this, [this] {
    // Disabling first means a second click cannot emit a second request; closeEvent and reject
    // test the button for the same reason.
    stop_->setEnabled(false);
    emit stopRequested();
  });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(stop_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addWidget(bar_);
  layout->addLayout(buttons);
  setMinimumWidth(360);
  // Starts the label and bar from a default-constructed progress until the first report arrives.
  showProgress({});
}

QString ImportProgressDialog::progressText(const ImportProgress& p) {
  switch (p.phase) {
    case ImportProgress::Phase::Reading:
      return QStringLiteral("正在读取文件……");
    case ImportProgress::Phase::Checking:
      // With a known total the text shows "done / total"; with total 0 or less it shows only the
      // count.
      return p.total > 0 ? QStringLiteral("正在检查数据：%1 / %2 行").arg(p.done).arg(p.total)
                         : QStringLiteral("正在检查数据：%1 行").arg(p.done);
    case ImportProgress::Phase::Storing:
      return p.total > 0 ? QStringLiteral("正在写入记录：%1 / %2 条").arg(p.done).arg(p.total)
                         : QStringLiteral("正在写入记录：%1 条").arg(p.done);
  }
  return {};
}

void ImportProgressDialog::showProgress(const ImportProgress& p) {
  text_->setText(progressText(p));
  // A range of 0 to 0 makes QProgressBar a busy indicator.
  if (p.phase == ImportProgress::Phase::Reading || p.total <= 0) {
    bar_->setRange(0, 0);  // a moving bar while the length is unknown
  } else {
    bar_->setRange(0, p.total);
    // The value is clamped to the range: done 250 of total 200 shows 200.
    bar_->setValue(std::min(p.done, p.total));
  }
}

void ImportProgressDialog::closeEvent(QCloseEvent* event) {
  // The window stays open: closing only asks for a stop, and onFinished hides the dialog.
  event->ignore();
  // Once the button is disabled, a stop was already asked, so further closes do nothing.
  if (stop_->isEnabled()) stop_->click();
}

// QDialog::reject would hide the dialog; this override keeps it up and asks for a stop instead.
void ImportProgressDialog::reject() {
  // Escape: as closing.
  if (stop_->isEnabled()) stop_->click();
}

// ---- The runner -----------------------------------------------------------------------------

struct ImportRunner::Run {
  // Read by the import between rows and batches through ImportControl::cancel, and set from the
  // window thread or by the worker's stop callback.
  std::atomic<bool> cancel{false};
  // Kept in the Run, so onFinished can still call `finished` after run_ has been reset.
  Callbacks callbacks;
};

ImportRunner::ImportRunner(app::Application& app, QWidget* dialogParent, int dialogDelayMs)
    : QObject(dialogParent), app_(app), dialogParent_(dialogParent), dialogDelayMs_(dialogDelayMs) {}

// Reports already queued check their QPointer to the runner and are dropped once it is gone.
ImportRunner::~ImportRunner() {
  // An import still in work stops at its next row or batch; its reports find no runner.
  if (run_) run_->cancel = true;
  // The dialog is parented to dialogParent_ rather than the runner, so the runner deletes it here.
  if (dialog_) dialog_->deleteLater();
}

bool ImportRunner::start(ImportJob job, Callbacks callbacks) {
  // Only one Run at a time. A second start is refused, not queued.
  if (run_) return false;
  auto run = std::make_shared<Run>();
  run->callbacks = std::move(callbacks);
  // run_ is set before the timer and the worker start, so the first report already finds its Run
  // current.
  run_ = run;
  // Short imports end before the dialog would show: no flicker.
  QTimer::singleShot(dialogDelayMs_, this, [this, run] { showDialog(run); });

  app::Application& app = app_;
  // The worker's own settings: the settings dialog may write the application's meanwhile.
  auto settings = std::make_shared<const store::AppSettings>(app.settings());
  // The lambda holds the Run and the settings by shared_ptr, so both outlive the runner if needed.
  // The runner is reached only through the QPointer on the window thread.
  app.workers().start([run, settings, &app, job = std::move(job),
                       runner = QPointer<ImportRunner>(this)](std::stop_token stop) {
    // The application's end stops the import as the clerk's stop does.
    std::stop_callback relay(stop, [run] { run->cancel = true; });
    ImportServices services{app.programDirectory(),
                            app.tables(),
                            app.numIndex(),
                            app.baseData(),
                            *settings,
                            &app.numbers(),
                            [] {
                              // Today's date is read at each call, so a long import uses the date
                              // on which each value is asked for.
                              const util::CivilDate d = util::localNow().date;
                              return entry::LocalDate{d.year, d.month, d.day};
                            },
                            [] { return util::formatDashedDateTime(util::localNow()); },
                            app.returnAddressCheck()};
    ImportControl control;
    control.cancel = &run->cancel;
    // Starting one interval in the past lets the first report through at once.
    auto last = std::chrono::steady_clock::now() - kProgressInterval;
    ImportProgress::Phase lastPhase = ImportProgress::Phase::Reading;
    control.progress = [&](const ImportProgress& p) {
      const auto now = std::chrono::steady_clock::now();
      // A report is skipped only when it is in the same phase, within 100 ms of the last one and
      // not the last row. For reports at 0, 40, 90 and 120 ms in one phase, those at 0 and 120 are
      // posted.
      if (p.phase == lastPhase && now - last < kProgressInterval && p.done != p.total) return;
      last = now;
      lastPhase = p.phase;
      // Progress is posted by value; onProgress drops it when no dialog shows yet.
      post([runner, run, p] {
        if (runner) runner->onProgress(run, p);
      });
    };
    control.batchStored = [&](const std::vector<std::int32_t>& ids) {
      // The ids are copied into the queued call, so the importer may reuse its vector.
      post([runner, run, ids] {
        if (runner) runner->onBatch(run, ids);
      });
    };
    // A job with a Source runs that instead of the file import, with the same template, options,
    // services and control.
    ImportResult result = job.source ? job.source(job.base, job.options, services, control)
                                     : runImport(job.path, job.format, job.base, job.options, services, control);
    // Posted after every progress and batch post from this same thread, so the window sees the
    // result last.
    post([runner, run, result = std::move(result)] {
      if (runner) runner->onFinished(run, result);
    });
  });
  return true;
}

void ImportRunner::stop() {
  if (run_) run_->cancel = true;
}

void ImportRunner::showDialog(const std::shared_ptr<Run>& run) {
  // Ignores a timer from a run that already ended or was replaced, and shows at most one dialog.
  if (run != run_ || dialog_) return;
  dialog_ = new ImportProgressDialog(dialogParent_);
  connect(dialog_, &ImportProgressDialog::stopRequested, this, &ImportRunner::stop);
  // A stop asked before the dialog appeared shows as an already-used stop button.
  if (run->cancel) dialog_->stopButton()->setEnabled(false);
  // open() shows the dialog window-modal and returns at once; the window thread keeps handling the
  // posted reports.
  dialog_->open();
}

void ImportRunner::onProgress(const std::shared_ptr<Run>& run, const ImportProgress& progress) {
  if (run != run_ || !dialog_) return;
  dialog_->showProgress(progress);
}

void ImportRunner::onBatch(const std::shared_ptr<Run>& run, const std::vector<std::int32_t>& ids) {
  // Batches are forwarded whether or not the dialog shows yet.
  if (run != run_) return;
  if (run->callbacks.batchStored) run->callbacks.batchStored(ids);
}

void ImportRunner::onFinished(const std::shared_ptr<Run>& run, const ImportResult& result) {
  if (run != run_) return;
  // Cleared before the callbacks, so running() is false inside them and `finished` may start
  // another import. `run` keeps the Run alive.
  run_.reset();
  if (dialog_) {
    // Hidden now and deleted later, since this call may come from within the dialog's own event
    // handling.
    dialog_->hide();
    dialog_->deleteLater();
    dialog_ = nullptr;
  }
  if (run->callbacks.finished) run->callbacks.finished(result);
  emit importFinished();
}

}  // namespace orvane::import::ui
