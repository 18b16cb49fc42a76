// The goods, pieces and collect dialogs on their own, driven as a clerk drives them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <cstring>

#include "entry/ui/collect_dialog.h"
#include "entry/ui/goods_dialog.h"
#include "entry/ui/pieces_dialog.h"
#include "entry/ui/suggestion_popup.h"
#include "entry_ui_support.h"

namespace orvane::entry::ui {
namespace {

// Returns the first push button under parent whose text, ampersand included, equals text, or
// nullptr when no button matches.
QPushButton* buttonIn(QWidget* parent, const QString& text) {
  for (QPushButton* b : parent->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

// Reads the label's WindowText palette colour, the colour the dialogs set on captions and divisor
// labels.
QColor textColour(QLabel* label) { return label->palette().color(QPalette::WindowText); }

// A goods-name dictionary file with the given (code, Chinese, English) entries.
store::GoodsDictionary dictionaryOf(const test::TempDir& dir,
                                    std::initializer_list<std::array<std::u16string_view, 3>> entries) {
  // The file is kHeaderSize zero bytes followed by one zero-filled kEntrySize record per entry, in
  // the order given.
  std::string bytes(store::GoodsDictionary::kHeaderSize, '\0');
  std::int32_t id = 0;
  for (const auto& e : entries) {
    std::string entry(store::GoodsDictionary::kEntrySize, '\0');
    // Ids count from 1 and fill each record's first four bytes in host byte order.
    ++id;
    std::memcpy(entry.data(), &id, sizeof id);
    const std::string code = test::gbk(e[0]), chinese = test::gbk(e[1]), english = test::gbk(e[2]);
    // The GBK code, Chinese name and English name go at offsets 4, 20 and 148; the zero fill ends
    // each string.
    std::memcpy(entry.data() + 4, code.data(), code.size());
    std::memcpy(entry.data() + 20, chinese.data(), chinese.size());
    std::memcpy(entry.data() + 148, english.data(), english.size());
    bytes += entry;
  }
  // The file is written into the test's temp dir; a failed load is an EXPECT failure, so the
  // fixture is still built.
  const std::string path = dir / "tarvo7_0.dat";
  test::writeFile(path, bytes);
  store::GoodsDictionary dictionary;
  EXPECT_TRUE(dictionary.load(path));
  return dictionary;
}

// dir is declared before dictionary, and members initialise in declaration order, so the directory
// exists when dictionaryOf writes into it; the prompter records messages instead of showing them.
class DialogTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  platform::ScriptedPrompter prompter;
  store::GoodsDictionary dictionary = dictionaryOf(
      dir, {{u"6205", u"衬衫", u"shirt"}, {u"6217", u"衬裙", u"petticoat"}, {u"6206", u"衬衣", u"blouse"}});
};

TEST_F(DialogTest, GoodsRowsAreCheckedEditedAndDroppedByRefresh) {
  store::GoodsLine stored{};
  stored.id = 7;
  stored.parent = 3;
  std::strcpy(stored.cgoods, "lamp");
  stored.iquantity = 2;
  stored.fprice = 4.5;
  // The editor starts from one stored line of quantity 2 under parent 3.
  GoodsDialog d(GoodsLinesEditor({stored}, 3, false), dictionary, prompter);
  d.show();
  EXPECT_EQ(d.windowTitle(), "记录:1;数量:2");

  // 60 Chinese characters are 120 bytes: refused, nothing added, the name keeps the focus.
  d.box(GoodsDialog::Name)->setText(QString(60, QChar(0x4E2D)));
  EXPECT_FALSE(d.addOrUpdate());
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0].text, "[物品名称]长度不得超过 62 字符。");
  EXPECT_EQ(prompter.messages[0].caption, "数据错误");
  EXPECT_EQ(d.list()->rowCount(), 1);

  // Selecting a row loads its values into the boxes, price with two decimals, and turns add into
  // modify.
  d.selectRow(0);
  EXPECT_EQ(d.box(GoodsDialog::Name)->text(), "lamp");
  EXPECT_EQ(d.box(GoodsDialog::Price)->text(), "4.50");
  EXPECT_EQ(d.addButton()->text(), "修改&S");
  d.box(GoodsDialog::Quantity)->setText("5");
  // Modifying replaces the line in place: still one record, now with quantity 5.
  ASSERT_TRUE(d.addOrUpdate());
  EXPECT_EQ(d.windowTitle(), "记录:1;数量:5");
  EXPECT_EQ(d.addButton()->text(), "添加&S");
  EXPECT_EQ(d.box(GoodsDialog::Quantity)->text(), "1") << "the boxes start over after a change";

  d.selectRow(0);
  QTest::mouseClick(d.removeButton(), Qt::LeftButton);
  EXPECT_EQ(d.list()->rowCount(), 0);
  // After the only row is removed, buildLines has a value; after 刷新原值 it has none.
  EXPECT_TRUE(d.editor().buildLines().has_value());
  QTest::mouseClick(buttonIn(&d, "刷新原值"), Qt::LeftButton);
  EXPECT_EQ(d.windowTitle(), "记录:1;数量:2") << "刷新原值 shows the form's lines again";
  EXPECT_FALSE(d.editor().buildLines().has_value()) << "and OK then changes nothing";
}

// Dictionary names offered while typing the goods name.
TEST_F(DialogTest, TheGoodsNameTakesDictionaryEntriesWithEnterAndCtrlDigits) {
  GoodsDialog d(GoodsLinesEditor({}, -1, false), dictionary, prompter);
  d.show();
  QLineEdit* name = d.box(GoodsDialog::Name);
  test::typeInto(name, "衬");
  ASSERT_TRUE(d.goodsPopup()->isShown());
  // All three dictionary names begin with 衬.
  ASSERT_EQ(d.goodsPopup()->entries().size(), 3);
  // Ctrl+2 takes the popup's second entry and fills alias and code from it: 衬衫, shirt, 6205, the
  // file's first entry, so the popup's order is not the file's.
  QTest::keyClick(name, Qt::Key_2, Qt::ControlModifier);
  EXPECT_EQ(name->text(), "衬衫");
  EXPECT_EQ(d.box(GoodsDialog::Alias)->text(), "shirt");
  EXPECT_EQ(d.box(GoodsDialog::CodeA)->text(), "6205");

  name->clear();
  test::typeInto(name, "衬");
  // Enter takes the popup's first entry, 衬裙 with code 6217.
  QTest::keyClick(name, Qt::Key_Return);
  EXPECT_EQ(name->text(), "衬裙") << "Enter takes the first entry";
  EXPECT_EQ(d.box(GoodsDialog::CodeA)->text(), "6217");
}

// The kind code passed to PiecesEditor picks the divisor and its colour.
TEST_F(DialogTest, PiecesDialogShowsTheDivisorInItsColour) {
  struct Case {
    char code;
    const char* text;
    QColor colour;
  };
  // Code 0 falls back to ÷6000 in green.
  const Case cases[] = {{'T', "÷3000", QColor(255, 0, 0)},
                        {'D', "÷5000", QColor(128, 128, 0)},
                        {'E', "÷8000", QColor(255, 0, 255)},
                        {0, "÷6000", QColor(0, 128, 0)}};
  for (const Case& c : cases) {
    PiecesDialog d(PiecesEditor({}, 1, c.code), dictionary, prompter);
    EXPECT_EQ(d.divisorLabel()->text(), c.text);
    EXPECT_EQ(textColour(d.divisorLabel()), c.colour) << c.text;
  }
}

// A confirmed piece plus its copies stop at the consignment's piece count.
TEST_F(DialogTest, PiecesCopiesStopAtTheConsignmentsCount) {
  store::PieceWeight p{};
  p.iweight = 1000;
  p.npercent = 100;
  // Three stored pieces against a count of 5, so the current piece is the fourth and new.
  PiecesDialog d(PiecesEditor({p, p, p}, 5, 0), dictionary, prompter);
  d.show();
  EXPECT_EQ(d.caption()->text(), "第 4 件/共 5 件");
  EXPECT_EQ(textColour(d.caption()), QColor(0, 128, 0)) << "a new piece";
  d.box(PiecesDialog::Weight)->setText("2");
  // Add asks for 4 more of this piece, but once it is confirmed as the fourth, only one copy fits
  // under the count of 5.
  d.box(PiecesDialog::Add)->setText("4");
  ASSERT_TRUE(d.confirmPiece());
  EXPECT_EQ(d.list()->rowCount(), 5) << "one copy only: the list never exceeds 5";
  // The copy's weight is shown with three decimals.
  EXPECT_EQ(d.list()->item(4, 2)->text(), "2.000");
  EXPECT_EQ(d.caption()->text(), "第 5 件/共 5 件") << "the copy becomes current";
  EXPECT_EQ(textColour(d.caption()), QColor(128, 0, 0)) << "a stored piece";
  // Row 3 is the fourth piece, the one confirmed, and its weight comes back into the box.
  d.selectRow(3);
  EXPECT_EQ(d.caption()->text(), "第 4 件/共 5 件");
  EXPECT_EQ(d.box(PiecesDialog::Weight)->text(), "2.000");
}

// A refused piece keeps the dialog open, but an empty piece does not stop OK.
TEST_F(DialogTest, AFailedPieceCheckKeepsTheDialogOpen) {
  PiecesDialog d(PiecesEditor({}, 1, 0), dictionary, prompter);
  d.show();
  // The weight 1 is valid, so the refusal comes from the 80-byte goods name alone.
  d.box(PiecesDialog::Weight)->setText("1");
  d.box(PiecesDialog::Goods)->setText(QString(40, QChar(0x4E2D)));  // 80 bytes
  // confirmAndClose checks the piece on screen first; this refusal leaves the dialog open and the
  // editor with no pieces.
  d.confirmAndClose();
  EXPECT_TRUE(d.isVisible());
  EXPECT_NE(d.result(), QDialog::Accepted);
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0].text, "[物品名称]长度不得超过 62 字符。");
  EXPECT_EQ(prompter.messages[0].caption, "数据错误");
  EXPECT_TRUE(d.editor().pieces().empty());

  // A piece without weight or volume is refused silently: the weight box takes the focus.
  d.box(PiecesDialog::Goods)->clear();
  d.box(PiecesDialog::Weight)->clear();
  EXPECT_FALSE(d.confirmPiece());
  // The count stays at one: the empty piece adds no message.
  EXPECT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(d.focusWidget(), d.box(PiecesDialog::Weight));
  QTest::keyClick(&d, Qt::Key_Escape);
  EXPECT_TRUE(d.isVisible()) << "Escape is ignored";
  // ... and OK with such a piece on screen closes all the same.
  d.confirmAndClose();
  EXPECT_EQ(d.result(), QDialog::Accepted);
}

// Each refusal keeps the dialog open with the entered values; only a passing confirm yields
// amounts.
TEST_F(DialogTest, CollectAmountsAreCheckedBeforeTheFormTakesThem) {
  // Freight collect: a settlement above the freight is refused; 0 takes the freight.
  {
    // Pay way 2 with an amount of 80.
    CollectDialog d(CollectEditor(2, CollectAmounts{80, 0, 0, 0}), prompter);
    d.show();
    EXPECT_TRUE(d.freightBox()->isEnabled());
    EXPECT_TRUE(d.amountBox()->isReadOnly());
    // A settlement of 90 against the freight of 80 is refused.
    d.freightBox()->setText("90");
    EXPECT_FALSE(d.confirm());
    EXPECT_TRUE(d.isVisible());
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, "到付运费错误：下家结算小于向客户返款。");
    EXPECT_EQ(prompter.messages[0].caption, "数据错误");
    EXPECT_EQ(d.freightBox()->text(), "90") << "the values entered stay";
    // A settlement of 0 is accepted and becomes the whole 80, but a goods return of 600 above the
    // goods total of 500 is refused next.
    d.freightBox()->setText("0");
    d.goodsTotalBox()->setText("500");
    d.goodsReturnBox()->setText("600");
    EXPECT_FALSE(d.confirm());
    ASSERT_EQ(prompter.messages.size(), 2u);
    EXPECT_EQ(prompter.messages[1].text, "返还客户货款错误：大于实收代收货款。");
    d.goodsReturnBox()->setText("0");
    // With the return at 0 the amounts taken are freight 80, goods total 500 and goods collected
    // 500.
    ASSERT_TRUE(d.confirm());
    ASSERT_TRUE(d.amounts());
    EXPECT_EQ(d.amounts()->amountc, 80);
    EXPECT_EQ(d.amounts()->goodst, 500);
    EXPECT_EQ(d.amounts()->goodsc, 500);
  }
  // Any other payment way has no freight part.
  {
    // Pay way 1 disables the freight box and shows 0.00, although 80 was passed.
    CollectDialog d(CollectEditor(1, CollectAmounts{80, 30, 0, 0}), prompter);
    EXPECT_FALSE(d.freightBox()->isEnabled());
    EXPECT_EQ(d.freightBox()->text(), "0.00");
    // 重写 sets the goods total back to 0.
    QTest::mouseClick(buttonIn(&d, "重写"), Qt::LeftButton);
    EXPECT_EQ(d.goodsTotalBox()->text(), "0");
    // 退出 rejects the dialog, and amounts() stays empty.
    QTest::mouseClick(buttonIn(&d, "退出"), Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_FALSE(d.amounts());
  }
}

}  // namespace
}  // namespace orvane::entry::ui
