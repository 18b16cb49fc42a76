/*
 * Runs the server pre-record page: a consignment form on the left and a paged list of the server's
 * waiting pre-records on the right. query() or runQuery() build a statement from the uploaded
 * conditions, and fetch() reads one page of it into page_. The list painter, row colours and
 * selection all reach page_ through rowOfLine. Opening a line fetches that pre-record in full into
 * the form. save(record, goods, pieces) and remove() change or delete the shown pre-record on the
 * server, and then either patch its cached row or let the list be reread after the form emits
 * recordRemoved. The print commands fetch each selected pre-record again through preRecordFetch.
 */
#include "records/ui/server_pre_record_page.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <ctime>

#include "app/application.h"
#include "app/commands.h"
#include "entry/ui/consignment_form_view.h"
#include "entry/ui/form_support.h"
#include "print/invoice.h"
#include "print/label.h"
#include "print/print_commands.h"
#include "print/ui/print_confirm_dialog.h"
#include "print/waybill.h"
#include "records/ui/query_support.h"
#include "records/ui/uploaded_query_dialog.h"
#include "store/settings.h"
#include "util/encoding.h"
#include "util/numbers.h"
#include "util/utf.h"

namespace orvane::records::ui {
namespace {

using entry::ui::toQ;
using K = ColumnKind;

// Narrowest width of the form column; the scroll area takes the view's size hint plus 20 when that
// is wider.
constexpr int kFormWidth = 350;
// Text colour of rows changed by a save on this page.
constexpr Rgb kChangedColour{255, 0, 0};
// The form's title while it shows a pre-record of the server.
constexpr std::u16string_view kChangeTitle = u"修改预录业务[待处理]";

// Today's local date from the C clock. tm_year counts from 1900 and tm_mon from 0, hence the
// offsets: tm_mon 0 gives month 1.
entry::LocalDate today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// Full local time, read again at each save and passed to modifyOnServer.
std::tm localTm() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// One alignment per column, in column order, for the row painter.
std::vector<ColumnAlign> alignments(const ServerColumns& columns) {
  std::vector<ColumnAlign> out;
  for (const ServerColumn& c : columns.columns()) out.push_back(c.align);
  return out;
}

// A refusal of the server shown by the form; the form keeps its values.
entry::InputError refusal(std::u16string_view text) {
  entry::InputError e;
  e.text = text;
  e.caption = u"提示";
  return e;
}

// Server texts are GBK; this converts them for list cells.
std::u16string wide(std::string_view gbk) { return util::gbkToUtf16(gbk); }

// Zero-pads values below 10: 7 gives "07" and 12 gives "12".
std::u16string twoDigits(int v) {
  std::u16string s = v < 10 ? u"0" : u"";
  return s + util::utf8ToUtf16(std::to_string(v));
}

}  // namespace

app::ServerRecordFetch preRecordFetch(const GatewayLink& link, std::shared_ptr<const server::BaseData> baseData) {
  // The print code calls the returned fetcher with a server id. It reads the full pre-record and
  // turns it into a print consignment using baseData, or puts the server's message in error and
  // returns nothing. link and baseData are captured by value, so the fetcher holds its own link
  // and a share of the base data.
  return [link, baseData](std::int32_t id, std::string& error) -> std::optional<print::PrintConsignment> {
    PreRecord record;
    const QueryOutcome outcome = fetchPreRecord(link, id, kDetailAll, record);
    if (!outcome.ok()) {
      error = util::utf16ToUtf8(outcome.message);
      return std::nullopt;
    }
    return printConsignmentOf(std::move(record), baseData.get());
  };
}

ServerPreRecordPage::ServerPreRecordPage(app::Application& app, platform::Prompter& prompter, QWidget* parent)
    : WorkPage(5, parent), app_(app), prompter_(prompter), list_(new app::ui::ReportList(this)),
      pageLine_(new PageLine(this)) {
  entry::FormContext context{app.tables(), app.numIndex(), app.baseData(), app.settings(), today, nullptr, this, {}};
  // The form and its view are created before the list, because the view's size hint sets the form
  // column width below.
  form_ = std::make_unique<entry::ConsignmentForm>(context, true);
  view_ = new entry::ui::ConsignmentFormView(
      *form_, entry::ui::FormViewServices{prompter, app.settings(), app.goodsDictionary(), app.baseData()}, this);
  formArea_ = new QScrollArea(this);
  formArea_->setWidget(view_);
  formArea_->setWidgetResizable(true);
  formArea_->setFrameShape(QFrame::NoFrame);
  // 350 is the floor: a hint of 400 gives 420, and a hint of 300 gives 350.
  formArea_->setFixedWidth(std::max(kFormWidth, view_->sizeHint().width() + 20));

  setUpServerList(list_, &prompter);
  // Each visible line is painted in the colour lineColour gives, with the alignments of the
  // uploaded-page columns.
  list_->setItemDelegate(
      new RowPainter([this](int line) { return lineColour(line); }, alignments(uploadedPageColumns()), list_));
  // Shows the column headers with no rows until a query runs.
  showRows(list_, uploadedPageColumns().columns(), {});

  auto* heading = new QLabel(toQ(kUploadedPageTitle), this);
  QFont f = heading->font();
  f.setBold(true);
  heading->setFont(f);
  auto* top = new QHBoxLayout;
  top->addWidget(heading);
  top->addSpacing(20);
  top->addWidget(pageLine_, 1);
  auto* right = new QVBoxLayout;
  right->addLayout(top);
  right->addWidget(list_, 1);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(5, 3, 5, 3);
  layout->addWidget(formArea_);
  layout->addLayout(right, 1);

  connect(pageLine_, &PageLine::goRequested, this, &ServerPreRecordPage::goToPage);
  connect(view_, &entry::ui::ConsignmentFormView::recordRemoved, this, [this] {
    // After the form deletes its record, page 1 is read again with the total that remove() has
    // already lowered, and then the flags are refreshed.
    fetch(1, page_.total, prompter_);
    emit flagsChanged();
  });
  connect(list_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    // Double clicks that give no valid index are ignored.
    if (index.isValid()) openLine(index.row());
  });
}

ServerPreRecordPage::~ServerPreRecordPage() = default;

std::vector<int> ServerPreRecordPage::commands() {
  return {app::kCmdQuery,         app::kCmdSave,        app::kCmdDelete,        app::kCmdNew,
          app::kCmdPrintWaybills, app::kCmdPrintLabels, app::kCmdPrintInvoices, app::kCmdInvoicesToFile};
}

app::PageFlags ServerPreRecordPage::flags() const {
  app::PageFlags f = WorkPage::flags();
  f.queryAllowed = true;
  f.exportAllowed = true;
  f.saveAllowed = true;
  f.newAllowed = true;
  // Delete is offered when the list has rows or the form shows a server record (positive id).
  f.deleteAllowed = f.listHasRows || form_->shownId() > 0;
  return f;
}

void ServerPreRecordPage::show(platform::Prompter& messages, const QueryOutcome& outcome) {
  const std::string text = util::utf16ToUtf8(outcome.message);
  // An empty result is reported as information and any other failure as a warning, both without a
  // caption.
  if (outcome.status == QueryStatus::NoRecords)
    messages.info(text, "");
  else
    messages.warning(text, "");
}

void ServerPreRecordPage::query() {
  UploadedQueryDialog dialog(conditions_, app_.baseData().current(), app_.settings().prompts(), this);
  // A rejected dialog leaves the previous conditions and statement untouched.
  if (dialog.exec() != QDialog::Accepted) return;
  runQuery(dialog.conditions());
}

bool ServerPreRecordPage::runQuery(const UploadedConditions& conditions) {
  // The conditions are stored even when no login or base data is present and nothing is fetched.
  conditions_ = conditions;
  const auto session = app_.session().currentLogin();
  const auto baseData = app_.baseData().current();
  if (!session || !baseData) return false;
  statement_ = buildUploadedQuery(conditions_, *session, *baseData);
  return fetch(1, 0, prompter_);
}

// Passes the total already held in page_ along with the page number.
bool ServerPreRecordPage::fetchPreRecordPage(int page) { return fetch(page, page_.total, prompter_); }

bool ServerPreRecordPage::fetch(int page, int knownTotal, platform::Prompter& messages) {
  // Nothing has been queried while statement_ is empty.
  if (statement_.empty()) return false;
  const auto baseData = app_.baseData().current();
  UploadedPage read;
  const QueryOutcome outcome =
      fetchUploadedPage(app_.http(), currentLink(app_), statement_, page, knownTotal, baseData.get(), read);
  if (outcome.status == QueryStatus::NoRecords) {
    // The answer was read: the list empties and says so.
    page_ = UploadedPage{};
    showList();
    pageLine_->showTexts({}, {});
    show(messages, outcome);
    return false;
  }
  // On any other failure, page_ and the list keep the previous page.
  if (!outcome.ok()) {
    show(messages, outcome);
    return false;
  }
  // A good page replaces page_, refreshes the list and page line, clears the form to a new record
  // and updates the command flags.
  page_ = std::move(read);
  showList();
  pageLine_->showTexts(page_.summary, page_.pageBox);
  view_->newRecord();
  emit flagsChanged();
  return true;
}

void ServerPreRecordPage::showList() {
  std::vector<std::vector<std::u16string>> rows;
  rows.reserve(page_.rows.size());
  for (const UploadedRow& r : page_.rows) rows.push_back(r.cells);
  showRows(list_, uploadedPageColumns().columns(), std::move(rows));
}

void ServerPreRecordPage::goToPage() {
  if (statement_.empty()) return;
  // pageToGo reads the typed page against the current page and the page count; a result of 0 or
  // below means stay.
  const int page = pageToGo(entry::ui::fromQ(pageLine_->pageBox()->text()), page_.page, page_.pages);
  if (page > 0) fetchPreRecordPage(page);
}

int ServerPreRecordPage::rowOfLine(int line) const {
  // Maps a visible line of the list to an index into page_.rows, or to a negative value when the
  // line has no row.
  return ui::rowOfLine(list_, line, page_.page, kUploadedPageSize, page_.rows.size());
}

QColor ServerPreRecordPage::lineColour(int line) const {
  const int row = rowOfLine(line);
  // Rows that rewriteRow marked as changed are drawn red, the rest black.
  return row >= 0 && page_.rows[static_cast<std::size_t>(row)].changed ? toQColor(kChangedColour) : QColor(Qt::black);
}

std::vector<std::int32_t> ServerPreRecordPage::selectedIds() const {
  std::vector<int> lines;
  for (const QModelIndex& index : list_->selectionModel()->selectedRows()) lines.push_back(index.row());
  // Lines are sorted so the ids come out in list order rather than selection order; lines without
  // a row are skipped.
  std::sort(lines.begin(), lines.end());
  std::vector<std::int32_t> ids;
  for (const int line : lines) {
    const int row = rowOfLine(line);
    if (row >= 0) ids.push_back(page_.rows[static_cast<std::size_t>(row)].id);
  }
  return ids;
}

bool ServerPreRecordPage::openLine(int line) {
  const int row = rowOfLine(line);
  if (row < 0) return false;
  // The form column is made visible before the record is loaded.
  setListOnly(false);
  return openInForm(page_.rows[static_cast<std::size_t>(row)].id) == 1;
}

// Returns 1 when the pre-record was fetched and shown, and 0 after reporting a failed fetch.
int ServerPreRecordPage::openInForm(std::int32_t id) {
  PreRecord fetched;
  const QueryOutcome outcome = fetchPreRecord(currentLink(app_), id, kDetailAll, fetched);
  if (!outcome.ok()) {
    show(prompter_, outcome);
    return 0;
  }
  // Kind codes are turned into names only when base data is available; the record is shown either
  // way.
  if (const auto baseData = app_.baseData().current()) kindCodeToName(fetched.record, *baseData);
  view_->showServerRecord(fetched.record, std::move(fetched.goods), std::move(fetched.pieces));
  // The title marks the form as editing a server pre-record.
  view_->titleLabel()->setText(toQ(kChangeTitle));
  emit flagsChanged();
  return 1;
}

void ServerPreRecordPage::setListOnly(bool on) {
  listOnly_ = on;
  formArea_->setVisible(!on);
}

void ServerPreRecordPage::newRecord() {
  setListOnly(false);
  view_->newRecord();
}

void ServerPreRecordPage::save() {
  if (listOnly_) {
    // In list-only mode, Save exports the list instead of saving the form.
    list_->exportWithDialog(toQ(kUploadedExportTitle), exportSubtitle());
    return;
  }
  view_->save();
}

void ServerPreRecordPage::exportReport() { list_->exportWithDialog(toQ(kUploadedPageTitle), exportSubtitle()); }

void ServerPreRecordPage::selectAll() { toggleSelectAll(list_); }

void ServerPreRecordPage::deleteSelected() {
  // The pre-record shown in the form goes first, after the form's own question.
  if (!listOnly_ && form_->shownId() > 0) {
    view_->deleteShown();
    emit flagsChanged();
    return;
  }
  // Otherwise the selected list rows are deleted after a confirmation that states their count.
  const std::vector<std::int32_t> ids = selectedIds();
  if (ids.empty()) {
    prompter_.info("没有选择需要删除的记录。", "");
    return;
  }
  const std::string question = "选中的 " + std::to_string(ids.size()) +
                               " 条记录删除后不能恢复！\r\n━━━━━━━━━━━━━━━━━\r\n想好了要删除记录吗？请确认！";
  if (!prompter_.question(question, "删除记录确认提示")) return;
  const DeleteOutcome outcome = deleteOnServer(currentLink(app_), ids);
  if (outcome.deleted > 0) {
    // The total is lowered by the number deleted, never below 0, and page 1 is reread even when
    // some deletions failed. The warning for the failure comes after the reread.
    page_.total = std::max(0, page_.total - outcome.deleted);
    fetch(1, page_.total, prompter_);
  }
  if (!outcome.ok) {
    prompter_.warning(util::utf16ToUtf8(outcome.message), "");
    return;
  }
  // The form is cleared only when the whole delete succeeded.
  view_->newRecord();
}

std::optional<entry::InputError> ServerPreRecordPage::save(const store::ShipmentRecord& record,
                                                           const std::vector<store::GoodsLine>& goods,
                                                           const std::vector<store::PieceWeight>& pieces) {
  const auto session = app_.session().currentLogin();
  const auto baseData = app_.baseData().current();
  // Refused without a login or base data, and when the form shows no server record (id 0 or less).
  // The form keeps its values on a refusal.
  if (!session || !baseData) return refusal(u"请先登入服务器。");
  const std::int32_t id = form_->shownId();
  if (id <= 0) return refusal(entry::kChooseServerRecordTitle);
  const GatewayLink link = currentLink(app_);
  const StatementContext context{link.envelope, *session};
  const ChangeOutcome outcome = modifyOnServer(link, context, *baseData, id, record, goods, pieces, localTm());
  if (!outcome.ok()) return refusal(outcome.message);
  // On success only the cached row is rewritten; the page is not read again.
  rewriteRow(id, record);
  return std::nullopt;
}

std::optional<entry::InputError> ServerPreRecordPage::remove(const store::ShipmentRecord& record) {
  const DeleteOutcome outcome = deleteOneOnServer(currentLink(app_), record.id);
  // A failed delete returns the server's message and leaves page_ unchanged.
  if (!outcome.ok) return refusal(outcome.message);
  // The list is read again once the form has cleared itself (recordRemoved).
  page_.total = std::max(0, page_.total - 1);
  return std::nullopt;
}

// Copies the saved record into every cached row with this id, cell by cell, through the column
// positions. A kind missing from the uploaded-page columns (position below 0) is skipped.
void ServerPreRecordPage::rewriteRow(std::int32_t id, const store::ShipmentRecord& r) {
  const ServerColumns& columns = uploadedPageColumns();
  for (UploadedRow& row : page_.rows) {
    if (row.id != id) continue;
    auto set = [&](K kind, std::u16string value) {
      const int p = columns.position(kind);
      if (p >= 0) row.cells[static_cast<std::size_t>(p)] = std::move(value);
    };
    using store::getText;
    set(K::BusinessDate, util::utf8ToUtf16(std::to_string(r.DATE_YEAR)) + u"-" + twoDigits(r.DATE_MONTH) + u"-" +
                             twoDigits(r.DATE_DAY));
    set(K::ItemType, std::u16string(store::nameOf(store::NameTable::ItemType, r.ITEMTYPE)));
    set(K::Pieces, util::utf8ToUtf16(std::to_string(r.ITEM)));
    set(K::Weight, util::utf8ToUtf16(util::formatFixed(r.WEIGHT, 3)));
    set(K::Destination, wide(getText(r.DES)));
    set(K::ExpressKind, wide(getText(r.EMSKIND)));
    set(K::PayWay, std::u16string(store::nameOf(store::NameTable::PayWay, r.PAYWAY)));
    set(K::Sender, wide(getText(r.SNAME)));
    set(K::Receiver, wide(getText(r.RNAME)));
    set(K::ReceiverPhone, wide(getText(r.RPHONE)));
    set(K::Goods, wide(getText(r.GOODS)));
    set(K::Mark, wide(getText(r.MARK)));
    set(K::Memo, wide(getText(r.MEMO)));
    set(K::Transfer, wide(getText(r.NO)));
    set(K::Reference, wide(getText(r.RNO)));
    set(K::Customs, wide(getText(r.CNO)));
    set(K::ReserveText, wide(getText(r.CRESERVE)));
    set(K::ReceiverAddress, wide(getText(r.RADDR)));
    set(K::ReceiverPostcode, wide(getText(r.RPOST)));
    set(K::TransNote, wide(getText(r.TRANSNOTE)));
    set(K::Pack, wide(getText(r.PACK)));
    set(K::Department, wide(getText(r.DEPART)));
    set(K::ReceiverCountry, wide(getText(r.RCOUNTRY)));
    set(K::ReceiverProvince, wide(getText(r.RPROVINCE)));
    set(K::ReceiverCity, wide(getText(r.RCITY)));
    set(K::ReceiverUnit, wide(getText(r.RUNIT)));
    // Keeps the row red through lineColour until the page is read again.
    row.changed = true;
  }
  showList();
}

void ServerPreRecordPage::printWaybills() {
  // Template, selection, confirmation and copy count are checked in that order, and any of them
  // stops the run before printing.
  if (!app_.templates().current(print::TemplateKind::Waybill)) {
    prompter_.info(print::kNoWaybillTemplateText, "");
    return;
  }
  const std::vector<std::int32_t> ids = selectedIds();
  if (ids.empty()) {
    prompter_.info(print::kNoWaybillSelectedText, "");
    return;
  }
  const int count = static_cast<int>(ids.size());
  if (!prompter_.question(print::waybillBatchQuestion(count), print::kConfirmCaption)) return;
  const auto copies =
      print::ui::askPrintCopies(this, QString::fromUtf8(print::kWaybillConfirmTitle),
                                QString::fromStdString(print::selectedRecordsText(count)), app_.settings().waybillCopies);
  if (!copies) return;
  // Records come from the local tables, with preRecordFetch reading the server pre-records by id.
  app::TableRecordSource records(app_.tables(), preRecordFetch(currentLink(app_), app_.baseData().current()));
  print::PrintContext context = app::makePrintContext(app_, records);
  for (const std::int32_t id : ids) {
    const print::PrintRunResult result =
        print::printWaybillAndLinked(context, {print::PrintSource::server(id), *copies, {}, false});
    // The first failure that carries an error text stops the remaining ids; a failure without text
    // moves on to the next id.
    if (!result.ok && !result.error.empty()) {
      prompter_.warning(result.error, "");
      return;
    }
  }
}

void ServerPreRecordPage::printLabels() {
  const auto definition = app_.templates().current(print::TemplateKind::Label);
  print::LabelLayout layout;
  // A template that does not parse is reported the same way as a missing one.
  if (!definition || !layout.parse(definition)) {
    prompter_.info(print::kNoLabelTemplateText, "");
    return;
  }
  const std::vector<std::int32_t> ids = selectedIds();
  if (ids.empty()) {
    prompter_.info(print::kNoWaybillSelectedText, "");
    return;
  }
  const int count = static_cast<int>(ids.size());
  // The question gives the record count, the sheet count for this layout, the piece mode and the
  // template name.
  const std::string question = print::labelQuestion(count, print::labelSheetCount(layout, ids.size()),
                                                    print::labelPieceMode(layout), definition->name());
  if (!prompter_.question(question, print::kConfirmCaption)) return;
  const auto copies =
      print::ui::askPrintCopies(this, QString::fromUtf8(print::kLabelConfirmTitle),
                                QString::fromStdString(print::selectedRecordsText(count)), app_.settings().labelCopies);
  if (!copies) return;
  app::TableRecordSource records(app_.tables(), preRecordFetch(currentLink(app_), app_.baseData().current()));
  print::PrintContext context = app::makePrintContext(app_, records);
  std::vector<print::PrintSource> sources;
  for (const std::int32_t id : ids) sources.push_back(print::PrintSource::server(id));
  const print::PrintRunResult result =
      print::printLabelSelection(context, sources, *copies, std::chrono::milliseconds(200));
  // All selected labels go out in one call; a failure is reported only when it carries text.
  if (!result.ok && !result.error.empty()) prompter_.warning(result.error, "");
}

void ServerPreRecordPage::printInvoices(bool toFile) {
  const auto definition = app_.templates().current(print::TemplateKind::Invoice);
  if (!definition) {
    prompter_.info(print::kNoInvoiceTemplateText, "");
    return;
  }
  const std::vector<std::int32_t> ids = selectedIds();
  if (ids.empty()) {
    prompter_.info(print::kNoInvoiceSelectedText, "");
    return;
  }
  const int count = static_cast<int>(ids.size());
  int copies = 1;
  // Printing asks for a copy count. Saving to file uses one copy and asks for confirmation only
  // when there is more than one record.
  if (!toFile) {
    const auto asked = print::ui::askPrintCopies(this, QString::fromUtf8(print::kInvoiceConfirmTitle),
                                                 QString::fromStdString(print::invoicePrintText(count, definition->name())),
                                                 app_.settings().invoiceCopies);
    if (!asked) return;
    copies = *asked;
  } else if (count > 1 &&
             !prompter_.question(print::invoiceSaveQuestion(count, definition->name()), print::kConfirmCaption)) {
    return;
  }
  app::TableRecordSource records(app_.tables(), preRecordFetch(currentLink(app_), app_.baseData().current()));
  print::PrintContext context = app::makePrintContext(app_, records);
  int done = 0;
  for (const std::int32_t id : ids) {
    // done counts the invoices finished before the first failure that carries an error text; that
    // failure ends the loop.
    const print::PrintRunResult result = print::printInvoice(context, print::PrintSource::server(id), toFile, copies, 0);
    if (!result.ok && !result.error.empty()) {
      prompter_.warning(result.error, "");
      break;
    }
    ++done;
  }
  // After a save to file, the number done is reported together with the program directory.
  if (toFile) prompter_.info(print::invoicesSavedText(done, app_.programDirectory()), "");
}

void ServerPreRecordPage::prepareScreenshot() {
  // Every waiting pre-record of the demo customer, with one changed row in red would need a
  // change on the server: the picture shows the list and its summary as the query leaves them.
  platform::ScriptedPrompter quiet;
  // Queries with empty conditions through a prompter that shows nothing, then opens the first row
  // in the form the way openInForm does, but without the flags signal.
  conditions_ = UploadedConditions{};
  const auto session = app_.session().currentLogin();
  const auto baseData = app_.baseData().current();
  if (!session || !baseData) return;
  statement_ = buildUploadedQuery(conditions_, *session, *baseData);
  // Stops when the query fails or finds no rows.
  if (!fetch(1, 0, quiet) || page_.rows.empty()) return;
  setListOnly(false);
  PreRecord fetched;
  if (!fetchPreRecord(currentLink(app_), page_.rows.front().id, kDetailAll, fetched).ok()) return;
  kindCodeToName(fetched.record, *baseData);
  view_->showServerRecord(fetched.record, std::move(fetched.goods), std::move(fetched.pieces));
  view_->titleLabel()->setText(toQ(kChangeTitle));
}

// Shows the uploaded-query dialog with the current conditions, no phrases and today's business
// dates. It lets pending events run so the dialog is laid out and painted, then saves a grab of it
// in dir.
void ServerPreRecordPage::saveDialogPictures(const QString& dir) {
  UploadedQueryDialog dialog(conditions_, app_.baseData().current(), {}, this);
  dialog.fillBusinessDates(util::localNow().date);
  dialog.show();
  dialog.adjustSize();
  QCoreApplication::processEvents();
  dialog.grab().save(dir + QStringLiteral("/uploaded_query.png"));
  dialog.hide();
}

}  // namespace orvane::records::ui
