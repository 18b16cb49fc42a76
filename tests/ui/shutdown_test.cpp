// Closing the main window while a worker waits in a blocking call into the window thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMetaObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/application.h"
#include "app/ui/main_frame.h"
#include "test_support.h"

namespace orvane::app::ui {
namespace {

// Watches the window thread: when `finish` is not called within the bound it gives up, marks
// the run as hung and removes the calls still waiting for the window, which releases their
// callers, so a hanging shutdown fails the test instead of stopping it for good.
class Watchdog {
 public:
  Watchdog(std::chrono::seconds bound, QObject* window)
      : thread_([this, bound, window] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (cv_.wait_for(lock, bound, [this] { return finished_; })) return;
          expired_ = true;
          while (!finished_) {
            QCoreApplication::removePostedEvents(window, QEvent::MetaCall);
            cv_.wait_for(lock, std::chrono::milliseconds(50), [this] { return finished_; });
          }
        }) {}
  ~Watchdog() { finish(); }

  // True when the bound passed first.
  bool finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    return expired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool finished_ = false;
  bool expired_ = false;
  std::thread thread_;
};

TEST(ShutdownTest, AWorkerWaitingOnTheWindowDoesNotHoldUpClosing) {
  test::TempDir home;
  test::TempDir runtime;
  platform::ScriptedPrompter prompter;
  Application app(prompter);
  StartupOptions o;
  o.home = home.path();
  o.runtimeDir = runtime.path();
  ASSERT_EQ(app.initInstance(o), StartResult::Started);
  CMainFrame frame(app, prompter);
  frame.show();

  std::atomic<bool> calling{false};
  std::atomic<int> served{0};
  std::atomic<bool> stopSeen{false};
  app.workers().start([&](std::stop_token stop) {
    calling = true;
    // Like a worker that must wait for the window's table work: blocks until the window
    // thread has run the call.
    QMetaObject::invokeMethod(&frame, [&] { ++served; }, Qt::BlockingQueuedConnection);
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stopSeen = true;
  });
  // The call is on its way before the window closes; no event is served until then.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!calling && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(calling.load());

  Watchdog watchdog(std::chrono::seconds(10), &frame);
  EXPECT_TRUE(frame.close()) << "nothing waits for upload: no question";
  app.exitInstance();
  EXPECT_FALSE(watchdog.finish()) << "shutdown hung on the worker's call into the window";
  EXPECT_EQ(served.load(), 1) << "the worker's call was served before the window went";
  EXPECT_TRUE(stopSeen.load()) << "the worker was asked to stop and returned";
  EXPECT_EQ(app.workers().running(), 0);
}

}  // namespace
}  // namespace orvane::app::ui
