#pragma once
// "多件物品信息管理": the goods lines of the consignment shown in the entry form, on the
// GoodsLinesEditor model. The dialog's edits stay in the editor until OK; the form then
// takes the editor (ConsignmentForm::acceptGoods).
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <array>
#include <vector>

#include "entry/goods_lines.h"
#include "platform/prompter.h"
#include "store/goods_dictionary.h"

namespace orvane::entry::ui {

class SuggestionPopup;

class GoodsDialog : public QDialog {
  Q_OBJECT
 public:
  enum Box { Name, Quantity, Price, Alias, CodeA, CodeB, CodeC, Custom, Rate, Unit, Weight, kBoxCount };

  GoodsDialog(GoodsLinesEditor editor, const store::GoodsDictionary& dictionary, platform::Prompter& prompter,
              QWidget* parent = nullptr);

  const GoodsLinesEditor& editor() const { return editor_; }
  QLineEdit* box(Box b) const { return boxes_[b]; }
  QTableWidget* list() const { return list_; }
  QPushButton* addButton() const { return add_; }
  QPushButton* removeButton() const { return remove_; }
  SuggestionPopup* goodsPopup() const { return popup_; }

  // "添加&S" / "修改&S": false (and a message) when the row is refused.
  bool addOrUpdate();
  void removeSelected();
  void reload();
  void selectRow(int row);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void pull();
  void push();
  void refreshList();
  std::u16string* member(Box b);

  GoodsLinesEditor editor_;
  const store::GoodsDictionary& dictionary_;
  platform::Prompter& prompter_;
  std::array<QLineEdit*, kBoxCount> boxes_{};
  QTableWidget* list_;
  QPushButton* add_;
  QPushButton* remove_;
  SuggestionPopup* popup_ = nullptr;
};

}  // namespace orvane::entry::ui
