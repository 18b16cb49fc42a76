#pragma once
// Stream sockets shared by the gateway transport and the HTTP client: an owning descriptor,
// a connect with a bounded wait, sends that never raise SIGPIPE, and one bounded reader for
// the header block of an HTTP answer.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvane::util {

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
};

// Creates an IPv4 stream socket, resolves `host` (first address), sets the send and receive
// time-outs, connects without blocking, waits for writability and checks SO_ERROR, then
// switches back to blocking mode. On success `out` owns the connected socket.
ConnectStep connectTcp(std::string_view host, std::uint16_t port, const ConnectOptions& options,
                       SocketHandle& out);

// Sends all of `data` (retrying partial sends and interruptions) without SIGPIPE.
bool sendAll(int fd, const void* data, std::size_t length);

// Sends `first` then `second` as one gathered write (retrying partial sends), so a request
// header and its body leave together instead of the body waiting for the header's
// acknowledgement.
bool sendAllParts(int fd, std::string_view first, std::string_view second);

// One receive: >0 bytes, 0 when the peer closed, -1 on error or time-out.
long receiveSome(int fd, void* buffer, std::size_t capacity);

// State of an idle kept connection: Open (nothing pending), Closed (peer closed or error),
// Pending (unread bytes are waiting, so the connection is out of step with its answers).
enum class IdleState { Open, Closed, Pending };
IdleState idleState(int fd);

// Where bytes come from: a plain socket or a TLS session.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // >0 bytes, 0 at the end of the stream, <0 on error.
    virtual long read(char* buffer, std::size_t capacity) = 0;
};

class PlainSource final : public ByteSource {
public:
    explicit PlainSource(int fd) : fd_(fd) {}
    long read(char* buffer, std::size_t capacity) override { return receiveSome(fd_, buffer, capacity); }

private:
    int fd_;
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
