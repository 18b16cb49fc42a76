#pragma once
// Work page 0, "预录-本地业务预录管理": the consignment entry form beside the list of local
// pre-records ("●预录未上传业务记录列表"). The list follows every save and delete of the
// form, opens a record in the form on double click, filters on the mark ("未标记",
// "已标记"), and carries the batch operations of its pop-up menu: express kind, marks, the
// field check for lost characters, the tidy of waybill numbers and the batch change. The page
// forwards the frame's save, new, copy and paste commands to the form; delete goes to the
// list when the list has the focus, else to the form. The tidy runs on a worker with its
// progress dialog.
//
// Printing: 打印面单, 打印标签, 打印形式发票 and 输出形式发票到文件 for the selected rows (batches
// on a worker with the progress dialog of PrintBatchRunner; one waybill or one invoice file at
// once), "*保存面单文件(xls,pdf)" into a folder, and the form's "打印" that opens quick scan
// printing.
//
// Import ("打开Excel文件导入"): the formats of input_set.txt, the file dialog, then the import
// on a worker (ImportRunner) with its progress dialog; the application is busy and list
// deletions are refused meanwhile; the list takes the rows of every stored batch, and the end
// message and the refused rows' messages (clipboard) come on the window thread.
//
// For the upload and pricing that report into the list (window thread only): selectedIds,
// showUploadResult, showPriced and fillList.
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QPointer>
#include <functional>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/ui/report_list.h"
#include "app/ui/work_page.h"
#include "entry/consignment_form.h"
#include "entry/numbers.h"
#include "entry/ui/consignment_form_view.h"
#include "import/ui/import_file_dialog.h"
#include "import/goods_definitions.h"
#include "import/ui/import_runner.h"
#include "platform/prompter.h"
#include "records/batch_ops.h"
#include "print/template_definition.h"
#include "print/ui/quick_scan_dialog.h"
#include "scale/ui/scale_link.h"
#include "scale/ui/scan_station_dialog.h"
#include "scale/ui/weighing_dialog.h"
#include "records/ui/pre_record_list_view.h"
#include "records/ui/print_runner.h"
#include "records/ui/upload_target.h"

namespace orvane::app {
class Application;
}

namespace orvane::records::ui {

inline constexpr char16_t kListTitle[] = u"●预录未上传业务记录列表";

class PreRecordPage : public app::ui::WorkPage, public UploadTarget, public PricingTarget {
  Q_OBJECT
 public:
  PreRecordPage(app::Application& app, platform::Prompter& prompter, QWidget* parent);
  ~PreRecordPage() override;

  // The frame commands this page carries out.
  static std::vector<int> commands();

  entry::ui::ConsignmentFormView* form() const { return view_; }
  app::ui::ReportList* list() const override { return list_; }
  PreRecordListView* listView() const { return list_; }
  PreRecordModel* listModel() const { return listModel_; }
  QLabel* titleLine() const { return titleLine_; }
  QCheckBox* unmarkedBox() const { return unmarked_; }
  QCheckBox* markedBox() const { return marked_; }
  // The list's pop-up menu, in its order (items of later features are hidden).
  QMenu* popupMenu() const { return popup_; }

  void save() override;
  void deleteSelected() override;
  void newRecord() override;
  void copyAll() override;
  void pasteAll() override;
  void renumberWaybills() override;
  void refreshList() override { refresh(); }
  // "打开Excel文件导入": formats, file, import. Nothing while the application is busy.
  void importFile() override;
  // The marketplace's order download: the account dialog opened for the import, set by the
  // program that has the marketplace client. It returns the import to run, or nothing when the
  // clerk did not start one. Without it the list offers no order download.
  using OrderDownload = std::function<import::ui::ImportJob::Source(app::Application&, platform::Prompter&, QWidget*)>;
  static void setOrderDownload(OrderDownload hook);
  void downloadOrders();
  // The file dialog of importFile (tests and the picture tour give their own).
  void setImportFileChooser(import::ui::ImportFileChooser chooser) { importChooser_ = std::move(chooser); }
  import::ui::ImportRunner* importRunner() const { return importRunner_; }
  bool importRunning() const { return importRunner_ && importRunner_->running(); }
  app::PageFlags flags() const override;

  // ---- the list ----
  // Rebuilds the rows from the table with the mark filter, and the title line.
  void fillList();
  // "刷新列表数据": fillList and a new record in the form.
  void refresh();
  // The form's notices.
  void onRecordChanged(const store::ShipmentRecord& record);
  void onRecordRemoved(std::int32_t id);
  // The form shows the record of `row`.
  void openRow(int row);
  // The ids of the selected rows in list order.
  std::vector<std::int32_t> selectedIds() const override;
  // An upload's result for record `id`: code 1 or above drops its row (the upload removed the
  // record); otherwise the row turns red with `word` in *检查*.
  void showUploadResult(std::int32_t id, int code, const QString& word) override;
  UploadKind jobKind() const override { return UploadKind::Consignments; }
  // Pricing stored `hundredths` as the record's AMOUNT: 金额 shows it and the row turns green;
  // a value of 0 or below changes nothing.
  void showPriced(std::int32_t id, std::int32_t hundredths) override;

  // ---- the pop-up menu's operations ----
  // "批量更改快递类别" (also "★" on the form): a kind picked for the selected records.
  void changeKindOfSelection();
  // "设置所选记录标记" / "清除所选记录标记".
  void markSelection(bool marked);
  // "检查记录字段中的问号?": every row.
  void checkQuestionMarks();
  // "整理所选记录运单号": the tidy of every row's placeholder, after a login when needed.
  void tidyRows();
  // "批量修改标签、留用串、申明价、重量！".
  void openBatchChange();
  // "!整理所有记录物品信息": every stored consignment and goods line completed from the goods
  // definitions (ParseGoods.xls, read when the page was made), then the count message.
  void tidyGoods();
  const import::GoodsDefinitions& goodsDefinitions() const { return goodsDefinitions_; }

  // ---- printing ----
  void printWaybills() override;
  void printLabels() override;
  void printInvoices(bool toFile) override;
  // "*保存面单文件(xls,pdf)": NUM.xls and NUM.pdf of every selected record in a folder.
  void saveWaybillFiles();
  // The postal labels of the selected rows on A4 (0) or 4x4 (1) paper.
  void printPostalLabels(int paper);
  // The form's "打印": the quick scan printing dialog (modeless over the page).
  void openQuickScan();
  print::ui::QuickScanDialog* quickScanDialog() const { return quickScan_; }
  PrintBatchRunner* printRunner() const { return printRunner_; }
  // The folder dialog of saveWaybillFiles (tests give their own): the folder, or "" when the
  // clerk cancelled.
  void setFolderChooser(std::function<QString(QWidget* parent, const QString& title)> chooser) {
    folderChooser_ = std::move(chooser);
  }

  // Completes the placeholders of the stored consignments (of `only` when given: the list's
  // rows) on a worker, with the progress dialog; the application is busy meanwhile.
  // False when a tidy runs already or no customer is logged in.
  bool startTidy(const std::vector<std::int32_t>* only = nullptr);
  bool tidyRunning() const { return tidyRun_ != nullptr; }
  class TidyDialog* tidyDialog() const { return tidyDialog_; }

  // ---- the scale ----
  // "称重..." (command 1101), shown while the scale is enabled: the weighing dialog (modeless).
  QPushButton* weighingButton() const { return weighingButton_; }
  void openWeighing();
  scale::ui::WeighingDialog* weighingDialog() const { return weighing_; }
  // A click on the form's title (command 1018): the scan station (modeless).
  void openScanStation();
  scale::ui::ScanStationDialog* scanStation() const { return scanStation_; }
  // The scale of the form's weight box.
  scale::ui::ScaleLink* formScale() const { return formScale_; }
  // A weighing station changed consignment `id`: its row is drawn again, found by the id.
  void onWeighed(std::int32_t id);
  // Shows "称重..." while the scale is enabled (the settings may have changed meanwhile).
  void updateScaleButton();

  void prepareScreenshot() override;
  void saveDialogPictures(const QString& dir) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 signals:
  // The tidy has ended (completed, stopped or refused by the tables); the rows show the new
  // numbers.
  void tidyFinished(int completed);
  // An import has ended and its end message has been shown.
  void importFinished(int stored);

 private:
  import::GoodsDefinitions goodsDefinitions_;
  struct TidyRun {
    std::atomic<bool> cancel{false};
  };
  void buildPopupMenu();
  void tidyProgress(const entry::TidyProgress& progress);
  void tidyEnded(const entry::TidyResult& result);
  void startImport(import::ui::ImportJob job);
  void importEnded(const import::ImportResult& result);
  // For the screenshots: the import of the file named by ORVANE_SCREENSHOT_IMPORT (the format
  // named by ORVANE_SCREENSHOT_IMPORT_FORMAT, else the first that takes the file), with
  // pictures of its end message and of the window after it.
  void saveImportPictures(const QString& dir);
  void setBusy(bool busy);
  bool appBusy() const;
  void updateTitle();
  // For the screenshots: a highlighted record, and real pricing and upload batches through
  // the frame's commands, so that the list shows each row colour.
  void showScreenshotBatches();
  void showOutcomeError(const BatchOutcome& outcome);
  // The selected rows for a print command: their ids in list order; nothing (after the
  // message) when a number is not assigned yet or no row is selected.
  std::optional<std::vector<std::int32_t>> printSelection(const char* noneSelectedText);
  // A current template of `kind`, after offering the choice when there is none.
  bool haveTemplate(print::TemplateKind kind);
  bool printBusy() const;
  // Starts the worker batch of a print command; the rows are redrawn after each record and
  // the failures shown at the end, `endText` (when not empty) after them.
  void startPrintBatch(const QString& title, int total, bool stoppable, PrintBatchRunner::Work work,
                       std::function<std::string(const print::BatchOutcome&)> endText = {});

  app::Application& app_;
  platform::Prompter& prompter_;
  std::unique_ptr<entry::ConsignmentForm> model_;
  entry::ui::ConsignmentFormView* view_;
  PreRecordModel* listModel_;
  PreRecordListView* list_;
  QLabel* titleLine_;
  QCheckBox* unmarked_;
  QCheckBox* marked_;
  QMenu* popup_ = nullptr;
  std::shared_ptr<TidyRun> tidyRun_;
  class TidyDialog* tidyDialog_ = nullptr;
  bool screenshotBatches_ = false;
  PrintBatchRunner* printRunner_ = nullptr;
  QPointer<print::ui::QuickScanDialog> quickScan_;
  QPushButton* weighingButton_ = nullptr;
  QPointer<scale::ui::WeighingDialog> weighing_;
  QPointer<scale::ui::ScanStationDialog> scanStation_;
  scale::ui::ScaleLink* formScale_ = nullptr;
  std::function<QString(QWidget*, const QString&)> folderChooser_;
  import::ui::ImportFileChooser importChooser_;
  import::ui::ImportRunner* importRunner_ = nullptr;
};

}  // namespace orvane::records::ui
