#include "records/ui/window_call.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace orvane::records::ui {
namespace {

struct Handshake {
  std::mutex mutex;
  std::condition_variable_any done;
  bool released = false;   // the posted call has run or has been discarded
  bool ran = false;
  bool abandoned = false;  // the caller stopped waiting: the call must not run any more
};

// Lives inside the posted call: whether the event is delivered or discarded (its receiver
// gone, the queue cleared at the end), destroying the call wakes the waiting worker.
struct Release {
  explicit Release(std::shared_ptr<Handshake> h) : handshake(std::move(h)) {}
  Release(const Release&) = delete;
  Release& operator=(const Release&) = delete;
  ~Release() {
    {
      std::lock_guard<std::mutex> lock(handshake->mutex);
      handshake->released = true;
    }
    handshake->done.notify_all();
  }
  std::shared_ptr<Handshake> handshake;
};

}  // namespace

bool callInWindowThread(std::function<void()> call, std::stop_token stop) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  if (QThread::currentThread() == app->thread()) {
    call();
    return true;
  }
  auto handshake = std::make_shared<Handshake>();
  {
    auto release = std::make_shared<Release>(handshake);
    QMetaObject::invokeMethod(
        app,
        [release, call = std::move(call)] {
          Handshake& h = *release->handshake;
          {
            std::lock_guard<std::mutex> lock(h.mutex);
            if (h.abandoned) return;
            h.ran = true;
          }
          call();
        },
        Qt::QueuedConnection);
    // From here on only the posted call holds the release.
  }
  std::unique_lock<std::mutex> lock(handshake->mutex);
  handshake->done.wait(lock, stop, [&] { return handshake->released; });
  if (!handshake->released && !handshake->ran) handshake->abandoned = true;
  // A call that has started runs to its end on the window thread; the worker need not wait for it.
  return handshake->ran;
}

bool postToWindowThread(std::function<void()> call) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  return QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

}  // namespace orvane::records::ui
