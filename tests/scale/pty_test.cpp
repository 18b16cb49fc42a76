// The reader on real pseudo-terminals, played by the simulator's writer: every frame family
// whole, split, after garbage and after a flood; polled types answered and asked again; mode
// 1; closing with silent and flooding peers; a lost line; the simulator program itself.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "scale/scale_reader.h"
#include "scale_sim.h"
#include "test_support.h"

namespace orvane::scale {
namespace {

using Clock = std::chrono::steady_clock;
using Notice = platform::SerialPort::Notice;
using namespace std::chrono_literals;

// The owner's side of the notices: the sink pushes them (on the watcher thread), the test
// takes them (on its own), as the window's queued calls would. The sink shares the queue, so
// a watcher still running while a test's objects are destroyed never writes into freed memory.
class Notices {
 public:
  // The lambda holds its own shared_ptr to the state, so it stays valid after the Notices object
  // is gone.
  ScaleReader::NoticeSink sink() {
    return [state = state_](Notice n) {
      std::lock_guard lock(state->mutex);
      state->queue.push_back(n);
      ++state->pushed;
      state->changed.notify_all();
    };
  }
  // Returns false if nothing arrives by the deadline; otherwise it removes the oldest notice, in
  // the order pushed.
  bool take(Notice& n, Clock::time_point deadline) {
    std::unique_lock lock(state_->mutex);
    if (!state_->changed.wait_until(lock, deadline, [this] { return !state_->queue.empty(); })) return false;
    n = state_->queue.front();
    state_->queue.pop_front();
    return true;
  }
  // Counts every notice ever pushed, taken or not, so a test can compare it with the number of
  // polls.
  int pushed() {
    std::lock_guard lock(state_->mutex);
    return state_->pushed;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Notice> queue;
    int pushed = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A pseudo-terminal with the simulator's player on its master side.
class Pty {
 public:
  // ok_ records whether the pair opened; tests assert it before using the path or the descriptors.
  Pty() { ok_ = scalesim::openPseudoTerminal(master_, slave_, path_); }
  // The player is stopped and joined before the descriptors close, so it never writes to a closed
  // or reused descriptor.
  ~Pty() {
    stopPlaying();
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }
  int master() const { return master_; }
  // Must not be called while a player runs: assigning to a joinable std::thread terminates the
  // program.
  void play(const scalesim::PlayOptions& options) {
    stop_ = false;
    player_ = std::thread([this, options] { scalesim::play(master_, options, stop_); });
  }
  // Joins only a running thread, so repeated calls, as from unplug and then the destructor, are
  // harmless.
  void stopPlaying() {
    stop_ = true;
    if (player_.joinable()) player_.join();
  }
  // The adapter is pulled: the line hangs up for the reader.
  void unplug() {
    // The player goes first; both ends are closed and set to -1, so the destructor does not close
    // them a second time.
    stopPlaying();
    ::close(master_);
    master_ = -1;
    ::close(slave_);
    slave_ = -1;
  }

 private:
  bool ok_ = false;
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::atomic<bool> stop_{false};
  std::thread player_;
};

// What one watch() run saw. closedItself means the reader closed its own port, as mode 1 does
// after a reading; lost means a Lost notice arrived.
struct Watched {
  std::vector<int> readings;
  int polls = 0;
  bool lost = false;
  bool closedItself = false;
};

// The owner's loop: poll on every data or tick notice until `want` readings, a lost line, the
// reader closing its port (mode 1), `until` saying so, or the deadline.
Watched watch(ScaleReader& reader, Notices& notices, std::size_t want, std::chrono::milliseconds limit,
              const std::function<bool()>& until = {}) {
  Watched w;
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline && w.readings.size() < want && !(until && until())) {
    if (!reader.isOpen()) {
      w.closedItself = true;
      break;
    }
    Notice n;
    // Waits at most 50 ms per notice, so the deadline, until() and the reader's state are checked
    // again often.
    if (!notices.take(n, std::min(deadline, Clock::now() + 50ms))) continue;
    // On a lost line the owner closes the reader itself and stops watching.
    if (n == Notice::Lost) {
      w.lost = true;
      reader.close();
      break;
    }
    ++w.polls;
    const int result = reader.poll();
    // Negative results are decoder codes such as kNoFrame, not weights.
    if (result >= 0) w.readings.push_back(result);
  }
  // Also catches a reader that closed during the last poll, when the loop ended on the count of
  // readings.
  if (!reader.isOpen() && !w.lost) w.closedItself = true;
  return w;
}

// transferMode is set again after chooseScaleType, so the requested mode holds whatever the preset
// writes.
ScaleSettings settingsFor(int type, const std::string& device, int mode) {
  ScaleSettings s;
  s.enabled = 1;
  s.device = device;
  s.transferMode = static_cast<std::uint8_t>(mode);
  chooseScaleType(s, type);  // the presets of 9, 15 and 16
  s.transferMode = static_cast<std::uint8_t>(mode);
  // Type 6 frames are 8 bytes without a start character; other stream types get '='. Polled types
  // and the STX type keep their presets.
  if (type == 6) {
    s.dataLength = 8;
    s.startChar = 0;
  } else if (!isPolledType(type) && type != kStxFrameType) {
    s.startChar = '=';
  }
  return s;
}

constexpr int kGrams = 12340;  // a weight every type carries exactly (type 14 counts tens)

struct Delivery {
  const char* name;
  bool split;
  bool garbage;
  std::size_t flood;
};

// Runs every scale type in mode 1. It asks for two readings but expects one, because the reader
// must close its port after the first.
void everyFamilyGivesExactlyOneReading(const Delivery& delivery) {
  for (int type = 0; type < kScaleTypeCount; ++type) {
    SCOPED_TRACE(std::string(delivery.name) + ", type " + std::to_string(type));
    Pty pty;
    ASSERT_TRUE(pty.ok());
    ScaleReader reader;
    reader.applySettings(settingsFor(type, pty.path(), 1));
    Notices notices;
    std::string error;
    ASSERT_EQ(reader.open(notices.sink(), &error), 1) << error;
    scalesim::PlayOptions play;
    play.type = type;
    play.grams = kGrams;
    play.split = delivery.split;
    play.garbageFirst = delivery.garbage;
    play.floodBytes = delivery.flood;
    play.intervalMs = 5;
    pty.play(play);
    // Wanting two keeps the loop going if the reader stayed open, so a second reading or a port
    // that did not close shows up as a failure.
    const Watched w = watch(reader, notices, 2, 10s);
    ASSERT_EQ(w.readings.size(), 1u) << "polls " << w.polls;
    EXPECT_EQ(w.readings[0], kGrams);
    EXPECT_TRUE(w.closedItself) << "mode 1 takes one reading per open";
    EXPECT_FALSE(reader.isOpen());
  }
}

TEST(ScalePty, EveryFamilySentWhole) { everyFamilyGivesExactlyOneReading({"whole", false, false, 0}); }
TEST(ScalePty, EveryFamilySplitByteByByte) { everyFamilyGivesExactlyOneReading({"split", true, false, 0}); }
TEST(ScalePty, EveryFamilyAfterGarbage) { everyFamilyGivesExactlyOneReading({"garbage", false, true, 0}); }
TEST(ScalePty, EveryFamilyAfterAnOverlongFlood) { everyFamilyGivesExactlyOneReading({"flood", false, false, 1000}); }

// Mode 0 stays open and keeps reporting the same weight across five readings, for a stream, a BCD,
// a polled and the STX family.
TEST(ScalePty, ContinuousModeKeepsReadingTheSameWeight) {
  for (int type : {0, 2, 6, 16}) {
    SCOPED_TRACE(type);
    Pty pty;
    ASSERT_TRUE(pty.ok());
    ScaleReader reader;
    reader.applySettings(settingsFor(type, pty.path(), 0));
    Notices notices;
    ASSERT_EQ(reader.open(notices.sink()), 1);
    scalesim::PlayOptions play;
    play.type = type;
    play.grams = 2500;
    play.intervalMs = 2;
    pty.play(play);
    const Watched w = watch(reader, notices, 5, 10s);
    ASSERT_EQ(w.readings.size(), 5u);
    for (int grams : w.readings) EXPECT_EQ(grams, 2500);
    EXPECT_TRUE(reader.isOpen());
  }
}

TEST(ScalePty, SilentPolledScaleIsAskedAgainEveryHalfSecond) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  ScaleReader reader;
  reader.applySettings(settingsFor(9, pty.path(), 0));
  Notices notices;
  ASSERT_EQ(reader.open(notices.sink()), 1);
  // Listen on the master for the commands; answer none.
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::vector<Clock::time_point> heard;
  // Reads the master side and records the time of each ESC 'p' command the reader sends; the scale
  // never answers.
  std::thread listener([&] {
    std::string got;
    while (!stop) {
      pollfd p{pty.master(), POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char in[16];
      const ssize_t n = ::read(pty.master(), in, sizeof in);
      if (n <= 0) continue;
      got.append(in, static_cast<std::size_t>(n));
      // Erases through each command found, keeping a part received at the end for the next read.
      for (std::size_t at = got.find("\x1Bp"); at != std::string::npos; at = got.find("\x1Bp")) {
        got.erase(0, at + 2);
        std::lock_guard lock(mutex);
        heard.push_back(Clock::now());
      }
    }
  });
  const Watched w = watch(reader, notices, 1, 10s, [&] {
    std::lock_guard lock(mutex);
    return heard.size() >= 3;
  });
  stop = true;
  listener.join();
  EXPECT_TRUE(w.readings.empty());
  ASSERT_GE(heard.size(), 3u) << "asked again although nothing arrived";
  for (std::size_t i = 1; i < heard.size(); ++i) {
    // 400 ms leaves scheduling margin under the half-second pacing.
    EXPECT_GE(heard[i] - heard[i - 1], 400ms) << "not before the half second is out";
  }
}

// Close must come back within a second, with no peer talking and with a peer flooding without end.
TEST(ScalePty, CloseReturnsPromptlyWithASilentOrAFloodingPeer) {
  for (bool flooding : {false, true}) {
    SCOPED_TRACE(flooding ? "flooding" : "silent");
    Pty pty;
    ASSERT_TRUE(pty.ok());
    ScaleReader reader;
    reader.applySettings(settingsFor(0, pty.path(), 0));
    Notices notices;
    ASSERT_EQ(reader.open(notices.sink()), 1);
    if (flooding) {
      scalesim::PlayOptions play;
      play.floodForever = true;
      pty.play(play);
    }
    const Watched w = watch(reader, notices, 1, 400ms);
    EXPECT_TRUE(w.readings.empty());
    // A flood costs one notice per poll, not a queue full of them.
    EXPECT_LE(notices.pushed(), w.polls + 1);
    if (flooding) {
      EXPECT_GT(w.polls, 3);
    }
    const auto before = Clock::now();
    reader.close();
    EXPECT_LT(Clock::now() - before, 1s);
    EXPECT_FALSE(reader.isOpen());
  }
}

// A frame length of 255 with a 3000-byte flood first. Only type 0 must reach three readings; for
// the others, any reading must be the right weight.
TEST(ScalePty, DataLengthOf255StaysInsideTheBuffer) {
  for (int type : {0, 6, 15}) {
    SCOPED_TRACE(type);
    Pty pty;
    ASSERT_TRUE(pty.ok());
    ScaleSettings s = settingsFor(type, pty.path(), 0);
    s.dataLength = 255;
    ScaleReader reader;
    reader.applySettings(s);
    Notices notices;
    ASSERT_EQ(reader.open(notices.sink()), 1);
    scalesim::PlayOptions play;
    play.type = type;
    play.grams = kGrams;
    play.floodBytes = 3000;
    play.intervalMs = 1;
    pty.play(play);
    const Watched w = watch(reader, notices, 3, type == 0 ? 10s : 1500ms);
    for (int grams : w.readings) EXPECT_EQ(grams, kGrams);
    if (type == 0) {
      EXPECT_EQ(w.readings.size(), 3u);
    }
  }
}

TEST(ScalePty, AnUnpluggedDeviceEndsTheReadings) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  ScaleReader reader;
  reader.applySettings(settingsFor(0, pty.path(), 0));
  Notices notices;
  ASSERT_EQ(reader.open(notices.sink()), 1);
  scalesim::PlayOptions play;
  play.intervalMs = 2;
  play.grams = 700;
  pty.play(play);
  // A first reading proves the line worked before it is pulled.
  ASSERT_EQ(watch(reader, notices, 1, 10s).readings, std::vector<int>{700});
  pty.unplug();
  const Watched w = watch(reader, notices, 1000, 10s);
  EXPECT_TRUE(w.lost) << "the owner hears of it";
  EXPECT_FALSE(reader.isOpen());
  // Only bytes already in the driver may still give a reading after the unplug.
  EXPECT_LE(w.readings.size(), 1u) << "what was already in the driver at most";
}

TEST(ScalePty, ASecondOpenerIsRefusedUntilTheFirstCloses) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  ScaleReader first, second;
  first.applySettings(settingsFor(0, pty.path(), 0));
  second.applySettings(settingsFor(0, pty.path(), 0));
  Notices notices;
  ASSERT_EQ(first.open(notices.sink()), 1);
  std::string error;
  // The second open fails while the first holds the terminal, and its error names the path.
  EXPECT_EQ(second.open(notices.sink(), &error), 0);
  EXPECT_NE(error.find(pty.path()), std::string::npos) << error;
  first.close();
  EXPECT_EQ(second.open(notices.sink(), &error), 1) << error;
}

TEST(ScalePty, TheSimulatorProgramAnswersPolls) {
  int out[2];
  // With O_CLOEXEC the read end is not inherited across execl; the child duplicates the write end
  // onto stdout first.
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const std::string program = test::buildDir() + "/tools/orvane-scale-sim";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child runs the simulator as type 15 at 2500 g; _exit(127) runs only if execl fails.
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::execl(program.c_str(), program.c_str(), "--type", "15", "--grams", "2500", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  // Its first line is the terminal to open.
  std::string path;
  // Collects output until the first line is complete, for at most 10 s; a read of 0 or an error
  // ends it early.
  const auto deadline = Clock::now() + 10s;
  while (path.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char in[128];
    const ssize_t n = ::read(out[0], in, sizeof in);
    if (n <= 0) break;
    path.append(in, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  std::vector<int> readings;
  if (path.find('\n') != std::string::npos) {
    path.erase(path.find('\n'));
    ScaleReader reader;
    reader.applySettings(settingsFor(15, path, 0));
    Notices notices;
    if (reader.open(notices.sink()) == 1) readings = watch(reader, notices, 2, 10s).readings;
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  pid_t done = 0;
  // Waits for the exit without blocking, up to 500 tries of 10 ms, about 5 s.
  for (int i = 0; i < 500 && done == 0; ++i) {
    done = ::waitpid(pid, &status, WNOHANG);
    if (done == 0) std::this_thread::sleep_for(10ms);
  }
  // Still running after SIGTERM: killed, so the test never leaves a process behind, and then
  // counted as not ending cleanly.
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  EXPECT_EQ(readings, (std::vector<int>{2500, 2500})) << path;
  // Only a normal exit with status 0 after SIGTERM passes; a child killed by SIGKILL fails here.
  EXPECT_TRUE(done == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ends cleanly on SIGTERM";
}

}  // namespace
}  // namespace orvane::scale
