// The workbook importer. Workbooks are read only through the native readers (no office
// process); each cell becomes GBK once, when it is taken. Pass 1 checks every row (and gathers
// continuation goods rows into the record above them); pass 2 draws numbers and stores.
#include <algorithm>
#include <array>
#include <memory>

#include "entry/pieces.h"
#include "import/import_pass.h"
#include "import/import_text.h"
#include "import/importer.h"
#include "print/spreadsheet.h"
#include "store/record_fields.h"
#include "util/encoding.h"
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

// A cell longer than this counts as empty.
constexpr std::size_t kMaxCellChars = 4092;
// Header mode looks for header texts in these columns.
constexpr int kHeaderColumns = 119;
// Below this row an empty key refuses the row; from it on it ends the import.
constexpr int kLastRowOfGaps = 20;
// A continuation row whose goods name is longer than this many GBK bytes ends the continuation
// block.
constexpr std::size_t kMaxContinuationName = 254;

// A field and the most GBK bytes its cell text may hold.
struct LengthLimit {
  Id field;
  std::size_t max;
};

// The length tests of a workbook row, in the order they are made (NUM and the joined address
// lines are tested apart).
constexpr LengthLimit kLengthLimits[] = {
    {Id::ReceiverCountry, 126}, {Id::AddrFrom, 62},          {Id::SenderName, 30},       {Id::SenderUnit, 126},
    {Id::SenderAddress, 126},   {Id::SenderPhone, 62},       {Id::SenderPost, 15},       {Id::SenderCountry, 62},
    {Id::SenderProvince, 30},   {Id::SenderCity, 63},        {Id::ReceiverName, 62},     {Id::ReceiverUnit, 254},
    {Id::ReceiverAddress, 254}, {Id::ReceiverPhone, 62},     {Id::ReceiverPost, 15},     {Id::ReceiverProvince, 62},
    {Id::ReceiverCity, 126},    {Id::Goods, 4094},           {Id::GoodsAlias, 4094},     {Id::GoodsCodeA, 4094},
    {Id::GoodsCodeB, 4094},     {Id::GoodsCodeC, 4094},      {Id::GoodsUnit, 4094},      {Id::Quantity, 1022},
    {Id::UnitPrice, 1022},      {Id::GoodsDuty, 1022},       {Id::GoodsDutyRate, 1022},  {Id::GoodsNetWeight, 1022},
    {Id::Pack, 15},             {Id::TransNote, 62},         {Id::Money, 3},             {Id::Origin, 3},
    {Id::SenderIdCard, 30},     {Id::ReceiverIdCard, 30},    {Id::Mark, 15},             {Id::Depart, 30},
    {Id::Memo, 254},            {Id::SenderSms, 22},         {Id::SenderEmail, 62},      {Id::ReceiverEmail, 62},
    {Id::ReceiverSms, 22},      {Id::TransferNo, 30},        {Id::Reference, 30},        {Id::CustomsNo, 30},
    {Id::ReserveText, 30},      {Id::Spare1, 62},            {Id::Spare2, 62},           {Id::Spare3, 62},
    {Id::Spare4, 62},           {Id::Spare5, 254},
};

// Same blank rule as the order import: control characters, space and U+3000.
bool isBlank(char16_t c) { return c <= 0x20 || c == 0x3000; }

std::u16string trimmed(std::u16string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && isBlank(text[b])) ++b;
  while (e > b && isBlank(text[e - 1])) --e;
  return std::u16string(text.substr(b, e - b));
}

// Trims only bytes at or below 0x20. These never occur inside a two-byte GBK character, so no
// character is split, but a GBK ideographic space is kept.
std::string trimmedGbk(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
  return std::string(text.substr(b, e - b));
}

// Per-call state of one workbook import. Messages, end texts and the stop flag are written
// straight into the caller's `result`.
struct SheetRun {
  SheetRun(const ImportFormat& f, const ImportTemplate& b, const ImportOptions& o, ImportServices& s,
         const ImportControl& c, ImportResult& r)
      : format(f), base(b), options(o), services(s), control(c), result(r) {}

  const ImportFormat& format;
  const ImportTemplate& base;
  const ImportOptions& options;
  ImportServices& services;
  const ImportControl& control;
  ImportResult& result;

  std::shared_ptr<const server::BaseData> data;
  ExpressKindMapping mapping;
  SpreadsheetDefinition definition;
  // Indexed by ImportFieldId and holding 1-based workbook columns. Header mode fills every field
  // with -1 before matching.
  std::array<int, kImportFieldCount> column{};  // 1-based; 0 or less: none
  FieldValues defaults;
  entry::LocalDate today;
  std::unique_ptr<print::SpreadsheetWorkbook> workbook;
  RowMessages messages;
  detail::DuplicateChecks checks{services};
  std::vector<PendingRow> rows;
  // The cell whose emptiness marks a continuation row or a gap. It is set to Des, or else to
  // ReceiverAddress, or else to ReceiverAddress1.
  Id keyField = Id::Des;

  bool mapped(Id id) const { return column[index(id)] > 0; }
  std::u16string name(Id id) const { return std::u16string(importField(id).name); }

  void stop(std::u16string message) {
    // After a stop, importSpreadsheet returns before anything is stored.
    result.stopped = true;
    result.endMessage = std::move(message);
  }

  // The trimmed text of a cell; empty for a text over kMaxCellChars characters.
  std::u16string cell(int row, int col) {
    // One character beyond the limit is asked for, so an overlong cell can be recognised.
    const std::string utf8 = workbook->readCellText(row, col, kMaxCellChars + 1);
    std::u16string text = util::utf8ToUtf16(utf8);
    std::size_t chars = 0;
    // Low surrogates are not counted, so a surrogate pair counts as one character. A cell of 4093
    // characters reads as empty.
    for (char16_t c : text) chars += (c >= 0xDC00 && c <= 0xDFFF) ? 0 : 1;
    if (chars > kMaxCellChars) return {};
    return trimmed(text);
  }
  std::string cellGbk(int row, Id id) {
    // An unmapped field reads as "".
    if (!mapped(id)) return {};
    return importFieldGbk(cell(row, column[index(id)]), keepsReferences(static_cast<int>(index(id))));
  }

  bool findHeaders();
  bool takeRow(int row);
  int takeContinuation(int row, int lastRow, PendingRow& record);
};

bool SheetRun::findHeaders() {
  // Mode 0 takes the definition's fixed columns as they are.
  if (definition.mode == 0) {
    column = definition.columns;
    return true;
  }
  column.fill(-1);
  // Headers are read from the row just above the first data row, across columns 1 to 119. The
  // texts are compared as GBK without character references.
  const int headerRow = definition.startRow - 1;
  for (int c = 1; c <= kHeaderColumns; ++c) {
    const std::string text = importFieldGbk(cell(headerRow, c), false);
    if (text.empty()) continue;
    for (std::size_t i = 0; i < kImportFieldCount; ++i) {
      // A header text found twice maps to its rightmost column. Fields sharing one header text all
      // map to the same column.
      if (definition.headers[i] == text) column[i] = c;  // a later column wins
    }
  }
  // Always true: fields whose header is not found simply stay unmapped.
  return true;
}

// Continuation rows below `record`'s row: one goods line each. Returns the rows taken.
int SheetRun::takeContinuation(int row, int lastRow, PendingRow& record) {
  store::ShipmentRecord& r = record.consignment.record;
  std::vector<store::GoodsLine>& goods = record.consignment.goods;
  if (goods.empty()) {
    // The record's own goods become its first line.
    store::GoodsLine first{};
    store::setText(first.cgoods, store::getText(r.GOODS));
    store::setText(first.cunit, store::getText(r.GUNIT));
    store::setText(first.cgoodsa, store::getText(r.GOODSA));
    store::setText(first.cgcodea, store::getText(r.GCODEA));
    store::setText(first.cgcodeb, store::getText(r.GCODEB));
    store::setText(first.cgcodec, store::getText(r.GCODEC));
    first.iquantity = r.QUANTITY;
    // GPRICE is in hundredths and goes back to units for the line.
    first.fprice = util::amountFromHundredths(r.GPRICE);
    first.fgcustom = r.GCUSTOM;
    first.fgcrate = r.GCRATE;
    first.fgweight = r.GWEIGHT;
    goods.push_back(first);
  }
  int taken = 0;
  // Rows are taken while the key is empty and the goods name is present and at most 254 bytes. A
  // row failing these tests ends the block and is then handled by the caller as an ordinary row.
  for (int at = row; at <= lastRow; ++at) {
    if (!cellGbk(at, keyField).empty()) break;
    const std::string goodsName = cellGbk(at, Id::Goods);
    if (goodsName.empty() || goodsName.size() > kMaxContinuationName) break;
    store::GoodsLine line{};
    store::setText(line.cgoods, std::string_view(goodsName));
    // Only the name, quantity (floored at 0) and unit price of a continuation row are read; its
    // other columns are ignored.
    line.iquantity = std::max(0, detail::toInt32(importNumber(cellGbk(at, Id::Quantity))));
    line.fprice = detail::nonNegative(importNumber(cellGbk(at, Id::UnitPrice)));
    goods.push_back(line);
    ++taken;
  }

  GoodsSplit totals;
  std::string names;
  bool namesFull = false, listFull = false;
  // Quantities 2 and 3 at prices 1.5 and 4 give a total of 5 pieces, an amount of 15 and a
  // quantity list "2,3".
  for (std::size_t i = 0; i < goods.size(); ++i) {
    const std::int32_t quantity = goods[i].iquantity;
    const double price = goods[i].fprice;
    totals.quantityTotal += quantity;
    totals.amountTotal += static_cast<double>(quantity) * price;
    const std::string_view goodsName = store::getText(goods[i].cgoods);
    const std::string nextName = i == 0 ? std::string(goodsName) : names + "," + std::string(goodsName);
    // Once a joined name would pass 254 bytes, no later name is added, even a short one. The
    // quantity list behaves the same way at 63 bytes.
    namesFull = namesFull || nextName.size() > 254;
    if (!namesFull) names = nextName;
    const std::string q = util::utf16ToGbk(decimal(quantity));
    const std::string nextList = i == 0 ? q : totals.quantityList + "," + q;
    listFull = listFull || nextList.size() > 63;
    if (!listFull) totals.quantityList = nextList;
  }
  totals.lines = goods;
  // The totals are applied first; TRANSNOTE and GOODS are then set to the quantity list and the
  // joined names.
  applyGoodsTotals(r, totals);
  store::setText(r.TRANSNOTE, std::string_view(totals.quantityList));
  store::setText(r.GOODS, std::string_view(names));
  return taken;
}

bool SheetRun::takeRow(int rowNo) {
  // Messages count from the row below the header, so worksheet row 5 is reported as 4.
  const int n = rowNo - 1;  // what the messages count
  // Uncounted refusals (`counted` false) are listed but not added to result.refused.
  auto refuse = [&](std::u16string text, bool counted = true) {
    messages.add(rowNo, std::move(text), counted);
    return false;
  };

  PendingRow row;
  row.row = rowNo;
  store::ShipmentRecord& r = row.consignment.record;
  r = base.record;
  // Values start from the program's defaults. A mapped column overwrites its default even when the
  // cell is empty.
  FieldValues values = defaults;
  for (std::size_t i = 0; i < kImportFieldCount; ++i) {
    if (column[i] > 0) values[i] = cellGbk(rowNo, static_cast<Id>(i));
  }
  auto v = [&](Id id) -> std::string& { return values[index(id)]; };

  // Express kind.
  std::string kind = util::utf16ToGbk(mapExpressKind(mapping, detail::wide(v(Id::ExpressKind)), *data));
  if (kind.empty()) kind = std::string(store::getText(base.record.EMSKIND));
  if (kind.empty()) return refuse(u"第 " + signPadded(n) + u" 行，*快递类别空*", false);

  // An empty destination takes the form's destination if the option is on. Otherwise it refuses
  // the row only when a destination is required.
  if (v(Id::Des).empty() && options.formDestinationDefault) v(Id::Des) = base.formDestination;
  if (v(Id::Des).empty() && options.destinationRequired) return refuse(u"第 " + signPadded(n) + u" 行，*目的地空*", false);

  auto tooLong = [&](Id id, std::size_t limit) {
    return refuse(u"第 " + signPadded(n) + u" 行,[" + name(id) + u"]超过 " + decimal(static_cast<long long>(limit)) +
                  u" 字符。");
  };

  // Waybill number: a short one is replaced by a new number when the rows are stored.
  std::string num = v(Id::Num);
  // A number under 7 bytes, including an empty one, is discarded and drawn at storing time. Longer
  // ones are upper-cased ASCII, so "ab12345" becomes "AB12345", and over 30 bytes is refused.
  if (num.size() < 7) {
    row.drawNumber = true;
    num.clear();
  } else {
    num = detail::upperAscii(num);
    if (num.size() > 30) return tooLong(Id::Num, 30);
    row.numFromFile = true;
  }
  v(Id::Num) = num;

  // Limits are tested in table order, and only the first failing field is reported.
  for (const LengthLimit& limit : kLengthLimits) {
    if (v(limit.field).size() > limit.max) return tooLong(limit.field, limit.max);
  }
  // Address lines joined when the whole address has no column.
  auto joined = [&](Id a, Id b, Id c) {
    std::string s;
    for (Id id : {a, b, c}) {
      if (v(id).empty()) continue;
      if (!s.empty()) s += ' ';
      s += v(id);
    }
    return trimmedGbk(s);
  };
  if (!mapped(Id::SenderAddress) && mapped(Id::SenderAddress1)) {
    v(Id::SenderAddress) = joined(Id::SenderAddress1, Id::SenderAddress2, Id::SenderAddress3);
    if (v(Id::SenderAddress).size() > 126) return tooLong(Id::SenderAddress, 126);
  }
  if (!mapped(Id::ReceiverAddress) && mapped(Id::ReceiverAddress1)) {
    v(Id::ReceiverAddress) = joined(Id::ReceiverAddress1, Id::ReceiverAddress2, Id::ReceiverAddress3);
    if (v(Id::ReceiverAddress).size() > 254) return tooLong(Id::ReceiverAddress, 254);
  }

  // Texts: a field with a column, or with a default of its own, fills its consignment field;
  // the others keep the template's value.
  const bool joinedSender = !mapped(Id::SenderAddress) && mapped(Id::SenderAddress1);
  const bool joinedReceiver = !mapped(Id::ReceiverAddress) && mapped(Id::ReceiverAddress1);
  for (std::size_t i = 0; i < kImportFieldCount; ++i) {
    const Id id = static_cast<Id>(i);
    // A joined address counts as given even though its own column is unmapped. NUM is never
    // written here.
    const bool given = column[i] > 0 || !values[i].empty() || (id == Id::SenderAddress && joinedSender) ||
                       (id == Id::ReceiverAddress && joinedReceiver);
    if (given && id != Id::Num) detail::writeTextTarget(r, id, values[i]);
  }
  // A row whose number is drawn keeps the template's NUM until storing.
  if (row.numFromFile) store::setText(r.NUM, std::string_view(num));
  store::setText(r.EMSKIND, std::string_view(kind));

  // Numbers.
  r.ITEM = std::max(1, detail::toInt32(importNumber(v(Id::Item))));
  if (r.ITEM > entry::kMaxPieces) return refuse(u"第 " + signPadded(n) + u" 行," + entry::outOfRangeMessage(name(Id::Item)));
  r.WEIGHT = detail::nonNegative(importNumber(v(Id::Weight)));
  r.QUANTITY = std::max(1, detail::toInt32(importNumber(v(Id::Quantity))));
  // A workbook's column holds the unit price, not the line's amount.
  r.GPRICE = std::max(0, importHundredths(v(Id::UnitPrice)));
  r.DVALUE = std::max(0, importHundredths(v(Id::DeclaredValue)));
  r.IVALUE = std::max(0, importHundredths(v(Id::InsuredValue)));
  r.GCUSTOM = detail::nonNegative(importNumber(v(Id::GoodsDuty)));
  r.GCRATE = detail::nonNegative(importNumber(v(Id::GoodsDutyRate)));
  r.GWEIGHT = detail::nonNegative(importNumber(v(Id::GoodsNetWeight)));
  r.GOODST = detail::nonNegative(importNumber(v(Id::CollectAmount)));
  r.GOODSC = detail::nonNegative(importNumber(v(Id::CollectReturn)));
  r.IRESERVE = detail::toInt32(importNumber(v(Id::ReserveNumber)));
  r.ITEMTYPE = sheetItemType(v(Id::ItemType));
  // Pay way is read only when it has a column. An unrecognised text keeps the template's PAYWAY
  // and PAYDIR.
  if (mapped(Id::PayWay)) {
    std::uint8_t payWay = r.PAYWAY;
    std::string payDir(store::getText(r.PAYDIR));
    if (sheetPayWay(v(Id::PayWay), payWay, payDir)) {
      r.PAYWAY = payWay;
      store::setText(r.PAYDIR, std::string_view(payDir));
    }
  }
  // Dates under 8 bytes, or dates importDate cannot read, keep the template's date.
  if (v(Id::Date).size() >= 8) {
    if (std::optional<entry::LocalDate> date = importDate(v(Id::Date), today)) {
      r.DATE_YEAR = static_cast<std::uint16_t>(date->year);
      r.DATE_MONTH = static_cast<std::uint8_t>(date->month);
      r.DATE_DAY = static_cast<std::uint8_t>(date->day);
    }
  }

  // The reference is taken from the record after the texts are written, so a template reference
  // counts too.
  const std::string rno(store::getText(r.RNO));
  {
    platform::EventGuard guard(services.tables.lock);
    // Under the table lock, a number already in the tables or taken by an earlier row refuses this
    // one, counted. References are checked only with uniqueReference on and a non-empty RNO.
    if (row.numFromFile && checks.numTaken(num)) return refuse(detail::numberDuplicateMessage(Style::Sheet, rowNo));
    if (options.uniqueReference && !rno.empty() && checks.referenceTaken(rno))
      return refuse(detail::referenceDuplicateMessage(Style::Sheet, rowNo));
  }

  resolveDestination(r, v(Id::Des), v(Id::ReceiverCountry), *data, options, base.formDestination);
  // A receiver unit equal to the receiver name is cleared.
  if (store::getText(r.RUNIT) == store::getText(r.RNAME)) store::setText(r.RUNIT, std::string_view());

  GoodsTexts goods{v(Id::Goods),      v(Id::Quantity),   v(Id::UnitPrice),  v(Id::GoodsAlias),
                   v(Id::GoodsCodeA), v(Id::GoodsCodeB), v(Id::GoodsCodeC), v(Id::GoodsDuty),
                   v(Id::GoodsDutyRate), v(Id::GoodsUnit), v(Id::GoodsNetWeight)};
  // Goods lines come only from cells that split into several products. The totals are applied only
  // when there are lines.
  GoodsSplit split = splitGoods(goods);
  if (!split.lines.empty()) {
    applyGoodsTotals(r, split);
    row.consignment.goods = std::move(split.lines);
  }

  // The number and reference are marked taken only after the row is accepted, so later rows see
  // them as duplicates.
  if (row.numFromFile) checks.takeNum(num);
  if (options.uniqueReference) checks.takeReference(rno);
  rows.push_back(std::move(row));
  return true;
}

}  // namespace

ImportResult importSpreadsheet(const std::string& path, const ImportFormat& format, const ImportTemplate& base,
                               const ImportOptions& options, ImportServices& services,
                               const ImportControl& control) {
  ImportResult result;
  SheetRun run(format, base, options, services, control, result);
  run.data = services.baseData.current();
  // Without a today service, a default-constructed date is used for reading dates.
  run.today = services.today ? services.today() : entry::LocalDate{};
  run.defaults = spreadsheetDefaults(services.settings.program);
  if (control.progress) control.progress(ImportProgress{ImportProgress::Phase::Reading, 0, 0});

  run.definition = readSpreadsheetDefinition(services.home, format.definitionFile, *run.data, run.mapping);
  // An unreadable definition file stops the import with the file's name.
  if (!run.definition.valid()) {
    run.stop(u"配置文件打开解析错误!\r\n" + format.definitionFile);
    return result;
  }
  run.workbook = print::makeNativeWorkbook();
  // An unopenable workbook stops the import with the reader's own error text.
  if (!run.workbook->openExisting(path)) {
    run.stop(util::utf8ToUtf16(run.workbook->lastError()));
    return result;
  }
  run.findHeaders();

  // A workbook needs a destination, a receiver address or a first address line. The message names
  // fields in mode 0 and uses the definition's header texts in header mode.
  if (!run.mapped(Id::Des) && !run.mapped(Id::ReceiverAddress) && !run.mapped(Id::ReceiverAddress1)) {
    auto header = [&](Id id) {
      return run.definition.mode == 0 ? run.name(id) : detail::wide(run.definition.headers[index(id)]);
    };
    run.stop(u"缺少基本数据,不能导入!\r\n基本数据为:\r\n" + header(Id::Des) + u" 或 " + header(Id::ReceiverAddress) +
             u"\r\n");
    run.workbook->close();
    return result;
  }
  run.keyField = run.mapped(Id::Des) ? Id::Des : run.mapped(Id::ReceiverAddress) ? Id::ReceiverAddress : Id::ReceiverAddress1;
  // Continuation rows are possible only when both goods and quantity have columns.
  const bool continuationPossible = run.mapped(Id::Goods) && run.mapped(Id::Quantity);

  const int lastRow = run.workbook->usedRowCount();
  const int total = std::max(0, lastRow - run.definition.startRow + 1);
  // The reserve is capped at detail::kReservedRows whatever the row count.
  run.rows.reserve(std::min(static_cast<std::size_t>(total), detail::kReservedRows));
  // This is reset after a refused row, a gap or a continuation block, so continuation rows attach
  // only to a record accepted on the row just above them.
  int lastRecord = -1;  // index into run.rows of the record the row before produced
  for (int row = run.definition.startRow; row <= lastRow; ++row) {
    if (control.cancel && control.cancel->load()) {
      result.cancelled = true;
      break;
    }
    // Progress is reported every 256 rows, at the 256th, 512th and so on.
    if ((row - run.definition.startRow) % 256 == 255 && control.progress)
      control.progress(ImportProgress{ImportProgress::Phase::Checking, row - run.definition.startRow + 1, total});
    if (run.cellGbk(row, run.keyField).empty()) {
      if (continuationPossible && lastRecord >= 0) {
        const int taken = run.takeContinuation(row, lastRow, run.rows[static_cast<std::size_t>(lastRecord)]);
        lastRecord = -1;
        if (taken > 0) {
          // The loop's own increment moves past the last taken row.
          row += taken - 1;
          continue;
        }
      }
      lastRecord = -1;
      // Past worksheet row 20 an empty key ends the import. Up to row 20 it refuses the row
      // uncounted: with the first data row at 2, an empty key on row 5 is reported as row 4.
      if (row > kLastRowOfGaps) break;
      run.messages.add(row, u"第 " + signPadded(row - 1) + u" 行，*目的地或者收件地址空*", false);
      continue;
    }
    lastRecord = run.takeRow(row) ? static_cast<int>(run.rows.size()) - 1 : -1;
  }
  run.workbook->close();

  // A cancelled import stores nothing, but its messages are still returned.
  if (!result.cancelled) {
    detail::storeRows(run.rows, Style::Sheet, options, services, control, run.checks, run.messages, result);
  }
  result.messages = run.messages.inFileOrder();
  result.refused = run.messages.counted();
  // A stopped import keeps its own end message. Otherwise the end text counts stored records and
  // shows the first two refusal messages, while every message goes to the clipboard text.
  if (result.endMessage.empty()) {
    result.endMessage = u"本次导入共成功写入" + decimal(result.stored) + u"条预录单记录。";
    if (result.refused > 0) {
      result.endMessage += u"\r\n因为数据不合法，" + decimal(result.refused) +
                           u"行未导入。\r\n相关数据存放在系统剪贴板。\r\n请在文本编辑器中“粘贴”查看:\r\n"
                           u"━━━━━━━━━━━━━━━━━\r\n";
      if (!result.messages.empty()) result.endMessage += result.messages[0] + u"\r\n";
      if (result.messages.size() > 1) result.endMessage += result.messages[1] + u"\r\n";
      result.endMessage += u"......";
      for (const std::u16string& m : result.messages) result.clipboard += m + u"\r\n";
    }
  }
  return result;
}

}  // namespace orvane::import
