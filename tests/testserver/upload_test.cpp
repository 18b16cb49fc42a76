// Upload (OP 0) and what follows from it: the uploaded pre-record list (OP 8), the fetch with all
// fields (OP 11), changes and deletions (OP 0 change, OP 10), direct uploads, and numbers (OP 12).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include "util/scramble.h"
#include "testserver/server_process.h"
#include "testserver/statement_builders.h"

namespace orvane::test {
namespace {

// Shares one server process, started with the demo seed, across every test in the suite; each test
// logs in afresh as the demo account in SetUp, so no test depends on another's session.
class Upload : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new ServerProcess;
        ASSERT_TRUE(server_->start({"--seed", "demo"}));
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        // Every test uses the login returned here; an empty result stops the test before demo_ is
        // read.
        auto d = login(*server_, "demo", "demo");
        ASSERT_TRUE(d);
        demo_ = *d;
    }

    // A consignment with a number no other test uses.
    static Consignment consignment() {
        // Counts across all tests of the run, so two consignments made in the same second still
        // differ: with a clock ending in 12345, the third call gives UT12345N3.
        static std::atomic<int> serial{0};
        Consignment c;
        c.destination = gbk(u"美国");
        c.number = "UT" + std::to_string(std::time(nullptr) % 100000) + "N" + std::to_string(++serial);
        return c;
    }

    // Sends an OP 0 envelope for the demo login; localId defaults to 1, the value the first test
    // rebuilds when it checks the logged request bytes.
    std::string upload(const std::string& payload, std::int64_t localId = 1) {
        return trans(*server_, demo_, {1, 0, localId, 1, std::nullopt, payload});
    }

    // Uploaded pre-records of the customer whose number contains `number`.
    Rows preRecords(const std::string& number) {
        // OP 11 with kind 8 returns the pre-record list; irid=0 keeps only pre-records not yet
        // taken over, and LIKE with % on both sides matches any number containing the text.
        return readRows(trans(*server_, demo_,
                              {11, 8, 1, 0, std::nullopt,
                               " FROM tarvo.dbo.rec_pre_input WHERE icid=" + std::to_string(demo_.customer) +
                                   " AND irid=0 AND cnum LIKE '%" + number + "%'\a"}));
    }

    // OP 11 with kind 11 fetches one record by ID with all its tagged fields; an ID that is not
    // one of the demo customer's pre-records answers -104.
    std::string fetch(std::int64_t id) { return trans(*server_, demo_, {11, 11, id, 1, std::nullopt, "..\a"}); }

    static ServerProcess* server_;
    Login demo_;
};
ServerProcess* Upload::server_ = nullptr;

TEST_F(Upload, AcceptedPreRecordIsListedAndFetchedWithGoodsAndPieces) {
    Consignment c = consignment();
    c.receiver = "O'Brien";
    c.goods = {{"O'Brien tea", "box", 2, 3.5, "Tea", 0.4}, {gbk(u"丝巾"), gbk(u"条"), 1, 12.0, "Scarf", 0.1}};
    c.pieces = {{30, 20, 10, 900, 60, "Tea", 1, 350}, {20, 20, 5, 600, 40, "Scarf", 1, 1200}};
    const std::string payload = preRecordCall(c, demo_.customer);
    // The quote in the receiver name is doubled, while goods text sits in a statement that is
    // itself quoted: its own quotes are doubled and the apostrophe inside it becomes a backtick,
    // which is how the stored goods come back below.
    ASSERT_NE(payload.find("'O''Brien'"), std::string::npos);
    ASSERT_NE(payload.find("''O`Brien tea''"), std::string::npos);

    const std::string answer = upload(payload);
    // A positive answer code is the new pre-record's ID; when it is not positive, the refusal log
    // is printed with the failure.
    const int id = answerCode(answer);
    ASSERT_GT(id, 0) << answer << server_->get("/control/refusals");
    EXPECT_EQ(server_->lastBody("ECTrans"), envelopeText(demo_, {1, 0, 1, 1, std::nullopt, payload}))
        << "the request log holds the exact bytes";

    Rows list = preRecords(c.number);
    ASSERT_EQ(list.total, 1);
    ASSERT_EQ(list.rows.size(), 1u);
    // A listed row has 50 columns, and the indexes checked below rely on that layout, with column
    // 0 the ID and column 2 the number.
    ASSERT_EQ(list.rows[0].size(), 50u);
    EXPECT_EQ(list.rows[0][0], std::to_string(id));
    EXPECT_EQ(list.rows[0][1], "2024-03-05");
    EXPECT_EQ(list.rows[0][2], c.number);
    EXPECT_EQ(list.rows[0][5], "1.500");
    EXPECT_EQ(list.rows[0][6], gbk(u"美国"));
    EXPECT_EQ(list.rows[0][10], "O'Brien");
    // Telephone and address come back scrambled in both the list and the fetch, so they are
    // compared only after unscrambleText.
    EXPECT_EQ(util::unscrambleText(list.rows[0][11]), c.phone) << "receiver telephone travels scrambled";
    EXPECT_EQ(util::unscrambleText(list.rows[0][20]), c.address);
    EXPECT_EQ(list.rows[0][30], "2.50") << "unit price from hundredths";

    const std::string record = fetch(id);
    EXPECT_EQ(answerCode(record), 1);
    EXPECT_EQ(tag(record, "NUM"), c.number);
    EXPECT_EQ(tag(record, "RNAME"), "O'Brien");
    EXPECT_EQ(tag(record, "WEIGHT"), "1.500");
    EXPECT_EQ(tag(record, "EMSKIND"), "EMS");
    EXPECT_EQ(tag(record, "DATE"), "2024-03-05");
    EXPECT_EQ(tag(record, "MONEY"), "USD");
    EXPECT_EQ(util::unscrambleText(tag(record, "RPHONE").value_or("")), c.phone);
    // Goods lines are tab separated and each ends in a newline, one per goods entry in upload
    // order; the quantity leads, prices show two places and the weight three.
    EXPECT_EQ(tag(record, "GOODSITEM_DETAIL"),
              "2\t3.50\tO`Brien tea\t0.00\t0.0000\tTea\t\t\t\tbox\t0.400\n"
              "1\t12.00\t" + gbk(u"丝巾") + "\t0.00\t0.0000\tScarf\t\t\t\t" + gbk(u"条") + "\t0.100\n");
    // Piece lines keep the uploaded values in their order, except that the goods name moves after
    // the two trailing integers.
    EXPECT_EQ(tag(record, "WEIGHT_DETAIL"),
              "30\t20\t10\t900\t60\t1\t350\tTea\t0.00\t0.0000\t\t\t\t\n"
              "20\t20\t5\t600\t40\t1\t1200\tScarf\t0.00\t0.0000\t\t\t\t\n");
    EXPECT_EQ(answerCode(fetch(999999)), -104) << "not a pre-record of this customer";
}

TEST_F(Upload, DuplicateNumberAnswersMinusTwo) {
    Consignment c = consignment();
    // The first upload must succeed; the second, with the same consignment number, is refused with
    // -2.
    ASSERT_GT(answerCode(upload(preRecordCall(c, demo_.customer))), 0);
    EXPECT_EQ(answerCode(upload(preRecordCall(c, demo_.customer))), -2);
    // A number the company already has among its server records is taken as well.
    const Rows records = readRows(trans(*server_, demo_,
                                        {11, 1, 1, 0, std::nullopt,
                                         " FROM tarvo.dbo.client_rec a WHERE a.icid=1001 AND a.ddate BETWEEN "
                                         "'2000.01.01 0:0:0.0' AND '2100.12.31 23:59:59.998'\a"}));
    ASSERT_FALSE(records.rows.empty());
    Consignment again = consignment();
    // The third column of the server record is taken as its number and uploaded again as a new
    // pre-record.
    again.number = records.rows[0][2];
    EXPECT_EQ(answerCode(upload(preRecordCall(again, demo_.customer))), -2);
    // The refused duplicate stored nothing, so the number still lists exactly one pre-record.
    EXPECT_EQ(preRecords(c.number).total, 1);
}

TEST_F(Upload, StatementsThatDoNotTokenizeAreRefusedAndStoreNothing) {
    // what labels a failure; payload may alter the consignment before building the call; code is
    // the expected answer code; and reason must appear in the newest line of the refusal log.
    struct Case {
        const char* what;
        std::function<std::string(Consignment&)> payload;
        int code;
        const char* reason;  // part of the server's logged refusal
    };
    const Case cases[] = {
        {"a receiver quote that was not doubled",
         [&](Consignment& c) {
             std::string p = preRecordCall(c, demo_.customer);
             // Twelve is the length of 'John Smith', the receiver text the default consignment
             // produces; if that text were absent, find would give npos and replace would throw
             // std::out_of_range.
             p.replace(p.find("'John Smith'"), 12, "'John O'Smith'");
             return p;
         },
         -108, "does not tokenize"},
        {"a quote in the currency text that was not doubled",
         [&](Consignment& c) {
             std::string p = preRecordCall(c, demo_.customer);
             // Each replace length equals the length of the text found: five for 'USD' here.
             p.replace(p.find("'USD'"), 5, "'US'D'");
             return p;
         },
         -108, "does not tokenize"},
        {"a goods text with its quote doubled instead of replaced",
         [&](Consignment& c) {
             c.goods = {{"x", "box", 1, 1.0, "", 0.1}};
             std::string p = preRecordCall(c, demo_.customer);
             // Doubling the inner quote instead of turning it into a backtick is refused for the
             // goods statement with the same -108.
             p.replace(p.find("''x''"), 5, "''O''x''");
             return p;
         },
         -108, "rec_pre_input_goods: statement does not tokenize"},
        {"a goods insert that names another record",
         [&](Consignment& c) {
             c.goods = {{"x", "box", 1, 1.0, "", 0.1}};
             std::string p = preRecordCall(c, demo_.customer);
             // Eighteen characters cover the whole select text, so the goods insert loses its
             // #-delimited placeholder and names a fixed value instead.
             p.replace(p.find("select 0,#1234567#"), 18, "select 0,1");
             return p;
         },
         -108, "does not carry the placeholder"},
        {"a second statement after the goods insert",
         [&](Consignment& c) {
             c.goods = {{"x", "box", 1, 1.0, "", 0.1}};
             std::string p = preRecordCall(c, demo_.customer);
             // Seven characters cover the goods weight and the quote that closes the goods
             // statement; the replacement puts a separator and a second statement before that
             // quote.
             p.replace(p.find("0.100 '"), 7, "0.100 ; DELETE FROM rec_pre_input'");
             return p;
         },
         -108, "statement separator"},
        {"one argument missing",
         [&](Consignment& c) {
             std::string p = preRecordCall(c, demo_.customer);
             // Removing these eight characters drops one argument, leaving 83 of the 84 the call
             // needs.
             p.replace(p.find(",'R-100'"), 8, "");
             return p;
         },
         -108, "83 arguments, not 84"},
        {"the number placeholder still in the number",
         [&](Consignment& c) {
             // A number that still holds the placeholder is refused with -3, the same code as an
             // unknown express kind.
             c.number = "BW723453XXXXX";
             return preRecordCall(c, demo_.customer);
         },
         -3, "placeholder"},
        {"an unknown express kind code",
         [&](Consignment& c) {
             c.kind = "NOPE";
             return preRecordCall(c, demo_.customer);
         },
         -3, "unknown express kind"},
        {"another customer's number", [&](Consignment& c) { return preRecordCall(c, 1002); }, -12, "names customer 1002"},
        {"a business date that is no date",
         [&](Consignment& c) {
             c.date = "2024.02.30";
             return preRecordCall(c, demo_.customer);
         },
         -1, "is not a date"},
        {"a direct upload from a pre-record account",
         [&](Consignment& c) { return directCall(c, demo_.customer); }, -18, "direct upload"},
    };
    // Each case gets a fresh consignment and payload takes it by reference, so the preRecords
    // lookup below uses any number the case set.
    for (const Case& k : cases) {
        Consignment c = consignment();
        const std::string payload = k.payload(c);
        EXPECT_EQ(answerCode(upload(payload)), k.code) << k.what;
        EXPECT_EQ(preRecords(c.number).total, 0) << k.what << ": nothing may remain";
        const std::string refusals = server_->get("/control/refusals");
        // Starting the search two characters from the end skips the log's final newline, so +1
        // lands on the first character of the last line; when there is no earlier newline, rfind
        // gives npos, npos + 1 wraps to 0, and the whole log is taken.
        const std::string last = refusals.substr(refusals.rfind('\n', refusals.size() - 2) + 1);
        EXPECT_NE(last.find(k.reason), std::string::npos) << k.what << ": " << last;
    }
    // The log line names the OP and the code; this is checked once for all the -108 cases.
    EXPECT_NE(server_->get("/control/refusals").find("OP 0 refused with -108"), std::string::npos);
}

TEST_F(Upload, ChangeReplacesFieldsAndGoodsButNotAProcessedPreRecord) {
    Consignment c = consignment();
    c.goods = {{"Old", "box", 1, 1.0, "", 0.1}};
    const int id = answerCode(upload(preRecordCall(c, demo_.customer)));
    ASSERT_GT(id, 0);

    c.receiver = "Anna Lee";
    c.goods = {{"New one", "pc", 3, 2.0, "", 0.2}, {"New two", "pc", 4, 1.0, "", 0.3}};
    // The change goes out as OP 0, with the envelope ID set to the ID of the pre-record being
    // changed.
    const std::string changed = trans(*server_, demo_, {1, 0, id, 1, std::nullopt, modifyCall(c, demo_.customer, id)});
    EXPECT_GE(answerCode(changed), 0) << changed << server_->get("/control/refusals");
    const std::string record = fetch(id);
    EXPECT_EQ(tag(record, "RNAME"), "Anna Lee");
    const std::string goods = tag(record, "GOODSITEM_DETAIL").value_or("");
    EXPECT_EQ(goods.find("Old"), std::string::npos);
    // Two newlines mean the two new goods replaced the old line instead of being added to it.
    EXPECT_EQ(std::count(goods.begin(), goods.end(), '\n'), 2);

    // The envelope ID must be the record changed; the goods must name it too.
    EXPECT_EQ(answerCode(trans(*server_, demo_, {1, 0, id + 1, 1, std::nullopt, modifyCall(c, demo_.customer, id)})),
              -104);

    // A pre-record the company has taken over can no longer be changed.
    const Rows processed = readRows(trans(*server_, demo_,
                                          {11, 8, 1, 0, std::nullopt,
                                           " FROM tarvo.dbo.rec_pre_input WHERE icid=1001 AND irid>0\a"}));
    ASSERT_FALSE(processed.rows.empty());
    // Column 0 of the list is the pre-record ID, as the first test checks.
    const long long done = std::atoll(processed.rows[0][0].c_str());
    Consignment other = consignment();
    // -4 answers a change to a pre-record whose irid is above zero, even when the change carries a
    // fresh consignment.
    EXPECT_EQ(answerCode(trans(*server_, demo_, {1, 0, done, 1, std::nullopt, modifyCall(other, demo_.customer, done)})),
              -4);
}

TEST_F(Upload, DeletionChecksItsCountsAndSparesProcessedPreRecords) {
    Consignment a = consignment(), b = consignment();
    const int idA = answerCode(upload(preRecordCall(a, demo_.customer)));
    const int idB = answerCode(upload(preRecordCall(b, demo_.customer)));
    ASSERT_GT(idA, 0);
    ASSERT_GT(idB, 0);
    const std::string both =
        "DELETE tarvo.dbo.rec_pre_input WHERE iid IN(" + std::to_string(idA) + "," + std::to_string(idB) + ")\a";
    // The IN list names two IDs, so both envelope count fields must be 2; a wrong fourth field
    // gives -105, and a wrong third field gives -104.
    EXPECT_EQ(answerCode(trans(*server_, demo_, {1, 10, 2, 1, std::nullopt, both})), -105) << "NUMBER is the count";
    EXPECT_EQ(answerCode(trans(*server_, demo_, {1, 10, 1, 2, std::nullopt, both})), -104) << "ID is the count";
    // A DELETE with no WHERE clause is refused with -108 even when both counts are right.
    EXPECT_EQ(answerCode(trans(*server_, demo_, {1, 10, 2, 2, std::nullopt, "DELETE tarvo.dbo.rec_pre_input\a"})),
              -108);
    // On success the answer is the number of pre-records deleted.
    EXPECT_EQ(answerCode(trans(*server_, demo_, {1, 10, 2, 2, std::nullopt, both})), 2);
    EXPECT_EQ(answerCode(fetch(idA)), -104);
    EXPECT_EQ(preRecords(b.number).total, 0);

    const Rows processed = readRows(trans(*server_, demo_,
                                          {11, 8, 1, 0, std::nullopt,
                                           " FROM tarvo.dbo.rec_pre_input WHERE icid=1001 AND irid>0\a"}));
    ASSERT_FALSE(processed.rows.empty());
    // A processed pre-record survives deletion, just as it survives a change.
    EXPECT_EQ(answerCode(trans(*server_, demo_,
                               {1, 10, 1, 1, std::nullopt,
                                "DELETE tarvo.dbo.rec_pre_input WHERE iid=" + processed.rows[0][0] + "\a"})),
              -4);
}

TEST_F(Upload, DirectAccountUploadsIntoTheServerRecords) {
    auto direct = login(*server_, "direct", "direct");
    ASSERT_TRUE(direct);
    // Mode 1 marks the direct account; the demo account uploads pre-records, and its direct upload
    // is refused with -18 in the refusal test.
    ASSERT_EQ(direct->mode, 1);
    Consignment c = consignment();
    c.goods = {{"Keyboard", "pc", 1, 30.0, "", 0.9}};
    c.pieces = {{40, 20, 5, 900, 100, "Keyboard", 1, 3000}};
    // A successful direct upload answers with the server record's irid, not a pre-record ID.
    const std::string answer = trans(*server_, *direct, {1, 0, 7, 1, std::nullopt, directCall(c, direct->customer)});
    const int irid = answerCode(answer);
    ASSERT_GT(irid, 0) << answer << server_->get("/control/refusals");

    const std::string detail = trans(*server_, *direct,
                                     {11, 7, irid, 1, std::nullopt,
                                      " FROM tarvo.dbo.client_rec WHERE irid=" + std::to_string(irid) + "\a"});
    EXPECT_EQ(tag(detail, "NUM"), c.number);
    EXPECT_EQ(tag(detail, "STATE"), "0");
    EXPECT_EQ(tag(detail, "WEIGHTB"), "1.500");
    // The demo customer cannot see it.
    EXPECT_EQ(answerCode(trans(*server_, demo_,
                               {11, 7, irid, 1, std::nullopt,
                                " FROM tarvo.dbo.client_rec WHERE irid=" + std::to_string(irid) + "\a"})),
              0);
}

TEST_F(Upload, NumberRequestsHandOutSuccessiveNumbersOfASeries) {
    auto number = [&](const std::string& series, bool withTs = true) {
        // ts stays empty unless withTs is set, so the same request can also be sent without it.
        Envelope e{1, 12, 1, 1, std::nullopt, series + "\a"};
        if (withTs) e.ts = 123456u;
        return trans(*server_, demo_, e);
    };
    const std::string first = number("99*");
    const std::string second = number("99*");
    // The answer is 1, a newline, then the number itself.
    ASSERT_EQ(first.substr(0, 2), "1\n");
    EXPECT_NE(first, second);
    EXPECT_LE(first.size(), 32u);
    // Without the two prefix characters, the value is between 8 and 30 characters long.
    EXPECT_GE(first.size() - 2, 8u);
    EXPECT_EQ(first.find('\n', 2), std::string::npos) << "the value is all that follows";

    // EMS series numbers carry a valid UPU S10 check digit.
    const std::string ems = number("1*").substr(2);
    ASSERT_EQ(ems.size(), 13u) << ems;
    EXPECT_EQ(ems.substr(0, 2), "EA");
    EXPECT_EQ(ems.substr(11), "CN");
    static constexpr int kWeights[] = {8, 6, 4, 2, 3, 5, 9, 7};
    int sum = 0;
    for (int i = 0; i < 8; ++i) sum += (ems[2 + i] - '0') * kWeights[i];
    // Weighted digits 12345678 sum to 204; 204 % 11 is 6, so the check is 11 - 6 = 5; a result of
    // 10 becomes 0 and a result of 11 becomes 5.
    int check = 11 - sum % 11;
    check = check == 10 ? 0 : check == 11 ? 5 : check;
    EXPECT_EQ(ems[10] - '0', check);

    // An unknown series answers 0 with nothing after the newline.
    EXPECT_EQ(number("nope*"), "0\n");
    // The same series without ts is refused with -105.
    EXPECT_EQ(answerCode(number("99*", false)), -105);
}

}  // namespace
}  // namespace orvane::test
