#pragma once
// The server double with its marketplace listeners, logged in as the demo customer, with the
// client's marketplace endpoints aimed at it and its throw-away CA trusted. One double per
// test program, started by the first test that needs it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "market/json_gateway.h"
#include "market/market_auth.h"
#include "platform/prompter.h"
#include "server/gateway.h"
#include "server/login.h"
#include "server/session.h"
#include "server_double.h"
#include "test_support.h"
#include "util/http.h"
#include "util/tls.h"

namespace orvane::market::test_support {

class MarketDouble {
 public:
  static MarketDouble* get() {
    static std::unique_ptr<MarketDouble> one;
    static bool tried = false;
    if (!tried) {
      tried = true;
      auto d = std::make_unique<MarketDouble>();
      if (d->start()) one = std::move(d);
    }
    return one.get();
  }

  bool start() {
    const std::string ca = dir.path() + "/market-ca.pem";
    if (!server.start({"--market", "--market-ca", ca}, orvane::test::localZoneHours())) return false;
    if (server.portOf("market-http") <= 0 || server.portOf("market-tls") <= 0) return false;
    util::setTlsCaFile(ca);
    const std::string tls = "https://127.0.0.1:" + std::to_string(server.portOf("market-tls"));
    endpoints = {tls, tls, "http://127.0.0.1:" + std::to_string(server.portOf("market-http"))};
    setMarketEndpoints(endpoints);
    return login();
  }

  bool login() {
    gateway.setServerHost("127.0.0.1");
    gateway.setPort(server.port());
    server::LoginSetup setup;
    setup.gateway = &gateway;
    setup.siteId = "velmarin";
    platform::ScriptedPrompter prompter;
    if (!server::confirmLogin(u"demo", u"demo", setup, sessions, prompter)) return false;
    client = doApiClient(*sessions.currentLogin(), "velmarin", gateway);
    return true;
  }

  // Marketplace settings of the double (POST /control/market on its HTTP listener).
  bool knobs(const std::string& form) const {
    std::vector<char> buffer(4096);
    return server::postGateway(server::GatewayEndpoint{"127.0.0.1", static_cast<std::uint16_t>(server.portOf("market-http"))},
                               "/control/market", form, buffer.data(), buffer.size(), std::chrono::seconds(30)) >= 0;
  }

  // A stored account of the double's app (iID > 0 afterwards).
  MarketAccount newAccount(const std::string& name) {
    MarketAccount a;
    a.setKind(kMarketKindAliExpress);
    a.setSiteCode(kMarketSiteAliExpress);
    a.setName(name);
    a.setLogin("seller@example.com");
    a.setAppKey("demoapp");
    a.setAppSecret("demosecret");
    a.setAppName("demo");
    std::string message;
    EXPECT_GT(xooSet(client, a, message), 0) << message;
    return a;
  }

  orvane::test::TempDir dir;
  orvane::test::ServerDouble server;
  server::GatewayConfig gateway;
  server::SessionStore sessions;
  DoApiClient client;
  MarketEndpoints endpoints;
};

// One GET of `url` (TLS or not), as a browser makes it: the status, and the Location header
// of a redirect.
struct Fetched {
  int result = 0;
  int status = 0;
  std::string location;
  std::string body;
};
inline Fetched fetch(const std::string& url) {
  Fetched f;
  util::ParsedUrl u;
  if (util::parseUrl(url, u) != 2) return f;
  std::vector<char> work(64 * 1024), header(16000);
  util::HttpRequest r;
  r.useTls = u.useTls;
  r.port = u.port;
  r.host = u.host;
  r.path = u.path;
  r.workBuffer = work.data();
  r.workCapacity = work.size();
  r.responseBuffer = header.data();
  r.responseCapacity = header.size();
  r.sendTimeoutMs = r.receiveTimeoutMs = 30000;
  r.connectTimeoutS = 20;
  r.deadlineMs = 60000;
  f.result = util::executeHttpRequest(r);
  f.status = r.status;
  if (f.result > 0 && r.bodyStart) f.body.assign(r.bodyStart, static_cast<std::size_t>(f.result));
  const std::string head(header.data());
  const auto at = head.find("\r\nLocation: ");
  if (at != std::string::npos) {
    const auto end = head.find("\r\n", at + 12);
    f.location = head.substr(at + 12, end - at - 12);
  }
  return f;
}

// Follows the authorization page's redirect to the loopback URL, as the clerk's browser does.
// True when the loopback server answered "OK!".
inline bool playBrowser(const std::string& authorizationUrl) {
  const Fetched page = fetch(authorizationUrl);
  if (page.status != 302 || page.location.empty()) return false;
  return fetch(page.location).body == "OK!";
}

}  // namespace orvane::market::test_support
