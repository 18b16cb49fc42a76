#include "app/ui/form_keys.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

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
  if (enter && !multiLine && !qobject_cast<QAbstractButton*>(widget)) {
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
