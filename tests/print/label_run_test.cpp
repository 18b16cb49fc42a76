/*
 * Tests label layout parsing and label printing runs. LabelLayout turns a template's grid keys and
 * its list of field cells into a capacity and a cell for every label slot. printLabelSelection
 * then fills sheets from a selection of records, one label per piece, through the fixture's fake
 * workbook factory, which keeps each finished workbook's cell texts and calls. The fixture's
 * records, settings, templates and factory persist across steps within a test, so looping cases
 * clear factory.finished (and reset made) before each select.
 */
#include "print/label.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "print_run_fixture.h"

namespace orvane::print {
namespace {

using test::definitionText;
using test::G;
using test::makeTemplate;

// Builds definition lines: the grid keys first, then the list entries wrapped between the list
// start and end markers, which is where field cells such as "收件人=B2" are read from.
std::vector<std::string> labelDefinition(const std::vector<std::string>& keys, const std::vector<std::string>& list) {
  std::vector<std::string> lines = keys;
  lines.push_back("<列表定义开始>");
  lines.insert(lines.end(), list.begin(), list.end());
  lines.push_back("<列表定义结束>");
  return lines;
}

// A failed parse only records a test failure; the returned layout still carries whatever parse
// left in it.
LabelLayout layoutOf(const std::vector<std::string>& keys, const std::vector<std::string>& list = {"收件人=B2"}) {
  LabelLayout layout;
  EXPECT_TRUE(layout.parse(makeTemplate(TemplateKind::Label, "L", definitionText(labelDefinition(keys, list)))));
  return layout;
}

// Out-of-range values fall back instead of being rejected: across accepts up to 4 and down up to
// 100, a larger value gives 1, a column span of 0 gives 1, and a negative gap gives 0.
TEST(LabelLayoutTest, GridKeysAreClampedToTheirRanges) {
  struct Case {
    std::string key;
    int LabelLayout::*member;
    int expected;
  };
  const Case cases[] = {
      {"横向标签个数=5", &LabelLayout::across, 1},  // more than four across is not a label sheet
      {"横向标签个数=4", &LabelLayout::across, 4},
      {"横向标签个数=1", &LabelLayout::across, 1},
      {"纵向标签个数=101", &LabelLayout::down, 1},
      {"纵向标签个数=100", &LabelLayout::down, 100},
      {"纵向标签个数=2", &LabelLayout::down, 2},
      {"横向每标签占有栏数=1", &LabelLayout::columnsPerLabel, 1},
      {"横向每标签占有栏数=0", &LabelLayout::columnsPerLabel, 1},
      {"横向每标签占有栏数=3", &LabelLayout::columnsPerLabel, 3},
      {"纵向每标签占有行数=7", &LabelLayout::rowsPerLabel, 7},
      {"标签横向间隔栏数=-2", &LabelLayout::gapColumns, 0},
      {"标签纵向间隔行数=2", &LabelLayout::gapRows, 2},
  };
  // The member pointer picks the field each case checks, and the key is streamed so a failure
  // names its case.
  for (const Case& c : cases) EXPECT_EQ(layoutOf({c.key}).*c.member, c.expected) << c.key;
}

// Worked grid: label k sits in grid row k/2 and grid column k%2; rows shift by 5+1=6 and columns
// by 3+1=4 per step, so label 5 (row 2, column 1) moves B2 to {2+12, 2+4} = {14, 6}.
TEST(LabelLayoutTest, LaterLabelsAreShiftedByLabelAndGap) {
  const LabelLayout layout = layoutOf({"横向标签个数=2", "纵向标签个数=3", "横向每标签占有栏数=3", "标签横向间隔栏数=1",
                                       "纵向每标签占有行数=5", "标签纵向间隔行数=1"},
                                      {"收件人=B2", "分单序=C4"});
  // Capacity is across times down, 2*3; 13 labels then need ceil(13/6) = 3 sheets.
  EXPECT_EQ(layout.capacity(), 6);
  EXPECT_EQ(layout.cellOfField(8, 0), (CellRef{2, 2}));
  EXPECT_EQ(layout.cellOfField(8, 1), (CellRef{2, 6}));  // 3 columns of the label plus the gap
  EXPECT_EQ(layout.cellOfField(8, 2), (CellRef{8, 2}));  // a new row of labels
  EXPECT_EQ(layout.cellOfField(8, 5), (CellRef{14, 6}));
  // CellRef is {row, column}: C4 is {4, 3}, and label 3 (grid row 1, column 1) shifts it to {10,
  // 7}.
  EXPECT_EQ(layout.cellOfName(G("分单序"), 3), (CellRef{10, 7}));
  EXPECT_FALSE(layout.cellOfField(0, 0));  // not placed
  EXPECT_FALSE(layout.cellOfName(G("序号"), 0));
  EXPECT_EQ(labelSheetCount(layout, 13), 3);
  EXPECT_TRUE(labelPieceMode(layout));
}

// The definition is parsed with an empty second argument; the layout refuses it, and it refuses a
// null template too.
TEST(LabelLayoutTest, TemplateWithoutWorkbookDoesNotParse) {
  auto d = std::make_shared<TemplateDefinition>(TemplateKind::Label, "L");
  d->parse(G("横向标签个数=2\r\n"), "");
  LabelLayout layout;
  EXPECT_FALSE(layout.parse(d));
  EXPECT_FALSE(layout.parse(nullptr));
}

class LabelRunTest : public ::testing::Test, public test::PrintRunFixture {
 protected:
  void useTemplate(const std::vector<std::string>& keys, const std::vector<std::string>& list) {
    templates.setCurrent(TemplateKind::Label, makeTemplate(TemplateKind::Label, "L", definitionText(labelDefinition(keys, list))));
  }
  // Each id becomes a local source; the zero delay keeps the run from waiting between sheets.
  PrintRunResult select(const std::vector<std::int32_t>& ids, int copies = 1) {
    std::vector<PrintSource> sources;
    for (std::int32_t id : ids) sources.push_back(PrintSource::local(id));
    return printLabelSelection(context, sources, copies, std::chrono::milliseconds(0));
  }
};

// Six pieces (2+1+3) on sheets of four labels give two sheets; each label is two columns wide and
// three rows high, so the four slots start at A1, C1, A4 and C4.
TEST_F(LabelRunTest, PiecesRunOnFromSheetToSheet) {
  // Four labels a sheet, two across; each label places its piece and its sequence number.
  useTemplate({"横向标签个数=2", "纵向标签个数=2", "横向每标签占有栏数=2", "纵向每标签占有行数=3"}, {"分单序=A1", "序号=B1"});
  records.add(1, "N1", 2);
  records.add(2, "N2", 1);
  records.add(3, "N3", 3);

  const PrintRunResult result = select({1, 2, 3});
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(factory.finished.size(), 2u);
  const auto& one = factory.finished[0];
  const auto& two = factory.finished[1];
  EXPECT_EQ(cellText(one, 1, 1), "1/2");
  EXPECT_EQ(cellText(one, 1, 3), "2/2");
  EXPECT_EQ(cellText(one, 4, 1), "1/1");
  EXPECT_EQ(cellText(one, 4, 3), "1/3");
  EXPECT_EQ(cellText(two, 1, 1), "2/3");
  EXPECT_EQ(cellText(two, 1, 3), "3/3");
  EXPECT_EQ(cellText(two, 4, 1), "");
  // The sequence starts with the command and goes on across sheets.
  EXPECT_EQ(cellText(one, 1, 2), "1");
  EXPECT_EQ(cellText(one, 4, 4), "4");
  EXPECT_EQ(cellText(two, 1, 2), "5");
  EXPECT_EQ(cellText(two, 1, 4), "6");
  // One document per sheet, numbered by the record the sheet begins with; record 3 opens the
  // second sheet because its first piece filled the last slot of the first.
  EXPECT_EQ(result.documents.size(), 2u);
  EXPECT_EQ(result.documents[0].number, "N1");
  EXPECT_EQ(result.documents[1].number, "N3");
  // Marked (labels mark by default) once, after their sheet printed.
  EXPECT_EQ(records.marked, (std::vector<std::int32_t>{1, 2, 3, 3}));
}

// With a single label per sheet, the page-count key prints pages 1 to 3; copies of 9 repeat the
// print nine times, 10 prints once and 103 prints three times.
TEST_F(LabelRunTest, PagesAndRepetitionsOfASheet) {
  struct Case {
    std::string grid;
    int copies;
    std::string printOut;
    int repetitions;
  };
  const Case cases[] = {
      {"横向标签个数=2", 1, "printOut 1 1 ", 1},  // a sheet of several labels is one page
      {"纵向标签个数=2", 1, "printOut 1 1 ", 1},
      {"横向标签个数=1", 1, "printOut 1 3 ", 1},
      {"横向标签个数=1", 9, "printOut 1 3 ", 9},
      {"横向标签个数=1", 10, "printOut 1 3 ", 1},
      {"横向标签个数=1", 103, "printOut 1 3 ", 3},  // a forced count of 3
  };
  for (const Case& c : cases) {
    // The factory outlives each case, so the previous case's workbooks are cleared before
    // counting.
    factory.finished.clear();
    useTemplate({c.grid, "打印页数=3"}, {"收件人=B2"});
    records.add(1, "N1");
    ASSERT_TRUE(select({1}, c.copies).ok);
    ASSERT_EQ(factory.finished.size(), 1u);
    const auto prints = callsStarting(factory.finished[0], "printOut");
    ASSERT_EQ(static_cast<int>(prints.size()), c.repetitions) << c.grid << " " << c.copies;
    EXPECT_TRUE(prints[0].starts_with(c.printOut)) << prints[0];
  }
}

TEST_F(LabelRunTest, FailingSheetStopsTheSelectionUnmarked) {
  useTemplate({}, {"收件人=B2"});
  for (int id = 1; id <= 3; ++id) records.add(id, "N" + std::to_string(id));
  // Whether printing or opening fails, the run stops after the first workbook, reports the fake's
  // error text, and returns no documents.
  for (const char* op : {"printOut", "openFile"}) {
    factory.finished.clear();
    factory.made = 0;
    factory.failing = {op};
    const PrintRunResult result = select({1, 2, 3});
    EXPECT_FALSE(result.ok) << op;
    EXPECT_EQ(result.error, "模拟的失败。") << op;
    EXPECT_EQ(factory.made, 1) << op;  // the first sheet fails, no further sheet is tried
    EXPECT_TRUE(result.documents.empty());
  }
  EXPECT_TRUE(records.marked.empty());
}

// When printLabelSheet fails, the queue still holds its source and the remaining-piece counter is
// unchanged, so nothing is consumed by a sheet that did not print.
TEST_F(LabelRunTest, FailedSheetLeavesItsRecordsAndPieces) {
  useTemplate({"横向标签个数=2"}, {"分单序=A1"});
  records.add(1, "N1", 3);
  factory.failing = {"printOut"};
  const LabelLayout layout = layoutOf({"横向标签个数=2"}, {"分单序=A1"});
  std::deque<PrintSource> queue{PrintSource::local(1)};
  int pieces = 2;
  EXPECT_FALSE(printLabelSheet(context, queue, pieces, 1, layout, 0).ok);
  EXPECT_EQ(queue.size(), 1u);
  EXPECT_EQ(pieces, 2);
}

// Record 2 is absent from the store: the run reports it by id and fails, yet still prints and
// marks records 1 and 3 on one sheet.
TEST_F(LabelRunTest, RecordThatCannotBeObtainedIsDroppedAndNamed) {
  useTemplate({"横向标签个数=2", "纵向标签个数=2"}, {"收件人=B2"});
  records.add(1, "N1");
  records.add(3, "N3");
  records.records[1].record.RNAME[0] = 'A';
  records.records[3].record.RNAME[0] = 'C';
  const PrintRunResult result = select({1, 2, 3});
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("record 2 is gone"), std::string::npos);
  ASSERT_EQ(factory.finished.size(), 1u);
  EXPECT_EQ(cellText(factory.finished[0], 2, 2), "A");
  // The default span is one column, so the second label's B2 shifts to column 3.
  EXPECT_EQ(cellText(factory.finished[0], 2, 3), "C");  // the next record takes the free label
  ASSERT_EQ(result.documents.size(), 1u);
  EXPECT_EQ(records.marked, (std::vector<std::int32_t>{1, 3}));
}

TEST_F(LabelRunTest, NoLabelTemplate) {
  records.add(1, "N1");
  const PrintRunResult result = select({1});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, kNoLabelTemplateText);
  EXPECT_EQ(factory.made, 0);
}

// With the filter on, the city is left out of the "[城市] [国家]" line because the address already
// contains it, leaving " CN"; with it off, the line is filled in full.
TEST_F(LabelRunTest, ReceiverBlockLeavesOutValuesItAlreadyHolds) {
  struct Case {
    bool filter;
    std::string expected;
  };
  const Case cases[] = {
      {true, "LI\n12 Harbour Rd SHENZHEN\n CN"},
      {false, "LI\n12 Harbour Rd SHENZHEN\nSHENZHEN CN"},
  };
  for (const Case& c : cases) {
    factory.finished.clear();
    settings.labelFieldFilter = c.filter;
    useTemplate({"<收件人定义开始>", "[收件人]", "[地址]", "[城市] [国家]", "<收件人定义结束>"}, {"收件人=A1", "收件人姓名=A2"});
    store::ShipmentRecord& r = records.add(1, "N1");
    store::setText(r.RNAME, "LI");
    store::setText(r.RADDR, "12 Harbour Rd SHENZHEN");
    store::setText(r.RCITY, "SHENZHEN");
    store::setText(r.RCOUNTRY, "CN");
    ASSERT_TRUE(select({1}).ok);
    ASSERT_EQ(factory.finished.size(), 1u);
    EXPECT_EQ(cellText(factory.finished[0], 1, 1), c.expected) << c.filter;
    EXPECT_EQ(cellText(factory.finished[0], 2, 1), "LI");
  }
}

// At most two goods lines print: B4, a third name slot, stays empty. The remark reads "Total:3."
// for three goods lines whose quantities (2, 3, 4) sum to 9.
TEST_F(LabelRunTest, LabelValuesThatDifferFromTheWaybill) {
  useTemplate({"物品明细打印最大条数=2"},
              {"收客户费=A1", "文件√=A2", "包裹√=A3", "月结√=A4", "代收货款=A5", "快件类型=A6", "物品名称1=B1",
               "物品名称2=B2", "物品数量2=C2", "物品价格2=D2", "物品明细备注=B3", "物品名称3=B4"});
  store::ShipmentRecord& r = records.add(1, "N1");
  r.AMOUNT = 12.5;
  r.ITEMTYPE = 1;
  r.PAYWAY = 2;
  r.GOODST = 0.005;  // below a cent: nothing to collect
  store::setText(r.MONEY, "USD");
  for (int i = 0; i < 3; ++i) {
    store::GoodsLine g{};
    store::setText(g.cgoods, "G" + std::to_string(i + 1));
    g.iquantity = 2 + i;
    g.fprice = 1.5;
    records.records[1].goods.push_back(g);
  }
  ASSERT_TRUE(select({1}).ok);
  const auto& f = factory.finished.at(0);
  EXPECT_EQ(cellText(f, 1, 1), "12.50");
  EXPECT_EQ(cellText(f, 2, 1), "包裹");  // the item-type name in the first tick box
  EXPECT_EQ(cellText(f, 3, 1), "");
  EXPECT_EQ(cellText(f, 4, 1), "到付");
  EXPECT_EQ(cellText(f, 5, 1), "");
  EXPECT_EQ(cellText(f, 6, 1), "");
  EXPECT_EQ(cellText(f, 1, 2), "G1");
  EXPECT_EQ(cellText(f, 2, 2), "G2");
  EXPECT_EQ(cellText(f, 2, 3), "3");
  EXPECT_EQ(cellText(f, 2, 4), "USD1.50");
  EXPECT_EQ(cellText(f, 3, 2), "Total:3.");
  EXPECT_EQ(cellText(f, 4, 2), "");  // beyond the maximum
}

// The record number starts with "../", and the kept file's name is checked not to contain it, so
// record data never shapes the path under DATA_TEMP/labels.
TEST_F(LabelRunTest, KeptWorkbookIsOpenedInsteadOfPrinted) {
  useTemplate({}, {"收件人=B2"});
  records.add(1, "../N1");
  settings.openLabelWorkbooks = true;
  std::vector<std::string> opened;
  setOpenFileAction([&opened](const std::string& path) { opened.push_back(path); });
  const PrintRunResult result = select({1});
  // Cleared right after the run so later tests do not call a lambda that captures this test's
  // local vector.
  setOpenFileAction(nullptr);
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(opened.size(), 1u);
  const std::filesystem::path kept(opened[0]);
  EXPECT_EQ(kept.parent_path().string(), home.path() + "/DATA_TEMP/labels");
  EXPECT_TRUE(std::filesystem::exists(kept));
  EXPECT_EQ(kept.filename().string().find("N1"), std::string::npos);  // no record field in the name
  // Opening replaces printing: the workbook is saved and closed once and never printed.
  EXPECT_EQ(count(factory.finished.at(0), "printOut"), 0);
  EXPECT_EQ(count(factory.finished.at(0), "saveAndClose"), 1);
  EXPECT_EQ(result.documents.at(0).file, opened[0]);
}

}  // namespace
}  // namespace orvane::print
