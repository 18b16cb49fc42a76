#pragma once
// The progress of the waybill-number tidy: "整理运单号", one line with the counts and a
// cancel button that stops the tidy after the record in work.
#include <QDialog>

class QLabel;
class QPushButton;

namespace orvane::records::ui {

class TidyDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TidyDialog(QWidget* parent);

  // "共 %d 条，已处理 %d 条。%d 完成"
  static QString progressText(int total, int processed, int completed);
  void showProgress(int total, int processed, int completed);
  QString text() const;
  QPushButton* cancelButton() const { return cancel_; }
  // Closing the window is asking to stop, not leaving the work running unseen.
  void reject() override;

 signals:
  // The clerk asked to stop; the button stays disabled until the tidy ends.
  void cancelRequested();

 private:
  QLabel* label_;
  QPushButton* cancel_;
};

}  // namespace orvane::records::ui
