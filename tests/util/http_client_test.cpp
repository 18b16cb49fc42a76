// executeHttpRequest and simpleHttpGet against scripted servers on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include <zlib.h>

#include "util/http.h"
#include "util/http_shared.h"
#include "util/http_test_server.h"

namespace orvane::util {
namespace {

using orvane::testing::answer;
using orvane::testing::Reply;
using orvane::testing::ScriptedServer;

// The default Accept and User-Agent lines that GetRequestBytes expects byte for byte in a request
// with no options set.
const char kDefaultAccept[] =
    "Accept: text/html, application/xhtml+xml, image/png, image/gif, image/jpeg, image/svg+xml, "
    "application/vnd.ms-excel, application/msword, application/poscript, application/pdf, application/json, "
    "text/javascript, */*\r\n";
const char kMsieAgent[] = "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.0; Trident/5.0)\r\n";

// One request record with its own buffers: a work buffer for the body and a separate header
// buffer, or one shared buffer.
struct Client {
    // Each buffer gets 16 extra guard bytes, 'W' for the work buffer and 'H' for the header
    // buffer, beyond the capacity handed to the request. When separateHeader is false,
    // responseBuffer points into the work buffer and the header buffer is never given to the
    // request.
    explicit Client(std::size_t workSize = 4096, bool separateHeader = true)
        : work(workSize + 16, 'W'), header(1024 + 16, 'H') {
        r.workBuffer = work.data();
        r.workCapacity = workSize;
        if (separateHeader) {
            r.responseBuffer = header.data();
            r.responseCapacity = 1024;
        } else {
            r.responseBuffer = work.data();
        }
        r.host = "127.0.0.1";
        r.path = "/x";
        r.sendTimeoutMs = 5000;
        r.receiveTimeoutMs = 5000;
        r.connectTimeoutS = 5;
    }
    // Reads from bodyStart up to the first zero byte, so this relies on the body being terminated
    // inside the buffer. A null bodyStart gives an empty text.
    std::string body() const { return r.bodyStart ? std::string(r.bodyStart) : std::string(); }
    // The guard bytes behind each buffer are untouched.
    bool guardsIntact() const {
        // The header buffer's guard is checked even in one-buffer mode. Since the request never
        // receives that buffer in this mode, its guard stays intact there.
        for (std::size_t i = r.workCapacity; i < work.size(); ++i)
            if (work[i] != 'W') return false;
        for (std::size_t i = 1024; i < header.size(); ++i)
            if (header[i] != 'H') return false;
        return true;
    }
    std::vector<char> work;
    std::vector<char> header;
    HttpRequest r;
};

// zlib picks the wrapper from windowBits: 31 writes a gzip stream and 15 a zlib stream. One
// deflate call with Z_FINISH writes the whole stream into out, which is then cut to total_out.
std::string gzipOf(const std::string& data, int windowBits) {
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    std::string out(data.size() + 256, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::string chunked(const std::string& data, std::size_t piece) {
    std::string out;
    char size[16];
    for (std::size_t pos = 0; pos < data.size(); pos += piece) {
        std::size_t n = std::min(piece, data.size() - pos);
        std::snprintf(size, sizeof size, "%zx", n);
        out += size;
        out += "\r\n";
        out.append(data, pos, n);
        out += "\r\n";
    }
    return out + "0\r\n\r\n";
}

// With the 4096-byte work buffer of Client, 4031 body bytes fit and 4032 do not, whether the
// length is announced or not. A body up to 5 bytes short of its Content-Length returns the
// announced length. One 20 bytes short returns kHttpBodyCut.
TEST(ExecuteHttpRequest, ScriptedAnswers) {
    const std::string text = "<TAG>value</TAG>\a" + std::string(1500, 'x');
    const std::string gz = gzipOf(text, 31);
    const std::string zl = gzipOf(text, 15);
    struct Case {
        const char* name;
        std::string answer;
        int result;
        int status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"200 with length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 5, 200, "hello"},
        {"100 then 200", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", 3, 200, "abc"},
        // An interim answer is never the final one, whatever its number: the body that
        // follows it must not be lost (nor left on a kept connection for the next request).
        {"103 Early Hints then 200",
         "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc",
         3, 200, "abc"},
        {"several interim answers then 200",
         "HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 103 Early Hints\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n"
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc",
         3, 200, "abc"},
        {"no length: read to close", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil the end", 13, 200,
         "until the end"},
        {"length 0 reads nothing", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nJUNK", 0, 200, ""},
        {"404 delivers its body", "HTTP/1.1 404 Not Found\r\nContent-Length: 7\r\n\r\nmissing", 7, 404, "missing"},
        {"400 is refused", "HTTP/1.1 400 Bad Request\r\nContent-Length: 3\r\n\r\nbad", kHttpStatusRefused, 0, ""},
        {"unreadable status line", "garbage\r\n\r\nxyz", kHttpStatusRefused, 0, ""},
        {"empty answer", "", kHttpStatusRefused, 0, ""},
        {"a header line with a number is no status line",
         "HTTP/1.1 200 OK\r\nContent-Length: 204\r\n\r\n" + std::string(204, 'b'), 204, 200, std::string(204, 'b')},
        {"CGI status line", "HTTP/1.1 200 OK\r\nStatus: 201 Created\r\nContent-Length: 2\r\n\r\nok", 2, 201, "ok"},
        {"block starting with V is skipped", "VOROZ 1.0\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 2, 200, "ok"},
        {"5 bytes short is tolerated", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(995, 'c'), 1000,
         200, std::string(995, 'c')},
        {"20 bytes short is cut", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(980, 'c'),
         kHttpBodyCut, 200, ""},
        {"announced length over capacity", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'd'),
         kHttpBodyTooLarge, 200, ""},
        {"announced length equal to capacity", "HTTP/1.1 200 OK\r\nContent-Length: 4032\r\n\r\n" + std::string(4032, 'd'),
         kHttpBodyTooLarge, 200, ""},
        {"unannounced body over capacity", "HTTP/1.0 200 OK\r\n\r\n" + std::string(4032, 'e'), kHttpBodyTooLarge, 200, ""},
        {"unannounced body just fits", "HTTP/1.0 200 OK\r\n\r\n" + std::string(4031, 'e'), 4031, 200,
         std::string(4031, 'e')},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(text, 100),
         static_cast<int>(text.size()), 200, text},
        {"chunked with extensions and trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;name=v\r\nhello\r\n0\r\nX-Trailer: 1\r\n\r\n", 5, 200,
         "hello"},
        {"chunked over capacity", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(std::string(5000, 'f'), 1000),
         kHttpBodyTooLarge, 200, ""},
        {"one huge chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffff\r\nabc", kHttpBodyTooLarge, 200, ""},
        {"chunked cut before the last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n5\r\nwo",
         kHttpBodyCut, 200, ""},
        {"chunk size line without a digit is lost framing, not the end",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nxyz\r\nmore", kHttpBodyCut, 200, ""},
        {"chunked gzip", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n\r\n" + chunked(gz, 50),
         static_cast<int>(text.size()), 200, text},
        {"zlib deflate with length",
         "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nContent-Length: " + std::to_string(zl.size()) + "\r\n\r\n" + zl,
         static_cast<int>(text.size()), 200, text},
        {"corrupt gzip", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 10\r\n\r\n0123456789", kHttpInflate,
         200, ""},
        {"oversized header", "HTTP/1.1 200 OK\r\nX-Big: " + std::string(100000, 'h') + "\r\n\r\nbody",
         kHttpStatusRefused, 0, ""},
    };
    // Each answer is sent in one write and then in 7-byte pieces, so header and chunk parsing
    // can't depend on one read holding a whole line. Answers over 3000 bytes are sent only in one
    // piece.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t piece : {std::size_t(0), std::size_t(7)}) {
            if (piece != 0 && c.answer.size() > 3000) continue;
            SCOPED_TRACE(piece == 0 ? "in one piece" : "in small pieces");
            Reply reply;
            reply.bytes = c.answer;
            reply.pieceSize = piece;
            ScriptedServer server({reply});
            Client client;
            client.r.port = server.port();
            EXPECT_EQ(executeHttpRequest(client.r), c.result);
            EXPECT_TRUE(client.guardsIntact());
            // Errors are negative codes. After an error only the return value, the guards and the
            // socket are checked.
            if (c.result >= 0) {
                EXPECT_EQ(client.r.status, c.status);
                EXPECT_EQ(client.body(), c.body);
            }
            // keepAlive is off, so no socket may stay open after any outcome.
            EXPECT_EQ(client.r.keptSocket(), -1);
        }
    }
}

// Passing true to answer keeps the server's end open after the first answer. The unlengthed body
// then ends on the 300 ms receive time-out, not on a close, and that counts as a cut body.
TEST(ExecuteHttpRequest, UnannouncedBodyCutByATimeOutIsNoSuccess) {
    // The server sends part of a body without a length, then falls silent: it keeps the
    // connection open, waiting for a next request that never comes.
    ScriptedServer server({answer("HTTP/1.0 200 OK\r\n\r\n1\nPARTIAL-ROWS", true), answer("")});
    Client client;
    client.r.port = server.port();
    client.r.receiveTimeoutMs = 300;
    EXPECT_EQ(executeHttpRequest(client.r), kHttpBodyCut);
}

TEST(ExecuteHttpRequest, AnnouncedBodyCutByATimeOutIsNoSuccess) {
    // A few bytes short of the announced length pass only when the server ended the answer in
    // order; a body that stopped because the connection failed (here the receive time-out) is
    // cut, however little is missing.
    ScriptedServer server(
        {answer("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(995, 'c'), true), answer("")});
    Client client;
    client.r.port = server.port();
    client.r.receiveTimeoutMs = 300;
    EXPECT_EQ(executeHttpRequest(client.r), kHttpBodyCut);
    EXPECT_EQ(client.r.keptSocket(), -1);
}

// A header of `total` bytes (its empty line included) under `statusLine`.
std::string headerOfLength(const std::string& statusLine, const std::string& lines, std::size_t total) {
    const std::string fixed = statusLine + lines + "X-Pad: \r\n\r\n";
    return statusLine + lines + "X-Pad: " + std::string(total - fixed.size(), 'p') + "\r\n\r\n";
}

TEST(ExecuteHttpRequest, BodylessAnswerWhoseHeaderFillsTheSharedBuffer) {
    // One buffer for header and body: a header of capacity - 1 bytes leaves room for its own
    // terminator only. The empty body must still be a terminated text inside the buffer.
    struct Case {
        const char* name;
        std::string statusLine;
        std::string lines;
    };
    const Case cases[] = {
        {"204", "HTTP/1.1 204 No Content\r\n", ""},
        {"Content-Length 0", "HTTP/1.1 200 OK\r\n", "Content-Length: 0\r\n"},
        {"304", "HTTP/1.1 304 Not Modified\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 4095 is the capacity minus one, leaving exactly one byte for the terminator. 4094 leaves
        // two bytes.
        for (std::size_t total : {std::size_t(4095), std::size_t(4094)}) {
            SCOPED_TRACE(total);
            ScriptedServer server({answer(headerOfLength(c.statusLine, c.lines, total))});
            Client client(4096, false);
            client.r.port = server.port();
            ASSERT_EQ(executeHttpRequest(client.r), 0);
            ASSERT_NE(client.r.bodyStart, nullptr);
            EXPECT_GE(client.r.bodyStart, client.work.data());
            // An empty body must still start inside [work, work + workCapacity) so that it can
            // point at a terminator.
            EXPECT_LT(client.r.bodyStart, client.work.data() + client.r.workCapacity) << "bodyStart lies past the buffer";
            EXPECT_EQ(std::strlen(client.r.bodyStart), 0u);
            EXPECT_TRUE(client.guardsIntact());
        }
    }
}

TEST(ExecuteHttpRequest, AnswerFieldsAndSharedBuffer) {
    ScriptedServer server({answer("HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
                                  "Content-Length: 11\r\n\r\n{\"a\":\"b\"}\r\n")});
    Client client(4096, false);
    client.r.port = server.port();
    ASSERT_EQ(executeHttpRequest(client.r), 11);
    EXPECT_EQ(client.r.contentType, "application/json; charset=utf-8");
    EXPECT_EQ(client.r.bodyLength, 11);
    // One buffer: the body follows the header text and its terminator.
    std::string header(client.work.data());
    EXPECT_EQ(header.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_EQ(client.r.bodyStart, client.work.data() + header.size() + 1);
    EXPECT_EQ(client.body(), "{\"a\":\"b\"}\r\n");
}

TEST(ExecuteHttpRequest, GetRequestBytes) {
    ScriptedServer server({answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")});
    Client client;
    client.r.port = server.port();
    client.r.path = "/cgi-bin/VOroz.dll?ECGetSysData&w=velmarin&iver=2";
    // The trailing "; \r\n" is cut from the cookie text before it is sent, as the expected request
    // shows.
    std::string cookies = "sid=1;lang=zh; \r\n";
    client.r.cookies = &cookies;
    client.r.cookieCapacity = 1024;
    ASSERT_EQ(executeHttpRequest(client.r), 2);
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Defaults: HTTP/1.1, zh-cn language, the port in the Host line, Connection: Close, and no
    // Accept-Encoding.
    EXPECT_EQ(requests[0], "GET /cgi-bin/VOroz.dll?ECGetSysData&w=velmarin&iver=2 HTTP/1.1\r\n" +
                               std::string(kDefaultAccept) + "Accept-Language: zh-cn\r\nHost: 127.0.0.1:" +
                               std::to_string(server.port()) + "\r\n" + kMsieAgent +
                               "Connection: Close\r\nCookie: sid=1;lang=zh\r\n\r\n");
}

// Turns on every option at once to pin down the order of the header lines. When customHeader
// points at an empty string, that string receives the composed header, and the same bytes are sent
// followed by the body.
TEST(ExecuteHttpRequest, PostRequestBytes) {
    ScriptedServer server({answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")});
    Client client;
    client.r.port = server.port();
    client.r.path = "/cgi-bin/voroz.dll?DoApi";
    const std::string body = "{\"k\":\"\xe4\xb8\xad\"}";
    client.r.body = body;
    client.r.ajaxHeader = true;
    client.r.english = true;
    client.r.acceptGzip = true;
    client.r.keepAlive = true;
    client.r.browserAgent = true;
    client.r.httpVersion = 1.0;
    client.r.referer = "http://example.invalid/page";
    client.r.extraHeaders = "X-Sign: abc\r\n";
    client.r.requestContentType = "application/json";
    client.r.requestContentTypeSuffix = "; charset=utf-8";
    client.r.acceptHeader = "Accept: application/json\r\n";
    std::string composed;
    client.r.customHeader = &composed;
    ASSERT_EQ(executeHttpRequest(client.r), 2);
    const std::string expected =
        "POST /cgi-bin/voroz.dll?DoApi HTTP/1.0\r\n"
        "x-requested-with: XMLHttpRequest\r\n"
        "Accept: application/json\r\n"
        "Accept-Language: en-us\r\n"
        "Accept-Encoding: gzip, deflate\r\n"
        "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"
        "Referer: http://example.invalid/page\r\n"
        "X-Sign: abc\r\n"
        "User-Agent: Mozilla/5.0 (Windows NT 5.2) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/39.0.2171.95 "
        "Safari/537.36\r\n"
        "Content-Length: " + std::to_string(body.size()) + "\r\n"
        "Content-Type: application/json; charset=utf-8\r\n"
        "Cache-Control: no-cache\r\n"
        "Connection: Keep-Alive\r\n\r\n";
    EXPECT_EQ(composed, expected) << "an empty custom header receives the composed one";
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], expected + body);
}

// A non-empty custom header is sent as given, in place of a composed one. A boundary turns the
// content type into multipart/form-data. The body in this test is 27 bytes long.
TEST(ExecuteHttpRequest, CustomHeaderAndMultipart) {
    ScriptedServer server({answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")});
    {
        Client client;
        client.r.port = server.port();
        std::string custom = "GET /own HTTP/1.0\r\nHost: x\r\n\r\n";
        client.r.customHeader = &custom;
        ASSERT_EQ(executeHttpRequest(client.r), 2);
    }
    {
        Client client;
        client.r.port = server.port();
        client.r.boundary = "----b0";
        client.r.body = std::string_view("------b0\r\n\r\nv\r\n------b0--\r\n");
        ASSERT_EQ(executeHttpRequest(client.r), 2);
    }
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], "GET /own HTTP/1.0\r\nHost: x\r\n\r\n");
    EXPECT_NE(requests[1].find("Content-Length: 27\r\nContent-Type: multipart/form-data; boundary=----b0\r\n"
                               "Cache-Control: no-cache\r\n"),
              std::string::npos);
}

// The port joins the Host line only when it differs from the scheme's default, 443 for TLS and 80
// otherwise. Port 443 without TLS is therefore written out.
TEST(ComposeRequestHeader, PortInHostLine) {
    struct Case {
        bool tls;
        std::uint16_t port;
        const char* host;
    };
    const Case cases[] = {
        {true, 443, "Host: api.example.com\r\n"},
        {true, 8443, "Host: api.example.com:8443\r\n"},
        {false, 80, "Host: api.example.com\r\n"},
        {false, 8080, "Host: api.example.com:8080\r\n"},
        {false, 443, "Host: api.example.com:443\r\n"},
    };
    for (const Case& c : cases) {
        HttpRequest r;
        r.host = "api.example.com";
        r.path = "/";
        r.useTls = c.tls;
        r.port = c.port;
        EXPECT_NE(composeRequestHeader(r).find(c.host), std::string::npos) << c.host;
    }
    HttpRequest r;
    r.host = "h";
    r.path = "/";
    std::string shortCookie = "a;";
    r.cookies = &shortCookie;
    // "a;" is two characters, so no Cookie line is sent.
    EXPECT_EQ(composeRequestHeader(r).find("Cookie:"), std::string::npos) << "two characters or fewer send no cookie";
    r.expectContinue = true;
    r.body = std::string_view("x");
    // With expectContinue and a body, the Expect line goes between Cache-Control and Connection.
    EXPECT_NE(composeRequestHeader(r).find("Cache-Control: no-cache\r\nExpect: 100-continue\r\nConnection: Close\r\n"),
              std::string::npos);
}

// Set-Cookie is matched in any letter case. a=1 replaces a=0, b=2 is appended, and the c line with
// the value deleted and Max-Age=0 removes c, while d is kept. Attributes after the first ';' are
// dropped.
TEST(ExecuteHttpRequest, SetCookieLinesUpdateTheCookieText) {
    ScriptedServer server({answer("HTTP/1.1 200 OK\r\nSet-Cookie: a=1; Path=/\r\nset-cookie: b=2\r\n"
                                  "Set-Cookie: c=deleted; Max-Age=0\r\nContent-Length: 2\r\n\r\nok")});
    Client client;
    client.r.port = server.port();
    std::string cookies = "a=0;c=3;d=4";
    client.r.cookies = &cookies;
    client.r.cookieCapacity = 1024;
    ASSERT_EQ(executeHttpRequest(client.r), 2);
    EXPECT_EQ(cookies, "a=1;b=2;d=4");
}

// The body waits for "100 Continue"; other interim answers before it are skipped, not taken
// for the go-ahead or for the final answer.
TEST(ExecuteHttpRequest, ExpectContinueSendsBodyAfterTheContinue) {
    // reply.interim carries the interim answers, either one Continue or an Early Hints before the
    // Continue. The body must reach the server after them, so the single request recorded ends
    // with its 7 bytes.
    for (const char* interim : {"HTTP/1.1 100 Continue\r\n\r\n",
                                "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n"}) {
        Reply reply;
        reply.interim = interim;
        reply.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone";
        ScriptedServer server({reply});
        Client client;
        client.r.port = server.port();
        client.r.expectContinue = true;
        client.r.body = std::string_view("a=1&b=2");
        ASSERT_EQ(executeHttpRequest(client.r), 4) << interim;
        EXPECT_EQ(client.r.status, 200) << interim;
        EXPECT_EQ(client.body(), "done") << interim;
        const std::vector<std::string> requests = server.requests();
        ASSERT_EQ(requests.size(), 1u) << interim;
        EXPECT_NE(requests[0].find("Expect: 100-continue\r\n"), std::string::npos) << interim;
        EXPECT_EQ(requests[0].substr(requests[0].size() - 7), "a=1&b=2") << interim;
    }
}

// A peer that keeps every receive alive with one byte each 50 ms, far inside the receive
// time-out; only the deadline of the whole exchange ends the wait.
const std::string kSlowAnswer = "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(100, 's');

// deadlineMs bounds the whole exchange, not a single receive. The timing window allows for timer
// slack, and the wide upper bound only shows that the drip did not run to its end.
TEST(ExecuteHttpRequest, DeadlineEndsAnAnswerThatDrips) {
    for (bool separate : {true, false}) {
        SCOPED_TRACE(separate ? "separate header buffer" : "one buffer");
        ScriptedServer server({orvane::testing::drip(kSlowAnswer, 50)});
        Client client(4096, separate);
        client.r.port = server.port();
        client.r.deadlineMs = 300;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(executeHttpRequest(client.r), kHttpTimedOut);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, std::chrono::milliseconds(250));
        EXPECT_LT(took, std::chrono::milliseconds(2500));
        EXPECT_EQ(client.r.keptSocket(), -1);
    }
}

// Each call here is refused before any connect, so port 9 is never contacted. A locked request
// still stamps lastRequestTick. A path holding CR LF is refused like an empty one, and a work
// buffer below 4096 bytes is too small.
TEST(ExecuteHttpRequest, RefusalsBeforeAnyConnection) {
    Client client;
    client.r.port = 9;  // never contacted
    {
        HttpRequest r = std::move(client.r);
        r.locked = true;
        EXPECT_EQ(executeHttpRequest(r), kHttpLocked);
        EXPECT_NE(r.lastRequestTick, 0u);
        r.locked = false;
        r.path.clear();
        EXPECT_EQ(executeHttpRequest(r), kHttpNoPath);
        r.path = "/a\r\nX-Injected: 1";
        EXPECT_EQ(executeHttpRequest(r), kHttpNoPath);
        r.path = "/";
        r.workCapacity = 4095;
        EXPECT_EQ(executeHttpRequest(r), kHttpSmallWorkBuffer);
        r.workCapacity = 4096;
        r.useTls = true;
        std::string big(10, 'b');
        r.body = big;
        r.workCapacity = 4100;
        EXPECT_EQ(executeHttpRequest(r), kHttpTlsBodyTooLarge);
        r.host.clear();
        EXPECT_EQ(executeHttpRequest(r), kHttpMissingBuffer);
    }
    HttpRequest empty;
    empty.host = "127.0.0.1";
    empty.path = "/";
    // A request with no buffers at all is refused with kHttpMissingBuffer.
    EXPECT_EQ(executeHttpRequest(empty), kHttpMissingBuffer);
}

// Compares the count of open descriptors before and after. Connect and resolve failures, a refused
// status and an oversized body with keepAlive set must all leave nothing open.
TEST(ExecuteHttpRequest, ConnectFailuresLeakNoDescriptor) {
    const int before = orvane::testing::openDescriptorCount();
    for (int i = 0; i < 10; ++i) {
        Client client;
        {
            // The server is destroyed before the call, so connecting to its port fails with
            // kHttpConnect. A host under .invalid never resolves, which gives kHttpResolve.
            ScriptedServer gone({});  // listens, then closes at once: nothing accepts afterwards
            client.r.port = gone.port();
        }
        EXPECT_EQ(executeHttpRequest(client.r), kHttpConnect);
        client.r.host = "unknown-host.invalid";
        EXPECT_EQ(executeHttpRequest(client.r), kHttpResolve);
        EXPECT_EQ(client.r.keptSocket(), -1);
    }
    {
        ScriptedServer server({answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"),
                               answer("HTTP/1.1 400 Bad\r\n\r\n"),
                               answer("HTTP/1.1 200 OK\r\nContent-Length: 9000\r\n\r\nxx")});
        for (int expected : {2, kHttpStatusRefused, kHttpBodyTooLarge}) {
            Client client;
            client.r.port = server.port();
            client.r.keepAlive = true;
            EXPECT_EQ(executeHttpRequest(client.r), expected);
        }
    }
    EXPECT_EQ(orvane::testing::openDescriptorCount(), before);
}

const char kKeepAliveAnswer[] = "HTTP/1.1 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 2\r\n\r\nok";

// Three requests share one connection: the first answer lengthed, the second chunked, the third
// lengthed again. The port is set again after resetPerCall, and the kept socket number must not
// change.
TEST(KeepAlive, ReusesTheConnection) {
    ScriptedServer server({answer(kKeepAliveAnswer, true),
                           answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", true),
                           answer(kKeepAliveAnswer)});
    Client client;
    client.r.port = server.port();
    client.r.keepAlive = true;
    ASSERT_EQ(executeHttpRequest(client.r), 2);
    EXPECT_TRUE(client.r.reusable);
    const int kept = client.r.keptSocket();
    ASSERT_GE(kept, 0);
    client.r.resetPerCall();
    client.r.port = server.port();
    client.r.path = "/second";
    ASSERT_EQ(executeHttpRequest(client.r), 3);
    EXPECT_EQ(client.body(), "abc");
    EXPECT_EQ(client.r.keptSocket(), kept);
    client.r.path = "/third";
    ASSERT_EQ(executeHttpRequest(client.r), 2);
    EXPECT_EQ(server.connections(), 1);
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].rfind("GET /third ", 0), 0u);
}

// Each case gives the client a reason not to reuse the first connection: the answer said close,
// the server closed it, the reuse window passed, or the body was read to the close. The second
// request must then arrive on a new connection.
TEST(KeepAlive, NewConnectionWhenTheOldOneCannotServe) {
    struct Case {
        const char* name;
        std::string firstAnswer;
        bool serverKeepsOpen;
        std::uint32_t windowMs;
    };
    const Case cases[] = {
        {"answer said close", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", true, 10000},
        {"server closed the idle connection", kKeepAliveAnswer, false, 10000},
        {"reuse window passed", kKeepAliveAnswer, true, 0},
        {"answer read to the close", "HTTP/1.1 200 OK\r\n\r\nok", false, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({answer(c.firstAnswer, c.serverKeepsOpen), answer(kKeepAliveAnswer)});
        Client client;
        client.r.port = server.port();
        client.r.keepAlive = true;
        client.r.reuseWindowMs = c.windowMs;
        ASSERT_EQ(executeHttpRequest(client.r), 2);
        // The first reply is out and, unless kept open, its connection closed by the server.
        ASSERT_TRUE(server.waitServed(1));
        // The reuse window counts whole milliseconds: a window of 0 has passed after two.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(executeHttpRequest(client.r), 2);
        EXPECT_EQ(server.connections(), 2);
    }
}

// A kept connection to one port is not reused for another: each server receives its own single
// request.
TEST(KeepAlive, OtherHostOrPortGetsItsOwnConnection) {
    ScriptedServer a({answer(kKeepAliveAnswer, true)});
    ScriptedServer b({answer(kKeepAliveAnswer, true)});
    Client client;
    client.r.keepAlive = true;
    client.r.port = a.port();
    ASSERT_EQ(executeHttpRequest(client.r), 2);
    client.r.port = b.port();
    ASSERT_EQ(executeHttpRequest(client.r), 2);
    EXPECT_EQ(a.requests().size(), 1u);
    EXPECT_EQ(b.requests().size(), 1u);
}

TEST(SimpleHttpGet, RequestCookiesAndBody) {
    ScriptedServer server({answer("HTTP/1.1 200 OK\r\nSet-Cookie: sess=abc; path=/\r\nSet-Cookie: u=7\r\n\r\n1\nbody")});
    std::vector<char> buffer(4096 + 8, 'G');
    std::string cookies = "old=1";
    const int n = simpleHttpGet("127.0.0.1", "/cgi-bin/VOroz.dll?ECLogin&w=s", buffer.data(), 4096, &cookies,
                                "http://ref.invalid/", server.port());
    ASSERT_EQ(n, 6);
    EXPECT_STREQ(buffer.data(), "1\nbody");
    EXPECT_EQ(cookies, "sess=abc;u=7;");
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], "GET /cgi-bin/VOroz.dll?ECLogin&w=s HTTP/1.0\r\nAccept: */*\r\nHost: 127.0.0.1\r\n"
                           "Referer: http://ref.invalid/\r\n"
                           "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n"
                           "Cookie: old=1\r\n\r\n");
}

// A 302 is accepted, while 404 and 420 are refused. The body must leave one byte for the
// terminator: 63 bytes fit in 64 and 64 bytes do not. The guard loop shows nothing is written past
// the capacity.
TEST(SimpleHttpGet, Outcomes) {
    struct Case {
        const char* name;
        std::string answer;
        std::size_t capacity;
        int result;
    };
    const Case cases[] = {
        {"redirect status is accepted", "HTTP/1.1 302 Found\r\nLocation: /\r\n\r\nmoved", 64, 5},
        {"interim answers are skipped", "HTTP/1.1 103 Early Hints\r\n\r\nHTTP/1.1 200 OK\r\n\r\n1\nok", 64, 4},
        {"404 is refused", "HTTP/1.1 404 Not Found\r\n\r\nnope", 64, kHttpStatusRefused},
        {"status 420 is refused", "HTTP/1.1 420 Whatever\r\n\r\nnope", 64, kHttpStatusRefused},
        {"body just fits", "HTTP/1.0 200 OK\r\n\r\n" + std::string(63, 'a'), 64, 63},
        {"body too large", "HTTP/1.0 200 OK\r\n\r\n" + std::string(64, 'a'), 64, kHttpBodyTooLarge},
        {"header larger than the buffer", "HTTP/1.0 200 OK\r\nX: " + std::string(200, 'h') + "\r\n\r\nb", 64,
         kHttpStatusRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({answer(c.answer)});
        std::vector<char> buffer(c.capacity + 8, 'G');
        EXPECT_EQ(simpleHttpGet("127.0.0.1", "/", buffer.data(), c.capacity, nullptr, "", server.port()), c.result);
        for (std::size_t i = c.capacity; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 'G');
        if (c.result >= 0) {
            EXPECT_EQ(std::strlen(buffer.data()), static_cast<std::size_t>(c.result));
        }
    }
    std::vector<char> buffer(64);
    // Port 80 is never reached because the .invalid host fails to resolve.
    EXPECT_EQ(simpleHttpGet("host.invalid", "/", buffer.data(), buffer.size(), nullptr, "", 80), kHttpResolve);
}

// The deadline is passed as a Deadline value here, not through a request field. On a time-out the
// buffer is left as an empty text.
TEST(SimpleHttpGet, DeadlineEndsAnAnswerThatDrips) {
    ScriptedServer server({orvane::testing::drip("HTTP/1.0 200 OK\r\n\r\n" + std::string(100, 's'), 50)});
    std::vector<char> buffer(4096);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(simpleHttpGet("127.0.0.1", "/", buffer.data(), buffer.size(), nullptr, "", server.port(),
                            Deadline::after(std::chrono::milliseconds(300))),
              kHttpTimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    EXPECT_STREQ(buffer.data(), "") << "nothing of the cut answer is left in the buffer";
}

}  // namespace
}  // namespace orvane::util

namespace orvane::util {
namespace {

// setup runs once, and prepare readies each call. A body makes the request a POST and no body
// makes it a GET. Cookies from one answer go out with the next request. A 70000-byte body is read
// in full. The 9000000-byte announcement gives kHttpBodyTooLarge and leaves body() empty.
TEST(SharedHttpRequest, KeepsConfigurationAndCookiesAcrossCalls) {
    orvane::testing::ScriptedServer server(
        {orvane::testing::answer("HTTP/1.1 200 OK\r\nSet-Cookie: s=1\r\nContent-Length: 3\r\n\r\none"),
         orvane::testing::answer("HTTP/1.1 200 OK\r\nContent-Length: 70000\r\n\r\n" + std::string(70000, 'z')),
         orvane::testing::answer("HTTP/1.1 500 Oops\r\nContent-Length: 9000000\r\n\r\n")});
    SharedHttpRequest shared;
    ASSERT_TRUE(shared.setup());
    shared.prepare("127.0.0.1", server.port(), "/first", std::string_view("a=1"));
    ASSERT_EQ(shared.execute(), 3);
    EXPECT_EQ(shared.body(), "one");
    EXPECT_EQ(shared.cookies(), "s=1");
    shared.prepare("127.0.0.1", server.port(), "/second");
    ASSERT_EQ(shared.execute(), 70000);
    EXPECT_EQ(shared.body(), std::string(70000, 'z'));
    shared.prepare("127.0.0.1", server.port(), "/third");
    EXPECT_EQ(shared.execute(), kHttpBodyTooLarge);
    EXPECT_TRUE(shared.body().empty()) << "no body view after a failure";
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].rfind("POST /first HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(requests[0].find("Accept-Encoding: gzip, deflate\r\n"), std::string::npos);
    EXPECT_EQ(requests[1].rfind("GET /second HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(requests[1].find("Cookie: s=1\r\n"), std::string::npos);
}

}  // namespace
}  // namespace orvane::util
