#pragma once
// The progress of a batch upload, "数据上传": the line with the counts, a bar, the elapsed time
// redrawn every second, and the button "取消关闭". While the batch runs the button (and closing
// the window) asks whether to stop; once the batch is over it just closes.
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdint>
#include <functional>

#include "platform/prompter.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace orvane::records::ui {

class UploadDialog : public QDialog {
  Q_OBJECT
 public:
  // Milliseconds since some fixed point; the dialog's own monotonic clock when empty.
  using Clock = std::function<std::int64_t()>;

  UploadDialog(int total, platform::Prompter& prompter, QWidget* parent, Clock clock = {});

  // A report of the worker: (successes, failures) after each record; (transport result, 0)
  // when the transport failed; at the end after a stop (successes, ~failures). A failed
  // transport, a stop, or all records handled mark the batch over.
  void showReport(int a, int b);
  // The transport failed with `result` (0 or below; 0 is an empty answer): its text.
  void showTransportFailure(int result);
  // The batch is over (whatever the last report said): the time stops, the button closes.
  void markFinished();
  bool finished() const { return finished_; }

  QString progressText() const;
  QString elapsedLabelText() const;
  QProgressBar* bar() const { return bar_; }
  QPushButton* closeButton() const { return button_; }

  // Redraws the elapsed time (the timer's once-a-second call).
  void tick();
  // "取消关闭", Escape and the window's close: while the batch runs, the question first.
  void reject() override;

 signals:
  // The clerk said Yes to stopping: the batch ends after the record in work.
  void stopRequested();

 private:
  int total_;
  platform::Prompter& prompter_;
  Clock clock_;
  QElapsedTimer elapsed_;
  std::int64_t start_ = 0;
  QTimer timer_;
  QLabel* line_;
  QProgressBar* bar_;
  QLabel* time_;
  QPushButton* button_;
  bool finished_ = false;
  bool stopAsked_ = false;
};

}  // namespace orvane::records::ui
