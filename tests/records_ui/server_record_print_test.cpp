// "打印面单" on work page 1 against the server double: each selected record is fetched from the
// server and printed through the waybill template, after the question and the copies dialog.
// Workbooks are recording fakes, so no office is needed; the printed number is compared with
// what the double stores for that record.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "entry_ui/entry_ui_support.h"
#include "print/print_commands.h"
#include "print/recording_workbook.h"
#include "print/ui/print_confirm_dialog.h"
#include "qt_print.h"
#include "query_pages_fixture.h"
#include "records/ui/print_runner.h"
#include "records/ui/record_query_dialog.h"
#include "util/dates.h"

namespace orvane::records::ui {
namespace {

class ServerRecordPrintTest : public test_support::PagesAgainstServer {
 protected:
  void SetUp() override {
    PagesAgainstServer::SetUp();
    if (HasFatalFailure()) return;
    // Only the number's cell: what a run takes from the fetched record shows there.
    auto waybill = std::make_shared<print::TemplateDefinition>(print::TemplateKind::Waybill, "W");
    waybill->parse(orvane::test::gbk(u"<列表定义开始>\r\n内部单号=B2\r\n<列表定义结束>\r\n"), "workbook bytes");
    app.templates().setCurrent(print::TemplateKind::Waybill, waybill);
    app.setWorkbookFactory(factory.factory());
  }

  // The demo customer's records of the last 150 days, listed through the condition dialog.
  ServerRecordPage* listRecords() {
    auto* page = showPage<ServerRecordPage>(app::kCmdPageServerRecords);
    if (!page) return nullptr;
    const std::string from = util::formatDate(util::addDays(util::localNow().date, -150));
    orvane::test::whenModal<RecordQueryDialog>([from](RecordQueryDialog* d) {
      d->text(RecordQueryDialog::Text::From)->setText(QString::fromStdString(from));
      d->confirmButton()->click();
    });
    page->query();
    prompter.messages.clear();
    return page;
  }
  static void selectLines(ServerRecordPage* page, int count) {
    auto* list = page->list();
    list->clearSelection();
    for (int line = 0; line < count; ++line)
      list->selectionModel()->select(list->reportModel()->index(line, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // The confirmation dialog's text and preset copies, answered with `copies`.
  void confirmCopiesWith(int copies, QString* text) {
    orvane::test::whenModal<print::ui::PrintConfirmDialog>([copies, text](print::ui::PrintConfirmDialog* d) {
      EXPECT_EQ(d->windowTitle(), QStringLiteral("面单打印确认"));
      *text = d->textLabel()->text();
      d->copiesBox()->setText(QString::number(copies));
      d->confirmButton()->click();
    });
  }
  std::string storedNumber(std::int32_t id) {
    return scalar("SELECT cnum FROM client_rec WHERE irid=" + std::to_string(id));
  }
  std::string printedNumber(std::size_t workbook) const {
    const auto& cells = factory.finished.at(workbook).cells;
    const auto it = cells.find({2, 2});
    return it == cells.end() ? "<none>" : print::cellText(it->second);
  }
  // Each copy is a print job of its own.
  int printOuts(std::size_t workbook) const {
    int n = 0;
    for (const std::string& call : factory.finished.at(workbook).calls) n += call.starts_with("printOut");
    return n;
  }

  print::RecordingFactory factory;
};

TEST_F(ServerRecordPrintTest, OneSelectedRecordIsFetchedAndPrintedWithItsNumberAfterTheQuestions) {
  ServerRecordPage* page = listRecords();
  ASSERT_NE(page, nullptr);
  ASSERT_GT(page->list()->reportModel()->rowCount(), 1);
  selectLines(page, 1);
  const std::vector<std::int32_t> ids = page->selectedIds();
  ASSERT_EQ(ids.size(), 1u);

  QString text;
  confirmCopiesWith(2, &text);
  page->printWaybills();
  // The question and the dialog for one record too; then the run at once, on this thread.
  ASSERT_FALSE(prompter.messages.empty());
  EXPECT_EQ(prompter.messages.front().text, print::waybillBatchQuestion(1));
  EXPECT_EQ(text, QStringLiteral("共选中 1 条记录\n"));
  EXPECT_EQ(page->printRunner(), nullptr);
  ASSERT_EQ(prompter.messages.size(), 1u) << prompter.messages.back().text;
  ASSERT_EQ(factory.finished.size(), 1u);
  const std::string number = storedNumber(ids.front());
  ASSERT_FALSE(number.empty());
  EXPECT_EQ(printedNumber(0), number);
  EXPECT_EQ(printOuts(0), 2);  // the copies confirmed
}

TEST_F(ServerRecordPrintTest, SeveralSelectedRecordsPrintOnTheWorkerOnlyOnceTheClerkConfirms) {
  ServerRecordPage* page = listRecords();
  ASSERT_NE(page, nullptr);
  ASSERT_GT(page->list()->reportModel()->rowCount(), 3);
  selectLines(page, 3);
  const std::vector<std::int32_t> ids = page->selectedIds();
  ASSERT_EQ(ids.size(), 3u);

  // "No" to the question: no dialog, no fetch, no workbook.
  prompter.answers = {false};
  page->printWaybills();
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0].text, print::waybillBatchQuestion(3));
  EXPECT_EQ(prompter.messages[0].caption, print::kConfirmCaption);
  EXPECT_EQ(page->printRunner(), nullptr);
  EXPECT_EQ(factory.made, 0);

  prompter.messages.clear();
  QString text;
  confirmCopiesWith(1, &text);
  page->printWaybills();
  EXPECT_EQ(text, QStringLiteral("共选中 3 条记录\n"));
  ASSERT_NE(page->printRunner(), nullptr);
  QElapsedTimer t;
  t.start();
  while (page->printRunner()->running() && t.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_FALSE(page->printRunner()->running());

  // One workbook per record, in the list's order, each with its own record's number.
  ASSERT_EQ(prompter.messages.size(), 1u) << prompter.messages.back().text;
  ASSERT_EQ(factory.finished.size(), 3u);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(printedNumber(i), storedNumber(ids[i])) << i;
    EXPECT_EQ(printOuts(i), 1) << i;
  }
}

}  // namespace
}  // namespace orvane::records::ui
