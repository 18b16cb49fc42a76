#pragma once
// The progress of freight pricing, "计价": one line with the counts and a cancel button that
// ends the pricing after the record in work.
#include <QDialog>

class QLabel;
class QPushButton;

namespace orvane::records::ui {

class PricingDialog : public QDialog {
  Q_OBJECT
 public:
  PricingDialog(int total, QWidget* parent);

  // "共 %d 条，已处理 %d 条(%d%%)。"
  void showProgress(int processed);
  QString text() const;
  QPushButton* cancelButton() const { return cancel_; }
  // Closing the window is asking to stop, not leaving the work running unseen; the dialog goes
  // when the pricing has ended.
  void reject() override;

 signals:
  // Once; the button stays disabled until the pricing ends.
  void cancelRequested();

 private:
  int total_;
  QLabel* label_;
  QPushButton* cancel_;
};

}  // namespace orvane::records::ui
