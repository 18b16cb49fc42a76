// The postal service's rules that need no server: tracking-number checks, the request signature
// and body, the kinds of emskind.txt, the label-link parameter and the number answers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "market/postal.h"
#include "store/records.h"
#include "util/encoding.h"
#include "util/utf.h"

namespace orvane::market {
namespace {

std::string g(std::u16string_view text) { return util::utf16ToGbk(text); }

// Each row gives a number, a service type and the expected 0 or 1 from trackingNumberValid. Type 0
// needs thirteen characters: two capital letters, digits and the CN ending. Its check digit is 11
// minus the weighted sum mod 11, with 10 written as 0 and 11 as 5. Type 1 takes ten or sixteen
// digits, type 10 exactly ten, and type 12 has two letters, nine digits and two letters.
TEST(TrackingNumber, RulesPerServiceType) {
  const struct {
    const char* number;
    int type;
    int valid;
  } cases[] = {
      {"RR123456785CN", 0, 1},  // weighted sum 204: 11 - 204 mod 11 = 5
      {"RR123456795CN", 0, 0},  // eighth digit wrong, check digit unchanged
      {"RR123456799CN", 0, 1},  // the same digits with their own check digit
      {"RR000600000CN", 0, 1},  // remainder 1: 11 - 1 = 10 gives 0
      {"RR000000005CN", 0, 1},  // remainder 0: 11 gives 5
      {"RR000000000CN", 0, 0},
      {"RRAB34567835CN", 0, 0},  // 14 characters
      {"RRAB3456783CN", 0, 0},   // letters among positions 3-6 fail the digit test
      {"RRAB3456783FR", 3, 1},   // ... but count as '0' where there is none
      {"RRAB3456783CN", 3, 0},   // type 3 ends in FR
      {"rr123456785CN", 0, 0},   // above 'Z'
      {"012345678900", 2, 1},
      {"012345678800", 2, 0},
      {"01234567890A", 2, 0},
      {"1234567890", 1, 1},
      {"1234567890123456", 1, 1},
      {"123456789012", 1, 0},
      {"1234567890", 10, 1},
      {"123456789A", 10, 0},
      {"12345678901", 10, 0},
      {"AB123456789CD", 12, 1},
      {"A1123456789CD", 12, 0},
      {"AB12345678XCD", 12, 0},
      {"1234567", 7, 1},   // any other type
      {"123456", 7, 0},    // 6 characters or fewer: never
      {"RR1234", 0, 0},
  };
  // Each failure names the number and the type, so the broken row can be found in the table.
  for (const auto& c : cases)
    EXPECT_EQ(trackingNumberValid(c.number, c.type), c.valid) << c.number << " type " << c.type;
}

TEST(PostalSignature, IsTheMd5OfCustomerStampAndSite) {
  // These are the customer, millisecond stamp and site that the upload test below uses, and that
  // body's MD5 member must carry this same value.
  EXPECT_EQ(postalSignature(1234, 1700000000000ull, "velmarin"), "275b980ef44d01b7a4e62f332996669b");
}

// The text is given as GBK. Keys above the start marker name the server and its port, and each
// line between the two markers makes at most one kind.
TEST(PostalKinds, FromTheDefinitionsFile) {
  const std::string good = g(u"# 邮政\r\nEUB服务器=127.0.0.1\r\nEUB服务器端口=8090  # 端口\r\n"
                             u"<EUB快递类别列表开始>\r\n"
                             u"EUB=0\r\n"
                             u"\r\n"
                             u"  CNPOST = 2 \r\n"
                             u"NOTYPE\r\n"
                             u"=5\r\n"
                             u"ABCDEFGHIJKLMNOP=1\r\n"
                             u"BAD=x\r\n"
                             u"<EUB快递类别列表结束>\r\n");
  const std::vector<PostalKind> kinds = parsePostalKinds(good);
  // Of the seven lines between the markers, only three make kinds. The blank line, the line with
  // nothing before "=", the 16-character code and the non-numeric type are all dropped, and spaces
  // around a code and its number are trimmed.
  ASSERT_EQ(kinds.size(), 3u);
  EXPECT_EQ(kinds[0].code, "EUB");
  EXPECT_EQ(kinds[0].serviceType, 0);
  // Every kind carries the server and port given above the list, with the trailing "#" note cut
  // off the port line.
  EXPECT_EQ(kinds[0].host, "127.0.0.1");
  EXPECT_EQ(kinds[0].port, 8090);
  EXPECT_EQ(kinds[1].code, "CNPOST");
  EXPECT_EQ(kinds[1].serviceType, 2);
  // A line with no "=" still makes a kind, and its service type is 0.
  EXPECT_EQ(kinds[2].code, "NOTYPE");
  EXPECT_EQ(kinds[2].serviceType, 0);

  // Padding after a "#" brings the text to exactly 8192 bytes without adding a line the parser
  // would use.
  std::string big = good + "#" + std::string(8192 - good.size() - 1, 'x');
  EXPECT_EQ(parsePostalKinds(big).size(), 3u) << "8192 bytes are read";
  // One byte over the limit makes the whole text define nothing, not just a shorter list.
  big += "x";
  EXPECT_TRUE(parsePostalKinds(big).empty()) << "8193 bytes define nothing";

  std::string lowPort = good;
  // The port text is replaced by text of the same length, so only the value changes. Port 79 makes
  // the whole file yield no kinds.
  lowPort.replace(lowPort.find("8090"), 4, "79  ");
  EXPECT_TRUE(parsePostalKinds(lowPort).empty());
  std::string noHost = good;
  // Trailing spaces keep the byte count equal to the address being replaced.
  noHost.replace(noHost.find("127.0.0.1"), 9, "abc      ");
  EXPECT_TRUE(parsePostalKinds(noHost).empty()) << "a host of 3 characters";
}

// decodeLinkParameter reads pairs of hex digits in either case and sets rc to 1 on success. For
// example, three pairs give three characters.
TEST(PostalLinkParameter, DecodesTheServersScheme) {
  int rc = 0;
  // Bytes at even positions from the front, odd ones from the back, each XORed with the key.
  EXPECT_EQ(decodeLinkParameter("1B1918", rc), "ABC");
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(decodeLinkParameter("1b1918", rc), "ABC");
  const std::string text = "12\r\nLK200000015CN";
  // A round trip through encodeLinkParameter keeps CR, LF and every other byte, so decoding
  // exactly reverses the encoder.
  EXPECT_EQ(decodeLinkParameter(encodeLinkParameter(text), rc), text);
  // Empty input, an odd count of digits, a non-hex digit and a space each give an empty string,
  // with rc set to kPostalBadName.
  for (const char* bad : {"", "1B191", "1B19G8", "1B 918"}) {
    EXPECT_EQ(decodeLinkParameter(bad, rc), "") << bad;
    EXPECT_EQ(rc, kPostalBadName) << bad;
  }
  // The host is loopback port 1 and the folder does not exist; each link below is turned down on
  // its text alone.
  PostalLink link;
  link.tempFolder = "/nonexistent/";
  // The parameter is whatever follows the "&". With no "&" the call returns kPostalNoAmpersand,
  // and a parameter that will not decode gives kPostalBadName.
  EXPECT_EQ(printPdfLink(link, "http://127.0.0.1:1/x?xLabel", ""), kPostalNoAmpersand);
  EXPECT_EQ(printPdfLink(link, "http://127.0.0.1:1/x?xLabel&1B191", ""), kPostalBadName);
  // A name that would leave the folder never becomes a file name.
  EXPECT_EQ(printPdfLink(link, "http://127.0.0.1:1/x?xLabel&" + encodeLinkParameter("5\n../../evil"), ""),
            kPostalBadName);
  EXPECT_EQ(printPdfLink(link, "http://127.0.0.1:1/x?xLabel&" + encodeLinkParameter("0\nlabel"), ""),
            kPostalBadName) << "the number before the name must be above 0";
}

// One shipment record serves the body and answer tests. NO, CRESERVE and BY1 hold the values the
// answer table expects to see kept, and the numeric fields are chosen so each formatted member of
// the body can be checked exactly.
store::ShipmentRecord sample() {
  store::ShipmentRecord r{};
  r.id = 7;
  store::setText(r.NUM, std::string_view("LK200000015CN"));
  store::setText(r.NO, std::string_view("LK200000015CN"));
  store::setText(r.EMSKIND, std::string_view("EUB"));
  // The country is stored as GBK, and the body must carry it as UTF-8.
  store::setText(r.DES, g(u"美国"));
  // The quotes, the slash and the newline exercise the JSON escaping of text members.
  store::setText(r.RNAME, std::string_view("Mary \"Q\" Smith"));
  store::setText(r.RADDR, std::string_view("1 Main St/Apt 2\nSpringfield"));
  // This is split on "x" into iLong 30, iWidth 20 and iHeight 10.
  store::setText(r.LWH, std::string_view("30x20x10"));
  store::setText(r.CRESERVE, std::string_view("keep"));
  store::setText(r.BY1, std::string_view("one"));
  // Zero pieces, which the body writes as 1.
  r.ITEM = 0;
  r.AMOUNT = 12.5;
  r.WEIGHT = 1.25;
  // Values are counted in hundredths: 1234 is written as fIValue 12.34, DVALUE 5000 becomes 50.00
  // and GPRICE 250 becomes fPrice 2.50.
  r.IVALUE = 1234;
  r.DVALUE = 5000;
  r.GPRICE = 250;
  r.GCRATE = 0.13;
  r.QUANTITY = 4;
  return r;
}

TEST(PostalRequests, UploadBodyMembersInTheGatewaysOrder) {
  PostalLink link;
  link.customerId = 1234;
  link.siteId = "velmarin";
  // Service type 0, port 8090, host and code, the same values as the EUB kind parsed from the
  // definitions above.
  const PostalKind kind{0, 8090, "127.0.0.1", "EUB"};
  store::GoodsLine line{};
  store::setText(line.cgoods, g(u"茶杯"));
  line.iquantity = 2;
  line.fprice = 3.5;
  line.fgcrate = 0.13;
  // Two identical goods lines are passed, so GoodsList must hold two entries.
  const std::string body = uploadRequestBody(link, kind, sample(), {line, line}, 1700000000000ull);

  // ordered_json keeps members in body order, so the name list can be compared with the gateway's
  // order. With exceptions off, a bad body comes back discarded instead of throwing.
  const nlohmann::ordered_json j = nlohmann::ordered_json::parse(body, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << body;
  std::vector<std::string> names;
  for (const auto& item : j.items()) names.push_back(item.key());
  const std::vector<std::string> expected = {
      "RequestName", "icID",      "xSetx",     "iSP_Type",   "TimeStamp", "MD5",        "cNum",       "cNo",
      "cRNo",        "cCNo",      "cEmsKind",  "cDes",       "iReserve",  "iItem",      "nItemType",  "nPayWay",
      "fAmount",     "iLong",     "iWidth",    "iHeight",    "fWeight",   "cReceiver",  "cRAddr",     "cRCity",
      "cRProvince",  "cRCountry", "cRPostcode", "cRPhone",   "cRSms",     "cSender",    "cSAddr",     "cSCity",
      "cSProvince",  "cSCountry", "cSPostcode", "cSPhone",   "cSSms",     "cGoods",     "cGoodsA",    "cGCodeA",
      "cGCodeB",     "cGCodeC",   "cPacking",  "cTransNote", "cMoney",    "cOrigin",    "cMark",      "cReserve",
      "cBy1",        "cBy2",      "cBy3",      "cBy4",       "cBy5",      "iQuantity",  "fGoods",     "fIValue",
      "fDValue",     "fGCustom",  "fGCRate",   "fPrice",     "GoodsList"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(j["RequestName"], "EPostUpload");
  // This is postalSignature of customer 1234, this stamp and site "velmarin", the value checked in
  // the signature test.
  EXPECT_EQ(j["MD5"], "275b980ef44d01b7a4e62f332996669b");
  EXPECT_EQ(j["iItem"], 1) << "at least one piece";
  EXPECT_EQ(j["iLong"], 30);
  EXPECT_EQ(j["iHeight"], 10);
  // The GBK country from the record reaches the body as UTF-8.
  EXPECT_EQ(j["cDes"], "美国");
  EXPECT_EQ(j["cReceiver"], "Mary \"Q\" Smith");
  EXPECT_EQ(j["cRAddr"], "1 Main St/Apt 2\nSpringfield");
  // Parsed JSON would hide how many decimals were written, so each number is looked for in the raw
  // text. Amounts and prices take two decimals, the weight three, the record's rate four and a
  // goods line's rate two.
  for (const char* exact : {"\"fAmount\":12.50,", "\"fWeight\":1.250,", "\"fIValue\":12.34,", "\"fDValue\":50.00,",
                            "\"fGCRate\":0.1300,", "\"fPrice\":2.50,", "\"fxPrice\":3.50,", "\"fxGCRate\":0.13,"})
    EXPECT_NE(body.find(exact), std::string::npos) << exact << " in " << body;
  ASSERT_TRUE(j["GoodsList"].is_array());
  ASSERT_EQ(j["GoodsList"].size(), 2u);
  std::vector<std::string> goodsNames;
  for (const auto& item : j["GoodsList"][0].items()) goodsNames.push_back(item.key());
  EXPECT_EQ(goodsNames, (std::vector<std::string>{"cxGoods", "cxGoodsA", "cxGCodeA", "cxGCodeB", "cxGCodeC",
                                                  "ixQuantity", "fxPrice", "fxGCRate", "fxGCustom"}));
  // The second goods line is converted from GBK too.
  EXPECT_EQ(j["GoodsList"][1]["cxGoods"], "茶杯");

  // With no goods lines, the GoodsList member is left out entirely and the body still ends with
  // "}".
  const std::string without = uploadRequestBody(link, kind, sample(), {}, 1700000000000ull);
  EXPECT_EQ(without.find("GoodsList"), std::string::npos);
  EXPECT_EQ(without.back(), '}');

  // The query body is shorter than the upload body and puts cRNo before cNo.
  const nlohmann::ordered_json q =
      nlohmann::ordered_json::parse(queryRequestBody(link, kind, sample(), 1700000000000ull), nullptr, false);
  std::vector<std::string> queryNames;
  for (const auto& item : q.items()) queryNames.push_back(item.key());
  EXPECT_EQ(queryNames, (std::vector<std::string>{"RequestName", "icID", "xSetx", "iSP_Type", "TimeStamp", "MD5",
                                                  "cNum", "cRNo", "cNo", "cEmsKind", "cReserve", "cBy1", "cBy2",
                                                  "cBy3", "cBy4", "cBy5"}));
}

// ReturnValue becomes the result only when it fits an int. cNo overwrites NO only when ReturnValue
// is 1, and an empty or null cReserve or cBy1 keeps the old field. A cNo starting with "-" leaves
// POSTED at 0 after an upload but sets it after a query. Without cMess the message is
// "Ret:<value>,State:200". A missing cNo, non-JSON text or cut JSON returns 0.
TEST(PostalAnswers, NumbersAndWhatTheyMayOverwrite) {
  const struct {
    const char* name;
    const char* answer;
    bool upload;
    int result;
    const char* no;          // NO afterwards
    const char* creserve;    // CRESERVE afterwards
    const char* by1;
    int posted;
    const char* message;
  } cases[] = {
      {"number", R"({"ReturnValue":1,"cNo":"LK200000029CN","cReserve":"R1","cBy1":"","cMess":"ok"})", true, 1,
       "LK200000029CN", "R1", "one", 1, "ok"},
      {"empty values never overwrite", R"({"ReturnValue":1,"cNo":"LK200000029CN","cReserve":"","cBy1":null})", true,
       1, "LK200000029CN", "keep", "one", 1, "Ret:1,State:200"},
      {"dash number after upload", R"({"ReturnValue":1,"cNo":"-77","cMess":"wait"})", true, 1, "-77", "keep", "one", 0,
       "wait"},
      {"dash number after query", R"({"ReturnValue":1,"cNo":"-77"})", false, 1, "-77", "keep", "one", 1,
       "Ret:1,State:200"},
      {"refused", R"({"ReturnValue":-5,"cNo":"LK200000029CN","cMess":"no"})", true, -5, "LK200000015CN", "keep",
       "one", 0, "no"},
      {"no cNo", R"({"ReturnValue":1,"cMess":"busy"})", true, 0, "LK200000015CN", "keep", "one", 0, "busy"},
      {"not JSON", "<html>error</html>", true, 0, "LK200000015CN", "keep", "one", 0, nullptr},
      {"cut JSON", R"({"ReturnValue":1,"cNo":"LK2000)", true, 0, "LK200000015CN", "keep", "one", 0, nullptr},
      // Cut down to an int, 2^32 + 1 would read as 1, a success.
      {"ReturnValue beyond an int", R"({"ReturnValue":4294967297,"cNo":"LK200000029CN"})", true, 0, "LK200000015CN",
       "keep", "one", 0, "Ret:0,State:200"},
      {"decimal ReturnValue beyond an int", R"({"ReturnValue":1e300,"cNo":"LK200000029CN"})", true, 0,
       "LK200000015CN", "keep", "one", 0, "Ret:0,State:200"},
      {"text ReturnValue beyond an int", R"({"ReturnValue":"-9999999999","cNo":"LK200000029CN"})", true, 0,
       "LK200000015CN", "keep", "one", 0, "Ret:0,State:200"},
  };
  for (const auto& c : cases) {
    // A fresh record for each row keeps one answer's changes from carrying into the next.
    store::ShipmentRecord r = sample();
    std::string message;
    EXPECT_EQ(applyNumberAnswer(c.answer, c.upload, r, message), c.result) << c.name;
    EXPECT_EQ(store::getText(r.NO), c.no) << c.name;
    EXPECT_EQ(store::getText(r.CRESERVE), c.creserve) << c.name;
    EXPECT_EQ(store::getText(r.BY1), c.by1) << c.name;
    EXPECT_EQ(r.POSTED, c.posted) << c.name;
    // Rows with a null message only require that some message was set.
    if (c.message) {
      EXPECT_EQ(message, c.message) << c.name;
    } else {
      EXPECT_FALSE(message.empty()) << c.name;
    }
  }
}

TEST(PostalAnswers, ChineseMessagesBecomeGbkInTheRecord) {
  store::ShipmentRecord r = sample();
  std::string message;
  ASSERT_EQ(applyNumberAnswer(R"({"ReturnValue":1,"cNo":"LK200000029CN","cMess":"上传成功","cBy2":"\u90ae"})", true, r,
                              message),
            1);
  EXPECT_EQ(message, "上传成功");
  EXPECT_EQ(store::getText(r.POSTMSG), g(u"上传成功"));
  EXPECT_EQ(store::getText(r.BY2), g(u"邮"));
}

}  // namespace
}  // namespace orvane::market
