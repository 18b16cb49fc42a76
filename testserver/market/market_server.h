#pragma once
// The marketplace double (`--market`): the open platform's authorization page, its token
// service (authorization code and refresh grants, postponement) and the seller calls the client
// makes (waiting orders, one order, shipment confirmation), with product pictures. Two loopback
// listeners serve the same endpoints: plain HTTP and TLS with a certificate from a CA made at
// start. State (codes, tokens, confirmed shipments) lives in the double's SQLite file, so a
// restart keeps the bindings; the orders themselves are made anew at each start (catalogue.h).
//
// Every request but the control ones goes to the double's request log. Control requests
// ("/control/market...") are answered only while control is enabled.
#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "testserver/database.h"
#include "testserver/faults.h"
#include "testserver/market/catalogue.h"
#include "testserver/market/certificates.h"

namespace orvane::testserver::market {

// What tests can change through "POST /control/market" (or --market-fault).
struct MarketKnobs {
    int unauthorized = 0;          // the next N seller calls answer 401
    int refreshDays = 180;         // refresh tokens issued or postponed from now last this long
    int accessSeconds = 36000;     // access tokens issued from now last this long
    std::string tokenText;         // put into the tokens of the next token answer (then cleared)
    bool escapeUnicode = false;    // answers write non-ASCII characters as \u escapes
    std::map<std::string, std::string> answers;  // endpoint name -> exact answer body
};

class MarketServer {
public:
    MarketServer(FaultState& faults, bool controlEnabled);
    ~MarketServer();
    MarketServer(const MarketServer&) = delete;
    MarketServer& operator=(const MarketServer&) = delete;

    // Opens the double's database (already created by the company server) and adds the
    // marketplace tables; with `demoSeed` the company's demo customer gets pre-records for the
    // first ten orders (once per database).
    bool open(const std::string& dbPath, bool demoSeed, std::string& error);
    // Makes the CA and the server certificate, writes the CA to `caFile` (when not empty), binds
    // both listeners on 127.0.0.1 (port 0: a free one) and starts serving them.
    bool start(const std::string& caFile, int httpPort, int tlsPort, std::string& error);
    void stop();

    int httpPort() const { return httpPort_; }
    int tlsPort() const { return tlsPort_; }

    // The control form (see testserver/README.md); false with `error` for an unknown key or a
    // malformed value, and then nothing changes.
    bool applyKnobs(std::string_view form, std::string& error);

    void handle(const httplib::Request& req, httplib::Response& res);

private:
    using Params = std::map<std::string, std::string>;

    void control(const httplib::Request& req, httplib::Response& res);
    void authorizePage(const Params& params, httplib::Response& res);
    void tokenCall(const std::string& kind, const std::string& appKey, const Params& params, httplib::Response& res);
    void sellerCall(const std::string& call, const std::string& signingPath, const std::string& appKey,
                    const Params& params, httplib::Response& res);
    void picture(const std::string& name, httplib::Response& res);

    std::string orderListAnswer(const Params& params, std::string& error);
    std::string orderAnswer(const Order& order) const;
    std::string shipmentAnswer(const Params& params);
    std::string tokenAnswer(const std::string& refreshToken, std::time_t refreshExpires,
                            const std::string& accessToken) const;

    std::string newToken(const char* prefix);
    void sendJson(httplib::Response& res, int status, const std::string& body);

    FaultState& faults_;
    bool controlEnabled_;
    std::unique_ptr<Catalogue> catalogue_;
    std::map<std::int64_t, std::string> pictures_;  // product -> PNG or JPEG bytes
    ThrowAwayCa ca_;
    std::mutex mutex_;  // the database, the knobs and the token generator
    Database db_;
    MarketKnobs knobs_;
    std::uint64_t tokenCounter_ = 0;
    std::unique_ptr<httplib::Server> http_;
    std::unique_ptr<httplib::SSLServer> tls_;
    std::thread httpThread_;
    std::thread tlsThread_;
    int httpPort_ = 0;
    int tlsPort_ = 0;
};

// Pre-records on the server for the first ten orders (newest first) of the demo customer, with
// the order identifier as waybill and reference number and a transfer number each; once per
// database.
bool seedMarketPreRecords(Database& db, const Catalogue& catalogue, std::string& error);

// The open platform's signature: HMAC-SHA1 of `text` keyed with `secret`, 40 upper-case hex digits.
std::string signature(std::string_view text, std::string_view secret);

}  // namespace orvane::testserver::market
