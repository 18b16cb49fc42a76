#pragma once
// Stream sockets shared by the gateway transport and the HTTP client: an owning descriptor,
// a connect with a bounded wait, sends that never raise SIGPIPE, one bounded reader for the
// header block of an HTTP answer, and the deadline of a whole exchange.
//
// Time-outs come in two kinds. The send and receive time-outs of a socket bound one call each;
// a peer that sends a byte just before every receive time-out would keep a caller for ever on
// them alone. A Deadline bounds the whole exchange (connect, request, answer): every wait of a
// source or send made with one is cut to what is left of it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvane::util {

// The end of one exchange, on the monotonic clock. A default Deadline never passes.
class Deadline {
public:
    Deadline() = default;
    // `span` from now (a span of zero or less has passed at once).
    static Deadline after(std::chrono::milliseconds span);

    bool set() const { return set_; }
    bool passed() const;
    // The wait allowed for one call whose own time-out is `perCallMs` (0 or less: none),
    // shortened to what is left. -1 means no bound at all (no deadline, no per-call time-out).
    int waitMs(int perCallMs) const;

private:
    bool set_ = false;
    std::chrono::steady_clock::time_point at_{};
};

// Owns one file descriptor and closes it when destroyed. -1 means none.
class SocketHandle {
public:
    SocketHandle() = default;
    explicit SocketHandle(int fd) : fd_(fd) {}
    ~SocketHandle() { reset(); }
    SocketHandle(SocketHandle&& other) noexcept : fd_(other.release()) {}
    SocketHandle& operator=(SocketHandle&& other) noexcept;
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// The step at which setting up a connection failed; each transport maps these to its own
// result numbers.
enum class ConnectStep {
    Done,
    CreateSocket,
    Resolve,
    SendTimeout,
    ReceiveTimeout,
    NonBlocking,
    Connect,  // refused, unreachable or not writable within the wait
    Blocking,
};

struct ConnectOptions {
    int sendTimeoutMs = 60000;
    int receiveTimeoutMs = 60000;
    int connectTimeoutMs = 60000;
    Deadline deadline;  // the wait for the connection ends with it at the latest
};

// Creates an IPv4 stream socket, resolves `host` (first address), sets the send and receive
// time-outs, connects without blocking, waits for writability and checks SO_ERROR, then
// switches back to blocking mode. On success `out` owns the connected socket.
ConnectStep connectTcp(std::string_view host, std::uint16_t port, const ConnectOptions& options,
                       SocketHandle& out);

// Sends all of `data` (retrying partial sends and interruptions) without SIGPIPE. With a
// deadline, each wait for room is bounded by the socket's send time-out and the deadline.
bool sendAll(int fd, const void* data, std::size_t length, const Deadline& deadline = {});

// Sends `first` then `second` as one gathered write (retrying partial sends), so a request
// header and its body leave together instead of the body waiting for the header's
// acknowledgement.
bool sendAllParts(int fd, std::string_view first, std::string_view second, const Deadline& deadline = {});

// One receive: >0 bytes, 0 when the peer closed, -1 on error or time-out.
long receiveSome(int fd, void* buffer, std::size_t capacity);

// State of an idle kept connection: Open (nothing pending), Closed (peer closed or error),
// Pending (unread bytes are waiting, so the connection is out of step with its answers).
enum class IdleState { Open, Closed, Pending };
IdleState idleState(int fd);

// The time-out a socket option (SO_RCVTIMEO or SO_SNDTIMEO) holds, in milliseconds; 0 for none.
int socketTimeoutMs(int fd, int option);

// Waits until `fd` is ready for `events` (poll flags) within the per-call time-out and the
// deadline. False on a time-out or an error.
bool waitReady(int fd, short events, int perCallMs, const Deadline& deadline);

// Where bytes come from: a plain socket or a TLS session.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // >0 bytes, 0 at the end of the stream, <0 on error.
    virtual long read(char* buffer, std::size_t capacity) = 0;
    // True once a read gave up because the exchange's deadline had passed.
    bool deadlinePassed() const { return deadlinePassed_; }

protected:
    bool deadlinePassed_ = false;
};

class PlainSource final : public ByteSource {
public:
    // Without a deadline every read is one receive bounded by the socket's receive time-out.
    explicit PlainSource(int fd, Deadline deadline = {});
    long read(char* buffer, std::size_t capacity) override;

private:
    int fd_;
    Deadline deadline_;
    int receiveTimeoutMs_ = 0;
};

// Reads ahead in blocks of up to 4096 bytes. Never asks the source for more than the caller
// allows, so a bounded read (`read` with a limit) leaves the rest of the stream untouched.
class BufferedReader {
public:
    explicit BufferedReader(ByteSource& source) : source_(source) {}
    BufferedReader(const BufferedReader&) = delete;
    BufferedReader& operator=(const BufferedReader&) = delete;

    // The next byte, or -1 at the end of the stream or on error.
    int get();
    // Up to `length` bytes into `out`; fewer only at the end of the stream. Buffered bytes
    // come first; reads from the source ask for at most what is still missing.
    std::size_t read(char* out, std::size_t length);
    // True when the last source read failed (as opposed to an orderly end).
    bool failed() const { return failed_; }
    bool ended() const { return ended_; }
    // True when the source gave up because the exchange's deadline passed.
    bool deadlinePassed() const { return source_.deadlinePassed(); }
    // Bytes read ahead and not yet consumed.
    std::size_t buffered() const { return end_ - pos_; }

private:
    bool fill(std::size_t want);

    ByteSource& source_;
    char buffer_[4096];
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
    bool failed_ = false;
};

enum class HeaderEnd {
    Blank,   // the empty line was read
    Closed,  // the stream ended first
    Full,    // the buffer was full first; the block is incomplete
};

struct HeaderBlock {
    std::size_t length = 0;  // bytes stored, without the terminator
    HeaderEnd end = HeaderEnd::Closed;
};

// Reads an HTTP header block into `buffer` (capacity bytes, always NUL-terminated). The
// block ends at a line feed that comes less than 5 bytes after the previous one (or after
// the buffer start), which is the empty line closing the header.
HeaderBlock readHeaderBlock(BufferedReader& reader, char* buffer, std::size_t capacity);

}  // namespace orvane::util
