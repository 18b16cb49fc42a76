#include "app/ui/form_keys.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>

namespace orvane::app::ui {

FormKeys::FormKeys(QWidget* form, std::function<void()> confirm)
    : QObject(form), form_(form), confirm_(std::move(confirm)) {
  watchChildren();
}

void FormKeys::watchChildren() {
  form_->installEventFilter(this);
  for (QWidget* w : form_->findChildren<QWidget*>()) w->installEventFilter(this);
}

namespace {
// Moves the focus as Tab and Shift+Tab do, so the widgets' own focus rules apply.
void moveFocus(QWidget* from, bool next) {
  QKeyEvent tab(QEvent::KeyPress, next ? Qt::Key_Tab : Qt::Key_Backtab, next ? Qt::NoModifier : Qt::ShiftModifier);
  QCoreApplication::sendEvent(from, &tab);
}

// Push and tool buttons act; check boxes and radio buttons are fields that Enter leaves.
bool isCommandButton(QWidget* w) { return qobject_cast<QPushButton*>(w) || qobject_cast<QToolButton*>(w); }
}  // namespace

bool FormKeys::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  auto* widget = qobject_cast<QWidget*>(watched);
  const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  const bool multiLine = qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QTextEdit*>(widget);
  if (enter && (key->modifiers() & Qt::ControlModifier)) {
    if (confirm_) confirm_();
    return true;
  }
  if (enter && isCommandButton(widget)) {
    // The confirm and cancel buttons take Enter as a press. Forms set no default button (Enter
    // in a field must move on, not confirm), so the button itself would ignore the key.
    auto* button = static_cast<QAbstractButton*>(widget);
    if (button->isEnabled()) button->click();
    return true;
  }
  if (enter && !multiLine) {
    moveFocus(widget, true);
    return true;
  }
  if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) && key->modifiers() == Qt::NoModifier && !multiLine &&
      watched != form_) {
    moveFocus(widget, key->key() == Qt::Key_Down);
    return true;
  }
  return false;
}

}  // namespace orvane::app::ui
