// TLS requests against a loopback TLS server whose certificates come from a CA made for the
// test run: verification against the trusted CA, host-name checks, SNI, connection reuse.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "util/http.h"
#include "util/http_test_server.h"
#include "util/tls.h"
#include "util/tls_test_support.h"

namespace orvane::util {
namespace {

using orvane::testing::answer;
using orvane::testing::Reply;
using orvane::testing::ScriptedServer;
using orvane::testing::TestCa;

const char kOk[] = "HTTP/1.1 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 6\r\n\r\nsecret";

// Each test starts from this one request: TLS on, host "localhost", a fixed path, 5 s send and
// receive time-outs and 5 s to connect. A test changes only the fields it is about, above all the
// port of its own server.
class TlsRequest : public ::testing::Test {
protected:
    // The environment variable is cleared before the CA file is set, so a value inherited from the
    // shell cannot decide which CA is trusted; CaFileFromTheEnvironment sets it itself.
    void SetUp() override {
        ::unsetenv(kTlsCaFileVariable);
        setTlsCaFile(ca.pemPath());
        // The request only points into work and header, so both vectors must stay alive and keep
        // their size while a request runs.
        r.workBuffer = work.data();
        r.workCapacity = work.size();
        r.responseBuffer = header.data();
        r.responseCapacity = header.size();
        r.useTls = true;
        r.host = "localhost";
        r.path = "/openapi/param2/1/system";
        r.sendTimeoutMs = 5000;
        r.receiveTimeoutMs = 5000;
        r.connectTimeoutS = 5;
    }
    // Both the CA file and the variable are cleared, so a later test in the same process starts
    // with nothing trusted until its own SetUp runs.
    void TearDown() override {
        setTlsCaFile("");
        ::unsetenv(kTlsCaFileVariable);
    }

    // Static, so one CA and its PEM file serve every test of the fixture.
    static TestCa ca;
    std::vector<char> work = std::vector<char>(8192);
    std::vector<char> header = std::vector<char>(2048);
    HttpRequest r;
};

TestCa TlsRequest::ca;

TEST_F(TlsRequest, VerifiedServerAnswersAndReceivesTheHostName) {
    // The server certificate names localhost, which matches r.host, so verification against the
    // trusted CA passes.
    ScriptedServer server({answer(kOk)}, ca.serverContext("DNS:localhost"));
    r.port = server.port();
    // Setting a body makes the request a POST, as the first request line checked below shows.
    r.body = std::string_view("k=v");
    // The result is the body length: "secret" is 6 bytes, matching Content-Length.
    ASSERT_EQ(executeHttpRequest(r), 6);
    EXPECT_STREQ(r.bodyStart, "secret");
    // The server records the SNI name of each handshake; localhost is a host name, so it is sent.
    EXPECT_EQ(server.serverNames(), std::vector<std::string>{"localhost"});
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rfind("POST /openapi/param2/1/system HTTP/1.1\r\n", 0), 0u);
    // The Host header carries the port as well as the name.
    EXPECT_NE(requests[0].find("Host: localhost:" + std::to_string(server.port()) + "\r\n"), std::string::npos);
    EXPECT_EQ(requests[0].substr(requests[0].size() - 3), "k=v");
}

TEST_F(TlsRequest, RefusedHandshakes) {
    struct Case {
        const char* name;
        const char* altNames;
        bool selfSigned;
        bool trustCa;
        int method;
        int result;
    };
    const Case cases[] = {
        {"certificate for another host name", "DNS:other.example", false, true, 0, -187},
        {"self-signed certificate", "DNS:localhost", true, true, 0, -187},
        {"CA not trusted", "DNS:localhost", false, false, 0, -187},
        {"no protocol selected", "DNS:localhost", false, true, 2, kHttpInflate},
    };
    // Descriptors are counted around the whole loop, so a socket left open by any refused
    // handshake changes the final count.
    const int before = orvane::testing::openDescriptorCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty CA file leaves no CA set, which is what makes the third case's server
        // untrusted.
        setTlsCaFile(c.trustCa ? ca.pemPath() : "");
        {
            // The inner block destroys each server before the next case, so its descriptors are
            // closed by the time of the final count.
            ScriptedServer server({answer(kOk)}, ca.serverContext(c.altNames, c.selfSigned));
            r.port = server.port();
            r.tlsMethod = c.method;
            EXPECT_EQ(executeHttpRequest(r), c.result);
            // After a refusal no connection is kept for reuse.
            EXPECT_EQ(r.keptSocket(), -1);
        }
    }
    EXPECT_EQ(orvane::testing::openDescriptorCount(), before);
}

TEST_F(TlsRequest, AddressLiteralIsVerifiedAgainstTheAddressWithoutSni) {
    ScriptedServer server({answer(kOk)}, ca.serverContext("IP:127.0.0.1"));
    r.host = "127.0.0.1";
    r.port = server.port();
    ASSERT_EQ(executeHttpRequest(r), 6);
    // An address literal is not sent as SNI, so the server records an empty name; the certificate
    // must carry the address as an IP name to pass.
    EXPECT_EQ(server.serverNames(), std::vector<std::string>{""});
}

TEST_F(TlsRequest, CaFileFromTheEnvironment) {
    // With no CA file set, the value of the environment variable is used, as tlsCaFile() shows.
    setTlsCaFile("");
    ASSERT_EQ(::setenv(kTlsCaFileVariable, ca.pemPath().c_str(), 1), 0);
    EXPECT_EQ(tlsCaFile(), ca.pemPath());
    ScriptedServer server({answer(kOk)}, ca.serverContext("DNS:localhost"));
    r.port = server.port();
    EXPECT_EQ(executeHttpRequest(r), 6);
}

TEST_F(TlsRequest, KeepAliveReusesTheSession) {
    // Three answers for three requests; the connections() count of 1 below requires all three to
    // go over the one TLS connection.
    ScriptedServer server({answer(kOk, true), answer(kOk, true), answer(kOk)}, ca.serverContext("DNS:localhost"));
    r.port = server.port();
    r.keepAlive = true;
    for (int i = 0; i < 3; ++i) {
        // A new path per call makes each of the three requests distinct on the server's side.
        r.path = "/call" + std::to_string(i);
        ASSERT_EQ(executeHttpRequest(r), 6) << i;
    }
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(TlsRequest, ReadToCloseOverTls) {
    // A TLS stream that ends delivers what came before its end.
    ScriptedServer server({answer("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil close")},
                          ca.serverContext("DNS:localhost"));
    r.port = server.port();
    // There is no Content-Length, so the body runs to the end of the TLS stream: "until close" is
    // 11 bytes.
    ASSERT_EQ(executeHttpRequest(r), 11);
    EXPECT_STREQ(r.bodyStart, "until close");
    EXPECT_EQ(r.contentType, "text/plain");
}

TEST_F(TlsRequest, DeadlineEndsAnAnswerThatDrips) {
    // Every byte of the answer comes in a record of its own, 50 ms apart.
    ScriptedServer server({orvane::testing::drip("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" +
                                                     std::string(100, 's'),
                                                 50)},
                          ca.serverContext("DNS:localhost"));
    r.port = server.port();
    // The answer is 40 header bytes plus 100 body bytes, 140 bytes at 50 ms each, about 7 s. Each
    // gap is far inside the 5 s receive time-out, so only the 300 ms deadline can end the read.
    r.deadlineMs = 300;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(executeHttpRequest(r), kHttpTimedOut);
    // 2500 ms leaves slack for a slow machine while staying far under the 7 s the whole answer
    // would take.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    // A request cut off by the deadline keeps no socket.
    EXPECT_EQ(r.keptSocket(), -1);
}

TEST_F(TlsRequest, DeadlineEndsAHandshakeRecordThatDrips) {
    // A plain peer announces a 16 KB handshake record and sends it a byte at a time: a
    // blocking read of that one record would take many minutes, each byte inside the
    // receive time-out.
    Reply reply = orvane::testing::drip(std::string("\x16\x03\x03\x40\x00", 5) + std::string(200, '\0'), 50);
    // The peer writes at once without reading a request, since the client never gets past the
    // handshake to send one.
    reply.readRequest = false;
    // There is no server context, so the peer speaks plain TCP and only writes the scripted bytes.
    ScriptedServer server({reply});
    r.port = server.port();
    // 205 bytes at 50 ms take about 10 s, so only the deadline stops the read.
    r.deadlineMs = 300;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(executeHttpRequest(r), kHttpTimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
}

}  // namespace
}  // namespace orvane::util
