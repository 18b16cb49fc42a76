// The HTTP answer readers over whatever a server sends: status line and headers, interim
// answers, chunked and length-framed bodies, gzip and deflate bodies, cookies, and every
// length limit, read through a real loopback connection by the client's own read path.
//
// The first byte chooses the reader (the general client, the login page's GET or the gateway
// transport) and its buffers; the rest is the answer as it arrives. In one more choice the
// rest is a body the target frames itself, and the client must hand back exactly that body.
// Whatever the answer, a result of 0 or more is a body that lies inside the caller's buffer
// and is terminated there, and the cookie text stays within its capacity.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "answer_server.h"
#include "fuzz_support.h"
#include "server/gateway.h"
#include "util/http.h"

#include <zlib.h>

using namespace orvane;

namespace {

constexpr std::size_t kCapacities[] = {util::kHttpMinWorkCapacity, 16384, 70000, 200000};

void check(bool promise) {
    if (!promise) std::abort();
}

void executeRequest(std::uint8_t choice, std::uint16_t port) {
    const std::size_t capacity = kCapacities[(choice >> 4) & 3];
    std::vector<char> work(capacity);
    std::vector<char> header(8192);
    std::string cookies = "old=1";
    util::HttpRequest r;
    r.host = "127.0.0.1";
    r.port = port;
    r.path = "/answer?x=1";
    r.acceptGzip = choice & 1;
    const bool separate = choice & 2;
    r.keepAlive = choice & 4;
    if (choice & 8) {
        r.body = "a=1&b=2";
        r.expectContinue = true;
    }
    r.workBuffer = work.data();
    r.workCapacity = work.size();
    r.responseBuffer = separate ? header.data() : work.data();
    r.responseCapacity = separate ? header.size() : 0;
    if (choice & 0x80) {
        r.cookies = &cookies;
        r.cookieCapacity = 64;
    }
    r.connectTimeoutS = 5;
    r.sendTimeoutMs = 5000;
    r.receiveTimeoutMs = 5000;
    r.deadlineMs = 8000;
    const int rc = util::executeHttpRequest(r);
    if (rc >= 0) {
        const char* begin = work.data();
        const char* end = begin + work.size();
        check(r.bodyStart != nullptr && r.bodyStart >= begin && r.bodyStart + rc < end);
        check(r.bodyStart[rc] == '\0');
        check(r.status >= 100 && r.status <= 999 && r.status != 400);
    }
    if (r.cookies != nullptr) check(cookies.size() < r.cookieCapacity || cookies == "old=1");
}

void simpleGet(std::uint8_t choice, std::uint16_t port) {
    const std::size_t capacity = kCapacities[(choice >> 4) & 3];
    std::vector<char> buffer(capacity);
    std::string cookies = "old=1";
    const int rc = util::simpleHttpGet("127.0.0.1", "/login?x=1", buffer.data(), buffer.size(),
                                       (choice & 0x80) ? &cookies : nullptr, "http://127.0.0.1/", port,
                                       util::Deadline::after(std::chrono::milliseconds(8000)));
    if (rc >= 0) {
        check(static_cast<std::size_t>(rc) < capacity);
        check(buffer[static_cast<std::size_t>(rc)] == '\0');
    }
    check(cookies.size() < 1024);
}

// The gateway transport's own reader (HTTP/1.0, the body into a fixed buffer).
void gatewayPost(std::uint8_t choice, std::uint16_t port) {
    const std::size_t capacity = kCapacities[(choice >> 4) & 3];
    std::vector<char> buffer(capacity);
    const int rc = server::postGateway(server::GatewayEndpoint{"127.0.0.1", port}, "/gateway", "<WER>1</WER>\n",
                                       buffer.data(), buffer.size(), std::chrono::milliseconds(8000));
    if (rc >= 0) {
        check(static_cast<std::size_t>(rc) < capacity);
        check(buffer[static_cast<std::size_t>(rc)] == '\0');
    }
}

// The input as a body that a server frames itself (a length, chunks, the end of the
// connection, or gzip with a length): whatever its bytes, the client hands back exactly them.
void framedBody(std::uint8_t choice, std::string_view body, std::uint16_t port) {
    const int framing = (choice >> 1) & 3;
    if (framing == 3 && body.empty()) return;  // an empty gzip stream inflates to nothing: refused
    std::string answer = "HTTP/1.1 200 OK\r\n";
    if (framing == 0) {
        answer += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        answer += body;
    } else if (framing == 1) {
        answer += "Transfer-Encoding: chunked\r\n\r\n";
        const std::size_t piece = (choice & 0x80) ? 7 : 4096;
        static constexpr char kHex[] = "0123456789abcdef";
        for (std::size_t at = 0; at < body.size(); at += piece) {
            const std::size_t n = std::min(piece, body.size() - at);
            std::string size;
            for (std::size_t v = n; v > 0; v >>= 4) size.insert(size.begin(), kHex[v & 15]);
            answer += size + "\r\n";
            answer += body.substr(at, n);
            answer += "\r\n";
        }
        answer += "0\r\n\r\n";
    } else if (framing == 2) {
        answer += "Connection: close\r\n\r\n";
        answer += body;
    } else {
        std::string packed(compressBound(static_cast<uLong>(body.size())) + 32, '\0');
        z_stream zs{};
        if (deflateInit2(&zs, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
        zs.avail_in = static_cast<uInt>(body.size());
        zs.next_out = reinterpret_cast<Bytef*>(packed.data());
        zs.avail_out = static_cast<uInt>(packed.size());
        if (deflate(&zs, Z_FINISH) != Z_STREAM_END) std::abort();
        packed.resize(zs.total_out);
        deflateEnd(&zs);
        answer += "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(packed.size()) + "\r\n\r\n";
        answer += packed;
    }
    fuzz::AnswerServer::instance().setAnswer(std::move(answer));

    std::vector<char> work(200000);
    std::vector<char> header(8192);
    util::HttpRequest r;
    r.host = "127.0.0.1";
    r.port = port;
    r.path = "/body";
    r.acceptGzip = true;
    r.workBuffer = work.data();
    r.workCapacity = work.size();
    r.responseBuffer = header.data();
    r.responseCapacity = header.size();
    r.deadlineMs = 8000;
    const int rc = util::executeHttpRequest(r);
    check(rc == static_cast<int>(body.size()));
    check(rc == 0 || std::memcmp(r.bodyStart, body.data(), body.size()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    auto& server = fuzz::AnswerServer::instance();
    if ((data[0] & 0x49) == 0x49) {
        framedBody(data[0], fuzz::asText(data + 1, size - 1), server.port());
        return 0;
    }
    server.setAnswer(std::string(fuzz::asText(data + 1, size - 1)));
    if ((data[0] & 0x48) == 0x48) gatewayPost(data[0], server.port());
    else if (data[0] & 0x40) simpleGet(data[0], server.port());
    else executeRequest(data[0], server.port());
    return 0;
}
