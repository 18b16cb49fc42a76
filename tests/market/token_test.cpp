// Binding, refresh and postponement over TLS against the server double's marketplace (its
// throw-away CA trusted), the token statement on the company server, and `market bind` of
// orvane-cli with the test as the clerk's browser.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <ctime>
#include <string>

#include "market/json_gateway.h"
#include "market/market_auth.h"
#include "market_double.h"

namespace orvane::market {
namespace {

using test_support::MarketDouble;

// Every test shares the one running double. SetUp resets its knobs so a test that changes
// refresh_days or token_text does not leak into the next. TearDown stops the loopback listener
// that bound() opens.
class TokenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    double_ = MarketDouble::get();
    ASSERT_TRUE(double_) << "orvane-testserver --market did not start";
    // Refresh tokens last 180 days, access tokens 36000 seconds, and the token text adds nothing.
    ASSERT_TRUE(double_->knobs("refresh_days=180&access_seconds=36000&token_text="));
  }
  void TearDown() override { stopLoopbackServer(); }

  // The whole binding of a new account, the test playing the browser.
  MarketAccount bound(const std::string& name) {
    MarketAccount account = double_->newAccount(name);
    RequestQueue queue;
    // The loopback listener pushes each raw request it receives into the queue. Its URL is the
    // redirect the authorization page sends the browser to.
    const std::string redirect = loopbackUrl([&queue](std::string r) { queue.push(std::move(r)); });
    EXPECT_FALSE(redirect.empty());
    EXPECT_TRUE(test_support::playBrowser(authorizationUrl(account, redirect)));
    // This waits at most 30 seconds for the browser's redirected request.
    const auto request = queue.pop(std::chrono::seconds(30));
    EXPECT_TRUE(request.has_value());
    const auto callback = parseCallback(request.value_or(""));
    EXPECT_TRUE(callback.has_value());
    // Without a callback there is no code to exchange, so the unbound account is returned and
    // later checks fail on it.
    if (!callback) return account;
    // The state in the callback is the account's iID, which ties the request to this account.
    EXPECT_EQ(callback->state, static_cast<std::uint32_t>(account.iID));
    std::string message;
    // A positive result from exchangeCode means tokens were taken, and changed marks the account
    // as altered.
    EXPECT_GT(exchangeCode(account, callback->code, redirect, &double_->client, &message), 0) << message;
    EXPECT_TRUE(account.changed) << message;
    return account;
  }

  // This reads the account list back from the company server and gives a default account when the
  // iID is absent.
  MarketAccount stored(std::int32_t iID) {
    MarketAccountList list;
    std::string message;
    EXPECT_GE(xooList(double_->client, list, message), 0) << message;
    const int at = list.indexOf(iID);
    return at < 0 ? MarketAccount{} : list[static_cast<std::size_t>(at)];
  }

  MarketDouble* double_ = nullptr;
};

TEST_F(TokenTest, BindStoresTheTokensOnTheServer) {
  const MarketAccount a = bound("bind-core");
  const std::time_t now = std::time(nullptr);
  EXPECT_TRUE(isBound(a, now));
  EXPECT_GT(a.accessToken().size(), 15u);
  // With 36000 seconds granted, the kept access expiry is 9.5 hours ahead. The 0.01-day tolerance
  // is about 14 minutes.
  EXPECT_NEAR(daysAhead(a.accessExpiry(), now), (9.5 * 3600) / 86400, 0.01);
  EXPECT_NEAR(daysAhead(a.dvDate(), now), 180, 1);
  const MarketAccount s = stored(a.iID);
  // The refresh token and its expiry are stored on the server, not only in the returned account.
  EXPECT_EQ(s.cRToken(), a.cRToken());
  EXPECT_EQ(s.dvDate(), a.dvDate());
  EXPECT_TRUE(isBound(s, now));
}

TEST_F(TokenTest, RefreshWhenLessThanTwoPointFourHoursRemain) {
  MarketAccount a = bound("refresh");
  const std::time_t now = std::time(nullptr);
  const std::string before = a.accessToken();
  // The request count is taken first to prove the first call below sends nothing.
  const std::size_t requests = double_->server.log().size();

  // Three hours left is above the 2.4-hour threshold, so refreshAccessToken returns 1 without
  // asking the server.
  a.setAccessExpiry(marketTimeText(now + 3 * 3600));
  EXPECT_EQ(refreshAccessToken(a, &double_->client), 1);
  EXPECT_FALSE(a.changed);
  EXPECT_EQ(a.accessToken(), before);
  EXPECT_EQ(double_->server.log().size(), requests);  // not even a request

  // Two hours left is below the threshold, so a new access token is fetched.
  a.setAccessExpiry(marketTimeText(now + 2 * 3600));
  std::string message;
  EXPECT_EQ(refreshAccessToken(a, &double_->client, &message), 1) << message;
  EXPECT_TRUE(a.changed);
  EXPECT_NE(a.accessToken(), before);
  // A refreshed token expires 9 hours 50 minutes ahead, measured from the time after the call.
  EXPECT_NEAR(daysAhead(a.accessExpiry(), std::time(nullptr)), (9 * 3600 + 50 * 60) / 86400.0, 0.01);

  // Without a refresh token nothing is asked and nothing is valid.
  MarketAccount unbound = double_->newAccount("never-bound");
  // The result is -1, and no request is made.
  EXPECT_EQ(refreshAccessToken(unbound, &double_->client), -1);
}

TEST_F(TokenTest, PostponementKeepsTheAccessExpiry) {
  // The account is bound with a 10-day refresh token. The knob then goes back to 180 so the
  // extension can be seen.
  ASSERT_TRUE(double_->knobs("refresh_days=10"));
  MarketAccount a = bound("postpone");
  const std::time_t now = std::time(nullptr);
  EXPECT_NEAR(daysAhead(a.dvDate(), now), 10, 1);
  ASSERT_TRUE(double_->knobs("refresh_days=180"));

  // A refresh that finds fewer than 29 days left postpones the refresh token as well.
  a.setAccessExpiry(marketTimeText(now + 3600));
  std::string message;
  ASSERT_EQ(refreshAccessToken(a, &double_->client, &message), 1) << message;
  EXPECT_NEAR(daysAhead(a.dvDate(), now), 180, 1);
  // The access token still expires within hours, so it is refreshed again in time.
  EXPECT_NEAR(daysAhead(a.accessExpiry(), now), (9 * 3600 + 50 * 60) / 86400.0, 0.01);
  // The new refresh expiry is written to the server as well.
  EXPECT_EQ(stored(a.iID).dvDate(), a.dvDate());

  // With 29 days or more there is nothing to do.
  EXPECT_EQ(postponeRefreshToken(a, &double_->client), -1);
}

TEST_F(TokenTest, QuoteInATokenReachesTheServerWhole) {
  // The knob is URL-encoded: %27 is a single quote, so the double puts "it's" into the refresh
  // token.
  ASSERT_TRUE(double_->knobs("token_text=it%27s"));
  const MarketAccount a = bound("quote");
  ASSERT_NE(a.cRToken().find("it's"), std::string::npos) << a.cRToken();
  EXPECT_EQ(stored(a.iID).cRToken(), a.cRToken());
  // tokenUpdateStatement doubles the quote inside the SQL literal, and the stored token shows it
  // arrives whole.
  EXPECT_NE(tokenUpdateStatement(a).find("it''s"), std::string::npos);
}

TEST_F(TokenTest, FailedExchangeChangesNothing) {
  // An account that was never bound is given a code the double never issued.
  MarketAccount a = double_->newAccount("bad-code");
  const MarketAccount before = a;
  std::string message;
  const std::string redirect = loopbackUrl({});
  // The return is not checked; only the absence of changes matters here.
  exchangeCode(a, "0123456789abcdef0123", redirect, &double_->client, &message);
  EXPECT_FALSE(a.changed);
  // Every field must equal the copy taken before, not just the changed flag.
  EXPECT_EQ(a, before);
  EXPECT_FALSE(message.empty());
  EXPECT_FALSE(isBound(stored(a.iID), std::time(nullptr)));
}

// ---- orvane-cli market bind -----------------------------------------------------------------

std::string readLine(FILE* f) {
  // Reads one line of at most 4095 bytes including its newline. It returns an empty string at the
  // end of output or on error, which ends the reading loop below.
  char buffer[4096];
  return fgets(buffer, sizeof buffer, f) ? std::string(buffer) : std::string();
}

// The real orvane-cli runs as a child process against the double, and the test follows the printed
// URL as the browser would.
TEST_F(TokenTest, CliBindPrintsTheUrlThenTheExpiry) {
  const MarketAccount a = double_->newAccount("cli-bind");
  orvane::test::TempDir home;
  const auto& e = double_->endpoints;
  // The CLI reads the login password and the TLS CA file from the environment.
  setenv("ORVANE_PASSWORD", "demo", 1);
  setenv("ORVANE_TLS_CA_FILE", util::tlsCaFile().c_str(), 1);
  const std::string common = orvane::test::buildDir() + "/src/orvane-cli --home " + home.path() +
                             " --server 127.0.0.1:" + std::to_string(double_->server.port()) +
                             " --market-auth " + e.auth + " --market-token " + e.token + " --market-api " + e.api;
  // stderr is dropped so that only the printed lines are read from the pipe.
  FILE* cli = popen((common + " market bind " + std::to_string(a.iID) + " --account demo --wait 60 2>/dev/null").c_str(), "r");
  ASSERT_NE(cli, nullptr);
  const std::string open = readLine(cli);
  ASSERT_EQ(open.rfind("open " + e.auth + "/auth/authorize.htm?", 0), 0u) << open;
  // Strips "open " (5 bytes) and the trailing newline, leaving the URL.
  EXPECT_TRUE(test_support::playBrowser(open.substr(5, open.size() - 6)));
  const std::string done = readLine(cli);
  EXPECT_EQ(pclose(cli), 0);
  EXPECT_EQ(done.rfind("已绑定 ", 0), 0u) << done;
  // The second line is the bound marker, a space, then the refresh expiry exactly as the server
  // stores it.
  EXPECT_EQ(done.substr(done.find(' ') + 1), stored(a.iID).dvDate() + "\n");

  // The list shows it bound; the home keeps the marketplace's addresses for later commands.
  FILE* list = popen((orvane::test::buildDir() + "/src/orvane-cli --home " + home.path() + " --server 127.0.0.1:" +
                      std::to_string(double_->server.port()) + " market accounts --account demo 2>/dev/null")
                         .c_str(),
                     "r");
  // Only the home and server are given here, so the listing relies on the endpoints the bind kept
  // in the home.
  ASSERT_NE(list, nullptr);
  // Lines are tab-separated and start with the iID and the name. This account's line must show app
  // key demoapp and the bound state.
  bool seen = false;
  for (std::string line = readLine(list); !line.empty(); line = readLine(list))
    if (line.rfind(std::to_string(a.iID) + "\tcli-bind\t", 0) == 0) {
      seen = true;
      EXPECT_NE(line.find("\tdemoapp\t已绑定\t"), std::string::npos) << line;
    }
  EXPECT_EQ(pclose(list), 0);
  EXPECT_TRUE(seen);
  MarketEndpoints kept;
  // The endpoints read back from the home must equal the ones passed on the bind command line.
  ASSERT_TRUE(loadMarketEndpoints(home.path(), kept));
  EXPECT_EQ(kept, e);
  unsetenv("ORVANE_PASSWORD");
}

// With --wait 1 and nobody playing the browser, the bind prints the URL, gives up and exits with
// status 1.
TEST_F(TokenTest, CliBindTimesOut) {
  const MarketAccount a = double_->newAccount("cli-timeout");
  orvane::test::TempDir home;
  setenv("ORVANE_PASSWORD", "demo", 1);
  const std::string cmd = orvane::test::buildDir() + "/src/orvane-cli --home " + home.path() + " --server 127.0.0.1:" +
                          std::to_string(double_->server.port()) + " market bind " + std::to_string(a.iID) +
                          " --account demo --wait 1 2>/dev/null";
  FILE* cli = popen(cmd.c_str(), "r");
  ASSERT_NE(cli, nullptr);
  EXPECT_EQ(readLine(cli).rfind("open ", 0), 0u);
  const int status = pclose(cli);
  // WIFEXITED rules out a crash or a signal before the exit code is read.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  unsetenv("ORVANE_PASSWORD");
}

}  // namespace
}  // namespace orvane::market
