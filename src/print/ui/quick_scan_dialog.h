#pragma once
// Quick scan printing (dialog 163, "快速扫描打印..."), opened by the entry form's "打印": the
// clerk scans a waybill number (or, after a click on "内单:", a transfer number) and the
// documents ticked are printed for the local consignment that carries it: the waybill with
// its linked documents, the invoices, the label. The box is emptied for the next scan; a
// number that is not found stays selected.
//
// Keys: Enter in the number box, Ctrl+S and Ctrl+F4 anywhere look the number up; Enter in any
// other control moves to the next one, Up and Down to the previous and next; Escape does not
// close the dialog (a scanner's stray key must not end the station).
//
// Runs on the window thread: each scan prints at once, one consignment at a time.
#include <QDialog>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/prompter.h"
#include "print/print_context.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace orvane::app {
class Application;
}

namespace orvane::print::ui {

// The failure sound ("fail", or the home's fail.wav) of a scan that finds nothing.
void playScanFailedSound();

class QuickScanDialog : public QDialog {
  Q_OBJECT
 public:
  // `context.records` is replaced by `records`, which the dialog keeps; the templates are the
  // context's current ones at the time of opening.
  QuickScanDialog(std::unique_ptr<RecordSource> records, PrintContext context, platform::Prompter& prompter,
                  QWidget* parent = nullptr);
  ~QuickScanDialog() override;

  QLineEdit* numberBox() const { return number_; }
  // The clickable "内单:" / "转单:" that says which number the box holds.
  QPushButton* numberKindLabel() const { return kind_; }
  QCheckBox* labelBox() const { return label_; }
  QCheckBox* waybillBox() const { return waybill_; }
  QSpinBox* invoiceCopiesBox() const { return invoices_; }
  QPushButton* closeButton() const { return close_; }
  bool byTransferNumber() const { return byTransfer_; }

  // The look-up and printing of what the box holds (Enter, Ctrl+S, Ctrl+F4). False when the
  // box was empty or the number was not found.
  bool scan();
  // The results of the last scan that found its consignment, in the order printed.
  const std::vector<PrintRunResult>& lastResults() const { return lastResults_; }

 signals:
  // A consignment was printed (its MARKED flag may have changed).
  void printed(std::int32_t id);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void toggleNumberKind();
  void report(const PrintRunResult& result);

  std::unique_ptr<RecordSource> records_;
  PrintContext context_;
  platform::Prompter& prompter_;
  QLineEdit* number_;
  QPushButton* kind_;
  QCheckBox* label_;
  QCheckBox* waybill_;
  QSpinBox* invoices_;
  QPushButton* close_;
  bool byTransfer_ = false;
  std::vector<PrintRunResult> lastResults_;
};

// For the screenshots: the dialog over the application's consignments and current templates,
// with the first consignment's waybill number in the box as a scanner leaves it (nothing is
// printed), saved as dialog163.png in `dir`.
void saveQuickScanPicture(app::Application& app, const QString& dir);

}  // namespace orvane::print::ui
