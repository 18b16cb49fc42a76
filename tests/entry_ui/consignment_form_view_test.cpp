/*
 * Drives the consignment entry form inside a shown PreRecordPage the way a clerk does: keystrokes
 * into the focused field, clicks on the form's label buttons, and scripted work in the goods,
 * pieces, collect and list dialogs. Each test gets a fresh application from ApplicationFixture,
 * whose reference data offers one express kind and four destinations. The fixture also records the
 * ids the form reports through recordChanged and recordRemoved. Results are read back from the
 * form's boxes, the prompter's recorded messages and the stored tables, which are read only while
 * the tables' lock is held. A dialog's script must be queued with whenModal before the click that
 * opens it, because that click blocks in exec() until the dialog closes.
 */
#include "entry/ui/consignment_form_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDate>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <tuple>

#include "entry/ui/collect_dialog.h"
#include "entry/ui/goods_dialog.h"
#include "entry/ui/pieces_dialog.h"
#include "entry/ui/suggestion_popup.h"
#include "entry_ui_support.h"
#include "print/recording_workbook.h"
#include "records/ui/pre_record_page.h"

namespace orvane::entry::ui {
namespace {

using F = FieldId;

// Returns the first push button under parent whose text matches exactly, mnemonic ampersand and
// spacing included, or nullptr when none does, so callers must spell the caption exactly as the
// dialog shows it.
QPushButton* buttonIn(QWidget* parent, const QString& text) {
  for (QPushButton* b : parent->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

class FormViewTest : public test::ApplicationFixture {
 protected:
  // Every test starts from a running application, with the page built on the fixture's app and
  // prompter.
  void SetUp() override {
    ApplicationFixture::SetUp();
    // The page is sized, shown and made the active window before anything is typed, because the
    // helpers send keys to QApplication::focusWidget() and the form's focus must belong to the
    // active window; the ASSERT ends SetUp, and so the test, if activation times out.
    page = std::make_unique<records::ui::PreRecordPage>(app, prompter, nullptr);
    page->resize(1400, 1000);
    page->show();
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    view = page->form();
    // Both connections use view as their context object, so they end with the form; changed and
    // removed collect ids in emission order for the tests to check counts and values.
    QObject::connect(view, &ConsignmentFormView::recordChanged, view,
                     [this](const store::ShipmentRecord& r) { changed.push_back(r.id); });
    QObject::connect(view, &ConsignmentFormView::recordRemoved, view, [this](std::int32_t id) { removed.push_back(id); });
  }

  static QWidget* focused() { return QApplication::focusWidget(); }
  static void type(const QString& text) { test::typeInto(focused(), text); }
  // A key for the focused field.
  static void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier, int line = __builtin_LINE()) {
    // The line default is taken at the call site, so a missing focus is reported against the test
    // line that sent the key, not this helper, and the key is dropped instead of being sent to a
    // null widget.
    if (!focused()) {
      ADD_FAILURE_AT(__FILE__, line) << "no field has the focus";
      return;
    }
    QTest::keyClick(focused(), k, mods);
  }
  // Enter in the focused field; the focus must land on `expected`.
  void enterTo(F expected) {
    key(Qt::Key_Return);
    // An ASSERT inside a void helper only returns from the helper, so the failure is recorded but
    // the calling test goes on.
    ASSERT_EQ(focused(), view->box(expected)) << "after Enter the focus is on field " << static_cast<int>(expected);
  }
  QString text(F id) const { return view->boxText(id); }
  // Sets, without keystrokes, the fields the refusal cases break one at a time; with just these
  // the form saves without a message, which the delete, write-through and collect tests rely on.
  void fillValid() {
    view->setBoxText(F::EMSKIND, "特快");
    view->setBoxText(F::NUM, "TEST0000001");
    view->setBoxText(F::RNAME, "张三");
    view->setBoxText(F::RPHONE, "13800000000");
    view->setBoxText(F::RADDR, "北京市朝阳区建国路1号");
    view->setBoxText(F::DES, "北京市");
    // The date uses the form's yyyy.MM.dd display pattern, the same one the date cycle builds with
    // toString.
    view->setBoxText(F::DATE, "2017.03.05");
  }
  // Back from a modal dialog: the page's window is active again.
  void backFromDialog() {
    // Reactivates the page after a dialog closes, so focus checks and later keys see the form's
    // window as the active one again.
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
  }
  int count(store::TableFile& table) {
    // The guard holds the tables' lock only for the count and releases it on return, so the form
    // can write again afterwards.
    platform::EventGuard guard(app.tables().lock);
    return table.count();
  }

  std::unique_ptr<records::ui::PreRecordPage> page;
  ConsignmentFormView* view = nullptr;
  std::vector<std::int32_t> changed;
  std::vector<std::int32_t> removed;
};

// One full entry by keyboard: Enter walks the fields in the form's order, the goods and pieces
// dialogs fill derived fields, and Ctrl+S stores the consignment with two goods lines and one
// piece, all linked to it by parent id.
TEST_F(FormViewTest, AConsignmentKeyedWithEnterGoodsAndAPieceIsStoredWithItsChildren) {
  EXPECT_EQ(view->titleLabel()->text(), "添加新业务记录");
  EXPECT_EQ(view->titleLabel()->palette().color(QPalette::WindowText), QColor(0, 128, 0));
  EXPECT_EQ(view->indicatorLabel()->text(), "※");

  // Focus goes to the kind box first because every keystroke helper acts on whatever widget has
  // the focus.
  view->box(F::EMSKIND)->setFocus();
  ASSERT_EQ(focused(), view->box(F::EMSKIND));
  type("特快");
  enterTo(F::ITEM);
  enterTo(F::WEIGHT);
  enterTo(F::ADDRFROM);
  enterTo(F::AMOUNT);
  enterTo(F::DES);
  type("北京");
  ASSERT_TRUE(view->destinationPopup()->isShown());
  enterTo(F::NUM);  // Enter took the only suggestion, then moved on
  EXPECT_EQ(text(F::DES), "北京市");
  // Taking a destination also fills the receiver's country and turns the indicator from ※ to √,
  // still in green.
  EXPECT_EQ(text(F::RCOUNTRY), "中国");
  EXPECT_EQ(view->indicatorLabel()->text(), "√");
  EXPECT_EQ(view->indicatorLabel()->palette().color(QPalette::WindowText), QColor(0, 128, 0));
  type("TEST0000001");
  enterTo(F::DATE);
  enterTo(F::RNAME);
  type("张三");
  enterTo(F::RPOST);
  enterTo(F::RIDCARD);
  enterTo(F::RPHONE);
  type("13800000000");
  enterTo(F::REMAIL);
  enterTo(F::RSMS);
  enterTo(F::RUNIT);
  enterTo(F::RADDR);
  type("北京市朝阳区建国路1号");
  key(Qt::Key_Return);  // a new line inside the address, not the next field
  EXPECT_EQ(focused(), view->box(F::RADDR));
  // Backspace removes the line break that Enter inserted, so the stored address below equals the
  // typed text.
  key(Qt::Key_Backspace);
  // Tab, not Enter, leaves the multi-line address box.
  key(Qt::Key_Tab);
  EXPECT_EQ(focused(), view->box(F::RCOUNTRY));

  // Two goods lines in the goods dialog.
  test::whenModal<GoodsDialog>([](GoodsDialog* d) {
    // The dialog opens empty for a new consignment, and the remove button stays disabled until a
    // row is selected.
    EXPECT_EQ(d->windowTitle(), "记录:0;数量:0");
    EXPECT_EQ(d->addButton()->text(), "添加&S");
    EXPECT_FALSE(d->removeButton()->isEnabled());
    d->box(GoodsDialog::Name)->setText("shirt");
    d->box(GoodsDialog::Quantity)->setText("2");
    d->box(GoodsDialog::Price)->setText("10.00");
    // Ctrl+S in the price box adds the line as the add button does: shirt, quantity 2, at 10.00,
    // giving one record and quantity 2, and the focus returns to the name.
    QTest::keyClick(d->box(GoodsDialog::Price), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(d->windowTitle(), "记录:1;数量:2");
    EXPECT_EQ(d->focusWidget(), d->box(GoodsDialog::Name));
    QTest::keyClicks(d->box(GoodsDialog::Name), "cap");
    // The quantity of cap is left as the boxes start it, so the totals become 2 records and 2 + 1
    // = 3.
    d->box(GoodsDialog::Price)->setText("5.50");
    QTest::mouseClick(d->addButton(), Qt::LeftButton);
    EXPECT_EQ(d->windowTitle(), "记录:2;数量:3");
    ASSERT_EQ(d->list()->rowCount(), 2);
    EXPECT_EQ(d->list()->item(1, 2)->text(), "5.50");
    // Selecting a row turns the add button into modify and enables removal.
    d->selectRow(0);
    EXPECT_EQ(d->addButton()->text(), "修改&S");
    EXPECT_TRUE(d->removeButton()->isEnabled());
    QTest::keyClick(d, Qt::Key_Escape);
    EXPECT_TRUE(d->isVisible()) << "Escape is ignored";
    // Escape is ignored, so the dialog closes only through its confirm button.
    QTest::mouseClick(buttonIn(d, "确 认 数 据    &C"), Qt::LeftButton);
  });
  // The script above is already queued; this click blocks in exec() until the script presses
  // confirm.
  QTest::mouseClick(view->button("数量"), Qt::LeftButton);
  backFromDialog();
  EXPECT_EQ(focused(), view->box(F::QUANTITY));
  // Names and quantities come back comma-joined in line order, and the declared value is 2 × 10.00
  // + 1 × 5.50 = 25.50.
  EXPECT_EQ(text(F::GOODS), "shirt,cap");
  EXPECT_EQ(text(F::TRANSNOTE), "2,1");
  EXPECT_EQ(text(F::QUANTITY), "3");
  EXPECT_EQ(text(F::DVALUE), "25.50");

  // One piece in the pieces dialog.
  test::whenModal<PiecesDialog>([](PiecesDialog* d) {
    EXPECT_EQ(d->windowTitle(), "一票多件明细重量管理");
    EXPECT_EQ(d->caption()->text(), "第 1 件/共 1 件");
    // With the divisor 6000, a 40 × 30 × 20 piece gives 24000 ÷ 6000 = 4.000 kg of volume weight.
    EXPECT_EQ(d->divisorLabel()->text(), "÷6000");
    EXPECT_EQ(d->focusWidget(), d->box(PiecesDialog::Weight));
    QTest::keyClicks(d->box(PiecesDialog::Weight), "3");
    for (auto [box, value] : {std::pair{PiecesDialog::Length, "40"}, {PiecesDialog::Width, "30"},
                              {PiecesDialog::Height, "20"}}) {
      // Each dimension box is cleared before typing, so the keys replace whatever it holds instead
      // of extending it.
      d->box(box)->clear();
      QTest::keyClicks(d->box(box), value);
    }
    EXPECT_EQ(d->volumeLabel()->text(), "体积重:4.000公斤");
    // Confirming lists the piece, and the running total counts the 4.000 volume weight rather than
    // the 3 kg typed.
    QTest::mouseClick(buttonIn(d, "确认当前件&S"), Qt::LeftButton);
    EXPECT_EQ(d->list()->rowCount(), 1);
    EXPECT_EQ(d->totalLabel()->text(), "累计重量：4.000公斤");
    QTest::mouseClick(buttonIn(d, "确认数据关闭 &C"), Qt::LeftButton);
  });
  QTest::mouseClick(view->button("重量"), Qt::LeftButton);
  backFromDialog();
  // After the dialog the focus is on the weight box, which now holds the 4.000 total.
  EXPECT_EQ(focused(), view->box(F::WEIGHT));
  EXPECT_EQ(text(F::WEIGHT), "4.000");

  // Ctrl+S on the focused field saves; the expected outcome is no message, one recordChanged, and
  // a form reset for a new record.
  key(Qt::Key_S, Qt::ControlModifier);
  // gtest evaluates the streamed text only on failure, so front() is read only when a message
  // exists.
  EXPECT_TRUE(prompter.messages.empty()) << prompter.messages.front().text;
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(view->titleLabel()->text(), "添加新业务记录") << "a saved form starts the next record";
  EXPECT_EQ(text(F::NUM), "");

  // The lock is held to the end of the test while the stored rows are read.
  platform::EventGuard guard(app.tables().lock);
  store::Tables& t = app.tables();
  ASSERT_EQ(t.shipments.count(), 1);
  const store::ShipmentRecord r = *t.shipments.at(0);
  // Unary + yields a plain value copy of each stored field for EXPECT_EQ to compare, instead of a
  // reference into the record.
  EXPECT_EQ(+r.id, changed[0]);
  EXPECT_EQ(std::string(r.NUM), "TEST0000001");
  // Text fields are stored as GBK bytes, so expected values are converted with test::gbk before
  // comparing.
  EXPECT_EQ(std::string(r.DES), test::gbk(u"北京市"));
  EXPECT_EQ(std::string(r.RADDR), test::gbk(u"北京市朝阳区建国路1号"));
  // The piece's dimensions are also kept on the consignment, written as length*width*height.
  EXPECT_EQ(std::string(r.LWH), "40*30*20");
  ASSERT_EQ(t.goods.count(), 2);
  EXPECT_EQ(std::string(t.goods.at(0)->cgoods), "shirt");
  EXPECT_EQ(+t.goods.at(0)->parent, +r.id);
  EXPECT_EQ(std::string(t.goods.at(1)->cgoods), "cap");
  EXPECT_EQ(+t.goods.at(1)->parent, +r.id);
  ASSERT_EQ(t.pieces.count(), 1);
  EXPECT_EQ(+t.pieces.at(0)->parent, +r.id);
  // The typed 3 is stored in the piece as 3000, while the form's weight field holds the larger
  // volume weight.
  EXPECT_EQ(+t.pieces.at(0)->iweight, 3000);
}

// Each case starts from the valid set, breaks one field and saves; the check must stop at that
// field with one message captioned 数据错误 and keep the typed values, and no case may store anything.
TEST_F(FormViewTest, ARefusalShowsTheMessageFocusesTheFieldAndWritesNothing) {
  struct Case {
    F field;
    const char* value;
    const char* message;
  };
  // Four characters against a minimum of 5, three against a minimum of 7, a day that February
  // lacks, and an empty name against a minimum of 1.
  const Case cases[] = {
      {F::RADDR, "abcd", "[收件地址]不得短于 5 字符。"},
      {F::RPHONE, "123", "[收件电话]不得短于 7 字符。"},
      {F::DATE, "2017.02.30", "业务日期数据不合法。"},
      {F::RNAME, "", "[收件人]不得短于 1 字符。"},
  };
  for (const Case& c : cases) {
    prompter.messages.clear();
    fillValid();
    view->setBoxText(c.field, QString::fromUtf8(c.value));
    // The focus is moved off the broken field, so only the check can bring it back there.
    view->box(F::EMSKIND)->setFocus();
    key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(prompter.messages.size(), 1u) << c.message;
    EXPECT_EQ(prompter.messages[0].text, c.message);
    EXPECT_EQ(prompter.messages[0].caption, "数据错误");
    EXPECT_EQ(focused(), view->box(c.field)) << c.message;
    EXPECT_EQ(text(c.field), QString::fromUtf8(c.value)) << "the typed value stays";
    // The number still being present shows the form was neither saved nor reset for a new record.
    EXPECT_EQ(text(F::NUM), "TEST0000001");
  }
  EXPECT_EQ(count(app.tables().shipments), 0);
  EXPECT_TRUE(changed.empty());
}

TEST_F(FormViewTest, TheDestinationPopupTakesTheFirstWithEnterAndTheThirdWithCtrl3) {
  view->box(F::DES)->setFocus();
  type("北");
  SuggestionPopup* popup = view->destinationPopup();
  ASSERT_TRUE(popup->isShown());
  // The order is the popup's own: for 北 its first entry is 北安市 and its third 北京市, unlike the order
  // of the kind's destination list.
  ASSERT_GE(popup->entries().size(), 3);
  EXPECT_TRUE(popup->entries()[0].startsWith("北安市"));
  // Enter takes the first entry, closes the popup and moves on to the number field.
  key(Qt::Key_Return);
  EXPECT_EQ(text(F::DES), "北安市");
  EXPECT_FALSE(popup->isShown());
  EXPECT_EQ(focused(), view->box(F::NUM));

  view->box(F::DES)->setFocus();
  // The destination box is a QLineEdit, so it is cleared directly instead of by typing deletions.
  static_cast<QLineEdit*>(view->box(F::DES))->clear();
  type("北");
  ASSERT_TRUE(popup->isShown());
  EXPECT_TRUE(popup->entries()[2].startsWith("北京市"));
  // Ctrl+3 takes the third entry by position and, unlike Enter, leaves the focus in the box.
  key(Qt::Key_3, Qt::ControlModifier);
  EXPECT_EQ(text(F::DES), "北京市");
  EXPECT_EQ(text(F::RCOUNTRY), "中国");
  EXPECT_EQ(focused(), view->box(F::DES)) << "a Ctrl pick stays in the box";

  // Nothing matches: no pop-up, and Enter just moves on.
  static_cast<QLineEdit*>(view->box(F::DES))->clear();
  type("xyz");
  EXPECT_FALSE(popup->isShown());
  key(Qt::Key_Return);
  // With no popup, Enter keeps the unmatched text as typed.
  EXPECT_EQ(text(F::DES), "xyz");
}

// A second kind whose list holds only 北京市 is published; the popup must follow the kind written in
// the kind box, giving one entry for it and four for the fixture's kind.
TEST_F(FormViewTest, TheDestinationPopupFollowsTheKindInItsBox) {
  // The current base data is copied, so the fixture's kind and destinations stay beside the new
  // kind; offered kinds are reset after the push and the copy is published for the form.
  auto data = std::make_shared<server::BaseData>(*app.baseData().current());
  server::ExpressKind narrow;
  narrow.code = "JJ";
  narrow.name = test::gbk(u"经济");
  narrow.hasDestinationList = true;
  narrow.destinationList = test::gbk(u"北京市\t");
  data->mutableKinds().push_back(narrow);
  data->resetOfferedKinds();
  app.baseData().publish(data);

  SuggestionPopup* popup = view->destinationPopup();
  for (const auto& [kind, first, count] : {std::tuple{"经济", "北京市", 1}, std::tuple{"特快", "北安市", 4}}) {
    SCOPED_TRACE(kind);
    view->setBoxText(F::EMSKIND, kind);  // typed, not picked
    view->box(F::DES)->setFocus();
    static_cast<QLineEdit*>(view->box(F::DES))->clear();
    type("北");
    ASSERT_TRUE(popup->isShown());
    ASSERT_EQ(popup->entries().size(), count);
    EXPECT_TRUE(popup->entries()[0].startsWith(first));
  }
}

TEST_F(FormViewTest, DeleteAsksAndRemovesOnYesOnly) {
  page->deleteSelected();
  EXPECT_TRUE(prompter.messages.empty()) << "a new record is not asked about";

  fillValid();
  // save() returns true for the valid set and reports the new id through recordChanged; that id is
  // then loaded for editing.
  ASSERT_TRUE(view->save());
  ASSERT_EQ(changed.size(), 1u);
  const std::int32_t id = changed[0];
  view->loadRecord(id);
  // A loaded record shows its id in the title, in red, and the page then allows deletion.
  EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("修改业务记录:%1").arg(id));
  EXPECT_EQ(view->titleLabel()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_TRUE(page->flags().deleteAllowed);

  // answers scripts the reply to the next question; false must keep the row and emit no
  // recordRemoved.
  prompter.answers = {false};
  page->deleteSelected();
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0].kind, platform::ScriptedPrompter::Kind::Question);
  // The exact text, CRLF line breaks included, is compared.
  EXPECT_EQ(prompter.messages[0].text, "记录数据删除后不能恢复！\r\n━━━━━━━━━━━━\r\n想好了要删除吗？请确认！");
  EXPECT_EQ(prompter.messages[0].caption, "确认提示");
  EXPECT_EQ(count(app.tables().shipments), 1);
  EXPECT_TRUE(removed.empty());

  prompter.answers = {true};
  // Yes removes the row, emits its id once, and returns the form to a new record with deletion
  // disallowed.
  page->deleteSelected();
  EXPECT_EQ(count(app.tables().shipments), 0);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0], id);
  EXPECT_EQ(view->titleLabel()->text(), "添加新业务记录");
  EXPECT_FALSE(page->flags().deleteAllowed);
}

// For a loaded record the goods dialog's OK writes the goods table at once, with the record's id
// as parent, without another save.
TEST_F(FormViewTest, GoodsOfAStoredConsignmentAreWrittenThroughOnOk) {
  fillValid();
  ASSERT_TRUE(view->save());
  view->loadRecord(changed.at(0));
  test::whenModal<GoodsDialog>([](GoodsDialog* d) {
    d->box(GoodsDialog::Name)->setText("lamp");
    // addOrUpdate adds the line directly, without keystrokes.
    ASSERT_TRUE(d->addOrUpdate());
    QTest::mouseClick(buttonIn(d, "确 认 数 据    &C"), Qt::LeftButton);
  });
  QTest::mouseClick(view->button("数量"), Qt::LeftButton);
  platform::EventGuard guard(app.tables().lock);
  ASSERT_EQ(app.tables().goods.count(), 1) << "stored before the consignment is saved again";
  EXPECT_EQ(+app.tables().goods.at(0)->parent, changed.at(0));
}

// Lock buttons, panel switches and label commands of the form.
TEST_F(FormViewTest, LocksPanelsAndLabelActions) {
  QAbstractButton* lock = view->lockButton(Lock::Origin);
  EXPECT_EQ(lock->text(), "◇");
  // Each click toggles the origin lock between ◇ and ◆ and disables or re-enables the origin
  // address.
  QTest::mouseClick(lock, Qt::LeftButton);
  EXPECT_EQ(lock->text(), "◆");
  EXPECT_FALSE(view->box(F::ADDRFROM)->isEnabled());
  QTest::mouseClick(lock, Qt::LeftButton);
  EXPECT_TRUE(view->box(F::ADDRFROM)->isEnabled());

  // The panel buttons switch the lower area: opening 扩展 hides the goods box until 物品 is opened
  // again.
  QTest::mouseClick(view->button("▼扩展"), Qt::LeftButton);
  EXPECT_TRUE(view->box(F::NO)->isVisible());
  EXPECT_FALSE(view->box(F::GOODS)->isVisible());
  QTest::mouseClick(view->button("▼备用"), Qt::LeftButton);
  EXPECT_TRUE(view->box(F::BY5)->isVisible());
  QTest::mouseClick(view->button("▼物品"), Qt::LeftButton);
  EXPECT_TRUE(view->box(F::GOODS)->isVisible());

  view->setBoxText(F::RPHONE, "13800000000");
  // 短信 copies the receiver's phone into the SMS field.
  QTest::mouseClick(view->button("短信"), Qt::LeftButton);
  EXPECT_EQ(text(F::RSMS), "13800000000");

  // "运单号" draws a number for a new record: a workstation number before any login.
  QTest::mouseClick(view->button("运单号"), Qt::LeftButton);
  EXPECT_TRUE(text(F::NUM).endsWith("0XXXXX")) << text(F::NUM).toStdString();
  EXPECT_EQ(text(F::NUM).size(), 13);

  // Commands that come with later work are there but cannot be used yet.
  for (const char* caption : {"费用", "名录", "电子秤"}) {
    ASSERT_NE(view->button(caption), nullptr) << caption;
    EXPECT_FALSE(view->button(caption)->isEnabled()) << caption;
  }
  // The price quote is offered on the page's form.
  ASSERT_NE(view->button(" $"), nullptr);
  EXPECT_TRUE(view->button(" $")->isEnabled());
}

TEST_F(FormViewTest, HeaderWorkbookGoesToTheDesktopOrDataTemp) {
  print::RecordingFactory recorder;
  // The recording factory logs workbook calls instead of driving an office program; the path given
  // with its trailing slash is the home under which DATA_TEMP is used.
  view->setHeaderExport(recorder.factory(), home.path() + "/");
  QTest::mouseClick(view->button("导出Excel表头"), Qt::LeftButton);
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  // The expected path is the desktop when it exists as a directory, else DATA_TEMP under home,
  // matching the rule the export follows.
  const std::string path = QFileInfo(desktop).isDir() ? desktop.toStdString() + "/预录单格式.xls"
                                                      : home.path() + "/DATA_TEMP/预录单格式.xls";
  ASSERT_EQ(recorder.finished.size(), 1u);
  // The first recorded call creates the file at that path, hidden (visible=0).
  EXPECT_EQ(recorder.finished[0].calls.front(), "createFile " + path + " visible=0");
  EXPECT_EQ(recorder.finished[0].sheetName, "预录单格式");
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0].text, "文件保存在:\r\n" + path);

  // The office cannot be had: its reason, as a warning.
  recorder.failing = {"createFile"};
  // With createFile made to fail, the export shows the recorder's failure text as a warning and
  // adds no other message.
  QTest::mouseClick(view->button("导出Excel表头"), Qt::LeftButton);
  ASSERT_EQ(prompter.messages.size(), 2u);
  EXPECT_EQ(prompter.messages[1].kind, platform::ScriptedPrompter::Kind::Warning);
  EXPECT_EQ(prompter.messages[1].text, "模拟的失败。");
}

// The kind list fills the kind box, and the pay way and collect dialog feed the stored collect
// amounts.
TEST_F(FormViewTest, KindListAndCollectAmountsThroughTheirLabels) {
  test::whenModal<QDialog>([](QDialog* d) {
    EXPECT_EQ(d->windowTitle(), "快递类别列表（双击选取！）");
    auto* list = d->findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    // The list holds the one kind the fixture published.
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), "特快");
    // Accepting the list dialog fills the kind box with that kind.
    d->accept();
  });
  QTest::mouseClick(view->button("类别"), Qt::LeftButton);
  backFromDialog();
  EXPECT_EQ(text(F::EMSKIND), "特快");

  fillValid();
  view->setBoxText(F::AMOUNT, "80");
  // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the test
  // emits it to run the form's handler; pay way 2 sets PAYDIR to CC.
  view->payWayBox()->setCurrentIndex(2);
  emit view->payWayBox()->activated(2);
  EXPECT_EQ(text(F::PAYDIR), "CC");
  test::whenModal<CollectDialog>([](CollectDialog* d) {
    EXPECT_EQ(d->windowTitle(), "到付运费及代收货款管理");
    // The dialog starts from the form's amount, 80, shown with two decimals.
    EXPECT_EQ(d->amountBox()->text(), "80.00");
    // Only the goods total is entered; the freight settlement stays 0.
    d->goodsTotalBox()->setText("500");
    d->confirm();
  });
  QTest::mouseClick(view->button("付款"), Qt::LeftButton);
  backFromDialog();
  ASSERT_TRUE(view->save());
  platform::EventGuard guard(app.tables().lock);
  ASSERT_EQ(app.tables().shipments.count(), 1);
  const store::ShipmentRecord r = *app.tables().shipments.at(0);
  EXPECT_EQ(+r.PAYWAY, 2);
  EXPECT_EQ(+r.AMOUNTC, 80.0) << "left 0: the whole freight";
  EXPECT_EQ(+r.GOODST, 500.0);
  // With no return entered, the collected goods amount equals the total, 500.
  EXPECT_EQ(+r.GOODSC, 500.0);
}

// Phrase picks for pack and memo, then the 日期 button's three-day cycle.
TEST_F(FormViewTest, CommonPhrasesAndTheDateCycle) {
  // Two phrases in the settings; pickSecond takes row 1 of the phrase list.
  app.settings().promptList = {u"易碎", u"勿压"};
  auto pickSecond = [](QDialog* d) {
    EXPECT_EQ(d->windowTitle(), "常用提示输入(双击选取！)");
    auto* list = d->findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    list->setCurrentRow(1);
    d->accept();
  };
  view->setBoxText(F::PACK, "纸箱");
  test::whenModal<QDialog>(pickSecond);
  QTest::mouseClick(view->button("包装"), Qt::LeftButton);
  backFromDialog();
  EXPECT_EQ(text(F::PACK), "勿压") << "a pick replaces the field";

  view->setBoxText(F::MEMO, "到付");
  // The same phrase is picked twice, so a phrase already in the memo must not be appended again.
  for (int i = 0; i < 2; ++i) {
    test::whenModal<QDialog>(pickSecond);
    QTest::mouseClick(view->button("备注"), Qt::LeftButton);
    backFromDialog();
  }
  EXPECT_EQ(static_cast<QPlainTextEdit*>(view->box(F::MEMO))->toPlainText(), "到付\n勿压")
      << "appended on its own line, once";
  // boxText returns the memo with CRLF line ends, while the widget itself holds LF.
  EXPECT_EQ(text(F::MEMO), "到付\r\n勿压");

  // 日期: today, tomorrow, the day after, then today again.
  const QDate today = QDate::currentDate();
  const auto shown = [](const QDate& d) { return d.toString("yyyy.MM.dd"); };
  view->setBoxText(F::DATE, shown(today));
  // From today, clicks give +1, then +2, then today again.
  for (int days : {1, 2, 0}) {
    QTest::mouseClick(view->button("日期"), Qt::LeftButton);
    EXPECT_EQ(text(F::DATE), shown(today.addDays(days)));
  }
}

}  // namespace
}  // namespace orvane::entry::ui
