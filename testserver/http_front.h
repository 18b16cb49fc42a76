#pragma once
// The HTTP side of the server double: the company endpoints under "/cgi-bin/VOroz.dll" (the
// command is the first item of the query: ECLogin, ECGetSysData, ECTrans, EmsFileShare,
// ECGetSysModel, and the browser pages TarvoTrack and EmsPriceQuery; path and command are matched
// without regard to case, as the company's web server does), the request log, the wire faults,
// and the loopback control endpoint "/control/...".
#include <httplib.h>

#include <string>

#include "testserver/company_server.h"
#include "testserver/faults.h"

namespace orvane::testserver {

class HttpFront {
public:
    HttpFront(CompanyServer& server, FaultState& faults, bool controlEnabled);

    // Binds the listening socket; port 0 picks a free port. The bound port in `boundPort`.
    bool bind(const std::string& host, int port, int& boundPort);
    // Serves until stop() (blocks).
    bool run();
    void stop();

private:
    void handle(const httplib::Request& req, httplib::Response& res);
    void control(const httplib::Request& req, httplib::Response& res);
    void send(const httplib::Request& req, httplib::Response& res, const std::string& body, const char* type);

    CompanyServer& server_;
    FaultState& faults_;
    bool controlEnabled_;
    int port_ = 0;
    httplib::Server http_;
};

}  // namespace orvane::testserver
