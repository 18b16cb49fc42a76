// The uploaded pre-records waiting on the server: the query statement, the pages of rows, the
// fields of one pre-record, the change and failure texts, and deletions split to fit; then the
// same against the server double, whose SQLite file shows what changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "records/query_server_fixture.h"
#include "records/records_support.h"
#include "records/uploaded_query.h"
#include "records/uploaded_record.h"
#include "server/envelope.h"
#include "store/records.h"
#include "util/encoding.h"
#include "util/scramble.h"
#include "util/utf.h"

namespace orvane::records {
namespace {

using namespace test_support;
using F = UploadedField;

// Every statement built for customer() starts with this text, and each case's tail is appended to
// it; icid=1001 comes from the customer id, and the same icid=1001 AND irid=0 pair is what the
// deletion test counts on the double.
constexpr const char* kBase = " FROM tarvo.dbo.rec_pre_input WHERE icid=1001 AND irid=0";

// Only the customer id is filled in, which is all the statement builder reads from the session in
// these cases.
server::ServerSession customer() {
  server::ServerSession s;
  s.customerId = 1001;
  return s;
}

// Each case fills only the fields it lists and compares the whole statement. Dates are normalised:
// "2023-2-30" becomes 2023.02.28, and a seven-character date adds nothing. Quotes are doubled, and
// the kind name "国际EMS" is sent as its code 'EMS' while a kind emsOnly() does not offer is
// dropped. The order case shows conditions from department to sender, with = for department,
// destination, receiver and sender and LIKE '%…%' for the rest.
TEST(UploadedQuery, ConditionsBecomeTheStatementInTheQueryOrder) {
  struct Case {
    const char* what;
    std::vector<std::pair<F, std::u16string>> texts;
    std::string tail;
  } cases[] = {
      {"all empty", {}, ""},
      {"eight digits", {{F::DateFrom, u"20240305"}}, " AND ddate>='2024.03.05 0:0:0.0'"},
      {"two-digit year", {{F::DateTo, u"24.03.05"}}, " AND ddate<='2024.03.05 23:59:59.998'"},
      {"day past the month", {{F::DateFrom, u"2023-2-30"}}, " AND ddate>='2023.02.28 0:0:0.0'"},
      {"seven characters", {{F::DateFrom, u"24-3-5"}, {F::DateTo, u"24-3-5"}}, ""},
      {"quote doubled", {{F::Department, u"O'Neil"}}, " AND cdepart='O''Neil'"},
      {"upload day as a range",
       {{F::TimeFrom, u"2024.03.05"}, {F::TimeTo, u"2024.03.05"}},
       " AND dsysdate>='2024.03.05 00:00:00.0' AND dsysdate<='2024.03.05 23:59:59.998'"},
      {"upload time that does not normalise", {{F::TimeFrom, u"yesterday"}, {F::TimeTo, u"2024.13.01"}}, ""},
      {"kind not offered", {{F::Kind, u"敦豪"}}, ""},
      {"order",
       {{F::Sender, u"S"}, {F::Phone, u"P"}, {F::Receiver, u"R"}, {F::Reference, u"F"}, {F::Customs, u"C"},
        {F::Transfer, u"T"}, {F::Waybill, u"W"}, {F::Kind, u"国际EMS"}, {F::Reserve, u"V"}, {F::Mark, u"M"},
        {F::Destination, u"D"}, {F::Department, u"E"}},
       " AND cdepart='E' AND cdes='D' AND cmark LIKE '%M%' AND creserve LIKE '%V%' AND cemskind='EMS'"
       " AND cnum LIKE '%W%' AND cno LIKE '%T%' AND ccno LIKE '%C%' AND crno LIKE '%F%' AND creceiver='R'"
       " AND cphone LIKE '%P%' AND csender='S'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UploadedConditions conditions;
    // Fields index the conditions array by their enum value; any field left unset stays empty and
    // adds no condition, as the "all empty" case shows.
    for (const auto& [field, text] : c.texts) conditions[static_cast<std::size_t>(field)] = text;
    EXPECT_EQ(buildUploadedQuery(conditions, customer(), *emsOnly()), std::string(kBase) + c.tail);
  }
}

// A typed time survives normalisation. With false the seconds get a ".0" fraction, with true they
// do not. Missing seconds become ":00", and hour 24 is refused with an empty string.
TEST(UploadedQuery, UploadTimesKeepATypedTime) {
  EXPECT_EQ(normalizeDateTime(u"2024.3.5 8:05:09", false), "2024.03.05 08:05:09.0");
  EXPECT_EQ(normalizeDateTime(u"2024.3.5 8:05:09", true), "2024.03.05 08:05:09");
  EXPECT_EQ(normalizeDateTime(u"20240305 10:00", true), "2024.03.05 10:00:00");
  EXPECT_EQ(normalizeDateTime(u"2024.03.05 24:00:00", true), "");
}

// An OP 8 answer: the header, then each row's fields joined by line feeds and ended by 0x07.
std::string answer(int total, int page, const std::vector<std::vector<std::string>>& rows) {
  // Header first: answer(2, 1, {{"a", "b"}}) gives "2\n1\aa\nb\a".
  std::string out = std::to_string(total) + "\n" + std::to_string(page) + "\a";
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) out += (i ? "\n" : "") + row[i];
    out += "\a";
  }
  return out;
}

std::vector<std::string> row(int id, int fields) {
  // Fourteen fields up to the upload time at index 13; the receiver phone is scrambled with key 24
  // the way the server sends it.
  std::vector<std::string> r = {std::to_string(id), "2024-03-05", "DM" + std::to_string(id), "1", "2", "1.250",
                                "US", "EMS", "1", "Li", "Ann", util::scrambleText("555-1234", 24), "Tea",
                                "2024-03-05 10:00:00"};
  // Growing to at least 14 first lets index 46 (the collect amount) exist whenever fields >= 47.
  // The second resize then cuts to the requested count, so row(13, 13) loses its upload time.
  r.resize(static_cast<std::size_t>(std::max(fields, 14)));
  if (fields >= 47) r[46] = "3.50";
  r.resize(static_cast<std::size_t>(fields));
  return r;
}

std::u16string cell(const UploadedRow& r, ColumnKind kind) {
  // Cells are stored in display order, so the column's position is looked up by kind.
  return r.cells[static_cast<std::size_t>(uploadedPageColumns().position(kind))];
}

TEST(UploadedPage, RowsEndingAfterTheUploadTimeCountAndAShorterRowEndsTheAnswer) {
  UploadedPage page;
  // Row 13 has only 13 fields, so reading stops there and row 14 is never taken despite its 50
  // fields.
  ASSERT_TRUE(readUploadedPage(answer(4001, 3, {row(11, 50), row(12, 14), row(13, 13), row(14, 50)}), emsOnly().get(),
                               page));
  ASSERT_EQ(page.rows.size(), 2u);
  EXPECT_EQ(page.pages, 3);
  EXPECT_EQ(page.pageBox, u"1页");  // the last page offers the first
  EXPECT_EQ(page.rows[0].id, 11);
  EXPECT_EQ(cell(page.rows[0], ColumnKind::Number), u"4001");
  EXPECT_EQ(cell(page.rows[1], ColumnKind::Number), u"4002");
  EXPECT_EQ(cell(page.rows[0], ColumnKind::ReceiverPhone), u"555-1234");
  EXPECT_EQ(cell(page.rows[0], ColumnKind::ExpressKind), u"国际EMS");
  EXPECT_EQ(cell(page.rows[0], ColumnKind::Collect), u"3.50");
  EXPECT_EQ(cell(page.rows[1], ColumnKind::Collect), u"");
  EXPECT_EQ(cell(page.rows[1], ColumnKind::Quantity), u"");
  // Summary sums the two kept rows: pieces 2 + 2 = 4 from index 4, weight 1.250 + 1.250 = 2.500,
  // and collect 3.50 only from row 11, since row 12 has no index 46.
  EXPECT_EQ(page.summary, u"●未处理预录单共 4001 票，3 页。◇当前为第3页：2票4件,重量2.500公斤,货款3.50元");

  // Failed reads must leave the page as it was: a zero total and an answer without the 0x07
  // separator both return false and keep the two rows.
  UploadedPage unchanged = page;
  EXPECT_FALSE(readUploadedPage("0\n1\a", nullptr, unchanged));
  EXPECT_FALSE(readUploadedPage("12", nullptr, unchanged));
  EXPECT_EQ(unchanged.rows.size(), 2u);
}

// An OP 11 answer of tags.
std::string tag(std::string_view name, std::string_view value) {
  // Each tag sits between 0x07 bytes, which is how the reader splits an OP 11 answer.
  return "\a<" + std::string(name) + ">" + std::string(value) + "</" + std::string(name) + ">\a";
}

TEST(PreRecordFields, AnswerFillsTheRecordWithItsGoodsAndPieces) {
  const std::string g = util::utf16ToGbk(u"中");
  std::string longMark;
  for (int i = 0; i < 10; ++i) longMark += g;  // 20 bytes for a 16-byte field
  // The first goods line has 9 tab-separated fields and the second 11; the third has 3 and stops
  // the goods. The single weight line supplies one piece.
  const std::string a = "1\n" + tag("IID", "42") + tag("LANGUAGE", "9") + tag("ITEMTYPE", "1") + tag("PAYWAY", "2") +
                        tag("ITEM", "3") + tag("WEIGHT", "2.500") + tag("AMOUNT", "30.00") + tag("EMSKIND", "EMS") +
                        tag("NUM", "DM42") + tag("MARK", longMark) +
                        tag("RPHONE", util::scrambleText("13800138000", 24)) + tag("DATE", "2024-03-05") +
                        tag("GOODSITEM_DETAIL", "2\t3.50\tTea\t0.00\t0.0000\tA\tX\tY\tZ\n1\t1.00\tMug\t0\t0\ta\tb\tc\tcz\tpc\t0.350\n"
                                                "1\t1\tbad line\n") +
                        tag("WEIGHT_DETAIL", "30\t20\t10\t750\t50\t1\t250\tTea\t0.00\t0.0000\tA\tB\tC\tD\n");
  // kDetailAll asks for both goods and pieces; id 42 becomes the record id and the parent of every
  // goods line.
  const PreRecord p = readPreRecord(a, 42, kDetailAll);
  const store::ShipmentRecord& r = p.record;
  EXPECT_EQ(r.id, 42);
  // LANGUAGE 9 is not among the language names, so the field falls back to 0.
  EXPECT_EQ(r.LANGUAGE, 0);  // outside the language names
  EXPECT_EQ(r.ITEMTYPE, 1);
  EXPECT_EQ(r.PAYWAY, 2);
  EXPECT_EQ(r.ITEM, 3);
  EXPECT_DOUBLE_EQ(r.WEIGHT, 2.5);
  // The AMOUNT tag does not fill AMOUNTC; only an AMOUNTC tag does, as the last checks show.
  EXPECT_DOUBLE_EQ(r.AMOUNTC, 0);  // no tag
  EXPECT_EQ(store::getText(r.NUM), "DM42");
  // The 20 GBK bytes are cut so no two-byte character is split, leaving 7 characters, 14 bytes.
  EXPECT_EQ(store::getText(r.MARK).size(), 14u);  // whole characters only
  EXPECT_EQ(store::getText(r.RPHONE), "13800138000");
  EXPECT_EQ(r.DATE_YEAR, 2024);
  EXPECT_EQ(r.DATE_MONTH, 3);
  EXPECT_EQ(r.DATE_DAY, 5);
  ASSERT_EQ(p.goods.size(), 2u);  // the line without its codes ends the reading
  // The first goods line stops before the unit and goods weight, so both stay empty or zero.
  EXPECT_EQ(store::getText(p.goods[0].cunit), "");
  EXPECT_DOUBLE_EQ(p.goods[0].fgweight, 0);
  EXPECT_EQ(store::getText(p.goods[1].cunit), "pc");
  EXPECT_DOUBLE_EQ(p.goods[1].fgweight, 0.35);
  EXPECT_EQ(p.goods[1].id, 2);
  EXPECT_EQ(p.goods[1].parent, 42);
  ASSERT_EQ(p.pieces.size(), 1u);
  // The piece weight is the fourth field of the weight line and the goods code its last.
  EXPECT_EQ(p.pieces[0].iweight, 750);
  EXPECT_EQ(store::getText(p.pieces[0].cgcodec), "D");

  EXPECT_DOUBLE_EQ(readPreRecord("1\n" + tag("AMOUNTC", "12.50"), 1, 0).record.AMOUNTC, 12.5);
  // The detail flags choose what is read: 0 reads neither goods nor pieces, kDetailPieces only
  // pieces.
  EXPECT_TRUE(readPreRecord(a, 42, 0).goods.empty());
  EXPECT_TRUE(readPreRecord(a, 42, kDetailPieces).goods.empty());
  EXPECT_EQ(readPreRecord(a, 42, kDetailPieces).pieces.size(), 1u);
}

TEST(PreRecordChange, RefusalTexts) {
  // -4 and -5 have their own reasons; any other code such as -9 is reported as a communication
  // error that carries the code.
  EXPECT_EQ(changeFailureText(-4), u"修改失败。\r\n原因:已经处理(Ret:-4)");
  EXPECT_EQ(changeFailureText(-5), u"修改失败。\r\n原因:未知错误(Ret:-5)");
  EXPECT_EQ(changeFailureText(-9), u"修改失败。\r\n原因:通讯错-9(Ret:-9)");
}

TEST(PreRecordDeletion, LongSelectionsGoInRequestsThatFit) {
  const server::EnvelopeContext envelope{"velmarin", "demo", 2052, 77};
  // Three ids fit one request whose ID and NUMBER both carry the count 3 and whose DATA is a
  // single DELETE ended by 0x07.
  const std::vector<DeleteRequest> three = deleteRequests(envelope, {4, 5, 6});
  ASSERT_EQ(three.size(), 1u);
  EXPECT_NE(three[0].envelope.find("<OP>10</OP><ID>3</ID><NUMBER>3</NUMBER>"), std::string::npos);
  EXPECT_NE(three[0].envelope.find("<DATA>DELETE tarvo.dbo.rec_pre_input WHERE iid IN(4,5,6)\a</DATA>"),
            std::string::npos);

  std::vector<std::int32_t> ids;
  // 1500 seven-digit ids are too long for one buffer, forcing several requests.
  for (int i = 0; i < 1500; ++i) ids.push_back(1000000 + i);
  const std::vector<DeleteRequest> parts = deleteRequests(envelope, ids);
  ASSERT_GT(parts.size(), 1u);
  std::vector<std::int32_t> sent;
  // Each request must stay under the buffer size and count only its own ids, and joined in order
  // they must equal the input, so no id is lost, repeated or reordered.
  for (const DeleteRequest& p : parts) {
    EXPECT_LT(p.envelope.size(), kDeleteBufferSize);
    const std::string count = std::to_string(p.ids.size());
    EXPECT_NE(p.envelope.find("<ID>" + count + "</ID><NUMBER>" + count + "</NUMBER>"), std::string::npos);
    sent.insert(sent.end(), p.ids.begin(), p.ids.end());
  }
  EXPECT_EQ(sent, ids);
}

// ---- Against the server double ------------------------------------------------------------

class UploadedOnServer : public QueryAgainstServer {
 protected:
  std::vector<std::int32_t> waiting() {
    UploadedPage page;
    // Empty conditions select every waiting pre-record of the session's customer; only the ids of
    // the rows on the fetched page are returned.
    const std::string statement = buildUploadedQuery({}, session, *emsOnly());
    EXPECT_TRUE(fetchUploadedPage(http, link, statement, 1, 0, nullptr, page).ok());
    std::vector<std::int32_t> ids;
    for (const UploadedRow& r : page.rows) ids.push_back(r.id);
    return ids;
  }
  StatementContext context() const { return {link.envelope, session}; }
  // A fixed day, 6 March 2024: tm_year counts from 1900 and tm_mon from zero.
  static std::tm now() {
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = 6;
    return t;
  }
  // The server's kinds: the change needs the name of an offered kind.
  std::shared_ptr<const server::BaseData> serverKinds(std::string_view code) {
    auto data = std::make_shared<server::BaseData>();
    server::ExpressKind kind;
    kind.code = std::string(code);
    kind.name = std::string(code) + "-name";
    data->mutableKinds().push_back(kind);
    // The one kind added here is then also an offered kind.
    data->resetOfferedKinds();
    return data;
  }
};

TEST_F(UploadedOnServer, AChangeReachesTheDatabaseAndKeepsGoodsAndCollectAmount) {
  const std::vector<std::int32_t> ids = waiting();
  ASSERT_FALSE(ids.empty());
  const std::int32_t id = ids.front();
  const std::string where = " FROM rec_pre_input_goods WHERE iid=" + std::to_string(id);
  // The payment way and collect amount are set directly in the double's database, so the test can
  // check that the change keeps the collect amount.
  write("UPDATE rec_pre_input SET npayway=2, fpayamountc=12.5 WHERE iid=" + std::to_string(id));
  const std::string goodsBefore = scalar("SELECT COUNT(*)" + where);

  PreRecord p;
  ASSERT_TRUE(fetchPreRecord(link, id, kDetailAll, p).ok());
  EXPECT_DOUBLE_EQ(p.record.AMOUNTC, 12.5);
  EXPECT_EQ(std::to_string(p.goods.size()), goodsBefore);
  const auto kinds = serverKinds(store::getText(p.record.EMSKIND));
  // The fetched record holds the kind's code; it is turned into the offered kind's name before the
  // change is sent.
  kindCodeToName(p.record, *kinds);
  store::setText(p.record.MARK, std::string_view("x"));
  const ChangeOutcome changed = modifyOnServer(link, context(), *kinds, id, p.record, p.goods, p.pieces, now());
  ASSERT_TRUE(changed.ok()) << util::utf16ToUtf8(changed.message);
  EXPECT_EQ(scalar("SELECT cmark FROM rec_pre_input WHERE iid=" + std::to_string(id)), "x");
  EXPECT_EQ(number("SELECT fpayamountc FROM rec_pre_input WHERE iid=" + std::to_string(id)), 12.5);
  // The goods count before and after must match, so the change does not lose or duplicate goods
  // lines.
  EXPECT_EQ(scalar("SELECT COUNT(*)" + where), goodsBefore);

  // Once the company processed it, the server refuses with -4.
  write("UPDATE rec_pre_input SET irid=1 WHERE iid=" + std::to_string(id));
  const ChangeOutcome refused = modifyOnServer(link, context(), *kinds, id, p.record, p.goods, p.pieces, now());
  EXPECT_EQ(refused.status, ChangeStatus::Refused);
  EXPECT_EQ(refused.message, changeFailureText(-4));

  // A kind not offered for entry sends nothing.
  store::setText(p.record.EMSKIND, std::string_view("none"));
  EXPECT_EQ(modifyOnServer(link, context(), *kinds, id, p.record, p.goods, p.pieces, now()).message, kUnknownKindText);
}

TEST_F(UploadedOnServer, DeletionsReachTheDatabase) {
  const std::vector<std::int32_t> ids = waiting();
  ASSERT_GE(ids.size(), 4u);
  const std::string count = "SELECT COUNT(*) FROM rec_pre_input WHERE icid=1001 AND irid=0";
  const double before = number(count);
  // Three ids go in one batch and the fourth through the single deletion, so both paths are
  // checked against the same count.
  const DeleteOutcome some = deleteOnServer(link, {ids[0], ids[1], ids[2]});
  EXPECT_TRUE(some.ok);
  EXPECT_EQ(some.deleted, 3);
  EXPECT_TRUE(deleteOneOnServer(link, ids[3]).ok);
  EXPECT_EQ(number(count), before - 4);
  // Deleting a pre-record also removes its goods rows.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM rec_pre_input_goods WHERE iid=" + std::to_string(ids[0])), "0");

  PreRecord gone;
  // A deleted pre-record can no longer be fetched; the query reports a failure rather than an
  // empty record.
  const QueryOutcome missing = fetchPreRecord(link, ids[0], kDetailAll, gone);
  EXPECT_EQ(missing.status, QueryStatus::QueryFailure);
}

}  // namespace
}  // namespace orvane::records
