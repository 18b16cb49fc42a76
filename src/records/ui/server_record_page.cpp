/*
 * Drives the server record page: the condition dialog yields a statement, fetch reads one page of
 * rows through the gateway, and on success the list, the page line and the stored statement and
 * page are replaced together. Paging, row colours, detail lookups and waybill printing all map
 * list lines back into the stored page through rowOfLine, so they always refer to the rows the
 * list shows. The detail panel at the left is filled by showDetail and hidden or shown by
 * setListOnly. Waybill printing runs a single record at once and hands several to a
 * PrintBatchRunner, whose running state makes the page report itself busy.
 */
#include "records/ui/server_record_page.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "app/application.h"
#include "app/commands.h"
#include "entry/ui/form_support.h"
#include "print/print_commands.h"
#include "print/ui/print_confirm_dialog.h"
#include "print/waybill.h"
#include "records/ui/print_runner.h"
#include "records/ui/query_support.h"
#include "records/ui/record_query_dialog.h"
#include "util/utf.h"

namespace orvane::records::ui {
namespace {

using entry::ui::toQ;

constexpr int kPanelWidth = 350;

// A query that found nothing is told as information; any other failure is told as a warning.
void tell(platform::Prompter& messages, const QueryOutcome& outcome) {
  const std::string text = util::utf16ToUtf8(outcome.message);
  if (outcome.status == QueryStatus::NoRecords)
    messages.info(text, "");
  else
    messages.warning(text, "");
}

// One alignment per page column, in column order, for the row painter.
std::vector<ColumnAlign> alignments(const ServerColumns& columns) {
  std::vector<ColumnAlign> out;
  for (const ServerColumn& c : columns.columns()) out.push_back(c.align);
  return out;
}

}  // namespace

// Page number 1 for the frame. The panel starts hidden, in line with listOnly_ starting true.
ServerRecordPage::ServerRecordPage(app::Application& app, platform::Prompter& prompter, QWidget* parent)
    : WorkPage(1, parent), app_(app), prompter_(prompter), list_(new app::ui::ReportList(this)),
      pageLine_(new PageLine(this)), panel_(new QWidget(this)), detailTitle_(new QLabel(panel_)),
      browser_(new QTextBrowser(panel_)), conditions_(defaultRecordConditions(util::localNow().date)) {
  setUpServerList(list_, &prompter);
  // The painter asks lineColour for each line, so colours follow the rows of the stored page even
  // after the list is re-sorted.
  list_->setItemDelegate(
      new RowPainter([this](int line) { return lineColour(line); }, alignments(recordPageColumns()), list_));
  // An empty list still gets its headers and widths before any query.
  showRows(list_, recordPageColumns().columns(), {});

  // The panel: the record's title line over its document. Links are opened by hand (web
  // addresses only), never followed inside the panel.
  panel_->setFixedWidth(kPanelWidth);
  // The title carries the server's waybill number: never read as markup.
  detailTitle_->setTextFormat(Qt::PlainText);
  detailTitle_->setWordWrap(true);
  detailTitle_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont bold = detailTitle_->font();
  bold.setBold(true);
  detailTitle_->setFont(bold);
  auto* close = new QToolButton(panel_);
  close->setText(QStringLiteral("×"));
  close->setToolTip(QStringLiteral("只显示列表"));
  close->setAutoRaise(true);
  connect(close, &QToolButton::clicked, this, [this] { setListOnly(true); });
  // With both link options off the browser only emits anchorClicked, and openDetailLink decides
  // what is opened.
  browser_->setOpenLinks(false);
  browser_->setOpenExternalLinks(false);
  // The panel starts with the empty document.
  browser_->setHtml(toQ(detailDocument()));
  connect(browser_, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { openDetailLink(url); });
  auto* titleRow = new QHBoxLayout;
  titleRow->addWidget(detailTitle_, 1);
  titleRow->addWidget(close, 0, Qt::AlignTop);
  auto* panelLayout = new QVBoxLayout(panel_);
  panelLayout->setContentsMargins(2, 2, 2, 2);
  panelLayout->addLayout(titleRow);
  panelLayout->addWidget(browser_, 1);
  panel_->hide();

  auto* heading = new QLabel(toQ(kRecordPageTitle), this);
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
  layout->addWidget(panel_);
  layout->addLayout(right, 1);

  connect(pageLine_, &PageLine::goRequested, this, &ServerRecordPage::goToPage);
  // Clicks between rows give an invalid index and are ignored.
  connect(list_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.isValid()) showDetailOfLine(index.row());
  });
}

ServerRecordPage::~ServerRecordPage() = default;

std::vector<int> ServerRecordPage::commands() { return {app::kCmdQuery, app::kCmdSave, app::kCmdPrintWaybills}; }

// Row indexes are sorted before mapping, so the identifiers run from the top of the list down.
// Lines that rowOfLine cannot map are skipped.
std::vector<std::int32_t> ServerRecordPage::selectedIds() const {
  std::vector<int> lines;
  for (const QModelIndex& index : list_->selectionModel()->selectedRows()) lines.push_back(index.row());
  std::sort(lines.begin(), lines.end());
  std::vector<std::int32_t> ids;
  for (const int line : lines) {
    const int row = rowOfLine(line);
    if (row >= 0) ids.push_back(page_.rows[static_cast<std::size_t>(row)].id);
  }
  return ids;
}

// Without a current waybill template nothing else is checked.
void ServerRecordPage::printWaybills() {
  if (!app_.templates().current(print::TemplateKind::Waybill)) {
    prompter_.info(print::kNoWaybillTemplateText, "");
    return;
  }
  // Returns silently on an empty page or while an earlier batch still prints, so two batches never
  // share the runner.
  if (page_.rows.empty() || (printRunner_ && printRunner_->running())) return;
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
  auto session = makePrintSession(app_, true);
  // A single record prints at once on the window thread, and only a failure with a message is
  // shown.
  if (count == 1) {
    const print::PrintRunResult result =
        print::printWaybillAndLinked(session->context, {print::PrintSource::server(ids.front()), *copies, {}, false});
    if (!result.ok && !result.error.empty()) prompter_.warning(result.error, "");
    return;
  }
  std::vector<print::PrintSource> sources;
  for (const std::int32_t id : ids) sources.push_back(print::PrintSource::server(id));
  // The runner is created on the first batch and reused for later ones.
  if (!printRunner_) printRunner_ = new PrintBatchRunner(app_, this);
  PrintBatchRunner::Callbacks callbacks;
  // On completion the frame re-reads the flags so the page stops showing busy; failures of single
  // records are shown as one warning.
  callbacks.finished = [this](const print::BatchOutcome& outcome) {
    emit flagsChanged();
    const std::string failures = print::batchFailureText(outcome);
    if (!failures.empty()) prompter_.warning(failures, "");
  };
  printRunner_->start(
      QString::fromUtf8(print::kWaybillConfirmTitle), count, true,
      [session, sources = std::move(sources), copies = *copies](std::stop_token stop, const PrintBatchRunner::Report& report) {
        return print::runPrintBatch(
            sources,
            [&](const print::PrintSource& source) {
              return print::printWaybillAndLinked(session->context, {source, copies, {}, false});
            },
            std::chrono::milliseconds(200), stop, report);
      },
      std::move(callbacks));
  // The runner is running now, so the frame must see busy at once.
  emit flagsChanged();
}

// Save exports the list, so it needs rows. Busy also covers a running print batch.
app::PageFlags ServerRecordPage::flags() const {
  app::PageFlags f = WorkPage::flags();
  f.queryAllowed = true;
  f.exportAllowed = true;
  f.saveAllowed = f.listHasRows;
  f.busy = f.busy || (printRunner_ && printRunner_->running());
  return f;
}

// The dialog gets copies of the conditions, login, base data and prompts; only a confirm copies
// its conditions back.
void ServerRecordPage::query() {
  RecordQueryDialog::Setup setup;
  setup.conditions = conditions_;
  setup.session = app_.session().currentLogin();
  setup.baseData = app_.baseData().current();
  setup.prompts = app_.settings().prompts();
  RecordQueryDialog dialog(std::move(setup), prompter_, this);
  const bool confirmed = dialog.exec() == QDialog::Accepted;
  // The dialog opens next time as the clerk confirmed it.
  if (!confirmed) return;
  conditions_ = dialog.conditions();
  fetchPage(dialog.statement(), 1, 0);
}

bool ServerRecordPage::fetchPage(const std::string& statement, int page, int knownTotal) {
  return fetch(statement, page, knownTotal, prompter_);
}

// Base data and the current time are read once per request and passed to the page reader together.
// `messages` lets the screenshot tour run with a quiet prompter.
bool ServerRecordPage::fetch(const std::string& statement, int page, int knownTotal, platform::Prompter& messages) {
  RecordPageContext context{app_.baseData().current(), util::localNow()};
  RecordPage read;
  const QueryOutcome outcome = fetchRecordPage(app_.http(), currentLink(app_), statement, page, knownTotal, context, read);
  // On failure the list, summary, page and statement all stay as they were.
  if (!outcome.ok()) {
    tell(messages, outcome);
    return false;
  }
  // The statement changes with the rows only, so that the go button keeps paging through the
  // query the list shows.
  statement_ = statement;
  page_ = std::move(read);
  std::vector<std::vector<std::u16string>> rows;
  rows.reserve(page_.rows.size());
  for (const RecordRow& r : page_.rows) rows.push_back(r.cells);
  showRows(list_, recordPageColumns().columns(), std::move(rows));
  pageLine_->showTexts(page_.summary, page_.pageBox);
  emit flagsChanged();
  return true;
}

// Nothing has been listed yet, so there is no statement to page through.
void ServerRecordPage::goToPage() {
  if (statement_.empty()) return;
  // pageToGo turns the box's text into a page within 1..pages of the shown page; anything not
  // positive means no request. The known total is passed on so the reader can use it.
  const int page = pageToGo(entry::ui::fromQ(pageLine_->pageBox()->text()), page_.page, page_.pages);
  if (page > 0) fetchPage(statement_, page, page_.total);
}

// Maps a view line to an index into page_.rows using the page number and page size; negative when
// the line has no row.
int ServerRecordPage::rowOfLine(int line) const {
  return ui::rowOfLine(list_, line, page_.page, kRecordPageSize, page_.rows.size());
}

QColor ServerRecordPage::lineColour(int line) const {
  const int row = rowOfLine(line);
  // Lines without a row are drawn black.
  return row >= 0 ? toQColor(page_.rows[static_cast<std::size_t>(row)].colour) : QColor(Qt::black);
}

// The panel is shown before the request, so a failure leaves it visible with its earlier contents.
bool ServerRecordPage::showDetailOfLine(int line) {
  const int row = rowOfLine(line);
  if (row < 0) return false;
  setListOnly(false);
  return showDetail(row, prompter_);
}

// `row` must be a valid index into page_.rows; the title and document change only when the request
// succeeds.
bool ServerRecordPage::showDetail(int row, platform::Prompter& messages) {
  RecordDetail detail;
  const QueryOutcome outcome =
      fetchRecordDetail(currentLink(app_), page_.rows[static_cast<std::size_t>(row)].id, detail);
  if (!outcome.ok()) {
    tell(messages, outcome);
    return false;
  }
  detailTitle_->setText(toQ(detail.title));
  browser_->setHtml(toQ(detailDocument(detail.html)));
  return true;
}

bool ServerRecordPage::openDetailLink(const QUrl& url) {
  // The panel shows server data: a script, file or other scheme in it is never run or opened.
  const QString scheme = url.scheme().toLower();
  // A web address with no host is refused as well.
  if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) return false;
  return QDesktopServices::openUrl(url);
}

// Only the panel's visibility depends on the flag.
void ServerRecordPage::setListOnly(bool on) {
  listOnly_ = on;
  panel_->setVisible(!on);
}

void ServerRecordPage::save() { list_->exportWithDialog(toQ(kRecordExportTitle), exportSubtitle()); }

void ServerRecordPage::exportReport() { list_->exportWithDialog(toQ(kRecordPageTitle), QString()); }

void ServerRecordPage::selectAll() { toggleSelectAll(list_); }

void ServerRecordPage::prepareScreenshot() {
  // Last month's records with a delivered one (or else the first) open in the panel.
  const util::CivilDate today = util::localNow().date;
  // Day 1 of this month minus one day is the last day of the previous month; the first of that
  // month then starts the range, so January gives the whole of December of the year before.
  const util::CivilDate lastOfPrevious = util::addDays({today.year, today.month, 1}, -1);
  RecordConditions c = defaultRecordConditions(today);
  c.from = util::utf8ToUtf16(util::formatDate({lastOfPrevious.year, lastOfPrevious.month, 1}));
  c.to = util::utf8ToUtf16(util::formatDate(lastOfPrevious));
  const RecordQueryBuild build = buildRecordQuery(c, *app_.session().currentLogin(), *app_.baseData().current(), today);
  // Nobody is there to answer a message box during the picture tour.
  platform::ScriptedPrompter quiet;
  // On failure the conditions stay as they were, so the dialog is not changed for nothing.
  if (!build.ok() || !fetch(build.statement, 1, 0, quiet)) return;
  conditions_ = c;
  std::size_t chosen = 0;
  // The first row whose state is 3 is chosen, otherwise row 0.
  for (std::size_t i = 0; i < page_.rows.size(); ++i) {
    if (page_.rows[i].state == 3) {
      chosen = i;
      break;
    }
  }
  // With no rows the loop above did not run and there is no detail to show.
  if (page_.rows.empty()) return;
  setListOnly(false);
  showDetail(static_cast<int>(chosen), quiet);
}

void ServerRecordPage::saveDialogPictures(const QString& dir) {
  RecordQueryDialog::Setup setup;
  setup.conditions = conditions_;
  setup.session = app_.session().currentLogin();
  setup.baseData = app_.baseData().current();
  RecordQueryDialog dialog(std::move(setup), prompter_, this);
  dialog.show();
  dialog.adjustSize();
  // Lets the shown dialog lay itself out and paint before grab reads it.
  QCoreApplication::processEvents();
  dialog.grab().save(dir + QStringLiteral("/record_query.png"));
  dialog.hide();
}

}  // namespace orvane::records::ui
