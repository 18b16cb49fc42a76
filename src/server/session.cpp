#include "server/session.h"

#include "util/file_io.h"

namespace orvane::server {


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
    std::string account;
    if (util::readFileBytes(lastAccountPath(home), kLastAccountMaxBytes, account) != util::ReadOutcome::Read) return {};
    // The file holds no terminator, but one written by other tools may: the name ends there.
    std::size_t nul = account.find('\0');
    if (nul != std::string::npos) account.resize(nul);
    return account;
}

bool writeLastAccount(const std::string& home, std::string_view account) {
    return util::replaceFile(lastAccountPath(home), account);
}

}  // namespace orvane::server
