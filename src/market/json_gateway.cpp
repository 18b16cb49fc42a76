/*
 * Builds, sends and checks the JSON calls of the gateway's DoApi interface: storing, listing and
 * deleting marketplace account records, and sending a scrambled SQL statement. Every body starts
 * with a shared head (request name, site, customer id, millisecond time stamp and an MD5 signature
 * of these), then takes its own members and is posted by doApiPost. exchange turns the reply into
 * a result: a transport failure, a bad answer, or the ReturnValue integer. Account data lines and
 * statements travel scrambled with a clock-seeded key, and listed records are read back element by
 * element and unscrambled. No state is kept between calls.
 */
#include "market/json_gateway.h"

#include <chrono>
#include <limits>
#include <vector>

#include "util/digest.h"
#include "util/http.h"
#include "util/json.h"
#include "util/numbers.h"
#include "util/scramble.h"

namespace orvane::market {
namespace {

// Where the answer header is read; the gateway's headers are a few hundred bytes.
constexpr std::size_t kHeaderCapacity = 32000;
// Texts of a listed record, as many bytes as are read of each (terminator counted).
constexpr std::size_t kListNameCapacity = 31;
constexpr std::size_t kListKindCapacity = 16;
constexpr std::size_t kListRefreshTokenCapacity = 256;
constexpr std::size_t kListDateCapacity = 31;
// cData of eight lines of at most 63 bytes is about 1 KB of hexadecimal digits.
constexpr std::size_t kListDataCapacity = 16000;

std::uint64_t timeStampNow(const DoApiClient& client) {
    // A clock set on the client overrides the login-time clock; the seconds value becomes
    // milliseconds in doApiTimeStamp.
    return doApiTimeStamp(client.clock ? client.clock() : server::systemLoginTime());
}

// The key and filler of one scrambled text: seeded from the clock, as the server expects
// nothing of them but that they differ now and then.
std::uint32_t scrambleSeed() {
    // The tick count is cut to 32 bits, so only the low bits of the clock seed the key.
    return static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

// Returns an open object without its closing brace; `more` is passed for the MD5 member, so
// callers that append members pass true, and each caller adds "}".
std::string head(const DoApiClient& client, std::string_view requestName, std::uint64_t timeStamp, bool more) {
    std::string body = "{";
    util::jsonAddText(body, "RequestName", requestName, true);
    util::jsonAddText(body, "w", client.w, true);
    util::jsonAddInt(body, "icID", client.icID, true);
    util::jsonAddUInt64(body, "TimeStamp", timeStamp, true);
    util::jsonAddText(body, "MD5", doApiSignature(client.icID, timeStamp, client.w), more);
    return body;
}

// What came back, judged before anything is taken from it.
struct Answer {
    // Negative only when the exchange failed; on success returnValue holds the server's reply.
    int result = 0;       // the call's result when it failed (negative), else 0
    std::int64_t returnValue = 0;
    std::string body;
};

// Posts and checks the answer: a transport failure keeps its result; a status other than 200,
// a body that is not one well-formed JSON object, or a ReturnValue that is not an integer of
// the int32 range is kDoApiBadAnswer. A missing ReturnValue reads as 0.
Answer exchange(const DoApiClient& client, std::string_view body, std::string& message) {
    Answer a;
    int status = 0;
    const int rc = doApiPost(client, body, a.body, status);
    if (rc < 0) {
        a.result = rc;
        message = doApiFailureText(rc, status);
        return a;
    }
    const std::string_view text = a.body;
    bool usable = status == 200 && util::jsonWellFormed(text);
    if (usable) {
        const std::size_t open = text.find_first_not_of(" \t\r\n");
        // A well-formed answer whose top level is an array or a scalar is refused as well.
        usable = text[open] == '{';
    }
    if (usable) {
        const auto kind = util::jsonValueKind("ReturnValue", text);
        // A missing ReturnValue leaves 0, which the callers read as nothing done.
        if (kind != util::JsonKind::Missing) {
            const auto value = util::jsonGetInteger("ReturnValue", text);
            usable = value && *value >= std::numeric_limits<std::int32_t>::min() &&
                     *value <= std::numeric_limits<std::int32_t>::max();
            if (usable) a.returnValue = *value;
        }
    }
    if (!usable) {
        a.result = kDoApiBadAnswer;
        message = doApiFailureText(kDoApiBadAnswer, status);
    }
    return a;
}

void show(platform::Prompter* prompter, const std::string& message) {
    // With no prompter the failure is only returned, through `message` and the result.
    if (prompter) prompter->warning(message, "");
}

bool isHexText(std::string_view text) {
    // Only even-length texts of at least 4 digits pass, e.g. "0A1b" passes while "0A1" and "" do
    // not.
    if (text.size() < 4 || text.size() % 2 != 0) return false;
    for (const char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!hex) return false;
    }
    return true;
}

// One listed record. Returns false when the element has the wrong shape (the whole answer is
// then refused); `skip` is set when it is well-formed but unusable (its cData).
bool readElement(std::string_view element, MarketAccount& account, bool& skip) {
    skip = false;
    if (element.empty() || element.front() != '{') return false;
    struct Number {
        std::string_view name;
        std::int32_t* field;
    };
    const Number numbers[] = {{"iID", &account.iID},   {"nVer", &account.nVer}, {"nEx1", &account.nEx1},
                              {"nEx2", &account.nEx2}, {"nEx3", &account.nEx3}, {"iEx1", &account.iEx1},
                              {"iEx2", &account.iEx2}, {"iEx3", &account.iEx3}};
    // Each number member is optional and stays at the account's default when absent; one that is
    // present but not an int32 integer refuses the whole answer.
    for (const auto& n : numbers) {
        if (util::jsonValueKind(n.name, element) == util::JsonKind::Missing) continue;
        const auto value = util::jsonGetInteger(n.name, element);
        if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
            *value > std::numeric_limits<std::int32_t>::max())
            return false;
        *n.field = static_cast<std::int32_t>(*value);
    }
    // A text member: read at the key itself, so a value elsewhere that equals the key's name
    // is never taken for it. Absent or null: empty.
    bool typed = true;
    auto text = [&](std::string_view name, std::size_t capacity) -> std::string {
        const auto kind = util::jsonValueKind(name, element);
        if (kind == util::JsonKind::Missing || kind == util::JsonKind::Null) return {};
        // A member of the wrong type, such as a number in cName, marks the element as
        // wrong-shaped; this is checked once, after all five texts have been read.
        if (kind != util::JsonKind::String) {
            typed = false;
            return {};
        }
        return util::jsonGetText(name, element.substr(util::jsonFindKey(name, element)), capacity, true);
    };
    account.setName(text("cName", kListNameCapacity));
    account.setKind(text("cKind", kListKindCapacity));
    account.setCRToken(text("cRToken", kListRefreshTokenCapacity));
    account.setDvDate(text("dvDate", kListDateCapacity));
    const std::string data = text("cData", kListDataCapacity);
    if (!typed) return false;
    // An absent or empty cData fails the hex test, so such a record is skipped, as is one whose
    // unscrambled lines setDataLinesFrom refuses.
    skip = !isHexText(data) || !account.setDataLinesFrom(util::unscrambleText(data));
    return true;
}

}  // namespace

DoApiClient doApiClient(const server::ServerSession& session, std::string_view siteId,
                        const server::GatewayConfig& gateway) {
    DoApiClient client;
    // The server session's customer id becomes the icID sent in every head and used in the
    // signature.
    client.icID = static_cast<std::uint32_t>(session.customerId);
    client.w = std::string(siteId);
    client.server = gateway.endpoint();
    return client;
}

std::uint64_t doApiTimeStamp(const server::LoginTime& time) {
    return static_cast<std::uint64_t>(server::loginTimeValue(time)) * 1000u;
}

std::string doApiSignature(std::uint32_t icID, std::uint64_t timeStamp, std::string_view w) {
    std::string id = util::formatInteger(icID);
    std::string text = "m_";
    // The id is zero-padded to 10 digits. Example: icID 42, time stamp 1000 and w "S1" sign the
    // text "m_0000000042_RqSig_1000S1_m".
    text.append(id.size() < 10 ? 10 - id.size() : 0, '0');
    text += id;
    text += "_RqSig_";
    text += util::formatInteger(static_cast<std::int64_t>(timeStamp));
    text += w;
    text += "_m";
    return util::md5Hex(text);
}

std::string xooSetBody(const DoApiClient& client, std::uint64_t timeStamp, const MarketAccount& record,
                       std::uint32_t& random) {
    // `random` is passed by reference so scrambling can advance it.
    std::string body = head(client, "zDoApiXOOSet", timeStamp, true);
    util::jsonAddInt(body, "iID", record.iID, true);
    util::jsonAddInt(body, "nVer", record.nVer, true);
    util::jsonAddInt(body, "nEx1", record.nEx1, true);
    util::jsonAddInt(body, "nEx2", record.nEx2, true);
    util::jsonAddInt(body, "nEx3", record.nEx3, true);
    util::jsonAddInt(body, "iEx1", record.iEx1, true);
    util::jsonAddInt(body, "iEx2", record.iEx2, true);
    util::jsonAddInt(body, "iEx3", record.iEx3, true);
    util::jsonAddText(body, "cName", record.name(), true);
    util::jsonAddText(body, "cKind", record.kind(), true);
    // cData is the last member (false) and is written raw between quotes as the scrambled joined
    // data lines.
    util::jsonAddRaw(body, "cData",
                     "\"" + util::scrambleText(record.joinedDataLines(), kDoApiScramblePad, random) + "\"", false);
    return body + "}";
}

std::string xooListBody(const DoApiClient& client, std::uint64_t timeStamp) {
    return head(client, "zDoApiXOOList", timeStamp, false) + "}";
}

std::string xooDeleteBody(const DoApiClient& client, std::uint64_t timeStamp, std::int32_t iID) {
    std::string body = head(client, "zDoApiXOODel", timeStamp, true);
    util::jsonAddInt(body, "iID", iID, false);
    return body + "}";
}

std::string sqlUpdateBody(const DoApiClient& client, std::uint64_t timeStamp, std::string_view statement,
                          std::uint32_t& random) {
    std::string body = head(client, "zDoApiSqlUpdate", timeStamp, true);
    util::jsonAddRaw(body, "cData", "\"" + util::scrambleText(statement, kDoApiScramblePad, random) + "\"", false);
    return body + "}";
}

int doApiPost(const DoApiClient& client, std::string_view jsonBody, std::string& answer, int& httpStatus,
              std::size_t bufferSize) {
    answer.clear();
    httpStatus = 0;
    // Without a host nothing is sent, and the answer stays empty with status 0.
    if (client.server.host.empty()) return kDoApiNoHost;
    // A buffer size below the HTTP layer's minimum is raised to that minimum.
    if (bufferSize < util::kHttpMinWorkCapacity) bufferSize = util::kHttpMinWorkCapacity;
    std::vector<char> work(bufferSize);
    std::vector<char> header(kHeaderCapacity);
    std::string cookies;
    util::HttpRequest r;
    r.httpVersion = 1.1;
    r.acceptGzip = true;
    r.port = client.server.port;
    r.sendTimeoutMs = 30000;
    r.receiveTimeoutMs = 30000;
    r.connectTimeoutS = 20;
    // Sends and receives may take 30 s each and connecting 20 s, within an overall limit of 120 s.
    r.deadlineMs = 120000;
    r.workBuffer = work.data();
    r.workCapacity = work.size();
    r.responseBuffer = header.data();
    r.responseCapacity = header.size();
    r.cookies = &cookies;
    r.cookieCapacity = 1024;
    r.host = client.server.host;
    r.path = std::string(kDoApiPath);
    r.body = jsonBody;
    r.requestContentType = "application/json; charset=utf-8";
    const int rc = util::executeHttpRequest(r);
    httpStatus = r.status;
    // A positive rc is the body length; on 0 or a failure the answer stays empty.
    if (rc > 0 && r.bodyStart) answer.assign(r.bodyStart, static_cast<std::size_t>(rc));
    return rc;
}

int xooSet(const DoApiClient& client, MarketAccount& record, std::string& message, platform::Prompter* prompter) {
    message.clear();
    if (client.server.host.empty()) return kDoApiNoHost;
    std::uint32_t random = scrambleSeed();
    const Answer a = exchange(client, xooSetBody(client, timeStampNow(client), record, random), message);
    if (a.result < 0) {
        show(prompter, message);
        return a.result;
    }
    // A positive ReturnValue is the record's server id and is stored into iID; zero or a negative
    // value leaves iID as it was.
    if (a.returnValue > 0) record.iID = static_cast<std::int32_t>(a.returnValue);
    return static_cast<int>(a.returnValue);
}

int xooList(const DoApiClient& client, MarketAccountList& accounts, std::string& message) {
    message.clear();
    if (client.server.host.empty()) return kDoApiNoHost;
    const Answer a = exchange(client, xooListBody(client, timeStampNow(client)), message);
    if (a.result < 0) return a.result;
    // A non-positive ReturnValue or a missing RecList leaves the list untouched, and its current
    // size is returned.
    if (a.returnValue <= 0 || util::jsonValueKind("RecList", a.body) == util::JsonKind::Missing)
        return static_cast<int>(accounts.size());
    const auto elements = util::jsonArrayElements("RecList", a.body);
    // Records are collected apart from `accounts`, so a wrong-shaped element later in the array
    // leaves the caller's list unchanged.
    std::vector<MarketAccount> read;
    bool wellShaped = elements.has_value();
    if (wellShaped) {
        for (const auto element : *elements) {
            MarketAccount account;
            bool skip = false;
            if (!readElement(element, account, skip)) {
                wellShaped = false;
                break;
            }
            if (!skip) read.push_back(std::move(account));
        }
    }
    if (!wellShaped) {
        // Status 200 is reported because exchange had already accepted the HTTP answer.
        message = doApiFailureText(kDoApiBadAnswer, 200);
        return kDoApiBadAnswer;
    }
    for (auto& account : read) accounts.append(std::move(account));
    // Returns the size of the whole list, not the number read: a list of 2 plus 3 usable records
    // gives 5.
    return static_cast<int>(accounts.size());
}

int xooDelete(const DoApiClient& client, std::int32_t iID, std::string& message) {
    message.clear();
    if (client.server.host.empty()) return kDoApiNoHost;
    const Answer a = exchange(client, xooDeleteBody(client, timeStampNow(client), iID), message);
    // A failure gives its negative result; otherwise the server's ReturnValue is returned as is.
    return a.result < 0 ? a.result : static_cast<int>(a.returnValue);
}

int sqlUpdate(const DoApiClient& client, std::string_view statement, std::string& message,
              platform::Prompter* prompter) {
    message.clear();
    if (client.server.host.empty()) return kDoApiNoHost;
    std::uint32_t random = scrambleSeed();
    const Answer a = exchange(client, sqlUpdateBody(client, timeStampNow(client), statement, random), message);
    if (a.result < 0) {
        show(prompter, message);
        return a.result;
    }
    return static_cast<int>(a.returnValue);
}

std::string doApiFailureText(int result, int httpStatus) {
    // Example: result -2 with status 404 gives "Ret:-2,State:404".
    return "Ret:" + util::formatInteger(result) + ",State:" + util::formatInteger(httpStatus);
}

}  // namespace orvane::market
