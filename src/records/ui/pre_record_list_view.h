#pragma once
// The list of local pre-records as a Qt model and its report list. The model holds the rows
// of records::PreRecordList (ids and what lives on screen alone) and forms each cell when the
// view asks for it, so filling 100,000 rows costs one pass over the table and painting costs
// only the rows in sight. Model signals are always sent after the table lock is released: a
// view that asks for cells at once never waits for a lock its own thread holds.
#include <QAbstractTableModel>
#include <cstdint>
#include <string>
#include <vector>

#include "app/ui/report_list.h"
#include "records/pre_record_list.h"

namespace orvane::records::ui {

class PreRecordModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  PreRecordModel(store::Tables& tables, QObject* parent);

  const PreRecordList& list() const { return list_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Rebuilds every row (the selection goes with them).
  void fill(std::vector<std::string> offeredKinds, MarkFilter filter);
  // A saved record: its row shown afresh, or a row appended for it. Returns the row.
  int noteChanged(const store::ShipmentRecord& record);
  // Records a batch stored: rows appended for those not shown yet. Returns how many.
  int noteStored(const std::vector<std::int32_t>& ids);
  // False when no row showed the record.
  bool noteRemoved(std::int32_t id);
  void sort(int column, bool ascending);

  bool showFailed(std::int32_t id, const std::u16string& word);
  bool showPriced(std::int32_t id);
  // The field check over every row.
  void checkQuestionMarks();
  // Rows whose check column shows the check word again (after a tidy).
  void clearCheckTexts(const std::vector<std::int32_t>& ids);
  // The records changed in the table: every row is drawn again.
  void refreshRows();
  // Record `id` changed in the table: its row (found by the id, wherever it is now) is drawn
  // again. False when no row shows it.
  bool refreshRecord(std::int32_t id);

  std::vector<std::int32_t> idsOfRows(std::vector<int> rows) const;

 private:
  PreRecordList list_;
};

class PreRecordListView : public app::ui::ReportList {
  Q_OBJECT
 public:
  PreRecordListView(PreRecordModel* model, QWidget* parent);
  PreRecordModel* preRecordModel() const { return model_; }
  // The selected rows in list order.
  std::vector<int> selectedRows() const;

 protected:
  void sortRows(int column, bool ascending) override;
  std::u16string copyText(int row, int column, app::ReportTable::CopyMode mode) const override;
  app::ReportTable exportTable() const override;

 private:
  PreRecordModel* model_;
};

}  // namespace orvane::records::ui
