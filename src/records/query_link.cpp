/*
 * Sends server list queries and describes how each ends. postList posts an envelope to the
 * gateway's transaction path through a shared HTTP request and maps each way it can end to a
 * QueryOutcome. transportFailure, queryFailure and noRecords pair a code with the message to show.
 * The page helpers compute the page box text, the page to jump to and the page count.
 */
#include "records/query_link.h"

#include <algorithm>
#include <climits>

#include "server/endpoints.h"
#include "util/http_shared.h"
#include "util/numbers.h"
#include "util/utf.h"

namespace orvane::records {
namespace {

std::u16string withNumber(std::u16string_view text, long long n) {
    std::u16string out(text);
    for (char c : util::formatInteger(n)) out += static_cast<char16_t>(c);
    return out;
}

}  // namespace

QueryOutcome postList(util::SharedHttpRequest& http, const GatewayLink& link, const std::string& envelope,
                      std::string_view& body) {
    // Cleared first so that body is empty on every failure path.
    body = {};
    if (!http.setup(true)) return transportFailure(util::kHttpNoMemory);
    util::HttpRequest& request = http.prepare(link.endpoint.host, link.endpoint.port, server::endpoints::kTrans, envelope);
    const long long deadline = link.deadline.count();
    // The deadline is clamped to between 1 ms and INT_MAX, so 0 or a negative value becomes 1 ms.
    request.deadlineMs = static_cast<int>(std::clamp<long long>(deadline, 1, INT_MAX));
    const int n = http.execute();
    if (n < 0) return transportFailure(n);
    // An error page of a server or proxy is no answer, and neither is an empty body.
    if (http.request().status != 200) return transportFailure(-http.request().status);
    body = http.body();
    if (body.empty()) return transportFailure(0);
    return {};
}

QueryOutcome transportFailure(int code) {
    return {QueryStatus::TransportFailure, code, withNumber(u"与服务器通讯失败。返回值：", code)};
}

QueryOutcome queryFailure(int code) { return {QueryStatus::QueryFailure, code, withNumber(u"查询失败。返回值：", code)}; }

QueryOutcome noRecords(int code) { return {QueryStatus::NoRecords, code, std::u16string(kNoRecordsText)}; }

// Page 2 of 5 shows "3页", and page 5 of 5 wraps around to "1页".
std::u16string pageBoxText(int page, int pages) { return withNumber(u"", page >= pages ? 1 : page + 1) + u"页"; }

// With 5 pages, typing "9" goes to 5. Typing the current page, 0, a negative number or non-numeric
// text gives 0.
int pageToGo(std::u16string_view box, int currentPage, int pages) {
    if (pages < 2) return 0;
    const auto typed = util::leadingInteger(box);
    if (!typed || *typed <= 0 || *typed == currentPage) return 0;
    return *typed < pages ? static_cast<int>(*typed) : pages;
}

int pageCount(int total, int pageSize) {
    if (total <= 0 || pageSize <= 0) return 0;
    // The sum is computed in long long so it cannot overflow. For example, 101 records at 20 per
    // page gives 120 / 20 = 6 pages.
    return static_cast<int>((static_cast<long long>(total) + pageSize - 1) / pageSize);
}

}  // namespace orvane::records
