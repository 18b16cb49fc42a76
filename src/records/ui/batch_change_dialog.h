#pragma once
// "批量修改标签、留用串、申明价！": new values for the label, the reserved text, the declared
// value and the weight of many pre-records at once, each applied only when its "确认修改" box
// is ticked, to the selected records or to every row of the list. The dialog only collects
// the values: "确认批量修改" (also Ctrl+Enter, or F4 when released) with at least one box
// ticked emits confirmed(), and the page checks, applies and closes it.
#include <QDialog>
#include <array>

#include "records/batch_ops.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orvane::records::ui {

class BatchChangeDialog : public QDialog {
  Q_OBJECT
 public:
  enum Field { Mark, Reserve, Declared, Weight };

  BatchChangeDialog(int rows, int selected, QWidget* parent);

  // "本次修改将涉及 %d 条记录\r\n处于选中状态的 %d 条\r\n****数据修改后不能恢复****\r\n修改前请确认列表记录无误!"
  static QString infoText(int rows, int selected);

  // The ticked fields as typed.
  BatchChangeInput input() const;
  bool selectedOnly() const;

  QLineEdit* box(Field f) const { return boxes_[f]; }
  QCheckBox* confirmBox(Field f) const { return ticks_[f]; }
  QCheckBox* selectedOnlyBox() const { return selectedOnly_; }
  QPushButton* confirmButton() const { return confirm_; }
  QLabel* infoLabel() const { return info_; }

 signals:
  void confirmed();

 protected:
  // F4 confirms when released, in whichever box it was pressed.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void confirm();

  std::array<QLineEdit*, 4> boxes_{};
  std::array<QCheckBox*, 4> ticks_{};
  QCheckBox* selectedOnly_ = nullptr;
  QPushButton* confirm_ = nullptr;
  QLabel* info_ = nullptr;
};

}  // namespace orvane::records::ui
