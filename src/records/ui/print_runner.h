#pragma once
// The window side of a batch of print runs (waybills, invoices, labels of a list's selection):
// the work runs on the application's workers, a progress dialog shows how far it is and can
// stop it after the run in work, and the list hears of every record and of the end on the
// window thread.
//
// What a caller must know:
// - One batch per runner at a time: start refuses while one runs.
// - The work runs on a worker with its own print context and record source (made by the
//   caller on the window thread, owned by the work); it never opens a message box. Its
//   failures come back in the outcome, and the caller shows them in one message at the end.
// - After each record the worker waits until the window has handled it (the row is redrawn
//   from the table before the next record is printed); at shutdown that wait gives up and
//   the work stops after the record in work.
// - `finished` runs exactly once per started batch, also when it was stopped.
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>

#include "app/print_support.h"
#include "print/waybill.h"
#include "store/settings.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace orvane::app {
class Application;
}

namespace orvane::records::ui {

// The progress of a print batch: "正在打印：n / total" and the stop button.
class PrintProgressDialog : public QDialog {
  Q_OBJECT
 public:
  PrintProgressDialog(const QString& title, int total, bool stoppable, QWidget* parent);
  void showDone(int done);
  QPushButton* stopButton() const { return stop_; }
  QLabel* progressText() const { return text_; }

 signals:
  void stopRequested();

 protected:
  // Closing asks to stop; the dialog goes when the batch is over.
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  int total_;
  QLabel* text_;
  QProgressBar* bar_;
  QPushButton* stop_;
};

class PrintBatchRunner : public QObject {
  Q_OBJECT
 public:
  // Told of each record done (on the worker): its index in the batch and its result.
  using Report = std::function<void(std::size_t index, const print::PrintRunResult& result)>;
  // The batch itself, run on a worker.
  using Work = std::function<print::BatchOutcome(std::stop_token stop, const Report& report)>;
  struct Callbacks {
    // On the window thread after each record, while the worker waits.
    std::function<void(std::size_t index, const print::PrintRunResult& result)> recordDone;
    // On the window thread once the batch is over.
    std::function<void(const print::BatchOutcome& outcome)> finished;
  };

  PrintBatchRunner(app::Application& app, QWidget* dialogParent);
  ~PrintBatchRunner() override;

  // Starts `work` for `total` records with a progress dialog titled `title`; `stoppable`
  // false shows no stop button (work that cannot stop halfway). False while a batch runs.
  bool start(const QString& title, int total, bool stoppable, Work work, Callbacks callbacks);
  bool running() const { return batch_ != nullptr; }
  // The dialog of the batch in work (null when none runs).
  PrintProgressDialog* dialog() const { return dialog_; }
  // Asks the batch in work to stop after its record in work.
  void stop();

 signals:
  void batchFinished();

 private:
  struct Batch;
  void onRecord(const std::shared_ptr<Batch>& batch, std::size_t index, const print::PrintRunResult& result);
  void onFinished(const std::shared_ptr<Batch>& batch, const print::BatchOutcome& outcome);

  app::Application& app_;
  QPointer<QWidget> dialogParent_;
  std::shared_ptr<Batch> batch_;
  QPointer<PrintProgressDialog> dialog_;
};

// A print context of the application with its own record source, for the runs of one command
// (the window's or a batch worker's). `withServer`: server records are fetched with the login
// current at each fetch. The context reads a copy of the settings taken when the session is
// made: a worker never reads the application's settings while the window (a login, the
// settings dialog) may write them, and a batch keeps the settings it was started with.
struct PrintSession {
  std::unique_ptr<app::TableRecordSource> records;
  std::shared_ptr<const store::AppSettings> settings;
  print::PrintContext context;
};
std::shared_ptr<PrintSession> makePrintSession(app::Application& app, bool withServer);

}  // namespace orvane::records::ui
