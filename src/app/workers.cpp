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
  entries_.push_back({std::jthread([work = std::move(work), done](std::stop_token stop) {
                        work(stop);
                        done->store(true);
                      }),
                      done});
}

int Workers::running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.done->load(); }));
}

void Workers::stopAll() {
  std::vector<Entry> all;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    all.swap(entries_);
  }
  for (auto& e : all) e.thread.request_stop();
  for (auto& e : all)
    if (e.thread.joinable()) e.thread.join();
}

}  // namespace orvane::app
