/*
 * Each started thread has an entry holding a shared done flag, which the thread sets under the
 * mutex before notifying idle_; running and waitIdle read these flags, requestStop only signals
 * stop tokens, and stopAll takes the whole list before joining.
 */
#include "app/workers.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace orvane::app {

void Workers::start(std::function<void(std::stop_token)> work) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard<std::mutex> lock(mutex_);
  // Finished threads are joined here, so the list does not grow over a long day.
  std::erase_if(entries_, [](Entry& e) { return e.done->load(); });
  entries_.push_back({std::jthread([this, work = std::move(work), done](std::stop_token stop) {
                        work(stop);
                        {
                          // Setting done under the mutex keeps waitIdle from missing the
                          // notification between testing its predicate and going to sleep.
                          std::lock_guard<std::mutex> finished(mutex_);
                          done->store(true);
                        }
                        // The Workers object outlives its threads: it joins them before it goes.
                        idle_.notify_all();
                      }),
                      done});
}

int Workers::running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.done->load(); }));
}

void Workers::requestStop() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& e : entries_) e.thread.request_stop();
}

bool Workers::waitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return idle_.wait_for(lock, timeout, [this] {
    return std::all_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.done->load(); });
  });
}

void Workers::stopAll() {
  std::vector<Entry> all;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Joining happens outside the lock because a finishing thread must take the mutex to set its
    // flag; joining while holding it could wait forever.
    all.swap(entries_);
  }
  for (auto& e : all) e.thread.request_stop();
  for (auto& e : all)
    if (e.thread.joinable()) e.thread.join();
}

}  // namespace orvane::app
