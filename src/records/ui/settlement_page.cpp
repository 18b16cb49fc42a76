/*
 * Drives the settlement page: the condition dialog yields a statement, fetch reads one page of
 * settlement rows through the gateway, and on success the list, the page line and the stored
 * statement and page are replaced together, so the go button pages through the query on screen.
 * The summary command fetches a text of figures and shows it in a modal box set in a fixed-pitch
 * font. installSettlementSummary ties that command to the main frame.
 */
#include "records/ui/settlement_page.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/application.h"
#include "app/commands.h"
#include "app/ui/main_frame.h"
#include "entry/ui/form_support.h"
#include "records/ui/query_support.h"
#include "records/ui/settlement_query_dialog.h"
#include "util/utf.h"

namespace orvane::records::ui {
namespace {

using entry::ui::toQ;

// Built once on first use from the settlement column table; a right-aligned column stays right
// even when also marked centred.
const std::vector<ServerColumn>& columns() {
  static const std::vector<ServerColumn> all = [] {
    std::vector<ServerColumn> out;
    for (int i = 0; i < kSettlementColumnCount; ++i) {
      const SettlementColumnInfo& info = settlementColumn(static_cast<SettlementColumn>(i));
      ServerColumn c;
      c.header = std::u16string(info.header);
      c.width = info.width;
      c.align = info.right ? ColumnAlign::Right : info.centred ? ColumnAlign::Center : ColumnAlign::Left;
      out.push_back(std::move(c));
    }
    return out;
  }();
  return all;
}

std::vector<ColumnAlign> alignments() {
  std::vector<ColumnAlign> out;
  for (const ServerColumn& c : columns()) out.push_back(c.align);
  return out;
}

// No records is information; every other failure is a warning.
void tell(platform::Prompter& messages, const QueryOutcome& outcome) {
  const std::string text = util::utf16ToUtf8(outcome.message);
  if (outcome.status == QueryStatus::NoRecords)
    messages.info(text, "");
  else
    messages.warning(text, "");
}

// The platform's fixed-pitch font, or when what it names resolves to a font of varying widths
// (fontconfig's "monospace" may), the first installed family whose every glyph has one width.
QFont fixedPitchFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  if (QFontInfo(font).fixedPitch()) return font;
  // Each family the database lists as fixed-pitch is tried until one resolves to a fixed-pitch
  // font. When none does, the font keeps the last family tried, or the system one when no family
  // is listed as fixed-pitch.
  for (const QString& family : QFontDatabase::families()) {
    if (!QFontDatabase::isFixedPitch(family)) continue;
    font.setFamily(family);
    if (QFontInfo(font).fixedPitch()) break;
  }
  return font;
}

}  // namespace

// Page number 4 for the frame.
SettlementPage::SettlementPage(app::Application& app, platform::Prompter& prompter, QWidget* parent)
    : WorkPage(4, parent), app_(app), prompter_(prompter), list_(new app::ui::ReportList(this)),
      pageLine_(new PageLine(this)), conditions_(defaultSettlementConditions(util::localNow().date)) {
  setUpServerList(list_, &prompter);
  // No colour function: rows keep the default text colour, only the alignments are set.
  list_->setItemDelegate(new RowPainter({}, alignments(), list_));
  // The headers show before any query.
  showRows(list_, columns(), {});

  auto* heading = new QLabel(toQ(kSettlementPageTitle), this);
  QFont f = heading->font();
  f.setBold(true);
  heading->setFont(f);
  auto* top = new QHBoxLayout;
  top->addWidget(heading);
  top->addSpacing(20);
  top->addWidget(pageLine_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(5, 3, 5, 3);
  layout->addLayout(top);
  layout->addWidget(list_, 1);
  connect(pageLine_, &PageLine::goRequested, this, &SettlementPage::goToPage);
}

SettlementPage::~SettlementPage() = default;

std::vector<int> SettlementPage::commands() { return {app::kCmdQuery, app::kCmdSave}; }

app::PageFlags SettlementPage::flags() const {
  app::PageFlags f = WorkPage::flags();
  f.queryAllowed = true;
  f.exportAllowed = true;
  // Save writes the list to a file, so it needs rows.
  f.saveAllowed = f.listHasRows;
  return f;
}

void SettlementPage::query() {
  // The dialog gets a copy of the conditions; only a confirm copies them back and runs page 1.
  SettlementQueryDialog dialog({conditions_, app_.session().currentLogin(), {}}, prompter_, this);
  if (dialog.exec() != QDialog::Accepted) return;
  conditions_ = dialog.conditions();
  fetchPage(dialog.statement(), 1, 0);
}

bool SettlementPage::fetchPage(const std::string& statement, int page, int knownTotal) {
  return fetch(statement, page, knownTotal, prompter_);
}

bool SettlementPage::fetch(const std::string& statement, int page, int knownTotal, platform::Prompter& messages) {
  records::SettlementPage read;
  const QueryOutcome outcome = fetchSettlementPage(app_.http(), currentLink(app_), statement, page, knownTotal, read);
  // On failure the list, summary, page and statement stay as they were.
  if (!outcome.ok()) {
    tell(messages, outcome);
    return false;
  }
  // The statement changes with the rows only: the go button pages through what the list shows.
  statement_ = statement;
  page_ = std::move(read);
  std::vector<std::vector<std::u16string>> rows;
  rows.reserve(page_.rows.size());
  for (const SettlementRow& r : page_.rows) rows.push_back(r.cells);
  showRows(list_, columns(), std::move(rows));
  pageLine_->showTexts(page_.summary, page_.pageBox);
  emit flagsChanged();
  return true;
}

void SettlementPage::goToPage() {
  if (statement_.empty()) return;
  // pageToGo yields a page within 1..pages, or nothing positive when the box's text gives none.
  const int page = pageToGo(entry::ui::fromQ(pageLine_->pageBox()->text()), page_.page, page_.pages);
  if (page > 0) fetchPage(statement_, page, page_.total);
}

void SettlementPage::save() { list_->exportWithDialog(toQ(kSettlementExportTitle), exportSubtitle()); }

void SettlementPage::exportReport() { list_->exportWithDialog(toQ(kSettlementPageTitle), QString()); }

void SettlementPage::selectAll() { toggleSelectAll(list_); }

void SettlementPage::prepareScreenshot() {
  // The entries of the last half year.
  const util::CivilDate today = util::localNow().date;
  SettlementConditions c = defaultSettlementConditions(today);
  // Only the start date moves, to 180 days before today; the other conditions keep their defaults.
  // The quiet prompter swallows any message.
  c.from = util::utf8ToUtf16(util::formatDate(util::addDays(today, -180)));
  const SettlementQueryBuild build = buildSettlementQuery(c, *app_.session().currentLogin(), today);
  platform::ScriptedPrompter quiet;
  if (build.ok() && fetch(build.statement, 1, 0, quiet)) conditions_ = c;
}

void SettlementPage::saveDialogPictures(const QString& dir) {
  // Each dialog is shown and laid out, then events run so it paints before grab reads it.
  auto grab = [&dir](QDialog& dialog, const char* name) {
    dialog.show();
    dialog.adjustSize();
    QCoreApplication::processEvents();
    dialog.grab().save(dir + QLatin1Char('/') + QLatin1String(name));
    dialog.hide();
  };
  SettlementQueryDialog conditions({conditions_, app_.session().currentLogin(), {}}, prompter_, this);
  grab(conditions, "settlement_query.png");
  std::u16string text;
  // The summary box is saved only when the summary request succeeds.
  if (fetchSettlementSummary(currentLink(app_), util::localNow(), text).ok()) {
    SettlementSummaryBox box(toQ(text), toQ(app_.settings().title), this);
    grab(box, "summary.png");
  }
}

SettlementSummaryBox::SettlementSummaryBox(const QString& text, const QString& title, QWidget* parent)
    : QDialog(parent), label_(new QLabel(this)) {
  setWindowTitle(title);
  // The figures are padded to twelve places: only a fixed-pitch font lines them up.
  label_->setFont(fixedPitchFont());
  label_->setTextFormat(Qt::PlainText);
  label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QString lines = text;
  // CRLF line ends become LF and one trailing newline is dropped, so the label does not end in an
  // empty line.
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  if (lines.endsWith(QLatin1Char('\n'))) lines.chop(1);
  label_->setText(lines);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label_);
  layout->addWidget(buttons);
}

// Modal: returns only after the clerk closes the box. False when the request fails, after the
// warning.
bool showSettlementSummary(app::Application& app, platform::Prompter& prompter, QWidget* parent) {
  std::u16string text;
  const QueryOutcome outcome = fetchSettlementSummary(currentLink(app), util::localNow(), text);
  if (!outcome.ok()) {
    prompter.warning(util::utf16ToUtf8(text), "");
    return false;
  }
  SettlementSummaryBox box(toQ(text), toQ(app.settings().title), parent);
  box.exec();
  return true;
}

void installSettlementSummary(app::ui::CMainFrame& frame, app::Application& app, platform::Prompter& prompter) {
  // The handler holds references to the frame, the application and the prompter, so all three must
  // outlive the frame's handler.
  frame.setCommandHandler(app::kCmdSettlementSummary, [&frame, &app, &prompter] { showSettlementSummary(app, prompter, &frame); });
}

}  // namespace orvane::records::ui
