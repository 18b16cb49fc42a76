/*
 * Holds a ReportTable in ReportModel, which serves cell text, right alignment for numeric columns
 * and horizontal headers, and changes the table only between a model reset's begin and end.
 * ReportList is the table view over that model. Header clicks flip the sort direction and go
 * through the virtual sortRows, a double click can ask to remove a row, Ctrl+click copies through
 * the virtual copyText, and holding Ctrl while moving shows a tip naming what would be copied.
 * Exports read the rows from exportTable and report their outcome through tell, which uses the
 * prompter when one is set and a plain message box otherwise.
 */
#include "app/ui/report_list.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QToolTip>

#include "util/utf.h"

namespace orvane::app::ui {
namespace {

// The length comes from size(), so the text need not end in a terminator and embedded nulls are
// kept.
QString toQ(const std::u16string& s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

std::u16string fromQ(const QString& s) { return s.toStdU16String(); }

}  // namespace

// The table is flat: a valid parent has no children, so rows and columns exist only under the root
// index.
int ReportModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(table_.rows.size());
}

int ReportModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(table_.columns.size());
}

QVariant ReportModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const auto r = static_cast<std::size_t>(index.row());
  const auto c = static_cast<std::size_t>(index.column());
  if (r >= table_.rows.size()) return {};
  // A row shorter than the column list shows empty cells for its missing columns instead of
  // reading past its end.
  if (role == Qt::DisplayRole) return c < table_.rows[r].size() ? toQ(table_.rows[r][c]) : QString();
  // Only numeric columns get an alignment; every other role returns an empty variant so the view
  // uses its defaults.
  if (role == Qt::TextAlignmentRole && c < table_.columns.size() && table_.columns[c].numeric)
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

QVariant ReportModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
      static_cast<std::size_t>(section) < table_.columns.size())
    return toQ(table_.columns[static_cast<std::size_t>(section)].header);
  // Vertical headers, other roles and out-of-range sections fall back to the base class.
  return QAbstractTableModel::headerData(section, orientation, role);
}

void ReportModel::setTable(ReportTable table) {
  beginResetModel();
  table_ = std::move(table);
  endResetModel();
}

void ReportModel::sortBy(int column, bool ascending) {
  // A reset, not a layout change: a selection kept by row number would point at other
  // records after the rows moved.
  beginResetModel();
  table_.sort(column, ascending);
  endResetModel();
}

bool ReportModel::removeRowAt(int row) {
  // The reset runs even when the removal fails, and the caller gets the table's own result.
  beginResetModel();
  bool ok = table_.removeRow(row);
  endResetModel();
  return ok;
}

ReportList::ReportList(QWidget* parent) : QTableView(parent), model_(new ReportModel(this)) {
  setModel(model_);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setMouseTracking(true);
  verticalHeader()->hide();
  horizontalHeader()->setSectionsClickable(true);
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    // Clicking column 2 sorts it ascending, a second click on it sorts descending, and a click on
    // column 3 starts over ascending.
    ascending_ = column == sortColumn_ ? !ascending_ : true;
    sortColumn_ = column;
    sortRows(column, ascending_);
  });
  connect(this, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    if (removeOnDoubleClick_ && index.isValid()) askRemoveRow(index.row());
  });
}

void ReportList::askRemoveRow(int row) {
  const ReportTable& t = model_->table();
  // With 10 rows of which the last is the total row, dataRows is 9, so rows 0 to 8 can be removed,
  // while row 9 and negative rows are ignored.
  const int dataRows = static_cast<int>(t.rows.size()) - (t.hasTotalRow() ? 1 : 0);
  if (row < 0 || row >= dataRows) return;
  const std::string question = util::utf16ToUtf8(removeQuestion(t, row));
  const bool yes = prompter_ ? prompter_->question(question, "")
                             : QMessageBox::question(this, QString(), QString::fromStdString(question)) ==
                                   QMessageBox::Yes;
  // The removal resets the model, so the view drops any selection instead of keeping it on shifted
  // rows.
  if (yes) model_->removeRowAt(row);
}

void ReportList::sortRows(int column, bool ascending) { model_->sortBy(column, ascending); }

std::u16string ReportList::copyText(int row, int column, ReportTable::CopyMode mode) const {
  return model_->table().copyText(row, column, mode);
}

ReportTable ReportList::exportTable() const { return model_->table(); }

void ReportList::copyAt(int row, int column, Qt::KeyboardModifiers modifiers) {
  ReportTable::CopyMode mode = ReportTable::CopyMode::Cell;
  if (modifiers & Qt::ShiftModifier) mode = ReportTable::CopyMode::Row;
  // Alt is tested after Shift, so Shift+Alt copies the column.
  if (modifiers & Qt::AltModifier) mode = ReportTable::CopyMode::Column;
  QApplication::clipboard()->setText(toQ(copyText(row, column, mode)));
}

void ReportList::showCopyTip(const QPoint& globalPos, Qt::KeyboardModifiers modifiers) {
  QString tip = QStringLiteral("拷贝");
  // The tip follows the same precedence as copyAt, so it names what a click with these keys would
  // copy.
  if (modifiers & Qt::ShiftModifier) tip = QStringLiteral("拷贝行");
  if (modifiers & Qt::AltModifier) tip = QStringLiteral("拷贝列");
  QToolTip::showText(globalPos, tip, this);
}

void ReportList::mousePressEvent(QMouseEvent* event) {
  if (event->modifiers() & Qt::ControlModifier) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // A Ctrl+click on a cell copies and returns without the base handler, so the selection stays
    // as it was; a Ctrl+click outside any cell goes on to normal handling.
    if (index.isValid()) {
      copyAt(index.row(), index.column(), event->modifiers());
      return;
    }
  }
  QTableView::mousePressEvent(event);
}

void ReportList::mouseMoveEvent(QMouseEvent* event) {
  // This relies on the mouse tracking set in the constructor, so moves arrive even with no button
  // held.
  if (event->modifiers() & Qt::ControlModifier)
    showCopyTip(event->globalPosition().toPoint(), event->modifiers());
  else
    QToolTip::hideText();
  QTableView::mouseMoveEvent(event);
}

QString ReportList::exportWithDialog(const QString& title, const QString& subtitle) {
  const QString excel = QStringLiteral("Excel (*.xls)");
  const QString text = QStringLiteral("文本 (*.txt)");
  QString chosenFilter;
  QString path = QFileDialog::getSaveFileName(this, QString(), QString(), excel + QStringLiteral(";;") + text,
                                              &chosenFilter);
  if (path.isEmpty()) return {};
  // Any filter other than the text one, including an empty one, means a workbook.
  const bool workbook = chosenFilter != text;
  const QString extension = workbook ? QStringLiteral(".xls") : QStringLiteral(".txt");
  // The dialog asked about replacing the name it was given; a name that gets its extension
  // now is another file, which the workbook layer asks about itself.
  bool asked = true;
  // Saving "report" with the Excel type gives "report.xls", which the dialog never confirmed, so
  // the workbook layer is asked to confirm overwriting; "Report.XLS" stays unchanged and is not
  // asked about again.
  if (!path.endsWith(extension, Qt::CaseInsensitive)) {
    path += extension;
    asked = false;
  }
  return workbook ? exportWorkbookTo(path, title, subtitle, !asked) : exportTo(path, title, subtitle);
}

QString ReportList::exportTo(const QString& path, const QString& title, const QString& subtitle) {
  // The export returns its message, which tell shows and hands back.
  return tell(QString::fromStdString(
      writeTextExport(exportTable(), path.toStdString(), fromQ(title), fromQ(subtitle))));
}

QString ReportList::exportWorkbookTo(const QString& path, const QString& title, const QString& subtitle,
                                     bool confirmOverwrite) {
  // A workbook factory set on the list takes precedence; otherwise the default factory is built at
  // each export with the current prompter, which may be null.
  const print::WorkbookFactory factory = workbooks_ ? workbooks_ : print::defaultWorkbookFactory(prompter_);
  return tell(QString::fromStdString(writeWorkbookExport(exportTable(), factory, path.toStdString(), fromQ(title),
                                                         fromQ(subtitle), confirmOverwrite)));
}

QString ReportList::tell(const QString& message) {
  if (prompter_)
    prompter_->info(message.toStdString(), "");
  else
    QMessageBox::information(this, QString(), message);
  // Returning the message lets callers see the outcome without reading the message box.
  return message;
}

}  // namespace orvane::app::ui
