/*
 * Drives the checkpoint page through real clicks and keys, the way a clerk scans. The fixture
 * installs a station session, shows the page and waits until its window is active, so that focus
 * checks and key presses reach the form. The helpers choose a kind with a click on its radio
 * button, type a courier and a number, and press Enter. The first test saves a signature, checks
 * the list row and that the form is ready for the next number, then checks that a repeated number
 * is refused. The second test opens a row by double click, sorts the list, applies upload results
 * and deletes the opened scan.
 */
#include "records/ui/checkpoint_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QTest>

#include "entry_ui/entry_ui_support.h"

namespace orvane::records::ui {
namespace {

class CheckpointPageTest : public test::ApplicationFixture {
 protected:
  void SetUp() override {
    ApplicationFixture::SetUp();
    // The session is in place before the page is built, so the page sees this station from its
    // start; the first test expects its code, SZX01, in the disabled next-station box.
    server::ServerSession s;
    s.account = "station";
    s.customerId = 1003;
    s.workPeriod = 9;
    s.stationFlag = true;
    s.station.code = "SZX01";
    s.station.chinesePlace = test::gbk(u"深圳宝安分拨中心");
    app.session().replace(s);
    page = std::make_unique<CheckpointPage>(app, prompter, nullptr);
    page->resize(1400, 900);
    page->show();
    page->activateWindow();
    // Key presses and the focusWidget checks need the active window; if it never becomes active,
    // ASSERT ends the test here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    // The form is owned by the page and stays valid only as long as the page does.
    view = page->form();
  }

  int stored() {
    // The count is read while the guard holds the tables' lock, which it releases when it goes out
    // of scope.
    platform::EventGuard guard(app.tables().lock);
    return app.tables().checks.count();
  }
  QString cell(int row, int column) const {
    // Reads the text that the list's model shows. After a sort, row 0 is the top row on screen,
    // which the second test relies on.
    return page->list()->reportModel()->index(row, column).data().toString();
  }
  // A click on the kind's radio button (on its indicator: the button is wider than its text).
  void chooseKind(int kind) {
    QAbstractButton* b = view->kindButton(kind);
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(6, b->height() / 2));
  }
  // A scan as the clerk makes it: the kind clicked, the boxes typed, Enter in the number box.
  void scan(int kind, const QString& num, const QString& courier = {}) {
    chooseKind(kind);
    if (!courier.isEmpty()) {
      // Choosing a kind must itself move the focus to the courier box. This ASSERT leaves only
      // this helper, not the test.
      ASSERT_EQ(QApplication::focusWidget(), view->box(ScanBox::Courier));
      test::typeInto(view->box(ScanBox::Courier), courier);
      QTest::keyClick(view->box(ScanBox::Courier), Qt::Key_Return);  // on to the next box
    }
    // Focus is set explicitly, so the typing goes to the number box whether or not a courier was
    // typed.
    view->box(ScanBox::Num)->setFocus();
    test::typeInto(view->box(ScanBox::Num), num);
    QTest::keyClick(view->box(ScanBox::Num), Qt::Key_Return);
  }

  std::unique_ptr<CheckpointPage> page;
  CheckpointFormView* view = nullptr;
};

TEST_F(CheckpointPageTest, ASignatureSavedWithEnterAppearsInTheList) {
  EXPECT_EQ(page->heading()->text(), QStringLiteral("●检查点扫描记录列表  共 0 条记录"));
  EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("检查点信息扫描"));
  // The list has 18 columns, and column 5 is 150 pixels wide.
  ASSERT_EQ(page->list()->reportModel()->columnCount(), 18);
  EXPECT_EQ(page->list()->columnWidth(5), 150);

  // The signed kind renames the courier label, locks the next-station box on the station's own
  // code and hides the position button.
  chooseKind(kSigned);
  EXPECT_EQ(view->courierLabel()->text(), QStringLiteral("签收人:"));
  EXPECT_EQ(view->lockButton()->text(), QStringLiteral("◇"));
  EXPECT_FALSE(view->box(ScanBox::NextStation)->isEnabled());
  EXPECT_EQ(view->box(ScanBox::NextStation)->text(), QStringLiteral("SZX01"));
  EXPECT_FALSE(view->positionButton()->isVisible());
  // The date box takes "2024-05-06 14:30", and column 10 shows it as "2024.05.06 14:30:00": dots
  // replace the dashes and seconds are added.
  view->box(ScanBox::BizDate)->setText(QStringLiteral("2024-05-06 14:30"));
  scan(kSigned, QStringLiteral("EA000000001CN"), QStringLiteral("Tom"));

  // gtest evaluates the streamed text only when the assertion fails, so front() is read only when
  // a message exists.
  ASSERT_TRUE(prompter.messages.empty()) << prompter.messages.front().text;
  ASSERT_EQ(stored(), 1);
  ASSERT_EQ(page->list()->reportModel()->rowCount(), 1);
  // Column 0 is the running row number, starting at 1.
  EXPECT_EQ(cell(0, 0), QStringLiteral("1"));
  EXPECT_EQ(cell(0, 1), QStringLiteral("EA000000001CN"));
  EXPECT_EQ(cell(0, 8), QStringLiteral("签收"));
  EXPECT_EQ(cell(0, 9), QStringLiteral("Tom"));
  EXPECT_EQ(cell(0, 10), QStringLiteral("2024.05.06 14:30:00"));
  EXPECT_EQ(page->heading()->text(), QStringLiteral("●检查点扫描记录列表  共 1 条记录"));
  // Ready for the next number with the same settings.
  EXPECT_TRUE(view->box(ScanBox::Num)->text().isEmpty());
  EXPECT_EQ(QApplication::focusWidget(), view->box(ScanBox::Num));
  EXPECT_TRUE(view->kindButton(kSigned)->isChecked());

  // The same number again is refused with the form's message; nothing is stored.
  test::typeInto(view->box(ScanBox::Num), QStringLiteral("EA000000001CN"));
  QTest::keyClick(view->box(ScanBox::Num), Qt::Key_Return);
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0].text, "相同运单号的扫描记录已经存在。");
  EXPECT_EQ(stored(), 1);
}

TEST_F(CheckpointPageTest, DoubleClickLoadsTheScanAndUploadResultsShowInTheRow) {
  scan(kArrival, QStringLiteral("EA000000001CN"));
  scan(kDelivery, QStringLiteral("EA000000002CN"), QStringLiteral("Ann"));
  // The conditional avoids reading messages[0] when there are no messages.
  ASSERT_EQ(page->list()->reportModel()->rowCount(), 2) << (prompter.messages.empty() ? "" : prompter.messages[0].text);
  const std::int32_t second = page->rows().rows()[1].id;

  const QRect rect = page->list()->visualRect(page->list()->reportModel()->index(1, 1));
  // What the window system sends for a double click: press, release, double click, release.
  QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {}, rect.center());
  QTest::mouseDClick(page->list()->viewport(), Qt::LeftButton, {}, rect.center());
  QTest::mouseRelease(page->list()->viewport(), Qt::LeftButton, {}, rect.center());
  // The edit title carries the store id of the loaded scan.
  EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("修改检查点信息:%1").arg(second));
  EXPECT_EQ(view->box(ScanBox::Num)->text(), QStringLiteral("EA000000002CN"));
  EXPECT_EQ(view->box(ScanBox::Courier)->text(), QStringLiteral("Ann"));
  EXPECT_TRUE(view->kindButton(kDelivery)->isChecked());
  // Deleting is allowed once a stored scan is loaded in the form.
  EXPECT_TRUE(page->flags().deleteAllowed);

  // Sorted by number descending, the rows still name their scans.
  QHeaderView* header = page->list()->horizontalHeader();
  // The click point is the middle of the number column's header section. After two clicks, the
  // test expects a descending sort, with EA000000002CN on top.
  const QPoint numberHeader(header->sectionViewportPosition(1) + header->sectionSize(1) / 2, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, numberHeader);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, numberHeader);
  EXPECT_EQ(cell(0, 1), QStringLiteral("EA000000002CN"));
  page->list()->selectRow(0);
  // selectedIds maps the row on screen to its record id, so the top row after the sort gives the
  // second scan's id.
  EXPECT_EQ(page->selectedIds(), std::vector<std::int32_t>{second});

  // A negative result keeps the row: it shows a status text and marks the row refused.
  page->showUploadResult(second, -3);
  EXPECT_EQ(cell(0, 2), QStringLiteral("已送达"));
  EXPECT_TRUE(page->rows().rows()[0].refused);
  // The test reads rows() in the order shown after the sort, so index 1 is the arrival scan here.
  const std::int32_t first = page->rows().rows()[1].id;
  ASSERT_EQ(acceptScan(app.tables(), first), 1);
  // Result 1 removes the accepted row. The remaining row is numbered 1 again, and the heading
  // count drops to 1.
  page->showUploadResult(first, 1);
  ASSERT_EQ(page->list()->reportModel()->rowCount(), 1);
  EXPECT_EQ(cell(0, 0), QStringLiteral("1"));
  EXPECT_EQ(page->heading()->text(), QStringLiteral("●检查点扫描记录列表  共 1 条记录"));

  // Deleted from the form after the question.
  prompter.answers.push_back(true);
  page->deleteSelected();
  // The count reaches 0: the accepted scan has already left the table, and the opened one is
  // deleted after the queued Yes answer.
  EXPECT_EQ(stored(), 0);
  EXPECT_EQ(page->list()->reportModel()->rowCount(), 0);
  EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("检查点信息扫描"));
}

}  // namespace
}  // namespace orvane::records::ui
