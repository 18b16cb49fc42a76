/*
 * A blocking HTTP/1.0 POST to the company server's gateway, the parsing of redirect and
 * "host:port" texts, and the lock-guarded settings the requests read. GatewayConfig holds the
 * settings host, a redirect host that overrides it while set, the configured and current ports,
 * and the deadlines. The config overload of postGateway takes one endpoint snapshot and the
 * gateway deadline, then calls the endpoint overload. That overload connects, sends header and
 * body, skips interim answers, requires status 200 and copies the body, NUL-terminated, into the
 * caller's buffer.
 */
#include "server/gateway.h"

#include <charconv>
#include <cstring>

#include "util/gbk_bytes.h"
#include "util/numbers.h"
#include "util/socket.h"

namespace orvane::server {

namespace {

// Each connect, send and receive step may wait this long, and the overall deadline can still end
// the request sooner.
constexpr int kTimeoutMs = 60000;
// After 16 interim answers in a row the loop ends on a 1xx status, which then fails the 200 check.
constexpr int kMaxInterimAnswers = 16;
// A header block that fills this space is refused as kGatewayBadAnswer.
constexpr std::size_t kHeaderCapacity = 16384;

// Leading blanks, optional sign, then decimal digits; saturates far below overflow.
long long leadingNumber(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long v = 0;
    // Digits stop being added once the value reaches 10^12, so a long digit run stays bounded
    // instead of overflowing. "  -42x" gives -42, and text with no digits gives 0.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        if (v < 1000000000000LL) v = v * 10 + (s[i] - '0');
    return negative ? -v : v;
}

bool hostFits(std::string_view host) { return host.size() < kGatewayHostCapacity; }

// The announced Content-Length, or -1 when the header has none.
long long contentLength(std::string_view header) {
    std::size_t pos = 0;
    while (pos < header.size()) {
        std::size_t end = header.find('\n', pos);
        if (end == std::string_view::npos) end = header.size();
        std::string_view line = header.substr(pos, end - pos);
        pos = end + 1;
        // 15 is the length of "Content-Length:". The first line matching without regard to case
        // wins, and a trailing CR just ends the digit scan.
        if (util::asciiStartsWithNoCase(line, "Content-Length:")) return leadingNumber(line.substr(15));
    }
    return -1;
}

}  // namespace

bool parseRedirect(std::string_view text, GatewayEndpoint& out) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    std::uint16_t port = kGatewayDefaultPort;
    std::size_t bar = text.find('|');
    if (bar != std::string_view::npos) {
        long long p = leadingNumber(text.substr(bar + 1));
        if (p >= 80 && p <= 65535) port = static_cast<std::uint16_t>(p);
        text = text.substr(0, bar);
    }
    if (text.size() < 7 || text.size() > 16) return false;
    unsigned parts[4] = {0, 0, 0, 0};
    int part = 0;
    bool digitSeen = false;
    for (char c : text) {
        if (c == '.') {
            if (!digitSeen || part == 3) return false;
            ++part;
            digitSeen = false;
        } else if (c >= '0' && c <= '9') {
            parts[part] = parts[part] * 10 + static_cast<unsigned>(c - '0');
            if (parts[part] > 255) return false;
            digitSeen = true;
        } else {
            return false;
        }
    }
    // Exactly four parts are needed and the last must hold a digit, so "1.2.3" and "1.2.3.4." both
    // fail.
    if (part != 3 || !digitSeen) return false;
    std::string address;
    for (int i = 0; i < 4; ++i) {
        char buf[4];
        auto r = std::to_chars(buf, buf + sizeof buf, parts[i]);
        if (i > 0) address.push_back('.');
        address.append(buf, r.ptr);
    }
    out.host = std::move(address);
    out.port = port;
    return true;
}

GatewayConfig::GatewayConfig(std::string serverHost, std::uint16_t port)
    : serverHost_(hostFits(serverHost) ? std::move(serverHost) : std::string()), configuredPort_(port), port_(port) {}

bool GatewayConfig::setServerHost(std::string_view host) {
    if (!hostFits(host)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    serverHost_ = std::string(host);
    return true;
}

std::string GatewayConfig::serverHost() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return serverHost_;
}

bool GatewayConfig::applyRedirect(std::string_view text) {
    GatewayEndpoint to;
    if (!parseRedirect(text, to)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    redirectHost_ = std::move(to.host);
    // The redirect's port replaces the current port only; configuredPort_ keeps the settings value
    // that clearRedirect restores.
    port_ = to.port;
    return true;
}

void GatewayConfig::clearRedirect() {
    std::lock_guard<std::mutex> lock(mutex_);
    redirectHost_.clear();
    port_ = configuredPort_;
}

void GatewayConfig::setPort(std::uint16_t port) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A new configured port also replaces any port taken from a redirect.
    configuredPort_ = port;
    port_ = port;
}

std::string GatewayConfig::gatewayHost() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return redirectHost_.empty() ? serverHost_ : redirectHost_;
}

std::uint16_t GatewayConfig::port() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return port_;
}

GatewayEndpoint GatewayConfig::endpoint() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Host and port are read under one lock, so a concurrent applyRedirect cannot pair a new host
    // with an old port.
    return GatewayEndpoint{redirectHost_.empty() ? serverHost_ : redirectHost_, port_};
}

void GatewayConfig::setDeadlines(const ExchangeDeadlines& deadlines) {
    std::lock_guard<std::mutex> lock(mutex_);
    deadlines_ = deadlines;
}

ExchangeDeadlines GatewayConfig::deadlines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return deadlines_;
}

int postGateway(const GatewayEndpoint& to, std::string_view path, std::string_view body, char* buffer,
                std::size_t bufferSize, std::chrono::milliseconds deadlineSpan) {
    if (buffer == nullptr || bufferSize == 0) return kGatewayBadAnswer;
    // The buffer reads as an empty string on every early failure.
    buffer[0] = '\0';
    // A CR, LF or NUL in the path would end or split the request line, so such a path is refused
    // before any connection is made.
    if (path.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return kGatewayBadAnswer;
    const util::Deadline deadline = util::Deadline::after(deadlineSpan);

    util::ConnectOptions options;
    options.sendTimeoutMs = kTimeoutMs;
    options.receiveTimeoutMs = kTimeoutMs;
    options.connectTimeoutMs = kTimeoutMs;
    options.deadline = deadline;
    util::SocketHandle socket;
    switch (util::connectTcp(to.host, to.port, options, socket)) {
    case util::ConnectStep::Done: break;
    case util::ConnectStep::CreateSocket: return kGatewayNoSocket;
    case util::ConnectStep::Resolve: return kGatewayResolve;
    case util::ConnectStep::Connect: return kGatewayConnect;
    default: return kGatewayOptions;
    }

    std::string header = "POST ";
    header += path;
    header += " HTTP/1.0\r\nAccept: */*\r\nHost: ";
    header += to.host;
    header += "\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\nContent-Length: ";
    char number[24];
    auto r = std::to_chars(number, number + sizeof number, body.size());
    header.append(number, r.ptr);
    header += "\r\nContent-Type: text/xml; charset=gbk\r\nConnection: close\r\n\r\n";
    // A failed send leaves the answer missing, which the status check below reports.
    util::sendAllParts(socket.fd(), header, body, deadline);

    util::PlainSource source(socket.fd(), deadline);
    util::BufferedReader reader(source);
    // Every failure of a read that the deadline ended is the time-out, whatever it cut short.
    auto failure = [&reader](int result) { return reader.deadlinePassed() ? kGatewayTimedOut : result; };
    std::string headerBlock(kHeaderCapacity, '\0');
    util::HeaderBlock block;
    long long status = 0;
    for (int i = 0; i < kMaxInterimAnswers; ++i) {
        block = util::readHeaderBlock(reader, headerBlock.data(), headerBlock.size());
        if (block.end == util::HeaderEnd::Full) return kGatewayBadAnswer;
        // The status follows the protocol version and one blank.
        status = block.length > 9 ? leadingNumber(std::string_view(headerBlock.data() + 9, block.length - 9)) : 0;
        // Interim answers (100 Continue, 103 Early Hints, ...) precede the final one.
        if (status < 100 || status > 199) break;
    }
    if (status != 200) return failure(kGatewayStatus);

    long long announced = contentLength(std::string_view(headerBlock.data(), block.length));
    // The whole buffer is zeroed, so nothing from an earlier answer follows the new body.
    std::memset(buffer, 0, bufferSize);
    std::size_t got;
    if (announced > 0) {
        // One byte must stay free for the NUL, so an announced length equal to bufferSize already
        // counts as truncated.
        if (static_cast<unsigned long long>(announced) >= bufferSize) return kGatewayTruncated;
        std::size_t want = static_cast<std::size_t>(announced);
        got = reader.read(buffer, want);
        if (got < want) return failure(kGatewayCut);
    } else {
        got = reader.read(buffer, bufferSize - 1);
        // A full buffer counts as truncated only when one more byte can still be read. A body of
        // exactly bufferSize - 1 bytes fits.
        if (got == bufferSize - 1 && reader.get() >= 0) return kGatewayTruncated;
        // Without a length the answer ends with the connection; a time-out or reset before
        // that is a cut answer, never a shorter one.
        if (reader.failed()) return failure(kGatewayCut);
    }
    buffer[got] = '\0';
    return static_cast<int>(got);
}

int postGateway(const GatewayConfig& config, std::string_view path, std::string_view body, char* buffer,
                std::size_t bufferSize) {
    return postGateway(config.endpoint(), path, body, buffer, bufferSize, config.deadlines().gateway);
}

bool parseHostPort(std::string_view text, GatewayEndpoint& out) {
    // Without a colon, substr(0, npos) takes the whole text as the host and the port stays 80.
    // With several colons, only the last one separates the port.
    const auto colon = text.rfind(':');
    const std::string_view host = text.substr(0, colon);
    if (host.empty() || host.size() >= kGatewayHostCapacity) return false;
    std::uint16_t port = kGatewayDefaultPort;
    if (colon != std::string_view::npos) {
        const auto number = util::parseInteger(text.substr(colon + 1));
        if (!number || *number < 1 || *number > 65535) return false;
        port = static_cast<std::uint16_t>(*number);
    }
    out.host = std::string(host);
    out.port = port;
    return true;
}

std::u16string transportErrorText(int result) {
    static const char16_t* const texts[] = {
        u"数据不正确或未知错误。",
        u"网络连接套接字创建失败。",
        u"服务器域名解析失败。",
        u"网络连接参数设置失败。",
        u"服务器连接失败。",
        u"服务器返回错误状态码,请求不支持或不存在。",
    };
    // Result -1 maps to index 0, -2 to 1, and so on to -6 at 5. Zero, positive results and
    // anything below -6 fall back to index 0. Because kGatewayTimedOut equals kGatewayConnect, a
    // time-out shows the connection-failed text.
    long long index = -static_cast<long long>(result) - 1;
    if (index < 0 || index > 5) index = 0;
    return texts[index];
}

}  // namespace orvane::server
