// The gateway transport: redirect rule, shared host and port, and postGateway against
// scripted servers on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "server/endpoints.h"
#include "server/gateway.h"
#include "util/http_test_server.h"

namespace orvane::server {
namespace {

using orvane::testing::answer;
using orvane::testing::ScriptedServer;

TEST(ParseRedirect, Table) {
    struct Case {
        const char* text;
        bool accepted;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"10.0.0.5|8080", true, "10.0.0.5", 8080},
        {"10.0.0.5|70", true, "10.0.0.5", 80},
        {"10.0.0.5|99999", true, "10.0.0.5", 80},
        {"10.0.0.5|", true, "10.0.0.5", 80},
        {"10.0.0.5", true, "10.0.0.5", 80},
        {"10.0.0.5\r\n", true, "10.0.0.5", 80},
        {"10.0.0.5|8080\r\n", true, "10.0.0.5", 8080},
        {"255.255.255.255|65535", true, "255.255.255.255", 65535},
        {"010.000.000.005", true, "10.0.0.5", 80},
        {"0010.0.0.5", true, "10.0.0.5", 80},
        {"10.0.0", false, "", 0},
        {"10.0.0.x", false, "", 0},
        {"ab.cd.ef.gh", false, "", 0},
        {".10.20.30", false, "", 0},
        {"10..20.30", false, "", 0},
        {"10.20.30.", false, "", 0},
        {"1.2.3.4.5", false, "", 0},
        {"256.1.1.1", false, "", 0},
        {"1.1.1.256", false, "", 0},
        {"1.1.1.1 ", false, "", 0},
        {"1.2.3", false, "", 0},
        {"1000000000000.1.1.1", false, "", 0},
        {"", false, "", 0},
        {"|8080", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Seeded with a marker host so that a refused text can be seen to leave the endpoint
        // untouched.
        GatewayEndpoint to{"unchanged", 1};
        EXPECT_EQ(parseRedirect(c.text, to), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(to.host, c.host);
            EXPECT_EQ(to.port, c.port);
        } else {
            EXPECT_EQ(to.host, "unchanged");
        }
    }
}

// gatewayHost and port report the redirect while one is set and the server host otherwise, with
// the port back at 80 once the redirect is cleared. A refused redirect text changes nothing.
TEST(GatewayConfig, RedirectOverridesTheServerHostUntilCleared) {
    GatewayConfig config("192.0.2.10");
    EXPECT_EQ(config.gatewayHost(), "192.0.2.10");
    EXPECT_EQ(config.port(), 80);
    EXPECT_FALSE(config.applyRedirect("10.0.0"));
    EXPECT_EQ(config.gatewayHost(), "192.0.2.10");
    EXPECT_TRUE(config.applyRedirect("10.0.0.5|8080"));
    EXPECT_EQ(config.gatewayHost(), "10.0.0.5");
    EXPECT_EQ(config.port(), 8080);
    // Changing the server host under an active redirect only changes what clearRedirect returns
    // to.
    config.setServerHost("198.51.100.1");
    EXPECT_EQ(config.gatewayHost(), "10.0.0.5") << "the redirect stays until cleared";
    config.clearRedirect();
    EXPECT_EQ(config.gatewayHost(), "198.51.100.1");
    EXPECT_EQ(config.port(), 80);
}

TEST(GatewayConfig, HostNamesThatDoNotFitAreRefusedNotCut) {
    // A cut name is another name: the requests would go to whatever host it happens to name.
    const std::string fits = std::string(kGatewayHostCapacity - 5, 'h') + ".com";  // 63 bytes
    const std::string tooLong = std::string(kGatewayHostCapacity - 4, 'h') + ".com";
    GatewayConfig config("192.0.2.10");
    EXPECT_FALSE(config.setServerHost(tooLong));
    EXPECT_EQ(config.serverHost(), "192.0.2.10") << "the previous host stays";
    EXPECT_FALSE(config.setServerHost(std::string(100, 'h')));
    EXPECT_EQ(config.gatewayHost(), "192.0.2.10");
    EXPECT_TRUE(config.setServerHost(fits));
    EXPECT_EQ(config.serverHost(), fits);

    // The constructor cannot report failure, so a name that does not fit leaves the server host
    // empty.
    GatewayConfig constructed(tooLong);
    EXPECT_EQ(constructed.serverHost(), "") << "no host rather than a cut one";
    GatewayEndpoint chosen;
    EXPECT_FALSE(parseHostPort(tooLong + ":8080", chosen)) << "the command line refuses it the same way";
}

// Three readers copy endpoint() in a loop while the main thread keeps switching redirects. A host
// paired with any port other than its own counts as inconsistent, so endpoint() must return host
// and port as one snapshot.
TEST(GatewayConfig, WorkersAlwaysSeeAConsistentHostAndPort) {
    GatewayConfig config("192.0.2.10", 80);
    std::atomic<bool> stop{false};
    std::atomic<int> inconsistent{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                GatewayEndpoint e = config.endpoint();
                bool ok = (e.host == "192.0.2.10" && e.port == 80) || (e.host == "10.0.0.1" && e.port == 8001) ||
                          (e.host == "10.0.0.2" && e.port == 8002);
                if (!ok) ++inconsistent;
            }
        });
    }
    // i % 2 alternates the two redirects, and every seventh pass clears the redirect, which sends
    // readers back to the server host and port 80.
    for (int i = 0; i < 20000; ++i) {
        config.applyRedirect(i % 2 ? "10.0.0.1|8001" : "10.0.0.2|8002");
        if (i % 7 == 0) config.clearRedirect();
    }
    // stop is atomic, so the readers see it and leave their loops before join.
    stop = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(inconsistent, 0);
}

// Codes -1 to -6 each have their own message text. Any other value, including 0, positive codes
// and the lowest int (written -2147483647 - 1 to avoid an overflowing literal), gets the same text
// as -1.
TEST(TransportErrorText, Table) {
    EXPECT_EQ(transportErrorText(-1), u"数据不正确或未知错误。");
    EXPECT_EQ(transportErrorText(-2), u"网络连接套接字创建失败。");
    EXPECT_EQ(transportErrorText(-3), u"服务器域名解析失败。");
    EXPECT_EQ(transportErrorText(-4), u"网络连接参数设置失败。");
    EXPECT_EQ(transportErrorText(-5), u"服务器连接失败。");
    EXPECT_EQ(transportErrorText(-6), u"服务器返回错误状态码,请求不支持或不存在。");
    for (int other : {0, 1, -7, -8, -100, -2147483647 - 1})
        EXPECT_EQ(transportErrorText(other), u"数据不正确或未知错误。") << other;
}

// Gives a 200 answer with a matching Content-Length and no Connection header, so the body ends at
// the announced length.
std::string withLength(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// postGateway returns the body length and writes the body NUL-terminated. Interim 1xx answers are
// skipped, a missing or zero Content-Length means reading to the close, and bytes past an
// announced length are dropped. The terminator needs a byte: 1023 body bytes fit a 1024 buffer,
// while 1024 give kGatewayTruncated whether announced or not.
TEST(PostGateway, ScriptedAnswers) {
    struct Case {
        const char* name;
        std::string answer;
        std::size_t bufferSize;
        int result;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"200 with length", withLength("1\nEA123456789CN"), 4096, 15, "1\nEA123456789CN"},
        {"100 then 200", "HTTP/1.1 100 Continue\r\n\r\n" + withLength("1\n"), 4096, 2, "1\n"},
        {"103 then 200", "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" + withLength("1\n"), 4096, 2, "1\n"},
        {"no Content-Length: read to close", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\n-13", 4096, 3, "-13"},
        {"Content-Length 0 is like none", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n-15", 4096, 3, "-15"},
        {"lower-case header name", "HTTP/1.0 200 OK\r\ncontent-length: 2\r\n\r\n12345", 4096, 2, "12"},
        {"302 is a status error", "HTTP/1.1 302 Found\r\nLocation: /\r\nContent-Length: 0\r\n\r\n", 4096, kGatewayStatus, ""},
        {"404 is a status error", "HTTP/1.1 404 Not Found\r\n\r\nnope", 4096, kGatewayStatus, ""},
        {"empty answer", "", 4096, kGatewayStatus, ""},
        {"body just fits", withLength(std::string(1023, 'a')), 1024, 1023, std::string(1023, 'a')},
        {"announced body at the capacity", withLength(std::string(1024, 'a')), 1024, kGatewayTruncated, ""},
        {"unannounced body just fits", "HTTP/1.0 200 OK\r\n\r\n" + std::string(1023, 'b'), 1024, 1023,
         std::string(1023, 'b')},
        {"unannounced body over the capacity", "HTTP/1.0 200 OK\r\n\r\n" + std::string(1024, 'b'), 1024,
         kGatewayTruncated, ""},
        {"body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this", 4096, kGatewayCut, ""},
        {"oversized header", "HTTP/1.1 200 OK\r\nX-Big: " + std::string(100000, 'h') + "\r\n\r\n1", 4096,
         kGatewayBadAnswer, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({answer(c.answer)});
        // Sixteen guard bytes of 'G' past the size given to postGateway catch any write beyond it.
        std::vector<char> buffer(c.bufferSize + 16, 'G');
        EXPECT_EQ(postGateway(GatewayEndpoint{"127.0.0.1", server.port()}, endpoints::kTrans, "<WER>1</WER>\n",
                              buffer.data(), c.bufferSize),
                  c.result);
        for (std::size_t i = c.bufferSize; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 'G') << "overrun at " << i;
        if (c.result >= 0) {
            // std::string(buffer.data()) stops at the first NUL, so this also checks that nothing
            // but the body precedes the terminator.
            EXPECT_EQ(std::string(buffer.data()), c.body);
            EXPECT_EQ(buffer[static_cast<std::size_t>(c.result)], '\0');
        }
    }
}

// The post goes through a redirect to the loopback server, so the Host header carries the redirect
// host. The request is HTTP/1.0 with a fixed header order, Content-Length counts the body's bytes,
// and the GBK bytes are sent unchanged.
TEST(PostGateway, RequestBytes) {
    ScriptedServer server({answer(withLength("1\n"))});
    // GBK body bytes go out as they are.
    const std::string body = "<WER>1</WER><WCID>velmarin</WCID><AC>\xd5\xc5\xc8\xfd</AC><DATA>\a</DATA>\n";
    char buffer[1024];
    GatewayConfig config("192.0.2.1");
    ASSERT_TRUE(config.applyRedirect("127.0.0.1|" + std::to_string(server.port())));
    ASSERT_EQ(postGateway(config, endpoints::kTrans, body, buffer, sizeof buffer), 2);
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], "POST /cgi-bin/VOroz.dll?ECTrans HTTP/1.0\r\n"
                           "Accept: */*\r\n"
                           "Host: 127.0.0.1\r\n"
                           "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n"
                           "Content-Length: " + std::to_string(body.size()) + "\r\n"
                           "Content-Type: text/xml; charset=gbk\r\n"
                           "Connection: close\r\n\r\n" + body);
}

TEST(PostGateway, DeadlineEndsAnAnswerThatDrips) {
    // One byte every 50 ms keeps each receive alive far inside its 60 s time-out; every answer
    // here would take seconds. The request as a whole ends at its deadline, as the time-out
    // it is, wherever the dripping sits.
    struct Case {
        const char* name;
        std::string header;  // sent at once ("" : the header drips too)
        std::string dripped;
    };
    const Case cases[] = {
        {"the status line drips", "", "HTTP/1.0 200 OK\r\n\r\n" + std::string(100, 'x')},
        {"the announced body drips", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", std::string(100, 'y')},
        {"the body read to the close drips", "HTTP/1.0 200 OK\r\n\r\n", std::string(100, 'z')},
    };
    char buffer[1024];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orvane::testing::Reply reply = orvane::testing::drip(c.dripped, 50);
        reply.interim = c.header;
        ScriptedServer server({reply});
        GatewayConfig config("127.0.0.1", server.port());
        // Only the first deadline is short here; the other two are minutes long, so 300 ms is what
        // ends each case.
        config.setDeadlines(ExchangeDeadlines{std::chrono::milliseconds(300), std::chrono::minutes(2),
                                              std::chrono::minutes(10)});
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(postGateway(config, endpoints::kTrans, "x", buffer, sizeof buffer), kGatewayTimedOut);
        const auto took = std::chrono::steady_clock::now() - start;
        // Not before roughly the 300 ms deadline, and well before the 5 s that 100 bytes at 50 ms
        // each would take.
        EXPECT_GE(took, std::chrono::milliseconds(250));
        EXPECT_LT(took, std::chrono::milliseconds(2500));
    }
    // A timed-out exchange reports the same text as a failed connection.
    EXPECT_EQ(transportErrorText(kGatewayTimedOut), u"服务器连接失败。");
}

// Ten rounds of connect, resolve, status and truncation failures must leave the count of open
// descriptors as it was, so every failure path closes its socket.
TEST(PostGateway, ConnectionFailuresAndNoLeaks) {
    const int before = orvane::testing::openDescriptorCount();
    char buffer[256];
    for (int i = 0; i < 10; ++i) {
        std::uint16_t port;
        {
            // A server started and destroyed at once leaves a port that nothing listens on, which
            // gives a connect failure.
            ScriptedServer gone({});
            port = gone.port();
        }
        EXPECT_EQ(postGateway(GatewayEndpoint{"127.0.0.1", port}, endpoints::kTrans, "x", buffer, sizeof buffer),
                  kGatewayConnect);
        // The reserved .invalid top-level domain never resolves, which gives a resolve failure.
        EXPECT_EQ(postGateway(GatewayEndpoint{"gateway.invalid", 80}, endpoints::kTrans, "x", buffer, sizeof buffer),
                  kGatewayResolve);
        // The server answers its two connections in order: first 500, then a three-byte body that
        // cannot fit, with its terminator, in a two-byte buffer.
        ScriptedServer server({answer("HTTP/1.0 500 Oops\r\n\r\n"), answer(withLength("abc"))});
        EXPECT_EQ(postGateway(GatewayEndpoint{"127.0.0.1", server.port()}, endpoints::kTrans, "x", buffer, sizeof buffer),
                  kGatewayStatus);
        EXPECT_EQ(postGateway(GatewayEndpoint{"127.0.0.1", server.port()}, endpoints::kTrans, "x", buffer, 2),
                  kGatewayTruncated);
    }
    EXPECT_EQ(orvane::testing::openDescriptorCount(), before);
    // A null buffer and a path holding CR LF, which would split the request line, are both refused
    // as kGatewayBadAnswer.
    EXPECT_EQ(postGateway(GatewayEndpoint{"127.0.0.1", 80}, endpoints::kTrans, "x", nullptr, 10), kGatewayBadAnswer);
    EXPECT_EQ(postGateway(GatewayEndpoint{"127.0.0.1", 80}, "/a\r\nX: y", "x", buffer, sizeof buffer), kGatewayBadAnswer);
}

}  // namespace
}  // namespace orvane::server

namespace orvane::server {
namespace {

// parseHostPort splits "host:port", and no port means 80. An empty host, port 0, a port above
// 65535 or a port with a non-digit is refused.
TEST(ParseHostPortTest, CommandLineServerChoices) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    std::uint16_t port;
  };
  const Case cases[] = {{"127.0.0.1:8080", true, "127.0.0.1", 8080}, {"example.test", true, "example.test", 80},
                        {"h:0", false, "", 0},       {"h:65536", false, "", 0},
                        {":80", false, "", 0},       {"h:8o", false, "", 0}};
  for (const auto& c : cases) {
    GatewayEndpoint e;
    EXPECT_EQ(parseHostPort(c.text, e), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(e.host, c.host);
      EXPECT_EQ(e.port, c.port);
    }
  }
}

}  // namespace
}  // namespace orvane::server
