// The confirmation queue: the channel map file, kind matching, the queue table with unknown
// accounts, step 1 against the server double, and step 2 against a scripted platform.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "market/market_account.h"
#include "market/market_queue.h"
#include "records/query_server_fixture.h"
#include "test_support.h"
#include "util/encoding.h"
#include "util/file_io.h"
#include "util/http_test_server.h"

namespace orvane::market {
namespace {

// Channel map text and base-data kind names are held as GBK bytes, so expected values are
// converted from UTF-16 literals before being compared.
std::string gbk(std::u16string_view text) { return util::utf16ToGbk(text); }

// Each test gets its own queue table file in a fresh temporary folder, and rows are added one by
// one, so a record's index in the table follows the order of the add calls.
struct QueueTables {
  QueueTables() {
    // openTable reports a failure as a negative value; EXPECT records it but lets the fixture
    // continue.
    EXPECT_GE(tables.xoo.openTable(dir / "recxoo.dat"), 0);
    tables.lock.set();
  }
  // Builds one queue record from the account, order and kind, makes its number by prefixing "N" to
  // the order (800001 gives N800001), leaves the transfer number empty unless one is given, and
  // returns whatever queueRecord returns.
  std::int32_t add(std::int32_t account, const std::string& order, const std::string& kind,
                   const std::string& transfer = {}) {
    store::XooRecord r{};
    r.account = account;
    store::setText(r.order, order);
    store::setText(r.num, "N" + order);
    store::setText(r.expressKind, kind);
    store::setText(r.transferNo, transfer);
    return queueRecord(tables, r);
  }
  test::TempDir dir;
  store::Tables tables;
};

// 300 entries push the written file past 8192 bytes, but it must stay within kChannelFileLimit,
// and reading the file back must give exactly the vector that was written.
TEST(ChannelMap, FileRoundTripKeepsFourFieldLinesAndReadsWhatItWrote) {
  test::TempDir home;
  std::vector<ChannelMapping> map;
  // Enough lines that the file passes 8192 bytes: every line written must come back.
  for (int i = 0; i < 300; ++i)
    ASSERT_EQ(addChannel(map, "EMS" + std::to_string(i), "Other,Post " + std::to_string(i), "Channel"),
              ChannelEdit::Added);
  ASSERT_TRUE(writeChannelMap(home.path(), map));
  const long long size = util::fileSize(home / kChannelFileName);
  EXPECT_GT(size, 8192);
  EXPECT_LE(size, static_cast<long long>(kChannelFileLimit));
  // The round trip only holds because addChannel normalises fields as it stores them, so the text
  // written parses back to identical entries.
  EXPECT_EQ(readChannelMap(home.path()), map);
  EXPECT_EQ(map[3].apiCode, "OtherPost 3");  // commas taken out
  // addChannel is given no platform, yet every stored entry carries this GBK platform name.
  EXPECT_EQ(map[3].platform, gbk(u"速卖通"));

  // Only lines between the start and end markers count, and a line needs four fields. Here the
  // three-field DHL line is dropped and so is the line after the end marker, which leaves the EMS
  // line and the a,b,c,d line.
  const std::string text = gbk(u"<发货渠道定义开始>\r\n速卖通,EMS,EMS,邮政\r\n速卖通,DHL,DHL\r\n a , b , c , d \r\n"
                               u"<发货渠道定义结束>\r\n速卖通,X,Y,Z\r\n");
  const std::vector<ChannelMapping> read = parseChannelMap(text);
  ASSERT_EQ(read.size(), 2u);
  // The spaces around each field of " a , b , c , d " are trimmed away.
  EXPECT_EQ(read[1], (ChannelMapping{"a", "b", "c", "d"}));

  // With 2000 entries the text is still kept within kChannelFileLimit and still ends with the
  // closing marker.
  std::vector<ChannelMapping> limit;
  for (int i = 0; i < 2000; ++i) addChannel(limit, "K" + std::to_string(i), "C", "N");
  EXPECT_LE(channelMapText(limit).size(), kChannelFileLimit);
  EXPECT_TRUE(channelMapText(limit).ends_with(gbk(u"<发货渠道定义结束>\r\n")));
}

// Each refused edit returns its own reason and leaves the map untouched. A code of " , " counts as
// empty, and the same kind and code count as a duplicate even when the name differs.
TEST(ChannelMap, EditsAreRefusedWithTheirMessages) {
  std::vector<ChannelMapping> map;
  ASSERT_EQ(addChannel(map, "EMS", "EMS", "E"), ChannelEdit::Added);
  EXPECT_EQ(addChannel(map, "", "X", "Y"), ChannelEdit::NoKind);
  EXPECT_EQ(addChannel(map, "EMS", " , ", "Y"), ChannelEdit::NoCode);
  EXPECT_EQ(addChannel(map, "EMS", "X", ""), ChannelEdit::NoName);
  EXPECT_EQ(addChannel(map, "EMS", "EMS", "other name"), ChannelEdit::Duplicate);
  EXPECT_EQ(channelEditText(ChannelEdit::Duplicate), u"定义重复！");
  EXPECT_EQ(map.size(), 1u);
}

// A kind given as a code matches directly. A kind given as a name matches only through the base
// data, which resolves 国际快递 to E1.
TEST(ChannelMap, AKindMatchesByCodeOrName) {
  server::BaseData base;
  base.mutableKinds().push_back({"E1", gbk(u"国际快递"), false, {}, 0, {}});
  const std::vector<ChannelMapping> map = {{"p", "E1", "EMS", "c"}};
  EXPECT_NE(channelForKind(map, "E1", &base), nullptr);
  EXPECT_NE(channelForKind(map, gbk(u"国际快递"), &base), nullptr);  // the queue keeps names
  EXPECT_EQ(channelForKind(map, gbk(u"国际快递"), nullptr), nullptr);
  EXPECT_EQ(channelForKind(map, "E2", &base), nullptr);
}

// Account 9 is not in the account list, so its record is reported as removed and is deleted from
// the table itself, not just left out of the returned rows.
TEST(Queue, RecordsOfUnknownAccountsGoOnlyAfterASuccessfulList) {
  QueueTables q;
  q.add(7, "800001", "EMS");
  q.add(9, "800002", "EMS");
  q.add(7, "800003", "EMS");
  int removed = -1;
  // A null account list keeps every row and still sets the removed count, here to 0.
  EXPECT_EQ(loadQueue(q.tables, nullptr, 0, &removed).size(), 3u);  // no list: nothing known, nothing removed
  EXPECT_EQ(removed, 0);
  std::vector<MarketAccount> accounts(1);
  accounts[0].iID = 7;
  const std::vector<QueueRow> rows = loadQueue(q.tables, &accounts, 0, &removed);
  EXPECT_EQ(removed, 1);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(q.tables.xoo.count(), 2);
  // Asking for account 9 alone now finds nothing, which shows that its record was deleted from the
  // table.
  EXPECT_EQ(loadQueue(q.tables, nullptr, 9).size(), 0u);
}

// The fixture supplies the session, the link, the server double and write, which inserts a row on
// the server and returns its id.
class StepOne : public records::test_support::QueryAgainstServer {};

// Three orders exist on the server: one with the short number "12345", one whose number equals the
// order itself and one with a real number. The fourth order is unknown, so matched counts 3.
TEST_F(StepOne, MarksRowsAndStoresServerIdAndNumberInTheTable) {
  const std::string customer = std::to_string(session.customerId);
  const long long shortId = write("INSERT INTO rec_pre_input(icid, cnum, cno) VALUES(" + customer + ", 'AE9000001', '12345')");
  const long long sameId =
      write("INSERT INTO rec_pre_input(icid, cnum, cno) VALUES(" + customer + ", 'AE9000002', 'AE9000002')");
  const long long okId =
      write("INSERT INTO rec_pre_input(icid, cnum, cno) VALUES(" + customer + ", 'AE9000003', 'LX123456789CN')");
  ASSERT_GT(okId, 0);
  QueueTables q;
  q.add(7, "AE9000001", "EMS");
  q.add(7, "AE9000002", "EMS");
  q.add(7, "AE9000003", "EMS");
  q.add(7, "AE9000004'--", "EMS");  // unknown to the server, and quoted as a value
  std::vector<QueueRow> rows = loadQueue(q.tables, nullptr);
  // The {true, false} settings select rec_pre_input as the source, as the statement test below
  // shows.
  const StepOneResult result = queryTransferNumbers(q.tables, link, {true, false}, session.customerId, rows);
  ASSERT_TRUE(result.outcome.ok()) << util::utf16ToGbk(result.outcome.message);
  EXPECT_EQ(result.matched, 3);
  // The short number is marked "*", the number equal to the order is marked "=", a usable number
  // gets "ok" and an order the server lacks stays blank.
  EXPECT_EQ(rows[0].result, u"*");
  EXPECT_EQ(rows[1].result, u"=");
  EXPECT_EQ(rows[2].result, u"ok");
  EXPECT_EQ(rows[3].result, u"");
  // What the rows show is what the table keeps.
  const store::XooRecord* stored = q.tables.xoo.at(2);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->serverId, okId);
  EXPECT_EQ(store::getText(stored->transferNo), "LX123456789CN");
  // The server id is stored even for the short number, but its transfer number stays empty.
  EXPECT_EQ(q.tables.xoo.at(0)->serverId, shortId);
  EXPECT_EQ(store::getText(q.tables.xoo.at(0)->transferNo), "");
  EXPECT_EQ(q.tables.xoo.at(1)->serverId, sameId);
  // The server double logged no refused statement, so the quoted order went through as a value.
  EXPECT_EQ(server.get("/control/refusals"), "");
}

// {true, false} reads iid,cnum,cno from rec_pre_input and {false, true} reads irid,crno,cserviceno
// from client_rec. A quote inside an order is doubled, so B'2 becomes 'B''2'.
TEST(StepOneStatement, QuotesOrdersAndFollowsTheSettings) {
  EXPECT_EQ(stepOneStatement({true, false}, 12, {"A1", "B'2"}),
            "SELECT iid,cnum,cno FROM tarvo.dbo.rec_pre_input WHERE icid=12 AND cnum IN('A1','B''2')");
  EXPECT_EQ(stepOneStatement({false, true}, 12, {"A1"}),
            "SELECT irid,crno,cserviceno FROM tarvo.dbo.client_rec WHERE icid=12 AND crno IN('A1')");
  EXPECT_FALSE(stepOneSource(true, false, 1, 0).preRecords);  // account mode 1 uploads into server records
  EXPECT_TRUE(stepOneSource(true, false, 0, 1).byReference);
}

// Gives a complete response with an exact Content-Length and Connection: close, so each scripted
// answer ends its connection.
std::string http200(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Four rows, two scripted answers. 800001 succeeds and leaves, 800002 is refused with 15-1002,
// 800003 has no EMS mapping and 800004's account 8 is not in the list.
TEST(StepTwo, ConfirmedRowsLeaveTheQueueAndFailuresKeepTheirMessage) {
  QueueTables q;
  q.add(7, "800001", "EMS", "LX000000001CN");
  q.add(7, "800002", "EMS", "LX000000002CN");
  q.add(7, "800003", "DHL", "LX000000003CN");  // no mapping: skipped
  q.add(8, "800004", "EMS", "LX000000004CN");  // account unknown here
  testing::ScriptedServer platform({testing::answer(http200(R"({"success":true})")),
                                    testing::answer(http200(R"({"success":false,"error_code":"15-1002"})"))});
  std::vector<MarketAccount> accounts(1);
  accounts[0].iID = 7;
  accounts[0].setAppKey("K");
  accounts[0].setAppSecret("S");
  accounts[0].setAccessToken("T0123456789abcdef");
  std::vector<QueueRow> rows = loadQueue(q.tables, nullptr);
  // Every row is marked "ok" the way step 1 would leave it; the plan is built from these rows.
  for (QueueRow& r : rows) r.result = u"ok";
  // The only mapping is for EMS, so index 2 (DHL) is left out of the plan.
  const ConfirmPlan plan = planConfirmations(rows, {{"p", "EMS", "EMS", "c"}}, nullptr);
  ASSERT_EQ(plan.rows, (std::vector<std::size_t>{0, 1, 3}));
  ConfirmContext context;
  context.accounts = &accounts;
  context.link.apiBase = "http://127.0.0.1:" + std::to_string(platform.port());
  // The return value is the number of confirmed rows, and the confirmed row is also removed from
  // rows, so the indexes below shift down by one.
  EXPECT_EQ(runConfirmations(q.tables, context, rows, plan), 1);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].code, kConfirmBadNumber);
  EXPECT_EQ(rows[0].result, u"单号校验不过");
  EXPECT_EQ(rows[1].result, u"ok");  // not tried
  EXPECT_EQ(rows[2].code, kConfirmNoAccount);
  EXPECT_EQ(rows[2].result, u"无平台记录");
  EXPECT_EQ(q.tables.xoo.count(), 3);
  EXPECT_EQ(q.tables.xoo.findByOrder("800001", 0), -1);
  // Two requests went out, one for each row of account 7; the row of unknown account 8 sent none.
  EXPECT_EQ(platform.requests().size(), 2u);
}

}  // namespace
}  // namespace orvane::market
