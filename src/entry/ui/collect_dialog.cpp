/*
 * Edits the freight-collect and collect-on-delivery amounts on a private copy of CollectEditor.
 * push copies the editor's four strings into the boxes. confirm copies the three editable boxes
 * back and lets the editor check them. Only when that check passes does confirm store the amounts
 * and close with Accepted. rewrite resets the values through the editor and pushes them again. The
 * first box only displays the editor's amount and is never read back.
 */
#include "entry/ui/collect_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/form_keys.h"
#include "entry/ui/form_support.h"

namespace orvane::entry::ui {

CollectDialog::CollectDialog(CollectEditor editor, platform::Prompter& prompter, QWidget* parent)
    : QDialog(parent), editor_(std::move(editor)), prompter_(prompter) {
  setWindowTitle(toQ(kCollectDialogTitle));
  amount_ = new QLineEdit(this);
  amountc_ = new QLineEdit(this);
  goodst_ = new QLineEdit(this);
  goodsc_ = new QLineEdit(this);
  // Every box holds at most 12 characters.
  for (QLineEdit* e : {amount_, amountc_, goodst_, goodsc_}) e->setMaxLength(12);
  // The total box can neither be typed in nor focused, because confirm never copies it back into
  // the editor.
  amount_->setReadOnly(true);
  amount_->setFocusPolicy(Qt::NoFocus);
  // Only freight collect has a freight part settled back to the customer.
  amountc_->setEnabled(editor_.freightEditable());

  auto* grid = new QGridLayout;
  auto row = [this, grid](int r, const char* label, QLineEdit* box) {
    auto* l = new QLabel(QString::fromUtf8(label), this);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(l, r, 0);
    grid->addWidget(box, r, 1);
  };
  row(0, "到付总运费", amount_);
  row(1, "向客户结算", amountc_);
  row(2, "代收总货款", goodst_);
  row(3, "向客户结算", goodsc_);

  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  auto* clear = new QPushButton(QStringLiteral("重写"), this);
  auto* quit = new QPushButton(QStringLiteral("退出"), this);
  // With auto-default off, Enter in a box does not press whichever button last had focus.
  for (QPushButton* b : {ok, clear, quit}) b->setAutoDefault(false);
  connect(ok, &QPushButton::clicked, this, [this] { confirm(); });
  connect(clear, &QPushButton::clicked, this, [this] { rewrite(); });
  connect(quit, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(clear);
  buttons->addWidget(quit);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);

  // FormKeys is given confirm as its save action, so its save key closes the dialog the same way
  // "确定" does.
  new app::ui::FormKeys(this, [this] { confirm(); });
  push();
  (editor_.freightEditable() ? amountc_ : goodst_)->setFocus();
}

void CollectDialog::push() {
  amount_->setText(toQ(editor_.amount));
  amountc_->setText(toQ(editor_.amountc));
  goodst_->setText(toQ(editor_.goodst));
  goodsc_->setText(toQ(editor_.goodsc));
}

void CollectDialog::rewrite() {
  editor_.rewrite();
  push();
}

bool CollectDialog::confirm() {
  editor_.amountc = fromQ(amountc_->text());
  editor_.goodst = fromQ(goodst_->text());
  editor_.goodsc = fromQ(goodsc_->text());
  std::optional<InputError> error;
  std::optional<CollectAmounts> result = editor_.confirm(error);
  if (!result) {
    // A failed check that leaves no error keeps the dialog open without a message.
    if (error) showError(prompter_, *error);
    return false;
  }
  amounts_ = result;
  accept();
  return true;
}

void CollectDialog::keyPressEvent(QKeyEvent* event) {
  // Escape is swallowed rather than passed to QDialog, which would reject. The dialog therefore
  // closes only through "退出", the window's close button or a passed confirm.
  if (event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(event);
}

}  // namespace orvane::entry::ui
