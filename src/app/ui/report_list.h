#pragma once
// The report list every work page uses: a table view over a ReportTable with header sorting,
// double-click removal (with the total row kept right), Ctrl+click copying and text export.
// A page whose rows are too many to hold as text (the local pre-records) gives the list a
// model of its own and overrides the three hooks below; removal on double click is then off.
#include <QAbstractTableModel>
#include <QTableView>

#include "app/report_table.h"
#include "platform/prompter.h"
#include "print/spreadsheet.h"

namespace orvane::app::ui {

class ReportModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit ReportModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  const ReportTable& table() const { return table_; }
  void setTable(ReportTable table);
  void sortBy(int column, bool ascending);
  bool removeRowAt(int row);

 private:
  ReportTable table_;
};

class ReportList : public QTableView {
  Q_OBJECT
 public:
  explicit ReportList(QWidget* parent = nullptr);

  ReportModel* reportModel() const { return model_; }
  void setPrompter(platform::Prompter* prompter) { prompter_ = prompter; }
  // Where the workbook export gets its workbook (by default the spreadsheet layer's factory).
  void setWorkbookFactory(print::WorkbookFactory factory) { workbooks_ = std::move(factory); }
  bool hasWorkbookFactory() const { return static_cast<bool>(workbooks_); }

  // Whether a double click on a row offers to remove it (on by default). Pages whose double
  // click opens the record turn it off; doubleClicked is emitted either way.
  void setRemoveOnDoubleClick(bool on) { removeOnDoubleClick_ = on; }
  bool removeOnDoubleClick() const { return removeOnDoubleClick_; }
  // Asks "移去所选列表项(...)，请确认！" and removes the row on Yes.
  void askRemoveRow(int row);
  // The Ctrl+click copy: the cell, with Shift the row, with Alt the column.
  void copyAt(int row, int column, Qt::KeyboardModifiers modifiers);
  // The save dialog with the types "Excel (.xls)" and text (".txt") and the export; returns
  // the message shown.
  QString exportWithDialog(const QString& title, const QString& subtitle);
  // The text export to `path` and its message ("文件已经保存。" or "文件创建失败。").
  QString exportTo(const QString& path, const QString& title, const QString& subtitle);
  // The workbook export to `path` and its message ("文件已经保存。" or the layer's reason).
  QString exportWorkbookTo(const QString& path, const QString& title, const QString& subtitle,
                           bool confirmOverwrite = true);

 protected:
  // A header click sorts on that column.
  virtual void sortRows(int column, bool ascending);
  // The text a Ctrl+click copies.
  virtual std::u16string copyText(int row, int column, ReportTable::CopyMode mode) const;
  // The rows the export writes.
  virtual ReportTable exportTable() const;

  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void showCopyTip(const QPoint& globalPos, Qt::KeyboardModifiers modifiers);
  QString tell(const QString& message);

  ReportModel* model_;
  platform::Prompter* prompter_ = nullptr;
  print::WorkbookFactory workbooks_;
  int sortColumn_ = -1;
  bool ascending_ = true;
  bool removeOnDoubleClick_ = true;
};

}  // namespace orvane::app::ui
