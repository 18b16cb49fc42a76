#pragma once
// The scan station "扫描+打印+换单+称重" (command 1018, a click on the entry form's title):
// weighs, prints the label of, and gives a new transfer number to the consignment whose
// number the clerk scans, as the boxes "称重", "打印" and "换单" say (with none ticked,
// "称重" is ticked again).
//
// Enter in the internal number box looks the consignment up by its waybill number, Enter in
// the transfer number box by its transfer number; "确认执行！" takes the internal number when
// one is given. Numbers shorter than 5 characters are not looked up; a number not found sounds
// two beeps and stays selected. With "换单" the consignment is found first, then the focus
// moves to the transfer number box and the number scanned there becomes its transfer number.
// Each consignment done is reported by stationDone() with its identifier and the new weight in
// grams (0 when unchanged) — except weighing alone without a change, which only selects the
// number for the next scan. The scale is opened when the dialog opens and whenever the weight
// box gets the focus while "称重" is ticked.
#include <QDialog>
#include <cstdint>
#include <functional>

#include "platform/prompter.h"
#include "scale/weighing.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orvane::app {
class Application;
}

namespace orvane::scale::ui {

class ScaleLink;

class ScanStationDialog : public QDialog {
  Q_OBJECT
 public:
  ScanStationDialog(app::Application& app, platform::Prompter& prompter, QWidget* parent = nullptr);
  ~ScanStationDialog() override;

  // The label printer (by default the current label template, one copy, failures shown).
  void setLabelPrinter(ScanStation::PrintLabel printer);

  // Enter in the internal or the transfer number box, and "确认执行！".
  ScanStation::Result scanInternal();
  ScanStation::Result scanTransfer();
  ScanStation::Result confirm();

  QLineEdit* internalBox() const { return internal_; }
  QLineEdit* transferBox() const { return transfer_; }
  QLineEdit* weightBox() const { return weight_; }
  QLabel* originalWeightLabel() const { return original_; }
  QCheckBox* weighBox() const { return weigh_; }
  QCheckBox* printBox() const { return print_; }
  QCheckBox* renumberBox() const { return renumber_; }
  QPushButton* confirmButton() const { return confirm_; }
  ScaleLink* link() const { return link_; }
  const ScanStation& station() const { return station_; }

 signals:
  // Notice 1142: consignment `id` was handled; `grams` is its new weight, 0 when unchanged.
  void stationDone(std::int32_t id, std::int32_t grams);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void done(int result) override;

 private:
  void operationsChanged();
  // Shows a result; `box` is the number box the scan came from.
  void showResult(const ScanStation::Result& result, QLineEdit* box);
  bool printLabel(std::int32_t id);

  app::Application& app_;
  platform::Prompter& prompter_;
  ScanStation station_;
  ScaleLink* link_;
  ReadingDisplay display_;
  QLineEdit* internal_;
  QLineEdit* transfer_;
  QLineEdit* weight_;
  QLabel* original_;
  QCheckBox* weigh_;
  QCheckBox* print_;
  QCheckBox* renumber_;
  QPushButton* confirm_;
  ScanStation::PrintLabel printer_;
};

}  // namespace orvane::scale::ui
