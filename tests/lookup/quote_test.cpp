// The price quote: the request's exact bytes, the answer reader and the texts the window shows,
// and the public page's address.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "lookup/quote.h"
#include "server/base_data.h"
#include "util/encoding.h"
#include "util/utf.h"

namespace orvane::lookup {
namespace {

// Turns UTF-16 text into the GBK bytes that the quote functions take and return.
std::string g(std::u16string_view s) { return util::utf16ToGbk(s); }

// These fields appear in the envelope as WCID, AC, LCID and RAND.
server::EnvelopeContext loggedIn() {
  server::EnvelopeContext c;
  c.siteId = "velmarin";
  c.account = "demo";
  c.localeId = 2052;
  c.workPeriod = 77;
  return c;
}

TEST(QuoteRequestTest, EnvelopesOfBothCallersCarryTheWeightInGrams) {
  // The weight 1.2345 kg is sent as NUMBER 1234, so the grams are cut rather than rounded (1234.5
  // becomes 1234). The form caller is tagged WER 1 and the window caller WER 3.
  QuoteRequest request{g(u"日本"), 1, 1.2345};
  std::string form, window;
  ASSERT_TRUE(quoteEnvelope(loggedIn(), kQuoteFromForm, request, form));
  ASSERT_TRUE(quoteEnvelope(loggedIn(), kQuoteFromWindow, request, window));
  // The destination in DATA is followed by "\n\a", and the envelope itself also ends with "\n\a".
  const std::string tail = "<WCID>velmarin</WCID><AC>demo</AC><OP>9</OP><ID>1</ID><NUMBER>1234</NUMBER>"
                           "<LCID>2052</LCID><RAND>77</RAND><DATA>" +
                           g(u"日本") + "\n\a</DATA>\n\a";
  EXPECT_EQ(form, "<WER>1</WER>" + tail);
  EXPECT_EQ(window, "<WER>3</WER>" + tail);
}

TEST(QuoteAnswerTest, LinesOfKnownKindsUpToTheFirstIncompleteOne) {
  server::BaseData data;
  for (auto [code, name] : {std::pair{"UPS", u"UPS快递"}, std::pair{"EMS", u"国际EMS"}}) {
    server::ExpressKind kind;
    kind.code = code;
    kind.name = g(name);
    data.mutableKinds().push_back(kind);
  }
  // The header says 3 lines. XYZ is dropped because it is not in the kinds, and the fourth UPS
  // line has no line feed, so two lines are kept.
  const std::string answer = "3\n"
                             "UPS\t120.50\t2\t3\t5\tfast\tsafe\n"
                             "XYZ\t10.00\t1\t1\t2\tunknown kind\n"
                             "EMS\t88\t1\t0\t0\t\n"
                             "UPS\t99.00\t1\t2";  // cut
  const std::vector<QuoteLine> lines = readQuoteAnswer(answer, data);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].kindName, g(u"UPS快递"));
  EXPECT_DOUBLE_EQ(lines[0].freight, 120.5);
  // In "2\t3\t5" the days are 3 to 5. The tabs in the remark become CRLF.
  EXPECT_EQ(quoteTimeText(lines[0].minDays, lines[0].maxDays), u"3 - 5 天");
  EXPECT_EQ(quoteRemarkText(lines[0].remark), u"fast\r\nsafe");
  EXPECT_EQ(lines[1].kindCode, "EMS");
  // With 0 and 0 as days, the time text is empty.
  EXPECT_EQ(quoteTimeText(lines[1].minDays, lines[1].maxDays), u"") << "no days: the column stays empty";
  // The freight is shown with two decimals (88 becomes 88.00). The remark section is left out when
  // the remark is empty.
  EXPECT_EQ(quoteDetailText(lines[1]), u"类别:国际EMS\r\n运费:88.00\r\n时效:");
  EXPECT_EQ(quoteDetailText(lines[0]), u"类别:UPS快递\r\n运费:120.50\r\n时效:3 - 5 天\r\n--- 备注 ---\r\nfast\r\nsafe");

  // A line cut inside its remark (no line feed) is not taken either.
  EXPECT_EQ(readQuoteAnswer("1\nUPS\t1\t1\t1\t1\tremark cut", data).size(), 0u);
}

TEST(QuoteTextsTest, TitleAndFormChecks) {
  // Type 2 is shown as 防水袋, and the weight with three decimals (1.2345 becomes 1.234).
  EXPECT_EQ(quoteTitle({g(u"日本"), 2, 1.2345}), u"客户报价查询结果[日本,1.234kg,防水袋]");
  EXPECT_EQ(quoteFormCheck("  ", 1), u"在线价格查询：\r\n目的地不能为空。");
  // A destination of only blanks is refused. A weight of 0.001 counts as none, while 0.002 passes.
  EXPECT_EQ(quoteFormCheck("JP", 0.001), u"在线价格查询：\r\n必须提供重量。");
  EXPECT_EQ(quoteFormCheck("JP", 0.002), u"");
}

TEST(QuotePageTest, TheDestinationIsPercentEncodedAndControlBytesRefused) {
  // Each GBK byte of the destination and its '&', '=' and blank are percent-encoded, so no query
  // key can be added. The weight is written with three decimals.
  EXPECT_EQ(quotePageUrl("127.0.0.1:8080", "velmarin", {g(u"日本") + "&x=1 ", 1, 1.5}),
            "http://127.0.0.1:8080/cgi-bin/VOroz.dll?EmsPriceQuery&w=velmarin&itype=1&fweight=1.500&cdes="
            "%C8%D5%B1%BE%26x%3D1%20");
  // A bell or line-feed byte in the destination gives an empty address.
  EXPECT_EQ(quotePageUrl("h", "s", {"JP\a", 1, 1}), "");
  EXPECT_EQ(quotePageUrl("h", "s", {"JP\nX", 1, 1}), "");
}

}  // namespace
}  // namespace orvane::lookup
