// The socket helper: connecting, sending without SIGPIPE, idle-connection checks, and the
// bounded header-block reader shared by both transports.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "test_support.h"
#include "util/http_test_server.h"
#include "util/socket.h"

namespace orvane::util {
namespace {

using orvane::testing::Reply;

// Hands out its text in pieces of at most `piece` bytes and records what was asked for.
class TextSource final : public ByteSource {
public:
    TextSource(std::string text, std::size_t piece) : text_(std::move(text)), piece_(piece) {}
    // Each read hands out the smallest of the caller's capacity, the piece size and what is left.
    // Once the text is used up it returns 0, which is how the end of the stream shows.
    long read(char* buffer, std::size_t capacity) override {
        // Records the largest capacity asked for, so a test can check that a reader never
        // requested more than it was allowed to take.
        largestAsk = std::max(largestAsk, capacity);
        std::size_t n = std::min({capacity, piece_, text_.size() - pos_});
        std::memcpy(buffer, text_.data() + pos_, n);
        pos_ += n;
        return static_cast<long>(n);
    }
    // The bytes not yet handed out, used to check that a reader left the stream exactly where the
    // protocol data ends.
    std::string rest() const { return text_.substr(pos_); }
    std::size_t largestAsk = 0;

private:
    std::string text_;
    std::size_t piece_;
    std::size_t pos_ = 0;
};

// Drains the reader byte by byte until get() reports a negative value, giving everything the
// header reader left behind.
std::string restOf(BufferedReader& reader) {
    std::string s;
    for (int c; (c = reader.get()) >= 0;) s.push_back(static_cast<char>(c));
    return s;
}

// Each case gives the input, the buffer capacity, the expected way the block ended, the block
// itself and what must still be readable afterwards.
TEST(ReadHeaderBlock, Table) {
    struct Case {
        const char* name;
        std::string input;
        std::size_t capacity;
        HeaderEnd end;
        std::string block;
        std::string rest;
    };
    const Case cases[] = {
        {"header then body", "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nBODY", 256, HeaderEnd::Blank,
         "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n", "BODY"},
        {"interim block stops at its blank line", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", 256,
         HeaderEnd::Blank, "HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n"},
        {"bare line feeds", "HTTP/1.0 200 OK\nA: bcd\n\nX", 256, HeaderEnd::Blank, "HTTP/1.0 200 OK\nA: bcd\n\n", "X"},
        {"stream ends inside the header", "HTTP/1.0 200 OK\r\nServer: x", 256, HeaderEnd::Closed,
         "HTTP/1.0 200 OK\r\nServer: x", ""},
        {"nothing at all", "", 256, HeaderEnd::Closed, "", ""},
        {"buffer full first", "HTTP/1.0 200 OK\r\nServer: something long\r\n\r\n", 10, HeaderEnd::Full, "HTTP/1.0 ",
         "200 OK\r\nServer: something long\r\n\r\n"},
    };
    // Pieces of 1 and 3 bytes make the blank line straddle reads, while 4096 delivers the whole
    // input at once. The result must be the same however the source splits its bytes.
    for (std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(4096)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            TextSource source(c.input, piece);
            BufferedReader reader(source);
            // Eight spare bytes pre-filled with 'Z' let the test see any write past the capacity.
            std::vector<char> buffer(c.capacity + 8, 'Z');
            HeaderBlock b = readHeaderBlock(reader, buffer.data(), c.capacity);
            EXPECT_EQ(b.end, c.end);
            EXPECT_EQ(std::string(buffer.data(), b.length), c.block);
            // The block is always NUL-terminated, which is why its length must stay below the
            // capacity. In the buffer-full case, capacity 10 yields the nine bytes "HTTP/1.0 "
            // plus the terminator, and "200 OK..." stays unread.
            EXPECT_EQ(buffer[b.length], '\0');
            EXPECT_LT(b.length, c.capacity);
            EXPECT_EQ(buffer[c.capacity], 'Z') << "wrote past the capacity";
            // What follows the block must still come from the reader, so an interim 100 block
            // leaves the final response whole for the next call.
            EXPECT_EQ(restOf(reader), c.rest);
        }
    }
}

// A bounded read of 10 bytes must ask the source for at most 10, even though the source could give
// 4096, so nothing past the requested bytes is taken off the connection.
TEST(BufferedReader, BoundedReadNeverAsksForMore) {
    TextSource source("0123456789ABCDEFGHIJ", 4096);
    BufferedReader reader(source);
    char out[16] = {};
    EXPECT_EQ(reader.read(out, 10), 10u);
    EXPECT_EQ(std::string(out, 10), "0123456789");
    EXPECT_LE(source.largestAsk, 10u);
    EXPECT_EQ(source.rest(), "ABCDEFGHIJ") << "a kept connection must stay in step with its answers";
    // Nothing may be held back in the reader's own buffer either.
    EXPECT_EQ(reader.buffered(), 0u);
    // Reads past the end deliver what there is.
    EXPECT_EQ(reader.read(out, 16), 10u);
    // Running out of data counts as an end, not as a failure.
    EXPECT_TRUE(reader.ended());
    EXPECT_FALSE(reader.failed());
}


// Twenty rounds of failing connects make a leaked descriptor show in the count. A refused port
// must fail at the connect step and leave the handle invalid, while an unresolvable name and an
// empty host fail at resolution.
TEST(ConnectTcp, StepsThatFailAndNoDescriptorLeaks) {
    const int before = testing::openDescriptorCount();
    ConnectOptions options;
    options.connectTimeoutMs = 5000;
    for (int i = 0; i < 20; ++i) {
        SocketHandle s;
        test::RefusingPort refusing;
        EXPECT_EQ(connectTcp("127.0.0.1", refusing.port(), options, s), ConnectStep::Connect);
        EXPECT_FALSE(s.valid());
        EXPECT_EQ(connectTcp("no-such-host.invalid", 80, options, s), ConnectStep::Resolve);
        EXPECT_EQ(connectTcp("", 80, options, s), ConnectStep::Resolve);
    }
    EXPECT_EQ(testing::openDescriptorCount(), before);
}

// The server answers without reading a request. The test checks that the 1500 ms receive timeout
// was set on the socket, within 10 ms, and reads until receiveSome returns zero or less.
TEST(ConnectTcp, ConnectsBlockingWithTimeouts) {
    Reply reply = testing::answer("HTTP/1.0 200 OK\r\n\r\nhi");
    reply.readRequest = false;
    testing::ScriptedServer server({reply});
    SocketHandle s;
    ConnectOptions options;
    options.receiveTimeoutMs = 1500;
    ASSERT_EQ(connectTcp("localhost", server.port(), options, s), ConnectStep::Done);
    ASSERT_TRUE(s.valid());
    timeval tv{};
    socklen_t len = sizeof tv;
    ASSERT_EQ(getsockopt(s.fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, &len), 0);
    // SO_RCVTIMEO comes back as seconds and microseconds, e.g. 1 s and 500000 µs give 1500 ms.
    const double ms = static_cast<double>(tv.tv_sec) * 1000.0 + static_cast<double>(tv.tv_usec) / 1000.0;
    EXPECT_NEAR(ms, 1500.0, 10.0);
    char buf[64];
    std::string got;
    for (long n; (n = receiveSome(s.fd(), buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(got, "HTTP/1.0 200 OK\r\n\r\nhi");
}

// With the peer closed, sending 100000 bytes must return false; a SIGPIPE under default handling
// would end the test process instead.
TEST(SendAll, PeerGoneIsAFailureNotASignal) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    SocketHandle mine(pair[0]);
    ::close(pair[1]);
    std::string data(100000, 'x');
    EXPECT_FALSE(sendAll(mine.fd(), data.data(), data.size()));
}

// One byte from the peer makes an idle socket Pending, and once that byte is read and the peer
// closes, the same socket reads as Closed.
TEST(IdleState, OpenClosedPending) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    SocketHandle mine(pair[0]);
    SocketHandle peer(pair[1]);
    EXPECT_EQ(idleState(mine.fd()), IdleState::Open);
    ASSERT_EQ(::send(peer.fd(), "x", 1, 0), 1);
    EXPECT_EQ(idleState(mine.fd()), IdleState::Pending);
    char c;
    ASSERT_EQ(::recv(mine.fd(), &c, 1, 0), 1);
    peer.reset();
    EXPECT_EQ(idleState(mine.fd()), IdleState::Closed);
}

// pair[1] is closed before counting, so leaving the scope must close exactly one descriptor even
// though it passed through three handles. A moved-from handle reports itself invalid.
TEST(SocketHandle, ClosesOnceAndMoves) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ::close(pair[1]);
    const int before = testing::openDescriptorCount();
    {
        SocketHandle a(pair[0]);
        SocketHandle b(std::move(a));
        EXPECT_FALSE(a.valid());
        EXPECT_EQ(b.fd(), pair[0]);
        SocketHandle c;
        c = std::move(b);
        EXPECT_EQ(c.fd(), pair[0]);
    }
    EXPECT_EQ(testing::openDescriptorCount(), before - 1);
}

}  // namespace
}  // namespace orvane::util

namespace orvane::util {
namespace {

// The body is drained on another thread while sending, since a 300000-byte write cannot finish
// unless someone reads it. Closing pair[0] ends the reader's loop. The bytes must arrive as
// header, body, then "tail", with the second call's empty header adding nothing.
TEST(SocketSendTest, GatheredWriteDeliversBothPartsInOrder) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const std::string header = "POST /x HTTP/1.0\r\n\r\n";
  const std::string body(300000, 'b');  // larger than one socket buffer: partial sends happen
  std::string received;
  std::thread reader([&] {
    char buf[65536];
    for (ssize_t n; (n = ::read(pair[1], buf, sizeof buf)) > 0;) received.append(buf, static_cast<std::size_t>(n));
  });
  EXPECT_TRUE(sendAllParts(pair[0], header, body));
  EXPECT_TRUE(sendAllParts(pair[0], "", "tail"));
  ::close(pair[0]);
  reader.join();
  ::close(pair[1]);
  EXPECT_EQ(received, header + body + "tail");
}

}  // namespace
}  // namespace orvane::util
