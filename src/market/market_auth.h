#pragma once
// Binding marketplace seller accounts: the open platform's authorization-code flow, the
// tokens it yields, and the request signature every marketplace call carries.
//
// The flow: the clerk's browser opens the platform's authorization page with our loopback URL
// as redirect address and the account's record identifier as `state`; the platform sends the
// browser back to the loopback web server with `state` and a `code`; the code is exchanged for
// an access token (valid some hours) and a refresh token (valid months) over TLS; both are
// kept with the account on the company server (a token UPDATE through the JSON gateway).
//
// Rules a caller must know:
// - The loopback server binds 127.0.0.1 only and hands each request text over through a
//   queue; it never calls into a window. Its worker threads time out silent clients and are
//   joined on stop, so stopping never waits longer than one poll step plus a join.
// - A callback binds an account only when its state names the account being bound and its
//   code has 16 to 63 characters; anything else is answered "OK!" and dropped.
// - Token texts go into statements only through records::sqlText.
// - The three base URLs (authorization page, token service over TLS, API over plain HTTP) are
//   process-wide settings; read them with marketEndpoints() on any thread.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "market/market_account.h"

namespace orvane::market {

struct DoApiClient;

// ---- Signature and form encoding ------------------------------------------------------------

// HMAC-SHA1 of `signingText` keyed with `appSecret`, as 40 upper-case hexadecimal digits.
std::string signRequest(std::string_view signingText, std::string_view appSecret);

// Form encoding of one parameter value: letters, digits and '*', '-', '.', '_' stay, a blank
// becomes '+', every other byte "%XX" (upper-case).
std::string formEncode(std::string_view text);
// The bounded form: empty when `capacity` is below 3 x length + 1 (the result would not fit).
std::string formEncode(std::string_view text, std::size_t capacity);

// ---- Base URLs ------------------------------------------------------------------------------

// Where the marketplace lives. Each is "scheme://host[:port]" without a trailing path.
struct MarketEndpoints {
  std::string auth;   // the authorization page (https, port 443)
  std::string token;  // the token service: getToken, postponeToken (https, port 443)
  std::string api;    // the order and shipment API (http, port 80)
  bool operator==(const MarketEndpoints&) const = default;
};

// The platform's own hosts.
MarketEndpoints defaultMarketEndpoints();
// The endpoints in effect (defaults until set). Thread-safe.
MarketEndpoints marketEndpoints();
void setMarketEndpoints(const MarketEndpoints& endpoints);

// The file in the home directory that keeps the endpoints between runs.
inline constexpr char kMarketEndpointsFile[] = "market_hosts.txt";
// Reads `<home>/market_hosts.txt` ("auth=", "token=", "api=" lines); missing keys keep the
// defaults. False when the file is missing or unreadable (the defaults are returned).
bool loadMarketEndpoints(const std::string& homeDir, MarketEndpoints& out);
// Writes the file (through a temporary file and a rename). False on failure.
bool saveMarketEndpoints(const std::string& homeDir, const MarketEndpoints& endpoints);
// What both executables do at start: load the file, apply the three command-line values that
// are not empty, save when one was given, and set the result process-wide. Returns an error
// text for a value that is not an http or https URL (nothing is changed then), else "".
std::string applyMarketEndpoints(const std::string& homeDir, const std::string& auth, const std::string& token,
                                 const std::string& api);

// A base URL split for the HTTP client: host, port, TLS. False when unusable.
struct BaseUrl {
  std::string host;
  std::uint16_t port = 80;
  bool tls = false;
};
bool splitBaseUrl(std::string_view url, BaseUrl& out);

// One marketplace POST with a form body (HTTP 1.1, gzip accepted, connect 20 s, send and
// receive 30 s) to `base` + `path`. `answer` receives the body and `httpStatus` the status (0
// when none came). Returns the HTTP client's result: the body length, or a negative number
// (util/http.h); kHttpNoPath when `base` is not a usable URL.
int marketPost(std::string_view base, std::string_view path, std::string_view formBody, std::string& answer,
               int& httpStatus);

// ---- Time texts -----------------------------------------------------------------------------

// "%d.%02d.%02d %02d:%02d:%02d" of a local time.
std::string marketTimeText(std::time_t when);
// Days (with fractions) from `now` to the moment a stored time text names; -60000 for an
// empty or unreadable text.
double daysAhead(std::string_view timeText, std::time_t now);
// The refresh expiry written from a refresh_token_timeout value: its first 14 digits as
// "yyyy.mm.dd hh:mm:ss" when the value is longer than 14 characters, else "" (not usable).
std::string expiryFromTimeout(std::string_view timeout);

// An account is bound while it has a refresh token whose expiry lies in the future.
bool isBound(const MarketAccount& account, std::time_t now);
inline constexpr char kBoundText[] = "已绑定";
inline constexpr char kUnboundText[] = "未绑定";
// The remark of a list row: the refresh expiry when it starts with a digit above '1', else "".
std::string boundRemark(const MarketAccount& account);

// How long an access token lasts after a code exchange and after a refresh.
inline constexpr std::chrono::seconds kAccessLifeAfterExchange{9 * 3600 + 30 * 60};
inline constexpr std::chrono::seconds kAccessLifeAfterRefresh{9 * 3600 + 50 * 60};
// Refresh when less than this many days remain of the access token (2.4 hours).
inline constexpr double kRefreshBelowDays = 0.1;
// Postpone when less than this many days remain of the refresh token.
inline constexpr double kPostponeBelowDays = 29.0;

// ---- Loopback web server --------------------------------------------------------------------

// Requests of this many bytes or fewer are answered but not handed over.
inline constexpr std::size_t kLoopbackMinRequest = 50;
// A request is read up to "\r\n\r\n" or this many bytes.
inline constexpr std::size_t kLoopbackMaxRequest = 4090;

class LoopbackServer {
 public:
  struct Options {
    std::uint16_t preferredPort = 8999;
    std::uint16_t firstFallback = 8000;  // then up to lastFallback, in order
    std::uint16_t lastFallback = 8999;
    int receiveTimeoutMs = 10000;  // a client silent for longer is dropped
  };
  // Called on a worker thread with each request text longer than kLoopbackMinRequest bytes.
  // Must not block for long: post to the window thread or push into a queue.
  using Receiver = std::function<void(std::string request)>;

  LoopbackServer();
  ~LoopbackServer();  // stops and joins
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Binds 127.0.0.1 on the preferred port, else the first free fallback, listens and starts
  // the accept thread. True when it runs (also when it already ran).
  bool start(const Options& options);
  bool start() { return start(Options{}); }
  // Sets the stop flag and joins the accept thread and every connection worker.
  void stop();
  bool running() const;
  std::uint16_t port() const;
  // "http://127.0.0.1/" on port 80, else "http://127.0.0.1:%u/"; "" when not running.
  std::string url() const;
  // The receiver of later requests (replaces the previous one; empty: requests are dropped).
  void setReceiver(Receiver receiver);

  // The answer every request gets, with `httpDate` in its Date line.
  static std::string replyText(std::string_view httpDate);

  struct State;  // shared with the threads, which may outlive a moved-from handle

 private:
  std::shared_ptr<State> state_;
};

// The application's one loopback server, created and started on first call; its URL, or ""
// when it could not be started. `receiver` becomes the receiver of callbacks.
std::string loopbackUrl(LoopbackServer::Receiver receiver);
// Stops the application's loopback server when it runs (application exit).
void stopLoopbackServer();

// A queue for requests handed over by the loopback server, for a waiting loop (the CLI).
class RequestQueue {
 public:
  void push(std::string request);
  // The oldest request, waiting at most `timeout`; nullopt on time-out.
  std::optional<std::string> pop(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> items_;
};

// ---- Authorization --------------------------------------------------------------------------

// The state and code a callback request carries.
struct Callback {
  std::uint32_t state = 0;
  std::string code;
};
// Reads "state=" and "&code=" from a request text; the code is the run of hexadecimal digits
// and '-' after "&code=". nullopt unless the state is above 0 and the code has 16 to 63
// characters.
std::optional<Callback> parseCallback(std::string_view request);

// The authorization page address for `account` (its iID is the state) with `redirectUrl`.
// "" when the account is not stored yet (iID 0) or lacks AppKey or secret.
std::string authorizationUrl(const MarketAccount& account, std::string_view redirectUrl);

// ---- Tokens ---------------------------------------------------------------------------------
//
// Each call uses its own HTTP request to the token service (TLS) and leaves the account's
// changed flag set when new tokens were stored. `gateway`, when given, receives the token
// UPDATE of the account's server record; `message` (optional) receives a failure's reason.

// Exchanges `code` for tokens. Returns the HTTP client's result (body length, or negative),
// or the negative result of the server update when the tokens came but could not be stored
// on the company server (the account keeps them; `message` says why). The account counts as
// newly bound only when its changed flag is set afterwards. An answer that is not JSON, or
// lacks the tokens, changes nothing.
int exchangeCode(MarketAccount& account, std::string_view code, std::string_view redirectUrl,
                 const DoApiClient* gateway, std::string* message = nullptr);

// Run before every marketplace call (it clears the changed flag first): 1 when a valid access token is available afterwards
// (refreshed when less than 2.4 hours remained, then the refresh token postponed when due),
// -1 otherwise.
int refreshAccessToken(MarketAccount& account, const DoApiClient* gateway, std::string* message = nullptr);

// Postpones the refresh token when less than 29 days remain: the HTTP result, or -1 when
// nothing had to be done. The access expiry is left as it is.
int postponeRefreshToken(MarketAccount& account, const DoApiClient* gateway, std::string* message = nullptr);

// The token UPDATE statement of an account's server record (values quoted with sqlText).
std::string tokenUpdateStatement(const MarketAccount& account);

// ---- The customer's accounts ----------------------------------------------------------------

// The accounts in memory, loaded from the server with xooList the first time they are needed
// (while the list is empty). Thread-safe; callers get copies.
class AccountList {
 public:
  // Loads from the server when the list is empty (or `force`). Returns the number of accounts
  // afterwards, or the negative transport result (message set) when a load failed.
  int ensureLoaded(const DoApiClient& gateway, std::string* message = nullptr, bool force = false);
  std::vector<MarketAccount> snapshot() const;
  // The account with that iID.
  std::optional<MarketAccount> find(std::int32_t iID) const;
  // Replaces the account with the same iID, or appends it.
  void put(const MarketAccount& account);
  void remove(std::int32_t iID);
  void clear();

 private:
  mutable std::mutex mutex_;
  MarketAccountList accounts_;
};

// The application's account list.
AccountList& marketAccounts();

}  // namespace orvane::market
