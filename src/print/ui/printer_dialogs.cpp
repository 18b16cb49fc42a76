/*
 * Implements the printer picker and the association editor, plus the two frame commands that open
 * them. PrinterAssociationDialog keeps rows_ and its list items in the same order, so a
 * double-click's item index names the row for pickFor. pickFor asks pick_ (the picker by default)
 * for a queue and writes the answer into both the row and the list. editPrinterAssociations hands
 * the accepted rows to PrinterChoice and saves them, while choosePrintSetupQueue only sets the
 * queue used for runs without an association.
 */
#include "print/ui/printer_dialogs.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/application.h"
#include "app/commands.h"
#include "app/ui/main_frame.h"

namespace orvane::print::ui {

namespace {

// Passes the size explicitly, so a string_view without a terminating NUL converts correctly.
QString q(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// KeyColumn is hidden and holds each row's key.
enum Column { KindColumn = 0, PrinterColumn = 1, TemplateColumn = 2, KeyColumn = 3 };

}  // namespace

PrinterPickerDialog::PrinterPickerDialog(const std::vector<std::string>& queues, const std::string& current,
                                         QWidget* parent)
    : QDialog(parent), list_(new QTreeWidget(this)) {
  setWindowTitle(QStringLiteral("打印机选择（双击选取）"));
  list_->setObjectName(QStringLiteral("printerList"));
  list_->setColumnCount(1);
  list_->setHeaderLabels({QStringLiteral("打印机")});
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  for (const std::string& queue : queues) {
    auto* item = new QTreeWidgetItem(list_, {q(queue)});
    // When no queue equals `current`, nothing is preselected.
    if (queue == current) list_->setCurrentItem(item);
  }
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    list_->setCurrentItem(item);
    accept();
  });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  resize(320, 240);
}

std::string PrinterPickerDialog::selectedQueue() const {
  const QTreeWidgetItem* item = list_->currentItem();
  // Both current and selected are required, so a current item without a selection gives "".
  return item && item->isSelected() ? item->text(0).toStdString() : std::string();
}

PrinterAssociationDialog::PrinterAssociationDialog(std::vector<PrinterAssociation> rows,
                                                   std::vector<std::string> queues, QWidget* parent)
    : QDialog(parent),
      rows_(std::move(rows)),
      queues_(std::move(queues)),
      list_(new QTreeWidget(this)),
      confirm_(new QPushButton(QStringLiteral("确认设置 &S"), this)),
      cancel_(new QPushButton(QStringLiteral("放弃退出 &C"), this)) {
  setWindowTitle(QStringLiteral("多台打印设备固定打印关联设置(双击列表项设置)"));
  list_->setObjectName(QStringLiteral("associationList"));
  list_->setColumnCount(4);
  list_->setHeaderLabels({QStringLiteral("打印项目"), QStringLiteral("关联打印机设置"), QStringLiteral("模板名称"),
                          QStringLiteral("key")});
  list_->setColumnHidden(KeyColumn, true);
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setColumnWidth(KindColumn, 90);
  list_->setColumnWidth(PrinterColumn, 220);
  // Items are added in rows_ order, which pickFor relies on to map a list index to a row.
  for (const PrinterAssociation& row : rows_)
    new QTreeWidgetItem(list_, {q(row.kindName), q(row.printer), q(row.templateName), QString::number(row.key)});
  // The picker opens on the row's present printer; cancelling gives "", which leaves the row as it
  // is. setPick can replace this.
  pick_ = [this](const PrinterAssociation& row) {
    PrinterPickerDialog picker(queues_, row.printer, this);
    return picker.exec() == QDialog::Accepted ? picker.selectedQueue() : std::string();
  };
  connect(list_, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { pickFor(list_->indexOfTopLevelItem(item)); });
  connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(confirm_);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);
  resize(560, 320);
}

void PrinterAssociationDialog::pickFor(int index) {
  // An index outside the rows, such as -1 for an item that was not found, or a missing pick does
  // nothing.
  if (index < 0 || static_cast<std::size_t>(index) >= rows_.size() || !pick_) return;
  const std::string queue = pick_(rows_[static_cast<std::size_t>(index)]);
  if (queue.empty()) return;
  rows_[static_cast<std::size_t>(index)].printer = queue;
  if (QTreeWidgetItem* item = list_->topLevelItem(index)) item->setText(PrinterColumn, q(queue));
}

bool editPrinterAssociations(QWidget* parent, const std::string& home, PrinterChoice& choice,
                             platform::Prompter& prompter) {
  const std::vector<std::string> queues = installedPrinters();
  // The association dialog needs at least two queues; with none or one, only the message is shown.
  if (queues.size() < 2) {
    prompter.info(queues.empty() ? kNoPrinterText : kOnePrinterText, "");
    return false;
  }
  PrinterAssociationDialog dialog(associationRows(home, choice.associations()), queues, parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  // The choice is replaced before saving, so after a failed save it already holds the new rows in
  // memory while false is returned.
  choice.replaceAll(associationsFromRows(dialog.rows()));
  if (!choice.save(home)) {
    prompter.warning(kAssociationFileErrorText, "");
    return false;
  }
  prompter.info(kAssociationSavedText, "");
  return true;
}

bool choosePrintSetupQueue(QWidget* parent, PrinterChoice& choice, platform::Prompter& prompter) {
  const std::vector<std::string> queues = installedPrinters();
  if (queues.empty()) {
    prompter.info("没有检测到打印机安装。", "");
    return false;
  }
  const std::string own = choice.ownQueue();
  // Preselects this program's own queue, or the system default when none is set.
  PrinterPickerDialog picker(queues, own.empty() ? defaultPrinter() : own, parent);
  if (picker.exec() != QDialog::Accepted) return false;
  const std::string queue = picker.selectedQueue();
  // Accepting with nothing selected changes nothing.
  if (queue.empty()) return false;
  choice.setOwnQueue(queue);
  return true;
}

void savePrinterAssociationPicture(app::Application& app, const QString& dir) {
  // Built without a parent and shown unmodally, so it can be painted and grabbed right away.
  PrinterAssociationDialog dialog(associationRows(app.programDirectory(), app.printers().associations()),
                                  installedPrinters());
  dialog.show();
  QCoreApplication::processEvents();
  dialog.grab().save(dir + QStringLiteral("/printer-association.png"));
}

void installPrinterCommands(app::ui::CMainFrame& frame, app::Application& app, platform::Prompter& prompter) {
  // The handlers hold frame, app and prompter by reference, so all three must outlive the frame's
  // handlers.
  frame.setCommandHandler(app::kCmdPrinterAssociation, [&frame, &app, &prompter] {
    editPrinterAssociations(&frame, app.programDirectory(), app.printers(), prompter);
  });
  frame.setCommandHandler(app::kCmdPrintSetup,
                          [&frame, &app, &prompter] { choosePrintSetupQueue(&frame, app.printers(), prompter); });
}

}  // namespace orvane::print::ui
