// The client's start at scale: a home holding 100,000 pre-records with 300,000 goods lines and
// 10,000 contacts against an empty home, in the same run.
//
//   bench_startup [pre-records] [runs]        (defaults 100000 and 3; goods lines are three per
//                                              pre-record, contacts a tenth of the pre-records)
//
// The full home's tables are written through the store's own batch store (whole consignments,
// as an import stores them) and the contacts in one append; the client then starts on each home
// as a clerk's would: the real `orvane` of this build tree, offscreen, logged in to the server
// double with the demo account (--login, as the demo and the screenshots do), with
// --startup-time, which prints the time from the client's main to the main window shown (its
// first page with the list filled, laid out and painted) and the process's VmRSS and VmHWM at
// that moment (with its parts RssAnon and RssFile: the mapped tables' pages count as the
// latter), then ends. Our figure is the time from the fork to that line (so the program's
// loading counts as well); the baseline is the same start on the empty home, so the ratio says
// what the data costs. Each home is started once unmeasured first (the page cache warm, the
// first login's downloads done), then the homes alternate; the medians are compared. The
// resident memory is printed beside the size of the mapped table files.
//
// The files live in a fresh directory under $TMPDIR (or /tmp). Reported, not a test: the exit
// status is 1 only when a step fails.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench_result.h"
#include "bench_support.h"
#include "store/batch_store.h"
#include "store/tables.h"
#include "util/encoding.h"

namespace {

using orvane::bench::Clock;
namespace fs = std::filesystem;
namespace store = orvane::store;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The tables of a full home: `preRecords` consignments of three goods lines each, stored in
// batches as an import stores them, and `contacts` address book entries.
bool fillHome(const std::string& home, int preRecords, int contacts) {
  fs::create_directories(home + "/DATA");
  const std::string data = home + "/DATA/";
  store::Tables tables;
  if (tables.shipments.openTable(data + store::ShipmentTable::kFileName) < 0 ||
      tables.goods.openTable(data + store::GoodsTable::kFileName) < 0 ||
      tables.pieces.openTable(data + store::PieceTable::kFileName) < 0 ||
      tables.contacts.openTable(data + store::ContactTable::kFileName) < 0) {
    std::fprintf(stderr, "the tables in %s did not open\n", data.c_str());
    return false;
  }
  tables.lock.set();
  const std::tm today = orvane::bench::localNow();
  constexpr int kBatch = 1000;
  for (int first = 0; first < preRecords; first += kBatch) {
    std::vector<store::Consignment> batch;
    for (int i = first; i < std::min(preRecords, first + kBatch); ++i) {
      char number[32];
      std::snprintf(number, sizeof number, "EB%09dCN", i);
      orvane::bench::TypicalConsignment c = orvane::bench::typicalConsignment(number, 3, 0, today);
      store::Consignment& s = batch.emplace_back();
      s.record = c.record;
      s.goods = std::move(c.goods);
    }
    orvane::platform::EventGuard guard(tables.lock);
    const store::BatchStoreResult r = store::storeConsignments(tables, batch);
    if (!r.ok() || !r.durable) {
      std::fprintf(stderr, "storing pre-records failed: %s%s\n", r.errorText.c_str(), r.ioText.c_str());
      return false;
    }
  }
  std::vector<store::ContactRecord> book(static_cast<std::size_t>(contacts));
  for (int i = 0; i < contacts; ++i) {
    store::ContactRecord& r = book[static_cast<std::size_t>(i)];
    const std::string name = orvane::bench::gbk(u"收件人") + std::to_string(i);
    std::snprintf(r.name, sizeof r.name, "%s", name.c_str());
    std::snprintf(r.code, sizeof r.code, "sjr%d", i);
    std::snprintf(r.phone, sizeof r.phone, "%lld", 13800000000LL + i);
    std::snprintf(r.company, sizeof r.company, "Brightline Trading %d", i % 97);
    std::snprintf(r.address, sizeof r.address, "%d Mission Street, San Francisco", 100 + i % 900);
    std::snprintf(r.country, sizeof r.country, "United States");
    std::snprintf(r.city, sizeof r.city, "San Francisco");
  }
  orvane::platform::EventGuard guard(tables.lock);
  if (contacts > 0 && tables.contacts.appendMany(book) <= 0) {
    std::fprintf(stderr, "storing contacts failed: %s\n", tables.contacts.errorText().c_str());
    return false;
  }
  return tables.shipments.count() == preRecords && tables.goods.count() == 3 * preRecords &&
         tables.contacts.count() == contacts;
}

// The size of the table files the client maps (DATA/*.dat), in bytes.
std::uintmax_t tableBytes(const std::string& home) {
  std::uintmax_t total = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(home + "/DATA", ec))
    if (entry.path().extension() == ".dat" && entry.is_regular_file(ec)) total += entry.file_size(ec);
  return total;
}

struct Start {
  bool ok = false;
  double seconds = 0;        // fork to the line
  double clientSeconds = 0;  // the client's own: main to the window shown
  double rssMb = 0, hwmMb = 0;
  double anonMb = 0, fileMb = 0;  // of the resident memory: anonymous, and pages of mapped files
};

// The number after `key` in `line`, or -1.
double numberAfter(std::string_view line, std::string_view key) {
  const auto at = line.find(key);
  if (at == std::string_view::npos) return -1;
  const char* p = line.data() + at + key.size();
  double value = -1;
  std::from_chars(p, line.data() + line.size(), value);
  return value;
}

// Starts the client on `home`, reads its report, reaps it.
Start startClient(const std::string& exe, const std::string& home, std::uint16_t port, const std::string& log) {
  Start s;
  int out[2];
  if (::pipe(out) != 0) return s;
  const std::string server = "127.0.0.1:" + std::to_string(port);
  std::vector<std::string> args = {exe, "--home", home, "--server", server, "--login", "demo:demo", "--startup-time"};
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return s;
  if (pid == 0) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The instance lock and activation socket of this run's own, beside the homes.
    ::setenv("XDG_RUNTIME_DIR", (fs::path(home).parent_path() / "runtime").c_str(), 1);
    ::dup2(out[1], 1);
    const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (err >= 0) ::dup2(err, 2);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  const auto deadline = Clock::now() + std::chrono::seconds(180);
  bool seen = false;
  while (!seen && Clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buffer[512];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    const auto at = text.find("main window shown after ");
    seen = at != std::string::npos && text.find('\n', at) != std::string::npos;
    if (seen) s.seconds = secondsSince(start);
  }
  ::close(out[0]);
  // The client ends by itself after its report; a bounded wait, then it is stopped.
  int status = 0;
  bool reaped = false;
  for (int i = 0; i < 600 && !reaped; ++i) {
    reaped = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!reaped) ::usleep(50000);
  }
  if (!reaped) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  if (!seen) {
    std::fprintf(stderr, "the client on %s did not report its start (see %s)\n", home.c_str(), log.c_str());
    return s;
  }
  const std::string_view line = std::string_view(text).substr(text.find("main window shown after "));
  s.clientSeconds = numberAfter(line, "main window shown after ") / 1e3;
  s.rssMb = numberAfter(line, "VmRSS ") / 1024;
  s.hwmMb = numberAfter(line, "VmHWM ") / 1024;
  s.anonMb = numberAfter(line, "RssAnon ") / 1024;
  s.fileMb = numberAfter(line, "RssFile ") / 1024;
  s.ok = s.clientSeconds >= 0 && s.rssMb > 0 && s.hwmMb > 0 && reaped && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
  if (!s.ok) std::fprintf(stderr, "the client on %s: %s(see %s)\n", home.c_str(), text.c_str(), log.c_str());
  return s;
}

std::string exeNextToBuildTree(const char* relative) {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : (self.parent_path().parent_path() / relative).string();
}

int run(const std::string& dir, int preRecords, int runs) {
  const int contacts = preRecords / 10;
  const std::string client = exeNextToBuildTree("src/orvane");
  const std::string serverExe = orvane::bench::serverNextToBuildTree();
  if (::access(client.c_str(), X_OK) != 0 || ::access(serverExe.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "the client (%s) or the server double (%s) is not built\n", client.c_str(),
                 serverExe.c_str());
    return 1;
  }
  const std::string empty = dir + "/empty", full = dir + "/full";
  fs::create_directories(empty);
  fs::create_directories(dir + "/runtime");
  fs::permissions(dir + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
  auto t = Clock::now();
  if (!fillHome(full, preRecords, contacts)) return 1;
  const double fillSeconds = secondsSince(t);
  const std::uintmax_t mapped = tableBytes(full);

  orvane::bench::ServerProcess server;
  fs::create_directories(dir + "/server");
  if (!server.start(serverExe, dir + "/server")) {
    std::fprintf(stderr, "the server double did not start; its log is %s/server/server.log\n", dir.c_str());
    return 1;
  }
  const std::string log = dir + "/client.log";
  // Unmeasured first starts: the first login of a home downloads what it lacks.
  if (!startClient(client, empty, server.port(), log).ok || !startClient(client, full, server.port(), log).ok)
    return 1;
  std::vector<Start> emptyStarts, fullStarts;
  for (int i = 0; i < runs; ++i) {
    const bool fullFirst = i % 2;
    for (int side = 0; side < 2; ++side) {
      const bool isFull = (side == 0) == fullFirst;
      const Start s = startClient(client, isFull ? full : empty, server.port(), log);
      if (!s.ok) return 1;
      (isFull ? fullStarts : emptyStarts).push_back(s);
    }
  }
  server.stop();

  auto med = [](const std::vector<Start>& starts, double Start::*field) {
    std::vector<double> v;
    for (const Start& s : starts) v.push_back(s.*field);
    return median(v);
  };
  const double fullTime = med(fullStarts, &Start::seconds), emptyTime = med(emptyStarts, &Start::seconds);
  const double fullClient = med(fullStarts, &Start::clientSeconds), emptyClient = med(emptyStarts, &Start::clientSeconds);
  const double fullRss = med(fullStarts, &Start::rssMb), emptyRss = med(emptyStarts, &Start::rssMb);
  const double fullHwm = med(fullStarts, &Start::hwmMb), emptyHwm = med(emptyStarts, &Start::hwmMb);
  const double fullAnon = med(fullStarts, &Start::anonMb), emptyAnon = med(emptyStarts, &Start::anonMb);
  const double fullFile = med(fullStarts, &Start::fileMb), emptyFile = med(emptyStarts, &Start::fileMb);
  const double mappedMb = static_cast<double>(mapped) / (1024.0 * 1024.0);

  std::printf("full home: %d pre-records, %d goods lines, %d contacts written in %.1f s; table files %.1f MB\n",
              preRecords, 3 * preRecords, contacts, fillSeconds, mappedMb);
  std::printf("%d starts of each home, alternating, after one unmeasured start each; medians\n\n", runs);
  std::printf("%-34s %12s %12s %8s\n", "", "full home", "empty home", "ratio");
  std::printf("%-34s %9.0f ms %9.0f ms %8.2f\n", "fork to main window shown", fullTime * 1e3, emptyTime * 1e3,
              fullTime / emptyTime);
  std::printf("%-34s %9.0f ms %9.0f ms %8.2f\n", "  of which main to window shown", fullClient * 1e3,
              emptyClient * 1e3, fullClient / emptyClient);
  std::printf("%-34s %9.1f MB %9.1f MB %8.2f\n", "VmRSS at the window shown", fullRss, emptyRss, fullRss / emptyRss);
  std::printf("%-34s %9.1f MB %9.1f MB %8.2f\n", "VmHWM at the window shown", fullHwm, emptyHwm, fullHwm / emptyHwm);
  std::printf("%-34s %9.1f MB %9.1f MB %8.2f\n", "  of it anonymous (RssAnon)", fullAnon, emptyAnon,
              fullAnon / emptyAnon);
  std::printf("%-34s %9.1f MB %9.1f MB %8.2f\n", "  of it file pages (RssFile)", fullFile, emptyFile,
              fullFile / emptyFile);
  std::printf("%-34s %9.1f MB  (VmRSS above the empty home's: %.1f MB, %.0f%% of the mapped files)\n",
              "mapped table files", mappedMb, fullRss - emptyRss, 100 * (fullRss - emptyRss) / mappedMb);

  using orvane::bench::ratioResult;
  const std::string scale = std::to_string(preRecords) + " pre-records / empty home";
  ratioResult("start-up to main window, " + scale, fullTime * 1e3, emptyTime * 1e3, "ms", "-", 0);
  ratioResult("start-up, main to window shown, " + scale, fullClient * 1e3, emptyClient * 1e3, "ms", "-", 0);
  ratioResult("VmRSS at main window, " + scale, fullRss, emptyRss, "MB", "-", 1);
  ratioResult("VmHWM at main window, " + scale, fullHwm, emptyHwm, "MB", "-", 1);
  ratioResult("RssAnon at main window, " + scale, fullAnon, emptyAnon, "MB", "-", 1);
  ratioResult("RssFile at main window, " + scale, fullFile, emptyFile, "MB", "-", 1);
  ratioResult("VmRSS above empty home / mapped table files", fullRss - emptyRss, mappedMb, "MB", "-", 1);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int preRecords = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  if (preRecords < 10 || runs < 1) {
    std::fprintf(stderr, "usage: %s [pre-records, at least 10] [runs]\n", argv[0]);
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/orvane-bench-startup-XXXXXX";
  if (!::mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const int status = run(tmpl, preRecords, runs);
  std::error_code ec;
  if (status == 0) fs::remove_all(tmpl, ec);
  else std::fprintf(stderr, "files kept in %s\n", tmpl.c_str());
  return status;
}
