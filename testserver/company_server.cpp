/*
 * Serves the test server's side of the client protocols from a SQLite database. Login stores a
 * fresh work-period number in the session table. trans parses an envelope, checks that the account
 * has a live session for that number, then dispatches the operation. The other handlers serve
 * reference data, shared files and print templates. One mutex_ guards db_ and random_, and
 * checkSession and runOperation run under the lock that trans takes. faults_ can make a request
 * answer with a redirect, a forced code or a fixed text before the database is consulted.
 */
#include "testserver/company_server.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "testserver/seed.h"
#include "testserver/support.h"
#include "util/digest.h"
#include "util/gateway_protocol.h"

namespace orvane::testserver {
namespace {

// Codes go out as a decimal number and a newline, e.g. 12 becomes "12\n".
std::string answer(int code) { return std::to_string(code) + "\n"; }

template <class T>
bool parseWhole(std::string_view text, T& value) {
    // Accepts only text that is a number from its first to its last character: "", "12a" and "+5"
    // fail, "-3" parses for signed types, and an out-of-range value fails too.
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Query parameters of a GET target ("ECLogin&w=...&ac=..."); values percent-decoded, '+' kept
// (the login's account and digest are sent as they are).
std::string queryValue(std::string_view query, std::string_view key) {
    // Walks the '&'-separated parts and returns the first whose name equals key, so a part without
    // '=' is skipped and a missing key gives an empty string. E.g. "ECLogin&w=7" with key "w"
    // gives "7", and the leading "ECLogin" is ignored. The loop ends once start passes the end,
    // which also covers an empty query.
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t amp = query.find('&', start);
        if (amp == std::string_view::npos) amp = query.size();
        std::string_view part = query.substr(start, amp - start);
        const std::size_t eq = part.find('=');
        if (eq != std::string_view::npos && part.substr(0, eq) == key)
            return percentDecode(part.substr(eq + 1), false);
        start = amp + 1;
    }
    return {};
}

// Folds only A-F to lower case before the login digest is compared; digits and every other
// character pass through unchanged.
std::string lowerHex(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The opening tag must begin exactly at pos, with nothing skipped. On success value is the text up
// to the first matching close tag and pos moves past that tag, e.g. "<OP>3</OP>" read from 0 gives
// "3" and pos 10. On failure pos is left as it was.
bool takeTag(std::string_view body, std::size_t& pos, std::string_view tag, std::string_view& value) {
    const std::string open = "<" + std::string(tag) + ">";
    const std::string close = "</" + std::string(tag) + ">";
    if (body.substr(pos, open.size()) != open) return false;
    const std::size_t start = pos + open.size();
    const std::size_t end = body.find(close, start);
    if (end == std::string_view::npos) return false;
    value = body.substr(start, end - start);
    pos = end + close.size();
    return true;
}

}  // namespace

// The generator used for work periods is seeded from the current time, so the numbers differ
// between runs.
CompanyServer::CompanyServer(ServerOptions options, FaultState& faults)
    : options_(std::move(options)), faults_(faults),
      random_(static_cast<std::uint32_t>(std::time(nullptr)) ^ 0x9e3779b9u) {}

bool CompanyServer::open(const std::string& path, SeedKind seed, std::string& error) {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    // A missing or zero-length file counts as new and gets the schema and seed data. An existing
    // file must already hold rec_pre_input, and createSchema is run on it again.
    const bool fresh = !std::filesystem::exists(path, ec) || std::filesystem::file_size(path, ec) == 0;
    if (!db_.open(path, false, true, error)) return false;
    if (fresh) {
        if (!createSchema(db_, error) || !seedDatabase(db_, seed, options_.site, error)) return false;
        if (seed == SeedKind::Demo && !options_.modelDir.empty() && !seedPrintModels(db_, options_.modelDir, error))
            return false;
    } else if (db_.scalar("SELECT COUNT(*) FROM sqlite_master WHERE name='rec_pre_input'") == 0) {
        error = "the file is not a server database of this kind";
        return false;
    } else if (!createSchema(db_, error)) {  // tables added since the file was made
        return false;
    }
    // A second connection, reader_, is opened on the same file and given the authorizer below.
    if (!reader_.open(path, true, false, error)) return false;
    // Queries with client conditions may read the business tables and nothing else.
    sqlite3_set_authorizer(
        reader_.handle(),
        [](void*, int action, const char* a1, const char* a2, const char*, const char*) -> int {
            // SELECT statements pass; columns may be read only from the five listed tables (a1 is
            // the table name) and only the five listed functions may be called (a2 is the function
            // name). Every other action is denied, which makes SQLite reject the statement when it
            // is prepared.
            switch (action) {
                case SQLITE_SELECT:
                    return SQLITE_OK;
                case SQLITE_READ: {
                    static constexpr std::string_view kReadable[] = {"client_rec", "client_rec_pic", "client_fee",
                                                                     "rec_pre_input", "client_rec_track"};
                    for (std::string_view table : kReadable)
                        if (a1 && table == a1) return SQLITE_OK;
                    return SQLITE_DENY;
                }
                case SQLITE_FUNCTION: {
                    static constexpr std::string_view kFunctions[] = {"like", "count", "coalesce", "max", "min"};
                    for (std::string_view name : kFunctions)
                        if (a2 && name == a2) return SQLITE_OK;
                    return SQLITE_DENY;
                }
                default:
                    return SQLITE_DENY;
            }
        },
        nullptr);
    return true;
}

std::string CompanyServer::nowText() const { return localTimeText(); }

// Each refusal is written to standard error and handed to faults_ as a note such as "OP 3 refused
// with N: empty payload", then answered as the bare code.
std::string CompanyServer::refuse(int op, int answerCode, const std::string& why) {
    std::string note = "OP " + std::to_string(op) + " refused with " + std::to_string(answerCode) + ": " + why;
    std::fprintf(stderr, "orvane-testserver: %s\n", note.c_str());
    faults_.noteRefusal(std::move(note));
    return answer(answerCode);
}

// ---- Login ---------------------------------------------------------------------------------

std::string CompanyServer::login(std::string_view query) {
    // A redirect set in faults_ answers before any other check.
    if (std::string redirect = faults_.redirect(); !redirect.empty()) return redirect;
    const std::string site = queryValue(query, "w");
    const std::string account = queryValue(query, "ac");
    const std::string digest = lowerHex(queryValue(query, "md5"));
    const std::string timeText = queryValue(query, "it");

    std::lock_guard lock(mutex_);
    // The checks run in a fixed order, each with its own answer: wrong site -1, unknown account
    // -2, unparsable or out-of-window time -6, wrong digest -4, account with nexpress 0 -5, and no
    // session could be stored -3.
    if (site != options_.site) return "-1";
    Statement a = db_.prepare(
        "SELECT cpassword, icid, nmode, nstation, npicture, nnumber, npayway, nexpress, cstation, cstation2, cplace,"
        " cmessage, cplace_en, cmessage_en FROM account WHERE cac=?");
    a.bindText(1, account);
    if (!a.next()) return "-2";
    std::int64_t timeValue = 0;
    if (!parseWhole(timeText, timeValue)) return "-6";
    // The client's time is compared with the current time shifted back by zoneHours. For example,
    // zoneHours 8 moves it back 28800 seconds, and the two may differ by at most timeWindowSeconds
    // either way.
    const std::int64_t expected =
        static_cast<std::int64_t>(std::time(nullptr)) - 3600LL * static_cast<std::int64_t>(options_.zoneHours);
    const std::int64_t skew = timeValue > expected ? timeValue - expected : expected - timeValue;
    if (skew > options_.timeWindowSeconds) return "-6";
    const std::string password = a.text(0);
    // The digest covers the time as it was parsed, so "0012" is hashed as "12". A fixed text and
    // the stored password follow it.
    if (util::md5Hex(std::to_string(timeValue) + "KmoWyd" + password) != digest) return "-4";
    if (a.integer(7) == 0) return "-5";

    const std::int64_t customer = a.integer(1);
    const int mode = static_cast<int>(a.integer(2));
    const bool station = a.integer(3) != 0;
    std::int64_t period = 0;
    // Draws up to 100 candidates from a linear congruential step, each in 100000..899999999, and
    // takes the first one no session row uses. If all of them collide, period stays 0 and login
    // answers -3.
    for (int attempt = 0; attempt < 100 && period == 0; ++attempt) {
        random_ = random_ * 1664525u + 1013904223u;
        const std::int64_t candidate = 100000 + static_cast<std::int64_t>(random_ % 899900000u);
        Statement probe = db_.prepare("SELECT 1 FROM session WHERE irand=?");
        probe.bindInt(1, candidate);
        if (!probe.next()) period = candidate;
    }
    const std::string now = nowText();
    if (period == 0 || !Row()
                            .integer("irand", period)
                            .text("cac", account)
                            .text("dlogin", now)
                            .text("dlast", now)
                            .insert(db_, "session"))
        return "-3";

    std::string code;
    if (customer > 0) {
        Statement c = db_.prepare("SELECT ccode FROM customer WHERE icid=?");
        c.bindInt(1, customer);
        if (c.next()) code = c.text(0);
    }
    // The answer line reads station,customer,period,mode,payway, then a tab, the picture and
    // number flags, and finally N with the customer code when there is one, e.g.
    // "1,42,123456,2,0\t10NAB\n". Station accounts get six more lines, holding the columns
    // cstation to cmessage_en.
    std::string line = std::to_string(station ? 1 : 0) + "," + std::to_string(customer) + "," +
                       std::to_string(period) + "," + std::to_string(mode) + "," + std::to_string(a.integer(6)) +
                       "\t" + (a.integer(4) ? "1" : "0") + (a.integer(5) ? "1" : "0");
    if (!code.empty()) line += "N" + code;
    line += "\n";
    if (station) {
        for (int column = 8; column <= 13; ++column) line += cleanValue(a.text(column)) + "\n";
    }
    return line;
}

// ---- Reference data ------------------------------------------------------------------------

std::string CompanyServer::systemData(std::string_view query) {
    if (std::string redirect = faults_.redirect(); !redirect.empty()) return redirect;
    if (queryValue(query, "w") != options_.site) return "-1";
    std::lock_guard lock(mutex_);
    // The first line is C0 followed by the first character of the volumetric setting. It is D when
    // no such row exists and N when the stored value is empty.
    std::string volumetric = "D";
    {
        Statement s = db_.prepare("SELECT cvalue FROM setting WHERE ckey='volumetric'");
        if (s.next()) volumetric = s.text(0).substr(0, 1);
    }
    if (volumetric.empty()) volumetric = "N";
    // Sections follow in a fixed order: EMB/EME for service kinds, GPB/GPE for destinations, and
    // EPB/EPE for the destinations each kind serves. The whole answer ends with a BEL character.
    std::string out = "C0" + volumetric + "\nEMB\n";
    Statement kinds = db_.prepare("SELECT ccode, cname FROM ems_kind ORDER BY ipos");
    std::vector<std::string> codes;
    while (kinds.next()) {
        codes.push_back(kinds.text(0));
        out += cleanValue(kinds.text(0), true) + "\t" + cleanValue(kinds.text(1), true) + "\n";
    }
    out += "\nEME\n\nGPB\nVERSION:2\n";
    Statement places = db_.prepare(
        "SELECT nlanguage, nzone, ccode, cscan, cpost, cname, cename, ccode2, ccode3 FROM destination ORDER BY ides");
    while (places.next()) {
        out += std::to_string(places.integer(0)) + "," + std::to_string(places.integer(1));
        for (int column = 2; column <= 8; ++column) out += "\t" + cleanValue(places.text(column), true);
        out += "\n";
    }
    out += "\nGPE\n\nEPB\n";
    bool first = true;
    // Each kind with destinations becomes its code on one line and its destinations on the next,
    // separated by tabs. A zone follows a destination only when it is above zero, e.g.
    // "EX\nUS\tJP\t3". Kinds without destinations are left out, and blocks are joined by newlines.
    for (const std::string& kind : codes) {
        Statement list = db_.prepare("SELECT cdes, nzone FROM kind_destination WHERE ckind=? ORDER BY ikd");
        list.bindText(1, kind);
        std::string items;
        while (list.next()) {
            if (!items.empty()) items += "\t";
            items += cleanValue(list.text(0), true);
            if (list.integer(1) > 0) items += "\t" + std::to_string(list.integer(1));
        }
        if (items.empty()) continue;
        if (!first) out += "\n";
        first = false;
        out += kind + "\n" + items;
    }
    out += "\nEPE\n\a";
    return out;
}

// ---- Shared files --------------------------------------------------------------------------

std::string CompanyServer::fileShare(std::string_view body) {
    std::string site, title;
    int parts[6] = {0, 0, 0, 0, 0, 0};
    std::int64_t maxLength = -1;
    static constexpr std::string_view kDateKeys[] = {"year", "month", "day", "hour", "minute", "second"};
    // Fields may come in any order. An unparsable maxlen means no limit, and an unparsable date
    // part counts as 0.
    for (const auto& [key, value] : parseForm(body)) {
        if (key == "w") site = value;
        if (key == "ctitle") title = value;
        if (key == "maxlen" && !parseWhole(value, maxLength)) maxLength = -1;
        for (std::size_t i = 0; i < 6; ++i)
            if (key == kDateKeys[i] && !parseWhole(value, parts[i])) parts[i] = 0;
    }
    if (site != options_.site) return "Error 501: unknown site";
    // Only the part after the last slash or backslash names the file, and the lookup ignores case.
    if (auto slash = title.find_last_of("/\\"); slash != std::string::npos) title = title.substr(slash + 1);
    if (title.empty()) return "Error 502: no file name";

    std::lock_guard lock(mutex_);
    Statement file = db_.prepare("SELECT dmodified, bcontent FROM shared_file WHERE lower(cname)=lower(?)");
    file.bindText(1, title);
    if (!file.next()) return "Error 504: file not found";
    const std::string modified = file.text(0);
    std::string content = file.text(1);
    // A year above zero means the client holds a copy. Its date is formatted like the stored
    // dmodified text and compared as text, and "0" answers that the copy is not older. This
    // happens before any size check.
    const bool hasCopy = parts[0] > 0;
    if (hasCopy) {
        char clientTime[40];
        std::snprintf(clientTime, sizeof clientTime, "%04d-%02d-%02d %02d:%02d:%02d.000", parts[0], parts[1],
                      parts[2], parts[3], parts[4], parts[5]);
        if (std::string_view(clientTime) >= std::string_view(modified)) return "0";
    }
    // A negative maxLength, which is the default, allows any size.
    if (maxLength >= 0 && static_cast<std::int64_t>(content.size()) > maxLength) return "Error 503: file too large";
    return content;
}

bool CompanyServer::putSharedFile(std::string_view name, std::string_view content) {
    std::lock_guard lock(mutex_);
    // Stores or replaces the file by name, stamped with the current time, which fileShare later
    // compares client copies against.
    Statement s = db_.prepare(
        "INSERT INTO shared_file(cname, dmodified, bcontent) VALUES(?,?,?)"
        " ON CONFLICT(cname) DO UPDATE SET dmodified=excluded.dmodified, bcontent=excluded.bcontent");
    s.bindText(1, name).bindText(2, nowText()).bindText(3, content);
    return s.run();
}

bool CompanyServer::drawSeriesNumber(std::string_view series, std::string& number) {
    std::lock_guard lock(mutex_);
    return drawNumber(db_, series, number);
}

void CompanyServer::expireSessions(std::string_view account) {
    std::lock_guard lock(mutex_);
    // An empty account expires every session; otherwise only that account's sessions are expired.
    Statement s = db_.prepare(account.empty() ? "UPDATE session SET nexpired=1"
                                              : "UPDATE session SET nexpired=1 WHERE cac=?");
    if (!account.empty()) s.bindText(1, account);
    s.run();
}

// ---- Statement gateway ---------------------------------------------------------------------

int CompanyServer::parseEnvelope(std::string_view body, Envelope& out) {
    // The tags must appear back to back in this fixed order, and each failure gives its own code.
    // TS is optional; when present it must sit between RAND and DATA, and a bad value reports
    // kCounter. Returns 0 when the envelope is complete.
    std::size_t pos = 0;
    std::string_view v;
    if (!takeTag(body, pos, "WER", v) || !parseWhole(v, out.wer)) return code::kVersion;
    if (!takeTag(body, pos, "WCID", v) || v.empty()) return code::kSite;
    out.site = v;
    if (!takeTag(body, pos, "AC", v)) return code::kAccount;
    out.account = v;
    if (!takeTag(body, pos, "OP", v) || !parseWhole(v, out.op)) return code::kOperation;
    if (!takeTag(body, pos, "ID", v) || !parseWhole(v, out.id)) return code::kId;
    if (!takeTag(body, pos, "NUMBER", v) || !parseWhole(v, out.number)) return code::kCounter;
    if (!takeTag(body, pos, "LCID", v) || !parseWhole(v, out.locale)) return code::kLocale;
    if (!takeTag(body, pos, "RAND", v) || !parseWhole(v, out.workPeriod)) return code::kWorkPeriod;
    out.hasTimestamp = false;
    if (body.substr(pos, 4) == "<TS>") {
        if (!takeTag(body, pos, "TS", v) || !parseWhole(v, out.timestamp)) return code::kCounter;
        out.hasTimestamp = true;
    }
    // The payload runs to the last closing tag (a statement could quote the tag itself); after
    // it only line ends and item terminators may follow.
    constexpr std::string_view kOpen = "<DATA>";
    constexpr std::string_view kClose = "</DATA>";
    if (body.substr(pos, kOpen.size()) != kOpen) return code::kStatement;
    const std::size_t start = pos + kOpen.size();
    // rfind picks the last close tag, and only \n, \r and \a may follow it, so "</DATA>\r\n"
    // passes and "</DATA> " is refused.
    const std::size_t end = body.rfind(kClose);
    if (end == std::string_view::npos || end < start) return code::kStatement;
    for (char c : body.substr(end + kClose.size()))
        if (c != '\n' && c != '\r' && c != '\a') return code::kStatement;
    out.data = body.substr(start, end - start);
    return 0;
}

// Runs under the lock trans takes. The answers come in order: no account name gives kNoLogin, an
// unknown account kAccount, a missing or non-matching work period kNotLoggedIn, and an expired or
// idle session kWorkPeriod.
int CompanyServer::checkSession(const Envelope& e, Session& session) {
    if (e.account.empty()) return code::kNoLogin;
    Statement a = db_.prepare("SELECT icid, nmode, nstation, nexpress, cstation FROM account WHERE cac=?");
    a.bindText(1, e.account);
    if (!a.next()) return code::kAccount;
    if (e.workPeriod <= 0) return code::kNotLoggedIn;
    Statement s = db_.prepare("SELECT nexpired, dlast FROM session WHERE irand=? AND cac=?");
    s.bindInt(1, e.workPeriod).bindText(2, e.account);
    if (!s.next()) return code::kNotLoggedIn;
    // Sessions untouched for sessionIdleMinutes are marked expired, with dlast compared to the
    // cutoff as text. A live session has its dlast renewed on each request.
    const std::string cutoff = localTimeText(0, -60 * options_.sessionIdleMinutes);
    if (s.integer(0) != 0 || s.text(1) < cutoff) {
        Statement expire = db_.prepare("UPDATE session SET nexpired=1 WHERE irand=?");
        expire.bindInt(1, e.workPeriod).run();
        return code::kWorkPeriod;
    }
    Statement touch = db_.prepare("UPDATE session SET dlast=? WHERE irand=?");
    touch.bindText(1, nowText()).bindInt(2, e.workPeriod).run();
    session.account = e.account;
    session.customer = a.integer(0);
    session.workPeriod = e.workPeriod;
    session.mode = static_cast<int>(a.integer(1));
    session.station = a.integer(2) != 0;
    session.stationCode = a.text(4);
    // The nexpress check comes after the session was renewed and filled in, so even this refusal
    // renews dlast.
    if (a.integer(3) == 0) return code::kAccountKind;
    return 0;
}

std::string CompanyServer::trans(std::string_view body) {
    Envelope e;
    if (const int parsed = parseEnvelope(body, e); parsed != 0)
        return refuse(e.op, parsed, "malformed envelope");
    // Forced codes and fixed answers from faults_ apply once the envelope parses, before the site
    // and login checks and without taking the lock.
    if (std::optional<int> forced = faults_.codeFor(e.op)) return answer(*forced);
    if (std::optional<std::string> fixed = faults_.answerFor(e.op)) return *fixed;

    std::lock_guard lock(mutex_);
    if (e.site != options_.site) return refuse(e.op, code::kSite, "unknown site '" + e.site + "'");
    Session session;
    if (const int checked = checkSession(e, session); checked != 0)
        return refuse(e.op, checked, "no valid login for '" + e.account + "'");
    return runOperation(e, session);
}

// Checks run in order: a known operation, an accepted request variant, a customer behind the
// account, then a non-empty payload, which only operation 5 may leave out.
std::string CompanyServer::runOperation(const Envelope& e, const Session& s) {
    // The operations and their request variants come from the table the client builds its
    // envelopes from.
    if (!util::gatewayOperation(e.op)) return refuse(e.op, code::kOperation, "unknown operation");
    if (!util::gatewayVariantAccepted(e.op, e.wer))
        return refuse(e.op, code::kVersion, "request variant " + std::to_string(e.wer) + " not supported");
    if (s.customer <= 0) return refuse(e.op, code::kNoCustomer, "the account belongs to no customer");
    if (trimPayload(e.data).empty() && e.op != 5)
        return refuse(e.op, code::kNoStatement, "empty payload");
    switch (e.op) {
        case 0:
            return opUpload(e, s);
        case 1:
            return opRecordList(e, s);
        case 2:
            return opRecordDetail(e, s, false);
        case 3:
            return opPriceQuote(e, s);
        case 4:
            return opCheckpointScan(e, s);
        case 5:
            return opSettlementSummary(e, s);
        case 6:
            return opSettlementEntries(e, s);
        case 7:
            return opRecordDetail(e, s, true);
        case 8:
            return opPreRecordList(e, s);
        case 9:
            return opPriceQuery(e, s);
        case 10:
            return opDeletePreRecords(e, s);
        case 11:
            return opPreRecordFields(e, s);
        case 12:
            return opNumber(e, s);
        case 13:
            return opTracking(e, s);
        default:
            // Any other operation that gatewayOperation accepts goes to the market check.
            return opMarketCheck(e, s);
    }
}

}  // namespace orvane::testserver

namespace orvane::testserver {

// ---- Print templates -----------------------------------------------------------------------

std::string CompanyServer::printModels(std::string_view body) {
    std::string site;
    for (const auto& [key, value] : parseForm(body))
        if (key == "w") site = value;
    // The client appends the template name to the body as it is (GBK, not encoded).
    std::string model;
    // Only the first "&cmodel=" counts, and the name runs raw to the next '&' or to the end, so it
    // is never percent-decoded.
    const std::size_t at = body.find("&cmodel=");
    const bool named = at != std::string_view::npos;
    if (named) {
        const std::string_view rest = body.substr(at + 8);
        model = rest.substr(0, rest.find('&'));
    }
    // Only the list request honors a redirect from faults_.
    if (!named) {
        if (std::string redirect = faults_.redirect(); !redirect.empty()) return redirect;
    }
    // A site mismatch answers -1 on its own line for both kinds of request.
    if (site != options_.site) return "-1\n";
    std::lock_guard lock(mutex_);
    if (!named) {
        // "+" and a first line, then one line per template: its kind digit and its name.
        std::string out = "+0\n";
        Statement list = db_.prepare("SELECT ckind, cname FROM print_model ORDER BY ckind, cname");
        while (list.next()) out += std::to_string(list.integer(0)) + cleanValue(list.text(1)) + "\n";
        return out;
    }
    Statement one = db_.prepare("SELECT btxt, bxls FROM print_model WHERE cname=?");
    one.bindText(1, model);
    if (!one.next()) return "-1\n";
    // A template answer is +0, the definition length less one, the workbook length, then both
    // blobs back to back. For example, 10 and 2000 bytes give "+0\n9\n2000\n" followed by 2010
    // bytes.
    const std::string definition = one.blob(0);
    const std::string workbook = one.blob(1);
    // The first number is the definition's length less one.
    std::string out = "+0\n" + std::to_string(definition.size() - 1) + "\n" + std::to_string(workbook.size()) + "\n" +
                      definition + workbook;
    // A cut set for this model drops half of the two blobs' combined size from the end, 1005 bytes
    // in that example, so the lengths in the header promise more than arrives.
    if (faults_.modelCut(model)) out.resize(out.size() - (definition.size() + workbook.size()) / 2);
    return out;
}

bool CompanyServer::putPrintModel(int kind, std::string_view name, std::string_view definition,
                                  std::string_view workbook) {
    // Rejects an empty name or one over 31 bytes, a definition under two bytes, an empty workbook,
    // and kinds outside 0..2. The two-byte minimum keeps the length printModels sends, size less
    // one, at least 1. A model with the same name is replaced.
    if (name.empty() || name.size() > 31 || definition.size() < 2 || workbook.empty() || kind < 0 || kind > 2)
        return false;
    std::lock_guard lock(mutex_);
    Statement s = db_.prepare(
        "INSERT INTO print_model(ckind, cname, btxt, bxls) VALUES(?,?,?,?)"
        " ON CONFLICT(cname) DO UPDATE SET ckind=excluded.ckind, btxt=excluded.btxt, bxls=excluded.bxls");
    s.bindInt(1, kind).bindText(2, name).bindBlob(3, definition).bindBlob(4, workbook);
    return s.run();
}

}  // namespace orvane::testserver
