#pragma once
// The company JSON gateway ("/cgi-bin/voroz.dll?DoApi"): the customer's marketplace account
// records (table z_xoo, one row per binding, per customer) and the one update statement the
// client may run on them (its tokens).
//
// Requests are read with a strict, independent JSON reader: the head members "RequestName",
// "w", "icID", "TimeStamp", "MD5" must come first and in that order, with their exact types;
// the MD5 and the TimeStamp (milliseconds of the login time value, within the login's window)
// are checked before anything is read or written. Answers are compact JSON objects with
// "ReturnValue" first; with the server's `jsonAscii` option every non-ASCII character is
// written as a \u escape.
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::testserver::doapi {

// The operation number under which the fault settings address this gateway: "answer.200=TEXT"
// makes every request answer exactly TEXT, "code.200=C" answers {"ReturnValue":C}.
inline constexpr int kFaultOp = 200;

// ReturnValues besides a request's own results.
inline constexpr int kBadRequest = -100;   // not JSON, a head member missing, misplaced or mistyped
inline constexpr int kSite = -101;         // "w" is not this server's site
inline constexpr int kCustomer = -102;     // no such customer
inline constexpr int kRequestName = -103;  // unknown RequestName
inline constexpr int kSignature = -4;      // MD5 does not match
inline constexpr int kTime = -6;           // TimeStamp outside the window
inline constexpr int kNameUsed = -1;       // XOOSet: another record of the customer has the name
inline constexpr int kMissing = -2;        // XOOSet/XOODel: no such record of the customer
inline constexpr int kStatement = -108;    // SqlUpdate: not the token update of an own record

// The MD5 text both sides sign: "m_%010u_RqSig_%llu%s_m".
std::string signatureText(std::uint32_t icID, std::uint64_t timeStamp, std::string_view site);

// "CREATE TABLE IF NOT EXISTS z_xoo ...".
std::string_view createTableSql();

}  // namespace orvane::testserver::doapi
