#pragma once
// The printer association dialog "多台打印设备固定打印关联设置(双击列表项设置)", the printer
// picker "打印机选择（双击选取）", and the frame commands that use them: the association set-up
// (多打印机固定关联配置) and the print set-up, which picks the queue of runs without association.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "platform/prompter.h"
#include "print/printers.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvane::app {
class Application;
}
namespace orvane::app::ui {
class CMainFrame;
}

namespace orvane::print::ui {

// "没有检测到打印机安装。..." and "系统只安装了一台打印机。...".
inline constexpr const char* kNoPrinterText = "没有检测到打印机安装。\r\n请至少安装两台打印机后\r\n再启动关联设置。";
inline constexpr const char* kOnePrinterText = "系统只安装了一台打印机。\r\n请至少安装两台打印机后\r\n再启动关联设置。";
inline constexpr const char* kAssociationSavedText = "设置完成。";
inline constexpr const char* kAssociationFileErrorText = "设置文件打开错误，未完成。";

// The installed queues; a double-click (or OK) picks one.
class PrinterPickerDialog : public QDialog {
  Q_OBJECT
 public:
  // `current` is selected when it is listed.
  PrinterPickerDialog(const std::vector<std::string>& queues, const std::string& current, QWidget* parent = nullptr);
  QTreeWidget* list() const { return list_; }
  // The picked queue ("" when none is selected).
  std::string selectedQueue() const;

 private:
  QTreeWidget* list_;
};

// One row per template (associationRows); a double-click on a row asks `pick` for its queue.
class PrinterAssociationDialog : public QDialog {
  Q_OBJECT
 public:
  // The queue for a row: "" keeps the row as it is. By default the picker dialog over `queues`.
  using Pick = std::function<std::string(const PrinterAssociation& row)>;

  PrinterAssociationDialog(std::vector<PrinterAssociation> rows, std::vector<std::string> queues,
                           QWidget* parent = nullptr);
  void setPick(Pick pick) { pick_ = std::move(pick); }

  QTreeWidget* list() const { return list_; }
  QPushButton* confirmButton() const { return confirm_; }
  QPushButton* cancelButton() const { return cancel_; }
  // The rows as they stand, with the queues picked so far.
  const std::vector<PrinterAssociation>& rows() const { return rows_; }
  // Picks a queue for row `index` (what a double-click does).
  void pickFor(int index);

 private:
  std::vector<PrinterAssociation> rows_;
  std::vector<std::string> queues_;
  Pick pick_;
  QTreeWidget* list_;
  QPushButton* confirm_;
  QPushButton* cancel_;
};

// The association command. Fewer than two queues: the message, no dialog. Else the dialog over
// the home's templates; "确认设置" replaces the association list with the rows that have a queue
// and writes printerset_x1.dat ("设置完成。", or "设置文件打开错误，未完成。"). True when saved.
bool editPrinterAssociations(QWidget* parent, const std::string& home, PrinterChoice& choice,
                             platform::Prompter& prompter);

// The print set-up: the picker over the installed queues; a pick becomes the queue of runs
// without association. True when one was picked.
bool choosePrintSetupQueue(QWidget* parent, PrinterChoice& choice, platform::Prompter& prompter);

// For the screenshots: the association dialog over the home's templates, its stored
// associations and the installed queues, saved as printer-association.png in `dir`.
void savePrinterAssociationPicture(app::Application& app, const QString& dir);

// Binds 多打印机固定关联配置 and 打印设置 in the frame.
void installPrinterCommands(app::ui::CMainFrame& frame, app::Application& app, platform::Prompter& prompter);

}  // namespace orvane::print::ui
