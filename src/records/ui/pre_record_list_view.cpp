/*
 * PreRecordModel presents a PreRecordList as a Qt table model. rowCount and data read the list
 * directly, and each change method alters the list either inside the matching begin/end
 * notifications or just before a dataChanged for the rows concerned. The model finds a record's
 * row through list_.rowOf, so a change reaches its row wherever sorting or removals have moved it.
 * PreRecordListView shows the model in a ReportList with fixed-height rows and widths from
 * listColumns(). It sends the report list's sort, copy and export through the model's list rather
 * than reading cells back from the view.
 */
#include "records/ui/pre_record_list_view.h"

#include <QColor>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <algorithm>

namespace orvane::records::ui {
namespace {

// A cell is one line: line breaks of addresses and remarks show as spaces.
QString shownText(const std::u16string& text) {
  QString s = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  for (QChar& c : s)
    if (c.unicode() < 0x20) c = QLatin1Char(' ');
  return s;
}

QVariant alignmentOf(Align align) {
  switch (align) {
    case Align::Centre: return QVariant::fromValue(Qt::AlignHCenter | Qt::AlignVCenter);
    case Align::Right: return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    // Left, and any value the switch does not return for, falls through to left alignment.
    case Align::Left: break;
  }
  return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
}

}  // namespace

PreRecordModel::PreRecordModel(store::Tables& tables, QObject* parent) : QAbstractTableModel(parent), list_(tables) {}

// A flat table: a valid parent has no child rows.
int PreRecordModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : list_.size(); }

int PreRecordModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kListColumnCount; }

QVariant PreRecordModel::data(const QModelIndex& index, int role) const {
  // Besides an invalid index, this rejects row or column numbers past the list's current size,
  // which yields an empty variant.
  if (!index.isValid() || index.row() >= list_.size() || index.column() >= kListColumnCount) return {};
  switch (role) {
    case Qt::DisplayRole: return shownText(list_.cell(index.row(), index.column()));
    case Qt::TextAlignmentRole: return alignmentOf(listColumns()[static_cast<std::size_t>(index.column())].align);
    case Qt::ForegroundRole:
      // The text colour is chosen per row, so every column of a row has the same colour; a value
      // not handled here gives no colour.
      switch (list_.colour(index.row())) {
        case RowColour::Blue: return QColor(0, 0, 255);
        case RowColour::Red: return QColor(255, 0, 0);
        case RowColour::Green: return QColor(0, 128, 0);
        case RowColour::Black: return QColor(0, 0, 0);
      }
      return {};
    default: return {};
  }
}

QVariant PreRecordModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kListColumnCount) {
    const std::u16string_view h = listColumns()[static_cast<std::size_t>(section)].header;
    return QString::fromUtf16(h.data(), static_cast<qsizetype>(h.size()));
  }
  return QAbstractTableModel::headerData(section, orientation, role);
}

void PreRecordModel::fill(std::vector<std::string> offeredKinds, MarkFilter filter) {
  beginResetModel();
  // The offered kinds and the mark filter are set on the list before list_.fill, so the fill uses
  // both.
  list_.setOfferedKinds(std::move(offeredKinds));
  list_.setFilter(filter);
  list_.fill();
  endResetModel();
}

int PreRecordModel::noteChanged(const store::ShipmentRecord& record) {
  const int existing = list_.rowOf(record.id);
  // A record without a row is announced at row size() before the list's noteChanged adds it. With
  // 10 rows, the new row is row 10.
  if (existing < 0) {
    const int row = list_.size();
    beginInsertRows({}, row, row);
    list_.noteChanged(record);
    endInsertRows();
    return row;
  }
  list_.noteChanged(record);
  // A record already shown is redrawn across all its columns.
  emit dataChanged(index(existing, 0), index(existing, kListColumnCount - 1));
  return existing;
}

int PreRecordModel::noteStored(const std::vector<std::int32_t>& ids) {
  // The rows are counted first (with the table lock), then announced without it, so that a
  // view asking for cells at once never waits for a lock this thread holds.
  std::vector<ListRow> rows = list_.rowsToAppend(ids);
  // Nothing to add means no insertion is announced at all; an empty range would give last below
  // first.
  if (rows.empty()) return 0;
  const int first = list_.size();
  const int added = static_cast<int>(rows.size());
  // With 10 rows shown and 3 to add, rows 10 to 12 are announced.
  beginInsertRows({}, first, first + added - 1);
  list_.appendRows(std::move(rows));
  endInsertRows();
  return added;
}

bool PreRecordModel::noteRemoved(std::int32_t id) {
  const int at = list_.rowOf(id);
  if (at < 0) return false;
  beginRemoveRows({}, at, at);
  list_.noteRemoved(id);
  endRemoveRows();
  // The rows below the removed one moved up by one, so their kNumber cells from `at` to the end
  // are redrawn. When the last row went, `at` equals size() and nothing is redrawn.
  if (at < list_.size()) emit dataChanged(index(at, column::kNumber), index(list_.size() - 1, column::kNumber));
  return true;
}

void PreRecordModel::sort(int column, bool ascending) {
  // A reset, not a layout change: a selection kept by row number would point at other
  // records after the rows moved.
  beginResetModel();
  list_.sort(column, ascending);
  endResetModel();
}

bool PreRecordModel::showFailed(std::int32_t id, const std::u16string& word) {
  // When the list does not take the change, no signal is sent and false is returned.
  if (!list_.showFailed(id, word)) return false;
  const int row = list_.rowOf(id);
  emit dataChanged(index(row, 0), index(row, kListColumnCount - 1));
  return true;
}

bool PreRecordModel::showPriced(std::int32_t id) {
  if (!list_.showPriced(id)) return false;
  const int row = list_.rowOf(id);
  emit dataChanged(index(row, 0), index(row, kListColumnCount - 1));
  return true;
}

void PreRecordModel::checkQuestionMarks() {
  list_.checkQuestionMarks();
  refreshRows();
}

void PreRecordModel::clearCheckTexts(const std::vector<std::int32_t>& ids) {
  for (std::int32_t id : ids)
    if (const int row = list_.rowOf(id); row >= 0) list_.setCheckText(row, {});
  refreshRows();
}

void PreRecordModel::refreshRows() {
  // An empty list sends nothing, since index(-1, ...) would be invalid.
  if (list_.size() > 0) emit dataChanged(index(0, 0), index(list_.size() - 1, kListColumnCount - 1));
}

bool PreRecordModel::refreshRecord(std::int32_t id) {
  const int row = list_.rowOf(id);
  if (row < 0) return false;
  emit dataChanged(index(row, 0), index(row, kListColumnCount - 1));
  return true;
}

std::vector<std::int32_t> PreRecordModel::idsOfRows(std::vector<int> rows) const {
  // Rows are sorted so the ids come out in list order, and rows out of range are dropped. Rows {5,
  // 2, 99} in a 10-row list give the ids of rows 2 and 5.
  std::sort(rows.begin(), rows.end());
  std::vector<std::int32_t> ids;
  ids.reserve(rows.size());
  for (int r : rows)
    if (r >= 0 && r < list_.size()) ids.push_back(list_.row(r).id);
  return ids;
}

PreRecordListView::PreRecordListView(PreRecordModel* model, QWidget* parent) : ReportList(parent), model_(model) {
  setModel(model_);
  // A double click opens the record in the form; it never removes a row.
  setRemoveOnDoubleClick(false);
  QHeaderView* header = horizontalHeader();
  for (int c = 0; c < kListColumnCount; ++c) {
    const ListColumn& column = listColumns()[static_cast<std::size_t>(c)];
    // A width above 0 sizes the section; 0 or less hides the column, though data and exportTable
    // still include it.
    if (column.width > 0)
      header->resizeSection(c, column.width);
    else
      setColumnHidden(c, true);
  }
  // Report rows: one line of text each, all of one height (the view never measures them).
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Each row is the font's height plus 6 pixels.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
}

std::vector<int> PreRecordListView::selectedRows() const {
  std::vector<int> rows;
  // Without a selection model yet, the result is empty.
  if (!selectionModel()) return rows;
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The model's sort resets it, so the selection is lost after a sort.
void PreRecordListView::sortRows(int column, bool ascending) { model_->sort(column, ascending); }

std::u16string PreRecordListView::copyText(int row, int column, app::ReportTable::CopyMode mode) const {
  const PreRecordList& list = model_->list();
  std::u16string out;
  // A row or column out of range gives an empty string.
  if (row < 0 || row >= list.size() || column < 0 || column >= kListColumnCount) return out;
  switch (mode) {
    case app::ReportTable::CopyMode::Cell: out = list.cell(row, column); break;
    case app::ReportTable::CopyMode::Row: {
      std::vector<std::u16string> cells;
      list.cells(row, cells);
      // Row mode puts a tab after each cell, the last cell included.
      for (const std::u16string& c : cells) out += c + u"\t";
      break;
    }
    case app::ReportTable::CopyMode::Column:
      // Column mode gives that column of every row, each followed by CR LF.
      for (int r = 0; r < list.size(); ++r) out += list.cell(r, column) + u"\r\n";
      break;
  }
  return out;
}

app::ReportTable PreRecordListView::exportTable() const {
  app::ReportTable table;
  for (const ListColumn& c : listColumns())
    table.columns.push_back({std::u16string(c.header), c.align == Align::Right, c.width});
  table.numbered = true;
  const PreRecordList& list = model_->list();
  table.rows.resize(static_cast<std::size_t>(list.size()));
  // Every row is filled from the list with all of its cells, whatever the view's sort display or
  // hidden columns.
  for (int r = 0; r < list.size(); ++r) list.cells(r, table.rows[static_cast<std::size_t>(r)]);
  return table;
}

}  // namespace orvane::records::ui
