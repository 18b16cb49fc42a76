// The list of local pre-records on page 0 as the clerk uses it: the form's notices, the
// filter, double click, delete, the pop-up menu and its batch operations, and the reports of
// the upload and pricing.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include "entry_ui/entry_ui_support.h"
#include "print/recording_workbook.h"
#include "records/ui/batch_change_dialog.h"
#include "records/pricing.h"
#include "records/ui/pre_record_page.h"

namespace orvane::records::ui {
namespace {

using F = entry::FieldId;
using Ids = std::vector<std::int32_t>;

class PageTest : public test::ApplicationFixture {
 protected:
  void SetUp() override {
    ApplicationFixture::SetUp();
    page = std::make_unique<PreRecordPage>(app, prompter, nullptr);
    page->resize(1500, 900);
    page->show();
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
  }

  // A stored consignment the upload would take, with goods lines and pieces.
  std::int32_t add(const char* num, std::uint8_t marked = 0, int goods = 0, int pieces = 0) {
    platform::EventGuard guard(app.tables().lock);
    store::ShipmentRecord r{};
    store::setText(r.NUM, std::string_view(num));
    store::setText(r.DES, test::gbk(u"北京市"));
    store::setText(r.EMSKIND, test::gbk(u"特快"));
    r.MARKED = marked;
    EXPECT_GT(app.tables().shipments.append(r), 0);
    for (int i = 0; i < goods; ++i) {
      store::GoodsLine g{};
      g.parent = r.id;
      EXPECT_GT(app.tables().goods.append(g), 0);
    }
    for (int i = 0; i < pieces; ++i) {
      store::PieceWeight p{};
      p.parent = r.id;
      EXPECT_GT(app.tables().pieces.append(p), 0);
    }
    return r.id;
  }
  // Returns a default record, whose id is 0, when the id is gone; the tests read id 0 as deleted.
  store::ShipmentRecord stored(std::int32_t id) {
    platform::EventGuard guard(app.tables().lock);
    const store::ShipmentRecord* r = app.tables().shipments.byId(id);
    return r ? *r : store::ShipmentRecord{};
  }
  // Counts the children of a parent by copying all of them out under the lock.
  int children(store::TableFile& table, std::int32_t parent) {
    platform::EventGuard guard(app.tables().lock);
    std::vector<std::vector<char>> copies;
    table.copyAllOfParent(copies, parent);
    return static_cast<int>(copies.size());
  }

  PreRecordModel* model() const { return page->listModel(); }
  int rows() const { return model()->rowCount(); }
  QString cell(int row, int column) const { return model()->index(row, column).data().toString(); }
  // The row colour is read from the foreground role of column 4, the number column.
  QColor colour(int row) const { return model()->index(row, 4).data(Qt::ForegroundRole).value<QColor>(); }
  QStringList column(int c) const {
    QStringList out;
    for (int r = 0; r < rows(); ++r) out << cell(r, c);
    return out;
  }
  // Clears the selection first, then selects whole rows. An empty list leaves nothing selected.
  void select(std::initializer_list<int> rowsToSelect) {
    page->listView()->clearSelection();
    for (int r : rowsToSelect)
      page->listView()->selectionModel()->select(model()->index(r, 0),
                                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // Matches the exact text and returns nullptr when nothing matches; most callers dereference the
  // result directly.
  QAction* menuItem(const QString& text) const {
    for (QAction* a : page->popupMenu()->actions())
      if (a->text() == text) return a;
    return nullptr;
  }
  // Fills the boxes that the form's save needs in order to accept the record.
  void fillValid(entry::ui::ConsignmentFormView* view, const QString& num) {
    view->setBoxText(F::EMSKIND, "特快");
    view->setBoxText(F::NUM, num);
    view->setBoxText(F::RNAME, "张三");
    view->setBoxText(F::RPHONE, "13800000000");
    view->setBoxText(F::RADDR, "北京市朝阳区建国路1号");
    view->setBoxText(F::DES, "北京市");
    view->setBoxText(F::DATE, "2017.03.05");
  }
  QCheckBox* formMarkBox() const {
    for (QCheckBox* b : page->form()->findChildren<QCheckBox*>())
      if (b->text() == "标记") return b;
    return nullptr;
  }

  std::unique_ptr<PreRecordPage> page;
};

TEST_F(PageTest, FormNoticesFollowRowByRowAndTheFilterWaitsForTheNextFill) {
  add("A0000001");
  add("A0000002", 1);
  add("A0000003");
  page->fillList();
  EXPECT_EQ(page->titleLine()->text(), "●预录未上传业务记录列表  共 3 条记录");
  EXPECT_TRUE(page->unmarkedBox()->isChecked());
  EXPECT_TRUE(page->markedBox()->isChecked());

  // The check box filters at once: only the unmarked rows remain, numbered 1 and 2.
  page->markedBox()->setChecked(false);  // unmarked only
  EXPECT_EQ(column(4), (QStringList{"A0000001", "A0000003"}));
  EXPECT_EQ(column(0), (QStringList{"1", "2"}));

  // A marked record saved in the form is appended, numbered count + 1, though the filter
  // would hide it.
  entry::ui::ConsignmentFormView* view = page->form();
  fillValid(view, "TEST0000001");
  ASSERT_NE(formMarkBox(), nullptr);
  formMarkBox()->setChecked(true);
  ASSERT_TRUE(view->save());
  ASSERT_EQ(rows(), 3);
  EXPECT_EQ(cell(2, 0), "3");
  EXPECT_EQ(cell(2, 4), "TEST0000001");
  EXPECT_EQ(cell(2, 1), "√");
  EXPECT_EQ(cell(2, 2), "√") << "a record the upload would take";
  EXPECT_EQ(page->titleLine()->text(), "●预录未上传业务记录列表  共 3 条记录");

  page->fillList();
  EXPECT_EQ(column(4), (QStringList{"A0000001", "A0000003"}));

  // Deleted from the form: the row goes, the rows below are numbered again.
  prompter.answers = {true};
  // Opens record id 1, A0000001; with the list unfocused, deleteSelected deletes the form's record
  // after the Yes answer.
  view->loadRecord(1);
  page->deleteSelected();  // the list has no focus: the form's delete
  EXPECT_EQ(column(4), (QStringList{"A0000003"}));
  EXPECT_EQ(column(0), (QStringList{"1"}));
  EXPECT_EQ(page->titleLine()->text(), "●预录未上传业务记录列表  共 1 条记录");
}

TEST_F(PageTest, DoubleClickOpensTheRecordAndRemovesNothing) {
  add("A0000001");
  const std::int32_t second = add("A0000002");
  page->fillList();
  EXPECT_FALSE(page->listView()->removeOnDoubleClick());
  const QRect rect = page->listView()->visualRect(model()->index(1, 4));
  // A double click is a press and release followed by a second press that is the double click.
  QTest::mouseClick(page->listView()->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  QTest::mouseDClick(page->listView()->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  // Double click opens the record in the form (its id is in the title), and the row stays.
  EXPECT_EQ(page->form()->titleLabel()->text(), QStringLiteral("修改业务记录:%1").arg(second));
  EXPECT_EQ(page->form()->boxText(F::NUM), "A0000002");
  EXPECT_EQ(rows(), 2);
  EXPECT_TRUE(prompter.messages.empty()) << "no removal question";

  // "刷新列表数据": the rows from the table again, and a new record in the form.
  add("A0000003");
  // Reloads the rows from the table and puts a blank new record in the form.
  page->refreshList();
  EXPECT_EQ(column(4), (QStringList{"A0000001", "A0000002", "A0000003"}));
  EXPECT_EQ(page->form()->titleLabel()->text(), "添加新业务记录");
}

TEST_F(PageTest, CopyAndExportTakeTheCellsTheListShows) {
  add("A0000001");
  add("A0000002");
  page->fillList();
  // With no modifier one cell is copied; with Alt the whole column, each cell followed by CRLF;
  // with Shift the whole row.
  page->listView()->copyAt(1, 4, Qt::NoModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "A0000002");
  page->listView()->copyAt(0, 4, Qt::AltModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "A0000001\r\nA0000002\r\n");
  page->listView()->copyAt(0, 0, Qt::ShiftModifier);
  // The 38 cells each end with a tab, so splitting on tabs gives 39 pieces, the last one empty.
  EXPECT_EQ(QApplication::clipboard()->text().split('\t').size(), 39) << "38 cells, each with its tab";

  const QString path = QString::fromStdString(home / "list.txt");
  EXPECT_EQ(page->listView()->exportTo(path, page->title(), QString()), "文件已经保存。");
  const std::string bytes = test::readFile(path.toStdString());
  ASSERT_GT(bytes.size(), 2u);
  // Skips the first two bytes and reads the rest as UTF-16 units of two bytes each.
  const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data() + 2),
                                          static_cast<qsizetype>((bytes.size() - 2) / 2));
  EXPECT_TRUE(text.contains("序号\t记\t*检查*\t")) << text.left(200).toStdString();
  // A data row reads as number 1, an empty mark cell, then the check word √.
  EXPECT_TRUE(text.contains("1\t\t√\t")) << "rows with their check words";
  EXPECT_TRUE(text.contains("A0000002"));
}

TEST_F(PageTest, HeaderWorkbookOfTheFormUsesTheApplicationsFactoryAndHome) {
  // Set after the page exists, as the frame may: the form still takes this factory.
  print::RecordingFactory recorder;
  // The factory is set after the page exists; the form must still use it when the button is
  // clicked.
  app.setWorkbookFactory(recorder.factory());
  QTest::mouseClick(page->form()->button("导出Excel表头"), Qt::LeftButton);
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  // The file goes to the desktop when that folder exists, otherwise to DATA_TEMP under the program
  // directory.
  const std::string path = QFileInfo(desktop).isDir() ? desktop.toStdString() + "/预录单格式.xls"
                                                      : app.programDirectory() + "DATA_TEMP/预录单格式.xls";
  ASSERT_EQ(recorder.finished.size(), 1u);
  EXPECT_EQ(recorder.finished[0].calls.front(), "createFile " + path + " visible=0");
}

TEST_F(PageTest, DeleteFromTheListAsksThenRemovesWithGoodsAndPieces) {
  // The goods and piece counts per record let the test show that deletion takes exactly the
  // deleted records' children.
  const Ids ids{add("A0000001", 0, 2, 1), add("A0000002", 0, 1, 2), add("A0000003", 0, 3, 0), add("A0000004", 0, 1, 1)};
  page->fillList();
  page->listView()->setFocus();
  ASSERT_TRUE(page->listView()->hasFocus());

  page->deleteSelected();
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0].kind, platform::ScriptedPrompter::Kind::Info);
  EXPECT_EQ(prompter.messages[0].text, "没有选择需要删除的记录。");

  // Deleting is disallowed until rows are selected.
  EXPECT_FALSE(page->flags().deleteAllowed);
  select({1});
  EXPECT_TRUE(page->flags().deleteAllowed) << "rows selected, a new record in the form";
  page->form()->loadRecord(ids[0]);
  select({3, 0, 2});
  // The ids come back in list order (rows 0, 2, 3), not in the order the rows were selected.
  EXPECT_EQ(page->selectedIds(), (Ids{ids[0], ids[2], ids[3]})) << "in list order";
  prompter.messages.clear();
  prompter.answers = {false};
  page->deleteSelected();
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0].text,
            "选中的 3 条记录删除后不能恢复！\r\n━━━━━━━━━━━━━━━━━\r\n想好了要删除记录吗？请确认！");
  EXPECT_EQ(prompter.messages[0].caption, "删除记录确认提示");
  // After the No answer, all four rows remain.
  EXPECT_EQ(rows(), 4) << "No keeps everything";

  prompter.answers = {true};
  page->deleteSelected();
  EXPECT_EQ(column(4), (QStringList{"A0000002"}));
  EXPECT_EQ(column(0), (QStringList{"1"}));
  for (std::int32_t id : {ids[0], ids[2], ids[3]}) {
    EXPECT_EQ(stored(id).id, 0);
    EXPECT_EQ(children(app.tables().goods, id), 0);
    EXPECT_EQ(children(app.tables().pieces, id), 0);
  }
  // The kept record still has its 1 goods line and 2 piece weights.
  EXPECT_EQ(children(app.tables().goods, ids[1]), 1);
  EXPECT_EQ(children(app.tables().pieces, ids[1]), 2);
  // The form showed ids[0], which is now deleted, so it resets to a new record.
  EXPECT_EQ(page->form()->titleLabel()->text(), "添加新业务记录") << "the record it showed is gone";
}

TEST_F(PageTest, PopupMenuInItsOrderWithLaterItemsHidden) {
  QStringList shown;
  for (QAction* a : page->popupMenu()->actions())
    if (a->isVisible()) shown << a->text();
  // Only the visible items are listed, in menu order.
  EXPECT_EQ(shown, (QStringList{"批量更改快递类别", "设置所选记录标记", "清除所选记录标记", "检查记录字段中的问号?",
                                "整理所选记录运单号", "批量修改标签、留用串、申明价、重量！", "*保存面单文件(xls,pdf)",
                                "!整理所有记录物品信息"}));
  EXPECT_TRUE(menuItem("*保存面单文件(xls,pdf)")->isEnabled());
  for (const char* later : {"*批量打印Eub标签(A4)", "*批量打印Eub标签(4*4)"}) {
    ASSERT_NE(menuItem(later), nullptr) << later;
    EXPECT_FALSE(menuItem(later)->isVisible()) << later;
  }
}

TEST_F(PageTest, MarksKindAndFieldCheckFromTheMenu) {
  for (const char* num : {"A0000001", "A0000002", "A0000003"}) add(num);
  {
    platform::EventGuard guard(app.tables().lock);
    store::ShipmentRecord r = *app.tables().shipments.byId(2);
    store::setText(r.RNAME, std::string_view("Jo?n"));
    store::setText(r.EMSKIND, std::string_view("OLD"));
    // update takes a row index: index 1 is the second stored record, id 2. Its '?' in the name and
    // its kind "OLD" give the check word 类别错误.
    ASSERT_GT(app.tables().shipments.update(1, r), 0);
  }
  page->fillList();
  EXPECT_EQ(column(2), (QStringList{"√", "类别错误", "√"}));

  // Nothing selected: nothing changes.
  menuItem("设置所选记录标记")->trigger();
  EXPECT_EQ(column(1), (QStringList{"", "", ""}));
  select({0, 2});
  menuItem("设置所选记录标记")->trigger();
  EXPECT_EQ(column(1), (QStringList{"√", "", "√"}));
  // Ids start at 1 in the fresh table, so id 3 is row 2, which was just marked.
  EXPECT_EQ(stored(3).MARKED, 1);
  select({2});
  menuItem("清除所选记录标记")->trigger();
  EXPECT_EQ(column(1), (QStringList{"√", "", ""}));

  // The kind picker, from the menu and from "★" on the form.
  for (const char* via : {"menu", "star"}) {
    SCOPED_TRACE(via);
    select({1});
    test::whenModal<QDialog>([](QDialog* d) {
      EXPECT_EQ(d->windowTitle(), "批量更改快递类别(列表中选中的),双击选择！");
      auto* list = d->findChild<QListWidget*>();
      ASSERT_NE(list, nullptr);
      ASSERT_EQ(list->count(), 1);
      EXPECT_EQ(list->item(0)->text(), "特快");
      d->accept();
    });
    if (std::string_view(via) == "menu")
      menuItem("批量更改快递类别")->trigger();
    else
      QTest::mouseClick(page->form()->button("★"), Qt::LeftButton);
    EXPECT_EQ(cell(1, 11), "特快");
    EXPECT_EQ(cell(1, 2), "√") << "the check word follows the record";
    platform::EventGuard guard(app.tables().lock);
    store::ShipmentRecord r = *app.tables().shipments.byId(2);
    store::setText(r.EMSKIND, std::string_view("OLD"));
    ASSERT_GT(app.tables().shipments.update(1, r), 0);
  }

  select({});
  menuItem("检查记录字段中的问号?")->trigger();
  // The question-mark check rewrites the check word of every row: ok, or the name of the field
  // that holds the '?'.
  EXPECT_EQ(column(2), (QStringList{"ok", "?收姓名", "ok"})) << "every row, selected or not";
}

TEST_F(PageTest, BatchChangeDialogAppliesTickedFieldsToItsScope) {
  const Ids ids{add("A0000001"), add("A0000002"), add("A0000003")};
  page->fillList();

  // 重量 ticked, "仅处理选中的记录" ticked, nothing selected: nothing changes.
  test::whenModal<BatchChangeDialog>([](BatchChangeDialog* d) {
    EXPECT_EQ(d->windowTitle(), "批量修改标签、留用串、申明价！");
    EXPECT_EQ(BatchChangeDialog::infoText(3, 0),
              "本次修改将涉及 3 条记录\r\n处于选中状态的 0 条\r\n****数据修改后不能恢复****\r\n修改前请确认列表记录无误!");
    // infoText uses CRLF, and the label shows the same text with plain line feeds.
    EXPECT_EQ(d->infoLabel()->text(),
              "本次修改将涉及 3 条记录\n处于选中状态的 0 条\n****数据修改后不能恢复****\n修改前请确认列表记录无误!");
    EXPECT_EQ(d->confirmButton()->text(), "确认批量修改");
    EXPECT_EQ(d->selectedOnlyBox()->text(), "仅处理选中的记录");
    EXPECT_TRUE(d->selectedOnlyBox()->isChecked());
    d->box(BatchChangeDialog::Weight)->setText("2.5");
    d->confirmBox(BatchChangeDialog::Weight)->setChecked(true);
    d->confirmButton()->click();
  });
  menuItem("批量修改标签、留用串、申明价、重量！")->trigger();
  for (std::int32_t id : ids) EXPECT_EQ(stored(id).WEIGHT, 0.0);

  // With no box ticked the dialog stays; a label longer than the field is refused with the
  // form's message; then label and declared value go to every row.
  test::whenModal<BatchChangeDialog>([this](BatchChangeDialog* d) {
    d->box(BatchChangeDialog::Mark)->setText("L1");
    d->confirmButton()->click();
    EXPECT_TRUE(d->isVisible());
    // Eight characters take 16 bytes, over the field's 15, so the form's message appears and the
    // dialog stays open.
    d->box(BatchChangeDialog::Mark)->setText("标签标签标签标签");  // 8 characters, 16 bytes
    d->confirmBox(BatchChangeDialog::Mark)->setChecked(true);
    d->confirmButton()->click();
    EXPECT_EQ(prompter.messages.empty() ? std::string() : prompter.messages.back().text, "[标签]长度不得超过 15 字符。");
    EXPECT_TRUE(d->isVisible());
    d->box(BatchChangeDialog::Mark)->setText("L1");
    d->box(BatchChangeDialog::Declared)->setText("12.345");
    d->confirmBox(BatchChangeDialog::Declared)->setChecked(true);
    d->selectedOnlyBox()->setChecked(false);
    // F4 confirms. The declared value 12.345 is stored as 1234 hundredths and shown as 12.34: the
    // third decimal is dropped, not rounded.
    QTest::keyClick(d->box(BatchChangeDialog::Declared), Qt::Key_F4);  // confirms on release
    EXPECT_FALSE(d->isVisible());
    // The reject runs only if the dialog is still open, so whenModal cannot be left waiting on an
    // open dialog.
    if (d->isVisible()) d->reject();
  });
  menuItem("批量修改标签、留用串、申明价、重量！")->trigger();
  EXPECT_EQ(column(21), (QStringList{"L1", "L1", "L1"}));
  EXPECT_EQ(column(26), (QStringList{"12.34", "12.34", "12.34"}));
  EXPECT_EQ(stored(ids[2]).DVALUE, 1234);
}

TEST_F(PageTest, UploadAndPricingReportsChangeTheirRows) {
  const Ids ids{add("A0000001"), add("A0000002"), add("A0000003")};
  page->fillList();

  // A negative result keeps the row, puts the given text in the check column and turns the row
  // red.
  page->showUploadResult(ids[1], -2, "单号重复");
  EXPECT_EQ(cell(1, 2), "单号重复");
  EXPECT_EQ(colour(1), QColor(255, 0, 0));
  EXPECT_EQ(colour(0), QColor(0, 0, 0));

  // Result 1 removes the row. The rows below are numbered again and the heading count drops.
  page->showUploadResult(ids[0], 1, QString());
  EXPECT_EQ(column(4), (QStringList{"A0000002", "A0000003"}));
  EXPECT_EQ(column(0), (QStringList{"1", "2"}));
  EXPECT_EQ(page->titleLine()->text(), "●预录未上传业务记录列表  共 2 条记录");

  ASSERT_GT(records::applyPrice(app.tables(), ids[2], 1234), 0);
  // The price 1234 shows as 12.34 and turns the row green; the stored AMOUNT is 12.34.
  page->showPriced(ids[2], 1234);
  EXPECT_EQ(cell(1, 9), "12.34");
  EXPECT_EQ(colour(1), QColor(0, 128, 0));
  EXPECT_EQ(stored(ids[2]).AMOUNT, 12.34);
  // A price of 0 shows 0.00 and leaves the row's red colour as it was.
  page->showPriced(ids[1], 0);
  EXPECT_EQ(cell(0, 9), "0.00");
  EXPECT_EQ(colour(0), QColor(255, 0, 0)) << "a value of 0 changes nothing";

  // A record with HILITE is blue; saving it again from the form takes the red away.
  {
    platform::EventGuard guard(app.tables().lock);
    store::ShipmentRecord r = *app.tables().shipments.byId(ids[1]);
    r.HILITE = 1;
    ASSERT_GT(app.tables().shipments.update(app.tables().shipments.indexOfId(ids[1]), r), 0);
  }
  // HILITE turns the row blue, and the record coming back from the form resets the check word to
  // √.
  page->onRecordChanged(stored(ids[1]));
  EXPECT_EQ(colour(0), QColor(0, 0, 255));
  EXPECT_EQ(cell(0, 2), "√");
}

TEST_F(PageTest, TidyFromTheMenuCompletesTheRowsNumbers) {
  add("BW700013XXXXX");
  add("A0000002");
  page->fillList();
  // A number that still needs tidying shows 整理单号 in the check column.
  EXPECT_EQ(column(2), (QStringList{"整理单号", "√"}));
  server::ServerSession s;
  s.account = "demo";
  s.customerId = 1001;
  s.workPeriod = 3;
  s.customerCode = "DM1";
  s.numberFlag = false;
  // The tidy takes this session's customer code: BW700013XXXXX is expected to become BW700013DM1.
  app.session().replace(s);

  int finished = -1;
  QObject::connect(page.get(), &PreRecordPage::tidyFinished, [&](int completed) { finished = completed; });
  menuItem("整理所选记录运单号")->trigger();
  QElapsedTimer t;
  t.start();
  while (page->tidyRunning() && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_FALSE(page->tidyRunning());
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(column(4), (QStringList{"BW700013DM1", "A0000002"}));
  EXPECT_EQ(column(2), (QStringList{"√", "√"}));
}

}  // namespace
}  // namespace orvane::records::ui
