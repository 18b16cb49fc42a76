/*
 * Implements the pre-record list: a fixed column table, cell text formed from a `ShipmentRecord`
 * on each call, the upload check word, the scan for "?" in text fields, and the row vector of
 * `PreRecordList`. Rows carry only an id, a number, the HILITE flag, a state and an optional check
 * text, so each cell or sort key is looked up again by id in `tables_.shipments`. Every member
 * that reads the table takes `tables_.lock` through `EventGuard` for its own duration. `fill`
 * rebuilds the rows; `noteChanged`, `rowsToAppend` with `appendRows`, and `noteRemoved` patch them
 * without another full pass.
 */
#include "records/pre_record_list.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <unordered_set>

#include "entry/numbers.h"
#include "platform/auto_reset_event.h"
#include "store/settings.h"
#include "util/encoding.h"
#include "util/gbk_text.h"
#include "util/numbers.h"

namespace orvane::records {
namespace {

using store::ShipmentRecord;

// Entries are indexed by column number, so their order must match the cases in `cellText` and
// `sortValue`. For example, entry 7 (件) is numeric, so `sort` keys it by `sortValue` case 7, which
// is `r->ITEM`.
constexpr ListColumn kColumns[kListColumnCount] = {
    {u"序号", 40, Align::Left, true},
    {u"记", 25, Align::Left, false},
    {u"*检查*", 60, Align::Left, false},
    {u"业务日期", 80, Align::Left, false},
    {u"内单号", 100, Align::Left, false},
    {u"转单号", 100, Align::Left, false},
    {u"类别", 40, Align::Centre, false},
    {u"件", 25, Align::Left, true},
    {u"重量", 60, Align::Right, true},
    {u"金额", 60, Align::Left, true},
    {u"目的地", 100, Align::Left, false},
    {u"快递类别", 80, Align::Left, false},
    {u"付款", 40, Align::Left, false},
    {u"发件人", 60, Align::Left, false},
    {u"所属部门", 70, Align::Left, false},
    {u"收件人", 60, Align::Left, false},
    {u"收件地址", 150, Align::Left, false},
    {u"收件国家", 90, Align::Left, false},
    {u"收件省州", 90, Align::Left, false},
    {u"收件城市", 90, Align::Left, false},
    {u"收件邮编", 70, Align::Left, false},
    {u"标签", 60, Align::Left, false},
    {u"品名", 150, Align::Left, false},
    {u"托运备注", 0, Align::Left, false},
    {u"数量", 40, Align::Right, true},
    {u"单价", 60, Align::Left, true},
    {u"声明价", 60, Align::Left, true},
    {u"参考号", 100, Align::Left, false},
    {u"报关号", 100, Align::Left, false},
    {u"留用串", 90, Align::Left, false},
    {u"备注", 150, Align::Left, false},
    {u"备用一", 100, Align::Left, false},
    {u"备用二", 100, Align::Left, false},
    {u"备用三", 100, Align::Left, false},
    {u"备用四", 100, Align::Left, false},
    {u"备用五", 150, Align::Left, false},
    {u"代收货款", 65, Align::Right, true},
    {u"订单创建时间", 130, Align::Left, false},
};

// A text field of the record by place and size, so the tables below can list fields of any
// width.
struct TextSlot {
  // The byte offset of the field inside `ShipmentRecord` and the size of its buffer, so reads
  // never run past the field.
  std::size_t offset;
  std::size_t capacity;
};
// Built from `offsetof` and `sizeof` only, so it can be used inside the constexpr
// `kQuestionFields` table.
#define ORVANE_SLOT(field) TextSlot{offsetof(ShipmentRecord, field), sizeof(ShipmentRecord::field)}

// The stored bytes of a slot, unconverted, so `questionMarkWord` can scan them with `findCharGbk`
// rather than scanning converted text.
std::string_view slotText(const ShipmentRecord& r, TextSlot slot) {
  return util::fieldText(reinterpret_cast<const char*>(&r) + slot.offset, slot.capacity);
}

// What people see of a stored text; receiver fields keep characters GBK lacks as references.
std::u16string shown(const ShipmentRecord& r, TextSlot slot, bool references = false) {
  std::u16string text = util::fieldTextWide(reinterpret_cast<const char*>(&r) + slot.offset, slot.capacity);
  // Only `cellText` columns 15 to 19 (receiver name, address, country, province, city) pass true.
  if (references) util::decodeReferences(text);
  return text;
}

// Widens byte by byte, which is right only for ASCII text such as the digits, '-' and '.' that the
// number formatters produce.
std::u16string ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::u16string dateText(const ShipmentRecord& r) {
  std::string s = util::formatInteger(r.DATE_YEAR);
  // Each part below 10 gets a leading zero: month 3 adds "-03", month 11 adds "-11".
  for (int part : {static_cast<int>(r.DATE_MONTH), static_cast<int>(r.DATE_DAY)}) {
    s += part < 10 ? "-0" : "-";
    s += util::formatInteger(part);
  }
  return ascii(s);
}

struct QuestionField {
  TextSlot slot;
  std::u16string_view word;
};

// The order of this table is the order of the check: only the first field holding "?" is reported.
// A record with "?" in both RNAME and MEMO shows "?收姓名".
constexpr QuestionField kQuestionFields[] = {
    {ORVANE_SLOT(EMSKIND), u"?类别"},   {ORVANE_SLOT(ADDRFROM), u"?出发"},   {ORVANE_SLOT(DES), u"?目的"},
    {ORVANE_SLOT(NUM), u"?运单号"},     {ORVANE_SLOT(DEPART), u"?部门"},     {ORVANE_SLOT(SNAME), u"?发姓名"},
    {ORVANE_SLOT(SUNIT), u"?发单位"},   {ORVANE_SLOT(SADDR), u"?发地址"},    {ORVANE_SLOT(SPHONE), u"?发电话"},
    {ORVANE_SLOT(SPOST), u"?发邮编"},   {ORVANE_SLOT(SCOUNTRY), u"?发国家"}, {ORVANE_SLOT(SPROVINCE), u"?发省州"},
    {ORVANE_SLOT(SCITY), u"?发城市"},   {ORVANE_SLOT(SEMAIL), u"?发邮件"},   {ORVANE_SLOT(SSMS), u"?发短信"},
    {ORVANE_SLOT(RNAME), u"?收姓名"},   {ORVANE_SLOT(RUNIT), u"?收单位"},    {ORVANE_SLOT(RADDR), u"?收地址"},
    {ORVANE_SLOT(RPHONE), u"?收电话"},  {ORVANE_SLOT(RPOST), u"?收邮编"},    {ORVANE_SLOT(RCOUNTRY), u"?收国家"},
    {ORVANE_SLOT(RPROVINCE), u"?收省州"}, {ORVANE_SLOT(RCITY), u"?收城市"},  {ORVANE_SLOT(REMAIL), u"?收邮件"},
    {ORVANE_SLOT(RSMS), u"?收短信"},    {ORVANE_SLOT(MARK), u"?标签"},       {ORVANE_SLOT(MEMO), u"?备注"},
    {ORVANE_SLOT(GOODS), u"?品名"},     {ORVANE_SLOT(NO), u"?转单号"},       {ORVANE_SLOT(CNO), u"?报关号"},
    {ORVANE_SLOT(CRESERVE), u"?留用串"}, {ORVANE_SLOT(BY1), u"?备一"},       {ORVANE_SLOT(BY2), u"?备二"},
    {ORVANE_SLOT(BY3), u"?备三"},       {ORVANE_SLOT(BY4), u"?备四"},        {ORVANE_SLOT(BY5), u"?备五"},
};

// ---- Sorting --------------------------------------------------------------------------------

char16_t fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// Folds only ASCII A to Z and compares UTF-16 code units otherwise. When one string is a prefix of
// the other, the shorter sorts first: "ab" before "aBc". Returns -1, 0 or 1.
int compareNoCase(const std::u16string& a, const std::u16string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t x = fold(a[i]);
    const char16_t y = fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The value a numeric column sorts by, taken from the record itself rather than its text.
double sortValue(const ListRow& row, const ShipmentRecord* r, int column) {
  // 序号 sorts by the row's own number, so it works even when the record is gone.
  if (column == column::kNumber) return row.number;
  // A missing record sorts as 0 on every other numeric column.
  if (!r) return 0;
  // Covers every column marked numeric in `kColumns`: 7 件, 24 数量, 25 单价 and 36 代收货款 by number. A
  // numeric column without a case would give every row 0, and the stable sort would leave the
  // order unchanged.
  switch (column) {
    case 7: return r->ITEM;
    case column::kWeight: return r->WEIGHT;
    case column::kAmount: return r->AMOUNT;
    case 24: return r->QUANTITY;
    case 25: return r->GPRICE;
    case column::kDeclared: return r->DVALUE;
    case 36: return r->GOODST;
    default: return 0;
  }
}

}  // namespace

std::span<const ListColumn> listColumns() { return kColumns; }

std::u16string cellText(const ShipmentRecord& r, int column) {
  using store::NameTable;
  // Columns 0 and 2 fall to the default and give empty text. 6 and 12 map stored codes through the
  // name tables. Weight has 3 decimals and amount has 2, while 单价 and 声明价 go through
  // `formatScaled` instead.
  switch (column) {
    case column::kMarked: return r.MARKED == 1 ? u"√" : u"";
    case 3: return dateText(r);
    case 4: return shown(r, ORVANE_SLOT(NUM));
    case 5: return shown(r, ORVANE_SLOT(NO));
    case 6: return std::u16string(store::nameOf(NameTable::ItemType, r.ITEMTYPE));
    case 7: return ascii(util::formatInteger(r.ITEM));
    case column::kWeight: return ascii(util::formatFixed(r.WEIGHT, 3));
    case column::kAmount: return ascii(util::formatFixed(r.AMOUNT, 2));
    case 10: return shown(r, ORVANE_SLOT(DES));
    case column::kKind: return shown(r, ORVANE_SLOT(EMSKIND));
    case 12: return std::u16string(store::nameOf(NameTable::PayWay, r.PAYWAY));
    case 13: return shown(r, ORVANE_SLOT(SNAME));
    case 14: return shown(r, ORVANE_SLOT(DEPART));
    case 15: return shown(r, ORVANE_SLOT(RNAME), true);
    case 16: return shown(r, ORVANE_SLOT(RADDR), true);
    case 17: return shown(r, ORVANE_SLOT(RCOUNTRY), true);
    case 18: return shown(r, ORVANE_SLOT(RPROVINCE), true);
    case 19: return shown(r, ORVANE_SLOT(RCITY), true);
    case 20: return shown(r, ORVANE_SLOT(RPOST));
    case column::kMark: return shown(r, ORVANE_SLOT(MARK));
    case 22: return shown(r, ORVANE_SLOT(GOODS));
    case column::kTransNote: return shown(r, ORVANE_SLOT(TRANSNOTE));
    case 24: return ascii(util::formatInteger(r.QUANTITY));
    case 25: return ascii(util::formatScaled(r.GPRICE, 2));
    case column::kDeclared: return ascii(util::formatScaled(r.DVALUE, 2));
    case 27: return shown(r, ORVANE_SLOT(RNO));
    case 28: return shown(r, ORVANE_SLOT(CNO));
    case column::kReserve: return shown(r, ORVANE_SLOT(CRESERVE));
    case 30: return shown(r, ORVANE_SLOT(MEMO));
    case 31: return shown(r, ORVANE_SLOT(BY1));
    case 32: return shown(r, ORVANE_SLOT(BY2));
    case 33: return shown(r, ORVANE_SLOT(BY3));
    case 34: return shown(r, ORVANE_SLOT(BY4));
    case 35: return shown(r, ORVANE_SLOT(BY5));
    case 36: return ascii(util::formatFixed(r.GOODST, 2));
    case 37: return shown(r, ORVANE_SLOT(XORDERTIME));
    default: return {};
  }
}

std::vector<std::string> offeredKindNames(const server::BaseData& data) {
  std::vector<std::string> names;
  // An index past the end of `kinds()` is skipped. The names keep the order of `offeredKinds()`.
  for (std::size_t index : data.offeredKinds())
    if (index < data.kinds().size()) names.push_back(data.kinds()[index].name);
  return names;
}

// The first failing test decides the word. A record with an empty DES and an unknown kind shows
// only "目的地空". The kind is compared byte for byte with the GBK names.
std::u16string_view checkWord(const ShipmentRecord& r, std::span<const std::string> offeredKinds) {
  if (store::getText(r.DES).empty()) return kNoDestinationWord;
  const std::string_view kind = store::getText(r.EMSKIND);
  if (std::find(offeredKinds.begin(), offeredKinds.end(), kind) == offeredKinds.end()) return kUnknownKindWord;
  if (entry::hasPlaceholder(store::getText(r.NUM))) return kPlaceholderWord;
  return kCheckedWord;
}

std::u16string_view questionMarkWord(const ShipmentRecord& r) {
  for (const QuestionField& f : kQuestionFields)
    if (util::findCharGbk(slotText(r, f.slot), '?') != util::kNotFound) return f.word;
  return kNoQuestionMarkWord;
}

MarkFilter markFilter(bool unmarkedTicked, bool markedTicked) {
  // Both boxes ticked, or neither, gives All.
  if (unmarkedTicked == markedTicked) return MarkFilter::All;
  return unmarkedTicked ? MarkFilter::Unmarked : MarkFilter::Marked;
}

bool passesFilter(MarkFilter filter, const ShipmentRecord& r) {
  switch (filter) {
    // A MARKED value other than 0 or 1 passes only the All filter.
    case MarkFilter::Unmarked: return r.MARKED == 0;
    case MarkFilter::Marked: return r.MARKED == 1;
    case MarkFilter::All: break;
  }
  return true;
}

bool listable(const ShipmentRecord& record) { return !store::isUploaded(record); }

// ---- The rows -------------------------------------------------------------------------------

void PreRecordList::fill() {
  std::vector<ListRow> rows;
  {
    // Rows are collected into a local vector under the lock and swapped in after it is released.
    platform::EventGuard guard(tables_.lock);
    store::ShipmentTable& table = tables_.shipments;
    const int n = table.count();
    rows.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      const ShipmentRecord* r = table.at(i);
      // Null slots, uploaded records and filtered-out records are skipped. Numbering uses
      // `rows.size() + 1`, so the numbers have no gaps.
      if (!r || !listable(*r) || !passesFilter(filter_, *r)) continue;
      ListRow row;
      row.id = r->id;
      row.number = static_cast<std::int32_t>(rows.size()) + 1;
      row.hilite = r->HILITE == 1;
      rows.push_back(std::move(row));
    }
  }
  rows_ = std::move(rows);
}

// Linear scan. `noteChanged`, `noteRemoved`, `showFailed` and `showPriced` each pay one pass over
// the rows.
int PreRecordList::rowOf(std::int32_t id) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].id == id) return static_cast<int>(i);
  return -1;
}

std::vector<std::int32_t> PreRecordList::ids() const {
  std::vector<std::int32_t> out;
  out.reserve(rows_.size());
  for (const ListRow& r : rows_) out.push_back(r.id);
  return out;
}

PreRecordList::Noted PreRecordList::noteChanged(const ShipmentRecord& record) {
  Noted noted;
  noted.row = rowOf(record.id);
  // An appended row ignores `filter_`. Its number is `size() + 1`, taken before the push.
  if (noted.row < 0) {
    ListRow row;
    row.id = record.id;
    row.number = size() + 1;
    rows_.push_back(std::move(row));
    noted.row = size() - 1;
    noted.appended = true;
  }
  ListRow& row = rows_[static_cast<std::size_t>(noted.row)];
  row.hilite = record.HILITE == 1;
  // Resets a red or green state and clears any upload or field-check text, so *检查* recomputes the
  // check word.
  row.state = RowState::Normal;
  row.checkText.clear();
  return noted;
}

std::vector<ListRow> PreRecordList::rowsToAppend(const std::vector<std::int32_t>& ids) const {
  // The set also drops ids repeated within `ids`, and it avoids one `rowOf` scan per id.
  std::unordered_set<std::int32_t> shown;
  shown.reserve(rows_.size() + ids.size());
  for (const ListRow& r : rows_) shown.insert(r.id);
  std::vector<ListRow> rows;
  platform::EventGuard guard(tables_.lock);
  store::ShipmentTable& table = tables_.shipments;
  for (const std::int32_t id : ids) {
    if (!shown.insert(id).second) continue;
    const ShipmentRecord* r = table.byId(id);
    if (!r) continue;  // removed meanwhile
    // The number is left at 0; `appendRows` assigns it.
    ListRow row;
    row.id = id;
    row.hilite = r->HILITE == 1;
    rows.push_back(std::move(row));
  }
  return rows;
}

void PreRecordList::appendRows(std::vector<ListRow> rows) {
  for (ListRow& row : rows) {
    // Numbers continue from the current size: with 5 rows, appending 2 gives 6 and 7.
    row.number = size() + 1;
    rows_.push_back(std::move(row));
  }
}

int PreRecordList::noteRemoved(std::int32_t id) {
  const int at = rowOf(id);
  if (at < 0) return -1;
  rows_.erase(rows_.begin() + at);
  // Only rows from the removed position on are renumbered by position: removing index 2 of 5 rows
  // leaves 1, 2, 3, 4. Rows above keep their numbers.
  for (std::size_t i = static_cast<std::size_t>(at); i < rows_.size(); ++i) rows_[i].number = static_cast<std::int32_t>(i) + 1;
  return at;
}

bool PreRecordList::showFailed(std::int32_t id, std::u16string word) {
  const int at = rowOf(id);
  if (at < 0) return false;
  rows_[static_cast<std::size_t>(at)].state = RowState::Failed;
  rows_[static_cast<std::size_t>(at)].checkText = std::move(word);
  return true;
}

bool PreRecordList::showPriced(std::int32_t id) {
  const int at = rowOf(id);
  if (at < 0) return false;
  rows_[static_cast<std::size_t>(at)].state = RowState::Priced;
  return true;
}

// Failed and Priced override HILITE; only a Normal row shows blue.
RowColour PreRecordList::colour(int index) const {
  const ListRow& r = row(index);
  switch (r.state) {
    case RowState::Failed: return RowColour::Red;
    case RowState::Priced: return RowColour::Green;
    case RowState::Normal: break;
  }
  return r.hilite ? RowColour::Blue : RowColour::Black;
}

// `r` points into the table, so callers (`cell`, `cells`, `sort`) hold the lock while this runs.
// Column 0 needs no record.
std::u16string PreRecordList::cellOf(const ListRow& row, const ShipmentRecord* r, int column) const {
  if (column == column::kNumber) return ascii(util::formatInteger(row.number));
  if (!r) return {};
  // A non-empty `checkText` wins. Otherwise the word is recomputed against `kinds_` as set at the
  // last `setOfferedKinds`.
  if (column == column::kCheck) return row.checkText.empty() ? std::u16string(checkWord(*r, kinds_)) : row.checkText;
  return cellText(*r, column);
}

std::u16string PreRecordList::cell(int index, int column) const {
  const ListRow& r = row(index);
  platform::EventGuard guard(tables_.lock);
  return cellOf(r, tables_.shipments.byId(r.id), column);
}

bool PreRecordList::cells(int index, std::vector<std::u16string>& out) const {
  const ListRow& r = row(index);
  out.assign(kListColumnCount, std::u16string());
  platform::EventGuard guard(tables_.lock);
  const ShipmentRecord* record = tables_.shipments.byId(r.id);
  // For a missing record, column 0 still shows the row number; the rest stay empty.
  for (int c = 0; c < kListColumnCount; ++c) out[static_cast<std::size_t>(c)] = cellOf(r, record, c);
  return record != nullptr;
}

void PreRecordList::sort(int column, bool ascending) {
  if (column < 0 || column >= kListColumnCount) return;
  const bool numeric = kColumns[column].numeric;
  std::vector<double> values;
  std::vector<std::u16string> texts;
  {
    platform::EventGuard guard(tables_.lock);
    for (const ListRow& row : rows_) {
      const ShipmentRecord* r = tables_.shipments.byId(row.id);
      if (numeric)
        values.push_back(sortValue(row, r, column));
      else
        texts.push_back(cellOf(row, r, column));
    }
  }
  std::vector<std::size_t> order(rows_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const int c = numeric ? (values[a] < values[b] ? -1 : values[b] < values[a] ? 1 : 0) : compareNoCase(texts[a], texts[b]);
    // Descending uses c > 0 rather than negating the ascending test, so equal keys keep their
    // current order in both directions.
    return ascending ? c < 0 : c > 0;
  });
  std::vector<ListRow> sorted;
  sorted.reserve(rows_.size());
  // Rows are moved in the sorted index order, taking their numbers with them.
  for (std::size_t i : order) sorted.push_back(std::move(rows_[i]));
  rows_ = std::move(sorted);
}

int PreRecordList::checkQuestionMarks() {
  int found = 0;
  platform::EventGuard guard(tables_.lock);
  for (ListRow& row : rows_) {
    const ShipmentRecord* r = tables_.shipments.byId(row.id);
    if (!r) continue;
    const std::u16string_view word = questionMarkWord(*r);
    if (word != kNoQuestionMarkWord) ++found;
    // Every found row is overwritten, "ok" included, so *检查* shows "ok" instead of the check word
    // until `noteChanged` or `setCheckText` clears it. Rows whose record is gone keep their old
    // text.
    row.checkText = std::u16string(word);
  }
  return found;
}

}  // namespace orvane::records
