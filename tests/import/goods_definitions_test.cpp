// Goods definitions: which rows of the workbook become definitions, and how the tidy completes
// stored consignments and goods lines (weights from the definitions' unit weights).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/goods_definitions.h"
#include "import/import_fixture.h"
#include "xlsx_package.h"

namespace orvane::import::test {
namespace {

using store::getText;

// Builds one <row> of inline-string cells. An empty text makes no cell, but later cells keep the
// column letter of their position, so index 0 is column A and index 8 is column I.
std::string sheetRow(int number, const std::vector<std::string>& texts) {
  std::string xml = "<row r=\"" + std::to_string(number) + "\">";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i].empty()) continue;
    xml += "<c r=\"" + std::string(1, static_cast<char>('A' + i)) + std::to_string(number) +
           "\" t=\"inlineStr\"><is><t>" + texts[i] + "</t></is></c>";
  }
  return xml + "</row>";
}

class GoodsDefinitionsTest : public ImportHome {
 protected:
  // Written under the name the home uses; the readers go by the content, not the name.
  std::string definitions(const std::vector<std::vector<std::string>>& rows) {
    std::string xml;
    for (std::size_t i = 0; i < rows.size(); ++i) xml += sheetRow(static_cast<int>(i) + 1, rows[i]);
    const std::string path = dir / kGoodsDefinitionsFile;
    EXPECT_EQ(orvane::test::writePackage(path, orvane::test::workbookParts(xml)), "");
    return path;
  }

  // Copies the base template, then sets NUM, GCODEB, GOODS, QUANTITY, WEIGHT and GPRICE 100. Each
  // (code, count) pair adds a goods line "old line" priced 1. The id is read back from the batch
  // record after storeConsignments, and record() and goodsOf look it up by that id.
  std::int32_t addConsignment(const char* num, const char* codeB, int quantity, double weight,
                              const std::vector<std::pair<const char*, int>>& lines = {}) {
    std::vector<store::Consignment> batch(1);
    store::ShipmentRecord& r = batch[0].record;
    r = base.record;
    store::setText(r.NUM, std::string_view(num));
    store::setText(r.GCODEB, std::string_view(codeB));
    store::setText(r.GOODS, std::string_view("old goods"));
    r.QUANTITY = quantity;
    r.WEIGHT = weight;
    r.GPRICE = 100;
    for (const auto& [code, count] : lines) {
      store::GoodsLine line{};
      store::setText(line.cgoods, std::string_view("old line"));
      store::setText(line.cgcodeb, std::string_view(code));
      line.iquantity = count;
      line.fprice = 1;
      batch[0].goods.push_back(line);
    }
    platform::EventGuard guard(tables.lock);
    EXPECT_TRUE(store::storeConsignments(tables, batch).ok());
    return r.id;
  }
  // A copy of the stored record taken under the lock, so later changes to the table don't affect
  // it.
  store::ShipmentRecord record(std::int32_t id) {
    platform::EventGuard guard(tables.lock);
    return *tables.shipments.byId(id);
  }
};

TEST_F(GoodsDefinitionsTest, RowsWithoutKeyOrDescriptionOrWithARepeatedKeyAreSkipped) {
  // Of the rows after the header, only K1 and K2 become definitions. The row without a key, the
  // repeated K1, K3 without a description and the 63-character key make up the 4 skipped, while
  // the row with no cells adds to neither count.
  const GoodsDefinitionsLoad load = loadGoodsDefinitions(definitions({
      {"物品乙码", "描述", "别名", "甲码", "丙码", "单价", "重量", "税率", "备用"},
      {"K1", "Silk scarf", "Scarf", "A1", "C1", "12.5", "0.25", "0.1", "spare"},
      {"", "No key"},
      {"K1", "Repeated key"},
      {"K3"},
      {std::string(63, 'L'), "Key longer than any stored code"},
      {},
      {"K2", "Tie", "", "", "", "0.001", "0.0005"},
  }));
  EXPECT_EQ(load.error, "");
  EXPECT_EQ(load.definitions.size(), 2u);
  EXPECT_EQ(load.skipped, 4);
  const GoodsDefinition* k1 = load.definitions.find("K1");
  ASSERT_NE(k1, nullptr);
  EXPECT_EQ(k1->description, "Silk scarf");  // the first of a repeated key stays
  EXPECT_EQ(k1->alias, "Scarf");
  EXPECT_DOUBLE_EQ(k1->unitPrice, 12.5);
  EXPECT_DOUBLE_EQ(k1->weight, 0.25);
  EXPECT_EQ(k1->spare, "spare");
  EXPECT_EQ(load.definitions.find("k1"), nullptr) << "keys compare exactly";

  // A workbook whose first cell is empty defines nothing, and the tidy then changes nothing.
  const GoodsDefinitionsLoad none = loadGoodsDefinitions(definitions({{"", "物品乙码"}, {"K1", "Silk scarf"}}));
  EXPECT_EQ(none.error, "");
  EXPECT_TRUE(none.definitions.empty());
  const std::int32_t id = addConsignment("N0000001", "K1", 1, 0);
  // With no definitions the tidy counts no consignment and leaves GOODS as stored.
  const GoodsTidyResult result = tidyGoods(tables, none.definitions);
  EXPECT_EQ(result.consignments, 0);
  EXPECT_EQ(getText(record(id).GOODS), "old goods");

  // An unreadable path yields a non-empty error instead of an empty load.
  EXPECT_NE(loadGoodsDefinitions((dir / "missing.xls")).error, "");
}

TEST_F(GoodsDefinitionsTest, TidyCompletesConsignmentsAndGoodsLines) {
  const GoodsDefinitionsLoad load = loadGoodsDefinitions(definitions({
      {"物品乙码"},
      {"K1", "Silk scarf", "Scarf", "A1", "C1", "12.5", "0.25", "0.1", "spare"},
      {"K2", "Tie", "", "", "", "0.001", "0.1"},  // a price below 0.01 is not used
      {"K3", "Paper", "", "", "", "", "0.0005"},   // a weight below 0.001 is not used
  }));
  ASSERT_EQ(load.definitions.size(), 3u);
  // Five cases: known code, goods lines, already weighed, unknown code, and a code whose weight is
  // too small to use.
  const std::int32_t single = addConsignment("N0000001", "K1", 3, 0);
  const std::int32_t lines = addConsignment("N0000002", "K1", 1, 0, {{"K1", 2}, {"K2", 1}, {"K3", 4}, {"X", 5}});
  const std::int32_t weighed = addConsignment("N0000003", "K2", 2, 1.5);
  const std::int32_t unknown = addConsignment("N0000004", "X", 2, 0, {{"X", 1}});
  const std::int32_t light = addConsignment("N0000005", "K3", 1, 0);

  const GoodsTidyResult result = tidyGoods(tables, load.definitions);
  // Only "unknown" is left out of the 4 consignments. The 3 goods lines are those coded K1, K2 and
  // K3, while the "X" line does not count.
  EXPECT_EQ(result.consignments, 4);
  EXPECT_EQ(result.goodsLines, 3);
  EXPECT_TRUE(result.written);
  EXPECT_EQ(u8(goodsTidyMessage(result)), "共整理 4 条外物品，3 条内件物品。");

  const store::ShipmentRecord a = record(single);
  EXPECT_EQ(getText(a.GOODS), "Silk scarf");
  EXPECT_EQ(getText(a.GOODSA), "Scarf");
  EXPECT_EQ(getText(a.GCODEA), "A1");
  EXPECT_EQ(getText(a.GCODEC), "C1");
  EXPECT_EQ(getText(a.BY5), "spare");
  // 12.5 × 100: GPRICE keeps the unit price in hundredths.
  EXPECT_EQ(a.GPRICE, 1250);
  EXPECT_DOUBLE_EQ(a.GCRATE, 0.1);
  EXPECT_DOUBLE_EQ(a.WEIGHT, 0.75);  // 3 × 0.25
  // With goods lines: the defined lines with a weight count, 2 × 0.25 + 1 × 0.1.
  EXPECT_DOUBLE_EQ(record(lines).WEIGHT, 0.6);
  const store::ShipmentRecord c = record(weighed);
  // The K2 price of 0.001 is not used either, so GPRICE stays at the template's 100.
  EXPECT_DOUBLE_EQ(c.WEIGHT, 1.5) << "a weighed consignment keeps its weight";
  EXPECT_EQ(getText(c.GOODS), "Tie");
  EXPECT_EQ(c.GPRICE, 100);
  EXPECT_EQ(getText(record(unknown).GOODS), "old goods");
  // K3's weight of 0.0005 is not used, so the unweighed consignment stays at 0.
  EXPECT_DOUBLE_EQ(record(light).WEIGHT, 0);

  const auto goods = goodsOf(lines);
  ASSERT_EQ(goods.size(), 4u);
  EXPECT_EQ(getText(goods[0].cgoods), "Silk scarf");
  EXPECT_EQ(getText(goods[0].cgoodsa), "Scarf");
  EXPECT_DOUBLE_EQ(goods[0].fprice, 12.5);
  EXPECT_EQ(getText(goods[1].cgoods), "Tie");
  // Tie's line keeps its stored price of 1, because 0.001 is below 0.01.
  EXPECT_DOUBLE_EQ(goods[1].fprice, 1);
  EXPECT_EQ(getText(goods[2].cgoods), "Paper");
  // The line coded "X" has no definition and keeps its text.
  EXPECT_EQ(getText(goods[3].cgoods), "old line");
}

}  // namespace
}  // namespace orvane::import::test
