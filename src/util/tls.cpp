/*
 * Wraps OpenSSL client sessions over an already connected socket: open builds a context and a
 * session, binds the caller's descriptor, switches it to non-blocking mode and drives the
 * handshake, and read, write and shutdown then work on that session. Every TLS call runs under a
 * SigpipeGuard. Each SSL_ERROR_WANT_READ or _WANT_WRITE goes to waitFor, which polls the socket
 * within the send or receive time-out read in open and within the call's deadline. The extra CA
 * file is a mutex-guarded process-wide string that each open reads.
 */
#include "util/tls.h"

#include <arpa/inet.h>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <cstdlib>
#include <mutex>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

namespace orvane::util {

namespace {

// Guards caFileSetting; tlsCaFile holds it only while reading the setting, not across getenv.
std::mutex caMutex;
std::string caFileSetting;

// True for dotted IPv4 or textual IPv6; the 16-byte buffer fits either address.
bool isIpLiteral(const std::string& host) {
    unsigned char addr[16];
    return inet_pton(AF_INET, host.c_str(), addr) == 1 || inet_pton(AF_INET6, host.c_str(), addr) == 1;
}

// OpenSSL writes to the socket with plain write(), which raises SIGPIPE when the peer has
// gone. While a TLS call runs, SIGPIPE is blocked on this thread, and a SIGPIPE it caused is
// consumed before the old mask comes back; the call itself reports the failure.
class SigpipeGuard {
public:
    // Records whether SIGPIPE was already pending before blocking it, so the destructor consumes
    // only a SIGPIPE raised while the guard was alive.
    SigpipeGuard() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &set_, &old_);
    }
    ~SigpipeGuard() {
        if (!pendingBefore_) {
            sigset_t pending;
            sigemptyset(&pending);
            sigpending(&pending);
            // A zero time-out makes sigtimedwait take one pending SIGPIPE without waiting; this
            // must happen before the mask is restored, or the signal would be delivered then.
            if (sigismember(&pending, SIGPIPE) == 1) {
                timespec zero{0, 0};
                sigtimedwait(&set_, nullptr, &zero);
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t set_;
    sigset_t old_;
    bool pendingBefore_ = false;
};

// Maps an SSL_get_error kind to the HTTP client's error number; any kind not listed gives -189.
int handshakeError(int kind) {
    switch (kind) {
    case SSL_ERROR_NONE: return -11;
    case SSL_ERROR_SSL: return -187;
    case SSL_ERROR_WANT_READ: return -181;
    case SSL_ERROR_WANT_WRITE: return -182;
    case SSL_ERROR_WANT_X509_LOOKUP: return -185;
    case SSL_ERROR_SYSCALL: return -186;
    case SSL_ERROR_ZERO_RETURN: return -180;
    case SSL_ERROR_WANT_CONNECT: return -183;
    case SSL_ERROR_WANT_ACCEPT: return -184;
    default: return -189;
    }
}

}  // namespace

void setTlsCaFile(std::string path) {
    std::lock_guard<std::mutex> lock(caMutex);
    caFileSetting = std::move(path);
}

// An empty setting falls through to the environment variable; an unset variable gives an empty
// string, which open takes as no extra CA file.
std::string tlsCaFile() {
    {
        std::lock_guard<std::mutex> lock(caMutex);
        if (!caFileSetting.empty()) return caFileSetting;
    }
    const char* env = std::getenv(kTlsCaFileVariable);
    return env != nullptr ? std::string(env) : std::string();
}

TlsSession::~TlsSession() {
    if (ssl_ != nullptr) SSL_free(ssl_);
    if (context_ != nullptr) SSL_CTX_free(context_);
}

// Any kind other than a want-read or want-write is one no wait can help, so the caller gives up.
bool TlsSession::waitFor(int sslError, const Deadline& deadline) const {
    if (sslError == SSL_ERROR_WANT_READ) return waitReady(fd_, POLLIN, receiveTimeoutMs_, deadline);
    if (sslError == SSL_ERROR_WANT_WRITE) return waitReady(fd_, POLLOUT, sendTimeoutMs_, deadline);
    return false;
}

int TlsSession::open(int fd, std::string_view hostView, int method, std::unique_ptr<TlsSession>& out,
                     const Deadline& deadline) {
    // Clearing out first leaves it empty on every failure, and the partly built session in s is
    // freed by its destructor on each early return; the error queue is emptied so SSL_get_error
    // sees only this handshake's errors.
    out.reset();
    ERR_clear_error();
    if (method == 2) return -201;
    std::unique_ptr<TlsSession> s(new TlsSession());
    s->context_ = SSL_CTX_new(TLS_client_method());
    if (s->context_ == nullptr) return -201;
    // SSL 3.0 up to TLS 1.1 are broken protocols; whatever the caller asked for, TLS 1.2 is the
    // least this client speaks.
    if (SSL_CTX_set_min_proto_version(s->context_, TLS1_2_VERSION) != 1) return -201;
    // A connection closed without the closing alert is not taken for an orderly end: anyone on
    // the path could cut a body short that way.
    SSL_CTX_set_verify(s->context_, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_set_default_verify_paths(s->context_) != 1) return -201;
    std::string ca = tlsCaFile();
    if (!ca.empty() && SSL_CTX_load_verify_locations(s->context_, ca.c_str(), nullptr) != 1) return -201;

    s->ssl_ = SSL_new(s->context_);
    if (s->ssl_ == nullptr) return -10;
    std::string host(hostView);
    // An IP literal is checked against the certificate's IP addresses and sends no SNI; a name is
    // sent as SNI and checked as the certificate's host name.
    if (isIpLiteral(host)) {
        X509_VERIFY_PARAM* param = SSL_get0_param(s->ssl_);
        if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) return -10;
    } else {
        if (SSL_set_tlsext_host_name(s->ssl_, host.c_str()) != 1) return -10;
        if (SSL_set1_host(s->ssl_, host.c_str()) != 1) return -10;
    }
    if (SSL_set_fd(s->ssl_, fd) != 1) return -10;
    s->fd_ = fd;
    // The socket's own time-outs stay the bound of every single wait.
    s->receiveTimeoutMs_ = socketTimeoutMs(fd, SO_RCVTIMEO);
    s->sendTimeoutMs_ = socketTimeoutMs(fd, SO_SNDTIMEO);
    // Non-blocking mode makes SSL_connect, SSL_read and SSL_write return a want-read or want-write
    // instead of blocking, which the loops here turn into bounded waits.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return -10;
    SigpipeGuard guard;
    for (;;) {
        int r = SSL_connect(s->ssl_);
        if (r == 1) break;
        int kind = SSL_get_error(s->ssl_, r);
        ERR_clear_error();
        // Each want is followed by a bounded wait and a retry; a wait that times out or fails ends
        // the handshake with -181 or -182, by the kind.
        if ((kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE) && s->waitFor(kind, deadline)) continue;
        // The peer learns nothing more from a failed handshake; no closing alert is sent.
        s->shutDown_ = true;
        return handshakeError(kind);
    }
    out = std::move(s);
    return 0;
}

long TlsSession::read(char* buffer, std::size_t capacity, const Deadline& deadline, bool* timedOut) {
    // Zero capacity is an error rather than 0, which would read as the end of the stream.
    if (capacity == 0) return -1;
    SigpipeGuard guard;
    // SSL_read takes an int, so a larger buffer is filled at most INT_MAX bytes at a time.
    int want = capacity > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(capacity);
    for (;;) {
        int n = SSL_read(ssl_, buffer, want);
        if (n > 0) return n;
        int kind = SSL_get_error(ssl_, n);
        ERR_clear_error();
        // Only the peer's closing alert counts as an orderly end.
        if (kind == SSL_ERROR_ZERO_RETURN) return 0;
        // A read can also need to write, so both wants are waited for.
        if ((kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE) && waitFor(kind, deadline)) continue;
        // timedOut is set only when the deadline itself has passed; a socket time-out alone leaves
        // it false.
        if (timedOut != nullptr && deadline.passed()) *timedOut = true;
        return -1;
    }
}

bool TlsSession::write(const char* data, std::size_t length, const Deadline& deadline) {
    SigpipeGuard guard;
    while (length > 0) {
        int chunk = length > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
        int n = SSL_write(ssl_, data, chunk);
        if (n <= 0) {
            int kind = SSL_get_error(ssl_, n);
            ERR_clear_error();
            // After a want, the same remaining data is offered again, as SSL_write requires for a
            // retry.
            if ((kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE) && waitFor(kind, deadline)) continue;
            return false;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

void TlsSession::shutdown() {
    // Runs at most once per session.
    if (shutDown_ || ssl_ == nullptr) return;
    shutDown_ = true;
    SigpipeGuard guard;
    // One SSL_shutdown call sends the closing alert and returns without reading the peer's; the
    // queue is cleared so its errors do not reach the next TLS call on this thread.
    SSL_shutdown(ssl_);
    ERR_clear_error();
}

}  // namespace orvane::util
