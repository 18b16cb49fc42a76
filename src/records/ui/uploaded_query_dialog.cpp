/*
 * Builds the condition dialog as one line edit per UploadedField, in field order, so a box's index
 * in boxes_ equals its field's number and conditions() reads the boxes back in that same order.
 * Some labels are buttons that fill boxes. The date and time ranges come from the clock, the kind
 * from the reference data, and the mark and reserve fields from the common phrases. Key handling
 * is split: the event filter on each box moves focus between boxes, while keyPressEvent drops Esc
 * and Enter at the dialog level.
 */
#include "records/ui/uploaded_query_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/settings_dialogs.h"
#include "entry/ui/form_support.h"
#include "util/encoding.h"
#include "records/ui/query_support.h"
#include "util/utf.h"

namespace orvane::records::ui {
namespace {

using entry::ui::fromQ;
using entry::ui::toQ;
using F = UploadedField;

// Turns the UTF-8 strings returned by the date formatting helpers into QString.
QString q(const std::string& utf8) { return QString::fromUtf8(utf8.c_str()); }

}  // namespace

UploadedQueryDialog::UploadedQueryDialog(const UploadedConditions& conditions,
                                         std::shared_ptr<const server::BaseData> baseData,
                                         std::vector<std::u16string> prompts, QWidget* parent)
    : QDialog(parent), baseData_(std::move(baseData)), prompts_(std::move(prompts)) {
  setWindowTitle(toQ(kUploadedDialogTitle));
  auto* grid = new QGridLayout;
  // Index i is at once the field number, the slot in boxes_ and the slot in `conditions`, so the
  // loop relies on the fields being numbered 0 to kUploadedFieldCount - 1.
  for (int i = 0; i < kUploadedFieldCount; ++i) {
    const auto field = static_cast<F>(i);
    const UploadedFieldInfo& info = uploadedField(field);
    auto* box = new QLineEdit(this);
    box->setMaxLength(info.maxChars);
    box->setText(toQ(conditions[static_cast<std::size_t>(i)]));
    // Every box is filtered by this dialog, which is how Enter, Down and Up move between boxes.
    box->installEventFilter(this);
    boxes_[static_cast<std::size_t>(i)] = box;
    QWidget* label = nullptr;
    // Only the first field of each range gets a clickable label; its click fills both ends of the
    // range, so DateTo and TimeTo keep plain labels.
    if (field == F::DateFrom) {
      QPushButton* b = labelButton(toQ(info.label), this);
      connect(b, &QPushButton::clicked, this, [this] { fillBusinessDates(util::localNow().date); });
      label = b;
    } else if (field == F::TimeFrom) {
      QPushButton* b = labelButton(toQ(info.label), this);
      connect(b, &QPushButton::clicked, this, [this] { fillUploadTimes(util::localNow()); });
      label = b;
    } else if (field == F::Kind) {
      QPushButton* b = labelButton(toQ(info.label), this);
      connect(b, &QPushButton::clicked, this, &UploadedQueryDialog::chooseKind);
      label = b;
    } else if (field == F::Mark || field == F::Reserve) {
      QPushButton* b = labelButton(toQ(info.label), this);
      connect(b, &QPushButton::clicked, this, [this, field] { pickPhrase(field); });
      label = b;
    } else {
      label = new QLabel(toQ(info.label), this);
    }
    // Two texts a line: the ranges keep their "from" and "至" side by side.
    grid->addWidget(label, i / 2, (i % 2) * 2);
    // Field i goes to row i / 2, with its label in column (i % 2) * 2 and its box just right of
    // it: field 5 lands in row 2, columns 2 and 3.
    grid->addWidget(box, i / 2, (i % 2) * 2 + 1);
  }
  auto* clear = new QPushButton(QStringLiteral("重新输入 &Z"), this);
  auto* confirm = new QPushButton(QStringLiteral("确认查询 &S"), this);
  auto* cancel = new QPushButton(QStringLiteral("取消关闭 &C"), this);
  // With auto-default off, no button acts as the dialog's default, so only a click or the Alt
  // shortcut triggers them.
  for (QPushButton* b : {clear, confirm, cancel}) b->setAutoDefault(false);
  connect(clear, &QPushButton::clicked, this, &UploadedQueryDialog::clearAll);
  connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(clear);
  buttons->addWidget(confirm);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);
}

UploadedConditions UploadedQueryDialog::conditions() const {
  UploadedConditions c;
  // Each box's text goes back into its own field's slot, matching the order used to fill the
  // boxes.
  for (std::size_t i = 0; i < boxes_.size(); ++i) c[i] = fromQ(boxes_[i]->text());
  return c;
}

void UploadedQueryDialog::fillBusinessDates(const util::CivilDate& today) {
  // The business range spans three days, from two days back through today.
  box(F::DateFrom)->setText(q(util::formatDate(util::addDays(today, -2))));
  box(F::DateTo)->setText(q(util::formatDate(today)));
}

void UploadedQueryDialog::fillUploadTimes(const util::CivilDateTime& now) {
  const util::DateRangeText range = util::recentHours(now, 4);
  box(F::TimeFrom)->setText(q(range.from));
  box(F::TimeTo)->setText(q(range.to));
}

void UploadedQueryDialog::chooseKind() {
  // Without reference data the label click does nothing and the box keeps its text.
  if (!baseData_) return;
  QStringList names;
  for (std::size_t index : baseData_->offeredKinds())
    if (index < baseData_->kinds().size()) names << toQ(util::gbkToUtf16(baseData_->kinds()[index].name));
  const int chosen = entry::ui::pickFromList(QStringLiteral("快递类别列表（双击选取！）"), names, this);
  // Only an index inside the list fills the box, so a cancelled pick leaves it unchanged.
  if (chosen >= 0 && chosen < names.size()) box(F::Kind)->setText(names[chosen]);
}

void UploadedQueryDialog::pickPhrase(UploadedField field) {
  // An empty optional (no phrase chosen) leaves the box as it was.
  if (auto phrase = app::ui::pickPrompt(prompts_, this)) box(field)->setText(*phrase);
}

void UploadedQueryDialog::clearAll() {
  for (QLineEdit* b : boxes_) b->clear();
}

void UploadedQueryDialog::keyPressEvent(QKeyEvent* event) {
  // Esc keeps the dialog open; Enter is handled by the texts.
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool UploadedQueryDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
      if (watched != boxes_[i]) continue;
      if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Down) {
        // Moving forward wraps, so focus goes from the last box to the first; returning true keeps
        // the box itself from seeing the key.
        boxes_[(i + 1) % boxes_.size()]->setFocus();
        return true;
      }
      if (key == Qt::Key_Up) {
        // Adding the box count before subtracting keeps the unsigned index from going below zero:
        // from box 0 focus goes to the last box.
        boxes_[(i + boxes_.size() - 1) % boxes_.size()]->setFocus();
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace orvane::records::ui
