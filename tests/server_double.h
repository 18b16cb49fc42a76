#pragma once
// One orvane-testserver process (the company server double from the build tree) on a fresh
// database with the demo seed, its port chosen by the server. Stopped with the object.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "server/gateway.h"
#include "test_support.h"

namespace orvane::test {

// Whole hours this machine's zone lies east of UTC in standard time (the login time value
// leaves daylight saving out): what the server double must assume for this client.
inline int localZoneHours() {
  tzset();
  return static_cast<int>(-timezone / 3600);
}

inline std::string serverExecutable() { return buildDir() + "/testserver/orvane-testserver"; }

// One orvane-testserver process on a fresh database, port chosen by the server.
class ServerDouble {
public:
    ~ServerDouble() { stop(); }

    // `zoneHours`: the zone the server takes the clients to be in.
    bool start(std::vector<std::string> extra = {}, int zoneHours = 8) {
        const std::string exe = serverExecutable();
        if (exe.empty() || ::access(exe.c_str(), X_OK) != 0) return false;
        std::vector<std::string> args = {exe, "--listen", "127.0.0.1", "--port", "0", "--db", dir_ / "server.db",
                                         "--seed", "demo", "--tz-hours", std::to_string(zoneHours),
                                         "--log-file", logPath()};
        args.insert(args.end(), extra.begin(), extra.end());
        int out[2];
        if (::pipe(out) != 0) return false;
        const std::string errPath = dir_ / "stderr.txt";
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The double prints its company port, then a "name port" line per further listener, and
        // closes its standard output: read to the end.
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char buffer[64];
            ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            line.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        port_ = static_cast<std::uint16_t>(std::atoi(line.c_str()));
        std::size_t at = line.find('\n');
        while (at != std::string::npos && at + 1 < line.size()) {
            const std::size_t end = line.find('\n', at + 1);
            const std::string row = line.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
            const std::size_t space = row.find(' ');
            if (space != std::string::npos) ports_[row.substr(0, space)] = std::atoi(row.c_str() + space + 1);
            at = end;
        }
        return port_ > 0;
    }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // Starts with the marketplace double as well (`--market`), its throw-away CA written to
    // marketCaPath(); true when both of its listeners came up (portOf("market-http"),
    // portOf("market-tls")).
    bool startMarket(std::vector<std::string> extra = {}, int zoneHours = 8) {
        extra.insert(extra.begin(), {"--market", "--market-ca", marketCaPath()});
        return start(std::move(extra), zoneHours) && portOf("market-http") > 0 && portOf("market-tls") > 0;
    }
    // The CA certificate (PEM) that the marketplace double's TLS listener chains to; clients
    // trust it through ORVANE_TLS_CA_FILE or util::setTlsCaFile.
    std::string marketCaPath() const { return dir_ / "market-ca.pem"; }
    // A marketplace control request (POST /control/market, e.g. "unauthorized=1"); true when
    // the double took it.
    bool marketControl(const std::string& form) const {
        std::vector<char> buffer(4096);
        const auto port = static_cast<std::uint16_t>(portOf("market-http"));
        const int n = server::postGateway(server::GatewayEndpoint{"127.0.0.1", port}, "/control/market", form,
                                          buffer.data(), buffer.size(), std::chrono::seconds(30));
        return n >= 0 && std::string(buffer.data()) == "ok\n";
    }

    std::uint16_t port() const { return port_; }
    // The port of a further listener by the name the double printed ("market-http"), 0 if none.
    int portOf(const std::string& name) const {
        const auto found = ports_.find(name);
        return found == ports_.end() ? 0 : found->second;
    }
    // Fault settings through the control endpoint (see testserver/README.md), e.g.
    // "answer.12=1%0A"; true when the double took them.
    bool fault(const std::string& form) const {
        std::vector<char> buffer(4096);
        const int n = server::postGateway(server::GatewayEndpoint{"127.0.0.1", port_}, "/control/fault", form,
                                          buffer.data(), buffer.size(), std::chrono::seconds(30));
        return n >= 0;
    }
    // A control request with a form body (e.g. "/control/reset"); true when the double took it.
    bool control(const std::string& path, const std::string& form = {}) const {
        std::vector<char> buffer(4096);
        const int n = server::postGateway(server::GatewayEndpoint{"127.0.0.1", port_}, path, form, buffer.data(),
                                          buffer.size(), std::chrono::seconds(30));
        return n >= 0;
    }
    // The body of a GET (e.g. "/control/refusals"); empty when there was no answer. Bounded: the
    // double answers within 30 seconds or the read ends.
    std::string get(const std::string& path) const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return {};
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port_);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string answer;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
            if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                char buffer[4096];
                while (std::chrono::steady_clock::now() < deadline) {
                    pollfd p{fd, POLLIN, 0};
                    if (::poll(&p, 1, 200) <= 0) continue;
                    const ssize_t n = ::read(fd, buffer, sizeof buffer);
                    if (n <= 0) break;
                    answer.append(buffer, static_cast<std::size_t>(n));
                }
            }
        }
        ::close(fd);
        const std::size_t body = answer.find("\r\n\r\n");
        return body == std::string::npos ? std::string() : answer.substr(body + 4);
    }
    // The double's SQLite file, for tests that look at what it stored.
    std::string dbPath() const { return dir_ / "server.db"; }
    std::string logPath() const { return dir_ / "requests.log"; }
    std::string log() const { return readFile(logPath()); }

private:
    TempDir dir_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    std::map<std::string, int> ports_;
};

}  // namespace orvane::test
