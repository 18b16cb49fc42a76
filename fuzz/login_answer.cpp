// The login answer over any text, from a first login and from an account's earlier session.
// A success always carries a customer and a work period, the customer code and the station
// texts stay within their widths, and a redirect names a usable address; any other outcome
// leaves the starting session as it was. An input that starts with 0xFF (never an answer the
// reader takes) is the numbers and flags of a success line the target writes and reads back.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "server/login.h"

using namespace orvane;

namespace {

void check(bool promise) {
    if (!promise) std::abort();
}

bool sameSession(const server::ServerSession& a, const server::ServerSession& b) {
    return a.customerId == b.customerId && a.workPeriod == b.workPeriod && a.accountMode == b.accountMode &&
           a.stationFlag == b.stationFlag && a.pictureFlag == b.pictureFlag && a.numberFlag == b.numberFlag &&
           a.customerCode == b.customerCode && a.defaultPayWay == b.defaultPayWay &&
           a.station.code == b.station.code && a.station.chineseMessage == b.station.chineseMessage;
}

// A first login, and an account that logged in before and left values to keep.
const std::vector<server::ServerSession>& startingPoints() {
    static const std::vector<server::ServerSession> sessions = [] {
        std::vector<server::ServerSession> out(2);
        server::ServerSession& earlier = out[1];
        earlier.account = "demo";
        earlier.customerId = 7;
        earlier.customerCode = "AB";
        earlier.station.code = "SZX";
        earlier.station.chineseMessage = "\xC9\xEE\xDB\xDA";
        return out;
    }();
    return sessions;
}

std::int32_t numberFrom(const std::uint8_t* bytes, std::int32_t least) {
    std::uint32_t v = 0;
    std::memcpy(&v, bytes, sizeof v);
    const auto n = static_cast<std::int32_t>(v & 0x7FFFFFFFu);
    return n < least ? least : n;
}

// A success line the target writes from the input's numbers and flags reads back as written.
void successRoundTrip(const std::uint8_t* data, std::size_t size) {
    if (size < 20) return;
    const std::int32_t customer = numberFrom(data, 1);
    const std::int32_t period = numberFrom(data + 4, 1);
    const std::int32_t mode = numberFrom(data + 8, 0);
    const std::int32_t payWay = numberFrom(data + 12, 0);
    const bool picture = data[16] & 1;
    const bool number = data[16] & 2;
    std::string code;
    for (std::size_t i = 17; i < 20; ++i)
        if (std::isalnum(data[i])) code.push_back(static_cast<char>(data[i]));
    const std::string line = std::to_string((data[16] >> 2) % 10) + "," + std::to_string(customer) + "," +
                             std::to_string(period) + "," + std::to_string(mode) + "," + std::to_string(payWay) + "\t" +
                             (picture ? "1" : "0") + (number ? "1" : "0") + "N" + code + "\r\n";
    const server::LoginAnswer a = server::parseLoginAnswer(line, server::ServerSession{});
    check(a.kind == server::LoginAnswer::Kind::Success);
    const server::ServerSession& s = a.session;
    check(s.customerId == customer && s.workPeriod == period && s.accountMode == mode && s.defaultPayWay == payWay);
    check(s.pictureFlag == picture && s.numberFlag == number && s.stationFlag == ((data[16] >> 2) % 10 != 0));
    check(s.customerCode == (code.empty() ? std::string() : code));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0 && data[0] == 0xFF) {
        successRoundTrip(data + 1, size - 1);
        return 0;
    }
    const std::string_view answer = fuzz::asText(data, size);
    for (const server::ServerSession& previous : startingPoints()) {
        const server::LoginAnswer a = server::parseLoginAnswer(answer, previous);
        check(a.session.account == previous.account && a.session.password == previous.password);
        switch (a.kind) {
        case server::LoginAnswer::Kind::Success:
            check(a.session.customerId >= 1 && a.session.workPeriod >= 1);
            check(a.session.customerCode.size() <= server::kCustomerCodeMaxBytes);
            check(a.session.station.code.size() <= 15 && a.session.station.secondCode.size() <= 15);
            check(a.session.station.chinesePlace.size() <= 126 && a.session.station.englishPlace.size() <= 126);
            check(a.session.station.chineseMessage.size() <= 254 && a.session.station.englishMessage.size() <= 254);
            break;
        case server::LoginAnswer::Kind::Redirect:
            check(a.redirect.host.size() >= 7 && a.redirect.host.size() <= 15 && a.redirect.port >= 80);
            check(sameSession(a.session, previous));
            break;
        case server::LoginAnswer::Kind::Refused:
            check(a.code <= 0);
            check(sameSession(a.session, previous));
            break;
        default:
            check(sameSession(a.session, previous));
            break;
        }
        (void)server::loginRefusalText(a.code);
    }
    return 0;
}
