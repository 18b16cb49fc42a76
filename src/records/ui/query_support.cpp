/*
 * Helpers for the server list pages. currentLink reads the endpoint, the login envelope and the
 * gateway deadline from the application at the moment of the call. RowPainter changes each cell's
 * style option with a per-column alignment and a per-row text colour. PageLine emits goRequested
 * from both its button and Enter in its page box. The free functions set up a ReportList, fill it
 * from columns and rows, toggle the selection, map a sorted list line back to a page row, and make
 * link-looking buttons and the subtitle of a saved list.
 */
#include "records/ui/query_support.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>

#include "app/application.h"
#include "entry/ui/form_support.h"
#include "util/numbers.h"

namespace orvane::records::ui {

using entry::ui::toQ;

GatewayLink currentLink(app::Application& app) {
  GatewayLink link;
  link.endpoint = app.gateway().endpoint();
  link.envelope =
      server::envelopeContext(*app.session().currentLogin(), app.settings().siteId, static_cast<std::uint32_t>(app.localeId()));
  link.deadline = app.gateway().deadlines().gateway;
  return link;
}

RowPainter::RowPainter(std::function<QColor(int row)> colour, std::vector<ColumnAlign> aligns, QObject* parent)
    : QStyledItemDelegate(parent), colour_(std::move(colour)), aligns_(std::move(aligns)) {}

void RowPainter::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  const auto column = static_cast<std::size_t>(index.column());
  // Columns past the end of aligns keep the alignment the base delegate gave them.
  if (column < aligns_.size()) {
    const ColumnAlign a = aligns_[column];
    option->displayAlignment = Qt::AlignVCenter | (a == ColumnAlign::Right    ? Qt::AlignRight
                                                   : a == ColumnAlign::Center ? Qt::AlignHCenter
                                                                              : Qt::AlignLeft);
  }
  // With no colour function the palette and background stay untouched; with one, every cell of the
  // row gets its colour on white.
  if (colour_) {
    const QColor c = colour_(index.row());
    option->palette.setColor(QPalette::Text, c);
    option->backgroundBrush = QBrush(Qt::white);
  }
}

PageLine::PageLine(QWidget* parent)
    : QWidget(parent), summary_(new QLabel(this)), box_(new QLineEdit(this)), go_(new QPushButton(QStringLiteral("转到"), this)) {
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  box_->setMaximumWidth(70);
  box_->setMaxLength(15);
  // Enter in the box already emits goRequested, so the button must not also fire as a dialog's
  // default.
  go_->setAutoDefault(false);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(summary_, 1);
  layout->addWidget(box_);
  layout->addWidget(go_);
  connect(go_, &QPushButton::clicked, this, &PageLine::goRequested);
  connect(box_, &QLineEdit::returnPressed, this, &PageLine::goRequested);
}

void PageLine::showTexts(const std::u16string& summary, const std::u16string& pageBox) {
  summary_->setText(toQ(summary));
  box_->setText(toQ(pageBox));
}

void setUpServerList(app::ui::ReportList* list, platform::Prompter* prompter) {
  list->setPrompter(prompter);
  // A double click opens a record or does nothing; it does not offer to remove the row.
  list->setRemoveOnDoubleClick(false);
  list->setWordWrap(false);
  // One line per row: the row height is the font height plus 6 pixels.
  list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 6);
}

void showRows(app::ui::ReportList* list, const std::vector<ServerColumn>& columns,
              std::vector<std::vector<std::u16string>> rows) {
  app::ReportTable table;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    app::ReportColumn column;
    column.header = columns[c].header;
    column.widthPx = columns[c].width;
    // The running number sorts as a number too; the painter keeps it left-aligned.
    column.numeric = columns[c].align == ColumnAlign::Right || c == 0;
    table.columns.push_back(std::move(column));
  }
  table.rows = std::move(rows);
  list->reportModel()->setTable(std::move(table));
  // The widths are set on the view again after the new table, so the view shows them.
  for (std::size_t c = 0; c < columns.size(); ++c) list->setColumnWidth(static_cast<int>(c), columns[c].width);
}

void toggleSelectAll(app::ui::ReportList* list) {
  const int rows = list->reportModel()->rowCount();
  if (rows == 0) return;
  QItemSelectionModel* selection = list->selectionModel();
  // Only a full selection is cleared; 3 of 10 rows selected become all 10.
  if (static_cast<int>(selection->selectedRows().size()) == rows)
    list->clearSelection();
  else
    list->selectAll();
}

// Returns -1 for a line outside the table, an empty row, a first cell that is not an integer, or
// an index outside `rows`.
int rowOfLine(const app::ui::ReportList* list, int line, int page, int pageSize, std::size_t rows) {
  const app::ReportTable& table = list->reportModel()->table();
  if (line < 0 || static_cast<std::size_t>(line) >= table.rows.size() || table.rows[static_cast<std::size_t>(line)].empty())
    return -1;
  const auto number = util::parseInteger(std::u16string_view(table.rows[static_cast<std::size_t>(line)][0]));
  if (!number) return -1;
  // On page 3 with pageSize 50, a number cell of 103 gives 103 - 100 - 1 = 2. The sum is done in
  // long long so large numbers don't overflow int.
  const long long index = *number - static_cast<long long>(page - 1) * pageSize - 1;
  return index >= 0 && static_cast<unsigned long long>(index) < rows ? static_cast<int>(index) : -1;
}

QPushButton* labelButton(const QString& caption, QWidget* parent) {
  auto* b = new QPushButton(caption, parent);
  b->setFocusPolicy(Qt::NoFocus);
  b->setAutoDefault(false);
  b->setCursor(Qt::PointingHandCursor);
  b->setFlat(true);
  b->setStyleSheet(QStringLiteral("QPushButton{border:none;padding:0 2px;color:#0000c0;text-decoration:underline;"
                                  "text-align:right}"));
  return b;
}

// Taken at the moment of the call, so each saved list carries its own time.
QString exportSubtitle() { return QString::fromStdString(util::formatDashedDateTime(util::localNow())); }

}  // namespace orvane::records::ui
