/*
 * Runs one print batch at a time on the application's workers, while a progress dialog on the
 * window thread counts records and offers to stop. start keeps a shared Batch holding the
 * callbacks, the stop source and the count. It opens the dialog and gives the work a Report that
 * hands each result to the window thread. onRecord and onFinished ignore any batch that is no
 * longer the current one, so late calls after a new start or after destruction change nothing. The
 * dialog's button and the worker's own token both end the batch through the Batch's stop source.
 * makePrintSession builds the context each command prints with.
 */
#include "records/ui/print_runner.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "app/application.h"
#include "records/print_consignment.h"
#include "records/ui/window_call.h"

namespace orvane::records::ui {

// ---- The dialog -----------------------------------------------------------------------------

PrintProgressDialog::PrintProgressDialog(const QString& title, int total, bool stoppable, QWidget* parent)
    : QDialog(parent),
      total_(total),
      text_(new QLabel(this)),
      bar_(new QProgressBar(this)),
      stop_(new QPushButton(QStringLiteral("停止打印"), this)) {
  setWindowTitle(title);
  // Work that cannot stop halfway shows a moving bar and no button.
  bar_->setRange(0, stoppable ? total : 0);
  stop_->setVisible(stoppable);
  connect(stop_, &QPushButton::clicked, this, [this] {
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
  setMinimumWidth(320);
  showDone(0);
}

void PrintProgressDialog::showDone(int done) {
  text_->setText(QStringLiteral("正在打印：%1 / %2").arg(done).arg(total_));
  if (bar_->maximum() > 0) bar_->setValue(done);
}

void PrintProgressDialog::closeEvent(QCloseEvent* event) {
  event->ignore();
  // Closing never closes; it asks to stop only while the button is shown and not yet pressed, so a
  // second close or a batch that cannot stop does nothing.
  if (stop_->isVisible() && stop_->isEnabled()) stop_->click();
}

void PrintProgressDialog::reject() {
  // Escape: as closing.
  if (stop_->isVisible() && stop_->isEnabled()) stop_->click();
}

// ---- The runner -----------------------------------------------------------------------------

struct PrintBatchRunner::Batch {
  std::stop_source stop;
  Callbacks callbacks;
  // Counted on the window thread by onRecord, not taken from the report's index.
  int done = 0;
};

PrintBatchRunner::PrintBatchRunner(app::Application& app, QWidget* dialogParent)
    : QObject(dialogParent), app_(app), dialogParent_(dialogParent) {}

PrintBatchRunner::~PrintBatchRunner() {
  // A batch still in work stops after its record; its reports find no runner and are dropped.
  if (batch_) batch_->stop.request_stop();
  // deleteLater, because the dialog may still be inside its own event handling.
  if (dialog_) dialog_->deleteLater();
}

bool PrintBatchRunner::start(const QString& title, int total, bool stoppable, Work work, Callbacks callbacks) {
  // A refused start keeps the running batch and does not touch the callbacks it was given.
  if (batch_) return false;
  auto batch = std::make_shared<Batch>();
  batch->callbacks = std::move(callbacks);
  // Set before the worker starts, so running() is true as soon as start returns.
  batch_ = batch;

  dialog_ = new PrintProgressDialog(title, total, stoppable, dialogParent_);
  connect(dialog_, &PrintProgressDialog::stopRequested, this, &PrintBatchRunner::stop);
  dialog_->open();

  // The QPointer turns reports and the end into no-ops once the runner is gone; the shared Batch
  // keeps the stop source alive for the worker.
  app_.workers().start([batch, work = std::move(work), runner = QPointer<PrintBatchRunner>(this)](std::stop_token stop) {
    // The clerk's stop and the application's end both end the batch after the run in work.
    std::stop_callback relay(stop, [batch] { batch->stop.request_stop(); });
    const Report report = [&](std::size_t index, const print::PrintRunResult& result) {
      callInWindowThread(
          [runner, batch, index, result] {
            if (runner) runner->onRecord(batch, index, result);
          },
          stop);
    };
    // The work gets the Batch's token rather than the worker's, so both the button and the
    // application's stop reach it through the relay.
    const print::BatchOutcome outcome = work(batch->stop.get_token(), report);
    // Posted without waiting, so the worker finishes even when the window handles the end later.
    postToWindowThread([runner, batch, outcome] {
      if (runner) runner->onFinished(batch, outcome);
    });
  });
  return true;
}

void PrintBatchRunner::stop() {
  if (batch_) batch_->stop.request_stop();
}

void PrintBatchRunner::onRecord(const std::shared_ptr<Batch>& batch, std::size_t index,
                                const print::PrintRunResult& result) {
  if (batch != batch_) return;
  ++batch->done;
  if (dialog_) dialog_->showDone(batch->done);
  if (batch->callbacks.recordDone) batch->callbacks.recordDone(index, result);
}

void PrintBatchRunner::onFinished(const std::shared_ptr<Batch>& batch, const print::BatchOutcome& outcome) {
  if (batch != batch_) return;
  // Cleared before the callbacks, so running() is false inside `finished` and a new start from
  // there is accepted.
  batch_.reset();
  if (dialog_) {
    dialog_->hide();
    dialog_->deleteLater();
    dialog_ = nullptr;
  }
  if (batch->callbacks.finished) batch->callbacks.finished(outcome);
  emit batchFinished();
}

std::shared_ptr<PrintSession> makePrintSession(app::Application& app, bool withServer) {
  auto session = std::make_shared<PrintSession>();
  session->records = std::make_unique<app::TableRecordSource>(
      app.tables(), withServer ? serverRecordFetch(app) : app::ServerRecordFetch{});
  session->context = app::makePrintContext(app, *session->records);
  session->settings = std::make_shared<const store::AppSettings>(app.settings());
  // Set after makePrintContext, so the context reads this copy and never the application's
  // settings.
  session->context.settings = session->settings.get();
  return session;
}

}  // namespace orvane::records::ui
