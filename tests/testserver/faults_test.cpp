// Fault injection and the request log: forced return codes, delays, the wire faults the client's
// transport must survive, redirects to another server, and the exact bytes the client sent.
#include <gtest/gtest.h>

#include <chrono>

#include "test_support.h"
#include "testserver/server_process.h"

namespace orvane::test {
namespace {

// Fixture that starts one seeded server for the whole suite. Every test then runs against a reset
// server with a fresh demo login, so a fault set in one test cannot carry over into the next.
class Faults : public ::testing::Test {
protected:
    // Runs once before the first test. The raw pointer keeps the shared process alive until
    // TearDownTestSuite deletes it.
    static void SetUpTestSuite() {
        server_ = new ServerProcess;
        ASSERT_TRUE(server_->start({"--seed", "base"}));
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        // Resetting before logging in means the login and its work period are made with every
        // fault setting cleared.
        server_->reset();
        auto d = login(*server_, "demo", "demo");
        ASSERT_TRUE(d);
        demo_ = *d;
        // This prebuilt body is reused by most tests. The fault forms below reach it as operation
        // 5: op=5 and code.5 change its answer, while answer.12 leaves it alone.
        summary_ = envelopeText(demo_, {1, 5, 0, 1, std::nullopt, "\a"});
    }
    // Resets again after each test, because some faults such as wire=drop carry no count and would
    // otherwise stay in force.
    void TearDown() override { server_->reset(); }
    static ServerProcess* server_;
    Login demo_;
    std::string summary_;
};
ServerProcess* Faults::server_ = nullptr;

// Returns the text from `from` up to the blank line, without the blank line itself, or an empty
// string when there is none. Callers add 4 to its size to reach the body: for "HTTP/1.1 200
// OK\r\n\r\nX" the header is 15 bytes and the body starts at 19.
std::string headerBlock(const std::string& response, std::size_t from = 0) {
    const std::size_t end = response.find("\r\n\r\n", from);
    return end == std::string::npos ? std::string() : response.substr(from, end - from);
}

TEST_F(Faults, ClientTransportRequestGetsAPlainAnswerAndAClosedConnection) {
    // rawExchange writes the request bytes itself and reads until the close, so the test sees
    // exactly the status line, headers and framing the client transport receives.
    const std::string response = rawExchange(server_->port(), gatewayRequest(server_->port(), summary_));
    ASSERT_EQ(response.substr(0, 12), "HTTP/1.1 200");
    const std::string head = headerBlock(response);
    EXPECT_NE(head.find("Content-Length: "), std::string::npos);
    const std::string body = response.substr(head.size() + 4);
    EXPECT_EQ(body.substr(0, 2), "1\n");
    // Compares the real body length with the Content-Length value. The value is cut out between
    // the 16-character "Content-Length: " prefix and the CRLF that follows it.
    EXPECT_EQ(std::to_string(body.size()), head.substr(head.find("Content-Length: ") + 16,
                                                       head.find("\r\n", head.find("Content-Length: ")) -
                                                           head.find("Content-Length: ") - 16));
}

TEST_F(Faults, ForcedReturnCodeAppliesToItsOperationOnly) {
    // The forced code replaces only operation 5's answer, which becomes "-9\n". Operation 12 below
    // still answers normally.
    ASSERT_TRUE(server_->fault("op=5&code=-9"));
    EXPECT_EQ(trans(*server_, summary_), "-9\n");
    Envelope number{1, 12, 1, 1, 7u, "99*\a"};
    EXPECT_EQ(trans(*server_, demo_, number).substr(0, 2), "1\n");
    // code.all overrides every operation, including the number request. clear=1 then drops all
    // forced codes at once.
    ASSERT_TRUE(server_->fault("code.all=-107"));
    EXPECT_EQ(trans(*server_, demo_, number), "-107\n");
    ASSERT_TRUE(server_->fault("clear=1"));
    EXPECT_EQ(trans(*server_, summary_).substr(0, 2), "1\n");
    // fault returns false when the server refuses a form: "x" is no operation number, and
    // "sideways" is no wire mode.
    EXPECT_FALSE(server_->fault("code.x=1")) << "malformed settings are refused";
    EXPECT_FALSE(server_->fault("wire=sideways"));
}

TEST_F(Faults, FixedAnswerReplacesOneOperationsAnswerExactly) {
    Envelope number{1, 12, 1, 1, 7u, "99*\a"};
    // The form values are percent-encoded, with %0A giving a line feed and %01 a 0x01 byte. The
    // expected text splits "\x01" from "00000CN" because otherwise the hex escape would swallow
    // the digits that follow.
    const std::pair<const char*, std::string> cases[] = {
        {"answer.12=1%0A", "1\n"},
        {"answer.12=1%0AEA1%0100000CN", std::string("1\nEA1\x01") + "00000CN"},
        {"answer.12=0%0AEA100000011CN", "0\nEA100000011CN"},
    };
    for (const auto& [form, body] : cases) {
        ASSERT_TRUE(server_->fault(form)) << form;
        EXPECT_EQ(trans(*server_, demo_, number), body) << form;
        EXPECT_EQ(trans(*server_, summary_).substr(0, 2), "1\n") << "other operations answer as before";
    }
    // An empty text switches the fixed answer off. The real answer of operation 12 begins "1\nTV".
    ASSERT_TRUE(server_->fault("answer.12="));
    EXPECT_EQ(trans(*server_, demo_, number).substr(0, 4), "1\nTV") << "an empty text turns it off";
    ASSERT_TRUE(server_->fault("answer.12=1%0AX"));
    // A reset alone, with no clearing form, must also drop a fixed answer.
    server_->reset();
    EXPECT_EQ(trans(*server_, demo_, number).substr(0, 4), "1\nTV") << "a reset clears it";
    EXPECT_FALSE(server_->fault("answer.x=1"));
}

TEST_F(Faults, DelayHoldsTheAnswerBack) {
    // The delay is in milliseconds, as the 400 ms bound below shows.
    ASSERT_TRUE(server_->fault("delay=400"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(trans(*server_, summary_).substr(0, 2), "1\n");
    // Only a lower bound is checked, so a slow machine cannot fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
}

TEST_F(Faults, InterimContinueComesBeforeTheRealAnswer) {
    // count=1 limits the fault to the next answer only.
    ASSERT_TRUE(server_->fault("wire=continue&count=1"));
    const std::string response = rawExchange(server_->port(), gatewayRequest(server_->port(), summary_));
    // These 25 characters are the interim status line plus the empty line that ends its headers.
    ASSERT_EQ(response.substr(0, 25), "HTTP/1.1 100 Continue\r\n\r\n");
    const std::string second = response.substr(25);
    ASSERT_EQ(second.substr(0, 12), "HTTP/1.1 200");
    EXPECT_EQ(second.substr(headerBlock(second).size() + 4, 2), "1\n");
    // The fault was for one answer only.
    EXPECT_EQ(rawExchange(server_->port(), gatewayRequest(server_->port(), summary_)).substr(0, 12), "HTTP/1.1 200");
}

TEST_F(Faults, AnswerWithoutLengthEndsWithTheConnection) {
    // With no Content-Length, the close of the connection is the only end of the body, and
    // rawExchange reads up to that close.
    ASSERT_TRUE(server_->fault("wire=nolength&count=1"));
    const std::string response = rawExchange(server_->port(), gatewayRequest(server_->port(), summary_));
    const std::string head = headerBlock(response);
    ASSERT_EQ(head.substr(0, 12), "HTTP/1.1 200");
    EXPECT_EQ(head.find("Content-Length"), std::string::npos);
    const std::string body = response.substr(head.size() + 4);
    // The comparison fetches a normal answer after the exchange, when the count=1 fault has
    // already been used up.
    EXPECT_EQ(body, trans(*server_, summary_)) << "the whole answer, then the close";
}

TEST_F(Faults, ErrorStatusCarriesTheWholeAnswer) {
    // The full normal body is sent under a 500 status line.
    ASSERT_TRUE(server_->fault("wire=error&count=1"));
    const std::string response = rawExchange(server_->port(), gatewayRequest(server_->port(), summary_));
    const std::string head = headerBlock(response);
    ASSERT_EQ(head.substr(0, 12), "HTTP/1.1 500");
    EXPECT_EQ(response.substr(head.size() + 4), trans(*server_, summary_)) << "a body a client must not take";
}

TEST_F(Faults, DroppedConnectionDeliversLessThanAnnounced) {
    // This fault has no count, so it cuts every answer until a reset. The loop shows that two
    // answers in a row are cut.
    ASSERT_TRUE(server_->fault("wire=drop"));
    for (int i = 0; i < 2; ++i) {
        const std::string response = rawExchange(server_->port(), gatewayRequest(server_->port(), summary_));
        const std::string head = headerBlock(response);
        const std::size_t at = head.find("Content-Length: ");
        ASSERT_NE(at, std::string::npos) << response;
        // atol stops at the CR after the digits, so it reads the announced length straight from
        // the header.
        const long announced = std::atol(head.c_str() + at + 16);
        // Fewer body bytes arrive than the header announced.
        EXPECT_LT(static_cast<long>(response.size() - head.size() - 4), announced);
    }
    // Also the reference data, which the client reads until the connection ends.
    const std::string data = rawExchange(server_->port(),
                                         "GET /cgi-bin/VOroz.dll?ECGetSysData&w=velmarin&iver=2 HTTP/1.0\r\n"
                                         "Accept: */*\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_NE(data.back(), '\a') << "cut before its terminator";
}

TEST_F(Faults, RedirectSendsTheClientToAnotherServer) {
    // A second, independent server. The redirect text below points at its port.
    ServerProcess other;
    ASSERT_TRUE(other.start({"--seed", "base"}));
    ASSERT_TRUE(server_->fault("redirect=127.0.0.1|" + std::to_string(other.port())));
    const std::string redirect = server_->get(loginTarget("demo", "demo"));
    ASSERT_EQ(redirect, "127.0.0.1|" + std::to_string(other.port()));
    // The port is the number after the '|'.
    const int port = std::atoi(redirect.c_str() + redirect.find('|') + 1);
    auto c = httplib::Client("127.0.0.1", port);
    auto res = c.Get(loginTarget("demo", "demo").c_str());
    ASSERT_TRUE(res);
    // The other server has the same seed, so it accepts the same login. "0,1001," starts a demo
    // success line.
    EXPECT_EQ(res->body.substr(0, 7), "0,1001,");
}

TEST_F(Faults, RequestLogKeepsTheExactBytes) {
    // The payload holds GBK bytes, line feeds and 0x07 bytes, so the log must keep bytes that are
    // neither ASCII nor line-safe.
    const std::string payload = gbk(u"美国") + "\nDHL\n\a";
    const std::string body = envelopeText(demo_, {1, 3, 1, 1500, std::nullopt, payload}) + "\a";
    trans(*server_, body);
    EXPECT_EQ(server_->lastBody("ECTrans"), body);
    const std::string log = server_->get("/control/log");
    // A log frame is the method, the target, the body's byte length, a line feed, the raw body and
    // a final line feed. The length is what lets a reader skip a body that contains line feeds.
    const std::string frame = "POST /cgi-bin/VOroz.dll?ECTrans " + std::to_string(body.size()) + "\n" + body + "\n";
    EXPECT_NE(log.find(frame), std::string::npos);
    // GET requests are logged too; this one is the login made in SetUp.
    EXPECT_NE(log.find("GET /cgi-bin/VOroz.dll?ECLogin&w=velmarin&ac=demo&md5="), std::string::npos);
}

TEST_F(Faults, CompressionFollowsAcceptEncodingUnlessSwitchedOff) {
    // Connection: close makes the server end the connection, which is where rawExchange stops
    // reading.
    const std::string request =
        "GET /cgi-bin/VOroz.dll?ECGetSysData&w=velmarin&iver=2 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Accept-Encoding: gzip, deflate\r\nConnection: close\r\n\r\n";
    EXPECT_NE(headerBlock(rawExchange(server_->port(), request)).find("Content-Encoding: gzip"), std::string::npos);
    ASSERT_TRUE(server_->fault("compress=0"));
    const std::string plain = rawExchange(server_->port(), request);
    EXPECT_EQ(headerBlock(plain).find("Content-Encoding"), std::string::npos);
    // Without compression, the reference data starts with "C0D\n".
    EXPECT_EQ(plain.substr(headerBlock(plain).size() + 4, 4), "C0D\n");
}

// This test owns its own server, so restarting it cannot disturb the suite's shared process.
TEST(Persistence, RestartKeepsRecordsSeriesAndWorkPeriods) {
    ServerProcess server;
    ASSERT_TRUE(server.start({"--seed", "base"}));
    auto demo = login(server, "demo", "demo");
    ASSERT_TRUE(demo);
    const Envelope number{1, 12, 1, 1, 1u, "99*\a"};
    const std::string before = trans(server, *demo, number);
    ASSERT_EQ(before.substr(0, 2), "1\n");
    ASSERT_TRUE(server.restart());
    const std::string after = trans(server, *demo, number);
    ASSERT_EQ(after.substr(0, 2), "1\n") << "the work period outlives a restart";
    // A plain string comparison of the two whole answers taken before and after the restart.
    EXPECT_GT(after, before) << "the series goes on instead of being seeded again";
}

// --no-control turns the control endpoints off, so the fault and the log file can only come from
// the command line, and /control/log answers 404.
TEST(FaultSwitches, CommandLineFaultsAndLogFileApplyFromTheStart) {
    ServerProcess server;
    // The log file lives in this server's own directory.
    const std::string logPath = server.dir() / "requests.log";
    ASSERT_TRUE(server.start({"--seed", "base", "--fault", "code.5=-15", "--log-file", logPath, "--no-control"}));
    auto demo = login(server, "demo", "demo");
    ASSERT_TRUE(demo);
    const std::string body = envelopeText(*demo, {1, 5, 0, 1, std::nullopt, "\a"});
    EXPECT_EQ(trans(server, body), "-15\n");
    EXPECT_NE(readFile(logPath).find(body), std::string::npos);
    EXPECT_EQ(server.get("/control/log").substr(0, 9), "Error 404");
}

}  // namespace
}  // namespace orvane::test
