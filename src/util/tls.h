#pragma once
// TLS client sessions of the HTTP client, on OpenSSL 3. Every session sends the host name
// (SNI), accepts TLS 1.2 or newer only, and verifies the server certificate and its host name
// against the system CA store. An extra CA file can be trusted in addition, for test servers
// and the company server double: set it with setTlsCaFile or the environment variable
// ORVANE_TLS_CA_FILE.
#include <cstddef>
#include <memory>
#include <openssl/types.h>
#include <string>
#include <string_view>

#include "util/socket.h"

namespace orvane::util {

inline constexpr char kTlsCaFileVariable[] = "ORVANE_TLS_CA_FILE";

// Process-wide extra CA file (PEM). An empty path clears the setting, and then the
// environment variable applies. Thread-safe.
void setTlsCaFile(std::string path);
// The CA file in effect: the setting, else the environment variable, else empty.
std::string tlsCaFile();

class TlsSession {
public:
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // Runs the client handshake on the connected socket `fd` (which stays owned by the caller).
    // `method` 2 selects no protocol and fails; any other value negotiates TLS 1.2 or newer.
    // Returns 0 and the session in `out`, or the HTTP client's error number: -201 no context,
    // -10 no session, -11 or -180 ... -189 by the kind of handshake failure (a certificate or
    // host name that does not verify is a protocol error, -187; a handshake whose wait for the
    // peer outlasts a time-out or the deadline is -181, or -182 while sending).
    //
    // The socket is switched to non-blocking mode for the life of the session: every TLS call
    // waits for the socket itself, each wait bounded by the socket's send or receive time-out
    // and by the deadline of the call. A record that arrives a byte at a time therefore cannot
    // keep one read going past the deadline.
    static int open(int fd, std::string_view host, int method, std::unique_ptr<TlsSession>& out,
                    const Deadline& deadline = {});

    // >0 bytes, 0 at the end of the stream, <0 on error or time-out (`timedOut` tells the
    // deadline apart, when given).
    long read(char* buffer, std::size_t capacity, const Deadline& deadline = {}, bool* timedOut = nullptr);
    bool write(const char* data, std::size_t length, const Deadline& deadline = {});
    // Sends the closing alert (without waiting for the peer's).
    void shutdown();

private:
    TlsSession() = default;
    // Waits for what the last TLS call asked for (SSL_ERROR_WANT_READ or _WANT_WRITE).
    bool waitFor(int sslError, const Deadline& deadline) const;

    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    int fd_ = -1;
    int receiveTimeoutMs_ = 0;
    int sendTimeoutMs_ = 0;
    bool shutDown_ = false;
};

class TlsSource final : public ByteSource {
public:
    explicit TlsSource(TlsSession& session, Deadline deadline = {}) : session_(session), deadline_(deadline) {}
    long read(char* buffer, std::size_t capacity) override {
        bool timedOut = false;
        long n = session_.read(buffer, capacity, deadline_, &timedOut);
        if (timedOut) deadlinePassed_ = true;
        return n;
    }

private:
    TlsSession& session_;
    Deadline deadline_;
};

}  // namespace orvane::util
