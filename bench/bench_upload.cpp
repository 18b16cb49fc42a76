// The batch upload end to end against bare HTTP/1.0 round trips of the same kind of envelope,
// on one server double in the same run.
//
//   bench_upload [path/to/orvane-testserver] [records per block, default 1000]   (either, both or none)
//
// Without a path the server double is taken from the build tree this program belongs to. It
// runs on a fresh database in a temporary directory, and the demo account logs in once.
//
// A job block uploads N pre-records (each with 2 goods lines and 1 piece, all accepted) from
// local tables through records::UploadJob: for every record the copy under the table lock,
// the statement build, the round trip, the durable mark of the accepted record, the reports;
// and at the end the one compaction pass that removes the N records with their children. The
// records are stored in the tables before the clock starts.
//
// A bare block posts N envelopes built beforehand by the same builder for N other numbers
// (also all accepted) with a raw-socket HTTP/1.0 client: connect, one write, read until the
// server closes. That is the least any client could spend per record on this server.
//
// The blocks alternate (job first, then bare first, ...), three of each; the figures are the
// median block of each side, and the ratio job / bare (target 1.3 or less).
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_result.h"
#include "bench_support.h"
#include "platform/auto_reset_event.h"
#include "records/upload_job.h"
#include "server/gateway.h"
#include "server/login.h"
#include "server/session.h"
#include "store/tables.h"

namespace {

namespace fs = std::filesystem;
using namespace orvane;
using namespace orvane::bench;

constexpr char kSite[] = "velmarin";
constexpr std::uint32_t kLocale = 2052;
constexpr int kBlocks = 3;
constexpr double kTarget = 1.3;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string number(char side, int block, int i) {
  char text[32];
  std::snprintf(text, sizeof text, "UB%c%d%06d", side, block, i);
  return text;
}

// Counts what a batch reports; nothing waits.
class Tally : public records::UploadObserver {
 public:
  void progress(int, int) override {}
  void result(std::int32_t, int code, records::BuildFailure) override { code > 0 ? ++accepted : ++refused; }
  void finished(const records::UploadSummary& s) override { summary = s; }
  int accepted = 0;
  int refused = 0;
  records::UploadSummary summary;
};

bool openTables(store::Tables& t, const std::string& dir) {
  const bool ok = t.shipments.openTable(dir + "/recinput.dat") >= 0 && t.goods.openTable(dir + "/recgoods.dat") >= 0 &&
                  t.pieces.openTable(dir + "/recweight.dat") >= 0 && t.checks.openTable(dir + "/reccheck.dat") >= 0 &&
                  t.xoo.openTable(dir + "/recxoo.dat") >= 0;
  t.lock.set();
  return ok;
}

// Stores N consignments for a job block; their ids.
std::vector<std::int32_t> storeBlock(store::Tables& t, int block, int n) {
  std::vector<std::int32_t> ids;
  const std::tm today = localNow();
  platform::EventGuard guard(t.lock);
  for (int i = 0; i < n; ++i) {
    TypicalConsignment c = typicalConsignment(number('J', block, i), 2, 1, today);
    if (t.shipments.append(c.record) <= 0) return {};
    for (auto& g : c.goods) {
      g.parent = c.record.id;
      t.goods.append(g);
    }
    for (auto& p : c.pieces) {
      p.parent = c.record.id;
      t.pieces.append(p);
    }
    ids.push_back(c.record.id);
  }
  return ids;
}

int run(const std::string& exe, int n, const std::string& dir) {
  ServerProcess server;
  if (!server.start(exe, dir)) {
    std::fprintf(stderr, "the server double did not start (%s); its log is %s/server.log\n", exe.c_str(), dir.c_str());
    return 1;
  }
  server::GatewayConfig gateway("127.0.0.1", server.port());
  const server::LoginExchange login =
      server::exchangeLogin(gateway, kSite, "demo", "demo", server::systemLoginTime(), server::ServerSession{});
  if (login.transport < 1 || login.answer.kind != server::LoginAnswer::Kind::Success) {
    std::fprintf(stderr, "login failed: transport %d, code %d\n", login.transport, login.answer.code);
    return 1;
  }
  records::StatementContext context;
  context.session = login.answer.session;
  context.session.account = "demo";
  context.envelope = server::envelopeContext(context.session, kSite, kLocale);

  store::Tables tables;
  if (!openTables(tables, dir)) {
    std::fprintf(stderr, "opening the tables in %s failed\n", dir.c_str());
    return 1;
  }
  const auto kinds = emsKind();
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(server.port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  std::vector<double> jobSeconds, bareSeconds;
  std::size_t envelopeBytes = 0;
  for (int block = 0; block < kBlocks; ++block) {
    // The job's records and the bare side's envelopes are made before any clock runs.
    const std::vector<std::int32_t> ids = storeBlock(tables, block, n);
    std::vector<std::string> envelopes;
    const std::tm today = localNow();
    for (int i = 0; i < n; ++i) {
      TypicalConsignment c = typicalConsignment(number('B', block, i), 2, 1, today);
      c.record.id = 1000000 + i;
      envelopes.push_back(records::consignmentStatement(context, c.record, c.goods, c.pieces, "EMS", today).value_or(""));
      envelopeBytes = envelopes.back().size();
    }
    if (static_cast<int>(ids.size()) != n) {
      std::fprintf(stderr, "storing block %d failed\n", block);
      return 1;
    }

    auto jobBlock = [&]() -> bool {
      records::UploadJob job(records::UploadServices{tables, gateway, nullptr, nullptr, {}, {}});
      Tally tally;
      const auto start = Clock::now();
      job.run(records::UploadKind::Consignments, ids, context, kinds, tally);
      jobSeconds.push_back(secondsSince(start));
      platform::EventGuard guard(tables.lock);
      if (tally.accepted != n || tables.shipments.count() != 0 || tables.goods.count() != 0) {
        std::fprintf(stderr, "job block %d: %d accepted, %d refused, %d left locally\n", block, tally.accepted,
                     tally.refused, tables.shipments.count());
        return false;
      }
      return true;
    };
    auto bareBlock = [&]() -> bool {
      char answer[1024];
      int code = 0;
      const auto start = Clock::now();
      for (const std::string& envelope : envelopes) {
        if (!bareRoundTrip(to, envelope, answer, sizeof answer, code) || code <= 0) {
          std::fprintf(stderr, "bare block %d: a round trip failed (code %d)\n", block, code);
          return false;
        }
      }
      bareSeconds.push_back(secondsSince(start));
      return true;
    };
    const bool ok = block % 2 == 0 ? jobBlock() && bareBlock() : bareBlock() && jobBlock();
    if (!ok) return 1;
  }
  server.stop();

  std::printf("server double %s on 127.0.0.1:%u; %d pre-records per block (2 goods lines, 1 piece), "
              "envelopes of %zu bytes\n",
              exe.c_str(), static_cast<unsigned>(server.port()), n, envelopeBytes);
  std::printf("%-28s", "block seconds (in order)");
  for (int block = 0; block < kBlocks; ++block) std::printf("  job %.3f  bare %.3f", jobSeconds[block], bareSeconds[block]);
  const double job = median(jobSeconds);
  const double bare = median(bareSeconds);
  std::printf("\n%-28s job %.1f us   bare %.1f us\n", "per record (median block)", job * 1e6 / n, bare * 1e6 / n);
  std::printf("ratio job / bare: %.3f (target %.1f or less)\n", job / bare, kTarget);
  orvane::bench::ratioResult("upload job / bare HTTP, " + std::to_string(n) + " per block, median block",
                             job * 1e6 / n, bare * 1e6 / n, "us/record", "<= 1.3", 1);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string exe = serverNextToBuildTree();
  int n = 1000;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string_view::npos) n = std::atoi(argv[i]);
    else exe = argv[i];
  }
  if (exe.empty() || ::access(exe.c_str(), X_OK) != 0 || n < 1 || n > 999999) {
    std::fprintf(stderr, "usage: %s [path/to/orvane-testserver] [records per block]\n(looked for '%s')\n", argv[0],
                 exe.c_str());
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/orvane-bench-upload-XXXXXX";
  if (!::mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const int result = run(exe, n, tmpl);
  std::error_code ec;
  if (result == 0) fs::remove_all(tmpl, ec);
  else std::fprintf(stderr, "files kept in %s\n", tmpl.c_str());
  return result;
}
