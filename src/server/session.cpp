/*
 * Builds envelope values from a session and keeps the session store. The store holds the current
 * snapshot behind a mutex and, for each account, the values that account's next login starts from.
 * replace strips a session through startingPointOf before remembering it, so startingPoint never
 * returns credentials or login numbers, and an account never seen gets the constructor's defaults.
 * The last-account helpers read and write the bare account name under the home directory.
 */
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

namespace {

// A session as a starting point for a later login: the values an answer may leave out, no
// login numbers, no credentials.
ServerSession startingPointOf(ServerSession session) {
    session.account.clear();
    session.password.clear();
    session.customerId = 0;
    session.workPeriod = 0;
    session.accountMode = 0;
    session.stationFlag = false;
    return session;
}

}  // namespace

// The initial session becomes the current snapshot with its login numbers zeroed, so the store
// starts logged out. Its account and password stay in that snapshot, while defaults_ is stripped
// of them as well.
SessionStore::SessionStore(ServerSession initial) {
    initial.workPeriod = 0;
    initial.customerId = 0;
    defaults_ = startingPointOf(initial);
    current_ = std::make_shared<const ServerSession>(std::move(initial));
}

std::shared_ptr<const ServerSession> SessionStore::currentLogin() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return current_;
}

bool SessionStore::isLoggedIn() const { return currentLogin()->loggedIn(); }

ServerSession SessionStore::startingPoint(std::string_view account) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = lastByAccount_.find(account);
    return found != lastByAccount_.end() ? found->second : defaults_;
}

void SessionStore::replace(ServerSession session) {
    // The stripped copy is taken before `session` is moved. The snapshot is built outside the
    // lock, and only the map update and pointer swap run under it, so readers holding the old
    // pointer keep their copy.
    ServerSession remembered = startingPointOf(session);
    auto next = std::make_shared<const ServerSession>(std::move(session));
    std::lock_guard<std::mutex> lock(mutex_);
    // Keyed by the exact account bytes: another login of the same account overwrites what was
    // remembered.
    lastByAccount_.insert_or_assign(next->account, std::move(remembered));
    current_ = std::move(next);
}

std::string lastAccountPath(const std::string& home) { return home + "/DATA_SYS/last.dat"; }

std::string readLastAccount(const std::string& home) {
    std::string account;
    // Any outcome other than Read gives an empty name.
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
