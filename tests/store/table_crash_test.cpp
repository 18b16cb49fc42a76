// A writer process is killed with SIGKILL at random moments; every time, the reopened file
// must hold exactly the records of the operations that had returned, give or take the one
// operation that was running.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <vector>

#include "store/table_file.h"
#include "test_support.h"

namespace orvane::store {
namespace {

constexpr std::int32_t kLen = 200;

struct Rec {
  std::int32_t id;
  std::int32_t parent;
  char body[kLen - 8];
};

void fill(Rec& r, std::int32_t id) {
  r.parent = id * 7;
  for (std::size_t i = 0; i < sizeof r.body; ++i) r.body[i] = static_cast<char>('a' + (id + static_cast<int>(i)) % 26);
}

bool intact(const Rec& r) {
  Rec expect{};
  fill(expect, r.id);
  return r.parent == expect.parent && std::memcmp(r.body, expect.body, sizeof r.body) == 0;
}

// The operations a seed stands for, applied to a model of the identifiers in the file.
struct Script {
  explicit Script(unsigned seed) : rng(seed) {}
  // Returns the index to remove, -1 to append, or -(k+1) to remove the first k records.
  int next(const std::vector<std::int32_t>& model) {
    if (model.empty() || rng() % 3 != 0) return -1;
    if (model.size() > 4 && rng() % 5 == 0) return -(static_cast<int>(rng() % (model.size() / 2)) + 2);
    return static_cast<int>(rng() % model.size());
  }
  std::mt19937 rng;
};

void apply(std::vector<std::int32_t>& model, std::int32_t& last, int op) {
  if (op == -1)
    model.push_back(++last);
  else if (op < -1)
    model.erase(model.begin(), model.begin() + (-op - 1));
  else
    model.erase(model.begin() + op);
}

[[noreturn]] void writer(const std::string& path, unsigned seed, int out) {
  TableFile t;
  if (t.openTable(path, kLen) != 1) _exit(2);
  std::vector<std::int32_t> model;
  for (int i = 0; i < t.count(); ++i) model.push_back(static_cast<Rec*>(t.recordAt(i))->id);
  Script script(seed);
  for (;;) {
    int op = script.next(model);
    if (op == -1) {
      Rec r{};
      fill(r, t.lastId() + 1);
      if (t.append(&r) <= 0) _exit(3);
      model.push_back(r.id);
    } else if (op < -1) {
      const int k = -op - 1;
      if (t.removeFirst(k) != k) _exit(6);
      model.erase(model.begin(), model.begin() + k);
    } else {
      if (t.remove(op) != 1) _exit(4);
      model.erase(model.begin() + op);
    }
    char done = 1;
    if (write(out, &done, 1) != 1) _exit(5);
  }
}

TEST(TableCrashTest, KilledWriterNeverLeavesAnInconsistentFile) {
  test::TempDir dir;
  const std::string path = dir / "crash.dat";
  std::mt19937 timing(12345);
  std::vector<std::int32_t> model;  // what the file holds between runs
  std::int32_t last = 0;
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
    usleep(static_cast<useconds_t>(1000u + timing() % 25000u));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer failed on its own, status " << status;
    std::size_t completed = 0;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) completed += static_cast<std::size_t>(n);
    close(fds[0]);

    // The state after `completed` operations, and after one more (the one cut off).
    Script script(seed);
    std::vector<std::int32_t> done = model;
    std::int32_t doneLast = last;
    for (std::size_t i = 0; i < completed; ++i) apply(done, doneLast, script.next(done));
    std::vector<std::int32_t> plusOne = done;
    std::int32_t plusOneLast = doneLast;
    apply(plusOne, plusOneLast, script.next(plusOne));

    TableFile t;
    ASSERT_EQ(t.openTable(path, kLen), 1) << "round " << round << ": " << t.errorText();
    std::vector<std::int32_t> found;
    for (int i = 0; i < t.count(); ++i) {
      const Rec* r = static_cast<const Rec*>(t.recordAt(i));
      ASSERT_TRUE(intact(*r)) << "round " << round << ": record " << i << " damaged";
      found.push_back(r->id);
    }
    ASSERT_TRUE(found == done || found == plusOne)
        << "round " << round << ": " << completed << " operations had returned, file holds "
        << found.size() << " records (expected " << done.size() << " or " << plusOne.size() << ")";
    model = found;
    last = t.lastId();
    ASSERT_GE(last, found.empty() ? 0 : found.back());
  }
}

}  // namespace
}  // namespace orvane::store
