// The statement gateway's checks of the envelope and the login behind it, before any operation.
#include <gtest/gtest.h>

#include "testserver/server_process.h"

namespace orvane::test {
namespace {

class EnvelopeChecks : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new ServerProcess;
        ASSERT_TRUE(server_->start({"--seed", "base"}));
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static ServerProcess* server_;
};
ServerProcess* EnvelopeChecks::server_ = nullptr;

// The envelope tags in their fixed order; %AC% and %RAND% are filled from a login, and DATA holds
// a single \a followed by a newline.
const std::string kSummary = "<WER>1</WER><WCID>velmarin</WCID><AC>%AC%</AC><OP>5</OP><ID>0</ID><NUMBER>1</NUMBER>"
                             "<LCID>2052</LCID><RAND>%RAND%</RAND><DATA>\a</DATA>\n";

// Only the first occurrence of each placeholder is replaced; both must be present, because find
// returns npos otherwise and replace then throws std::out_of_range.
std::string fill(std::string text, const Login& login) {
    text.replace(text.find("%AC%"), 4, login.account);
    text.replace(text.find("%RAND%"), 6, std::to_string(login.workPeriod));
    return text;
}

// A well-formed envelope first answers 1; each case then replaces the first occurrence of one
// fragment, so exactly one tag goes bad and its own code is expected.
TEST_F(EnvelopeChecks, MalformedTagsAnswerTheCodeOfTheFirstBadTag) {
    auto demo = login(*server_, "demo", "demo");
    ASSERT_TRUE(demo);
    const std::string good = fill(kSummary, *demo);
    ASSERT_EQ(answerCode(trans(*server_, good)), 1);
    struct Case {
        std::string from, to;
        int code;
    };
    const Case cases[] = {
        {"<WER>1</WER>", "<WER>x</WER>", -100},
        {"<WER>1</WER>", "", -100},
        {"<WCID>velmarin</WCID>", "<WCID></WCID>", -101},
        {"<AC>demo</AC>", "<AX>demo</AX>", -102},
        {"<OP>5</OP>", "<OP>five</OP>", -103},
        {"<ID>0</ID>", "<ID>0x1</ID>", -104},
        {"<NUMBER>1</NUMBER>", "<NUMBER></NUMBER>", -105},
        {"<LCID>2052</LCID>", "<LCID>-1</LCID>", -106},
        {"<RAND>", "<RAND>abc", -107},
        {"<DATA>\a</DATA>\n", "<DATA>\a", -108},
        {"</DATA>\n", "</DATA>\nextra", -108},
        {"<ID>0</ID><NUMBER>1</NUMBER>", "<NUMBER>1</NUMBER><ID>0</ID>", -104},  // tags out of order
    };
    for (const Case& c : cases) {
        std::string bad = good;
        // The "<AC>demo</AC>" case assumes the login's account is "demo", as filled in by fill;
        // swapping ID and NUMBER answers -104 because the ID position now holds the wrong tag.
        bad.replace(bad.find(c.from), c.from.size(), c.to);
        EXPECT_EQ(answerCode(trans(*server_, bad)), c.code) << bad;
    }
    // An empty body answers -100, the same code as a malformed WER.
    EXPECT_EQ(answerCode(trans(*server_, "")), -100);
}

TEST_F(EnvelopeChecks, SiteAccountAndWorkPeriodAreChecked) {
    auto demo = login(*server_, "demo", "demo");
    auto station = login(*server_, "station", "station");
    ASSERT_TRUE(demo && station);
    // One envelope is reused throughout, while only the site, the account or the work period
    // changes from case to case.
    Envelope summary{1, 5, 0, 1, std::nullopt, "\a"};

    EXPECT_EQ(answerCode(trans(*server_, envelopeText(*demo, summary, "othersite"))), -101);
    Login nobody = *demo;
    nobody.account = "nobody";
    EXPECT_EQ(answerCode(trans(*server_, nobody, summary)), -102);
    // Not logged in means an empty account and a work period of 0, and this answers -13 rather
    // than the unknown-account -102.
    Login empty{"", 0, 0, 0};
    EXPECT_EQ(answerCode(trans(*server_, empty, summary)), -13) << "not logged in: empty AC and RAND 0";
    Login noPeriod = *demo;
    noPeriod.workPeriod = 0;
    EXPECT_EQ(answerCode(trans(*server_, noPeriod, summary)), -15);
    // A real work period that belongs to another account is refused with the same -15 as a period
    // of 0.
    Login borrowed = *demo;
    borrowed.workPeriod = station->workPeriod;  // another account's work period
    EXPECT_EQ(answerCode(trans(*server_, borrowed, summary)), -15);

    // An expired work period answers -107; a new login works again.
    auto other = login(*server_, "demo", "demo");
    ASSERT_TRUE(other);
    ASSERT_EQ(answerCode(trans(*server_, *other, summary)), 1);
    // The control request marks demo's work period expired, so the next call with that login
    // answers -107; only a new login recovers.
    server_->post("/control/expire?account=demo", "");
    EXPECT_EQ(answerCode(trans(*server_, *other, summary)), -107);
    auto fresh = login(*server_, "demo", "demo");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(answerCode(trans(*server_, *fresh, summary)), 1);
}

TEST_F(EnvelopeChecks, OperationVariantAndAccountKindAreChecked) {
    auto demo = login(*server_, "demo", "demo");
    ASSERT_TRUE(demo);
    // Operations 15 and -1 are both refused with -103, the same code as a malformed OP tag.
    EXPECT_EQ(answerCode(trans(*server_, *demo, {1, 15, 0, 1, std::nullopt, "x\a"})), -103);
    EXPECT_EQ(answerCode(trans(*server_, *demo, {1, -1, 0, 1, std::nullopt, "x\a"})), -103);
    EXPECT_EQ(answerCode(trans(*server_, *demo, {7, 5, 0, 1, std::nullopt, "\a"})), -100) << "wrong WER";
    // An envelope whose statement is empty answers -1000.
    EXPECT_EQ(answerCode(trans(*server_, *demo, {11, 1, 1, 0, std::nullopt, "\a"})), -1000) << "empty statement";
    // Checkpoint scans need a station account.
    EXPECT_EQ(answerCode(trans(*server_, *demo,
                               {1, 4, 1, 1, std::nullopt, "{?=CALL tarvo.dbo.cp_check_detail_scan_add_ec()}\a"})),
              -18);
    // An account without a customer cannot use the gateway.
    auto nolink = login(*server_, "nolink", "nolink");
    ASSERT_TRUE(nolink);
    // The nolink account can log in, but without a customer it is refused with -12 before any
    // operation runs.
    EXPECT_EQ(answerCode(trans(*server_, *nolink, {1, 5, 0, 1, std::nullopt, "\a"})), -12);
}

}  // namespace
}  // namespace orvane::test
