// The upload batch against the real server double: what lands on the server and what leaves
// the local tables, the reports of the dialog and the list, the server's codes and transport
// failures, stopping, shutdown, and a process killed in the middle of a batch.
#include "records/upload_job.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "records/upload_support.h"
#include "util/http_test_server.h"

namespace orvane::records {
namespace {

using namespace test_support;

// A negative first count is a transport code shown as a fixed message. A complemented second count
// (~n) marks a stopped batch with n failures. Processed is successes plus failures, and the
// percent is truncated: 1 of 3 gives 33%.
TEST(UploadTexts, ProgressLinesResultWordsAndElapsedTime) {
  struct Line {
    int total, a, b;
    std::u16string text;
  } lines[] = {
      {2, 1, 1, u"共 2 条，已处理 2 条(100%)。1 成功; 1 失败。"},
      {10, 3, ~0, u"共 10 条，已处理 3 条(30%)。3 成功; 0 失败。终止传送"},
      {3, 0, ~1, u"共 3 条，已处理 1 条(33%)。0 成功; 1 失败。终止传送"},
      {3, -5, 0, u"服务器连接失败。"},
      {3, -2, 0, u"网络连接套接字创建失败。"},
      {3, -8, 0, u"数据不正确或未知错误。"},  // index 7: the first text
      {3, -1, 0, u"数据不正确或未知错误。"},
  };
  for (const Line& l : lines) EXPECT_EQ(uploadProgressLine(l.total, l.a, l.b), l.text) << l.a << " " << l.b;

  // Positive codes (a new id) and 1 give no word; -1, -2 and -3 have their own words. -9 and -15
  // are communication errors with the code. 0, -4 and -8 show as unknown with the code.
  const std::pair<int, std::u16string> words[] = {
      {57, u""},          {1, u""},          {0, u"未知错误(Ret:0)"}, {-1, u"数据错误"},  {-2, u"单号重复"},
      {-3, u"数据检查"},  {-4, u"未知错误(Ret:-4)"}, {-8, u"未知错误(Ret:-8)"}, {-9, u"通讯错-9"},
      {-15, u"通讯错-15"},
  };
  for (const auto& [code, word] : words) EXPECT_EQ(uploadResultWord(code), word) << code;
  // A record that was not sent: "数据错误", unless its number still waits for the tidy.
  EXPECT_EQ(uploadReportWord(-1, BuildFailure::NoDestination), u"数据错误");
  EXPECT_EQ(uploadReportWord(-1, BuildFailure::Placeholder), u"整理单号");
  // With no build failure, the report word is the plain result word.
  EXPECT_EQ(uploadReportWord(-2, BuildFailure::None), u"单号重复");

  // Seconds alone below 60, then minutes and seconds with minutes never folded into hours: 3725 s
  // is 62 min 5 s.
  const std::pair<int, std::u16string> times[] = {
      {0, u"用时：0秒"}, {59, u"用时：59秒"}, {60, u"用时：1分0秒"}, {3725, u"用时：62分5秒"}};
  for (const auto& [seconds, text] : times) EXPECT_EQ(elapsedText(seconds), text) << seconds;
}

// A gateway that answers 200 with an empty body: no code came back, so nothing was accepted.
TEST(UploadJobTransport, AnEmptyAnswerIsATransportFailureNeverASuccess) {
  LocalTables local;
  const std::int32_t id = addConsignment(local.t, consignment("DM1000001"));
  // The scripted peer gives one canned answer. An empty 200 body carries no code, so the job
  // reports kGatewayBadAnswer.
  testing::ScriptedServer peer({testing::answer("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n")});
  server::GatewayConfig gateway("127.0.0.1", peer.port());
  UploadJob job(UploadServices{local.t, gateway, nullptr, nullptr, {}, {}});
  UploadRecorder recorder;
  // run executes the batch on this thread, so the recorder is complete when it returns.
  ASSERT_TRUE(job.run(UploadKind::Consignments, {id}, StatementContext{}, emsOnly(), recorder));
  ASSERT_TRUE(recorder.summary);
  EXPECT_EQ(recorder.summary->transport, server::kGatewayBadAnswer);
  EXPECT_EQ(recorder.summary->successes, 0);
  EXPECT_FALSE(recorder.summary->allAccepted());
  // No per-record result is reported; the only report is the transport line.
  EXPECT_TRUE(recorder.results.empty());
  ASSERT_EQ(recorder.reports.size(), 1u);
  EXPECT_EQ(recorder.lastLine(1), u"数据不正确或未知错误。");
  // The record stays unmarked, so a later batch sends it again.
  platform::EventGuard guard(local.t.lock);
  ASSERT_NE(local.t.shipments.byId(id), nullptr);
  EXPECT_FALSE(store::isUploaded(*local.t.shipments.byId(id)));
}

// Checkpoint scans go through the same batch with the scan page's builder; an accepted scan
// leaves its table, a refused one stays.
TEST(UploadJobScans, AnAcceptedScanLeavesItsTable) {
  LocalTables local;
  std::vector<std::int32_t> ids;
  {
    platform::EventGuard guard(local.t.lock);
    for (int i = 0; i < 3; ++i) {
      store::CheckpointScan scan{};
      store::setText(scan.num, std::string_view("SC00000" + std::to_string(i)));
      ASSERT_GT(local.t.checks.append(scan), 0);
      ids.push_back(scan.id);
    }
  }
  // The peer answers 1 to the first post and -3 to the second. The third scan is never posted
  // because its builder returns nothing.
  testing::ScriptedServer peer({testing::answer("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\n1\n"),
                                testing::answer("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\n-3\n")});
  server::GatewayConfig gateway("127.0.0.1", peer.port());
  std::vector<std::int32_t> built;
  UploadServices services{local.t, gateway, nullptr, nullptr, {}, {}};
  // The builder logs every id it is asked for. The minimal envelope is enough because the scripted
  // peer does not read it.
  services.scanBuilder = [&](const StatementContext&, store::Tables&, std::int32_t id) -> std::optional<std::string> {
    built.push_back(id);
    if (id == ids[2]) return std::nullopt;  // gone meanwhile
    return "<WER>1</WER><OP>4</OP><DATA>{?=CALL tarvo.dbo.cp_check_detail_x()}\a</DATA>\n";
  };
  UploadJob job(services);
  UploadRecorder r;
  ASSERT_TRUE(job.run(UploadKind::Scans, ids, StatementContext{}, nullptr, r));
  EXPECT_EQ(built, ids);
  ASSERT_EQ(r.results.size(), 3u);
  EXPECT_EQ(r.results[0].code, 1);
  EXPECT_EQ(r.results[1].code, -3);
  // An unbuildable scan is reported as -1 without being sent, so the counts are 1 success and 2
  // failures.
  EXPECT_EQ(r.results[2].code, -1);
  EXPECT_EQ(r.lastLine(3), u"共 3 条，已处理 3 条(100%)。1 成功; 2 失败。");
  platform::EventGuard guard(local.t.lock);
  // Only the accepted scan leaves; the refused and the unbuilt scans stay for a later batch.
  EXPECT_EQ(local.t.checks.byId(ids[0]), nullptr);
  EXPECT_NE(local.t.checks.byId(ids[1]), nullptr);
  EXPECT_NE(local.t.checks.byId(ids[2]), nullptr);
}

class UploadJobTest : public AgainstServer {
 protected:
  // A consignment with two goods lines (one named O'Brien) and two pieces, stored locally.
  std::int32_t addFull(const std::string& num, std::int32_t marketAccount = 0) {
    // A positive marketAccount makes a marketplace record with an account, an order, an order time
    // and a transfer number. Once accepted, such a record is queued in the xoo table.
    store::ShipmentRecord r = consignment(num);
    store::setText(r.RNAME, std::string_view("O'Brien"));
    store::setText(r.GOODS, std::string_view("Tea"));
    if (marketAccount > 0) {
      r.XACCOUNT = marketAccount;
      store::setText(r.XORDER, std::string_view("ORDER-" + num));
      store::setText(r.XORDERTIME, std::string_view("2024-03-01 10:00"));
      store::setText(r.NO, std::string_view("LX123456789CN"));
    }
    // addConsignment sets each goods line's and piece's parent to the new id.
    return addConsignment(app.tables(), r,
                          {goodsLine("O'Brien tea", "box", 2, 3.5, "Tea", 0.4), goodsLine("Scarf", "pc", 1, 12, "", 0.1)},
                          {piece(30, 20, 10, 900, 60, "Tea", 1, 350), piece(20, 20, 5, 600, 40, "Scarf", 1, 1200)});
  }
  // nums, when given, receives each number in the same order as the returned ids.
  std::vector<std::int32_t> addPlain(int n, std::vector<std::string>* nums = nullptr) {
    std::vector<std::int32_t> ids;
    for (int i = 0; i < n; ++i) {
      const std::string num = uniqueNumber();
      if (nums) nums->push_back(num);
      ids.push_back(addConsignment(app.tables(), consignment(num)));
    }
    return ids;
  }
};

TEST_F(UploadJobTest, AcceptedRecordsLandOnTheServerWithTheirChildrenAndLeaveTheLocalTables) {
  struct Mode {
    const char16_t* account;
    const char* record;
    const char* goods;
    const char* pieces;
    const char* idColumn;
  } modes[] = {
      {u"demo", "rec_pre_input", "rec_pre_input_goods", "rec_pre_input_item", "iid"},
      {u"direct", "client_rec", "client_rec_goods", "client_rec_weight_detail", "irid"},
  };
  // The run repeats per account: demo's records land in the rec_pre_input tables keyed by iid,
  // direct's in the client_rec tables keyed by irid.
  for (const Mode& m : modes) {
    SCOPED_TRACE(::testing::PrintToString(util::utf16ToUtf8(m.account)));
    login(m.account);
    const std::string plainNum = uniqueNumber();
    const std::string marketNum = uniqueNumber();
    const std::int32_t plain = addFull(plainNum);
    const std::int32_t market = addFull(marketNum, 5);
    const int xooBefore = app.tables().xoo.count();

    // On a worker, as the window starts it.
    UploadJob job(servicesOf(app));
    UploadRecorder recorder;
    // start runs the job on the application's workers, so the results are read only after
    // waitFinished.
    ASSERT_TRUE(job.start(app.workers(), UploadKind::Consignments, {plain, market}, contextOf(app),
                          app.baseData().current(), recorder));
    ASSERT_TRUE(recorder.waitFinished());
    ASSERT_TRUE(recorder.summary->allAccepted()) << server_->get("/control/refusals");
    ASSERT_EQ(recorder.results.size(), 2u);
    EXPECT_EQ(recorder.lastLine(2), u"共 2 条，已处理 2 条(100%)。2 成功; 0 失败。");
    EXPECT_EQ(server_->get("/control/refusals"), "");

    // For each record, the server's id must equal the code reported for it. The receiver keeps its
    // quote while the goods name gets a backtick, and both child counts are 2.
    for (const auto& [id, num] : {std::pair{plain, plainNum}, std::pair{market, marketNum}}) {
      const auto serverId = serverValue(db(), std::string("SELECT ") + m.idColumn + " FROM " + m.record +
                                                  " WHERE cnum=?", {num});
      ASSERT_TRUE(serverId) << num;
      const int reported = id == plain ? recorder.results[0].code : recorder.results[1].code;
      EXPECT_EQ(*serverId, std::to_string(reported)) << "the code is the server's new id";
      EXPECT_EQ(serverValue(db(), std::string("SELECT creceiver FROM ") + m.record + " WHERE cnum=?", {num}), "O'Brien");
      EXPECT_EQ(serverValue(db(), std::string("SELECT COUNT(*) FROM ") + m.goods + " WHERE " + m.idColumn + "=?",
                            {*serverId}),
                "2");
      EXPECT_EQ(serverValue(db(), std::string("SELECT cgoods FROM ") + m.goods + " WHERE " + m.idColumn +
                                      "=? ORDER BY wpos LIMIT 1",
                            {*serverId}),
                "O`Brien tea");
      EXPECT_EQ(serverValue(db(), std::string("SELECT COUNT(*) FROM ") + m.pieces + " WHERE " + m.idColumn + "=?",
                            {*serverId}),
                "2");
    }
    // Gone locally with every child; the marketplace one queued for confirmation.
    platform::EventGuard guard(app.tables().lock);
    store::Tables& t = app.tables();
    EXPECT_EQ(t.shipments.byId(plain), nullptr);
    EXPECT_EQ(t.shipments.byId(market), nullptr);
    // No goods line or piece keeps either parent id.
    EXPECT_EQ(t.goods.firstIndexOfParent(plain), -1);
    EXPECT_EQ(t.pieces.firstIndexOfParent(market), -1);
    // Only the marketplace record adds an xoo entry, holding its own fields, the date 2024-03-05
    // from consignment and quantity 0.
    ASSERT_EQ(t.xoo.count(), xooBefore + 1);
    const store::XooRecord x = *t.xoo.at(t.xoo.count() - 1);
    EXPECT_EQ(x.account, 5);
    EXPECT_EQ(store::getText(x.num), marketNum);
    EXPECT_EQ(store::getText(x.order), "ORDER-" + marketNum);
    EXPECT_EQ(store::getText(x.transferNo), "LX123456789CN");
    EXPECT_EQ(store::getText(x.receiver), "O'Brien");
    EXPECT_EQ(store::getText(x.goods), "Tea");
    EXPECT_EQ(store::getText(x.destination), g(u"美国"));
    EXPECT_EQ(store::getText(x.expressKind), g(u"国际EMS"));
    EXPECT_EQ(store::getText(x.orderTime), "2024-03-01 10:00");
    EXPECT_EQ(x.year * 10000 + x.month * 100 + x.day, 20240305);
    EXPECT_EQ(x.quantity, 0);
  }
}

// Values that would break a call whose quoting is wrong go through untouched: the double parses
// every call with a literal tokenizer and refuses any that changed shape.
TEST_F(UploadJobTest, HostileTextsAreAcceptedAndStoredAsTheyAre) {
  // Each value tries a different break: a quote, backticks, a lead byte before a quote, a leading
  // bell, a newline, and quote-comma-quote, which would split a literal argument list.
  const std::string values[] = {"it's", "`tick`", "\x81'x", "\aBell", "two\nlines", "a','b"};
  std::vector<std::int32_t> ids;
  std::vector<std::string> nums;
  std::vector<store::ShipmentRecord> stored;
  std::vector<store::GoodsLine> storedGoods;
  for (const std::string& v : values) {
    store::ShipmentRecord r = consignment(nums.emplace_back(uniqueNumber()));
    store::setText(r.RNAME, std::string_view(v));
    store::setText(r.MEMO, std::string_view(v));
    store::setText(r.BY5, std::string_view(v));
    store::setText(r.MONEY, std::string_view(v.substr(0, 3)));
    stored.push_back(r);
    // The same value fills the goods name, unit (first 15 bytes) and alias, and the piece's goods,
    // so children are quoted too.
    storedGoods.push_back(goodsLine(v, v.substr(0, 15), 1, 1, v, 0));
    ids.push_back(addConsignment(app.tables(), r, {storedGoods.back()}, {piece(1, 1, 1, 100, 0, v, 1, 1)}));
  }
  UploadRecorder recorder = upload(ids);
  EXPECT_EQ(server_->get("/control/refusals"), "");
  ASSERT_TRUE(recorder.summary);
  EXPECT_TRUE(recorder.summary->allAccepted());
  for (std::size_t i = 0; i < std::size(values); ++i) {
    SCOPED_TRACE(::testing::PrintToString(values[i]));
    // What the fields held, with a leading 0x07 sent as 0x06.
    auto sent = [](std::string_view field) {
      std::string v(field);
      if (!v.empty() && v[0] == '\a') v[0] = '\x06';
      return v;
    };
    // Goods names arrive with each quote replaced by a backtick, as embeddedText does.
    std::string embedded(store::getText(storedGoods[i].cgoods));
    for (char& c : embedded)
      if (c == '\'') c = '`';
    // Receiver, BY5 and currency come back byte for byte, apart from the leading bell.
    EXPECT_EQ(serverValue(db(), "SELECT creceiver FROM rec_pre_input WHERE cnum=?", {nums[i]}),
              sent(store::getText(stored[i].RNAME)));
    EXPECT_EQ(serverValue(db(), "SELECT cby5 FROM rec_pre_input WHERE cnum=?", {nums[i]}),
              sent(store::getText(stored[i].BY5)));
    EXPECT_EQ(serverValue(db(), "SELECT cmoney FROM rec_pre_input WHERE cnum=?", {nums[i]}),
              sent(store::getText(stored[i].MONEY)));
    EXPECT_EQ(serverValue(db(),
                          "SELECT g.cgoods FROM rec_pre_input_goods g JOIN rec_pre_input r ON r.iid=g.iid "
                          "WHERE r.cnum=?",
                          {nums[i]}),
              embedded);
  }
}

// Each case sets one server fault, uploads three fresh records and checks the codes, words, final
// line, transport code and how many records stay local. -15 ends the batch after the first record
// (1 of 3, 33%) while -9 does not. A dropped connection reports no result, only kGatewayCut.
TEST_F(UploadJobTest, ServerCodesAndTransportFailuresGiveTheirWordsAndEndTheBatchWhenTheyMust) {
  struct Case {
    const char* fault;
    std::vector<int> codes;  // the results reported, in order
    std::u16string word;     // of each result
    int stayLocal;
    std::u16string finalLine;
    int transport;
  } cases[] = {
      {"code.0=1", {1, 1, 1}, u"", 0, u"共 3 条，已处理 3 条(100%)。3 成功; 0 失败。", 1},
      {"code.0=-2", {-2, -2, -2}, u"单号重复", 3, u"共 3 条，已处理 3 条(100%)。0 成功; 3 失败。", 1},
      {"code.0=0", {0, 0, 0}, u"未知错误(Ret:0)", 3, u"共 3 条，已处理 3 条(100%)。0 成功; 3 失败。", 1},
      {"code.0=-9", {-9, -9, -9}, u"通讯错-9", 3, u"共 3 条，已处理 3 条(100%)。0 成功; 3 失败。", 1},
      {"code.0=-15", {-15}, u"通讯错-15", 3, u"共 3 条，已处理 1 条(33%)。0 成功; 1 失败。", 1},
      {"wire=drop&count=1", {}, u"", 3, u"数据不正确或未知错误。", server::kGatewayCut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // The fault is cleared first, so the previous case's fault cannot carry over.
    ASSERT_TRUE(server_->fault("clear=1"));
    ASSERT_TRUE(server_->fault(c.fault));
    const std::vector<std::int32_t> ids = addPlain(3);
    UploadRecorder r = upload(ids);
    ASSERT_TRUE(r.summary);
    ASSERT_EQ(r.results.size(), c.codes.size());
    for (std::size_t i = 0; i < c.codes.size(); ++i) {
      EXPECT_EQ(r.results[i].id, ids[i]);
      EXPECT_EQ(r.results[i].code, c.codes[i]);
      EXPECT_EQ(uploadResultWord(r.results[i].code), c.word);
    }
    EXPECT_EQ(r.lastLine(3), c.finalLine);
    EXPECT_EQ(r.summary->transport, c.transport);
    // Only accepted records leave: 0 stay when all three are accepted, 3 in every failing case.
    EXPECT_EQ(stillLocal(ids), c.stayLocal);
  }
}

TEST_F(UploadJobTest, ARecordThatCannotBeBuiltIsCountedAndTheBatchGoesOn) {
  store::ShipmentRecord noDestination = consignment(uniqueNumber());
  store::setText(noDestination.DES, std::string_view(""));
  // With an empty destination the record fails to build: it gets -1 with NoDestination, is never
  // sent, and the next record still goes.
  const std::int32_t first = addConsignment(app.tables(), noDestination);
  const std::int32_t second = addPlain(1)[0];
  UploadRecorder r = upload({first, second});
  ASSERT_EQ(r.results.size(), 2u);
  EXPECT_EQ(r.results[0].code, -1);
  EXPECT_EQ(r.results[0].failure, BuildFailure::NoDestination);
  EXPECT_GT(r.results[1].code, 0);
  // The dialog hears of the refused one only with the next record sent.
  ASSERT_EQ(r.reports.front(), std::make_pair(1, 1));
  EXPECT_EQ(r.lastLine(2), u"共 2 条，已处理 2 条(100%)。1 成功; 1 失败。");
  // Only the accepted record left.
  EXPECT_EQ(stillLocal({first, second}), 1);
}

// A placeholder is completed into the stored record before the record is sent, and stays
// there whatever the server answers.
TEST_F(UploadJobTest, APlaceholderIsCompletedBeforeSending) {
  // The server refuses with -3, to show that the completed number is kept even when the record is
  // not accepted.
  ASSERT_TRUE(server_->fault("code.0=-3"));
  const std::int32_t id = addConsignment(app.tables(), consignment("bw7234XXXXX"));
  UploadRecorder r = upload({id});
  ASSERT_EQ(r.results.size(), 1u);
  EXPECT_EQ(r.results[0].code, -3);
  platform::EventGuard guard(app.tables().lock);
  const std::string num(store::getText(app.tables().shipments.byId(id)->NUM));
  // The stored number is one that entry::hasPlaceholder flags before upload and no longer flags
  // after it.
  EXPECT_FALSE(entry::hasPlaceholder(num)) << num;
  // The log holds the completed number in quotes, so completion happened before the post.
  EXPECT_NE(server_->log().find("'" + num + "'"), std::string::npos) << "sent with the completed number";
}

TEST_F(UploadJobTest, StoppingAfterThreeOfTen) {
  const std::vector<std::int32_t> ids = addPlain(10);
  UploadJob job(servicesOf(app));
  UploadRecorder r;
  r.onResult = [&](const UploadRecorder::Result&) {
    // stop inside the third result's callback ends the batch after that record: 3 of 10 processed
    // and accepted, 7 left locally.
    if (r.results.size() == 3) job.stop();  // the dialog's "取消关闭" while record 3 is handled
  };
  ASSERT_TRUE(job.run(UploadKind::Consignments, ids, contextOf(app), app.baseData().current(), r));
  ASSERT_TRUE(r.summary);
  EXPECT_TRUE(r.summary->stopped);
  EXPECT_EQ(r.results.size(), 3u);
  EXPECT_EQ(r.lastLine(10), u"共 10 条，已处理 3 条(30%)。3 成功; 0 失败。终止传送");
  EXPECT_EQ(stillLocal(ids), 7);
  // Once run returns, running() is false.
  EXPECT_FALSE(job.running());
}

// The window thread keeps saving consignments while a batch runs: the worker reads under the
// lock and writes its marks there, so neither side loses or mixes up a record, and the batch's
// compaction at its end takes only what the server accepted.
TEST_F(UploadJobTest, SavesDuringABatchAreKeptWhileTheAcceptedRecordsLeave) {
  // Twenty records are uploaded while another thread appends 600 consignments after the first
  // result.
  const std::vector<std::int32_t> ids = addPlain(20);
  std::vector<std::string> saved;
  for (int i = 0; i < 600; ++i) saved.push_back(uniqueNumber());
  std::atomic<bool> go{false};
  std::thread window([&] {
    while (!go.load()) std::this_thread::yield();
    for (const std::string& num : saved) ASSERT_GT(addConsignment(app.tables(), consignment(num)), 0);
  });
  UploadJob job(servicesOf(app));
  UploadRecorder r;
  r.onResult = [&](const UploadRecorder::Result&) { go.store(true); };
  ASSERT_TRUE(job.run(UploadKind::Consignments, ids, contextOf(app), app.baseData().current(), r));
  // go is set again in case no result came, so the thread can never spin forever and join returns.
  go.store(true);
  window.join();
  ASSERT_TRUE(r.summary);
  EXPECT_EQ(r.summary->successes, 20);
  EXPECT_EQ(stillLocal(ids), 0);
  platform::EventGuard guard(app.tables().lock);
  // After compaction exactly the 600 saves remain, in save order and unmarked. The 20 uploaded
  // records left without shifting or dropping a concurrent save.
  ASSERT_EQ(app.tables().shipments.count(), 600);
  for (int i = 0; i < 600; ++i) {
    const store::ShipmentRecord* rec = app.tables().shipments.at(i);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(store::getText(rec->NUM), saved[static_cast<std::size_t>(i)]);
    EXPECT_FALSE(store::isUploaded(*rec));
  }
}

// The window's observer waits in a blocking call into the window thread; while the application
// stops, that call returns at once. The job then ends after the record in work, so the workers
// go idle and shutdown can join them.
TEST_F(UploadJobTest, ShutdownDoesNotWaitForABlockingReport) {
  const std::vector<std::int32_t> ids = addPlain(4);
  std::mutex m;
  std::condition_variable cv;
  bool stopping = false;
  bool waiting = false;
  UploadRecorder r;
  // The observer blocks inside the first report until stopping is set, or for 30 s at most.
  r.onResult = [&](const UploadRecorder::Result&) {
    std::unique_lock lock(m);
    waiting = true;
    cv.notify_all();
    // Never answered by a window: only the application's stop releases it.
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return stopping; });
  };
  UploadJob job(servicesOf(app));
  ASSERT_TRUE(job.start(app.workers(), UploadKind::Consignments, ids, contextOf(app), app.baseData().current(), r));
  {
    std::unique_lock lock(m);
    // The main thread waits until the worker is inside that report.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return waiting; }));
  }
  // The stop is requested before the observer is released, so the job sees it as soon as the
  // report returns and ends after that record.
  app.workers().requestStop();
  {
    std::lock_guard lock(m);
    stopping = true;
  }
  cv.notify_all();
  // The workers must go idle. One result is reported, the batch counts as stopped, and three
  // records stay, since only the first was accepted and compacted.
  ASSERT_TRUE(app.workers().waitIdle(std::chrono::seconds(30)));
  ASSERT_TRUE(r.summary);
  EXPECT_TRUE(r.summary->stopped);
  EXPECT_EQ(r.results.size(), 1u);
  EXPECT_EQ(stillLocal(ids), 3) << "the accepted one was compacted at the end of the batch";
}

// A process killed in the middle of a batch: the records the server had accepted are marked and
// never sent again (the next start removes them); only the record in flight may go again.
TEST_F(UploadJobTest, AKilledBatchSendsAgainAtMostTheRecordInFlight) {
  // A separate home lets the writer, the killed child and the restarted application share the same
  // local table files.
  test::TempDir otherHome;
  std::vector<std::string> nums;
  std::vector<std::int32_t> ids;
  {
    // Six records with one goods line each are written, and the instance exits so they are on disk
    // before the fork.
    app::Application writer(prompter);
    ASSERT_TRUE(startIn(writer, otherHome));
    for (int i = 0; i < 6; ++i) {
      nums.push_back(uniqueNumber());
      ids.push_back(addConsignment(writer.tables(), consignment(nums.back()), {goodsLine("Tea", "", 1, 1, "", 0)}));
    }
    writer.exitInstance();
  }
  // A delay fault is set before the fork and cleared only after the kill.
  ASSERT_TRUE(server_->fault("delay=400"));
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child uploads with its own application on the same home. It writes one byte per result to
  // the pipe: 1 for an accepted record, 0 otherwise.
  if (child == 0) {
    ::close(pipeFds[0]);
    platform::ScriptedPrompter quiet;
    app::Application uploader(quiet);
    // Exit codes 2, 3 and 4 tell which step failed in the child.
    if (!startIn(uploader, otherHome)) ::_exit(2);
    if (!uploader.loginWith(u"demo", u"demo", quiet)) ::_exit(3);
    uploader.afterLogin();
    UploadJob job(servicesOf(uploader));
    UploadRecorder r;
    r.onResult = [&](const UploadRecorder::Result& result) {
      const char byte = result.code > 0 ? 1 : 0;
      if (::write(pipeFds[1], &byte, 1) != 1) ::_exit(4);
    };
    job.run(UploadKind::Consignments, ids, contextOf(uploader), uploader.baseData().current(), r);
    ::_exit(5);  // never reached: killed first
  }
  ::close(pipeFds[1]);
  int accepted = 0;
  // Three results are read, each within a 60 s poll. Then SIGKILL ends the child with no cleanup
  // at all.
  for (int got = 0; got < 3;) {
    pollfd p{pipeFds[0], POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 60000), 0) << "the uploader reported nothing";
    char byte = 0;
    ASSERT_EQ(::read(pipeFds[0], &byte, 1), 1);
    accepted += byte;
    ++got;
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(pipeFds[0]);
  // The child must have died from the signal, and all three reported results must be acceptances.
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(accepted, 3);
  ASSERT_TRUE(server_->fault("clear=1"));
  const std::size_t logBefore = server_->log().size();

  app::Application restarted(prompter);
  // The restart on the same home drops the three accepted records and their goods lines, and keeps
  // the other three.
  ASSERT_TRUE(startIn(restarted, otherHome));
  login(restarted, u"demo");
  {
    platform::EventGuard guard(restarted.tables().lock);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(restarted.tables().shipments.byId(ids[i]), nullptr) << i;
    for (int i = 3; i < 6; ++i) EXPECT_NE(restarted.tables().shipments.byId(ids[i]), nullptr) << i;
    EXPECT_EQ(restarted.tables().goods.count(), 3) << "the goods lines of the accepted ones went too";
  }
  UploadJob again(servicesOf(restarted));
  UploadRecorder r;
  // The remaining three are uploaded again. The fourth may come back as a duplicate (-2); the
  // fifth and sixth must be accepted.
  ASSERT_TRUE(again.run(UploadKind::Consignments, {ids[3], ids[4], ids[5]}, contextOf(restarted),
                        restarted.baseData().current(), r));
  ASSERT_EQ(r.results.size(), 3u);
  // The fourth was in flight: the server may have taken it before the kill.
  EXPECT_TRUE(r.results[0].code > 0 || r.results[0].code == -2) << r.results[0].code;
  EXPECT_GT(r.results[1].code, 0);
  EXPECT_GT(r.results[2].code, 0);
  // Only the log after the restart is searched: none of the first three numbers is sent again, and
  // the server holds each of the six exactly once.
  const std::string log = server_->log().substr(logBefore);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(log.find("'" + nums[i] + "'"), std::string::npos) << "sent again: " << i;
  for (const std::string& num : nums)
    EXPECT_EQ(serverValue(db(), "SELECT COUNT(*) FROM rec_pre_input WHERE cnum=?", {num}), "1") << num;
  restarted.exitInstance();
}

}  // namespace
}  // namespace orvane::records
