#pragma once
// The gateway transport: a small HTTP/1.0 POST to the company server's gateway on one host and
// port, and the redirect rule by which the server moves all later requests elsewhere.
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
inline constexpr int kGatewayStatus = -6;        // final status not 200
inline constexpr int kGatewayTruncated = -7;     // the body does not fit the buffer
inline constexpr int kGatewayCut = -8;           // the body ended before its announced length

inline constexpr std::uint16_t kGatewayDefaultPort = 80;
inline constexpr std::size_t kGatewayHostCapacity = 64;  // host texts stay below this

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

    // The configured host (cut to 63 bytes).
    void setServerHost(std::string_view host);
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

private:
    mutable std::mutex mutex_;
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
// negative result above. An interim 100 answer is skipped.
int postGateway(const GatewayEndpoint& to, std::string_view path, std::string_view body, char* buffer,
                std::size_t bufferSize);
int postGateway(const GatewayConfig& config, std::string_view path, std::string_view body, char* buffer,
                std::size_t bufferSize);

// The transport text for a result: -2 ... -6 have their own texts, anything else
// "数据不正确或未知错误。".
std::u16string transportErrorText(int result);

}  // namespace orvane::server
