#include "market/json_gateway.h"

namespace orvane::market {

DoApiClient doApiClient(const server::ServerSession& session, std::string_view siteId,
                        const server::GatewayConfig& gateway) {
    DoApiClient client;
    client.icID = static_cast<std::uint32_t>(session.customerId);
    client.w = std::string(siteId);
    client.server = gateway.endpoint();
    return client;
}

std::uint64_t doApiTimeStamp(const server::LoginTime& time) {
    return static_cast<std::uint64_t>(server::loginTimeValue(time)) * 1000u;
}

std::string doApiSignature(std::uint32_t, std::uint64_t, std::string_view) { return {}; }
std::string xooSetBody(const DoApiClient&, std::uint64_t, const MarketAccount&, std::uint32_t&) { return {}; }
std::string xooListBody(const DoApiClient&, std::uint64_t) { return {}; }
std::string xooDeleteBody(const DoApiClient&, std::uint64_t, std::int32_t) { return {}; }
std::string sqlUpdateBody(const DoApiClient&, std::uint64_t, std::string_view, std::uint32_t&) { return {}; }
int doApiPost(const DoApiClient&, std::string_view, std::string&, int& httpStatus, std::size_t) {
    httpStatus = 0;
    return kDoApiNoHost;
}
int xooSet(const DoApiClient&, MarketAccount&, std::string&, platform::Prompter*) { return kDoApiNoHost; }
int xooList(const DoApiClient&, MarketAccountList&, std::string&) { return kDoApiNoHost; }
int xooDelete(const DoApiClient&, std::int32_t, std::string&) { return kDoApiNoHost; }
int sqlUpdate(const DoApiClient&, std::string_view, std::string&, platform::Prompter*) { return kDoApiNoHost; }
std::string doApiFailureText(int result, int httpStatus) {
    return "Ret:" + std::to_string(result) + ",State:" + std::to_string(httpStatus);
}

}  // namespace orvane::market
