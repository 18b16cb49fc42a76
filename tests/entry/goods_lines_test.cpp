/*
 * Exercises the goods lines of a consignment. summarise folds a list of GoodsLine records into
 * goods names, a quantity note, total quantity, declared value and unit price for the main record.
 * GoodsLinesEditor holds rows edited through the text boxes of a GoodsEdit. It checks every box on
 * addOrUpdate, counts changes and turns its rows back into GoodsLine records with buildLines.
 * Money is held as int32 hundredths, so a total that overflows yields an error instead of a
 * summary.
 */
#include "entry/goods_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::entry {
namespace {

using store::GoodsLine;

std::string utf8(std::u16string_view s) { return util::utf16ToUtf8(s); }
// Record members may sit at odd addresses: the checks read them by value ("+member").

GoodsLine line(std::u16string_view name, std::int32_t quantity, double price, std::int32_t id = 0) {
  // Value-initialised so every member not set below, such as parent, starts at zero.
  GoodsLine l{};
  l.id = id;
  store::setText(l.cgoods, name);
  l.iquantity = quantity;
  l.fprice = price;
  return l;
}

// dvalue is 2 × 10.00 + 1 × 5.50 = 25.50, held as 2550 hundredths. gprice is that total over the 3
// pieces, 850. transnote lists the quantities in line order.
TEST(GoodsSummary, ShirtAndCap) {
  const std::vector<GoodsLine> lines = {line(u"shirt", 2, 10.00), line(u"cap", 1, 5.50)};
  SummaryResult r = summarise(lines);
  ASSERT_TRUE(r.summary);
  EXPECT_EQ(r.summary->goods, u"shirt,cap");
  EXPECT_EQ(r.summary->transnote, u"2,1");
  EXPECT_EQ(r.summary->quantity, 3);
  EXPECT_EQ(r.summary->dvalue, 2550);
  EXPECT_EQ(r.summary->gprice, 850);
}

TEST(GoodsSummary, Limits) {
  struct Case {
    const char* what;
    std::vector<GoodsLine> lines;
    std::u16string goods;
    std::u16string transnote;
    std::int32_t quantity, dvalue, gprice;
  };
  std::vector<Case> cases;
  {
    // 101 lines: only the first 100 count; the quantities are cut at 62 bytes.
    std::vector<GoodsLine> lines(101, line(u"a", 10, 1.00));
    // Were it counted, this 101st line would swamp every total. The expected totals are 100 × 10 =
    // 1000 pieces and 1000 × 1.00 = 100000 hundredths, a unit price of 100.
    lines[100] = line(u"b", 1000, 1000.00);
    std::u16string goods;
    for (int i = 0; i < 100; ++i) goods += i ? u",a" : u"a";
    std::u16string note;
    for (int i = 0; i < 100; ++i) note += i ? u",10" : u"10";
    // Each later quantity adds three bytes, ",10", so the note is the first 62 bytes of the joined
    // list.
    cases.push_back({"101 lines", lines, goods, note.substr(0, 62), 1000, 100000, 100});
  }
  {
    // 399 characters: the first 250 and "...", still within 254 bytes.
    std::vector<GoodsLine> lines(60, line(u"shirt", 1, 1.00));
    std::u16string goods;
    for (int i = 0; i < 60; ++i) goods += i ? u",shirt" : u"shirt";
    // Totals are 60 pieces at 1.00, 6000 hundredths and a price of 100. With an empty transnote,
    // the loop skips the note check.
    cases.push_back({"long ASCII names", lines, goods.substr(0, 250) + u"...", std::u16string(), 60, 6000, 100});
  }
  {
    // 250 characters of Chinese are 438 bytes: cut to 254 bytes, at a whole character.
    std::vector<GoodsLine> lines(100, line(u"衬衫裤", 1, 1.00));
    std::u16string goods;
    // Each 衬衫裤, is seven GBK bytes: 36 of them make 252, and one more 衬 makes exactly 254, where
    // adding 衫 would make 256.
    for (int i = 0; i < 36; ++i) goods += u"衬衫裤,";
    goods += u"衬";
    cases.push_back({"long Chinese names", lines, goods, std::u16string(), 100, 10000, 100});
  }
  // 10.00 over 3 pieces: 333.33 hundredths, rounded by the stored-money rule to 333.
  cases.push_back({"rounded price", {line(u"x", 1, 10.00), line(u"y", 2, 0)}, u"x,y", u"1,2", 3, 1000, 333});
  // A zero total quantity is saved as 1.
  cases.push_back({"no quantity", {line(u"x", 0, 5.00)}, u"x", u"0", 1, 0, 0});

  for (const Case& c : cases) {
    SummaryResult r = summarise(c.lines);
    ASSERT_TRUE(r.summary) << c.what;
    EXPECT_EQ(utf8(r.summary->goods), utf8(c.goods)) << c.what;
    // Every summary must fit the 254-byte GOODS field once converted to GBK, whatever the cut.
    EXPECT_LE(util::utf16ToGbk(r.summary->goods).size(), 254u) << c.what;
    if (!c.transnote.empty()) {
      EXPECT_EQ(utf8(r.summary->transnote), utf8(c.transnote)) << c.what;
    }
    EXPECT_EQ(r.summary->quantity, c.quantity) << c.what;
    EXPECT_EQ(r.summary->dvalue, c.dvalue) << c.what;
    EXPECT_EQ(r.summary->gprice, c.gprice) << c.what;
  }
}

TEST(GoodsSummary, NothingForNoLinesAndRefusalsOutOfRange) {
  // An empty list gives neither a summary nor an error.
  EXPECT_FALSE(summarise({}).summary);
  EXPECT_FALSE(summarise({}).error);

  // Two quantities of 2000000000 sum to 4000000000, past the int32 maximum, so the quantity total
  // is refused.
  const std::vector<GoodsLine> tooMany = {line(u"a", 2000000000, 0), line(u"b", 2000000000, 0)};
  SummaryResult r = summarise(tooMany);
  EXPECT_FALSE(r.summary);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(utf8(r.error->text), "[数量]数值超出范围。");

  // Each product fits 64 bits, their sum does not fit the int32 of DVALUE.
  const std::vector<GoodsLine> tooDear = {line(u"a", 2, 21474836.47)};
  // 2 × 2147483647 hundredths is 4294967294, so DVALUE refuses it with the data-error caption.
  r = summarise(tooDear);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(utf8(r.error->text), "[申明价]数值超出范围。");
  EXPECT_EQ(r.error->caption, u"数据错误");
}

TEST(GoodsLinesEditor, AddChecksEveryTextBoxAndKeepsTheRowsOnRefusal) {
  // Starts from an empty list; the second argument is the parent written into each built line, as
  // the last test shows.
  GoodsLinesEditor editor({}, -1, false);
  struct Case {
    std::u16string GoodsEdit::*box;
    std::u16string value;
    const char* message;
    FieldId focus;
  } cases[] = {
      {&GoodsEdit::name, u"", "[物品名称]不得短于 1 字符。", FieldId::GOODS},
      {&GoodsEdit::name, std::u16string(60, u'品'), "[物品名称]长度不得超过 62 字符。", FieldId::GOODS},
      {&GoodsEdit::alias, std::u16string(63, u'a'), "[物品别名]长度不得超过 62 字符。", FieldId::GOODSA},
      {&GoodsEdit::codeC, std::u16string(32, u'码'), "[物品丙码]长度不得超过 62 字符。", FieldId::GCODEC},
      {&GoodsEdit::unit, std::u16string(16, u'u'), "[物品单位]长度不得超过 15 字符。", FieldId::GUNIT},
      {&GoodsEdit::quantity, u"3000000000", "[数量]数值超出范围。", FieldId::QUANTITY},
  };
  for (const Case& c : cases) {
    // Each case resets the boxes, fills a valid name and then overwrites one box, so only that box
    // can be at fault; the empty-name case overwrites the name itself.
    editor.resetFields();
    editor.edit().name = u"shirt";
    editor.edit().*c.box = c.value;
    auto error = editor.addOrUpdate();
    ASSERT_TRUE(error) << c.message;
    EXPECT_EQ(utf8(error->text), c.message);
    EXPECT_EQ(error->field, c.focus);
    // A refused add leaves no row and counts no change.
    EXPECT_TRUE(editor.rows().empty());
    EXPECT_EQ(editor.changes(), 0);
  }
}

TEST(GoodsLinesEditor, AddUpdateRemoveAndTitle) {
  GoodsLinesEditor editor({}, -1, false);
  EXPECT_EQ(editor.title(), u"记录:0;数量:0");
  // Surrounding spaces are trimmed before the row is stored.
  editor.edit().name = u" shirt ";
  editor.edit().quantity = u"2";
  editor.edit().price = u"10";
  ASSERT_FALSE(editor.addOrUpdate());
  editor.edit().name = u"cap";
  ASSERT_FALSE(editor.addOrUpdate());
  // The title counts rows and sums their quantities: 2 + 1.
  EXPECT_EQ(utf8(editor.title()), "记录:2;数量:3");
  EXPECT_EQ(editor.edit().name, u"");  // the boxes are cleared after an add
  EXPECT_EQ(editor.edit().price, u"1.00");

  // Selecting loads the row into the boxes and turns the add button into an update; the price
  // comes back with two decimals.
  editor.select(0);
  EXPECT_EQ(editor.addButtonText(), u"修改&S");
  EXPECT_TRUE(editor.canRemove());
  EXPECT_EQ(editor.edit().name, u"shirt");
  EXPECT_EQ(editor.edit().price, u"10.00");
  editor.edit().quantity = u"5";
  // Updating replaces shirt's 2 with 5, giving 5 + 1 = 6, and returns the button to adding.
  ASSERT_FALSE(editor.addOrUpdate());
  EXPECT_EQ(editor.addButtonText(), u"添加&S");
  EXPECT_EQ(utf8(editor.title()), "记录:2;数量:6");

  editor.select(1);
  editor.removeSelected();
  ASSERT_EQ(editor.rows().size(), 1u);
  EXPECT_EQ(editor.rows()[0].cells()[0], u"shirt");
  // Changes count two adds, one update and one removal.
  EXPECT_EQ(editor.changes(), 4);
}

TEST(GoodsLinesEditor, OkWithoutChangesLeavesTheLinesAlone) {
  // One line with id 7 under parent 3; buildLines gives nothing while no change is pending.
  GoodsLinesEditor editor({line(u"shirt", 1, 1.0, 7)}, 3, false);
  editor.select(0);
  EXPECT_FALSE(editor.buildLines());
  editor.edit().name = u"cap";
  ASSERT_FALSE(editor.addOrUpdate());
  editor.reload();  // "刷新原值" drops the edit again
  // After reload the earlier update is gone, so there is again nothing to build and row 0 shows
  // its first name.
  EXPECT_FALSE(editor.buildLines());
  EXPECT_EQ(editor.rows()[0].cells()[0], u"shirt");
}

TEST(GoodsLinesEditor, RebuiltLinesKeepUntouchedRowsExactlyAndCarryNoRowIndexIds) {
  // Lines of a consignment not stored yet may share an id; each row must still be its own.
  GoodsLinesEditor editor({line(u"pen", 3, 12.345, 0), line(u"ink", 1, 2.0, 0)}, 42, false);
  ASSERT_EQ(editor.rows().size(), 2u);
  // Row keys differ even though both lines have id 0.
  EXPECT_NE(editor.rows()[0].key, editor.rows()[1].key);
  editor.select(1);
  editor.removeSelected();
  // The added row's name and alias are folded to ASCII when stored, so José becomes Jose.
  editor.edit().name = u"José";
  editor.edit().alias = u"Müller";
  ASSERT_FALSE(editor.addOrUpdate());

  auto lines = editor.buildLines();
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 2u);
  EXPECT_EQ(store::getText((*lines)[0].cgoods), "pen");
  EXPECT_EQ(+(*lines)[0].fprice, 12.345);  // not re-read from the list's "12.35"
  EXPECT_EQ(store::getText((*lines)[1].cgoods), "Jose");
  EXPECT_EQ(store::getText((*lines)[1].cgoodsa), "Muller");
  // Built lines carry id 0 and the parent given to the constructor, never a row index.
  for (const GoodsLine& l : *lines) {
    EXPECT_EQ(+l.id, 0);
    EXPECT_EQ(+l.parent, 42);
  }
}

}  // namespace
}  // namespace orvane::entry
