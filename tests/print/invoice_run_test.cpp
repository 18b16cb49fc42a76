/*
 * Tests how invoice templates are parsed, how GBK text is upper-cased, how the number of print
 * runs is chosen, and how whole invoice runs fill a recording workbook. The layout tests build a
 * template from definition lines and check which cell each caption lands in. The run tests come
 * from PrintRunFixture, which supplies templates, records, settings, a context and a recording
 * factory. Each run test sets the template first with useTemplate and adds record 1 with
 * consignment. It then calls printInvoice and inspects the newest finished workbook, its cells and
 * the calls made on it.
 */
#include "print/invoice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "print_run_fixture.h"
#include "server/base_data.h"
#include "store/goods_dictionary.h"

namespace orvane::print {
namespace {

using test::definitionText;
using test::G;
using test::makeTemplate;

// Wraps the definition text in an invoice template named "I" and parses it, so each case starts
// from a fresh layout.
InvoiceLayout layoutOf(const std::string& gbkDefinition) {
  InvoiceLayout layout;
  layout.parse(makeTemplate(TemplateKind::Invoice, "I", gbkDefinition));
  return layout;
}

// Slot indices read back with InvoiceLayout::cell: a 标签 line lands in 28, and any line holding
// 物品描述 lands in 21.
constexpr int kLabelSlot = 28;
constexpr int kGoodsSlot = 21;

// Length is measured in GBK bytes, line end included. 标签=A5 is 4 + 1 + 2 = 7 bytes with "\n", too
// short, but the CR of "\r\n" makes it 8. A reference is {row, column}, so A5 is {5, 1} and b12 is
// {12, 2}.
TEST(InvoiceLayoutTest, ShortLineCountsItsCarriageReturn) {
  struct Case {
    std::string line;
    std::string end;
    CellRef expected;
  };
  // Two column letters, row 0, a missing "=", a leading "#" or "!" and leading spaces all leave
  // the slot unset at {0, 0}.
  const Case cases[] = {
      {"标签=A5", "\n", {0, 0}},  // 7 bytes: too short
      {"标签=A5", "\r\n", {5, 1}},  // the CR makes it 8
      {"标签=A12", "\n", {12, 1}},
      {"标签=A12", "\r\n", {12, 1}},
      {"标签=b12", "\n", {12, 2}},   // letters are upper-cased
      {"标签=AB12", "\n", {0, 0}},   // one column letter only
      {"标签=A0 ", "\n", {0, 0}},    // rows from 1
      {"标签 A12", "\n", {0, 0}},    // no "="
      {"#标签=A12", "\n", {0, 0}},
      {"!标签=A12", "\n", {0, 0}},
      {"   标签=A5", "\n", {0, 0}},  // leading spaces are not part of the line
  };
  for (const Case& c : cases)
    EXPECT_EQ(layoutOf(definitionText({c.line}, c.end)).cell(kLabelSlot), c.expected) << c.line << " " << c.end.size();
}

// The goods caption is found anywhere in the line, so 备注:外文物品描述说明=C9 still places column 3 at row
// 9. The search steps over whole two-byte characters, so a match must start on a character
// boundary.
TEST(InvoiceLayoutTest, GoodsDescriptionAnywhereInALinePlacesTheGoodsColumn) {
  const InvoiceLayout layout = layoutOf(definitionText({"中文物品描述=B5", "收件人单位=C3", "小计金额=F7",
                                                         "收件人单位=D4"}));  // a later line replaces
  EXPECT_EQ(layout.cell(kGoodsSlot), (CellRef{5, 2}));
  EXPECT_EQ(layout.cell(5), (CellRef{4, 4}));
  EXPECT_EQ(layout.cell(25), (CellRef{7, 6}));
  EXPECT_EQ(layoutOf(definitionText({"备注:外文物品描述说明=C9"})).cell(kGoodsSlot), (CellRef{9, 3}));
  // The bytes of 物品描述 straddling characters (a trail byte 0xCE first) are no match.
  const std::string straddling = "\xB0\xCE\xEF\xC6\xB7\xC3\xE8\xCA\xF6\xA1=B9\r\n";
  EXPECT_EQ(layoutOf(straddling).cell(kGoodsSlot), (CellRef{0, 0}));
}

// The name choice is 0 with 中文物品描述, 1 with 外文物品描述 or with no goods caption, and 2 with plain 物品描述.
// The "!" marker line switches the goods rows to the piece list. Parsing a null template leaves
// the layout invalid.
TEST(InvoiceLayoutTest, MarkersChooseGoodsSourceAndNames) {
  struct Case {
    std::vector<std::string> lines;
    bool fromPieces;
    int nameChoice;
  };
  const Case cases[] = {
      {{"运单号=A1"}, false, 1},
      {{"物品描述=A9"}, false, 2},
      {{"运单号=A1", "中文物品描述=A9"}, false, 0},
      {{"外文物品描述=A9"}, false, 1},
      {{"!物品明细取自多件票重量信息定义!", "物品描述=A9"}, true, 2},
  };
  for (const Case& c : cases) {
    const InvoiceLayout layout = layoutOf(definitionText(c.lines));
    EXPECT_EQ(layout.goodsFromPieces(), c.fromPieces) << c.lines.back();
    EXPECT_EQ(layout.goodsNameChoice(), c.nameChoice) << c.lines.back();
  }
  InvoiceLayout none;
  none.parse(nullptr);
  EXPECT_FALSE(none.valid());
}

// A byte of 0x80 or above starts a two-byte character, and its second byte is copied unchanged
// even when it reads as a lower-case letter.
TEST(InvoiceLayoutTest, UpperCaseLeavesTrailBytesAlone) {
  // 0xB0 0x61 is one character whose second byte reads as "a".
  EXPECT_EQ(upperCaseGbk("ab\xB0\x61z"), "AB\xB0\x61Z");
  EXPECT_EQ(upperCaseGbk("\xB0\x61"), "\xB0\x61");
  EXPECT_EQ(upperCaseGbk("b\xC5"), "B\xC5");  // a lead byte at the end takes nothing with it
}

// An explicit count wins (3 over 2 copies), and 103 copies give 3. With a positive kind order a
// single copy becomes that number (4). A template count lifts only a single copy, so 1 becomes 5
// but 2 stays 2. The result is never below 1, as 110 copies and a negative kind order both show.
TEST(InvoiceCopiesTest, RunCountRule) {
  struct Case {
    int copies, explicitCopies, templateCopies, kindOrder, expected;
  };
  const Case cases[] = {
      {1, 0, -1, 0, 1},
      {2, 3, -1, 4, 3},     // linked invoices give their own count
      {103, 0, -1, 4, 3},   // forced by the clerk
      {110, 0, -1, 0, 1},   // never no run at all
      {1, 0, -1, 4, 4},     // the express kind's number in the kind order
      {1, 0, 5, 0, 5},      // the template's count lifts a single copy
      {2, 0, 5, 0, 2},
      {1, 0, 1, 0, 1},
      {0, 0, -1, -3, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(invoiceRunCount(c.copies, c.explicitCopies, c.templateCopies, c.kindOrder), c.expected)
        << c.copies << " " << c.explicitCopies << " " << c.templateCopies << " " << c.kindOrder;
}

// Each test replaces the current invoice template, adds record 1 and runs printInvoice on it. The
// returned reference is the last workbook the factory finished, so it shows the latest run.
class InvoiceRunTest : public ::testing::Test, public test::PrintRunFixture {
 protected:
  void useTemplate(const std::vector<std::string>& lines) {
    templates.setCurrent(TemplateKind::Invoice, makeTemplate(TemplateKind::Invoice, "I", definitionText(lines)));
  }
  // Record 1 gets waybill 88000001, currency USD and origin CN. Money cells carry that USD prefix.
  store::ShipmentRecord& consignment() {
    store::ShipmentRecord& r = records.add(1, "88000001");
    store::setText(r.MONEY, "USD");
    store::setText(r.ORIGIN, "CN");
    return r;
  }
  // The defaults print one copy with no explicit count. The full result is kept in last for checks
  // on documents and errors.
  const RecordingFactory::Finished& run(bool save = false, int copies = 1, int explicitCopies = 0) {
    last = printInvoice(context, PrintSource::local(1), save, copies, explicitCopies);
    EXPECT_TRUE(last.ok) << last.error;
    return factory.finished.at(factory.finished.size() - 1);
  }
  PrintRunResult last;
};

// A caption already in the cell is kept, and the value follows it: weight 1.25 is written with
// three decimals and "kg".
TEST_F(InvoiceRunTest, ValuesFollowTheCaptionTheCellHolds) {
  useTemplate({"快件重量=B2", "运单号=B3", "快件件数=B4", "收件人电话=B5"});
  factory.preset[{2, 2}] = CellValue::ofText("Weight: ");
  store::ShipmentRecord& r = consignment();
  r.WEIGHT = 1.25;
  r.ITEM = 2;
  store::setText(r.RPHONE, "5551234");
  const auto& f = run();
  EXPECT_EQ(cellText(f, 2, 2), "Weight: 1.250kg");
  // Without a caption the number stays text, the piece count may be a number.
  EXPECT_EQ(f.cells.at({3, 2}), CellValue::ofText("88000001"));
  EXPECT_EQ(f.cells.at({4, 2}), CellValue::ofNumber(2));
  EXPECT_EQ(f.cells.at({5, 2}), CellValue::ofText("5551234"));  // written as text
}

// The goods columns start at row 10, and F2, F3 and F4 take the money, duty and weight totals.
TEST_F(InvoiceRunTest, GoodsRowsFromEachSourceWithTheirTotals) {
  const std::vector<std::string> columns = {"物品描述=A10", "物品数量=B10", "小计金额=C10", "件称重=D10",
                                            "总计金额=F2",  "总计关税=F3",  "总计称重=F4"};
  store::ShipmentRecord& r = consignment();
  store::setText(r.GOODS, "Tea");
  r.QUANTITY = 3;
  r.GPRICE = 250;
  r.GCUSTOM = 1.5;
  r.CWEIGHT = 0.75;

  // The consignment's own goods: one row below the start row.
  useTemplate(columns);
  {
    // The consignment's own goods go one row below the start row. Quantity 3 and GPRICE 250 give
    // USD7.50, duty total 1.5 is GCUSTOM, and weight total 0.75 is CWEIGHT.
    const auto& f = run();
    EXPECT_EQ(cellText(f, 10, 1), "");
    EXPECT_EQ(cellText(f, 11, 1), "Tea");
    EXPECT_EQ(cellText(f, 11, 2), "3");
    EXPECT_EQ(cellText(f, 11, 3), "USD7.50");
    EXPECT_EQ(f.cells.at({11, 4}), CellValue::ofNumber(0.75));  // "0.750", a number in the sheet
    EXPECT_EQ(cellText(f, 2, 6), "USD7.50");
    EXPECT_EQ(cellText(f, 3, 6), "1.5");
    EXPECT_EQ(cellText(f, 4, 6), "0.75");
  }
  // Goods lines from the start row; no weight total.
  for (int i = 0; i < 2; ++i) {
    store::GoodsLine g{};
    store::setText(g.cgoods, i == 0 ? "Cup" : "Pot");
    g.iquantity = 2;
    g.fprice = 1.25 + i;
    g.fgcustom = 0.5;
    records.records[1].goods.push_back(g);
  }
  {
    // Goods lines start at the start row itself. Pot is 2 × 2.25 = 4.50, the money total is 2.50 +
    // 4.50 = USD7.00, duties are 0.5 + 0.5 = 1, and the weight total is 0.
    const auto& f = run();
    EXPECT_EQ(cellText(f, 10, 1), "Cup");
    EXPECT_EQ(cellText(f, 11, 1), "Pot");
    EXPECT_EQ(cellText(f, 11, 3), "USD4.50");
    EXPECT_EQ(cellText(f, 10, 4), "");
    EXPECT_EQ(cellText(f, 2, 6), "USD7.00");
    EXPECT_EQ(cellText(f, 3, 6), "1");
    EXPECT_EQ(cellText(f, 4, 6), "0");
  }
  // Pieces, when the template asks for them.
  std::vector<std::string> fromPieces = columns;
  fromPieces.push_back("!物品明细取自多件票重量信息定义!");
  useTemplate(fromPieces);
  for (int i = 0; i < 3; ++i) {
    store::PieceWeight p{};
    store::setText(p.cgoods, "Box" + std::to_string(i + 1));
    p.iquantity = 1;
    p.iprice = 100 * (i + 1);
    p.iweight = 1200 + 100 * i;
    records.records[1].pieces.push_back(p);
  }
  {
    // Pieces fill rows 10 to 12. Weights 1200, 1300 and 1400 read as 1.2, 1.3 and 1.4 and sum to
    // 3.9. Prices 100, 200 and 300 total USD6.00.
    const auto& f = run();
    EXPECT_EQ(cellText(f, 10, 1), "Box1");
    EXPECT_EQ(cellText(f, 12, 1), "Box3");
    EXPECT_EQ(cellText(f, 12, 4), "1.4");
    EXPECT_EQ(cellText(f, 13, 1), "");
    EXPECT_EQ(cellText(f, 2, 6), "USD6.00");
    EXPECT_EQ(cellText(f, 4, 6), "3.9");  // the sum of the piece weights
  }
}

// The dictionary file is an 8-byte header followed by 276-byte records. Each record holds the id
// at offset 0, the code at 4, the Chinese name at 20 and the English name at 148.
TEST_F(InvoiceRunTest, OnlyTheNameBeforeParenthesesIsTranslated) {
  // A dictionary of two entries: 衬衫 Shirt, and one whose name holds an unclosed "(".
  std::string bytes(8, '\0');
  auto entry = [&bytes](std::int32_t id, const std::string& code, const std::string& chinese, const std::string& english) {
    std::string rec(276, '\0');
    std::memcpy(rec.data(), &id, 4);
    std::memcpy(rec.data() + 4, code.data(), code.size());
    std::memcpy(rec.data() + 20, chinese.data(), chinese.size());
    std::memcpy(rec.data() + 148, english.data(), english.size());
    bytes += rec;
  };
  entry(1, "S1", G("衬衫"), "Shirt");
  entry(2, "S2", G("衬衫(棉"), "Cotton shirt");
  const std::string path = home / "dictionary.dat";
  std::ofstream(path, std::ios::binary) << bytes;
  store::GoodsDictionary dictionary;
  ASSERT_TRUE(dictionary.load(path));
  context.dictionary = &dictionary;

  useTemplate({"外文物品描述=A10"});  // names translated to English
  consignment();
  // Only the name before "(" is looked up when a ")" follows, and the bracketed part is appended
  // unchanged. Without ")" the whole name is looked up.
  const std::pair<std::string, std::string> cases[] = {
      {"衬衫(纯棉)", "Shirt(纯棉)"},
      {"衬衫(棉", "Cotton shirt"},  // no ")" after it: the whole name
      {"衬衫", "Shirt"},
  };
  for (const auto& [name, expected] : cases) {
    store::setText(records.records[1].record.GOODS, G(name));
    EXPECT_EQ(cellText(run(), 11, 1), expected) << expected;
  }
}

// 打印页数=2 makes each run two pages, so the document counts 2 × runs pages. The express kind EXP has
// list order 3, which is used only when base data is present: one copy then gives 3 runs, an
// explicit 2 gives 2, and 104 copies give 4.
TEST_F(InvoiceRunTest, PrintRunsFollowTheCopiesRule) {
  useTemplate({"运单号=A1", "打印页数=2"});
  store::ShipmentRecord& r = consignment();
  store::setText(r.EMSKIND, "EXP");
  auto data = std::make_shared<server::BaseData>();
  server::ExpressKind kind;
  kind.code = "E1";
  kind.name = "EXP";
  kind.listOrder = 3;
  data->mutableKinds().push_back(kind);

  struct Case {
    bool kindOrder;
    int copies, explicitCopies, runs;
  };
  const Case cases[] = {{false, 2, 0, 2}, {false, 103, 0, 3}, {true, 1, 0, 3}, {true, 1, 2, 2}, {true, 104, 0, 4}};
  for (const Case& c : cases) {
    context.baseData = c.kindOrder ? data : nullptr;
    const auto& f = run(false, c.copies, c.explicitCopies);
    const auto prints = callsStarting(f, "printOut");
    ASSERT_EQ(static_cast<int>(prints.size()), c.runs) << c.copies << " " << c.explicitCopies;
    EXPECT_EQ(prints[0], "printOut 1 2 copies=1 preview=0");
    EXPECT_EQ(last.documents.at(0).pages, 2 * c.runs);
  }
}

// 打印份数=5 lifts a single copy to five runs, while 102 copies give 2.
TEST_F(InvoiceRunTest, TemplateCountLiftsASingleCopy) {
  useTemplate({"运单号=A1", "打印份数=5"});
  consignment();
  EXPECT_EQ(count(run(false, 1), "printOut"), 5);
  EXPECT_EQ(count(run(false, 102), "printOut"), 2);
}

// Saving prints nothing. The waybill "../x" still yields a file directly in DATA_TEMP under home,
// named from INVOICE_.
TEST_F(InvoiceRunTest, SavedInvoiceStaysInTheTemporaryFolderUnderASafeName) {
  useTemplate({"运单号=A1"});
  store::ShipmentRecord& r = consignment();
  store::setText(r.NUM, "../x");
  const auto& f = run(true);
  EXPECT_EQ(count(f, "printOut"), 0);
  const std::string file = last.documents.at(0).file;
  EXPECT_EQ(std::filesystem::path(file).parent_path().string(), home.path() + "/DATA_TEMP");
  EXPECT_TRUE(std::filesystem::path(file).filename().string().starts_with("INVOICE_"));
  EXPECT_TRUE(std::filesystem::exists(file));
}

// With markingDocument 2 the record is marked only after printOut succeeds. The failed run leaves
// it unmarked and returns the factory's error text. With markingDocument 1 an invoice run marks
// nothing more.
TEST_F(InvoiceRunTest, MarkedOnlyAfterTheInvoiceWentOut) {
  useTemplate({"运单号=A1"});
  consignment();
  settings.markingDocument = 2;
  factory.failing = {"printOut"};
  const PrintRunResult failed = printInvoice(context, PrintSource::local(1), false, 1, 0);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.error, "模拟的失败。");
  EXPECT_TRUE(records.marked.empty());
  factory.failing.clear();
  run();
  EXPECT_EQ(records.marked, (std::vector<std::int32_t>{1}));
  settings.markingDocument = 1;
  run();
  EXPECT_EQ(records.marked.size(), 1u);
}

// A missing template reports kNoInvoiceTemplateText. A missing record ends with an empty error. In
// neither case is a workbook made.
TEST_F(InvoiceRunTest, NoTemplateOrNoRecord) {
  consignment();
  PrintRunResult result = printInvoice(context, PrintSource::local(1), false, 1, 0);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, kNoInvoiceTemplateText);
  useTemplate({"运单号=A1"});
  result = printInvoice(context, PrintSource::local(7), false, 1, 0);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "");  // a record that is gone ends the run without a message
  EXPECT_EQ(factory.made, 0);
}

}  // namespace
}  // namespace orvane::print
