/*
 * Shows and edits one checkpoint scan record over a CheckpointForm model. Every action follows the
 * same order: pull() copies the boxes and the two combo indices into the form, a form method
 * returns a ScanUpdate, and apply() redraws from the form's values. apply() then shows any error
 * through the Prompter, moves focus and emits the signals. The view keeps no record values of its
 * own, only widget pointers and a caption-to-button map read by button(). Enter in the number box,
 * Ctrl+Enter and Ctrl+S all save.
 */
#include "records/ui/checkpoint_form_view.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/form_keys.h"
#include "entry/consignment_form.h"
#include "entry/ui/form_support.h"
#include "store/settings.h"
#include "util/utf.h"

namespace orvane::records::ui {
namespace {

using entry::ui::fromQ;
using entry::ui::toQ;

// Label actions read as links, so that the clerk knows a click does something; the position
// and online labels carry their state's colour instead of the link colour.
QString linkStyle(const QColor& colour) {
  // The colour is passed in, so the same style serves plain actions and the coloured position and
  // online labels.
  return QStringLiteral("QPushButton{border:none;padding:0 2px;text-decoration:underline;color:%1}")
      .arg(colour.name());
}
const QColor kLinkColour(0, 0, 192);

}  // namespace

CheckpointFormView::CheckpointFormView(CheckpointForm& form, platform::Prompter& prompter, QWidget* parent)
    : QWidget(parent), form_(form), prompter_(prompter) {
  build();
  // Enter, Up and Down move between the boxes; Ctrl+Enter saves.
  keys_ = new app::ui::FormKeys(this, [this] { save(); });
  auto* actions = new entry::ui::KeyActions(this);
  actions->bind(Qt::Key_S, Qt::ControlModifier, [this] { save(); });
  actions->swallow(Qt::Key_Escape);
  // Installed last, so it sees Enter in the number box before the move to the next box.
  box(ScanBox::Num)->installEventFilter(this);
  redraw();
}

// The button takes no focus, so clicking it leaves focus in the box being edited. It is stored
// under its caption so button() can find it.
QAbstractButton* CheckpointFormView::makeAction(const QString& caption, std::function<void()> action) {
  auto* b = new QPushButton(caption, this);
  b->setFocusPolicy(Qt::NoFocus);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(linkStyle(kLinkColour));
  connect(b, &QPushButton::clicked, this, std::move(action));
  buttons_[caption] = b;
  return b;
}

void CheckpointFormView::build() {
  // Limits and boxes_ are both indexed by ScanBox value, so this array must follow the enum's
  // order.
  const int limits[kScanBoxCount] = {15, 15, 30, 126, 254, 126, 254, 30};
  for (std::size_t i = 0; i < kScanBoxCount; ++i) {
    boxes_[i] = new QLineEdit(this);
    boxes_[i]->setMaxLength(limits[i]);
  }
  QFont big = box(ScanBox::Num)->font();
  big.setPointSizeF(big.pointSizeF() * 1.5);
  big.setBold(true);
  box(ScanBox::Num)->setFont(big);

  title_ = new QLabel(this);
  QFont tf = title_->font();
  tf.setBold(true);
  tf.setPointSizeF(tf.pointSizeF() * 1.2);
  title_->setFont(tf);

  language_ = new QComboBox(this);
  for (std::u16string_view name : scanLanguageNames()) language_->addItem(toQ(name));
  language_->setFocusPolicy(Qt::ClickFocus);

  auto* kindBox = new QGroupBox(QStringLiteral("类别"), this);
  auto* kindLayout = new QGridLayout(kindBox);
  kinds_ = new QButtonGroup(this);
  // Each radio's id is its kind number. idClicked therefore passes the kind straight to
  // chooseKind, and redraw() finds the radio through kinds_->button(v.kind). Three radios go in
  // each row, so kind 4 sits at row 1, column 1.
  for (int k = 0; k < kScanKindCount; ++k) {
    auto* radio = new QRadioButton(toQ(store::nameOf(store::NameTable::ScanKind, k)), kindBox);
    radio->setFocusPolicy(Qt::ClickFocus);
    kinds_->addButton(radio, k);
    kindLayout->addWidget(radio, k / 3, k % 3);
  }
  connect(kinds_, &QButtonGroup::idClicked, this, &CheckpointFormView::chooseKind);

  exception_ = new QComboBox(this);
  for (std::u16string_view name : exceptionNames()) exception_->addItem(toQ(name));
  exception_->setFocusPolicy(Qt::ClickFocus);

  auto* lock = new QToolButton(this);
  lock->setFocusPolicy(Qt::NoFocus);
  lock->setAutoRaise(true);
  connect(lock, &QToolButton::clicked, this, [this] {
    pull();
    apply(form_.toggleCourierLock());
  });
  lock_ = lock;
  courierLabel_ = new QLabel(this);
  position_ = makeAction(toQ(kBeforeFlightText), [this] {
    pull();
    apply(form_.togglePosition());
  });
  // The position caption is rewritten in redraw(), so a key made from its first caption would not
  // stay valid. The same holds for the online button below.
  buttons_.erase(toQ(kBeforeFlightText));
  online_ = makeAction(toQ(kOfflineText), [this] {
    pull();
    apply(form_.toggleOnline());
  });
  buttons_.erase(toQ(kOfflineText));

  auto label = [this](const QString& text) {
    auto* l = new QLabel(text, this);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
  };
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(4);
  int row = 0;
  grid->addWidget(label(QStringLiteral("版本:")), row, 0);
  grid->addWidget(language_, row++, 1);
  grid->addWidget(label(QStringLiteral("下一站:")), row, 0);
  {
    auto* h = new QHBoxLayout;
    h->addWidget(box(ScanBox::NextStation), 1);
    h->addWidget(position_);
    grid->addLayout(h, row++, 1);
  }
  grid->addWidget(exception_, row++, 1);
  {
    auto* h = new QHBoxLayout;
    h->setSpacing(0);
    h->addStretch(1);
    h->addWidget(lock_);
    h->addWidget(courierLabel_);
    grid->addLayout(h, row, 0);
  }
  grid->addWidget(box(ScanBox::Courier), row++, 1);
  // The "时间:" label is itself an action: it stamps the time into the date box.
  grid->addWidget(makeAction(QStringLiteral("时间:"), [this] {
                    pull();
                    apply(form_.stampTime());
                  }),
                  row, 0);
  grid->addWidget(box(ScanBox::BizDate), row++, 1);
  grid->addWidget(label(QStringLiteral("地点:")), row, 0);
  grid->addWidget(box(ScanBox::PlaceCn), row++, 1);
  grid->addWidget(label(QStringLiteral("E:")), row, 0);
  grid->addWidget(box(ScanBox::PlaceEn), row++, 1);
  grid->addWidget(label(QStringLiteral("信息:")), row, 0);
  grid->addWidget(box(ScanBox::MessageCn), row++, 1);
  grid->addWidget(label(QStringLiteral("E:")), row, 0);
  grid->addWidget(box(ScanBox::MessageEn), row++, 1);
  {
    auto* h = new QHBoxLayout;
    h->addWidget(makeAction(QStringLiteral("[默认运转信息]"), [this] {
      pull();
      apply(form_.fillStationDefaults());
    }));
    h->addStretch(1);
    h->addWidget(online_);
    grid->addLayout(h, row++, 1);
  }
  grid->addWidget(label(QStringLiteral("运单号:")), row, 0);
  grid->addWidget(box(ScanBox::Num), row++, 1);
  grid->setColumnStretch(1, 1);

  auto* commands = new QHBoxLayout;
  // Command buttons are registered like makeAction's buttons but keep the normal button look.
  auto command = [this, commands](const QString& caption, std::function<void()> action) {
    auto* b = new QPushButton(caption, this);
    b->setFocusPolicy(Qt::NoFocus);
    connect(b, &QPushButton::clicked, this, std::move(action));
    buttons_[caption] = b;
    commands->addWidget(b);
  };
  command(QStringLiteral("保存"), [this] { save(); });
  command(QStringLiteral("删除"), [this] { deleteShown(); });
  command(QStringLiteral("新建"), [this] { newRecord(); });
  command(QStringLiteral("刷新"), [this] { emit refreshRequested(); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(title_);
  layout->addWidget(kindBox);
  layout->addLayout(grid);
  layout->addLayout(commands);
  layout->addStretch(1);

  // Tab order: the boxes from top to bottom, the number last.
  const ScanBox order[] = {ScanBox::NextStation, ScanBox::Courier, ScanBox::BizDate,   ScanBox::PlaceCn,
                           ScanBox::PlaceEn,     ScanBox::MessageCn, ScanBox::MessageEn, ScanBox::Num};
  // Each box is chained to the next one, so Tab runs top to bottom and ends on the number box.
  for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(box(order[i - 1]), box(order[i]));
}

QAbstractButton* CheckpointFormView::button(const QString& caption) const {
  auto it = buttons_.find(caption);
  return it == buttons_.end() ? nullptr : it->second;
}

// The kind is not pulled because a radio click already reaches the form through selectKind.
void CheckpointFormView::pull() {
  for (std::size_t i = 0; i < kScanBoxCount; ++i) form_.setText(static_cast<ScanBox>(i), fromQ(boxes_[i]->text()));
  ScanValues& v = form_.values();
  v.language = language_->currentIndex();
  v.exception = exception_->currentIndex();
}

void CheckpointFormView::redraw() {
  const ScanValues& v = form_.values();
  for (std::size_t i = 0; i < kScanBoxCount; ++i) {
    const QString text = toQ(v.text[i]);
    // Only a box whose text differs is rewritten, so an unchanged box keeps its cursor and
    // selection.
    if (boxes_[i]->text() != text) boxes_[i]->setText(text);
  }
  // A kind with no matching radio leaves the radios as they were.
  if (QAbstractButton* b = kinds_->button(v.kind)) b->setChecked(true);
  {
    // The blockers stop the two combos from emitting change signals while the form's indices are
    // put back.
    const QSignalBlocker blockLanguage(language_);
    const QSignalBlocker blockException(exception_);
    language_->setCurrentIndex(v.language);
    exception_->setCurrentIndex(v.exception);
  }
  title_->setText(toQ(form_.title()));
  box(ScanBox::NextStation)->setEnabled(form_.nextStationEditable());
  box(ScanBox::Courier)->setEnabled(!form_.courierLocked());
  lock_->setText(toQ(form_.lockMarker()));
  courierLabel_->setText(toQ(form_.courierLabel()));
  position_->setVisible(form_.positionShown());
  position_->setText(toQ(form_.positionText()));
  position_->setStyleSheet(linkStyle(entry::ui::toQColor(form_.positionColour())));
  exception_->setVisible(form_.exceptionShown());
  online_->setText(toQ(form_.onlineText()));
  online_->setStyleSheet(linkStyle(entry::ui::toQColor(form_.onlineColour())));
}

void CheckpointFormView::focusBox(ScanBox which) {
  QLineEdit* e = box(which);
  e->setFocus(Qt::OtherFocusReason);
  e->selectAll();
}

// The redraw comes first, so the boxes already show the form's state when any warning appears.
// Focus moves only after the warning.
void CheckpointFormView::apply(const ScanUpdate& update) {
  redraw();
  if (update.error) {
    prompter_.warning(util::utf16ToUtf8(update.error->text), util::utf16ToUtf8(update.error->caption));
  }
  if (update.focus) focusBox(*update.focus);
  if (update.savedScan) emit scanSaved(*update.savedScan);
  if (update.removedId) emit scanRemoved(*update.removedId);
  // stateChanged is emitted on every update, including failed ones.
  emit stateChanged();
}

bool CheckpointFormView::save() {
  pull();
  const ScanUpdate update = form_.save();
  apply(update);
  // The result is update.ok(), so a caller can tell whether the save went through.
  return update.ok();
}

void CheckpointFormView::deleteShown() {
  // A negative id means no record is shown. The question is asked before the form changes
  // anything, and the boxes are not pulled first.
  if (form_.shownId() < 0) return;
  if (!prompter_.question(util::utf16ToUtf8(entry::kDeleteQuestion), util::utf16ToUtf8(entry::kConfirmCaption)))
    return;
  apply(form_.deleteShown());
}

void CheckpointFormView::newRecord() {
  pull();
  apply(form_.resetForNew());
}

// Pulling first hands the current edits to the form before it loads the record.
void CheckpointFormView::loadScan(std::int32_t id) {
  pull();
  apply(form_.loadScan(id));
}

void CheckpointFormView::chooseKind(int kind) {
  pull();
  apply(form_.selectKind(kind));
}

bool CheckpointFormView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == box(ScanBox::Num) && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Only a bare Enter (the keypad counts as bare) saves here. The event is consumed so FormKeys
    // does not also move to the next box. Ctrl+Enter passes through to FormKeys.
    if (enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      save();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace orvane::records::ui
