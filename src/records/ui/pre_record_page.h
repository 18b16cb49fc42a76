#pragma once
// Work page 0, "预录-本地业务预录管理": the consignment entry form beside the list of local
// pre-records. The page forwards the frame's save, delete, new, copy and paste commands to
// the form, and runs the tidy of waybill numbers ("整理预录记录的运单号") on a worker with its
// progress dialog. The list itself is still the empty report list.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/ui/report_list.h"
#include "app/ui/work_page.h"
#include "entry/consignment_form.h"
#include "entry/numbers.h"
#include "entry/ui/consignment_form_view.h"
#include "platform/prompter.h"

namespace orvane::app {
class Application;
}

namespace orvane::records::ui {

class PreRecordPage : public app::ui::WorkPage {
  Q_OBJECT
 public:
  PreRecordPage(app::Application& app, platform::Prompter& prompter, QWidget* parent);
  ~PreRecordPage() override;

  // The frame commands this page carries out.
  static std::vector<int> commands();

  entry::ui::ConsignmentFormView* form() const { return view_; }
  app::ui::ReportList* list() const override { return list_; }

  void save() override;
  void deleteSelected() override;
  void newRecord() override;
  void copyAll() override;
  void pasteAll() override;
  void renumberWaybills() override;
  app::PageFlags flags() const override;

  // Completes the placeholders of the stored consignments (of `only` when given: the list's
  // selection) on a worker, with the progress dialog; the application is busy meanwhile.
  // False when a tidy runs already or no customer is logged in.
  bool startTidy(const std::vector<std::int32_t>* only = nullptr);
  bool tidyRunning() const { return tidyRun_ != nullptr; }
  class TidyDialog* tidyDialog() const { return tidyDialog_; }

  void prepareScreenshot() override;
  void saveDialogPictures(const QString& dir) override;

 signals:
  // The tidy has ended (completed, stopped or refused by the tables); the rows may show new
  // numbers.
  void tidyFinished(int completed);

 private:
  struct TidyRun {
    std::atomic<bool> cancel{false};
  };
  void tidyProgress(const entry::TidyProgress& progress);
  void tidyEnded(const entry::TidyResult& result);
  void setBusy(bool busy);

  app::Application& app_;
  std::unique_ptr<entry::ConsignmentForm> model_;
  entry::ui::ConsignmentFormView* view_;
  app::ui::ReportList* list_;
  std::shared_ptr<TidyRun> tidyRun_;
  class TidyDialog* tidyDialog_ = nullptr;
};

}  // namespace orvane::records::ui
