/*
 * Serves a local double of the marketplace's open platform over plain HTTP and TLS, both on
 * 127.0.0.1. open builds the catalogue from the current time, renders the product pictures,
 * creates the tables for codes, tokens, shipments and the seed mark, and may add the demo
 * pre-records; start must follow it, because it makes the CA, binds both listeners and runs each
 * on its own thread. handle routes every request: control requests go to control; the
 * authorization page issues one-time codes; the token calls turn codes into refresh and access
 * tokens; seller calls are checked for app key, signature and a live access token before the order
 * list, order detail or shipment is answered. Tokens, codes and shipments live in the database,
 * while the test knobs (forced 401s, token lifetimes, fixed answers, Unicode escaping) live in
 * knobs_; both are touched only under mutex_.
 */
#include "testserver/market/market_server.h"

#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <charconv>
#include <cstdio>
#include <set>

#include "testserver/http_front.h"

namespace orvane::testserver::market {
namespace {

using Json = nlohmann::ordered_json;

// Content type for every JSON answer, whether success or error.
constexpr const char* kJsonType = "application/json;charset=UTF-8";
// Seller calls have the form prefix + call name + "/" + app key.
constexpr std::string_view kSellerPrefix = "/openapi/param2/1/aliexpress.open/";
// An authorization code stays usable for 600 seconds after dissued; tokenCall compares against it.
constexpr std::time_t kCodeLifeSeconds = 600;

// Returns the text after the first '?', or empty when there is none. GET parameters and control
// requests without a body are read from it.
std::string queryOf(const std::string& target) {
    const std::size_t q = target.find('?');
    return q == std::string::npos ? std::string() : target.substr(q + 1);
}

// The whole text has to be a number. "12a", "" and values beyond int64 all fail; a leading '-' is
// accepted, because from_chars allows it.
bool toInt64(std::string_view text, std::int64_t& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Renders cents as a decimal amount; for example, 1999 gives "19.99" and 5 gives "0.05".
std::string amountText(std::int64_t cents) {
    char text[40];
    std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(cents / 100),
                  static_cast<long long>(cents % 100));
    return text;
}

// The platform's money object carries the amount twice: as decimal text and as integer cents.
Json money(std::int64_t cents, const std::string& currency) {
    Json m;
    m["amount"] = amountText(cents);
    m["cent"] = cents;
    m["currencyCode"] = currency;
    return m;
}

// Percent-encoding of a value placed into a URL query.
std::string urlEncode(std::string_view text) {
    // RFC 3986 unreserved characters pass through unchanged, and every other byte becomes %XX in
    // upper case. A space gives %20, and each byte of a UTF-8 character is encoded on its own.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Escapes the four characters that matter for element text and double-quoted attributes, which is
// all the authorization pages use.
std::string htmlEscape(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// The text the open platform signs: the path after "/openapi/" (nothing for the authorization
// page), then every parameter but the signature as name and value, the names in byte order.
std::string signingText(std::string_view path, const std::map<std::string, std::string>& params) {
    // std::map iterates in key order. With path
    // "param2/1/aliexpress.open/api.findOrderById/demoapp" and parameters access_token=X and
    // orderId=7, the text is that path followed by "access_tokenX" and "orderId7".
    std::string text(path);
    for (const auto& [name, value] : params)
        if (name != "_aop_signature") text += name + value;
    return text;
}

// Error shape for platform and seller calls.
Json platformError(const std::string& code, const std::string& message) {
    Json e;
    e["error_code"] = code;
    e["error_message"] = message;
    return e;
}

// Error shape for the token calls, which follow OAuth 2 naming.
Json oauthError(const std::string& code, const std::string& description) {
    Json e;
    e["error"] = code;
    e["error_description"] = description;
    return e;
}

// Shipment errors are carried inside a normal answer (sellerCall still sends status 200), with
// success false and the message prefixed.
Json shipmentError(const std::string& code, const std::string& message) {
    Json e;
    e["success"] = false;
    e["error_code"] = code;
    e["error_message"] = "error in validate: " + message;
    return e;
}

// Takes a copy so it can upper-case ASCII letters. It matches EMS, E_EMS, CPAM and CPAP exactly,
// and any name starting with EMS_ or CHINA_POST; for example, "china_post_reg" matches.
bool postalService(std::string service) {
    for (char& c : service)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return service == "EMS" || service == "E_EMS" || service == "CPAM" || service == "CPAP" ||
           service.rfind("EMS_", 0) == 0 || service.rfind("CHINA_POST", 0) == 0;
}

// Two letters, nine digits, two letters: the shape of a UPU S10 number.
bool s10Shape(std::string_view number) {
    // Positions 0–1 and 11–12 must be upper-case letters and positions 2–10 digits. The check
    // digit is not tested here; s10Valid does that.
    if (number.size() != 13) return false;
    for (std::size_t i = 0; i < 13; ++i) {
        const char c = number[i];
        const bool letter = c >= 'A' && c <= 'Z';
        const bool digit = c >= '0' && c <= '9';
        if ((i < 2 || i > 10) ? !letter : !digit) return false;
    }
    return true;
}

bool plainNumber(std::string_view number) {
    // Any logistics number has to be 6 to 30 ASCII letters, digits or '-'.
    if (number.size() < 6 || number.size() > 30) return false;
    for (const char c : number)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

}  // namespace

// HMAC-SHA1 of the text with the app secret, written as 40 upper-case hex characters; the result
// is empty if HMAC fails.
std::string signature(std::string_view text, std::string_view secret) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
             reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest, &size) == nullptr)
        return {};
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

// faults_ is kept as a reference, so the FaultState has to outlive the server.
MarketServer::MarketServer(FaultState& faults, bool controlEnabled)
    : faults_(faults), controlEnabled_(controlEnabled) {}

// Stopping in the destructor joins the listener threads before the members their lambdas use are
// destroyed.
MarketServer::~MarketServer() { stop(); }

// The catalogue's times come from this moment. Pictures are rendered only for PNG and JPEG
// products, which are the only kinds picture() looks up in pictures_.
bool MarketServer::open(const std::string& dbPath, bool demoSeed, std::string& error) {
    catalogue_ = std::make_unique<Catalogue>(std::time(nullptr));
    for (const Product& p : catalogue_->products()) {
        if (p.picture == PictureKind::Png) pictures_[p.id] = pngPicture(p.id);
        if (p.picture == PictureKind::Jpeg) pictures_[p.id] = jpegPicture(p.id);
    }
    if (!db_.open(dbPath, false, false, error)) return false;
    static constexpr const char* kTables[] = {
        "CREATE TABLE IF NOT EXISTS market_code(ccode TEXT PRIMARY KEY, cappkey TEXT, credirect TEXT,"
        " dissued INTEGER, nused INTEGER DEFAULT 0)",
        // nkind 0: access token (crefresh: the refresh token it came from), 1: refresh token.
        "CREATE TABLE IF NOT EXISTS market_token(ctoken TEXT PRIMARY KEY, nkind INTEGER, cappkey TEXT,"
        " dexpires INTEGER, crefresh TEXT)",
        "CREATE TABLE IF NOT EXISTS market_shipment(corder TEXT PRIMARY KEY, clogisticsno TEXT, cservice TEXT,"
        " csendtype TEXT, cwebsite TEXT, dwhen INTEGER)",
        "CREATE TABLE IF NOT EXISTS market_seed(ckey TEXT PRIMARY KEY)",
    };
    // IF NOT EXISTS keeps the rows of a database file that is reused, so tokens and shipments from
    // an earlier run remain.
    for (const char* sql : kTables)
        if (!db_.exec(sql, &error)) return false;
    // The seed is only attempted with demoSeed; seedMarketPreRecords itself skips a database that
    // was already seeded.
    return !demoSeed || seedMarketPreRecords(db_, *catalogue_, error);
}

bool MarketServer::start(const std::string& caFile, int httpPort, int tlsPort, std::string& error) {
    // A new CA and server key are made on every start. The CA file is written only when a path is
    // given.
    if (!ca_.make(error)) return false;
    if (!caFile.empty() && !ca_.writeCa(caFile, error)) return false;
    http_ = std::make_unique<httplib::Server>();
    // The TLS server gets the certificate and key that ca_ keeps, so ca_ has to outlive tls_.
    tls_ = std::make_unique<httplib::SSLServer>(ca_.serverCertificate(), ca_.serverKey());
    if (!tls_->is_valid()) {
        error = "no TLS context";
        return false;
    }
    // Both listeners share one handler for GET and POST on any path, so the plain and TLS ports
    // answer identically.
    for (httplib::Server* server : {static_cast<httplib::Server*>(http_.get()), static_cast<httplib::Server*>(tls_.get())}) {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
        server->Get(".*", handler);
        server->Post(".*", handler);
        // An exception escaping a handler becomes a plain 500 response; the exception itself is
        // not reported.
        server->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            res.status = 500;
            res.set_content("Error 500: internal error", "text/plain");
        });
    }
    // Port 0 asks for any free port and returns the one bound; a given port is returned as it is,
    // or as -1 on failure.
    auto bind = [](httplib::Server& server, int port) {
        if (port == 0) return server.bind_to_any_port("127.0.0.1");
        return server.bind_to_port("127.0.0.1", port) ? port : -1;
    };
    // httpPort_ has to be set before requests arrive, because the order list builds its picture
    // URLs from it.
    httpPort_ = bind(*http_, httpPort);
    tlsPort_ = bind(*tls_, tlsPort);
    if (httpPort_ <= 0 || tlsPort_ <= 0) {
        error = "cannot listen on 127.0.0.1";
        return false;
    }
    httpThread_ = std::thread([this] { http_->listen_after_bind(); });
    tlsThread_ = std::thread([this] { tls_->listen_after_bind(); });
    // A stop that came before the listeners ran would miss them: wait until both run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 5 ms for up to 10 seconds until both servers report running.
    while (!(http_->is_running() && tls_->is_running())) {
        if (std::chrono::steady_clock::now() > deadline) {
            error = "the listeners did not start";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Does nothing for a server that never started; a second call finds no thread left to join.
void MarketServer::stop() {
    if (http_) http_->stop();
    if (tls_) tls_->stop();
    if (httpThread_.joinable()) httpThread_.join();
    if (tlsThread_.joinable()) tlsThread_.join();
}

// Applies a form of knobs to a copy and commits only when every key is valid, so an error leaves
// knobs_ unchanged. Keys take effect in order: "unauthorized=3&clear=1" ends with the defaults,
// while "clear=1&unauthorized=3" keeps 3. expire acts after the loop, wherever it appears in the
// form.
bool MarketServer::applyKnobs(std::string_view form, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    MarketKnobs next = knobs_;
    std::string expire;
    // The upper bound of 100000000 keeps the value inside int before the cast.
    auto number = [&](const std::string& key, const std::string& value, int low, int& out) {
        std::int64_t n = 0;
        if (!toInt64(value, n) || n < low || n > 100000000) {
            error = key + " needs a number of at least " + std::to_string(low);
            return false;
        }
        out = static_cast<int>(n);
        return true;
    };
    for (const auto& [key, value] : parseForm(form)) {
        if (key == "unauthorized") {
            if (!number(key, value, 0, next.unauthorized)) return false;
        } else if (key == "refresh_days") {
            if (!number(key, value, 0, next.refreshDays)) return false;
        } else if (key == "access_seconds") {
            if (!number(key, value, 0, next.accessSeconds)) return false;
        } else if (key == "token_text") {
            next.tokenText = value;
        } else if (key == "escape") {
            if (value != "0" && value != "1") {
                error = "escape is 0 or 1";
                return false;
            }
            next.escapeUnicode = value == "1";
        } else if (key.rfind("answer.", 0) == 0) {
            const std::string name = key.substr(7);
            if (name != "token" && name != "postpone" && name != "list" && name != "detail" && name != "shipment") {
                error = "no answer named " + name;
                return false;
            }
            if (value.empty()) {
                next.answers.erase(name);
            } else {
                next.answers[name] = value;
            }
        } else if (key == "expire") {
            if (value != "access" && value != "refresh" && value != "all") {
                error = "expire is access, refresh or all";
                return false;
            }
            expire = value;
        } else if (key == "clear") {
            next = MarketKnobs();
        } else {
            error = "unknown key " + key;
            return false;
        }
    }
    if (!expire.empty()) {
        const std::string sql = std::string("UPDATE market_token SET dexpires=? WHERE ") +
                                (expire == "access" ? "nkind=0" : expire == "refresh" ? "nkind=1" : "1=1");
        Statement update = db_.prepare(sql, &error);
        if (!update.valid()) return false;
        // Setting dexpires to one second ago makes the checks "expires > now" and "dexpires <=
        // now" treat the chosen tokens as expired.
        update.bindInt(1, static_cast<std::int64_t>(std::time(nullptr)) - 1);
        if (!update.run()) {
            error = db_.lastError();
            return false;
        }
    }
    knobs_ = std::move(next);
    return true;
}

void MarketServer::sendJson(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, kJsonType);
}

void MarketServer::handle(const httplib::Request& req, httplib::Response& res) {
    const std::string& path = req.path;
    // Control requests are routed before logging, so they never reach faults_.logRequest.
    if (path.rfind("/control/", 0) == 0) {
        control(req, res);
        return;
    }
    faults_.logRequest(req.method, req.target, req.body);
    Params params;
    // GET reads parameters from the query, and every other method from the body.
    for (auto& [name, value] : parseForm(req.method == "GET" ? queryOf(req.target) : req.body))
        params.emplace(name, value);  // the first of a repeated name counts

    if (path == "/auth/authorize.htm" && req.method == "GET") {
        authorizePage(params, res);
        return;
    }
    if (path.rfind("/img/", 0) == 0 && req.method == "GET") {
        picture(path.substr(5), res);
        return;
    }
    if (path.rfind("/openapi/", 0) == 0 && req.method == "POST") {
        // The app key is the last path segment, and route keeps the trailing slash. For
        // "/openapi/param2/1/aliexpress.open/api.findOrderById/demoapp", appKey is "demoapp" and
        // the call is "api.findOrderById".
        const std::size_t slash = path.rfind('/');
        const std::string appKey = path.substr(slash + 1);
        const std::string route = path.substr(0, slash + 1);
        if (route == "/openapi/http/1/system.oauth2/getToken/" || route == "/openapi/param2/1/system.oauth2/getToken/") {
            tokenCall("token", appKey, params, res);
            return;
        }
        if (route == "/openapi/param2/1/system.oauth2/postponeToken/") {
            tokenCall("postpone", appKey, params, res);
            return;
        }
        // The size test requires at least one character of call name between the prefix and the
        // slash.
        if (route.rfind(kSellerPrefix, 0) == 0 && route.size() > kSellerPrefix.size() + 1) {
            const std::string call = route.substr(kSellerPrefix.size(), route.size() - kSellerPrefix.size() - 1);
            // path.substr(9) drops "/openapi/", which leaves the path that signingText signs.
            sellerCall(call, path.substr(9), appKey, params, res);
            return;
        }
    }
    // The lock is needed only to read knobs_.escapeUnicode for this 404.
    std::lock_guard<std::mutex> lock(mutex_);
    sendJson(res, 404, platformError("isv.invalid-method", "no such service: " + req.method + " " + path)
                           .dump(-1, ' ', knobs_.escapeUnicode, Json::error_handler_t::replace));
}

// The caller must hold mutex_, because tokenCounter_ changes. The result is prefix, counter, then
// 40 characters, two per random byte: b % 62 and (b / 62) % 62. For example, b = 200 gives 'e'
// then '3'; the second character is always one of '0' to '4'. The counter keeps tokens distinct
// even when RAND_bytes fails and the fallback fills every byte with the same value.
std::string MarketServer::newToken(const char* prefix) {
    unsigned char random[20];
    if (RAND_bytes(random, sizeof random) != 1) {
        for (unsigned char& b : random) b = static_cast<unsigned char>(tokenCounter_ * 131 + 7);
    }
    static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string token = prefix;
    token += std::to_string(++tokenCounter_);
    for (const unsigned char b : random) {
        token += kAlphabet[b % 62];
        token += kAlphabet[(b / 62) % 62];
    }
    return token;
}

// Checks the parameters in a fixed order and answers the first failure with a 400 page. The
// signature covers an empty path and all parameters except _aop_signature.
void MarketServer::authorizePage(const Params& params, httplib::Response& res) {
    auto page = [&](int status, const std::string& text) {
        res.status = status;
        res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Authorization</title></head>"
                        "<body><p>" + htmlEscape(text) + "</p></body></html>\n",
                        "text/html; charset=utf-8");
    };
    auto param = [&](const char* name) {
        const auto found = params.find(name);
        return found == params.end() ? std::string() : found->second;
    };
    const std::string redirect = param("redirect_uri");
    const std::string state = param("state");
    if (param("client_id") != kAppKey) return page(400, "unknown client_id");
    if (param("site") != "aliexpress") return page(400, "site must be aliexpress");
    if (redirect.rfind("http://", 0) != 0 && redirect.rfind("https://", 0) != 0)
        return page(400, "redirect_uri must be an http or https address");
    if (state.empty()) return page(400, "state missing");
    if (param("_aop_signature") != signature(signingText("", params), kAppSecret))
        return page(400, "signature invalid");

    std::string code;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Hexadecimal in the grouping of a UUID (36 characters).
        const std::string raw = newToken("");
        static constexpr char kHex[] = "0123456789abcdef";
        unsigned char random[16];
        if (RAND_bytes(random, sizeof random) != 1)
            for (std::size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(raw[i % raw.size()]);
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 hex characters.
        for (std::size_t i = 0; i < sizeof random; ++i) {
            if (i == 4 || i == 6 || i == 8 || i == 10) code += '-';
            code += kHex[random[i] >> 4];
            code += kHex[random[i] & 15];
        }
        Statement insert =
            db_.prepare("INSERT INTO market_code(ccode, cappkey, credirect, dissued, nused) VALUES(?,?,?,?,0)");
        insert.bindText(1, code).bindText(2, kAppKey).bindText(3, redirect).bindInt(4, std::time(nullptr));
        if (!insert.run()) return page(500, "cannot store the code");
    }
    // The state is percent-encoded. The code is only hex and dashes, so it needs no encoding. "&"
    // is used when the redirect already has a query.
    const std::string location =
        redirect + (redirect.find('?') == std::string::npos ? "?" : "&") + "state=" + urlEncode(state) + "&code=" + code;
    res.set_redirect(location, 302);
    // The body repeats the Location as a link for clients that do not follow the redirect.
    res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Authorization</title></head>"
                    "<body><p>Access granted to " + htmlEscape(kAppKey) + ". <a href=\"" + htmlEscape(location) +
                        "\">Continue</a></p></body></html>\n",
                    "text/html; charset=utf-8");
}

// The caller holds mutex_ because knobs_ is read. expires_in is sent as text, and the refresh
// timeout is written in the marketplace's time form.
std::string MarketServer::tokenAnswer(const std::string& refreshToken, std::time_t refreshExpires,
                                      const std::string& accessToken) const {
    Json answer;
    answer["aliId"] = "2200012345678";
    answer["resource_owner"] = kSellerLogin;
    answer["expires_in"] = std::to_string(knobs_.accessSeconds);
    answer["refresh_token"] = refreshToken;
    answer["access_token"] = accessToken;
    answer["refresh_token_timeout"] = marketTime(refreshExpires);
    return answer.dump(-1, ' ', knobs_.escapeUnicode, Json::error_handler_t::replace);
}

void MarketServer::tokenCall(const std::string& kind, const std::string& appKey, const Params& params,
                             httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto fail = [&](int status, const char* code, const std::string& text) {
        sendJson(res, status, oauthError(code, text).dump(-1, ' ', knobs_.escapeUnicode, Json::error_handler_t::replace));
    };
    auto param = [&](const char* name) {
        const auto found = params.find(name);
        return found == params.end() ? std::string() : found->second;
    };
    // A fixed answer is sent before any client check, so it applies even to an unknown app key.
    if (const auto fixed = knobs_.answers.find(kind); fixed != knobs_.answers.end()) {
        sendJson(res, 200, fixed->second);
        return;
    }
    if (appKey != kAppKey || param("client_id") != appKey) return fail(401, "invalid_client", "unknown client_id");
    const std::time_t now = std::time(nullptr);

    // Looks up a refresh token of this app and sets expires even when the token has expired. It
    // returns false for an empty or unknown token, and when expires is not later than now.
    auto liveRefresh = [&](const std::string& token, std::time_t& expires) {
        Statement find = db_.prepare("SELECT dexpires FROM market_token WHERE ctoken=? AND nkind=1 AND cappkey=?");
        find.bindText(1, token).bindText(2, appKey);
        if (token.empty() || !find.next()) return false;
        expires = static_cast<std::time_t>(find.integer(0));
        return expires > now;
    };
    // Each access token records its refresh token in crefresh; postpone uses that link. A
    // non-empty text is spliced into the middle of the token.
    auto issueAccess = [&](const std::string& refresh, const std::string& text, std::string& access) {
        access = newToken("5000");
        if (!text.empty()) access.insert(access.size() / 2, text);
        Statement insert = db_.prepare(
            "INSERT INTO market_token(ctoken, nkind, cappkey, dexpires, crefresh) VALUES(?,0,?,?,?)");
        insert.bindText(1, access).bindText(2, appKey).bindInt(3, now + knobs_.accessSeconds).bindText(4, refresh);
        return insert.run();
    };

    // Postpone asks for no client_secret. It moves only the refresh token's expiry to refreshDays
    // from now, leaves the access token's expiry unchanged and answers with the same two tokens.
    if (kind == "postpone") {
        const std::string refresh = param("refresh_token");
        const std::string access = param("access_token");
        std::time_t expires = 0;
        if (!liveRefresh(refresh, expires)) return fail(400, "invalid_grant", "refresh_token unknown or expired");
        Statement owner = db_.prepare("SELECT crefresh FROM market_token WHERE ctoken=? AND nkind=0 AND cappkey=?");
        owner.bindText(1, access).bindText(2, appKey);
        if (access.empty() || !owner.next() || owner.text(0) != refresh)
            return fail(400, "invalid_grant", "access_token does not belong to the refresh_token");
        expires = now + static_cast<std::time_t>(knobs_.refreshDays) * 86400;
        Statement update = db_.prepare("UPDATE market_token SET dexpires=? WHERE ctoken=?");
        update.bindInt(1, expires).bindText(2, refresh);
        if (!update.run()) return fail(500, "server_error", db_.lastError());
        sendJson(res, 200, tokenAnswer(refresh, expires, access));
        return;
    }

    // Only getToken needs the client secret.
    if (param("client_secret") != kAppSecret) return fail(401, "invalid_client", "client_secret mismatch");
    const std::string grant = param("grant_type");
    const std::string text = knobs_.tokenText;
    std::string refresh;
    std::time_t expires = 0;
    if (grant == "authorization_code") {
        const std::string code = param("code");
        Statement find = db_.prepare("SELECT credirect, dissued, nused FROM market_code WHERE ccode=? AND cappkey=?");
        find.bindText(1, code).bindText(2, appKey);
        // A code passes when it exists for this app, is unused and is at most 600 seconds old; a
        // code exactly 600 seconds old is still accepted.
        if (code.empty() || !find.next() || find.integer(2) != 0 || find.integer(1) + kCodeLifeSeconds < now)
            return fail(400, "invalid_grant", "code unknown, used or expired");
        if (find.text(0) != param("redirect_uri"))
            return fail(400, "invalid_grant", "redirect_uri differs from the authorization request");
        Statement used = db_.prepare("UPDATE market_code SET nused=1 WHERE ccode=?");
        used.bindText(1, code);
        refresh = newToken("5001");
        if (!text.empty()) refresh.insert(refresh.size() / 2, text);
        expires = now + static_cast<std::time_t>(knobs_.refreshDays) * 86400;
        Statement insert = db_.prepare(
            "INSERT INTO market_token(ctoken, nkind, cappkey, dexpires, crefresh) VALUES(?,1,?,?,NULL)");
        insert.bindText(1, refresh).bindText(2, appKey).bindInt(3, expires);
        // The code is marked used before the refresh token is stored. If the update fails, the
        // insert does not run.
        if (!used.run() || !insert.run()) return fail(500, "server_error", db_.lastError());
    } else if (grant == "refresh_token") {
        // A refresh_token grant keeps the same refresh token and its expiry; only a new access
        // token is issued.
        refresh = param("refresh_token");
        if (!liveRefresh(refresh, expires)) return fail(400, "invalid_grant", "refresh_token unknown or expired");
    } else {
        return fail(400, "unsupported_grant_type", "grant_type is authorization_code or refresh_token");
    }
    std::string access;
    if (!issueAccess(refresh, text, access)) return fail(500, "server_error", db_.lastError());
    // tokenText applies once: it is cleared after a successful issue, so only the tokens of this
    // call carry it.
    knobs_.tokenText.clear();
    sendJson(res, 200, tokenAnswer(refresh, expires, access));
}

void MarketServer::sellerCall(const std::string& call, const std::string& signingPath, const std::string& appKey,
                              const Params& params, httplib::Response& res) {
    // The checks run in this order: app key, forced 401s, signature, live access token, call name,
    // fixed answer. With unauthorized=2, the next two seller calls get 401 whatever they send, and
    // each one uses up one count.
    std::lock_guard<std::mutex> lock(mutex_);
    auto fail = [&](int status, const std::string& code, const std::string& text) {
        sendJson(res, status, platformError(code, text).dump(-1, ' ', knobs_.escapeUnicode, Json::error_handler_t::replace));
    };
    auto param = [&](const char* name) {
        const auto found = params.find(name);
        return found == params.end() ? std::string() : found->second;
    };
    if (appKey != kAppKey) return fail(400, "isv.appkey-not-exists", "App key not exists");
    if (knobs_.unauthorized > 0) {
        --knobs_.unauthorized;
        return fail(401, "401", "Request need user authorized");
    }
    if (param("_aop_signature") != signature(signingText(signingPath, params), kAppSecret))
        return fail(400, "isv.signature-invalid", "Signature Invalid");
    Statement token = db_.prepare("SELECT dexpires FROM market_token WHERE ctoken=? AND nkind=0 AND cappkey=?");
    token.bindText(1, param("access_token")).bindText(2, appKey);
    // A token whose dexpires is not later than now counts as expired.
    if (!token.next() || token.integer(0) <= std::time(nullptr)) return fail(401, "401", "Request need user authorized");

    const std::string name = call == "api.findOrderListSimpleQuery" ? "list"
                             : call == "api.findOrderById"          ? "detail"
                             : call == "api.sellerShipment"         ? "shipment"
                                                                    : "";
    if (name.empty()) return fail(400, "isv.invalid-method", "no such api: " + call);
    if (const auto fixed = knobs_.answers.find(name); fixed != knobs_.answers.end()) {
        sendJson(res, 200, fixed->second);
        return;
    }
    if (name == "list") {
        std::string error;
        const std::string answer = orderListAnswer(params, error);
        if (!error.empty()) return fail(400, "isv.invalid-parameter", error);
        sendJson(res, 200, answer);
    } else if (name == "detail") {
        std::int64_t id = 0;
        if (!toInt64(param("orderId"), id)) return fail(400, "isv.invalid-parameter", "orderId must be a number");
        const Order* order = catalogue_->findOrder(id);
        if (order == nullptr) return fail(400, "isv.order-not-exists", "no order " + param("orderId"));
        sendJson(res, 200, orderAnswer(*order));
    } else {
        sendJson(res, 200, shipmentAnswer(params));
    }
}

// page starts at 1, and pageSize runs from 1 to 50, with defaults 1 and 20. Date filters are
// inclusive at both ends. An empty orderStatus matches both statuses.
std::string MarketServer::orderListAnswer(const Params& params, std::string& error) {
    auto param = [&](const char* name, const char* fallback) {
        const auto found = params.find(name);
        return found == params.end() ? std::string(fallback) : found->second;
    };
    std::int64_t page = 0, pageSize = 0;
    if (!toInt64(param("page", "1"), page) || page < 1) {
        error = "page must be a number from 1";
        return {};
    }
    if (!toInt64(param("pageSize", "20"), pageSize) || pageSize < 1 || pageSize > 50) {
        error = "pageSize must be a number from 1 to 50";
        return {};
    }
    std::time_t from = 0, to = 0;
    const std::string start = param("createDateStart", ""), end = param("createDateEnd", "");
    if ((!start.empty() && !parseFilterTime(start, from)) || (!end.empty() && !parseFilterTime(end, to))) {
        error = "createDateStart and createDateEnd are MM/dd/yyyy HH:mm:ss";
        return {};
    }
    const std::string status = param("orderStatus", "");

    // An order counts as shipped when market_shipment holds its id; status filtering and the
    // answer both follow from that.
    std::set<std::int64_t> shippedOrders;
    Statement shipments = db_.prepare("SELECT corder FROM market_shipment");
    while (shipments.next()) {
        std::int64_t id = 0;
        if (toInt64(shipments.text(0), id)) shippedOrders.insert(id);
    }
    std::vector<const Order*> matching;
    for (const Order& order : catalogue_->orders()) {
        const char* orderStatus = shippedOrders.count(order.id) ? "WAIT_BUYER_ACCEPT_GOODS" : "WAIT_SELLER_SEND_GOODS";
        if (!status.empty() && status != orderStatus) continue;
        if (!start.empty() && order.created < from) continue;
        if (!end.empty() && order.created > to) continue;
        matching.push_back(&order);
    }

    Json answer;
    // totalItem counts every matching order, so a page past the end gives an empty list with the
    // full total.
    answer["totalItem"] = matching.size();
    Json list = Json::array();
    const std::string host = "http://127.0.0.1:" + std::to_string(httpPort_);
    // Page p of size s covers indices (p-1)*s up to p*s-1; for example, page 3 of 20 covers 40 to
    // 59.
    for (std::size_t i = static_cast<std::size_t>((page - 1) * pageSize);
         i < matching.size() && i < static_cast<std::size_t>(page * pageSize); ++i) {
        const Order& order = *matching[i];
        const bool shipped = shippedOrders.count(order.id) != 0;
        const char* orderStatus = shipped ? "WAIT_BUYER_ACCEPT_GOODS" : "WAIT_SELLER_SEND_GOODS";
        // Json is ordered_json, so keys come out in the order they are assigned, not sorted.
        Json o;
        o["bizType"] = "AE_COMMON";
        o["buyerLoginId"] = order.buyer.loginId;
        o["buyerSignerFullname"] = order.address.contactPerson;
        o["frozenStatus"] = "NO_FROZEN";
        o["fundStatus"] = "PAY_SUCCESS";
        // The creation time comes before the products and the order's identifier after them,
        // as the platform writes its orders.
        o["gmtCreate"] = marketTime(order.created);
        o["gmtPayTime"] = marketTime(order.created + 95);
        o["issueStatus"] = "NO_ISSUE";
        o["leftSendGoodDay"] = 5;
        o["logisticsStatus"] = shipped ? "SELLER_SEND_GOODS" : "NO_LOGISTICS";
        o["payAmount"] = money(order.totalCents(), order.currency());
        Json products = Json::array();
        for (std::size_t k = 0; k < order.lines.size(); ++k) {
            const OrderLine& line = order.lines[k];
            Json p;
            // childId is the order id times 100 plus the 1-based line number; for example, the
            // second line of order 7 is 702. orderAnswer uses the same formula, so list and detail
            // agree.
            p["childId"] = order.id * 100 + static_cast<std::int64_t>(k) + 1;
            p["goodsPrepareTime"] = 3;
            p["logisticsServiceName"] = "AliExpress Standard Shipping";
            p["logisticsType"] = "CAINIAO_STANDARD";
            p["productCount"] = line.count;
            p["productId"] = line.product.id;
            // Picture URLs always name the plain HTTP port, even when the list was requested over
            // TLS.
            p["productImgUrl"] = host + "/img/" + std::to_string(line.product.id) +
                                 (line.product.picture == PictureKind::Jpeg ? ".jpg" : ".png");
            p["productName"] = line.product.name;
            p["productStandard"] = "";
            p["productUnit"] = line.product.unit;
            // The unit price is a JSON number here (1999 cents gives 19.99), while the detail
            // answer uses the money object.
            p["productUnitPrice"] = static_cast<double>(line.product.cents) / 100.0;
            p["productUnitPriceCur"] = line.product.currency;
            p["showStatus"] = "PLACE_ORDER_SUCCESS";
            p["sonOrderStatus"] = orderStatus;
            products.push_back(std::move(p));
        }
        o["productList"] = std::move(products);
        o["orderId"] = order.id;
        o["orderStatus"] = orderStatus;
        o["timeoutLeftTime"] = 432000000;
        list.push_back(std::move(o));
    }
    answer["orderList"] = std::move(list);
    return answer.dump(-1, ' ', knobs_.escapeUnicode, Json::error_handler_t::replace);
}

std::string MarketServer::orderAnswer(const Order& order) const {
    Json buyer;
    buyer["country"] = order.buyer.country;
    buyer["email"] = order.buyer.email;
    buyer["firstName"] = order.buyer.firstName;
    buyer["lastName"] = order.buyer.lastName;
    buyer["loginId"] = order.buyer.loginId;
    Json children = Json::array();
    for (std::size_t k = 0; k < order.lines.size(); ++k) {
        const OrderLine& line = order.lines[k];
        Json c;
        c["childId"] = order.id * 100 + static_cast<std::int64_t>(k) + 1;
        c["productAttributes"] = "";
        c["productCount"] = line.count;
        c["productId"] = line.product.id;
        c["productName"] = line.product.name;
        c["productPrice"] = money(line.product.cents, line.product.currency);
        c["productUnit"] = line.product.unit;
        children.push_back(std::move(c));
    }
    const Address& a = order.address;
    Json address;
    address["address"] = "";
    address["address2"] = a.address2;
    address["city"] = a.city;
    address["contactPerson"] = a.contactPerson;
    address["country"] = a.country;
    address["detailAddress"] = a.detailAddress;
    address["mobileNo"] = a.mobileNo;
    address["phoneArea"] = a.phoneArea;
    address["phoneCountry"] = a.phoneCountry;
    address["phoneNumber"] = a.phoneNumber;
    address["province"] = a.province;
    address["zip"] = a.zip;
    // The buyer comes before the receipt address, as the platform writes it: a reader that
    // takes the first "country" gets the buyer's.
    Json answer;
    answer["buyerInfo"] = std::move(buyer);
    answer["buyerloginid"] = order.buyer.loginId;
    answer["childOrderList"] = std::move(children);
    answer["gmtCreate"] = marketTime(order.created);
    answer["id"] = order.id;
    answer["memo"] = order.memo;
    answer["orderAmount"] = money(order.totalCents(), order.currency());
    answer["orderStatus"] = "WAIT_SELLER_SEND_GOODS";
    answer["receiptAddress"] = std::move(address);
    return answer.dump(-1, ' ', knobs_.escapeUnicode, Json::error_handler_t::replace);
}

// Every rejection is answered as success false with a code; checks run from required fields,
// through order and state, to the number itself.
std::string MarketServer::shipmentAnswer(const Params& params) {
    auto param = [&](const char* name) {
        const auto found = params.find(name);
        return found == params.end() ? std::string() : found->second;
    };
    auto answer = [&](const Json& json) {
        return json.dump(-1, ' ', knobs_.escapeUnicode, Json::error_handler_t::replace);
    };
    const std::string service = param("serviceName");
    const std::string number = param("logisticsNo");
    const std::string outRef = param("outRef");
    const std::string sendType = param("sendType");
    const std::string website = param("trackingWebsite");
    if (service.empty()) return answer(shipmentError("15-1001", "serviceName is required"));
    if (sendType != "all" && sendType != "part")
        return answer(shipmentError("15-1003", "sendType must be all or part"));
    std::int64_t id = 0;
    // outRef has to be an order id from the catalogue.
    const Order* order = toInt64(outRef, id) ? catalogue_->findOrder(id) : nullptr;
    if (order == nullptr) return answer(shipmentError("15-1005", "no order " + outRef));
    Statement done = db_.prepare("SELECT clogisticsno FROM market_shipment WHERE corder=?");
    done.bindText(1, outRef);
    // An order already in market_shipment is rejected, so each order can be shipped once.
    if (done.next()) return answer(shipmentError("15-1006", "order " + outRef + " is not waiting for shipment"));
    // The UPU check: an S10-shaped number must carry its check digit; the postal services take
    // S10 numbers only; any number has 6 to 30 letters, digits or '-'.
    if (!plainNumber(number) || (s10Shape(number) && !s10Valid(number)) || (postalService(service) && !s10Valid(number)))
        return answer(shipmentError("15-1002", "logisticsNo " + number + " does not pass the check of " + service));
    if (service.rfind("Other", 0) == 0 && website.empty())
        return answer(shipmentError("15-1004", "trackingWebsite is required for " + service));
    Statement used = db_.prepare("SELECT corder FROM market_shipment WHERE clogisticsno=?");
    used.bindText(1, number);
    // A logistics number may belong to only one order.
    if (used.next()) return answer(shipmentError("15-2001", "logisticsNo " + number + " is used by another order"));
    Statement insert = db_.prepare(
        "INSERT INTO market_shipment(corder, clogisticsno, cservice, csendtype, cwebsite, dwhen) VALUES(?,?,?,?,?,?)");
    insert.bindText(1, outRef).bindText(2, number).bindText(3, service).bindText(4, sendType).bindText(5, website);
    insert.bindInt(6, std::time(nullptr));
    if (!insert.run()) return answer(shipmentError("15-9999", "cannot store: " + db_.lastError()));
    Json ok;
    ok["success"] = true;
    return answer(ok);
}

void MarketServer::picture(const std::string& name, httplib::Response& res) {
    std::int64_t id = 0;
    // The extension is ignored: "17.png" and "17.jpg" both serve product 17. The method reads only
    // catalogue_ and pictures_, both filled in open, and takes no lock.
    const Product* product = toInt64(name.substr(0, name.find('.')), id) ? catalogue_->findProduct(id) : nullptr;
    if (product == nullptr || product->picture == PictureKind::Missing) {
        res.status = 404;
        res.set_content("Error 404: no such picture", "text/plain");
        return;
    }
    switch (product->picture) {
        case PictureKind::Garbage: {
            std::string bytes;
            while (bytes.size() < 300) bytes += "This is no picture, only text in its place. ";
            res.set_content(bytes, "image/png");
            break;
        }
        case PictureKind::Tiny:
            // Six bytes, too short to be an image.
            res.set_content("GIF89a", "image/gif");
            break;
        case PictureKind::Jpeg:
            res.set_content(pictures_.at(id), "image/jpeg");
            break;
        default:
            res.set_content(pictures_.at(id), "image/png");
            break;
    }
}

void MarketServer::control(const httplib::Request& req, httplib::Response& res) {
    if (!controlEnabled_) {
        res.status = 404;
        res.set_content("Error 404: control disabled", "text/plain");
        return;
    }
    // Control is answered only when it is enabled and the peer is on loopback; otherwise the
    // answer is 404 or 403.
    if (!loopbackPeer(req.remote_addr)) {
        res.status = 403;
        res.set_content("Error 403: control requests are served to loopback peers only\n", "text/plain");
        return;
    }
    std::string reply = "ok\n";
    if (req.path == "/control/market" && req.method == "POST") {
        std::string error;
        // Knobs come from the body, or from the query when the body is empty.
        if (!applyKnobs(req.body.empty() ? queryOf(req.target) : req.body, error)) {
            res.status = 400;
            reply = error + "\n";
        }
    } else if (req.path == "/control/market/shipments" && req.method == "GET") {
        std::lock_guard<std::mutex> lock(mutex_);
        reply.clear();
        Statement rows =
            db_.prepare("SELECT corder, clogisticsno, cservice, csendtype, cwebsite FROM market_shipment ORDER BY dwhen, rowid");
        while (rows.next())
            reply += rows.text(0) + "\t" + rows.text(1) + "\t" + rows.text(2) + "\t" + rows.text(3) + "\t" +
                     rows.text(4) + "\n";
    } else if (req.path == "/control/market/orders" && req.method == "GET") {
        reply.clear();
        // Lists every catalogue order with its id, creation time and line count. It needs no lock
        // because the catalogue does not change after open.
        for (const Order& order : catalogue_->orders())
            reply += std::to_string(order.id) + "\t" + marketTime(order.created) + "\t" +
                     std::to_string(order.lines.size()) + "\n";
    } else {
        res.status = 404;
        reply = "unknown control request\n";
    }
    res.set_content(reply, "text/plain");
}

}  // namespace orvane::testserver::market
