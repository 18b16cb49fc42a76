/*
 * Lists the template names of one kind in a single-column list, preselects the current template by
 * a case-insensitive match and reports the selected row through selectedName(). chooseTemplate
 * opens the dialog modally over the TemplateSet's listing, then asks the set to switch and warns
 * the clerk when loading fails. installTemplateCommands binds the three choice commands and the
 * download command to the frame. saveTemplateDialogPicture renders the waybill variant to an
 * image.
 */
#include "print/ui/template_choice_dialog.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/application.h"
#include "app/commands.h"
#include "app/ui/main_frame.h"

namespace orvane::print::ui {

namespace {

// The length is passed explicitly, so the view need not be NUL-terminated.
QString q(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

constexpr int kNameColumnWidth = 210;

}  // namespace

TemplateChoiceDialog::TemplateChoiceDialog(TemplateKind kind, const std::vector<std::string>& names,
                                           const QString& currentName, QWidget* parent)
    : QDialog(parent),
      list_(new QTreeWidget(this)),
      selection_(new QLabel(QStringLiteral("↑请选择"), this)),
      confirm_(new QPushButton(QStringLiteral("确认选择"), this)),
      cancel_(new QPushButton(QStringLiteral("放弃退出"), this)) {
  const QString display = q(templateDisplayName(kind));
  setWindowTitle(QStringLiteral("选择当前启用的%1模版").arg(display));
  list_->setObjectName(QStringLiteral("templateList"));
  list_->setColumnCount(1);
  list_->setHeaderLabels({QStringLiteral("%1模版名称").arg(display)});
  // With stretching off, the single column keeps its fixed 210-pixel width instead of filling the
  // view.
  list_->header()->setStretchLastSection(false);
  list_->setColumnWidth(0, kNameColumnWidth);
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  selection_->setObjectName(QStringLiteral("selectionText"));
  QTreeWidgetItem* current = nullptr;
  // Both sides are upper-cased before comparing. An empty current name never matches, and with
  // duplicate names the first one listed is chosen.
  const QString wanted = currentName.toUpper();
  for (const std::string& name : names) {
    auto* item = new QTreeWidgetItem(list_, {q(name)});
    // Listed names are in upper case; the current one may not be.
    if (!current && !wanted.isEmpty() && item->text(0).toUpper() == wanted) current = item;
  }
  if (current) {
    // In single-selection mode this also selects the row, so selectedName() returns it without a
    // click; the selection label is not updated.
    list_->setCurrentItem(current);
    list_->scrollToItem(current);
  }
  connect(list_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    // Only clicks update the label; moving with the keyboard changes the selection without
    // changing the text.
    selection_->setText(QStringLiteral("当前选择：%1").arg(item->text(0)));
  });
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    // A double-click makes the row current and accepts in one step.
    list_->setCurrentItem(item);
    accept();
  });
  connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  // As the default button, Confirm is pressed by Enter.
  confirm_->setDefault(true);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("●程序读取到的可用模版："), this));
  layout->addWidget(list_, 1);
  layout->addWidget(selection_);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(confirm_);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);
  resize(300, 300);
}

QString TemplateChoiceDialog::selectedName() const {
  const auto selected = list_->selectedItems();
  // At most one item can be selected; with none selected the result is an empty string.
  return selected.isEmpty() ? QString() : selected.front()->text(0);
}

bool chooseTemplate(QWidget* parent, TemplateSet& templates, TemplateKind kind, platform::Prompter& prompter) {
  // When there is no current template, an empty name is passed and nothing is preselected.
  const auto current = templates.current(kind);
  TemplateChoiceDialog dialog(kind, listTemplates(templates.home(), kind),
                              current ? QString::fromStdString(current->name()) : QString(), parent);
  // Cancel, closing the window or Escape return false and leave the current template unchanged.
  if (dialog.exec() != QDialog::Accepted) return false;
  const QString name = dialog.selectedName();
  // Accepting with no row selected returns false without a prompt.
  if (name.isEmpty()) return false;
  // When choose fails, the clerk is warned and false is returned.
  if (!templates.choose(kind, name.toStdString())) {
    prompter.warning("模版加载失败，选择未完成。", "");
    return false;
  }
  return true;
}

void installTemplateCommands(app::ui::CMainFrame& frame, app::Application& app, platform::Prompter& prompter) {
  // Pairs each frame command id with the kind its handler opens.
  const std::pair<int, TemplateKind> choices[] = {{app::kCmdChooseLabelTemplate, TemplateKind::Label},
                                                  {app::kCmdChooseInvoiceTemplate, TemplateKind::Invoice},
                                                  {app::kCmdChooseWaybillTemplate, TemplateKind::Waybill}};
  for (const auto& [command, kind] : choices) {
    // The kind is copied into each handler, but the frame, the app and the prompter are captured
    // by reference, so they must outlive the handlers; the result of chooseTemplate is discarded.
    frame.setCommandHandler(command, [&frame, &app, &prompter, k = kind] {
      chooseTemplate(&frame, app.templates(), k, prompter);
    });
  }
  frame.setCommandHandler(app::kCmdDownloadTemplates, [&app, &prompter] { app.downloadTemplatesCommand(prompter); });
}

void saveTemplateDialogPicture(app::Application& app, const QString& dir) {
  const auto current = app.templates().current(TemplateKind::Waybill);
  TemplateChoiceDialog dialog(TemplateKind::Waybill, listTemplates(app.programDirectory(), TemplateKind::Waybill),
                              current ? QString::fromStdString(current->name()) : QString());
  // Repeats the click handler's text, because preselection alone leaves the label at its prompt.
  if (QTreeWidgetItem* item = dialog.list()->currentItem())
    dialog.selectionText()->setText(QStringLiteral("当前选择：%1").arg(item->text(0)));
  dialog.show();
  // Processing events lets the dialog lay out and paint before the grab.
  QCoreApplication::processEvents();
  dialog.grab().save(dir + QStringLiteral("/templates.png"));
}

}  // namespace orvane::print::ui
