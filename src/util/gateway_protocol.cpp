/*
 * Keeps one table of gateway operations with one row per code, in code order. Because of that
 * order, gatewayOperation can index the table directly after a range check. The static_asserts
 * turn a missing or misplaced row into a compile error.
 */
#include "util/gateway_protocol.h"

#include <iterator>

namespace orvane::util {

namespace {

constexpr GatewayOperation kOperations[] = {
    {GatewayOp::Upload, 1, -1, false},
    {GatewayOp::RecordList, 11, -1, false},  // the record page's query variant
    {GatewayOp::RecordDetail, 11, -1, false},
    {GatewayOp::PriceQuote, 1, -1, false},
    {GatewayOp::CheckpointScan, 1, -1, false},
    {GatewayOp::SettlementSummary, 1, -1, false},
    {GatewayOp::SettlementEntries, 3, -1, false},
    {GatewayOp::RecordFields, 11, -1, false},
    {GatewayOp::PreRecordPage, 11, -1, false},
    {GatewayOp::PriceQuery, 1, 3, false},  // 1 from the entry form, 3 from the quote window
    {GatewayOp::DeletePreRecords, 1, -1, false},
    {GatewayOp::PreRecordFields, 11, -1, false},
    {GatewayOp::NumberRequest, 1, -1, true},
    {GatewayOp::Tracking, 1, -1, false},
    {GatewayOp::MarketCheck, 0, -1, false},
};
static_assert(std::size(kOperations) == kGatewayOperationCount);

constexpr bool indexedByCode() {
    for (int i = 0; i < kGatewayOperationCount; ++i)
        if (static_cast<int>(kOperations[i].op) != i) return false;
    return true;
}
static_assert(indexedByCode(), "the table is looked up by operation code");

}  // namespace

const GatewayOperation* gatewayOperation(int op) {
    if (op < 0 || op >= kGatewayOperationCount) return nullptr;
    return &kOperations[op];
}

bool gatewayVariantAccepted(int op, unsigned wer) {
    const GatewayOperation* info = gatewayOperation(op);
    if (!info) return false;
    // Comparing as long long avoids mixing signed and unsigned values. For example, PriceQuery
    // accepts 1 and 3, MarketCheck only 0, and an unknown code nothing.
    const long long w = wer;
    return w == info->wer || (info->otherWer >= 0 && w == info->otherWer);
}

}  // namespace orvane::util
