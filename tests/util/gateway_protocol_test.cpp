#include "util/gateway_protocol.h"

#include <gtest/gtest.h>

namespace orvane::util {
namespace {

// The server double refuses an envelope with a variant outside this rule (-100), so the rule
// is what the two sides agree on.
TEST(GatewayProtocol, VariantsEachOperationIsSentWith) {
    struct Case {
        int op;
        unsigned wer;
        bool accepted;
    };
    const Case cases[] = {
        {0, 1, true},
        {0, 0, false},
        {1, 11, true},   // the record page's query variant
        {1, 1, false},
        {6, 3, true},
        {6, 1, false},
        {9, 1, true},    // entry form
        {9, 3, true},    // quote window
        {9, 11, false},
        {12, 1, true},
        {14, 0, true},
        {14, 1, false},
        {2, 4294967295u, false},  // -1 read as unsigned
        {9, 4294967295u, false},
        {-1, 1, false},
        {15, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gatewayVariantAccepted(c.op, c.wer), c.accepted) << "OP " << c.op << " WER " << c.wer;
    EXPECT_EQ(gatewayOperation(-1), nullptr);
    EXPECT_EQ(gatewayOperation(kGatewayOperationCount), nullptr);
}

}  // namespace
}  // namespace orvane::util
