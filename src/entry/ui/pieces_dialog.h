#pragma once
// "一票多件明细重量管理": the pieces of the consignment shown in the entry form, on the
// PiecesEditor model. Nothing reaches a table until the form saves the consignment.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <array>
#include <vector>

#include "entry/pieces.h"
#include "platform/prompter.h"
#include "store/goods_dictionary.h"

namespace orvane::entry::ui {

class SuggestionPopup;

class PiecesDialog : public QDialog {
  Q_OBJECT
 public:
  enum Box { Percent, Weight, Length, Width, Height, Add, Goods, Alias, CodeA, CodeB, CodeC, Quantity, Price, Custom, Rate,
             kBoxCount };

  PiecesDialog(PiecesEditor editor, const store::GoodsDictionary& dictionary, platform::Prompter& prompter,
               QWidget* parent = nullptr);

  const PiecesEditor& editor() const { return editor_; }
  QLineEdit* box(Box b) const { return boxes_[b]; }
  QTableWidget* list() const { return list_; }
  QLabel* caption() const { return caption_; }
  QLabel* divisorLabel() const { return divisor_; }
  QLabel* volumeLabel() const { return volume_; }
  QLabel* totalLabel() const { return total_; }

  // "确认当前件&S": true when a piece was stored.
  bool confirmPiece();
  // "重输&D".
  void reenterPiece();
  void selectRow(int row);
  // "确认数据关闭 &C": confirms the piece on screen, then closes unless that was refused with
  // a message.
  void confirmAndClose();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void pull();
  void push();
  void showOutcome(const PieceOutcome& outcome);
  std::u16string* member(Box b);

  PiecesEditor editor_;
  const store::GoodsDictionary& dictionary_;
  platform::Prompter& prompter_;
  std::array<QLineEdit*, kBoxCount> boxes_{};
  QTableWidget* list_;
  QLabel* caption_;
  QLabel* divisor_;
  QLabel* volume_;
  QLabel* total_;
  SuggestionPopup* popup_ = nullptr;
};

}  // namespace orvane::entry::ui
