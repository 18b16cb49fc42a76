// The CSV importer against real tables in a temporary home.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "import/import_fixture.h"

namespace orvane::import::test {
namespace {

using store::getText;

// Every header text differs from the import field name, so a match proves the definition was used.
constexpr const char* kDefinition =
    "<导入格式定义开始>\r\n"
    "运单号=单号\r\n"
    "目的地=目的地\r\n"
    "收件人=收件人\r\n"
    "收件地址=地址\t# the whole address\r\n"
    "收件邮编=邮编\r\n"
    "物品描述=品名\r\n"
    "物品数量=数量\r\n"
    "物品单价=单价\r\n"
    "参考号=参考号\r\n"
    "付款方式=付款\r\n"
    "件数=件数\r\n"
    "<导入格式定义结束>\r\n";
constexpr const char* kHeader = "单号,目的地,收件人,地址,邮编,品名,数量,单价,参考号,付款,件数\r\n";

class CsvImport : public ImportHome {
 protected:
  void SetUp() override {
    ImportHome::SetUp();
    writeFile("csvdef.txt", g(kDefinition));
    format.kind = ImportKind::Csv;
    format.codePage = 936;
    format.extension = u"csv";
    format.definitionFile = u"csvdef.txt";
  }

  // Imports `bytes` (written as the file) with the format above.
  ImportResult run(const std::string& bytes, ImportOptions options = {}, ImportControl control = {}) {
    writeFile("in.csv", bytes);
    ImportServices s = services();
    return importCsv(dir / "in.csv", format, base, options, s, control);
  }
  // Rows in GBK after the header.
  ImportResult runRows(const std::string& rowsUtf8, ImportOptions options = {}, ImportControl control = {}) {
    return run(g(std::string(kHeader) + rowsUtf8), options, control);
  }

  ImportFormat format;
};

TEST_F(CsvImport, WorkedExampleMakesTwoGoodsLinesAndTheTotals) {
  const ImportResult r = runRows("AB1,日本,张三,东京都1-2-3,1000001,\"衬衫,裤子\",\"2,3\",\"1.5,2\",,CC,1\r\n");
  EXPECT_EQ(r.stored, 1);
  EXPECT_EQ(r.refused, 0);
  EXPECT_TRUE(r.messages.empty());
  EXPECT_EQ(r.endMessage, u"");
  EXPECT_EQ(r.clipboard, u"");
  const auto records = stored();
  ASSERT_EQ(records.size(), 1u);
  const store::ShipmentRecord& rec = records[0];
  EXPECT_EQ(+rec.QUANTITY, 5);
  EXPECT_EQ(getText(rec.TRANSNOTE), "2,3");
  EXPECT_EQ(+rec.GPRICE, 180);  // (2 × 1.5 + 3 × 2) ÷ 5 × 100
  EXPECT_EQ(+rec.PAYWAY, 2);
  EXPECT_EQ(getText(rec.DES), g("日本"));
  EXPECT_EQ(+rec.LANGUAGE, 2);
  EXPECT_EQ(getText(rec.RNAME), g("张三"));
  EXPECT_EQ(getText(rec.SNAME), g("李四"));  // from the template
  EXPECT_EQ(getText(rec.EMSKIND), g("特快"));
  // "AB1" is too short to be a waybill number: a new one was drawn for the template's kind.
  EXPECT_EQ(getText(rec.NUM), "NEW10000001");
  EXPECT_EQ(numbers.lastKind, "TK");
  ASSERT_EQ(r.storedIds.size(), 1u);
  EXPECT_EQ(r.storedIds[0], rec.id);
  const auto goods = goodsOf(rec.id);
  ASSERT_EQ(goods.size(), 2u);
  EXPECT_EQ(getText(goods[0].cgoods), g("衬衫"));
  EXPECT_EQ(+goods[0].iquantity, 2);
  EXPECT_DOUBLE_EQ(+goods[0].fprice, 1.5);
  EXPECT_EQ(getText(goods[1].cgoods), g("裤子"));
  EXPECT_EQ(+goods[1].iquantity, 3);
  EXPECT_DOUBLE_EQ(+goods[1].fprice, 2.0);
  // The index knows the number: the form's duplicate check sees it at once.
  platform::EventGuard guard(tables.lock);
  EXPECT_EQ(numIndex.findOther(tables.shipments, "NEW10000001", 0), rec.id);
}

TEST_F(CsvImport, Utf8WithByteOrderMarkKeepsChineseAndReferencesOtherScripts) {
  format.codePage = 54936;
  const std::string text = "\xEF\xBB\xBF" + std::string(kHeader) +
                           "TEST0000001,日本,王小明 ก,东京都,1000001,书,1,3,,,1\r\n";
  const ImportResult r = run(text);
  ASSERT_EQ(r.stored, 1) << u8(r.endMessage);
  const auto rec = stored()[0];
  // A receiver field keeps the Thai letter as a reference; GBK text stays GBK.
  EXPECT_EQ(getText(rec.RNAME), g("王小明 ") + "&#3585;");
  EXPECT_EQ(getText(rec.RADDR), g("东京都"));
  EXPECT_EQ(getText(rec.GOODS), g("书"));
  EXPECT_EQ(getText(rec.NUM), "TEST0000001");
}

TEST_F(CsvImport, MissingColumnsStopBeforeAnyRow) {
  const struct {
    const char* name;
    const char* header;
    const char* message;
  } cases[] = {
      {"no postcode", "单号,目的地,收件人,地址,品名\r\n", "缺少如下必须字段:\r\n邮编"},
      {"no destination, no address",
       "单号,收件人,邮编\r\n",
       "缺少如下必须字段:\r\n目的地\r\n(地址|收件地址1)中至少一个"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ImportResult r = run(g(std::string(c.header) + "TEST0000001,x,y,z,w\r\n"));
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(u8(r.endMessage), c.message);
    EXPECT_EQ(r.stored, 0);
  }
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(numbers.calls, 0);
}

TEST_F(CsvImport, MisalignedLineStopsTheImportBeforeAnythingIsStored) {
  const ImportResult r = runRows(
      "TEST0000001,日本,张三,东京,100,书,1,1,,,1\r\n"
      "AB2,日本,李雷,东京,100,书,1,1,,,1\r\n"
      "TEST0000003,日本,韩梅梅,东京\r\n"
      "TEST0000004,日本,张三,东京,100,书,1,1,,,1\r\n");
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(u8(r.endMessage), "第 4 行数据，列错乱(5 < 12)!终止!");
  EXPECT_EQ(r.stored, 0);
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(goodsCount(), 0);
  EXPECT_EQ(numbers.calls, 0);  // no number was drawn for line 3 either
}

TEST_F(CsvImport, DuplicateWaybillNumbersGetACounterEarlierRowsIncluded) {
  storeExisting("ABC1234567");
  const std::string thirty(30, '9');
  storeExisting(thirty);
  const ImportResult r = runRows(
      "ABC1234567,日本,甲,东京,100,书,1,1,,,1\r\n"
      "ABC1234567,日本,乙,东京,100,书,1,1,,,1\r\n"
      "abc7654321,日本,丙,东京,100,书,1,1,,,1\r\n"
      "abc7654321,日本,丁,东京,100,书,1,1,,,1\r\n" +
      thirty + ",日本,戊,东京,100,书,1,1,,,1\r\n");
  EXPECT_EQ(r.stored, 5);
  const auto records = stored();
  ASSERT_EQ(records.size(), 7u);
  const char* expected[] = {"ABC12345670", "ABC12345671", "ABC7654321", "ABC76543210"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(getText(records[2 + i].NUM), expected[i]) << i;
  // A counter on a 30-byte number replaces its last byte: the whole stays within the field.
  EXPECT_EQ(getText(records[6].NUM), std::string(29, '9') + "0");
  EXPECT_EQ(numbers.calls, 0);
}

TEST_F(CsvImport, RepeatedReferenceRefusedOnlyWithTheOption) {
  storeExisting("STORED00001", "REF0000009");
  const std::string rows =
      "TEST0000001,日本,甲,东京,100,书,1,1,REF0000001,,1\r\n"
      "TEST0000002,日本,乙,东京,100,书,1,1,REF0000001,,1\r\n"
      "TEST0000003,日本,丙,东京,100,书,1,1,REF0000009,,1\r\n"
      "TEST0000004,日本,丁,东京,100,书,1,1,REF0000004,,1\r\n";
  ImportOptions unique;
  unique.uniqueReference = true;
  const ImportResult r = runRows(rows, unique);
  EXPECT_EQ(r.stored, 2);
  EXPECT_EQ(r.refused, 2);
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_EQ(u8(r.messages[0]), "第    2 行，参考号重复");
  EXPECT_EQ(u8(r.messages[1]), "第    3 行，参考号重复");
  EXPECT_EQ(u8(r.endMessage), "共 2 行数据错误!\r\n相关信息存放在系统剪贴板。");
  EXPECT_EQ(u8(r.clipboard), "\r\n第    2 行，参考号重复\r\n第    3 行，参考号重复");

  const ImportResult off = runRows(
      "TEST0000005,日本,甲,东京,100,书,1,1,REF0000001,,1\r\n"
      "TEST0000006,日本,乙,东京,100,书,1,1,REF0000001,,1\r\n");
  EXPECT_EQ(off.stored, 2);
  EXPECT_EQ(off.refused, 0);
}

TEST_F(CsvImport, InvalidValuesWarnAndKeepTheTemplateValue) {
  const ImportResult r = runRows(
      "TEST0000001,日本,张三,东京,1234567890123456,书,1,1,,,0\r\n"
      "TEST0000002,日本,李雷,东京,100,书,1,1,,,50000\r\n");
  ASSERT_EQ(r.stored, 1);
  // Pieces beyond what a consignment can have refuse the row instead of being stored.
  EXPECT_EQ(r.refused, 1);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(u8(r.messages[0]), "第 3 行数据错误,[件数]数值超出范围。");
  const auto rec = stored()[0];
  EXPECT_EQ(getText(rec.RPOST), "");  // 16 bytes: longer than 15
  EXPECT_EQ(+rec.ITEM, 1);           // 0 pieces: not above zero
  ASSERT_EQ(r.warnings.size(), 2u);
  EXPECT_EQ(u8(r.warnings[0]).rfind("第 2 行[件数]", 0), 0u) << u8(r.warnings[0]);
  EXPECT_EQ(u8(r.warnings[1]).rfind("第 2 行[邮编]", 0), 0u) << u8(r.warnings[1]);
}

TEST_F(CsvImport, DryRunStoresNothingAndDrawsNoNumber) {
  ImportControl control;
  control.dryRun = true;
  const ImportResult r = runRows(
      "AB1,日本,张三,东京,100,\"衬衫,裤子\",\"2,3\",\"1.5,2\",,,1\r\n"
      "TEST0000002,日本,李雷,东京,100,书,1,1,,,1\r\n",
      {}, control);
  EXPECT_EQ(r.stored, 2);
  EXPECT_TRUE(r.storedIds.empty());
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(goodsCount(), 0);
  EXPECT_EQ(numbers.calls, 0);
}

TEST_F(CsvImport, BatchesAreReportedAndCancelStopsBetweenThem) {
  std::string rows;
  for (int i = 0; i < 2 * kImportBatch + 200; ++i) rows += "AB,日本,张三,东京,100,书,1,1,,,1\r\n";
  std::atomic<bool> cancel{false};
  std::vector<std::size_t> batches;
  ImportControl control;
  control.cancel = &cancel;
  control.batchStored = [&](const std::vector<std::int32_t>& ids) {
    batches.push_back(ids.size());
    // The lock is free again: the window can read the new rows.
    EXPECT_TRUE(tables.lock.waitFor(std::chrono::seconds(5)));
    tables.lock.set();
    if (batches.size() == 2) cancel = true;
  };
  const ImportResult r = runRows(rows, {}, control);
  EXPECT_TRUE(r.cancelled);
  const std::size_t batch = static_cast<std::size_t>(kImportBatch);
  EXPECT_EQ(batches, (std::vector<std::size_t>{batch, batch}));
  EXPECT_EQ(r.stored, 2 * kImportBatch);
  EXPECT_EQ(stored().size(), 2 * batch);
  // Numbers are drawn per batch: the cancelled rest drew none.
  EXPECT_EQ(numbers.calls, 2 * kImportBatch);
}

TEST_F(CsvImport, NumbersFromTheSeriesFillTheRecordAndBoundedRetriesRefuse) {
  numbers.segment = 3;
  numbers.transfer = 3;
  numbers.fill.creserve = "CR";
  numbers.fill.by = {"B1", "", "B3", "B4", "B5"};
  ImportResult r = runRows("AB1,日本,张三,东京,100,书,1,1,,,1\r\n");
  ASSERT_EQ(r.stored, 1);
  auto rec = stored()[0];
  EXPECT_EQ(getText(rec.NO), getText(rec.NUM));
  EXPECT_EQ(getText(rec.CRESERVE), "CR");
  EXPECT_EQ(getText(rec.BY1), "B1");
  EXPECT_EQ(getText(rec.BY3), "B3");
  EXPECT_EQ(getText(rec.BY5), "");  // the fill block fills CRESERVE and BY1-BY4 only

  // A source that keeps answering a number already taken gives up, and so does none at all.
  numbers.fixed = getText(rec.NUM);
  const int before = numbers.calls;
  r = runRows("AB2,日本,李雷,东京,100,书,1,1,,,1\r\n");
  EXPECT_EQ(r.stored, 0);
  EXPECT_EQ(numbers.calls - before, 20);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(u8(r.messages[0]), "第 2 行数据错误,无法取得新运单号");
  numbers.fail = true;
  r = runRows("AB3,日本,李雷,东京,100,书,1,1,,,1\r\n");
  EXPECT_EQ(r.stored, 0);
  EXPECT_EQ(r.refused, 1);
  EXPECT_EQ(stored().size(), 1u);
}

TEST_F(CsvImport, NumberSavedMeanwhileIsCheckedAgainUnderTheLock) {
  // The return-address check runs between the passes' checks and the store: a clerk saving a
  // consignment with the same number at that moment must not make a duplicate.
  bool saved = false;
  ImportServices s = services();
  s.returnAddressCheck = [&](store::ShipmentRecord&) {
    if (saved) return;
    saved = true;
    storeExisting("RACE000001");
  };
  writeFile("in.csv", g(std::string(kHeader) + "RACE000001,日本,张三,东京,100,书,1,1,,,1\r\n"));
  const ImportResult r = importCsv(dir / "in.csv", format, base, {}, s, {});
  ASSERT_EQ(r.stored, 1);
  const auto records = stored();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(getText(records[0].NUM), "RACE000001");
  EXPECT_EQ(getText(records[1].NUM), "RACE0000010");
}

TEST_F(CsvImport, BadFilesGiveAMessageAndStoreNothingHalf) {
  std::string manyFields = kHeader;
  for (int i = 0; i < 257; ++i) manyFields += "x,";
  manyFields += "\r\n";
  const struct {
    const char* name;
    std::string bytes;
    const char* endMessage;  // "" when the file is read and its rows refused
  } cases[] = {
      {"empty file", "", "CSV 文件解析错误，导入失败。"},
      {"header only", g(kHeader), ""},
      {"html named .csv", "<html><body><table><tr><td>a</td></tr></table></body></html>\r\n",
       "CSV 文件解析错误，导入失败。"},
      {"binary workbook named .csv", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0\0\0", 12) + std::string(500, '\0'),
       "CSV 文件解析错误，导入失败。"},
      {"257 fields", g(manyFields), "共 1 行数据错误!\r\n相关信息存放在系统剪贴板。"},
      {"invalid UTF-8", "\xEF\xBB\xBF" + std::string(kHeader) + "TEST0000001,\xFF\xFE,\xC3,\x80,100,a,1,1,,,1\r\n", ""},
      {"unclosed quote", g(kHeader) + "TEST0000001,\"日本,a,b,100,a,1,1,,,1\r\n", "共 1 行数据错误!\r\n相关信息存放在系统剪贴板。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ImportResult r = run(c.bytes);
    EXPECT_EQ(u8(r.endMessage), c.endMessage);
    for (const auto& rec : stored()) EXPECT_EQ(goodsOf(rec.id).size(), 0u);
  }
  EXPECT_EQ(u8(run(g(manyFields)).messages.at(0)), "第 2 行数据错误,字段超过 256 个");
  // The invalid bytes became replacement characters, stored as '?' in a text field.
  const auto records = stored();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(getText(records[0].NUM), "TEST0000001");
}

TEST_F(CsvImport, MissingDefinitionOrFile) {
  format.definitionFile = u"nothere.txt";
  ImportResult r = runRows("");
  EXPECT_EQ(u8(r.endMessage), "初始化CSV导入配置失败！\r\nnothere.txt");
  format.definitionFile = u"csvdef.txt";
  ImportServices s = services();
  r = importCsv(dir / "missing.csv", format, base, {}, s, {});
  EXPECT_EQ(u8(r.endMessage), "文件打开错误。");
  EXPECT_TRUE(r.stopped);
}

}  // namespace
}  // namespace orvane::import::test
