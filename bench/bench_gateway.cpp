// The gateway transport: postGateway round trips of a typical upload envelope to the server
// double, side by side with a bare raw-socket HTTP/1.0 client that posts the same body to the
// same path (connect, one write, read until the server closes) in the same run.
//
//   bench_gateway [path/to/orvane-testserver] [round trips, default 1000]   (either, both or none)
//
// Without a path the server double is taken from the build tree this program belongs to
// (<build>/bench/bench_gateway -> <build>/testserver/orvane-testserver). It runs on a fresh
// database in a temporary directory; the demo account logs in and one pre-record upload is
// built by the upload worker's own builder: a stored-procedure call carrying every field of the
// consignment, with the goods and piece inserts embedded. The first post creates the
// pre-record; every later one is answered -2 (the waybill number exists), which is still a
// full pass through the statement reader and the duplicate check on the server. The two
// clients alternate round trip by round trip, the order swapped each time, so that whatever
// drifts on the server side falls on both alike.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_result.h"
#include "bench_support.h"
#include "records/consignment_statement.h"
#include "server/endpoints.h"
#include "server/envelope.h"
#include "server/gateway.h"
#include "server/login.h"
#include "server/session.h"
#include "util/encoding.h"

namespace {

namespace fs = std::filesystem;
using namespace orvane::server;
using namespace orvane::bench;

constexpr char kSite[] = "velmarin";
constexpr std::uint32_t kLocale = 2052;
constexpr std::size_t kAnswerCapacity = 1024;  // the upload worker's answer buffer
constexpr int kWarmUp = 20;

// ---- A typical upload statement ---------------------------------------------------------------

// The envelope of one consignment of a small export parcel (eight goods lines, five pieces),
// written by the upload's own builder for the logged-in customer, dated today.
std::string uploadEnvelope(const orvane::records::StatementContext& context, const std::string& number) {
  const std::tm now = localNow();
  TypicalConsignment c = typicalConsignment(number, 8, 5, now);
  c.record.id = 1;
  return orvane::records::consignmentStatement(context, c.record, c.goods, c.pieces, "EMS", now).value_or("");
}

// ---- Figures ---------------------------------------------------------------------------------

double threadCpuUs() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// A round trip this slow has waited on a timer (a delayed acknowledgement, a retransmission)
// rather than on work.
constexpr double kStallUs = 30000;

struct Figures {
  double mean = 0, median = 0, p90 = 0, p99 = 0, min = 0, max = 0, total = 0;
  int stalls = 0;
};

Figures figures(std::vector<double> us) {
  Figures f;
  std::sort(us.begin(), us.end());
  for (double v : us) {
    f.total += v;
    if (v >= kStallUs) ++f.stalls;
  }
  const std::size_t n = us.size();
  f.mean = f.total / static_cast<double>(n);
  f.median = n % 2 ? us[n / 2] : (us[n / 2 - 1] + us[n / 2]) / 2;
  f.p90 = us[std::min(n - 1, n * 90 / 100)];
  f.p99 = us[std::min(n - 1, n * 99 / 100)];
  f.min = us.front();
  f.max = us.back();
  return f;
}

void printRow(const char* name, const Figures& f, bool wall) {
  std::printf("%-22s %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %10.1f %7s\n", name, f.mean, f.median, f.p90, f.p99, f.min,
              f.max, f.total / 1000.0, wall ? std::to_string(f.stalls).c_str() : "-");
}

std::string codes(const std::map<int, int>& counts) {
  std::string out;
  for (auto [code, count] : counts) {
    if (!out.empty()) out += ", ";
    out += std::to_string(count) + " x " + std::to_string(code);
  }
  return out;
}

// The distinct refusal notes the server double wrote to its log.
std::string refusalReasons(const std::string& logPath) {
  std::FILE* file = std::fopen(logPath.c_str(), "r");
  if (!file) return "(no log)";
  std::map<std::string, int> seen;
  char line[1024];
  while (std::fgets(line, sizeof line, file)) {
    std::string_view l(line);
    const std::size_t at = l.find("refused with");
    if (at == std::string_view::npos) continue;
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.remove_suffix(1);
    const std::size_t op = l.rfind("OP ", at);
    ++seen[std::string(l.substr(op == std::string_view::npos ? 0 : op))];
  }
  std::fclose(file);
  std::string out;
  for (const auto& [note, count] : seen) out += "\n  " + std::to_string(count) + " x " + note;
  return out.empty() ? "none" : out;
}

int run(const std::string& exe, int rounds, const std::string& dir) {
  ServerProcess server;
  if (!server.start(exe, dir)) {
    std::fprintf(stderr, "the server double did not start (%s); its log is %s/server.log\n", exe.c_str(), dir.c_str());
    return 1;
  }

  GatewayConfig gateway("127.0.0.1", server.port());
  const LoginExchange login = exchangeLogin(gateway, kSite, "demo", "demo", systemLoginTime(), ServerSession{});
  if (login.transport < 1 || login.answer.kind != LoginAnswer::Kind::Success) {
    std::fprintf(stderr, "login failed: transport %d, answer kind %d, code %d\n", login.transport,
                 static_cast<int>(login.answer.kind), login.answer.code);
    return 1;
  }
  ServerSession session = login.answer.session;
  session.account = "demo";
  session.password = "demo";
  const EnvelopeContext context = envelopeContext(session, kSite, kLocale);

  const std::string number = "BG" + std::to_string(std::time(nullptr)) + "CN";
  const std::string envelope = uploadEnvelope({context, session}, number);
  if (envelope.empty()) {
    std::fprintf(stderr, "the upload statement does not fit its buffer\n");
    return 1;
  }
  const std::size_t payloadSize = envelope.size() - envelope.find("<DATA>") - 6 - 8;
  const GatewayEndpoint endpoint = gateway.endpoint();

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(server.port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  char ours[kAnswerCapacity];
  char bare[4096];
  // The first upload creates the pre-record; later ones find its number taken.
  const int created = postGateway(endpoint, endpoints::kTrans, envelope, ours, sizeof ours);
  const int createdCode = created >= 0 ? answerCode(ours) : created;
  if (createdCode < 1) {
    // A refused statement would make every later round trip shorter than a real upload's.
    server.stop();
    std::fprintf(stderr, "the first upload was not accepted: %d; server's reasons: %s\n", createdCode,
                 refusalReasons(dir + "/server.log").c_str());
    return 1;
  }
  int code = 0;
  for (int i = 0; i < kWarmUp; ++i) {
    if (postGateway(endpoint, endpoints::kTrans, envelope, ours, sizeof ours) < 0 ||
        !bareRoundTrip(to, envelope, bare, sizeof bare, code)) {
      std::fprintf(stderr, "warm-up round trip failed\n");
      return 1;
    }
  }

  // Wall time of each round trip, and the CPU time this thread spent in it (the client's own
  // share: building the request, the system calls, reading the answer).
  std::vector<double> oursUs, bareUs, oursCpuUs, bareCpuUs;
  for (auto* v : {&oursUs, &bareUs, &oursCpuUs, &bareCpuUs}) v->reserve(static_cast<std::size_t>(rounds));
  std::map<int, int> oursCodes, bareCodes;
  auto timeOurs = [&]() -> bool {
    const double cpuStart = threadCpuUs();
    const auto start = Clock::now();
    const int n = postGateway(endpoint, endpoints::kTrans, envelope, ours, sizeof ours);
    const auto end = Clock::now();
    oursCpuUs.push_back(threadCpuUs() - cpuStart);
    if (n < 0) {
      std::fprintf(stderr, "postGateway failed: %d\n", n);
      return false;
    }
    oursUs.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    ++oursCodes[answerCode(ours)];
    return true;
  };
  auto timeBare = [&]() -> bool {
    const double cpuStart = threadCpuUs();
    const auto start = Clock::now();
    const bool ok = bareRoundTrip(to, envelope, bare, sizeof bare, code);
    const auto end = Clock::now();
    bareCpuUs.push_back(threadCpuUs() - cpuStart);
    if (!ok) {
      std::fprintf(stderr, "bare round trip failed\n");
      return false;
    }
    bareUs.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    ++bareCodes[code];
    return true;
  };
  const auto wallStart = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    const bool ok = i % 2 ? (timeBare() && timeOurs()) : (timeOurs() && timeBare());
    if (!ok) return 1;
  }
  const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
  server.stop();

  std::printf("server double %s on 127.0.0.1:%u, customer %d, work period %d\n", exe.c_str(),
              static_cast<unsigned>(server.port()), session.customerId, session.workPeriod);
  std::printf("upload envelope: %zu bytes (payload %zu), waybill %s; first upload answered %d\n", envelope.size(),
              payloadSize, number.c_str(), createdCode);
  std::printf("%d round trips each, interleaved, after %d warm-up pairs; %.2f s in all\n", rounds, kWarmUp, wall);
  std::printf("answers: postGateway %s; bare %s\n", codes(oursCodes).c_str(), codes(bareCodes).c_str());
  std::printf("server's reasons: %s\n\n", refusalReasons(dir + "/server.log").c_str());
  std::printf("%-22s %9s %9s %9s %9s %9s %9s %10s %7s\n", "per round trip (us)", "mean", "median", "p90", "p99", "min",
              "max", "total ms", ">30 ms");
  const Figures o = figures(oursUs);
  const Figures b = figures(bareUs);
  printRow("postGateway", o, true);
  printRow("bare HTTP/1.0 socket", b, true);
  const Figures oc = figures(oursCpuUs);
  const Figures bc = figures(bareCpuUs);
  std::printf("client CPU (us)\n");
  printRow("postGateway", oc, false);
  printRow("bare HTTP/1.0 socket", bc, false);
  std::printf("\nratio postGateway / bare (above 1: ours slower)\n");
  std::printf("  round trip   mean %.3f   median %.3f   p90 %.3f\n", o.mean / b.mean, o.median / b.median, o.p90 / b.p90);
  std::printf("  client CPU   mean %.3f   median %.3f\n", oc.mean / bc.mean, oc.median / bc.median);
  const std::string per = ", " + std::to_string(rounds) + " round trips";
  orvane::bench::ratioResult("postGateway / bare HTTP, median" + per, o.median, b.median, "us", "-", 1);
  orvane::bench::ratioResult("postGateway / bare HTTP, client CPU median" + per, oc.median, bc.median, "us", "-", 1);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string exe = serverNextToBuildTree();
  int rounds = 1000;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string_view::npos) rounds = std::atoi(argv[i]);
    else exe = argv[i];
  }
  if (exe.empty() || ::access(exe.c_str(), X_OK) != 0 || rounds < 1) {
    std::fprintf(stderr, "usage: %s [path/to/orvane-testserver] [round trips]\n(looked for '%s')\n", argv[0],
                 exe.c_str());
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/orvane-bench-gateway-XXXXXX";
  if (!::mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const int result = run(exe, rounds, tmpl);
  std::error_code ec;
  if (result == 0) fs::remove_all(tmpl, ec);
  else std::fprintf(stderr, "files kept in %s\n", tmpl.c_str());
  return result;
}
