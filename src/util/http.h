#pragma once
// The blocking HTTP/1.x client used for every request outside the gateway transport: the
// JSON gateways, the marketplace API over TLS, the postal API, downloads and the large
// statement queries. A caller fills one HttpRequest with its own buffers and calls
// executeHttpRequest; status, body and cookies come back in the same record. Text on the wire
// is passed through as bytes; the client never converts encodings.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/socket.h"

namespace orvane::util {

// Result numbers of executeHttpRequest and simpleHttpGet (0 or more is a body length).
inline constexpr int kHttpMissingBuffer = -1;   // work buffer, response buffer or host missing
inline constexpr int kHttpLocked = -2;          // the request record is locked
inline constexpr int kHttpNoPath = -3;
inline constexpr int kHttpSmallWorkBuffer = -900;  // work buffer below 4096 bytes
inline constexpr int kHttpTlsBodyTooLarge = -901;  // TLS body + 4096 does not fit the work buffer
inline constexpr int kHttpNoSocket = -100;
inline constexpr int kHttpStatusRefused = -102;  // 400, unreadable or oversized answer header
inline constexpr int kHttpResolve = -103;
inline constexpr int kHttpSendTimeout = -120;
inline constexpr int kHttpReceiveTimeout = -121;
inline constexpr int kHttpNonBlocking = -122;
inline constexpr int kHttpConnect = -123;
// An exchange that outlasted its deadline is reported as the time-out it is: the same number
// as a connection not established in time.
inline constexpr int kHttpTimedOut = kHttpConnect;
inline constexpr int kHttpBlocking = -124;
inline constexpr int kHttpNoMemory = -200;
inline constexpr int kHttpInflate = -201;        // decompression failed, or no TLS context
inline constexpr int kHttpBodyTooLarge = -204;   // the body does not fit the buffer (truncated)
inline constexpr int kHttpBodyCut = -299;        // the body ended early
inline constexpr int kHttpTlsNoSession = -10;
inline constexpr int kHttpTlsWrite = -12;

inline constexpr std::size_t kHttpMinWorkCapacity = 4096;
// With a separate response buffer the body area is the work buffer less this many bytes; one
// byte of what is left holds the terminator.
inline constexpr std::size_t kHttpBodyReserve = 64;
// The whole of one exchange (connect, request, answer) by default: the longest a download of
// the application's work buffer may take.
inline constexpr int kHttpDefaultDeadlineMs = 600000;
// The deadline of the login page request.
inline constexpr int kHttpLoginDeadlineMs = 120000;

class HttpConnection;  // a kept socket and TLS session, owned by its request

struct HttpConnectionDeleter {
    void operator()(HttpConnection* c) const;
};

// One logical connection. Buffers are the caller's; the record owns only the kept connection
// (closed when the record is destroyed). Not for use by two threads at once.
struct HttpRequest {
    std::unique_ptr<HttpConnection, HttpConnectionDeleter> connection;  // kept for reuse
    bool locked = false;             // when set, requests are refused (-2)
    double httpVersion = 1.1;        // printed with one decimal
    bool acceptGzip = false;         // ask for gzip/deflate bodies
    bool useTls = false;
    bool keepAlive = false;          // ask for and reuse a persistent connection
    bool ajaxHeader = false;         // send x-requested-with
    bool english = false;            // Accept-Language en-us, else zh-cn
    std::uint16_t port = 80;
    int sendTimeoutMs = 120000;
    int receiveTimeoutMs = 600000;
    int connectTimeoutS = 30;
    // Bounds the whole exchange, however the peer spaces its bytes; 0 = only the time-outs above.
    int deadlineMs = kHttpDefaultDeadlineMs;
    std::size_t workCapacity = 0;    // at least 4096
    std::size_t cookieCapacity = 0;  // the cookie text stays shorter than this
    char* workBuffer = nullptr;      // the body when the response buffer is separate
    std::string* cookies = nullptr;  // name=value pairs separated by ';', read and updated
    std::string host;
    std::string path;                // request target: path and query
    std::optional<std::string_view> body;  // a body (even empty) makes the method POST
    std::string referer;
    // Non-empty: sent instead of the composed header. Empty: receives the composed header.
    std::string* customHeader = nullptr;
    std::string boundary;            // body is multipart form data with this boundary
    std::uint32_t lastRequestTick = 0;
    std::uint32_t reuseWindowMs = 10000;  // a kept connection older than this is not reused
    bool expectContinue = false;     // send Expect: 100-continue and wait before the body
    int tlsMethod = 0;               // 2 selects no protocol and fails; others negotiate
    // Answer.
    int status = 0;
    bool reusable = false;
    int contentEncoding = 0;         // 1 gzip, 2 deflate, 0 none
    bool chunked = false;
    char* responseBuffer = nullptr;  // the answer header (may be the work buffer)
    char* bodyStart = nullptr;
    long long bodyLength = 0;        // announced Content-Length (-1 none), then the body length
    std::size_t responseCapacity = 0;  // size of the response buffer when it is separate
    bool browserAgent = false;       // Chrome-like User-Agent, else MSIE-like
    std::string contentType;         // the answer's Content-Type (at most 255 bytes)
    std::string requestContentType;  // default application/x-www-form-urlencoded
    std::string requestContentTypeSuffix;
    std::string acceptHeader;        // a whole Accept line with CR LF, instead of the default
    std::string extraHeaders;        // further lines, each ending in CR LF

    // Clears what one call sets or consumes (answer fields, body, TLS/port/path choices) and
    // keeps the configuration and the kept connection.
    void resetPerCall();
    // Descriptor of the kept connection, -1 when none.
    int keptSocket() const;
};

// Sends the request and reads the answer. Returns the body length (> 0), 0 for an answer
// without body, or a negative number above. Interim answers (every 1xx) are skipped; any final
// status from 200 to 999 except 400 delivers its body, callers judge it. An exchange that
// outlasts `deadlineMs` gives kHttpTimedOut. Sets lastRequestTick in every case.
int executeHttpRequest(HttpRequest& request);

// The request header executeHttpRequest sends for `request` (without the TLS body).
std::string composeRequestHeader(const HttpRequest& request);

struct ParsedUrl {
    bool useTls = false;
    std::uint16_t port = 80;
    std::string host;
    std::string path;
};

// 2 for a URL starting with http:// or https:// (port 80 or 443 and TLS, overridden by an
// explicit :port; a missing path becomes "/"), 1 for text with neither (the whole text is
// the path), -1 for no text or an unusable port.
int parseUrl(std::string_view text, ParsedUrl& out);

// Size of a chunk from its size line: trailing characters below '0' are ignored and up to six
// hexadecimal digits are read backwards from the end (0 when none). A size with more than six
// significant digits is beyond every buffer: -1.
long parseChunkSize(std::string_view line);

// Inflates a gzip, zlib-wrapped or raw deflate body into out (at most outCapacity bytes).
// Returns 0 with outLength set once the stream ended, else a zlib error (Z_BUF_ERROR, -5,
// when the stream did not end within the input or the output capacity).
int inflateBody(const char* compressed, std::size_t length, char* out, std::size_t outCapacity,
                bool isGzip, std::size_t& outLength);

// Plain HTTP/1.0 GET with cookies (the login page). Stores the body in buffer (NUL-terminated)
// and returns its length; -102 when the final status (after any 1xx) is not 2xx/3xx, -204 when
// the body does not fit in capacity - 1 bytes, kHttpTimedOut when the deadline passed first, or
// a socket set-up error. New cookies replace *cookies when the answer sets some and they are
// shorter than 1024 bytes.
int simpleHttpGet(std::string_view host, std::string_view path, char* buffer, std::size_t capacity,
                  std::string* cookies, std::string_view referer, std::uint16_t port,
                  const Deadline& deadline = Deadline::after(std::chrono::milliseconds(kHttpLoginDeadlineMs)));

}  // namespace orvane::util
