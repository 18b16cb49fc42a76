/*
 * Fills spreadsheet label templates with consignment data, then prints them or keeps them as
 * workbook files. printLabelSelection loops over the records one sheet at a time through
 * labelsWithLayout. labelsWithLayout calls labelSheet, which opens the template workbook, has a
 * LabelFiller write each label position, and then prints the copies or saves the sheet to a kept
 * folder. A one-label layout then prints its linked invoices and a linked label. The records deque
 * is consumed as consignments finish, and the piece counter, passed by reference, carries
 * multi-piece consignments across sheets; the sequence counter, the kept-name counter and the open
 * action are shared by the whole process.
 */
#include "print/label.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "print/invoice.h"
#include "print/print_values.h"
#include "print/printers.h"
#include "print/template_files.h"
#include "store/settings.h"
#include "util/encoding.h"
#include "util/numbers.h"

namespace orvane::print {
namespace {

// Returned as the error when PrintRunDirectory reports it could not be set up; the sheet then
// counts as failed.
const char* const kRunDirectoryText = "无法建立打印临时目录。";

// The sequence counter of "序号" lives for the whole program run, shared by every sheet of
// every command (window and workers alike).
std::atomic<int> sequenceCounter{0};
// Kept label workbooks get names unique within the program run.
std::atomic<unsigned> keptCounter{0};

// Guards openAction; labelSheet copies the action under the lock and calls the copy outside it, so
// setOpenFileAction can replace the action while a kept workbook is being opened.
std::mutex openActionMutex;
// A function-local static, so the action exists on first use whatever order statics are set up in.
std::function<void(const std::string&)>& openAction() {
  static std::function<void(const std::string&)> action;
  return action;
}

std::string gbk(std::u16string_view text) { return util::utf16ToGbk(text); }

// The context may supply its own clock; otherwise the value is milliseconds on the steady clock,
// which only serves to make kept file names differ.
std::int64_t nowMilliseconds(const PrintContext& context) {
  if (context.tickMilliseconds) return context.tickMilliseconds();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A value of the table without the apostrophe that keeps numbers text in a cell (blocks and
// plain texts carry the value itself).
std::string plain(const std::string& value) {
  // For example "'0123" gives "0123", while "'abc" or a lone "'" comes back unchanged because the
  // remainder must look numeric.
  if (value.size() > 1 && value.front() == '\'' && looksNumeric(std::string_view(value).substr(1)))
    return value.substr(1);
  return value;
}

std::string lineBreaksToSpaces(std::string text) {
  // CRLF pairs go first so that each pair becomes one space rather than two.
  text = replaceAll(std::move(text), "\r\n", " ");
  std::replace(text.begin(), text.end(), '\r', ' ');
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// A label's sender or receiver block: the fixed placeholders replaced, then the filtered ones,
// which (while the filter is on) are removed when their value already stands in the block, so
// a city written in the address is not printed twice.
std::string labelBlock(std::string pattern, const std::vector<Placeholder>& fixed,
                       const std::vector<Placeholder>& filtered, bool filter) {
  // Carriage returns are dropped so the block keeps only LF line breaks whatever the template
  // used.
  pattern = replaceAll(std::move(pattern), "\r", "");
  for (const Placeholder& p : fixed) pattern = replaceAll(std::move(pattern), p.name, p.value);
  for (const Placeholder& p : filtered) {
    // The search runs on the pattern after the fixed placeholders are replaced, so a city already
    // inside the substituted address counts as present: with address "5 Rue X Lyon" and city
    // "Lyon" the "[城市]" placeholder is erased.
    const bool present = filter && pattern.find(p.value) != std::string::npos;
    pattern = replaceAll(std::move(pattern), p.name, present ? std::string_view() : std::string_view(p.value));
  }
  return trimmed(pattern);
}

// Counts UTF-16 code units, so a Chinese character counts as one; this is the unit of the six-unit
// threshold in fill.
std::size_t wideLength(std::string_view utf8) { return util::utf8ToUtf16(utf8).size(); }

// What one sheet shares between its labels.
struct SheetOptions {
  int pages = 1;
  int maxGoods = 0;
  int nameChoice = 0;
  bool upper = false;
  bool lineBreaks = false;
  bool filter = true;
  bool missingTransferByNumber = true;
  std::string senderPattern;
  std::string receiverPattern;
  std::string qrPattern;
  int pictureWidth = -1;
  int pictureHeight = -1;
};

// Writes one consignment into one label position of an open workbook. It keeps references to the
// context, layout, workbook, directory and options, so all of these must outlive it; position_ is
// set by each fill and shifts every cell lookup.
class LabelFiller {
 public:
  LabelFiller(PrintContext& context, const LabelLayout& layout, SpreadsheetWorkbook& workbook,
              PrintRunDirectory& directory, const SheetOptions& options)
      : context_(context),
        layout_(layout),
        definition_(*layout.definition()),
        workbook_(workbook),
        directory_(directory),
        options_(options),
        maker_(pictureMaker()) {}

  // The steps run in a fixed order: the value table is built and adjusted, the blocks replace the
  // sender and receiver values, all non-empty fields are written, and then the named extras,
  // barcodes, QR code, goods, piece and sequence cells follow.
  void fill(const PrintConsignment& c, int position, int pieceCounter, int sequence) {
    position_ = position;
    const store::ShipmentRecord& r = c.record;
    ValueTable values = buildValueTable(c, context_, &definition_);
    if (options_.upper) upperCaseAddresses(values);
    if (options_.lineBreaks) {
      values[field::kSenderAddress] = lineBreaksToSpaces(values[field::kSenderAddress]);
      values[field::kReceiverAddress] = lineBreaksToSpaces(values[field::kReceiverAddress]);
    }
    // The plain names are copied before the block substitution overwrites these two entries, so
    // "发件人姓名" and "收件人姓名" still receive the bare names.
    const std::string senderName = values[field::kSender];
    const std::string receiverName = values[field::kReceiver];
    auto v = [&values](int i) { return plain(values[i]); };
    // A pattern under six units leaves the table's own sender value. For example a pattern of only
    // "[发件人]" is five units and is ignored; an empty section is ignored too.
    if (wideLength(options_.senderPattern) >= 6)
      values[field::kSender] = labelBlock(options_.senderPattern,
                                          {{"[发件人]", v(0)},
                                           {"[单位]", v(1)},
                                           {"[地址]", v(2)},
                                           {"[电话]", v(3)},
                                           {"[邮编]", v(5)},
                                           {"[短信]", v(field::kSenderSms)},
                                           {"[电邮]", v(field::kSenderEmail)}},
                                          {{"[国家]", v(7)}, {"[省州]", v(6)}, {"[城市]", v(4)}}, options_.filter);
    if (wideLength(options_.receiverPattern) >= 6)
      values[field::kReceiver] = labelBlock(options_.receiverPattern,
                                            {{"[目的地]", fieldUtf8(r.DES)},
                                             {"[收件人]", v(8)},
                                             {"[单位]", v(9)},
                                             {"[地址]", v(10)},
                                             {"[短信]", v(field::kReceiverSms)},
                                             {"[电邮]", v(field::kReceiverEmail)}},
                                            {{"[邮编]", v(13)},
                                             {"[电话]", v(11)},
                                             {"[国家]", v(15)},
                                             {"[省州]", v(14)},
                                             {"[城市]", v(12)}},
                                            options_.filter);
    // The leading apostrophe keeps the amount as text in the cell. A collect amount below 0.01
    // becomes empty, so the write loop skips it and the template's cell text stays.
    values[field::kCustomerFee] = "'" + util::formatFixed(r.AMOUNT, 2);
    values[field::kCollectOnDelivery] = r.GOODST >= 0.01 ? "'" + util::formatFixed(r.GOODST, 2) : "";
    // Labels tick with the settings' names in the first box and leave the others alone.
    values[field::kItemTypeWord].clear();
    values[field::kDocumentTick] = itemTypeName(r.ITEMTYPE);
    values[field::kDocumentTick + 1].clear();
    values[field::kDocumentTick + 2].clear();
    values[field::kMonthlyTick] = paymentName(r.PAYWAY);
    values[field::kMonthlyTick + 1].clear();
    values[field::kMonthlyTick + 2].clear();

    // Empty values are skipped, so a cleared entry leaves whatever the template has in that cell;
    // cellOfField moves each cell to the current label position.
    for (int i = 0; i < static_cast<int>(kConsignmentFieldCount); ++i) {
      if (values[i].empty()) continue;
      if (const std::optional<CellRef> cell = layout_.cellOfField(i, position_))
        workbook_.writeCell(cell->row, cell->column, values[i]);
    }

    // formatFixed never yields an empty string, so these two are written whenever the template
    // places the cell, even for zero.
    write("物品关税", util::formatFixed(r.GCUSTOM, 2));
    write("物品税率", util::formatFixed(r.GCRATE, 4));
    write("物品别名", fieldUtf8(r.GOODSA));
    write("物品甲码", fieldUtf8(r.GCODEA));
    write("物品乙码", fieldUtf8(r.GCODEB));
    write("物品丙码", fieldUtf8(r.GCODEC));
    write("备注", fieldUtf8(r.MEMO));
    write("网络渠道", fieldUtf8(r.EMSKIND));
    write("发件人姓名", senderName);
    write("收件人姓名", receiverName);
    // The asterisks are the Code 39 start and stop characters around the number; an empty number
    // writes nothing.
    if (const std::string num = fieldUtf8(r.NUM); !num.empty()) write("内单号39码", "*" + num + "*");

    const DestinationValues destination = destinationValues(context_, r);
    if (destination.found) {
      write("目的地扫描码", destination.scanCode);
      write("目的地二字代码", destination.twoLetter);
      write("目的地三字代码", destination.threeLetter);
      write("目的地分区", util::formatInteger(destination.zone));
      if (!destination.scanCode.empty()) {
        if (const std::optional<CellRef> cell = cellOf("目的地扫描码位图")) {
          BarcodeKeys keys = barcodeKeys(definition_, "目的地扫描码", "", 100);
          // The scan code's bars follow its display size when one is set.
          keys.style.pixelWidth = keys.displaySize > 49 ? keys.displaySize : 100;
          placeBarcode(workbook_, maker_, keys, Symbology::Code128, utf8ToGbkText(destination.scanCode), *cell,
                       directory_, "RR");
        }
      }
    }

    numberBarcodes(r);
    qr(c);
    goods(c);

    if (pieceCounter >= 1)
      write("分单序", "'" + util::formatInteger(pieceCounter) + "/" + util::formatInteger(std::max(1, r.ITEM)));
    write("序号", util::formatInteger(sequence));
  }

 private:
  std::optional<CellRef> cellOf(std::string_view utf8Name) const {
    return layout_.cellOfName(utf8ToGbkText(utf8Name), position_);
  }
  void write(std::string_view utf8Name, const std::string& value) {
    if (value.empty()) return;
    if (const std::optional<CellRef> cell = cellOf(utf8Name)) workbook_.writeCell(cell->row, cell->column, value);
  }

  // One number on up to `placements` cells: a picture per placement with its own keys, or
  // (`reuse`) one picture placed again at the later cells.
  void numberBarcode(std::string_view family, std::string_view cellName, std::string_view gbkText, int placements,
                     bool reuse, const std::string& stem) {
    // In reuse mode, first holds the picture file of the first placement that produced one,
    // together with that placement's keys.
    std::string first;
    BarcodeKeys firstKeys;
    // Placement cells are named cellName, cellName2, cellName3 and so on; a placement missing from
    // the template is skipped.
    for (int n = 1; n <= placements; ++n) {
      const std::string suffix = n == 1 ? "" : util::formatInteger(n);
      const std::optional<CellRef> cell = cellOf(std::string(cellName) + suffix);
      if (!cell) continue;
      // A later reused placement inserts the first picture again, sized by the first keys, instead
      // of rendering a new barcode.
      if (reuse && !first.empty()) {
        insertSizedPicture(workbook_, first, *cell, firstKeys.displaySize, firstKeys.style.direction);
        continue;
      }
      // Reused barcodes read the family's unsuffixed keys; the others read the keys for their own
      // placement suffix.
      const BarcodeKeys keys = barcodeKeys(definition_, family, reuse ? "" : suffix);
      const std::string file =
          placeBarcode(workbook_, maker_, keys, Symbology::Code128, gbkText, *cell, directory_, stem + suffix);
      // When placeBarcode returns no file, first stays empty, so the next placement renders its
      // own picture.
      if (reuse && !file.empty()) {
        first = file;
        firstKeys = keys;
      }
    }
  }

  void numberBarcodes(const store::ShipmentRecord& r) {
    const std::string_view num = store::getText(r.NUM);
    std::string_view transfer = store::getText(r.NO);
    // With the setting on, a transfer number shorter than four characters is replaced by the
    // waybill number, so the transfer barcode repeats NUM.
    if (options_.missingTransferByNumber && transfer.size() < 4) transfer = num;
    // Numbers of one character are not drawn; the receiver postcode needs at least four
    // characters.
    if (num.size() > 1) numberBarcode("内单条码", "内单条码位图", num, 3, false, "N");
    if (transfer.size() > 1) numberBarcode("转单条码", "转单条码位图", transfer, 3, false, "Z");
    if (const std::string_view rno = store::getText(r.RNO); rno.size() > 1)
      numberBarcode("参考号条码", "参考号条码位图", rno, 4, true, "R8");
    if (const std::string_view cno = store::getText(r.CNO); cno.size() > 1)
      numberBarcode("报关号条码", "报关号条码位图", cno, 4, true, "C9");
    if (const std::string_view post = store::getText(r.RPOST); post.size() > 3)
      numberBarcode("收件邮编条码", "收件邮编条码位图", post, 4, true, "RZIP");
  }

  void qr(const PrintConsignment& c) {
    if (options_.qrPattern.empty()) return;
    const std::optional<CellRef> cell = cellOf("二维码位图");
    if (!cell) return;
    const std::string text = qrText(options_.qrPattern, c, context_);
    // Widths of 49 or less are passed as -1, leaving the size to placeQr.
    const int size = templateInt(definition_, "二维码宽");
    placeQr(workbook_, maker_, utf8ToGbkText(text), size > 49 ? size : -1, *cell, directory_, "qr");
  }

  void picture(int n, std::string_view gcodeb) {
    const std::string path = goodsPicturePath(context_, gcodeb);
    if (path.empty()) return;
    // Picture cells are numbered like the goods entries, "物品图片1" and onward; no cell or no picture
    // path means nothing is inserted.
    if (const std::optional<CellRef> cell = cellOf("物品图片" + util::formatInteger(n)))
      workbook_.insertPicture(path, cell->row, cell->column, options_.pictureWidth, options_.pictureHeight);
  }

  void goodsEntry(int n, std::string_view gbkName, std::string_view gcodeb, int quantity, const std::string& price) {
    const std::string index = util::formatInteger(n);
    picture(n, gcodeb);
    write("物品名称" + index, translatedGoodsName(context_, gbkName, options_.nameChoice));
    write("物品编码" + index, goodsCodeOf(context_, gbkName));
    write("物品数量" + index, util::formatInteger(quantity));
    write("物品价格" + index, price);
  }

  void goods(const PrintConsignment& c) {
    const store::ShipmentRecord& r = c.record;
    const std::string currency = fieldUtf8(r.MONEY);
    // A single entry comes from the record itself when there are no goods lines, the template
    // allows none, or the consignment came from the server. Its price is stored in hundredths: a
    // GPRICE of 1250 with currency "USD" gives "USD12.50".
    if (c.goods.empty() || options_.maxGoods < 1 || c.fromServer) {
      goodsEntry(1, store::getText(r.GOODS), store::getText(r.GCODEB), r.QUANTITY,
                 currency + util::formatFixed(r.GPRICE / 100.0, 2));
      return;
    }
    const std::size_t shown = std::min(c.goods.size(), static_cast<std::size_t>(options_.maxGoods));
    for (std::size_t i = 0; i < shown; ++i) {
      const store::GoodsLine& g = c.goods[i];
      goodsEntry(static_cast<int>(i) + 1, store::getText(g.cgoods), store::getText(g.cgcodeb), g.iquantity,
                 currency + util::formatFixed(g.fprice, 2));
    }
    // For example five lines with a maximum of three fill entries 1 to 3 and write "Total:5." into
    // the note cell.
    if (c.goods.size() > shown) write("物品明细备注", "Total:" + util::formatInteger(static_cast<std::int64_t>(c.goods.size())) + ".");
  }

  PrintContext& context_;
  const LabelLayout& layout_;
  const TemplateDefinition& definition_;
  SpreadsheetWorkbook& workbook_;
  PrintRunDirectory& directory_;
  const SheetOptions& options_;
  PictureMaker maker_;
  int position_ = 0;
};

// Reads the sheet options from the template; the two settings flags replace their defaults only
// when the context has settings.
SheetOptions sheetOptions(const PrintContext& context, const LabelLayout& layout) {
  const TemplateDefinition& d = *layout.definition();
  SheetOptions o;
  o.pages = templateInt(d, "打印页数");
  // A sheet of several labels is one page: more pages would repeat labels already printed.
  if (o.pages < 1 || layout.capacity() >= 2) o.pages = 1;
  o.maxGoods = templateInt(d, "物品明细打印最大条数");
  o.nameChoice = templateInt(d, "物品名称语言选择");
  o.upper = templateInt(d, "全部转换大写") == 1;
  o.lineBreaks = templateInt(d, "换行转空格") == 1;
  o.senderPattern = replaceAll(templateSection(d, "发件人定义"), "\r", "");
  o.receiverPattern = replaceAll(templateSection(d, "收件人定义"), "\r", "");
  o.qrPattern = templateSection(d, "二维码定义");
  if (context.settings) {
    o.filter = context.settings->labelFieldFilter;
    o.missingTransferByNumber = context.settings->waybillNumberForMissingTransfer;
  }
  const int w = templateInt(d, "物品图片宽");
  const int h = templateInt(d, "物品图片高");
  // Zero or negative sizes become -1, meaning no explicit picture size.
  o.pictureWidth = w > 0 ? w : -1;
  o.pictureHeight = h > 0 ? h : -1;
  return o;
}

// A new name in the kept folder: the clock, the process and a counter make it unique, and no
// record field takes part in it.
std::string keptWorkbookPath(const PrintContext& context, std::string& error) {
  // The folder is created on demand; a creation error is turned into the returned message and the
  // path is empty.
  const std::string folder = context.programDirectory + "DATA_TEMP/labels/";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    error = fileMessage(folder, ec.message());
    return {};
  }
  // The counter advances on every attempt, so two names made in the same millisecond still differ;
  // after 100 names that all exist the call gives up.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = folder + "BILL_" + util::formatInteger(nowMilliseconds(context)) + "_" +
                             util::formatInteger(::getpid()) + "_" + util::formatInteger(++keptCounter) + ".xls";
    if (!std::filesystem::exists(path, ec)) return path;
  }
  error = fileMessage(folder, "no free name");
  return {};
}

// A fixed template is used only when it is a label template; otherwise the store's current label
// template is used. With neither, the layout stays unparsed and its definition is null.
LabelLayout currentLayout(const PrintContext& context) {
  std::shared_ptr<const TemplateDefinition> definition;
  if (context.fixedTemplate && context.fixedTemplate->kind() == TemplateKind::Label)
    definition = context.fixedTemplate;
  else if (context.templates)
    definition = context.templates->current(TemplateKind::Label);
  LabelLayout layout;
  if (definition) layout.parse(definition);
  return layout;
}

// One sheet; `failed` when the sheet itself could not be made or printed (its records and
// the piece counter are then as they were before it).
struct SheetOutcome {
  PrintRunResult result;
  bool failed = false;
};

SheetOutcome labelSheet(PrintContext& context, std::deque<PrintSource>& records, int& pieceCounter, int copies,
                        const LabelLayout& layout, int sequenceStart);

// What printLabels did, the sheet apart from the documents it links.
struct LabelsOutcome {
  PrintRunResult result;
  bool sheetFailed = false;
};

// Prints one sheet and, only for one-label layouts whose sheet did not fail, the linked invoices
// and the linked label for the sheet's first record.
LabelsOutcome labelsWithLayout(PrintContext& context, std::deque<PrintSource>& records, int& pieceCounter, int copies,
                               int sequenceStart, const LabelLayout& layout) {
  LabelsOutcome out;
  if (!layout.definition()) {
    out.result.error = kNoLabelTemplateText;
    out.sheetFailed = true;
    return out;
  }
  if (records.empty()) {
    out.result.ok = true;
    return out;
  }
  // Copied before labelSheet pops the record, so the linked documents still know which consignment
  // the sheet started with.
  const PrintSource first = records.front();
  const int piecesBefore = pieceCounter;
  SheetOutcome sheet = labelSheet(context, records, pieceCounter, copies, layout, sequenceStart);
  out.result = std::move(sheet.result);
  out.sheetFailed = sheet.failed;
  if (sheet.failed) return out;
  if (layout.capacity() != 1) return out;

  const TemplateDefinition& d = *layout.definition();
  // Linked documents are appended, and any linked failure marks the whole result not ok while
  // keeping the first error message.
  auto linkedFailed = [&out](const PrintRunResult& linked) {
    for (const PrintedDocument& doc : linked.documents) out.result.documents.push_back(doc);
    if (!linked.ok) {
      out.result.ok = false;
      if (out.result.error.empty()) out.result.error = linked.error;
    }
  };
  const int invoices = templateInt(d, "联动打印形式发票");
  // Only when piece mode is off (0) or the sheet began with the first piece (1) is the invoice
  // printed: for a three-piece consignment it prints with piece 1 and not with pieces 2 and 3.
  if (invoices >= 1 && piecesBefore < 2) linkedFailed(printInvoice(context, first, false, 1, invoices));
  const std::string linkedName = templateText(d, "联动打印标签");
  if (!linkedName.empty() && context.templates) {
    std::shared_ptr<const TemplateDefinition> linked =
        loadTemplate(context.templates->home(), TemplateKind::Label, linkedName);
    LabelLayout linkedLayout;
    // The linked template must be one label across and one down and must parse; otherwise it is
    // silently skipped.
    if (linked && templateInt(*linked, "横向标签个数") == 1 && templateInt(*linked, "纵向标签个数") == 1 &&
        linkedLayout.parse(linked)) {
      std::deque<PrintSource> one{first};
      // A copy of the counter, so the linked label prints the same piece number and the main
      // counter is untouched.
      int pieces = piecesBefore;
      // Sequence start -2 makes the linked label show the current sequence number without
      // advancing it.
      linkedFailed(printLabelSheet(context, one, pieces, 1, linkedLayout, -2));
    }
  }
  return out;
}

}  // namespace

// Returns false for a null definition or one without workbook bytes, leaving the previous state. A
// definition with the same name as the current one returns true without re-reading anything, so
// the earlier definition stays in use.
bool LabelLayout::parse(std::shared_ptr<const TemplateDefinition> definition) {
  if (!definition || definition->workbookBytes().empty()) return false;
  if (definition_ && definition_->name() == definition->name()) return true;
  auto atLeast = [&](std::string_view key, int low, int high, int otherwise) {
    const int v = templateInt(*definition, key);
    // Values outside the range fall back: an across count of 5 becomes 1, and a gap of 0 stays 0.
    return v >= low && v <= high ? v : otherwise;
  };
  constexpr int kAny = 1 << 20;
  across = atLeast("横向标签个数", 2, 4, 1);
  down = atLeast("纵向标签个数", 2, 100, 1);
  columnsPerLabel = atLeast("横向每标签占有栏数", 2, kAny, 1);
  rowsPerLabel = atLeast("纵向每标签占有行数", 2, kAny, 1);
  gapColumns = atLeast("标签横向间隔栏数", 1, kAny, 0);
  gapRows = atLeast("标签纵向间隔行数", 1, kAny, 0);
  const auto names = consignmentFieldNames();
  for (std::size_t i = 0; i < kConsignmentFieldCount; ++i) {
    const std::optional<CellRef> cell = definition->fieldCell(names[i]);
    // Fields the template does not place, or places at an invalid cell, are stored as CellRef{}.
    fieldCells_[i] = cell && cell->valid() ? *cell : CellRef{};
  }
  definition_ = std::move(definition);
  return true;
}

// Positions run across first, then down. With across 2, five columns per label, a gap of 1 and ten
// rows per label, position 3 moves the cell 6 columns right and 10 rows down.
CellRef LabelLayout::shifted(CellRef first, int position) const {
  // max(1, across) keeps the modulo and division off zero for a layout that was never parsed.
  const int a = std::max(1, across);
  first.column += (position % a) * (columnsPerLabel + gapColumns);
  first.row += (position / a) * (rowsPerLabel + gapRows);
  return first;
}

std::optional<CellRef> LabelLayout::cellOfField(int field, int position) const {
  if (field < 0 || field >= static_cast<int>(kConsignmentFieldCount) || position < 0) return std::nullopt;
  const CellRef cell = fieldCells_[static_cast<std::size_t>(field)];
  if (!cell.valid()) return std::nullopt;
  return shifted(cell, position);
}

// Looks the name up in the template on every call, so it needs a parsed definition; names are GBK.
std::optional<CellRef> LabelLayout::cellOfName(std::string_view gbkName, int position) const {
  if (!definition_ || position < 0) return std::nullopt;
  const std::optional<CellRef> cell = definition_->fieldCell(gbkName);
  if (!cell || !cell->valid()) return std::nullopt;
  return shifted(*cell, position);
}

namespace {

SheetOutcome labelSheet(PrintContext& context, std::deque<PrintSource>& records, int& pieceCounter, int copies,
                        const LabelLayout& layout, int sequenceStart) {
  SheetOutcome outcome;
  PrintRunResult& result = outcome.result;
  // Every early return counts as failed unless it clears this flag, as the empty-records and
  // all-dropped cases do.
  outcome.failed = true;
  const std::shared_ptr<const TemplateDefinition>& definition = layout.definition();
  if (!definition) {
    result.error = kNoLabelTemplateText;
    return outcome;
  }
  if (records.empty() || !context.records) {
    result.ok = true;
    outcome.failed = false;
    return outcome;
  }
  // Kept sheets are saved and handed to the open action instead of being printed; the queue is
  // chosen either way but set as the target only when printing.
  const bool keep = context.settings && context.settings->openLabelWorkbooks;
  const std::string queue =
      context.printers ? context.printers->selectPrinterFor(DocumentKind::Label, definition->name()) : "";
  PrintRunDirectory directory(context.programDirectory);
  if (!directory.ok()) {
    result.error = kRunDirectoryText;
    return outcome;
  }
  std::string path;
  if (keep) {
    path = keptWorkbookPath(context, result.error);
    if (path.empty()) return outcome;
  } else {
    path = directory.file("BILL", "xls");
  }

  // A sheet that fails leaves the records and the piece counter as they were.
  const std::deque<PrintSource> recordsBefore = records;
  const int piecesBefore = pieceCounter;
  auto restore = [&] {
    records = recordsBefore;
    pieceCounter = piecesBefore;
  };
  std::unique_ptr<SpreadsheetWorkbook> workbook = context.workbooks();
  workbook->setConfirmOverwrite(false);
  workbook->setPrintSink(context.sink);
  if (!keep) workbook->setTargetPrinter(queue);
  // Opening fails before any record is consumed, so nothing needs restoring here.
  if (!workbook->openFromBytes(path, definition->workbookBytes(), false)) {
    result.error = workbook->lastError();
    return outcome;
  }

  const SheetOptions options = sheetOptions(context, layout);
  // A start of 0 or more resets the shared counter, -1 continues from where the last sheet
  // stopped, and -2 also leaves it unchanged.
  if (sequenceStart >= 0) sequenceCounter.store(sequenceStart);
  LabelFiller filler(context, layout, *workbook, directory, options);

  std::vector<std::int32_t> toMark;
  std::string firstNumber;
  std::vector<std::string> dropped;
  int filled = 0;
  // A record is popped only when it is finished. In piece mode one record fills several positions:
  // with ITEM 3 and two labels per sheet, the first sheet prints pieces 1 and 2 and ends with the
  // counter at 3, and the next sheet prints piece 3, resets the counter to 1 and pops the record.
  for (int position = 0; position < layout.capacity() && !records.empty();) {
    const PrintSource source = records.front();
    std::string reason;
    const std::optional<PrintConsignment> c = context.records->obtain(source, reason);
    if (!c) {
      // A record that cannot be read is left out and named; its position takes the next one.
      records.pop_front();
      // The position is not advanced, and piece mode restarts at 1 so the next record begins with
      // its first piece.
      if (pieceCounter >= 1) pieceCounter = 1;
      dropped.push_back(reason.empty() ? "?" : reason);
      continue;
    }
    // Start 0 stores 0 and the first label then gets 1; with -2 every label shows the stored value
    // unchanged.
    const int sequence = sequenceStart == -2 ? sequenceCounter.load() : ++sequenceCounter;
    filler.fill(*c, position, pieceCounter, sequence);
    if (filled++ == 0) firstNumber = fieldUtf8(c->record.NUM);
    // Server records are never marked, and a local record spread over several pieces is marked
    // only once.
    if (!source.fromServer() &&
        std::find(toMark.begin(), toMark.end(), source.id) == toMark.end())
      toMark.push_back(source.id);
    bool finished = true;
    if (pieceCounter >= 1) {
      ++pieceCounter;
      if (pieceCounter > std::max(1, c->record.ITEM))
        pieceCounter = 1;
      else
        finished = false;
    }
    if (finished) records.pop_front();
    ++position;
  }

  auto droppedText = [&dropped] {
    std::string text;
    for (const std::string& d : dropped) text += (text.empty() ? "" : "\n") + d;
    return text;
  };
  // Nothing was filled, so the workbook is closed without printing and the reasons become the
  // error; ok is left as it was.
  if (filled == 0) {
    // Every record of the sheet was dropped: nothing to print, nothing failed.
    workbook->close();
    result.error = droppedText();
    outcome.failed = false;
    return outcome;
  }

  PrintedDocument document;
  document.kind = TemplateKind::Label;
  document.number = firstNumber;
  document.templateName = definition->name();
  // Kept mode reports the sheet's page count once, as a file, with no print jobs.
  if (keep) {
    if (!workbook->saveAndClose()) {
      result.error = workbook->lastError();
      restore();
      return outcome;
    }
    workbook.reset();
    document.file = path;
    document.pages = options.pages;
    std::function<void(const std::string&)> action;
    {
      std::lock_guard lock(openActionMutex);
      action = openAction();
    }
    if (action) action(path);
  } else {
    // Only the last digit of copies counts, and it is kept between 1 and 9: copies 12 prints
    // twice, while 10, 0 or -3 print once.
    const int repetitions = std::clamp(copies % 10, 1, 9);
    document.queue = queue;
    for (int i = 0; i < repetitions; ++i) {
      // A failed run restores the records and the piece counter and reports the sheet as failed,
      // without adding the document.
      if (!workbook->printOut(1, options.pages, 1, false)) {
        result.error = workbook->lastError();
        workbook->close();
        restore();
        return outcome;
      }
      document.jobs.push_back(workbook->lastJobId());
      document.pages += options.pages;
    }
    workbook->saveAndClose();
    workbook.reset();
  }

  // Records are marked printed only after the sheet succeeded and only when the marking setting is
  // exactly 1.
  if (context.settings && context.settings->markingDocument == 1)
    for (std::int32_t id : toMark) context.records->markPrinted(id);
  result.documents.push_back(std::move(document));
  // Even a printed sheet is not ok when records were dropped, and the error then lists their
  // reasons one per line.
  result.ok = dropped.empty();
  result.error = droppedText();
  outcome.failed = false;
  return outcome;
}

}  // namespace

// Gives only the result, so callers of this function cannot tell a failed sheet from a sheet with
// dropped records.
PrintRunResult printLabelSheet(PrintContext& context, std::deque<PrintSource>& records, int& pieceCounter, int copies,
                               const LabelLayout& layout, int sequenceStart) {
  return labelSheet(context, records, pieceCounter, copies, layout, sequenceStart).result;
}

// Reads the current layout on each call and, for one-label layouts, also prints the linked
// documents.
PrintRunResult printLabels(PrintContext& context, std::deque<PrintSource>& records, int& pieceCounter, int copies,
                           int sequenceStart) {
  const LabelLayout layout = currentLayout(context);
  return labelsWithLayout(context, records, pieceCounter, copies, sequenceStart, layout).result;
}

PrintRunResult printLabelSelection(PrintContext& context, const std::vector<PrintSource>& sources, int copies,
                                   std::chrono::milliseconds pause) {
  PrintRunResult result;
  const LabelLayout layout = currentLayout(context);
  if (!layout.definition()) {
    result.error = kNoLabelTemplateText;
    return result;
  }
  std::deque<PrintSource> records(sources.begin(), sources.end());
  // Piece mode is on only when the template places "分单序"; the counter then starts at the first
  // piece.
  int pieceCounter = labelPieceMode(layout) ? 1 : 0;
  std::vector<std::string> messages;
  bool allOk = true;
  // Sheets run until every record is consumed, with a pause between sheets; only the first sheet
  // resets the sequence counter.
  for (int sheet = 0; !records.empty(); ++sheet) {
    if (sheet > 0 && pause.count() > 0) std::this_thread::sleep_for(pause);
    const std::size_t before = records.size();
    const int piecesBefore = pieceCounter;
    LabelsOutcome outcome =
        labelsWithLayout(context, records, pieceCounter, copies, sheet == 0 ? 0 : -1, layout);
    for (PrintedDocument& d : outcome.result.documents) result.documents.push_back(std::move(d));
    if (!outcome.result.error.empty()) messages.push_back(outcome.result.error);
    allOk = allOk && outcome.result.ok;
    // A sheet that fails stops the command: its records stay unprinted, and printing the
    // same sheet again would fail again.
    if (outcome.sheetFailed) break;
    if (records.size() == before && pieceCounter == piecesBefore) break;  // no progress: stop, never loop
  }
  // The messages of all sheets are joined into one text, one message per line.
  for (const std::string& m : messages) result.error += (result.error.empty() ? "" : "\n") + m;
  result.ok = allOk;
  return result;
}

// A ceiling division, with a capacity below 1 taken as 1: for example 7 records on a 4-label
// layout give 2 sheets.
int labelSheetCount(const LabelLayout& layout, std::size_t records) {
  const std::size_t capacity = static_cast<std::size_t>(std::max(1, layout.capacity()));
  return static_cast<int>((records + capacity - 1) / capacity);
}

// Piece mode depends only on whether the template places the "分单序" cell for the first label
// position.
bool labelPieceMode(const LabelLayout& layout) { return layout.cellOfName(gbk(u"分单序"), 0).has_value(); }

// The action is replaced under the same mutex that labelSheet takes to copy it.
void setOpenFileAction(std::function<void(const std::string& path)> action) {
  std::lock_guard lock(openActionMutex);
  openAction() = std::move(action);
}

}  // namespace orvane::print
