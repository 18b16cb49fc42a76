// The print commands of page 0 as the clerk uses them: a waybill batch on the worker with one
// record that fails, the refusal of numbers not assigned yet, and waybill files in a folder.
// Workbooks are recording fakes, so no office is needed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <mutex>

#include "entry_ui/entry_ui_support.h"
#include "print/print_commands.h"
#include "print/recording_workbook.h"
#include "print/ui/print_confirm_dialog.h"
#include "records/ui/pre_record_page.h"
#include "records/ui/print_runner.h"

namespace orvane::records::ui {
namespace {

namespace fs = std::filesystem;

class PrintPageTest : public test::ApplicationFixture {
 protected:
  void SetUp() override {
    ApplicationFixture::SetUp();
    // Printing a waybill marks its record.
    app.settings().markingDocument = 0;
    auto waybill = std::make_shared<print::TemplateDefinition>(print::TemplateKind::Waybill, "W");
    waybill->parse("", "workbook bytes");
    app.templates().setCurrent(print::TemplateKind::Waybill, waybill);
    // Workbooks are made on the batch's worker: the record of each is kept under a lock.
    app.setWorkbookFactory([this]() -> std::unique_ptr<print::SpreadsheetWorkbook> {
      auto w = std::make_unique<print::RecordingWorkbook>();
      std::lock_guard lock(mutex);
      if (++made == failingWorkbook) w->failing = {"printOut"};
      w->onDestroy = [this](const print::RecordingWorkbook& done) {
        std::lock_guard inner(mutex);
        if (done.printCount > 0) ++printed;
        calls.insert(calls.end(), done.calls.begin(), done.calls.end());
      };
      return w;
    });
    page = std::make_unique<PreRecordPage>(app, prompter, nullptr);
    page->resize(1500, 900);
    page->show();
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
  }

  std::int32_t add(const std::string& num) {
    platform::EventGuard guard(app.tables().lock);
    store::ShipmentRecord r{};
    store::setText(r.NUM, std::string_view(num));
    store::setText(r.DES, test::gbk(u"北京市"));
    store::setText(r.EMSKIND, test::gbk(u"特快"));
    EXPECT_GT(app.tables().shipments.append(r), 0);
    return r.id;
  }
  bool markedFlag(std::int32_t id) {
    platform::EventGuard guard(app.tables().lock);
    const store::ShipmentRecord* r = app.tables().shipments.byId(id);
    return r && r->MARKED == 1;
  }
  void selectAllRows() {
    page->fillList();
    for (int row = 0; row < page->listModel()->rowCount(); ++row)
      page->listView()->selectionModel()->select(page->listModel()->index(row, 0),
                                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  std::vector<std::string> texts(platform::ScriptedPrompter::Kind kind) const {
    std::vector<std::string> out;
    for (const auto& m : prompter.messages)
      if (m.kind == kind) out.push_back(m.text);
    return out;
  }

  std::mutex mutex;
  int made = 0;
  int failingWorkbook = 0;
  int printed = 0;
  std::vector<std::string> calls;
  std::unique_ptr<PreRecordPage> page;
};

TEST_F(PrintPageTest, BatchPrintsOnTheWorkerAndListsTheRecordThatFailed) {
  std::vector<std::int32_t> ids;
  for (int i = 1; i <= 5; ++i) ids.push_back(add("ORV0000000" + std::to_string(i)));
  failingWorkbook = 3;
  selectAllRows();

  test::whenModal<print::ui::PrintConfirmDialog>([](print::ui::PrintConfirmDialog* d) {
    EXPECT_EQ(d->windowTitle(), QStringLiteral("面单打印确认"));
    EXPECT_EQ(d->textLabel()->text(), QStringLiteral("共选中 5 条记录\n"));
    EXPECT_EQ(d->copiesBox()->text(), QStringLiteral("1"));  // the settings' waybill copies
    d->confirmButton()->click();
  });
  page->printWaybills();
  ASSERT_NE(page->printRunner(), nullptr);
  EXPECT_TRUE(page->flags().busy);
  QElapsedTimer t;
  t.start();
  while (page->printRunner()->running() && t.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_FALSE(page->printRunner()->running());
  EXPECT_FALSE(page->flags().busy);

  // The question, then at the end one message that names the failed record only.
  ASSERT_FALSE(prompter.messages.empty());
  EXPECT_EQ(prompter.messages.front().text, print::waybillBatchQuestion(5));
  const auto warnings = texts(platform::ScriptedPrompter::Kind::Warning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("打印完成 4 条，失败 1 条"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("ORV00000003"), std::string::npos) << warnings[0];
  EXPECT_EQ(warnings[0].find("ORV00000001"), std::string::npos) << warnings[0];
  EXPECT_EQ(printed, 4);
  // MARKED only where the print went through; the list shows it.
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(markedFlag(ids[i]), i != 2) << i;
  EXPECT_EQ(page->listModel()->index(0, 1).data().toString(), page->listModel()->index(1, 1).data().toString());
  EXPECT_NE(page->listModel()->index(0, 1).data().toString(), page->listModel()->index(2, 1).data().toString());
}

TEST_F(PrintPageTest, BatchKeepsTheSettingsItWasStartedWith) {
  // The window may change the settings while the worker prints (a first login applies the
  // extended definitions): the batch goes on with those it started with, and never reads the
  // application's copy from the worker.
  std::vector<std::int32_t> ids;
  for (int i = 1; i <= 3; ++i) ids.push_back(add("ORV0000000" + std::to_string(i)));
  selectAllRows();
  test::whenModal<print::ui::PrintConfirmDialog>(
      [](print::ui::PrintConfirmDialog* d) { d->confirmButton()->click(); });
  page->printWaybills();
  ASSERT_NE(page->printRunner(), nullptr);
  // Before the window hears of the first record: every later record is printed after this.
  app.settings().markingDocument = 1;
  QElapsedTimer t;
  t.start();
  while (page->printRunner()->running() && t.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_FALSE(page->printRunner()->running());
  EXPECT_EQ(printed, 3);
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_TRUE(markedFlag(ids[i])) << i;
}

TEST_F(PrintPageTest, NumbersNotAssignedYetOrNoSelectionPrintNothing) {
  add("ORV00000001");
  add("BW700013XXXXX");
  selectAllRows();
  page->printWaybills();
  EXPECT_EQ(texts(platform::ScriptedPrompter::Kind::Warning),
            (std::vector<std::string>{print::kUnassignedNumberText}));
  EXPECT_EQ(made, 0);

  prompter.messages.clear();
  page->listView()->clearSelection();
  page->printWaybills();
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0].text, print::kNoWaybillSelectedText);
  EXPECT_EQ(made, 0);
}

TEST_F(PrintPageTest, OneSelectedRecordPrintsAtOnceWithOneCopy) {
  const std::int32_t id = add("ORV00000001");
  add("ORV00000002");
  page->fillList();
  page->listView()->selectRow(0);
  page->printWaybills();
  // No question, no dialog, no worker.
  EXPECT_TRUE(prompter.messages.empty());
  EXPECT_EQ(page->printRunner(), nullptr);
  EXPECT_EQ(printed, 1);
  EXPECT_TRUE(markedFlag(id));
}

TEST_F(PrintPageTest, SavingWaybillFilesCountsSavedAndFailed) {
  add("ORV00000001");
  add("ORV00000002");
  add("ORV00000003");
  test::TempDir folder;
  page->setFolderChooser([&](QWidget*, const QString& title) {
    EXPECT_EQ(title, QStringLiteral("选择存放面单打印文件所在目录"));
    return QString::fromStdString(folder.path());
  });
  QAction* item = nullptr;
  for (QAction* a : page->popupMenu()->actions())
    if (a->text() == QStringLiteral("*保存面单文件(xls,pdf)")) item = a;
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->isEnabled());

  // Without a login nothing happens.
  selectAllRows();
  item->trigger();
  EXPECT_TRUE(prompter.messages.empty());
  EXPECT_EQ(made, 0);

  server::ServerSession s;
  s.account = "demo";
  s.customerId = 1001;
  s.workPeriod = 3;
  app.session().replace(s);
  // The second record's PDF cannot be written.
  app.setWorkbookFactory([this]() -> std::unique_ptr<print::SpreadsheetWorkbook> {
    auto w = std::make_unique<print::RecordingWorkbook>();
    if (++made == 2) w->failing = {"exportPdf"};
    w->onDestroy = [this](const print::RecordingWorkbook& done) {
      calls.insert(calls.end(), done.calls.begin(), done.calls.end());
    };
    return w;
  });
  item->trigger();
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages.back().text, print::folderSavedText(2, 1));
  // Each file is named by its number in the folder; nothing was printed.
  int prints = 0;
  for (const std::string& c : calls) prints += c.starts_with("printOut");
  EXPECT_EQ(prints, 0);
  EXPECT_TRUE(fs::exists(fs::path(folder.path()) / "ORV00000001.xls"));
  EXPECT_TRUE(fs::exists(fs::path(folder.path()) / "ORV00000003.xls"));

  // A folder that cannot be listed.
  prompter.messages.clear();
  page->setFolderChooser([&](QWidget*, const QString&) { return QString::fromStdString(folder.path() + "/none"); });
  item->trigger();
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0].text, print::kFolderErrorText);
}

}  // namespace
}  // namespace orvane::records::ui
