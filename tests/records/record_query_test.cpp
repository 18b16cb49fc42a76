// The record query without a server: the statement of the condition dialog, and the reading of
// list, tracking, detail and printing answers from fixtures.
#include "records/record_query.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "util/encoding.h"
#include "util/scramble.h"

namespace orvane::records {
namespace {

using K = ColumnKind;

// GBK bytes of `text`, matching the encoding the statement builder writes conditions in.
std::string g(std::u16string_view text) { return util::utf16ToGbk(text); }

server::ExpressKind kind(const char* code, std::u16string_view name) {
    server::ExpressKind k;
    k.code = code;
    k.name = g(name);
    return k;
}

// A fixed today keeps the clamping of future end dates deterministic.
const util::CivilDate kToday{2024, 3, 15};

// Two kinds are known and only the first is offered. 特快 filters by its code, 敦豪 is known but adds
// no condition, and the code `EMS` used as a name matches nothing.
server::BaseData kinds() {
    server::BaseData data;
    data.mutableKinds().push_back(kind("EMS", u"特快"));
    data.mutableKinds().push_back(kind("DHL", u"敦豪"));
    data.setOfferedKinds({0});  // only 特快 is offered for entry
    return data;
}

// Without pictures the statement has no join. The customer id becomes the a.icid restriction at
// the head of every statement.
server::ServerSession session(bool pictures = false) {
    server::ServerSession s;
    s.customerId = 1001;
    s.workPeriod = 5;
    s.pictureFlag = pictures;
    return s;
}

// The start date is written without leading zeros and the end date with them; kHead shows both
// normalised to two digits.
RecordConditions march() {
    RecordConditions c;
    c.from = u"2024.3.1";
    c.to = u"2024.03.10";
    return c;
}

// The business date runs from the start of the first day to 23:59:59.998 of the last day, inside
// the same whole-day range.
const std::string kHead =
    " FROM tarvo.dbo.client_rec a WHERE a.icid=1001 AND a.ddate BETWEEN '2024.03.01 0:0:0.0' AND "
    "'2024.03.10 23:59:59.998'";

TEST(RecordStatement, EachConditionAfterTheRange) {
    const struct {
        const char* what;
        std::function<void(RecordConditions&)> set;
        std::string tail;
    } cases[] = {
        {"nothing chosen", [](RecordConditions&) {}, ""},
        {"one type", [](RecordConditions& c) { c.itemTypes = {true, false, false}; }, " AND a.nitemtype=0"},
        {"two types", [](RecordConditions& c) { c.itemTypes = {true, false, true}; }, " AND a.nitemtype IN(0,2)"},
        {"no type", [](RecordConditions& c) { c.itemTypes = {false, false, false}; }, ""},
        {"payment", [](RecordConditions& c) { c.payWays = {false, true, false}; }, " AND a.npayway=1"},
        {"languages", [](RecordConditions& c) { c.languages = {false, true, true}; }, " AND a.nlanguage IN(1,2)"},
        {"unsettled", [](RecordConditions& c) { c.settled = false; }, " AND a.ifid=0"},
        {"settled", [](RecordConditions& c) { c.unsettled = false; }, " AND a.ifid>0"},
        {"neither settlement box", [](RecordConditions& c) { c.settled = c.unsettled = false; }, ""},
        {"state 送达", [](RecordConditions& c) { c.state = 3; }, " AND a.nstate=3"},
        {"state 所有已发送", [](RecordConditions& c) { c.state = 12; }, " AND a.nstate>0"},
        {"state 未送达正常件", [](RecordConditions& c) { c.state = 13; }, " AND a.nstate<3"},
        {"state 所有异常件", [](RecordConditions& c) { c.state = 14; }, " AND a.nstate>3"},
        {"state 全部", [](RecordConditions& c) { c.state = 11; }, ""},
        {"pieces +1", [](RecordConditions& c) { c.pieces = 1; }, " AND a.iitem=1"},
        {"pieces -1", [](RecordConditions& c) { c.pieces = -1; }, " AND a.iitem<>1"},
        {"quote in a LIKE value", [](RecordConditions& c) { c.waybill = u"O'B"; }, " AND a.cnum LIKE '%O''B%'"},
        {"department", [](RecordConditions& c) { c.department = u"O'Neil"; }, " AND a.cdepart='O''Neil'"},
        {"offered kind by its code", [](RecordConditions& c) { c.kindName = u"特快"; }, " AND a.cemskind='EMS'"},
        {"kind not offered", [](RecordConditions& c) { c.kindName = u"敦豪"; }, ""},
        {"unknown kind", [](RecordConditions& c) { c.kindName = u"EMS"; }, ""},
        {"receiver in GBK", [](RecordConditions& c) { c.receiver = u" 张三 "; },
         " AND a.creceiver LIKE '%" + g(u"张三") + "%'"},
    };
    const server::BaseData data = kinds();
    for (const auto& c : cases) {
        RecordConditions conditions = march();
        c.set(conditions);
        const RecordQueryBuild build = buildRecordQuery(conditions, session(), data, kToday);
        EXPECT_TRUE(build.ok()) << c.what;
        EXPECT_EQ(build.statement, kHead + c.tail) << c.what;
    }
}

// The conditions are set in one order and come out in the builder's fixed order. Department,
// destination, pay direction and sender are exact matches; the other texts use LIKE with % on both
// sides.
TEST(RecordStatement, ConditionOrderJoinAndTimeColumns) {
    RecordConditions c = march();
    c.sender = u"S";
    c.phone = u"P";
    c.receiver = u"R";
    c.payDir = u"PP";
    c.customs = u"C";
    c.reference = u"F";
    c.transfer = u"T";
    c.waybill = u"W";
    c.kindName = u"特快";
    c.reserve = u"V";
    c.mark = u"M";
    c.destination = u"D";
    c.department = u"E";
    c.pieces = 2;
    c.state = 1;
    c.unsettled = false;
    c.languages = {true, false, false};
    c.payWays = {true, false, false};
    c.itemTypes = {true, false, false};
    const RecordQueryBuild build = buildRecordQuery(c, session(true), kinds(), kToday);
    EXPECT_EQ(build.statement,
              " FROM tarvo.dbo.client_rec a LEFT OUTER JOIN tarvo.dbo.client_rec_pic b ON(a.irid=b.irid) WHERE "
              "a.icid=1001 AND a.ddate BETWEEN '2024.03.01 0:0:0.0' AND '2024.03.10 23:59:59.998'"
              " AND a.nitemtype=0 AND a.npayway=0 AND a.nlanguage=0 AND a.ifid>0 AND a.nstate=1 AND a.iitem=2"
              " AND a.cdepart='E' AND a.cdes='D' AND a.cmark LIKE '%M%' AND a.creserve LIKE '%V%'"
              " AND a.cemskind='EMS' AND a.cnum LIKE '%W%' AND a.cserviceno LIKE '%T%' AND a.crno LIKE '%F%'"
              " AND a.ccno LIKE '%C%' AND a.cpaydir='PP' AND a.creceiver LIKE '%R%' AND a.cphone LIKE '%P%'"
              " AND a.csender='S'");

    // The entry column filters on dsysdate with the times as typed but padded: "8:00" becomes
    // 08:00:00.
    RecordConditions times = march();
    times.dateColumn = DateColumn::Entry;
    times.from = u"2024.3.1 8:00";
    times.to = u"2024.03.10 18:30:00";
    EXPECT_EQ(buildRecordQuery(times, session(), kinds(), kToday).statement,
              " FROM tarvo.dbo.client_rec a WHERE a.icid=1001 AND a.dsysdate BETWEEN '2024.03.01 08:00:00' AND "
              "'2024.03.10 18:30:00'");
}

TEST(RecordStatement, DateRangeRules) {
    RecordConditions future = march();
    future.to = u"2099.1.1";
    // An end date past today is pulled back to 2024.03.15. The build returns it so the dialog can
    // show the date that was used.
    const RecordQueryBuild clamped = buildRecordQuery(future, session(), kinds(), kToday);
    EXPECT_EQ(clamped.to, u"2024.03.15") << "the dialog shows today";
    EXPECT_NE(clamped.statement.find("'2024.03.15 23:59:59.998'"), std::string::npos) << clamped.statement;

    RecordConditions bad = march();
    bad.from = u"24-3-1";
    bad.to = u"2024.2.1";
    // A bad start date refuses the whole build and leaves the statement empty. Only the start-date
    // message is reported, although the end date also lies before the start.
    const RecordQueryBuild refused = buildRecordQuery(bad, session(), kinds(), kToday);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.errors, u"起始日期不对\r\n");
    EXPECT_TRUE(refused.statement.empty());
}

// ---- Pages -----------------------------------------------------------------------------------

// One OP 1 row with the given fields (1-based) and the rest empty; `count` fields in all.
std::string row(const std::map<int, std::string>& fields, int count = 58) {
    // Fields are joined by newlines, and the row ends with a bell. Missing field numbers stay
    // empty, so `count` alone sets the row's length.
    std::string out;
    for (int i = 1; i <= count; ++i) {
        if (i > 1) out += '\n';
        if (auto f = fields.find(i); f != fields.end()) out += f->second;
    }
    return out + '\a';
}

std::string answer(int total, int page, const std::string& rows) {
    // The answer header is the total, the page number and a bell, followed by the rows.
    return std::to_string(total) + "\n" + std::to_string(page) + "\n\a" + rows;
}

RecordPageContext context() {
    auto data = std::make_shared<server::BaseData>(kinds());
    // The base data supplies the kind names, and 2024-03-10 12:00:00 is the point undelivered
    // records count days to.
    return {data, {{2024, 3, 10}, 12, 0, 0}};
}

std::u16string cellOf(const RecordRow& r, K kind) {
    return r.cells.at(static_cast<std::size_t>(recordPageColumns().position(kind)));
}

std::u16string days(const RecordRow& r) { return r.cells.at(static_cast<std::size_t>(recordDaysColumn())); }

TEST(RecordPage, NumbersPagesAndShortRows) {
    RecordPage page;
    // With a total of 5001 on page 2, there are 2 pages of 5000, and numbering continues at
    // (2-1)*5000+1 = 5001. The id comes from field 1.
    ASSERT_TRUE(readRecordPage(answer(5001, 2, row({{1, "7"}}) + row({{1, "8"}})), context(), page));
    EXPECT_EQ(page.pages, 2);
    ASSERT_EQ(page.rows.size(), 2u);
    EXPECT_EQ(cellOf(page.rows[0], K::Number), u"5001");
    EXPECT_EQ(cellOf(page.rows[1], K::Number), u"5002");
    EXPECT_EQ(page.rows[1].id, 8);
    // On the last page the box wraps to page 1; on page 1 it offers page 2.
    EXPECT_EQ(page.pageBox, u"1页") << "the last page offers the first";

    ASSERT_TRUE(readRecordPage(answer(5001, 1, row({{1, "7"}})), context(), page));
    EXPECT_EQ(page.pageBox, u"2页");

    // A row of 18 fields ends the answer: nothing after it, nothing half-filled.
    ASSERT_TRUE(readRecordPage(answer(3, 1, row({{1, "1"}}) + row({{1, "2"}}, 18) + row({{1, "3"}})), context(), page));
    ASSERT_EQ(page.rows.size(), 1u);
    EXPECT_EQ(page.rows[0].id, 1);
    // 19 fields are enough; the missing ones stay empty.
    ASSERT_TRUE(readRecordPage(answer(1, 1, row({{1, "4"}, {3, "EW1"}}, 19)), context(), page));
    ASSERT_EQ(page.rows.size(), 1u);
    EXPECT_EQ(cellOf(page.rows[0], K::Waybill), u"EW1");
    EXPECT_EQ(cellOf(page.rows[0], K::Goods), u"");

    // No rows at all: the page stays as it was.
    RecordPage kept = page;
    // The answers have a count but no rows, only a count, a header without rows, or nothing at
    // all. Each returns false, and the page keeps its rows.
    for (const char* none : {"0\n1\n\a", "5", "5\n1\n", ""}) {
        EXPECT_FALSE(readRecordPage(none, context(), page)) << none;
        EXPECT_EQ(page.rows.size(), kept.rows.size());
    }
}

TEST(RecordPage, CellsNamesColoursAndDays) {
    // The scrambler advances the random state through the reference, so each scrambled field is
    // encoded differently.
    std::uint32_t random = 11;
    // 300 characters arrive, and the cell keeps the first 254.
    const std::string longAddress(300, 'x');
    const std::string rows =
        row({{1, "21"}, {2, "2024-03-01"}, {4, "1"}, {5, "2"}, {6, "1.5"}, {7, "10"}, {9, "EMS"}, {10, "2"},
             {11, "3"}, {17, "3"}, {18, "&#26446;" + g(u"四")}, {19, "2024-03-05 10:00:00"},
             {24, util::scrambleText("13800138000", 15, random)}, {30, util::scrambleText(longAddress, 304, random)},
             {33, "0"}}) +
        row({{1, "22"}, {2, "2024-03-01"}, {4, "7"}, {9, "XYZ"}, {10, "9"}, {17, "2"}, {18, "nobody"},
             {19, "2024-03-02"}}) +
        row({{1, "23"}, {2, "2024-03"}, {17, "12"}});
    RecordPage page;
    ASSERT_TRUE(readRecordPage(answer(3, 1, rows), context(), page));
    ASSERT_EQ(page.rows.size(), 3u);
    const RecordRow& delivered = page.rows[0];
    EXPECT_EQ(cellOf(delivered, K::ItemType), u"包裹");
    EXPECT_EQ(cellOf(delivered, K::PayWay), u"到付");
    EXPECT_EQ(cellOf(delivered, K::ExpressKind), u"特快");
    EXPECT_EQ(cellOf(delivered, K::Settled), u"√");
    EXPECT_EQ(cellOf(delivered, K::State), u"送达");
    EXPECT_EQ(cellOf(delivered, K::Signer), u"李四") << "references decoded";
    EXPECT_EQ(cellOf(delivered, K::Weight), u"1.500");
    EXPECT_EQ(cellOf(delivered, K::Amount), u"10.00");
    EXPECT_EQ(cellOf(delivered, K::Quantity), u"1") << "below 1 shown as 1";
    EXPECT_EQ(cellOf(delivered, K::ReceiverPhone), u"13800138000");
    EXPECT_EQ(cellOf(delivered, K::ReceiverAddress), std::u16string(254, u'x'));
    // The business date is 03-01 and the delivery date 03-05, giving 4 days.
    EXPECT_EQ(days(delivered), u"4");
    EXPECT_EQ(delivered.colour, (Rgb{0, 128, 0}));

    const RecordRow& moving = page.rows[1];
    // Numbers with no name, and codes missing from the base data, are shown as they came.
    EXPECT_EQ(cellOf(moving, K::ItemType), u"7") << "unknown numbers shown as numbers";
    EXPECT_EQ(cellOf(moving, K::PayWay), u"9");
    EXPECT_EQ(cellOf(moving, K::ExpressKind), u"XYZ");
    EXPECT_EQ(cellOf(moving, K::Signer), u"") << "only a delivered record shows its signer";
    EXPECT_EQ(cellOf(moving, K::DeliveredAt), u"");
    // Not delivered, so the days run from 03-01 to the context's 03-10, which is 9.
    EXPECT_EQ(days(moving), u"9") << "not delivered: days up to now";
    EXPECT_EQ(moving.colour, (Rgb{128, 128, 0}));

    const RecordRow& odd = page.rows[2];
    EXPECT_EQ(cellOf(odd, K::State), u"12");
    EXPECT_EQ(odd.colour, (Rgb{128, 128, 128})) << "any state above 10 is grey";
    EXPECT_EQ(days(odd), u"") << "a business date too short to read gives no days";
    // Every row with a nonzero state is listed for tracking, and state 12 counts as nonzero.
    EXPECT_EQ(page.tracked, (std::vector<std::int32_t>{21, 22, 23}));
}

TEST(RecordPage, StateColours) {
    const struct {
        int state;
        Rgb colour;
    } cases[] = {{-1, {128, 128, 128}}, {0, {128, 128, 128}}, {1, {0, 0, 0}},       {2, {128, 128, 0}},
                 {3, {0, 128, 0}},      {4, {255, 0, 0}},     {10, {255, 0, 0}},    {11, {128, 128, 128}}};
    for (const auto& c : cases) {
        RecordPage page;
        ASSERT_TRUE(readRecordPage(answer(1, 1, row({{1, "1"}, {17, std::to_string(c.state)}})), context(), page));
        EXPECT_EQ(page.rows.at(0).colour, c.colour) << c.state;
    }
}

TEST(RecordPage, SumsAndSummary) {
    // Pieces add up to 2+3=5. Quantities are 3, plus an empty field counted as 1, making 4. Weight
    // is 1.5+2.25=3.750, freight 10+20.5=30.50, and field 25 supplies the 5.00 of 货款.
    const std::string rows = row({{1, "1"}, {5, "2"}, {6, "1.5"}, {7, "10"}, {25, "5"}, {33, "3"}, {49, "100"}}) +
                             row({{1, "2"}, {5, "3"}, {6, "2.25"}, {7, "20.5"}, {26, "0.004"}, {49, "50"}});
    RecordPage page;
    ASSERT_TRUE(readRecordPage(answer(2, 1, rows), context(), page));
    EXPECT_EQ(page.sums.pieces, 5);
    EXPECT_EQ(page.sums.quantity, 4);
    EXPECT_DOUBLE_EQ(page.sums.insured, 0) << "the page does not show the insured value";
    EXPECT_EQ(page.summary, u"●共 2 票，1 页。◇当前为第1页：2票5件,重量3.750公斤,运费30.50元,货款5.00元");
    // No row sets field 17, so both rows have state 0 and none is tracked.
    EXPECT_TRUE(page.tracked.empty()) << "state 0 records have no tracking";
}

TEST(RecordPage, CountsOfAHostileAnswerStopAtTheLargestNumber) {
    // Each count on its own is a valid 64-bit number; their sum is not.
    const std::string huge = "9223372036854775807";
    const std::string rows = row({{1, "1"}, {5, huge}, {33, huge}}) + row({{1, "2"}, {5, huge}, {33, huge}}) +
                             row({{1, "3"}, {5, "-1"}, {33, "5"}});
    RecordPage page;
    ASSERT_TRUE(readRecordPage(answer(3, 1, rows), context(), page));
    // Pieces saturate at INT64_MAX after two huge counts, and the -1 then brings them to
    // INT64_MAX-1. Quantities saturate and adding 5 leaves them at INT64_MAX.
    EXPECT_EQ(page.sums.pieces, INT64_MAX - 1) << "stopped at the largest number, then the negative count taken off";
    EXPECT_EQ(page.sums.quantity, INT64_MAX);
    EXPECT_NE(page.summary.find(u"3票9223372036854775806件"), std::u16string::npos)
        << std::string(page.summary.begin(), page.summary.end());
}

TEST(PageBox, OffersTheNextPageAndGoesWhereTyped) {
    EXPECT_EQ(pageBoxText(1, 3), u"2页");
    EXPECT_EQ(pageBoxText(3, 3), u"1页");
    const struct {
        const char16_t* box;
        int current, pages, expected;
    } cases[] = {
        {u"3页", 1, 5, 3}, {u" 9", 1, 5, 5}, {u"1页", 1, 5, 0}, {u"0", 2, 5, 0},
        {u"页", 2, 5, 0},  {u"2", 1, 1, 0},  {u"9", 5, 5, 5},   // a number past the end asks for the last page again
    };
    for (const auto& c : cases) EXPECT_EQ(pageToGo(c.box, c.current, c.pages), c.expected) << c.current;
    // 5001 records need 2 pages and 5000 need 1, so a page holds 5000 records.
    EXPECT_EQ(pageCount(5001, kRecordPageSize), 2);
    EXPECT_EQ(pageCount(5000, kRecordPageSize), 1);
}

TEST(RecordTracking, ListsStayBelowTheBufferAndFillTheirRows) {
    // "1234,5678" is 9 characters; adding ",9012" would reach 14, over the limit of 10, so a new
    // list starts.
    const std::vector<std::string> lists = trackingLists({1234, 5678, 9012, 3456}, 10);
    EXPECT_EQ(lists, (std::vector<std::string>{"1234,5678", "9012,3456"}));
    for (const std::string& l : trackingLists(std::vector<std::int32_t>(20000, 123456789))) EXPECT_LT(l.size(), 50000u);

    RecordPage page;
    ASSERT_TRUE(readRecordPage(answer(2, 1, row({{1, "5"}, {17, "1"}}) + row({{1, "6"}, {17, "1"}})), context(), page));
    // Tracking rows hold an id, date, place and detail. Id 99 is on no page row and is skipped, id
    // 5 fills row 0, and id 6, with two fields, ends the reading.
    const std::string tracking = "3\n1\n\a99\n2024-03-02\nX\nY\a5\n2024-03-02 10:00:00\n" + g(u"深圳") + "\n" +
                                 g(u"已") + "&#25910;" + g(u"寄") + "\a6\n2024-03-03\a";
    ASSERT_TRUE(applyTracking(tracking, page));
    EXPECT_EQ(cellOf(page.rows[0], K::TrackDate), u"2024-03-02 10:00:00");
    EXPECT_EQ(cellOf(page.rows[0], K::TrackPlace), u"深圳");
    EXPECT_EQ(cellOf(page.rows[0], K::TrackDetail), u"已收寄");
    EXPECT_EQ(cellOf(page.rows[1], K::TrackDate), u"") << "a row missing a field ends the reading";
    // A negative count is refused.
    EXPECT_FALSE(applyTracking("-3\n", page));
}

// ---- Detail and printing fields --------------------------------------------------------------

std::string tag(const char* name, const std::string& value) {
    // Each tag is wrapped in bell characters, which the detail and printing readers split on.
    return std::string("\a<") + name + ">" + value + "</" + name + ">\a";
}

TEST(RecordDetailPanel, FeeRowsSignerAndEscapedValues) {
    std::uint32_t random = 3;
    const std::string a = "1\n" + tag("RID", "42") + tag("NUM", "EW 1&2") + tag("STATE", "3") + tag("FID", "9") +
                          tag("AMOUNT", "120.5") + tag("ABASE", "100") + tag("AADDON", "12") +
                          tag("AREMOTE", "0.0005") + tag("ADATE", "2024-03-05 10:00:00") + tag("SIGN", "OK.") +
                          tag("SENDDATE", "1900-01-01") + tag("RNAME", "<b>A&B</b>") +
                          tag("RADDR", util::scrambleText("Road 'x'", 12, random)) + tag("GOODS", g(u"书")) +
                          tag("GPRICE", "1250") + tag("GCRATE", "0.13");
    // Host and port go into the tracking link's URL.
    const RecordDetail d = readRecordDetail(a, {"gw.example", 8080});
    EXPECT_EQ(d.title, u"№ EW 1&2 [ID:42] - 状态:送达");
    std::vector<std::u16string> labels;
    for (const DetailRow& r : d.rows) labels.push_back(r.heading ? u"[" + r.value + u"]" : r.label);
    // A nonzero FID adds the fee section, and the AREMOTE of 0.0005 gives no row of its own. SIGN
    // is shown in the fee heading, and state 3 shows as 送达 in the title.
    EXPECT_EQ(labels, (std::vector<std::u16string>{u"运单号", u"转单号", u"参考号", u"报关号", u"录单时间", u"送达日期",
                                                   u"[费用结算:已核收. ]", u"费用总计", u"基础运费", u"燃油附加",
                                                   u"[物品相关信息]", u"品名", u"价格", u"税率", u"[收件人相关信息]",
                                                   u"姓名", u"地址", u"[发件人相关信息]"}));
    // The total is padded to 10 characters with two decimals. GPRICE 1250 is shown as 12.50, and
    // the rate with four decimals.
    EXPECT_EQ(d.rows[7].value, u"    120.50");
    EXPECT_EQ(d.rows[12].value, u"12.50");
    EXPECT_EQ(d.rows[13].value, u"0.1300");
    EXPECT_NE(d.html.find(u"<tr><td class='nm'>姓名:</td><td>&lt;b&gt;A&amp;B&lt;/b&gt;</td></tr>"), std::u16string::npos);
    EXPECT_NE(d.html.find(u"<tr><td class='nm' valign='top'>地址:</td><td>Road &#39;x&#39;</td></tr>"),
              std::u16string::npos);
    // In the link's query the space and `&` of the waybill number are percent-encoded, while the
    // link text is HTML-escaped.
    EXPECT_NE(d.html.find(u"href='http://gw.example:8080/cgi-bin/VOroz.dll?TarvoTrack&amp;cno=EW%201%262'>EW 1&amp;2</a>"),
              std::u16string::npos)
        << std::string(d.html.begin(), d.html.end());
    EXPECT_EQ(d.html.find(u"<b>A"), std::u16string::npos);

    const std::u16string doc = detailDocument(u"<p>x</p>");
    EXPECT_EQ(doc.find(u"SCRIPT"), std::u16string::npos);
    EXPECT_NE(doc.find(u"<BODY topmargin=1 leftmargin=1 rightmargin=1>\r\n<p>x</p></BODY>"), std::u16string::npos);
}

TEST(ServerRecordFieldsReader, TypedTagsAndUnscrambledTexts) {
    std::uint32_t random = 5;
    const std::string a = "1\n" + tag("WEIGHTB", "2.500") + tag("ITEM", "3") + tag("RPHONE", util::scrambleText("139", 7, random)) +
                          tag("RADDR", util::scrambleText("Main St", 11, random)) + tag("BY3", "b3") + tag("NUM", "EW9");
    // Scrambled texts are unscrambled on reading, a tag that is absent reads as an empty text, and
    // the RID tag is not kept.
    const ServerRecordFields f = readServerRecord(a, 9);
    EXPECT_EQ(f.text("WEIGHTB"), "2.500");
    EXPECT_DOUBLE_EQ(f.decimal("WEIGHTB"), 2.5);
    EXPECT_EQ(f.integer("ITEM"), 3);
    EXPECT_EQ(f.text("RPHONE"), "139");
    EXPECT_EQ(f.text("RADDR"), "Main St");
    EXPECT_EQ(f.text("BY3"), "b3");
    EXPECT_EQ(f.text("CRESERVE"), "");
    EXPECT_EQ(f.find("RID"), nullptr) << "the printing fields leave the identifier tag out";

    // A decimal beyond the 64-bit range keeps its text and gives the nearest whole number.
    const ServerRecordFields big = readServerRecord("1\n" + tag("WEIGHTB", "1e30") + tag("AMOUNT", "-1e30"), 9);
    EXPECT_EQ(big.text("WEIGHTB"), "1e30");
    EXPECT_EQ(big.integer("WEIGHTB"), INT64_MAX);
    EXPECT_EQ(big.integer("AMOUNT"), INT64_MIN);
}

}  // namespace
}  // namespace orvane::records
