/*
 * Fills an invoice workbook from one shipment and prints or saves it. InvoiceLayout::parse reads
 * the template's definition text into one cell per slot. printInvoice then opens the template's
 * workbook and writes the goods table rows, the header values, the sender and receiver blocks and
 * the barcode pictures. After that it either saves the workbook to a file or prints it one or more
 * times, and it marks the record printed when the settings ask for that. The goods table is built
 * before the header because the header's totals come from its sums.
 */
#include "print/invoice.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "print/print_output.h"
#include "print/print_values.h"
#include "print/printers.h"
#include "print/template_files.h"
#include "server/base_data.h"
#include "store/settings.h"
#include "util/encoding.h"
#include "util/numbers.h"

namespace orvane::print {
namespace {

// Slot names in GBK order: a name's index is its slot number, the one the Slot values below and
// the header writes use.
constexpr std::u16string_view kSlotNames[kInvoiceSlotCount] = {
    u"运单号",     u"快件重量",   u"快件尺寸",   u"寄件日期",   u"打印日期",   u"收件人单位", u"收件人姓名",
    u"收件人地址", u"收件人电话", u"收件人邮编", u"收件人城市", u"收件人省州", u"收件人国家", u"寄件人单位",
    u"寄件人姓名", u"寄件人地址", u"寄件人电话", u"寄件人邮编", u"寄件人城市", u"寄件人省州", u"寄件人国家",
    u"物品描述",   u"物品数量",   u"物品单价",   u"原产地",     u"小计金额",   u"总计金额",   u"快件件数",
    u"标签",       u"包装",       u"托运备注",   u"留用串",     u"留用数",     u"内单号",     u"转单号",
    u"参考号",     u"报关号",     u"声明价",     u"备用一",     u"备用二",     u"备用三",     u"备用四",
    u"备用五",     u"物品别名",   u"物品甲码",   u"物品乙码",   u"物品丙码",   u"物品关税",   u"物品税率",
    u"件称重",     u"件长宽高",   u"件内单号",   u"件转单号",   u"件参考号",   u"总计关税",   u"总计称重",
    u"物品单位"};

// Slots of the goods table and of the totals.
enum Slot {
  // Each value is the index of its name in kSlotNames, e.g. kGoodsName 21 is 物品描述 and kUnit 56 is
  // 物品单位.
  kNumber = 0,
  kWeight = 1,
  kSize = 2,
  kShipDate = 3,
  kPrintDate = 4,
  kGoodsName = 21,
  kQuantity = 22,
  kUnitPrice = 23,
  kOrigin = 24,
  kSubtotal = 25,
  kAmountTotal = 26,
  kPieceCount = 27,
  kAlias = 43,
  kCodeA = 44,
  kCodeB = 45,
  kCodeC = 46,
  kDuty = 47,
  kTaxRate = 48,
  kPieceWeight = 49,
  kPieceSize = 50,
  kPieceNumber = 51,
  kPieceTransfer = 52,
  kPieceReference = 53,
  kDutyTotal = 54,
  kWeightTotal = 55,
  kUnit = 56,
};

// A cell's text is read only this far before the value is appended.
constexpr std::size_t kHeaderReadChars = 510;
// Definition lines outside this length (a trailing CR counted) are not looked at.
constexpr std::size_t kLineMinBytes = 8;
constexpr std::size_t kLineMaxBytes = 253;
// Highest row accepted from a definition line; a longer run of digits is rejected as soon as it
// passes this.
constexpr int kMaxRow = 1048576;

const char* const kRunDirectoryText = "无法建立打印临时目录。";

std::string gbk(std::u16string_view text) { return util::utf16ToGbk(text); }

// Built once from kSlotNames and indexed by slot; definition lines are compared with these GBK
// bytes after upper-casing.
const std::vector<std::string>& slotNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (std::u16string_view n : kSlotNames) out.push_back(gbk(n));
    return out;
  }();
  return names;
}

// True when a line of `text` (the text's start or the byte after a line feed) begins with
// `prefix`.
bool someLineStartsWith(std::string_view text, std::string_view prefix) {
  // `pos` may equal the text's size after a final line feed, so an empty last line is still
  // tested.
  std::size_t pos = 0;
  while (pos <= text.size()) {
    if (text.substr(pos).starts_with(prefix)) return true;
    const std::size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  return false;
}

// The cell of a definition line: the one letter after the first "=", then the row.
std::optional<CellRef> lineCell(std::string_view upper) {
  // The "=" is searched GBK-aware, so a trail byte that equals '=' is not taken. Only one letter
  // names the column: "运单号=B3" gives row 3, column 2, while "=AB3" stops its digits at 'B', leaves
  // row 0 and gives nothing.
  const std::size_t eq = util::findCharGbk(upper, '=');
  if (eq == util::kNotFound || eq + 1 >= upper.size()) return std::nullopt;
  const char letter = upper[eq + 1];
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  int row = 0;
  for (std::size_t i = eq + 2; i < upper.size() && upper[i] >= '0' && upper[i] <= '9'; ++i) {
    row = row * 10 + (upper[i] - '0');
    if (row > kMaxRow) return std::nullopt;
  }
  if (row < 1) return std::nullopt;
  return CellRef{row, letter - 'A' + 1};
}

std::string money(std::string_view currency, double amount) {
  return std::string(currency) + util::formatFixed(amount, 2);
}

// A goods name for the invoice: the part before a "(" that has a ")" after it is translated
// per the layout's choice, the part from "(" on follows unchanged.
std::string invoiceGoodsName(const PrintContext& context, std::string_view gbkName, int nameChoice) {
  std::string_view head = gbkName;
  std::string_view tail;
  const std::size_t open = util::findCharGbk(gbkName, '(');
  // Splitting needs a ")" somewhere after the "(": "Shoes(leather)" translates "Shoes" and keeps
  // "(leather)", while "Shoes(leather" is translated whole.
  if (open != util::kNotFound && util::findCharGbk(gbkName.substr(open + 1), ')') != util::kNotFound) {
    head = gbkName.substr(0, open);
    tail = gbkName.substr(open);
  }
  // Choice 0 is the dictionary's direction 1, choice 1 its direction 2, choice 2 no translation.
  const int direction = nameChoice == 0 ? 1 : nameChoice == 1 ? 2 : 0;
  // A name that begins with "(" has an empty head and is not passed to the translation.
  std::string out = head.empty() ? std::string() : translatedGoodsName(context, head, direction);
  out += gbkToUtf8(tail);
  return out;
}

// The express kind is looked up by name, then by code; its listOrder becomes the run count in
// invoiceRunCount, and 0 means no kind or no base data.
int kindOrderOf(const PrintContext& context, const store::ShipmentRecord& record) {
  if (!context.baseData) return 0;
  const std::string_view kind = store::getText(record.EMSKIND);
  if (kind.empty()) return 0;
  const server::ExpressKind* k = context.baseData->kindByName(kind);
  if (!k) k = context.baseData->kindByCode(kind);
  return k ? k->listOrder : 0;
}

std::string todayText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  // The print date is month/day/year from the local clock.
  std::strftime(text, sizeof text, "%m/%d/%Y", &local);
  return text;
}

std::string shipDateText(const store::ShipmentRecord& r) {
  std::string out;
  // Month and day are padded to two digits, the year is not: month 3 and day 7 give "03/07/"
  // followed by the year.
  auto two = [&out](int v) {
    if (v < 10) out.push_back('0');
    out += util::formatInteger(v);
  };
  two(r.DATE_MONTH);
  out.push_back('/');
  two(r.DATE_DAY);
  out.push_back('/');
  out += util::formatInteger(r.DATE_YEAR);
  return out;
}

// One goods row: UTF-8 values by slot.
struct GoodsRow {
  // Values are kept in the order they were set; slots with no cell in the layout are skipped when
  // written.
  std::vector<std::pair<int, std::string>> values;
  void set(int slot, std::string value) { values.emplace_back(slot, std::move(value)); }
};

struct GoodsTable {
  std::vector<GoodsRow> rows;
  // Rows are written from the start row plus this offset.
  int firstRowOffset = 0;  // 1 for the consignment's own row
  double amount = 0;
  double duty = 0;
  double weight = 0;
};

GoodsTable goodsTable(const PrintContext& context, const PrintConsignment& c, const InvoiceLayout& layout) {
  const store::ShipmentRecord& r = c.record;
  const std::string currency = fieldUtf8(r.MONEY);
  const std::string origin = fieldUtf8(r.ORIGIN);
  const int choice = layout.goodsNameChoice();
  GoodsTable table;
  auto codes = [](GoodsRow& row, std::string alias, std::string a, std::string b, std::string cc) {
    row.set(kAlias, std::move(alias));
    row.set(kCodeA, std::move(a));
    row.set(kCodeB, std::move(b));
    row.set(kCodeC, std::move(cc));
  };
  // Piece records hold price and weight as whole numbers: a piece price of 1250 with quantity 3
  // gives a unit price of 12.50 and a subtotal of 37.50, and a weight of 2500 gives 2.500.
  if (layout.goodsFromPieces() && !c.pieces.empty()) {
    for (const store::PieceWeight& p : c.pieces) {
      const int quantity = p.iquantity;
      const double price = p.iprice / 100.0;
      const double subtotal = static_cast<double>(p.iprice) * quantity / 100.0;
      const double duty = p.fgcustom;
      const double weight = p.iweight / 1000.0;
      GoodsRow row;
      row.set(kGoodsName, invoiceGoodsName(context, store::getText(p.cgoods), choice));
      row.set(kQuantity, util::formatInteger(quantity));
      row.set(kUnitPrice, money(currency, price));
      row.set(kOrigin, origin);
      row.set(kSubtotal, money(currency, subtotal));
      codes(row, fieldUtf8(p.cgoodsa), fieldUtf8(p.cgcodea), fieldUtf8(p.cgcodeb), fieldUtf8(p.cgcodec));
      row.set(kDuty, util::formatFixed(duty, 2));
      row.set(kTaxRate, util::formatFixed(p.fgcrate, 4));
      row.set(kPieceWeight, util::formatFixed(weight, 3));
      const int length = p.ilong;
      // A size is written only when a length of at least 1 is recorded.
      if (length >= 1) {
        const int width = p.iwidth;
        const int height = p.iheight;
        row.set(kPieceSize, util::formatInteger(length) + "*" + util::formatInteger(width) + "*" +
                                util::formatInteger(height));
      }
      row.set(kPieceNumber, fieldUtf8(p.cnum));
      row.set(kPieceTransfer, fieldUtf8(p.cno));
      row.set(kPieceReference, fieldUtf8(p.crno));
      table.amount += subtotal;
      table.duty += duty;
      table.weight += weight;
      table.rows.push_back(std::move(row));
    }
  } else if (c.goods.empty()) {
    // Without goods lines (or pieces asked for but none recorded) the consignment's own goods
    // fill one row below the start row.
    const double subtotal = static_cast<double>(r.GPRICE) * r.QUANTITY / 100.0;
    GoodsRow row;
    row.set(kGoodsName, invoiceGoodsName(context, store::getText(r.GOODS), choice));
    row.set(kQuantity, util::formatInteger(r.QUANTITY));
    row.set(kUnitPrice, money(currency, r.GPRICE / 100.0));
    row.set(kOrigin, origin);
    row.set(kSubtotal, money(currency, subtotal));
    codes(row, fieldUtf8(r.GOODSA), fieldUtf8(r.GCODEA), fieldUtf8(r.GCODEB), fieldUtf8(r.GCODEC));
    row.set(kDuty, util::formatFixed(r.GCUSTOM, 2));
    row.set(kTaxRate, util::formatFixed(r.GCRATE, 4));
    row.set(kPieceWeight, util::formatFixed(r.CWEIGHT, 3));
    row.set(kPieceSize, fieldUtf8(r.LWH));
    row.set(kPieceNumber, fieldUtf8(r.NUM));
    row.set(kPieceTransfer, fieldUtf8(r.NO));
    row.set(kPieceReference, fieldUtf8(r.RNO));
    row.set(kUnit, fieldUtf8(r.GUNIT));
    table.amount = subtotal;
    table.duty = r.GCUSTOM;
    table.weight = r.CWEIGHT;
    table.firstRowOffset = 1;
    table.rows.push_back(std::move(row));
  } else {
    // Goods lines carry a floating price and no weight, so the weight total stays 0 on this path.
    for (const store::GoodsLine& g : c.goods) {
      const int quantity = g.iquantity;
      const double price = g.fprice;
      const double subtotal = price * quantity;
      GoodsRow row;
      row.set(kGoodsName, invoiceGoodsName(context, store::getText(g.cgoods), choice));
      row.set(kQuantity, util::formatInteger(quantity));
      row.set(kUnitPrice, money(currency, price));
      row.set(kOrigin, origin);
      row.set(kSubtotal, money(currency, subtotal));
      codes(row, fieldUtf8(g.cgoodsa), fieldUtf8(g.cgcodea), fieldUtf8(g.cgcodeb), fieldUtf8(g.cgcodec));
      row.set(kDuty, util::formatFixed(g.fgcustom, 2));
      row.set(kTaxRate, util::formatFixed(g.fgcrate, 4));
      row.set(kUnit, fieldUtf8(g.cunit));
      table.amount += subtotal;
      table.duty += g.fgcustom;
      table.rows.push_back(std::move(row));
    }
  }
  return table;
}

// The row the goods table starts at: the row of 物品描述, else of the first placed of the
// alias, code and piece number columns; 0 when none is placed.
int goodsStartRow(const InvoiceLayout& layout) {
  // The goods table's start row is the goods name column's row when that is placed.
  if (layout.cell(kGoodsName).valid()) return layout.cell(kGoodsName).row;
  for (int slot : {kAlias, kCodeA, kCodeB, kCodeC, kPieceNumber, kPieceTransfer, kPieceReference})
    if (layout.cell(slot).valid()) return layout.cell(slot).row;
  return 0;
}

bool isGoodsColumn(int slot) {
  // Goods columns are slots 21-25, 43-53 and 56; other slots are header fields written once.
  return (slot >= kGoodsName && slot <= kSubtotal) || (slot >= kAlias && slot <= kPieceReference) || slot == kUnit;
}

// The header fields: each value appended to the text the cell already holds.
void writeHeader(SpreadsheetWorkbook& workbook, const InvoiceLayout& layout, int slot, const std::string& value) {
  const CellRef cell = layout.cell(slot);
  if (!cell.valid() || value.empty()) return;
  // At most kHeaderReadChars of the cell's text are kept, and the value is appended after that
  // caption.
  std::string text = workbook.readCellText(cell.row, cell.column, kHeaderReadChars);
  // Numbers, weights, phones and postcodes stay text when the cell holds no caption.
  const bool guard = slot == 0 || slot == 1 || slot == 8 || slot == 9 || slot == 16 || slot == 17;
  if (text.empty() && guard) text = "'";
  text += value;
  // The receiver's unit, name, address, city, province and country (slots 5-7 and 10-12) always go
  // through writeText.
  const bool asText = (slot >= 5 && slot <= 7) || (slot >= 10 && slot <= 12);
  if (asText)
    workbook.writeText(cell.row, cell.column, text);
  else
    workbook.writeCell(cell.row, cell.column, text);
}

void appendToCell(SpreadsheetWorkbook& workbook, CellRef cell, const std::string& value) {
  if (value.empty()) return;
  std::string text = workbook.readCellText(cell.row, cell.column, kHeaderReadChars);
  workbook.writeCell(cell.row, cell.column, text + value);
}

// Lengths are counted in UTF-16 units, so a Chinese character counts as one.
std::size_t wideLength(std::string_view utf8) { return util::utf8ToUtf16(utf8).size(); }

// The four invoice barcodes (Code 128): the width key sets both display size and bar width
// when it is at least 50, else the picture keeps its own size with bars of 150 pixels.
void placeInvoiceBarcodes(SpreadsheetWorkbook& workbook, const TemplateDefinition& definition,
                          const store::ShipmentRecord& r, PrintRunDirectory& directory) {
  struct Set {
    std::string_view family;  // UTF-8 key stem
    std::string_view cellName;
    std::string_view gbkText;
    const char* stem;
  };
  const Set sets[] = {
      {"内单条码", "内单条码位图", store::getText(r.NUM), "N1"},
      {"转单条码", "转单条码位图", store::getText(r.NO), "N2"},
      {"参考条码", "参考条码位图", store::getText(r.RNO), "N3"},
      {"报关条码", "报关条码位图", store::getText(r.CNO), "N4"},
  };
  // The same picture maker and no-text key serve all four barcodes.
  const PictureMaker maker = pictureMaker();
  const bool noText = templateInt(definition, "条码不要字符") == 1;
  for (const Set& s : sets) {
    // A barcode is placed only when its number is not empty and its picture cell is placed in the
    // template.
    if (s.gbkText.empty()) continue;
    const std::optional<CellRef> cell = placedCell(definition, s.cellName);
    if (!cell) continue;
    const std::string family(s.family);
    BarcodeKeys keys;
    const int width = templateInt(definition, family + "宽");
    // A width of 200 makes both the display size and the bar width 200; a width of 40 (or a
    // missing key) leaves the display size at -1 and uses bars of 150 pixels.
    keys.displaySize = width >= 50 ? width : -1;
    keys.style.pixelWidth = width >= 50 ? width : 150;
    keys.style.direction = templateInt(definition, family + "方向");
    const int height = templateInt(definition, family + "像素高");
    // Without a positive height key the style's default bar height stays.
    if (height > 0) keys.style.barHeight = height;
    keys.style.humanReadable = !noText;
    placeBarcode(workbook, maker, keys, Symbology::Code128, s.gbkText, *cell, directory, s.stem);
  }
}

}  // namespace

std::string_view invoiceSlotName(int slot) {
  // A slot outside 0..kInvoiceSlotCount-1 gives an empty name.
  if (slot < 0 || slot >= kInvoiceSlotCount) return {};
  return slotNames()[static_cast<std::size_t>(slot)];
}

std::string upperCaseGbk(std::string_view gbkText) {
  std::string out(gbkText);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (util::isGbkLead(c)) {
      // A GBK trail byte may fall in the a-z range, so skipping it keeps the two-byte character
      // unchanged.
      ++i;  // the trail byte belongs to the character
      continue;
    }
    if (c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

int invoiceRunCount(int copies, int explicitCopies, int templateCopies, int kindOrder) {
  // The order is: explicit copies first; then the template's copies when the caller asked for
  // fewer than 2; above 10 only the last digit counts (12 gives 2, 20 gives 1); then the express
  // kind's order; then the copies, at least 1.
  if (explicitCopies >= 1) return explicitCopies;
  if (templateCopies >= 2 && copies < 2) copies = templateCopies;
  if (copies > 10) return std::max(1, copies % 10);
  if (kindOrder > 0) return kindOrder;
  return std::max(1, copies);
}

void InvoiceLayout::parse(std::shared_ptr<const TemplateDefinition> definition) {
  // Every field is reset before parsing, so a layout parsed again without a definition has no
  // placed cells.
  cells_.fill(CellRef{0, 0});
  goodsFromPieces_ = false;
  goodsNameChoice_ = 1;
  definition_ = std::move(definition);
  if (!definition_) return;
  const std::string_view text = definition_->definitionText();

  goodsFromPieces_ = util::findText(text, gbk(u"!物品明细取自多件票重量信息定义!")) != util::kNotFound;
  // A line that starts with 物品描述 turns translation off (choice 2); failing that, one that starts
  // with 中文物品描述 gives choice 0; otherwise the choice stays 1.
  if (someLineStartsWith(text, gbk(u"物品描述")))
    goodsNameChoice_ = 2;
  else if (someLineStartsWith(text, gbk(u"中文物品描述")))
    goodsNameChoice_ = 0;

  const std::string description = gbk(u"物品描述");
  const std::vector<std::string>& names = slotNames();
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\r')) line.remove_prefix(1);
    // A trailing CR counts: "标签=A5" is used only when its line ends in CR LF.
    if (line.size() < kLineMinBytes || line.size() > kLineMaxBytes) continue;
    // Comment lines ("#") and option lines ("!") place no cell.
    if (line.front() == '#' || line.front() == '!') continue;
    // Upper-casing lets lower-case letters in the cell name match, e.g. "=b3".
    const std::string upper = upperCaseGbk(line);
    const std::optional<CellRef> cell = lineCell(upper);
    if (!cell) continue;
    int slot = -1;
    // Any line that contains 物品描述, such as "中文物品描述=B12", places the goods name column.
    if (util::findText(upper, description) != util::kNotFound) {
      slot = kGoodsName;
    } else {
      // The first slot name that the line begins with wins, in slot order.
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (std::string_view(upper).starts_with(names[i])) {
          slot = static_cast<int>(i);
          break;
        }
      }
    }
    // A later line for the same slot overwrites the earlier cell.
    if (slot >= 0) cells_[static_cast<std::size_t>(slot)] = *cell;
  }
}

PrintRunResult printInvoice(PrintContext& context, const PrintSource& source, bool save, int copies,
                            int explicitCopies) {
  PrintRunResult result;
  std::shared_ptr<const TemplateDefinition> definition;
  // A fixed template is used only when it is an invoice template; otherwise the current invoice
  // template is used.
  if (context.fixedTemplate && context.fixedTemplate->kind() == TemplateKind::Invoice)
    definition = context.fixedTemplate;
  else if (context.templates)
    definition = context.templates->current(TemplateKind::Invoice);
  InvoiceLayout layout;
  layout.parse(definition);
  if (!layout.valid()) {
    result.error = kNoInvoiceTemplateText;
    return result;
  }
  // With no record source the run ends with neither an error nor a document.
  if (!context.records) return result;
  std::string reason;
  const std::optional<PrintConsignment> obtained = context.records->obtain(source, reason);
  if (!obtained) return result;  // a record that is gone ends the run without a message
  const PrintConsignment& consignment = *obtained;
  const store::ShipmentRecord& r = consignment.record;

  // The printer is chosen even when saving, but it is only handed to the workbook for printing.
  const std::string queue =
      context.printers ? context.printers->selectPrinterFor(DocumentKind::Invoice, definition->name()) : "";
  PrintRunDirectory directory(context.programDirectory);
  if (!directory.ok()) {
    result.error = kRunDirectoryText;
    return result;
  }
  std::string path;
  if (save) {
    const std::string folder = context.programDirectory + "DATA_TEMP/";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Saved files go under DATA_TEMP in the program directory and are named after the internal
    // number; a failure to create the folder shows up later when the workbook is opened or saved.
    path = folder + "INVOICE_" + safeFileName(fieldUtf8(r.NUM)) + ".xls";
  } else {
    path = directory.file("INVOICE", "xls");
  }

  std::unique_ptr<SpreadsheetWorkbook> workbook = context.workbooks();
  // The workbook writes without asking, so an earlier save for the same number is overwritten.
  workbook->setConfirmOverwrite(false);
  workbook->setPrintSink(context.sink);
  if (!save) workbook->setTargetPrinter(queue);
  if (!workbook->openFromBytes(path, definition->workbookBytes(), false)) {
    result.error = workbook->lastError();
    return result;
  }

  // The goods table first: the totals of the header come from it.
  const GoodsTable goods = goodsTable(context, consignment, layout);
  if (const int start = goodsStartRow(layout); start > 0) {
    int row = start + goods.firstRowOffset;
    for (const GoodsRow& g : goods.rows) {
      for (const auto& [slot, value] : g.values) {
        const CellRef cell = layout.cell(slot);
        // Only goods slots are written here, into their column on the running row; the row placed
        // in the definition only gives the column.
        if (!isGoodsColumn(slot) || cell.column < 1 || value.empty()) continue;
        workbook->writeCell(row, cell.column, value);
      }
      ++row;
    }
  }

  // The transfer number is shown when there is one, else the internal number.
  const std::string number = fieldUtf8(r.NO).empty() ? fieldUtf8(r.NUM) : fieldUtf8(r.NO);
  writeHeader(*workbook, layout, kNumber, number);
  writeHeader(*workbook, layout, kWeight, util::formatFixed(r.WEIGHT, 3) + "kg");
  // A size shorter than two characters is left out.
  if (const std::string lwh = fieldUtf8(r.LWH); wideLength(lwh) >= 2) writeHeader(*workbook, layout, kSize, lwh);
  writeHeader(*workbook, layout, kShipDate, shipDateText(r));
  writeHeader(*workbook, layout, kPrintDate, todayText());
  const std::string receiver[] = {fieldUtf8(r.RUNIT), fieldUtf8(r.RNAME),     fieldUtf8(r.RADDR),
                                  fieldUtf8(r.RPHONE), fieldUtf8(r.RPOST),    fieldUtf8(r.RCITY),
                                  fieldUtf8(r.RPROVINCE), fieldUtf8(r.RCOUNTRY)};
  // Receiver values go to slots 5-12 in the order of kSlotNames, and sender values to 13-20 below.
  for (int i = 0; i < 8; ++i) writeHeader(*workbook, layout, 5 + i, receiver[i]);
  const std::string sender[] = {fieldUtf8(r.SUNIT), fieldUtf8(r.SNAME), fieldUtf8(r.SADDR),     fieldUtf8(r.SPHONE),
                                fieldUtf8(r.SPOST), fieldUtf8(r.SCITY), fieldUtf8(r.SPROVINCE), fieldUtf8(r.SCOUNTRY)};
  for (int i = 0; i < 8; ++i) writeHeader(*workbook, layout, 13 + i, sender[i]);
  // The total uses the goods table's sum, not a stored total, with the shipment's currency in
  // front.
  writeHeader(*workbook, layout, kAmountTotal, money(fieldUtf8(r.MONEY), goods.amount));
  writeHeader(*workbook, layout, kPieceCount, util::formatInteger(r.ITEM));
  const std::string others[] = {fieldUtf8(r.MARK),     fieldUtf8(r.PACK), fieldUtf8(r.TRANSNOTE),
                                fieldUtf8(r.CRESERVE), util::formatInteger(r.IRESERVE),
                                fieldUtf8(r.NUM),      fieldUtf8(r.NO),   fieldUtf8(r.RNO),
                                fieldUtf8(r.CNO)};
  // Slots 28-36: mark, pack, remark, the two reserve fields and the four numbers.
  for (int i = 0; i < 9; ++i) writeHeader(*workbook, layout, 28 + i, others[i]);
  // The declared value is held in hundredths, so 12345 prints as 123.45.
  writeHeader(*workbook, layout, 37, util::formatFixed(r.DVALUE / 100.0, 2));
  const std::string spare[] = {fieldUtf8(r.BY1), fieldUtf8(r.BY2), fieldUtf8(r.BY3), fieldUtf8(r.BY4),
                               fieldUtf8(r.BY5)};
  for (int i = 0; i < 5; ++i) writeHeader(*workbook, layout, 38 + i, spare[i]);
  writeHeader(*workbook, layout, kDutyTotal, util::formatFixed(goods.duty, 2));
  writeHeader(*workbook, layout, kWeightTotal, util::formatFixed(goods.weight, 3));

  // Fields of the list section.
  const TemplateDefinition& def = *definition;
  const std::pair<std::string_view, std::string> appended[] = {
      {"发件邮箱", fieldUtf8(r.SEMAIL)},
      {"发件短信", fieldUtf8(r.SSMS)},
      {"收件邮箱", fieldUtf8(r.REMAIL)},
      {"收件短信", fieldUtf8(r.RSMS)},
  };
  for (const auto& [name, value] : appended)
    if (const std::optional<CellRef> cell = placedCell(def, name)) appendToCell(*workbook, *cell, value);
  // With a definition block of at least six characters, its placeholders are replaced by the
  // sender's fields; otherwise only the sender's name goes in.
  if (const std::optional<CellRef> cell = placedCell(def, "发件人")) {
    const std::string pattern = templateSection(def, "发件人定义");
    std::string text = fieldUtf8(r.SNAME);
    if (wideLength(pattern) >= 6)
      text = fillBlock(pattern, {{"[发件人]", fieldUtf8(r.SNAME)},
                                 {"[单位]", fieldUtf8(r.SUNIT)},
                                 {"[地址]", fieldUtf8(r.SADDR)},
                                 {"[电话]", fieldUtf8(r.SPHONE)},
                                 {"[邮编]", fieldUtf8(r.SPOST)},
                                 {"[短信]", fieldUtf8(r.SSMS)},
                                 {"[电邮]", fieldUtf8(r.SEMAIL)},
                                 {"[国家]", fieldUtf8(r.SCOUNTRY)},
                                 {"[省州]", fieldUtf8(r.SPROVINCE)},
                                 {"[城市]", fieldUtf8(r.SCITY)}});
    workbook->writeCell(cell->row, cell->column, text);
  }
  if (const std::optional<CellRef> cell = placedCell(def, "收件人")) {
    const std::string pattern = templateSection(def, "收件人定义");
    // The receiver block works the same way, but falls back to writing the name as text.
    if (wideLength(pattern) >= 6)
      workbook->writeCell(cell->row, cell->column,
                          fillBlock(pattern, {{"[收件人]", fieldUtf8(r.RNAME)},
                                              {"[单位]", fieldUtf8(r.RUNIT)},
                                              {"[地址]", fieldUtf8(r.RADDR)},
                                              {"[电话]", fieldUtf8(r.RPHONE)},
                                              {"[邮编]", fieldUtf8(r.RPOST)},
                                              {"[短信]", fieldUtf8(r.RSMS)},
                                              {"[电邮]", fieldUtf8(r.REMAIL)},
                                              {"[国家]", fieldUtf8(r.RCOUNTRY)},
                                              {"[省州]", fieldUtf8(r.RPROVINCE)},
                                              {"[城市]", fieldUtf8(r.RCITY)}}));
    else
      workbook->writeText(cell->row, cell->column, fieldUtf8(r.RNAME));
  }

  placeInvoiceBarcodes(*workbook, def, r, directory);

  PrintedDocument document;
  document.kind = TemplateKind::Invoice;
  document.number = fieldUtf8(r.NUM);
  document.templateName = definition->name();
  // The page count from the template is at least 1 and is used for every run.
  const int pages = std::max(1, templateInt(def, "打印页数"));
  if (save) {
    if (!workbook->saveAndClose()) {
      result.error = workbook->lastError();
      return result;
    }
    document.file = path;
    document.pages = pages;
  } else {
    // Each run is a separate print call; its job id is kept and its pages are added to the
    // document's count.
    const int runs = invoiceRunCount(copies, explicitCopies, templateInt(def, "打印份数"), kindOrderOf(context, r));
    document.queue = queue;
    for (int i = 0; i < runs; ++i) {
      if (!workbook->printOut(1, pages, 1, false)) {
        result.error = workbook->lastError();
        // A failing run closes the workbook and returns the error; the jobs already sent are not
        // reported.
        workbook->close();
        return result;
      }
      document.jobs.push_back(workbook->lastJobId());
      document.pages += pages;
    }
    // The filled workbook goes with the run directory; a failing save changes nothing printed.
    workbook->saveAndClose();
  }
  // The workbook is released before marking, so marking happens only after it is closed.
  workbook.reset();

  // Marked only once the invoice went out; a mark that cannot be saved leaves the record
  // unmarked, which the list shows.
  if (!source.fromServer() && context.settings && context.settings->markingDocument == 2)
    context.records->markPrinted(source.id);
  result.documents.push_back(std::move(document));
  result.ok = true;
  return result;
}

}  // namespace orvane::print
