#pragma once
// The template choice dialog "模版选择" and the frame commands that use it: choosing the
// current label, invoice and waybill template, and downloading the templates.
#include <QDialog>
#include <string>
#include <vector>

#include "platform/prompter.h"
#include "print/template_files.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace orvane::app {
class Application;
}
namespace orvane::app::ui {
class CMainFrame;
}

namespace orvane::print::ui {

class TemplateChoiceDialog : public QDialog {
  Q_OBJECT
 public:
  // `names`: the templates of the kind (listTemplates); `currentName`: the current template's
  // name, selected when it is listed.
  TemplateChoiceDialog(TemplateKind kind, const std::vector<std::string>& names, const QString& currentName,
                       QWidget* parent = nullptr);

  QTreeWidget* list() const { return list_; }
  QLabel* selectionText() const { return selection_; }
  QPushButton* confirmButton() const { return confirm_; }
  QPushButton* cancelButton() const { return cancel_; }
  // The selected name ("" when none is selected).
  QString selectedName() const;

 private:
  QTreeWidget* list_;
  QLabel* selection_;
  QPushButton* confirm_;
  QPushButton* cancel_;
};

// The dialog for `kind` over the home's templates. On "确认选择" with a template selected, it
// is loaded and becomes the kind's current template; when it does not load the clerk reads
// "模版加载失败，选择未完成。" and the previous template stays. True when a template was chosen.
bool chooseTemplate(QWidget* parent, TemplateSet& templates, TemplateKind kind, platform::Prompter& prompter);

// Installs the commands 选择标签模版, 选择形式发票模版, 选择面单模版 and 下载更新打印模版 in the frame.
void installTemplateCommands(app::ui::CMainFrame& frame, app::Application& app, platform::Prompter& prompter);

// For the screenshots: the waybill choice dialog over the home's templates as <dir>/templates.png.
void saveTemplateDialogPicture(app::Application& app, const QString& dir);

}  // namespace orvane::print::ui
