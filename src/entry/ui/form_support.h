#pragma once
// Small pieces the entry windows share: text and colour conversions, the message box of an
// input error, and key bindings that hold whichever field of a form has the focus.
#include <QColor>
#include <QObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "entry/fields.h"
#include "platform/prompter.h"

class QLabel;

namespace orvane::entry::ui {

inline QString toQ(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::u16string fromQ(const QString& text) { return text.toStdU16String(); }
inline QColor toQColor(Rgb c) { return QColor(c.r, c.g, c.b); }
void setTextColour(QLabel* label, Rgb colour);

// The error box ("数据错误" unless the error names another caption).
void showError(platform::Prompter& prompter, const InputError& error);
void showError(platform::Prompter& prompter, std::u16string_view text);

// Keys a form handles itself, whichever of its fields has the focus: Ctrl+S and the like,
// and Escape, which the entry windows ignore.
class KeyActions : public QObject {
  Q_OBJECT
 public:
  explicit KeyActions(QWidget* form);
  void bind(int key, Qt::KeyboardModifiers modifiers, std::function<void()> action);
  void swallow(int key) { swallowed_.push_back(key); }
  // Watches the form and all its children (call again after adding fields).
  void watchChildren();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Binding {
    int key;
    Qt::KeyboardModifiers modifiers;
    std::function<void()> action;
  };
  QWidget* form_;
  std::vector<Binding> bindings_;
  std::vector<int> swallowed_;
};

// The pick list "快递类别列表（双击选取！）" and the like: the chosen entry's index, or -1.
int pickFromList(const QString& title, const QStringList& entries, QWidget* parent);

}  // namespace orvane::entry::ui
