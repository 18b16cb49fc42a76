#pragma once
// The weighing dialog "电子秤称重" (command 1101, the "称重..." button of the pre-record page
// while the scale is enabled): the clerk scans a waybill number (or, after a click on "内单:",
// a transfer number) and the weight on the scale becomes both weights of the newest
// consignment carrying it. The weight is spoken, the number box is emptied for the next scan,
// and weighed() names the consignment by its identifier. A number that is not found plays
// the failure sound and stays selected.
//
// The marker "◆" takes the weight from the scale (the weight box is read-only); a click turns
// it into "◇", where the clerk types the weight. Keys: Enter in the number box and Ctrl+S
// save; Enter elsewhere moves on, Up and Down move between the boxes; Escape does not close
// the dialog (a scanner's stray key must not end the station).
#include <QDialog>
#include <cstdint>

#include "platform/prompter.h"
#include "scale/weighing.h"

class QLineEdit;
class QPushButton;

namespace orvane::app {
class Application;
}

namespace orvane::scale::ui {

class ScaleLink;

class WeighingDialog : public QDialog {
  Q_OBJECT
 public:
  WeighingDialog(app::Application& app, platform::Prompter& prompter, QWidget* parent = nullptr);
  ~WeighingDialog() override;

  // The save (Enter in the number box, Ctrl+S).
  WeighingResult save();

  QLineEdit* numberBox() const { return number_; }
  QLineEdit* weightBox() const { return weight_; }
  QPushButton* numberKindLabel() const { return kind_; }
  QPushButton* sourceMarker() const { return marker_; }
  bool byTransferNumber() const { return byTransfer_; }
  bool weightFromScale() const { return fromScale_; }
  ScaleLink* link() const { return link_; }
  // The weight the save would store, in grams (0: none).
  std::int32_t weightGrams() const;

 signals:
  // Both weights of consignment `id` were stored (the list redraws its row).
  void weighed(std::int32_t id);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void done(int result) override;

 private:
  void toggleNumberKind();
  void setFromScale(bool on);
  void showReading(int grams);

  app::Application& app_;
  platform::Prompter& prompter_;
  ScaleLink* link_;
  ReadingDisplay display_{true};
  QLineEdit* number_;
  QLineEdit* weight_;
  QPushButton* kind_;
  QPushButton* marker_;
  bool byTransfer_ = false;
  bool fromScale_ = false;
  std::int32_t scaleGrams_ = 0;
};

}  // namespace orvane::scale::ui
