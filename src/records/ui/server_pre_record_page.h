#pragma once
// Work page 5, "预查-查询已上传的预录单信息": the customer's uploaded pre-records that wait on
// the server. "信息查询" opens the condition dialog and lists the first page of 2000 rows with
// the summary line; the page box and its go button move between pages. A double click opens the
// pre-record in the entry form at the left (server mode), where Save changes it on the server
// (the row is rewritten and drawn in red) and Delete removes it there. Delete on the page
// removes the pre-record shown in the form, or else the selected rows after a question.
//
// Requests run on the window thread, as short blocking calls through the gateway.
#include <QLabel>
#include <QScrollArea>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/print_support.h"
#include "app/ui/report_list.h"
#include "app/ui/work_page.h"
#include "entry/consignment_form.h"
#include "platform/prompter.h"
#include "records/uploaded_query.h"
#include "records/uploaded_record.h"

namespace orvane::app {
class Application;
}
namespace orvane::entry::ui {
class ConsignmentFormView;
}

namespace orvane::records::ui {

class PageLine;

// Fetches uploaded pre-records to print, through `link` (copied from the login of the moment).
app::ServerRecordFetch preRecordFetch(const GatewayLink& link, std::shared_ptr<const server::BaseData> baseData);

class ServerPreRecordPage : public app::ui::WorkPage, private entry::ServerRecordBackend {
  Q_OBJECT
 public:
  ServerPreRecordPage(app::Application& app, platform::Prompter& prompter, QWidget* parent);
  ~ServerPreRecordPage() override;

  static std::vector<int> commands();

  app::ui::ReportList* list() const override { return list_; }
  void query() override;
  void deleteSelected() override;
  void save() override;
  void exportReport() override;
  void newRecord() override;
  void selectAll() override;
  void printWaybills() override;
  void printLabels() override;
  void printInvoices(bool toFile) override;
  app::PageFlags flags() const override;

  // Runs the query of `conditions` as the dialog's confirm does. True when rows are listed.
  bool runQuery(const UploadedConditions& conditions);
  // Page `page` of the current statement; the list keeps its rows when it fails.
  bool fetchPreRecordPage(int page);
  void goToPage();
  // The pre-record of list line `line` in the form (the page stops being list-only).
  bool openLine(int line);
  // The pre-record `id` in the form: 1 when shown, 0 otherwise.
  int openInForm(std::int32_t id);

  void setListOnly(bool on);
  bool listOnly() const { return listOnly_; }
  std::vector<std::int32_t> selectedIds() const;
  const UploadedPage& shownPage() const { return page_; }
  const UploadedConditions& conditions() const { return conditions_; }
  entry::ui::ConsignmentFormView* formView() const { return view_; }
  entry::ConsignmentForm& form() { return *form_; }
  PageLine* pageLine() const { return pageLine_; }
  QColor lineColour(int line) const;

  void prepareScreenshot() override;
  void saveDialogPictures(const QString& dir) override;

 private:
  // The form's Save and Delete in server mode.
  std::optional<entry::InputError> save(const store::ShipmentRecord& record, const std::vector<store::GoodsLine>& goods,
                                        const std::vector<store::PieceWeight>& pieces) override;
  std::optional<entry::InputError> remove(const store::ShipmentRecord& record) override;
  // After a change: the form's values into the row of `id`, drawn in red.
  void rewriteRow(std::int32_t id, const store::ShipmentRecord& record);
  void show(platform::Prompter& messages, const QueryOutcome& outcome);
  bool fetch(int page, int knownTotal, platform::Prompter& messages);
  int rowOfLine(int line) const;
  void showList();

  app::Application& app_;
  platform::Prompter& prompter_;
  std::unique_ptr<entry::ConsignmentForm> form_;
  entry::ui::ConsignmentFormView* view_ = nullptr;
  QScrollArea* formArea_ = nullptr;
  app::ui::ReportList* list_;
  PageLine* pageLine_;
  UploadedConditions conditions_;
  std::string statement_;
  UploadedPage page_;
  bool listOnly_ = false;
};

}  // namespace orvane::records::ui
