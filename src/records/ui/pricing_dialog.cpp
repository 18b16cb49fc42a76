/*
 * Shows the progress line of pricing and a cancel button. The constructor shows 0 processed, and
 * showProgress rewrites the line from the stored total and the count it is given. reject is
 * reached by the button and by Qt's dialog on Escape or on closing; it disables cancel and emits
 * cancelRequested. The dialog stays open until its owner closes it.
 */
#include "records/ui/pricing_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "records/pricing.h"

namespace orvane::records::ui {

PricingDialog::PricingDialog(int total, QWidget* parent)
    : QDialog(parent), total_(total), label_(new QLabel(this)), cancel_(new QPushButton(QStringLiteral("取消"), this)) {
  setWindowTitle(QStringLiteral("计价"));
  label_->setMinimumWidth(320);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label_);
  layout->addLayout(buttons);
  connect(cancel_, &QPushButton::clicked, this, &PricingDialog::reject);
  showProgress(0);
}

void PricingDialog::showProgress(int processed) {
  label_->setText(QString::fromStdU16String(pricingProgressLine(total_, processed)));
}

QString PricingDialog::text() const { return label_->text(); }

void PricingDialog::reject() {
  // A disabled button means the stop was already asked, so later closes and Escapes do nothing and
  // the signal is not sent twice.
  if (!cancel_->isEnabled()) return;
  cancel_->setEnabled(false);
  emit cancelRequested();
}

}  // namespace orvane::records::ui
