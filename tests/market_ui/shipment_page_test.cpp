// Page 6 offscreen against the server double: the queue with its accounts, a channel added on
// the side panel, step 1 marking the rows from the double's pre-records, and step 2 confirming
// the ok rows with a scripted platform gateway.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QTest>
#include <memory>
#include <string>

#include "app/application.h"
#include "market/json_gateway.h"
#include "market/market_auth.h"
#include "market/market_queue.h"
#include "market/ui/shipment_page.h"
#include "server_double.h"
#include "test_support.h"
#include "util/encoding.h"
#include "util/http_test_server.h"

namespace orvane::market::ui {
namespace {

// Builds a complete HTTP response with Content-Length and Connection: close, which the scripted
// platform server replays.
std::string http200(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

class ShipmentPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server double starts with the local zone hours and its own database.
    ASSERT_TRUE(server.start({}, test::localZoneHours())) << "looked for " << test::serverExecutable();
    app::StartupOptions o;
    o.home = home.path();
    o.runtimeDir = runtime.path();
    o.server = "127.0.0.1:" + std::to_string(server.port());
    ASSERT_EQ(app.initInstance(o), app::StartResult::Started);
    ASSERT_TRUE(app.loginWith(u"demo", u"demo", prompter));
    app.afterLogin();
    // The cache is cleared so that only the account put below is held in memory.
    marketAccounts().clear();
    // A bound account on the server, its access token good for hours.
    MarketAccount a;
    a.setName("shop");
    a.setKind(kMarketKindAliExpress);
    a.setLogin("seller@example.com");
    a.setSiteCode(kMarketSiteAliExpress);
    a.setAppKey("demoapp");
    a.setAppSecret("demosecret");
    a.setAppName("Demo");
    a.setCRToken("refresh-0123456789abcdef");
    // Both expiries lie far ahead, so the page uses the stored access token without refreshing it.
    a.setDvDate("2099.01.01 00:00:00");
    a.setAccessToken("access-0123456789abcdef");
    a.setAccessExpiry("2099.01.01 00:00:00");
    std::string message;
    const DoApiClient client = doApiClient(*app.session().currentLogin(), app.settings().siteId, app.gateway());
    // xooSet stores the account on the server and fills in its iID.
    ASSERT_GT(xooSet(client, a, message), 0) << message;
    accountId = a.iID;
    // Pre-records on the server are keyed by this customer id.
    customer = app.session().currentLogin()->customerId;
    // The account as the account dialog leaves it in memory once bound: with its access token.
    marketAccounts().put(a);
    prompter.messages.clear();
  }
  void TearDown() override { marketAccounts().clear(); }

  // Inserts a pre-record straight into the server double's SQLite file. The 5-second busy timeout
  // lets the insert wait while the server holds the database.
  void preRecord(const std::string& num, const std::string& cno) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(server.dbPath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    // The values are joined into the SQL text, so they must contain no single quote; the test
    // values contain none.
    const std::string sql = "INSERT INTO rec_pre_input(icid, cnum, cno) VALUES(" + std::to_string(customer) + ", '" +
                            num + "', '" + cno + "')";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }

  // Queues one local record under the given account, with order and number set to the same text
  // and the given kind.
  void queue(std::int32_t account, const std::string& order, const std::string& kind) {
    store::XooRecord r{};
    r.account = account;
    store::setText(r.order, order);
    store::setText(r.num, order);
    store::setText(r.expressKind, kind);
    ASSERT_GT(queueRecord(app.tables(), r), 0);
  }

  test::ServerDouble server;
  test::TempDir home;
  test::TempDir runtime;
  platform::ScriptedPrompter prompter;
  app::Application app{prompter};
  std::int32_t accountId = 0;
  std::int32_t customer = 0;
};

TEST_F(ShipmentPageTest, StepsOneAndTwoEmptyTheQueue) {
  // The first two orders get tracking numbers that differ from the order. The third gets its own
  // order number back, which step 1 marks "=".
  preRecord("AE7000001", "LX700000001CN");
  preRecord("AE7000002", "LX700000002CN");
  preRecord("AE7000003", "AE7000003");
  queue(accountId, "AE7000001", "EMS");
  queue(accountId, "AE7000002", "EMS");
  queue(accountId, "AE7000003", "EMS");
  queue(accountId + 1000, "AE7000004", "EMS");  // an account the server does not know

  // Two scripted answers, one for each ok row that step 2 sends.
  testing::ScriptedServer platform(
      {testing::answer(http200(R"({"success":true})")), testing::answer(http200(R"({"success":true})"))});
  MarketEndpoints endpoints = marketEndpoints();
  // Only the API address is redirected to the scripted server.
  endpoints.api = "http://127.0.0.1:" + std::to_string(platform.port());
  setMarketEndpoints(endpoints);

  ShipmentPage page(app, prompter, nullptr);
  page.resize(1400, 800);
  page.show();
  page.initialisePage();
  // Only the one account put in memory is listed.
  ASSERT_EQ(page.accountTable()->rowCount(), 1);
  EXPECT_EQ(page.accountTable()->item(0, 1)->text(), QStringLiteral("seller@example.com"));
  ASSERT_EQ(page.list()->model()->rowCount(), 3);  // the unknown account's record went
  EXPECT_EQ(app.tables().xoo.count(), 3);

  // A channel for the kind, typed into the side panel.
  page.kindBox()->setText(QStringLiteral("EMS"));
  page.codeBox()->setText(QStringLiteral("EMS"));
  page.nameBox()->setText(QStringLiteral("邮政"));
  QTest::mouseClick(page.addChannelButton(), Qt::LeftButton);
  ASSERT_EQ(page.channelTable()->rowCount(), 1);
  // Adding the channel also writes it to the channel map in the program directory.
  EXPECT_EQ(readChannelMap(app.programDirectory()).size(), 1u);

  // Step 1 matches each queued record with its pre-record. Column 1 gets the status and column 3
  // the tracking number.
  QTest::mouseClick(page.stepOneButton(), Qt::LeftButton);
  const QAbstractItemModel* rows = page.list()->model();
  EXPECT_EQ(rows->index(0, 1).data().toString(), QStringLiteral("ok"));
  EXPECT_EQ(rows->index(0, 3).data().toString(), QStringLiteral("LX700000001CN"));
  EXPECT_EQ(rows->index(1, 1).data().toString(), QStringLiteral("ok"));
  EXPECT_EQ(rows->index(2, 1).data().toString(), QStringLiteral("="));

  // The prompter answers yes to the confirmation question.
  prompter.answers = {true};
  QTest::mouseClick(page.stepTwoButton(), Qt::LeftButton);
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0].text, "共 2 条有效(ok)记录\r\n要尝试确认发货?\r\n请确认！");
  // The two confirmed rows leave both the list and the local table, so only the "=" row remains.
  EXPECT_EQ(rows->rowCount(), 1);
  EXPECT_EQ(rows->index(0, 2).data().toString(), QStringLiteral("AE7000003"));
  EXPECT_EQ(app.tables().xoo.count(), 1);
  // One request is sent per ok row. The first carries its tracking number, its order, sendType all
  // and the channel code as serviceName.
  const std::vector<std::string> sent = platform.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0].find("logisticsNo=LX700000001CN&outRef=AE7000001&sendType=all&serviceName=EMS"),
            std::string::npos);

  // With nothing ok left, step 2 says so.
  prompter.messages.clear();
  QTest::mouseClick(page.stepTwoButton(), Qt::LeftButton);
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0].text, "没有可尝试发货(ok,渠道匹配)的记录!");
}

}  // namespace
}  // namespace orvane::market::ui
