// The marketplace's order export workbook: one consignment per order block, with goods lines
// when the order holds several products. Pass 1 reads every block into a pending consignment
// (or a refused order with its message); pass 2 is the file imports' (numbers, return-address
// check, batch store).
#include <algorithm>
#include <memory>

#include "import/import_pass.h"
#include "import/import_text.h"
#include "import/import_values.h"
#include "import/marketplace_import.h"
#include "print/spreadsheet.h"
#include "store/records.h"
#include "util/encoding.h"
#include "util/gbk_bytes.h"
#include "util/money.h"
#include "util/utf.h"

namespace orvane::import {
namespace {

using detail::decimal;
using detail::PendingRow;
using detail::RowMessages;
using detail::signPadded;
using detail::Style;
using Id = ImportFieldId;

// Enough characters to see that a cell is longer than any limit of an order (1022 bytes).
constexpr std::size_t kMaxCellChars = 2048;
// A further product row holds at least this many bytes in column B.
constexpr std::size_t kProductMarkBytes = 2;
// Bytes kept of a goods description, in GOODS and for each further product.
constexpr std::size_t kGoodsKept = 254;
// The longest first-product description accepted before the order is refused; only kGoodsKept
// bytes of it are stored.
constexpr std::size_t kGoodsMax = 1022;

// Control characters, the space and the ideographic space U+3000 count as blank.
bool isBlank(char16_t c) { return c <= 0x20 || c == 0x3000; }

std::u16string trimmed(std::u16string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && isBlank(text[b])) ++b;
  while (e > b && isBlank(text[e - 1])) --e;
  return std::u16string(text.substr(b, e - b));
}

// Only ASCII bytes up to 0x20 are trimmed. Both bytes of a GBK double-byte character are above
// that, so a character is never split.
std::string trimmedGbk(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
  return std::string(text.substr(b, e - b));
}

// The order amount: the number after whatever precedes its first digit (a currency sign, "US
// $", nothing), with thousands separators inside it dropped. Dollars when a '$' comes before
// the number, else yuan.
struct Amount {
  std::int32_t hundredths = 0;
  bool dollars = false;
};

// Walks to the first ASCII digit, stepping over each double-byte character whole. A '$' before
// that point makes the amount dollars. Commas are dropped, and the number ends at the first
// character that is neither a digit nor a point. "US $1,234.50" gives dollars with the number text
// "1234.50". With no digit, the number text is empty.
Amount readAmount(std::string_view gbk) {
  Amount a;
  std::size_t first = 0;
  while (first < gbk.size() && !(gbk[first] >= '0' && gbk[first] <= '9')) {
    if (util::isGbkLead(static_cast<unsigned char>(gbk[first])) && first + 1 < gbk.size()) ++first;
    ++first;
  }
  a.dollars = gbk.substr(0, first).find('$') != std::string_view::npos;
  // A point right before the first digit belongs to the number (".5").
  if (first > 0 && gbk[first - 1] == '.') --first;
  std::string number;
  for (std::size_t i = first; i < gbk.size(); ++i) {
    const char c = gbk[i];
    if (c == ',') continue;
    if (!((c >= '0' && c <= '9') || c == '.')) break;
    number += c;
  }
  a.hundredths = importHundredths(number);
  return a;
}

// The two codes in a product's property cell: the text after "产品属性:" up to "商家编码:"
// (third code) and the text after "商家编码:" (second code). Either colon, ASCII or wide.
struct ProductCodes {
  std::string properties;  // GCODEC
  std::string merchant;    // GCODEB
};

// Returns where the label starts, or npos and leaves `after` untouched. Otherwise `after` points
// past the label and one optional colon, ASCII or wide: in "商家编码：A1" it points at "A1".
std::size_t findLabel(std::string_view text, std::string_view label, std::size_t& after) {
  const std::size_t at = util::gbkFind(text, label, false);
  if (at == std::string_view::npos) return at;
  after = at + label.size();
  static const std::string wideColon = util::utf16ToGbk(u"：");
  if (text.substr(after, 1) == ":") {
    after += 1;
  } else if (text.substr(after, wideColon.size()) == wideColon) {
    after += wideColon.size();
  }
  return at;
}

ProductCodes readCodes(std::string_view gbk) {
  static const std::string propertiesLabel = util::utf16ToGbk(u"产品属性");
  static const std::string merchantLabel = util::utf16ToGbk(u"商家编码");
  ProductCodes codes;
  std::size_t propertiesFrom = 0, merchantFrom = 0;
  const std::size_t properties = findLabel(gbk, propertiesLabel, propertiesFrom);
  const std::size_t merchant = findLabel(gbk, merchantLabel, merchantFrom);
  if (properties != std::string_view::npos) {
    // The labels may come in either order. Each value ends at the other label only when that label
    // follows it; otherwise it runs to the end of the cell. "产品属性:红色 商家编码:X9" gives "红色" and "X9".
    const std::size_t end = merchant != std::string_view::npos && merchant > properties ? merchant : gbk.size();
    codes.properties = trimmedGbk(gbk.substr(propertiesFrom, end - propertiesFrom));
  }
  if (merchant != std::string_view::npos) {
    std::string_view rest = gbk.substr(merchantFrom);
    if (properties != std::string_view::npos && properties > merchant) rest = gbk.substr(merchantFrom, properties - merchantFrom);
    codes.merchant = trimmedGbk(rest);
  }
  return codes;
}

// Holds the state of pass 1 for one export. checks and messages are handed to storeRows afterward,
// so pass 2 sees the references pass 1 took.
struct ExportRun {
  ExportRun(const ImportTemplate& b, const ImportOptions& o, ImportServices& s) : base(b), options(o), services(s) {}

  const ImportTemplate& base;
  const ImportOptions& options;
  ImportServices& services;

  std::shared_ptr<const server::BaseData> data;
  std::unique_ptr<print::SpreadsheetWorkbook> workbook;
  int lastRow = 0;
  RowMessages messages;
  // Declared after services, so the reference is already bound when checks is built.
  detail::DuplicateChecks checks{services};
  std::vector<PendingRow> rows;
  ExpressKindMapping mapping;  // the export has no definition file, so no mapping of its own

  // Rows outside 1..lastRow read as empty. A cell is read up to kMaxCellChars, turned from UTF-8
  // into UTF-16 and trimmed.
  std::u16string cell(int row, int col) {
    if (row < 1 || row > lastRow) return {};
    return trimmed(util::utf8ToUtf16(workbook->readCellText(row, col, kMaxCellChars)));
  }
  bool isHeader(int row) { return cell(row, 1) == kMarketplaceHeaderText; }
  // The next block's header row after `row`, or 0.
  int nextHeader(int row) {
    for (int r = row + 1; r <= lastRow; ++r)
      if (isHeader(r)) return r;
    return 0;
  }
  void takeOrder(int order, int header, int end);
};

std::u16string fieldName(Id id) { return std::u16string(importField(id).name); }

// A block is laid out by row offset from its header. Offset 0 holds the order number in B and the
// amount in E; 1 the name in B and the phone in E; 2 a spare value in E; 3 the address in B and
// the postcode in E; 4 to 6 the city, province and country in E; 7 the shipping service in B.
// Offset 8 holds the first product, with its name in C, codes in D, quantity in E and price in F;
// further products follow from offset 9. A refusal returns before the row is kept, leaving only
// its message.
void ExportRun::takeOrder(int order, int header, int end) {
  // Cells of the block only: rows past its end (the next order's) read as empty.
  auto at = [&](int offset, int col, bool references) {
    const int row = header + offset;
    if (row > end) return std::string();
    return importFieldGbk(cell(row, col), references);
  };
  auto refuse = [&](std::u16string text) { messages.add(order, std::move(text)); };
  auto ofOrder = [&](std::u16string_view what) { return u"第 " + signPadded(order) + u" 票，" + std::u16string(what); };

  const std::string orderNo = at(0, 2, false);
  // An order without a number is refused before anything else is read.
  if (orderNo.empty()) return refuse(ofOrder(u"*订单编号空*"));

  PendingRow row;
  row.row = order;
  // Every order takes a new number in pass 2; the export supplies none.
  row.drawNumber = true;
  store::ShipmentRecord& r = row.consignment.record;
  // Starts from the template, then sets ITEMTYPE, ITEM and WEIGHT to fixed values of 1, 1 and 0.
  r = base.record;
  r.ITEMTYPE = 1;
  r.ITEM = 1;
  r.WEIGHT = 0;

  if (options.uniqueReference) {
    // The lock is needed because referenceTaken may read the stored table through referenceStored.
    platform::EventGuard guard(services.tables.lock);
    if (checks.referenceTaken(orderNo)) return refuse(detail::referenceDuplicateMessage(Style::Orders, order));
  }

  // The texts, each with its worksheet row for a length failure.
  struct Text {
    Id field;
    int offset;
    int col;
    std::size_t max;
    bool references;
    std::string value;
  };
  // Each limit is in GBK bytes. The reference entry is filled from the order number already read,
  // so the loop below skips it.
  Text texts[] = {
      {Id::Reference, 0, 2, 30, false, orderNo},
      {Id::ReceiverName, 1, 2, 62, true, {}},
      {Id::ReceiverPhone, 1, 5, 62, false, {}},
      {Id::Spare1, 2, 5, 62, false, {}},
      {Id::ReceiverAddress, 3, 2, 254, true, {}},
      {Id::ReceiverPost, 3, 5, 15, false, {}},
      {Id::ReceiverCity, 4, 5, 126, true, {}},
      {Id::ReceiverProvince, 5, 5, 62, true, {}},
      {Id::ReceiverCountry, 6, 5, 126, true, {}},
      {Id::Goods, 8, 3, kGoodsMax, false, {}},
  };
  for (Text& t : texts)
    if (t.field != Id::Reference) t.value = at(t.offset, t.col, t.references);
  // An id not in the table gets a static empty string, so the returned reference always stays
  // valid.
  auto value = [&](Id id) -> const std::string& {
    for (const Text& t : texts)
      if (t.field == id) return t.value;
    static const std::string none;
    return none;
  };

  // Destination from the receiver country.
  const std::string& country = value(Id::ReceiverCountry);
  // The country picks the destination and its language class. When no destination is found and the
  // option is set, the form's destination is used instead.
  if (const server::Destination* d = destinationForCountry(*data, country)) {
    store::setText(r.DES, d->chinese());
    r.LANGUAGE = d->languageClass;
  }
  if (store::getText(r.DES).empty() && options.formDestinationDefault)
    store::setText(r.DES, std::string_view(base.formDestination));

  // The buyer's shipping service, else the template's kind.
  const std::string service = at(7, 2, false);
  std::string kind = util::utf16ToGbk(mapExpressKind(mapping, util::gbkToUtf16(service), *data));
  // An empty mapped kind falls back to the template's kind.
  if (kind.empty()) kind = std::string(store::getText(base.record.EMSKIND));

  // These checks run in this order, so an order gets the message of the first one that fails.
  if (kind.empty()) return refuse(ofOrder(u"*快递类别空*"));
  if (value(Id::ReceiverAddress).empty()) return refuse(ofOrder(u"*收件地址空*"));
  if (store::getText(r.DES).empty()) return refuse(ofOrder(u"*目的地空*"));

  // The message names the worksheet row, not the order number: with the header on row 20, an
  // address that is too long is reported on row 23.
  auto tooLong = [&](int sheetRow, Id id, std::size_t limit) {
    refuse(u"第 " + signPadded(sheetRow) + u" 行,[" + fieldName(id) + u"]超过 " +
           decimal(static_cast<long long>(limit)) + u" 字符。");
  };
  for (const Text& t : texts) {
    // The first text over its limit refuses the order, in the order the texts array lists them.
    if (t.value.size() > t.max) return tooLong(header + t.offset, t.field, t.max);
  }
  const ProductCodes codes = readCodes(at(8, 4, false));
  if (codes.properties.size() > 62) return tooLong(header + 8, Id::GoodsCodeC, 62);
  if (codes.merchant.size() > 62) return tooLong(header + 8, Id::GoodsCodeB, 62);

  // Further product rows: column B holds something, up to the block's end.
  struct Product {
    int row;
    std::string name;
    ProductCodes codes;
    std::int32_t quantity;
    std::int32_t price;  // hundredths
  };
  std::vector<Product> more;
  for (int offset = 9; header + offset <= end; ++offset) {
    // Further products end at the first row whose column B holds fewer than kProductMarkBytes
    // bytes, or at the block's end.
    if (at(offset, 2, false).size() < kProductMarkBytes) break;
    Product p{header + offset, at(offset, 3, false), readCodes(at(offset, 4, false)), 0, 0};
    if (p.name.size() > kGoodsKept) return tooLong(p.row, Id::Goods, kGoodsKept);
    if (p.codes.properties.size() > 62) return tooLong(p.row, Id::GoodsCodeC, 62);
    if (p.codes.merchant.size() > 62) return tooLong(p.row, Id::GoodsCodeB, 62);
    // A blank, zero, negative or NaN quantity becomes 1, since toInt32 returns 0 for NaN.
    p.quantity = std::max(1, detail::toInt32(importNumber(at(offset, 5, false))));
    p.price = importHundredths(at(offset, 6, false));
    more.push_back(std::move(p));
  }

  const Amount amount = readAmount(at(0, 5, false));
  store::setText(r.MONEY, std::string_view(amount.dollars ? "USD" : "CNY"));
  r.DVALUE = amount.hundredths;
  store::setText(r.RNO, std::string_view(orderNo));
  store::setText(r.RNAME, std::string_view(value(Id::ReceiverName)));
  store::setText(r.RPHONE, std::string_view(value(Id::ReceiverPhone)));
  store::setText(r.BY1, std::string_view(value(Id::Spare1)));
  store::setText(r.RADDR, std::string_view(value(Id::ReceiverAddress)));
  store::setText(r.RPOST, std::string_view(value(Id::ReceiverPost)));
  store::setText(r.RCITY, std::string_view(value(Id::ReceiverCity)));
  store::setText(r.RPROVINCE, std::string_view(value(Id::ReceiverProvince)));
  store::setText(r.RCOUNTRY, std::string_view(country));
  // A spare copy of the country: cut, never a reason to refuse the order.
  store::setText(r.BY2, std::string_view(country));
  store::setText(r.EMSKIND, std::string_view(kind));

  // The first product.
  const std::string& goods = value(Id::Goods);
  // The cell may hold up to kGoodsMax bytes; only the prefix gbkCutLength allows within kGoodsKept
  // bytes is stored.
  store::setText(r.GOODS, std::string_view(goods).substr(0, util::gbkCutLength(goods, kGoodsKept)));
  store::setText(r.GCODEC, std::string_view(codes.properties));
  store::setText(r.GCODEB, std::string_view(codes.merchant));
  r.QUANTITY = std::max(1, detail::toInt32(importNumber(at(8, 5, false))));
  r.GPRICE = importHundredths(at(8, 6, false));

  if (!more.empty()) {
    // Goods lines are written only when there is more than one product. The first line copies the
    // record's values, and BY5 gets the second product's name.
    store::setText(r.MARK, std::u16string_view(u"多物品"));
    store::setText(r.BY5, std::string_view(more.front().name));
    store::GoodsLine first{};
    // The whole description the record keeps, as the further lines keep theirs.
    util::copyGbkField(first.cgoods, sizeof first.cgoods, store::getText(r.GOODS));
    store::setText(first.cgcodeb, store::getText(r.GCODEB));
    store::setText(first.cgcodec, store::getText(r.GCODEC));
    first.iquantity = r.QUANTITY;
    first.fprice = util::amountFromHundredths(r.GPRICE);
    row.consignment.goods.push_back(first);
    for (const Product& p : more) {
      store::GoodsLine line{};
      store::setText(line.cgoods, std::string_view(p.name));
      store::setText(line.cgcodeb, std::string_view(p.codes.merchant));
      store::setText(line.cgcodec, std::string_view(p.codes.properties));
      line.iquantity = p.quantity;
      line.fprice = util::amountFromHundredths(p.price);
      row.consignment.goods.push_back(line);
    }
  }

  // The reference is taken only once the order is accepted, so a refused order does not block a
  // later order with the same number.
  if (options.uniqueReference) checks.takeReference(orderNo);
  rows.push_back(std::move(row));
}

}  // namespace

ImportResult importMarketplaceExport(const std::string& path, const ImportTemplate& base, const ImportOptions& options,
                                     ImportServices& services, const ImportControl& control) {
  ImportResult result;
  ExportRun run(base, options, services);
  run.data = services.baseData.current();
  // The total is 0 while the row count is not yet known.
  if (control.progress) control.progress(ImportProgress{ImportProgress::Phase::Reading, 0, 0});

  run.workbook = print::makeNativeWorkbook();
  // A workbook that cannot be opened stops the import with the reader's error text; nothing is
  // read or stored.
  if (!run.workbook->openExisting(path)) {
    result.stopped = true;
    result.endMessage = util::utf8ToUtf16(run.workbook->lastError());
    return result;
  }
  run.lastRow = run.workbook->usedRowCount();
  // The first block's header must be on row 2; otherwise the file is taken as not being a
  // marketplace export.
  if (!run.isHeader(2)) {
    run.workbook->close();
    result.stopped = true;
    result.endMessage = std::u16string(kNotMarketplaceExportText);
    return result;
  }

  int order = 0;
  for (int header = 2; header != 0;) {
    if (control.cancel && control.cancel->load()) {
      result.cancelled = true;
      break;
    }
    const int next = run.nextHeader(header);
    // A block runs from its header to the row before the next header; the last block runs to the
    // last used row.
    const int end = next ? next - 1 : run.lastRow;
    run.takeOrder(++order, header, end);
    // Reported every 64 orders, counted in worksheet rows: done is the current header row and
    // total is the last used row.
    if (control.progress && order % 64 == 0)
      control.progress(ImportProgress{ImportProgress::Phase::Checking, header, run.lastRow});
    header = next;
  }
  run.workbook->close();

  // A cancelled read stores nothing, yet the messages gathered so far are still reported.
  if (!result.cancelled) {
    detail::storeRows(run.rows, Style::Orders, options, services, control, run.checks, run.messages, result);
  }
  result.messages = run.messages.inFileOrder();
  result.refused = run.messages.counted();
  result.endMessage = u"本次导入共成功写入" + decimal(result.stored) + u"条预录单记录。";
  if (!result.messages.empty()) {
    result.endMessage += u"\r\n因为数据不合法，" + decimal(result.refused) +
                         u" 票未导入。\r\n相关数据存放在系统剪贴板。\r\n请在文本编辑器中“粘贴”查看:\r\n"
                         u"━━━━━━━━━━━━━━━━━\r\n";
    // The end message shows at most the first two messages and then "......"; the clipboard gets
    // every message, each followed by CRLF.
    result.endMessage += result.messages[0] + u"\r\n";
    if (result.messages.size() > 1) result.endMessage += result.messages[1] + u"\r\n";
    result.endMessage += u"......";
    for (const std::u16string& m : result.messages) result.clipboard += m + u"\r\n";
  }
  return result;
}

}  // namespace orvane::import
