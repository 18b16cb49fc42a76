#pragma once
// Runs the real orvane-testserver executable for a test: a fresh SQLite file in a temporary
// directory, port 0, the chosen port read from the first line of its standard output. Requests
// go over loopback HTTP with cpp-httplib's client or, for the wire faults, plain sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "test_support.h"
#include "util/digest.h"
#include "util/encoding.h"

namespace orvane::test {

// The time zone the test servers are started with, so that login time values are predictable.
inline constexpr int kServerZoneHours = 8;

class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess() { stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts the server on a new database in its own temporary directory. True when it printed
    // its port within the time limit.
    bool start(std::vector<std::string> extra = {}) {
        extra_ = extra;
        int out[2];
        if (pipe(out) != 0) return false;
        std::vector<std::string> args = {ORVANE_TESTSERVER_EXE, "--port", "0", "--db", dir_ / "server.db",
                                         "--tz-hours", std::to_string(kServerZoneHours)};
        args.insert(args.end(), extra.begin(), extra.end());
        const std::string errPath = dir_ / "stderr.txt";
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err >= 0) dup2(err, 2);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char buffer[64];
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            line.append(buffer, static_cast<std::size_t>(n));
        }
        close(out[0]);
        port_ = std::atoi(line.c_str());
        return port_ > 0;
    }

    // Stops the server and starts it again on the same database file.
    bool restart() {
        stop();
        return start(extra_);
    }

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                // A clean stop exits with 0; anything else (a crash, a sanitizer report) fails
                // the test that ran the server, with what the server wrote.
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                    ADD_FAILURE() << "orvane-testserver ended with status " << status << ":\n"
                                  << readFile(dir_ / "stderr.txt");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    int port() const { return port_; }
    const TempDir& dir() const { return dir_; }

    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port_);
        c.set_connection_timeout(5);
        c.set_read_timeout(20);
        c.set_write_timeout(20);
        return c;
    }

    std::string get(const std::string& target) const {
        auto c = client();
        auto res = c.Get(target.c_str());
        return res ? res->body : std::string("<no answer>");
    }

    std::string post(const std::string& target, const std::string& body) const {
        auto c = client();
        auto res = c.Post(target.c_str(), body, "text/xml; charset=gbk");
        return res ? res->body : std::string("<no answer>");
    }

    // Control endpoint helpers.
    bool fault(const std::string& form) const {
        auto c = client();
        auto res = c.Post("/control/fault", form, "application/x-www-form-urlencoded");
        return res && res->status == 200;
    }
    void reset() const { post("/control/reset", ""); }
    std::string lastBody(const std::string& contains = "") const {
        return get("/control/last" + (contains.empty() ? std::string() : "?contains=" + contains));
    }

private:
    TempDir dir_;
    std::vector<std::string> extra_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// ---- Requests as the client writes them ---------------------------------------------------------

inline std::string gbk(std::u16string_view text) { return util::utf16ToGbk(text); }

// The login time value of "now + offset" for a server in kServerZoneHours.
inline std::int64_t loginTime(std::int64_t offsetSeconds = 0) {
    return static_cast<std::int64_t>(std::time(nullptr)) - 3600LL * kServerZoneHours + offsetSeconds;
}

inline std::string loginTarget(const std::string& account, const std::string& password,
                               std::int64_t timeOffset = 0, const std::string& site = "velmarin") {
    const std::int64_t t = loginTime(timeOffset);
    const std::string digest = util::md5Hex(std::to_string(t) + "KmoWyd" + password);
    return "/cgi-bin/VOroz.dll?ECLogin&w=" + site + "&ac=" + account + "&md5=" + digest +
           "&it=" + std::to_string(t) + "&nver=11";
}

struct Login {
    std::string account;
    std::int64_t customer = 0;
    std::int64_t workPeriod = 0;
    int mode = 0;
};

// Logs in and reads customer, work period and mode from the first line ("s,cid,period,mode,...").
inline std::optional<Login> login(const ServerProcess& server, const std::string& account,
                                  const std::string& password) {
    const std::string answer = server.get(loginTarget(account, password));
    Login l;
    l.account = account;
    long long customer = 0;
    long long period = 0;
    if (std::sscanf(answer.c_str(), "%*d,%lld,%lld,%d", &customer, &period, &l.mode) != 3) return std::nullopt;
    l.customer = customer;
    l.workPeriod = period;
    return l;
}

struct Envelope {
    unsigned wer = 1;
    int op = 0;
    std::int64_t id = 0;
    std::int64_t number = 1;
    std::optional<std::uint32_t> ts;
    std::string data;  // the payload as sent, GBK, including its 0x07
};

inline std::string envelopeText(const Login& login, const Envelope& e, const std::string& site = "velmarin") {
    std::string text = "<WER>" + std::to_string(e.wer) + "</WER><WCID>" + site + "</WCID><AC>" + login.account +
                       "</AC><OP>" + std::to_string(e.op) + "</OP><ID>" + std::to_string(e.id) + "</ID><NUMBER>" +
                       std::to_string(e.number) + "</NUMBER><LCID>2052</LCID><RAND>" +
                       std::to_string(login.workPeriod) + "</RAND>";
    if (e.ts) text += "<TS>" + std::to_string(*e.ts) + "</TS>";
    text += "<DATA>" + e.data + "</DATA>\n";
    return text;
}

inline std::string trans(const ServerProcess& server, const std::string& envelope) {
    return server.post("/cgi-bin/VOroz.dll?ECTrans", envelope);
}

inline std::string trans(const ServerProcess& server, const Login& login, const Envelope& e) {
    return trans(server, envelopeText(login, e));
}

inline int answerCode(std::string_view answer) { return std::atoi(std::string(answer.substr(0, 16)).c_str()); }

// Rows of a row answer: header total and page, then fields of each row.
struct Rows {
    int total = 0;
    int page = 0;
    std::vector<std::vector<std::string>> rows;
};

inline Rows readRows(std::string_view answer) {
    Rows r;
    const std::size_t bell = answer.find('\a');
    std::sscanf(std::string(answer.substr(0, bell)).c_str(), "%d\n%d", &r.total, &r.page);
    if (bell == std::string_view::npos) return r;
    std::string_view rest = answer.substr(bell + 1);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\a');
        if (end == std::string_view::npos) break;
        std::vector<std::string> fields;
        std::string_view row = rest.substr(0, end);
        std::size_t start = 0;
        while (true) {
            const std::size_t lf = row.find('\n', start);
            fields.emplace_back(row.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start));
            if (lf == std::string_view::npos) break;
            start = lf + 1;
        }
        r.rows.push_back(std::move(fields));
        rest.remove_prefix(end + 1);
    }
    return r;
}

// The value of a tag in a tagged answer; nullopt when the tag is absent.
inline std::optional<std::string> tag(std::string_view answer, const std::string& name) {
    const std::string open = "\a<" + name + ">";
    const std::size_t at = answer.find(open);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t start = at + open.size();
    const std::size_t end = answer.find("</" + name + ">", start);
    return std::string(answer.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// The whole raw HTTP exchange over a plain socket (for the wire faults): request bytes out,
// everything the server sends until it closes (bounded by a time limit).
inline std::string rawExchange(int port, const std::string& request, int timeoutMs = 10000) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return {};
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return {};
    }
    std::string_view out = request;
    while (!out.empty()) {
        const ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        out.remove_prefix(static_cast<std::size_t>(n));
    }
    std::string in;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        in.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return in;
}

// The gateway request exactly as the client's transport writes it (HTTP/1.0).
inline std::string gatewayRequest(int port, const std::string& body) {
    return "POST /cgi-bin/VOroz.dll?ECTrans HTTP/1.0\r\nAccept: */*\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\nContent-Length: " +
           std::to_string(body.size()) +
           "\r\nContent-Type: text/xml; charset=gbk\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace orvane::test
