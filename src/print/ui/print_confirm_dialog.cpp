/*
 * Builds the modal copies confirmation: the caller's text with its CRLFs turned into LFs, a copies
 * box preset and fully selected for overtyping, a "force" check box, and confirm and cancel
 * buttons wired to accept and reject. askPrintCopies runs it and turns the box and check box into
 * a count through confirmedCopies, or gives nothing when the clerk cancels;
 * savePrintConfirmPicture renders it to a PNG for the screenshots.
 */
#include "print/ui/print_confirm_dialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "app/application.h"
#include "print/print_commands.h"

namespace orvane::print::ui {

// Every widget is created with this dialog as parent, so the dialog owns and deletes them.
PrintConfirmDialog::PrintConfirmDialog(const QString& title, const QString& text, int presetCopies, QWidget* parent)
    : QDialog(parent),
      text_(new QLabel(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), this)),
      copies_(new QLineEdit(QString::number(presetCopies), this)),
      forced_(new QCheckBox(QStringLiteral("强制打印上面所设份数"), this)),
      confirm_(new QPushButton(QStringLiteral("确认打印 &S"), this)),
      cancel_(new QPushButton(QStringLiteral("放弃退出 &C"), this)) {
  setWindowTitle(title);
  // A sign and up to three digits: the rule, not the box, brings the value into 1-9.
  copies_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]{0,3}")), copies_));
  copies_->setMaximumWidth(50);
  // With the text selected and focus set last, the first digit typed replaces the preset.
  copies_->selectAll();
  connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  // Enter in the copies box confirms.
  confirm_->setDefault(true);

  auto* copiesLine = new QHBoxLayout;
  copiesLine->addWidget(new QLabel(QStringLiteral("打印份数:"), this));
  copiesLine->addWidget(copies_);
  copiesLine->addWidget(new QLabel(QStringLiteral("份(有效值:1-9)"), this));
  copiesLine->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(confirm_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addLayout(copiesLine);
  layout->addWidget(forced_);
  layout->addLayout(buttons);
  copies_->setFocus();
}

int PrintConfirmDialog::copies() const {
  // toInt reads plain ASCII digits whatever the locale; an empty or bad box reads 0.
  return confirmedCopies(copies_->text().toInt(), forced_->isChecked());
}

std::optional<int> askPrintCopies(QWidget* parent, const QString& title, const QString& text, int presetCopies) {
  PrintConfirmDialog dialog(title, text, presetCopies, parent);
  // Cancel, Esc or closing the window all give no value.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.copies();
}

void savePrintConfirmPicture(app::Application& app, const QString& dir) {
  PrintConfirmDialog dialog(QString::fromUtf8(kWaybillConfirmTitle), QString::fromStdString(selectedRecordsText(3)),
                            app.settings().waybillCopies);
  // Showing the dialog and processing events lets it lay out and paint before grab reads its
  // pixels.
  dialog.show();
  QCoreApplication::processEvents();
  dialog.grab().save(dir + QStringLiteral("/dialog155.png"));
}

}  // namespace orvane::print::ui
