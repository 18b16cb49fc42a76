/*
 * POSIX TCP helpers bounded by an optional Deadline. connectTcp resolves an IPv4 address, sets
 * send and receive time-outs, and connects in non-blocking mode so that poll can bound the wait;
 * it then switches back to blocking mode and hands over the socket only on success. With a
 * deadline set, sending and reading wait through waitReady, each wait being the smaller of the
 * socket's own time-out and what remains. BufferedReader buffers reads from its source_, and
 * readHeaderBlock reads through it byte by byte until a blank line.
 */
#include "util/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/time.h>
#include <unistd.h>

namespace orvane::util {

Deadline Deadline::after(std::chrono::milliseconds span) {
    Deadline d;
    d.set_ = true;
    d.at_ = std::chrono::steady_clock::now() + span;
    return d;
}

bool Deadline::passed() const { return set_ && std::chrono::steady_clock::now() >= at_; }

// Gives the poll wait. Without a deadline this is the per-call time-out, or -1 (wait forever) when
// that is not positive. With a deadline it is the time left, rounded up and capped by a positive
// per-call time-out: 2.3 ms left with perCallMs 1000 gives 3.
int Deadline::waitMs(int perCallMs) const {
    if (!set_) return perCallMs > 0 ? perCallMs : -1;
    const auto left = at_ - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    // Rounded up, so a wait never ends just before the deadline and spins on a zero wait.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    const long long cap = perCallMs > 0 ? perCallMs : 0x7fffffffLL;
    return static_cast<int>(ms < cap ? ms : cap);
}

SocketHandle& SocketHandle::operator=(SocketHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

int SocketHandle::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void SocketHandle::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

namespace {

bool endsWithNoCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    text = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

// Names under the reserved .invalid domain never resolve; answering at once keeps such a
// lookup off the network entirely.
bool reservedInvalidName(std::string_view host) {
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    return host == "invalid" || endsWithNoCase(host, ".invalid");
}

bool resolveIpv4(std::string_view host, sockaddr_in& out) {
    if (host.empty() || reservedInvalidName(host)) return false;
    std::string name(host);
    if (name.find('\0') != std::string::npos) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) return false;
    bool found = false;
    for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            std::memcpy(&out, ai->ai_addr, sizeof(sockaddr_in));
            found = true;
            break;
        }
    }
    ::freeaddrinfo(list);
    return found;
}

// Negative values become 0, which for SO_SNDTIMEO and SO_RCVTIMEO means no time-out; 1500 ms
// becomes 1 s and 500000 µs.
bool setTimeout(int fd, int option, int ms) {
    if (ms < 0) ms = 0;
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

bool setNonBlocking(int fd, bool on) {
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(fd, F_SETFL, flags) == 0;
}

// Waits until the pending connect finishes; true only when it succeeded.
bool waitConnected(int fd, int timeoutMs, const Deadline& deadline) {
    // A connect time-out of zero or less becomes a 1 ms poll, so without a deadline such a connect
    // gets almost no time to finish.
    if (!waitReady(fd, POLLOUT, timeoutMs > 0 ? timeoutMs : 1, deadline)) return false;
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return false;
    return error == 0;
}

}  // namespace

// Each failing step returns its own ConnectStep; `out` is assigned only on Done, and on any
// failure the local handle closes the socket.
ConnectStep connectTcp(std::string_view host, std::uint16_t port, const ConnectOptions& options,
                       SocketHandle& out) {
    SocketHandle s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.valid()) return ConnectStep::CreateSocket;
    sockaddr_in addr{};
    if (!resolveIpv4(host, addr)) return ConnectStep::Resolve;
    addr.sin_port = htons(port);
    if (!setTimeout(s.fd(), SO_SNDTIMEO, options.sendTimeoutMs)) return ConnectStep::SendTimeout;
    if (!setTimeout(s.fd(), SO_RCVTIMEO, options.receiveTimeoutMs)) return ConnectStep::ReceiveTimeout;
    if (!setNonBlocking(s.fd(), true)) return ConnectStep::NonBlocking;
    // A non-blocking connect normally reports EINPROGRESS; after EINTR the connect also goes on in
    // the background, so both are waited out.
    int r = ::connect(s.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    if (r != 0) {
        if (errno != EINPROGRESS && errno != EINTR) return ConnectStep::Connect;
        if (!waitConnected(s.fd(), options.connectTimeoutMs, options.deadline)) return ConnectStep::Connect;
    }
    if (!setNonBlocking(s.fd(), false)) return ConnectStep::Blocking;
    out = std::move(s);
    return ConnectStep::Done;
}

// Each poll waits as Deadline::waitMs says. A time-out, an error other than EINTR or a passed
// deadline gives false; POLLERR or POLLHUP count as ready, since r > 0.
bool waitReady(int fd, short events, int perCallMs, const Deadline& deadline) {
    pollfd p{};
    p.fd = fd;
    p.events = events;
    for (;;) {
        if (deadline.passed()) return false;
        int r = ::poll(&p, 1, deadline.waitMs(perCallMs));
        if (r < 0 && errno == EINTR) continue;  // the wait restarts; rare enough not to matter
        return r > 0;
    }
}

int socketTimeoutMs(int fd, int option) {
    timeval tv{};
    socklen_t len = sizeof tv;
    if (::getsockopt(fd, SOL_SOCKET, option, &tv, &len) != 0) return 0;
    const long long ms = static_cast<long long>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
    return ms > 0x7fffffffLL ? 0x7fffffff : static_cast<int>(ms);
}

bool sendAll(int fd, const void* data, std::size_t length, const Deadline& deadline) {
    return sendAllParts(fd, std::string_view(static_cast<const char*>(data), length), {}, deadline);
}

bool sendAllParts(int fd, std::string_view first, std::string_view second, const Deadline& deadline) {
    // With a deadline the socket is asked for room first and never blocks in the send itself,
    // so a peer that stops reading cannot hold the sender past the deadline.
    const int perCallMs = deadline.set() ? socketTimeoutMs(fd, SO_SNDTIMEO) : 0;
    const int flags = MSG_NOSIGNAL | (deadline.set() ? MSG_DONTWAIT : 0);
    while (!first.empty() || !second.empty()) {
        if (deadline.set() && !waitReady(fd, POLLOUT, perCallMs, deadline)) return false;
        iovec parts[2] = {{const_cast<char*>(first.data()), first.size()},
                          {const_cast<char*>(second.data()), second.size()}};
        msghdr message{};
        message.msg_iov = first.empty() ? parts + 1 : parts;
        message.msg_iovlen = first.empty() || second.empty() ? 1 : 2;
        ssize_t n = ::sendmsg(fd, &message, flags);
        if (n < 0) {
            if (errno == EINTR) continue;
            // EAGAIN loops back to the poll only with a deadline; without one, an expired
            // SO_SNDTIMEO shows up as EAGAIN and fails the send.
            if (deadline.set() && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            return false;
        }
        if (n == 0) return false;
        std::size_t sent = static_cast<std::size_t>(n);
        // A partial send is split across the parts: 7 bytes sent with a 5-byte first part empty it
        // and remove 2 bytes from the second.
        const std::size_t fromFirst = sent < first.size() ? sent : first.size();
        first.remove_prefix(fromFirst);
        second.remove_prefix(sent - fromFirst);
    }
    return true;
}

// Retries on EINTR; returns the bytes read, 0 when the peer closed, and -1 on an error or zero
// capacity, so 0 always means end of stream.
long receiveSome(int fd, void* buffer, std::size_t capacity) {
    if (capacity == 0) return -1;
    for (;;) {
        ssize_t n = ::recv(fd, buffer, capacity, 0);
        if (n < 0 && errno == EINTR) continue;
        return n < 0 ? -1 : static_cast<long>(n);
    }
}

// Peeks one byte without blocking or consuming it: waiting data is Pending, an orderly close or
// any error other than would-block is Closed, and nothing yet is Open.
IdleState idleState(int fd) {
    char byte;
    for (;;) {
        ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) return IdleState::Pending;
        if (n == 0) return IdleState::Closed;
        if (errno == EINTR) continue;
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? IdleState::Open : IdleState::Closed;
    }
}

PlainSource::PlainSource(int fd, Deadline deadline) : fd_(fd), deadline_(deadline) {
    if (deadline_.set()) receiveTimeoutMs_ = socketTimeoutMs(fd, SO_RCVTIMEO);
}

long PlainSource::read(char* buffer, std::size_t capacity) {
    // The wait is the socket's receive time-out cut to the deadline; only the deadline marks
    // the source, a receive time-out stays the failed read it always was.
    if (deadline_.set() && !waitReady(fd_, POLLIN, receiveTimeoutMs_, deadline_)) {
        if (deadline_.passed()) deadlinePassed_ = true;
        return -1;
    }
    return receiveSome(fd_, buffer, capacity);
}

// Refills from position 0, discarding what was consumed; get and read call it only when the buffer
// is empty. A result of 0 or less ends the reader for good, with failed_ telling an error (-1)
// apart from a close (0).
bool BufferedReader::fill(std::size_t want) {
    if (ended_) return false;
    if (want > sizeof buffer_) want = sizeof buffer_;
    pos_ = 0;
    end_ = 0;
    long n = source_.read(buffer_, want);
    if (n <= 0) {
        ended_ = true;
        failed_ = n < 0;
        return false;
    }
    end_ = static_cast<std::size_t>(n);
    return true;
}

int BufferedReader::get() {
    if (pos_ == end_ && !fill(sizeof buffer_)) return -1;
    return static_cast<unsigned char>(buffer_[pos_++]);
}

// Serves buffered bytes first, then reads remainders of a full buffer or more straight into `out`
// and smaller ones through fill. The count falls short of `length` only once the source has ended.
std::size_t BufferedReader::read(char* out, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        if (pos_ < end_) {
            std::size_t n = end_ - pos_;
            if (n > length - done) n = length - done;
            std::memcpy(out + done, buffer_ + pos_, n);
            pos_ += n;
            done += n;
            continue;
        }
        std::size_t missing = length - done;
        if (missing >= sizeof buffer_) {
            // Large reads go straight into the destination.
            if (ended_) break;
            long n = source_.read(out + done, missing);
            if (n <= 0) {
                ended_ = true;
                failed_ = n < 0;
                break;
            }
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (!fill(missing)) break;
    }
    return done;
}

// Any line feed fewer than 5 bytes after the previous one, or after the start, ends the block:
// "\r\n\r\n" ends it with a gap of 2, and so would a line such as "ab\r\n" or a first line of up
// to 4 bytes.
HeaderBlock readHeaderBlock(BufferedReader& reader, char* buffer, std::size_t capacity) {
    HeaderBlock block;
    if (capacity == 0) {
        block.end = HeaderEnd::Full;
        return block;
    }
    std::size_t length = 0;
    std::size_t lastLineFeed = 0;
    for (;;) {
        // One byte is always kept for the terminating NUL, so at most capacity - 1 bytes are
        // stored; Full means that limit was reached.
        if (length + 1 >= capacity) {
            block.end = HeaderEnd::Full;
            break;
        }
        int c = reader.get();
        if (c < 0) {
            block.end = HeaderEnd::Closed;
            break;
        }
        buffer[length] = static_cast<char>(c);
        if (c == '\n') {
            if (length - lastLineFeed < 5) {
                ++length;
                block.end = HeaderEnd::Blank;
                break;
            }
            lastLineFeed = length;
        }
        ++length;
    }
    buffer[length] = '\0';
    block.length = length;
    return block;
}

}  // namespace orvane::util
