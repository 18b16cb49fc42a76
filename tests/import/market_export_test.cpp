// The marketplace's order export workbook: order blocks into consignments, products into goods
// lines, and the refusals of orders with gaps, missing cells or long texts, on small packages
// written part by part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/import_fixture.h"
#include "import/marketplace_import.h"
#include "xlsx_package.h"

namespace orvane::import::test {
namespace {

using store::getText;

// Escapes & and < so cell text can sit inside inline-string XML; > and quotes need no escaping in
// element text.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else out += c;
  }
  return out;
}

// Rows of inline strings, numbered from 1 as they are added.
class Sheet {
 public:
  // Writes the row with the next number. Empty cells are left out, so a gap stays a gap, and the
  // column letter is 'A' plus the vector index.
  void add(const std::vector<std::string>& cells) {
    ++rows_;
    xml_ += "<row r=\"" + std::to_string(rows_) + "\">";
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (cells[i].empty()) continue;
      xml_ += "<c r=\"" + std::string(1, static_cast<char>('A' + i)) + std::to_string(rows_) +
              "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + escaped(cells[i]) + "</t></is></c>";
    }
    xml_ += "</row>";
  }
  // Each blank row is still written as an empty row element, so the row numbers keep advancing.
  void blank(int n) {
    for (int i = 0; i < n; ++i) add({});
  }
  int rows() const { return rows_; }
  const std::string& xml() const { return xml_; }

 private:
  std::string xml_;
  int rows_ = 0;
};

// Texts of one order block, placed into cells by addOrder.
struct Order {
  std::string number, amount, name, phone, spare, address, post, city, province, country, service;
  struct Product {
    std::string goods, properties, quantity, price;
  };
  std::vector<Product> products;  // the first, then further product rows
  int rowsKept = 99;              // a block cut short keeps only its first rows
};

// An order block as the back office writes it; returns its header row.
int addOrder(Sheet& sheet, const Order& o) {
  // The block starts on the next row, which holds the order-number label in column A.
  const int header = sheet.rows() + 1;
  // Eight fixed rows. Row 1 has the label, the number in B and the amount in E. Row 2 has the name
  // in B and the phone in E, and row 3 a spare note in E. Row 4 has the address in B and the post
  // code in E. Rows 5 to 7 hold city, province and country in E. Row 8 has the shipping service in
  // B.
  std::vector<std::vector<std::string>> rows = {
      {"订单编号", o.number, "", "", o.amount},
      {"", o.name, "", "", o.phone},
      {"", "", "", "", o.spare},
      {"", o.address, "", "", o.post},
      {"", "", "", "", o.city},
      {"", "", "", "", o.province},
      {"", "", "", "", o.country},
      {"", o.service},
  };
  for (std::size_t i = 0; i < o.products.size(); ++i) {
    const Order::Product& p = o.products[i];
    // Product rows follow the service row. The first leaves column B empty and later ones label it
    // 产品2, 产品3 and so on, with goods, properties, quantity and price in C to F.
    rows.push_back({"", i == 0 ? "" : "产品" + std::to_string(i + 1), p.goods, p.properties, p.quantity, p.price});
  }
  // rowsKept cuts the block: 4 keeps the rows through address and post code, and drops city,
  // province, country, service and products.
  for (std::size_t i = 0; i < rows.size() && static_cast<int>(i) < o.rowsKept; ++i) sheet.add(rows[i]);
  return header;
}

Order plainOrder(const std::string& number, const std::string& amount, const std::string& country) {
  Order o{number, amount, "John Smith", "+1 415 5550100", "note", "1 Market St", "94105", "San Francisco",
          "California", country, "AliExpress Standard Shipping", {}};
  // The properties text holds an attribute after 产品属性 and a merchant code after 商家编码; the import
  // splits them into GCODEC and GCODEB (Color:Red and SKU-1).
  o.products = {{"Silk scarf", "产品属性: Color:Red 商家编码: SKU-1", "2", "US $5.50"}};
  return o;
}

// Writes the sheet into a one-sheet workbook in the fixture directory, then runs the general
// import with the marketplace kind. writePackage returns empty text on success.
class MarketExport : public ImportHome {
 protected:
  ImportResult run(const Sheet& sheet, const ImportOptions& options = {}) {
    const std::string path = dir / "export.xlsx";
    EXPECT_EQ(orvane::test::writePackage(path, orvane::test::workbookParts(sheet.xml())), "");
    ImportFormat format;
    format.kind = ImportKind::Marketplace;
    format.displayName = std::u16string(kMarketplaceFormatName);
    ImportServices s = services();
    return runImport(path, format, base, options, s, {});
  }
};

TEST_F(MarketExport, OrdersWithProductsAmountsGapsAndRefusals) {
  Sheet sheet;
  // Title row, so the first order's label sits in A2.
  sheet.add({"订单列表"});
  Order three = plainOrder("8000000001", "$12.50", "United States");
  // Full-width colons here, ASCII ones in the first product; both are read, giving Color:Blue and
  // SKU-2.
  three.products.push_back({"Silk tie", "产品属性：Color:Blue 商家编码：SKU-2", "1", "8"});
  three.products.push_back({"Gift box", "", "3", "$0.99"});
  addOrder(sheet, three);
  sheet.blank(12);  // more than ten empty rows before the next order
  // A ￥ amount gives currency CNY and 80 × 100 = 8000 hundredths.
  Order yuan = plainOrder("8000000002", "￥80", "Japan");
  yuan.service = "经济";
  addOrder(sheet, yuan);
  addOrder(sheet, plainOrder("8000000003", "25.00", "Japan"));  // no currency sign: every digit counts
  Order longAddress = plainOrder("8000000004", "$1", "Japan");
  // 255 bytes is one over the limit. The message names the header row + 3, which is the address
  // row.
  longAddress.address = std::string(255, 'a');
  const int longHeader = addOrder(sheet, longAddress);
  Order cut = plainOrder("8000000005", "$1", "Japan");
  cut.rowsKept = 4;  // no country, no products: the next block follows at once
  addOrder(sheet, cut);
  addOrder(sheet, plainOrder("8000000006", "$2", "Japan"));

  // Of six orders, the long address and the cut block are refused and the other four are stored.
  const ImportResult r = run(sheet);
  EXPECT_FALSE(r.stopped);
  EXPECT_EQ(r.stored, 4);
  EXPECT_EQ(r.refused, 2);
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_EQ(u8(r.messages[0]), "第   " + std::to_string(longHeader + 3) + " 行,[收件地址]超过 254 字符。");
  // The cut block has no country row, so it is refused as consignment 5 for an empty destination.
  EXPECT_EQ(u8(r.messages[1]), "第    5 票，*目的地空*");
  EXPECT_NE(u8(r.endMessage).find("因为数据不合法，2 票未导入。"), std::string::npos);
  // The clipboard text ends every message with CRLF.
  EXPECT_EQ(u8(r.clipboard), u8(r.messages[0]) + "\r\n" + u8(r.messages[1]) + "\r\n");

  const auto records = stored();
  ASSERT_EQ(records.size(), 4u);
  const store::ShipmentRecord& a = records[0];
  EXPECT_EQ(getText(a.RNO), "8000000001");
  // The export has no waybill number, so NUM gets a generated one beginning NEW and the order
  // number goes to RNO.
  EXPECT_EQ(getText(a.NUM).substr(0, 3), "NEW");
  EXPECT_EQ(getText(a.MONEY), "USD");
  // $12.50 gives USD and 1250 hundredths.
  EXPECT_EQ(a.DVALUE, 1250);
  EXPECT_EQ(getText(a.RNAME), "John Smith");
  EXPECT_EQ(getText(a.RPHONE), "+1 415 5550100");
  EXPECT_EQ(getText(a.BY1), "note");
  EXPECT_EQ(getText(a.RADDR), "1 Market St");
  EXPECT_EQ(getText(a.RPOST), "94105");
  EXPECT_EQ(getText(a.RCITY), "San Francisco");
  EXPECT_EQ(getText(a.RPROVINCE), "California");
  EXPECT_EQ(getText(a.RCOUNTRY), "United States");
  EXPECT_EQ(getText(a.BY2), "United States");
  EXPECT_EQ(getText(a.DES), g("美国"));
  EXPECT_EQ(getText(a.EMSKIND), g("特快"));  // an unknown service takes the template's kind
  EXPECT_EQ(+a.ITEMTYPE, 1);
  // ITEM stays 1 with three products. The first product fills GOODS, QUANTITY and GPRICE (5.50 →
  // 550), MARK flags several products and BY5 takes the second product's name.
  EXPECT_EQ(a.ITEM, 1);
  EXPECT_EQ(getText(a.GOODS), "Silk scarf");
  EXPECT_EQ(getText(a.GCODEC), "Color:Red");
  EXPECT_EQ(getText(a.GCODEB), "SKU-1");
  EXPECT_EQ(a.QUANTITY, 2);
  EXPECT_EQ(a.GPRICE, 550);
  EXPECT_EQ(getText(a.MARK), g("多物品"));
  EXPECT_EQ(getText(a.BY5), "Silk tie");
  const auto lines = goodsOf(a.id);
  ASSERT_EQ(lines.size(), 3u);
  const struct {
    const char* name;
    const char* codeB;
    const char* codeC;
    int quantity;
    double price;
  } expected[] = {{"Silk scarf", "SKU-1", "Color:Red", 2, 5.5},
                  {"Silk tie", "SKU-2", "Color:Blue", 1, 8},
                  {"Gift box", "", "", 3, 0.99}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(getText(lines[i].cgoods), expected[i].name);
    EXPECT_EQ(getText(lines[i].cgcodeb), expected[i].codeB);
    EXPECT_EQ(getText(lines[i].cgcodec), expected[i].codeC);
    EXPECT_EQ(lines[i].iquantity, expected[i].quantity);
    EXPECT_DOUBLE_EQ(lines[i].fprice, expected[i].price);
  }

  // Second stored order: ￥80 gives CNY 8000, the known service 经济 fills EMSKIND, and Japan
  // resolves to 日本. A single product leaves MARK empty and adds no goods lines.
  EXPECT_EQ(getText(records[1].MONEY), "CNY");
  EXPECT_EQ(records[1].DVALUE, 8000);
  EXPECT_EQ(getText(records[1].EMSKIND), g("经济"));
  EXPECT_EQ(getText(records[1].DES), g("日本"));
  EXPECT_TRUE(getText(records[1].MARK).empty());
  EXPECT_TRUE(goodsOf(records[1].id).empty());
  // 25.00 with no sign is read as CNY with every digit: 2500 hundredths.
  EXPECT_EQ(getText(records[2].MONEY), "CNY");
  EXPECT_EQ(records[2].DVALUE, 2500);
  // The order right after a block cut short is read from its own rows.
  EXPECT_EQ(getText(records[3].RNO), "8000000006");
  EXPECT_EQ(getText(records[3].RNAME), "John Smith");
  // $2 gives 200 hundredths.
  EXPECT_EQ(records[3].DVALUE, 200);
}

TEST_F(MarketExport, RepeatedOrderNumbersAreSkipped) {
  // A stored consignment already carries the first order's number.
  storeExisting("STORED0001", "8000000001");
  Sheet sheet;
  sheet.add({"订单列表"});
  addOrder(sheet, plainOrder("8000000001", "$1", "Japan"));
  addOrder(sheet, plainOrder("8000000002", "$1", "Japan"));
  addOrder(sheet, plainOrder("8000000002", "$1", "Japan"));
  ImportOptions options;
  // With uniqueReference set, a number already stored or seen earlier in the file is skipped, with
  // a message naming its consignment.
  options.uniqueReference = true;
  const ImportResult r = run(sheet, options);
  EXPECT_EQ(r.stored, 1);
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_EQ(u8(r.messages[0]), "第    1 票，参考号重复");
  EXPECT_EQ(u8(r.messages[1]), "第    3 票，参考号重复");
  // The consignment stored beforehand plus the one new order.
  EXPECT_EQ(stored().size(), 2u);
}

TEST_F(MarketExport, AWorkbookThatIsNoExportStopsBeforeStoring) {
  Sheet other;
  other.add({"目的地", "收件人"});
  other.add({"日本", "Tom"});
  const ImportResult r = run(other);
  EXPECT_TRUE(r.stopped);
  // The end message names cell A2 and the label expected there; nothing is stored.
  EXPECT_EQ(u8(r.endMessage), "没有在文件读取到#速卖通#格式数据\r\n单元格A2开始“订单编号”");
  EXPECT_TRUE(stored().empty());

  // The header cell is trimmed; an order without a number is refused, the next one kept.
  Sheet sheet;
  sheet.add({"订单列表"});
  Order noNumber = plainOrder("", "$1", "Japan");
  addOrder(sheet, noNumber);
  addOrder(sheet, plainOrder("8000000008", "$1", "Japan"));
  // Column A of the first header row with blanks around it.
  std::string xml = sheet.xml();
  const std::string head = "<t xml:space=\"preserve\">订单编号</t>";
  // Pads the first label with spaces to show the label match trims the cell.
  xml.replace(xml.find(head), head.size(), "<t xml:space=\"preserve\">  订单编号  </t>");
  const std::string path = dir / "spaced.xlsx";
  ASSERT_EQ(orvane::test::writePackage(path, orvane::test::workbookParts(xml)), "");
  ImportServices s = services();
  // Calls importMarketplaceExport directly instead of going through runImport, with default
  // options.
  const ImportResult spacedResult = importMarketplaceExport(path, base, {}, s, {});
  EXPECT_FALSE(spacedResult.stopped);
  EXPECT_EQ(spacedResult.stored, 1);
  ASSERT_EQ(spacedResult.messages.size(), 1u);
  // The first order has an empty number and is refused as consignment 1; the second is stored.
  EXPECT_EQ(u8(spacedResult.messages[0]), "第    1 票，*订单编号空*");
}

}  // namespace
}  // namespace orvane::import::test
