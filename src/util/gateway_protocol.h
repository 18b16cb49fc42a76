#pragma once
// The operations of the company's statement gateway as both ends of the wire know them: the
// code of each operation, the request variant (WER) its envelope is sent with, and whether the
// envelope carries the time stamp (TS). The client builds its envelopes from this table and the
// server double checks incoming envelopes against the same table, so the two cannot drift apart:
// a variant the server refuses answers -100 ("版本错误。"), which the clerk cannot mend.
//
// Plain data, no allocation; safe from any thread.
namespace orvane::util {

// Operation codes of the statement gateway.
enum class GatewayOp : int {
    Upload = 0,             // upload or change one pre-record (stored-procedure call)
    RecordList = 1,         // the customer's server records, page by page
    RecordDetail = 2,       // one server record's state, fees and tracking (tagged)
    PriceQuote = 3,         // price of the consignment being entered
    CheckpointScan = 4,     // upload one checkpoint scan
    SettlementSummary = 5,  // settlement summary of the customer
    SettlementEntries = 6,  // settlement entries
    RecordFields = 7,       // one server record with its fields, for printing
    PreRecordPage = 8,      // a page of the uploaded pre-records waiting on the server
    PriceQuery = 9,         // price query for destination lines
    DeletePreRecords = 10,  // delete uploaded pre-records on the server
    PreRecordFields = 11,   // one uploaded pre-record with all fields (tagged)
    NumberRequest = 12,     // a waybill number from a series (carries TS)
    Tracking = 13,          // last tracking entries of listed server records
    MarketCheck = 14,       // marketplace orders against pre-records and server records
};

inline constexpr int kGatewayOperationCount = 15;

struct GatewayOperation {
    GatewayOp op;
    int wer;         // the request variant the operation is sent with
    int otherWer;    // a second variant some callers send instead, -1 when there is none
    bool timestamp;  // the envelope carries TS
};

// The table entry of an operation; nullptr for codes outside 0..14.
const GatewayOperation* gatewayOperation(int op);

// True when `wer` is a variant `op` is sent with; false for unknown operations.
bool gatewayVariantAccepted(int op, unsigned wer);

}  // namespace orvane::util
