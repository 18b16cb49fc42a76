#pragma once
// Work page 2, "检查-检查点运转信息扫描": the scan form at the left and the list of scans
// waiting to be sent ("●检查点扫描记录列表") at the right. The form tells the list of every save
// and deletion; a double click on a row loads that scan into the form. A refused upload leaves
// its row red on white with the reason in "下一站".
#include <cstdint>
#include <memory>
#include <vector>

#include "app/ui/report_list.h"
#include "app/ui/work_page.h"
#include "platform/prompter.h"
#include "records/checkpoint_form.h"
#include "records/ui/checkpoint_form_view.h"
#include "records/ui/upload_target.h"

namespace orvane::app {
class Application;
}

namespace orvane::records::ui {

class CheckpointPage : public app::ui::WorkPage, public UploadTarget {
  Q_OBJECT
 public:
  CheckpointPage(app::Application& app, platform::Prompter& prompter, QWidget* parent);
  ~CheckpointPage() override;

  // The frame commands this page carries out.
  static std::vector<int> commands();

  CheckpointFormView* form() const { return view_; }
  app::ui::ReportList* list() const override { return list_; }
  QLabel* heading() const { return heading_; }
  const CheckpointList& rows() const { return rows_; }

  void save() override;
  void deleteSelected() override;
  void newRecord() override;
  // Reloads the list from the table and clears the form.
  void refreshList() override;
  app::PageFlags flags() const override;

  // The scan ids of the selected rows, in list order (for the upload).
  std::vector<std::int32_t> selectedIds() const override;
  // One upload result: 1 or above, the row goes (the caller has removed the scan); otherwise the
  // row turns red with the reason. Nothing for an id without a row.
  void showUploadResult(std::int32_t id, int code);
  // The upload's report: a scan's reason comes from its own code ("已送达", "不存在", ...).
  void showUploadResult(std::int32_t id, int code, const QString&) override { showUploadResult(id, code); }
  UploadKind jobKind() const override { return UploadKind::Scans; }

  void prepareScreenshot() override;

 private:
  void showRows();
  void takeSortedOrder();
  void scanSaved(const store::CheckpointScan& scan);
  void scanRemoved(std::int32_t id);

  app::Application& app_;
  std::unique_ptr<CheckpointForm> model_;
  CheckpointFormView* view_;
  app::ui::ReportList* list_;
  QLabel* heading_;
  CheckpointList rows_;
};

}  // namespace orvane::records::ui
