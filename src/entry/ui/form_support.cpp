/*
 * Implements the helpers the entry windows share. Label colours go through the palette's
 * WindowText role, and error boxes convert UTF-16 texts to UTF-8 for the prompter. Form-wide keys
 * work through one event filter on the form and its children, and the modal list picker is built
 * fresh on each call.
 */
#include "entry/ui/form_support.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "util/utf.h"

namespace orvane::entry::ui {

void setTextColour(QLabel* label, Rgb colour) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, toQColor(colour));
  label->setPalette(p);
}

void showError(platform::Prompter& prompter, const InputError& error) {
  prompter.warning(util::utf16ToUtf8(error.text), util::utf16ToUtf8(error.caption));
}

void showError(platform::Prompter& prompter, std::u16string_view text) {
  prompter.warning(util::utf16ToUtf8(text), util::utf16ToUtf8(kDataErrorCaption));
}

// The form is the QObject parent, so the filter object dies with the form. Watching starts at
// once, so only the widgets that exist now are covered.
KeyActions::KeyActions(QWidget* form) : QObject(form), form_(form) { watchChildren(); }

void KeyActions::bind(int key, Qt::KeyboardModifiers modifiers, std::function<void()> action) {
  bindings_.push_back({key, modifiers, std::move(action)});
}

void KeyActions::watchChildren() {
  form_->installEventFilter(this);
  for (QWidget* w : form_->findChildren<QWidget*>()) w->installEventFilter(this);
}

// Bindings are tried in the order they were bound, and the first whose key and modifiers both
// match exactly wins. The keypad modifier is dropped first, so a binding also fires when its key
// comes from the keypad.
bool KeyActions::eventFilter(QObject*, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
  for (const Binding& b : bindings_) {
    if (b.key != key->key() || b.modifiers != mods) continue;
    // Claim the key before any shortcut of the window sees it; act on the press itself.
    if (event->type() == QEvent::ShortcutOverride) {
      event->accept();
      return true;
    }
    b.action();
    return true;
  }
  // Swallowed keys are eaten only when pressed with no modifier; Shift+Escape, for example, still
  // passes on.
  if (event->type() == QEvent::KeyPress && mods == Qt::NoModifier) {
    for (int k : swallowed_)
      if (k == key->key()) return true;
  }
  return false;
}

int pickFromList(const QString& title, const QStringList& entries, QWidget* parent) {
  // An empty list returns -1 without showing a dialog, the same answer as Cancel.
  if (entries.isEmpty()) return -1;
  QDialog dialog(parent);
  dialog.setWindowTitle(title);
  auto* list = new QListWidget(&dialog);
  list->addItems(entries);
  // The first row is preselected, so pressing OK without clicking anything returns 0.
  list->setCurrentRow(0);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(list);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted) return -1;
  return list->currentRow();
}

}  // namespace orvane::entry::ui
