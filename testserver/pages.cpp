// The two public pages the client opens in a browser: the tracking page of a waybill number and
// the price page for a destination, item type and weight.
#include <cmath>

#include "testserver/company_server.h"
#include "testserver/seed.h"
#include "testserver/support.h"
#include "util/encoding.h"
#include "util/numbers.h"

namespace orvane::testserver {
namespace {

// Returns the value of the first pair whose key matches. A missing key and an empty value both
// come back as an empty string, so callers cannot tell them apart.
std::string param(std::string_view query, std::string_view key) {
    for (const auto& [k, v] : parseForm(query))
        if (k == key) return v;
    return {};
}

// Markup characters are below 0x40, where no GBK trail byte lies, so a byte-wise escape is safe.
std::string html(std::string_view text) {
    // Escapes byte by byte, so GBK text passes through unchanged and only the five markup
    // characters are replaced.
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// The title is given in UTF-8 and converted here. The body must already be GBK, because it is
// appended as it is under a charset=gbk meta tag.
std::string page(std::string_view titleUtf8, const std::string& bodyGbk) {
    return gbk("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\"><title>") +
           gbk(titleUtf8) + "</title></head><body>" + bodyGbk + "</body></html>";
}

// Indexed by client_rec.nstate. The eleven entries cover states 0 to 10, which is the range
// trackingPage checks before indexing.
constexpr const char* kStateNames[] = {"未发送", "已发送", "转运中", "送达", "超时", "扣关",
                                       "地址错误", "快件丢失", "退件", "其它异常", "销毁"};

}  // namespace

// Looks up the waybill in client_rec, sorted by irid descending, so only the newest record for a
// reused number is shown. The mutex is held for the rest of the call because both queries use the
// shared db_.
std::string CompanyServer::trackingPage(std::string_view query) {
    const std::string number = param(query, "cno");
    std::lock_guard lock(mutex_);
    Statement rec = db_.prepare("SELECT irid, cdes, nstate, cemskind FROM client_rec WHERE cnum=? ORDER BY irid DESC");
    rec.bindText(1, number);
    std::string body = "<h3>" + gbk("运单号：") + html(number) + "</h3>";
    // An empty number returns before any row is read, so a request without cno never matches a
    // record that has an empty cnum.
    if (number.empty() || !rec.next()) return page("快件跟踪", body + gbk("<p>没有找到该运单号的快件。</p>"));
    // Any value outside 0..10 falls back to the unknown label instead of reading past the end of
    // kStateNames.
    const int state = static_cast<int>(rec.integer(2));
    body += "<p>" + gbk("目的地：") + html(rec.text(1)) + " &nbsp; " + gbk("类别：") + html(rec.text(3)) + " &nbsp; " +
            gbk("状态：") + gbk(state >= 0 && state <= 10 ? kStateNames[state] : "未知") + "</p>";
    body += "<table border=1 cellspacing=0 cellpadding=3><tr><th>" + gbk("时间") + "</th><th>" + gbk("地点") +
            "</th><th>" + gbk("详细信息") + "</th></tr>";
    Statement events = db_.prepare(
        "SELECT ddate, cplace, cdetail, cplace_en, cdetail_en FROM client_rec_track WHERE irid=? ORDER BY ddate, itid");
    events.bindInt(1, rec.integer(0));
    while (events.next()) {
        // Each field prefers the local-language column and uses the _en column only when the first
        // is empty.
        const std::string place = events.text(1).empty() ? events.text(3) : events.text(1);
        const std::string detail = events.text(2).empty() ? events.text(4) : events.text(2);
        body += "<tr><td>" + html(dateTimePart(events.text(0))) + "</td><td>" + html(place) + "</td><td>" +
                html(detail) + "</td></tr>";
    }
    body += "</table>";
    return page("快件跟踪", body);
}

// Prices one destination, item type and weight against every ems_kind row in ipos order, with one
// table row for each kind that price() accepts.
std::string CompanyServer::pricePage(std::string_view query) {
    // The browser sends what the user typed, usually as UTF-8; GBK is taken as it is.
    std::string destination = param(query, "cdes");
    if (util::isUtf8(destination)) destination = util::utf16ToGbk(util::utf8ToUtf16(destination));
    // A missing or unparsable itype becomes 1. A missing weight becomes 0.0, which the check below
    // rejects.
    const int itemType = static_cast<int>(util::parseInteger(param(query, "itype")).value_or(1));
    const double kilograms = util::parseDecimal(param(query, "fweight")).value_or(0.0);
    // Kilograms are rounded to whole grams, half away from zero. For example, 1.2345 kg gives
    // 1234.5, which becomes 1235 g.
    const auto grams = static_cast<std::int64_t>(std::llround(kilograms * 1000.0));
    std::string body = "<h3>" + gbk("价格查询：") + html(destination) + " " + util::formatFixed(kilograms, 3) +
                       "kg</h3>";
    // The w parameter must equal the configured site. This check and the input checks run before
    // the lock, so rejected requests never touch the database.
    if (param(query, "w") != options_.site || destination.empty() || grams <= 0)
        return page("价格查询", body + gbk("<p>请提供目的地和重量。</p>"));
    std::lock_guard lock(mutex_);
    Statement kinds = db_.prepare("SELECT ccode, cname, nmindays, nmaxdays, cremark FROM ems_kind ORDER BY ipos");
    body += "<table border=1 cellspacing=0 cellpadding=3><tr><th>" + gbk("快递类别") + "</th><th>" + gbk("运费") +
            "</th><th>" + gbk("时效") + "</th><th>" + gbk("备注") + "</th></tr>";
    int rows = 0;
    while (kinds.next()) {
        double freight = 0;
        int zone = 0;
        // When price() returns false, the kind is left out of the table. The zone it also fills is
        // not shown on this page.
        if (!price(kinds.text(0), destination, itemType, grams, freight, zone)) continue;
        ++rows;
        body += "<tr><td>" + html(kinds.text(1)) + "</td><td>" + util::formatFixed(freight, 2) + "</td><td>" +
                std::to_string(kinds.integer(2)) + " - " + std::to_string(kinds.integer(3)) + gbk(" 天") +
                "</td><td>" + html(kinds.text(4)) + "</td></tr>";
    }
    body += "</table>";
    // The table header is always written, so an empty result still shows the header followed by
    // the no-result note.
    if (rows == 0) body += gbk("<p>没有查询结果。</p>");
    return page("价格查询", body);
}

}  // namespace orvane::testserver
