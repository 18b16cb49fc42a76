/*
 * Routes every GET and POST the HTTP library receives through handle. handle lowercases the path
 * and dispatches to the control endpoint, the postal check, the search servlet or the company
 * commands of CompanyServer, logging each of the last three in FaultState first. Answers leave
 * through send, which asks FaultState for the wire mode; outside Normal it finds the request's own
 * socket under /proc/self/fd, writes a hand-made response there and shuts the write side. Control
 * requests are refused unless enabled and from a loopback peer; they then change FaultState or
 * CompanyServer or read back the log.
 */
#include "testserver/http_front.h"
#include "testserver/remote_area/search_servlet.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "testserver/sql_lexer.h"

namespace orvane::testserver {
namespace {

constexpr const char* kContentType = "text/plain; charset=gbk";
constexpr const char* kPageType = "text/html; charset=gbk";

// Text after the first '?', or empty when the target has none; percent escapes are left for
// parseForm.
std::string queryOf(const std::string& target) {
    const std::size_t q = target.find('?');
    return q == std::string::npos ? std::string() : target.substr(q + 1);
}

// The command of a company endpoint: the first query item ("ECTrans", "ECLogin&w=..." ...).
std::string commandOf(const std::string& query) { return asciiLower(query.substr(0, query.find('&'))); }

// Loops because send may take only part of the bytes; MSG_NOSIGNAL turns a closed peer into an
// error return instead of SIGPIPE. Any failure, an interrupted call included, stops the write with
// false, which send ignores.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The connected socket of a request, found by its two ends. The HTTP library does not hand the
// socket to handlers; the wire faults need to write to it directly.
int socketOf(const std::string& remoteAddress, int remotePort, int localPort) {
    // Matches a socket whose local side is IPv4 on the given port and whose peer has the given
    // port and address text. When no descriptor matches, as for an IPv6 connection, the result is
    // -1 and send falls back to a normal answer.
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    int found = -1;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips entries that are not plain descriptor numbers, such as "." and "..".
        if (!end || *end != '\0' || fd < 0) continue;
        struct stat st {};
        if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t localSize = sizeof local;
        socklen_t peerSize = sizeof peer;
        if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
            local.sin_family != AF_INET || ntohs(local.sin_port) != localPort)
            continue;
        if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 ||
            ntohs(peer.sin_port) != remotePort)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        if (remoteAddress != text) continue;
        found = static_cast<int>(fd);
        break;
    }
    closedir(dir);
    return found;
}

}  // namespace

bool loopbackPeer(std::string_view address) {
    // inet_pton reads up to a NUL; text with one inside is no address.
    if (address.empty() || address.find('\0') != std::string_view::npos) return false;
    const std::string text(address);
    in_addr v4{};
    // The first octet of the host-order address decides: 127.x.x.x is loopback.
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    // Byte 12 of a mapped address is the first octet of the embedded IPv4 address.
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

HttpFront::HttpFront(CompanyServer& server, FaultState& faults, bool controlEnabled)
    : server_(server), faults_(faults), controlEnabled_(controlEnabled) {
    // Bodies up to 64 MiB are accepted, and one connection carries at most 20 requests.
    http_.set_payload_max_length(64u * 1024u * 1024u);
    http_.set_keep_alive_max_count(20);
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    // Every path goes to handle, which does its own routing, so unknown paths get this server's
    // 404 text.
    http_.Get(".*", handler);
    http_.Post(".*", handler);
    // The library compresses text answers for clients that accept gzip; without compression the
    // request's Accept-Encoding is dropped before routing (the request object is the library's
    // own, mutable one, handed to handlers as const).
    http_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        if (!faults_.compress()) const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
        // Unhandled lets routing go on to handle; this hook only strips the header.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // An exception thrown by a handler is dropped and the answer becomes a 500 with a fixed text.
    http_.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content("Error 500: internal error", "text/plain");
    });
}

// Keeps the bound port in port_, which send needs to find a request's socket. With port 0 the
// library picks the port, and a non-positive result means failure.
bool HttpFront::bind(const std::string& host, int port, int& boundPort) {
    if (port == 0) {
        boundPort = http_.bind_to_any_port(host);
        if (boundPort <= 0) return false;
    } else {
        if (!http_.bind_to_port(host, port)) return false;
        boundPort = port;
    }
    port_ = boundPort;
    return true;
}

bool HttpFront::run() { return http_.listen_after_bind(); }

void HttpFront::stop() { http_.stop(); }

// Control requests and 404 paths never enter the request log, while an unknown command under
// voroz.dll is logged before its 404.
void HttpFront::handle(const httplib::Request& req, httplib::Response& res) {
    const std::string path = asciiLower(req.path);
    if (path.rfind("/control/", 0) == 0) {
        control(req, res);
        return;
    }
    // The postal check answers only after setPostalCheck has supplied a function; before that this
    // path ends in 404.
    if (path == "/cgi-bin/roduzoz.dll" && postalCheck_ && req.method == "POST" &&
        commandOf(queryOf(req.target)) == "dochk") {
        faults_.logRequest(req.method, req.target, req.body);
        send(req, res, postalCheck_(req.body), "text/plain; charset=utf-8");
        return;
    }
    if (path == "/jsp/searchservlet" && req.method == "POST") {
        faults_.logRequest(req.method, req.target, req.body);
        send(req, res, remote_area::searchPage(req.body), "text/html; charset=utf-8");
        return;
    }
    if (path != "/cgi-bin/voroz.dll") {
        res.status = 404;
        res.set_content("Error 404: not found", "text/plain");
        return;
    }
    faults_.logRequest(req.method, req.target, req.body);
    // The delay follows logging, so a test sees the request in the log while its answer is held
    // back; it applies only to voroz.dll.
    if (const int delay = faults_.delayMs(); delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));

    const std::string query = queryOf(req.target);
    const std::string command = commandOf(query);
    std::string body;
    const char* type = kContentType;
    // Each command is bound to one method; a wrong one, like a GET of ECTrans, gets the 404 below.
    if (command == "tarvotrack" && req.method == "GET") {
        body = server_.trackingPage(query);
        type = kPageType;
    } else if (command == "emspricequery" && req.method == "GET") {
        body = server_.pricePage(query);
        type = kPageType;
    } else if (command == "eclogin" && req.method == "GET") {
        body = server_.login(query);
    } else if (command == "ecgetsysdata" && req.method == "GET") {
        body = server_.systemData(query);
    } else if (command == "ectrans" && req.method == "POST") {
        body = server_.trans(req.body);
    } else if (command == "emsfileshare" && req.method == "POST") {
        body = server_.fileShare(req.body);
    } else if (command == "ecgetsysmodel" && req.method == "POST") {
        body = server_.printModels(req.body);
    } else if (command == "doapi" && req.method == "POST") {
        body = server_.doApi(req.body);
        type = "application/json; charset=utf-8";
    } else {
        res.status = 404;
        res.set_content("Error 404: no such command", "text/plain");
        return;
    }
    send(req, res, body, type);
}

// Every answer sent here, the postal and search pages included, uses up one count of the wire
// mode, even when the socket is not found and the answer goes out normally.
void HttpFront::send(const httplib::Request& req, httplib::Response& res, const std::string& body,
                     const char* type) {
    const WireMode mode = faults_.takeWireMode();
    if (mode == WireMode::Normal) {
        res.set_content(body, type);
        return;
    }
    const int fd = socketOf(req.remote_addr, req.remote_port, port_);
    if (fd < 0) {
        res.set_content(body, type);
        return;
    }
    // The hand-written answers bypass the library, so they are never compressed and always carry
    // Connection: close.
    const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
    const std::string head = std::string("Content-Type: ") + type + "\r\nConnection: close\r\n";
    switch (mode) {
        case WireMode::Continue100:
            writeAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
            writeAll(fd, "HTTP/1.1 200 OK\r\n" + head + length + "\r\n" + body);
            break;
        case WireMode::NoLength:
            writeAll(fd, "HTTP/1.1 200 OK\r\n" + head + "\r\n" + body);
            break;
        case WireMode::Drop:
            // Drop announces the full length but writes only the first half, rounded down: an
            // 11-byte body is announced as 11 and 5 bytes are sent.
            writeAll(fd, "HTTP/1.1 200 OK\r\n" + head + length + "\r\n" + body.substr(0, body.size() / 2));
            break;
        case WireMode::ErrorStatus:
            writeAll(fd, "HTTP/1.1 500 Internal Server Error\r\n" + head + length + "\r\n" + body);
            break;
        case WireMode::Normal:
            break;
    }
    // The answer is complete (or cut on purpose): end the stream here. What the library writes
    // after this fails and makes it close the connection.
    ::shutdown(fd, SHUT_WR);
    res.set_content("", type);
}

void HttpFront::control(const httplib::Request& req, httplib::Response& res) {
    // Checked before the peer address, so when control is disabled even loopback peers get 404.
    if (!controlEnabled_) {
        res.status = 404;
        res.set_content("Error 404: control disabled", "text/plain");
        return;
    }
    if (!loopbackPeer(req.remote_addr)) {
        res.status = 403;
        res.set_content("Error 403: control requests are served to loopback peers only\n", "text/plain");
        return;
    }
    const std::string path = asciiLower(req.path);
    const auto form = parseForm(queryOf(req.target));
    // Returns the first value of a query key, or an empty string when the key is absent; later
    // repeats are ignored.
    auto param = [&](const char* key) {
        for (const auto& [k, v] : form)
            if (k == key) return v;
        return std::string();
    };
    std::string reply = "ok\n";
    if (path == "/control/fault" && req.method == "POST") {
        std::string error;
        // A non-empty body replaces the query as the settings entirely rather than adding to it.
        const std::string settings = req.body.empty() ? queryOf(req.target) : req.body;
        if (!faults_.apply(settings, error)) {
            res.status = 400;
            reply = error + "\n";
        }
    } else if (path == "/control/reset" && req.method == "POST") {
        // Reset clears the settings and the log together, but the sequence numbers keep counting.
        faults_.clear();
        faults_.clearLog();
    } else if (path == "/control/log" && req.method == "GET") {
        // A missing or non-numeric since reads as 0 and lists the whole retained log, in the log
        // file's layout.
        std::uint64_t since = std::strtoull(param("since").c_str(), nullptr, 10);
        reply.clear();
        for (const LoggedRequest& entry : faults_.requestsSince(since)) {
            reply += "#" + std::to_string(entry.seq) + " " + entry.method + " " + entry.target + " " +
                     std::to_string(entry.body.size()) + "\n" + entry.body + "\n";
        }
    } else if (path == "/control/last" && req.method == "GET") {
        const std::string contains = param("contains");
        const auto entries = faults_.requestsSince(0);
        reply.clear();
        // Walks newest first and returns the body of the first entry whose target contains the
        // text. With no match the answer is 200 with an empty body and no X- headers.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (!contains.empty() && it->target.find(contains) == std::string::npos) continue;
            res.set_header("X-Target", it->target);
            res.set_header("X-Seq", std::to_string(it->seq));
            reply = it->body;
            break;
        }
    } else if (path == "/control/refusals" && req.method == "GET") {
        reply.clear();
        for (const std::string& line : faults_.refusals()) reply += line + "\n";
    } else if (path == "/control/expire" && req.method == "POST") {
        server_.expireSessions(param("account"));
    } else if (path == "/control/file" && req.method == "POST") {
        const std::string name = param("name");
        if (name.empty() || !server_.putSharedFile(name, req.body)) {
            res.status = 400;
            reply = "name missing or not stored\n";
        }
    } else if (path == "/control/model" && req.method == "POST") {
        // Body: the definition text (its length in "txt") followed by the workbook.
        const std::size_t txt = std::strtoull(param("txt").c_str(), nullptr, 10);
        // A missing or non-numeric kind reads as 0.
        const int kind = std::atoi(param("kind").c_str());
        // txt splits the body: with a 10-byte body and txt=4, bytes 0-3 are the definition and 4-9
        // the workbook. A txt beyond the body size is refused before putPrintModel runs.
        if (txt > req.body.size() ||
            !server_.putPrintModel(kind, param("name"), std::string_view(req.body).substr(0, txt),
                                   std::string_view(req.body).substr(txt))) {
            res.status = 400;
            reply = "kind, name, txt or body not usable\n";
        }
    } else if (path == "/control/stop" && req.method == "POST") {
        http_.stop();  // the listener ends; this answer still goes out
    } else {
        res.status = 404;
        reply = "unknown control request\n";
    }
    // Every branch's reply, error texts included, goes out as plain text under the status set
    // above.
    res.set_content(reply, "text/plain");
}

}  // namespace orvane::testserver
