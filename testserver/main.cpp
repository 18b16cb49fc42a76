// orvane-testserver: the company server double for the demo, the tests and training.
//
//   orvane-testserver [--listen 127.0.0.1] [--port 0] [--db orvane-testserver.db] [--seed demo|base]
//                     [--site velmarin] [--time-window 900] [--tz-hours H] [--session-minutes 720]
//                     [--fault FORM]... [--log-file FILE] [--no-control]
//                     [--page-records 5000] [--page-prerecords 2000] [--page-fees 1000]
//
// The first line of standard output is the port the server listens on (useful with --port 0).
#include <fcntl.h>
#include <unistd.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testserver/company_server.h"
#include "testserver/faults.h"
#include "testserver/http_front.h"
#include "testserver/market/market_server.h"
#include "testserver/postal/postal_service.h"
#include "testserver/seed.h"
#include "testserver/support.h"

namespace {

using orvane::testserver::CompanyServer;
using orvane::testserver::FaultState;
using orvane::testserver::HttpFront;
using orvane::testserver::SeedKind;
using orvane::testserver::ServerOptions;

// Prints the option summary to standard error; main calls it before exiting with 0 for --help and
// with 2 for a bad option or a failed check of the parsed values.
void usage() {
    std::fputs(
        "usage: orvane-testserver [options]\n"
        "  --listen ADDR          address to bind (default 127.0.0.1)\n"
        "  --port N               port; 0 picks a free one (default 0); printed on the first line\n"
        "  --db FILE              SQLite file; a new file is created and seeded (default orvane-testserver.db)\n"
        "  --seed demo|base       seed of a new file: demo adds records, settlements and pre-records\n"
        "  --site ID              the site identifier (default velmarin)\n"
        "  --time-window S        accepted login clock difference in seconds (default 900)\n"
        "  --tz-hours H           time zone of the login time value (default: this machine's)\n"
        "  --session-minutes M    work periods lapse after M idle minutes (default 720)\n"
        "  --fault FORM           fault settings, e.g. code.0=-9, delay=500, wire=drop&count=1,\n"
        "                         redirect=127.0.0.1|8081 (repeatable; same form as POST /control/fault)\n"
        "  --log-file FILE        append every request (target and exact body) to FILE\n"
        "  --no-control           no /control/ endpoint (it serves loopback peers only)\n"
        "  --page-records N, --page-prerecords N, --page-fees N   rows per page of OP 1, 8, 6\n"
        "  --models DIR           the demo seed's print templates (default: the installed ones, else\n"
        "                         the build's; none: empty)\n"
        "  --json-ascii           JSON gateway answers write non-ASCII characters as \\u escapes\n"
        "  --market               also serve the marketplace double (HTTP and TLS listeners on 127.0.0.1,\n"
        "                         printed as \"market-http N\" and \"market-tls N\" after the port)\n"
        "  --market-ca FILE       write the TLS listener's CA certificate (PEM) to FILE\n"
        "  --market-http-port N, --market-tls-port N   fixed ports for them (default 0: free ones)\n"
        "  --market-fault FORM    marketplace settings, same form as POST /control/market (repeatable)\n",
        stderr);
}

// Succeeds only when the whole text is one decimal int: "12x", "", "+5" and values beyond int's
// range all fail. A leading minus is accepted, so negative numbers reach the range checks after
// parsing.
bool toInt(std::string_view text, int& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// tzset fills the global timezone with seconds west of UTC, so negating and dividing gives hours
// east: timezone -28800 gives 8. The division truncates, so a zone of UTC+5:30 (-19800) gives 5,
// and a daylight-saving shift is not included.
int localZoneHours() {
    tzset();
    return static_cast<int>(-timezone / 3600);
}

// The demo templates of an installed server: share/orvane/testserver-models beside its bin
// folder ("" when there are none, as in a build tree).
std::string installedModels() {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Reads the running program's own path from /proc/self/exe; if it cannot be read, there are no
    // installed templates.
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "";
    // For /opt/x/bin/orvane-testserver this gives /opt/x/share/orvane/testserver-models.
    const fs::path dir = (program.parent_path() / ".." / "share" / "orvane" / "testserver-models").lexically_normal();
    // The folder counts only if it holds a regular models.txt.
    return fs::is_regular_file(dir / "models.txt", ec) ? dir.string() : "";
}

}  // namespace

int main(int argc, char** argv) {
    ServerOptions options;
    // The default zone comes first, so --tz-hours can override it.
    options.zoneHours = localZoneHours();
#ifdef ORVANE_TESTSERVER_MODELS
    options.modelDir = ORVANE_TESTSERVER_MODELS;
#endif
    // The template folder is chosen in this order: the build path, then the installed folder when
    // one is found, then --models, which overrides both.
    if (std::string installed = installedModels(); !installed.empty()) options.modelDir = installed;
    std::string listen = "127.0.0.1";
    int port = 0;
    std::string dbPath = "orvane-testserver.db";
    SeedKind seed = SeedKind::Demo;
    bool control = true;
    FaultState faults;
    bool market = false;
    std::string marketCa;
    int marketHttpPort = 0;
    int marketTlsPort = 0;
    std::vector<std::string> marketFaults;

    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Takes the next argument and moves past it. For an option given last it yields an empty
        // view, so a trailing "--db" gives an empty path and a trailing "--port" fails inside
        // number.
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) return {};
            return argv[++i];
        };
        // A value that is missing or not a number ends the process with status 2 straight away.
        auto number = [&](int& out) {
            const std::string_view v = value();
            if (!toInt(v, out)) {
                std::fprintf(stderr, "orvane-testserver: %s needs a number\n", std::string(arg).c_str());
                std::exit(2);
            }
        };
        if (arg == "--listen") {
            listen = value();
        } else if (arg == "--port") {
            number(port);
        } else if (arg == "--db") {
            dbPath = value();
        } else if (arg == "--seed") {
            const std::string_view v = value();
            if (v == "demo") {
                seed = SeedKind::Demo;
            } else if (v == "base") {
                seed = SeedKind::Base;
            } else {
                usage();
                return 2;
            }
        } else if (arg == "--models") {
            options.modelDir = value();
        } else if (arg == "--site") {
            options.site = value();
        } else if (arg == "--time-window") {
            number(options.timeWindowSeconds);
        } else if (arg == "--tz-hours") {
            number(options.zoneHours);
        } else if (arg == "--session-minutes") {
            number(options.sessionIdleMinutes);
        } else if (arg == "--page-records") {
            number(options.recordPageSize);
        } else if (arg == "--page-prerecords") {
            number(options.preRecordPageSize);
        } else if (arg == "--page-fees") {
            number(options.feePageSize);
        } else if (arg == "--fault") {
            // Each --fault form is applied to the shared FaultState in command-line order, and the
            // first form that is rejected stops startup.
            std::string error;
            if (!faults.apply(value(), error)) {
                std::fprintf(stderr, "orvane-testserver: --fault: %s\n", error.c_str());
                return 2;
            }
        } else if (arg == "--log-file") {
            faults.setLogFile(std::string(value()));
        } else if (arg == "--no-control") {
            control = false;
        } else if (arg == "--json-ascii") {
            options.jsonAscii = true;
        } else if (arg == "--market") {
            market = true;
        } else if (arg == "--market-ca") {
            marketCa = value();
        } else if (arg == "--market-http-port") {
            number(marketHttpPort);
        } else if (arg == "--market-tls-port") {
            number(marketTlsPort);
        } else if (arg == "--market-fault") {
            // Marketplace forms are only collected here; they are applied after the marketplace
            // server has opened the database.
            marketFaults.emplace_back(value());
        } else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else {
            std::fprintf(stderr, "orvane-testserver: unknown option %s\n", std::string(arg).c_str());
            usage();
            return 2;
        }
    }
    // Checked once all options are parsed. The port must fit 0..65535, every page size must be at
    // least 1 and the site must not be empty; the time window and session minutes are not checked.
    if (port < 0 || port > 65535 || options.recordPageSize < 1 || options.preRecordPageSize < 1 ||
        options.feePageSize < 1 || options.site.empty()) {
        usage();
        return 2;
    }

    // Termination signals are taken by one thread that stops the server; everything else runs
    // with them blocked. A peer that closes early must not kill the process.
    signal(SIGPIPE, SIG_IGN);
    // The same set is later passed to sigtimedwait by the watcher. It is blocked here, before any
    // thread starts, so every thread inherits the mask and a SIGINT cannot take its default action
    // in some other thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    CompanyServer server(options, faults);
    std::string error;
    // The database is opened (and seeded when new) before anything listens, and a failure exits
    // with 1.
    if (!server.open(dbPath, seed, error)) {
        std::fprintf(stderr, "orvane-testserver: %s: %s\n", dbPath.c_str(), error.c_str());
        return 1;
    }
    HttpFront front(server, faults, control);
    int bound = 0;
    // bound receives the port actually taken, which differs from port when port is 0.
    if (!front.bind(listen, port, bound)) {
        std::fprintf(stderr, "orvane-testserver: cannot listen on %s:%d\n", listen.c_str(), port);
        return 1;
    }
    // This line is the first line of standard output.
    std::printf("%d\n", bound);
    // Further listeners (marketplace, postal service) print "name port" lines here, after the
    // company port. Then standard output is closed, so a starter reads it to its end.
    orvane::testserver::market::MarketServer marketServer(faults, control);
    if (market) {
        // The marketplace gets demo data only with the demo seed.
        if (!marketServer.open(dbPath, seed == SeedKind::Demo, error)) {
            std::fprintf(stderr, "orvane-testserver: marketplace: %s\n", error.c_str());
            return 1;
        }
        for (const std::string& form : marketFaults) {
            if (!marketServer.applyKnobs(form, error)) {
                std::fprintf(stderr, "orvane-testserver: --market-fault: %s\n", error.c_str());
                return 2;
            }
        }
        if (!marketServer.start(marketCa, marketHttpPort, marketTlsPort, error)) {
            std::fprintf(stderr, "orvane-testserver: marketplace: %s\n", error.c_str());
            return 1;
        }
        std::printf("market-http %d\nmarket-tls %d\n", marketServer.httpPort(), marketServer.tlsPort());
    }
    // The postal service: its own listener, named with its port in the served emskind.txt.
    orvane::testserver::PostalService postal(server, faults);
    int postalPort = 0;
    // The postal listener uses the same address but always a free port.
    if (!postal.bind(listen, 0, postalPort)) {
        std::fprintf(stderr, "orvane-testserver: cannot listen for the postal service on %s\n", listen.c_str());
        return 1;
    }
    std::printf("postal %d\n", postalPort);
    // The shared emskind.txt is the seeded definitions followed by the postal service's own
    // definitions, which name its address and port and are passed through gbk. It can only be
    // written once postalPort is known.
    server.putSharedFile("emskind.txt", orvane::testserver::seededKindDefinitions() +
                                            orvane::testserver::gbk(postal.kindDefinitionsUtf8(listen)));
    // The front forwards bodies to postal.checkAnswer through this callback, which holds postal by
    // reference.
    front.setPostalCheck([&postal](std::string_view body) { return postal.checkAnswer(body); });
    std::thread postalThread([&postal] { postal.run(); });
    // Anything still buffered would otherwise be written into /dev/null after the redirection
    // below.
    std::fflush(stdout);
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull >= 0) {
        ::dup2(devNull, STDOUT_FILENO);
        ::close(devNull);
    }
    std::fprintf(stderr, "orvane-testserver: listening on %s:%d, database %s\n", listen.c_str(), bound,
                 dbPath.c_str());

    // Lets the watcher end when front.run returns without any signal.
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        // The 200 ms timeout bounds how long the watcher takes to notice done.
        const timespec wait{0, 200 * 1000 * 1000};
        while (!done.load()) {
            // sigtimedwait returns the signal number when SIGINT or SIGTERM is pending, and -1 on
            // timeout or interruption.
            if (sigtimedwait(&stopSignals, nullptr, &wait) > 0) {
                // Stopping the front makes front.run return on the main thread.
                front.stop();
                postal.stop();
                return;
            }
        }
    });
    // Serves the company endpoints on the main thread until stopped.
    const bool ok = front.run();
    done = true;
    watcher.join();
    marketServer.stop();
    // Called here as well, for the case where front.run returned without a signal and the watcher
    // never stopped the postal service.
    postal.stop();
    // Joined before postal goes out of scope, since the thread runs postal.run on it.
    postalThread.join();
    return ok ? 0 : 1;
}
