#include "server/session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace orvane::server {

namespace {

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

EnvelopeContext envelopeContext(const ServerSession& session, std::string siteId, std::uint32_t localeId) {
    EnvelopeContext context;
    context.siteId = std::move(siteId);
    context.account = session.account;
    context.localeId = localeId;
    context.workPeriod = session.workPeriod;
    return context;
}

SessionStore::SessionStore(ServerSession initial) {
    initial.workPeriod = 0;
    initial.customerId = 0;
    current_ = std::make_shared<const ServerSession>(std::move(initial));
}

std::shared_ptr<const ServerSession> SessionStore::currentLogin() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return current_;
}

bool SessionStore::isLoggedIn() const { return currentLogin()->loggedIn(); }

void SessionStore::replace(ServerSession session) {
    auto next = std::make_shared<const ServerSession>(std::move(session));
    std::lock_guard<std::mutex> lock(mutex_);
    current_ = std::move(next);
}

std::string lastAccountPath(const std::string& home) { return home + "/DATA_SYS/last.dat"; }

std::string readLastAccount(const std::string& home) {
    std::string path = lastAccountPath(home);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[kLastAccountMaxBytes];
    std::size_t got = 0;
    while (got < sizeof buffer) {
        ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    std::string account(buffer, got);
    // The file holds no terminator, but one written by other tools may: the name ends there.
    std::size_t nul = account.find('\0');
    if (nul != std::string::npos) account.resize(nul);
    return account;
}

bool writeLastAccount(const std::string& home, std::string_view account) {
    std::string path = lastAccountPath(home);
    std::string temporary = path + ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = writeAll(fd, account);
    if (::close(fd) != 0) ok = false;
    if (ok && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace orvane::server
