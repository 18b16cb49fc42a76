/*
 * Serves the JSON gateway. doApi checks the fault overrides, a fixed five-member head, the site,
 * the MD5 signature and the clock skew without the lock, and only then takes the server mutex to
 * work on the z_xoo table, created on demand. Four request names list, store, delete and
 * token-update records, each limited to rows whose icid matches the signed caller. Texts cross the
 * wire as UTF-8 and are stored as GBK, and record data travels as scrambled hex. The token update
 * arrives as SQL text, which parseTokenUpdate reduces to four values and an id for a bound
 * statement.
 */
#include "testserver/json_gateway/doapi.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "testserver/company_server.h"
#include "testserver/schema.h"
#include "testserver/sql_lexer.h"
#include "util/digest.h"
#include "util/encoding.h"
#include "util/scramble.h"

namespace orvane::testserver {
namespace doapi {
namespace {

using Json = nlohmann::ordered_json;

// Padding handed to scrambleText for listed data, and the least number of newlines a stored cData
// must contain.
constexpr std::size_t kScramblePad = 100;
constexpr int kDataLines = 8;

// Widths of the stored texts, terminator included, as the client's record holds them.
constexpr std::size_t kNameWidth = 32;
constexpr std::size_t kKindWidth = 16;
constexpr std::size_t kDateWidth = 32;
constexpr std::size_t kRefreshTokenWidth = 256;
constexpr std::size_t kAccessTokenWidth = 4096;

// GBK of UTF-8 wire text; characters without a GBK form become '?'.
std::string toGbk(const std::string& utf8) { return util::utf16ToGbk(util::utf8ToUtf16(utf8)); }
std::string toUtf8(std::string_view gbk) { return util::utf16ToUtf8(util::gbkToUtf16(gbk)); }

// The one-member object used for every error and for most results. With ascii, non-ASCII
// characters are escaped, and invalid UTF-8 is replaced instead of throwing.
std::string answerCode(int code, bool ascii) {
    Json out;
    out["ReturnValue"] = code;
    return out.dump(-1, ' ', ascii, Json::error_handler_t::replace);
}

// Needs an even length of at least 4, so "abc" fails and "abcd" passes.
bool isHex(std::string_view text) {
    if (text.size() < 4 || text.size() % 2 != 0) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// An int32 member; nullopt when it is missing or no integer of that range.
std::optional<std::int32_t> int32Member(const Json& request, const char* name) {
    // Unsigned and signed integers are range-checked separately; 1.0, a string and 2147483648 all
    // give nullopt.
    const auto it = request.find(name);
    if (it == request.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
        return static_cast<std::int32_t>(v);
    }
    const auto v = it->get<std::int64_t>();
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(v);
}

// The pointer refers into request and is valid only while it lives; null for a missing or
// non-string member.
const std::string* stringMember(const Json& request, const char* name) {
    const auto it = request.find(name);
    if (it == request.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
}

// The plain text of a cData member, nullopt when it is missing or not hexadecimal.
std::optional<std::string> dataMember(const Json& request) {
    const std::string* hex = stringMember(request, "cData");
    if (!hex || !isHex(*hex)) return std::nullopt;
    return util::unscrambleText(*hex);
}

// The checked token UPDATE: the four values and the record id.
struct TokenUpdate {
    std::string dvdate, dadate, crtoken, catoken;
    std::int64_t iid = 0;
};

// "UPDATE tarvo.dbo.z_xoo SET dvdate='..',dadate='..',crtoken='..',catoken='..' WHERE iid=N",
// owner prefix optional, keywords in any case; nothing else.
std::optional<TokenUpdate> parseTokenUpdate(std::string_view statement, std::string& why) {
    const LexResult lex = tokenize(statement);
    if (!lex.ok) {
        why = lex.error;
        return std::nullopt;
    }
    // The token count must be exactly 22: 3 for UPDATE name SET, 3 per column, 3 commas and 4 for
    // WHERE iid = N, so extra clauses or a fifth column fail.
    const auto& t = lex.tokens;
    constexpr std::array<const char*, 4> kColumns = {"dvdate", "dadate", "crtoken", "catoken"};
    constexpr std::array<std::size_t, 4> kWidths = {kDateWidth, kDateWidth, kRefreshTokenWidth, kAccessTokenWidth};
    // UPDATE name SET (col = 'v' ,)x4 WHERE iid = N
    if (t.size() != 3 + 4 * 3 + 3 + 4 || !isWord(t[0], "update") || t[1].kind != TokenKind::Identifier ||
        asciiLower(stripOwnerPrefix(t[1].text)) != "z_xoo" || !isWord(t[2], "set")) {
        why = "not an UPDATE of z_xoo";
        return std::nullopt;
    }
    TokenUpdate out;
    std::array<std::string*, 4> values = {&out.dvdate, &out.dadate, &out.crtoken, &out.catoken};
    std::size_t i = 3;
    for (std::size_t c = 0; c < kColumns.size(); ++c) {
        if (!isWord(t[i], kColumns[c]) || !isPunct(t[i + 1], "=") || t[i + 2].kind != TokenKind::String) {
            why = std::string("expected ") + kColumns[c] + "='...'";
            return std::nullopt;
        }
        // The limit leaves room for the terminator: dvdate may hold up to 31 bytes, catoken up to
        // 4095.
        if (t[i + 2].text.size() >= kWidths[c]) {
            why = std::string(kColumns[c]) + " too long";
            return std::nullopt;
        }
        *values[c] = t[i + 2].text;
        i += 3;
        if (c + 1 < kColumns.size()) {
            if (!isPunct(t[i], ",")) {
                why = "expected ','";
                return std::nullopt;
            }
            ++i;
        }
    }
    if (!isWord(t[i], "where") || !isWord(t[i + 1], "iid") || !isPunct(t[i + 2], "=") ||
        t[i + 3].kind != TokenKind::Number) {
        why = "expected WHERE iid=N";
        return std::nullopt;
    }
    const std::string& number = t[i + 3].text;
    // The id must fit int64 and use the whole number token, otherwise the statement is refused as
    // "bad iid".
    const auto r = std::from_chars(number.data(), number.data() + number.size(), out.iid);
    if (r.ec != std::errc() || r.ptr != number.data() + number.size()) {
        why = "bad iid";
        return std::nullopt;
    }
    return out;
}

}  // namespace

// icID is zero-padded to ten digits, and the stamp and site follow with no separator: icID 42,
// stamp 5000 and site "AB" give "m_0000000042_RqSig_5000AB_m".
std::string signatureText(std::uint32_t icID, std::uint64_t timeStamp, std::string_view site) {
    char id[16];
    std::snprintf(id, sizeof id, "%010u", icID);
    return "m_" + std::string(id) + "_RqSig_" + std::to_string(timeStamp) + std::string(site) + "_m";
}

// IF NOT EXISTS lets doApi run this on every request without harm.
std::string_view createTableSql() {
    return "CREATE TABLE IF NOT EXISTS z_xoo (iid INTEGER PRIMARY KEY, icid INTEGER NOT NULL,"
           " nver INTEGER NOT NULL DEFAULT 0, nex1 INTEGER NOT NULL DEFAULT 0, nex2 INTEGER NOT NULL DEFAULT 0,"
           " nex3 INTEGER NOT NULL DEFAULT 0, iex1 INTEGER NOT NULL DEFAULT 0, iex2 INTEGER NOT NULL DEFAULT 0,"
           " iex3 INTEGER NOT NULL DEFAULT 0, ckind TEXT NOT NULL DEFAULT '', cname TEXT NOT NULL DEFAULT '',"
           " cdata TEXT NOT NULL DEFAULT '', dvdate TEXT NOT NULL DEFAULT '', dadate TEXT NOT NULL DEFAULT '',"
           " crtoken TEXT NOT NULL DEFAULT '', catoken TEXT NOT NULL DEFAULT '', dcreated TEXT)";
}

}  // namespace doapi

std::string CompanyServer::doApi(std::string_view body) {
    using namespace doapi;
    const bool ascii = options_.jsonAscii;
    // The fault overrides come before parsing, so even a malformed body gets the fixed answer or
    // code.
    if (auto fixed = faults_.answerFor(kFaultOp)) return *fixed;
    if (auto code = faults_.codeFor(kFaultOp)) return answerCode(*code, ascii);

    // Parsing with exceptions off yields a discarded value for bad JSON instead of throwing.
    const Json request = Json::parse(body.begin(), body.end(), nullptr, false);
    if (request.is_discarded() || !request.is_object()) return answerCode(kBadRequest, ascii);
    // The head, in its order and with its types.
    constexpr std::array<const char*, 5> kHead = {"RequestName", "w", "icID", "TimeStamp", "MD5"};
    // ordered_json keeps the received member order, so the first five members must be exactly
    // these names in this order; more may follow.
    if (request.size() < kHead.size()) return answerCode(kBadRequest, ascii);
    {
        std::size_t k = 0;
        for (auto it = request.begin(); k < kHead.size(); ++it, ++k)
            if (it.key() != kHead[k]) return answerCode(kBadRequest, ascii);
    }
    const std::string* name = stringMember(request, "RequestName");
    const std::string* site = stringMember(request, "w");
    const std::string* md5 = stringMember(request, "MD5");
    // Both members are present, since the head check matched their names.
    const Json& icIDValue = *request.find("icID");
    const Json& timeValue = *request.find("TimeStamp");
    // A negative or fractional icID or TimeStamp is refused, and icID must also fit 32 bits.
    if (!name || !site || !md5 || !icIDValue.is_number_unsigned() || !timeValue.is_number_unsigned())
        return answerCode(kBadRequest, ascii);
    const auto icIDWide = icIDValue.get<std::uint64_t>();
    const auto timeStamp = timeValue.get<std::uint64_t>();
    if (icIDWide > std::numeric_limits<std::uint32_t>::max()) return answerCode(kBadRequest, ascii);
    const auto icID = static_cast<std::uint32_t>(icIDWide);
    const std::string siteGbk = toGbk(*site);
    // The site is compared after conversion to GBK, and the same GBK bytes enter the signature.
    if (siteGbk != options_.site) return answerCode(kSite, ascii);
    if (util::md5Hex(signatureText(icID, timeStamp, siteGbk)) != *md5) return answerCode(kSignature, ascii);
    // The stamp, in whole seconds, must lie within timeWindowSeconds of the current time moved
    // back by zoneHours. With zoneHours 8 the target is now minus 28800 seconds, and a difference
    // of one more than the window is refused.
    const std::int64_t expected =
        static_cast<std::int64_t>(std::time(nullptr)) - 3600LL * static_cast<std::int64_t>(options_.zoneHours);
    const auto seconds = static_cast<std::int64_t>(timeStamp / 1000u);
    const std::int64_t skew = seconds > expected ? seconds - expected : expected - seconds;
    if (skew > options_.timeWindowSeconds) return answerCode(kTime, ascii);

    // All database work runs under the server mutex; the checks above touch no shared state.
    std::lock_guard lock(mutex_);
    if (!db_.exec(createTableSql())) return answerCode(code::kDatabase, ascii);
    {
        Statement c = db_.prepare("SELECT 1 FROM customer WHERE icid=?");
        c.bindInt(1, icID);
        if (!c.next()) return answerCode(kCustomer, ascii);
    }
    // True only when the record exists and belongs to the signed caller, which keeps each customer
    // to its own ids.
    auto ownRecord = [&](std::int64_t iid) {
        Statement s = db_.prepare("SELECT 1 FROM z_xoo WHERE iid=? AND icid=?");
        s.bindInt(1, iid).bindInt(2, icID);
        return s.next();
    };

    // iID 0 inserts a new record; any other iID updates the caller's own record with that id.
    if (*name == "zDoApiXOOSet") {
        constexpr std::array<const char*, 8> kNumbers = {"iID", "nVer", "nEx1", "nEx2", "nEx3", "iEx1", "iEx2", "iEx3"};
        std::array<std::int32_t, 8> numbers{};
        for (std::size_t k = 0; k < kNumbers.size(); ++k) {
            const auto v = int32Member(request, kNumbers[k]);
            if (!v) return answerCode(kBadRequest, ascii);
            numbers[k] = *v;
        }
        const std::string* cName = stringMember(request, "cName");
        const std::string* cKind = stringMember(request, "cKind");
        const auto data = dataMember(request);
        if (!cName || !cKind || !data) return answerCode(kBadRequest, ascii);
        const std::string nameGbk = toGbk(*cName);
        const std::string kindGbk = toGbk(*cKind);
        std::size_t lines = 0;
        // The unscrambled data must contain at least kDataLines newlines, e.g. eight lines each
        // ending in '\n'.
        for (const char c : *data) lines += c == '\n';
        if (nameGbk.size() >= kNameWidth || kindGbk.size() >= kKindWidth || lines < kDataLines)
            return answerCode(kBadRequest, ascii);
        const std::int64_t iid = numbers[0];
        if (iid != 0 && !ownRecord(iid)) return answerCode(kMissing, ascii);
        {
            // A name may appear once per customer; the record being updated is excluded so it can
            // keep its own name.
            Statement used = db_.prepare("SELECT 1 FROM z_xoo WHERE icid=? AND cname=? AND iid<>?");
            used.bindInt(1, icID).bindText(2, nameGbk).bindInt(3, iid);
            if (used.next()) return answerCode(kNameUsed, ascii);
        }
        // Both statements bind 1-7 to nVer through iEx3, 8-10 to name, kind and data, and 11 to
        // icid. Only position 12 differs: the creation time for an insert, the iid for an update.
        Statement s = iid == 0 ? db_.prepare("INSERT INTO z_xoo (nver, nex1, nex2, nex3, iex1, iex2, iex3, cname, ckind,"
                                             " cdata, icid, dcreated) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)")
                               : db_.prepare("UPDATE z_xoo SET nver=?, nex1=?, nex2=?, nex3=?, iex1=?, iex2=?, iex3=?,"
                                             " cname=?, ckind=?, cdata=? WHERE icid=? AND iid=?");
        for (int k = 1; k < 8; ++k) s.bindInt(k, numbers[static_cast<std::size_t>(k)]);
        s.bindText(8, nameGbk).bindText(9, kindGbk).bindText(10, *data).bindInt(11, icID);
        if (iid == 0) {
            s.bindText(12, nowText());
        } else {
            s.bindInt(12, iid);
        }
        if (!s.run()) return answerCode(code::kDatabase, ascii);
        // The answer is the record's id, the new rowid after an insert.
        return answerCode(static_cast<int>(iid == 0 ? db_.lastInsertId() : iid), ascii);
    }

    if (*name == "zDoApiXOOList") {
        Statement s = db_.prepare(
            "SELECT iid, nver, nex1, nex2, nex3, iex1, iex2, iex3, cname, ckind, crtoken, dvdate, cdata"
            " FROM z_xoo WHERE icid=? ORDER BY iid");
        s.bindInt(1, icID);
        Json list = Json::array();
        while (s.next()) {
            Json element;
            constexpr std::array<const char*, 8> kNumbers = {"iID", "nVer", "nEx1", "nEx2",
                                                             "nEx3", "iEx1", "iEx2", "iEx3"};
            for (int k = 0; k < 8; ++k) element[kNumbers[static_cast<std::size_t>(k)]] = s.integer(k);
            element["cName"] = toUtf8(s.text(8));
            element["cKind"] = toUtf8(s.text(9));
            element["cRToken"] = toUtf8(s.text(10));
            element["dvDate"] = toUtf8(s.text(11));
            // Data goes back as scrambled hex, the form dataMember takes on the way in; dadate and
            // catoken are never listed.
            element["cData"] = util::scrambleText(s.text(12), kScramblePad, random_);
            list.push_back(std::move(element));
        }
        Json out;
        // ReturnValue carries the record count, 0 for a customer with none.
        out["ReturnValue"] = list.size();
        out["RecList"] = std::move(list);
        return out.dump(-1, ' ', ascii, Json::error_handler_t::replace);
    }

    if (*name == "zDoApiXOODel") {
        const auto iid = int32Member(request, "iID");
        if (!iid) return answerCode(kBadRequest, ascii);
        if (!ownRecord(*iid)) return answerCode(kMissing, ascii);
        Statement s = db_.prepare("DELETE FROM z_xoo WHERE iid=? AND icid=?");
        s.bindInt(1, *iid).bindInt(2, icID);
        if (!s.run()) return answerCode(code::kDatabase, ascii);
        return answerCode(*iid, ascii);
    }

    if (*name == "zDoApiSqlUpdate") {
        const auto statement = dataMember(request);
        if (!statement) return answerCode(kBadRequest, ascii);
        std::string why;
        const auto update = parseTokenUpdate(*statement, why);
        // A statement that fails to parse or names another customer's record is refused, and its
        // reason and text go to the refusal list. The received SQL is never run; only the four
        // parsed values reach the bound UPDATE below.
        if (!update || !ownRecord(update->iid)) {
            faults_.noteRefusal("DoApi SqlUpdate: " + (update ? std::string("not the caller's record") : why) + ": " +
                                *statement);
            return answerCode(kStatement, ascii);
        }
        Statement s = db_.prepare("UPDATE z_xoo SET dvdate=?, dadate=?, crtoken=?, catoken=? WHERE iid=? AND icid=?");
        s.bindText(1, update->dvdate).bindText(2, update->dadate).bindText(3, update->crtoken);
        s.bindText(4, update->catoken).bindInt(5, update->iid).bindInt(6, icID);
        if (!s.run()) return answerCode(code::kDatabase, ascii);
        // The answer is the number of rows changed, 1 once ownRecord has confirmed the record.
        return answerCode(db_.changes(), ascii);
    }

    // An unknown RequestName is reported only after the customer check, so an unknown customer
    // gets kCustomer first.
    return answerCode(kRequestName, ascii);
}

}  // namespace orvane::testserver
