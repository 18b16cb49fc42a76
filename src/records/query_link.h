#pragma once
// What the server list queries share: where their requests go, how a request ends (with the
// message the window shows), the RGB colours rows are drawn in, and the page box.
//
// The queries run on the calling thread (the window thread runs them; they are short) and
// use no globals: each call gets the HTTP request it may use and a link with the endpoint
// and the login values, copied from the current snapshots by the caller.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/envelope.h"
#include "server/gateway.h"

namespace orvane::util {
class SharedHttpRequest;
}

namespace orvane::records {

struct GatewayLink {
    server::GatewayEndpoint endpoint;  // gateway host and port (the redirect host when set)
    server::EnvelopeContext envelope;  // site, account, locale, work period
    std::chrono::milliseconds deadline{120000};  // one request as a whole
};

enum class QueryStatus {
    Ok,
    NoRecords,         // "没有符合条件的记录。"
    TransportFailure,  // "与服务器通讯失败。返回值：%d"
    QueryFailure,      // "查询失败。返回值：%d" (a return code below 0)
};

// How a request ended. On anything but Ok the caller's page or panel stays as it was.
struct QueryOutcome {
    QueryStatus status = QueryStatus::Ok;
    int code = 0;            // the transport result or the return code
    std::u16string message;  // the text to show; empty for Ok
    bool ok() const { return status == QueryStatus::Ok; }
};

inline constexpr std::u16string_view kNoRecordsText = u"没有符合条件的记录。";
QueryOutcome transportFailure(int code);  // "与服务器通讯失败。返回值：%d"
QueryOutcome queryFailure(int code);      // "查询失败。返回值：%d"
QueryOutcome noRecords(int code = 0);

// The answer of a list request (an envelope for the gateway's transaction path) through the
// shared HTTP request: its body, or the failure (an error page or an empty body is none).
QueryOutcome postList(util::SharedHttpRequest& http, const GatewayLink& link, const std::string& envelope,
                      std::string_view& body);

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

// The page box after a page was shown: "%d页" with page + 1, or 1 on the last page.
std::u16string pageBoxText(int page, int pages);
// The go button: with 2 pages or more, the leading decimal number of the box; when it is above
// 0 and differs from the current page, the smaller of it and the number of pages. 0 when
// nothing is to be fetched.
int pageToGo(std::u16string_view box, int currentPage, int pages);
// ceil(total / pageSize); 0 for no total.
int pageCount(int total, int pageSize);

}  // namespace orvane::records
