/*
 * Builds the remote-area search form body, posts it through the shared HTTP request record, and
 * reads the answer's HTML table into three header cells plus a sorted list of places.
 * checkRemoteArea runs the whole chain: remoteAreaQuery derives the country code and postcode from
 * the form values, remoteAreaLookup posts and parses, and remoteAreaMessage turns the count and
 * result into box, title and clipboard texts. The configured host is one process-wide string
 * behind a mutex, replaced only by a text that parses as host[:port]. Parsing converts the answer
 * to GBK first, so every length limit counts GBK bytes.
 */
#include "lookup/remote_area.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "server/gateway.h"
#include "util/encoding.h"
#include "util/gbk_text.h"
#include "util/utf.h"

namespace orvane::lookup {
namespace {

// A case-insensitive match of this phrase anywhere in the answer ends the parse with 0 before any
// table is looked for.
constexpr std::string_view kNotRemote = "is not a remote area";
// Rows are read from just past this header text, so the header row's own cell is not taken as
// data.
constexpr std::string_view kTableHead = ">Postal Code<";
// The text is cut at the first table end after the header, so cells of any later table are never
// read.
constexpr std::string_view kTableEnd = "</table";
constexpr std::string_view kRowEnd = "</tr>";
// The shared record's standing receive time-out, given back after the short one.
constexpr int kStandingReceiveTimeoutMs = 600000;
// Drawn above the list and again below it in the message box; remoteAreaMessage converts it to
// UTF-8.
constexpr std::u16string_view kRule = u"━━━━━━━━━━━━━━━━━━━━━━━━━";
static_assert(kRule.size() == 25);

// Case-insensitive search from `from`, returning an offset into the whole text, not into the tail.
// Example: text "a<TD>b", from 1, marker "<td" is found at 0 of "<TD>b" and 1 is returned. A start
// past the end gives npos instead of reaching substr, which would throw.
std::size_t findFrom(std::string_view text, std::size_t from, std::string_view marker) {
    if (from > text.size()) return std::string_view::npos;
    const std::size_t at = util::findNoCase(text.substr(from), marker);
    return at == std::string_view::npos ? at : from + at;
}

// One cell of `text` at or after `pos`, ending before `limit`. The text between the cell's
// opening tag and its end, cleaned of markup; `pos` moves to the end of the cell. A cell left
// unclosed ends where the next one opens, so that one is still found.
std::optional<std::string> readCell(std::string_view text, std::size_t& pos) {
    const std::size_t open = findFrom(text, pos, "<td");
    if (open == std::string_view::npos) return std::nullopt;
    // The '>' that ends the opening tag is looked for from the tag itself, so any attributes
    // between "<td" and '>' are skipped.
    const std::size_t close = util::findCharGbk(text.substr(open), '>');
    if (close == std::string_view::npos) return std::nullopt;
    const std::size_t start = open + close + 1;
    std::size_t end = findFrom(text, start, "</td");
    // An end written as "<\/td" is accepted when no plain "</td" follows.
    if (end == std::string_view::npos) end = findFrom(text, start, "<\\/td");
    if (end == std::string_view::npos) return std::nullopt;
    const std::size_t next = findFrom(text, start, "<td");
    // Example: "<td>a<td>b</td>" gives "a" and leaves pos at the second "<td", so the next call
    // still reads "b".
    if (next != std::string_view::npos && next < end) end = next;
    std::string cell(text.substr(start, end - start));
    util::cleanHtmlText(cell, true);
    // pos stops at the end tag, not past it; the next search for "<td" cannot match "</td", so it
    // moves on to the following cell.
    pos = end;
    return cell;
}

// Form encoding: letters, digits and "-_.*" pass through, a space becomes '+', and every other
// byte, including each byte of a double-byte GBK character, becomes %XX in upper-case hex.
// Example: "A&B 1" gives "A%26B+1".
std::string percentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '*') {
            out.push_back(ch);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

// GBK to UTF-8 through UTF-16, for the cells placed in the UTF-8 message texts.
std::string utf8Of(std::string_view gbk) { return util::utf16ToUtf8(util::gbkToUtf16(gbk)); }

}  // namespace

std::string remoteAreaBody(std::string_view countryCode, std::string_view postcode, std::string_view city) {
    // The values are the operator's text: encoded, so an '&' or '=' in a postcode cannot add
    // or change a form key.
    return "searchCriteria=searchCriteria&VTI-GROUP=0&selectedCtry=" + percentEncode(countryCode) +
           "&VTI-GROUP=3&inputPostalCode=" + percentEncode(postcode) + "&VTI-GROUP=2&inputCity=" + percentEncode(city);
}

int parseRemoteAreaAnswer(std::string answer, RemoteAreaResult& result) {
    result = RemoteAreaResult{};
    // Converted in place before any search, so the markers below are found in GBK text and all
    // cell sizes are GBK byte counts.
    util::utf8ToGbk(answer, true, false);
    std::string_view text(answer);
    if (util::findNoCase(text, kNotRemote) != std::string_view::npos) return 0;
    const std::size_t head = util::findNoCase(text, kTableHead);
    if (head == std::string_view::npos) return -1;
    const std::size_t tableEnd = findFrom(text, head, kTableEnd);
    if (tableEnd == std::string_view::npos) return -1;
    text = text.substr(0, tableEnd);

    std::size_t pos = head + kTableHead.size();
    for (;;) {
        auto first = readCell(text, pos);
        if (!first) break;
        // The remaining cells are read from `row`, the text up to this row end, so a row short of
        // cells yields nothing instead of reading into the next row.
        const std::size_t rowEnd = findFrom(text, pos, kRowEnd);
        if (rowEnd == std::string_view::npos) break;
        const std::string_view row = text.substr(0, rowEnd);  // the rest of the row's cells
        const std::size_t nextRow = rowEnd + kRowEnd.size();
        // An empty or oversized first cell drops the whole row: no header cell and no place are
        // taken from it.
        if (first->empty() || first->size() > kRemoteAreaCellMax) {
            pos = nextRow;
            continue;
        }
        // Only the first usable row sets the header cells, and each slot is filled once; later
        // rows contribute places only.
        if (result.firstCell.empty()) result.firstCell = *first;
        bool ended = false;
        bool skip = false;
        std::string* keep[] = {&result.secondCell, &result.thirdCell};
        // A missing second or third cell ends the whole parse; an oversized one drops just this
        // row's place and moves to the next row.
        for (std::string* slot : keep) {
            auto cell = readCell(row, pos);
            if (!cell) {
                ended = true;
                break;
            }
            if (cell->size() > kRemoteAreaCellMax) {
                skip = true;
                break;
            }
            if (slot->empty()) *slot = *cell;
        }
        if (ended) break;
        if (!skip) {
            auto place = readCell(row, pos);
            if (!place) break;
            // Places of 3 to 15 GBK bytes are listed; others are passed over while the row still
            // counts as read.
            if (place->size() >= kRemoteAreaPlaceMin && place->size() <= kRemoteAreaPlaceMax) {
                std::u16string wide = util::gbkToUtf16(*place);
                // Inserting at lower_bound keeps places ascending; an equal place goes in before
                // the ones already there, so duplicates stay.
                result.places.insert(std::lower_bound(result.places.begin(), result.places.end(), wide), std::move(wide));
            }
        }
        pos = nextRow;
    }
    // A table whose rows gave no place returns 0, the same as the not-remote phrase.
    return static_cast<int>(result.places.size());
}

bool parseRemoteAreaHost(std::string_view text, RemoteAreaService& out) {
    server::GatewayEndpoint endpoint;
    // Host and port come from the gateway's host[:port] parser; only they are copied out.
    if (!server::parseHostPort(text, endpoint)) return false;
    out.host = endpoint.host;
    out.port = endpoint.port;
    return true;
}

namespace {
std::mutex hostMutex;
std::string& configuredHost() {
    // Initialised on first use with the built-in host; every read and write of it takes hostMutex.
    static std::string host = kDefaultRemoteAreaHost;
    return host;
}
}  // namespace

bool setRemoteAreaHost(std::string_view text) {
    RemoteAreaService check;
    if (!parseRemoteAreaHost(text, check)) return false;
    std::lock_guard lock(hostMutex);
    // The raw setting is stored, not the parsed parts; callers parse it again before use.
    configuredHost() = std::string(text);
    return true;
}

std::string remoteAreaHost() {
    std::lock_guard lock(hostMutex);
    return configuredHost();
}

int remoteAreaLookup(util::SharedHttpRequest& http, const RemoteAreaService& service, std::string_view countryCode,
                     std::string_view postcode, std::string_view city, RemoteAreaResult& result) {
    result = RemoteAreaResult{};
    // An empty host or a record that fails setup gives -1 without sending anything.
    if (service.host.empty() || !http.setup(true)) return -1;
    const std::string body = remoteAreaBody(countryCode, postcode, city);
    util::HttpRequest& request = http.prepare(service.host, service.port, kRemoteAreaPath, body, false);
    // Cookies are cleared so the search carries none left on the shared record by earlier
    // exchanges.
    http.cookies().clear();
    // The window thread waits for this answer: it may not take the downloads' ten minutes.
    request.receiveTimeoutMs = kRemoteAreaReceiveTimeoutMs;
    request.deadlineMs = kRemoteAreaReceiveTimeoutMs;
    request.requestContentType.clear();
    const int got = http.execute();
    // The standing time-out is put back right after execute, whatever it returned, for the
    // record's next user.
    request.receiveTimeoutMs = kStandingReceiveTimeoutMs;
    // No answer and a failed exchange both give -1, the same value as an answer without a table.
    if (got <= 0) return -1;
    return parseRemoteAreaAnswer(std::string(http.body()), result);
}

std::optional<RemoteAreaQuery> remoteAreaQuery(const server::BaseData& baseData, std::string_view destination,
                                               std::string_view receiverCountry, std::string_view postcode) {
    const server::Destination* place = baseData.destinationByName(destination);
    if (place == nullptr) return std::nullopt;
    RemoteAreaQuery query;
    // A receiver country of "中国" (compared as GBK) gives CN whatever the destination's code; the
    // destination must still be found by name.
    query.countryCode = receiverCountry == util::utf16ToGbk(u"中国") ? "CN" : std::string(place->codeText());
    // Example: a code text "USA" has 3 characters, so no query is made and the check stays silent.
    if (query.countryCode.size() != 2) return std::nullopt;
    if (postcode.size() < 3) return std::nullopt;
    query.postcode = std::string(postcode);
    return query;
}

RemoteAreaMessage remoteAreaMessage(int found, const RemoteAreaResult& result) {
    RemoteAreaMessage message;
    // Both -1 (failure) and 0 (not remote) give the plain box with an empty title and empty
    // clipboard text.
    if (found <= 0) {
        message.box = kRemoteAreaNothingText;
        return message;
    }
    const std::string rule = util::utf16ToUtf8(kRule);
    std::string text = "偏远地区信息共 " + std::to_string(result.places.size()) + " 条";
    // Above 40 places the header says only the first 40 follow; the count still gives the full
    // number.
    if (result.places.size() > kRemoteAreaShownPlaces) text += "，前40条如下";
    text += "：\r\n" + rule + "\r\n";
    const std::string cells =
        utf8Of(result.firstCell) + " \t" + utf8Of(result.secondCell) + " \t" + utf8Of(result.thirdCell) + " \t";
    const std::size_t shown = std::min(result.places.size(), kRemoteAreaShownPlaces);
    for (std::size_t i = 0; i < shown; ++i) text += cells + util::utf16ToUtf8(result.places[i]) + "\r\n";
    message.clipboard = text;
    // The box is the clipboard text plus the closing rule and the clipboard note.
    message.box = text + rule + "\r\n" + kRemoteAreaClipboardNote;
    message.title = kRemoteAreaTitle;
    return message;
}

std::optional<RemoteAreaMessage> checkRemoteArea(util::SharedHttpRequest& http, const RemoteAreaService& service,
                                                 const server::BaseData& baseData, std::string_view destination,
                                                 std::string_view receiverCountry, std::string_view postcode) {
    const auto query = remoteAreaQuery(baseData, destination, receiverCountry, postcode);
    if (!query) return std::nullopt;
    RemoteAreaResult result;
    // The city value of the form is sent empty.
    const int found = remoteAreaLookup(http, service, query->countryCode, query->postcode, "", result);
    return remoteAreaMessage(found, result);
}

}  // namespace orvane::lookup
