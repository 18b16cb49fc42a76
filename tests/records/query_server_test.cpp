// The record and settlement queries against the real server double: what a page shows agrees
// with the double's SQLite, every condition shape passes the server's statement reader, and
// every kind of failure reaches the clerk as the right message with the page left alone.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "query_server_fixture.h"
#include "records/record_query.h"
#include "records/settlement_query.h"
#include "util/encoding.h"

namespace orvane::records {
namespace {

using K = ColumnKind;
using Fixture = test_support::QueryAgainstServer;

// Returns the GBK bytes of `text`; the double's SQLite holds its texts as GBK, so the tests
// compare against it through this conversion.
std::string g(std::u16string_view text) { return util::utf16ToGbk(text); }

server::ExpressKind kind(const char* code, std::u16string_view name) {
    server::ExpressKind k;
    k.code = code;
    k.name = g(name);
    return k;
}

// Finds a cell by the column's position in the page layout. `at` throws when the position is past
// the row's cells, so a wrong layout fails the test instead of reading outside the row.
std::u16string cellOf(const RecordRow& r, K kind) {
    return r.cells.at(static_cast<std::size_t>(recordPageColumns().position(kind)));
}

// Linear search over the page. It returns nullptr when the id is not on the page, so callers
// assert non-null before dereferencing.
const RecordRow* rowWithId(const RecordPage& page, std::int32_t id) {
    for (const RecordRow& r : page.rows)
        if (r.id == id) return &r;
    return nullptr;
}

class RecordQueryServer : public Fixture {
protected:
    // Every record of the demo customer since 2000.
    std::string allRecords() {
        // Starts from the dialog defaults for today and widens the start to 2000, so every stored
        // record of the customer falls inside the range.
        RecordConditions c = defaultRecordConditions(util::localNow().date);
        c.from = u"2000.01.01";
        // An empty BaseData offers no express kinds, and the defaults name none. EXPECT rather
        // than ASSERT is used because gtest's fatal assertions only compile in functions returning
        // void.
        const RecordQueryBuild build = buildRecordQuery(c, session, server::BaseData(), util::localNow().date);
        EXPECT_TRUE(build.ok());
        return build.statement;
    }
    // No base data, and the current local time, which is the point that day counts of undelivered
    // records are measured to.
    RecordPageContext context() const { return {nullptr, util::localNow()}; }
};

TEST_F(RecordQueryServer, PageAgreesWithTheStoredRecords) {
    // With the picture flag set, the statement joins the picture table, as the offline statement
    // test shows for `session(true)`.
    ASSERT_TRUE(session.pictureFlag) << "the demo account joins the pictures";
    RecordPage page;
    const QueryOutcome o = fetchRecordPage(http, link, allRecords(), 1, 0, context(), page);
    ASSERT_TRUE(o.ok()) << std::string(o.message.begin(), o.message.end());

    // icid 1001 is the demo customer; the built statement restricts on the same column, so both
    // sides count the same rows.
    const std::string mine = " FROM client_rec WHERE icid=1001";
    const int total = static_cast<int>(number("SELECT COUNT(*)" + mine));
    // More than 100 records, yet one page: a page holds 5000 records, as pageCount(5000) == 1 in
    // the offline tests shows.
    ASSERT_GT(total, 100);
    EXPECT_EQ(page.total, total);
    EXPECT_EQ(page.pages, 1);
    EXPECT_EQ(static_cast<int>(page.rows.size()), total);
    EXPECT_EQ(page.sums.pieces, static_cast<long long>(number("SELECT SUM(iitem)" + mine)));
    // The tolerances are half a unit of the last shown digit: weight is shown with three decimals,
    // money with two.
    EXPECT_NEAR(page.sums.weight, number("SELECT SUM(fweight)" + mine), 0.0005);
    EXPECT_NEAR(page.sums.freight, number("SELECT SUM(famount)" + mine), 0.005);
    EXPECT_NEAR(page.sums.collect, number("SELECT SUM(fgoodst)" + mine), 0.005);
    // An rfind at position 0 that returns 0 is a prefix check; the rest of the summary holds the
    // sums checked above.
    EXPECT_EQ(page.summary.rfind(u"●共 " + util::gbkToUtf16(std::to_string(total)) + u" 票，1 页。◇当前为第1页：", 0), 0u);

    // Tracking: the last event of a record in transit, none for a record not yet sent.
    const std::int32_t sent = static_cast<std::int32_t>(number("SELECT MIN(irid)" + mine + " AND nstate=2"));
    // State 2 records are in transit and get tracking. State 0 records are not sent and are left
    // out of the tracking request, so their tracking cells stay empty.
    const std::int32_t unsent = static_cast<std::int32_t>(number("SELECT MIN(irid)" + mine + " AND nstate=0"));
    ASSERT_NE(rowWithId(page, sent), nullptr);
    ASSERT_NE(rowWithId(page, unsent), nullptr);
    EXPECT_TRUE(page.trackingShown);
    // The last event is the one with the highest tracking id.
    const std::string last = " FROM client_rec_track WHERE irid=" + std::to_string(sent) + " ORDER BY itid DESC LIMIT 1";
    EXPECT_EQ(cellOf(*rowWithId(page, sent), K::TrackDetail), util::gbkToUtf16(scalar("SELECT cdetail" + last)));
    EXPECT_EQ(cellOf(*rowWithId(page, sent), K::TrackPlace), util::gbkToUtf16(scalar("SELECT cplace" + last)));
    EXPECT_EQ(cellOf(*rowWithId(page, unsent), K::TrackDate), u"");
    // The receiver telephone arrives scrambled and is shown plain.
    EXPECT_EQ(cellOf(*rowWithId(page, sent), K::ReceiverPhone),
              util::gbkToUtf16(scalar("SELECT cphone FROM client_rec WHERE irid=" + std::to_string(sent))));
}

// Every filter is set at once, so nothing matches. NoRecords, rather than QueryFailure, shows that
// the server's statement reader accepted the statement for each date column.
TEST_F(RecordQueryServer, EveryConditionShapePassesTheServer) {
    server::BaseData kinds;
    kinds.mutableKinds().push_back(kind("EMS", u"特快"));
    kinds.resetOfferedKinds();
    const util::CivilDate today = util::localNow().date;
    RecordConditions c = defaultRecordConditions(today);
    c.from = u"2000.1.1";
    // The quote must be doubled in the LIKE value, or the statement would not parse on the server.
    c.waybill = u"O'B";
    c.pieces = -1;
    c.kindName = u"特快";
    c.itemTypes = {true, false, true};
    c.destination = u"美国";
    c.languages = {false, true, true};
    c.settled = false;
    c.payWays = {false, true, false};
    c.state = 14;
    c.payDir = u"PP";
    c.sender = u"李经理";
    c.department = u"x";
    c.receiver = u"x";
    c.phone = u"1";
    c.mark = u"m";
    c.reserve = u"r";
    c.transfer = u"t";
    c.reference = u"f";
    c.customs = u"c";
    RecordPage page;
    for (DateColumn column : {DateColumn::Business, DateColumn::Entry, DateColumn::Send}) {
        c.dateColumn = column;
        // The entry and send columns take a date with a time, while the business column takes a
        // date alone.
        if (column != DateColumn::Business) c.from = u"2000.01.01 00:00:00";
        const RecordQueryBuild build = buildRecordQuery(c, session, kinds, today);
        ASSERT_TRUE(build.ok());
        const QueryOutcome o = fetchRecordPage(http, link, build.statement, 1, 0, context(), page);
        // The statement is streamed on failure, so the rejected shape shows in the test output.
        EXPECT_EQ(o.status, QueryStatus::NoRecords) << build.statement;
    }
    // One condition that matches: the state filter, counted by the database.
    RecordConditions delivered = defaultRecordConditions(today);
    delivered.from = u"2000.1.1";
    // State 3 is 送达, and the built condition is nstate=3. The count from the database must equal
    // the page total, and every row must show that state's name.
    delivered.state = 3;
    ASSERT_TRUE(fetchRecordPage(http, link, buildRecordQuery(delivered, session, kinds, today).statement, 1, 0,
                                context(), page)
                    .ok());
    EXPECT_EQ(page.total, static_cast<int>(number("SELECT COUNT(*) FROM client_rec WHERE icid=1001 AND nstate=3")));
    for (const RecordRow& r : page.rows) ASSERT_EQ(cellOf(r, K::State), u"送达");
}

TEST_F(RecordQueryServer, FailuresLeaveThePageAlone) {
    const std::string statement = allRecords();
    RecordPage page;
    // A first successful fetch fills the page, so each failure below can be checked against a
    // known row count.
    ASSERT_TRUE(fetchRecordPage(http, link, statement, 1, 0, context(), page).ok());
    const int rows = static_cast<int>(page.rows.size());
    const struct {
        const char* fault;
        QueryStatus status;
        std::u16string message;
    } cases[] = {
        {"wire=error&count=1", QueryStatus::TransportFailure, u"与服务器通讯失败。返回值：-500"},
        {"wire=drop&count=1", QueryStatus::TransportFailure, u"与服务器通讯失败。返回值：-299"},
        {"code.1=-9", QueryStatus::QueryFailure, u"查询失败。返回值：-9"},
        {"answer.1=0%0A1%0A%07", QueryStatus::NoRecords, u"没有符合条件的记录。"},
        {"answer.1=5%0A1", QueryStatus::NoRecords, u"没有符合条件的记录。"},
    };
    // Clearing before each fault keeps faults from piling up across cases.
    for (const auto& c : cases) {
        ASSERT_TRUE(server.fault("clear=1"));
        // The last two answers carry a count but no rows, the same shapes the offline reader
        // rejects, so they read as NoRecords rather than as failures.
        ASSERT_TRUE(server.fault(c.fault)) << c.fault;
        const QueryOutcome o = fetchRecordPage(http, link, statement, 1, 0, context(), page);
        EXPECT_EQ(o.status, c.status) << c.fault;
        EXPECT_EQ(o.message, c.message) << c.fault;
        // An unchanged row count is the evidence that a failed fetch did not touch the page.
        EXPECT_EQ(static_cast<int>(page.rows.size()), rows) << c.fault;
    }
    // A failing tracking request only leaves the tracking columns empty.
    ASSERT_TRUE(server.fault("clear=1"));
    // The fault targets the tracking request only. The list request still succeeds, and only the
    // tracking columns come back empty.
    ASSERT_TRUE(server.fault("code.13=-9"));
    ASSERT_TRUE(fetchRecordPage(http, link, statement, 1, 0, context(), page).ok());
    EXPECT_FALSE(page.trackingShown);
    for (const RecordRow& r : page.rows) ASSERT_EQ(cellOf(r, K::TrackDate), u"");
}

TEST_F(RecordQueryServer, DetailAndPrintingFieldsOfOneRecord) {
    // The receiver holds markup, to check escaping. Both iiid and ifid are 0, so no fee rows are
    // expected. State 1 appears in the title as 已发.
    const long long id = write(
        "INSERT INTO client_rec(icid, cnum, ddate, nstate, creceiver, caddr, cphone, iiid, ifid, fweightb, famount,"
        " cby2) VALUES(1001, 'EWTEST0001', '2024-03-01 00:00:00.000', 1, '<b>A&B</b>', 'Road 1', '139', 0, 0, 2.5,"
        " 88, 'spare')");
    ASSERT_GT(id, 0);
    RecordDetail detail;
    const QueryOutcome o = fetchRecordDetail(link, static_cast<std::int32_t>(id), detail);
    ASSERT_TRUE(o.ok()) << std::string(o.message.begin(), o.message.end());
    EXPECT_EQ(detail.title, u"№ EWTEST0001 [ID:" + util::gbkToUtf16(std::to_string(id)) + u"] - 状态:已发");
    // The receiver is HTML-escaped in the panel, and its raw markup must appear nowhere.
    EXPECT_NE(detail.html.find(u"<td>&lt;b&gt;A&amp;B&lt;/b&gt;</td>"), std::u16string::npos);
    EXPECT_EQ(detail.html.find(u"<b>A&B"), std::u16string::npos);
    EXPECT_NE(detail.html.find(u"<td>Road 1</td>"), std::u16string::npos) << "unscrambled";
    EXPECT_EQ(detail.html.find(u"费用"), std::u16string::npos) << "IID = FID = 0: no fee rows";
    // The tracking link is built from the gateway's host and port. The `&` in its query is escaped
    // as &amp; inside the attribute.
    EXPECT_NE(detail.html.find(u"href='http://127.0.0.1:" + util::gbkToUtf16(std::to_string(server.port())) +
                               u"/cgi-bin/VOroz.dll?TarvoTrack&amp;cno=EWTEST0001'"),
              std::u16string::npos);

    ServerRecordFields fields;
    ASSERT_TRUE(fetchServerRecord(link, static_cast<std::int32_t>(id), fields).ok());
    EXPECT_EQ(fields.text("RADDR"), "Road 1");
    EXPECT_EQ(fields.text("RPHONE"), "139");
    EXPECT_DOUBLE_EQ(fields.decimal("WEIGHTB"), 2.5);
    EXPECT_EQ(fields.text("BY2"), "spare");

    // The third case tells the two readers apart: an answer with a count and nothing else is a
    // query failure for the detail panel but NoRecords for the printing fields.
    const struct {
        const char* fault;
        QueryStatus detail;
        QueryStatus print;
    } cases[] = {
        {"wire=error", QueryStatus::TransportFailure, QueryStatus::TransportFailure},
        {"code.2=-9&code.7=-9", QueryStatus::QueryFailure, QueryStatus::QueryFailure},
        {"answer.2=0%0A&answer.7=0%0A", QueryStatus::QueryFailure, QueryStatus::NoRecords},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(server.fault("clear=1"));
        ASSERT_TRUE(server.fault(c.fault)) << c.fault;
        // The detail as it was before the faulty fetch; its HTML must come through the failure
        // unchanged.
        RecordDetail kept = detail;
        EXPECT_EQ(fetchRecordDetail(link, static_cast<std::int32_t>(id), detail).status, c.detail) << c.fault;
        EXPECT_EQ(detail.html, kept.html);
        EXPECT_EQ(fetchServerRecord(link, static_cast<std::int32_t>(id), fields).status, c.print) << c.fault;
    }
}

// ---- Settlements -----------------------------------------------------------------------------

class SettlementQueryServer : public Fixture {};

TEST_F(SettlementQueryServer, PageAndSummaryAgreeWithTheStoredEntries) {
    const util::CivilDate today = util::localNow().date;
    SettlementConditions c = defaultSettlementConditions(today);
    c.from = u"2000.01.01";
    const SettlementQueryBuild build = buildSettlementQuery(c, session, today);
    ASSERT_TRUE(build.ok());
    SettlementPage page;
    const QueryOutcome o = fetchSettlementPage(http, link, build.statement, 1, 0, page);
    ASSERT_TRUE(o.ok()) << std::string(o.message.begin(), o.message.end());
    const std::string mine = " FROM client_fee WHERE icid=1001";
    EXPECT_EQ(page.total, static_cast<int>(number("SELECT COUNT(*)" + mine)));
    // Every entry of this one-page result is counted.
    EXPECT_EQ(page.counted, page.total);
    EXPECT_NEAR(page.fee, number("SELECT SUM(ffee)" + mine), 0.005);
    // The ticket sum leaves out ntype 1 entries. Those are the 清缴 entries, whose ticket cell is
    // empty below.
    EXPECT_NEAR(page.ticket, number("SELECT SUM(fticket)" + mine + " AND ntype<>1"), 0.005);

    // Only 清缴, amounts from 100 to 50: the server takes the shape and keeps to it.
    c.acknowledged = false;
    c.amountFrom = 100;
    c.amountTo = 50;
    ASSERT_TRUE(fetchSettlementPage(http, link, buildSettlementQuery(c, session, today).statement, 1, 0, page).ok());
    EXPECT_EQ(page.total, static_cast<int>(number("SELECT COUNT(*)" + mine + " AND ntype=1 AND ffee>=100")));
    for (const SettlementRow& r : page.rows) {
        EXPECT_EQ(r.cells[static_cast<std::size_t>(SettlementColumn::Type)], u"清缴");
        EXPECT_EQ(r.cells[static_cast<std::size_t>(SettlementColumn::Ticket)], u"");
    }

    std::u16string message;
    // The given local time appears in the message formatted as 2024-03-05 09:08:07 and marked as
    // local.
    ASSERT_TRUE(fetchSettlementSummary(link, {{2024, 3, 5}, 9, 8, 7}, message).ok());
    EXPECT_EQ(message.rfind(u"业务结算情况\r\n", 0), 0u);
    EXPECT_NE(message.find(u"查询时间:2024-03-05 09:08:07[本地]\r\n"), std::u16string::npos);
    // count=1 makes the drop hit one request, so the next fault can be set without a clear.
    ASSERT_TRUE(server.fault("wire=drop&count=1"));
    EXPECT_EQ(fetchSettlementSummary(link, {}, message).status, QueryStatus::TransportFailure);
    EXPECT_EQ(message, u"通讯错误，查询失败。");
    ASSERT_TRUE(server.fault("code.5=-9"));
    EXPECT_EQ(fetchSettlementSummary(link, {}, message).status, QueryStatus::QueryFailure);
    // A query failure carries the server's return-code text for -9 as its message.
    EXPECT_EQ(message, server::returnCodeText(-9));
}

}  // namespace
}  // namespace orvane::records
