// The remote-area check: reading the service's HTML, the message and clipboard texts, when the
// form's values ask for a check, and the exchange with the server double's search page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "lookup/remote_area.h"
#include "server_double.h"
#include "test_support.h"
#include "util/encoding.h"
#include "util/gbk_bytes.h"
#include "util/utf.h"

namespace orvane::lookup {
namespace {

// The heading row holds the "Postal Code" marker that the parser looks for; without a table head
// the answer is refused.
constexpr char kHead[] = "<html><body><table><tr><th>Country</th><th>Postal Code</th><th>City</th><th>Suburb</th></tr>\n";

// The third cell carries an attribute, so a cell tag with attributes must still be read. The
// fourth cell is the place name that goes into places.
std::string row(std::string_view a, std::string_view b, std::string_view c, std::string_view place) {
    return "<tr><td>" + std::string(a) + "</td><td>" + std::string(b) + "</td><td class=\"x\">" + std::string(c) +
           "</td><td>" + std::string(place) + "</td></tr>\n";
}

// Turns the UTF-16 places back into UTF-8 so they can be compared with literals.
std::vector<std::string> placesOf(const RemoteAreaResult& r) {
    std::vector<std::string> out;
    for (const auto& p : r.places) out.push_back(util::utf16ToUtf8(p));
    return out;
}

// The expected value is the number of places, 0 when the page says the area is not remote or the
// table is empty, and -1 when the table head or table end is missing. Markers are matched without
// regard to case.
TEST(RemoteAreaAnswer, MarkersAndFailures) {
    struct Case {
        const char* what;
        std::string html;
        int expected;
    } cases[] = {
        {"not-remote marker in capitals", std::string(kHead) + row("JP", "1", "", "SOMEWHERE") + "Is Not A Remote Area</table>", 0},
        {"no table head", "<html><table><tr><td>a</td></tr></table>", -1},
        {"head without table end", std::string(kHead) + row("JP", "1", "C", "SOMEWHERE"), -1},
        {"table without rows", std::string(kHead) + "</table>", 0},
        {"markers in other case", "<TABLE><TR><TH>POSTAL CODE</TH></TR><TR><TD>JP</TD><TD>1</TD><TD>C</TD><TD>PLACE</TD></TR></TABLE>", 1},
    };
    // A fresh result for each case, so that no earlier case's places can leak into the next.
    for (const Case& c : cases) {
        RemoteAreaResult result;
        EXPECT_EQ(parseRemoteAreaAnswer(c.html, result), c.expected) << c.what;
    }
}

// Traced: the row with an empty first cell adds no place. ZETA's row sets the three cells, with
// &nbsp; and &amp; decoded and the leading blank dropped. Places of 2 and 16 bytes are left out. A
// 255-byte first cell drops the whole row. The duplicate ZETA stays, which gives 4 places.
TEST(RemoteAreaAnswer, RowsGivePlacesSortedWithBoundsAndDuplicates) {
    const std::string html = std::string(kHead) +
                             row("", "00000", "Skip", "EMPTY FIRST") +            // no firstCell from here
                             row("Japan", "99999", "&nbsp;Far &amp; Away", "ZETA") +
                             row("Japan2", "", "", "AB") +                          // 2 bytes: left out
                             row("Japan", "99999", "C", "SIXTEEN LETTERS!") +       // 16 bytes: left out
                             row("Japan", "99999", "C", "ALPHA") + row("Japan", "99999", "C", "ZETA") +
                             row("Japan", "99999", "C", "São Tomé") +               // UTF-8, folded
                             row(std::string(255, 'x'), "1", "C", "TOO LONG ROW") + "</table>";
    RemoteAreaResult result;
    // The return value equals the number of places kept.
    ASSERT_EQ(parseRemoteAreaAnswer(html, result), 4);
    // Places come back sorted, and accented letters are folded to ASCII ("São Tomé" becomes "Sao
    // Tome").
    EXPECT_EQ(placesOf(result), (std::vector<std::string>{"ALPHA", "Sao Tome", "ZETA", "ZETA"}));
    EXPECT_EQ(result.firstCell, "Japan");
    EXPECT_EQ(result.secondCell, "99999");
    EXPECT_EQ(result.thirdCell, "Far & Away");
}

// "<td>JP" has no closing tag and ends where "<td >" opens; a blank inside the tag is accepted.
// The escaped "<\/td>" also ends a cell.
TEST(RemoteAreaAnswer, UnclosedCellEndsWhereTheNextOpens) {
    const std::string html = std::string(kHead) + "<tr><td>JP<td >12345</td><td>Hill</td><td>UNCLOSED</td></tr>\n" +
                             "<tr><td>JP</td><td>12345</td><td>Vale</td><td>NEXT ROW<\\/td></tr></table>";
    RemoteAreaResult result;
    // Two places, sorted, so NEXT ROW comes before UNCLOSED.
    ASSERT_EQ(parseRemoteAreaAnswer(html, result), 2);
    EXPECT_EQ(result.firstCell, "JP");
    EXPECT_EQ(result.secondCell, "12345");
    EXPECT_EQ(placesOf(result), (std::vector<std::string>{"NEXT ROW", "UNCLOSED"}));

    // Invalid UTF-8 is taken leniently rather than refusing the answer.
    RemoteAreaResult lenient;
    // A stray 0xFF and a cut-off 0xC3 still give one place instead of -1.
    EXPECT_EQ(parseRemoteAreaAnswer(std::string(kHead) + row("J\xff", "1", "C", "PLACE\xc3") + "</table>", lenient), 1);
}

// Places 100 to 144 make 45 entries, of which only the first 40 are listed.
TEST(RemoteAreaMessage, FortyLinesOfFortyFiveAndTheClipboardWithoutTheNote) {
    RemoteAreaResult result;
    result.firstCell = "Japan";
    result.secondCell = "99999";
    result.thirdCell = "C";
    for (int i = 0; i < 45; ++i) result.places.push_back(util::utf8ToUtf16("PLACE " + std::to_string(100 + i)));
    const std::string rule = "━━━━━━━━━━━━━━━━━━━━━━━━━";
    const RemoteAreaMessage m = remoteAreaMessage(45, result);
    EXPECT_EQ(m.title, "DHL 偏远地区查询结果");
    // The head line names the total and says that the first 40 follow, then comes the rule line.
    const std::string head = "偏远地区信息共 45 条，前40条如下：\r\n" + rule + "\r\n";
    ASSERT_EQ(m.clipboard.substr(0, head.size()), head);
    // 42 line feeds: the head line, the rule and 40 rows.
    EXPECT_EQ(std::count(m.clipboard.begin(), m.clipboard.end(), '\n'), 42);
    // Each row is the three cells and the place, joined by " \t"; PLACE 139 is the 40th, and PLACE
    // 140 is not listed.
    EXPECT_NE(m.clipboard.find("Japan \t99999 \tC \tPLACE 139\r\n"), std::string::npos);
    EXPECT_EQ(m.clipboard.find("PLACE 140"), std::string::npos);
    // The box adds a closing rule and the clipboard note to the clipboard text.
    EXPECT_EQ(m.box, m.clipboard + rule + "\r\n以上信息已存放系统剪贴板。");

    // With 3 places the head line has no "first 40" part.
    result.places.resize(3);
    const RemoteAreaMessage few = remoteAreaMessage(3, result);
    EXPECT_EQ(few.clipboard.substr(0, few.clipboard.find('\r')), "偏远地区信息共 3 条：");

    // Both 0 and -1 give the same not-found box, and no title or clipboard text.
    for (int found : {0, -1}) {
        const RemoteAreaMessage none = remoteAreaMessage(found, result);
        EXPECT_EQ(none.box, "没有查询到DHL偏远地区信息。");
        EXPECT_TRUE(none.title.empty());
        EXPECT_TRUE(none.clipboard.empty());
    }
}

// Both fields are fixed-size buffers: the GBK name is copied with copyGbkField, and snprintf cuts
// the code to fit.
server::Destination destination(std::u16string_view name, const char* code) {
    server::Destination d;
    util::copyGbkField(d.chineseName, sizeof d.chineseName, util::utf16ToGbk(name));
    std::snprintf(d.code, sizeof d.code, "%s", code);
    return d;
}

// Only destinations with a 2-letter code ask for a check, unless the receiver's country is the GBK
// text 中国, which sends CN. A postcode under 3 characters and an unknown destination never ask.
TEST(RemoteAreaQuery, FormValuesThatAskForACheck) {
    server::BaseData data;
    data.setDestinations({destination(u"日本", "JP"), destination(u"美国", "USA"), destination(u"香港", "HK")});
    const std::string japan = util::utf16ToGbk(u"日本");
    const std::string usa = util::utf16ToGbk(u"美国");
    const std::string china = util::utf16ToGbk(u"中国");
    struct Case {
        std::string dest, country, postcode;
        const char* code;  // nullptr: no check
    } cases[] = {
        {japan, "Japan", "1000001", "JP"},
        {usa, "USA", "10001", nullptr},    // a 3-letter code sends nothing
        {usa, china, "10001", "CN"},       // ... unless the receiver is in China
        {japan, china, "100", "CN"},
        {japan, "Japan", "10", nullptr},   // postcode under 3 characters
        {util::utf16ToGbk(u"火星"), "", "12345", nullptr},
    };
    for (const Case& c : cases) {
        const auto q = remoteAreaQuery(data, c.dest, c.country, c.postcode);
        if (!c.code) {
            EXPECT_FALSE(q) << c.postcode;
            continue;
        }
        ASSERT_TRUE(q) << c.postcode;
        EXPECT_EQ(q->countryCode, c.code);
        EXPECT_EQ(q->postcode, c.postcode);
    }
}

// The keys are sent in a fixed order, with VTI-GROUP repeated between them.
TEST(RemoteAreaRequest, BodyIsFormEncoded) {
    EXPECT_EQ(remoteAreaBody("JP", "100-0001", ""),
              "searchCriteria=searchCriteria&VTI-GROUP=0&selectedCtry=JP&VTI-GROUP=3&inputPostalCode=100-0001"
              "&VTI-GROUP=2&inputCity=");
    // An '&' or '=' in the operator's postcode cannot add a form key; GBK bytes are escaped.
    const std::string body = remoteAreaBody("CN", "1&x=2 \xb1\xb1", "");
    // '&' becomes %26, '=' becomes %3D, a blank becomes '+', and each GBK byte is escaped as %XX.
    EXPECT_EQ(body.substr(body.find("inputPostalCode")), "inputPostalCode=1%26x%3D2+%B1%B1&VTI-GROUP=2&inputCity=");
}

// An empty host, port 0, a port over 65535 and an empty host before the colon are each refused,
// and a refusal leaves the setting as it was.
TEST(RemoteAreaRequest, HostSettingTakesOnlyAHost) {
    EXPECT_EQ(remoteAreaHost(), kDefaultRemoteAreaHost);
    for (const char* bad : {"", "host:0", "host:70000", ":80"}) EXPECT_FALSE(setRemoteAreaHost(bad)) << bad;
    EXPECT_EQ(remoteAreaHost(), kDefaultRemoteAreaHost);
    ASSERT_TRUE(setRemoteAreaHost("search.example:8080"));
    RemoteAreaService service;
    ASSERT_TRUE(parseRemoteAreaHost(remoteAreaHost(), service));
    EXPECT_EQ(service.host, "search.example");
    EXPECT_EQ(service.port, 8080);
    // Puts the default back, since the setting outlives this test.
    ASSERT_TRUE(setRemoteAreaHost(kDefaultRemoteAreaHost));
}

// The server double answers 99999 with 45 places, 10001 with none, and 88888 with two rows.
TEST(RemoteAreaRequest, AgainstTheServerDouble) {
    test::ServerDouble server;
    ASSERT_TRUE(server.start());
    util::SharedHttpRequest http;
    RemoteAreaService service;
    ASSERT_TRUE(parseRemoteAreaHost("127.0.0.1:" + std::to_string(server.port()), service));

    RemoteAreaResult result;
    ASSERT_EQ(remoteAreaLookup(http, service, "JP", "99999", "", result), 45);
    EXPECT_TRUE(std::is_sorted(result.places.begin(), result.places.end()));
    EXPECT_EQ(result.firstCell, "JP");
    EXPECT_EQ(result.thirdCell, "Outer & Far");
    const RemoteAreaMessage m = remoteAreaMessage(45, result);
    EXPECT_NE(m.box.find("共 45 条，前40条如下"), std::string::npos);
    const std::string log = server.log();
    // The request is a POST to the search path with these query keys, and its body matches
    // remoteAreaBody for the same values.
    EXPECT_NE(log.find("POST /jsp/SearchServlet?fromFilter=true&DPEECTR=N&cntry_cd=VN&isoCountryCode=EN"), std::string::npos);
    EXPECT_NE(log.find(remoteAreaBody("JP", "99999", "")), std::string::npos);

    EXPECT_EQ(remoteAreaLookup(http, service, "JP", "10001", "", result), 0);
    // The first cell still comes out as JP even though one row's first cell is empty.
    ASSERT_EQ(remoteAreaLookup(http, service, "JP", "88888", "", result), 2);  // empty first cell, unclosed cell
    EXPECT_EQ(result.firstCell, "JP");

    RemoteAreaService closed;
    // Nothing accepts on this port, so the lookup fails to connect and gives -1.
    test::RefusingPort refusing;
    closed.host = "127.0.0.1";
    closed.port = refusing.port();
    EXPECT_EQ(remoteAreaLookup(http, closed, "JP", "99999", "", result), -1);
    server.stop();
}

}  // namespace
}  // namespace orvane::lookup
