#pragma once
// The print confirmation dialog (155): the caller's title and text, the copies to print
// ("打印份数:" … "份(有效值:1-9)") and "强制打印上面所设份数", which makes the count override
// the template's own. The copies it gives follow print::confirmedCopies.
#include <QDialog>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orvane::app {
class Application;
}

namespace orvane::print::ui {

class PrintConfirmDialog : public QDialog {
  Q_OBJECT
 public:
  // `text` may hold "\r\n" line breaks; `presetCopies` is shown as it is.
  PrintConfirmDialog(const QString& title, const QString& text, int presetCopies, QWidget* parent = nullptr);

  QLabel* textLabel() const { return text_; }
  QLineEdit* copiesBox() const { return copies_; }
  QCheckBox* forcedBox() const { return forced_; }
  QPushButton* confirmButton() const { return confirm_; }
  QPushButton* cancelButton() const { return cancel_; }
  // What the clerk confirmed: 1-9, plus 100 when forced.
  int copies() const;

 private:
  QLabel* text_;
  QLineEdit* copies_;
  QCheckBox* forced_;
  QPushButton* confirm_;
  QPushButton* cancel_;
};

// Shows the dialog modally: the confirmed copies, or nothing when the clerk gave up.
std::optional<int> askPrintCopies(QWidget* parent, const QString& title, const QString& text, int presetCopies);

// For the screenshots: the dialog as a waybill batch of three records shows it, with the
// settings' waybill copies, saved as dialog155.png in `dir`.
void savePrintConfirmPicture(app::Application& app, const QString& dir);

}  // namespace orvane::print::ui
