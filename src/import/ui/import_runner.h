#pragma once
// The window side of one consignment import: the import runs on the application's workers,
// a progress dialog appears once it has taken half a second, and the window hears of every
// stored batch and of the end on the window thread.
//
// What a caller must know:
// - One import per runner at a time: start refuses while one runs.
// - The worker reads a copy of the settings taken at the start (the settings dialog may write
//   the application's meanwhile) and never opens a message box: the end message and the
//   clipboard text come back in the result, for the window to show.
// - Batches are stored whole under the table lock, released between them; `batchStored` hears
//   of each after its lock is released, so the list may read the records at once.
// - Stopping (the dialog's button, closing it, or the application's end) takes effect between
//   rows and between batches: what is stored stays, whole consignments only.
// - `finished` runs exactly once per started import, also when it was stopped, after every
//   `batchStored` of that import.
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "import/importer.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace orvane::app {
class Application;
}

namespace orvane::import::ui {

// "导入数据": what the import is doing, and "停止导入".
class ImportProgressDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ImportProgressDialog(QWidget* parent);
  void showProgress(const ImportProgress& progress);
  static QString progressText(const ImportProgress& progress);
  QLabel* progressLabel() const { return text_; }
  QPushButton* stopButton() const { return stop_; }

 signals:
  void stopRequested();

 protected:
  // Closing asks to stop; the dialog goes when the import is over.
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  QLabel* text_;
  QProgressBar* bar_;
  QPushButton* stop_;
};

// One import to run.
struct ImportJob {
  std::string path;
  ImportFormat format;
  ImportTemplate base;
  ImportOptions options;
  // An import of another source (the marketplace's orders): run on the worker instead of the
  // file import, with the same template, options, services and control.
  using Source = std::function<ImportResult(const ImportTemplate&, const ImportOptions&, ImportServices&,
                                            const ImportControl&)>;
  Source source;
};

class ImportRunner : public QObject {
  Q_OBJECT
 public:
  struct Callbacks {
    // On the window thread after each stored batch: the ids stored, in order.
    std::function<void(const std::vector<std::int32_t>& ids)> batchStored;
    // On the window thread once the import is over.
    std::function<void(const ImportResult& result)> finished;
  };

  // The progress dialog appears over `dialogParent` after `dialogDelayMs`.
  ImportRunner(app::Application& app, QWidget* dialogParent, int dialogDelayMs = 500);
  ~ImportRunner() override;

  bool start(ImportJob job, Callbacks callbacks);
  bool running() const { return run_ != nullptr; }
  // The progress dialog while it shows (null before the delay and after the end).
  ImportProgressDialog* dialog() const { return dialog_; }
  // Asks the import in work to stop between rows or batches.
  void stop();

 signals:
  void importFinished();

 private:
  struct Run;
  void showDialog(const std::shared_ptr<Run>& run);
  void onProgress(const std::shared_ptr<Run>& run, const ImportProgress& progress);
  void onBatch(const std::shared_ptr<Run>& run, const std::vector<std::int32_t>& ids);
  void onFinished(const std::shared_ptr<Run>& run, const ImportResult& result);

  app::Application& app_;
  QPointer<QWidget> dialogParent_;
  int dialogDelayMs_;
  std::shared_ptr<Run> run_;
  QPointer<ImportProgressDialog> dialog_;
};

}  // namespace orvane::import::ui
