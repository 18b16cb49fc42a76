// The query operations on seeded data: server records (OP 1), their detail (OP 2, OP 7) and
// tracking (OP 13), settlements (OP 5, OP 6), prices (OP 3, OP 9), checkpoint scans (OP 4) and
// the marketplace order check (OP 14); and that client conditions never reach another customer.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "testserver/server_process.h"
#include "testserver/statement_builders.h"

namespace orvane::test {
namespace {

// Gives today's local date shifted by dayOffset whole days of 86400 seconds, in the "YYYY.MM.DD"
// form the statements use. An offset of -1 gives yesterday. The 16-byte buffer holds the ten
// characters plus the terminator.
std::string dateText(int dayOffset) {
    const std::time_t t = std::time(nullptr) + static_cast<std::time_t>(dayOffset) * 86400;
    std::tm local{};
    localtime_r(&t, &local);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%Y.%m.%d", &local);
    return buffer;
}

// The record list statement as the client builds it: business date range plus conditions.
std::string recordQuery(long long customer, const std::string& from, const std::string& to,
                        const std::string& conditions = "", bool pictures = false) {
    // With pictures set, the statement left-joins the picture table on irid. For example,
    // recordQuery(1001, "2024.05.01", "2024.05.31") gives " FROM tarvo.dbo.client_rec a WHERE
    // a.icid=1001 AND a.ddate BETWEEN '2024.05.01 0:0:0.0' AND '2024.05.31 23:59:59.998'\a", with
    // any conditions placed just before the closing 0x07.
    std::string s = pictures ? " FROM tarvo.dbo.client_rec a LEFT OUTER JOIN tarvo.dbo.client_rec_pic b ON(a.irid=b.irid)"
                               " WHERE a.icid="
                             : " FROM tarvo.dbo.client_rec a WHERE a.icid=";
    return s + std::to_string(customer) + " AND a.ddate BETWEEN '" + from + " 0:0:0.0' AND '" + to +
           " 23:59:59.998'" + conditions + "\a";
}

class Queries : public ::testing::Test {
protected:
    // All tests share one demo server and some of them add records, so the tests compare counts
    // with one another rather than with fixed totals.
    static void SetUpTestSuite() {
        server_ = new ServerProcess;
        ASSERT_TRUE(server_->start({"--seed", "demo"}));
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    // Each test gets its own demo login.
    void SetUp() override {
        auto d = login(*server_, "demo", "demo");
        ASSERT_TRUE(d);
        demo_ = *d;
    }
    // Spans every date from 2000.01.01 through today, so with no conditions it lists all of the
    // logged-in customer's records on the requested page.
    Rows records(const std::string& conditions = "", int page = 1, bool pictures = false) {
        return readRows(trans(*server_, demo_,
                              {11, 1, page, 0, std::nullopt,
                               recordQuery(demo_.customer, "2000.01.01", dateText(0), conditions, pictures)}));
    }
    static ServerProcess* server_;
    Login demo_;
};
ServerProcess* Queries::server_ = nullptr;

TEST_F(Queries, RecordListRowsHaveTheFiftyEightFields) {
    const std::string answer =
        trans(*server_, demo_, {11, 1, 1, 0, std::nullopt, recordQuery(1001, dateText(-30), dateText(0), "", true)});
    const Rows r = readRows(answer);
    ASSERT_GT(r.total, 10);
    // The first value of the answer doubles as the total row count.
    EXPECT_EQ(answerCode(answer), r.total) << "the return code is the total";
    EXPECT_EQ(r.page, 1);
    // The last thirty days must fit on one page, so every row counted is present.
    ASSERT_EQ(static_cast<int>(r.rows.size()), r.total);
    const std::string from = dateText(-30);
    for (const auto& row : r.rows) {
        ASSERT_EQ(row.size(), 58u);
        EXPECT_GT(std::atoi(row[0].c_str()), 0);
        ASSERT_EQ(row[1].size(), 10u);
        EXPECT_EQ(row[1][4], '-');
        // Rebuilds the "YYYY-MM-DD" date as "YYYY.MM.DD" so that a plain string comparison with
        // dateText orders dates correctly.
        EXPECT_GE(row[1].substr(0, 4) + "." + row[1].substr(5, 2) + "." + row[1].substr(8, 2), from);
        EXPECT_NE(row[5].find('.'), std::string::npos);
        // A weight such as "1.500" has size 5 with the point at index 1, and 5 − 1 = 4.
        EXPECT_EQ(row[5].size() - row[5].find('.'), 4u) << "weight with three decimals";
        if (row[16] == "3") {
            // A 19-character value fits "YYYY-MM-DD HH:MM:SS".
            EXPECT_EQ(row[18].size(), 19u) << "delivered records carry the delivery time";
        }
    }
}

TEST_F(Queries, TodaysRecordsAreInsideTheDayRange) {
    // A record dated today, entered now: the range "today 0:0:0.0" to "today 23:59:59.998" holds it.
    auto direct = login(*server_, "direct", "direct");
    ASSERT_TRUE(direct);
    Consignment c;
    c.destination = gbk(u"日本");
    c.kind = "EMS";
    // The number carries the current second, so it is unique within a run and the LIKE below finds
    // only this record.
    c.number = "TD" + std::to_string(std::time(nullptr));
    c.date = dateText(0);  // the date alone, as for a record not dated today it would be
    // directCall enters the record for the direct customer, and a positive code means it was
    // stored.
    ASSERT_GT(answerCode(trans(*server_, *direct, {1, 0, 1, 1, std::nullopt, directCall(c, direct->customer)})), 0);
    const Rows today = readRows(trans(*server_, *direct,
                                      {11, 1, 1, 0, std::nullopt,
                                       recordQuery(direct->customer, dateText(0), dateText(0),
                                                   " AND a.cnum LIKE '%" + c.number + "%'")}));
    ASSERT_EQ(today.total, 1);
    EXPECT_EQ(today.rows[0][2], c.number);
    const Rows yesterday = readRows(trans(*server_, *direct,
                                          {11, 1, 1, 0, std::nullopt,
                                           recordQuery(direct->customer, dateText(-1), dateText(-1),
                                                       " AND a.cnum LIKE '%" + c.number + "%'")}));
    // The same search limited to yesterday must miss the record just entered.
    EXPECT_EQ(yesterday.total, 0);
}

TEST_F(Queries, ConditionsNarrowTheList) {
    const Rows all = records();
    ASSERT_GT(all.total, 100);
    const Rows types = records(" AND a.nitemtype IN(0,2)");
    ASSERT_GT(types.total, 0);
    EXPECT_LT(types.total, all.total);
    // Column 3 holds the item type.
    for (const auto& row : types.rows) EXPECT_TRUE(row[3] == "0" || row[3] == "2");
    const Rows delivered = records(" AND a.nstate=3 AND a.npayway<>2");
    ASSERT_GT(delivered.total, 0);
    for (const auto& row : delivered.rows) {
        EXPECT_EQ(row[16], "3");
        // Column 16 is the state and column 9 the pay way.
        EXPECT_NE(row[9], "2");
    }
    // Row 7 exists because the total is over 100. Eight characters from its middle are searched,
    // and other numbers may share them, so any_of looks for this record among the matches.
    const std::string number = all.rows[7][2];
    const Rows one = records(" AND a.cnum LIKE '%" + number.substr(2, 8) + "%'");
    ASSERT_GE(one.total, 1);
    EXPECT_TRUE(std::any_of(one.rows.begin(), one.rows.end(), [&](auto& r) { return r[2] == number; }));
    // A LIKE on GBK text matches whole characters.
    const Rows chinese = records(" AND a.cdes LIKE '%" + gbk(u"广东") + "%'");
    // Two GBK characters take four bytes, so the first four bytes of column 7 must be 广东.
    for (const auto& row : chinese.rows) EXPECT_EQ(row[7].substr(0, 4), gbk(u"广东"));
}

TEST_F(Queries, ConditionsNeverReachAnotherCustomer) {
    const int own = records().total;
    // The customer restriction still holds when an OR is added to the conditions.
    EXPECT_EQ(records(" OR 1=1").total, own);
    // A statement that names other customer ids is still limited to the logged-in customer's own
    // records.
    EXPECT_EQ(readRows(trans(*server_, demo_,
                             {11, 1, 1, 0, std::nullopt,
                              " FROM tarvo.dbo.client_rec a WHERE a.icid=1002 OR a.icid=1001 OR 1=1\a"}))
                  .total,
              own);
    // A statement that names only another customer gives an empty list with zero as its code.
    EXPECT_EQ(trans(*server_, demo_, {11, 1, 1, 0, std::nullopt, " FROM tarvo.dbo.client_rec a WHERE a.icid=1002\a"}),
              "0\n1\n\a");

    // Each statement breaks the expected form in its own way. The cases are a second statement, a
    // trailing comment, a subquery, a UNION, another table, and an unbalanced quote. Every one
    // must be refused whole with -108.
    const char* const attacks[] = {
        " FROM tarvo.dbo.client_rec a WHERE a.icid=1001; DELETE FROM client_rec\a",
        " FROM tarvo.dbo.client_rec a WHERE a.icid=1001 -- AND a.nstate=3\a",
        " FROM tarvo.dbo.client_rec a WHERE a.irid IN (SELECT irid FROM client_rec WHERE icid=1002)\a",
        " FROM tarvo.dbo.client_rec a WHERE a.icid=1001 UNION SELECT * FROM account\a",
        " FROM tarvo.dbo.account a WHERE a.icid=1001\a",
        " FROM tarvo.dbo.client_rec a WHERE a.cnum='x' OR '1'='1\a",
    };
    for (const char* attack : attacks)
        EXPECT_EQ(answerCode(trans(*server_, demo_, {11, 1, 1, 0, std::nullopt, attack})), -108) << attack;
    // An unchanged count shows that the DELETE never ran.
    EXPECT_EQ(records().total, own) << "nothing was deleted";

    // The marketplace check's SELECT is read the same way.
    EXPECT_EQ(answerCode(trans(*server_, demo_, {0, 14, 1, 1000, std::nullopt, "SELECT cpassword FROM account WHERE 1=1\a"})),
              -108);
    // The demo customer's pre-records are answered despite the OR, while the direct customer gets
    // none with any condition. The scope therefore comes from the login and not from the
    // statement.
    const Rows pre = readRows(trans(*server_, demo_,
                                    {0, 14, 1, 1000, std::nullopt,
                                     "SELECT iid,cnum,cno FROM tarvo.dbo.rec_pre_input WHERE icid=1002 OR 1=1\a"}));
    auto direct = login(*server_, "direct", "direct");
    ASSERT_TRUE(direct);
    const Rows directPre = readRows(trans(*server_, *direct,
                                          {0, 14, 1, 1000, std::nullopt,
                                           "SELECT iid,cnum,cno FROM tarvo.dbo.rec_pre_input WHERE 1=1\a"}));
    EXPECT_GT(pre.total, 0);
    EXPECT_EQ(directPre.total, 0) << "the direct customer has no pre-records, whatever the condition says";
}

TEST_F(Queries, PagesFollowTheRequestedPageAndStayInRange) {
    ServerProcess small;
    // This separate server lists 50 records per page.
    ASSERT_TRUE(small.start({"--seed", "demo", "--page-records", "50"}));
    auto l = login(small, "demo", "demo");
    ASSERT_TRUE(l);
    auto page = [&](int n) {
        return readRows(trans(small, *l, {11, 1, n, 0, std::nullopt, recordQuery(1001, "2000.01.01", dateText(0))}));
    };
    const Rows one = page(1), two = page(2), far = page(999);
    ASSERT_GT(one.total, 100);
    EXPECT_EQ(one.rows.size(), 50u);
    EXPECT_EQ(two.page, 2);
    EXPECT_EQ(two.rows.size(), 50u);
    // This is the rounded-up page count. For example, 137 records give (137 + 49) / 50 = 3 pages,
    // and the third page holds 137 − 100 = 37 rows. Page 999 is answered as that last page.
    const int last = (one.total + 49) / 50;
    EXPECT_EQ(far.page, last);
    EXPECT_EQ(static_cast<int>(far.rows.size()), one.total - (last - 1) * 50);
    std::set<std::string> ids;
    for (const auto& r : one.rows) ids.insert(r[0]);
    // No record id from page one may appear on page two.
    for (const auto& r : two.rows) EXPECT_FALSE(ids.count(r[0])) << "pages do not overlap";
}

TEST_F(Queries, TrackingAnswersTheLastEventOfOwnRecordsOnly) {
    const Rows sent = records(" AND a.nstate>0");
    ASSERT_GT(sent.rows.size(), 5u);
    std::string list;
    // Builds a comma-separated list of the first five record ids.
    for (std::size_t i = 0; i < 5; ++i) list += (i ? "," : "") + sent.rows[i][0];
    const std::string answer =
        trans(*server_, demo_, {1, 13, 1, sent.total, std::nullopt, "a.irid IN(" + list + ",999999)\a"});
    const Rows t = readRows(answer);
    ASSERT_EQ(t.rows.size(), 5u) << answer;
    for (const auto& row : t.rows) {
        ASSERT_EQ(row.size(), 4u);
        EXPECT_NE(list.find(row[0]), std::string::npos);
        // Column 1 is a 19-character time, and column 3 must hold text.
        EXPECT_EQ(row[1].size(), 19u);
        EXPECT_FALSE(row[3].empty());
    }
    // Records of another customer are not answered.
    auto direct = login(*server_, "direct", "direct");
    ASSERT_TRUE(direct);
    // The same ids asked for by the direct customer give nothing.
    EXPECT_EQ(readRows(trans(*server_, *direct, {1, 13, 1, 5, std::nullopt, "a.irid IN(" + list + ")\a"})).total, 0);
}

TEST_F(Queries, DetailAndPrintingFieldsOfOneRecord) {
    const Rows list = records(" AND a.nstate=3");
    ASSERT_FALSE(list.rows.empty());
    const std::string id = list.rows[0][0];
    // The record id goes in the third slot. The detail answer starts with "1\n" and carries its
    // fields as tags.
    const std::string detail = trans(*server_, demo_, {11, 2, std::atoi(id.c_str()), 0, std::nullopt, ".\a"});
    EXPECT_GT(detail.size(), 99u);
    EXPECT_EQ(detail.substr(0, 2), "1\n");
    EXPECT_EQ(tag(detail, "RID"), id);
    EXPECT_EQ(tag(detail, "NUM"), list.rows[0][2]);
    EXPECT_EQ(tag(detail, "STATE"), "3");
    EXPECT_EQ(tag(detail, "ADATE").value_or("").size(), 19u);
    const std::string amount = tag(detail, "AMOUNT").value_or("");
    // Two decimals: "12.50" has size 5 with the point at index 2, and 5 − 2 = 3.
    EXPECT_EQ(amount.size() - amount.find('.'), 3u);
    EXPECT_FALSE(tag(detail, "WEIGHTB")) << "the detail panel has no billed weight";

    // The printing fields (OP 7) carry WEIGHTB but no RID, the reverse of the detail panel.
    const std::string print = trans(*server_, demo_,
                                    {11, 7, std::atoi(id.c_str()), 1, std::nullopt,
                                     " FROM tarvo.dbo.client_rec WHERE irid=" + id + "\a"});
    EXPECT_NE(print.find('\n'), std::string::npos);
    EXPECT_NE(print.find("\a\a"), std::string::npos);
    EXPECT_FALSE(tag(print, "RID"));
    EXPECT_TRUE(tag(print, "WEIGHTB"));
    EXPECT_EQ(tag(print, "NUM"), list.rows[0][2]);

    auto direct = login(*server_, "direct", "direct");
    ASSERT_TRUE(direct);
    // Another customer asking for this record's detail gets "0\n".
    EXPECT_EQ(trans(*server_, *direct, {11, 2, std::atoi(id.c_str()), 0, std::nullopt, ".\a"}), "0\n");
}

TEST_F(Queries, SettlementSummaryAndEntries) {
    const std::string summary = trans(*server_, demo_, {1, 5, 0, 1, std::nullopt, "\a"});
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits the summary at each line feed.
    while (start < summary.size()) {
        const std::size_t lf = summary.find('\n', start);
        lines.push_back(summary.substr(start, lf - start));
        start = lf + 1;
    }
    ASSERT_EQ(lines.size(), 8u) << summary;
    EXPECT_EQ(lines[0], "1");
    EXPECT_EQ(lines[1], "5000.00") << "credit limit";
    EXPECT_EQ(lines[3], "0");
    EXPECT_GT(std::atoi(lines[5].c_str()), 0) << "unacknowledged tickets";

    // Lists the demo customer's settlement entries from the last 365 days, with extra conditions
    // appended before the closing 0x07.
    auto entries = [&](const std::string& conditions) {
        return readRows(trans(*server_, demo_,
                              {3, 6, 1, 0, std::nullopt,
                               " FROM tarvo.dbo.client_fee WHERE icid=1001 AND dpdate BETWEEN '" + dateText(-365) +
                                   " 0:0:0.0' AND '" + dateText(0) + " 23:59:59.998'" + conditions + "\a"}));
    };
    const Rows all = entries("");
    ASSERT_GT(all.total, 10);
    for (const auto& row : all.rows) ASSERT_EQ(row.size(), 11u);
    // Column 3 is the entry type and column 5 the ticket amount.
    const Rows clearing = entries(" AND ntype=1 AND ffee>=100.00");
    ASSERT_GT(clearing.total, 0);
    EXPECT_LT(clearing.total, all.total);
    for (const auto& row : clearing.rows) {
        EXPECT_EQ(row[3], "1");
        EXPECT_EQ(row[5], "0.00") << "clearing payments have no ticket amount";
    }
    // The doubled quote is the SQL escape for one quote, so the statement is well formed and is
    // answered with no rows rather than refused.
    EXPECT_EQ(entries(" AND cmname='" + std::string("O''Neil") + "'").total, 0);
}

TEST_F(Queries, PriceQuoteAndPriceQueryAgree) {
    // The quote request as the entry form sends it: a further 0x07 after the closing line feed.
    const std::string quote = trans(*server_,
                                    envelopeText(demo_, {1, 3, 1, 1500, std::nullopt, gbk(u"美国") + "\nDHL\n\a"}) + "\a");
    // The answer opens with the freight figure, which atof reads up to the first non-numeric byte.
    const double freight = std::atof(quote.c_str());
    EXPECT_GT(freight, 0.0) << quote;
    EXPECT_EQ(quote.back(), '\n');
    // A weight of 5000 must cost more than 1500. The public price page further below treats 1500
    // as its fweight of 1.500.
    const std::string heavier = trans(*server_, demo_, {1, 3, 1, 5000, std::nullopt, gbk(u"美国") + "\nDHL\n\a"});
    EXPECT_GT(std::atof(heavier.c_str()), freight);
    EXPECT_EQ(trans(*server_, demo_, {1, 3, 1, 1500, std::nullopt, gbk(u"美国") + "\nSF\n\a"}), "0\n")
        << "a kind that does not serve the destination has no price";

    const std::string query = trans(*server_,
                                    envelopeText(demo_, {3, 9, 1, 1500, std::nullopt, gbk(u"美国") + "\n\a"}) + "\a");
    ASSERT_GT(answerCode(query), 0) << query;
    bool dhl = false;
    // Skips the code line. Each following line must have at least five tab-terminated fields, and
    // column 0 is the express kind.
    std::size_t start = query.find('\n') + 1;
    int lines = 0;
    while (start < query.size()) {
        const std::size_t lf = query.find('\n', start);
        const std::string line = query.substr(start, lf - start);
        start = lf + 1;
        ++lines;
        std::vector<std::string> f;
        std::size_t s = 0;
        for (int i = 0; i < 5; ++i) {
            const std::size_t tab = line.find('\t', s);
            ASSERT_NE(tab, std::string::npos) << line;
            f.push_back(line.substr(s, tab - s));
            s = tab + 1;
        }
        if (f[0] == "DHL") {
            dhl = true;
            // The DHL freight in the price query must equal the quote for the same destination and
            // weight.
            EXPECT_DOUBLE_EQ(std::atof(f[1].c_str()), freight);
            EXPECT_LE(std::atoi(f[3].c_str()), std::atoi(f[4].c_str()));
        }
    }
    EXPECT_TRUE(dhl);
    // The number of price lines equals the answer code.
    EXPECT_EQ(lines, answerCode(query));
    // An unknown destination has no prices and answers "0\n".
    EXPECT_EQ(trans(*server_, demo_, {1, 9, 1, 1500, std::nullopt, "Atlantis\n\a"}), "0\n");
}

// Builds the ODBC call that is sent for a scan. Fourteen placeholders come first. Then come the
// literals 0, the number, 'SZX01', 'CAN', the kind, the sign time and the date. Each text follows
// as its own quoted value, then a fixed '*A\aB\aC\aD\a' value, the signer, 1 and 0. Two texts suit
// a single-language scan and four suit both languages.
std::string scanCall(const std::string& procedure, const std::string& number, int kind, const std::string& signTime,
                     const std::string& date, const std::vector<std::string>& texts, const std::string& signer) {
    std::string s = "{?=CALL tarvo.dbo." + procedure + "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,0,'" + number + "','SZX01','CAN'," +
                    std::to_string(kind) + ",'" + signTime + "','" + date + "','";
    for (const std::string& t : texts) s += t + "','";
    return s + "*A\aB\aC\aD\a','" + signer + "',1,0)}\a";
}

TEST_F(Queries, CheckpointScansMoveTheRecordAlong) {
    auto station = login(*server_, "station", "station");
    ASSERT_TRUE(station);
    const Rows open = records(" AND a.nstate IN(0,1)");
    ASSERT_FALSE(open.rows.empty());
    const std::string number = open.rows[0][2];
    const int id = std::atoi(open.rows[0][0].c_str());
    // Scans are sent by the station login (OP 4), and their effects are read back through the demo
    // login.
    auto scan = [&](const std::string& payload) { return trans(*server_, *station, {1, 4, 1, 1, std::nullopt, payload}); };

    const std::string arrival = scan(scanCall("cp_check_detail_scan_add_ec", number, 0, "", "2024-05-06 09:00",
                                              {gbk(u"广州分拨中心"), gbk(u"快件已到达广州分拨中心")}, ""));
    // If the scan fails, the server's refusal log is printed to help find the cause.
    ASSERT_GT(answerCode(arrival), 0) << arrival << server_->get("/control/refusals");
    std::string detail = trans(*server_, demo_, {11, 2, id, 0, std::nullopt, ".\a"});
    // An arrival scan (kind 0) moves the record to state 2.
    EXPECT_EQ(tag(detail, "STATE"), "2");
    const Rows track = readRows(trans(*server_, demo_, {1, 13, 1, 1, std::nullopt, "a.irid IN(" + open.rows[0][0] + ")\a"}));
    ASSERT_EQ(track.rows.size(), 1u);
    // Tracking now answers the arrival text as the record's last event.
    EXPECT_EQ(track.rows[0][3], gbk(u"快件已到达广州分拨中心"));

    // Both languages: fifteen values.
    EXPECT_GT(answerCode(scan(scanCall("cp_check_detail_scan_all_ec", number, 1, "", "2024-05-06 10:00",
                                       {gbk(u"广州"), gbk(u"已出站"), "Guangzhou", "Departed"}, ""))),
              0);
    // An English scan with the Chinese pair has too many values.
    EXPECT_EQ(answerCode(scan(scanCall("cp_check_detail_en_scan_add_ec", number, 1, "", "2024-05-06 10:00",
                                       {"a", "b", "c", "d"}, ""))),
              -108);
    // A date typed with a quote is copied unescaped by the client: refused, nothing stored.
    EXPECT_EQ(answerCode(scan(scanCall("cp_check_detail_scan_add_ec", number, 0, "", "2024-05-06 10:00'", {"a", "b"}, ""))),
              -108);

    // A scan of kind 3 with a sign time and a signer delivers the record.
    const std::string sign = scan(scanCall("cp_check_detail_scan_add_ec", number, 3, "2024.05.07 14:30:00",
                                           "2024-05-07 14:30", {gbk(u"派送站"), gbk(u"已签收")}, "Tom"));
    ASSERT_GT(answerCode(sign), 0);
    detail = trans(*server_, demo_, {11, 2, id, 0, std::nullopt, ".\a"});
    EXPECT_EQ(tag(detail, "STATE"), "3");
    EXPECT_EQ(tag(detail, "SIGN"), "Tom");
    // The sign time "2024.05.07 14:30:00" is stored and answered as "2024-05-07 14:30:00".
    EXPECT_EQ(tag(detail, "ADATE"), "2024-05-07 14:30:00");

    // Scanning a delivered record gives -3, and a number with no record gives -2.
    EXPECT_EQ(answerCode(scan(scanCall("cp_check_detail_scan_add_ec", number, 0, "", "2024-05-08 09:00", {"a", "b"}, ""))),
              -3)
        << "already delivered";
    EXPECT_EQ(answerCode(scan(scanCall("cp_check_detail_scan_add_ec", "NOSUCH0001", 0, "", "2024-05-08 09:00",
                                       {"a", "b"}, ""))),
              -2);
}

TEST_F(Queries, MarketplaceCheckAnswersMatchingRows) {
    // Lists the demo customer's pre-records that have no server record yet (irid=0). Column 2 of
    // each row is used as its number below.
    const Rows pre = readRows(trans(*server_, demo_,
                                    {11, 8, 1, 0, std::nullopt, " FROM tarvo.dbo.rec_pre_input WHERE icid=1001 AND irid=0\a"}));
    ASSERT_GE(pre.rows.size(), 2u);
    const std::string statement = "SELECT iid,cnum,cno FROM tarvo.dbo.rec_pre_input WHERE icid=1001 AND cnum IN('" +
                                  pre.rows[0][2] + "','" + pre.rows[1][2] + "','NOPE')\a";
    const Rows found = readRows(trans(*server_, demo_, {0, 14, 1, 1000, std::nullopt, statement}));
    // 'NOPE' matches nothing, so exactly the two listed numbers are found.
    ASSERT_EQ(found.total, 2);
    for (const auto& row : found.rows) {
        ASSERT_EQ(row.size(), 3u);
        EXPECT_TRUE(row[1] == pre.rows[0][2] || row[1] == pre.rows[1][2]);
    }
    // The check also reads client_rec, and a reference number that is not present gives no rows.
    const Rows records = readRows(
        trans(*server_, demo_,
              {0, 14, 1, 1000, std::nullopt, "SELECT irid,cnum,cserviceno FROM tarvo.dbo.client_rec WHERE icid=1001 AND crno IN('x')\a"}));
    EXPECT_EQ(records.total, 0);
}

}  // namespace
}  // namespace orvane::test

namespace orvane::test {
namespace {

// This block adds a further test to the same shared-server fixture.
TEST_F(Queries, PublicTrackingAndPricePages) {
    const Rows delivered = records(" AND a.nstate=3");
    ASSERT_FALSE(delivered.rows.empty());
    const std::string number = delivered.rows[0][2];
    // The public tracking page shows the number and the delivered wording inside a table cell.
    const std::string tracking = server_->get("/cgi-bin/VOroz.dll?TarvoTrack&cno=" + number);
    EXPECT_NE(tracking.find(number), std::string::npos);
    EXPECT_NE(tracking.find(gbk(u"送达")), std::string::npos);
    EXPECT_NE(tracking.find("<td>"), std::string::npos);
    // "%3Cscript%3E" decodes to "<script>", which the page must echo only in escaped form.
    const std::string hostile = server_->get("/cgi-bin/VOroz.dll?TarvoTrack&cno=%3Cscript%3E");
    EXPECT_EQ(hostile.find("<script>"), std::string::npos);
    EXPECT_NE(hostile.find("&lt;script&gt;"), std::string::npos);

    // The destination as a browser sends it: UTF-8, percent-encoded ("美国").
    const std::string prices =
        server_->get("/cgi-bin/VOroz.dll?EmsPriceQuery&w=velmarin&itype=1&fweight=1.500&cdes=%E7%BE%8E%E5%9B%BD");
    const std::string quote = trans(*server_, demo_, {1, 3, 1, 1500, std::nullopt, gbk(u"美国") + "\nDHL\n\a"});
    // The quote without its trailing line feed must appear in the cell after "DHL快递", so the page
    // and OP 3 agree.
    EXPECT_NE(prices.find(gbk(u"DHL快递") + "</td><td>" + quote.substr(0, quote.size() - 1) + "</td>"),
              std::string::npos)
        << prices;
}

}  // namespace
}  // namespace orvane::test
