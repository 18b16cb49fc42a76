#pragma once
// The HTTP side of the server double: the company endpoints under "/cgi-bin/VOroz.dll" (the
// command is the first item of the query: ECLogin, ECGetSysData, ECTrans, EmsFileShare,
// ECGetSysModel, and the browser pages TarvoTrack and EmsPriceQuery; path and command are matched
// without regard to case, as the company's web server does), the request log, the wire faults,
// and the control endpoint "/control/...".
//
// Control requests reset, stop and rewrite the server and hand out the request log (accounts and
// login digests), so they are served to loopback peers only, whatever address the server listens
// on: a peer elsewhere on the network gets 403 and nothing happens.
#include <httplib.h>

#include <functional>
#include <string>
#include <string_view>

#include "testserver/company_server.h"
#include "testserver/faults.h"

namespace orvane::testserver {

// True when the peer address text (numeric, as the HTTP library reports it) is a loopback
// address: 127.0.0.0/8, ::1, or 127.x.x.x mapped into IPv6 (::ffff:127.x.x.x). Anything else,
// including text that is no address, is false.
bool loopbackPeer(std::string_view address);

class HttpFront {
public:
    HttpFront(CompanyServer& server, FaultState& faults, bool controlEnabled);

    // Binds the listening socket; port 0 picks a free port. The bound port in `boundPort`.
    bool bind(const std::string& host, int port, int& boundPort);
    // Serves until stop() (blocks).
    bool run();
    void stop();
    bool running() const { return http_.is_running(); }

    // The return-address check of the postal service ("/cgi-bin/RodUzoz.dll?DoChk"): the answer
    // to a request body.
    void setPostalCheck(std::function<std::string(std::string_view)> check) { postalCheck_ = std::move(check); }

    // Answers one request (the handler behind every route).
    void handle(const httplib::Request& req, httplib::Response& res);

private:
    void control(const httplib::Request& req, httplib::Response& res);
    void send(const httplib::Request& req, httplib::Response& res, const std::string& body, const char* type);

    CompanyServer& server_;
    FaultState& faults_;
    bool controlEnabled_;
    int port_ = 0;
    std::function<std::string(std::string_view)> postalCheck_;
    httplib::Server http_;
};

}  // namespace orvane::testserver
