/*
 * Backs the goods dialog and the consignment's goods summary. The editor keeps the lines it was
 * given (original_) untouched and works on rows_, each pairing a dialog-only key with a line. The
 * selection is held as a key rather than an index, so erasing a row never leaves it pointing at a
 * different line. addOrUpdate and removeSelected raise changes_, and buildLines returns lines only
 * while that count is above zero; reload zeroes it and rebuilds the rows from original_. summarise
 * reads at most kSummaryLines lines into joined texts and hundredths totals, and refuses sums
 * outside the stored range.
 */
#include "entry/goods_lines.h"

#include <algorithm>
#include <array>

#include "util/encoding.h"
#include "util/money.h"
#include "util/numbers.h"

namespace orvane::entry {
namespace {

using store::GoodsLine;

// Headers and widths in the same order as the cells goodsCells builds; select reads the cells back
// by these positions.
constexpr std::array<GoodsColumn, kGoodsColumnCount> kColumns = {{
    {u"物品名称", 150},
    {u"数量", 40},
    {u"单价", 60},
    {u"关税", 60},
    {u"税率", 60},
    {u"物品别名", 100},
    {u"物品甲码", 80},
    {u"物品乙码", 80},
    {u"物品丙码", 80},
    {u"物品单位", 70},
    {u"物品净重", 70},
}};

// The dialog's text boxes: a goods line holds shorter texts than the consignment.
constexpr FieldDef lineText(FieldId id, std::u16string_view label, std::u16string_view messageLabel, int minBytes,
                            int maxBytes, int maxChars) {
  // Offset and capacity stay 0: addOrUpdate copies each checked text into the line's own array
  // itself and does not go through storeText.
  return FieldDef{id, label, messageLabel, FieldKind::Text, minBytes, maxBytes, false, Panel::Goods,
                  maxChars, 0, false, 0, 0};
}
// Only the name must have at least one byte; alias, codes and unit may be left empty.
constexpr FieldDef kName = lineText(FieldId::GOODS, u"品名", u"物品名称", 1, 62, 255);
constexpr FieldDef kAlias = lineText(FieldId::GOODSA, u"别名", u"物品别名", 0, 62, 255);
constexpr FieldDef kCodeA = lineText(FieldId::GCODEA, u"甲码", u"物品甲码", 0, 62, 62);
constexpr FieldDef kCodeB = lineText(FieldId::GCODEB, u"乙码", u"物品乙码", 0, 62, 62);
constexpr FieldDef kCodeC = lineText(FieldId::GCODEC, u"丙码", u"物品丙码", 0, 62, 62);
constexpr FieldDef kUnit = lineText(FieldId::GUNIT, u"单位", u"物品单位", 0, 15, 15);

// Reads a fixed-size GBK array of a line as UTF-16, bounded by the array's size.
std::u16string wide(const char* field, std::size_t capacity) { return util::fieldTextWide(field, capacity); }

}  // namespace

std::span<const GoodsColumn> goodsColumns() { return kColumns; }

// Price and customs show two decimals, rate four and weight three, so a cell can hold fewer digits
// than the stored double.
GoodsCells goodsCells(const GoodsLine& line) {
  return GoodsCells{
      wide(line.cgoods, sizeof line.cgoods),   showInteger(line.iquantity),
      showDecimal(line.fprice, 2),             showDecimal(line.fgcustom, 2),
      showDecimal(line.fgcrate, 4),            wide(line.cgoodsa, sizeof line.cgoodsa),
      wide(line.cgcodea, sizeof line.cgcodea), wide(line.cgcodeb, sizeof line.cgcodeb),
      wide(line.cgcodec, sizeof line.cgcodec), wide(line.cunit, sizeof line.cunit),
      showDecimal(line.fgweight, 3),
  };
}

GoodsLinesEditor::GoodsLinesEditor(std::vector<GoodsLine> lines, std::int32_t consignmentId, bool serverMode)
    : original_(std::move(lines)), consignmentId_(consignmentId), serverMode_(serverMode) {
  fillRows();
}

void GoodsLinesEditor::fillRows() {
  rows_.clear();
  // next starts one above the largest stored id, so keys made for duplicate or negative ids never
  // collide with a real id. Example: ids 3, 3, -1 give next 4 and keys 3, 4, 5.
  int next = 0;
  for (const GoodsLine& line : original_) next = std::max(next, line.id + 1);
  for (const GoodsLine& line : original_) {
    // The line's id is its key unless another row already took it (lines not yet stored).
    const bool taken = std::any_of(rows_.begin(), rows_.end(), [&](const GoodsRow& r) { return r.key == line.id; });
    rows_.push_back(GoodsRow{taken || line.id < 0 ? next++ : line.id, line});
  }
  // Old keys may no longer exist after a rebuild, so the selection and the boxes are cleared.
  resetFields();
}

// Gives -1 when nothing is selected or when the selected key's row has gone.
int GoodsLinesEditor::selectedRow() const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].key == selectedKey_) return static_cast<int>(i);
  }
  return -1;
}

std::u16string GoodsLinesEditor::title() const {
  std::int64_t quantity = 0;
  // Summed in 64 bits so that many int32 quantities cannot overflow the total.
  for (const GoodsRow& row : rows_) quantity += row.line.iquantity;
  return u"记录:" + showInteger(static_cast<std::int64_t>(rows_.size())) + u";数量:" + showInteger(quantity);
}

void GoodsLinesEditor::resetFields() {
  edit_ = GoodsEdit{};
  selectedKey_ = -1;
}

void GoodsLinesEditor::select(int row) {
  // An index outside the list, such as -1 for no selection, clears the boxes instead of selecting.
  if (row < 0 || row >= static_cast<int>(rows_.size())) {
    resetFields();
    return;
  }
  const GoodsRow& r = rows_[static_cast<std::size_t>(row)];
  // The boxes get the list's own text, so the price arrives with two decimals; confirming the row
  // unchanged stores that shortened value, because addOrUpdate rebuilds the line from the boxes.
  const GoodsCells cells = r.cells();
  edit_.name = cells[0];
  edit_.quantity = cells[1];
  edit_.price = cells[2];
  edit_.custom = cells[3];
  edit_.rate = cells[4];
  edit_.alias = cells[5];
  edit_.codeA = cells[6];
  edit_.codeB = cells[7];
  edit_.codeC = cells[8];
  edit_.unit = cells[9];
  edit_.weight = cells[10];
  selectedKey_ = r.key;
}

// Builds a fresh zeroed line: texts in box order (name, alias, codes, unit), then numbers. The
// first failure returns before changes_ or rows_ are touched, and the typed boxes stay as they
// were.
std::optional<InputError> GoodsLinesEditor::addOrUpdate() {
  GoodsLine line{};
  std::string gbk;
  struct TextBox {
    const FieldDef& def;
    const std::u16string& value;
    char* field;
    std::size_t capacity;
  } texts[] = {
      {kName, edit_.name, line.cgoods, sizeof line.cgoods},
      {kAlias, edit_.alias, line.cgoodsa, sizeof line.cgoodsa},
      {kCodeA, edit_.codeA, line.cgcodea, sizeof line.cgcodea},
      {kCodeB, edit_.codeB, line.cgcodeb, sizeof line.cgcodeb},
      {kCodeC, edit_.codeC, line.cgcodec, sizeof line.cgcodec},
      {kUnit, edit_.unit, line.cunit, sizeof line.cunit},
  };
  for (const TextBox& box : texts) {
    if (auto error = takeText(box.def, box.value, gbk)) return error;
    util::copyGbkField(box.field, box.capacity, gbk);
  }
  std::int32_t quantity = 0;
  double price = 0;
  double custom = 0;
  double rate = 0;
  double weight = 0;
  // The numbers are checked against the consignment form's own field definitions, so their limits
  // and messages are the form's.
  if (auto e = readInteger(fieldDef(FieldId::QUANTITY), edit_.quantity, quantity)) return e;
  if (auto e = readDecimal(fieldDef(FieldId::GPRICE), edit_.price, price)) return e;
  if (auto e = readDecimal(fieldDef(FieldId::GCUSTOM), edit_.custom, custom)) return e;
  if (auto e = readDecimal(fieldDef(FieldId::GCRATE), edit_.rate, rate)) return e;
  if (auto e = readDecimal(fieldDef(FieldId::GWEIGHT), edit_.weight, weight)) return e;
  line.iquantity = quantity;
  line.fprice = price;
  line.fgcustom = custom;
  line.fgcrate = rate;
  line.fgweight = weight;

  // Every successful call counts, even when the values equal the old ones, so buildLines will then
  // return lines.
  ++changes_;
  const int at = selectedRow();
  if (at < 0) {
    int key = 0;
    // A new row's key is one above the largest key in use, 0 in an empty list.
    for (const GoodsRow& r : rows_) key = std::max(key, r.key + 1);
    rows_.push_back(GoodsRow{key, line});
  } else {
    // A rewritten line keeps the stored id of the line it replaces; every other member not read
    // from the boxes stays zero.
    line.id = rows_[static_cast<std::size_t>(at)].line.id;
    rows_[static_cast<std::size_t>(at)].line = line;
  }
  // Clearing also drops the selection, so the next confirm appends a new row.
  resetFields();
  return std::nullopt;
}

void GoodsLinesEditor::removeSelected() {
  const int at = selectedRow();
  // With nothing selected nothing changes, and the count stays as it was.
  if (at < 0) return;
  rows_.erase(rows_.begin() + at);
  ++changes_;
  resetFields();
}

void GoodsLinesEditor::reload() {
  // Zeroing the count makes buildLines return nullopt again until a new edit.
  changes_ = 0;
  fillRows();
}

std::optional<std::vector<GoodsLine>> GoodsLinesEditor::buildLines() const {
  // nullopt means keep the form's lines; removing every row still returns an empty list, because
  // each removal counted as a change.
  if (changes_ <= 0) return std::nullopt;
  std::vector<GoodsLine> lines;
  lines.reserve(rows_.size());
  for (const GoodsRow& row : rows_) {
    GoodsLine line = row.line;
    line.id = 0;  // the table gives identifiers when the lines are stored
    line.parent = consignmentId_;
    lines.push_back(line);
  }
  return lines;
}

// ---- Summary --------------------------------------------------------------------------

namespace {

// n ÷ d in hundredths by the stored-money rule (+0.1 from 0.01 up, else -0.1, truncated),
// exactly on integers: y = n / d, trunc(y ± 0.1) = trunc((10n ± d) / 10d).
std::int64_t dividedHundredths(std::int64_t n, std::int64_t d) {
  // The sign moves to the numerator so the divisor is positive; integer division then truncates
  // toward zero. Example: n = 1000, d = 3 gives 100n >= d, so (10000 + 3) / 30 = 333, that is
  // 3.33. With n = 0 the result is -d / 10d, which truncates to 0.
  if (d < 0) {
    n = -n;
    d = -d;
  }
  const bool atLeastOneHundredth = 100 * n >= d;
  return (10 * n + (atLeastOneHundredth ? d : -d)) / (10 * d);
}

}  // namespace

SummaryResult summarise(std::span<const GoodsLine> lines) {
  SummaryResult result;
  // An empty list leaves both the summary and the error unset.
  if (lines.empty()) return result;
  lines = lines.first(std::min(lines.size(), kSummaryLines));

  std::u16string goods;
  std::string quantities;
  std::int64_t quantitySum = 0;
  std::int64_t valueSum = 0;
  bool valueInRange = true;
  // Each price is turned into hundredths, then multiplied and added in 64 bits with overflow
  // checks. A failure only marks the value as out of range, and the loop still finishes the joined
  // texts.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const GoodsLine& line = lines[i];
    if (i > 0) {
      goods += u",";
      quantities += ",";
    }
    goods += util::fieldTextWide(line.cgoods, sizeof line.cgoods);
    quantities += util::formatInteger(line.iquantity);
    quantitySum += line.iquantity;
    std::optional<std::int32_t> price = util::hundredthsFromValue(line.fprice);
    std::int64_t product = 0;
    if (!price || __builtin_mul_overflow(static_cast<std::int64_t>(*price), std::int64_t{line.iquantity}, &product) ||
        __builtin_add_overflow(valueSum, product, &valueSum)) {
      valueInRange = false;
    }
  }
  // Quantity is checked first, so when both sums are out of range the error names QUANTITY.
  if (quantitySum > util::kMaxStoredUnits || quantitySum < util::kMinStoredUnits) {
    result.error = InputError{outOfRangeMessage(fieldDef(FieldId::QUANTITY).messageLabel),
                              std::u16string(kDataErrorCaption), FieldId::QUANTITY};
    return result;
  }
  if (!valueInRange || valueSum > util::kMaxStoredUnits || valueSum < util::kMinStoredUnits) {
    result.error = InputError{outOfRangeMessage(fieldDef(FieldId::DVALUE).messageLabel),
                              std::u16string(kDataErrorCaption), FieldId::DVALUE};
    return result;
  }

  GoodsSummary s{};
  // Descriptions: over 254 characters keep the first 250 and "...", then at most 254 GBK
  // bytes, never half a character (the lines hold GBK already, so the round trip is exact).
  std::u16string joined(trimmed(goods));
  // Cuts by UTF-16 units: 300 units keep 250 plus "...", which is 253 units. When the 250th unit
  // is a high surrogate only 249 are kept, so no half pair is left.
  if (joined.size() > 254) {
    std::size_t keep = 250;
    if (joined[keep - 1] >= 0xD800 && joined[keep - 1] <= 0xDBFF) --keep;  // never half a pair
    joined = joined.substr(0, keep) + u"...";
  }
  // The round trip through GBK cuts at 254 bytes on a character boundary. For example, 253
  // two-byte Chinese characters (506 bytes) come back as 127 characters.
  std::string gbk = util::utf16ToGbk(joined);
  gbk.resize(util::gbkCutLength(gbk, 254));
  s.goods = util::gbkToUtf16(gbk);
  // The quantity text is ASCII digits, signs and commas, so a 62-byte cut is a character cut and
  // widening each byte gives the UTF-16 text.
  quantities.resize(std::min<std::size_t>(quantities.size(), 62));
  s.transnote = std::u16string(quantities.begin(), quantities.end());
  // A zero sum becomes 1, which is also the divisor below, so the price is never divided by zero.
  // Example: quantities 2 and -2 store quantity 1, and gprice equals dvalue.
  s.quantity = quantitySum == 0 ? 1 : static_cast<std::int32_t>(quantitySum);
  s.dvalue = static_cast<std::int32_t>(valueSum);
  // Example: dvalue 1000 (10.00) over quantity 3 gives 333 (3.33).
  s.gprice = static_cast<std::int32_t>(dividedHundredths(valueSum, s.quantity));
  result.summary = s;
  return result;
}

}  // namespace orvane::entry
