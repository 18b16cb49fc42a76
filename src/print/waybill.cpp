/*
 * Prints one consignment's waybill. printWaybillRun fetches the record and lets the postal routes
 * try first. Otherwise it picks a template, opens the template's workbook bytes, fills them
 * through WaybillFill, and then either saves the workbook (and optionally a PDF) to a folder or
 * prints it once per piece and copy. WaybillFill finds every cell by its name in the
 * TemplateDefinition and writes plain field values, extra named cells, barcode and QR pictures,
 * and goods rows. MARKED changes only through markIfPrinted after a successful local run.
 * runPrintBatch repeats any run function over several sources, pausing between them, counting
 * successes and collecting failures, and can be stopped.
 */
#include "print/waybill.h"

#include <condition_variable>
#include <mutex>

#include "print/print_values.h"
#include "print/printers.h"
#include "print/template_files.h"
#include "server/base_data.h"
#include "store/settings.h"
#include "util/gbk_bytes.h"
#include "util/numbers.h"

namespace orvane::print {
namespace {

using util::formatFixed;
using util::formatInteger;

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return util::asciiStartsWithNoCase(text, prefix);
}

// The template of a run: the context's fixed one; else the restricted template that accepts
// the express kind and destination; else the one the express kind names; else the current.
std::shared_ptr<const TemplateDefinition> chooseTemplate(PrintContext& context, const store::ShipmentRecord& r) {
  // A fixed template wins even when the context has no template set.
  if (context.fixedTemplate) return context.fixedTemplate;
  // Returns null here, and the caller reports that no waybill template exists.
  if (context.templates == nullptr) return nullptr;
  const std::string kindCode = expressKindCode(context, r);
  // The restricted lookup uses the express kind code and the DES destination text.
  if (auto restricted = context.templates->restrictedWaybill(kindCode, store::getText(r.DES))) return restricted;
  if (context.baseData) {
    const server::ExpressKind* kind = context.baseData->kindByName(store::getText(r.EMSKIND));
    // An express kind that names a template has it loaded from the template home; if loading
    // fails, the search falls through to the current template.
    if (kind != nullptr && !kind->templateDefinition.empty()) {
      if (auto attached = loadTemplate(context.templates->home(), TemplateKind::Waybill,
                                       templateNameFromGbk(kind->templateDefinition)))
        return attached;
    }
  }
  return context.templates->current(TemplateKind::Waybill);
}

// The routes of the postal service; true when one of them ended the run (printed or failed).
bool tryPostalRoutes(PrintContext& context, const PrintConsignment& c, const WaybillRequest& request,
                     PrintRunResult& result) {
  if (context.postal == nullptr) return false;
  const store::ShipmentRecord& r = c.record;
  // NotMine lets the next route try; any other answer ends the run, and ok is set only for
  // Printed.
  const auto ended = [&](RouteResult route) {
    if (route == RouteResult::NotMine) return false;
    result.ok = route == RouteResult::Printed;
    return true;
  };
  // The posted route is tried only for local records whose POSTED is 1; if it answers NotMine, the
  // other routes are still tried.
  if (!c.fromServer && r.POSTED == 1 && ended(context.postal->postedRoute(c, request.folder))) return true;
  const std::string_view by5 = store::getText(r.BY5);
  if (by5.find("?xLabel&") != std::string_view::npos) {
    // Only a printed label ends the run; otherwise the template prints it.
    return context.postal->labelService(c, request.folder) == RouteResult::Printed && ended(RouteResult::Printed);
  }
  const bool webAddress = startsWithNoCase(by5, "http://") || startsWithNoCase(by5, "https://");
  // Needs a web address in BY5 longer than 9 characters and an NO longer than 5; as with the label
  // service, only a printed PDF ends the run.
  if (by5.size() > 9 && webAddress && store::getText(r.NO).size() > 5)
    return context.postal->pdfLink(c, request.folder) == RouteResult::Printed && ended(RouteResult::Printed);
  return false;
}

// The goods detail block of a template.
struct GoodsRows {
  // Set only by the name, alias and code columns; the detail columns alone never turn the block
  // on.
  bool enabled = false;
  int max = 0;
  // Read only for an even max; a negative template value becomes 0.
  int shift = 0;  // columns the second half moves right (even max only)
  int choice = 0;
  int firstRow = 0;
  int name = 0, alias = 0, codeA = 0, codeB = 0, codeC = 0;  // columns, 0 when not placed
  int duty = 0, rate = 0, code = 0, quantity = 0, price = 0;
};

GoodsRows goodsRows(const TemplateDefinition& d) {
  GoodsRows g;
  g.max = templateInt(d, "物品明细打印最大条数");
  g.choice = templateInt(d, "物品名称语言选择");
  if (g.max % 2 == 0) g.shift = std::max(0, templateInt(d, "物品第二组右移列数"));
  // A max below 1 leaves the block disabled, with no columns looked up.
  if (g.max < 1) return g;
  // Returns 0 for a cell the template does not place. Each found column with sets true overwrites
  // firstRow, so the last one found wins: a name at row 20 and an alias at row 22 give firstRow
  // 22.
  const auto column = [&](std::string_view key, bool sets) {
    const auto cell = templateCell(d, key);
    if (!cell) return 0;
    if (sets) {
      g.firstRow = cell->row;
      g.enabled = true;
    }
    return cell->column;
  };
  g.name = column("物品名称首行", true);
  g.alias = column("物品别名首行", true);
  g.codeA = column("物品甲码首行", true);
  g.codeB = column("物品乙码首行", true);
  g.codeC = column("物品丙码首行", true);
  // The detail columns are looked up only when at least one name-like column exists.
  if (!g.enabled) return g;
  g.duty = column("物品关税首行", false);
  g.rate = column("物品税率首行", false);
  g.code = column("物品编码首行", false);
  g.quantity = column("物品数量首行", false);
  // The price column is used only when a quantity column is placed.
  if (g.quantity != 0) g.price = column("物品价格首行", false);
  return g;
}

void writeGoodsRows(SpreadsheetWorkbook& wb, const GoodsRows& g, const PrintConsignment& c,
                    const PrintContext& context) {
  if (!g.enabled || c.goods.empty()) return;
  // At most max lines are written; any further goods are dropped.
  const int count = std::min<int>(g.max, static_cast<int>(c.goods.size()));
  const bool split = g.max % 2 == 0;
  const int half = g.max / 2;
  for (int k = 0; k < count; ++k) {
    const store::GoodsLine& line = c.goods[static_cast<std::size_t>(k)];
    const bool second = split && k >= half;
    // With max 6 (half 3) and 5 goods, goods 0-2 fill rows firstRow to firstRow+2 unshifted, and
    // goods 3-4 return to firstRow and firstRow+1, moved right by shift columns. An odd max gives
    // one block of max rows.
    const int row = g.firstRow + (second ? k - half : k);
    const int shift = second ? g.shift : 0;
    const auto put = [&](int column, const std::string& value) {
      // A column of 0 or an empty value writes nothing.
      if (column > 0 && !value.empty()) wb.writeCell(row, column + shift, value);
    };
    const std::string_view name = store::getText(line.cgoods);
    // The goods name is translated according to the template's language choice.
    put(g.name, translatedGoodsName(context, name, g.choice));
    put(g.quantity, formatInteger(line.iquantity));
    put(g.price, formatFixed(line.fprice, 2));
    put(g.alias, fieldUtf8(line.cgoodsa));
    put(g.codeA, fieldUtf8(line.cgcodea));
    put(g.codeB, fieldUtf8(line.cgcodeb));
    put(g.codeC, fieldUtf8(line.cgcodec));
    put(g.duty, formatFixed(line.fgcustom, 2));
    put(g.rate, formatFixed(line.fgcrate, 4));
    put(g.code, goodsCodeOf(context, name));
  }
}

// The start and stop characters of a family's NW7 barcodes ("" unless exactly two).
std::string nw7Text(const TemplateDefinition& d, std::string_view key, std::string_view number) {
  const std::string startStop = templateText(d, key);
  if (startStop.size() != 2) return std::string(number);
  // A two-character setting such as "AB" around "123" gives "A123B"; any other length returns the
  // number unchanged.
  return startStop.substr(0, 1) + std::string(number) + startStop.substr(1, 1);
}

// Holds references to all its inputs, so it must not outlive them; run() fills the workbook once.
class WaybillFill {
 public:
  WaybillFill(PrintContext& context, const PrintConsignment& c, const TemplateDefinition& d,
              SpreadsheetWorkbook& wb, PrintRunDirectory& dir)
      : context_(context), c_(c), r_(c.record), d_(d), wb_(wb), dir_(dir), maker_(pictureMaker()) {}

  void run() {
    ValueTable t = buildValueTable(c_, context_, &d_);
    // Addresses are upper-cased only when the template's setting is exactly 1.
    if (templateInt(d_, "全部转换大写") == 1) upperCaseAddresses(t);
    const std::string route = routeString(d_, r_);
    const GoodsRows goods = goodsRows(d_);
    const std::string sender = senderBlock(templateSection(d_, "发件人定义"), t);
    const std::string receiver = receiverBlock(templateSection(d_, "收件人定义"), t);
    // The receiver postcode is spaced out whenever the template's spacing count is positive.
    if (templateInt(d_, "收件邮编加字间空格数") > 0) t[field::kReceiverPost] = spacedOut(unguarded(t[field::kReceiverPost]));

    const auto names = consignmentFieldNames();
    // Each consignment field with a valid named cell gets its value. The sender and receiver
    // blocks replace the plain values when they are not empty, and empty values are skipped.
    for (std::size_t i = 0; i < kConsignmentFieldCount; ++i) {
      const auto cell = d_.fieldCell(names[i]);
      if (!cell || !cell->valid()) continue;
      const int index = static_cast<int>(i);
      if (index == field::kSender && !sender.empty()) {
        wb_.writeCell(cell->row, cell->column, sender);
      } else if (index == field::kReceiver && !receiver.empty()) {
        wb_.writeCell(cell->row, cell->column, receiver);
      } else if (!t[index].empty()) {
        wb_.writeCell(cell->row, cell->column, t[index]);
      }
    }
    // writeExtras sets destination_, which writePictures reads, so this order is required.
    writeExtras(t);
    writePictures(route);
    writeGoodsRows(wb_, goods, c_, context_);
  }

 private:
  void put(std::string_view name, const std::string& value) {
    if (value.empty()) return;
    // Names the template does not place, or empty values, write nothing.
    if (const auto cell = placedCell(d_, name)) wb_.writeCell(cell->row, cell->column, value);
  }

  void writeExtras(const ValueTable& t) {
    const std::string no = fieldUtf8(r_.NO);
    // The transfer number is regrouped with the template's spacing pattern.
    if (!no.empty()) put("转单加空串", regroup(no, templateText(d_, "转单串加空")));
    put("发件人姓名", t[field::kSender]);
    put("收件人姓名", t[field::kReceiver]);
    put("网络渠道", fieldUtf8(r_.EMSKIND));
    put("备注", fieldUtf8(r_.MEMO));
    put("货币", fieldUtf8(r_.MONEY));
    const std::string num = fieldUtf8(r_.NUM);
    // Asterisks wrap the number for the Code 39 style cell.
    if (!num.empty()) put("内单号39码", "*" + num + "*");
    destination_ = destinationValues(context_, r_);
    if (destination_.found) {
      put("目的地扫描码", destination_.scanCode);
      put("目的地二字代码", destination_.twoLetter);
      put("目的地三字代码", destination_.threeLetter);
      put("目的地分区", formatInteger(destination_.zone));
    }
    put("付款方式", paymentWord(&d_, r_.PAYWAY));
    if (const auto cell = placedCell(d_, "物品图片")) {
      const std::string picture = goodsPicturePath(context_, store::getText(r_.GCODEB));
      if (!picture.empty()) {
        const int width = templateInt(d_, "物品图片宽");
        const int height = templateInt(d_, "物品图片高");
        // A non-positive width or height becomes -1 before the picture is inserted.
        wb_.insertPicture(picture, cell->row, cell->column, width > 0 ? width : -1, height > 0 ? height : -1);
      }
    }
    put("物品别名", fieldUtf8(r_.GOODSA));
    put("物品甲码", fieldUtf8(r_.GCODEA));
    put("物品乙码", fieldUtf8(r_.GCODEB));
    put("物品丙码", fieldUtf8(r_.GCODEC));
    put("物品关税", formatFixed(r_.GCUSTOM, 2));
    put("物品税率", formatFixed(r_.GCRATE, 4));
  }

  void barcodeAt(std::string_view family, std::string_view suffix, std::string_view text, Symbology symbology,
                 const std::string& stem, int defaultPixelWidth = 150) {
    // The cell name is the family, then 位图, then the suffix (empty for the first position).
    const auto cell = placedCell(d_, std::string(family) + "位图" + std::string(suffix));
    if (!cell) return;
    placeBarcode(wb_, maker_, barcodeKeys(d_, family, suffix, defaultPixelWidth), symbology, text, *cell, dir_,
                 stem);
  }

  // One picture placed at the family's first cell and again at cells 2-4 (same picture).
  void repeatedBarcode(std::string_view family, std::string_view text, Symbology symbology, const std::string& stem) {
    const auto first = placedCell(d_, std::string(family) + "位图");
    if (!first) return;
    const BarcodeKeys keys = barcodeKeys(d_, family, "");
    // The picture is made once; an empty path means it failed, and no copies are placed.
    const std::string path = placeBarcode(wb_, maker_, keys, symbology, text, *first, dir_, stem);
    if (path.empty()) return;
    for (std::string_view suffix : {"2", "3", "4"}) {
      if (const auto cell = placedCell(d_, std::string(family) + "位图" + std::string(suffix)))
        insertSizedPicture(wb_, path, *cell, keys.displaySize, keys.style.direction);
    }
  }

  void writePictures(const std::string& route) {
    if (destination_.found && !destination_.scanCode.empty()) {
      if (const auto cell = placedCell(d_, "目的地扫描码位图")) {
        BarcodeKeys keys = barcodeKeys(d_, "目的地扫描码", "", 100);
        // The pixel width takes the display size when that exceeds 49, and 100 otherwise.
        keys.style.pixelWidth = keys.displaySize > 49 ? keys.displaySize : 100;
        placeBarcode(wb_, maker_, keys, Symbology::Code128, destination_.scanCode, *cell, dir_, "CRR");
      }
    }
    if (!route.empty()) {
      // The route barcode's cell is "路由条码" itself; its keys start with the same name.
      if (const auto cell = placedCell(d_, "路由条码"))
        placeBarcode(wb_, maker_, barcodeKeys(d_, "路由条码", "", 150), Symbology::Code128, route, *cell, dir_, "ROUT");
      put("路由字串", regroup(route, templateText(d_, "路由字串加空")));
    }
    if (const auto cell = placedCell(d_, "二维码位图")) {
      const std::string pattern = templateSection(d_, "二维码定义");
      if (!pattern.empty()) {
        // The QR text is filled from the template pattern and converted to GBK before encoding.
        placeQr(wb_, maker_, utf8ToGbkText(qrText(pattern, c_, context_)), templateInt(d_, "二维码宽"), *cell, dir_,
                "qr");
      }
    }

    const bool nw7 = templateInt(d_, "条码使用NW7") == 1;
    // NW7 switches the number barcodes to Codabar; the postcode barcode is always Code128.
    const Symbology numbers = nw7 ? Symbology::Codabar : Symbology::Code128;
    const auto numberText = [&](std::string_view startStopKey, const std::string& number) {
      return nw7 ? nw7Text(d_, startStopKey, number) : number;
    };
    const std::string num = fieldUtf8(r_.NUM);
    if (!num.empty()) {
      const std::string text = numberText("内单NW7条码起止符", num);
      static constexpr std::string_view kSuffixes[] = {"", "2", "3", "4"};
      // Up to four positions, each with its own picture stem, N1 to N4.
      for (int i = 0; i < 4; ++i) barcodeAt("内单条码", kSuffixes[i], text, numbers, "N" + std::to_string(i + 1));
    }
    std::string no = fieldUtf8(r_.NO);
    // With the setting on, a transfer number shorter than 4 characters is replaced by NUM, which
    // must then be longer than 1 character to print.
    if (context_.settings != nullptr && context_.settings->waybillNumberForMissingTransfer && no.size() < 4) no = num;
    if (no.size() > 1) {
      const std::string text = numberText("转单NW7条码起止符", no);
      static constexpr std::string_view kSuffixes[] = {"", "2", "3", "4"};
      for (int i = 0; i < 4; ++i) barcodeAt("转单条码", kSuffixes[i], text, numbers, "T" + std::to_string(i + 1));
    }
    const std::string cno = fieldUtf8(r_.CNO);
    if (cno.size() > 1) repeatedBarcode("报关号条码", numberText("报关号NW7条码起止符", cno), numbers, "C1");
    const std::string rno = fieldUtf8(r_.RNO);
    if (rno.size() > 1) repeatedBarcode("参考号条码", numberText("参考号NW7条码起止符", rno), numbers, "R1");
    const std::string post = fieldUtf8(r_.RPOST);
    // The postcode needs more than 3 characters, and never takes NW7 start and stop characters.
    if (post.size() > 3) repeatedBarcode("收件邮编条码", post, Symbology::Code128, "P1");
  }

  PrintContext& context_;
  const PrintConsignment& c_;
  const store::ShipmentRecord& r_;
  const TemplateDefinition& d_;
  SpreadsheetWorkbook& wb_;
  PrintRunDirectory& dir_;
  // One picture maker serves every barcode and QR picture of the fill.
  PictureMaker maker_;
  DestinationValues destination_;
};

// Pages, and how often the sheet is printed per piece: the request's copies, raised to the
// template's "打印份数" (2-10) when the request asks for one; a count above 9 is taken modulo 10
// (a forced 100 + n gives n; a template 10 gives 1), at least 1.
int repetitions(int requestCopies, int templateCopies) {
  int copies = requestCopies;
  if (copies <= 1 && templateCopies >= 2 && templateCopies <= 10) copies = templateCopies;
  const int n = copies % 10;
  // Request 1 with template 3 gives 3; request 1 with template 10 gives 10 % 10 = 0, so 1; request
  // 12 gives 2; request 0 with template 0 gives 1.
  return n >= 1 ? n : 1;
}

}  // namespace

PrintRunResult printWaybillRun(PrintContext& context, const WaybillRequest& request,
                               std::shared_ptr<const TemplateDefinition>* used) {
  PrintRunResult result;
  // Without records the result is not ok and carries no error or document.
  if (context.records == nullptr) return result;
  std::string error;
  const std::optional<PrintConsignment> consignment = context.records->obtain(request.source, error);
  if (!consignment) {
    result.error = error;
    return result;
  }
  const store::ShipmentRecord& r = consignment->record;
  // Only local consignments can be marked; server sources are never marked.
  const bool local = !request.source.fromServer();
  // MARKED follows a run that printed (or saved) the waybill, never one that failed.
  const auto markIfPrinted = [&] {
    // Marking also needs settings that are present with markingDocument 0.
    if (result.ok && local && context.settings != nullptr && context.settings->markingDocument == 0)
      context.records->markPrinted(request.source.id);
  };

  // A postal route that ends the run skips the template entirely, including the used
  // out-parameter.
  if (tryPostalRoutes(context, *consignment, request, result)) {
    markIfPrinted();
    return result;
  }

  const std::shared_ptr<const TemplateDefinition> definition = chooseTemplate(context, r);
  if (!definition) {
    result.error = kNoWaybillTemplateText;
    return result;
  }
  // used receives the template even if the run fails later.
  if (used != nullptr) *used = definition;
  const TemplateDefinition& d = *definition;

  PrintedDocument document;
  document.kind = TemplateKind::Waybill;
  document.number = fieldUtf8(r.NUM);
  document.templateName = d.name();
  // The printer queue is chosen by the template's name.
  document.queue = selectQueue(context, DocumentKind::Waybill, d.name());

  // The directory goes after the workbook (declared first), so the workbook is closed before
  // its files are removed.
  PrintRunDirectory directory(context.programDirectory);
  if (!directory.ok()) {
    result.error = fileMessage(context.programDirectory + "DATA_TEMP", "无法创建临时目录。");
    return result;
  }
  const bool toFolder = !request.folder.empty();
  std::string folder = request.folder;
  // A trailing slash is appended, so the folder and the file name join correctly.
  if (toFolder && folder.back() != '/') folder += '/';
  const std::string safeNumber = safeFileName(document.number);
  // A folder run writes <number>.xls there; otherwise the workbook goes to a temporary TAB file.
  const std::string path = toFolder ? folder + safeNumber + ".xls" : directory.file("TAB", "xls");

  std::unique_ptr<SpreadsheetWorkbook> workbook = context.workbooks ? context.workbooks() : nullptr;
  if (!workbook) {
    result.error = kOfficeUnavailableText;
    return result;
  }
  workbook->setConfirmOverwrite(false);
  workbook->setPrintSink(context.sink);
  workbook->setTargetPrinter(document.queue);
  // The template's workbook bytes are opened at that path; a failure returns the workbook's own
  // error.
  if (!workbook->openFromBytes(path, d.workbookBytes(), false)) {
    result.error = workbook->lastError();
    return result;
  }

  WaybillFill(context, *consignment, d, *workbook, directory).run();

  // The page count is at least 1 even when the template omits it.
  const int pages = std::max(1, templateInt(d, "打印页数"));
  if (toFolder) {
    if (request.keepPdf) {
      const std::string pdf = folder + safeNumber + ".pdf";
      // The PDF covers pages 1 to pages. If it fails, the workbook is closed and nothing is
      // recorded.
      if (!workbook->exportPdf(pdf, 1, pages)) {
        result.error = workbook->lastError();
        workbook->close();
        return result;
      }
      // The PDF entry has no queue, because it goes to a file and not to a printer.
      PrintedDocument kept = document;
      kept.queue.clear();
      kept.pages = pages;
      kept.file = pdf;
      result.documents.push_back(std::move(kept));
    }
    if (!workbook->saveAndClose()) {
      result.error = workbook->lastError();
      // A failed save also drops the PDF entry already added.
      result.documents.clear();
      return result;
    }
    document.queue.clear();
    document.pages = pages;
    document.file = path;
    // The saved workbook is listed first, before any PDF.
    result.documents.insert(result.documents.begin(), std::move(document));
    result.ok = true;
    // A folder save counts as printed for marking.
    markIfPrinted();
    return result;
  }

  const int perPiece = repetitions(request.copies, templateInt(d, "打印份数"));
  const auto pieceCell = placedCell(d, "分单序");
  // With a piece cell and ITEM 3, the cell reads '1/3, '2/3, '3/3 in turn; with 2 copies per piece
  // that makes 6 printouts. Without the cell, one round is printed.
  const int pieces = pieceCell && r.ITEM >= 1 ? r.ITEM : 1;
  bool printed = true;
  for (int piece = 1; printed && piece <= pieces; ++piece) {
    if (pieceCell && r.ITEM >= 1)
      workbook->writeCell(pieceCell->row, pieceCell->column,
                          "'" + formatInteger(piece) + "/" + formatInteger(r.ITEM));
    for (int i = 0; i < perPiece; ++i) {
      // A failed printout stops the copies here, and the outer loop stops through printed.
      if (!workbook->printOut(1, pages, 1, false)) {
        printed = false;
        result.error = workbook->lastError();
        break;
      }
      // A job id of 0 is not recorded, but its pages still count.
      if (workbook->lastJobId() != 0) document.jobs.push_back(workbook->lastJobId());
      document.pages += pages;
    }
  }
  // The save result is not checked; the printing already decided ok.
  workbook->saveAndClose();
  // A failed run still names its number and what reached the printer before the failure.
  result.documents.push_back(std::move(document));
  result.ok = printed;
  markIfPrinted();
  return result;
}

PrintRunResult printWaybill(PrintContext& context, const WaybillRequest& request) {
  return printWaybillRun(context, request, nullptr);
}

// Calls run for each source in order, with an optional pause between runs.
BatchOutcome runPrintBatch(const std::vector<PrintSource>& sources, const RunFunction& run,
                           std::chrono::milliseconds pause, std::stop_token stop,
                           const std::function<void(std::size_t, const PrintRunResult&)>& done) {
  BatchOutcome outcome;
  std::mutex mutex;
  std::condition_variable_any wake;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    // No pause comes before the first source, and a pause of zero or less never waits.
    if (i > 0 && pause.count() > 0) {
      // Wakes at once when the batch is stopped during the pause.
      std::unique_lock lock(mutex);
      // The predicate is always false, so the wait lasts the whole pause unless a stop is
      // requested.
      wake.wait_for(lock, stop, pause, [] { return false; });
    }
    // Stop is checked before every run, including the first; results of earlier runs are kept.
    if (stop.stop_requested()) {
      outcome.stopped = true;
      break;
    }
    const PrintRunResult result = run(sources[i]);
    if (result.ok) {
      ++outcome.printed;
    } else {
      BatchFailure failure;
      failure.source = sources[i];
      // A failure names the number of its first document when there is one.
      if (!result.documents.empty()) failure.number = result.documents.front().number;
      failure.message = result.error;
      outcome.failures.push_back(std::move(failure));
    }
    // The callback gets the source's index and result after the outcome is updated.
    if (done) done(i, result);
  }
  return outcome;
}

}  // namespace orvane::print
