#pragma once
// The application's worker threads (upload, batch operations, batch printing, ...). Shutdown
// stops and joins every one of them before the tables close, so no worker ever touches a
// table that is gone.
//
// A worker may wait in a call into the window thread. Such a call completes only while the
// window thread still delivers events, so the window asks the workers to stop and lets them
// return (requestStop, waitIdle) while its event loop runs; joining comes after. Joining a
// worker that waits on a window thread which no longer delivers events never returns.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace orvane::app {

class Workers {
 public:
  Workers() = default;
  ~Workers() { stopAll(); }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Runs `work` on a new thread; it should return soon after its stop token is set.
  void start(std::function<void(std::stop_token)> work);
  // Workers that have not returned yet.
  int running() const;
  // Asks every worker to stop and waits until all have returned.
  void stopAll();
  // Asks every worker to stop without waiting.
  void requestStop();
  // Waits at most `timeout` until no worker runs; true when none does.
  bool waitIdle(std::chrono::milliseconds timeout);

 private:
  struct Entry {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::vector<Entry> entries_;
};

}  // namespace orvane::app
