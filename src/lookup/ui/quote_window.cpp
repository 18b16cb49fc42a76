/*
 * Builds the quote window and the two ways of asking for a quote. The window's query reads its
 * three boxes, checks them with quoteFormCheck, needs a current login, asks the gateway and then
 * refills the table through showQuote. showQuote keeps the parsed lines so that a double-click can
 * show a row's details. quoteFromForm runs the same check and request for the entry form; without
 * a login it opens the public quote page instead, and with one it creates a self-deleting window
 * already filled with the answer. installQuoteCommand hands the main frame a factory for the
 * window, and saveQuotePicture renders one fixed query to an image.
 */
#include "lookup/ui/quote_window.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QUrl>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/application.h"
#include "app/ui/main_frame.h"
#include "server/base_data.h"
#include "server/session.h"
#include "store/settings.h"
#include "util/encoding.h"
#include "util/gbk_text.h"
#include "util/numbers.h"

namespace orvane::lookup::ui {
namespace {

// Copies the UTF-16 view into a QString; qGbk converts GBK bytes first, which is the form request
// and answer texts are kept in.
QString q(std::u16string_view text) { return QString::fromStdU16String(std::u16string(text)); }
QString qGbk(std::string_view gbk) { return q(util::gbkToUtf16(gbk)); }

}  // namespace

QuoteWindow::QuoteWindow(app::Application& app, platform::Prompter& prompter, QWidget* parent)
    : QDialog(parent), app_(app), prompter_(prompter) {
  setWindowTitle(QStringLiteral("客户报价查询结果"));
  destination_ = new QLineEdit(this);
  // Input is capped at kQuoteDestinationMax characters; query converts the trimmed text to GBK
  // afterwards.
  destination_->setMaxLength(static_cast<int>(kQuoteDestinationMax));
  itemType_ = new QComboBox(this);
  // Combo rows follow the ItemType name table in order, so the combo index is the item type number
  // that QuoteRequest carries.
  for (int i = 0; i < store::nameCount(store::NameTable::ItemType); ++i)
    itemType_->addItem(q(store::nameOf(store::NameTable::ItemType, i)));
  // Starts on item type 1, the same type saveQuotePicture asks for.
  itemType_->setCurrentIndex(1);
  weight_ = new QLineEdit(this);
  query_ = new QPushButton(QStringLiteral("查 询 &S"), this);

  auto* boxes = new QHBoxLayout;
  boxes->addWidget(new QLabel(QStringLiteral("目的地:"), this));
  boxes->addWidget(destination_, 2);
  boxes->addWidget(new QLabel(QStringLiteral("类别:"), this));
  boxes->addWidget(itemType_);
  boxes->addWidget(new QLabel(QStringLiteral("重量(kg):"), this));
  boxes->addWidget(weight_, 1);
  boxes->addWidget(query_);

  // Four columns, one QuoteLine per row, filled by showQuote; cells are read-only and selection
  // takes one whole row.
  list_ = new QTableWidget(0, 4, this);
  list_->setHorizontalHeaderLabels(
      {QStringLiteral("快递类别"), QStringLiteral("运费"), QStringLiteral("时效"), QStringLiteral("备注")});
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->verticalHeader()->hide();
  list_->horizontalHeader()->setStretchLastSection(true);
  list_->setColumnWidth(0, 120);
  list_->setColumnWidth(1, 80);
  list_->setColumnWidth(2, 90);
  // Only the row is passed on; showDetails checks it against lines_, which has the same order as
  // the table rows.
  connect(list_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { showDetails(row); });
  connect(query_, &QPushButton::clicked, this, &QuoteWindow::query);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(boxes);
  layout->addWidget(list_);
  resize(640, 420);
}

// Only fills the boxes; nothing is asked until query runs. The destination is converted from GBK,
// the item type must be a valid combo index, and the weight is written with three decimals through
// formatFixed.
void QuoteWindow::setRequest(const QuoteRequest& request) {
  destination_->setText(qGbk(request.destination));
  itemType_->setCurrentIndex(request.itemType);
  weight_->setText(QString::fromStdString(util::formatFixed(request.weightKg, 3)));
}

void QuoteWindow::showQuote(const QuoteRequest& request, const std::string& answer) {
  setWindowTitle(q(quoteTitle(request)));
  // lines_ is replaced before the rows are rebuilt, so that table row i always describes
  // lines_[i]; the answer is read against the current base data.
  lines_ = readQuoteAnswer(answer, *app_.baseData().current());
  // Setting the row count drops surplus old rows, and setItem then replaces every cell of the rows
  // that remain.
  list_->setRowCount(static_cast<int>(lines_.size()));
  for (int row = 0; row < static_cast<int>(lines_.size()); ++row) {
    const QuoteLine& line = lines_[static_cast<std::size_t>(row)];
    const QString cells[] = {qGbk(line.kindName), QString::fromStdString(util::formatFixed(line.freight, 2)),
                             q(quoteTimeText(line.minDays, line.maxDays)), q(quoteRemarkText(line.remark))};
    for (int c = 0; c < 4; ++c) list_->setItem(row, c, new QTableWidgetItem(cells[c]));
  }
  list_->resizeRowsToContents();
}

void QuoteWindow::query() {
  QuoteRequest request;
  // The text is trimmed once as UTF-16 and again after conversion to GBK.
  request.destination =
      std::string(util::trimmedText(util::utf16ToGbk(destination_->text().trimmed().toStdU16String())));
  request.itemType = itemType_->currentIndex();
  // An empty or unparseable weight becomes 0, and quoteFormCheck decides what to do with it.
  request.weightKg = util::parseDecimal(weight_->text().trimmed().toStdU16String()).value_or(0);
  if (std::u16string problem = quoteFormCheck(request.destination, request.weightKg); !problem.empty()) {
    prompter_.warning(util::utf16ToUtf8(problem), "");
    return;
  }
  // Without a login no envelope can be built, so the window only warns; it does not fall back to
  // the browser as quoteFromForm does.
  const auto login = app_.session().currentLogin();
  if (!login) {
    prompter_.warning(util::utf16ToUtf8(u"未能与服务器建立通信。"), "");
    return;
  }
  const server::EnvelopeContext envelope =
      server::envelopeContext(*login, app_.settings().siteId, static_cast<std::uint32_t>(app_.localeId()));
  // The wait cursor covers the blocking queryQuote call, which is bounded by the gateway deadline.
  // It is restored before any warning so that the prompt does not show the busy cursor.
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  const QuoteOutcome outcome =
      queryQuote(app_.gateway().endpoint(), envelope, request, kQuoteFromWindow, app_.gateway().deadlines().gateway);
  QGuiApplication::restoreOverrideCursor();
  if (!outcome.ok()) {
    prompter_.warning(util::utf16ToUtf8(outcome.message), "");
    return;
  }
  // On success the title, the table and lines_ change, while the boxes keep what was typed.
  showQuote(request, outcome.answer);
}

void QuoteWindow::showDetails(int row) {
  if (row < 0 || row >= static_cast<int>(lines_.size())) return;
  prompter_.info(util::utf16ToUtf8(quoteDetailText(lines_[static_cast<std::size_t>(row)])),
                 util::utf16ToUtf8(u"报价详细信息"));
}

void quoteFromForm(app::Application& app, platform::Prompter& prompter, QWidget* parent, const QuoteRequest& request) {
  if (std::u16string problem = quoteFormCheck(request.destination, request.weightKg); !problem.empty()) {
    prompter.warning(util::utf16ToUtf8(problem), "");
    return;
  }
  const auto login = app.session().currentLogin();
  if (!login) {
    // The port is added to the page host only when it differs from the gateway default, giving
    // host, ":" and the port number.
    const server::GatewayEndpoint configured{app.gateway().serverHost(), app.gateway().port()};
    const std::string host = configured.port == server::kGatewayDefaultPort
                                 ? configured.host
                                 : configured.host + ":" + util::formatInteger(configured.port);
    const std::string url = quotePageUrl(host, app.settings().siteId, request);
    // When quotePageUrl returns an empty text, nothing is opened.
    if (!url.empty()) QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
    return;
  }
  const server::EnvelopeContext envelope =
      server::envelopeContext(*login, app.settings().siteId, static_cast<std::uint32_t>(app.localeId()));
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  const QuoteOutcome outcome =
      queryQuote(app.gateway().endpoint(), envelope, request, kQuoteFromForm, app.gateway().deadlines().gateway);
  QGuiApplication::restoreOverrideCursor();
  if (!outcome.ok()) {
    prompter.warning(util::utf16ToUtf8(outcome.message), "");
    return;
  }
  // Each successful form query opens a new window. WA_DeleteOnClose frees it on close, because no
  // pointer to it is kept.
  auto* window = new QuoteWindow(app, prompter, parent);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setRequest(request);
  window->showQuote(request, outcome.answer);
  window->show();
}

void installQuoteCommand(app::ui::CMainFrame& frame, app::Application& app, platform::Prompter& prompter) {
  // The frame receives a factory, not a window. The lambda holds app and prompter by reference, so
  // both must outlive every call to it.
  frame.setPriceQueryDialog(
      [&app, &prompter](QWidget* parent) -> QDialog* { return new QuoteWindow(app, prompter, parent); });
}

// Runs a real query with a console prompter, so failures are printed rather than shown. The window
// is shown before the grab, which captures whatever it holds after the query.
void saveQuotePicture(app::Application& app, const QString& dir) {
  platform::ConsolePrompter prompter;
  QuoteWindow window(app, prompter);
  window.setRequest({util::utf16ToGbk(u"日本"), 1, 1.2345});
  window.show();
  window.query();
  window.grab().save(dir + QStringLiteral("/quote.png"));
}

}  // namespace orvane::lookup::ui
