#pragma once
// The company server's behaviour behind its HTTP endpoints: login and work periods, the
// reference data, shared files and the statement gateway with its operations 0-14. Every
// method takes and returns the exact body bytes (GBK text); the HTTP side is http_front.
//
// All database work is serialised by one lock: the server is a test and training double and
// clarity matters more than throughput.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "testserver/database.h"
#include "testserver/faults.h"
#include "testserver/statements.h"

namespace orvane::testserver {

struct ServerOptions {
    std::string site = "velmarin";     // the only site identifier (WCID, w) this server knows
    int timeWindowSeconds = 900;       // accepted distance of the login's time value from ours
    int zoneHours = 0;                 // the time zone (whole hours east) of the time value
    int sessionIdleMinutes = 720;      // a work period lapses after this much silence
    int recordPageSize = 5000;         // rows per page of the server record list (OP 1)
    int preRecordPageSize = 2000;      // of the uploaded pre-record list (OP 8)
    int feePageSize = 1000;            // of the settlement entries (OP 6)
    std::string modelDir;              // the demo seed's print templates; empty: none
    bool jsonAscii = false;            // JSON gateway answers with \u escapes for non-ASCII
};

enum class SeedKind { Base, Demo };

// Return codes of the statement gateway.
namespace code {
inline constexpr int kDataError = -1;
inline constexpr int kDuplicate = -2;
inline constexpr int kDataCheck = -3;
inline constexpr int kProcessed = -4;
inline constexpr int kDatabase = -9;
inline constexpr int kNoCustomer = -12;
inline constexpr int kNoLogin = -13;
inline constexpr int kNotLoggedIn = -15;
inline constexpr int kAccountKind = -18;
inline constexpr int kVersion = -100;
inline constexpr int kSite = -101;
inline constexpr int kAccount = -102;
inline constexpr int kOperation = -103;
inline constexpr int kId = -104;
inline constexpr int kCounter = -105;
inline constexpr int kLocale = -106;
inline constexpr int kWorkPeriod = -107;
inline constexpr int kStatement = -108;
inline constexpr int kNoStatement = -1000;
}  // namespace code

class CompanyServer {
public:
    CompanyServer(ServerOptions options, FaultState& faults);

    // Opens the database; a new (empty) file gets the tables and the seed.
    bool open(const std::string& path, SeedKind seed, std::string& error);

    // Bodies of the endpoints. `query` is the text after "?" of the request target.
    std::string login(std::string_view query);
    std::string systemData(std::string_view query);
    std::string fileShare(std::string_view body);
    std::string printModels(std::string_view body);
    // The JSON gateway "DoApi" (testserver/json_gateway): a JSON request body, a JSON answer.
    std::string doApi(std::string_view body);
    std::string trans(std::string_view body);
    // The public pages a browser opens: the tracking page of a waybill number and the price page.
    // HTML in GBK.
    std::string trackingPage(std::string_view query);
    std::string pricePage(std::string_view query);

    // Control: ends the live work periods of an account (all accounts when empty); replaces or
    // adds a shared file, dated now.
    void expireSessions(std::string_view account);
    bool putSharedFile(std::string_view name, std::string_view content);
    // Replaces or adds a print template (kind 0 invoice, 1 waybill, 2 label).
    bool putPrintModel(int kind, std::string_view name, std::string_view definition, std::string_view workbook);

    const ServerOptions& options() const { return options_; }

    // The logged-in account behind an envelope.
    struct Session {
        std::string account;
        std::int64_t customer = 0;
        std::int64_t workPeriod = 0;
        int mode = 0;            // 1: uploads go straight into the server records
        bool station = false;    // a checkpoint station
        std::string stationCode;
    };

    // A parsed request envelope; `data` points into the request body.
    struct Envelope {
        unsigned wer = 0;
        std::string site;
        std::string account;
        int op = -1;
        std::int32_t id = 0;
        std::int32_t number = 0;
        std::uint32_t locale = 0;
        std::int32_t workPeriod = 0;
        bool hasTimestamp = false;
        std::uint32_t timestamp = 0;
        std::string_view data;
    };

    // Reads the envelope tags in their fixed order. 0, or the code of the first tag that is
    // missing or malformed (-100 WER, -101 WCID, -102 AC, -103 OP, -104 ID, -105 NUMBER,
    // -106 LCID, -107 RAND, -108 DATA).
    static int parseEnvelope(std::string_view body, Envelope& out);

    // The next number of a number series (the postal service hands out EUB numbers); false
    // when the series is unknown.
    bool drawSeriesNumber(std::string_view series, std::string& number);

private:
    int checkSession(const Envelope& envelope, Session& session);
    std::string runOperation(const Envelope& envelope, const Session& session);
    std::string refuse(int op, int answerCode, const std::string& why);

    // One page of a list answer: the count, the clamped page, then its rows.
    struct PagedQuery;
    std::string pagedList(int op, const PagedQuery& query, std::int64_t requestedPage);

    std::string opUpload(const Envelope& e, const Session& s);
    std::string opRecordList(const Envelope& e, const Session& s);
    std::string opRecordDetail(const Envelope& e, const Session& s, bool forPrinting);
    std::string opPriceQuote(const Envelope& e, const Session& s);
    std::string opCheckpointScan(const Envelope& e, const Session& s);
    std::string opSettlementSummary(const Envelope& e, const Session& s);
    std::string opSettlementEntries(const Envelope& e, const Session& s);
    std::string opPreRecordList(const Envelope& e, const Session& s);
    std::string opPriceQuery(const Envelope& e, const Session& s);
    std::string opDeletePreRecords(const Envelope& e, const Session& s);
    std::string opPreRecordFields(const Envelope& e, const Session& s);
    std::string opNumber(const Envelope& e, const Session& s);
    std::string opTracking(const Envelope& e, const Session& s);
    std::string opMarketCheck(const Envelope& e, const Session& s);

    // Freight of `grams` of item type `itemType` by `kind` to `destination`; nothing when the
    // kind does not serve the destination.
    bool price(std::string_view kind, std::string_view destination, int itemType, std::int64_t grams,
               double& freight, int& zone);

    // Runs an embedded insert after its checks, under an authorizer that allows only an insert
    // into the expected table. Returns 0 or the negative code to answer.
    int runEmbeddedInsert(int op, std::string_view text, const InsertExpectation& expect, std::int64_t id);

    std::string nowText() const;  // canonical form of the current local time

    ServerOptions options_;
    FaultState& faults_;
    std::mutex mutex_;
    Database db_;      // read-write, the server's own statements
    Database reader_;  // read-only, queries that carry client conditions
    std::uint32_t random_;
};

}  // namespace orvane::testserver
