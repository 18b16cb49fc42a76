// The client's envelopes against the real company server double: every operation of the shared
// operation table, built by formatEnvelope and posted by postGateway, reaches the operation
// itself instead of being turned away for its envelope.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/prompter.h"
#include "server/endpoints.h"
#include "server/envelope.h"
#include "server/gateway.h"
#include "server/login.h"
#include "server/session.h"
#include "server_double.h"
#include "util/encoding.h"
#include "util/gateway_protocol.h"
#include "util/http_shared.h"

namespace orvane::server {
namespace {

using orvane::test::ServerDouble;

constexpr int kServerZoneHours = 8;

// Codes the server answers for an envelope it does not take: -100 variant, -101 site,
// -102 account, -103 operation, -104 ID, -105 NUMBER, -106 locale, -107 work period.
bool envelopeRefused(int code) { return code <= -100 && code >= -107; }

TEST(GatewayDouble, EveryOperationSentWithItsTableVariantIsAccepted) {
    ServerDouble server;
    ASSERT_TRUE(server.start()) << "orvane-testserver did not start; looked for '" << orvane::test::serverExecutable() << "'";
    GatewayConfig gateway;
    gateway.setServerHost("127.0.0.1");
    gateway.setPort(server.port());
    LoginSetup setup;
    setup.gateway = &gateway;
    setup.siteId = "velmarin";
    setup.clock = [] { return LoginTime{static_cast<std::int64_t>(std::time(nullptr)), -60L * kServerZoneHours}; };
    SessionStore store;
    platform::ScriptedPrompter prompter;
    ASSERT_TRUE(confirmLogin(u"demo", u"demo", setup, store, prompter));
    const EnvelopeContext context = envelopeContext(*store.currentLogin(), "velmarin", 2052);

    // ID, NUMBER and payload of each operation as its caller writes them. What the operation then
    // answers (rows, nothing found, a refused statement, a non-station account) does not matter
    // here; only that the envelope got that far.
    struct Request {
        util::GatewayOp op;
        std::int32_t id;
        std::int32_t number;
        std::string payload;
    };
    const std::string beijing = util::utf16ToGbk(u"北京");
    const Request requests[] = {
        {util::GatewayOp::Upload, 1, 1, "{?=CALL tarvo.dbo.client_rec_pre_input_add()}\a"},
        {util::GatewayOp::RecordList, 1, 0,
         " FROM tarvo.dbo.client_rec a WHERE a.icid=1001 AND a.ddate BETWEEN '2000.01.01 0:0:0.0' AND "
         "'2099.12.31 23:59:59.998'\a"},
        {util::GatewayOp::RecordDetail, 1, 0, ".\a"},
        {util::GatewayOp::PriceQuote, 1, 1500, beijing + "\nSF\n\a"},
        {util::GatewayOp::CheckpointScan, 1, 1, "{?=CALL tarvo.dbo.cp_check_detail_scan_add_ec()}\a"},
        {util::GatewayOp::SettlementSummary, 0, 1, "\a"},
        {util::GatewayOp::SettlementEntries, 1, 0,
         " FROM tarvo.dbo.client_fee WHERE icid=1001 AND dpdate BETWEEN '2000.01.01 0:0:0.0' AND "
         "'2099.12.31 23:59:59.998'\a"},
        {util::GatewayOp::RecordFields, 1, 1, " FROM tarvo.dbo.client_rec WHERE irid=1\a"},
        {util::GatewayOp::PreRecordPage, 1, 0,
         " FROM tarvo.dbo.rec_pre_input a WHERE a.icid=1001 AND a.dsysdate BETWEEN '2000.01.01 0:0:0.0' AND "
         "'2099.12.31 23:59:59.998'\a"},
        {util::GatewayOp::PriceQuery, 1, 1500, beijing + "\n\a"},
        {util::GatewayOp::DeletePreRecords, 1, 1, "DELETE tarvo.dbo.rec_pre_input WHERE iid=999999\a"},
        {util::GatewayOp::PreRecordFields, 1, 1, "..\a"},
        {util::GatewayOp::NumberRequest, 1, 1, "EMS\a"},
        {util::GatewayOp::Tracking, 1, 1, "a.irid IN(1)\a"},
        {util::GatewayOp::MarketCheck, 1, 1000, "SELECT iid,cnum,cno FROM tarvo.dbo.rec_pre_input WHERE icid=1001 AND cnum IN('NOPE')\a"},
    };
    ASSERT_EQ(std::size(requests), static_cast<std::size_t>(util::kGatewayOperationCount));

    // A whole page of records is a large answer: the size of the client's shared answer buffer.
    std::vector<char> answer(util::SharedHttpRequest::kWorkCapacity);
    for (const Request& r : requests) {
        const int op = static_cast<int>(r.op);
        const OperationInfo* info = operationInfo(op);
        ASSERT_NE(info, nullptr) << op;
        ASSERT_EQ(info->op, r.op);
        // Every variant the table names for the operation.
        std::vector<int> variants{info->wer};
        if (info->otherWer >= 0) variants.push_back(info->otherWer);
        for (const int wer : variants) {
            SCOPED_TRACE("OP " + std::to_string(op) + " WER " + std::to_string(wer));
            RequestEnvelope request;
            request.wer = static_cast<unsigned>(wer);
            request.op = op;
            request.id = r.id;
            request.number = r.number;
            if (info->timestamp) request.timestamp = 12345u;
            request.payload = r.payload;
            const std::string envelope = formatEnvelope(context, request);
            const int got = postGateway(gateway, endpoints::kTrans, envelope, answer.data(), answer.size());
            ASSERT_GE(got, 0) << "transport failure";
            const int code = answerCode(std::string_view(answer.data(), static_cast<std::size_t>(got)));
            EXPECT_NE(code, -100) << "the server refused the request variant";
            EXPECT_FALSE(envelopeRefused(code)) << "envelope refused with " << code;
        }
    }
}

}  // namespace
}  // namespace orvane::server
