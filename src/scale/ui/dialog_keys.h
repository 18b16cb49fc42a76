#pragma once
// The keys of the weighing stations: Enter acts or moves on, Up and Down move between the
// boxes, Ctrl+S saves.
#include <QKeyEvent>

namespace orvane::scale::ui {

inline bool isPlainEnter(const QKeyEvent* key) {
  return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier;
}

inline bool isSaveKey(const QKeyEvent* key) {
  return (key->modifiers() & Qt::ControlModifier) && key->key() == Qt::Key_S;
}

// Up and Down without modifiers: +1 (next box) or -1 (previous box); 0 for any other key.
inline int arrowStep(const QKeyEvent* key) {
  if (key->modifiers() != Qt::NoModifier) return 0;
  if (key->key() == Qt::Key_Down) return 1;
  if (key->key() == Qt::Key_Up) return -1;
  return 0;
}

}  // namespace orvane::scale::ui
