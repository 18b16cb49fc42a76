/*
 * Shows one progress line with three counts and a cancel button. Cancel, Escape and the window's
 * close all go through reject(), which never closes the dialog and only emits cancelRequested
 * once.
 */
#include "records/ui/tidy_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane::records::ui {

TidyDialog::TidyDialog(QWidget* parent)
    : QDialog(parent), label_(new QLabel(this)), cancel_(new QPushButton(QStringLiteral("取消"), this)) {
  setWindowTitle(QStringLiteral("整理运单号"));
  label_->setMinimumWidth(320);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label_);
  layout->addLayout(buttons);
  connect(cancel_, &QPushButton::clicked, this, &TidyDialog::reject);
  // Starts at all-zero counts so the line is never empty.
  showProgress(0, 0, 0);
}

QString TidyDialog::progressText(int total, int processed, int completed) {
  return QStringLiteral("共 %1 条，已处理 %2 条。%3 完成").arg(total).arg(processed).arg(completed);
}

void TidyDialog::showProgress(int total, int processed, int completed) {
  label_->setText(progressText(total, processed, completed));
}

QString TidyDialog::text() const { return label_->text(); }

void TidyDialog::reject() {
  // The dialog goes when the tidy has ended; until then a close asks it to stop.
  if (!cancel_->isEnabled()) return;
  cancel_->setEnabled(false);
  emit cancelRequested();
}

}  // namespace orvane::records::ui
