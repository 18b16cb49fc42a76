/*
 * Reads a goods definition workbook into a GoodsDefinitions table and applies it to the stored
 * consignments and goods lines. Each cell is read as text, trimmed, converted to GBK and cut to
 * its field, and a row becomes a definition only when add accepts it. GoodsDefinitions keeps
 * definitions in workbook order in a vector and maps each key to its index, so find returns
 * pointers into that vector. tidyGoods holds the table lock through two passes, consignments and
 * then goods lines, changes copies of the records, writes each back in place and flushes each
 * changed table once at the end.
 */
#include "import/goods_definitions.h"

#include <cmath>
#include <memory>

#include "import/import_text.h"
#include "import/import_values.h"
#include "print/spreadsheet.h"
#include "store/records.h"
#include "util/encoding.h"
#include "util/gbk_bytes.h"
#include "util/money.h"
#include "util/utf.h"

namespace orvane::import {

namespace {

// Byte limits for the GBK texts of a definition, and the most characters read from one cell.
constexpr std::size_t kKeyBytes = 62;
constexpr std::size_t kLongText = 254;
constexpr std::size_t kCodeBytes = 62;
constexpr std::size_t kMaxCellChars = 1024;

constexpr double kMinPrice = 0.01;
constexpr double kMinWeight = 0.001;
constexpr double kMinTaxRate = 0.001;

// Control characters, the space and the ideographic space U+3000 count as blanks at either end of
// a cell.
bool isBlank(char16_t c) { return c <= 0x20 || c == 0x3000; }

std::u16string trimmed(std::u16string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && isBlank(text[b])) ++b;
  while (e > b && isBlank(text[e - 1])) --e;
  return std::u16string(text.substr(b, e - b));
}

// Shortens GBK text to the length util::gbkCutLength gives for maxBytes.
std::string cut(std::string text, std::size_t maxBytes) {
  text.resize(util::gbkCutLength(text, maxBytes));
  return text;
}

// Kilograms as records keep them: three decimals.
double kilograms(double value) { return std::round(value * 1000.0) / 1000.0; }

}  // namespace

// The stored index is the vector position before push_back, so map entries stay valid as the
// vector grows; the first definition of a key wins and later ones are refused.
bool GoodsDefinitions::add(GoodsDefinition definition) {
  if (definition.key.empty() || definition.description.empty() || byKey_.count(definition.key) != 0) return false;
  byKey_.emplace(definition.key, list_.size());
  list_.push_back(std::move(definition));
  return true;
}

// The map is keyed by std::string, so the view is copied for the lookup. The pointer is into list_
// and must not be kept across a later add, which may reallocate.
const GoodsDefinition* GoodsDefinitions::find(std::string_view key) const {
  if (key.empty()) return nullptr;
  const auto it = byKey_.find(std::string(key));
  return it == byKey_.end() ? nullptr : &list_[it->second];
}

GoodsDefinitionsLoad loadGoodsDefinitions(const std::string& path) {
  GoodsDefinitionsLoad load;
  std::unique_ptr<print::SpreadsheetWorkbook> workbook = print::makeNativeWorkbook();
  // A workbook that cannot be opened gives its reader's error and no definitions.
  if (!workbook->openExisting(path)) {
    load.error = workbook->lastError();
    return load;
  }
  auto text = [&](int row, int col) {
    return trimmed(util::utf8ToUtf16(workbook->readCellText(row, col, kMaxCellChars)));
  };
  // A different first cell means a workbook of another kind: nothing is loaded and error stays
  // empty.
  if (text(1, 1) != kGoodsDefinitionsHeader) {
    workbook->close();
    return load;
  }
  // Rows run from 2 to the last used row, so empty rows inside that range are read too.
  const int lastRow = workbook->usedRowCount();
  for (int row = 2; row <= lastRow; ++row) {
    GoodsDefinition d;
    d.key = importFieldGbk(text(row, 1), false);
    // A key longer than a stored code could never match one; cutting it would match another.
    if (d.key.size() > kKeyBytes) {
      ++load.skipped;
      continue;
    }
    d.description = cut(importFieldGbk(text(row, 2), false), kLongText);
    // Without a key the row is no definition, whatever else it holds: a workbook whose last
    // used row lies far below its data reads its empty rows without converting seven more cells each.
    if (d.key.empty()) {
      // A row without a key counts as skipped only when it holds a description, so empty rows pass
      // silently.
      if (!d.description.empty()) ++load.skipped;
      continue;
    }
    d.alias = cut(importFieldGbk(text(row, 3), false), kLongText);
    d.codeA = cut(importFieldGbk(text(row, 4), false), kCodeBytes);
    d.codeC = cut(importFieldGbk(text(row, 5), false), kCodeBytes);
    // Numbers are kept as read; the tidy applies each one only at or above its minimum.
    d.unitPrice = importNumber(importFieldGbk(text(row, 6), false));
    d.weight = importNumber(importFieldGbk(text(row, 7), false));
    d.taxRate = importNumber(importFieldGbk(text(row, 8), false));
    d.spare = cut(importFieldGbk(text(row, 9), false), kLongText);
    if (d.key.empty() && d.description.empty()) continue;  // an empty row
    // add refuses a key defined above or an empty description; both count as skipped.
    if (!load.definitions.add(std::move(d))) ++load.skipped;
  }
  workbook->close();
  return load;
}

GoodsTidyResult tidyGoods(store::Tables& tables, const GoodsDefinitions& definitions) {
  GoodsTidyResult result;
  // With no definitions nothing is locked or changed, and the result reports zero changes with
  // written true.
  if (definitions.empty()) return result;
  platform::EventGuard guard(tables.lock);

  // The goods lines of each consignment (indexes into the goods table), from one pass.
  std::unordered_map<std::int32_t, std::vector<int>> linesOf;
  // Built once so each consignment finds its goods lines without scanning the goods table again;
  // empty slots, where at returns null, are left out.
  for (int i = 0; i < tables.goods.count(); ++i) {
    if (const store::GoodsLine* line = tables.goods.at(i)) linesOf[line->parent].push_back(i);
  }

  bool shipmentsChanged = false;
  for (int i = 0; i < tables.shipments.count(); ++i) {
    const store::ShipmentRecord* stored = tables.shipments.at(i);
    if (!stored) continue;
    const GoodsDefinition* d = definitions.find(store::getText(stored->GCODEB));
    if (!d) continue;
    // The record is changed as a copy and written back whole. The description is always replaced;
    // every other field only when the definition holds a text, or a number at least its minimum,
    // so an empty cell never clears stored data.
    store::ShipmentRecord r = *stored;
    store::setText(r.GOODS, std::string_view(d->description));
    if (!d->alias.empty()) store::setText(r.GOODSA, std::string_view(d->alias));
    if (!d->codeA.empty()) store::setText(r.GCODEA, std::string_view(d->codeA));
    if (!d->codeC.empty()) store::setText(r.GCODEC, std::string_view(d->codeC));
    // When hundredthsFromValue gives no value the stored price stays.
    if (d->unitPrice >= kMinPrice) r.GPRICE = util::hundredthsFromValue(d->unitPrice).value_or(r.GPRICE);
    if (!d->spare.empty()) store::setText(r.BY5, std::string_view(d->spare));
    if (d->taxRate >= kMinTaxRate) r.GCRATE = d->taxRate;
    // Weight is filled only when the consignment has none. Without goods lines it is quantity
    // times unit weight: 3 × 0.25 = 0.75 kg. With goods lines each line counts by the definition
    // of its own code, and undefined or weightless lines add nothing: 2 × 0.5 plus an undefined
    // line gives 1.0 kg. A sum below 0.001 leaves the weight unset.
    if (d->weight >= kMinWeight && r.WEIGHT < kMinWeight) {
      const auto lines = linesOf.find(r.id);
      if (lines == linesOf.end()) {
        r.WEIGHT = kilograms(static_cast<double>(r.QUANTITY) * d->weight);
      } else {
        double sum = 0;
        for (int index : lines->second) {
          const store::GoodsLine* line = tables.goods.at(index);
          if (!line) continue;
          const GoodsDefinition* of = definitions.find(store::getText(line->cgcodeb));
          if (of && of->weight >= kMinWeight) sum += static_cast<double>(line->iquantity) * of->weight;
        }
        if (sum >= kMinWeight) r.WEIGHT = kilograms(sum);
      }
    }
    // Only a nonzero return from updateInPlace counts as a change and calls for a flush.
    if (tables.shipments.updateInPlace(i, &r) != 0) {
      ++result.consignments;
      shipmentsChanged = true;
    }
  }

  bool goodsChanged = false;
  // Goods lines get the same texts and price, the price stored as the plain value rather than in
  // hundredths; their weights are not touched.
  for (int i = 0; i < tables.goods.count(); ++i) {
    const store::GoodsLine* stored = tables.goods.at(i);
    if (!stored) continue;
    const GoodsDefinition* d = definitions.find(store::getText(stored->cgcodeb));
    if (!d) continue;
    store::GoodsLine line = *stored;
    store::setText(line.cgoods, std::string_view(d->description));
    if (!d->alias.empty()) store::setText(line.cgoodsa, std::string_view(d->alias));
    if (!d->codeA.empty()) store::setText(line.cgcodea, std::string_view(d->codeA));
    if (!d->codeC.empty()) store::setText(line.cgcodec, std::string_view(d->codeC));
    if (d->unitPrice >= kMinPrice) line.fprice = d->unitPrice;
    if (tables.goods.updateInPlace(i, &line) != 0) {
      ++result.goodsLines;
      goodsChanged = true;
    }
  }
  // Each table is flushed only when something in it changed, consignments before goods lines; a
  // failed flush leaves the changes in the tables and reports written false.
  if (shipmentsChanged && tables.shipments.flush() == 0) result.written = false;
  if (goodsChanged && tables.goods.flush() == 0) result.written = false;
  return result;
}

// The counts go through std::to_string and UTF-8 to UTF-16 conversion before joining the message.
std::u16string goodsTidyMessage(const GoodsTidyResult& result) {
  return u"共整理 " + util::utf8ToUtf16(std::to_string(result.consignments)) + u" 条外物品，" +
         util::utf8ToUtf16(std::to_string(result.goodsLines)) + u" 条内件物品。";
}

}  // namespace orvane::import
