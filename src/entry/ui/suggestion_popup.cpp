/*
 * Keeps a pop-up list of suggestions under a line edit and turns keys and clicks on it into a
 * picked(index) signal. setEntries builds the QListWidget as a child of the box's window, so it
 * floats over the other widgets, and numbers the first maxPicks entries. take hides the list
 * before it emits. The event filter sends Ctrl+digit, Enter, Escape and focus loss to take or
 * hide. The free functions give the contact pop-up its two-column look and connect a goods-name
 * pop-up to the dictionary; a shared vector lets the pick handler index the same entries the edit
 * handler listed.
 */
#include "entry/ui/suggestion_popup.h"

#include <QApplication>
#include <QEvent>
#include <algorithm>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QScrollBar>
#include <memory>
#include <vector>

#include "entry/ui/form_support.h"
#include "util/encoding.h"

namespace orvane::entry::ui {

// The box is the QObject parent, so the pop-up is deleted with it. Qt calls the most recently
// installed event filter first, so constructing the pop-up after the form's key rules lets it see
// keys before them.
SuggestionPopup::SuggestionPopup(QLineEdit* box, int maxPicks) : QObject(box), box_(box), maxPicks_(maxPicks) {
  box_->installEventFilter(this);
}

void SuggestionPopup::setEntries(const QStringList& entries) {
  entries_ = entries;
  if (entries_.isEmpty()) {
    hide();
    return;
  }
  QWidget* window = box_->window();
  // A new list is made when none exists yet, when the old one was deleted (the QPointer is then
  // null) or when the box now sits in another window. The styler runs only on such a new list.
  if (!list_ || list_->parentWidget() != window) {
    delete list_;
    list_ = new QListWidget(window);
    // The list never takes the focus, so the clerk keeps typing in the box while it is shown.
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setFrameShape(QFrame::Box);
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { take(list_->row(item)); });
    if (styler_) styler_(*list_);
  }
  list_->clear();
  for (int i = 0; i < entries_.size(); ++i) {
    // The Ctrl+digit that takes the entry stands in front of it.
    list_->addItem(i < maxPicks_ ? QStringLiteral("%1 %2").arg(i + 1).arg(entries_[i]) : entries_[i]);
  }
  // sizeHintForRow can be zero or negative before the list has been laid out, and 18 pixels is
  // used then. With 4 entries at 18 pixels the list is 4*18+6 = 78 pixels high.
  const int rowHeight = list_->sizeHintForRow(0) > 0 ? list_->sizeHintForRow(0) : 18;
  // The list is at least as wide as the box, and wider when the widest row plus 12 pixels needs
  // it.
  const int width = std::max(box_->width(), list_->sizeHintForColumn(0) + 12);
  list_->resize(width, rowHeight * static_cast<int>(entries_.size()) + 6);
  // The box's lower-left corner in window coordinates, so the list opens just under the box.
  list_->move(box_->mapTo(window, QPoint(0, box_->height())));
  list_->raise();
  list_->show();
  shown_ = true;
}

void SuggestionPopup::hide() {
  shown_ = false;
  if (list_) list_->hide();
}

// An index outside the entries does nothing. The list is hidden before the signal, so handlers
// already see it hidden.
void SuggestionPopup::take(int index) {
  if (index < 0 || index >= entries_.size()) return;
  hide();
  emit picked(index);
}

bool SuggestionPopup::eventFilter(QObject*, QEvent* event) {
  // Losing focus hides the list, but the event still goes on to the box.
  if (event->type() == QEvent::FocusOut) {
    hide();
    return false;
  }
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // The keypad flag is masked out, so Ctrl with a keypad digit counts the same as Ctrl with a
  // main-row digit.
  const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
  // While the list is hidden, every key goes on untouched.
  if (!isShown() || entries_.isEmpty()) return false;
  // With maxPicks 5, Ctrl+1 to Ctrl+5 give indices 0 to 4. A digit past the last shown entry is
  // passed on.
  if (mods == Qt::ControlModifier && key->key() >= Qt::Key_1 && key->key() < Qt::Key_1 + maxPicks_) {
    const int index = key->key() - Qt::Key_1;
    if (index >= entries_.size()) return false;
    // Accepting the ShortcutOverride stops an application shortcut on the same keys from firing,
    // so the KeyPress that follows reaches this filter.
    if (event->type() == QEvent::ShortcutOverride) {
      event->accept();
      return true;
    }
    take(index);
    return true;
  }
  if (event->type() == QEvent::KeyPress && mods == Qt::NoModifier &&
      (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
    // Takes the first entry but returns false, so the box and the form still receive the Enter.
    take(0);
    return false;  // the form's Enter rule moves on to the next field
  }
  if (event->type() == QEvent::KeyPress && key->key() == Qt::Key_Escape) {
    hide();
    return true;
  }
  return false;
}

namespace {

constexpr int kContactRowHeight = 15;
constexpr int kContactCodeColumn = 77;

// Paints "left<TAB>right" as two columns, the left one 77 pixels wide.
class ContactRowDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Draws the item's background and selection with the text removed, then draws the text split at
  // its first tab. Text without a tab goes wholly into the left column.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem o(option);
    initStyleOption(&o, index);
    const QString text = o.text;
    o.text.clear();
    QStyle* style = o.widget ? o.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &o, painter, o.widget);
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    // Leaves a 2-pixel margin on each side. The left column is 75 pixels wide, and the right one
    // starts 77 pixels in.
    const QRect r = o.rect.adjusted(2, 0, -2, 0);
    painter->save();
    painter->setPen(o.palette.color(o.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    const QRect left(r.left(), r.top(), kContactCodeColumn - 2, r.height());
    const QRect right(r.left() + kContactCodeColumn, r.top(), r.width() - kContactCodeColumn, r.height());
    painter->drawText(left, Qt::AlignVCenter | Qt::AlignLeft, text.left(tab < 0 ? text.size() : tab));
    if (tab >= 0) painter->drawText(right, Qt::AlignVCenter | Qt::AlignLeft, text.mid(tab + 1));
    painter->restore();
  }
  // Only the right part's width is measured, because the left column is fixed. A right part 100
  // pixels wide gives a row of 77+100+8 = 185 by 15 pixels.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem o(option);
    initStyleOption(&o, index);
    const qsizetype tab = o.text.indexOf(QLatin1Char('\t'));
    const int right = o.fontMetrics.horizontalAdvance(tab < 0 ? QString() : o.text.mid(tab + 1));
    return {kContactCodeColumn + right + 8, kContactRowHeight};
  }
};

}  // namespace

// The styler runs on each newly made list. The delegate has the list as its parent and is deleted
// with it. Uniform item sizes let the list size every row from one row.
void styleContactPopup(SuggestionPopup& popup) {
  popup.setListStyler([](QListWidget& list) {
    QFont font = list.font();
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("Arial Black")});
    list.setFont(font);
    list.setItemDelegate(new ContactRowDelegate(&list));
    list.setUniformItemSizes(true);
  });
}

// The fields are stored as GBK and are converted for display. The telephone, after two spaces, is
// added only when it is not empty.
QString contactEntry(const store::ContactRecord& c) {
  QString text = toQ(util::gbkToUtf16(store::getText(c.code))) + QLatin1Char('\t') +
                 toQ(util::gbkToUtf16(store::getText(c.name)));
  if (!store::getText(c.phone).empty()) text += QStringLiteral("  ") + toQ(util::gbkToUtf16(store::getText(c.phone)));
  return text;
}

// The English name and the bracketed code are each left out when empty, so an entry with only a
// Chinese name shows just that name.
QString dictionaryEntry(const store::GoodsDictionary::Entry& e) {
  QString text = toQ(util::gbkToUtf16(e.chinese));
  if (!e.english.empty()) text += QStringLiteral("  ") + toQ(util::gbkToUtf16(e.english));
  if (!e.code.empty()) text += QStringLiteral("  [") + toQ(util::gbkToUtf16(e.code)) + QStringLiteral("]");
  return text;
}

// The dictionary is captured by reference in the edit handler, so it must outlive the name box.
SuggestionPopup* attachGoodsNamePopup(QLineEdit* name, QLineEdit* alias, QLineEdit* code,
                                      const store::GoodsDictionary& dictionary, int maxPicks) {
  auto* popup = new SuggestionPopup(name, maxPicks);
  // The entries shown, shared by the two handlers; they live as long as the connections.
  auto shown = std::make_shared<std::vector<store::GoodsDictionary::Entry>>();
  QObject::connect(name, &QLineEdit::textEdited, popup, [popup, shown, &dictionary](const QString& text) {
    // The typed text is trimmed and converted to GBK before the lookup. Empty text clears the
    // list, and setEntries then hides the pop-up.
    const std::string typed = util::utf16ToGbk(trimmed(fromQ(text)));
    *shown = typed.empty() ? std::vector<store::GoodsDictionary::Entry>{} : dictionary.suggestions(typed);
    QStringList entries;
    for (const auto& e : *shown) entries << dictionaryEntry(e);
    popup->setEntries(entries);
  });
  QObject::connect(popup, &SuggestionPopup::picked, popup, [shown, name, alias, code](int i) {
    // The index is checked against the entries actually shown, which may have changed since the
    // list was built.
    if (i < 0 || i >= static_cast<int>(shown->size())) return;
    const auto& e = (*shown)[static_cast<std::size_t>(i)];
    name->setText(toQ(util::gbkToUtf16(e.chinese)));
    alias->setText(toQ(util::gbkToUtf16(e.english)));
    code->setText(toQ(util::gbkToUtf16(e.code)));
  });
  return popup;
}

}  // namespace orvane::entry::ui
