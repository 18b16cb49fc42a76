// Who may use the control requests: they reset, stop and rewrite the server and hand out the
// request log with accounts and login digests, so only loopback peers are served, whatever the
// listening address. Peers are given to the request handler directly; no traffic leaves loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "test_support.h"
#include "testserver/company_server.h"
#include "testserver/faults.h"
#include "testserver/http_front.h"

namespace orvane::testserver {
namespace {

// Each case hands loopbackPeer one address string as a peer would be reported; only the 127/8
// block, ::1 and the IPv4-mapped form of 127/8 count, while names, brackets, a trailing space, an
// empty string and a string with an embedded NUL are all refused.
TEST(ControlPeers, OnlyLoopbackAddressesAreLoopbackPeers) {
    struct Case {
        std::string_view address;
        bool loopback;
    };
    const Case cases[] = {
        {"127.0.0.1", true},
        {"127.45.6.7", true},          // the whole 127/8 block
        {"::1", true},
        {"::ffff:127.0.0.1", true},    // IPv4 loopback on a dual-stack socket
        {"::ffff:127.9.8.7", true},
        {"192.0.2.2", false},
        {"::ffff:10.0.0.1", false},
        {"fd00::2", false},
        {"10.0.0.1", false},
        {"128.0.0.1", false},
        {"126.255.255.255", false},
        {"0.0.0.0", false},
        {"::", false},
        {"::2", false},
        {"::127.0.0.1", false},        // the old IPv4-compatible form is not the mapped one
        {"::ffff:192.0.2.2", false},
        {"fe80::1", false},
        {"localhost", false},          // names are never looked up
        {"[::1]", false},
        {"127.0.0.1 ", false},
        {"", false},
        {std::string_view("127.0.0.1\0.5", 11), false},
    };
    // The address is printed between quotes so that a trailing space or an empty string can be
    // seen in a failure message.
    for (const Case& c : cases) EXPECT_EQ(loopbackPeer(c.address), c.loopback) << "'" << c.address << "'";
}

// One in-process server double listening on 127.0.0.1; requests are handed to its handler with a
// chosen peer address.
class ControlFront : public ::testing::Test {
protected:
    // The server opens its database in the temporary folder with the Base seed, then the front is
    // bound and run on its own thread; waitRunning makes sure the listener is up before any test
    // looks at running().
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server_.open(dir_ / "server.db", SeedKind::Base, error)) << error;
        front_ = std::make_unique<HttpFront>(server_, faults_, true);
        int port = 0;
        // Port 0 lets the system pick a free port, which is reported back through port; the tests
        // never use it, because requests go straight to handle.
        ASSERT_TRUE(front_->bind("127.0.0.1", 0, port));
        runner_ = std::thread([this] { front_->run(); });
        ASSERT_TRUE(waitRunning(true));
    }
    // front_ is null when SetUp failed before creating it, and stop comes before the join so that
    // run can return and the join does not wait on a live listener.
    void TearDown() override {
        if (front_) front_->stop();
        if (runner_.joinable()) runner_.join();
    }

    // Polls every 5 ms for up to 10 seconds and returns false on timeout, so a stop that never
    // takes effect fails the test instead of hanging it.
    bool waitRunning(bool running) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (front_->running() != running) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Builds the request by hand: path is the target cut at the first '?' (for example
    // "/control/log?since=0" gives "/control/log"), and remote_addr carries the chosen peer, so
    // the loopback check sees that address although nothing crosses a socket.
    httplib::Response ask(const std::string& peer, const std::string& method, const std::string& target,
                          const std::string& body = {}) {
        httplib::Request req;
        req.method = method;
        req.target = target;
        req.path = target.substr(0, target.find('?'));
        req.body = body;
        req.remote_addr = peer;
        req.remote_port = 40000;
        httplib::Response res;
        front_->handle(req, res);
        return res;
    }

    // Members are built in declaration order, so faults_ exists before server_ is built from it,
    // and front_, built from both, is destroyed before either.
    test::TempDir dir_;
    FaultState faults_;
    CompanyServer server_{ServerOptions{}, faults_};
    std::unique_ptr<HttpFront> front_;
    std::thread runner_;
};

// A logged login carrying a digest and an earlier refusal are planted first, so any answer that
// leaked the log or the refusal list would show them.
TEST_F(ControlFront, OtherPeersAreRefusedAndNothingHappens) {
    faults_.logRequest("GET", "/cgi-bin/VOroz.dll?ECLogin&w=velmarin&ac=demo&md5=SECRETDIGEST", "");
    faults_.noteRefusal("an earlier refusal");

    struct Request {
        const char* method;
        const char* target;
        const char* body;
    };
    // Every control request, with the fault given both in the body and in the query, a mixed-case
    // path and an unknown path; each must be refused the same way.
    const Request requests[] = {
        {"POST", "/control/fault", "code.all=-9"},
        {"POST", "/control/fault?code.all=-9", ""},
        {"POST", "/control/reset", ""},
        {"GET", "/control/log?since=0", ""},
        {"GET", "/control/last?contains=ECLogin", ""},
        {"GET", "/control/refusals", ""},
        {"POST", "/control/expire?account=demo", ""},
        {"POST", "/control/file?name=planted.txt", "planted"},
        {"POST", "/control/model?kind=1&name=planted&txt=3", "abcworkbook"},
        {"POST", "/control/stop", ""},
        {"POST", "/Control/Stop", ""},  // paths are matched without regard to case
        {"GET", "/control/nothing", ""},
    };
    // Plain IPv4, an IPv4-mapped private address and an IPv6 unique-local address, so none of the
    // address forms slips through.
    for (const char* peer : {"192.0.2.2", "::ffff:10.0.0.1", "fd00::2"}) {
        for (const Request& r : requests) {
            SCOPED_TRACE(std::string(peer) + " " + r.method + " " + r.target);
            const httplib::Response res = ask(peer, r.method, r.target, r.body);
            EXPECT_EQ(res.status, 403);
            EXPECT_EQ(res.body.find("SECRETDIGEST"), std::string::npos);
            EXPECT_EQ(res.body.find("earlier refusal"), std::string::npos);
        }
    }
    // Afterwards nothing has changed: the listener runs, no fault code is set, the log still holds
    // its single entry, and the refusal list keeps only the planted one.
    EXPECT_TRUE(front_->running()) << "a refused stop leaves the server listening";
    EXPECT_FALSE(faults_.codeFor(5).has_value()) << "no fault was set";
    EXPECT_EQ(faults_.requestsSince(0).size(), 1u) << "the log was not reset";
    EXPECT_EQ(faults_.refusals().size(), 1u);
    // The planted file and workbook model are not visible through the server's own queries.
    EXPECT_EQ(server_.fileShare("w=velmarin&ctitle=planted.txt"), "Error 504: file not found");
    EXPECT_EQ(server_.printModels("w=velmarin").find("planted"), std::string::npos);
}

TEST_F(ControlFront, LoopbackPeersAreServed) {
    faults_.logRequest("GET", "/cgi-bin/VOroz.dll?ECLogin&w=velmarin&ac=demo&md5=SECRETDIGEST", "");
    for (const char* peer : {"127.0.0.1", "::1", "::ffff:127.0.0.1"}) {
        SCOPED_TRACE(peer);
        // The fault body "code.5=-9" sets code 5 to -9, and "clear=1" removes it, so each peer in
        // the loop starts without a fault.
        httplib::Response res = ask(peer, "POST", "/control/fault", "code.5=-9");
        EXPECT_NE(res.status, 403);
        EXPECT_EQ(res.body, "ok\n");
        EXPECT_EQ(faults_.codeFor(5), -9);
        ask(peer, "POST", "/control/fault", "clear=1");
        EXPECT_FALSE(faults_.codeFor(5).has_value());
        res = ask(peer, "GET", "/control/log?since=0");
        EXPECT_NE(res.body.find("SECRETDIGEST"), std::string::npos);
    }
    // Stop is sent from the mapped loopback form, and waitRunning(false) confirms that the run
    // loop actually ended.
    EXPECT_EQ(ask("::ffff:127.0.0.1", "POST", "/control/stop").body, "ok\n");
    EXPECT_TRUE(waitRunning(false)) << "a stop from loopback ends the listener";
}

}  // namespace
}  // namespace orvane::testserver
