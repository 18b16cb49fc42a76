/*
 * Builds work page 2: a scrolled CheckpointFormView over a CheckpointForm model on the left, and a
 * ReportList of pending scans with a bold heading on the right, with rows_ (a CheckpointList) as
 * the page's own copy of those rows. The view's save and delete signals update rows_ through
 * scanSaved and scanRemoved, each followed by showRows. showRows pushes rows_.table() into the
 * list, sets column widths and the heading, and raises flagsChanged. Row n on screen must stay row
 * n of rows_, because the painter, the double click and selectedIds all index rows_ by the list's
 * row number. A header sort therefore calls takeSortedOrder, and upload results either drop a row
 * or mark it refused.
 */
#include "records/ui/checkpoint_page.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <functional>

#include "app/application.h"
#include "app/commands.h"
#include "entry/ui/form_support.h"
#include "util/utf.h"

namespace orvane::records::ui {
namespace {

// Draws refused rows red on white and the kind column centred; the rows themselves stay plain
// text in the shared list component.
class RowPainter : public QStyledItemDelegate {
 public:
  RowPainter(std::function<bool(int row)> refused, QObject* parent)
      : QStyledItemDelegate(parent), refused_(std::move(refused)) {}

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.column() == kKindColumn) option->displayAlignment = Qt::AlignCenter;
    // The refused test runs for every cell; the page's lambda checks the row against rows_ first,
    // so an index left over from an older table reads as not refused instead of going out of
    // range.
    if (refused_(index.row())) {
      option->palette.setColor(QPalette::Text, QColor(255, 0, 0));
      // Selected text stays red as well, so a refused row keeps its colour while highlighted.
      option->palette.setColor(QPalette::HighlightedText, QColor(255, 0, 0));
      option->backgroundBrush = QBrush(Qt::white);
    }
  }

 private:
  std::function<bool(int)> refused_;
};

}  // namespace

CheckpointPage::CheckpointPage(app::Application& app, platform::Prompter& prompter, QWidget* parent)
    : WorkPage(2, parent), app_(app) {
  model_ = std::make_unique<CheckpointForm>(CheckpointContext{app.tables(), app.session(), {}});
  view_ = new CheckpointFormView(*model_, prompter, this);
  list_ = new app::ui::ReportList(this);
  list_->setPrompter(&prompter);
  // A double click must load the scan into the form (connected below) rather than remove the row.
  list_->setRemoveOnDoubleClick(false);
  list_->setItemDelegate(new RowPainter(
      [this](int row) {
        return row >= 0 && static_cast<std::size_t>(row) < rows_.rows().size() &&
               rows_.rows()[static_cast<std::size_t>(row)].refused;
      },
      list_));

  auto* scroll = new QScrollArea(this);
  scroll->setWidget(view_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The left side is at least the form's size hint or 320, whichever is larger, plus 20; a hint of
  // 280 gives 340. It is never more than 460.
  scroll->setMinimumWidth(std::max(view_->sizeHint().width(), 320) + 20);
  scroll->setMaximumWidth(460);

  heading_ = new QLabel(this);
  QFont f = heading_->font();
  f.setBold(true);
  heading_->setFont(f);
  auto* right = new QVBoxLayout;
  right->addWidget(heading_);
  right->addWidget(list_, 1);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(scroll, 0);
  layout->addLayout(right, 1);

  connect(view_, &CheckpointFormView::scanSaved, this, &CheckpointPage::scanSaved);
  connect(view_, &CheckpointFormView::scanRemoved, this, &CheckpointPage::scanRemoved);
  connect(view_, &CheckpointFormView::refreshRequested, this, &CheckpointPage::refreshList);
  connect(view_, &CheckpointFormView::stateChanged, this, &WorkPage::flagsChanged);
  connect(list_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    const auto row = static_cast<std::size_t>(index.row());
    if (index.isValid() && row < rows_.rows().size()) view_->loadScan(rows_.rows()[row].id);
  });
  // The list component sorts its own copy of the rows on a header click (connected first, so
  // done by now): the rows follow, so that row n is still scan n.
  connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this] { takeSortedOrder(); });

  rows_.load(app_.tables());
  showRows();
}

CheckpointPage::~CheckpointPage() = default;

std::vector<int> CheckpointPage::commands() {
  return {app::kCmdSave, app::kCmdDelete, app::kCmdNew, app::kCmdRefresh};
}

void CheckpointPage::save() { view_->save(); }
void CheckpointPage::deleteSelected() { view_->deleteShown(); }
void CheckpointPage::newRecord() { view_->newRecord(); }

void CheckpointPage::refreshList() {
  rows_.load(app_.tables());
  showRows();
  view_->newRecord();
}

app::PageFlags CheckpointPage::flags() const {
  app::PageFlags f = WorkPage::flags();
  f.saveAllowed = true;
  f.newAllowed = true;
  // Delete is offered only while the form shows a stored scan (id above 0); a new, unsaved scan
  // has no id.
  f.deleteAllowed = model_->shownId() > 0;
  f.exportAllowed = true;
  f.uploadAllowed = true;
  return f;
}

void CheckpointPage::showRows() {
  list_->reportModel()->setTable(rows_.table());
  const std::vector<app::ReportColumn> columns = scanColumns();
  for (std::size_t c = 0; c < columns.size(); ++c) list_->setColumnWidth(static_cast<int>(c), columns[c].widthPx);
  heading_->setText(entry::ui::toQ(scanListHeading(rows_.rows().size())));
  emit flagsChanged();
}

// The list sorted its copy of the table, so the number in each sorted row's first cell, taken in
// the new order, tells rows_ how to reorder. Sorted first cells "3", "1", "2" give {3, 1, 2}. An
// empty row or a cell that does not start with digits gives 0.
void CheckpointPage::takeSortedOrder() {
  std::vector<int> numbers;
  for (const auto& cells : list_->reportModel()->table().rows) {
    int number = 0;
    if (!cells.empty()) {
      const std::string text = util::utf16ToUtf8(cells[0]);
      std::from_chars(text.data(), text.data() + text.size(), number);
    }
    numbers.push_back(number);
  }
  rows_.reorder(numbers);
  // Repaint so that RowPainter reads the refused flags at their new positions.
  list_->viewport()->update();
}

void CheckpointPage::scanSaved(const store::CheckpointScan& scan) {
  // rows_.saved returns the saved scan's row, which is scrolled into view once showRows has
  // rebuilt the list.
  const std::size_t row = rows_.saved(scan);
  showRows();
  list_->scrollTo(list_->reportModel()->index(static_cast<int>(row), 0));
}

void CheckpointPage::scanRemoved(std::int32_t id) {
  // The list is rebuilt only when rows_ reports that a row actually went.
  if (rows_.removed(id)) showRows();
}

std::vector<std::int32_t> CheckpointPage::selectedIds() const {
  std::vector<int> selected;
  for (const QModelIndex& index : list_->selectionModel()->selectedRows()) selected.push_back(index.row());
  // Sorting the row numbers returns ids in list order, not in the order the rows were clicked.
  // Rows past the end of rows_ are skipped.
  std::sort(selected.begin(), selected.end());
  std::vector<std::int32_t> ids;
  for (int row : selected)
    if (static_cast<std::size_t>(row) < rows_.rows().size()) ids.push_back(rows_.rows()[static_cast<std::size_t>(row)].id);
  return ids;
}

void CheckpointPage::showUploadResult(std::int32_t id, int code) {
  if (rows_.rowOf(id) < 0) return;
  // A code of 1 or above removes the row; 0 or below keeps it and marks it refused with that code.
  if (code >= 1)
    rows_.removed(id);
  else
    rows_.refused(id, code);
  showRows();
}

void CheckpointPage::prepareScreenshot() {
  std::int32_t last = 0;
  {
    // The table lock is held only to read the last id; loadScan is called after the guard's scope
    // ends.
    platform::EventGuard guard(app_.tables().lock);
    store::CheckpointTable& table = app_.tables().checks;
    // An empty table leaves last at 0, so nothing is loaded.
    if (table.count() > 0) last = table.at(table.count() - 1)->id;
  }
  if (last > 0) view_->loadScan(last);
}

}  // namespace orvane::records::ui
