#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orvane::platform {

// An event that lets exactly one waiter through per set() and then falls back to not set.
// Used as the table lock: created not set, set once start-up has opened every table.
class AutoResetEvent {
 public:
  explicit AutoResetEvent(bool initiallySet = false) : set_(initiallySet) {}
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  void set();
  void wait();
  // False when the time ran out before the event was set.
  bool waitFor(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_;
};

// Waits on the event for its lifetime and sets it again when it ends.
class EventGuard {
 public:
  explicit EventGuard(AutoResetEvent& event) : event_(event) { event_.wait(); }
  ~EventGuard() { event_.set(); }
  EventGuard(const EventGuard&) = delete;
  EventGuard& operator=(const EventGuard&) = delete;

 private:
  AutoResetEvent& event_;
};

}  // namespace orvane::platform
