// Work page 1 against the server double: the query the clerk confirms in the dialog, the rows in
// their state colours with the summary, the detail panel, the go button, and requests that fail
// without touching what the page shows.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QHeaderView>
#include <QTest>
#include <QUrl>
#include <functional>
#include <sstream>
#include <vector>

#include "entry_ui/entry_ui_support.h"
#include "query_pages_fixture.h"
#include "records/ui/query_support.h"
#include "records/ui/record_query_dialog.h"
#include "util/encoding.h"
#include "util/utf.h"

namespace orvane::records::ui {
namespace {

using Text = RecordQueryDialog::Text;

// Tests work page 1 through the main window against the server double: F4 opens the record
// condition dialog, queryWith fills and confirms it, and the page lists what the double returns.
// Lists are compared with counts read straight from the double's SQLite file. The checks cover
// state colours, the summary line, select all, the detail panel, and failed list or detail
// requests that leave statement, rows, summary and panel untouched. One test seeds 5001 copies of
// a record to reach a second page, and another replaces the system's URL handlers to see which
// links the detail panel passes on.
QString q(const std::string& utf8) { return QString::fromStdString(utf8); }

class ServerRecordPageTest : public test_support::PagesAgainstServer {
 protected:
  // F4 on the shown page with the dialog filled by `fill` and confirmed.
  void queryWith(std::function<void(RecordQueryDialog*)> fill) {
    // opened tells a dialog that never appeared from one that did. A dialog still open after
    // confirm is rejected so the modal loop returns and the test goes on.
    bool opened = false;
    orvane::test::whenModal<RecordQueryDialog>([fill, &opened](RecordQueryDialog* d) {
      opened = true;
      fill(d);
      d->confirmButton()->click();
      if (d->isVisible()) {
        ADD_FAILURE() << "the dialog stayed open";
        d->reject();
      }
    });
    ASSERT_TRUE(pressF4());
    // The dialog runs modally inside the key press; without a binding the key just passes by.
    if (!opened) QTest::qWait(2500);
    ASSERT_TRUE(opened) << "F4 did not open the condition dialog";
  }
  // The date the lists of these tests start from: before every seeded record of the demo
  // customer, after the records the paging test adds.
  static util::CivilDate start() { return util::addDays(util::localNow().date, -150); }
  // The double stores dates with dashes, while formatDate uses dots: 2025.03.15 becomes 2025-03-15
  // for the SQL comparison.
  static std::string dashed(const util::CivilDate& d) {
    std::string s = util::formatDate(d);
    for (char& c : s)
      if (c == '.') c = '-';
    return s;
  }
  // Returns null when the command shows no ServerRecordPage. The state index goes straight to the
  // dialog's state list, and only the start date is changed.
  ServerRecordPage* listRecords(int state = kStateFilterAll) {
    auto* page = showPage<ServerRecordPage>(app::kCmdPageServerRecords);
    if (!page) return nullptr;
    queryWith([state](RecordQueryDialog* d) {
      d->text(Text::From)->setText(q(util::formatDate(start())));
      d->stateBox()->setCurrentIndex(state);
    });
    return page;
  }
  static std::u16string cell(ServerRecordPage* page, int line, ColumnKind kind) {
    // Reads the model's table, which follows the shown sort, by the column's position rather than
    // a fixed index.
    return page->list()->reportModel()->table().rows[static_cast<std::size_t>(line)]
        [static_cast<std::size_t>(recordPageColumns().position(kind))];
  }
  static void doubleClick(ServerRecordPage* page, int line) {
    auto* list = page->list();
    const QRect r = list->visualRect(list->reportModel()->index(line, 2));
    // What the window system sends: press, release, double click, release.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
  }
};

TEST_F(ServerRecordPageTest, F4ListsTheConfirmedQueryInStateColoursWithItsSummary) {
  // State index 3 is the 送达 filter, which matches nstate=3 in both the statement and the count
  // below.
  ServerRecordPage* page = listRecords(3);  // "送达"
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(prompter.messages.empty()) << prompter.messages.front().text;
  // Counted on the double's database with the same customer, state and start date, so the page
  // must list every such record.
  const int delivered = std::stoi(scalar("SELECT COUNT(*) FROM client_rec WHERE icid=1001 AND nstate=3 AND ddate>='" +
                                         dashed(start()) + "'"));
  ASSERT_GT(delivered, 0);
  EXPECT_NE(page->statement().find(" AND a.nstate=3"), std::string::npos);
  const auto& rows = page->list()->reportModel()->table().rows;
  ASSERT_EQ(static_cast<int>(rows.size()), delivered);
  for (int line = 0; line < delivered; ++line) {
    EXPECT_EQ(cell(page, line, ColumnKind::State), u"送达");
    EXPECT_EQ(page->lineColour(line), QColor(0, 128, 0));
  }
  // %1 stands for both the total and the rows on this page, which are equal when one page holds
  // them all.
  const QString head = QStringLiteral("●共 %1 票，1 页。◇当前为第1页：%1票").arg(delivered);
  EXPECT_TRUE(page->pageLine()->summary()->text().startsWith(head)) << page->pageLine()->summary()->text().toStdString();
  EXPECT_EQ(page->pageLine()->pageBox()->text(), QStringLiteral("1页"));
  EXPECT_TRUE(frame->action(app::kCmdExportReport)->isEnabled());

  // Select all selects every row; a second time none.
  frame->runCommand(app::kCmdSelectAll);
  EXPECT_EQ(static_cast<int>(page->list()->selectionModel()->selectedRows().size()), delivered);
  frame->runCommand(app::kCmdSelectAll);
  EXPECT_TRUE(page->list()->selectionModel()->selectedRows().empty());

  // The dialog opens again with what was confirmed.
  orvane::test::whenModal<RecordQueryDialog>([](RecordQueryDialog* d) {
    // The dialog reopens with the confirmed state, and rejecting it must leave the listed rows in
    // place.
    EXPECT_EQ(d->stateBox()->currentIndex(), 3);
    d->reject();
  });
  frame->runCommand(app::kCmdQuery);
  EXPECT_EQ(static_cast<int>(page->list()->reportModel()->rowCount()), delivered);
}

TEST_F(ServerRecordPageTest, DoubleClickShowsTheRecordOfThatLineInThePanel) {
  ServerRecordPage* page = listRecords();
  ASSERT_NE(page, nullptr);
  ASSERT_GT(page->list()->reportModel()->rowCount(), 2);
  EXPECT_TRUE(page->listOnly());
  EXPECT_FALSE(page->detailPanel()->isVisible());

  // Sorted by waybill number, descending: the top line is no longer the first record read.
  const int waybill = recordPageColumns().position(ColumnKind::Waybill);
  // The model's rows follow the sort while shownPage keeps the order the server returned, so the
  // record is found again by its number.
  emit page->list()->horizontalHeader()->sectionClicked(waybill);
  emit page->list()->horizontalHeader()->sectionClicked(waybill);
  const std::u16string number = cell(page, 0, ColumnKind::Waybill);
  const RecordRow* record = nullptr;
  for (const RecordRow& r : page->shownPage().rows)
    if (r.cells[static_cast<std::size_t>(waybill)] == number) record = &r;
  ASSERT_NE(record, nullptr);
  // If the record were still first, a page that ignored the sort would open the right record by
  // chance.
  ASSERT_NE(record, &page->shownPage().rows.front()) << "the sort should have moved the rows";

  doubleClick(page, 0);
  ASSERT_TRUE(prompter.messages.empty()) << prompter.messages.front().text;
  EXPECT_FALSE(page->listOnly());
  EXPECT_TRUE(page->detailPanel()->isVisible());
  // The title joins number, the id from the page's own row and the state, for example "№ EA1
  // [ID:12] - 状态:送达".
  const std::u16string title = u"№ " + number + u" [ID:" + util::utf8ToUtf16(std::to_string(record->id)) +
                               u"] - 状态:" + cell(page, 0, ColumnKind::State);
  EXPECT_EQ(page->detailTitle()->text().toStdU16String(), title);
  const QString body = page->detailBrowser()->toPlainText();
  EXPECT_TRUE(body.contains(QStringLiteral("运单号:"))) << body.toStdString();
  EXPECT_TRUE(body.contains(QString::fromStdU16String(number)));
  EXPECT_TRUE(body.contains(QStringLiteral("收件人相关信息")));
}

TEST_F(ServerRecordPageTest, PanelTitleShowsAWaybillNumberLikeMarkupAsItIs) {
  // A number that looks like markup, inserted straight into the double's table and dated today so
  // the default range lists it.
  const std::string number = "<b>EW&lt;7</b>";
  ASSERT_TRUE(execute("INSERT INTO client_rec(icid, cnum, ddate, nstate) VALUES(1001, '" + number + "', '" +
                      dashed(util::localNow().date) + " 10:00:00.000', 1)"));
  ServerRecordPage* page = listRecords();
  ASSERT_NE(page, nullptr);
  int line = -1;
  for (int i = 0; i < page->list()->reportModel()->rowCount(); ++i)
    if (cell(page, i, ColumnKind::Waybill) == util::utf8ToUtf16(number)) line = i;
  ASSERT_GE(line, 0);
  ASSERT_TRUE(page->showDetailOfLine(line));
  EXPECT_TRUE(page->detailTitle()->text().startsWith(QStringLiteral("№ <b>EW&lt;7</b> [ID:")));
  // Shown as rich text the number would read "EW<7" in bold.
  EXPECT_EQ(page->detailTitle()->textFormat(), Qt::PlainText);
  // The row is deleted again because the double and its database are shared by every test of the
  // program.
  EXPECT_TRUE(execute("DELETE FROM client_rec WHERE cnum='" + number + "'"));
}

TEST_F(ServerRecordPageTest, FailedRequestsLeaveTheListAndThePanelAsTheyWere) {
  ServerRecordPage* page = listRecords();
  ASSERT_NE(page, nullptr);
  ASSERT_GT(page->list()->reportModel()->rowCount(), 2);
  ASSERT_TRUE(page->showDetailOfLine(0));
  // A copy, not a reference, so any change made by a failed request shows in the comparison.
  const auto rows = page->list()->reportModel()->table().rows;
  const QString summary = page->pageLine()->summary()->text();
  const QString title = page->detailTitle()->text();
  const QString body = page->detailBrowser()->toHtml();
  const std::string statement = page->statement();

  enum class Request { List, Detail };
  struct Case {
    const char* fault;
    Request request;
    std::string message;  // the start of the message shown
    platform::ScriptedPrompter::Kind kind;
  };
  using K = platform::ScriptedPrompter::Kind;
  // Each case sets a fault for the next requests and then makes one list or detail request. The
  // message only has to start with the listed text.
  const Case cases[] = {
      {"wire=drop", Request::List, "与服务器通讯失败。返回值：", K::Warning},
      {"code.1=-5", Request::List, "查询失败。返回值：-5", K::Warning},
      {"answer.1=0%0A", Request::List, "没有符合条件的记录。", K::Info},
      {"wire=drop", Request::Detail, "与服务器通讯失败。返回值：", K::Warning},
      {"code.2=-5", Request::Detail, "查询失败。返回值：-5", K::Warning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    prompter.messages.clear();
    ASSERT_TRUE(fault(c.fault));
    // A list request for another statement: the go button must keep paging the listed query.
    const bool done = c.request == Request::List ? page->fetchPage(statement + " AND a.iitem>0", 1, 0)
                                                 : page->showDetailOfLine(1);
    // Faults are cleared straight after the request, before an assertion can stop the loop.
    ASSERT_TRUE(fault("clear=1"));
    EXPECT_FALSE(done);
    ASSERT_EQ(prompter.messages.size(), 1u);
    // rfind with position 0 equals 0 only when the text starts with the expected message.
    EXPECT_EQ(prompter.messages[0].text.rfind(c.message, 0), 0u) << prompter.messages[0].text;
    EXPECT_EQ(prompter.messages[0].kind, c.kind);
    // The page must keep the statement it listed, so that the go button still pages that query and
    // not the one that failed.
    EXPECT_EQ(page->statement(), statement);
    EXPECT_EQ(page->list()->reportModel()->table().rows, rows);
    EXPECT_EQ(page->pageLine()->summary()->text(), summary);
    EXPECT_EQ(page->detailTitle()->text(), title);
    EXPECT_EQ(page->detailBrowser()->toHtml(), body);
  }
}

TEST_F(ServerRecordPageTest, GoButtonShowsTheSecondPageOfMoreThan5000Records) {
  // 5001 copies of one of the customer's records, all on a day of their own long ago.
  if (scalar("SELECT COUNT(*) FROM client_rec WHERE ddate LIKE '2001-06-15%'") == "0") {
    // The rows are only seeded when that day is empty, because the double outlives each test.
    // Every column of client_rec except irid is copied so the database gives the copies new ids,
    // and ddate is set to one day in 2001.
    std::istringstream names(scalar("SELECT group_concat(name, ' ') FROM pragma_table_info('client_rec') WHERE name<>'irid'"));
    std::string columns, values, name;
    while (names >> name) {
      columns += (columns.empty() ? "" : ",") + name;
      values += (values.empty() ? "" : ",") + (name == "ddate" ? std::string("'2001-06-15 10:00:00.000'") : name);
    }
    // The recursive CTE yields 5001 numbers, and crossing them with the customer's first record
    // inserts 5001 copies.
    ASSERT_TRUE(execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<5001) INSERT INTO client_rec(" +
                        columns + ") SELECT " + values +
                        " FROM n, (SELECT * FROM client_rec WHERE icid=1001 ORDER BY irid LIMIT 1)"));
  }
  auto* page = showPage<ServerRecordPage>(app::kCmdPageServerRecords);
  ASSERT_NE(page, nullptr);
  // The query is built directly for June 2001 with the session and base data the page itself uses.
  RecordConditions c = defaultRecordConditions(util::localNow().date);
  c.from = u"2001.06.01";
  c.to = u"2001.06.30";
  const RecordQueryBuild build =
      buildRecordQuery(c, *app.session().currentLogin(), *app.baseData().current(), util::localNow().date);
  ASSERT_TRUE(build.ok());
  ASSERT_TRUE(page->fetchPage(build.statement, 1, 0)) << prompter.messages.back().text;
  // 5001 records give two pages: 5000 rows on the first page and 1 on the second.
  EXPECT_EQ(page->list()->reportModel()->rowCount(), 5000);
  EXPECT_TRUE(page->pageLine()->summary()->text().startsWith(QStringLiteral("●共 5001 票，2 页。◇当前为第1页：5000票")));
  EXPECT_EQ(page->pageLine()->pageBox()->text(), QStringLiteral("2页"));

  // The go button fetches the next page of the listed statement. The single row's first column
  // reads 5001, so the numbering carries on from the first page.
  page->pageLine()->goButton()->click();
  ASSERT_EQ(page->list()->reportModel()->rowCount(), 1);
  EXPECT_EQ(page->list()->reportModel()->table().rows[0][0], u"5001");
  EXPECT_TRUE(page->pageLine()->summary()->text().contains(QStringLiteral("◇当前为第2页：1票")));
  EXPECT_EQ(page->pageLine()->pageBox()->text(), QStringLiteral("1页"));
  // The line of the second page opens its own record.
  ASSERT_TRUE(page->showDetailOfLine(0));
  // The id must come from the second page's own row, which shows the line maps to that page and
  // not the first.
  EXPECT_TRUE(page->detailTitle()->text().contains(
      QStringLiteral("[ID:%1]").arg(page->shownPage().rows[0].id)));
}

// Stands in for the system's handler of the schemes a link may have.
class OpenedLinks : public QObject {
  Q_OBJECT
 public:
  std::vector<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened.push_back(url); }
};

// Every listed scheme is routed to the handler, so any link passed to the system is recorded. Only
// http and https links with a host, in any letter case, may return true and reach it.
TEST(DetailLinks, OnlyWebAddressesAreHandedToTheSystem) {
  OpenedLinks handler;
  const char* schemes[] = {"http", "https", "file", "javascript", "ftp", "mailto"};
  for (const char* s : schemes) QDesktopServices::setUrlHandler(QString::fromLatin1(s), &handler, "open");
  const struct {
    const char* url;
    bool opened;
  } cases[] = {
      {"http://127.0.0.1:8080/cgi-bin/VOroz.dll?TarvoTrack&cno=EA1", true},
      {"https://track.example/cno=EA1", true},
      {"HTTP://HOST/x", true},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"ftp://host/file", false},
      {"mailto:a@b.c", false},
      {"relative/page.html", false},
      {"http:///no-host", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    handler.opened.clear();
    const QUrl url(QString::fromLatin1(c.url));
    EXPECT_EQ(ServerRecordPage::openDetailLink(url), c.opened);
    // A link that is refused must not reach the handler at all; one that is accepted must reach it
    // exactly once.
    EXPECT_EQ(handler.opened.size(), c.opened ? 1u : 0u);
  }
  // The handlers are removed so later tests get the system's again.
  for (const char* s : schemes) QDesktopServices::unsetUrlHandler(QString::fromLatin1(s));
}

}  // namespace
}  // namespace orvane::records::ui

#include "server_record_page_test.moc"
