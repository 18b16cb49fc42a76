/*
 * Builds the dialog for batch edits: four text boxes, each paired with a "确认修改" tick box, plus a
 * scope box, a warning label and two buttons. The confirm button, the FormKeys shortcut and a
 * released F4 all call confirm(). confirm() emits confirmed() only when at least one tick is set,
 * and it never closes or accepts the dialog itself. The caller then reads input() and
 * selectedOnly().
 */
#include "records/ui/batch_change_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "app/ui/form_keys.h"

namespace orvane::records::ui {

BatchChangeDialog::BatchChangeDialog(int rows, int selected, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("批量修改标签、留用串、申明价！"));
  const QString labels[] = {QStringLiteral("标签"), QStringLiteral("留用串"), QStringLiteral("申明价"),
                            QStringLiteral("重量")};
  // Typing limits: the label and the reserved text as the entry form limits them; numbers as
  // plain decimals, whatever the user's locale writes.
  const int maxChars[] = {15, 30, 0, 0};
  auto* grid = new QGridLayout;
  // Index i follows the Field order Mark, Reserve, Declared, Weight; input() depends on the same
  // order through its targets array.
  for (int i = 0; i < 4; ++i) {
    boxes_[i] = new QLineEdit(this);
    if (maxChars[i] > 0) {
      boxes_[i]->setMaxLength(maxChars[i]);
    } else {
      // The pattern allows up to nine digits, an optional point and up to six decimals. An empty
      // box also matches.
      boxes_[i]->setValidator(
          new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}(\\.[0-9]{0,6})?")), boxes_[i]));
    }
    ticks_[i] = new QCheckBox(QStringLiteral("确认修改"), this);
    grid->addWidget(new QLabel(labels[i], this), i, 0);
    grid->addWidget(boxes_[i], i, 1);
    grid->addWidget(ticks_[i], i, 2);
  }
  selectedOnly_ = new QCheckBox(QStringLiteral("仅处理选中的记录"), this);
  // A batch that cannot be undone starts with the smaller scope.
  selectedOnly_->setChecked(true);
  // infoText joins its lines with \r\n, and the label gets \n instead. For example, rows 120 and
  // selected 3 give four lines, starting with "本次修改将涉及 120 条记录".
  info_ = new QLabel(infoText(rows, selected).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), this);
  confirm_ = new QPushButton(QStringLiteral("确认批量修改"), this);
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  connect(confirm_, &QPushButton::clicked, this, &BatchChangeDialog::confirm);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(confirm_);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(selectedOnly_);
  layout->addWidget(info_);
  layout->addLayout(buttons);
  // FormKeys gets confirm() as its save action, so that shortcut follows the same tick rule as the
  // button.
  new app::ui::FormKeys(this, [this] { confirm(); });
  installEventFilter(this);
  // The filter goes on the dialog and on every child that exists at this point, so a released F4
  // works in whichever widget has focus.
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
}

QString BatchChangeDialog::infoText(int rows, int selected) {
  return QStringLiteral("本次修改将涉及 %1 条记录\r\n处于选中状态的 %2 条\r\n****数据修改后不能恢复****\r\n修改前请确认列表记录无误!")
      .arg(rows)
      .arg(selected);
}

BatchChangeInput BatchChangeDialog::input() const {
  BatchChangeInput in;
  std::optional<std::u16string>* targets[] = {&in.mark, &in.reserve, &in.declared, &in.weight};
  // Unticked fields stay nullopt. A ticked but empty box gives an empty string, which is distinct
  // from "leave unchanged".
  for (int i = 0; i < 4; ++i)
    if (ticks_[i]->isChecked()) *targets[i] = boxes_[i]->text().toStdU16String();
  return in;
}

bool BatchChangeDialog::selectedOnly() const { return selectedOnly_->isChecked(); }

// With no box ticked, nothing happens and the dialog stays open.
void BatchChangeDialog::confirm() {
  for (QCheckBox* tick : ticks_) {
    if (tick->isChecked()) {
      emit confirmed();
      return;
    }
  }
}

bool BatchChangeDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyRelease) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Auto-repeat releases are skipped, so holding F4 down confirms once, on the real release.
    // Returning true keeps the key from going any further.
    if (key->key() == Qt::Key_F4 && !key->isAutoRepeat()) {
      confirm();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace orvane::records::ui
