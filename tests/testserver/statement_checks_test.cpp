// The server's reading of client statements, checked directly: what tokenizes, which calls and
// embedded inserts pass, and which conditions are refused before anything reaches SQLite.
#include <gtest/gtest.h>

#include "testserver/database.h"
#include "testserver/statements.h"

namespace orvane::testserver {
namespace {

// With both placeholders and markers enabled, each comma is a token of its own, so the six values
// sit at even indices and the five commas between them at odd ones. That gives the eleven tokens
// asserted below.
TEST(SqlTokenizer, LiteralsUndoDoubledQuotesAndKeepAnyByte) {
    const std::string text = "'O''Brien', '', 'a\a\xb9\xfa', 12.50, #1234567#, ?";
    LexOptions options;
    options.placeholders = true;
    options.markers = true;
    LexResult r = tokenize(text, options);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.tokens.size(), 11u);
    EXPECT_EQ(r.tokens[0].kind, TokenKind::String);
    // A doubled quote inside a literal comes back as one quote, and '' yields an empty String
    // token rather than being dropped.
    EXPECT_EQ(r.tokens[0].text, "O'Brien");
    EXPECT_EQ(r.tokens[2].text, "");
    // The bell byte and high bytes inside a literal are kept unchanged, so GBK text and 0x07 can
    // pass through string values.
    EXPECT_EQ(r.tokens[4].text, "a\a\xb9\xfa");
    EXPECT_EQ(r.tokens[6].kind, TokenKind::Number);
    EXPECT_EQ(r.tokens[6].text, "12.50");
    // "#1234567#" becomes a Placeholder only because options.placeholders is set, and "?" becomes
    // a Marker only under options.markers.
    EXPECT_EQ(r.tokens[8].kind, TokenKind::Placeholder);
    EXPECT_EQ(r.tokens[10].kind, TokenKind::Marker);
}

// This runs with default options, so the last case shows that a placeholder is refused unless
// options.placeholders is turned on.
TEST(SqlTokenizer, RefusesWhatTheClientNeverWrites) {
    const char* const refused[] = {
        "a.cnum='x'; DROP TABLE client_rec",  // statement separator
        "a.cnum='x' -- rest",                 // line comment
        "a.cnum='x' /* c */",                 // block comment
        "a.cnum='O'Brien'",                   // an undoubled quote: literal runs into a name
        "a.cnum='open",                       // unterminated literal
        "a.cnum=N'x'",                        // prefixed literal
        "[cnum]='x'",                         // bracketed name
        "\"cnum\"='x'",                       // quoted name
        "a.cnum=@v",                          // variable
        "a.iitem=12abc",                      // number glued to a name
        "a.cdes=\xc3\xc0\xb9\xfa",           // GBK bytes outside a literal
        "#1234567#",                          // placeholder where none is allowed
    };
    // Every entry must fail on its own; the streamed text names any entry that tokenized anyway.
    for (const char* text : refused) EXPECT_FALSE(tokenize(text).ok) << text;
}

// Only the last part of the qualified name is kept as the procedure. "-2" stays one signed value,
// 'it''s' is undoubled to it's, and the "?" argument is recorded with the Marker kind.
TEST(ProcedureCall, ReadsArgumentsAndRefusesBrokenCalls) {
    ProcedureCall call;
    // The call ends with the bell byte, as in the statements the client sends.
    ASSERT_TRUE(parseProcedureCall("{?=CALL tarvo.dbo.cp_test(1001,-2,'it''s','',0.5,?)}\a", call).ok);
    EXPECT_EQ(call.procedure, "cp_test");
    ASSERT_EQ(call.args.size(), 6u);
    EXPECT_EQ(call.args[1].value, "-2");
    EXPECT_EQ(call.args[2].value, "it's");
    EXPECT_EQ(call.args[5].kind, CallArg::Kind::Marker);

    const char* const broken[] = {
        "{?=CALL tarvo.dbo.p('a','b)}\a",           // a quote that was not doubled swallows the rest
        "{?=CALL tarvo.dbo.p('a')}; DELETE x\a",    // a second statement
        "{?=CALL tarvo.dbo.p(a.b)}\a",              // a name as argument
        "{?=CALL tarvo.dbo.p('a' 'b')}\a",          // missing comma
        "CALL tarvo.dbo.p('a')\a",                  // not the call form
        "{?=CALL tarvo.dbo.p('a')\a",               // not closed
    };
    // The same call object is reused for each broken text; only the ok flag is checked, so any
    // leftover content from an earlier parse is not examined.
    for (const char* text : broken) EXPECT_FALSE(parseProcedureCall(text, call).ok) << text;
}

// These are the thirteen columns of the goods insert, in the order of kGoodsHead. Each select row
// must supply exactly this many values.
constexpr const char* kGoodsColumns[] = {"wpos",    "iid",     "cgoods",  "cunit",    "iquantity",
                                         "fprice",  "cgoodsa", "cgcodea", "cgcodeb",  "cgcodec",
                                         "fgcustom", "fgcrate", "fgweight"};

// With placeholder true, the iid column of every row must carry "#1234567#". With false, it must
// carry the record id passed to checkEmbeddedInsert.
InsertExpectation goodsExpectation(bool placeholder) {
    InsertExpectation e;
    e.table = findTable("rec_pre_input_goods");
    e.columns = kGoodsColumns;
    e.idColumn = "iid";
    e.placeholder = placeholder;
    return e;
}

// This is the table-qualified head the client writes; the tests below append select rows to it.
const std::string kGoodsHead =
    "INSERT INTO tarvo.dbo.rec_pre_input_goods(wpos,iid,cgoods,cunit,iquantity,fprice,cgoodsa,cgcodea,cgcodeb,"
    "cgcodec,fgcustom,fgcrate,fgweight) ";

// Both rows, joined with union all, get 77 in place of the placeholder. The qualified prefix is
// stripped so the insert names the bare table, and a backtick inside a literal passes through
// untouched.
TEST(EmbeddedInsert, TwoRowsGetTheNewIdAndTheBareTableName) {
    const std::string text = kGoodsHead +
                             "select 0,#1234567#,'O`Brien','pc',2,1.50,'','','','',0.00,0.0000,0.500 "
                             " union all select 1,#1234567#,'Tea','box',1,3.00,'','','','',0.00,0.0000,0.100 ";
    std::string sql;
    std::size_t rows = 0;
    Outcome o = checkEmbeddedInsert(text, goodsExpectation(true), 77, sql, rows);
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(rows, 2u);
    EXPECT_EQ(sql.find("tarvo.dbo."), std::string::npos);
    EXPECT_EQ(sql.find("#1234567#"), std::string::npos);
    EXPECT_NE(sql.find("select 0,77,'O`Brien'"), std::string::npos) << sql;
    EXPECT_NE(sql.find("INSERT INTO rec_pre_input_goods("), std::string::npos);
}

// The cases without a comment are a subquery used as a value, a plain union instead of union all,
// and ''O''Brien'', which reads as an empty literal followed by a bare name.
TEST(EmbeddedInsert, RefusesStatementsThatCouldReachOtherRecords) {
    const std::string row = "select 0,#1234567#,'x','',1,1.00,'','','','',0.00,0.0000,0.000 ";
    const std::string bad[] = {
        kGoodsHead + "select 0,999,'x','',1,1.00,'','','','',0.00,0.0000,0.000 ",  // another record's id
        kGoodsHead + row + "; DELETE FROM rec_pre_input",                         // a second statement
        "INSERT INTO tarvo.dbo.client_rec_goods(wpos,iid,cgoods,cunit,iquantity,fprice,cgoodsa,cgcodea,cgcodeb,"
        "cgcodec,fgcustom,fgcrate,fgweight) " + row,                              // another table
        kGoodsHead + "select 0,#1234567#,(select cnum from client_rec),'',1,1.00,'','','','',0.00,0.0000,0.000 ",
        kGoodsHead + "select 0,#1234567#,'x','',1,1.00,'','','','',0.00,0.0000 ",  // a value short
        kGoodsHead + row + " union select 1,#1234567#,'y','',1,1.00,'','','','',0.00,0.0000,0.000 ",
        kGoodsHead + "select 0,#1234567#,''O''Brien'','',1,1.00,'','','','',0.00,0.0000,0.000 ",  // doubled quote
    };
    for (const std::string& text : bad) {
        std::string sql;
        std::size_t rows = 0;
        // The expected id here is 5 and a placeholder is required, so a literal 999 in the iid
        // column is refused.
        EXPECT_FALSE(checkEmbeddedInsert(text, goodsExpectation(true), 5, sql, rows).ok) << text;
    }
    // A change of a stored pre-record names its own id instead of the placeholder.
    std::string sql;
    std::size_t rows = 0;
    // Without a placeholder, the iid value must equal the given id: 5 passes, while 6 in the next
    // call is refused.
    EXPECT_TRUE(checkEmbeddedInsert(kGoodsHead + "select 0,5,'x','',1,1.00,'','','','',0.00,0.0000,0.000 ",
                                    goodsExpectation(false), 5, sql, rows)
                    .ok);
    EXPECT_FALSE(checkEmbeddedInsert(kGoodsHead + "select 0,6,'x','',1,1.00,'','','','',0.00,0.0000,0.000 ",
                                     goodsExpectation(false), 5, sql, rows)
                     .ok);
}

TEST(QueryCondition, RebuildsWithBoundLiteralsAndCanonicalDates) {
    FromQuery q;
    Outcome o = parseFromQuery(
        " FROM tarvo.dbo.client_rec a WHERE a.icid=1001 AND a.ddate BETWEEN '2024.03.05 0:0:0.0' AND "
        "'2024.03.31 23:59:59.998' AND a.nitemtype IN(0,2) AND a.creceiver LIKE '%O''Neil%' AND a.nstate>3\a",
        "client_rec", true, q);
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(q.condition.sql,
              "a.icid = 1001 AND a.ddate BETWEEN ? AND ? AND a.nitemtype IN(0,2) AND a.creceiver LIKE ? AND a.nstate > 3");
    ASSERT_EQ(q.condition.params.size(), 3u);
    EXPECT_EQ(q.condition.params[0], "2024-03-05 00:00:00.000");
    EXPECT_EQ(q.condition.params[1], "2024-03-31 23:59:59.998");
    EXPECT_EQ(q.condition.params[2], "%O'Neil%");

    // The pictures table joined on irid is accepted and reported through picturesJoined. The same
    // q is reused from the first parse.
    ASSERT_TRUE(parseFromQuery(" FROM tarvo.dbo.client_rec a LEFT OUTER JOIN tarvo.dbo.client_rec_pic b "
                               "ON(a.irid=b.irid) WHERE a.icid=1 AND a.dsysdate BETWEEN '2024.01.01 08:00:00' AND "
                               "'2024.01.01 10:00:00'\a",
                               "client_rec", true, q)
                    .ok);
    EXPECT_TRUE(q.picturesJoined);
}

// Each text must fail: set operations, subqueries, unknown columns, aliases or tables, trailing
// clauses, impossible dates, incomplete expressions, functions, second statements and any other
// join.
TEST(QueryCondition, RefusesAnythingBeyondOneCondition) {
    const char* const refused[] = {
        " FROM tarvo.dbo.client_rec a WHERE a.icid=1 UNION SELECT * FROM client_rec",
        " FROM tarvo.dbo.client_rec a WHERE a.irid IN (SELECT irid FROM client_rec)",
        " FROM tarvo.dbo.client_rec a WHERE a.cpassword='x'",              // no such column
        " FROM tarvo.dbo.client_rec a WHERE x.icid=1",                     // unknown alias
        " FROM tarvo.dbo.account a WHERE a.icid=1",                        // another table
        " FROM tarvo.dbo.client_rec a WHERE a.icid=1 ORDER BY a.irid",     // beyond the condition
        " FROM tarvo.dbo.client_rec a WHERE a.ddate BETWEEN '2024.02.30' AND '2024.03.01'",  // no such date
        " FROM tarvo.dbo.client_rec a WHERE a.icid=1 AND",
        " FROM tarvo.dbo.client_rec a WHERE (a.icid=1",
        " FROM tarvo.dbo.client_rec a WHERE length(a.cnum)=5",             // functions
        " FROM tarvo.dbo.client_rec a WHERE a.icid=1; DELETE FROM client_rec",
        " FROM tarvo.dbo.client_rec a JOIN tarvo.dbo.client_fee f ON(a.irid=f.ifid) WHERE a.icid=1",
    };
    for (const char* text : refused) {
        FromQuery q;
        EXPECT_FALSE(parseFromQuery(text, "client_rec", true, q).ok) << text;
    }
    // A single condition wrapped in 200 pairs of parentheses is refused, so nesting depth is
    // bounded somewhere below that.
    std::string deep = " FROM tarvo.dbo.client_rec a WHERE ";
    for (int i = 0; i < 200; ++i) deep += "(";
    deep += "a.icid=1";
    for (int i = 0; i < 200; ++i) deep += ")";
    FromQuery q;
    EXPECT_FALSE(parseFromQuery(deep, "client_rec", true, q).ok) << "unbounded nesting";
}

// Only a rec_pre_input deletion whose WHERE names iid, either with = and one integer or with IN
// and a list of integers, yields ids.
TEST(QueryCondition, DeletionNamesOnlyPreRecordsById) {
    std::vector<std::int64_t> ids;
    ASSERT_TRUE(parseDeletePreRecords("DELETE tarvo.dbo.rec_pre_input WHERE iid=12\a", ids).ok);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{12}));
    // The result is {3,4,5}, not {12,3,4,5}, so each call replaces the vector rather than
    // appending to it.
    ASSERT_TRUE(parseDeletePreRecords("DELETE tarvo.dbo.rec_pre_input WHERE iid IN(3,4,5)\a", ids).ok);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{3, 4, 5}));
    for (const char* text : {"DELETE tarvo.dbo.client_rec WHERE iid=1", "DELETE tarvo.dbo.rec_pre_input",
                             "DELETE tarvo.dbo.rec_pre_input WHERE icid=1001",
                             "DELETE tarvo.dbo.rec_pre_input WHERE iid=1 OR 1=1",
                             "DELETE tarvo.dbo.rec_pre_input WHERE iid IN(1,'2')"})
        EXPECT_FALSE(parseDeletePreRecords(text, ids).ok) << text;
}

// Dotted dates with or without zero padding, dashed dates with minute precision and compact
// eight-digit dates all map to one form with milliseconds. Feb 29 in 2023, month 13, hour 24, a
// two-digit year and empty text are refused.
TEST(CanonicalDate, AcceptsTheClientFormsAndRefusesImpossibleDates) {
    const std::pair<const char*, const char*> cases[] = {
        {"2024.03.05", "2024-03-05 00:00:00.000"},
        {"2024.3.5 0:0:0.0", "2024-03-05 00:00:00.000"},
        {"2024.03.05 23:59:59.998", "2024-03-05 23:59:59.998"},
        {"2024-05-06 14:30", "2024-05-06 14:30:00.000"},
        {"20240229", "2024-02-29 00:00:00.000"},
        {"2023.02.29", nullptr},
        {"2024.13.01", nullptr},
        {"2024.01.01 24:00:00", nullptr},
        {"24.03.05", nullptr},
        {"", nullptr},
    };
    // A null expected value means the input must be refused.
    for (const auto& [in, out] : cases) {
        auto got = canonicalDateTime(in);
        if (out) {
            ASSERT_TRUE(got) << in;
            EXPECT_EQ(*got, out) << in;
        } else {
            EXPECT_FALSE(got) << in;
        }
    }
}

TEST(GbkLike, MatchesWholeCharactersWithoutRegardToAsciiCase) {
    // "张三丰" in GBK; the pattern "%\xc8\xfd%" (三) must not match across character boundaries.
    const std::string zhang = "\xd5\xc5\xc8\xfd\xb7\xe1";
    EXPECT_TRUE(gbkLike("%\xc8\xfd%", zhang));
    EXPECT_TRUE(gbkLike("_\xc8\xfd_", zhang));  // one "_" per double-byte character
    // The bytes \xc5\xc8 do occur at offsets 1–2, but they straddle two characters, so there is no
    // match.
    EXPECT_FALSE(gbkLike("%\xc5\xc8%", zhang));  // trail byte of one character + lead of the next
    // ASCII letters compare without regard to case.
    EXPECT_TRUE(gbkLike("%obrien%", "Mr OBRIEN Jr"));
    // Bracket ranges fold case as well, so 'B' falls within a-c and the negated range refuses it.
    EXPECT_TRUE(gbkLike("[a-c]%", "Bob"));
    EXPECT_FALSE(gbkLike("[^a-c]%", "Bob"));
    // % matches empty input, while _ needs exactly one character.
    EXPECT_TRUE(gbkLike("%", ""));
    EXPECT_FALSE(gbkLike("_", ""));
}

}  // namespace
}  // namespace orvane::testserver
