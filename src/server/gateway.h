#pragma once
// The gateway transport: a small HTTP/1.0 POST to the company server's gateway on one host and
// port, and the redirect rule by which the server moves all later requests elsewhere.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace orvane::server {

// Results of postGateway (0 or more is the body length).
inline constexpr int kGatewayBadAnswer = -1;     // unreadable or oversized answer header
inline constexpr int kGatewayNoSocket = -2;
inline constexpr int kGatewayResolve = -3;
inline constexpr int kGatewayOptions = -4;
inline constexpr int kGatewayConnect = -5;
// A request that outlasted its deadline is reported as the time-out it is, with the number and
// text of a connection not made in time.
inline constexpr int kGatewayTimedOut = kGatewayConnect;
inline constexpr int kGatewayStatus = -6;        // final status not 200
inline constexpr int kGatewayTruncated = -7;     // the body does not fit the buffer
inline constexpr int kGatewayCut = -8;           // the body ended before its announced length

inline constexpr std::uint16_t kGatewayDefaultPort = 80;
inline constexpr std::size_t kGatewayHostCapacity = 64;  // host texts stay below this

// The longest each kind of exchange with the company server may take as a whole, however the
// server spaces its bytes. Tests shorten them; the application keeps the defaults.
struct ExchangeDeadlines {
    std::chrono::milliseconds gateway{120000};   // one gateway request
    std::chrono::milliseconds login{120000};     // one login, a followed redirect included
    std::chrono::milliseconds download{600000};  // reference data, shared files, templates
};

// Where a gateway request goes.
struct GatewayEndpoint {
    std::string host;
    std::uint16_t port = kGatewayDefaultPort;
};

// Checks a redirect text ("a.b.c.d" or "a.b.c.d|port", trailing CR/LF ignored). On success
// `out` holds the address rebuilt from its four numbers and the port (80 when absent, below
// 80 or above 65535).
bool parseRedirect(std::string_view text, GatewayEndpoint& out);

// The server host from the settings, the redirect host learned from the server, and the port.
// Shared by the window thread and the workers: every read and write takes the lock, and
// `endpoint` gives host and port as one consistent pair.
class GatewayConfig {
public:
    explicit GatewayConfig(std::string serverHost = {}, std::uint16_t port = kGatewayDefaultPort);

    // A host of 64 bytes or more does not fit the host field: it is refused (false) and the
    // previous host stays, rather than being cut into some other name. The constructor leaves
    // the host empty for such a name, so requests fail to resolve instead of going astray.
    bool setServerHost(std::string_view host);
    std::string serverHost() const;
    // Applies a redirect text; false (and no change) when it is refused.
    bool applyRedirect(std::string_view text);
    // Forgets the redirect host (start-up); the port goes back to the configured one.
    void clearRedirect();
    void setPort(std::uint16_t port);
    // The redirect host when one is set, else the server host.
    std::string gatewayHost() const;
    std::uint16_t port() const;
    GatewayEndpoint endpoint() const;
    void setDeadlines(const ExchangeDeadlines& deadlines);
    ExchangeDeadlines deadlines() const;

private:
    mutable std::mutex mutex_;
    ExchangeDeadlines deadlines_;
    std::string serverHost_;
    std::string redirectHost_;
    std::uint16_t configuredPort_;
    std::uint16_t port_;
};

// Reads "HOST" or "HOST:PORT" (a command-line server choice) into `out`; the port stays 80
// when none is given. False for an empty host or a port outside 1..65535.
bool parseHostPort(std::string_view text, GatewayEndpoint& out);

// Posts `body` (GBK text) to `path` on the endpoint. The answer body is stored in buffer,
// NUL-terminated (at most bufferSize - 1 bytes). Returns the number of body bytes or a
// negative result above. Interim answers (every 1xx) are skipped. The whole request ends
// after `deadline` at the latest, with kGatewayTimedOut.
int postGateway(const GatewayEndpoint& to, std::string_view path, std::string_view body, char* buffer,
                std::size_t bufferSize, std::chrono::milliseconds deadline = ExchangeDeadlines{}.gateway);
// The same to the configured endpoint, within the configured gateway deadline (a download
// through the gateway passes the endpoint and the download deadline to the call above).
int postGateway(const GatewayConfig& config, std::string_view path, std::string_view body, char* buffer,
                std::size_t bufferSize);

// The transport text for a result: -2 ... -6 have their own texts, anything else
// "数据不正确或未知错误。".
std::u16string transportErrorText(int result);

}  // namespace orvane::server
