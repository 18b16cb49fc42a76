// The upload and pricing commands of the main window against the real server double: a page
// that offers its selection, the worker, the progress dialogs, the busy flag and shutdown.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "app/commands.h"
#include "app/ui/main_frame.h"
#include "app/ui/work_page.h"
#include "platform/auto_reset_event.h"
#include "qt_print.h"
#include "records/ui/pricing_dialog.h"
#include "records/ui/upload_dialog.h"
#include "records/ui/upload_runner.h"
#include "records/ui/upload_target.h"
#include "server_double.h"
#include "test_support.h"
#include "util/encoding.h"

namespace orvane::records::ui {
namespace {

// Turns UTF-16 text into GBK bytes, the encoding the record fields and the base data kinds are
// filled with here.
std::string g(std::u16string_view text) { return util::utf16ToGbk(text); }

// Page 0 as the runners see it: a selection, and the rows' results as the page was told them.
class FakePage : public app::ui::WorkPage, public UploadTarget, public PricingTarget {
 public:
  // Built as work page 0, the only index the fixture's page factory answers.
  explicit FakePage(QWidget* parent) : WorkPage(0, parent) {}

  struct Result {
    std::int32_t id;
    int code;
    QString word;
  };
  std::vector<std::int32_t> selectedIds() const override { return selected; }
  // Results are kept in arrival order, then onResult runs; tests hook in there because it runs
  // while the worker waits for the window.
  void showUploadResult(std::int32_t id, int code, const QString& word) override {
    results.push_back({id, code, word});
    if (onResult) onResult();
  }
  UploadKind jobKind() const override { return UploadKind::Consignments; }
  // The price arrives in hundredths; the pricing test compares it with the stored AMOUNT times
  // 100.
  void showPriced(std::int32_t id, std::int32_t hundredths) override { priced.emplace_back(id, hundredths); }

  std::vector<std::int32_t> selected;
  std::vector<Result> results;
  std::vector<std::pair<std::int32_t, std::int32_t>> priced;
  std::function<void()> onResult;
};

// One server double process serves the whole suite; each test gets a fresh application logged in
// as demo, a main frame whose page 0 is a FakePage, and the upload and pricing commands.
class UploadRunnerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new test::ServerDouble;
    ASSERT_TRUE(server_->start({}, test::localZoneHours())) << "looked for " << test::serverExecutable();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // Faults left by an earlier test are cleared first, since the double outlives each test.
  void SetUp() override {
    ASSERT_NE(server_, nullptr);
    ASSERT_TRUE(server_->fault("clear=1"));
    app::StartupOptions o;
    o.home = home.path();
    o.runtimeDir = runtime.path();
    o.server = "127.0.0.1:" + std::to_string(server_->port());
    ASSERT_EQ(app.initInstance(o), app::StartResult::Started);
    // The login's own messages go to a separate prompter, so the fixture's prompter starts empty
    // and tests can expect it to stay so.
    platform::ScriptedPrompter loginMessages;
    ASSERT_TRUE(app.loginWith(u"demo", u"demo", loginMessages));
    // One express kind offered for entry, as the double knows it.
    auto data = std::make_shared<server::BaseData>();
    server::ExpressKind kind;
    kind.code = "EMS";
    kind.name = g(u"国际EMS");
    data->mutableKinds().push_back(kind);
    data->resetOfferedKinds();
    app.baseData().publish(data);

    frame = std::make_unique<app::ui::CMainFrame>(app, prompter);
    // Only index 0 yields a page, and the pointer is kept so tests can set the selection and read
    // results.
    frame->setPages([this](int index, QWidget* parent) -> app::ui::WorkPage* {
      return index == 0 ? (page = new FakePage(parent)) : nullptr;
    }, {});
    commands = installUploadCommands(app, prompter, *frame);
    frame->refreshSession();
    frame->show();
    // Opening this page makes the frame call the factory with index 0, which is why page must be
    // set afterwards.
    frame->runCommand(app::kCmdPagePreRecords);
    ASSERT_NE(page, nullptr);
    // The double's log covers the whole suite, so this baseline lets uploadsSent count only this
    // test's gateway requests.
    requestsBefore = gatewayRequests();
  }

  void TearDown() override {
    // Whatever a failed test left running ends the way a closing window ends it.
    app::ui::stopWorkersServingCalls(app.workers());
  }

  // A consignment the double takes (kind 国际EMS to the United States), with a number no other
  // test of this program uses.
  std::int32_t addConsignment(bool withDestination = true, double weight = 1.5) {
    // Static, so numbers run on across tests in the process: the first call gives RU900001, the
    // next RU900002.
    static int serial = 0;
    store::ShipmentRecord r{};
    r.DATE_YEAR = 2024;
    r.DATE_MONTH = 3;
    r.DATE_DAY = 5;
    r.ITEMTYPE = 1;
    r.LANGUAGE = 2;
    r.PAYWAY = 1;
    r.QUANTITY = 1;
    r.ITEM = 1;
    r.WEIGHT = weight;
    store::setText(r.EMSKIND, std::string_view(g(u"国际EMS")));
    // Without a destination the record is answered -1 "数据错误" and never reaches the gateway, as the
    // first result in the upload test shows.
    if (withDestination) store::setText(r.DES, std::string_view(g(u"美国")));
    store::setText(r.NUM, std::string_view("RU" + std::to_string(900000 + ++serial)));
    store::setText(r.SNAME, std::string_view("Li Lei"));
    store::setText(r.RNAME, std::string_view("John Smith"));
    store::setText(r.MONEY, std::string_view("USD"));
    // The tables are shared with the runners' worker, so every access here holds
    // app.tables().lock.
    platform::EventGuard guard(app.tables().lock);
    // Returns r.id when append reports a positive result, else 0.
    return app.tables().shipments.append(r) > 0 ? r.id : 0;
  }
  int storedConsignments() {
    platform::EventGuard guard(app.tables().lock);
    return app.tables().shipments.count();
  }
  // Gateway requests the double has received in this test (the log is the program's).
  static int gatewayRequests() {
    const std::string log = server_->log();
    int n = 0;
    // Each occurrence of "ECTrans" in the log counts as one request; searching from at + 1 keeps
    // overlapping finds from looping.
    for (std::size_t at = log.find("ECTrans"); at != std::string::npos; at = log.find("ECTrans", at + 1)) ++n;
    return n;
  }
  int uploadsSent() const { return gatewayRequests() - requestsBefore; }
  QAction* uploadAction() const { return frame->action(app::kCmdUpload); }
  std::vector<std::string> messageTexts() const {
    std::vector<std::string> out;
    for (const auto& m : prompter.messages) out.push_back(m.text);
    return out;
  }

  static test::ServerDouble* server_;
  test::TempDir home;
  test::TempDir runtime;
  platform::ScriptedPrompter prompter;
  // Declared after prompter because app is built with it, and members are constructed in
  // declaration order.
  app::Application app{prompter};
  // Declared after app, so the frame is destroyed before the application it refers to.
  std::unique_ptr<app::ui::CMainFrame> frame;
  FakePage* page = nullptr;
  UploadCommands commands;
  int requestsBefore = 0;
};

test::ServerDouble* UploadRunnerTest::server_ = nullptr;

TEST_F(UploadRunnerTest, UploadsTheSelectionRecordByRecordAndClearsBusyAtTheEnd) {
  const std::int32_t noDestination = addConsignment(false);
  const std::int32_t second = addConsignment();
  const std::int32_t third = addConsignment();
  page->selected = {noDestination, second, third};
  // Each result reaches the page while the worker waits: the next record is not sent yet.
  std::vector<int> sentAtResult;
  // Records how many requests had gone out when each result arrived.
  page->onResult = [&] { sentAtResult.push_back(uploadsSent()); };

  EXPECT_TRUE(uploadAction()->isEnabled());
  // The runner sets running, busy and the uploading icon text synchronously, so they can be
  // checked before any event is served.
  frame->runCommand(app::kCmdUpload);
  ASSERT_TRUE(commands.upload->running());
  EXPECT_TRUE(frame->appBusy());
  EXPECT_TRUE(frame->uploading());
  EXPECT_EQ(uploadAction()->iconText(), QStringLiteral("在传"));
  EXPECT_FALSE(uploadAction()->isEnabled()) << "no second upload while one runs";
  UploadDialog* dialog = commands.upload->dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("数据上传"));

  // qWaitFor processes events, which lets the worker's waited-for calls into the window run.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !commands.upload->running(); }, 30000));
  ASSERT_EQ(page->results.size(), 3u);
  EXPECT_EQ(page->results[0].id, noDestination);
  EXPECT_EQ(page->results[0].code, -1);
  EXPECT_EQ(page->results[0].word, QStringLiteral("数据错误"));
  for (int i : {1, 2}) {
    EXPECT_EQ(page->results[static_cast<std::size_t>(i)].id, page->selected[static_cast<std::size_t>(i)]);
    EXPECT_GE(page->results[static_cast<std::size_t>(i)].code, 1);
    EXPECT_TRUE(page->results[static_cast<std::size_t>(i)].word.isEmpty());
  }
  // Worked through: 0 when the record without a destination fails locally, 1 after the second is
  // sent, 2 after the third; each result is shown before the next request goes out.
  EXPECT_EQ(sentAtResult, (std::vector<int>{0, 1, 2}));
  ASSERT_EQ(commands.upload->dialog(), dialog) << "the dialog stays with the last line";
  EXPECT_EQ(dialog->progressText(), QStringLiteral("共 3 条，已处理 3 条(100%)。2 成功; 1 失败。"));
  EXPECT_EQ(dialog->bar()->value(), 3);
  EXPECT_FALSE(frame->appBusy());
  EXPECT_FALSE(frame->uploading());
  EXPECT_EQ(uploadAction()->iconText(), QStringLiteral("上传"));
  // Three records were added and the two accepted ones removed, leaving 1.
  EXPECT_EQ(storedConsignments(), 1) << "the accepted ones have left the tables";
  EXPECT_TRUE(prompter.messages.empty());

  // Once the batch is over the close button asks nothing; the runner drops its dialog later, hence
  // the wait.
  dialog->closeButton()->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return commands.upload->dialog() == nullptr; }, 5000));
  EXPECT_TRUE(uploadAction()->isEnabled());
}

TEST_F(UploadRunnerTest, EveryWayABatchEndsClearsBusyAndLeavesTheLineToRead) {
  struct Case {
    const char* name;
    const char* fault;  // for the double; "" none
    bool refused;       // the gateway port refuses connections
    std::vector<QString> words;
    const char* line;
  } cases[] = {
      // Login and server errors end the batch: the next records would fail the same way.
      {"server error", "code.0=-10", false, {QStringLiteral("数据错误"), QStringLiteral("通讯错-10")},
       "共 3 条，已处理 2 条(66%)。0 成功; 2 失败。"},
      {"transport", "", true, {QStringLiteral("数据错误")}, "服务器连接失败。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->fault("clear=1"));
    if (*c.fault) {
      ASSERT_TRUE(server_->fault(c.fault));
    }
    // The gateway port is saved before any redirect and restored after the batch, so the next case
    // talks to the double again.
    test::RefusingPort refusing;
    const std::uint16_t port = app.gateway().port();
    if (c.refused) app.gateway().setPort(refusing.port());
    page->results.clear();
    const std::int32_t noDestination = addConsignment(false);
    page->selected = {noDestination, addConsignment(), addConsignment()};
    const int before = storedConsignments();

    // Started on the runner directly, bypassing the menu command.
    ASSERT_TRUE(commands.upload->start(page));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !commands.upload->running(); }, 30000));
    app.gateway().setPort(port);
    std::vector<QString> words;
    for (const auto& r : page->results) words.push_back(r.word);
    EXPECT_EQ(words, c.words);
    UploadDialog* dialog = commands.upload->dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->progressText(), QString::fromUtf8(c.line));
    EXPECT_TRUE(dialog->finished());
    EXPECT_FALSE(frame->appBusy());
    EXPECT_FALSE(frame->uploading());
    EXPECT_EQ(storedConsignments(), before) << "nothing was accepted";
    // Closing takes no question once the batch is over, and a new batch may start.
    dialog->closeButton()->click();
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return commands.upload->dialog() == nullptr; }, 5000));
    EXPECT_TRUE(uploadAction()->isEnabled());
  }
}

TEST_F(UploadRunnerTest, YesToTheQuestionStopsAfterTheRecordInWork) {
  page->selected = {addConsignment(), addConsignment(), addConsignment()};
  // The stop question will be answered Yes.
  prompter.answers = {true};
  // The clerk presses "取消关闭" while the first record's result is being shown.
  page->onResult = [&] {
    // Clicking while the first result is shown means the question is answered before the second
    // record is sent, so exactly one request goes out and one of the three records leaves the
    // tables.
    if (page->results.size() == 1) commands.upload->dialog()->closeButton()->click();
  };
  ASSERT_TRUE(commands.upload->start(page));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !commands.upload->running(); }, 30000));

  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0].caption, "终止上传确认提示");
  EXPECT_EQ(page->results.size(), 1u);
  ASSERT_NE(commands.upload->dialog(), nullptr);
  EXPECT_EQ(commands.upload->dialog()->progressText(),
            QStringLiteral("共 3 条，已处理 1 条(33%)。1 成功; 0 失败。终止传送"));
  EXPECT_TRUE(commands.upload->lastSummary().stopped);
  EXPECT_FALSE(frame->appBusy());
  EXPECT_FALSE(frame->uploading());
  EXPECT_EQ(storedConsignments(), 2);
  EXPECT_EQ(uploadsSent(), 1);
}

TEST_F(UploadRunnerTest, CommandsNeedAPageWithASelectionAndALogin) {
  // The keys of the menu text start the upload; nothing selected is said, and busy is undone.
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
  // F3 and Ctrl+U both reach the upload command, giving the two identical messages before
  // pricing's own.
  QTest::keyClick(frame.get(), Qt::Key_F3);
  QTest::keyClick(frame.get(), Qt::Key_U, Qt::ControlModifier);
  frame->runCommand(app::kCmdPriceSelected);
  EXPECT_EQ(messageTexts(), (std::vector<std::string>{"没有选择需要上传的数据！", "没有选择需要上传的数据！",
                                                      "没有选择需要计价的记录！"}));
  EXPECT_FALSE(frame->appBusy());
  EXPECT_FALSE(commands.upload->running());

  // Offline: the login comes first; without one afterwards nothing happens at all.
  for (const bool logsIn : {false, true}) {
    SCOPED_TRACE(logsIn ? "logs in" : "cancelled");
    prompter.messages.clear();
    // An empty session stands for being logged out, so each start first runs the login step.
    app.session().replace(server::ServerSession{});
    frame->refreshSession();
    int asked = 0;
    // When the step does not log in, both starts ask once each (2); when it does, upload's login
    // also serves pricing (1) and both then report the empty selection.
    frame->setLoginStep([&] {
      ++asked;
      platform::ScriptedPrompter quiet;
      if (logsIn) {
        EXPECT_TRUE(app.loginWith(u"demo", u"demo", quiet));
      }
    });
    EXPECT_FALSE(commands.upload->start(page));
    EXPECT_FALSE(commands.pricing->start(page));
    EXPECT_EQ(asked, logsIn ? 1 : 2) << "once logged in, pricing asks no more";
    EXPECT_EQ(messageTexts(), logsIn ? (std::vector<std::string>{"没有选择需要上传的数据！", "没有选择需要计价的记录！"})
                                     : std::vector<std::string>{});
    EXPECT_FALSE(frame->appBusy());
  }

  // Pages that upload nothing, and a busy application, start nothing.
  prompter.messages.clear();
  page->selected = {addConsignment()};
  // A null page is refused without a message.
  EXPECT_FALSE(commands.upload->start(nullptr));
  frame->setAppBusy(true);
  EXPECT_FALSE(commands.upload->start(page));
  EXPECT_FALSE(commands.pricing->start(page));
  frame->setAppBusy(false);
  EXPECT_TRUE(prompter.messages.empty());
  EXPECT_EQ(uploadsSent(), 0);
}

TEST_F(UploadRunnerTest, ShutdownWhileAResultWaitsForTheWindowDoesNotHang) {
  page->selected = {addConsignment(), addConsignment(), addConsignment()};
  ASSERT_TRUE(commands.upload->start(page));
  // The first record is out; its result will wait for this thread, which serves nothing now.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Sleeping instead of processing events keeps this thread from serving the worker's call, so the
  // first result stays blocked.
  while (uploadsSent() < 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(uploadsSent(), 1);

  app.workers().requestStop();
  const bool returned = app.workers().waitIdle(std::chrono::seconds(10));
  EXPECT_TRUE(returned) << "the worker still waits for the window";
  // Falls back to the window's own shutdown path so the test can still finish.
  if (!returned) app::ui::stopWorkersServingCalls(app.workers());

  // The result given up is not shown late; the rest of the batch is not sent; what the server
  // took has left the tables all the same.
  QCoreApplication::processEvents();
  EXPECT_TRUE(page->results.empty());
  EXPECT_EQ(uploadsSent(), 1);
  // The first record was accepted before the stop, so two of three remain.
  EXPECT_EQ(storedConsignments(), 2);
  EXPECT_FALSE(commands.upload->running());
  EXPECT_FALSE(frame->appBusy());
}

TEST_F(UploadRunnerTest, PricingShowsEachPriceAndReportsALostConnection) {
  const std::int32_t priced = addConsignment();
  // Weight 0.0 is the record that must get no price and keep AMOUNT at 0.
  const std::int32_t noWeight = addConsignment(true, 0.0);
  page->selected = {priced, noWeight};
  frame->runCommand(app::kCmdPriceSelected);
  ASSERT_TRUE(commands.pricing->running());
  EXPECT_TRUE(frame->appBusy());
  ASSERT_NE(commands.pricing->dialog(), nullptr);
  EXPECT_EQ(commands.pricing->dialog()->windowTitle(), QStringLiteral("计价"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !commands.pricing->running(); }, 30000));

  ASSERT_EQ(page->priced.size(), 1u) << "a record without weight gets no price";
  EXPECT_EQ(page->priced[0].first, priced);
  EXPECT_GT(page->priced[0].second, 0);
  {
    platform::EventGuard guard(app.tables().lock);
    auto& t = app.tables().shipments;
    // For example, an AMOUNT of 123.45 rounds to 12345 hundredths, the value the page was shown.
    EXPECT_EQ(std::lround(t.at(t.indexOfId(priced))->AMOUNT * 100), page->priced[0].second);
    EXPECT_EQ(t.at(t.indexOfId(noWeight))->AMOUNT, 0.0);
  }
  EXPECT_FALSE(frame->appBusy());
  // Unlike the upload dialog, the pricing dialog goes by itself once pricing ends.
  EXPECT_TRUE(QTest::qWaitFor([&] { return commands.pricing->dialog() == nullptr; }, 5000));
  EXPECT_TRUE(prompter.messages.empty());

  // The connection fails: pricing stops, and the clerk is told why.
  test::RefusingPort refusing;
  // Not restored: each test builds a fresh application in SetUp.
  app.gateway().setPort(refusing.port());
  page->priced.clear();
  ASSERT_TRUE(commands.pricing->start(page));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !commands.pricing->running(); }, 30000));
  EXPECT_TRUE(page->priced.empty());
  // The refused connection stops pricing with one message and no price shown.
  EXPECT_EQ(messageTexts(), (std::vector<std::string>{"与服务器通讯失败。返回值：-5"}));
  EXPECT_FALSE(frame->appBusy());
}

}  // namespace
}  // namespace orvane::records::ui
