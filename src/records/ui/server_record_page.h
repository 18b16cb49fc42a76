#pragma once
// Work page 1, "核单-已入系统快件记录核查": the customer's records on the server. "信息查询"
// opens the condition dialog and lists the first page of 5000 rows in their state colours with
// the summary line; the page box and its go button move between pages; a double click shows
// the record in the detail panel at the left (hidden while the page is list-only). The list and
// the panel keep what they show when a request fails.
//
// Requests run on the window thread, as short blocking calls through the application's shared
// HTTP request and the gateway. "打印面单" prints the selected records from the server's data:
// one at once, several on a worker with the progress dialog (the page is busy meanwhile).
#include <QLabel>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <string>
#include <vector>

#include "app/ui/report_list.h"
#include "app/ui/work_page.h"
#include "platform/prompter.h"
#include "records/record_query.h"

namespace orvane::app {
class Application;
}

namespace orvane::records::ui {

class PageLine;

class ServerRecordPage : public app::ui::WorkPage {
  Q_OBJECT
 public:
  ServerRecordPage(app::Application& app, platform::Prompter& prompter, QWidget* parent);
  ~ServerRecordPage() override;

  // The frame commands this page carries out.
  static std::vector<int> commands();

  app::ui::ReportList* list() const override { return list_; }
  // The condition dialog, then the first page of the confirmed statement.
  void query() override;
  // The list as a file titled "快件记录清单" with the time as subtitle.
  void save() override;
  void exportReport() override;
  void selectAll() override;
  void printWaybills() override;
  // The server identifiers of the selected lines, in list order.
  std::vector<std::int32_t> selectedIds() const;
  class PrintBatchRunner* printRunner() const { return printRunner_; }
  app::PageFlags flags() const override;

  // Page `page` of `statement` (total known so far: `knownTotal`). On success the list, the
  // summary and the page box show it and the statement becomes the page's; otherwise the
  // failure's message is shown and everything stays. True on success.
  bool fetchPage(const std::string& statement, int page, int knownTotal);
  // The go button beside the page box.
  void goToPage();
  // The detail of list line `line` (as the list is sorted now) in the panel; the page stops
  // being list-only. False (panel contents unchanged) when the request fails.
  bool showDetailOfLine(int line);
  // Opens a link of the detail panel with the system's handler: web addresses only. True when
  // handed on.
  static bool openDetailLink(const QUrl& url);

  void setListOnly(bool on);
  bool listOnly() const { return listOnly_; }

  const RecordPage& shownPage() const { return page_; }
  const std::string& statement() const { return statement_; }
  const RecordConditions& conditions() const { return conditions_; }
  // The text colour of list line `line`.
  QColor lineColour(int line) const;
  QWidget* detailPanel() const { return panel_; }
  QLabel* detailTitle() const { return detailTitle_; }
  QTextBrowser* detailBrowser() const { return browser_; }
  PageLine* pageLine() const { return pageLine_; }

  void prepareScreenshot() override;
  void saveDialogPictures(const QString& dir) override;

 private:
  bool fetch(const std::string& statement, int page, int knownTotal, platform::Prompter& messages);
  bool showDetail(int row, platform::Prompter& messages);
  int rowOfLine(int line) const;

  app::Application& app_;
  platform::Prompter& prompter_;
  app::ui::ReportList* list_;
  PageLine* pageLine_;
  QWidget* panel_;
  QLabel* detailTitle_;
  QTextBrowser* browser_;
  RecordConditions conditions_;
  std::string statement_;
  RecordPage page_;
  bool listOnly_ = true;
  class PrintBatchRunner* printRunner_ = nullptr;
};

}  // namespace orvane::records::ui
