#pragma once
// A scripted HTTP server on a loopback port, for the transport tests. It answers the requests
// of its clients with prepared bytes, one reply after another, and records what it received.
// Every wait is bounded, so a client that misbehaves makes a test fail instead of hang.
#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvane::testing {

struct Reply {
    std::string bytes;         // sent once the request has been read
    std::string interim;       // sent after the request header, before its body is read
    bool keepOpen = false;     // serve the next reply on the same connection
    bool readRequest = true;   // false: answer at once without reading
    int delayMs = 0;           // pause before answering
    std::size_t pieceSize = 0; // send in pieces of this size (0: all at once)
    int pieceDelayMs = 1;      // pause after each piece (a dripping peer: pieceSize 1, 50 ms)
    // After `bytes`, this text is sent over and over until the client goes away or
    // `endlessLimit` bytes went out in all: a peer that never ends its answer.
    std::string endless;
    std::size_t endlessLimit = 0;
};

// A peer that sends `bytes` one byte every `everyMs` milliseconds.
inline Reply drip(std::string bytes, int everyMs) {
    Reply r;
    r.bytes = std::move(bytes);
    r.pieceSize = 1;
    r.pieceDelayMs = everyMs;
    return r;
}

inline Reply answer(std::string bytes, bool keepOpen = false) {
    Reply r;
    r.bytes = std::move(bytes);
    r.keepOpen = keepOpen;
    return r;
}

// Number of open descriptors of this process.
inline int openDescriptorCount() {
    int count = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) ++count;
        closedir(d);
    }
    return count;
}

class ScriptedServer {
public:
    // With `tls`, connections are TLS with that context (the server takes it over).
    explicit ScriptedServer(std::vector<Reply> replies, SSL_CTX* tls = nullptr)
        : replies_(std::move(replies)), tls_(tls) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 8);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }

    ~ScriptedServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
        if (tls_ != nullptr) SSL_CTX_free(tls_);
    }

    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::uint16_t port() const { return port_; }

    // Waits (bounded) until every reply was served, then returns the requests.
    std::vector<std::string> requests() {
        waitDone();
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    int connections() {
        waitDone();
        return connections_;
    }
    std::vector<std::string> serverNames() {
        waitDone();
        std::lock_guard<std::mutex> lock(mutex_);
        return serverNames_;
    }
    // Waits (bounded) until the first `n` replies went out in full, their connection closed
    // when the reply does not keep it open. False when the bound passed first.
    bool waitServed(std::size_t n) {
        for (int i = 0; i < kWaitMs / 5 && served_ < n && !done_; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return served_ >= n;
    }
    // Bytes of replies the clients accepted (bounded wait for the replies to finish).
    std::size_t bytesSent() {
        waitDone();
        return bytesSent_;
    }

private:
    static constexpr int kWaitMs = 10000;

    struct Connection {
        int fd = -1;
        SSL* ssl = nullptr;
    };

    void waitDone() {
        for (int i = 0; i < kWaitMs / 10 && !done_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    bool waitReadable(int fd) {
        for (int waited = 0; waited < kWaitMs && !stop_; waited += 50) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) return true;
        }
        return false;
    }

    long receive(Connection& c, char* buf, std::size_t cap) {
        if (c.ssl != nullptr) {
            if (SSL_pending(c.ssl) == 0 && !waitReadable(c.fd)) return -1;
            int n = SSL_read(c.ssl, buf, static_cast<int>(cap));
            return n > 0 ? n : (SSL_get_error(c.ssl, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1);
        }
        if (!waitReadable(c.fd)) return -1;
        return ::recv(c.fd, buf, cap, 0);
    }

    bool sendBytes(Connection& c, const std::string& bytes, std::size_t pieceSize, int pieceDelayMs = 1) {
        std::size_t step = pieceSize == 0 ? bytes.size() : pieceSize;
        for (std::size_t pos = 0; pos < bytes.size() && !stop_; pos += step) {
            std::size_t n = std::min(step, bytes.size() - pos);
            if (c.ssl != nullptr) {
                if (SSL_write(c.ssl, bytes.data() + pos, static_cast<int>(n)) <= 0) return false;
            } else if (::send(c.fd, bytes.data() + pos, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) {
                return false;
            }
            bytesSent_ += n;
            if (pieceSize != 0 && pieceDelayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(pieceDelayMs));
        }
        return true;
    }

    void sendReply(Connection& c, const Reply& reply) {
        if (!sendBytes(c, reply.bytes, reply.pieceSize, reply.pieceDelayMs)) return;
        if (reply.endless.empty()) return;
        for (std::size_t sent = 0; sent < reply.endlessLimit && !stop_; sent += reply.endless.size())
            if (!sendBytes(c, reply.endless, 0)) return;
    }

    // Reads one request: the header to its empty line, then Content-Length bytes of body.
    // False when the client closed without sending one.
    bool readRequest(Connection& c, const Reply& reply, std::string& request) {
        request.clear();
        char buf[4096];
        std::size_t headerEnd;
        for (;;) {
            headerEnd = request.find("\r\n\r\n");
            if (headerEnd != std::string::npos) break;
            long n = receive(c, buf, sizeof buf);
            if (n <= 0) return false;
            request.append(buf, static_cast<std::size_t>(n));
        }
        headerEnd += 4;
        if (!reply.interim.empty()) sendBytes(c, reply.interim, 0);
        std::size_t length = 0;
        std::string lower = request.substr(0, headerEnd);
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::size_t p = lower.find("\r\ncontent-length:");
        if (p != std::string::npos) length = std::strtoul(lower.c_str() + p + 17, nullptr, 10);
        while (request.size() < headerEnd + length) {
            long n = receive(c, buf, sizeof buf);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }

    void closeConnection(Connection& c) {
        if (c.ssl != nullptr) {
            SSL_shutdown(c.ssl);
            SSL_free(c.ssl);
            c.ssl = nullptr;
        }
        if (c.fd >= 0) ::close(c.fd);
        c.fd = -1;
    }

    bool accept(Connection& c) {
        if (!waitReadable(listener_)) return false;
        c.fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c.fd < 0) return false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++connections_;
        }
        if (tls_ != nullptr) {
            c.ssl = SSL_new(tls_);
            SSL_set_fd(c.ssl, c.fd);
            if (SSL_accept(c.ssl) != 1) {
                closeConnection(c);
                return true;  // a refused handshake still counts as a served connection
            }
            const char* sni = SSL_get_servername(c.ssl, TLSEXT_NAMETYPE_host_name);
            std::lock_guard<std::mutex> lock(mutex_);
            serverNames_.push_back(sni != nullptr ? sni : "");
        }
        return true;
    }

    void serve() {
        Connection c;
        bool fresh = false;
        std::size_t i = 0;
        while (i < replies_.size() && !stop_) {
            const Reply& reply = replies_[i];
            if (c.fd < 0) {
                if (!accept(c)) break;
                if (c.fd < 0) {  // handshake refused: this reply is used up
                    ++i;
                    continue;
                }
                fresh = true;
            }
            if (reply.readRequest) {
                std::string request;
                if (!readRequest(c, reply, request)) {
                    // A kept connection the client gave up: serve this reply on its next one.
                    // A new connection that brought no request uses the reply up.
                    closeConnection(c);
                    if (fresh) ++i;
                    continue;
                }
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(std::move(request));
            }
            fresh = false;
            if (reply.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
            sendReply(c, reply);
            if (!reply.keepOpen) {
                if (c.ssl == nullptr) {
                    // Drain what already arrived, so the close is not turned into a reset.
                    ::shutdown(c.fd, SHUT_WR);
                    char sink[4096];
                    pollfd p{c.fd, POLLIN, 0};
                    for (int k = 0; k < 64 && ::poll(&p, 1, 20) > 0; ++k)
                        if (::recv(c.fd, sink, sizeof sink, MSG_DONTWAIT) <= 0) break;
                }
                closeConnection(c);
            }
            ++i;
            served_ = i;
        }
        closeConnection(c);
        done_ = true;
    }

    std::vector<Reply> replies_;
    SSL_CTX* tls_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::atomic<std::size_t> served_{0};
    std::atomic<std::size_t> bytesSent_{0};
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<std::string> serverNames_;
    int connections_ = 0;
};

}  // namespace orvane::testing
