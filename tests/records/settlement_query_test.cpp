// The settlement query without a server: the statement of the condition dialog, the reading
// of entry pages and the summary message.
#include "records/settlement_query.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>

#include "util/encoding.h"

namespace orvane::records {
namespace {

// GBK bytes for the answers that the page reader decodes back to UTF-16.
std::string g(std::u16string_view text) { return util::utf16ToGbk(text); }

// Each case changes a fresh set of conditions and checks only what follows the fixed head. The
// head shows the customer id, and the dates padded to two digits with the start and end times of
// the day.
TEST(SettlementStatement, ConditionsInOrder) {
    server::ServerSession s;
    s.customerId = 1001;
    const std::string head =
        " FROM tarvo.dbo.client_fee WHERE icid=1001 AND dpdate BETWEEN '2024.03.01 0:0:0.0' AND "
        "'2024.03.10 23:59:59.998'";
    // Rules the cases show: clearing off gives ntype=0, acknowledged off gives ntype=1, and both
    // off gives no type filter. A zero bound is dropped, and with 100 to 50 only the lower bound
    // stays. 0.005 to 0.009 and NaN add nothing. Texts have their quotes doubled, and the invoice
    // is matched inside a LIKE.
    const struct {
        const char* what;
        std::function<void(SettlementConditions&)> set;
        std::string tail;
    } cases[] = {
        {"nothing", [](SettlementConditions&) {}, ""},
        {"only 核收", [](SettlementConditions& c) { c.clearing = false; }, " AND ntype=0"},
        {"only 清缴", [](SettlementConditions& c) { c.acknowledged = false; }, " AND ntype=1"},
        {"neither type", [](SettlementConditions& c) { c.acknowledged = c.clearing = false; }, ""},
        {"amounts 100 to 50", [](SettlementConditions& c) { c.amountFrom = 100, c.amountTo = 50; }, " AND ffee>=100.00"},
        {"amounts 0 to 50", [](SettlementConditions& c) { c.amountTo = 50; }, " AND ffee<=50.00"},
        {"amounts 0.005 to 0.009", [](SettlementConditions& c) { c.amountFrom = 0.005, c.amountTo = 0.009; }, ""},
        {"amount not a number", [](SettlementConditions& c) { c.amountFrom = std::nan(""); }, ""},
        {"all in order",
         [](SettlementConditions& c) {
             c.acknowledged = false;
             c.amountFrom = 1.5;
             c.amountTo = 2.25;
             c.clerk = u"O'Neil";
             c.invoice = u"FP'1";
         },
         " AND ntype=1 AND ffee>=1.50 AND ffee<=2.25 AND cmname='O''Neil' AND cinvoice LIKE '%FP''1%'"},
    };
    for (const auto& c : cases) {
        SettlementConditions conditions;
        conditions.from = u"2024.3.1";
        conditions.to = u"2024.3.10";
        c.set(conditions);
        const SettlementQueryBuild build = buildSettlementQuery(conditions, s, {2024, 3, 15});
        EXPECT_EQ(build.statement, head + c.tail) << c.what;
    }
    // A to date after today (2024-03-15, the third argument) is clamped to today.
    SettlementConditions future;
    future.from = u"2024.3.1";
    future.to = u"2030.1.1";
    EXPECT_EQ(buildSettlementQuery(future, s, {2024, 3, 15}).to, u"2024.03.15");
    // A from date of 2024.3.20 now lies after the clamped end date, so errors holds the message in
    // place of a statement.
    future.from = u"2024.3.20";
    EXPECT_EQ(buildSettlementQuery(future, s, {2024, 3, 15}).errors, u"结束日期早于起始日期");
}

// cells is indexed by the column's numeric value.
std::u16string cell(const SettlementRow& r, SettlementColumn c) { return r.cells[static_cast<std::size_t>(c)]; }

TEST(SettlementPageReader, TypesSumsRemarksAndShortRows) {
    // The answer has a total line (2500), the current page line (2), then rows split by bells with
    // fields split by newlines. The memo is the last field and may hold its own newline. Row 14
    // has only five fields.
    const std::string answer = "2500\n2\n\a"
                               "11\n2024-03-01\nFP1\n0\n100\n106\nRMB\n100\n" + g(u"周") + "\nadmin\npaid\nin two lines\a"
                               "12\n2024-03-02\n\n1\n50\n999\nRMB\n50\nx\nadmin\n\a"
                               "13\n2024-03-03\nFP3\n7\n10\n10.6\nRMB\n10\nx\nadmin\nodd type\a"
                               "14\n2024-03-04\nFP4\n0\n1000\a"
                               "15\n2024-03-05\nFP5\n0\n1\n1\nRMB\n1\nx\nadmin\nafter the short row\a";
    SettlementPage page;
    ASSERT_TRUE(readSettlementPage(answer, page));
    EXPECT_EQ(page.pages, 3);
    // Row 14 is listed but not counted, and row 15 is never read.
    ASSERT_EQ(page.rows.size(), 4u) << "the short row is listed and ends the reading";
    // The first row on page 2 is numbered 1001, not taken from the id.
    EXPECT_EQ(cell(page.rows[0], SettlementColumn::Number), u"1001");
    EXPECT_EQ(page.rows[0].id, 11);
    EXPECT_EQ(cell(page.rows[0], SettlementColumn::Type), u"核收");
    EXPECT_EQ(cell(page.rows[0], SettlementColumn::Clerk), u"周");
    EXPECT_EQ(cell(page.rows[0], SettlementColumn::Memo), u"paid\nin two lines");
    EXPECT_EQ(cell(page.rows[1], SettlementColumn::Type), u"清缴");
    EXPECT_EQ(cell(page.rows[1], SettlementColumn::Ticket), u"") << "a clearing entry has no ticket amount";
    EXPECT_EQ(cell(page.rows[2], SettlementColumn::Type), u"核收") << "any type but 1 is acknowledged";
    EXPECT_EQ(cell(page.rows[2], SettlementColumn::Ticket), u"10.60");
    EXPECT_FALSE(page.rows[3].counted);
    EXPECT_EQ(cell(page.rows[3], SettlementColumn::Fee), u"1000.00");
    EXPECT_EQ(page.counted, 3);
    // The sums cover counted rows only: fees 100+50+10=160, tickets 106+10.6=116.60 (the clearing
    // row adds none), and original currency 160. 2500 entries give 3 pages.
    EXPECT_EQ(page.summary, u"●共 2500 条，3 页。◇当前为第2页：3条,结算160.00元,票单116.60元,原币计160.00");
    EXPECT_EQ(page.pageBox, u"3页");

    SettlementPage kept = page;
    // An answer without rows fails, and the earlier page is left untouched.
    EXPECT_FALSE(readSettlementPage("0\n1\n\a", page));
    EXPECT_EQ(page.rows.size(), kept.rows.size());
}

TEST(SettlementSummaryText, BalancesFromTheAnswerLines) {
    const SettlementSummary s = readSettlementSummary("1\n1000\n200\n0\n50\n3\n30\n2\n");
    // The lines give credit 1000, balance 200, then pairs 50/3 and 30/2 that add to 80
    // unacknowledged over 5 tickets. The shipping balance is 1000+200-80=1120, and the actual
    // balance is 200-80=120. The time parts 9, 8, 7 print as 09:08:07.
    EXPECT_EQ(settlementSummaryText(s, {{2024, 3, 5}, 9, 8, 7}),
              u"业务结算情况\r\n────────────────────\r\n"
              u"信用额度:     1000.00\r\n结算余额:      200.00\r\n未核金额:       80.00[5票]\r\n"
              u"发货余额:     1120.00[含信用1000.00]\r\n实际余额:      120.00[概算供参考]\r\n"
              u"────────────────────\r\n查询时间:2024-03-05 09:08:07[本地]\r\n");
    // Reading stops at the first missing line.
    const SettlementSummary cut = readSettlementSummary("1\n1000\n200\n0\n50");
    // Reading ends after the fifth line, so the ticket count keeps its default of 0.
    EXPECT_DOUBLE_EQ(cut.unacknowledged, 50);
    EXPECT_EQ(cut.tickets, 0);
    // With only the first line present, credit keeps 0.
    EXPECT_DOUBLE_EQ(readSettlementSummary("1\n").credit, 0);
    // Ticket counts too large to add up stop at the largest count the box shows.
    EXPECT_EQ(readSettlementSummary("1\n0\n0\n0\n0\n9223372036854775807\n0\n9223372036854775807\n").tickets, INT_MAX);
}

}  // namespace
}  // namespace orvane::records
