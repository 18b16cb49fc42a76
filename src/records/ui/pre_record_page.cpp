#include "records/ui/pre_record_page.h"

#include "lookup/ui/quote_window.h"
#include "lookup/zones.h"
#include "platform/auto_reset_event.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>

#include "app/application.h"
#include "app/commands.h"
#include "app/ui/main_frame.h"
#include "entry/ui/form_support.h"
#include "import/import_choice.h"
#include "platform/auto_reset_event.h"
#include "lookup/ui/address_lookups.h"
#include "records/ui/batch_change_dialog.h"
#include "records/ui/tidy_dialog.h"
#include "records/ui/upload_runner.h"
#include "server/session.h"
#include "util/encoding.h"
#include "util/gbk_text.h"
#include "util/numbers.h"
#include "util/utf.h"

namespace orvane::records::ui {
namespace {

entry::LocalDate today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// Serves events until `done` holds or `limitMs` have passed; true when `done` holds. A message
// box that pops up meanwhile (nobody is there to answer it during the picture tour) is closed,
// so that the wait cannot hang in its event loop.
bool waitUntil(const std::function<bool()>& done, int limitMs) {
  if (done()) return true;
  QElapsedTimer clock;
  clock.start();
  QEventLoop loop;
  QTimer tick;
  tick.setInterval(50);
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->reject();
    if (done() || clock.elapsed() >= limitMs) loop.quit();
  });
  tick.start();
  loop.exec();
  return done();
}

void selectRows(QTableView& view, const PreRecordModel& model, const std::vector<std::int32_t>& ids) {
  view.clearSelection();
  for (const std::int32_t id : ids) {
    const int row = model.list().rowOf(id);
    if (row >= 0) view.selectionModel()->select(model.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
}

}  // namespace

PreRecordPage::PreRecordPage(app::Application& app, platform::Prompter& prompter, QWidget* parent)
    : WorkPage(0, parent), app_(app), prompter_(prompter) {
  entry::FormContext context{app.tables(), app.numIndex(), app.baseData(), app.settings(), today, &app.numbers(), nullptr, {}};
  // The postal service's return-address check of China Post consignments, when it is there
  // (looked up at each save: the service is set up after the pages may exist).
  context.beforeStore = [&app](store::ShipmentRecord& record) {
    if (const auto& check = app.returnAddressCheck()) check(record);
  };
  model_ = std::make_unique<entry::ConsignmentForm>(context, false);
  // The header workbook comes from the application's factory, read when used (the frame or a
  // test may replace it later), and goes to this home's DATA_TEMP when there is no desktop.
  print::WorkbookFactory workbooks = [&app]() -> std::unique_ptr<print::SpreadsheetWorkbook> {
    const print::WorkbookFactory& factory = app.workbookFactory();
    return factory ? factory() : nullptr;
  };
  view_ = new entry::ui::ConsignmentFormView(
      *model_,
      entry::ui::FormViewServices{prompter, app.settings(), app.goodsDictionary(), app.baseData(),
                                  std::move(workbooks), app.programDirectory(), &app.addressBook()},
      this);
  new lookup::ui::AddressLookups(*view_, lookup::ui::AddressLookupServices{prompter, app.baseData(), app.http(),
                                                                           app.programDirectory()});
  listModel_ = new PreRecordModel(app.tables(), this);
  list_ = new PreRecordListView(listModel_, this);
  list_->setPrompter(&prompter);

  auto* scroll = new QScrollArea(this);
  scroll->setWidget(view_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setMinimumWidth(view_->sizeHint().width() + 20);

  titleLine_ = new QLabel(this);
  QFont f = titleLine_->font();
  f.setBold(true);
  titleLine_->setFont(f);
  // The mark filter; both ticked show every record.
  unmarked_ = new QCheckBox(QStringLiteral("未标记"), this);
  marked_ = new QCheckBox(QStringLiteral("已标记"), this);
  for (QCheckBox* box : {unmarked_, marked_}) {
    box->setChecked(true);
    box->setFocusPolicy(Qt::ClickFocus);
    connect(box, &QCheckBox::toggled, this, &PreRecordPage::fillList);
  }
  // "称重...": the weighing dialog, offered while the scale is enabled.
  weighingButton_ = new QPushButton(QStringLiteral("称重..."), this);
  weighingButton_->setFocusPolicy(Qt::NoFocus);
  connect(weighingButton_, &QPushButton::clicked, this, &PreRecordPage::openWeighing);
  auto* heading = new QHBoxLayout;
  heading->addWidget(weighingButton_);
  heading->addWidget(titleLine_, 1);
  heading->addWidget(unmarked_);
  heading->addWidget(marked_);
  auto* right = new QVBoxLayout;
  right->addLayout(heading);
  right->addWidget(list_, 1);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(scroll, 0);
  layout->addLayout(right, 1);

  connect(view_, &entry::ui::ConsignmentFormView::stateChanged, this, &WorkPage::flagsChanged);
  connect(view_, &entry::ui::ConsignmentFormView::recordChanged, this, &PreRecordPage::onRecordChanged);
  // " $": the price quote for the form's destination, item type and weight.
  if (QAbstractButton* price = view_->button(QStringLiteral(" $"))) {
    price->setEnabled(true);
    connect(price, &QAbstractButton::clicked, this, [this] {
      lookup::QuoteRequest request;
      request.destination = std::string(util::trimmedText(
          util::utf16ToGbk(view_->boxText(entry::FieldId::DES).trimmed().toStdU16String())));
      request.itemType = view_->form().values().itemType;
      request.weightKg =
          util::parseDecimal(view_->boxText(entry::FieldId::WEIGHT).trimmed().toStdU16String()).value_or(0);
      lookup::ui::quoteFromForm(app_, prompter_, this, request);
    });
  }
  connect(view_, &entry::ui::ConsignmentFormView::recordRemoved, this, &PreRecordPage::onRecordRemoved);
  connect(list_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.isValid()) openRow(index.row());
  });
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &WorkPage::flagsChanged);
  // "★" beside 类别 on the form: the kind for the records selected in the list.
  if (QAbstractButton* star = view_->button(QStringLiteral("★"))) {
    star->setEnabled(true);
    connect(star, &QAbstractButton::clicked, this, &PreRecordPage::changeKindOfSelection);
  }
  // "打印" on the form: quick scan printing.
  if (QAbstractButton* print = view_->button(QStringLiteral("打印"))) {
    print->setEnabled(true);
    connect(print, &QAbstractButton::clicked, this, &PreRecordPage::openQuickScan);
  }
  // The scale: the form's weight box reads it for a new record; the title opens the scan station.
  formScale_ = new scale::ui::ScaleLink(app_.scaleReader(), this);
  connect(view_, &entry::ui::ConsignmentFormView::weightBoxEntered, this, [this] {
    if (app_.scaleSettings().enabled == 1 && !formScale_->isOpen()) formScale_->open();
  });
  connect(formScale_, &scale::ui::ScaleLink::reading, view_, &entry::ui::ConsignmentFormView::showScaleReading);
  connect(view_, &entry::ui::ConsignmentFormView::titleClicked, this, &PreRecordPage::openScanStation);
  updateScaleButton();
  buildPopupMenu();
  goodsDefinitions_ =
      import::loadGoodsDefinitions(app.programDirectory() + import::kGoodsDefinitionsFile).definitions;
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { popup_->popup(list_->viewport()->mapToGlobal(at)); });
  fillList();
}

PreRecordPage::~PreRecordPage() = default;

// ---- the scale -------------------------------------------------------------------------------

void PreRecordPage::updateScaleButton() { weighingButton_->setVisible(app_.scaleSettings().enabled == 1); }

void PreRecordPage::showEvent(QShowEvent* event) {
  updateScaleButton();
  WorkPage::showEvent(event);
}

void PreRecordPage::changeEvent(QEvent* event) {
  // Back from the settings dialog (or any other window): the scale may be on or off now.
  if (event->type() == QEvent::ActivationChange) updateScaleButton();
  WorkPage::changeEvent(event);
}

void PreRecordPage::openWeighing() {
  if (weighing_) {
    weighing_->raise();
    weighing_->activateWindow();
    return;
  }
  auto* dialog = new scale::ui::WeighingDialog(app_, prompter_, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &scale::ui::WeighingDialog::weighed, this, &PreRecordPage::onWeighed);
  weighing_ = dialog;
  dialog->open();
}

void PreRecordPage::openScanStation() {
  if (scanStation_) {
    scanStation_->raise();
    scanStation_->activateWindow();
    return;
  }
  auto* dialog = new scale::ui::ScanStationDialog(app_, prompter_, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &scale::ui::ScanStationDialog::stationDone, this,
          [this](std::int32_t id, std::int32_t) { onWeighed(id); });
  scanStation_ = dialog;
  dialog->open();
}

void PreRecordPage::onWeighed(std::int32_t id) {
  // Rows are found by the record id: the upload may have removed rows since the write.
  listModel_->refreshRecord(id);
}

std::vector<int> PreRecordPage::commands() {
  return {app::kCmdSave,     app::kCmdDelete,   app::kCmdNew,     app::kCmdCopyAll,
          app::kCmdPasteAll, app::kCmdRefresh,  app::kCmdRenumberWaybills, app::kCmdImport,
          app::kCmdPrintLabels, app::kCmdPrintWaybills, app::kCmdPrintInvoices, app::kCmdInvoicesToFile};
}

void PreRecordPage::save() { view_->save(); }
void PreRecordPage::newRecord() { view_->newRecord(); }
void PreRecordPage::copyAll() { view_->copyAll(); }
void PreRecordPage::pasteAll() { view_->pasteAll(); }

void PreRecordPage::renumberWaybills() {
  // Every row of the list whose number holds the placeholder.
  const std::vector<std::int32_t> rows = listModel_->list().ids();
  startTidy(&rows);
}

namespace {
// Set once at start by the program (before any page is made).
PreRecordPage::OrderDownload& orderDownload() {
  static PreRecordPage::OrderDownload hook;
  return hook;
}
}  // namespace

void PreRecordPage::buildPopupMenu() {
  popup_ = new QMenu(this);
  popup_->addAction(QStringLiteral("批量更改快递类别"), this, &PreRecordPage::changeKindOfSelection);
  popup_->addAction(QStringLiteral("设置所选记录标记"), this, [this] { markSelection(true); });
  popup_->addAction(QStringLiteral("清除所选记录标记"), this, [this] { markSelection(false); });
  popup_->addAction(QStringLiteral("检查记录字段中的问号?"), this, &PreRecordPage::checkQuestionMarks);
  popup_->addAction(QStringLiteral("整理所选记录运单号"), this, &PreRecordPage::tidyRows);
  popup_->addAction(QStringLiteral("批量修改标签、留用串、申明价、重量！"), this, &PreRecordPage::openBatchChange);
  popup_->addAction(QStringLiteral("*保存面单文件(xls,pdf)"), this, &PreRecordPage::saveWaybillFiles);
  popup_->addAction(QStringLiteral("!整理所有记录物品信息"), this, &PreRecordPage::tidyGoods);
  if (orderDownload())
    popup_->addAction(QStringLiteral("电商平台订单下载导入..."), this, &PreRecordPage::downloadOrders);
  // The postal labels of the selection, offered while the postal service is configured.
  QAction* a4 = popup_->addAction(QStringLiteral("*批量打印Eub标签(A4)"), this, [this] { printPostalLabels(0); });
  QAction* square = popup_->addAction(QStringLiteral("*批量打印Eub标签(4*4)"), this, [this] { printPostalLabels(1); });
  a4->setVisible(false);
  square->setVisible(false);
  connect(popup_, &QMenu::aboutToShow, this, [this, a4, square] {
    const bool on = app_.postalRoutes() != nullptr && app_.postalRoutes()->configured();
    a4->setVisible(on);
    square->setVisible(on);
  });
}

void PreRecordPage::printPostalLabels(int paper) {
  print::PostalRoutes* postal = app_.postalRoutes();
  if (postal == nullptr) return;
  const std::vector<std::int32_t> ids = selectedIds();
  if (ids.empty()) {
    prompter_.info("没有在列表中选中要打印面单的记录。", "");
    return;
  }
  std::vector<store::ShipmentRecord> records;
  {
    platform::EventGuard guard(app_.tables().lock);
    for (std::int32_t id : ids) {
      const int index = app_.tables().shipments.indexOfId(id);
      if (const store::ShipmentRecord* r = index >= 0 ? app_.tables().shipments.at(index) : nullptr)
        records.push_back(*r);
    }
  }
  std::string message;
  postal->batchLabels(records, paper, message);
  if (!message.empty()) prompter_.warning(message, "");
}

void PreRecordPage::tidyGoods() {
  if (appBusy()) return;
  const import::GoodsTidyResult result = import::tidyGoods(app_.tables(), goodsDefinitions_);
  if (result.consignments > 0) fillList();
  prompter_.info(util::utf16ToUtf8(import::goodsTidyMessage(result)), "");
}

// ---- the list ------------------------------------------------------------------------------

void PreRecordPage::fillList() {
  listModel_->fill(offeredKindNames(*app_.baseData().current()),
                   markFilter(unmarked_->isChecked(), marked_->isChecked()));
  updateTitle();
  emit flagsChanged();
}

void PreRecordPage::refresh() {
  // The clerk's refresh is the moment to bring every consignment's zones up to date: one pass
  // under the table lock, never per row while the list fills.
  lookup::applyZonesToAll(app_.zones(), app_.tables());
  fillList();
  view_->newRecord();
}

void PreRecordPage::updateTitle() {
  titleLine_->setText(QStringLiteral("%1  共 %2 条记录")
                          .arg(QString::fromUtf16(kListTitle))
                          .arg(listModel_->rowCount()));
}

void PreRecordPage::onRecordChanged(const store::ShipmentRecord& saved) {
  store::ShipmentRecord record = saved;
  if (lookup::applyZones(app_.zones(), app_.tables(), saved.id) == 1) {
    platform::EventGuard guard(app_.tables().lock);
    if (const store::ShipmentRecord* r = app_.tables().shipments.byId(saved.id)) record = *r;
  }
  const int row = listModel_->noteChanged(record);
  list_->scrollTo(listModel_->index(row, 0));
  updateTitle();
  emit flagsChanged();
}

void PreRecordPage::onRecordRemoved(std::int32_t id) {
  listModel_->noteRemoved(id);
  updateTitle();
  emit flagsChanged();
}

void PreRecordPage::openRow(int row) {
  if (row < 0 || row >= listModel_->rowCount()) return;
  view_->loadRecord(listModel_->list().row(row).id);
}

std::vector<std::int32_t> PreRecordPage::selectedIds() const { return listModel_->idsOfRows(list_->selectedRows()); }

void PreRecordPage::showUploadResult(std::int32_t id, int code, const QString& word) {
  if (code >= 1) {
    onRecordRemoved(id);
    return;
  }
  listModel_->showFailed(id, word.toStdU16String());
}

void PreRecordPage::showPriced(std::int32_t id, std::int32_t hundredths) {
  // The pricing job has stored the amount already; the list reads its cells from the table.
  if (hundredths > 0) listModel_->showPriced(id);
}

bool PreRecordPage::appBusy() const {
  if (tidyRun_ || importRunning()) return true;
  auto* frame = qobject_cast<app::ui::CMainFrame*>(window());
  return frame && frame->appBusy();
}

void PreRecordPage::showOutcomeError(const BatchOutcome& outcome) {
  if (outcome.error) entry::ui::showError(prompter_, *outcome.error);
}

void PreRecordPage::deleteSelected() {
  // The form has the delete unless the clerk is working in the list.
  if (!list_->hasFocus()) {
    view_->deleteShown();
    return;
  }
  if (appBusy()) return;
  const std::vector<std::int32_t> ids = selectedIds();
  if (ids.empty()) {
    prompter_.info("没有选择需要删除的记录。", "");
    return;
  }
  const QString question =
      QStringLiteral("选中的 %1 条记录删除后不能恢复！\r\n━━━━━━━━━━━━━━━━━\r\n想好了要删除记录吗？请确认！").arg(ids.size());
  if (!prompter_.question(question.toStdString(), "删除记录确认提示")) return;
  const BatchOutcome outcome = deleteConsignments(app_.tables(), ids);
  fillList();
  // The form leaves a record that is gone; a new record being typed stays.
  const std::int32_t shown = model_->shownId();
  if (shown > 0 && std::find(outcome.changed.begin(), outcome.changed.end(), shown) != outcome.changed.end())
    view_->newRecord();
  showOutcomeError(outcome);
}

// ---- the pop-up menu ---------------------------------------------------------------------

void PreRecordPage::changeKindOfSelection() {
  const std::vector<std::int32_t> ids = selectedIds();
  if (ids.empty()) return;
  const std::vector<std::string> kinds = offeredKindNames(*app_.baseData().current());
  QStringList names;
  for (const std::string& k : kinds) names << QString::fromStdU16String(util::gbkToUtf16(k));
  const int chosen = entry::ui::pickFromList(QStringLiteral("批量更改快递类别(列表中选中的),双击选择！"), names, this);
  if (chosen < 0) return;
  const BatchOutcome outcome = setKindName(app_.tables(), ids, kinds[static_cast<std::size_t>(chosen)]);
  listModel_->refreshRows();
  showOutcomeError(outcome);
}

void PreRecordPage::markSelection(bool marked) {
  const std::vector<std::int32_t> ids = selectedIds();
  if (ids.empty()) return;
  const BatchOutcome outcome = setMarked(app_.tables(), ids, marked);
  listModel_->refreshRows();
  showOutcomeError(outcome);
}

void PreRecordPage::checkQuestionMarks() { listModel_->checkQuestionMarks(); }

void PreRecordPage::tidyRows() {
  // As the menu command: a login first when there is none.
  if (auto* frame = qobject_cast<app::ui::CMainFrame*>(window()))
    frame->runCommand(app::kCmdRenumberWaybills);
  else
    renumberWaybills();
}

void PreRecordPage::openBatchChange() {
  const std::vector<std::int32_t> selected = selectedIds();
  BatchChangeDialog dialog(listModel_->rowCount(), static_cast<int>(selected.size()), this);
  connect(&dialog, &BatchChangeDialog::confirmed, this, [&] {
    BatchChange change;
    if (auto error = prepareBatchChange(dialog.input(), change)) {
      entry::ui::showError(prompter_, *error);
      return;
    }
    const std::vector<std::int32_t> targets =
        batchChangeTargets(listModel_->list().ids(), selected, dialog.selectedOnly());
    const BatchOutcome outcome = applyBatchChange(app_.tables(), targets, change);
    listModel_->refreshRows();
    showOutcomeError(outcome);
    dialog.accept();
  });
  dialog.exec();
}

bool PreRecordPage::startTidy(const std::vector<std::int32_t>* only) {
  if (tidyRun_ || importRunning() || !app_.numbers().customerKnown()) return false;
  const std::vector<std::int32_t> ids = entry::placeholderRecords(app_.tables(), only);
  auto run = std::make_shared<TidyRun>();
  tidyRun_ = run;
  tidyDialog_ = new TidyDialog(this);
  tidyDialog_->showProgress(static_cast<int>(ids.size()), 0, 0);
  connect(tidyDialog_, &TidyDialog::cancelRequested, this, [run] { run->cancel = true; });
  setBusy(true);
  tidyDialog_->open();

  // Every report reaches the page on the window thread; one for a page gone is dropped.
  QPointer<PreRecordPage> self(this);
  app::Application& app = app_;
  app_.workers().start([run, ids, self, &app](std::stop_token stop) {
    auto post = [self](std::function<void(PreRecordPage&)> f) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [self, f = std::move(f)] { if (self) f(*self); }, Qt::QueuedConnection);
    };
    // Each record may ask the server: the table lock is taken only to copy and write back.
    const entry::TidyResult result = entry::tidyNumbers(
        app.tables(), app.numIndex(), app.numbers(), ids, [&] { return stop.stop_requested() || run->cancel.load(); },
        [&](const entry::TidyProgress& p, const entry::TidyRow&) {
          post([p](PreRecordPage& page) { page.tidyProgress(p); });
        });
    post([result](PreRecordPage& page) { page.tidyEnded(result); });
  });
  return true;
}

void PreRecordPage::tidyProgress(const entry::TidyProgress& p) {
  if (tidyDialog_) tidyDialog_->showProgress(p.total, p.processed, p.completed);
}

void PreRecordPage::tidyEnded(const entry::TidyResult& result) {
  if (tidyDialog_) {
    tidyDialog_->showProgress(result.progress.total, result.progress.processed, result.progress.completed);
    tidyDialog_->hide();
    tidyDialog_->deleteLater();
    tidyDialog_ = nullptr;
  }
  tidyRun_.reset();
  setBusy(false);
  // Completed numbers show at once (cells come from the table); their check word is new.
  std::vector<std::int32_t> completed;
  for (const entry::TidyRow& row : result.rows)
    if (!row.newNum.empty()) completed.push_back(row.id);
  listModel_->clearCheckTexts(completed);
  emit tidyFinished(result.progress.completed);
}

// ---- import -----------------------------------------------------------------------------

void PreRecordPage::importFile() {
  if (appBusy()) return;
  const import::ImportFormats loaded = import::loadImportFormats(app_.programDirectory(), false);
  if (!loaded.ok()) {
    prompter_.warning(util::utf16ToUtf8(loaded.message), "");
    return;
  }
  const std::optional<import::ui::ChosenImport> chosen = import::ui::chooseImportFile(loaded.formats, this, importChooser_);
  // The file dialog ran an event loop of its own: another batch may have started meanwhile.
  if (!chosen || appBusy()) return;

  // Every row starts from what the form shows now (its typed texts taken first).
  view_->takeBoxes();
  const store::ClientOptions& o = app_.settings().program.options;
  import::ui::ImportJob job{chosen->path, chosen->format,
                            import::templateFromForm(model_->values(), *app_.baseData().current(), today()),
                            import::ImportOptions{o.importFormDestination, o.importDestinationRequired,
                                                  o.importUniqueReference},
                            {}};
  startImport(std::move(job));
}

void PreRecordPage::setOrderDownload(OrderDownload hook) { orderDownload() = std::move(hook); }

void PreRecordPage::downloadOrders() {
  if (appBusy() || !orderDownload()) return;
  import::ui::ImportJob::Source source = orderDownload()(app_, prompter_, this);
  // The dialog ran an event loop of its own: another batch may have started meanwhile.
  if (!source || appBusy()) return;
  view_->takeBoxes();
  const store::ClientOptions& o = app_.settings().program.options;
  import::ui::ImportJob job{{},
                            import::ImportFormat{},
                            import::templateFromForm(model_->values(), *app_.baseData().current(), today()),
                            import::ImportOptions{o.importFormDestination, o.importDestinationRequired,
                                                  o.importUniqueReference},
                            std::move(source)};
  startImport(std::move(job));
}

void PreRecordPage::startImport(import::ui::ImportJob job) {
  if (!importRunner_) importRunner_ = new import::ui::ImportRunner(app_, this);
  import::ui::ImportRunner::Callbacks callbacks;
  callbacks.batchStored = [this](const std::vector<std::int32_t>& ids) {
    if (listModel_->noteStored(ids) > 0) {
      list_->scrollToBottom();
      updateTitle();
    }
  };
  callbacks.finished = [this](const import::ImportResult& result) { importEnded(result); };
  if (!importRunner_->start(std::move(job), std::move(callbacks))) return;
  setBusy(true);
}

void PreRecordPage::importEnded(const import::ImportResult& result) {
  setBusy(false);
  updateTitle();
  // The refused rows' messages first: the end message tells the clerk they are there.
  if (!result.clipboard.empty()) QApplication::clipboard()->setText(QString::fromStdU16String(result.clipboard));
  if (!result.endMessage.empty()) {
    const std::string text = util::utf16ToUtf8(result.endMessage);
    if (result.stopped)
      prompter_.warning(text, "");
    else
      prompter_.info(text, "");
  }
  emit importFinished(result.stored);
}

void PreRecordPage::saveImportPictures(const QString& dir) {
  const QString path = qEnvironmentVariable("ORVANE_SCREENSHOT_IMPORT");
  if (path.isEmpty() || appBusy()) return;
  const QString wanted = qEnvironmentVariable("ORVANE_SCREENSHOT_IMPORT_FORMAT");
  const QString suffix = QFileInfo(path).suffix().toLower();
  import::ui::ImportFileChooser previous = importChooser_;
  importChooser_ = [&](QWidget*, const QStringList& filters, const QString&) -> std::optional<import::ui::ImportFileChoice> {
    for (int i = 0; i < filters.size(); ++i) {
      const QString& f = filters[i];
      const bool named = f.startsWith(wanted + QStringLiteral(" (")) || f.startsWith(wanted + QStringLiteral(" ["));
      const bool takes = f.contains(QStringLiteral("*.") + suffix + QLatin1Char(')')) ||
                         f.contains(QStringLiteral("*.") + suffix + QLatin1Char(' '));
      if (wanted.isEmpty() ? takes : named) return import::ui::ImportFileChoice{path, i};
    }
    return std::nullopt;
  };
  importFile();
  importChooser_ = std::move(previous);
  // The end message is a modal box: its picture, then it closes and the window is pictured.
  bool boxSeen = false;
  QElapsedTimer clock;
  clock.start();
  QEventLoop loop;
  QTimer tick;
  tick.setInterval(50);
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      box->grab().save(dir + QStringLiteral("/import-message.png"));
      boxSeen = true;
      box->accept();
    }
    if ((!importRunning() && boxSeen) || clock.elapsed() >= 120000) loop.quit();
  });
  tick.start();
  if (importRunning()) loop.exec();
  QCoreApplication::processEvents();
  if (boxSeen) window()->grab().save(dir + QStringLiteral("/import-page.png"));
}

void PreRecordPage::setBusy(bool busy) {
  if (auto* frame = qobject_cast<app::ui::CMainFrame*>(window())) frame->setAppBusy(busy);
  emit flagsChanged();
}

app::PageFlags PreRecordPage::flags() const {
  app::PageFlags f = WorkPage::flags();
  f.saveAllowed = true;
  f.newAllowed = true;
  // The form's record, or rows selected in the list.
  f.deleteAllowed = model_->shownId() > 0 || list_->selectionModel()->hasSelection();
  f.pasteAllowed = model_->canPaste();
  f.exportAllowed = true;
  f.busy = f.busy || tidyRun_ != nullptr || importRunning() || (printRunner_ && printRunner_->running());
  return f;
}

void PreRecordPage::showScreenshotBatches() {
  auto* frame = qobject_cast<app::ui::CMainFrame*>(window());
  // Only with a login already: the login dialog would wait for a clerk who is not there.
  const auto login = app_.session().currentLogin();
  if (!frame || !login->loggedIn() || login->customerId <= 0 || frame->appBusy()) return;
  auto* upload = frame->findChild<UploadRunner*>();
  auto* pricing = frame->findChild<PricingRunner*>();
  // Records with a waybill number: one highlighted, two priced, one refused by the server.
  const std::vector<std::int32_t> placeholders = entry::placeholderRecords(app_.tables());
  std::vector<std::int32_t> numbered;
  for (const std::int32_t id : listModel_->list().ids())
    if (std::find(placeholders.begin(), placeholders.end(), id) == placeholders.end()) numbered.push_back(id);
  if (numbered.size() < 4) return;
  {
    platform::EventGuard guard(app_.tables().lock);
    store::ShipmentTable& table = app_.tables().shipments;
    for (const std::int32_t id : {numbered[0], numbered[3]}) {
      const int index = table.indexOfId(id);
      if (index < 0) continue;
      store::ShipmentRecord record = *table.at(index);
      if (id == numbered[0])
        record.HILITE = 1;
      else
        store::setText(record.DES, std::string_view());
      table.update(index, record);
    }
  }
  fillList();
  // Each batch as the clerk starts it: rows selected, then the frame's command.
  constexpr int kLimitMs = 20000;
  if (pricing) {
    selectRows(*list_, *listModel_, {numbered[1], numbered[2]});
    frame->runCommand(app::kCmdPriceSelected);
    waitUntil([pricing] { return !pricing->running(); }, kLimitMs);
  }
  if (upload && !frame->appBusy()) {
    selectRows(*list_, *listModel_, {numbered[3]});
    frame->runCommand(app::kCmdUpload);
    waitUntil([upload] { return !upload->running(); }, kLimitMs);
  }
  // The coloured rows stay unselected, so that their colours show.
  std::vector<std::int32_t> rest(numbered.begin() + 4, numbered.begin() + std::min<std::ptrdiff_t>(7, std::ssize(numbered)));
  selectRows(*list_, *listModel_, rest);
  screenshotBatches_ = true;
}

void PreRecordPage::prepareScreenshot() {
  // The list as it is at work: filled, with a few rows selected for a batch operation.
  fillList();
  for (int row = 1; row < std::min(4, listModel_->rowCount()); ++row)
    list_->selectionModel()->select(listModel_->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // With the server at hand: real pricing and upload batches colour some rows.
  showScreenshotBatches();
  std::int32_t last = 0;
  {
    platform::EventGuard guard(app_.tables().lock);
    store::ShipmentTable& table = app_.tables().shipments;
    if (table.count() > 0) last = table.at(table.count() - 1)->id;
  }
  if (last > 0) {
    view_->loadRecord(last);
    return;
  }
  // No stored consignment yet: a form as a clerk fills it, not saved.
  using F = entry::FieldId;
  auto snapshot = app_.baseData().current();
  const std::pair<F, const char*> sample[] = {
      {F::NUM, "ORV2026000001"}, {F::DES, "北京市"},   {F::WEIGHT, "2.500"},     {F::RNAME, "张三"},
      {F::RPHONE, "13800000000"}, {F::RCOUNTRY, "中国"}, {F::RCITY, "北京"},       {F::RADDR, "北京市朝阳区建国路1号"},
      {F::GOODS, "T恤衫,棒球帽"},  {F::QUANTITY, "3"},    {F::GPRICE, "8.50"},      {F::MEMO, "易碎"},
  };
  for (const auto& [field, text] : sample) view_->setBoxText(field, QString::fromUtf8(text));
  // The first offered kind with the first destination it serves.
  if (!snapshot->offeredKinds().empty() && snapshot->offeredKinds().front() < snapshot->kinds().size()) {
    const server::ExpressKind& kind = snapshot->kinds()[snapshot->offeredKinds().front()];
    view_->setBoxText(F::EMSKIND, QString::fromStdU16String(util::gbkToUtf16(kind.name)));
    const std::string_view list = kind.destinationList;
    const std::string_view first = list.substr(0, list.find('\t'));
    if (kind.hasDestinationList && !first.empty())
      view_->setBoxText(F::DES, QString::fromStdU16String(util::gbkToUtf16(first)));
  }
  view_->takeBoxes();
}

void PreRecordPage::saveDialogPictures(const QString& dir) {
  // The upload's dialog stays open once its batch is over: its picture, then it closes.
  if (auto* frame = qobject_cast<app::ui::CMainFrame*>(window()); frame && screenshotBatches_) {
    auto* upload = frame->findChild<UploadRunner*>();
    if (UploadDialog* dialog = upload ? upload->dialog() : nullptr) {
      QCoreApplication::processEvents();
      dialog->grab().save(dir + QStringLiteral("/upload.png"));
      if (dialog->finished()) dialog->close();
    }
  }
  view_->saveDialogPictures(dir);
  {
    BatchChangeDialog dialog(listModel_->rowCount(), static_cast<int>(selectedIds().size()), this);
    dialog.box(BatchChangeDialog::Weight)->setText(QStringLiteral("2.5"));
    dialog.confirmBox(BatchChangeDialog::Weight)->setChecked(true);
    dialog.show();
    dialog.adjustSize();
    QCoreApplication::processEvents();
    dialog.grab().save(dir + QStringLiteral("/batch-change.png"));
    dialog.hide();
  }
  // The tidy's progress as a clerk sees it halfway through the stored placeholders.
  const int stored = static_cast<int>(entry::placeholderRecords(app_.tables()).size());
  const int total = stored > 0 ? stored : 3;
  TidyDialog dialog(this);
  dialog.showProgress(total, (total + 1) / 2, (total + 1) / 2);
  dialog.show();
  dialog.adjustSize();
  QCoreApplication::processEvents();
  dialog.grab().save(dir + QStringLiteral("/tidy.png"));
  dialog.hide();
  saveImportPictures(dir);
}

}  // namespace orvane::records::ui
