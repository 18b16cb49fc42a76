// The HTTP answer readers over whatever a server sends: status line and headers, interim
// answers, chunked and length-framed bodies, gzip and deflate bodies, cookies, and every
// length limit, read through a real loopback connection by the client's own read path.
//
// The first byte chooses the reader (the general client, the login page's GET or the gateway
// transport) and its buffers; the rest is the answer as it arrives.
// Whatever the answer, a result of 0 or more is a body that lies inside the caller's buffer
// and is terminated there, and the cookie text stays within its capacity.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "answer_server.h"
#include "fuzz_support.h"
#include "server/gateway.h"
#include "util/http.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    auto& server = fuzz::AnswerServer::instance();
    server.setAnswer(std::string(fuzz::asText(data + 1, size - 1)));
    if ((data[0] & 0x48) == 0x48) gatewayPost(data[0], server.port());
    else if (data[0] & 0x40) simpleGet(data[0], server.port());
    else executeRequest(data[0], server.port());
    return 0;
}
