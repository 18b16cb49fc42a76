/*
 * Checks the client's main window and its report list from the outside. The window checks cover
 * menu and toolbar texts, a title that follows the session, pages that a factory builds on first
 * use and commands switch between, and commands enabled by the shown page's flags. They also cover
 * status pane texts, the upload caption and clock, and the question asked on close. Each
 * MainFrameTest starts an Application in two temporary directories and builds a CMainFrame on it,
 * with a ScriptedPrompter answering every question and recording every message. The ReportList
 * tests build a list alone, fill its model from a ReportTable, and check removal, totals, copying,
 * export, double clicks and sorting.
 */
#include "app/ui/main_frame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTest>
#include <QToolBar>
#include <chrono>

#include "app/application.h"
#include "app/ui/report_list.h"
#include "test_support.h"

namespace orvane::app::ui {
namespace {

class MainFrameTest : public ::testing::Test {
 protected:
  // initInstance must report Started before the frame is built on the same Application.
  void SetUp() override {
    StartupOptions o;
    o.home = home.path();
    o.runtimeDir = runtime.path();
    ASSERT_EQ(app.initInstance(o), StartResult::Started);
    frame = std::make_unique<CMainFrame>(app, prompter);
  }

  test::TempDir home;
  test::TempDir runtime;
  platform::ScriptedPrompter prompter;
  // Built from prompter, so it is declared after it; members are destroyed in reverse order, so
  // frame goes before app.
  Application app{prompter};
  std::unique_ptr<CMainFrame> frame;
};

TEST_F(MainFrameTest, MenusToolbarAndStatusBarAsTheClerkSeesThem) {
  QStringList menus;
  for (QAction* a : frame->menuBar()->actions()) menus << a->text();
  // Menu texts keep their & accelerator markers.
  EXPECT_EQ(menus, (QStringList{"系统(&S)", "管理(&M)", "操作(&O)", "打印(&P)", "信息(&Z)", "查看(&V)", "帮助(&H)"}));

  QStringList buttons;
  // Separators are written as |, so the expected string shows how the toolbar buttons are grouped.
  for (QAction* a : frame->toolBar()->actions()) buttons << (a->isSeparator() ? QStringLiteral("|") : a->iconText());
  EXPECT_EQ(buttons.join(' '), QStringLiteral("主页 | 新建 查询 刷新 | 保存 删除 | 拷贝 粘贴 | 预录 预查 核单 结算 检查 | "
                                              "名录 报价 | 导入 导出 标签 面单 发票 | 全选 上传"));
  EXPECT_EQ(frame->operationPaneText(), "当前操作：-----系统用户验证登入 (28)................................");
  EXPECT_EQ(frame->windowTitle(), "Orvane-客户端 - 离线状态");
  // The title is rebuilt from the session, showing the account and the number after the logged-in
  // text.
  frame->setSession({true, QStringLiteral("demo"), 1001});
  EXPECT_EQ(frame->windowTitle(), "Orvane-客户端 - 已登入[demo :: 1001]");

  frame->setCompanyAddress(QString());
  EXPECT_FALSE(frame->action(kCmdCompanySite)->isVisible()) << "no company address, no menu item";
}

TEST_F(MainFrameTest, PagesAreMadeOnceAndCommandsFollowThePageShown) {
  CTarvoClientView* view = frame->view();
  std::vector<int> made;
  // The factory records every index it is asked for, so made shows how often each page was built.
  view->setPageFactory([&made](int index, QWidget* owner) -> WorkPage* {
    made.push_back(index);
    return new ShellPage(index, owner);
  });
  // No page exists until a page command runs.
  EXPECT_EQ(view->shownIndex(), -1);
  frame->runCommand(kCmdPagePreRecords);
  ASSERT_EQ(view->shownIndex(), 0);
  WorkPage* first = view->shownPage();
  EXPECT_FALSE(first->isHidden());
  EXPECT_TRUE(frame->action(kCmdPagePreRecords)->isChecked());
  EXPECT_FALSE(frame->action(kCmdPageServerRecords)->isChecked());
  frame->runCommand(kCmdPagePreRecords);
  EXPECT_EQ(view->shownPage(), first) << "choosing the shown page again does nothing";
  EXPECT_EQ(made, std::vector<int>{0});

  frame->runCommand(kCmdPageServerRecords);
  EXPECT_EQ(view->shownIndex(), 1);
  EXPECT_TRUE(first->isHidden());
  EXPECT_FALSE(view->shownPage()->isHidden());
  EXPECT_TRUE(frame->action(kCmdPageServerRecords)->isChecked());
  EXPECT_FALSE(frame->action(kCmdPagePreRecords)->isChecked());
  frame->runCommand(kCmdPagePreRecords);
  EXPECT_EQ(view->shownPage(), first) << "pages live on and keep their state";
  EXPECT_FALSE(first->isHidden());
  EXPECT_TRUE(frame->action(kCmdPagePreRecords)->isChecked());
  EXPECT_EQ(made, (std::vector<int>{0, 1})) << "each page is made on first use only";
  EXPECT_EQ(first->title(), "预录-本地业务预录管理");
  // Commands of parts this build lacks stay visible but disabled.
  EXPECT_FALSE(frame->action(kCmdUpload)->isEnabled());
}

TEST_F(MainFrameTest, MessagePaneReturnsToReadyAfterStatusTipsAndMessages) {
  QStatusBar* bar = frame->statusBar();
  EXPECT_EQ(bar->currentMessage(), "就绪");

  // Hovering a menu item shows its prompt; leaving it sends an empty tip, which clears the pane.
  ASSERT_TRUE(frame->action(kCmdSave)->showStatusText(frame->menuBar()));
  EXPECT_EQ(bar->currentMessage(), "保存信息记录");
  QStatusTipEvent leave{QString()};
  QApplication::sendEvent(frame->menuBar(), &leave);
  EXPECT_EQ(bar->currentMessage(), "就绪");

  // The same after the second hover, and after a message that times out.
  ASSERT_TRUE(frame->action(kCmdDelete)->showStatusText(frame->menuBar()));
  QApplication::sendEvent(frame->menuBar(), &leave);
  EXPECT_EQ(bar->currentMessage(), "就绪");
  // The message times out after 20 ms; qWaitFor then polls for up to five seconds until the pane
  // returns to its ready text.
  bar->showMessage(QStringLiteral("正在上传"), 20);
  EXPECT_EQ(bar->currentMessage(), "正在上传");
  EXPECT_TRUE(QTest::qWaitFor([&] { return bar->currentMessage() == "就绪"; }, 5000));
}

// A page that saves: what a subsystem's page library gives the frame.
class SavingPage : public WorkPage {
 public:
  SavingPage(int index, QWidget* parent) : WorkPage(index, parent) {}
  void save() override { ++saves; }
  // saveAllowed is the flag that keeps kCmdSave enabled while this page is shown.
  PageFlags flags() const override {
    PageFlags f;
    f.saveAllowed = true;
    return f;
  }
  int saves = 0;
};

TEST_F(MainFrameTest, PagesComeFromTheFactoryAndUnbuiltOnesStayShells) {
  EXPECT_FALSE(frame->action(kCmdSave)->isEnabled());
  // Index 0 gets a SavingPage; returning nullptr for any other index leaves a ShellPage in its
  // place, as the server-records page below shows.
  frame->setPages([](int index, QWidget* parent) -> WorkPage* {
    return index == 0 ? new SavingPage(index, parent) : nullptr;
  }, {kCmdSave});
  frame->runCommand(kCmdPagePreRecords);
  // dynamic_cast gives nullptr unless the factory's SavingPage is the page shown.
  auto* saving = dynamic_cast<SavingPage*>(frame->view()->shownPage());
  ASSERT_NE(saving, nullptr);
  EXPECT_TRUE(frame->action(kCmdSave)->isEnabled());
  frame->runCommand(kCmdSave);
  EXPECT_EQ(saving->saves, 1) << "the frame's save goes to the page";

  frame->runCommand(kCmdPageServerRecords);
  EXPECT_NE(dynamic_cast<ShellPage*>(frame->view()->shownPage()), nullptr);
  EXPECT_FALSE(frame->action(kCmdSave)->isEnabled()) << "a shell page saves nothing";
}

TEST_F(MainFrameTest, UploadAnimationSwapsCaption) {
  frame->setUploading(true);
  EXPECT_EQ(frame->action(kCmdUpload)->iconText(), "在传");
  frame->setUploading(false);
  EXPECT_EQ(frame->action(kCmdUpload)->iconText(), "上传");
  // The first tick comes a second after start; a busy machine may deliver it later.
  const QString unset = QStringLiteral("0000.00.00 00:00:00-00000");
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (frame->clockPaneText() == unset && std::chrono::steady_clock::now() < bound) QTest::qWait(20);
  EXPECT_NE(frame->clockPaneText(), unset) << "the clock ticks every second";
}

TEST_F(MainFrameTest, ClosingAsksWhileConsignmentsWait) {
  store::ShipmentRecord r{};
  // One waiting shipment is enough to make closing ask; append gives a positive result on success.
  ASSERT_GT(app.tables().shipments.append(r), 0);
  // The only scripted answer is No, so close returns false and the window stays open.
  prompter.answers = {false};
  frame->show();
  EXPECT_FALSE(frame->close());
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0].caption, "退出确认提示");
}

TEST(ReportListTest, RemovalCopyAndExportThroughTheView) {
  platform::ScriptedPrompter prompter;
  ReportList list;
  list.setPrompter(&prompter);
  ReportTable t;
  t.columns = {{u"序号"}, {u"重量", true}, {u"运费", true}};
  t.numbered = true;
  // The last row holds totals; the columns flagged true are summed and rewritten when a row is
  // removed.
  t.rows = {{u"1", u"5.0", u"12.00"}, {u"2", u"2.5", u"10.00"}, {u"3", u"3", u"5.50"}, {u"4", u"2.0", u"2.50"},
            {u"合计", u"12.5", u"30.00"}};
  list.reportModel()->setTable(t);

  // The answers are used in order: No for the first removal, Yes for the second.
  prompter.answers = {false, true};
  list.askRemoveRow(1);
  EXPECT_EQ(list.reportModel()->rowCount(), 5) << "No keeps the row";
  list.askRemoveRow(1);
  ASSERT_EQ(list.reportModel()->rowCount(), 4);
  EXPECT_EQ(prompter.messages[1].text, "移去所选列表项(2)，请确认！");
  auto cell = [&](int r, int c) { return list.reportModel()->index(r, c).data().toString(); };
  // Removing row 1 leaves 5.0 + 3 + 2.0 = 10.0 and 12.00 + 5.50 + 2.50 = 20.00 in the total row,
  // now at index 3, and renumbers the former third row to 2.
  EXPECT_EQ(cell(3, 1), "10.0");
  EXPECT_EQ(cell(3, 2), "20.00");
  EXPECT_EQ(cell(1, 0), "2");

  list.copyAt(0, 1, Qt::ControlModifier | Qt::ShiftModifier);
  // With Ctrl and Shift held, the whole row is copied, with each cell followed by a tab.
  EXPECT_EQ(QApplication::clipboard()->text(), "1\t5.0\t12.00\t");

  test::TempDir dir;
  EXPECT_EQ(list.exportTo(QString::fromStdString(dir / "list.txt"), "标题", "副标题"), "文件已经保存。");
  // The file begins with FF FE, the byte order mark of little-endian UTF-16.
  EXPECT_EQ(test::readFile(dir / "list.txt").substr(0, 2), std::string("\xFF\xFE", 2));
}

}  // namespace
}  // namespace orvane::app::ui

namespace orvane::app::ui {
namespace {

TEST(ReportListTest, DoubleClickRemovesOnlyWhileTheSwitchIsOn) {
  platform::ScriptedPrompter prompter;
  ReportList list;
  list.setPrompter(&prompter);
  EXPECT_TRUE(list.removeOnDoubleClick()) << "on unless a page turns it off";
  ReportTable t;
  t.columns = {{u"单号"}, {u"目的地"}};
  t.rows = {{u"A1", u"日本"}, {u"A2", u"美国"}, {u"A3", u"德国"}};
  list.reportModel()->setTable(t);
  list.resize(400, 300);
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  QSignalSpy doubleClicks(&list, &QTableView::doubleClicked);
  auto doubleClick = [&](int row) {
    const QRect cell = list.visualRect(list.reportModel()->index(row, 0));
    // What the window system sends for a double click: press, release, double click, release.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, cell.center());
  };

  // A page whose double click opens the record: the list asks nothing and keeps every row.
  list.setRemoveOnDoubleClick(false);
  // Any question would be answered Yes, so a row that stays proves no question was asked.
  prompter.defaultAnswer = true;
  doubleClick(0);
  EXPECT_EQ(doubleClicks.count(), 1) << "the page still hears the double click";
  EXPECT_TRUE(prompter.messages.empty());
  EXPECT_EQ(list.reportModel()->rowCount(), 3);

  // Switched on (the default), the same gesture offers the removal.
  list.setRemoveOnDoubleClick(true);
  doubleClick(1);
  ASSERT_EQ(prompter.messages.size(), 1u);
  // The question names the row by its first cell, and the Yes answer then removes it.
  EXPECT_EQ(prompter.messages[0].text, "移去所选列表项(A2)，请确认！");
  EXPECT_EQ(list.reportModel()->rowCount(), 2);
}

TEST(ReportListTest, SortingDropsASelectionThatWouldPointElsewhere) {
  ReportList list;
  ReportTable t;
  t.columns = {{u"单号"}};
  t.rows = {{u"c"}, {u"a"}, {u"b"}};
  list.reportModel()->setTable(t);
  list.selectRow(0);
  ASSERT_EQ(list.selectionModel()->selectedRows().size(), 1);
  // Sorting moves c from row 0 to the end, so keeping row 0 selected would mark a different
  // record.
  list.reportModel()->sortBy(0, true);
  EXPECT_TRUE(list.selectionModel()->selectedRows().isEmpty()) << "no selection on a record the clerk did not pick";
}

}  // namespace
}  // namespace orvane::app::ui
