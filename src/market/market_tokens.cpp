// Token exchange, refresh and postponement over TLS; the authorization page address; the
// customer's accounts in memory.
#include <nlohmann/json.hpp>

#include <vector>

#include "market/json_gateway.h"
#include "market/market_auth.h"
#include "records/sql_text.h"
#include "util/http.h"

namespace orvane::market {

namespace {

// The app key is appended to each of these paths, form-encoded, by tokenPost.
constexpr char kGetTokenPath[] = "/openapi/http/1/system.oauth2/getToken/";
constexpr char kRefreshPath[] = "/openapi/param2/1/system.oauth2/getToken/";
constexpr char kPostponePath[] = "/openapi/param2/1/system.oauth2/postponeToken/";
// Capacities of the work and header buffers that marketPost hands to the HTTP layer.
constexpr std::size_t kAnswerCapacity = 64 * 1024;
constexpr std::size_t kHeaderCapacity = 16000;
// Access tokens this short are error texts, not tokens.
constexpr std::size_t kShortestAccessToken = 16;

// The three values a token answer carries; `valid` false when it is not a JSON object.
struct TokenAnswer {
  // True once the answer parsed as a JSON object, even when it carries only an error.
  bool valid = false;
  std::string timeout, refreshToken, accessToken, error;
};

// Strings are returned as they are and integers as decimal text, since the token service may send
// the timeout either way. Absent members and any other type give an empty string.
std::string textOf(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer() || it->is_number_unsigned()) return it->dump();
  return {};
}

TokenAnswer readTokenAnswer(const std::string& body) {
  TokenAnswer a;
  // Parsed with exceptions off, so a malformed body yields a discarded value instead of throwing.
  const auto tree = nlohmann::json::parse(body, nullptr, false);
  if (tree.is_discarded() || !tree.is_object()) return a;
  a.valid = true;
  a.timeout = textOf(tree, "refresh_token_timeout");
  a.refreshToken = textOf(tree, "refresh_token");
  a.accessToken = textOf(tree, "access_token");
  a.error = textOf(tree, "error_description");
  // The first non-empty member among error_description, error_message and error becomes the error
  // text.
  if (a.error.empty()) a.error = textOf(tree, "error_message");
  if (a.error.empty()) a.error = textOf(tree, "error");
  return a;
}

// The message pointer may be null, and then the text is dropped.
void say(std::string* message, std::string text) {
  if (message) *message = std::move(text);
}

// POSTs to the token service; the parsed answer, or a negative result with the message set.
int tokenPost(std::string_view path, const MarketAccount& account, const std::string& body, TokenAnswer& out,
              std::string* message) {
  std::string answer;
  int status = 0;
  // The form body goes to the token endpoint, with the app key form-encoded onto the path.
  const int rc = marketPost(marketEndpoints().token, std::string(path) + formEncode(account.appKey()), body,
                            answer, status);
  // Any status other than 200 is a failure even when the transport succeeded; a non-negative rc is
  // then turned into -1.
  if (rc < 0 || status != 200) {
    say(message, doApiFailureText(rc, status));
    return rc < 0 ? rc : -1;
  }
  out = readTokenAnswer(answer);
  if (!out.valid) {
    // Only the first 200 bytes of the answer go into the message.
    say(message, "not a token answer: " + answer.substr(0, 200));
    return -1;
  }
  // On success the transport's result is returned, which is not negative. The answer may still
  // hold only an error, so callers check the tokens themselves.
  return rc;
}

// A usable refresh expiry: "yyyy..." from 2000 on.
bool usableExpiry(const std::string& expiry) { return !expiry.empty() && expiry[0] > '1' && expiry[0] <= '9'; }

// Stores the tokens of an exchange or postponement in `account` (all or nothing). False when
// they are unusable or do not fit their fields whole.
bool takeTokens(MarketAccount& account, const TokenAnswer& a, bool withAccessToken, std::time_t accessUntil) {
  // A missing or unreadable timeout keeps the account's current refresh expiry.
  std::string expiry = expiryFromTimeout(a.timeout);
  if (expiry.empty()) expiry = account.dvDate();
  if (a.refreshToken.empty() || !usableExpiry(expiry)) return false;
  if (withAccessToken && a.accessToken.size() < kShortestAccessToken) return false;
  // All changes are made on a copy that replaces the account only after every setter has accepted
  // its value. A token too long for its field therefore leaves the account as it was.
  MarketAccount next = account;
  if (!next.setDvDate(expiry) || !next.setCRToken(a.refreshToken)) return false;
  // accessUntil is written in the marketplace's time text format.
  if (withAccessToken && (!next.setAccessToken(a.accessToken) || !next.setAccessExpiry(marketTimeText(accessUntil))))
    return false;
  next.changed = true;
  account = std::move(next);
  return true;
}

int storeOnServer(const MarketAccount& account, const DoApiClient* gateway, std::string* message) {
  // With no gateway nothing is stored, and 1 is returned as if the store succeeded.
  if (!gateway) return 1;
  std::string text;
  const int rc = sqlUpdate(*gateway, tokenUpdateStatement(account), text);
  // Only a failure sets the message, so an earlier message survives a successful store.
  if (rc < 0) say(message, text);
  return rc;
}

}  // namespace

int marketPost(std::string_view base, std::string_view path, std::string_view formBody, std::string& answer,
               int& httpStatus) {
  // Both outputs are reset before anything can fail, so a bad base address leaves an empty answer
  // and status 0.
  answer.clear();
  httpStatus = 0;
  BaseUrl url;
  if (!splitBaseUrl(base, url)) return util::kHttpNoPath;
  std::vector<char> work(kAnswerCapacity);
  std::vector<char> header(kHeaderCapacity);
  // Cookies live only for this one request.
  std::string cookies;
  util::HttpRequest r;
  r.httpVersion = 1.1;
  r.acceptGzip = true;
  r.useTls = url.tls;
  r.port = url.port;
  r.sendTimeoutMs = 30000;
  r.receiveTimeoutMs = 30000;
  r.connectTimeoutS = 20;
  r.deadlineMs = 120000;
  r.workBuffer = work.data();
  r.workCapacity = work.size();
  r.responseBuffer = header.data();
  r.responseCapacity = header.size();
  r.cookies = &cookies;
  r.cookieCapacity = 1024;
  r.host = url.host;
  r.path = std::string(path);
  r.body = formBody;
  const int rc = util::executeHttpRequest(r);
  // The status is copied even when rc is negative, so callers can report both.
  httpStatus = r.status;
  // A positive rc is the body's length in bytes, and bodyStart points into the work buffer, which
  // is freed on return; hence the copy.
  if (rc > 0 && r.bodyStart) answer.assign(r.bodyStart, static_cast<std::size_t>(rc));
  return rc;
}

bool isBound(const MarketAccount& account, std::time_t now) {
  // An account is bound while it has a refresh token whose expiry is still at least a day ahead.
  return !account.cRToken().empty() && daysAhead(account.dvDate(), now) > 0;
}

std::string boundRemark(const MarketAccount& account) {
  return usableExpiry(account.dvDate()) ? account.dvDate() : std::string();
}

std::string authorizationUrl(const MarketAccount& account, std::string_view redirectUrl) {
  // Any missing piece gives an empty address, not a partial one.
  if (account.iID <= 0 || account.appKey().empty() || account.appSecret().empty() || redirectUrl.empty()) return {};
  // The account id comes back as the state parameter, written as unsigned decimal.
  const std::string state = std::to_string(static_cast<std::uint32_t>(account.iID));
  // The signed text is each parameter name followed by its value, in name order, with no
  // separators, signed with the app secret.
  const std::string signature = signRequest(
      "client_id" + account.appKey() + "redirect_uri" + std::string(redirectUrl) + "sitealiexpressstate" + state,
      account.appSecret());
  return marketEndpoints().auth + "/auth/authorize.htm?client_id=" + formEncode(account.appKey()) +
         "&site=aliexpress&redirect_uri=" + formEncode(redirectUrl) + "&state=" + state +
         "&_aop_signature=" + signature;
}

std::string tokenUpdateStatement(const MarketAccount& account) {
  // Every text passes through sqlText before it is put between the quotes.
  return "UPDATE tarvo.dbo.z_xoo SET dvdate='" + records::sqlText(account.dvDate()) + "',dadate='" +
         records::sqlText(account.accessExpiry()) + "',crtoken='" + records::sqlText(account.cRToken()) +
         "',catoken='" + records::sqlText(account.accessToken()) +
         "' WHERE iid=" + std::to_string(static_cast<std::uint32_t>(account.iID));
}

int exchangeCode(MarketAccount& account, std::string_view code, std::string_view redirectUrl,
                 const DoApiClient* gateway, std::string* message) {
  // need_refresh_token=true asks for a refresh token along with the access token.
  const std::string body = "grant_type=authorization_code&need_refresh_token=true&client_id=" +
                           formEncode(account.appKey()) + "&client_secret=" + formEncode(account.appSecret()) +
                           "&redirect_uri=" + formEncode(redirectUrl) + "&code=" + formEncode(code);
  TokenAnswer a;
  const int rc = tokenPost(kGetTokenPath, account, body, a, message);
  // A negative result means the request failed, and tokenPost has already set the message.
  if (rc < 0) return rc;
  const std::time_t now = std::time(nullptr);
  // The new access token is dated from now plus the exchange lifetime.
  if (!takeTokens(account, a, true, now + kAccessLifeAfterExchange.count())) {
    say(message, a.error.empty() ? std::string("no tokens in the answer") : a.error);
    // No tokens were stored, yet the non-negative rc is returned; only the message shows what
    // failed.
    return rc;
  }
  // The code is saved only after the tokens were accepted.
  account.setAuthCode(code);
  const int stored = storeOnServer(account, gateway, message);
  return stored < 0 ? stored : rc;
}

int refreshAccessToken(MarketAccount& account, const DoApiClient* gateway, std::string* message) {
  // Reset first, so after the call changed shows whether this refresh replaced the account.
  account.changed = false;
  const std::time_t now = std::time(nullptr);
  // Nothing is sent while an access token exists with at least kRefreshBelowDays left, and the
  // result is still 1.
  if (!account.accessToken().empty() && daysAhead(account.accessExpiry(), now) >= kRefreshBelowDays) return 1;
  if (account.cRToken().empty()) {
    say(message, kUnboundText);
    return -1;
  }
  const std::string body = "grant_type=refresh_token&client_id=" + formEncode(account.appKey()) +
                           "&client_secret=" + formEncode(account.appSecret()) +
                           "&refresh_token=" + formEncode(account.cRToken());
  TokenAnswer a;
  if (tokenPost(kRefreshPath, account, body, a, message) < 0) return -1;
  // An answer with no usable access token is a failure, whatever else it carries.
  if (a.accessToken.size() < kShortestAccessToken) {
    say(message, a.error.empty() ? std::string("no access token in the answer") : a.error);
    return -1;
  }
  // Built on a copy, so a token too long for its field leaves the account untouched.
  MarketAccount next = account;
  if (!next.setAccessToken(a.accessToken) ||
      !next.setAccessExpiry(marketTimeText(now + kAccessLifeAfterRefresh.count()))) {
    say(message, "access token too long");
    return -1;
  }
  next.changed = true;
  account = std::move(next);
  // The result is not used. Postponing acts only when the refresh token is near its expiry, and it
  // may overwrite the message.
  postponeRefreshToken(account, gateway, message);
  return 1;
}

int postponeRefreshToken(MarketAccount& account, const DoApiClient* gateway, std::string* message) {
  const std::time_t now = std::time(nullptr);
  // Returns -1 without a request while the refresh expiry is at least kPostponeBelowDays ahead or
  // there is no refresh token.
  if (daysAhead(account.dvDate(), now) >= kPostponeBelowDays || account.cRToken().empty()) return -1;
  const std::string body = "client_id=" + formEncode(account.appKey()) +
                           "&refresh_token=" + formEncode(account.cRToken()) +
                           "&access_token=" + formEncode(account.accessToken());
  TokenAnswer a;
  const int rc = tokenPost(kPostponePath, account, body, a, message);
  if (rc < 0) return rc;
  // The access token keeps its own expiry: copying the refresh token's months-long expiry into
  // it would stop every later refresh, and the platform would then refuse the stale token.
  // A new access token that comes with the answer counts from now.
  const bool newAccess = a.accessToken.size() >= kShortestAccessToken && a.accessToken != account.accessToken();
  if (!takeTokens(account, a, newAccess, now + kAccessLifeAfterRefresh.count())) {
    say(message, a.error.empty() ? std::string("no tokens in the answer") : a.error);
    return rc;
  }
  const int stored = storeOnServer(account, gateway, message);
  return stored < 0 ? stored : rc;
}

// ---- The customer's accounts ----------------------------------------------------------------

int AccountList::ensureLoaded(const DoApiClient& gateway, std::string* message, bool force) {
  {
    // The lock covers only this check. It is released before the server call so that other callers
    // are not held up.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!force && !accounts_.empty()) return static_cast<int>(accounts_.size());
  }
  MarketAccountList fresh;
  std::string text;
  // A failed load keeps the list as it was.
  const int rc = xooList(gateway, fresh, text);
  if (rc < 0) {
    say(message, text);
    return rc;
  }
  // Taken again for the merge and the swap, so readers see either the whole old list or the whole
  // new one.
  std::lock_guard<std::mutex> lock(mutex_);
  // The server keeps no access token: one this run obtained stays while the refresh token is
  // the same.
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    const int old = accounts_.indexOf(fresh[i].iID);
    if (old >= 0 && accounts_[static_cast<std::size_t>(old)].cRToken() == fresh[i].cRToken()) {
      fresh[i].setAccessToken(accounts_[static_cast<std::size_t>(old)].accessToken());
      fresh[i].setAccessExpiry(accounts_[static_cast<std::size_t>(old)].accessExpiry());
    }
  }
  // Accounts the server no longer lists are dropped here.
  accounts_ = std::move(fresh);
  return static_cast<int>(accounts_.size());
}

std::vector<MarketAccount> AccountList::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A copy, so callers may read it without holding the lock.
  return std::vector<MarketAccount>(accounts_.begin(), accounts_.end());
}

std::optional<MarketAccount> AccountList::find(std::int32_t iID) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const int i = accounts_.indexOf(iID);
  if (i < 0) return std::nullopt;
  // Returns a copy, so changes to it need put to take effect.
  return accounts_[static_cast<std::size_t>(i)];
}

void AccountList::put(const MarketAccount& account) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int i = accounts_.indexOf(account.iID);
  // An account already present with the same iID is replaced, and any other is appended.
  if (i >= 0) accounts_[static_cast<std::size_t>(i)] = account;
  else accounts_.append(account);
}

void AccountList::remove(std::int32_t iID) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int i = accounts_.indexOf(iID);
  if (i >= 0) accounts_.removeAt(static_cast<std::size_t>(i));
}

void AccountList::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  accounts_.clear();
}

AccountList& marketAccounts() {
  // A function-local static, built on first use and then shared by every caller.
  static AccountList list;
  return list;
}

}  // namespace orvane::market
