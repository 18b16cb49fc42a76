// The record query: fetchRecordPage of a full page of 5000 server records (the HTTP exchange
// through the shared request, parsing every row, names, sums, colours, the summary line, and
// the tracking request that follows) side by side with a bare raw-socket HTTP/1.0 client that
// posts the same OP 1 envelope and reads the whole answer, in the same run.
//
//   bench_query [path/to/orvane-testserver] [rounds, default 20]   (either, both or none)
//
// The server double's database is made here before the double starts: the demo seed, then
// copies of the demo customer's records (each with its tracking events) until the customer
// has exactly one full page. The double answers without compression, so both clients read the
// same bytes. The two clients alternate round by round, the order swapped each time.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_result.h"
#include "bench_support.h"
#include "records/record_query.h"
#include "server/endpoints.h"
#include "server/envelope.h"
#include "server/gateway.h"
#include "server/login.h"
#include "testserver/database.h"
#include "testserver/seed.h"

namespace {

namespace fs = std::filesystem;
using namespace orvane;
using Clock = std::chrono::steady_clock;

// The site name is used three times: to seed the database, to log in, and in the envelope context.
// Every request therefore names the same site the demo data was seeded under.
constexpr char kSite[] = "velmarin";
constexpr std::uint32_t kLocale = 2052;
// The number of rounds each client runs before measuring starts. They are passed keep=false, so
// their times are dropped.
constexpr int kWarmUp = 3;
constexpr std::int64_t kCustomer = 1001;

// ---- The database ------------------------------------------------------------------------------

// The demo seed, then copies of the customer's records and their tracking until it has `wanted`.
bool makeDatabase(const std::string& path, int wanted, std::string& error) {
    testserver::Database db;
    if (!db.open(path, false, true, error) || !testserver::createSchema(db, error) ||
        !testserver::seedDatabase(db, testserver::SeedKind::Demo, kSite, error))
        return false;
    // Collects every column of client_rec except irid, joined with ", ". For columns irid, a, b it
    // yields "a, b". The copy INSERT leaves irid out, so the database gives each copy a new one.
    std::string columns;
    {
        testserver::Statement info = db.prepare("PRAGMA table_info(client_rec)");
        while (info.next())
            if (info.text(1) != "irid") columns += (columns.empty() ? "" : ", ") + info.text(1);
    }
    // The customer's existing records in irid order. The loop below copies them round-robin to
    // grow the page.
    std::vector<std::int64_t> sources;
    {
        testserver::Statement s = db.prepare("SELECT irid FROM client_rec WHERE icid=? ORDER BY irid");
        s.bindInt(1, kCustomer);
        while (s.next()) sources.push_back(s.integer(0));
    }
    // The comma expression stores the message and then returns false. The same pattern is used for
    // each failure below.
    if (sources.empty()) return error = "no seeded records", false;
    testserver::Transaction tx(db);
    const std::string copyRecord =
        "INSERT INTO client_rec(" + columns + ") SELECT " + columns + " FROM client_rec WHERE irid=?";
    // The first parameter is the copy's new irid and the second is the source's. The source's
    // tracking events are inserted in itid order under the copy.
    const std::string copyTracking =
        "INSERT INTO client_rec_track(irid, ddate, cstation, cnext, nkind, cplace, cdetail, cplace_en, cdetail_en,"
        " csign, cinput) SELECT ?, ddate, cstation, cnext, nkind, cplace, cdetail, cplace_en, cdetail_en, csign,"
        " cinput FROM client_rec_track WHERE irid=? ORDER BY itid";
    // `have` starts at the number of records the customer already has, and `i` cycles through the
    // sources. With 3 sources and wanted 5, sources[0] and sources[1] are copied and the loop
    // stops at 5. If the seed already has `wanted` or more, nothing is copied.
    for (int have = static_cast<int>(sources.size()), i = 0; have < wanted; ++have, ++i) {
        const std::int64_t source = sources[static_cast<std::size_t>(i) % sources.size()];
        testserver::Statement record = db.prepare(copyRecord, &error);
        record.bindInt(1, source);
        if (!record.run()) return error = db.lastError(), false;
        // This must be read before the tracking insert runs, because that insert would change the
        // last inserted id.
        const std::int64_t copy = db.lastInsertId();
        testserver::Statement tracking = db.prepare(copyTracking, &error);
        tracking.bindInt(1, copy).bindInt(2, source);
        if (!tracking.run()) return error = db.lastError(), false;
    }
    if (!tx.commit()) return error = db.lastError(), false;
    return true;
}


// Two directories up from the running executable, then testserver/orvane-testserver. For
// build/bench/bench_query this gives build/testserver/orvane-testserver. It returns an empty path
// when /proc/self/exe cannot be read.
std::string serverNextToBuildTree() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return (self.parent_path().parent_path() / "testserver" / "orvane-testserver").string();
}

// ---- The bare client -----------------------------------------------------------------------------

// One HTTP/1.0 POST on a fresh connection, reading until the server closes. The body's length,
// or -1 on any failure.
long bareRoundTrip(std::uint16_t port, const std::string& body, std::vector<char>& answer) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    // HTTP/1.0 without keep-alive, so the server closes the connection after its answer, and that
    // close is what ends the read loop below.
    const std::string request = std::string("POST ") + server::endpoints::kTrans +
                                " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n" + body;
    for (std::size_t sent = 0; sent < request.size();) {
        // With MSG_NOSIGNAL, a peer that has closed turns up as a failed send instead of a
        // SIGPIPE. The loop resends until the whole request has gone out.
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        sent += static_cast<std::size_t>(n);
    }
    std::size_t got = 0;
    for (;;) {
        // The buffer doubles whenever it fills. The caller must pass a non-empty buffer: one of
        // size 0 stays 0, and the zero-length read looks like a close.
        if (got == answer.size()) answer.resize(answer.size() * 2);
        const ssize_t n = ::read(fd, answer.data() + got, answer.size() - got);
        if (n < 0) {
            ::close(fd);
            return -1;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    const std::string_view whole(answer.data(), got);
    const std::size_t bodyStart = whole.find("\r\n\r\n");
    // Offset 9 is where the status code sits in "HTTP/1.x 200 …". For a 120-byte answer whose
    // blank line starts at offset 100, the function returns 120 − 100 − 4 = 16.
    if (whole.substr(9, 3) != "200" || bodyStart == std::string_view::npos) return -1;
    return static_cast<long>(got - bodyStart - 4);
}

// ---- Figures -------------------------------------------------------------------------------------

struct Figures {
    double mean = 0, median = 0, min = 0, max = 0;
};

// The vector is taken by value and sorted in place. It must not be empty; main guarantees at least
// one round. An even count averages the two middle values: {1, 2, 3, 4} gives a median of 2.5.
Figures figures(std::vector<double> ms) {
    Figures f;
    std::sort(ms.begin(), ms.end());
    for (double v : ms) f.mean += v;
    const std::size_t n = ms.size();
    f.mean /= static_cast<double>(n);
    f.median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
    f.min = ms.front();
    f.max = ms.back();
    return f;
}

void printRow(const char* name, const Figures& f) {
    std::printf("%-34s %9.1f %9.1f %9.1f %9.1f\n", name, f.mean, f.median, f.min, f.max);
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The steps run in a fixed order. The database is made before the server double starts, then comes
// the login, then the query and envelope are built once, and only after that do the timed rounds
// run.
int run(const std::string& exe, int rounds, const std::string& dir) {
    std::string error;
    if (!makeDatabase(dir + "/server.db", records::kRecordPageSize, error)) {
        std::fprintf(stderr, "the database could not be made: %s\n", error.c_str());
        return 1;
    }
    bench::ServerProcess server;
    if (!server.start(exe, dir, {"--fault", "compress=0"})) {
        std::fprintf(stderr, "the server double did not start (%s); its log is %s/server.log\n", exe.c_str(),
                     dir.c_str());
        return 1;
    }
    server::GatewayConfig gateway("127.0.0.1", server.port());
    const server::LoginExchange login =
        server::exchangeLogin(gateway, kSite, "demo", "demo", server::systemLoginTime(), server::ServerSession{});
    // A transport value below 1 means the login exchange itself failed, before any answer could be
    // judged.
    if (login.transport < 1 || login.answer.kind != server::LoginAnswer::Kind::Success) {
        std::fprintf(stderr, "login failed: transport %d, code %d\n", login.transport, login.answer.code);
        return 1;
    }
    server::ServerSession session = login.answer.session;
    session.account = "demo";

    records::GatewayLink link;
    link.endpoint = gateway.endpoint();
    link.envelope = server::envelopeContext(session, kSite, kLocale);
    // The conditions are today's defaults, with the lower date bound moved back to 2000.01.01.
    records::RecordConditions conditions = records::defaultRecordConditions(util::localNow().date);
    conditions.from = u"2000.01.01";
    const records::RecordQueryBuild build =
        records::buildRecordQuery(conditions, session, server::BaseData(), util::localNow().date);
    // The OP 1 envelope is built once, outside the timing. The list-only request and the bare
    // client both send exactly these bytes.
    std::string payload = build.statement;
    payload += server::kItemEnd;
    const std::string envelope = server::formatEnvelope(link.envelope, records::kRecordQueryVariant,
                                                        static_cast<int>(server::Op::RecordList), 1, 0, payload);

    util::SharedHttpRequest http;
    // Starts at 1 MiB and is grown by bareRoundTrip as needed. Keeping it across rounds means
    // later rounds do not allocate.
    std::vector<char> bare(1 << 20);
    records::RecordPage page;
    std::size_t answerBytes = 0;
    std::vector<double> oursMs, bareMs, listMs, parseMs;
    // Only the full fetchRecordPage call goes into oursMs. The list request sent alone and the
    // parse of its body are timed separately, so the tracking request's share can be worked out.
    // `page` is reused, and the summary prints its state from the last call.
    auto timeOurs = [&](bool keep) -> bool {
        const auto start = Clock::now();
        const records::QueryOutcome o =
            records::fetchRecordPage(http, link, build.statement, 1, 0, {nullptr, util::localNow()}, page);
        const double ms = msSince(start);
        // Exactly one full page is required, which is what makeDatabase arranged.
        if (!o.ok() || page.rows.size() != static_cast<std::size_t>(records::kRecordPageSize)) {
            std::fprintf(stderr, "fetchRecordPage: status %d code %d, %zu rows\n", static_cast<int>(o.status), o.code,
                         page.rows.size());
            return false;
        }
        if (keep) oursMs.push_back(ms);
        // The same list request alone through the shared request, and the reading of its answer.
        const auto listStart = Clock::now();
        http.prepare(link.endpoint.host, link.endpoint.port, server::endpoints::kTrans, envelope);
        if (http.execute() <= 0) return false;
        const double list = msSince(listStart);
        // Overwritten on every call; the summary prints the last value.
        answerBytes = http.body().size();
        const auto parseStart = Clock::now();
        records::RecordPage parsed;
        if (!records::readRecordPage(http.body(), {nullptr, util::localNow()}, parsed)) return false;
        if (keep) {
            listMs.push_back(list);
            parseMs.push_back(msSince(parseStart));
        }
        return true;
    };
    auto timeBare = [&](bool keep) -> bool {
        const auto start = Clock::now();
        const long n = bareRoundTrip(server.port(), envelope, bare);
        if (n <= 0) {
            std::fprintf(stderr, "bare round trip failed\n");
            return false;
        }
        if (keep) bareMs.push_back(msSince(start));
        return true;
    };
    // Failed warm-up rounds end the run just as measured rounds do.
    for (int i = 0; i < kWarmUp; ++i)
        if (!timeOurs(false) || !timeBare(false)) return 1;
    for (int i = 0; i < rounds; ++i) {
        // Even rounds time ours first and odd rounds time the bare client first, so neither client
        // always follows the other. Short-circuiting means that if the first client fails, the
        // second is skipped and the run ends.
        const bool ok = i % 2 ? (timeBare(true) && timeOurs(true)) : (timeOurs(true) && timeBare(true));
        if (!ok) return 1;
    }
    // The server stops before printing; all the figures are already held in the vectors.
    server.stop();

    std::printf("server double %s, customer %d: %d records, %zu tracked on the page, answer %zu bytes\n", exe.c_str(),
                session.customerId, page.total, page.tracked.size(), answerBytes);
    std::printf("%d rounds, interleaved, after %d warm-up rounds\n\n", rounds, kWarmUp);
    std::printf("%-34s %9s %9s %9s %9s\n", "per page (ms)", "mean", "median", "min", "max");
    const Figures ours = figures(oursMs);
    const Figures raw = figures(bareMs);
    const Figures list = figures(listMs);
    const Figures parse = figures(parseMs);
    printRow("fetchRecordPage (OP 1 + OP 13)", ours);
    printRow("  OP 1 through the shared request", list);
    printRow("  reading the 5000 rows", parse);
    printRow("bare HTTP/1.0 socket, OP 1", raw);
    std::printf("\nratio fetchRecordPage / bare (target <= 1.5)\n");
    std::printf("  whole page       mean %.3f   median %.3f\n", ours.mean / raw.mean, ours.median / raw.median);
    // The sum of the list time and the parse time, measured against the bare client. This leaves
    // out the tracking request that fetchRecordPage also makes.
    std::printf("  list and rows    mean %.3f   median %.3f   (without the tracking request)\n",
                (list.mean + parse.mean) / raw.mean, (list.median + parse.median) / raw.median);
    // Writes the median ratio ours/bare as a RESULT line, held to "<= 1.5", with the times given
    // to one decimal.
    orvane::bench::ratioResult("fetchRecordPage of " + std::to_string(page.rows.size()) + " rows / bare HTTP, median",
                               ours.median, raw.median, "ms", "<= 1.5", 1);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string exe;
    int rounds = 20;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An all-digit argument sets the number of rounds, and "0" becomes 1. Any other argument
        // names the server. When an argument repeats, the later one wins.
        if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos) {
            rounds = std::max(1, std::atoi(arg.c_str()));
        } else {
            exe = arg;
        }
    }
    if (exe.empty()) exe = serverNextToBuildTree();
    // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/bench-query-XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    if (!dir) {
        std::perror("mkdtemp");
        return 1;
    }
    const int status = run(exe, rounds, dir);
    std::error_code ec;
    // With the error_code overload, a failed cleanup does not throw, and run's status is still
    // returned.
    fs::remove_all(dir, ec);
    return status;
}
