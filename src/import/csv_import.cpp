// The CSV importer. The file is decoded to UTF-16 once (import_text.h) and split by the CSV
// reader; each cell becomes GBK once, when it is taken. Pass 1 checks every line into a
// pending consignment; a line with too few fields stops the import before anything is stored.
#include <algorithm>
#include <array>

#include "entry/pieces.h"
#include "import/csv_reader.h"
#include "import/import_pass.h"
#include "import/import_text.h"
#include "import/importer.h"
#include "store/record_fields.h"
#include "util/encoding.h"

namespace orvane::import {
namespace {

using detail::decimal;
using detail::PendingRow;
using detail::RowMessages;
using detail::signPadded;
using detail::Style;
using Id = ImportFieldId;

// Used when the header line cannot be read or has fewer than two fields.
constexpr std::u16string_view kParseError = u"CSV 文件解析错误，导入失败。";

// A fault message of the reader without the line break it starts with (the clipboard adds it).
std::u16string withoutLeadingBreak(std::u16string text) {
  while (!text.empty() && (text.front() == u'\r' || text.front() == u'\n')) text.erase(text.begin());
  return text;
}

// Holds the state of one import. The members are references to the caller's objects, so a CsvRun
// must not outlive the importCsv call that made it.
struct CsvRun {
  CsvRun(const ImportFormat& f, const ImportTemplate& b, const ImportOptions& o, ImportServices& s,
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
  CsvDefinition definition;
  // For each import field, the index of its CSV column, or -1 when the header has no such column;
  // readHeader fills this.
  std::array<int, kImportFieldCount> column{};
  // Starting values for every line; a field whose cell is absent or rejected keeps its value from
  // here.
  FieldValues defaults = csvDefaults();
  entry::LocalDate today;
  std::string now;
  RowMessages messages;
  // Tracks waybill and reference numbers already taken, both in the tables and by earlier lines of
  // this file.
  detail::DuplicateChecks checks{services};
  // Lines that passed their checks, waiting for storeRows; nothing is written while lines are
  // being read.
  std::vector<PendingRow> rows;

  bool mapped(Id id) const { return column[index(id)] >= 0; }
  // The name of a field in messages: its header text, else its import field name.
  std::string nameOf(Id id) const {
    const std::string& header = definition.headers[index(id)];
    return header.empty() ? importFieldNamesGbk()[index(id)] : header;
  }

  void stop(std::u16string message) {
    result.stopped = true;
    result.endMessage = std::move(message);
  }

  bool readHeader(CsvReader& reader);
  bool checkRequired();
  void takeLine(const CsvLine& line);
};

bool CsvRun::readHeader(CsvReader& reader) {
  CsvLine header;
  if (!reader.next(header) || header.fault != CsvFault::none || header.fields.size() < 2) {
    stop(std::u16string(kParseError));
    return false;
  }
  // Every field starts unmapped. When two columns carry the same header text, the later column
  // wins.
  column.fill(-1);
  for (std::size_t c = 0; c < header.fields.size(); ++c) {
    const std::string name = cleanCell(importFieldGbk(header.fields[c], false));
    if (name.empty()) continue;
    for (std::size_t i = 0; i < kImportFieldCount; ++i) {
      if (definition.headers[i] == name) column[i] = static_cast<int>(c);
    }
  }
  return checkRequired();
}

// Each missing required field is listed on its own line. The receiver address group is satisfied
// when any one of its fields is mapped; otherwise the group is listed as "(a|b|c)中至少一个".
bool CsvRun::checkRequired() {
  std::u16string missing;
  for (std::size_t i = 0; i < kImportFieldCount; ++i) {
    if (importFields()[i].required && column[i] < 0) missing += u"\r\n" + detail::wide(nameOf(static_cast<Id>(i)));
  }
  bool groupFound = false;
  for (Id id : kReceiverAddressGroup) groupFound = groupFound || mapped(id);
  if (!groupFound) {
    missing += u"\r\n(";
    for (std::size_t k = 0; k < kReceiverAddressGroup.size(); ++k) {
      if (k > 0) missing += u"|";
      missing += detail::wide(nameOf(kReceiverAddressGroup[k]));
    }
    missing += u")中至少一个";
  }
  if (missing.empty()) return true;
  stop(u"缺少如下必须字段:" + missing);
  return false;
}

void CsvRun::takeLine(const CsvLine& line) {
  const int n = line.number;
  // A refused line is recorded in the messages and is not added to rows.
  auto refuse = [&](std::u16string text) { messages.add(n, std::move(text)); };

  PendingRow row;
  row.row = n;
  store::ShipmentRecord& r = row.consignment.record;
  // Every line starts from the template record and the CSV defaults, so unmapped fields keep the
  // template's values.
  r = base.record;
  FieldValues values = defaults;
  auto v = [&](Id id) -> const std::string& { return values[index(id)]; };

  for (std::size_t i = 0; i < kImportFieldCount; ++i) {
    if (column[i] < 0) continue;
    const Id id = static_cast<Id>(i);
    std::string cell = cleanCell(importFieldGbk(line.fields[static_cast<std::size_t>(column[i])],
                                                keepsReferences(static_cast<int>(i))));
    if (id == Id::Des) {
      // An empty destination takes the form's destination when the option allows it. If it is
      // still empty and a destination is required, the line is refused. More than 62 bytes is
      // refused as too long.
      if (cell.empty() && options.formDestinationDefault) cell = base.formDestination;
      if (cell.empty() && options.destinationRequired) return refuse(u"第 " + decimal(n) + u" 行数据错误,目的地空");
      if (cell.size() > 62) return refuse(u"第 " + decimal(n) + u" 行数据错误,目的地太长");
    }
    FieldCheckResult check = checkCsvValue(id, nameOf(id), cell, now);
    if (!check.present) continue;
    // An invalid value only produces a warning; the line is still imported with the template value
    // for that field.
    if (!check.valid) {
      // The field keeps its template value; the clerk learns why.
      result.warnings.push_back(u"第 " + decimal(n) + u" 行" + check.failure);
      continue;
    }
    values[i] = std::move(check.value);
    // Text fields are written into the record at once; the numeric fields are derived from the
    // same values below.
    detail::writeTextTarget(r, id, values[i]);
  }

  // Numbers derived from the texts, each only when its column is there.
  if (mapped(Id::ItemType)) r.ITEMTYPE = csvItemType(v(Id::ItemType));
  if (mapped(Id::Item)) r.ITEM = std::max(1, detail::toInt32(importNumber(v(Id::Item))));
  if (mapped(Id::Weight)) r.WEIGHT = detail::nonNegative(importNumber(v(Id::Weight)));
  if (mapped(Id::Quantity)) r.QUANTITY = std::max(1, detail::toInt32(importNumber(v(Id::Quantity))));
  // Keeps at least one piece even when the count came from the template.
  if (r.ITEM < 1) r.ITEM = 1;
  // As many pieces as the entry form allows: labels and piece lists are made per piece.
  if (r.ITEM > entry::kMaxPieces)
    return refuse(u"第 " + decimal(n) + u" 行数据错误," + entry::outOfRangeMessage(detail::wide(nameOf(Id::Item))));
  // The quantity is at least 1 here, so the unit price division below never divides by zero.
  if (r.QUANTITY < 1) r.QUANTITY = 1;
  // The cell gives a total in hundredths, and integer division by the quantity makes it a unit
  // price. A total of 1250 hundredths over a quantity of 3 gives 416.
  if (mapped(Id::UnitPrice)) r.GPRICE = std::max(0, importHundredths(v(Id::UnitPrice)) / r.QUANTITY);
  if (mapped(Id::GoodsDuty)) r.GCUSTOM = detail::nonNegative(importNumber(v(Id::GoodsDuty)));
  if (mapped(Id::GoodsDutyRate)) r.GCRATE = detail::nonNegative(importNumber(v(Id::GoodsDutyRate)));
  if (mapped(Id::GoodsNetWeight)) r.GWEIGHT = detail::nonNegative(importNumber(v(Id::GoodsNetWeight)));
  if (mapped(Id::CollectAmount)) r.GOODST = detail::nonNegative(importNumber(v(Id::CollectAmount)));
  if (mapped(Id::CollectReturn)) r.GOODSC = detail::nonNegative(importNumber(v(Id::CollectReturn)));
  if (mapped(Id::DeclaredValue)) r.DVALUE = std::max(0, importHundredths(v(Id::DeclaredValue)));
  if (mapped(Id::InsuredValue)) r.IVALUE = std::max(0, importHundredths(v(Id::InsuredValue)));
  if (mapped(Id::ReserveNumber)) r.IRESERVE = detail::toInt32(importNumber(v(Id::ReserveNumber)));
  if (mapped(Id::PayWay)) r.PAYWAY = csvPayWay(v(Id::PayWay));
  // Dates of 7 bytes or fewer are ignored, and a date that cannot be read keeps the template's
  // date.
  if (mapped(Id::Date) && v(Id::Date).size() > 7) {
    if (std::optional<entry::LocalDate> date = importDate(v(Id::Date), today)) {
      r.DATE_YEAR = static_cast<std::uint16_t>(date->year);
      r.DATE_MONTH = static_cast<std::uint8_t>(date->month);
      r.DATE_DAY = static_cast<std::uint8_t>(date->day);
    }
  }

  // Address lines.
  if (mapped(Id::SenderAddress1) && !v(Id::SenderAddress1).empty()) {
    std::string address = v(Id::SenderAddress1);
    for (Id next : {Id::SenderAddress2, Id::SenderAddress3}) {
      if (address.size() + 2 + v(next).size() <= 125) address += "\r\n" + v(next);
    }
    store::setText(r.SADDR, std::string_view(address));
  }
  // The three receiver lines are always joined, with leading blanks removed, and then cut to the
  // field's size minus one byte.
  if (mapped(Id::ReceiverAddress1) && !v(Id::ReceiverAddress1).empty()) {
    auto noLeadingBlanks = [](const std::string& s) {
      const std::size_t at = s.find_first_not_of(' ');
      return at == std::string::npos ? std::string() : s.substr(at);
    };
    const std::string address = noLeadingBlanks(v(Id::ReceiverAddress1)) + "\r\n" +
                                noLeadingBlanks(v(Id::ReceiverAddress2)) + "\r\n" +
                                noLeadingBlanks(v(Id::ReceiverAddress3));
    store::setText(r.RADDR, std::string_view(cutGbk(address, sizeof r.RADDR - 1)));
  }

  // The country is passed only when its column exists.
  resolveDestination(r, v(Id::Des), mapped(Id::ReceiverCountry) ? std::string_view(v(Id::ReceiverCountry)) : "",
                     *data, options, base.formDestination);

  // Numbers a spreadsheet program wrote in scientific notation.
  for (char* field : {r.NUM, r.NO, r.RNO, r.CNO, r.CRESERVE}) {
    const std::string expanded = expandScientific(util::fieldText(field, sizeof r.NUM));
    util::copyGbkField(field, sizeof r.NUM, expanded);
  }

  const std::string rno(store::getText(r.RNO));
  if (options.uniqueReference && !rno.empty()) {
    // The reference check runs under the tables lock because it consults the stored shipments.
    platform::EventGuard guard(services.tables.lock);
    if (checks.referenceTaken(rno)) return refuse(u"第 " + signPadded(n - 1) + u" 行，参考号重复");
  }

  // Express kind: the template's unless the line names another one we know.
  const std::string templateKind(store::getText(base.record.EMSKIND));
  // The line's express kind is mapped through the definition's mapping when it differs from the
  // template's. A kind that maps to nothing falls back to the template's kind.
  std::string kind = v(Id::ExpressKind);
  if (kind.empty()) {
    kind = templateKind;
  } else if (kind != templateKind) {
    const std::u16string found = mapExpressKind(mapping, detail::wide(kind), *data);
    kind = found.empty() ? templateKind : util::utf16ToGbk(found);
  }
  store::setText(r.EMSKIND, std::string_view(kind));

  // Waybill number: a long one is the file's own (made unique with a counter), a short one is
  // replaced by a new number when the rows are stored.
  std::string num(store::getText(r.NUM));
  // A number of 7 or more bytes that is already taken gets a counter; if no free counted number is
  // found, the line is refused.
  if (num.size() >= 7) {
    platform::EventGuard guard(services.tables.lock);
    if (checks.numTaken(num)) {
      num = checks.withCounter(num);
      if (num.empty()) return refuse(detail::numberDuplicateMessage(Style::Csv, n));
      store::setText(r.NUM, std::string_view(num));
    }
    row.numFromFile = true;
  } else {
    row.drawNumber = true;
  }

  // A receiver unit that merely repeats the receiver name is cleared.
  if (store::getText(r.RUNIT) == store::getText(r.RNAME)) store::setText(r.RUNIT, std::string_view());

  GoodsTexts goods{v(Id::Goods),      v(Id::Quantity),   v(Id::UnitPrice), v(Id::GoodsAlias),
                   v(Id::GoodsCodeA), v(Id::GoodsCodeB), v(Id::GoodsCodeC), v(Id::GoodsDuty),
                   v(Id::GoodsDutyRate), v(Id::GoodsUnit), v(Id::GoodsNetWeight)};
  // The goods texts may describe several goods lines. When any result, their totals go into the
  // record and the lines travel with the consignment.
  GoodsSplit split = splitGoods(goods);
  if (!split.lines.empty()) {
    applyGoodsTotals(r, split);
    row.consignment.goods = std::move(split.lines);
  }

  // Numbers are reserved only once the line is accepted, so a refused line does not block a later
  // line that carries the same number.
  if (row.numFromFile) checks.takeNum(num);
  if (options.uniqueReference) checks.takeReference(rno);
  rows.push_back(std::move(row));
}

}  // namespace

ImportResult importCsv(const std::string& path, const ImportFormat& format, const ImportTemplate& base,
                       const ImportOptions& options, ImportServices& services, const ImportControl& control) {
  ImportResult result;
  CsvRun run(format, base, options, services, control, result);
  // The base data snapshot is dereferenced throughout, so current() must return one.
  run.data = services.baseData.current();
  run.today = services.today ? services.today() : entry::LocalDate{};
  run.now = services.now ? services.now() : std::string();
  if (control.progress) control.progress(ImportProgress{ImportProgress::Phase::Reading, 0, 0});

  // Order of work: the definition file, the decoded text, the header, every line, then storing
  // only if nothing stopped the run.
  if (!readCsvDefinition(services.home, format.definitionFile, *run.data, run.definition, run.mapping)) {
    run.stop(u"初始化CSV导入配置失败！\r\n" + format.definitionFile);
    return result;
  }
  const ImportText text = readImportFile(path, format.codePage);
  if (!text.ok()) {
    run.stop(text.error);
    return result;
  }
  CsvReader reader(text.text);
  if (!run.readHeader(reader)) return result;
  // Each line needs at least as many fields as the highest mapped column plus one. With columns 0,
  // 3 and 7 mapped, a line needs 8 fields.
  const int needed = *std::max_element(run.column.begin(), run.column.end()) + 1;
  // Room for about as many rows as the text has line feeds (an estimate: only the reserve).
  const auto breaks = static_cast<std::size_t>(std::count(text.text.begin(), text.text.end(), u'\n'));
  // The row count is capped at kReservedRows.
  run.rows.reserve(std::min(breaks + 1, detail::kReservedRows));

  CsvLine line;
  int checked = 0;
  while (reader.next(line)) {
    // Cancel is checked before each line; lines already checked are then left unstored.
    if (control.cancel && control.cancel->load()) {
      result.cancelled = true;
      break;
    }
    // A malformed line only adds a message, and the following lines are still read.
    if (line.fault != CsvFault::none) {
      run.messages.add(line.number, withoutLeadingBreak(csvFaultMessage(line)));
    } else if (static_cast<int>(line.fields.size()) < needed) {
      // Columns shifted: storing any of the file would leave the clerk a half import to undo.
      run.stop(u"第 " + decimal(line.number) + u" 行数据，列错乱(" +
               decimal(static_cast<long long>(line.fields.size()) + 1) + u" < " + decimal(needed + 1) +
               u")!终止!");
      run.rows.clear();
      break;
    } else {
      run.takeLine(line);
    }
    // Progress is reported every 256 lines to keep callbacks infrequent.
    if (++checked % 256 == 0 && control.progress)
      control.progress(ImportProgress{ImportProgress::Phase::Checking, checked, 0});
  }

  if (!result.stopped && !result.cancelled) {
    detail::storeRows(run.rows, Style::Csv, options, services, control, run.checks, run.messages, result);
  }
  result.messages = run.messages.inFileOrder();
  result.refused = run.messages.counted();
  // The summary is used only when nothing else set the end message. The clipboard gets each
  // message, each preceded by a line break.
  if (result.endMessage.empty() && result.refused > 0) {
    result.endMessage = u"共 " + decimal(result.refused) + u" 行数据错误!\r\n相关信息存放在系统剪贴板。";
    for (const std::u16string& m : result.messages) result.clipboard += u"\r\n" + m;
  }
  return result;
}

}  // namespace orvane::import
