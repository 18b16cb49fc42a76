#pragma once
// A loopback server for targets whose parser reads its bytes from a socket: the client code
// connects to 127.0.0.1 as it would to the real server, and each connection gets the answer
// the target queued before the call, written whole, then the end of the stream. One thread
// serves the whole process; it reads and drops whatever the client sends until the client
// closes, so no connection ends with unread bytes (which would reset it and make a run depend
// on timing).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvane::fuzz {

class AnswerServer {
public:
    // The process's server, listening from the first call on.
    static AnswerServer& instance() {
        static AnswerServer* server = new AnswerServer();  // lives to the end of the process
        return *server;
    }

    std::uint16_t port() const { return port_; }

    // The answers of the next connections, in order; once they are used up every further
    // connection gets the last one again (nothing at all when the list is empty).
    void setAnswers(std::vector<std::string> answers) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_.assign(answers.begin(), answers.end());
        last_.clear();
    }
    void setAnswer(std::string answer) { setAnswers({std::move(answer)}); }

    // An HTTP/1.1 200 answer with `body` and its length.
    static std::string okAnswer(std::string_view body, std::string_view contentType = "text/plain") {
        std::string a = "HTTP/1.1 200 OK\r\nContent-Type: ";
        a += contentType;
        a += "\r\nContent-Length: ";
        a += std::to_string(body.size());
        a += "\r\nConnection: close\r\n\r\n";
        a += body;
        return a;
    }

private:
    AnswerServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 64) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        port_ = ntohs(address.sin_port);
        std::thread([this] { serve(); }).detach();
    }

    std::string nextAnswer() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!answers_.empty()) {
            last_ = std::move(answers_.front());
            answers_.pop_front();
        }
        return last_;
    }

    struct Connection {
        int fd = -1;
        std::string pending;  // what is still to be written
        std::size_t sent = 0;
        bool writing = true;
    };

    // Accepts, answers, and drains every open connection until its client closes it. Writing
    // and reading are interleaved, so a client that sends a large request while the answer
    // is large blocks neither side.
    void serve() {
        std::vector<Connection> open;
        char sink[4096];
        for (;;) {
            std::vector<pollfd> fds;
            fds.push_back({listener_, POLLIN, 0});
            for (const Connection& c : open)
                fds.push_back({c.fd, static_cast<short>(POLLIN | (c.writing ? POLLOUT : 0)), 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;
            for (std::size_t i = 1; i < fds.size(); ++i) {
                Connection& c = open[i - 1];
                if (fds[i].revents == 0) continue;
                if (c.writing && (fds[i].revents & (POLLOUT | POLLERR | POLLHUP))) {
                    while (c.sent < c.pending.size()) {
                        ssize_t n = ::send(c.fd, c.pending.data() + c.sent, c.pending.size() - c.sent,
                                           MSG_NOSIGNAL | MSG_DONTWAIT);
                        if (n <= 0) {
                            // Full for now, or the client stopped reading and left.
                            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
                            c.sent = c.pending.size();
                            break;
                        }
                        c.sent += static_cast<std::size_t>(n);
                    }
                    if (c.sent == c.pending.size()) {
                        ::shutdown(c.fd, SHUT_WR);
                        c.writing = false;
                        c.pending.clear();
                    }
                }
                if (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) {
                    ssize_t n = ::recv(c.fd, sink, sizeof sink, MSG_DONTWAIT);
                    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                        ::close(c.fd);
                        c.fd = -1;
                    }
                }
            }
            std::erase_if(open, [](const Connection& c) { return c.fd < 0; });
            if (fds[0].revents & POLLIN) {
                int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) open.push_back({fd, nextAnswer(), 0, true});
            }
        }
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::deque<std::string> answers_;
    std::string last_;
};

}  // namespace orvane::fuzz
