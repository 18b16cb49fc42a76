// The printer association and print set-up commands of the frame, against a private print
// scheduler with the queues PDF (its default) and PDF2.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/application.h"
#include "app/commands.h"
#include "app/ui/main_frame.h"
#include "cups_double.h"
#include "print/ui/printer_dialogs.h"
#include "test_support.h"

namespace orvane::print {
// Lets gtest print an association in failure output as {key, kindName, templateName, printer}.
void PrintTo(const PrinterAssociation& a, std::ostream* os) {
  *os << "{" << a.key << ", " << a.kindName << ", " << a.templateName << ", " << a.printer << "}";
}
}  // namespace orvane::print

namespace orvane::print::ui {
namespace {

namespace fs = std::filesystem;

// Watches for modal dialogs while a command runs (the command blocks in exec()): each one
// that opens is counted; a D is handed to `act` and closed if it is still open then.
template <class D>
struct ModalWatch {
  // Every 10 ms, looks at the active modal widget. A widget other than the one seen last is
  // counted once in opened, so a dialog that stays open over many ticks is counted once.
  explicit ModalWatch(std::function<void(D*)> act) {
    QObject::connect(&timer, &QTimer::timeout, [this, act] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal == last) return;
      last = modal;
      ++opened;
      auto* d = qobject_cast<D*>(modal);
      // Counted but left alone; a watch for another dialog type handles it.
      if (!d) return;  // another watch's
      if (act) act(d);
      // With an act, a dialog still open after it is a failure. With none, the watch only counts
      // and closes each dialog.
      if (d->isVisible()) {
        if (act) ADD_FAILURE() << "the dialog stayed open";
        d->close();
      }
    });
    timer.start(10);
  }
  QTimer timer;
  QWidget* last = nullptr;
  int opened = 0;
};

// Clicks the row first and then double-clicks at its center, so the row is selected when the
// double click arrives.
void doubleClick(QTreeWidget* list, int row) {
  QTreeWidgetItem* item = list->topLevelItem(row);
  ASSERT_NE(item, nullptr);
  const QRect rect = list->visualItemRect(item);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

class PrinterCommands : public ::testing::Test {
 protected:
  // Starts the scheduler double and writes three template pairs. Only the TAB and LBL pairs appear
  // in the association list later: two rows.
  void SetUp() override {
    ASSERT_TRUE(cups.start()) << cups.problem();
    fs::create_directories(home / "DATA_MODEL");
    for (const char* name : {"TAB_Fast.xls", "TAB_Fast.txt", "LBL_Two.xls", "LBL_Two.txt", "XYZ_No.xls", "XYZ_No.txt"})
      test::writeFile(home / ("DATA_MODEL/" + std::string(name)), "x");
    app::StartupOptions o;
    o.home = home.path();
    o.runtimeDir = runtime.path();
    ASSERT_EQ(app.initInstance(o), app::StartResult::Started);
    frame = std::make_unique<app::ui::CMainFrame>(app, prompter);
    installPrinterCommands(*frame, app, prompter);
  }
  void removeQueue(const std::string& queue) {
    // lpadmin -x removes the queue from the private scheduler at its socket; the command must
    // succeed.
    ASSERT_EQ(std::system(("lpadmin -h '" + cups.socket() + "' -x " + queue).c_str()), 0);
  }
  // Reads the printer set file back; content that does not parse gives an empty list.
  std::vector<PrinterAssociation> fileAssociations() {
    const auto parsed = parsePrinterSet(test::readFile(home / kPrinterSetFile));
    return parsed ? *parsed : std::vector<PrinterAssociation>{};
  }

  test::CupsDouble cups;
  test::TempDir home;
  test::TempDir runtime;
  platform::ScriptedPrompter prompter;
  app::Application app{prompter};
  std::unique_ptr<app::ui::CMainFrame> frame;
};

// With one queue, and then with none, the command shows its own message, opens no dialog and
// writes no file.
TEST_F(PrinterCommands, WithFewerThanTwoQueuesOnlyTheMessageShows) {
  removeQueue("PDF2");
  {
    ModalWatch<QDialog> watch(nullptr);
    frame->runCommand(app::kCmdPrinterAssociation);
    // Pending events are processed so the watch gets a chance to see a dialog, had the command
    // opened one.
    QCoreApplication::processEvents();
    EXPECT_EQ(watch.opened, 0);
  }
  removeQueue("PDF");
  {
    ModalWatch<QDialog> watch(nullptr);
    frame->runCommand(app::kCmdPrinterAssociation);
    QCoreApplication::processEvents();
    EXPECT_EQ(watch.opened, 0);
  }
  ASSERT_EQ(prompter.messages.size(), 2u);
  EXPECT_EQ(prompter.messages[0].text, "系统只安装了一台打印机。\r\n请至少安装两台打印机后\r\n再启动关联设置。");
  EXPECT_EQ(prompter.messages[1].text, "没有检测到打印机安装。\r\n请至少安装两台打印机后\r\n再启动关联设置。");
  EXPECT_FALSE(fs::exists(home / kPrinterSetFile));
}

// A clerk double-clicks the label template's row, picks PDF in the picker, and confirms: the
// file holds both associations, the waybill's from before and the label's new one.
TEST_F(PrinterCommands, AClerkAssociatesATemplateThroughThePickerAndConfirms) {
  // The waybill template Fast is already associated with PDF2 before the dialog opens.
  app.printers().set({-1, "渠道面单", "Fast", "PDF2"});
  ModalWatch<PrinterPickerDialog> picker([](PrinterPickerDialog* p) {
    EXPECT_EQ(p->windowTitle(), "打印机选择（双击选取）");
    // Two rows, one per installed queue; row 0 is PDF.
    ASSERT_EQ(p->list()->topLevelItemCount(), 2);
    doubleClick(p->list(), 0);  // PDF
  });
  ModalWatch<PrinterAssociationDialog> dialog([](PrinterAssociationDialog* d) {
    EXPECT_EQ(d->windowTitle(), "多台打印设备固定打印关联设置(双击列表项设置)");
    QTreeWidgetItem* header = d->list()->headerItem();
    EXPECT_EQ(header->text(0), "打印项目");
    EXPECT_EQ(header->text(1), "关联打印机设置");
    EXPECT_EQ(header->text(2), "模板名称");
    EXPECT_TRUE(d->list()->isColumnHidden(3));
    ASSERT_EQ(d->list()->topLevelItemCount(), 2);
    EXPECT_EQ(d->list()->topLevelItem(0)->text(0), "快件标签");
    EXPECT_EQ(d->list()->topLevelItem(0)->text(1), "");
    EXPECT_EQ(d->list()->topLevelItem(0)->text(2), "Two");
    // The hidden column holds the association key, -2 for the label row.
    EXPECT_EQ(d->list()->topLevelItem(0)->text(3), "-2");
    EXPECT_EQ(d->list()->topLevelItem(1)->text(1), "PDF2");
    // The double click opens the picker modally; this act stays blocked until the picker's watch
    // picks PDF.
    doubleClick(d->list(), 0);  // the picker opens and is answered by its watch
    EXPECT_EQ(d->list()->topLevelItem(0)->text(1), "PDF");
    EXPECT_EQ(d->confirmButton()->text(), "确认设置 &S");
    EXPECT_EQ(d->cancelButton()->text(), "放弃退出 &C");
    QTest::mouseClick(d->confirmButton(), Qt::LeftButton);
  });
  frame->runCommand(app::kCmdPrinterAssociation);
  // In the file and in memory, the label row with key -2 comes before the waybill row with key -1.
  const std::vector<PrinterAssociation> expected = {{-2, "快件标签", "Two", "PDF"}, {-1, "渠道面单", "Fast", "PDF2"}};
  EXPECT_EQ(fileAssociations(), expected);
  EXPECT_EQ(app.printers().associations(), expected);
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0].text, "设置完成。");
  // Printing the label template Two now goes to PDF.
  EXPECT_EQ(app.printers().selectPrinterFor(DocumentKind::Label, "Two"), "PDF");
}

TEST_F(PrinterCommands, CancellingChangesNothingAndAFileThatCannotBeWrittenIsSaid) {
  app.printers().set({-1, "渠道面单", "Fast", "PDF2"});
  {
    ModalWatch<PrinterAssociationDialog> dialog([](PrinterAssociationDialog* d) {
      // The picker is replaced by a function returning PDF, and row 1, the waybill, is changed.
      // Cancel then throws the change away.
      d->setPick([](const PrinterAssociation&) { return std::string("PDF"); });
      d->pickFor(1);
      QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
    });
    frame->runCommand(app::kCmdPrinterAssociation);
  }
  EXPECT_EQ(app.printers().associations(), (std::vector<PrinterAssociation>{{-1, "渠道面单", "Fast", "PDF2"}}));
  EXPECT_FALSE(fs::exists(home / kPrinterSetFile));
  EXPECT_TRUE(prompter.messages.empty());

  // The file's place is taken by a folder: the file cannot be written.
  fs::create_directory(home / kPrinterSetFile);
  {
    // Confirm tries to save, but a directory now sits at the file's path, so the write fails and
    // the error message is shown.
    ModalWatch<PrinterAssociationDialog> dialog(
        [](PrinterAssociationDialog* d) { QTest::mouseClick(d->confirmButton(), Qt::LeftButton); });
    frame->runCommand(app::kCmdPrinterAssociation);
  }
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0].text, "设置文件打开错误，未完成。");
}

// With nothing picked before, the picker selects the scheduler default, PDF. Choosing row 1 makes
// PDF2 the own queue, which then serves a template with no association.
TEST_F(PrinterCommands, PrintSetUpPicksTheQueueOfRunsWithoutAssociation) {
  ModalWatch<PrinterPickerDialog> picker([](PrinterPickerDialog* p) {
    // The user's default is selected when nothing was picked before.
    EXPECT_EQ(p->selectedQueue(), "PDF");
    doubleClick(p->list(), 1);
  });
  frame->runCommand(app::kCmdPrintSetup);
  EXPECT_EQ(app.printers().ownQueue(), "PDF2");
  EXPECT_EQ(app.printers().selectPrinterFor(DocumentKind::Waybill, "Fast"), "PDF2");
}

TEST_F(PrinterCommands, StartUpKeepsTheAssociationsOfInstalledQueues) {
  const std::vector<PrinterAssociation> file = {{-1, "渠道面单", "Fast", "PDF2"}, {-2, "快件标签", "Two", "GONE"}};
  test::writeFile(home / kPrinterSetFile, printerSetBytes(file));
  // Loading keeps only the associations whose queue is installed; the one naming GONE is dropped.
  app.loadPrinterAssociations();
  EXPECT_EQ(app.printers().associations(), std::vector<PrinterAssociation>{file[0]});
}

}  // namespace
}  // namespace orvane::print::ui
