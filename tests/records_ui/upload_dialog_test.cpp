// The progress dialogs of upload and pricing, and the worker's waited-for call into the window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <thread>

#include "platform/prompter.h"
#include "qt_print.h"
#include "records/ui/pricing_dialog.h"
#include "records/ui/upload_dialog.h"
#include "records/ui/window_call.h"

namespace orvane::records::ui {
namespace {

TEST(UploadDialogTest, LineAndBarAfterEachReport) {
  struct Case {
    int a, b;
    const char* line;
    int bar;
    bool over;
  } cases[] = {
      {1, 0, "共 3 条，已处理 1 条(33%)。1 成功; 0 失败。", 1, false},
      {2, 1, "共 3 条，已处理 3 条(100%)。2 成功; 1 失败。", 3, true},
      {1, ~0, "共 3 条，已处理 1 条(33%)。1 成功; 0 失败。终止传送", 1, true},  // stopped after one
      {0, ~2, "共 3 条，已处理 2 条(66%)。0 成功; 2 失败。终止传送", 2, true},  // 66.7 truncated
      {-5, 0, "服务器连接失败。", 0, true},
      {-9, 0, "数据不正确或未知错误。", 0, true},  // no text of its own: the first one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    platform::ScriptedPrompter prompter;
    UploadDialog dialog(3, prompter, nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("数据上传"));
    dialog.showReport(c.a, c.b);
    EXPECT_EQ(dialog.progressText(), QString::fromUtf8(c.line));
    EXPECT_EQ(dialog.bar()->value(), c.bar);
    EXPECT_EQ(dialog.finished(), c.over);
  }
  // An empty answer has no number of its own: it is a failure, not a batch that sent nothing.
  platform::ScriptedPrompter prompter;
  UploadDialog dialog(3, prompter, nullptr);
  dialog.showTransportFailure(0);
  EXPECT_EQ(dialog.progressText(), QStringLiteral("数据不正确或未知错误。"));
  EXPECT_TRUE(dialog.finished());
}

TEST(UploadDialogTest, ElapsedTimeIsRedrawnEverySecondUntilTheBatchIsOver) {
  platform::ScriptedPrompter prompter;
  std::atomic<std::int64_t> now{5000};
  UploadDialog dialog(3, prompter, nullptr, [&] { return now.load(); });
  EXPECT_EQ(dialog.elapsedLabelText(), QStringLiteral("用时：0秒"));
  now = 5000 + 59999;
  dialog.tick();
  EXPECT_EQ(dialog.elapsedLabelText(), QStringLiteral("用时：59秒"));
  // The dialog's own timer redraws it, without a call from outside.
  now = 5000 + 65000;
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.elapsedLabelText() == QStringLiteral("用时：1分5秒"); }, 5000));
  dialog.markFinished();
  now = 5000 + 125000;
  dialog.tick();
  EXPECT_EQ(dialog.elapsedLabelText(), QStringLiteral("用时：1分5秒")) << "the time of the batch stays";
}

TEST(UploadDialogTest, TheButtonAsksWhileTheBatchRunsAndClosesOnceItIsOver) {
  struct Case {
    bool over;
    bool answer;
    int questions;
    int stops;
    bool stillShown;
  } cases[] = {
      {false, false, 1, 0, true},  // No: the batch goes on
      {false, true, 1, 1, true},   // Yes: it ends after the record in work; the line will say so
      {true, true, 0, 0, false},   // over: the button just closes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "over " << c.over << " answer " << c.answer);
    platform::ScriptedPrompter prompter;
    prompter.answers = {c.answer};
    UploadDialog dialog(3, prompter, nullptr);
    int stops = 0;
    QObject::connect(&dialog, &UploadDialog::stopRequested, [&] { ++stops; });
    dialog.show();
    if (c.over) dialog.showReport(3, 0);
    dialog.closeButton()->click();
    ASSERT_EQ(static_cast<int>(prompter.messages.size()), c.questions);
    if (c.questions > 0) {
      EXPECT_EQ(prompter.messages[0].kind, platform::ScriptedPrompter::Kind::Question);
      EXPECT_EQ(prompter.messages[0].text, "正在上传数据！\r\n━━━━━━━━━━━━\r\n现在终止上传吗？请确认！");
      EXPECT_EQ(prompter.messages[0].caption, "终止上传确认提示");
    }
    EXPECT_EQ(stops, c.stops);
    EXPECT_EQ(dialog.isVisible(), c.stillShown);
    if (c.stops > 0) {
      // Closing the window once more does not ask again nor close it while the record is in work.
      dialog.reject();
      EXPECT_EQ(static_cast<int>(prompter.messages.size()), 1);
      EXPECT_TRUE(dialog.isVisible());
      dialog.showReport(1, ~0);
      dialog.closeButton()->click();
      EXPECT_FALSE(dialog.isVisible()) << "the stopped batch is over: the button closes";
    }
  }
}

TEST(PricingDialogTest, CountsAndOneCancel) {
  PricingDialog dialog(12, nullptr);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("计价"));
  EXPECT_EQ(dialog.text(), QStringLiteral("共 12 条，已处理 0 条(0%)。"));
  dialog.showProgress(5);
  EXPECT_EQ(dialog.text(), QStringLiteral("共 12 条，已处理 5 条(41%)。"));
  int asked = 0;
  QObject::connect(&dialog, &PricingDialog::cancelRequested, [&] { ++asked; });
  dialog.show();
  dialog.cancelButton()->click();
  dialog.reject();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(dialog.isVisible()) << "the dialog goes when the pricing has ended";
}

// ---- The worker's waited-for call ---------------------------------------------------------

TEST(WindowCallTest, TheWorkerGoesOnOnlyOnceTheWindowHasRunTheCall) {
  std::atomic<bool> ran{false};
  std::promise<bool> answered;
  auto result = answered.get_future();
  std::jthread worker([&](std::stop_token stop) {
    const bool r = callInWindowThread([&] { ran = true; }, stop);
    // Seen by the worker when the call returns, not some time later.
    answered.set_value(r && ran.load());
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                              10000));
  EXPECT_TRUE(result.get());
}

TEST(WindowCallTest, AWaitingWorkerIsReleasedWithoutTheWindowAndTheCallNeverRunsLater) {
  // Both ways a window stops serving: the worker is asked to stop (shutdown), or the queue of
  // the window thread is discarded (the end of the event loop).
  for (const bool discard : {false, true}) {
    SCOPED_TRACE(discard ? "discarded" : "stopped");
    std::atomic<bool> ran{false};
    std::promise<bool> answered;
    auto result = answered.get_future();
    std::jthread worker(
        [&](std::stop_token stop) { answered.set_value(callInWindowThread([&] { ran = true; }, stop)); });
    // No event is served here until the worker has returned.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
      if (discard)
        QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
      else
        worker.request_stop();
    }
    const bool returned = result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the worker still waits for the window";
    if (!returned) {
      // Served at last, so the worker can be joined.
      EXPECT_TRUE(QTest::qWaitFor([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    }
    EXPECT_FALSE(result.get());
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran.load()) << "a call given up must not run once the worker has gone on";
  }
}

}  // namespace
}  // namespace orvane::records::ui
