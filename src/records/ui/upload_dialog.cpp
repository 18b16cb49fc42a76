#include "records/ui/upload_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "records/upload_job.h"
#include "server/gateway.h"
#include "util/utf.h"

namespace orvane::records::ui {

UploadDialog::UploadDialog(int total, platform::Prompter& prompter, QWidget* parent, Clock clock)
    : QDialog(parent), total_(total), prompter_(prompter), clock_(std::move(clock)), line_(new QLabel(this)),
      bar_(new QProgressBar(this)), time_(new QLabel(this)),
      button_(new QPushButton(QStringLiteral("取消关闭"), this)) {
  setWindowTitle(QString::fromStdU16String(std::u16string(kUploadDialogTitle)));
  if (!clock_) {
    elapsed_.start();
    clock_ = [this] { return static_cast<std::int64_t>(elapsed_.elapsed()); };
  }
  start_ = clock_();
  line_->setMinimumWidth(360);
  bar_->setRange(0, std::max(total_, 1));
  bar_->setValue(0);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(time_, 1);
  buttons->addWidget(button_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(line_);
  layout->addWidget(bar_);
  layout->addLayout(buttons);
  connect(button_, &QPushButton::clicked, this, &UploadDialog::reject);
  connect(&timer_, &QTimer::timeout, this, &UploadDialog::tick);
  line_->setText(QString::fromStdU16String(uploadProgressLine(total_, 0, 0)));
  tick();
  timer_.start(1000);
}

void UploadDialog::showReport(int a, int b) {
  line_->setText(QString::fromStdU16String(uploadProgressLine(total_, a, b)));
  if (a < 0) {
    markFinished();
    return;
  }
  const bool stopped = b < 0;
  const int processed = a + (stopped ? ~b : b);
  bar_->setValue(std::clamp(processed, 0, bar_->maximum()));
  if (stopped || processed >= total_) markFinished();
}

void UploadDialog::showTransportFailure(int result) {
  line_->setText(QString::fromStdU16String(server::transportErrorText(result)));
  markFinished();
}

void UploadDialog::markFinished() {
  if (finished_) return;
  tick();
  finished_ = true;
  timer_.stop();
  button_->setEnabled(true);
}

QString UploadDialog::progressText() const { return line_->text(); }

QString UploadDialog::elapsedLabelText() const { return time_->text(); }

void UploadDialog::tick() {
  // The time of a batch that is over stays as it was at the end.
  if (finished_) return;
  const std::int64_t ms = std::max<std::int64_t>(clock_() - start_, 0);
  time_->setText(QString::fromStdU16String(elapsedText(static_cast<int>(ms / 1000))));
}

void UploadDialog::reject() {
  if (finished_) {
    QDialog::reject();
    return;
  }
  // Asked once: after a Yes the batch ends with the record in work, and the button waits for it.
  if (stopAsked_) return;
  if (!prompter_.question(util::utf16ToUtf8(kStopQuestion), util::utf16ToUtf8(kStopCaption))) return;
  // Over while the question was open: nothing left to stop, and the last line stays to be read.
  if (finished_) return;
  stopAsked_ = true;
  button_->setEnabled(false);
  emit stopRequested();
}

}  // namespace orvane::records::ui
