#pragma once
// The company server's JSON gateway ("/cgi-bin/voroz.dll?DoApi"): the customer's marketplace
// account records (XOO records) and single update statements.
//
// Every request is one JSON object whose head is "RequestName", "w" (site identifier), "icID"
// (customer identifier), "TimeStamp" (the login time value in milliseconds) and "MD5" (lower
// case digest of "m_%010u_RqSig_%llu%s_m" from icID, TimeStamp and w). A record's data lines
// and a statement travel scrambled (util/scramble) in "cData". The answer's "ReturnValue"
// tells the outcome.
//
// What a caller relies on:
// - Nothing is stored, changed or removed unless the whole answer is a well-formed JSON object
//   whose ReturnValue is an integer. A cut, non-JSON or mistyped answer fails the call with
//   kDoApiBadAnswer and the message "Ret:-300,State:<HTTP status>".
// - A transport failure returns the transport's negative result with the message
//   "Ret:<result>,State:<HTTP status>". No server host configured: -1 at once.
// - Calls block for at most the gateway time-outs (connect 20 s, send/receive 30 s); run them
//   where blocking is acceptable (the window thread does, as the rest of the client).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "market/market_account.h"
#include "platform/prompter.h"
#include "server/gateway.h"
#include "server/login.h"
#include "server/session.h"

namespace orvane::market {

inline constexpr std::string_view kDoApiPath = "/cgi-bin/voroz.dll?DoApi";
// The answer body a call accepts, in bytes (the gateway's answers are small; a long list of
// accounts fits many times over).
inline constexpr std::size_t kDoApiBufferSize = 256 * 1024;
// Results besides the transport's own negative numbers (util/http.h).
inline constexpr int kDoApiNoHost = -1;        // no server host configured
inline constexpr int kDoApiBadAnswer = -300;   // cut, non-JSON, mistyped answer or status not 200
// ReturnValues of xooSet.
inline constexpr int kXooNameUsed = -1;
inline constexpr int kXooMissing = -2;
// The padding of scrambled cData.
inline constexpr std::size_t kDoApiScramblePad = 100;

// One call's view of the session and the server. Cheap to copy; build one per call.
struct DoApiClient {
    std::uint32_t icID = 0;           // customer identifier of the login
    std::string w;                    // site identifier
    server::GatewayEndpoint server;   // configured server host and port
    // The clock of the TimeStamp; empty: the system clock and zone.
    std::function<server::LoginTime()> clock;
};

// The client for the current login and the configured server.
DoApiClient doApiClient(const server::ServerSession& session, std::string_view siteId,
                        const server::GatewayConfig& gateway);

// TimeStamp of a request made at `time`: loginTimeValue(time) * 1000.
std::uint64_t doApiTimeStamp(const server::LoginTime& time);
// The MD5 member for icID, TimeStamp and w.
std::string doApiSignature(std::uint32_t icID, std::uint64_t timeStamp, std::string_view w);

// The request bodies (UTF-8 JSON, members in the wire order). `timeStamp` as doApiTimeStamp.
std::string xooSetBody(const DoApiClient& client, std::uint64_t timeStamp, const MarketAccount& record,
                       std::uint32_t& random);
std::string xooListBody(const DoApiClient& client, std::uint64_t timeStamp);
std::string xooDeleteBody(const DoApiClient& client, std::uint64_t timeStamp, std::int32_t iID);
std::string sqlUpdateBody(const DoApiClient& client, std::uint64_t timeStamp, std::string_view statement,
                          std::uint32_t& random);

// One POST of `jsonBody` to the gateway (HTTP 1.1, "application/json; charset=utf-8", gzip
// accepted). `answer` receives the body; `httpStatus` the status (0 when none came). Returns
// the body length (>= 0) or a negative transport result; kDoApiNoHost without a host. A body
// larger than bufferSize - 64 bytes fails (truncated) rather than being cut silently.
int doApiPost(const DoApiClient& client, std::string_view jsonBody, std::string& answer, int& httpStatus,
              std::size_t bufferSize = kDoApiBufferSize);

// Stores `record` (iID 0: a new one). Returns ReturnValue: the record's iID (> 0; written into
// record.iID), kXooNameUsed, kXooMissing; or a negative failure as above. A failure of the
// transport or of the answer is also shown through `prompter` when one is given.
int xooSet(const DoApiClient& client, MarketAccount& record, std::string& message,
           platform::Prompter* prompter = nullptr);

// Appends the customer's records to `accounts`. Returns the number of records in `accounts`
// after the call (>= 0), or a negative failure with `accounts` unchanged. A ReturnValue of 0
// or less, or an answer without "RecList", adds nothing. A list element whose cData is not
// hexadecimal or holds fewer than eight lines is skipped; an element of the wrong shape (not
// an object, a number that is no integer) fails the whole call.
int xooList(const DoApiClient& client, MarketAccountList& accounts, std::string& message);

// Removes the record `iID`. Returns ReturnValue (equals iID when the record was deleted) or a
// negative failure.
int xooDelete(const DoApiClient& client, std::int32_t iID, std::string& message);

// Runs one update statement (GBK; values already quoted by the caller). Returns ReturnValue or
// a negative failure (also shown through `prompter`).
int sqlUpdate(const DoApiClient& client, std::string_view statement, std::string& message,
              platform::Prompter* prompter = nullptr);

// "Ret:%d,State:%d".
std::string doApiFailureText(int result, int httpStatus);

}  // namespace orvane::market
