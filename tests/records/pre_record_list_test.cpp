/*
 * Tests for the pre-upload consignment list: the first check word a record gets, the question-mark
 * check, the text of each list cell, the mark filter, and a `PreRecordList` working over the
 * fixture's consignment tables. The free-function tests build zeroed records in memory and read
 * one result each. `ListTest` stores consignments through the fixture's `add`, calls `fill`, and
 * then reads row ids, row numbers, cells and colours. The list is then changed through
 * `noteChanged`, `noteRemoved`, `showFailed`, `showPriced` and `sort`. Some tests also change the
 * table under the list and check that its rows read the new contents.
 */
#include "records/pre_record_list.h"

#include <gtest/gtest.h>

#include "pre_record_fixture.h"
#include "util/encoding.h"

namespace orvane::records {
namespace {

using store::ShipmentRecord;

// Records hold GBK bytes, so expected words and stored texts written as UTF-16 literals are
// converted here to compare byte for byte.
std::string gbk(std::u16string_view s) { return util::utf16ToGbk(s); }

// The cases show the order of the checks: destination, then kind, then placeholder letters in the
// number. The first check that fails gives the word.
TEST(CheckWord, FirstFaultInTheUploadsOrder) {
  const std::vector<std::string> offered{"EMS", gbk(u"特快")};
  struct Case {
    std::string des, kind, num;
    std::u16string_view word;
  } cases[] = {
      {"", "nope", "BW7XXXXX", kNoDestinationWord},  // the destination is asked first
      {"JP", "nope", "BW7XXXXX", kUnknownKindWord},
      {"JP", "ems", "AB1234567", kUnknownKindWord},  // kind names compare exactly
      {"JP", "EMS", "BW700013XXXXX", kPlaceholderWord},
      {"JP", gbk(u"特快"), "BW700013xxxxx", kPlaceholderWord},  // the placeholder in any case
      // 0x58 ('X') as the second byte of a double-byte character is no placeholder letter.
      {"JP", "EMS", "\x81XXXXX1", kCheckedWord},
      {"JP", "EMS", "AB1234567", kCheckedWord},
  };
  // Only DES, EMSKIND and NUM are set on a zeroed record, so every other field is empty. The
  // streamed text names the failing case.
  for (const Case& c : cases) {
    ShipmentRecord r{};
    store::setText(r.DES, std::string_view(c.des));
    store::setText(r.EMSKIND, std::string_view(c.kind));
    store::setText(r.NUM, std::string_view(c.num));
    EXPECT_EQ(checkWord(r, offered), c.word) << c.des << "/" << c.kind << "/" << c.num;
  }
  ShipmentRecord r{};
  store::setText(r.DES, std::string_view("JP"));
  // The kind is empty and no kinds are offered, so the kind check fails before the empty number is
  // ever looked at.
  EXPECT_EQ(checkWord(r, {}), kUnknownKindWord) << "no kinds offered: none is known";
}

// The order of the checks is EMSKIND, then RNAME, then RADDR, then BY5. The byte cases show the
// scan steps over GBK characters: a "?" that is a trail byte is skipped, a "?" after a whole
// two-byte character is found, and a lone lead byte at the end is not read past.
TEST(QuestionMarkCheck, FirstFieldInTheCheckOrderWins) {
  struct Case {
    std::string rname, emskind, by5, raddr;
    std::u16string_view word;
  } cases[] = {
      {"Jo?n", "E?S", "", "", u"?类别"},  // EMSKIND comes before RNAME
      {"Jo?n", "", "", "", u"?收姓名"},
      {"", "", "x?", "a?", u"?收地址"},
      {"", "", "x?", "", u"?备五"},
      {"\x81?", "", "", "", kNoQuestionMarkWord},       // the second byte of a character
      {"\xd6\xd0?", "", "", "", u"?收姓名"},            // a "?" after a whole character
      {"", "", "", "\xd6\xd0\x81", kNoQuestionMarkWord},  // a lead byte at the very end
      {"", "", "", "", kNoQuestionMarkWord},
  };
  for (const Case& c : cases) {
    ShipmentRecord r{};
    store::setText(r.RNAME, std::string_view(c.rname));
    store::setText(r.EMSKIND, std::string_view(c.emskind));
    store::setText(r.BY5, std::string_view(c.by5));
    store::setText(r.RADDR, std::string_view(c.raddr));
    EXPECT_EQ(questionMarkWord(r), c.word) << c.rname << "/" << c.emskind << "/" << c.by5 << "/" << c.raddr;
  }
}

// Cases shown here: MARKED 1 gives a tick in column 1. GPRICE 1234 shows as 12.34 and DVALUE 5 as
// 0.05, both divided by 100. WEIGHT shows three decimals and AMOUNT and GOODST two. Only the
// receiver's RNAME and RCITY have character references such as &#12354; and &amp; decoded, while
// SNAME shows its reference unchanged.
TEST(ListCells, FormatsNamesAndDecodedReceiverTexts) {
  ShipmentRecord r{};
  r.DATE_YEAR = 2017;
  r.DATE_MONTH = 3;
  r.DATE_DAY = 5;
  r.ITEMTYPE = 1;
  r.PAYWAY = 2;
  r.ITEM = 2;
  r.WEIGHT = 2.5;
  r.AMOUNT = 12.345;
  r.QUANTITY = 4;
  r.GPRICE = 1234;
  r.DVALUE = 5;
  r.GOODST = 7;
  r.MARKED = 1;
  store::setText(r.RNAME, std::string_view("&#12354;&amp;Co"));
  store::setText(r.RCITY, std::string_view("&#12354;"));
  store::setText(r.SNAME, std::string_view("&#12354;"));  // only receiver texts hold references
  store::setText(r.MEMO, gbk(u"易碎"));
  store::setText(r.XORDERTIME, std::string_view("2017-03-05 10:00"));
  const struct {
    int column;
    std::u16string text;
  } cases[] = {
      {1, u"√"},          {3, u"2017-03-05"}, {6, u"包裹"},     {7, u"2"},      {8, u"2.500"},
      {9, u"12.35"},      {12, u"到付"},      {13, u"&#12354;"}, {15, u"あ&Co"}, {19, u"あ"},
      {24, u"4"},         {25, u"12.34"},     {26, u"0.05"},     {30, u"易碎"},  {36, u"7.00"},
      {37, u"2017-03-05 10:00"}, {0, u""},     {2, u""},
  };
  for (const auto& c : cases) EXPECT_EQ(cellText(r, c.column), c.text) << "column " << c.column;
  r.MARKED = 0;
  // Column 1 goes blank because MARKED is now 0, and column 6 goes blank because 200 has no type
  // name.
  r.ITEMTYPE = 200;  // a code without a name shows nothing
  EXPECT_EQ(cellText(r, 1), u"");
  EXPECT_EQ(cellText(r, 6), u"");

  // The table has 38 columns. Column 23 has width 0, which keeps it hidden.
  ASSERT_EQ(listColumns().size(), 38u);
  EXPECT_EQ(listColumns()[23].header, u"托运备注");
  EXPECT_EQ(listColumns()[23].width, 0) << "hidden";
  EXPECT_EQ(listColumns()[37].header, u"订单创建时间");
}

TEST(MarkFilter, BothOrNeitherShowAll) {
  const struct {
    bool unmarked, marked;
    MarkFilter filter;
  } cases[] = {{true, true, MarkFilter::All},
               {false, false, MarkFilter::All},
               {true, false, MarkFilter::Unmarked},
               {false, true, MarkFilter::Marked}};
  for (const auto& c : cases) EXPECT_EQ(markFilter(c.unmarked, c.marked), c.filter) << c.unmarked << c.marked;
  ShipmentRecord r{};
  // The filters compare MARKED exactly, so a value of 2 passes only `All`.
  r.MARKED = 2;  // only 1 counts as marked, only 0 as unmarked
  EXPECT_FALSE(passesFilter(MarkFilter::Marked, r));
  EXPECT_FALSE(passesFilter(MarkFilter::Unmarked, r));
  EXPECT_TRUE(passesFilter(MarkFilter::All, r));
}

class ListTest : public test::TablesFixture {
 protected:
  // Collects each row's shown number (序号) in display order. This lets tests see that numbers stay
  // with their rows when rows move.
  std::vector<std::int32_t> numbers() const {
    std::vector<std::int32_t> out;
    for (int i = 0; i < list.size(); ++i) out.push_back(list.row(i).number);
    return out;
  }
  PreRecordList list{tables};
};

// Fills with the Unmarked filter, then saves a marked record. That record is appended as row index
// 2 with number 3 (two filtered rows plus one) even though the filter would hide it. Only the next
// `fill` applies the filter again.
TEST_F(ListTest, FilterAppliesAtFillWhileSavedRecordsAreAlwaysAppended) {
  const std::int32_t a = add(consignment("A0000001", 0));
  const std::int32_t b = add(consignment("A0000002", 1));
  const std::int32_t c = add(consignment("A0000003", 0));
  list.setFilter(MarkFilter::Unmarked);
  list.fill();
  EXPECT_EQ(list.ids(), (std::vector<std::int32_t>{a, c}));
  EXPECT_EQ(numbers(), (std::vector<std::int32_t>{1, 2}));

  // A saved marked record: a new row numbered count + 1 although the filter hides it.
  ShipmentRecord d = consignment("A0000004", 1);
  const std::int32_t id = add(d);
  // `add` took `d` by value, so this copy has no id until it is set here. The second `noteChanged`
  // finds the same row by this id instead of appending.
  d.id = id;
  const PreRecordList::Noted noted = list.noteChanged(d);
  EXPECT_TRUE(noted.appended);
  EXPECT_EQ(noted.row, 2);
  EXPECT_EQ(list.row(2).number, 3);
  // Saved again: the same row.
  EXPECT_FALSE(list.noteChanged(d).appended);
  EXPECT_EQ(list.size(), 3);

  list.fill();
  EXPECT_EQ(list.ids(), (std::vector<std::int32_t>{a, c}));
  list.setFilter(MarkFilter::Marked);
  list.fill();
  EXPECT_EQ(list.ids(), (std::vector<std::int32_t>{b, id}));
}

// A record with UPLOADED 1 is left out at fill, and the numbers stay contiguous (1, 2) across the
// gap.
TEST_F(ListTest, ConsignmentsTheServerAcceptedAreNotListed) {
  const std::int32_t a = add(consignment("A0000001", 0));
  ShipmentRecord accepted = consignment("A0000002", 0);
  accepted.UPLOADED = 1;
  add(accepted);
  const std::int32_t c = add(consignment("A0000003", 0));
  list.fill();
  EXPECT_EQ(list.ids(), (std::vector<std::int32_t>{a, c}));
  EXPECT_EQ(numbers(), (std::vector<std::int32_t>{1, 2}));
}

// On fresh tables the four records get ids 1 to 4. `noteRemoved` returns the row index it dropped,
// or -1 when no row has that id, and renumbers the rows below it.
TEST_F(ListTest, RemovalRenumbersTheRowsBelow) {
  for (const char* num : {"A0000001", "A0000002", "A0000003", "A0000004"}) add(consignment(num));
  list.fill();
  EXPECT_EQ(list.noteRemoved(2), 1);
  EXPECT_EQ(list.ids(), (std::vector<std::int32_t>{1, 3, 4}));
  EXPECT_EQ(numbers(), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(list.noteRemoved(2), -1) << "no row for it any more";
  EXPECT_EQ(list.noteRemoved(1), 0);
  EXPECT_EQ(numbers(), (std::vector<std::int32_t>{1, 2}));
}

// HILITE 1 gives a blue row. A number still holding its X placeholders gets the placeholder word
// in the check column.
TEST_F(ListTest, CellsComeFromTheTableAndTheRowKeepsItsOwnWords) {
  ShipmentRecord r = consignment("BW700013XXXXX");
  r.HILITE = 1;
  const std::int32_t id = add(r);
  add(consignment("A0000002"));
  list.setOfferedKinds({"EMS"});
  list.fill();
  EXPECT_EQ(list.cell(0, column::kCheck), kPlaceholderWord);
  EXPECT_EQ(list.cell(0, 4), u"BW700013XXXXX");
  EXPECT_EQ(list.colour(0), RowColour::Blue);
  EXPECT_EQ(list.colour(1), RowColour::Black);

  // The table changes (a tidy completed the number): the row shows it without a refill.
  {
    platform::EventGuard guard(tables.lock);
    ShipmentRecord changed = *tables.shipments.byId(id);
    store::setText(changed.NUM, std::string_view("BW700013A12"));
    ASSERT_GT(tables.shipments.update(0, changed), 0);
  }
  // The cell is read from the table each time, so the edited number and a new check word show with
  // no refill.
  EXPECT_EQ(list.cell(0, 4), u"BW700013A12");
  EXPECT_EQ(list.cell(0, column::kCheck), kCheckedWord);

  ASSERT_TRUE(list.showFailed(id, u"单号重复"));
  EXPECT_EQ(list.cell(0, column::kCheck), u"单号重复");
  EXPECT_EQ(list.colour(0), RowColour::Red);
  // Saved again from the form: its colour comes from HILITE, the check word is back.
  list.noteChanged(stored(id));
  EXPECT_EQ(list.colour(0), RowColour::Blue);
  EXPECT_EQ(list.cell(0, column::kCheck), kCheckedWord);
  ASSERT_TRUE(list.showPriced(id));
  EXPECT_EQ(list.colour(0), RowColour::Green);
  EXPECT_FALSE(list.showPriced(999));

  std::vector<std::u16string> all;
  // `cells` fills all 38 texts; column 0 is the row number.
  ASSERT_TRUE(list.cells(1, all));
  ASSERT_EQ(all.size(), 38u);
  EXPECT_EQ(all[0], u"2");
  EXPECT_EQ(all[4], u"A0000002");

  // A record gone from the table leaves its row empty but for the number.
  {
    platform::EventGuard guard(tables.lock);
    ASSERT_GT(tables.shipments.removeById(id), 0);
  }
  // Once the record is gone, `cells` returns false but still fills the texts: the row number, and
  // empty text for the rest.
  EXPECT_FALSE(list.cells(0, all));
  EXPECT_EQ(all[0], u"1");
  EXPECT_EQ(all[4], u"");
}

// `checkQuestionMarks` returns how many rows hold a "?" and writes "ok" into the others. A list
// never filled returns 0.
TEST_F(ListTest, QuestionMarkCheckCoversEveryRow) {
  ShipmentRecord q = consignment("A0000001");
  store::setText(q.RNAME, std::string_view("Jo?n"));
  add(q);
  add(consignment("A0000002"));
  list.fill();
  EXPECT_EQ(list.checkQuestionMarks(), 1);
  EXPECT_EQ(list.cell(0, column::kCheck), u"?收姓名");
  EXPECT_EQ(list.cell(1, column::kCheck), u"ok");

  PreRecordList empty(tables);
  EXPECT_EQ(empty.checkQuestionMarks(), 0);
}

// Ids 1 to 3 get weights 10, 9.5 and 9.5.
TEST_F(ListTest, SortsByValueOrByTextWithoutCase) {
  const struct {
    const char* num;
    double weight;
  } records[] = {{"b0000001", 10.0}, {"A0000002", 9.5}, {"c0000003", 9.5}};
  for (const auto& r : records) {
    ShipmentRecord s = consignment(r.num);
    s.WEIGHT = r.weight;
    add(s);
  }
  list.fill();
  list.sort(column::kWeight, true);
  // Ascending weight puts 9.5 (ids 2, 3) before 10 (id 1). The two equal weights keep their table
  // order.
  EXPECT_EQ(list.ids(), (std::vector<std::int32_t>{2, 3, 1})) << "by value, stable among equals";
  EXPECT_EQ(numbers(), (std::vector<std::int32_t>{2, 3, 1})) << "numbers travel with their rows";
  list.sort(4, true);
  // Column 4 holds the number, so A0000002 (2), b0000001 (1), c0000003 (3) sort by letter whatever
  // their case. The descending sort reverses this.
  EXPECT_EQ(list.ids(), (std::vector<std::int32_t>{2, 1, 3})) << "A < b < c without regard to case";
  list.sort(4, false);
  EXPECT_EQ(list.ids(), (std::vector<std::int32_t>{3, 1, 2}));
  list.sort(column::kNumber, true);
  EXPECT_EQ(list.ids(), (std::vector<std::int32_t>{1, 2, 3})) << "序号 brings back the table order";
}

}  // namespace
}  // namespace orvane::records
