#pragma once
// Work page 0, "预录-本地业务预录管理": the consignment entry form beside the list of local
// pre-records. The page forwards the frame's save, delete, new, copy and paste commands to
// the form. The list itself is still the empty report list.
#include <memory>
#include <vector>

#include "app/ui/report_list.h"
#include "app/ui/work_page.h"
#include "entry/consignment_form.h"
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
  app::PageFlags flags() const override;

  void prepareScreenshot() override;
  void saveDialogPictures(const QString& dir) override;

 private:
  app::Application& app_;
  std::unique_ptr<entry::ConsignmentForm> model_;
  entry::ui::ConsignmentFormView* view_;
  app::ui::ReportList* list_;
};

}  // namespace orvane::records::ui
