// A writer process is killed with SIGKILL at random moments; every time, the reopened file
// must hold exactly the records of the operations that had returned, give or take the one
// operation that was running.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "store/table_file.h"
#include "test_support.h"

namespace orvane::store {
namespace {

constexpr std::int32_t kLen = 200;

// A record's bytes after its identifier, for one content version of record `id`.
std::string body(std::int32_t id, unsigned version) {
  std::string b(kLen - 4, '\0');
  const std::int32_t parent = id * 7;
  std::memcpy(b.data(), &parent, 4);
  for (std::size_t i = 4; i < b.size(); ++i)
    b[i] = static_cast<char>('a' + (static_cast<unsigned>(id) + version * 3 + static_cast<unsigned>(i)) % 26);
  return b;
}

// The whole record as a caller hands it over: `carried` in the identifier field.
std::vector<char> record(std::int32_t carried, const std::string& b) {
  std::vector<char> r(kLen);
  std::memcpy(r.data(), &carried, 4);
  std::memcpy(r.data() + 4, b.data(), b.size());
  return r;
}

struct Entry {
  std::int32_t id;
  std::string body;
  bool operator==(const Entry&) const = default;
};
using Model = std::vector<Entry>;

struct Op {
  enum Kind { Append, Remove, RemoveFirst, Update, RemoveIds } kind;
  int index;         // Remove, Update; RemoveIds: the first record of the set
  int k;             // RemoveFirst: how many; RemoveIds: every k-th record from index on
  unsigned version;  // Append, Update: the content version written
};

// The identifiers a RemoveIds operation takes out of `ids` (file order).
std::vector<std::int32_t> idsToRemove(const std::vector<std::int32_t>& ids, const Op& op) {
  std::vector<std::int32_t> out;
  for (std::size_t i = static_cast<std::size_t>(op.index); i < ids.size(); i += static_cast<std::size_t>(op.k))
    out.push_back(ids[i]);
  return out;
}

// The operations a seed stands for; they depend only on the number of records.
struct Script {
  explicit Script(unsigned seed) : rng(seed) {}
  Op next(std::size_t size) {
    const unsigned version = static_cast<unsigned>(rng() % 1000);
    const unsigned pick = static_cast<unsigned>(rng() % 9);
    if (size == 0 || pick < 4) return {Op::Append, 0, 0, version};
    if (pick < 6) return {Op::Update, static_cast<int>(rng() % size), 0, version};
    if (pick == 8) return {Op::RemoveIds, static_cast<int>(rng() % size), static_cast<int>(rng() % 3) + 1, 0};
    if (size > 4 && pick == 7) return {Op::RemoveFirst, 0, static_cast<int>(rng() % (size / 2)) + 1, 0};
    return {Op::Remove, static_cast<int>(rng() % size), 0, 0};
  }
  std::mt19937 rng;
};

void apply(Model& model, std::int32_t& last, const Op& op) {
  switch (op.kind) {
    case Op::Append:
      ++last;
      model.push_back({last, body(last, op.version)});
      break;
    case Op::Update:
      model[static_cast<std::size_t>(op.index)].body = body(model[static_cast<std::size_t>(op.index)].id, op.version);
      break;
    case Op::RemoveFirst:
      model.erase(model.begin(), model.begin() + op.k);
      break;
    case Op::Remove:
      model.erase(model.begin() + op.index);
      break;
    case Op::RemoveIds: {
      std::vector<std::int32_t> ids;
      for (const Entry& e : model) ids.push_back(e.id);
      const std::vector<std::int32_t> gone = idsToRemove(ids, op);
      std::erase_if(model, [&](const Entry& e) { return std::find(gone.begin(), gone.end(), e.id) != gone.end(); });
      break;
    }
  }
}

[[noreturn]] void writer(const std::string& path, unsigned seed, int out) {
  TableFile t;
  if (t.openTable(path, kLen) != 1) _exit(2);
  Script script(seed);
  for (;;) {
    const Op op = script.next(static_cast<std::size_t>(t.count()));
    switch (op.kind) {
      case Op::Append: {
        std::vector<char> r = record(0, body(t.lastId() + 1, op.version));
        if (t.append(r.data()) <= 0) _exit(3);
        break;
      }
      case Op::Update: {
        std::int32_t id;
        std::memcpy(&id, t.recordAt(op.index), 4);
        // Built from scratch, as an entry form does: the copy carries identifier 0.
        std::vector<char> r = record(0, body(id, op.version));
        if (t.update(op.index, r.data()) != 1) _exit(7);
        break;
      }
      case Op::RemoveFirst:
        if (t.removeFirst(op.k) != op.k) _exit(6);
        break;
      case Op::Remove:
        if (t.remove(op.index) != 1) _exit(4);
        break;
      case Op::RemoveIds: {
        std::vector<std::int32_t> ids;
        for (int i = 0; i < t.count(); ++i) {
          std::int32_t id;
          std::memcpy(&id, t.recordAt(i), 4);
          ids.push_back(id);
        }
        const std::vector<std::int32_t> gone = idsToRemove(ids, op);
        if (t.removeIds(gone) != static_cast<int>(gone.size())) _exit(8);
        break;
      }
    }
    char done = 1;
    if (write(out, &done, 1) != 1) _exit(5);
  }
}

// Whether `found` is what the file may hold when the operation `op` was running on `done`.
bool acceptable(const Model& found, const Model& done, std::int32_t last, const Op& op) {
  if (found == done) return true;
  Model finished = done;
  std::int32_t finishedLast = last;
  apply(finished, finishedLast, op);
  if (found == finished) return true;
  // An update cut off leaves the record as it was or as it became (the next open finishes
  // its copy): the two cases above.
  if (op.kind == Op::RemoveFirst) {
    // Killed while it marked its records: the first few of them are gone, in order.
    for (int j = 1; j < op.k; ++j)
      if (found == Model(done.begin() + j, done.end())) return true;
  }
  if (op.kind == Op::RemoveIds) {
    // Killed during the pass: the records of the set it had reached are gone, the rest stay.
    std::vector<std::int32_t> ids;
    for (const Entry& e : done) ids.push_back(e.id);
    const std::vector<std::int32_t> gone = idsToRemove(ids, op);
    for (std::size_t j = 1; j < gone.size(); ++j) {
      Model partial = done;
      std::erase_if(partial, [&](const Entry& e) {
        return std::find(gone.begin(), gone.begin() + static_cast<std::ptrdiff_t>(j), e.id) !=
               gone.begin() + static_cast<std::ptrdiff_t>(j);
      });
      if (found == partial) return true;
    }
  }
  return false;
}

const char* kindName(Op::Kind k) {
  switch (k) {
    case Op::Append:
      return "append";
    case Op::Update:
      return "update";
    case Op::RemoveFirst:
      return "removeFirst";
    case Op::Remove:
      return "remove";
    case Op::RemoveIds:
      return "removeIds";
  }
  return "?";
}

// How many operations the writer of `seed` completes, starting on `model`, before the first
// update that comes after at least `from` of them.
std::size_t updateAhead(const Model& model, unsigned seed, std::size_t from) {
  Script script(seed);
  Model state = model;
  std::int32_t last = state.empty() ? 0 : state.back().id;
  for (std::size_t n = 0;; ++n) {
    const Op op = script.next(state.size());
    if (n >= from && op.kind == Op::Update) return n;
    apply(state, last, op);
  }
}

TEST(TableCrashTest, KilledWriterNeverLeavesAnInconsistentFile) {
  test::TempDir dir;
  const std::string path = dir / "crash.dat";
  std::mt19937 timing(12345);
  Model model;  // what the file holds between runs
  std::int32_t last = 0;
  int updatesCut = 0;
  for (int round = 0; round < 40; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const unsigned seed = 1000u + static_cast<unsigned>(round);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      writer(path, seed, fds[1]);
    }
    close(fds[1]);
    std::size_t completed = 0;
    char buf[4096];
    if (round % 2 == 0) {
      usleep(static_cast<useconds_t>(1000u + timing() % 25000u));
    } else {
      // Appends sync twice and so draw most of the kills that land by time alone. Every other
      // round kills the writer as soon as it has reported the operation before an update,
      // so that updates are met however fast or slow the disk is.
      const std::size_t target = updateAhead(model, seed, timing() % 60u);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (completed < target && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = read(fds[0], buf, std::min(sizeof buf, target - completed));
        if (n <= 0) break;
        completed += static_cast<std::size_t>(n);
      }
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer failed on its own, status " << status;
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) completed += static_cast<std::size_t>(n);
    close(fds[0]);

    // The state after `completed` operations, and the one that was cut off.
    Script script(seed);
    Model done = model;
    std::int32_t doneLast = last;
    for (std::size_t i = 0; i < completed; ++i) apply(done, doneLast, script.next(done.size()));
    const Op cut = script.next(done.size());
    if (cut.kind == Op::Update) ++updatesCut;

    TableFile t;
    ASSERT_EQ(t.openTable(path, kLen), 1) << "round " << round << ": " << t.errorText();
    Model found;
    for (int i = 0; i < t.count(); ++i) {
      const char* r = static_cast<const char*>(t.recordAt(i));
      Entry e{0, std::string(r + 4, kLen - 4)};
      std::memcpy(&e.id, r, 4);
      found.push_back(e);
    }
    ASSERT_TRUE(acceptable(found, done, doneLast, cut))
        << "round " << round << ": " << completed << " operations had returned, " << kindName(cut.kind)
        << " was running; the file holds " << found.size() << " records (expected about " << done.size() << ")";
    model = found;
    last = t.lastId();
    ASSERT_GE(last, found.empty() ? 0 : found.back().id);
  }
  // The rounds that aim at updates must have met some.
  EXPECT_GT(updatesCut, 0);
}

// A kill lands between any two instructions, but rarely in a window a few instructions wide.
// A timer signal stops the writer at arbitrary instructions just the same, many thousand
// times a second, and its handler looks at the file as a kill at that instant would leave it:
// the record being updated must carry its own identifier every time, whatever identifier the
// caller's copy carries.
volatile const std::int32_t* gWatched = nullptr;
volatile std::int32_t gExpected = 0;
volatile sig_atomic_t gLooks = 0;
volatile sig_atomic_t gWrong = 0;

void look(int) {
  if (*gWatched != gExpected) gWrong = gWrong + 1;
  gLooks = gLooks + 1;
}

TEST(TableCrashTest, UpdateNeverLeavesTheRecordWithoutItsIdentifier) {
  test::TempDir dir;
  const std::string path = dir / "update.dat";
  TableFile t;
  ASSERT_EQ(t.openTable(path, kLen), 1);
  for (std::int32_t id = 1; id <= 5; ++id) {
    std::vector<char> r = record(0, body(id, 0));
    ASSERT_EQ(t.append(r.data()), id);
  }
  // Writing back is not what is watched here: it succeeds at once, so the loop runs fast.
  t.setDiskCalls({[](void*, std::size_t) { return 0; }, {}});

  // The file's first page through a mapping of our own: it stays put while the table remaps.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  void* view = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
  ASSERT_NE(view, MAP_FAILED);
  constexpr int kIndex = 2;
  gWatched = reinterpret_cast<const std::int32_t*>(static_cast<const char*>(view) + TableFile::kHeaderSize +
                                                   kIndex * kLen);
  gExpected = kIndex + 1;
  gLooks = 0;
  gWrong = 0;

  struct sigaction action {};
  action.sa_handler = look;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
  timer_t timer;
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGALRM;
  ASSERT_EQ(timer_create(CLOCK_MONOTONIC, &event, &timer), 0);
  itimerspec every{};
  every.it_interval.tv_nsec = 20'000;
  every.it_value.tv_nsec = 20'000;
  ASSERT_EQ(timer_settime(timer, 0, &every, nullptr), 0);

  // Copies carrying identifier 0 (built from scratch), a neighbour's identifier, and one
  // above the last.
  const std::int32_t carried[] = {0, kIndex, kIndex + 2, 99};
  unsigned version = 1;
  int results = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (gLooks < 3000 && std::chrono::steady_clock::now() < until) {
    for (std::int32_t c : carried) {
      std::vector<char> r = record(c, body(kIndex + 1, version++));
      results += t.update(kIndex, r.data());
    }
  }
  timer_delete(timer);
  // Ignoring the signal drops one still pending before the old disposition returns.
  signal(SIGALRM, SIG_IGN);
  sigaction(SIGALRM, &previous, nullptr);
  munmap(view, 4096);
  ::close(fd);

  EXPECT_GE(gLooks, 100) << "the timer hardly ever stopped the writer";
  EXPECT_EQ(gWrong, 0) << "in " << gLooks << " looks the record was seen without its own identifier";
  EXPECT_EQ(static_cast<unsigned>(results), version - 1) << "every update returned 1";
  EXPECT_EQ(t.indexOfId(kIndex + 1), kIndex);
  EXPECT_EQ(std::string(static_cast<const char*>(t.recordAt(kIndex)) + 4, kLen - 4), body(kIndex + 1, version - 1));
}

// The same watch over removeIds: wherever the timer stops the pass, the records under the
// count hold at most one run of marked slots, the one shape a reopen can finish. (Marking the
// whole set before moving would leave several runs, and a kill then a file that never opens.)
volatile const char* gArea = nullptr;
volatile sig_atomic_t gRunsWrong = 0;
volatile sig_atomic_t gRunLooks = 0;
volatile sig_atomic_t gMidPass = 0;

void lookAtRuns(int) {
  const volatile char* area = gArea;
  std::int32_t count = 0;
  for (int b = 0; b < 4; ++b) reinterpret_cast<volatile char*>(&count)[b] = area[b];
  int runs = 0;
  bool inRun = false;
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t id = 0;
    for (int b = 0; b < 4; ++b)
      reinterpret_cast<volatile char*>(&id)[b] = area[TableFile::kHeaderSize + static_cast<std::size_t>(i) * kLen + b];
    if (id < 0 && !inRun) ++runs;
    inRun = id < 0;
  }
  if (runs > 1) gRunsWrong = gRunsWrong + 1;
  if (runs == 1) gMidPass = gMidPass + 1;
  gRunLooks = gRunLooks + 1;
}

TEST(TableCrashTest, RemoveIdsNeverLeavesMoreThanOneRunOfMarks) {
  test::TempDir dir;
  const std::string path = dir / "ids.dat";
  constexpr int kRecords = 400;
  TableFile t;
  ASSERT_EQ(t.openTable(path, kLen), 1);
  // Writing back is not what is watched here: it succeeds at once, so the loop runs fast.
  t.setDiskCalls({[](void*, std::size_t) { return 0; }, {}});
  for (int i = 0; i < kRecords; ++i) {
    std::vector<char> r = record(0, body(t.lastId() + 1, 0));
    ASSERT_GT(t.append(r.data()), 0);
  }
  const std::size_t viewSize = TableFile::kHeaderSize + static_cast<std::size_t>(kRecords) * kLen;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  void* view = mmap(nullptr, viewSize, PROT_READ, MAP_SHARED, fd, 0);
  ASSERT_NE(view, MAP_FAILED);
  gArea = static_cast<const char*>(view);
  gRunsWrong = 0;
  gRunLooks = 0;
  gMidPass = 0;

  struct sigaction action {};
  action.sa_handler = lookAtRuns;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
  timer_t timer;
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGALRM;
  ASSERT_EQ(timer_create(CLOCK_MONOTONIC, &event, &timer), 0);
  itimerspec every{};
  every.it_interval.tv_nsec = 20'000;
  every.it_value.tv_nsec = 20'000;
  ASSERT_EQ(timer_settime(timer, 0, &every, nullptr), 0);

  int passes = 0;
  bool consistent = true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while ((gMidPass < 300 || gRunLooks < 3000) && std::chrono::steady_clock::now() < until) {
    // Every other record, then as many appended again: the count stays within the view.
    std::vector<std::int32_t> ids;
    for (int i = passes % 2; i < t.count(); i += 2) {
      std::int32_t id;
      std::memcpy(&id, t.recordAt(i), 4);
      ids.push_back(id);
    }
    const int before = t.count();
    consistent = consistent && t.removeIds(ids) == static_cast<int>(ids.size()) &&
                 t.count() == before - static_cast<int>(ids.size());
    while (t.count() < kRecords) {
      std::vector<char> r = record(0, body(t.lastId() + 1, 0));
      consistent = consistent && t.append(r.data()) > 0;
    }
    ++passes;
  }
  timer_delete(timer);
  signal(SIGALRM, SIG_IGN);
  sigaction(SIGALRM, &previous, nullptr);
  munmap(view, viewSize);
  ::close(fd);

  EXPECT_TRUE(consistent);
  EXPECT_GE(gMidPass, 50) << "the timer hardly ever stopped a pass (" << gRunLooks << " looks)";
  EXPECT_EQ(gRunsWrong, 0) << "in " << gRunLooks << " looks the records held several runs of marks";
  for (int i = 1; i < t.count(); ++i) {
    std::int32_t a, b;
    std::memcpy(&a, t.recordAt(i - 1), 4);
    std::memcpy(&b, t.recordAt(i), 4);
    ASSERT_LT(a, b);
    ASSERT_EQ(std::string(static_cast<const char*>(t.recordAt(i)) + 4, kLen - 4), body(b, 0));
  }
}

// A change made without its write-back is in the file's pages at once: a writer killed before
// any flush leaves it in the file all the same.
TEST(TableCrashTest, AnUpdateInPlaceSurvivesAKilledWriter) {
  test::TempDir dir;
  const std::string path = dir / "inplace.dat";
  {
    TableFile t;
    ASSERT_EQ(t.openTable(path, kLen), 1);
    for (std::int32_t id = 1; id <= 3; ++id) {
      std::vector<char> r = record(0, body(id, 0));
      ASSERT_EQ(t.append(r.data()), id);
    }
  }
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    TableFile t;
    if (t.openTable(path, kLen) != 1) _exit(2);
    // Nothing may reach the disk through the engine: only the pages hold the change.
    t.setDiskCalls({[](void*, std::size_t) { return EIO; }, {}});
    std::vector<char> r = record(0, body(2, 7));
    if (t.updateInPlace(1, r.data()) != 1) _exit(3);
    char done = 1;
    if (write(fds[1], &done, 1) != 1) _exit(4);
    for (;;) pause();
  }
  close(fds[1]);
  pollfd p{fds[0], POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 30000), 1);
  char done = 0;
  ASSERT_EQ(read(fds[0], &done, 1), 1);
  close(fds[0]);
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  TableFile t;
  ASSERT_EQ(t.openTable(path, kLen), 1);
  ASSERT_EQ(t.count(), 3);
  EXPECT_EQ(std::string(static_cast<const char*>(t.recordAt(1)) + 4, kLen - 4), body(2, 7));
}

}  // namespace
}  // namespace orvane::store
