// Waybill runs on the recording workbook: what lands in the cells, how often the sheet is
// printed, where files go, when a record is marked, and batches.
#include "print/waybill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <fstream>
#include <thread>

#include "print/print_values.h"
#include "print/recording_workbook.h"
#include "print/template_files.h"
#include "server/base_data.h"
#include "store/settings.h"
#include "test_support.h"

namespace orvane::print {
namespace {

namespace fs = std::filesystem;

// Converts UTF-8 literals with utf8ToGbkText, because the template text, the account and the
// record fields that these tests compare against are GBK bytes.
std::string gbk(std::string_view utf8) { return utf8ToGbkText(utf8); }

// In-memory RecordSource. obtain looks records up by source.id, markPrinted logs every id it is
// given and always succeeds, and findLocal never finds anything.
class FakeRecords final : public RecordSource {
 public:
  // Keyed by record id. Tests edit an entry after addRecord and before run, and the next obtain
  // sees the change.
  std::map<std::int32_t, PrintConsignment> records;
  // Ids in the order markPrinted was called, duplicates kept. Tests clear it themselves between
  // runs in one test.
  std::vector<std::int32_t> marked;
  std::optional<PrintConsignment> obtain(const PrintSource& source, std::string& error) override {
    auto it = records.find(source.id);
    if (it == records.end()) {
      // FailuresBeforePrinting and the batch test expect this exact text back as the run's error.
      error = "记录不存在";
      return std::nullopt;
    }
    // Returns the consignment by value, so whatever the run does to it never reaches the map.
    return it->second;
  }
  bool markPrinted(std::int32_t id) override {
    marked.push_back(id);
    return true;
  }
  // Ignores both arguments and never finds a record.
  std::optional<std::int32_t> findLocal(const std::string&, bool) override { return std::nullopt; }
};

// Pictures of the fake maker: the text becomes the file's contents.
PictureMaker fakePictures(std::vector<std::string>* texts) {
  // All three coders share make, which logs prefix plus text into texts. The prefix shows which
  // coder ran, as in "128:ORV00000001" or "NW7:778899".
  PictureMaker maker;
  const auto make = [texts](std::string_view prefix, std::string_view text) -> std::optional<Bitmap> {
    // Empty text or text over 60 bytes gives no picture. For example, a QR of two 40-character
    // addresses is 80 bytes, so it is refused.
    if (text.empty() || text.size() > 60) return std::nullopt;
    texts->push_back(std::string(prefix) + std::string(text));
    Bitmap b;
    b.width = 1;
    b.height = 1;
    b.pixels = {1};
    return b;
  };
  // The barcode style is ignored; only the text reaches the log.
  maker.code128 = [make](std::string_view text, const BarcodeStyle&) { return make("128:", text); };
  maker.codabar = [make](std::string_view text, const BarcodeStyle&) { return make("NW7:", text); };
  maker.qr = [make](std::string_view bytes) { return make("QR:", bytes); };
  // Writes a small file at the requested path so that a picture file really exists where the run
  // later inserts it. It always reports success.
  maker.save = [](const Bitmap&, const std::string& path) {
    std::ofstream(path) << "bmp";
    return true;
  };
  return maker;
}

// Each test gets its own temporary program directory, a recording workbook factory, the fake
// records and the fake picture maker. Record 1, numbered ORV00000001, exists from the start.
class WaybillRun : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = dir_.path() + "/";
    // With 0 a successful waybill run marks the record; MarkedOnlyAfterASuccessfulPrint shows that
    // 1 leaves the marking to the label.
    settings_.markingDocument = 0;
    context_.programDirectory = home_;
    // Every workbook a run opens ends up in factory_.finished in creation order. The first run's
    // workbook is index 0, the second run's is 1, and so on.
    context_.workbooks = factory_.factory();
    context_.settings = &settings_;
    context_.records = &records_;
    // Stored as GBK; the account field of the first test expects it back in cell E1.
    context_.account = gbk("客户甲");
    // The picture maker is process-wide. TearDown resets it so that no later test writes into this
    // fixture's pictures_ after it is destroyed.
    setPictureMaker(fakePictures(&pictures_));
    addRecord(1, "ORV00000001");
  }
  void TearDown() override { setPictureMaker({}); }

  // Replaces any record with the same id and returns a reference into the map. ITEM and QUANTITY
  // default to 1, so one piece prints unless a test raises ITEM.
  store::ShipmentRecord& addRecord(std::int32_t id, std::string_view num) {
    PrintConsignment c;
    c.record.id = id;
    store::setText(c.record.NUM, num);
    c.record.ITEM = 1;
    c.record.QUANTITY = 1;
    return (records_.records[id] = c).record;
  }

  // A template whose definition is written in UTF-8 here (GBK in the file).
  void useTemplate(std::string_view definition, std::string name = "面单") {
    // The default name is the templateName that FieldsBlocksAndExtrasLandInTheirCells expects in
    // its document.
    auto d = std::make_shared<TemplateDefinition>(TemplateKind::Waybill, std::move(name));
    d->parse(gbk(definition), "template workbook");
    // A fixed template outranks every other choice; TemplateChoiceOrder shows "FIXED" winning once
    // it is set.
    context_.fixedTemplate = d;
  }

  // Defaults: record 1, one copy, no folder (so the run prints), and keepPdf off.
  PrintRunResult run(std::int32_t id = 1, int copies = 1, std::string folder = {}, bool keepPdf = false) {
    WaybillRequest request;
    request.source = PrintSource::local(id);
    request.copies = copies;
    request.folder = std::move(folder);
    request.keepPdf = keepPdf;
    return printWaybill(context_, request);
  }

  // Keeps, in order, the calls of one finished workbook that start with op. at() throws when fewer
  // workbooks were made than the index asks for.
  std::vector<std::string> callsOf(const std::string& op, std::size_t workbook = 0) const {
    std::vector<std::string> out;
    for (const auto& call : factory_.finished.at(workbook).calls)
      if (call.rfind(op, 0) == 0) out.push_back(call);
    return out;
  }
  std::string cell(int row, int column, std::size_t workbook = 0) const {
    const auto& cells = factory_.finished.at(workbook).cells;
    auto it = cells.find({row, column});
    return it == cells.end() ? "<none>" : cellText(it->second);
  }
  // is_empty with an error code returns false when DATA_TEMP is missing, so the exists check
  // counts a missing directory as empty too.
  bool dataTempEmpty() const {
    std::error_code ec;
    return fs::is_empty(home_ + "DATA_TEMP", ec) || !fs::exists(home_ + "DATA_TEMP");
  }

  test::TempDir dir_;
  std::string home_;
  store::AppSettings settings_;
  RecordingFactory factory_;
  FakeRecords records_;
  // Holds raw pointers to settings_ and records_, which are declared earlier and so outlive it.
  PrintContext context_;
  // Texts the fake coders received, in the order the run asked for them.
  std::vector<std::string> pictures_;
};

TEST_F(WaybillRun, FieldsBlocksAndExtrasLandInTheirCells) {
  useTemplate(
      // A key is found by its first line start: "到付" comes before the list's "到付运费".
      "到付=COLLECT\r\n转单串加空=4,4\r\n"
      "<发件人定义开始>\r\n[发件人] [电话]\r\n[城市]\r\n<发件人定义结束>\r\n"
      "<列表定义开始>\r\n发件人=A1\r\n收件人=A2\r\n到付运费=B1\r\n收件电话=B2\r\n转单加空串=C1\r\n"
      "发件人姓名=C2\r\n付款方式=D1\r\n内单号39码=D2\r\n客户帐号=E1\r\n代收货款=E2\r\n<列表定义结束>\r\n");
  // The list maps sender to A1, the sender block's two lines fill that cell, and the extra key
  // "到付" maps a payment way to COLLECT in D1.
  store::ShipmentRecord& r = records_.records[1].record;
  store::setText(r.SNAME, std::string_view("Li"));
  store::setText(r.SPHONE, std::string_view("13800001111"));
  store::setText(r.SCITY, std::string_view("Shenzhen"));
  store::setText(r.RNAME, std::string_view("Bob"));
  store::setText(r.RPHONE, std::string_view("555-0100"));
  // With the split "4,4", 1234567890 becomes "1234" "5678" "90", joined with spaces into "1234
  // 5678 90" in C1.
  store::setText(r.NO, std::string_view("1234567890"));
  // Payment way 2 is expected to appear in D1 as the template's COLLECT value.
  r.PAYWAY = 2;
  r.AMOUNT = 12.5;
  const PrintRunResult result = run();
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(cell(1, 1), "Li 13800001111\nShenzhen");  // the block, guard-free
  EXPECT_EQ(cell(2, 1), "Bob");                       // no receiver block: the plain value
  EXPECT_EQ(cell(1, 2), "12.50");
  // The amount goes in as text "12.50", not as a number, which only the call log shows.
  EXPECT_EQ(callsOf("storeCell 1 2"), std::vector<std::string>{"storeCell 1 2 text:12.50"});
  EXPECT_EQ(cell(2, 2), "555-0100");
  EXPECT_EQ(cell(1, 3), "1234 5678 90");
  EXPECT_EQ(cell(2, 3), "Li");
  EXPECT_EQ(cell(1, 4), "COLLECT");
  // The code-39 inner number is the record number wrapped in asterisks.
  EXPECT_EQ(cell(2, 4), "*ORV00000001*");
  EXPECT_EQ(cell(1, 5), "客户甲");
  EXPECT_EQ(cell(2, 5), "<none>");  // no COD amount: nothing written
  ASSERT_EQ(result.documents.size(), 1u);
  EXPECT_EQ(result.documents[0].number, "ORV00000001");
  EXPECT_EQ(result.documents[0].templateName, "面单");
  EXPECT_EQ(result.documents[0].pages, 1);
}

// Upper-casing applies to address values like the receiver's name. With spacing 1, postcode 12345
// gets one space after every digit, the last included: "1 2 3 4 5 ".
TEST_F(WaybillRun, UpperCaseAndSpacedPostcode) {
  useTemplate(
      "全部转换大写=1\n收件邮编加字间空格数=1\n<列表定义开始>\n收件人=A1\n收件邮编=A2\n物品描述=A3\n<列表定义结束>\n");
  store::ShipmentRecord& r = records_.records[1].record;
  store::setText(r.RNAME, std::string_view("bob smith"));
  store::setText(r.RPOST, std::string_view("12345"));
  store::setText(r.GOODS, std::string_view("shoes"));
  ASSERT_TRUE(run().ok);
  EXPECT_EQ(cell(1, 1), "BOB SMITH");
  EXPECT_EQ(cell(2, 1), "1 2 3 4 5 ");
  EXPECT_EQ(cell(3, 1), "shoes");  // not an address value
}

// Each row pairs a template copy count and a requested count with the expected number of printOut
// calls. For example, template 5 with request 1 gives 5, while request 3 gives 3.
TEST_F(WaybillRun, RepetitionsFollowCopiesAndTemplate) {
  struct Case {
    const char* templateCopies;
    int requestCopies;
    int printOuts;
  } cases[] = {
      {"打印份数=5\n", 1, 5},   {"打印份数=5\n", 102, 2}, {"打印份数=10\n", 1, 1}, {"", 3, 3},
      {"", 0, 1},              {"打印份数=5\n", 3, 3},   {"打印份数=11\n", 1, 1}, {"", 110, 1},
  };
  // Each run opens a new workbook, so the index advances once per case.
  std::size_t workbook = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.templateCopies) + " copies " + std::to_string(c.requestCopies));
    // With two pages, every printOut covers pages 1 to 2 with copies=1. Repetitions are separate
    // calls, not a larger copies argument.
    useTemplate(std::string(c.templateCopies) + "打印页数=2\n");
    ASSERT_TRUE(run(1, c.requestCopies).ok);
    const auto printOuts = callsOf("printOut", workbook++);
    EXPECT_EQ(printOuts.size(), static_cast<std::size_t>(c.printOuts));
    for (const auto& call : printOuts) EXPECT_EQ(call, "printOut 1 2 copies=1 preview=0");
  }
}

// With ITEM 3 and two repetitions, F2 gets "k/3" before the two printouts of piece k. That gives 3
// pieces × 2 × 1 page = 6 pages in the document.
TEST_F(WaybillRun, PieceSequencePrintsEachPieceWithItsRepetitions) {
  useTemplate("打印份数=2\n<列表定义开始>\n分单序=F2\n<列表定义结束>\n");
  records_.records[1].record.ITEM = 3;
  const PrintRunResult result = run();
  ASSERT_TRUE(result.ok);
  std::vector<std::string> sequence;
  for (const auto& call : factory_.finished.at(0).calls)
    if (call.rfind("storeCell", 0) == 0 || call.rfind("printOut", 0) == 0) sequence.push_back(call);
  const std::string p = "printOut 1 1 copies=1 preview=0";
  EXPECT_EQ(sequence, (std::vector<std::string>{"storeCell 2 6 text:1/3", p, p, "storeCell 2 6 text:2/3", p, p,
                                                "storeCell 2 6 text:3/3", p, p}));
  EXPECT_EQ(result.documents.at(0).pages, 6);
}

// Only a header section: no cell or picture is written, the first call picks the printer, and the
// sheet is printed once and saved once.
TEST_F(WaybillRun, TemplateWithoutListSectionPrintsUnchanged) {
  useTemplate("打印页数=1\n<头定义开始>\nA1=Title\n<头定义结束>\n");
  store::setText(records_.records[1].record.RNAME, std::string_view("Bob"));
  ASSERT_TRUE(run().ok);
  const auto& calls = factory_.finished.at(0).calls;
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].rfind("setTargetPrinter", 0), 0u);
  EXPECT_TRUE(callsOf("storeCell").empty());
  EXPECT_TRUE(callsOf("insertPicture").empty());
  EXPECT_EQ(callsOf("printOut").size(), 1u);
  EXPECT_EQ(callsOf("saveAndClose").size(), 1u);
}

TEST_F(WaybillRun, GoodsRowsShiftTheSecondHalfWhenTheMaxIsEven) {
  useTemplate(
      "物品明细打印最大条数=4\n物品第二组右移列数=3\n物品名称首行=B17\n物品数量首行=C17\n物品价格首行=D17\n"
      "物品关税首行=E17\n");
  auto& goods = records_.records[1].goods;
  for (int i = 1; i <= 5; ++i) {
    store::GoodsLine line{};
    store::setText(line.cgoods, "item" + std::to_string(i));
    line.iquantity = i;
    line.fprice = i + 0.5;
    goods.push_back(line);
  }
  ASSERT_TRUE(run().ok);
  EXPECT_EQ(cell(17, 2), "item1");
  EXPECT_EQ(cell(18, 2), "item2");
  EXPECT_EQ(cell(17, 5), "item3");  // back to the first row, three columns right
  EXPECT_EQ(cell(18, 5), "item4");
  EXPECT_EQ(cell(17, 6), "3");
  EXPECT_EQ(callsOf("storeCell 18 7"), std::vector<std::string>{"storeCell 18 7 number:4.5"});  // "4.50"
  EXPECT_EQ(cell(19, 2), "<none>");  // the fifth line is beyond the max
  EXPECT_EQ(callsOf("storeCell 17 8"), std::vector<std::string>{"storeCell 17 8 number:0"});  // its duty
}

// With an odd max of 3, lines fill B5..B7 straight down. The empty alias leaves its row unwritten
// but still uses it, so a3 lands on row 7.
TEST_F(WaybillRun, OddMaxFillsDownwardsWithoutShift) {
  useTemplate("物品明细打印最大条数=3\n物品第二组右移列数=3\n物品别名首行=B5\n");
  auto& goods = records_.records[1].goods;
  for (const char* alias : {"a1", "", "a3"}) {
    store::GoodsLine line{};
    store::setText(line.cgoodsa, std::string_view(alias));
    goods.push_back(line);
  }
  ASSERT_TRUE(run().ok);
  EXPECT_EQ(cell(5, 2), "a1");
  EXPECT_EQ(cell(6, 2), "<none>");  // empty alias: nothing written
  EXPECT_EQ(cell(7, 2), "a3");
}

// The route joins the inner number, the transfer number and the postcode, with the postcode
// upper-cased and its space dropped. The postcode barcode keeps the raw "sw1a 1aa".
TEST_F(WaybillRun, RouteStringBarcodesAndQr) {
  useTemplate(
      "路由组成定义=[内单号]-[转单号]-[收件邮编]\n路由条码宽=160\n<二维码定义开始>[运单号]/[收件人]<二维码定义结束>\n"
      "二维码宽=90\n内单条码宽=240\n内单条码方向=1\n内单条码宽2=200\n<列表定义开始>\n路由字串=A1\n路由条码=A2\n"
      "二维码位图=A3\n内单条码位图=A4\n内单条码位图2=A5\n转单条码位图=A6\n报关号条码位图=A7\n报关号条码位图3=A8\n"
      "收件邮编条码位图=A9\n<列表定义结束>\n");
  store::ShipmentRecord& r = records_.records[1].record;
  store::setText(r.RPOST, std::string_view("sw1a 1aa"));
  store::setText(r.RNAME, gbk("张三"));
  store::setText(r.NO, std::string_view("AB"));  // too short: the transfer barcode shows NUM
  store::setText(r.CNO, std::string_view("C9"));
  ASSERT_TRUE(run().ok);
  EXPECT_EQ(cell(1, 1), "ORV00000001-AB-SW1A1AA");
  // Seven pictures but eight inserts: the customs barcode is made once and placed at both A7 and
  // A8.
  EXPECT_EQ(pictures_, (std::vector<std::string>{"128:ORV00000001-AB-SW1A1AA", "QR:" + gbk("ORV00000001/张三"),
                                                 "128:ORV00000001", "128:ORV00000001", "128:ORV00000001",
                                                 "128:C9", "128:sw1a 1aa"}));
  const auto inserts = callsOf("insertPicture");
  ASSERT_EQ(inserts.size(), 8u);
  // Display sizes: route width 160; QR 90 × 90; direction 1 puts the size on the height.
  EXPECT_NE(inserts[0].find(" 2 1 160 -1"), std::string::npos) << inserts[0];
  EXPECT_NE(inserts[1].find(" 3 1 90 90"), std::string::npos) << inserts[1];
  EXPECT_NE(inserts[2].find(" 4 1 -1 240"), std::string::npos) << inserts[2];
  EXPECT_NE(inserts[3].find(" 5 1 200 -1"), std::string::npos) << inserts[3];
  // The customs picture is placed again at its third cell from the same file.
  EXPECT_EQ(inserts[5].substr(0, inserts[5].find(' ', 14)), inserts[6].substr(0, inserts[6].find(' ', 14)));
  EXPECT_NE(inserts[6].find(" 8 1 "), std::string::npos) << inserts[6];
  // Every picture lives in the run's own directory, which is gone after the run.
  for (const auto& call : inserts) EXPECT_NE(call.find(home_ + "DATA_TEMP/run_"), std::string::npos) << call;
  EXPECT_TRUE(dataTempEmpty());
}

// The two-character setting "AB" wraps the inner number as A…B. The test expects the reference
// number with the three-character setting to come out unwrapped.
TEST_F(WaybillRun, Nw7UsesStartAndStopCharacters) {
  useTemplate(
      "条码使用NW7=1\n内单NW7条码起止符=AB\n参考号NW7条码起止符=ABC\n<列表定义开始>\n内单条码位图=A1\n"
      "参考号条码位图=A2\n<列表定义结束>\n");
  store::setText(records_.records[1].record.RNO, std::string_view("778899"));
  ASSERT_TRUE(run().ok);
  EXPECT_EQ(pictures_, (std::vector<std::string>{"NW7:AORV00000001B", "NW7:778899"}));
}

// The QR text is 80 bytes, so the fake maker refuses it. There is no goods picture file for NOPIC.
// The sheet still prints once with the one barcode.
TEST_F(WaybillRun, OverlongQrAndMissingPicturesAreSkipped) {
  useTemplate(
      "<二维码定义开始>[收件地址][收件地址]<二维码定义结束>\n<列表定义开始>\n二维码位图=A1\n物品图片=A2\n"
      "内单条码位图=A3\n<列表定义结束>\n");
  store::ShipmentRecord& r = records_.records[1].record;
  store::setText(r.RADDR, std::string(40, 'x'));
  store::setText(r.GCODEB, std::string_view("NOPIC"));
  ASSERT_TRUE(run().ok);
  EXPECT_EQ(callsOf("insertPicture").size(), 1u);  // only the number barcode
  EXPECT_EQ(callsOf("printOut").size(), 1u);
}

// "../secret" inserts nothing even though DATA_PIC/secret.png exists, while plain "SKU1" is found
// in a subfolder. The second run's calls are in workbook 1.
TEST_F(WaybillRun, GoodsPictureOnlyFromAPlainNameInsideDataPic) {
  useTemplate("物品图片宽=80\n物品图片高=60\n<列表定义开始>\n物品图片=A2\n<列表定义结束>\n");
  fs::create_directories(home_ + "DATA_PIC/Ali");
  std::ofstream(home_ + "DATA_PIC/Ali/SKU1.png") << "png";
  std::ofstream(home_ + "DATA_PIC/secret.png") << "png";
  store::ShipmentRecord& r = records_.records[1].record;
  store::setText(r.GCODEB, std::string_view("../secret"));
  ASSERT_TRUE(run().ok);
  EXPECT_TRUE(callsOf("insertPicture").empty());
  store::setText(r.GCODEB, std::string_view("SKU1"));
  ASSERT_TRUE(run().ok);
  EXPECT_EQ(callsOf("insertPicture", 1),
            std::vector<std::string>{"insertPicture " + home_ + "DATA_PIC/Ali/SKU1.png 2 1 80 60"});
}

// Marking follows a successful print only, and only when the waybill is the marking document.
TEST_F(WaybillRun, MarkedOnlyAfterASuccessfulPrint) {
  useTemplate("");
  struct Case {
    const char* what;
    int markingDocument;
    bool printFails;
    bool marked;
  } cases[] = {
      {"printed, waybill marks", 0, false, true},
      {"print failed", 0, true, false},
      {"printed, the label marks", 1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    records_.marked.clear();
    settings_.markingDocument = c.markingDocument;
    // The failing set stays on the factory across runs, so each case resets it.
    factory_.failing.clear();
    if (c.printFails) factory_.failing.insert("printOut");
    const PrintRunResult result = run();
    EXPECT_EQ(result.ok, !c.printFails);
    EXPECT_EQ(records_.marked, c.marked ? std::vector<std::int32_t>{1} : std::vector<std::int32_t>{});
    if (c.printFails) {
      EXPECT_EQ(result.error, "模拟的失败。");
      ASSERT_EQ(result.documents.size(), 1u);
      EXPECT_EQ(result.documents[0].pages, 0);  // nothing reached the printer
    }
  }
}

// Missing templates and missing records fail before any workbook is made; an open failure fails
// after one is made but before any printing.
TEST_F(WaybillRun, FailuresBeforePrinting) {
  // No template.
  PrintRunResult result = run();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, kNoWaybillTemplateText);
  EXPECT_EQ(factory_.made, 0);
  // A record that is gone.
  useTemplate("");
  result = run(42);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "记录不存在");
  EXPECT_EQ(factory_.made, 0);
  // The workbook does not open: the layer's message, nothing printed, nothing marked.
  factory_.failing.insert("openFile");
  result = run();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "模拟的失败。");
  EXPECT_TRUE(callsOf("printOut").empty());
  EXPECT_TRUE(records_.marked.empty());
  EXPECT_TRUE(dataTempEmpty());
}

// Copies 3 and ITEM 2 still give one PDF export of pages 1–2 and no printOut. The number "../x"
// becomes the file name "___x" inside the folder.
TEST_F(WaybillRun, SavingIntoAFolderKeepsTheNumberInsideIt) {
  useTemplate("打印页数=2\n打印份数=3\n<列表定义开始>\n分单序=A1\n<列表定义结束>\n");
  const std::string folder = dir_ / "out";
  fs::create_directories(folder);
  store::ShipmentRecord& r = records_.records[1].record;
  store::setText(r.NUM, std::string_view("../x"));
  r.ITEM = 2;
  const PrintRunResult result = run(1, 1, folder, true);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_TRUE(fs::exists(folder + "/___x.xls"));
  EXPECT_FALSE(fs::exists(dir_ / "x.xls"));
  EXPECT_TRUE(callsOf("printOut").empty());  // no repetitions when saving
  EXPECT_EQ(callsOf("exportPdf"), std::vector<std::string>{"exportPdf " + folder + "/___x.pdf 1 2"});
  EXPECT_EQ(callsOf("saveAndClose").size(), 1u);
  ASSERT_EQ(result.documents.size(), 2u);
  EXPECT_EQ(result.documents[0].file, folder + "/___x.xls");
  EXPECT_EQ(result.documents[1].file, folder + "/___x.pdf");
  EXPECT_EQ(records_.marked, std::vector<std::int32_t>{1});
}

// Expected order: a DATA_MODEL template whose destination and kind restrictions both match wins,
// then the express kind's own template, then the current template, then the fixed one over all.
TEST_F(WaybillRun, TemplateChoiceOrder) {
  // Restricted templates and the express kind's own template come from DATA_MODEL.
  fs::create_directories(home_ + "DATA_MODEL");
  const auto writeTemplate = [&](const std::string& file, std::string_view text) {
    std::ofstream(home_ + "DATA_MODEL/" + file + ".txt", std::ios::binary) << gbk(text);
    std::ofstream(home_ + "DATA_MODEL/" + file + ".xls", std::ios::binary) << "xls";
  };
  // The file TAB__NK_JP is reported as template "_NK_JP", and TAB_KIND as "KIND".
  writeTemplate("TAB__NK_JP", "目的地限制=|日本|\n快递类别限制=|EX|\n");
  writeTemplate("TAB_KIND", "");
  TemplateSet templates(home_);
  auto current = std::make_shared<TemplateDefinition>(TemplateKind::Waybill, "CURRENT");
  current->parse("", "xls");
  templates.setCurrent(TemplateKind::Waybill, current);
  auto data = std::make_shared<server::BaseData>();
  server::ExpressKind kind;
  kind.code = "EX";
  kind.name = gbk("特快");
  kind.templateDefinition = "KIND";
  data->mutableKinds() = {kind};
  context_.templates = &templates;
  context_.baseData = data;
  store::ShipmentRecord& r = records_.records[1].record;
  // The record names its kind by the GBK name 特快, which BaseData maps to code EX for the
  // restriction.
  store::setText(r.EMSKIND, gbk("特快"));

  store::setText(r.DES, gbk("日本"));
  EXPECT_EQ(run().documents.at(0).templateName, "_NK_JP");
  store::setText(r.DES, gbk("美国"));
  EXPECT_EQ(run().documents.at(0).templateName, "KIND");
  store::setText(r.EMSKIND, gbk("普通"));
  EXPECT_EQ(run().documents.at(0).templateName, "CURRENT");
  useTemplate("", "FIXED");
  EXPECT_EQ(run().documents.at(0).templateName, "FIXED");
}

// The postal routes are consulted before any template work: Printed and Failed end the run there,
// NotMine falls through.
TEST_F(WaybillRun, PostalRoutes) {
  useTemplate("");
  struct Routes : PostalRoutes {
    RouteResult posted = RouteResult::NotMine;
    RouteResult label = RouteResult::NotMine;
    int calls = 0;
    RouteResult postedRoute(const PrintConsignment&, const std::string&) override {
      ++calls;
      return posted;
    }
    RouteResult labelService(const PrintConsignment&, const std::string&) override {
      ++calls;
      return label;
    }
  } routes;
  context_.postal = &routes;
  store::ShipmentRecord& r = records_.records[1].record;
  // With POSTED set and the route printing it, no workbook is opened, no document is listed, and
  // the record is still marked.
  r.POSTED = 1;
  routes.posted = RouteResult::Printed;
  PrintRunResult result = run();
  EXPECT_TRUE(result.ok);
  EXPECT_TRUE(result.documents.empty());
  EXPECT_EQ(factory_.made, 0);
  EXPECT_EQ(records_.marked, std::vector<std::int32_t>{1});

  routes.posted = RouteResult::Failed;
  records_.marked.clear();
  EXPECT_FALSE(run().ok);
  EXPECT_TRUE(records_.marked.empty());

  // Not the postal service's: the template prints it; a failed label service too.
  routes.posted = RouteResult::NotMine;
  routes.label = RouteResult::Failed;
  // A failed label service does not stop the run: the template prints the record anyway.
  store::setText(r.BY5, std::string_view("https://x/?xLabel&id=1"));
  EXPECT_TRUE(run().ok);
  EXPECT_EQ(factory_.made, 1);
}

// Two run directories on the same base, with and without a trailing slash, differ. Each file()
// call names a new file, and leaving scope removes the directory with its files.
TEST(PrintRunDirectory, UniqueFilesRemovedWithTheDirectory) {
  test::TempDir dir;
  std::string first;
  {
    PrintRunDirectory a(dir.path());
    PrintRunDirectory b(dir.path() + "/");
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    EXPECT_NE(a.path(), b.path());
    EXPECT_EQ(a.path().rfind(dir.path() + "/DATA_TEMP/", 0), 0u);
    first = a.file("TAB", "xls");
    EXPECT_NE(first, a.file("TAB", "xls"));
    std::ofstream(first) << "x";
  }
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::is_empty(dir.path() + "/DATA_TEMP"));
}

// id 3 fails. Printed counts the other four, the failure keeps its source, the first document's
// number and the message, and the callback sees every index, the failed one included.
TEST(PrintBatch, FailuresAreListedAndTheRestPrinted) {
  std::vector<PrintSource> sources;
  for (int id = 1; id <= 5; ++id) sources.push_back(PrintSource::local(id));
  std::vector<std::size_t> told;
  const BatchOutcome outcome = runPrintBatch(
      sources,
      [](const PrintSource& s) {
        PrintRunResult r;
        PrintedDocument d;
        d.number = "N" + std::to_string(s.id);
        r.documents.push_back(d);
        r.ok = s.id != 3;
        if (!r.ok) r.error = "打印失败";
        return r;
      },
      std::chrono::milliseconds(1), std::stop_token{}, [&](std::size_t i, const PrintRunResult&) { told.push_back(i); });
  EXPECT_EQ(outcome.printed, 4);
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.failures[0].source.id, 3);
  EXPECT_EQ(outcome.failures[0].number, "N3");
  EXPECT_EQ(outcome.failures[0].message, "打印失败");
  EXPECT_FALSE(outcome.stopped);
  EXPECT_EQ(told, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

// Real runs with no pause and no callback. Record 4 fails with the record source's message, and
// the other four are marked in batch order.
TEST_F(WaybillRun, BatchOfRealRunsWithARecordThatIsGone) {
  useTemplate("");
  for (int id = 2; id <= 5; ++id) addRecord(id, "ORV0000000" + std::to_string(id));
  records_.records.erase(4);
  std::vector<PrintSource> sources;
  for (int id = 1; id <= 5; ++id) sources.push_back(PrintSource::local(id));
  const BatchOutcome outcome = runPrintBatch(
      sources, [&](const PrintSource& s) { return printWaybill(context_, WaybillRequest{s, 1, {}, false}); },
      std::chrono::milliseconds(0), std::stop_token{}, nullptr);
  EXPECT_EQ(outcome.printed, 4);
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.failures[0].source.id, 4);
  EXPECT_EQ(outcome.failures[0].message, "记录不存在");
  EXPECT_EQ(records_.marked, (std::vector<std::int32_t>{1, 2, 3, 5}));
}

// The batch would pause 30 seconds after the first run. A stop requested 50 ms after the first
// callback must end it well within 10 seconds, with one run and stopped set.
TEST(PrintBatch, StopEndsThePauseAndTheBatchAfterTheRunInWork) {
  std::stop_source stop;
  std::vector<PrintSource> sources(4, PrintSource::local(1));
  int runs = 0;
  std::thread stopper;
  const auto started = std::chrono::steady_clock::now();
  const BatchOutcome outcome = runPrintBatch(
      sources,
      [&](const PrintSource&) {
        ++runs;
        PrintRunResult r;
        r.ok = true;
        return r;
      },
      std::chrono::seconds(30), stop.get_token(), [&](std::size_t i, const PrintRunResult&) {
        // Asked from another thread, most likely while the batch waits out its pause (any
        // moment gives the same outcome).
        if (i == 0) stopper = std::thread([&stop] {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          stop.request_stop();
        });
      });
  // The thread is started inside the callback, so it can only be joined after runPrintBatch
  // returns.
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(outcome.printed, 1);
  EXPECT_TRUE(outcome.stopped);
}

}  // namespace
}  // namespace orvane::print
