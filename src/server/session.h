#pragma once
// The login session: who is logged in, the numbers every request carries, and the flags the
// login answer hands out. The session is published as an immutable snapshot: readers on any
// thread take a shared pointer and keep a consistent copy for as long as they hold it, while
// a new login replaces the snapshot as a whole.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "server/envelope.h"

namespace orvane::server {

// Byte limits of the session texts (the field sizes minus the terminator).
inline constexpr std::size_t kAccountMaxBytes = 30;
inline constexpr std::size_t kPasswordMaxBytes = 30;
inline constexpr std::size_t kCustomerCodeMaxBytes = 3;
// The last account file is read up to this many bytes.
inline constexpr std::size_t kLastAccountMaxBytes = 31;

// The defaults of a checkpoint station, sent with its scans. GBK texts.
struct StationDefaults {
    std::string code;            // at most 15 bytes
    std::string secondCode;      // at most 15 bytes
    std::string chinesePlace;    // at most 126 bytes
    std::string chineseMessage;  // at most 254 bytes
    std::string englishPlace;    // at most 126 bytes
    std::string englishMessage;  // at most 254 bytes
};

// One login. Texts are GBK.
struct ServerSession {
    std::string account;
    std::string password;          // kept to prefill the login dialog
    std::int32_t customerId = 0;   // above 0 after a valid login
    std::int32_t workPeriod = 0;   // the RAND of every envelope; above 0 means logged in
    std::int32_t accountMode = 0;  // 1: uploads become server records directly
    bool stationFlag = false;
    bool pictureFlag = false;
    bool numberFlag = true;        // the server hands out waybill numbers
    std::string customerCode;      // the customer's short code for workstation numbers
    std::int32_t defaultPayWay = 1;
    StationDefaults station;

    bool loggedIn() const { return workPeriod > 0; }
};

// The login values of the envelope for this session.
EnvelopeContext envelopeContext(const ServerSession& session, std::string siteId, std::uint32_t localeId);

// Holds the current session snapshot. Safe for concurrent readers and one writer.
//
// A login answer may leave values out (the payment way, the two flags and the customer code
// without its tab part; station defaults it does not repeat), and then the values of the last
// login stand. Those values belong to an account: the customer code goes into waybill numbers
// built at the workstation, the station defaults into checkpoint scans. So they stand only for
// a login of the same account (byte-exact name, as long as the program runs); any other
// account starts from the settings' defaults, with no customer code and no station defaults.
class SessionStore {
public:
    // `initial` carries the settings' defaults of the flags a login may later change
    // (default payment way, server numbering); it is not logged in.
    explicit SessionStore(ServerSession initial = {});

    // The current session; never null.
    std::shared_ptr<const ServerSession> currentLogin() const;
    bool isLoggedIn() const;
    // What a login of `account` starts from: the values of that account's last login in this
    // run, else the defaults. Never logged in; account and password are empty.
    ServerSession startingPoint(std::string_view account) const;
    // Replaces the session as a whole (after a successful login) and remembers its values for
    // the next login of the same account.
    void replace(ServerSession session);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const ServerSession> current_;
    ServerSession defaults_;
    std::map<std::string, ServerSession, std::less<>> lastByAccount_;
};

// DATA_SYS/last.dat under the home directory.
std::string lastAccountPath(const std::string& home);
// The account name of the last login (at most 31 bytes, GBK); empty when the file is missing.
std::string readLastAccount(const std::string& home);
// Writes the account as plain bytes without terminator, replacing the file only once the new
// content is complete. False when it could not be written.
bool writeLastAccount(const std::string& home, std::string_view account);

}  // namespace orvane::server
