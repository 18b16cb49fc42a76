#pragma once
// The keyboard conventions of every form: Enter moves to the next field as Tab does, presses
// a focused push button and is left to multi-line fields; Up moves to the previous field,
// Down to the next, and Ctrl+Enter confirms the form from anywhere in it.
#include <QDialog>
#include <QObject>
#include <functional>

namespace orvane::app::ui {

class FormKeys : public QObject {
  Q_OBJECT
 public:
  // `confirm` runs on Ctrl+Enter; installs itself on `form` and all its children.
  FormKeys(QWidget* form, std::function<void()> confirm);
  // Call again when fields were added after construction.
  void watchChildren();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* form_;
  std::function<void()> confirm_;
};

}  // namespace orvane::app::ui
