// The upload envelope of one consignment: exact bytes in both account modes, the argument
// rules that differ by value, hostile texts, the size limit, and the build from the tables.
#include "records/consignment_statement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/records_support.h"
#include "records/sql_text.h"

namespace orvane::records {
namespace {

using namespace test_support;
using namespace std::string_literals;

// Builds a local time from calendar values; tm_year counts from 1900, tm_mon from 0, and the
// fields not set stay 0.
std::tm at(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// The envelope values supply WCID, AC, LCID and RAND in kHead. accountMode 0 calls the pre-record
// procedure and 1 the direct client procedure.
StatementContext context(int accountMode) {
  StatementContext c;
  c.envelope = {"velmarin", "demo", 2052, 77};
  c.session.customerId = 1001;
  c.session.accountMode = accountMode;
  return c;
}

// Every field the golden payloads show with a value; the rest stays empty or 0.
store::ShipmentRecord goldenRecord() {
  store::ShipmentRecord r{};
  r.id = 7;
  r.DATE_YEAR = 2024;
  r.DATE_MONTH = 3;
  r.DATE_DAY = 5;
  r.ITEMTYPE = 1;
  r.LANGUAGE = 2;
  r.PAYWAY = 1;
  store::setText(r.ADDRFROM, std::string_view("SZX"));
  store::setText(r.DES, std::string_view("US"));
  store::setText(r.NUM, std::string_view("DM1000001"));
  r.WEIGHT = 1.5;
  r.AMOUNT = 120;
  r.AMOUNTC = 9;  // not sent: PAYWAY is not 2
  store::setText(r.SNAME, std::string_view("Li Lei"));
  store::setText(r.RNAME, std::string_view("O'Brien"));
  store::setText(r.RPHONE, std::string_view("555"));
  r.CWEIGHT = 2.25;
  store::setText(r.GOODS, std::string_view("Tea"));
  r.QUANTITY = 2;
  r.GPRICE = 250;
  r.DVALUE = 500;
  store::setText(r.MONEY, std::string_view("USD"));
  store::setText(r.SCOUNTRY, std::string_view("China"));
  store::setText(r.PAYDIR, std::string_view("PP"));
  store::setText(r.ORIGIN, std::string_view("CN"));
  r.ITEM = 2;
  store::setText(r.RNO, std::string_view("R-100"));
  // GCRATE, RAMOUNT[0] and GWEIGHT appear only in the tail after the inserts, as 0.1300, 1.50 and
  // the final 0.400.
  r.GCRATE = 0.13;
  r.RAMOUNT[0] = 1.5;
  r.GWEIGHT = 0.4;
  return r;
}

std::vector<store::GoodsLine> goldenGoods() {
  return {goodsLine("Tea", "box", 1, 2.5, "", 0.2), goodsLine("O'Brien mug", "pc", 2, 3.75, "mug", 0.35)};
}

std::vector<store::PieceWeight> goldenPieces() {
  return {piece(30, 20, 10, 750, 50, "Tea", 1, 250), piece(40, 30, 20, 1200, 0, "Mug", 2, 375)};
}

// The shared header: ID is the record id 7, and the call text inside DATA continues up to the
// procedure name.
const std::string kHead =
    "<WER>1</WER><WCID>velmarin</WCID><AC>demo</AC><OP>0</OP><ID>7</ID><NUMBER>1</NUMBER><LCID>2052</LCID>"
    "<RAND>77</RAND><DATA>{?=CALL tarvo.dbo.";

// Arguments 1 to 64, written out by hand.
const std::string kCommon =
    "1001,1,2,'2024.03.05',1,'*A\aB\aC\aD\a','EMS','SZX','US','DM1000001',1.500,120.00,'Li Lei','O''Brien','555',"
    "'','','','','','','','',2.250,'Tea',2,250,'','',500,0,'USD','','','','','China','','','','PP','CN',2,'',0,0,'',"
    "0.00,0.00,'','','','','','R-100','','',0,'','','','','',''";

// The goods insert travels as one quoted argument. Its own literals have doubled quotes, an
// apostrophe in the data becomes a backtick, and #1234567# is the placeholder that a change of an
// uploaded pre-record replaces with the server identifier. wpos counts lines from 0; prices have 2
// decimals, crate 4 and weight 3.
const std::string kPreGoods =
    "'INSERT INTO tarvo.dbo.rec_pre_input_goods(wpos,iid,cgoods,cunit,iquantity,fprice,cgoodsa,cgcodea,cgcodeb,"
    "cgcodec,fgcustom,fgcrate,fgweight) select 0,#1234567#,''Tea'',''box'',1,2.50,'''','''','''','''',0.00,0.0000,"
    "0.200  union all select 1,#1234567#,''O`Brien mug'',''pc'',2,3.75,''mug'','''','''','''',0.00,0.0000,0.350 '";

// In the mode-0 pieces insert, wpos counts the two pieces 0 and 1.
const std::string kPrePieces =
    "'INSERT INTO tarvo.dbo.rec_pre_input_item(iid,ilong,iwidth,iheight,iweight,npercent,cno,famount,fcost,ibag,"
    "wpos,cgoods,iquantity,iprice,crno,cgoodsa,cgcodea,cgcodeb,cgcodec,fgcustom,fgcrate) select "
    "#1234567#,30,20,10,750,50,'''',0,0,0,0,''Tea'',1,250,'''','''','''','''','''',0.00,0.0000 union all select "
    "#1234567#,40,30,20,1200,0,'''',0,0,0,1,''Mug'',2,375,'''','''','''','''','''',0.00,0.0000'";

const std::string kDirectGoods =
    "'INSERT INTO tarvo.dbo.client_rec_goods(wpos,irid,cgoods,cunit,iquantity,fprice,cgoodsa,cgcodea,cgcodeb,"
    "cgcodec,fgcustom,fgcrate,fgweight) select 0,#1234567#,''Tea'',''box'',1,2.50,'''','''','''','''',0.00,0.0000,"
    "0.200  union all select 1,#1234567#,''O`Brien mug'',''pc'',2,3.75,''mug'','''','''','''',0.00,0.0000,0.350 '";

// The direct pieces insert adds a cnum column and sends wpos 0 for both pieces, unlike kPrePieces.
const std::string kDirectPieces =
    "'INSERT INTO tarvo.dbo.client_rec_weight_detail(irid,ilong,iwidth,iheight,iweight,npercent,cno,famount,fcost,"
    "ibag,wpos,cgoods,iquantity,iprice,crno,cnum,cgoodsa,cgcodea,cgcodeb,cgcodec,fgcustom,fgcrate) select "
    "#1234567#,30,20,10,750,50,'''',0,0,0,0,''Tea'',1,250,'''','''','''','''','''','''',0.00,0.0000 union all select "
    "#1234567#,40,30,20,1200,0,'''',0,0,0,0,''Mug'',2,375,'''','''','''','''','''','''',0.00,0.0000'";

// Mode 0 passes goods before pieces and mode 1 pieces before goods, each followed by its own tail
// of extra arguments. The record date goes without a time because the upload is a day later.
TEST(ConsignmentStatement, GoldenEnvelopesOfBothModes) {
  struct Case {
    int accountMode;
    std::string expected;
  } cases[] = {
      {0, kHead + "cp_rec_pre_input_add_ec_exx(" + kCommon + "," + kPreGoods + "," + kPrePieces +
              ",'','','','',0.00,0.1300,'','',1.50,0.00,0.00,0.00,0.00,0.00,0.00,'','',0.400)}\a</DATA>\n"},
      {1, kHead + "cp_client_rec_add_ec_exx(" + kCommon + "," + kDirectPieces + "," + kDirectGoods +
              ",0,0,0,0,'','','','','',0.00,0.1300,1.50,0.00,0.00,0.00,0.00,0.00,0.00,0,0,0,'','',0.400)}\a</DATA>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accountMode);
    const auto envelope = consignmentStatement(context(c.accountMode), goldenRecord(), goldenGoods(), goldenPieces(),
                                               "EMS", at(2024, 3, 6, 10, 5, 9));
    ASSERT_TRUE(envelope);
    EXPECT_EQ(*envelope, c.expected);
  }
}

TEST(ConsignmentStatement, GoldenChangeOfAnUploadedPreRecord) {
  // The server identifier leads the arguments and replaces the placeholder in both inserts; the
  // returned amounts go as 0; direct accounts change pre-records the same way.
  auto withId = [](std::string text) {
    // Replaces each placeholder; 9 is the placeholder's length, and searching again from the start
    // is fine because the replacement contains no placeholder.
    for (std::size_t at; (at = text.find("#1234567#")) != std::string::npos;) text.replace(at, 9, "555");
    return text;
  };
  std::string head = kHead;
  // 10 is the length of <ID>7</ID>; the header carries the server id instead of the record id.
  head.replace(head.find("<ID>7</ID>"), 10, "<ID>555</ID>");
  const std::string expected = head + "cp_rec_pre_input_mod_ec_exx(555," + kCommon + "," + withId(kPreGoods) + "," +
                               withId(kPrePieces) + ",'','','','',0.00,0.1300,'','',0,0,0,0,0,0,0,'','',0.400)}\a</DATA>\n";
  // Both account modes must give the same change text.
  for (const int accountMode : {0, 1}) {
    const auto envelope = preRecordChangeStatement(context(accountMode), 555, goldenRecord(), goldenGoods(),
                                                   goldenPieces(), "EMS", at(2024, 3, 6, 10, 5, 9));
    ASSERT_TRUE(envelope);
    EXPECT_EQ(*envelope, expected);
  }
  // A server identifier of 0 is refused.
  EXPECT_FALSE(preRecordChangeStatement(context(0), 0, goldenRecord(), {}, {}, "EMS", at(2024, 3, 6, 10, 5, 9)));
}

TEST(ConsignmentStatement, ValueRulesOfSingleArguments) {
  struct Case {
    const char* what;
    void (*change)(store::ShipmentRecord&);
    std::tm now;
    int index;  // 1-based argument
    std::string expected;
  } cases[] = {
      {"dated today: date and time of the upload", [](store::ShipmentRecord&) {}, at(2024, 3, 5, 9, 4, 3), 4,
       "2024.03.05 09:04:03"},
      {"dated yesterday: the date alone", [](store::ShipmentRecord&) {}, at(2024, 3, 6, 9, 4, 3), 4, "2024.03.05"},
      {"PAYWAY 1: literal 0 for the amount", [](store::ShipmentRecord& r) { r.AMOUNTC = 7.5; },
       at(2024, 3, 6, 0, 0, 0), 45, "0"},
      {"PAYWAY 1: literal 0 for AMOUNTC", [](store::ShipmentRecord& r) { r.AMOUNTC = 7.5; }, at(2024, 3, 6, 0, 0, 0),
       46, "0"},
      {"PAYWAY 2: the amount", [](store::ShipmentRecord& r) { r.PAYWAY = 2, r.AMOUNTC = 7.5; },
       at(2024, 3, 6, 0, 0, 0), 45, "120.00"},
      {"PAYWAY 2: AMOUNTC", [](store::ShipmentRecord& r) { r.PAYWAY = 2, r.AMOUNTC = 7.5; },
       at(2024, 3, 6, 0, 0, 0), 46, "7.50"},
      {"a quote in MONEY stays inside its text",
       [](store::ShipmentRecord& r) { store::setText(r.MONEY, std::string_view("U'D")); }, at(2024, 3, 6, 0, 0, 0), 32,
       "U'D"},
      {"a receiver name with an apostrophe", [](store::ShipmentRecord&) {}, at(2024, 3, 6, 0, 0, 0), 14, "O'Brien"},
  };
  // Argument 4 carries the record date, with the upload's time added only when the upload falls on
  // that date. Arguments 45 and 46 are a literal 0 unless PAYWAY is 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store::ShipmentRecord r = goldenRecord();
    c.change(r);
    const auto envelope = consignmentStatement(context(0), r, goldenGoods(), goldenPieces(), "EMS", c.now);
    ASSERT_TRUE(envelope);
    // readCall splits the call into its arguments and returns each text's value unquoted, so a
    // doubled quote reads back as one.
    const auto call = readCall(*envelope);
    ASSERT_TRUE(call);
    // Mode 0 has 84 arguments.
    ASSERT_EQ(call->args.size(), 84u);
    EXPECT_EQ(call->args[static_cast<std::size_t>(c.index - 1)].value, c.expected);
  }
}

TEST(ConsignmentStatement, WithoutGoodsAndPiecesBothInsertsAreEmptyTexts) {
  const auto envelope = consignmentStatement(context(0), goldenRecord(), {}, {}, "EMS", at(2024, 3, 6, 0, 0, 0));
  ASSERT_TRUE(envelope);
  // The two empty texts sit right before the tail, which starts with 0.00,0.1300.
  EXPECT_NE(envelope->find(",'','','','','',0.00,0.1300,"), std::string::npos) << *envelope;
  const auto call = readCall(*envelope);
  ASSERT_TRUE(call);
  // Arguments 65 and 66, zero-based 64 and 65, are texts with empty values.
  EXPECT_TRUE(call->args[64].text && call->args[64].value.empty());
  EXPECT_TRUE(call->args[65].text && call->args[65].value.empty());
}

TEST(ConsignmentStatement, GoodsTextsAreCutWithoutSplittingAReference) {
  // 60 bytes, then a reference of 7: the 63-byte cut would fall inside it, so it goes whole.
  const std::string name = std::string(60, 'a') + "&#8364;";
  const std::string unit = "abcdefghijklmn" + g(u"盒");  // 14 + 2 bytes: the character goes
  // The name and the second name text are both cut to their 60 letters, and the unit to its 14
  // letters.
  const std::string goods = goodsInsert({goodsLine(name, unit, 1, 1, name, 0)}, false);
  EXPECT_NE(goods.find("'" + std::string(60, 'a') + "','abcdefghijklmn',1,1.00,'" + std::string(60, 'a') + "',"),
            std::string::npos)
      << goods;
  const std::string kept = std::string(56, 'b') + "&#8364;";  // exactly 63 bytes: kept whole
  EXPECT_NE(goodsInsert({goodsLine(kept, "", 1, 1, "", 0)}, false).find("'" + kept + "'"), std::string::npos);
}

TEST(ConsignmentStatement, AnEnvelopeOverTheBufferIsRefused) {
  // 400 lines with every text at full length (63 and 15 bytes) overflow the envelope buffer, while
  // 100 such lines fit under kStatementCapacity.
  std::vector<store::GoodsLine> goods(400, goodsLine(std::string(63, 'x'), std::string(15, 'u'), 1, 1, std::string(63, 'y'), 1));
  EXPECT_FALSE(consignmentStatement(context(0), goldenRecord(), goods, {}, "EMS", at(2024, 3, 6, 0, 0, 0)));
  goods.resize(100);
  const auto fits = consignmentStatement(context(0), goldenRecord(), goods, {}, "EMS", at(2024, 3, 6, 0, 0, 0));
  ASSERT_TRUE(fits);
  EXPECT_LT(fits->size(), kStatementCapacity);
}

// Texts that would break a call whose quoting is wrong, in every kind of text argument and in
// the embedded rows: each must come back as exactly one argument with its own value.
TEST(ConsignmentStatement, HostileTextsKeepTheShapeAndComeBackUnchanged) {
  // Quotes, backticks, a bell character, a newline and call-closing text are each tried in every
  // kind of text argument and in the embedded rows.
  const std::string hostile[] = {"O'Brien", "''", "`tick`", "\x81'", "\aBell first", "line\nfeed", "a','b", "')}\a"};
  for (int mode : {0, 1}) {
    for (const std::string& value : hostile) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " value " << testing::PrintToString(value));
      store::ShipmentRecord r = goldenRecord();
      store::setText(r.RNAME, std::string_view(value));
      store::setText(r.MEMO, std::string_view(value));
      store::setText(r.BY5, std::string_view(value));
      store::setText(r.RIDCARD, std::string_view(value));
      // MONEY takes only the first 3 bytes and the unit the first 15, matching the shorter fields.
      store::setText(r.MONEY, std::string_view(value.substr(0, 3)));
      std::vector<store::GoodsLine> goods = {goodsLine(value, value.substr(0, 15), 1, 1, value, 0)};
      std::vector<store::PieceWeight> pieces = {piece(1, 1, 1, 1, 0, value, 1, 1)};
      const auto envelope = consignmentStatement(context(mode), r, goods, pieces, "EMS", at(2024, 3, 6, 0, 0, 0));
      ASSERT_TRUE(envelope);
      const auto call = readCall(*envelope);
      ASSERT_TRUE(call);
      ASSERT_EQ(call->args.size(), mode == 1 ? 90u : 84u);
      // What the field holds, with a leading 0x07 sent as 0x06.
      auto sent = [](std::string_view stored) {
        std::string v(stored);
        if (!v.empty() && v[0] == '\a') v[0] = '\x06';
        return v;
      };
      // RIDCARD is the second-to-last argument in both modes.
      const std::size_t last = call->args.size();
      EXPECT_EQ(call->args[13].value, sent(store::getText(r.RNAME)));
      EXPECT_EQ(call->args[21].value, sent(store::getText(r.MEMO)));
      EXPECT_EQ(call->args[63].value, sent(store::getText(r.BY5)));
      EXPECT_EQ(call->args[last - 2].value, sent(store::getText(r.RIDCARD)));
      EXPECT_EQ(call->args[31].value, sent(store::getText(r.MONEY)));
      // The two inserts trade places between modes, as in the golden envelopes.
      const std::size_t goodsAt = mode == 1 ? 65 : 64;
      const std::size_t piecesAt = mode == 1 ? 64 : 65;
      // The embedded inserts must match what goodsInsert and pieceInsert build on their own.
      EXPECT_EQ(call->args[goodsAt].value, goodsInsert(goods, mode == 1));
      EXPECT_EQ(call->args[piecesAt].value, pieceInsert(pieces, mode == 1));
      // Inside the insert the value is one literal, its quotes turned into backticks.
      const std::string literal = "'" + embeddedText(store::getText(goods[0].cgoods)) + "'";
      EXPECT_NE(call->args[goodsAt].value.find("," + literal + ","), std::string::npos) << call->args[goodsAt].value;
    }
  }
}

TEST(ConsignmentStatement, CheckWordsInTheListsOrder) {
  const auto data = emsOnly();
  struct Case {
    const char* what;
    void (*change)(store::ShipmentRecord&);
    std::u16string word;
  } cases[] = {
      {"complete", [](store::ShipmentRecord&) {}, u"√"},
      {"no destination, unknown kind, placeholder",
       [](store::ShipmentRecord& r) {
         store::setText(r.DES, std::string_view(""));
         store::setText(r.EMSKIND, std::string_view("EMS"));
         store::setText(r.NUM, std::string_view("ABxxxxx1"));
       },
       u"目的地空"},
      {"the code is no kind name", [](store::ShipmentRecord& r) { store::setText(r.EMSKIND, std::string_view("EMS")); },
       u"类别错误"},
      {"placeholder", [](store::ShipmentRecord& r) { store::setText(r.NUM, std::string_view("AB12XxXxX")); },
       u"整理单号"},
  };
  // checkWord returns the word of the first problem in the list's order: destination, then kind,
  // then placeholder number, so the second case reports only the destination. Mixed-case x also
  // counts as a placeholder.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store::ShipmentRecord r = consignment("DM1000001");
    c.change(r);
    EXPECT_EQ(checkWord(r, *data), c.word);
  }
}

TEST(ConsignmentStatement, BuildFromTheTablesCopiesEveryChildAndRefusesWithItsWord) {
  LocalTables local;
  store::Tables& t = local.t;
  const auto data = emsOnly();
  // The goods lines of two consignments interleaved: every line of a record goes, wherever
  // it lies.
  const std::int32_t first = addConsignment(t, consignment("DM1000001"), {goodsLine("A1", "", 1, 1, "", 0)});
  const std::int32_t second = addConsignment(t, consignment("DM1000002"), {goodsLine("B1", "", 1, 1, "", 0)});
  {
    platform::EventGuard guard(t.lock);
    // This line for first is appended after second's lines, and the build must still find it by
    // its parent.
    store::GoodsLine more = goodsLine("A2", "", 1, 1, "", 0);
    more.parent = first;
    t.goods.append(more);
  }
  // No completion sources are given, so a placeholder number cannot be completed.
  const StatementSources sources{t, nullptr, nullptr, data};
  const StatementBuild built = buildConsignmentStatement(context(0), sources, first, at(2024, 3, 6, 0, 0, 0));
  ASSERT_TRUE(built.ok());
  EXPECT_NE(built.envelope.find("''A1''"), std::string::npos);
  // A2 follows A1 as wpos 1 even though B1 lies between them in the table.
  EXPECT_NE(built.envelope.find("union all select 1,#1234567#,''A2''"), std::string::npos) << built.envelope;
  EXPECT_EQ(built.envelope.find("''B1''"), std::string::npos);
  // The header ID is the local record id.
  EXPECT_NE(built.envelope.find("<ID>" + std::to_string(first) + "</ID>"), std::string::npos);

  struct Case {
    const char* what;
    void (*change)(store::ShipmentRecord&);
    BuildFailure failure;
    std::u16string word;
  } cases[] = {
      {"accepted already", [](store::ShipmentRecord& r) { r.UPLOADED = 1; }, BuildFailure::Uploaded, u"数据错误"},
      {"no destination", [](store::ShipmentRecord& r) { store::setText(r.DES, std::string_view("")); },
       BuildFailure::NoDestination, u"目的地空"},
      {"unknown kind", [](store::ShipmentRecord& r) { store::setText(r.EMSKIND, std::string_view("DHL")); },
       BuildFailure::UnknownKind, u"类别错误"},
      {"placeholder and nothing to complete it",
       [](store::ShipmentRecord& r) { store::setText(r.NUM, std::string_view("AB12XXXXX")); },
       BuildFailure::Placeholder, u"整理单号"},
      {"too long",
       [](store::ShipmentRecord& r) {
         store::setText(r.NUM, std::string_view("DM1000009"));
         r.id = -1;  // marks the case that gets many goods lines
       },
       BuildFailure::TooLong, u"数据错误"},
  };
  // Each failure case adds a new consignment and must come back with its failure kind, its word
  // and no envelope.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store::ShipmentRecord r = consignment("DM1000003");
    c.change(r);
    const bool many = r.id == -1;
    const std::int32_t id =
        addConsignment(t, r, many ? std::vector<store::GoodsLine>(400, goodsLine(std::string(63, 'x'), "u", 1, 1,
                                                                                  std::string(63, 'y'), 1))
                                  : std::vector<store::GoodsLine>{});
    // Both the already-uploaded case and the too-long case report the generic data-error word.
    const StatementBuild b = buildConsignmentStatement(context(0), sources, id, at(2024, 3, 6, 0, 0, 0));
    EXPECT_EQ(b.failure, c.failure);
    EXPECT_EQ(b.word(), c.word);
    EXPECT_TRUE(b.envelope.empty());
  }
  // An id that was never stored reports Missing.
  EXPECT_EQ(buildConsignmentStatement(context(0), sources, second + 1000, at(2024, 3, 6, 0, 0, 0)).failure,
            BuildFailure::Missing);
}

}  // namespace
}  // namespace orvane::records
