// A writer process stores 10,000 consignments with their goods lines and pieces in batches of
// 500 and is killed with SIGKILL 20 times; after every kill the reopened tables, once the
// leftovers of a killed batch are removed, hold a prefix of the writer's sequence in whole
// batches, each consignment with exactly its own children.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "store/batch_store.h"
#include "test_support.h"

namespace orvane::store {
namespace {

constexpr int kTotal = 10000;
constexpr int kBatch = 500;
constexpr int kBatches = kTotal / kBatch;

// The content rule: consignment k of the sequence (its identifier in a fresh table) has k % 4
// goods lines and, every third one, a piece; each child is named after its consignment.
std::string numberOf(int k) {
  char text[16];
  std::snprintf(text, sizeof text, "C%07d", k);
  return text;
}
int goodsOf(int k) { return k % 4; }
int piecesOf(int k) { return k % 3 == 0 ? 1 : 0; }
std::string goodsName(int k, int j) { return numberOf(k) + "/g" + std::to_string(j); }
std::string pieceName(int k) { return numberOf(k) + "/p"; }

std::vector<Consignment> batchFrom(int first) {
  std::vector<Consignment> batch(kBatch);
  for (int i = 0; i < kBatch; ++i) {
    const int k = first + i;
    Consignment& c = batch[static_cast<std::size_t>(i)];
    setText(c.record.NUM, numberOf(k));
    c.record.ITEM = k;
    for (int j = 0; j < goodsOf(k); ++j) {
      GoodsLine g{};
      setText(g.cgoods, goodsName(k, j));
      g.iquantity = j + 1;
      c.goods.push_back(g);
    }
    for (int j = 0; j < piecesOf(k); ++j) {
      PieceWeight p{};
      setText(p.cgoods, pieceName(k));
      c.pieces.push_back(p);
    }
  }
  return batch;
}

bool openAll(Tables& t, const test::TempDir& dir) {
  return t.shipments.openTable(dir / "recinput.dat") >= 0 && t.goods.openTable(dir / "recgoods.dat") >= 0 &&
         t.pieces.openTable(dir / "recweight.dat") >= 0;
}

void say(int fd, char what) {
  if (write(fd, &what, 1) != 1) _exit(5);
}

// The writer: opens the tables as the application does (leftovers out first), then stores
// the sequence from where the tables end, at most `limit` batches, then waits to be killed.
// With `stopInWindow` the first batch stops inside the consignments' write-back, after its
// children are stored and before the consignments' header: the moment a kill leaves
// leftovers. Progress on `fd`: 'o' opened, 's' batch started, 'd' batch stored, 'x' stopped
// in the window, 'p' limit reached.
[[noreturn]] void writer(const test::TempDir& dir, int limit, bool stopInWindow, int fd) {
  Tables t;
  if (!openAll(t, dir)) _exit(2);
  say(fd, 'o');
  if (removeOrphanChildren(t) < 0) _exit(3);
  if (stopInWindow) {
    t.shipments.setDiskCalls({[fd](void*, std::size_t) -> int {
                                say(fd, 'x');
                                for (;;) pause();
                              },
                              {}});
  }
  for (int stored = 0;; ++stored) {
    const int count = t.shipments.count();
    if (count % kBatch != 0) _exit(4);
    if (count == kTotal) _exit(0);
    if (stored == limit) {
      say(fd, 'p');
      for (;;) pause();
    }
    std::vector<Consignment> batch = batchFrom(count + 1);
    say(fd, 's');
    const BatchStoreResult r = storeConsignments(t, batch);
    if (!r.ok() || !r.durable || r.stored != kBatch) _exit(6);
    say(fd, 'd');
  }
}

// The writer's progress as it arrives, with the time each byte was read.
struct Progress {
  int fd = -1;
  std::string seen;
  std::vector<std::chrono::steady_clock::time_point> at;

  // Reads until `until(seen)` holds (true), or the pipe ends or `bound` passes (false).
  template <class Until>
  bool waitFor(Until until, std::chrono::milliseconds bound = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!until(seen)) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[64];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return false;
      seen.append(buffer, static_cast<std::size_t>(n));
      at.resize(seen.size(), std::chrono::steady_clock::now());
    }
    return true;
  }
  // Reads to the end of the pipe (the writer gone); false when `bound` passes first.
  bool waitForEnd(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[64];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return true;
      seen.append(buffer, static_cast<std::size_t>(n));
      at.resize(seen.size(), std::chrono::steady_clock::now());
    }
    return false;
  }
  int count(char c) const { return static_cast<int>(std::count(seen.begin(), seen.end(), c)); }
  // How long the last batch seen from start to end took, if one was.
  std::optional<std::chrono::microseconds> lastBatch() const {
    const std::size_t end = seen.rfind('d');
    if (end == std::string::npos || end == 0 || seen[end - 1] != 's') return std::nullopt;
    return std::chrono::duration_cast<std::chrono::microseconds>(at[end] - at[end - 1]);
  }
};

// A forked writer that is always killed (if still running) and reaped.
struct Child {
  pid_t pid = -1;
  Progress progress;
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (progress.fd >= 0) close(progress.fd);
  }
  // SIGKILL, reap; the wait status.
  int killAndReap() {
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return status;
  }
};

void start(Child& child, const test::TempDir& dir, int limit, bool stopInWindow) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  child.pid = fork();
  ASSERT_GE(child.pid, 0);
  if (child.pid == 0) {
    close(fds[0]);
    writer(dir, limit, stopInWindow, fds[1]);
  }
  close(fds[1]);
  child.progress.fd = fds[0];
}

// Reopens the tables, removes leftovers (their number in `orphans`) and checks that they
// hold consignments 1..N of the sequence in whole batches, each with exactly its children,
// and nothing else. N in `stored`.
void checkTables(const test::TempDir& dir, int& stored, int& orphans) {
  Tables t;
  ASSERT_TRUE(openAll(t, dir)) << t.shipments.errorText() << t.goods.errorText() << t.pieces.errorText();
  orphans = removeOrphanChildren(t);
  ASSERT_GE(orphans, 0);
  const int n = t.shipments.count();
  stored = n;
  ASSERT_EQ(n % kBatch, 0) << "consignments in whole batches";
  ASSERT_EQ(t.shipments.lastId(), n);
  for (int i = 0; i < n; ++i) {
    const ShipmentRecord* r = t.shipments.at(i);
    ASSERT_EQ(r->id, i + 1);
    ASSERT_EQ(getText(r->NUM), numberOf(i + 1));
  }
  std::vector<std::vector<std::string>> goods(static_cast<std::size_t>(n) + 1);
  std::vector<std::vector<std::string>> pieces(static_cast<std::size_t>(n) + 1);
  for (int i = 0; i < t.goods.count(); ++i) {
    const GoodsLine* g = t.goods.at(i);
    const std::int32_t parent = g->parent;
    ASSERT_TRUE(parent >= 1 && parent <= n) << "a goods line without its consignment: parent " << parent;
    goods[static_cast<std::size_t>(parent)].emplace_back(getText(g->cgoods));
  }
  for (int i = 0; i < t.pieces.count(); ++i) {
    const PieceWeight* p = t.pieces.at(i);
    const std::int32_t parent = p->parent;
    ASSERT_TRUE(parent >= 1 && parent <= n) << "a piece without its consignment: parent " << parent;
    pieces[static_cast<std::size_t>(parent)].emplace_back(getText(p->cgoods));
  }
  for (int k = 1; k <= n; ++k) {
    std::vector<std::string> expectedGoods;
    for (int j = 0; j < goodsOf(k); ++j) expectedGoods.push_back(goodsName(k, j));
    ASSERT_EQ(goods[static_cast<std::size_t>(k)], expectedGoods) << "consignment " << k;
    ASSERT_EQ(pieces[static_cast<std::size_t>(k)], std::vector<std::string>(piecesOf(k), pieceName(k)))
        << "consignment " << k;
  }
}

// The children of the batch that starts at consignment `first`.
int childrenOfBatch(int first) {
  int children = 0;
  for (int k = first; k < first + kBatch; ++k) children += goodsOf(k) + piecesOf(k);
  return children;
}

TEST(BatchCrashTest, KilledImportLeavesWholeConsignmentsOnly) {
  // How long one batch takes here: kills aimed inside a batch wait a random part of it.
  std::chrono::microseconds batchTime;
  {
    test::TempDir scratch;
    Tables t;
    ASSERT_TRUE(openAll(t, scratch));
    std::vector<Consignment> batch = batchFrom(1);
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(storeConsignments(t, batch).ok());
    batchTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
  }

  test::TempDir dir;
  std::mt19937 timing(20240611);
  int stored = 0;
  int randomInside = 0;
  int leftoverRounds = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Every fourth round stops the writer inside the window a kill must survive: children
    // stored, consignments not. The round after it kills the next writer as it starts up
    // (removing those leftovers). The others kill inside a batch at a random moment. A
    // writer stores at most two batches per round and the last batch is left for the writer
    // that is not killed, so every round has work to cut off.
    const bool window = round % 4 == 3;
    const bool atStart = round % 4 == 0 && round > 0;
    const int left = kBatches - 1 - stored / kBatch;
    const int limit = window || atStart ? 1 : std::min(1 + round % 2, std::max(left, 0));
    Child child;
    start(child, dir, limit, window);
    Progress& progress = child.progress;
    if (window) {
      ASSERT_TRUE(progress.waitFor([](const std::string& s) { return s.find('x') != std::string::npos; }))
          << progress.seen;
    } else if (atStart || limit == 0) {
      ASSERT_TRUE(progress.waitFor([](const std::string& s) { return !s.empty(); })) << progress.seen;
      // Soon after it opened: while it removes the leftovers of the round before, or so.
      usleep(static_cast<useconds_t>(timing() % 1000));
    } else {
      ASSERT_TRUE(progress.waitFor([limit](const std::string& s) {
        return static_cast<int>(std::count(s.begin(), s.end(), 's')) == limit;
      })) << progress.seen;
      const auto span = static_cast<unsigned>(batchTime.count()) * 6 / 5 + 1;
      usleep(static_cast<useconds_t>(timing() % span));
    }
    const int status = child.killAndReap();
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer failed on its own, status " << status << ", said " << progress.seen;
    ASSERT_TRUE(progress.waitForEnd(std::chrono::seconds(10)));
    if (!window && !atStart && limit > 0) randomInside += progress.count('s') > progress.count('d') ? 1 : 0;
    // Later random kills wait a random part of a batch as long as the writer's own.
    if (const auto observed = progress.lastBatch()) batchTime = *observed;

    const int before = stored;
    int orphans = 0;
    checkTables(dir, stored, orphans);
    if (HasFatalFailure()) return;
    EXPECT_GE(stored, before) << "stored consignments never go";
    EXPECT_LE(stored, before + limit * kBatch);
    if (orphans > 0) ++leftoverRounds;
    if (window) {
      // Exactly the children of the batch that was cut off, and none of its consignments.
      EXPECT_EQ(stored, before);
      EXPECT_EQ(orphans, childrenOfBatch(before + 1));
    }
  }
  EXPECT_GT(randomInside, 0) << "no random kill landed inside a batch";
  EXPECT_GE(leftoverRounds, 5);

  // Left alone, the writer finishes the sequence from where the kills left it.
  Child last;
  start(last, dir, kBatches, false);
  ASSERT_TRUE(last.progress.waitForEnd(std::chrono::seconds(120))) << "the writer did not finish in time";
  int status = 0;
  ASSERT_EQ(waitpid(last.pid, &status, 0), last.pid);
  last.pid = -1;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ", said " << last.progress.seen;
  int orphans = 0;
  checkTables(dir, stored, orphans);
  EXPECT_EQ(stored, kTotal);
  EXPECT_EQ(orphans, 0);
}

}  // namespace
}  // namespace orvane::store
