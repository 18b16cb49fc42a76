/*
 * Runs HTTP/1.x requests for an HttpRequest, plain or over TLS, and can keep the connection for
 * the next call. executeHttpRequest goes through dispatch, which checks the request and clears its
 * results, and then Exchange::run. run composes or reuses the header text, connects or reuses the
 * kept connection, sends, skips interim answers, parses the final header in responseBuffer,
 * applies cookies, then reads the body (chunked, by length, or until close) and may inflate it in
 * place. The kept HttpConnection lives in HttpRequest::connection and is dropped whenever an
 * answer leaves the stream unusable. simpleHttpGet is a separate one-shot HTTP/1.0 GET into a
 * single caller buffer.
 */
#include "util/http.h"

#include <chrono>
#include <charconv>
#include <cstring>
#include <new>
#include <vector>
#include <zlib.h>

#include "util/gbk_bytes.h"
#include "util/http_cookies.h"
#include "util/socket.h"
#include "util/tls.h"

namespace orvane::util {

// A kept connection: the socket, the TLS session on it (if any) and what it was opened for.
class HttpConnection {
public:
    SocketHandle socket;
    std::unique_ptr<TlsSession> tls;
    std::string host;
    // reuseKept compares host, port and the presence of tls with the next request before the
    // connection is used again.
    std::uint16_t port = 0;

    // The body runs before any member is destroyed, so the TLS shutdown still has its socket.
    ~HttpConnection() {
        if (tls) tls->shutdown();
        tls.reset();
    }
};

// Defined here, where HttpConnection is a complete type, so the delete runs its destructor.
void HttpConnectionDeleter::operator()(HttpConnection* c) const { delete c; }

namespace {

// At most this many bytes of a Content-Type value are stored.
constexpr std::size_t kMaxContentType = 255;
constexpr int kMaxHeaderBlocks = 16;     // interim answers and discarded blocks per request
// readBody zeroes at most this many bytes at the start of the body area; the text is terminated
// after the bytes read anyway.
constexpr std::size_t kBodyZeroLimit = 64000;

// Steady-clock milliseconds cut to 32 bits, so the value wraps after about 49.7 days; unsigned
// subtraction of two ticks still gives the right age across the wrap.
std::uint32_t tickNow() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
    return static_cast<std::uint32_t>(ms);
}

// Tries every start position; linear in the product of both lengths, which suits short header
// values.
bool containsNoCase(std::string_view text, std::string_view needle) {
    if (needle.size() > text.size()) return false;
    for (std::size_t i = 0; i + needle.size() <= text.size(); ++i)
        if (asciiStartsWithNoCase(text.substr(i), needle)) return true;
    return false;
}

// Leading blanks, optional sign, decimal digits; saturates instead of overflowing.
long long leadingNumber(std::string_view s, bool* any = nullptr) {
    // Once v reaches 10^15, further digits are consumed but ignored, so v stays below 10^16. For
    // example "  -42x" gives -42 with any true, and "+" gives 0 with any false.
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long v = 0;
    bool digits = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        digits = true;
        if (v < 1000000000000000LL) v = v * 10 + (s[i] - '0');
    }
    if (any != nullptr) *any = digits;
    return negative ? -v : v;
}

void appendNumber(std::string& out, long long v) {
    // 24 bytes hold any long long, sign included.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// "%3.1f" of the protocol version, without the locale.
void appendVersion(std::string& out, double version) {
    // One decimal in fixed notation: 1.1 gives "1.1" and 2 gives "2.0"; a failed conversion falls
    // back to "1.1".
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, version, std::chars_format::fixed, 1);
    if (r.ec != std::errc()) {
        out += "1.1";
        return;
    }
    std::size_t len = static_cast<std::size_t>(r.ptr - buf);
    for (std::size_t i = len; i < 3; ++i) out.push_back(' ');
    out.append(buf, len);
}

// Returns the text from pos up to the next line feed without one trailing CR, and moves pos past
// the line feed. For "A\r\nB", pos 0 gives "A" with pos 3, then "B" with pos 4, the block's size.
std::string_view lineAt(std::string_view block, std::size_t& pos) {
    std::size_t end = block.find('\n', pos);
    if (end == std::string_view::npos) end = block.size();
    std::string_view line = block.substr(pos, end - pos);
    pos = end < block.size() ? end + 1 : end;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// The number after the first blank of a status line.
int statusOf(std::string_view line) {
    // "HTTP/1.1 200 OK" and "Status: 302 Found" both give their number; no blank, no digits, or a
    // value outside 0..100000 gives 0.
    std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return 0;
    bool any = false;
    long long v = leadingNumber(line.substr(blank + 1), &any);
    if (!any || v < 0 || v > 100000) return 0;
    return static_cast<int>(v);
}

// status 400 is the marker for an unusable answer, which run turns into kHttpStatusRefused.
// contentLength -1 means none was announced; contentEncoding is 0 for none, 1 for gzip, 2 for
// deflate. setCookies are views into the header block, so they are applied before the body is
// read.
struct ResponseHeader {
    int status = 400;
    bool reusable = false;
    long long contentLength = -1;
    std::string contentType;
    bool chunked = false;
    int contentEncoding = 0;
    std::vector<std::string_view> setCookies;
};

// Reads the header block of one answer. A second status line (a proxy's or a CGI
// "Status:" line) replaces the first one's status.
ResponseHeader parseResponseHeader(std::string_view block, bool keepAlive) {
    ResponseHeader h;
    std::size_t pos = 0;
    int status = statusOf(lineAt(block, pos));
    if (status >= 100 && status <= 599) {
        std::size_t next = pos;
        std::string_view second = lineAt(block, next);
        if (asciiStartsWithNoCase(second, "HTTP/") || asciiStartsWithNoCase(second, "Status:")) {
            int s2 = statusOf(second);
            if (s2 >= 100 && s2 <= 999) {
                status = s2;
                pos = next;
            }
        }
    }
    // A status outside 100..999, or a real 400, returns the default: status 400, not reusable.
    if (status < 100 || status > 999 || status == 400) return h;
    h.status = status;
    h.reusable = keepAlive;
    // Each name matches only when the case-free prefix has exactly the name's length, so
    // "Connection-Foo" is ignored. Lines without a colon are skipped, and a later Content-Length
    // replaces an earlier one.
    while (pos < block.size()) {
        std::string_view line = lineAt(block, pos);
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = line.substr(0, colon);
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        if (asciiStartsWithNoCase(name, "Connection") && name.size() == 10) {
            if (containsNoCase(value, "close")) h.reusable = false;
        } else if (asciiStartsWithNoCase(name, "Proxy-Connection") && name.size() == 16) {
            if (containsNoCase(value, "close")) h.reusable = false;
        } else if (asciiStartsWithNoCase(name, "Content-Length") && name.size() == 14) {
            bool any = false;
            long long v = leadingNumber(value, &any);
            // A negative or digit-less length counts as not announced.
            h.contentLength = (any && v >= 0) ? v : -1;
        } else if (asciiStartsWithNoCase(name, "Content-Type") && name.size() == 12) {
            h.contentType = std::string(value.substr(0, kMaxContentType));
        } else if (asciiStartsWithNoCase(name, "Transfer-Encoding") && name.size() == 17) {
            if (containsNoCase(value, "chunked")) h.chunked = true;
        } else if (asciiStartsWithNoCase(name, "Content-Encoding") && name.size() == 16) {
            if (containsNoCase(value, "gzip")) h.contentEncoding = 1;
            else if (containsNoCase(value, "deflate")) h.contentEncoding = 2;
        } else if (asciiStartsWithNoCase(name, "Set-Cookie") && name.size() == 10) {
            // Takes the raw text after the colon, leading blanks kept, not the trimmed value.
            h.setCookies.push_back(line.substr(colon + 1));
        }
    }
    return h;
}

// Reads one line (up to its line feed) of at most `limit` bytes; false at the end of stream.
bool readLine(BufferedReader& reader, std::string& line, std::size_t limit) {
    // Bytes past `limit` are read and dropped, so the line is still consumed up to its line feed;
    // a CR before the line feed is kept. An unterminated last line still returns true.
    line.clear();
    for (;;) {
        int c = reader.get();
        if (c < 0) return !line.empty();
        if (c == '\n') return true;
        if (line.size() < limit) line.push_back(static_cast<char>(c));
    }
}

struct ChunkDigits {
    // The largest accepted size is 0xFFFFFF, six hex digits.
    long value = 0;   // -1: more than six significant digits
    bool any = false; // at least one hexadecimal digit
};

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Trims trailing bytes below '0', such as CR and blanks, then takes the run of hex digits that
// ends there, scanning backward, and skips its leading zeros. "1a3\r" gives 419; "0000" gives 0
// with any true, the last chunk; an empty line gives 0 with any false.
ChunkDigits chunkDigits(std::string_view line) {
    ChunkDigits d;
    std::size_t end = line.size();
    while (end > 0 && static_cast<unsigned char>(line[end - 1]) < '0') --end;
    std::size_t start = end;
    while (start > 0 && hexValue(line[start - 1]) >= 0) --start;
    d.any = start < end;
    while (start < end && line[start] == '0') ++start;
    if (end - start > 6) {
        d.value = -1;
        return d;
    }
    for (std::size_t i = start; i < end; ++i) d.value = d.value * 16 + hexValue(line[i]);
    return d;
}

// One request and its answer on r_. headerLength_ carries the header block's length from
// sendRequest or readAnswerHeader to readBody, which places the body after it.
class Exchange {
public:
    explicit Exchange(HttpRequest& r)
        : r_(r),
          deadline_(r.deadlineMs > 0 ? Deadline::after(std::chrono::milliseconds(r.deadlineMs)) : Deadline()) {}
    int run();

private:
    // When both buffers are the same, the header may use all of workCapacity.
    std::size_t headerCapacity() const {
        return r_.responseBuffer == r_.workBuffer ? r_.workCapacity : r_.responseCapacity;
    }
    bool reuseKept();
    int connect();
    int sendRequest(const std::string& header, BufferedReader& reader, bool& headerPending);
    int readAnswerHeader(BufferedReader& reader, bool headerPending, ResponseHeader& out);
    int readBody(BufferedReader& reader, const ResponseHeader& h);
    void closeConnection() { r_.connection.reset(); }

    HttpRequest& r_;
    Deadline deadline_;
    std::size_t headerLength_ = 0;
};

// Reuse needs keepAlive, the same host, port and TLS use, an idle time within reuseWindowMs
// measured from the last call's tick, and a socket that idleState reports Open.
bool Exchange::reuseKept() {
    HttpConnection* c = r_.connection.get();
    if (c == nullptr || !r_.keepAlive) return false;
    if (c->host != r_.host || c->port != r_.port || static_cast<bool>(c->tls) != r_.useTls) return false;
    std::uint32_t age = tickNow() - r_.lastRequestTick;
    if (age > r_.reuseWindowMs) return false;
    return idleState(c->socket.fd()) == IdleState::Open;
}

// Drops any kept connection it cannot reuse. The new one is stored in r_ only after TCP and TLS
// both succeed; on an earlier return, c deletes it.
int Exchange::connect() {
    if (reuseKept()) return 0;
    closeConnection();
    ConnectOptions options;
    options.sendTimeoutMs = r_.sendTimeoutMs;
    options.receiveTimeoutMs = r_.receiveTimeoutMs;
    // The connect time-out is given in seconds; negative values become 0.
    options.connectTimeoutMs = r_.connectTimeoutS < 0 ? 0 : r_.connectTimeoutS * 1000;
    options.deadline = deadline_;
    std::unique_ptr<HttpConnection, HttpConnectionDeleter> c(new (std::nothrow) HttpConnection());
    if (!c) return kHttpNoMemory;
    switch (connectTcp(r_.host, r_.port, options, c->socket)) {
    case ConnectStep::Done: break;
    case ConnectStep::CreateSocket: return kHttpNoSocket;
    case ConnectStep::Resolve: return kHttpResolve;
    case ConnectStep::SendTimeout: return kHttpSendTimeout;
    case ConnectStep::ReceiveTimeout: return kHttpReceiveTimeout;
    case ConnectStep::NonBlocking: return kHttpNonBlocking;
    case ConnectStep::Connect: return kHttpConnect;
    case ConnectStep::Blocking: return kHttpBlocking;
    }
    if (r_.useTls) {
        int rc = TlsSession::open(c->socket.fd(), r_.host, r_.tlsMethod, c->tls, deadline_);
        // A TLS failure after the deadline counts as a time-out; otherwise the session's own code
        // is returned.
        if (rc != 0) return deadline_.passed() ? kHttpTimedOut : rc;
    }
    c->host = r_.host;
    c->port = r_.port;
    r_.connection = std::move(c);
    return 0;
}

// Sends header and body. With expectContinue the body waits for the interim answer; when the
// server answers finally instead, the body is not sent and that answer is the one read.
int Exchange::sendRequest(const std::string& header, BufferedReader& reader, bool& headerPending) {
    // Header and body go out in one TLS write; dispatch clears expectContinue for TLS, so that
    // path never waits for 100.
    headerPending = false;
    std::string_view body = r_.body.value_or(std::string_view());
    HttpConnection& c = *r_.connection;
    if (c.tls) {
        std::string all;
        all.reserve(header.size() + body.size());
        all.append(header);
        all.append(body);
        if (c.tls->write(all.data(), all.size(), deadline_)) return 0;
        return deadline_.passed() ? kHttpTimedOut : kHttpTlsWrite;
    }
    // A failed send shows up as a missing answer, which the header reader reports.
    sendAll(c.socket.fd(), header.data(), header.size(), deadline_);
    if (r_.expectContinue && r_.body) {
        // Other interim answers (103 Early Hints) may come before the 100; a final answer
        // instead means the body is not wanted.
        for (int i = 0;; ++i) {
            // Up to kMaxHeaderBlocks interim blocks are read before giving up.
            if (i == kMaxHeaderBlocks) return kHttpStatusRefused;
            HeaderBlock b = readHeaderBlock(reader, r_.responseBuffer, headerCapacity());
            if (b.end == HeaderEnd::Full) return kHttpStatusRefused;
            std::size_t pos = 0;
            // Any status other than 100 or 101..199, including 0 from an unreadable line, is taken
            // as the final answer.
            const int status = statusOf(lineAt(std::string_view(r_.responseBuffer, b.length), pos));
            if (status == 100) break;
            if (status > 100 && status < 200) continue;
            // The final answer is already in responseBuffer; headerPending tells readAnswerHeader
            // to parse it instead of reading another.
            headerLength_ = b.length;
            headerPending = true;
            return 0;
        }
    }
    // Sent only after 100 Continue, or at once when no interim answer is awaited.
    if (!body.empty()) sendAll(c.socket.fd(), body.data(), body.size(), deadline_);
    return 0;
}

int Exchange::readAnswerHeader(BufferedReader& reader, bool headerPending, ResponseHeader& out) {
    for (int i = 0; i < kMaxHeaderBlocks; ++i) {
        HeaderBlock b;
        // Used once, for the first pass only.
        if (headerPending) {
            b.length = headerLength_;
            b.end = HeaderEnd::Blank;
            headerPending = false;
        } else {
            b = readHeaderBlock(reader, r_.responseBuffer, headerCapacity());
        }
        // A header that does not fit is refused rather than read on as if it were the body.
        if (b.end == HeaderEnd::Full || b.length == 0) return kHttpStatusRefused;
        std::string_view block(r_.responseBuffer, b.length);
        // A block whose first byte is 'V' or 'v' is skipped and the next one read.
        if (block[0] == 'V' || block[0] == 'v') continue;
        ResponseHeader h = parseResponseHeader(block, r_.keepAlive);
        // Interim answers (100 Continue, 103 Early Hints, ...) precede the final one.
        if (h.status >= 100 && h.status < 200) continue;
        headerLength_ = b.length;
        out = std::move(h);
        return 0;
    }
    return kHttpStatusRefused;
}

int Exchange::readBody(BufferedReader& reader, const ResponseHeader& h) {
    char* area;
    std::size_t capacity;
    // With separate buffers the body goes into workBuffer, with kHttpBodyReserve bytes held back.
    // With one shared buffer it starts one byte after the header's terminator: for workCapacity
    // 8192 and a 300-byte header, area is at offset 301 with 7891 bytes.
    if (r_.responseBuffer != r_.workBuffer) {
        area = r_.workBuffer;
        capacity = r_.workCapacity - kHttpBodyReserve;
    } else if (headerLength_ + 1 < r_.workCapacity) {
        area = r_.responseBuffer + headerLength_ + 1;
        capacity = r_.workCapacity - (headerLength_ + 1);
    } else {
        // The header filled the buffer to its last byte, which holds the header's terminator:
        // the body starts there, empty, so bodyStart always points at a terminated text inside
        // the buffer.
        area = r_.responseBuffer + headerLength_;
        capacity = 0;
    }
    r_.bodyStart = area;
    if (capacity > 0) area[0] = '\0';

    // 204, 304 and an announced length of 0 carry no body. The connection is kept only if no bytes
    // beyond the header are already buffered.
    bool bodyless = (!h.chunked && h.contentLength == 0) || h.status == 204 || h.status == 304;
    if (bodyless) {
        r_.reusable = h.reusable && reader.buffered() == 0;
        if (!r_.reusable) closeConnection();
        return 0;
    }
    if (capacity == 0) {
        closeConnection();
        return kHttpBodyTooLarge;
    }
    // Zeroes only the first kBodyZeroLimit bytes of large areas; the body is terminated after
    // reading anyway.
    std::memset(area, 0, capacity < kBodyZeroLimit ? capacity : kBodyZeroLimit);

    std::size_t got = 0;
    bool complete = false;
    bool lengthKnown = false;  // the end of the body is known without the connection closing
    if (h.chunked) {
        lengthKnown = true;
        std::string line;
        for (;;) {
            // A size line that ends the stream before any byte leaves complete false, so the body
            // is reported as cut.
            if (!readLine(reader, line, 256)) break;
            std::size_t semicolon = line.find(';');
            if (semicolon != std::string::npos) line.resize(semicolon);
            ChunkDigits d = chunkDigits(line);
            if (d.value < 0) {
                closeConnection();
                return kHttpBodyTooLarge;
            }
            if (d.value == 0) {
                // A size line without a digit is no last chunk: the stream lost its framing.
                if (!d.any) break;
                complete = true;
                // Trailer lines up to the empty line, so that a kept connection starts clean.
                for (int i = 0; i < 64; ++i)
                    if (!readLine(reader, line, 1024) || line.empty() || line == "\r") break;
                break;
            }
            std::size_t size = static_cast<std::size_t>(d.value);
            // One byte stays free for the terminator: with capacity 1000 and got 990, a 10-byte
            // chunk is refused.
            if (size >= capacity - got) {
                closeConnection();
                return kHttpBodyTooLarge;
            }
            std::size_t n = reader.read(area + got, size);
            got += n;
            if (n < size) break;
            // Only up to two bytes of that line are kept; the rest is read up to its line feed and
            // dropped.
            if (!readLine(reader, line, 2)) break;  // the CR LF after the data
        }
        if (!complete) {
            closeConnection();
            return kHttpBodyCut;
        }
    } else {
        // An announced length must leave room for the terminator.
        if (h.contentLength >= 0 && static_cast<unsigned long long>(h.contentLength) >= capacity) {
            closeConnection();
            return kHttpBodyTooLarge;
        }
        lengthKnown = h.contentLength >= 0;
        // Without a length, reading stops at capacity - 1; a further byte then proves the body too
        // large. That byte is consumed, but the connection is closed in that case.
        std::size_t amount = lengthKnown ? static_cast<std::size_t>(h.contentLength) : capacity - 1;
        got = reader.read(area, amount);
        if (!lengthKnown && got == amount && reader.get() >= 0) {
            closeConnection();
            return kHttpBodyTooLarge;
        }
        // A body that runs to the end of the connection is whole only when the connection
        // ended in order; a time-out or reset in between is a cut body, not a shorter one. The
        // same holds for an announced length: the few bytes short tolerated below are those of
        // a server that ended its answer in order, never those a failed read left out.
        if (reader.failed() && (!lengthKnown || got < amount)) {
            closeConnection();
            return kHttpBodyCut;
        }
        complete = got == amount;
    }

    // A body that ran to the connection's end can never leave the connection reusable.
    r_.reusable = h.reusable && lengthKnown && complete && reader.buffered() == 0;
    if (!r_.reusable) closeConnection();
    area[got] = '\0';

    // Bodies of at most one byte are never inflated.
    if (h.contentEncoding == 0 || got <= 1) {
        // Here r_.bodyLength is the byte count; in the announced-length case below it keeps the
        // length run already stored.
        if (h.chunked || h.contentLength < 0) {
            r_.bodyLength = static_cast<long long>(got);
            return static_cast<int>(got);
        }
        std::size_t announced = static_cast<std::size_t>(h.contentLength);
        // got never exceeds announced here. With announced 500, 495 bytes pass with five zero
        // bytes and a terminator at offset 500, and the call returns 500; 489 bytes is a cut body.
        if (announced - got > 10) return kHttpBodyCut;
        // A few missing bytes are tolerated; they read as zero bytes.
        std::memset(area + got, 0, announced - got + 1);
        return static_cast<int>(announced);
    }
    // The inflated text overwrites the same area, so the compressed bytes are copied out first.
    std::unique_ptr<char[]> copy(new (std::nothrow) char[got]);
    if (!copy) return kHttpNoMemory;
    std::memcpy(copy.get(), area, got);
    std::size_t inflated = 0;
    // capacity - 1 leaves room for the terminator.
    int rc = inflateBody(copy.get(), got, area, capacity - 1, h.contentEncoding == 1, inflated);
    if (rc != Z_OK || inflated == 0) {
        area[0] = '\0';
        return kHttpInflate;
    }
    area[inflated] = '\0';
    r_.bodyLength = static_cast<long long>(inflated);
    return static_cast<int>(inflated);
}

int Exchange::run() {
    std::string header;
    // A non-empty custom header is sent verbatim; an empty one receives the composed header, so
    // the next call can reuse it.
    if (r_.customHeader != nullptr && !r_.customHeader->empty()) {
        header = *r_.customHeader;
    } else {
        header = composeRequestHeader(r_);
        if (r_.customHeader != nullptr) *r_.customHeader = header;
    }
    int rc = connect();
    if (rc != 0) {
        closeConnection();
        return deadline_.passed() ? kHttpTimedOut : rc;
    }
    PlainSource plain(r_.connection->socket.fd(), deadline_);
    std::unique_ptr<TlsSource> tls;
    if (r_.connection->tls) tls = std::make_unique<TlsSource>(*r_.connection->tls, deadline_);
    // Both sources read through deadline_, so every read below stops at the same deadline.
    ByteSource& source = tls ? static_cast<ByteSource&>(*tls) : static_cast<ByteSource&>(plain);
    BufferedReader reader(source);

    bool headerPending = false;
    rc = sendRequest(header, reader, headerPending);
    if (rc == 0) {
        ResponseHeader h;
        rc = readAnswerHeader(reader, headerPending, h);
        if (rc == 0 && h.status == 400) rc = kHttpStatusRefused;
        if (rc == 0) {
            // These fields are set before the body is read, so they hold even when readBody fails.
            r_.status = h.status;
            r_.reusable = h.reusable;
            r_.bodyLength = h.contentLength;
            r_.contentType = h.contentType;
            r_.chunked = h.chunked;
            r_.contentEncoding = h.contentEncoding;
            if (r_.cookies != nullptr) applySetCookies(*r_.cookies, r_.cookieCapacity, h.setCookies);
            rc = readBody(reader, h);
            // A result reached before the deadline stands; later ones become time-outs below.
            if (!reader.deadlinePassed()) return rc;
        }
    }
    closeConnection();
    // Whatever a read cut short by the deadline made of the answer, it is a time-out.
    if (reader.deadlinePassed() || (rc < 0 && deadline_.passed())) return kHttpTimedOut;
    return rc;
}

int dispatch(HttpRequest& r) {
    // Checks run before any result field is cleared, so these early codes leave the previous
    // call's results in place.
    if (r.workBuffer == nullptr || r.responseBuffer == nullptr || r.host.empty()) return kHttpMissingBuffer;
    if (r.responseBuffer != r.workBuffer && r.responseCapacity == 0) return kHttpMissingBuffer;
    if (r.locked) return kHttpLocked;
    // A path with CR, LF or NUL would break the request line, so it is refused.
    if (r.path.empty() || r.path.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        return kHttpNoPath;
    if (r.workCapacity < kHttpMinWorkCapacity) return kHttpSmallWorkBuffer;
    if (r.useTls) r.expectContinue = false;
    r.status = 0;
    r.reusable = false;
    r.contentEncoding = 0;
    r.chunked = false;
    r.bodyStart = nullptr;
    r.bodyLength = 0;
    r.contentType.clear();
    // A TLS body must fit in workCapacity with 4096 bytes to spare.
    if (r.useTls && r.body && r.body->size() + 4096 > r.workCapacity) return kHttpTlsBodyTooLarge;
    Exchange exchange(r);
    return exchange.run();
}

// zlib counts in uInt, so sizes beyond 32 bits are refused. Everything is inflated in one Z_FINISH
// call. Anything short of Z_STREAM_END, including a full output area, gives Z_BUF_ERROR, while
// outLength still holds the bytes written.
int inflateWith(const char* in, std::size_t length, char* out, std::size_t capacity, int windowBits,
                std::size_t& outLength) {
    outLength = 0;
    if (length > 0xFFFFFFFFu || capacity > 0xFFFFFFFFu) return Z_BUF_ERROR;
    z_stream zs{};
    int rc = inflateInit2(&zs, windowBits);
    if (rc != Z_OK) return rc;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    zs.avail_in = static_cast<uInt>(length);
    zs.next_out = reinterpret_cast<Bytef*>(out);
    zs.avail_out = static_cast<uInt>(capacity);
    rc = inflate(&zs, Z_FINISH);
    outLength = static_cast<std::size_t>(zs.total_out);
    inflateEnd(&zs);
    if (rc == Z_STREAM_END) return Z_OK;
    if (rc == Z_OK || rc == Z_BUF_ERROR) return Z_BUF_ERROR;
    return rc;
}

}  // namespace

// Clears the target and results only; host, keepAlive, cookies and the kept connection stay, so
// the next call can reuse that connection.
void HttpRequest::resetPerCall() {
    useTls = false;
    port = 80;
    path.clear();
    body.reset();
    boundary.clear();
    status = 0;
    reusable = false;
    contentEncoding = 0;
    chunked = false;
    bodyStart = nullptr;
    bodyLength = 0;
    contentType.clear();
}

// -1 when no connection is kept.
int HttpRequest::keptSocket() const { return connection ? connection->socket.fd() : -1; }

// A body, even an empty one, makes the request a POST. acceptHeader and extraHeaders are copied
// verbatim and must end with their own CR LF.
std::string composeRequestHeader(const HttpRequest& r) {
    std::string h;
    h.reserve(512 + r.extraHeaders.size() + (r.cookies ? r.cookies->size() : 0));
    h += r.body ? "POST " : "GET ";
    h += r.path;
    h += " HTTP/";
    appendVersion(h, r.httpVersion);
    h += "\r\n";
    if (r.ajaxHeader) h += "x-requested-with: XMLHttpRequest\r\n";
    if (!r.acceptHeader.empty()) {
        h += r.acceptHeader;
    } else {
        h += "Accept: text/html, application/xhtml+xml, image/png, image/gif, image/jpeg, "
             "image/svg+xml, application/vnd.ms-excel, application/msword, application/poscript, "
             "application/pdf, application/json, text/javascript, */*\r\n";
    }
    h += "Accept-Language: ";
    h += r.english ? "en-us" : "zh-cn";
    h += "\r\n";
    if (r.acceptGzip) h += "Accept-Encoding: gzip, deflate\r\n";
    h += "Host: ";
    h += r.host;
    // The port is written only when it is not the scheme's default: 443 with TLS, 80 without.
    if (!((r.useTls && r.port == 443) || (!r.useTls && r.port == 80))) {
        h += ':';
        appendNumber(h, r.port);
    }
    h += "\r\n";
    if (!r.referer.empty()) {
        h += "Referer: ";
        h += r.referer;
        h += "\r\n";
    }
    h += r.extraHeaders;
    h += r.browserAgent
             ? "User-Agent: Mozilla/5.0 (Windows NT 5.2) AppleWebKit/537.36 (KHTML, like Gecko) "
               "Chrome/39.0.2171.95 Safari/537.36\r\n"
             : "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.0; Trident/5.0)\r\n";
    if (r.body) {
        // The number's CR LF is written together with the Content-Type that follows.
        h += "Content-Length: ";
        appendNumber(h, static_cast<long long>(r.body->size()));
        if (!r.boundary.empty()) {
            h += "\r\nContent-Type: multipart/form-data; boundary=";
            h += r.boundary;
        } else {
            h += "\r\nContent-Type: ";
            h += r.requestContentType.empty() ? std::string("application/x-www-form-urlencoded")
                                              : r.requestContentType;
            h += r.requestContentTypeSuffix;
        }
        h += "\r\nCache-Control: no-cache\r\n";
    }
    if (r.expectContinue && !r.useTls) h += "Expect: 100-continue\r\n";
    h += r.keepAlive ? "Connection: Keep-Alive\r\n" : "Connection: Close\r\n";
    // Trailing CR, LF, blanks and semicolons are trimmed; what is left must exceed two bytes to be
    // sent.
    if (r.cookies != nullptr) {
        std::string_view c = *r.cookies;
        while (!c.empty() && (c.back() == '\r' || c.back() == '\n' || c.back() == ' ' || c.back() == ';'))
            c.remove_suffix(1);
        if (c.size() > 2) {
            h += "Cookie: ";
            h += c;
            h += "\r\n";
        }
    }
    h += "\r\n";
    return h;
}

int executeHttpRequest(HttpRequest& request) {
    int rc = dispatch(request);
    // Stamped after every call, failed ones too; reuseKept measures the idle time from it.
    request.lastRequestTick = tickNow();
    return rc;
}

int parseUrl(std::string_view text, ParsedUrl& out) {
    out = ParsedUrl{};
    if (text.empty()) return -1;
    std::size_t skip;
    if (asciiStartsWithNoCase(text, "http://")) {
        skip = 7;
    } else if (asciiStartsWithNoCase(text, "https://")) {
        skip = 8;
        out.useTls = true;
        out.port = 443;
    } else {
        out.path = std::string(text);
        return 1;
    }
    std::string_view rest = text.substr(skip);
    std::size_t hostEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, hostEnd);
    std::string_view path = hostEnd == std::string_view::npos ? std::string_view() : rest.substr(hostEnd);
    std::size_t at = authority.rfind('@');
    // Everything up to the last '@' is dropped.
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
        std::string_view portText = authority.substr(colon + 1);
        authority = authority.substr(0, colon);
        if (!portText.empty()) {
            unsigned value = 0;
            auto r = std::from_chars(portText.data(), portText.data() + portText.size(), value);
            // The port must be all digits in 1..65535; an empty port after the colon keeps the
            // default.
            if (r.ec != std::errc() || r.ptr != portText.data() + portText.size() || value == 0 ||
                value > 65535)
                return -1;
            out.port = static_cast<std::uint16_t>(value);
        }
    }
    if (authority.empty()) return -1;
    out.host = std::string(authority);
    if (path.empty()) out.path = "/";
    else if (path.front() == '/') out.path = std::string(path);
    else out.path = "/" + std::string(path);
    return 2;
}

// -1 for more than six significant digits; 0 also when the line has no digit.
long parseChunkSize(std::string_view line) { return chunkDigits(line).value; }

int inflateBody(const char* compressed, std::size_t length, char* out, std::size_t outCapacity, bool isGzip,
                std::size_t& outLength) {
    // Automatic header detection takes gzip (with any optional header fields) and zlib-wrapped
    // deflate; servers that send raw deflate as "deflate" are caught by the raw fallback.
    int rc = inflateWith(compressed, length, out, outCapacity, 15 + 32, outLength);
    // Only a data error tries again; other failures, such as a full output area, are returned as
    // they are.
    if (rc != Z_DATA_ERROR) return rc;
    const char* raw = compressed;
    std::size_t rawLength = length;
    // For gzip the 10-byte fixed header is skipped before raw inflation.
    if (isGzip && length > 10) {
        raw += 10;
        rawLength -= 10;
    }
    return inflateWith(raw, rawLength, out, outCapacity, -15, outLength);
}

// A self-contained HTTP/1.0 GET on its own connection: no TLS, no kept connection, no chunked
// decoding or inflation. The body is read until the connection closes. The header block is read
// into `buffer`, then the buffer is cleared and reused for the body. The return value is the
// body's length.
int simpleHttpGet(std::string_view host, std::string_view path, char* buffer, std::size_t capacity,
                  std::string* cookies, std::string_view referer, std::uint16_t port, const Deadline& deadline) {
    if (buffer == nullptr || capacity < 2 || host.empty()) return kHttpMissingBuffer;
    buffer[0] = '\0';
    if (path.empty() || path.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return kHttpNoPath;
    ConnectOptions options;
    options.sendTimeoutMs = 300000;
    options.receiveTimeoutMs = 300000;
    options.connectTimeoutMs = 60000;
    options.deadline = deadline;
    SocketHandle socket;
    switch (connectTcp(host, port, options, socket)) {
    case ConnectStep::Done: break;
    case ConnectStep::CreateSocket: return kHttpNoSocket;
    case ConnectStep::Resolve: return kHttpResolve;
    case ConnectStep::Connect: return kHttpConnect;
    // Every other failed connect step is reported as kHttpSendTimeout.
    default: return kHttpSendTimeout;
    }
    std::string request = "GET ";
    request += path;
    request += " HTTP/1.0\r\nAccept: */*\r\nHost: ";
    request += host;
    request += "\r\n";
    if (!referer.empty()) {
        request += "Referer: ";
        request += referer;
        request += "\r\n";
    }
    request += "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n";
    if (cookies != nullptr && !cookies->empty()) {
        request += "Cookie: ";
        request += *cookies;
        request += "\r\n";
    }
    request += "\r\n";
    sendAll(socket.fd(), request.data(), request.size(), deadline);

    PlainSource source(socket.fd(), deadline);
    BufferedReader reader(source);
    HeaderBlock block;
    int status = 0;
    std::size_t pos = 0;
    // Interim answers (every 1xx) come before the final one.
    for (int i = 0; i < kMaxHeaderBlocks; ++i) {
        block = readHeaderBlock(reader, buffer, capacity);
        if (block.end == HeaderEnd::Full || block.length == 0) break;
        pos = 0;
        status = statusOf(lineAt(std::string_view(buffer, block.length), pos));
        // The last block read is kept; if every block was interim, its 1xx status is refused
        // below.
        if (status < 100 || status > 199) break;
    }
    if (reader.deadlinePassed()) {
        buffer[0] = '\0';
        return kHttpTimedOut;
    }
    // Only final answers in 200..399 are accepted.
    if (block.end == HeaderEnd::Full || block.length == 0 || status < 200 || status > 399) {
        buffer[0] = '\0';
        return kHttpStatusRefused;
    }
    std::string_view header(buffer, block.length);
    std::string fresh;
    while (pos < header.size()) {
        std::string_view line = lineAt(header, pos);
        if (asciiStartsWithNoCase(line, "Set-Cookie:")) fresh += cutSetCookie(line.substr(11));
    }
    // The stored cookies are replaced only when the answer sets some and their text stays under
    // 1024 bytes.
    if (cookies != nullptr && !fresh.empty() && fresh.size() < 1024) *cookies = std::move(fresh);

    std::memset(buffer, 0, capacity);
    std::size_t got = reader.read(buffer, capacity - 1);
    // A full buffer followed by one more byte means the body did not fit.
    if (got == capacity - 1 && reader.get() >= 0) {
        buffer[capacity - 1] = '\0';
        return kHttpBodyTooLarge;
    }
    buffer[got] = '\0';
    if (reader.deadlinePassed()) {
        buffer[0] = '\0';
        return kHttpTimedOut;
    }
    // The answer ends with the connection: a time-out or reset before that cut it short.
    if (reader.failed()) return kHttpBodyCut;
    return static_cast<int>(got);
}

}  // namespace orvane::util
