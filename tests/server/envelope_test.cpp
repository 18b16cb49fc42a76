// The request envelope, the return-code texts and the three answer readers.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <locale>
#include <string>

#include "server/envelope.h"

namespace orvane::server {
namespace {

const EnvelopeContext kLoggedIn{"velmarin", "shop01", 2052, 123456};

// The envelope is the tags WER, WCID, AC, OP, ID, NUMBER, LCID, RAND and DATA in this fixed order,
// ended by one line feed. The payload, including its closing 0x07, goes inside DATA unchanged.
TEST(FormatEnvelope, SettlementSummaryBytes) {
    EXPECT_EQ(formatEnvelope(kLoggedIn, 1, 5, 0, 1, "\a"),
              "<WER>1</WER><WCID>velmarin</WCID><AC>shop01</AC><OP>5</OP><ID>0</ID><NUMBER>1</NUMBER>"
              "<LCID>2052</LCID><RAND>123456</RAND><DATA>\a</DATA>\n");
}

// The overload with a timestamp before the payload adds a TS tag between RAND and DATA. 4000000000
// is above 2147483647, so coming out in full shows the timestamp is not narrowed to a signed
// 32-bit number.
TEST(FormatEnvelope, NumberRequestCarriesTimestampBeforeData) {
    EXPECT_EQ(formatEnvelope(kLoggedIn, 1, 12, 1, 1, 4000000000u, "EMS\a"),
              "<WER>1</WER><WCID>velmarin</WCID><AC>shop01</AC><OP>12</OP><ID>1</ID><NUMBER>1</NUMBER>"
              "<LCID>2052</LCID><RAND>123456</RAND><TS>4000000000</TS><DATA>EMS\a</DATA>\n");
}

// An empty account still writes the AC tag pair, and period 0 is written as RAND 0, so the tag
// layout does not change when logged out.
TEST(FormatEnvelope, LoggedOutHasEmptyAccountAndPeriodZero) {
    const EnvelopeContext loggedOut{"velmarin", "", 1033, 0};
    EXPECT_EQ(formatEnvelope(loggedOut, 11, 7, 42, 1, " FROM tarvo.dbo.client_rec WHERE irid=42\a"),
              "<WER>11</WER><WCID>velmarin</WCID><AC></AC><OP>7</OP><ID>42</ID><NUMBER>1</NUMBER>"
              "<LCID>1033</LCID><RAND>0</RAND><DATA> FROM tarvo.dbo.client_rec WHERE irid=42\a</DATA>\n");
}

TEST(FormatEnvelope, BytesAndNumbersPassUnchangedUnderACommaLocale) {
    std::string oldC = std::setlocale(LC_ALL, nullptr);
    // Both the C locale and the C++ global locale are switched. Under this locale a locale-aware
    // formatter would put group separators into 1000000 and -1234567.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    std::locale oldGlobal = std::locale::global(std::locale("de_DE.UTF-8"));
    const EnvelopeContext gbk{"velmarin", "\xd5\xc5\xc8\xfd", 2052, 1234567};
    // The RequestEnvelope overload takes the same values as a struct; ID shows that negative
    // values keep their sign.
    RequestEnvelope r;
    r.wer = 1;
    r.op = 0;
    r.id = -1234567;
    r.number = 1000000;
    r.payload = "{?=CALL tarvo.dbo.x('\xb1\xb1\xbe\xa9')}\a";
    const std::string text = formatEnvelope(gbk, r);
    // Both locales are restored before the comparison, so a failing check cannot leave later tests
    // running under the comma locale.
    std::locale::global(oldGlobal);
    std::setlocale(LC_ALL, oldC.c_str());
    EXPECT_EQ(text, "<WER>1</WER><WCID>velmarin</WCID><AC>\xd5\xc5\xc8\xfd</AC><OP>0</OP><ID>-1234567</ID>"
                    "<NUMBER>1000000</NUMBER><LCID>2052</LCID><RAND>1234567</RAND>"
                    "<DATA>{?=CALL tarvo.dbo.x('\xb1\xb1\xbe\xa9')}\a</DATA>\n");
}

TEST(OperationTable, FixedVariantsAndTimestamp) {
    // The record list goes out with the record page's query variant 11; the price query with 1
    // from the entry form and 3 from the quote window.
    const int wer[] = {1, 11, 11, 1, 1, 1, 3, 11, 11, 1, 1, 11, 1, 1, 0};
    // Every operation from 0 to 14 has an entry whose op equals its index. otherWer is 3 only for
    // op 9, and only op 12, the one sent with TS above, carries a timestamp.
    for (int op = 0; op <= 14; ++op) {
        const OperationInfo* info = operationInfo(op);
        ASSERT_NE(info, nullptr) << op;
        EXPECT_EQ(static_cast<int>(info->op), op);
        EXPECT_EQ(info->wer, wer[op]) << op;
        EXPECT_EQ(info->otherWer, op == 9 ? 3 : -1) << op;
        EXPECT_EQ(info->timestamp, op == 12) << op;
    }
    // Codes just outside 0 to 14 give no entry instead of a neighbouring one.
    EXPECT_EQ(operationInfo(-1), nullptr);
    EXPECT_EQ(operationInfo(15), nullptr);
}

TEST(ReturnCodeText, Table) {
    struct Case {
        int code;
        const char16_t* text;
    };
    // The minimum int is written as -2147483647 - 1 because the literal 2147483648 does not fit in
    // int. Its unknown-code text must still print the full value.
    const Case cases[] = {
        {0, u"没有查询结果。"},
        {-9, u"服务器数据库内部错误。"},
        {-10, u"VOroz版本不支持。"},
        {-11, u"网站不存在。"},
        {-12, u"会员不存在。"},
        {-13, u"没有会员登入信息。"},
        {-15, u"未登入或工作期错误。"},
        {-18, u"会员类型错误。不支持提交的操作！"},
        {-100, u"版本错误。"},
        {-101, u"网站ID错误。"},
        {-102, u"帐号错误。"},
        {-103, u"操作不支持。"},
        {-104, u"ID错误。"},
        {-105, u"计数器错误。"},
        {-106, u"语言编码错误。"},
        {-107, u"工作期错误。"},
        {-108, u"查询命令错误。"},
        {-1000, u"没有可用的查询命令。"},
        {-14, u"未知错误(Ret:-14)"},
        {-2147483647 - 1, u"未知错误(Ret:-2147483648)"},
        {7, u"未知错误(Ret:7)"},
    };
    for (const Case& c : cases) EXPECT_EQ(returnCodeText(c.code), c.text) << c.code;
    // Among the tested codes, only -13 and -15 count as a lapsed login; -14, which lies between
    // them, does not.
    EXPECT_TRUE(loginLapsed(-13));
    EXPECT_TRUE(loginLapsed(-15));
    EXPECT_FALSE(loginLapsed(-14));
}

// The leading signed integer is read up to the first non-digit. Empty or non-numeric text gives 0,
// and a value past the int range is clamped to 2147483647.
TEST(AnswerCode, SignedNumberAtTheStart) {
    EXPECT_EQ(answerCode("-15"), -15);
    EXPECT_EQ(answerCode("1\nEA1CN"), 1);
    EXPECT_EQ(answerCode("37\n2\n\a"), 37);
    EXPECT_EQ(answerCode(""), 0);
    EXPECT_EQ(answerCode("<html>"), 0);
    EXPECT_EQ(answerCode("99999999999999"), 2147483647);
}

TEST(ReadOneValue, Table) {
    struct Case {
        std::string answer;
        bool ok;
        const char* value;
    };
    const Case cases[] = {
        {"1\nEA123456789CN", true, "EA123456789CN"},
        {"1\nEA123456789CN\r\n", true, "EA123456789CN"},
        {"1\n" + std::string(32, '9'), true, "99999999999999999999999999999999"},
        {"1\n" + std::string(33, '9'), false, ""},
        {"1\n", false, ""},
        {"1\n\r\n", false, ""},
        {"-12", false, ""},
        {"0\nX", false, ""},
        {"1X", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // The value starts as "stale", so each failing case also proves that readOneValue clears
        // it instead of leaving old text.
        std::string value = "stale";
        EXPECT_EQ(readOneValue(c.answer, value), c.ok);
        EXPECT_EQ(value, c.value);
    }
}

TEST(ReadRowAnswer, RowsAndFields) {
    // The layout is total, a line feed, page, a line feed, then a piece up to the first 0x07 that
    // is skipped ("ignored"). After that each row ends with 0x07, and its fields are separated by
    // line feeds.
    const std::string answer = "137\n2\nignored\a1001\n2024-05-06\nEA1CN\n1\n2\n1.500\a1002\n2024-05-07\nEA2CN\a";
    RowAnswer rows;
    ASSERT_TRUE(readRowAnswer(answer, rows));
    EXPECT_EQ(rows.total, 137);
    EXPECT_EQ(rows.page, 2);
    ASSERT_EQ(rows.rows.size(), 2u);
    EXPECT_EQ(rows.rows[0], (std::vector<std::string_view>{"1001", "2024-05-06", "EA1CN", "1", "2", "1.500"}));
    EXPECT_EQ(rows.rows[1], (std::vector<std::string_view>{"1002", "2024-05-07", "EA2CN"}));
    // The third argument caps the rows at 1. The same RowAnswer is reused, so the call replaces
    // the earlier two rows instead of appending to them.
    ASSERT_TRUE(readRowAnswer(answer, rows, 1));
    EXPECT_EQ(rows.rows.size(), 1u);
}

TEST(ReadRowAnswer, NoRows) {
    struct Case {
        const char* name;
        std::string answer;
        int total;
    };
    const Case cases[] = {
        {"total 0", "0\n1\n\a", 0},
        {"error code", "-108", -108},
        {"no line feed", "5\a1\a", 5},
        {"no 0x07", "5\n1\n1001\n", 5},
        {"last piece without its 0x07", "5\n1\n\a1001\n2024", 5},
        {"empty answer", "", 0},
    };
    // Even when no rows are read, total keeps whatever number opens the answer, so an error code
    // such as -108 shows up there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RowAnswer rows;
        EXPECT_FALSE(readRowAnswer(c.answer, rows));
        EXPECT_EQ(rows.total, c.total);
        EXPECT_TRUE(rows.rows.empty());
    }
}

// A field is "\a<TAG>value</TAG>\a". PACK follows an 'x' instead of 0x07, so it is not a field,
// and TAIL has no closing tag, so its value runs to the end.
const std::string kTagged = std::string("1\n") +
                            "\a<WEIGHT>1.500</WEIGHT>\a\a<QUANTITY>-3</QUANTITY>\a\a<RNAME>\xd5\xc5\xc8\xfd</RNAME>\a"
                            "\a<AMOUNT>1234.25</AMOUNT>\a\a<MEMO></MEMO>\a\a<NUM>EA1CN</NUM>\a"
                            "x<PACK>not a field</PACK>\a<TAIL>open ended";

TEST(TagReaders, ValuesAndAbsentTags) {
    EXPECT_DOUBLE_EQ(tagDouble(kTagged, "WEIGHT"), 1.5);
    EXPECT_DOUBLE_EQ(tagDouble(kTagged, "AMOUNT"), 1234.25);
    EXPECT_EQ(tagInt(kTagged, "QUANTITY"), -3);
    // tagInt reads only the integer part of "1.500", giving 1.
    EXPECT_EQ(tagInt(kTagged, "WEIGHT"), 1);
    EXPECT_EQ(tagText(kTagged, "RNAME"), "\xd5\xc5\xc8\xfd");
    EXPECT_EQ(tagText(kTagged, "MEMO"), "");
    EXPECT_EQ(tagText(kTagged, "TAIL"), "open ended");
    // Absent tags, and tags not preceded by 0x07 or spelled in another case.
    for (const char* tag : {"GOODS", "PACK", "weight", "WEIGH"}) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(tagInt(kTagged, tag), 0);
        EXPECT_DOUBLE_EQ(tagDouble(kTagged, tag), 0.0);
        EXPECT_EQ(tagText(kTagged, tag), "");
    }
    // Values that are no finite number read as 0: they must not reach amounts.
    for (const char* value : {"nan", "inf", "-infinity", "0x1p3"}) {
        SCOPED_TRACE(value);
        EXPECT_DOUBLE_EQ(tagDouble(std::string("1\n\a<FEE>") + value + "</FEE>\a", "FEE"), 0.0);
    }
}

TEST(TagReaders, NumbersIgnoreACommaLocale) {
    std::string oldC = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    std::locale oldGlobal = std::locale::global(std::locale("de_DE.UTF-8"));
    const double weight = tagDouble(kTagged, "WEIGHT");
    const double amount = tagDouble(kTagged, "AMOUNT");
    // Under the comma locale the number still uses '.'. "1,5" stops at the comma, so it reads as
    // 1.0.
    const double comma = tagDouble("\a<W>1,5</W>\a", "W");
    std::locale::global(oldGlobal);
    std::setlocale(LC_ALL, oldC.c_str());
    EXPECT_DOUBLE_EQ(weight, 1.5);
    EXPECT_DOUBLE_EQ(amount, 1234.25);
    EXPECT_DOUBLE_EQ(comma, 1.0) << "a comma ends the number as it does on the wire";
}

TEST(TagReaders, CopyIntoAFieldIsBoundedAtWholeCharacters) {
    const std::string answer = "1\n\a<RNAME>AB\xd5\xc5\xc8\xfd</RNAME>\a";
    struct Case {
        std::size_t capacity;
        const char* text;
    };
    const Case cases[] = {{16, "AB\xd5\xc5\xc8\xfd"}, {7, "AB\xd5\xc5\xc8\xfd"}, {6, "AB\xd5\xc5"},
                          {5, "AB\xd5\xc5"},         {4, "AB"},                   {1, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        char field[20];
        // The buffer is filled with 'Z' so that any byte written past the capacity shows up.
        std::memset(field, 'Z', sizeof field);
        // At most capacity-1 bytes are copied, plus the terminator, and a two-byte character is
        // never split; the result is the count of bytes copied. With capacity 5 there is room for
        // 4 bytes, "AB" plus one pair. With capacity 4, 3 bytes would cut the pair, so only "AB"
        // is kept.
        const std::size_t n = tagText(answer, "RNAME", field, c.capacity);
        EXPECT_EQ(n, std::strlen(c.text));
        EXPECT_STREQ(field, c.text);
        EXPECT_EQ(field[c.capacity], 'Z') << "wrote past the field";
    }
}

}  // namespace
}  // namespace orvane::server
