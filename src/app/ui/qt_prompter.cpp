/*
 * Shows the prompter's information, warning and yes/no question as modal message boxes over the
 * parent set with setParent, and uses the stored application title whenever a call passes an empty
 * caption.
 */
#include "app/ui/qt_prompter.h"

#include <QMessageBox>

namespace orvane::app::ui {

// An empty caption falls back to the title given at construction or by setTitle; any other caption
// is used as given.
QString QtPrompter::caption(const std::string& c) const { return c.empty() ? title_ : QString::fromStdString(c); }

void QtPrompter::info(const std::string& text, const std::string& c) {
  QMessageBox::information(parent_, caption(c), QString::fromStdString(text));
}

void QtPrompter::warning(const std::string& text, const std::string& c) {
  QMessageBox::warning(parent_, caption(c), QString::fromStdString(text));
}

bool QtPrompter::question(const std::string& text, const std::string& c) {
  // No is the default button, and any answer other than Yes, such as closing the box, returns
  // false.
  return QMessageBox::question(parent_, caption(c), QString::fromStdString(text),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace orvane::app::ui
