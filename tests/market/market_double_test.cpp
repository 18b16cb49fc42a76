// Orders, pictures and shipment confirmation against the server double with its marketplace
// (--market): an account bound through the double's authorization page, then the walk over the
// seeded 120 waiting orders, one order's detail, pictures, confirmations, and the command line
// from queueing two seeded orders to an empty queue.
#include <cstdlib>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "market/json_gateway.h"
#include "market/market_account.h"
#include "market/market_auth.h"
#include "market/market_orders.h"
#include "platform/prompter.h"
#include "server/login.h"
#include "server/session.h"
#include "server_double.h"
#include "test_support.h"
#include "util/file_io.h"
#include "util/http_shared.h"
#include "util/tls.h"

namespace orvane::market {
namespace {


// Each test gets its own double started with the marketplace listeners, a demo login and a freshly
// bound seller account, so no test sees another's orders, confirmations or control settings.
class MarketDouble : public ::testing::Test {
 protected:
  // The order matters: the listener ports exist only after the double starts, the CA must be set
  // before any TLS call, and the endpoints must be set before bind() builds the authorization URL
  // and exchanges the code.
  void SetUp() override {
    // The command line logs in with this machine's zone, as the window does.
    const int zone = test::localZoneHours();
    // A fatal failure here ends SetUp, and gtest then skips the test body.
    ASSERT_TRUE(server.startMarket({}, zone)) << "orvane-testserver --market did not start";
    util::setTlsCaFile(server.marketCaPath());
    tls = "https://127.0.0.1:" + std::to_string(server.portOf("market-tls"));
    api = "http://127.0.0.1:" + std::to_string(server.portOf("market-http"));
    setMarketEndpoints({tls, tls, api});
    gateway.setServerHost("127.0.0.1");
    gateway.setPort(server.port());
    server::LoginSetup setup;
    setup.gateway = &gateway;
    setup.siteId = "velmarin";
    // Gives the current epoch seconds with the zone turned into minutes and negated; for zone 8
    // the offset is -480.
    setup.clock = [zone] { return server::LoginTime{static_cast<std::int64_t>(std::time(nullptr)), -60L * zone}; };
    platform::ScriptedPrompter prompter;
    ASSERT_TRUE(server::confirmLogin(u"demo", u"demo", setup, sessions, prompter));
    client = doApiClient(*sessions.currentLogin(), "velmarin", gateway);
    // The client uses the same clock as the login.
    client.clock = setup.clock;
    // Any ASSERT inside bind() only returns from bind(); because it is the last step of SetUp,
    // nothing after it is left half done.
    bind();
  }
  // The CA file is a process-wide setting, so it is cleared to keep this double's CA from reaching
  // the next test.
  void TearDown() override { util::setTlsCaFile({}); }
  // Defined further down, after serverSqlOn, on the double's database file.
  bool serverSql(const std::string& sql) const;

  // Stores and binds the demo seller account as a clerk does: the browser opens the
  // authorization page and follows its redirect to the loopback address with the code.
  void bind() {
    account.setName("shop");
    account.setKind(kMarketKindAliExpress);
    account.setLogin("seller@example.com");
    account.setSiteCode(kMarketSiteAliExpress);
    account.setAppKey("demoapp");
    account.setAppSecret("demosecret");
    account.setAppName("Demo");
    std::string message;
    // A result above zero means the double stored the account and gave it the iID that the
    // command-line tests pass on.
    ASSERT_GT(xooSet(client, account, message), 0) << message;
    // Nothing fetches this address: the code is read from the 302's Location header, so nothing
    // has to listen on the port.
    const std::string redirect = "http://127.0.0.1:8999/";
    util::ParsedUrl url;
    // The code treats 2 as a URL it could parse.
    ASSERT_EQ(util::parseUrl(authorizationUrl(account, redirect), url), 2);
    util::SharedHttpRequest http;
    ASSERT_TRUE(http.setup());
    util::HttpRequest& request = http.prepare(url.host, url.port, url.path, std::nullopt, url.useTls);
    http.execute();
    ASSERT_EQ(request.status, 302);
    // The response buffer holds the header text as a zero-ended string.
    const std::string header(request.responseBuffer);
    const std::size_t at = header.find("Location: ");
    ASSERT_NE(at, std::string::npos);
    // The Location header and everything after it is wrapped in a request line, so parseCallback
    // reads it as the loopback request a browser would send and takes the code from it.
    const auto callback = parseCallback("GET /" + header.substr(at) + " HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(callback.has_value());
    // Swaps the code for the account's tokens through the client; afterwards `changed` must be set
    // because the exchange wrote new values into the account.
    ASSERT_GT(exchangeCode(account, callback->code, redirect, &client, &message), 0) << message;
    ASSERT_TRUE(account.changed);
  }

  test::ServerDouble server;
  server::GatewayConfig gateway;
  server::SessionStore sessions;
  DoApiClient client;
  MarketAccount account;
  // Base URL of the TLS listener, used for both the authorization and the token endpoints.
  std::string tls;
  // Base URL of the plain HTTP listener, which serves the order API and the double's control page.
  std::string api;
};

TEST_F(MarketDouble, WalksTheWaitingOrdersAndReadsOneWhole) {
  OrderWalk walk;
  ASSERT_EQ(fetchWaitingOrders(account, marketLink(&client), walk), 120) << walk.message;
  // At 50 orders a page, the 120 seeded orders take pages of 50, 50 and 20.
  EXPECT_EQ(walk.requests, 3);
  std::size_t most = 0;
  for (const MarketOrder& o : walk.orders) most = std::max(most, o.products.size());
  EXPECT_EQ(most, kMaxProductsPerOrder);  // the order of 25 products keeps 20

  OrderDetail detail;
  std::string message;
  ASSERT_GT(fetchOrder(account, marketLink(&client), walk.orders.front().id, detail, message), 0) << message;
  EXPECT_EQ(detail.id, walk.orders.front().id);
  EXPECT_FALSE(detail.address.contactPerson.empty());
  EXPECT_FALSE(detail.address.country.empty());

  // Switches the double to unauthorized answers. The walk then returns 0 orders and sets
  // `unauthorized` instead of a failure code.
  ASSERT_TRUE(server.marketControl("unauthorized=1"));
  OrderWalk cut;
  EXPECT_EQ(fetchWaitingOrders(account, marketLink(&client), cut), 0);
  EXPECT_TRUE(cut.unauthorized);
}

TEST_F(MarketDouble, PicturesBecomePngFilesAndNothingElseLeavesAFile) {
  OrderWalk walk;
  ASSERT_GT(fetchWaitingOrders(account, marketLink(&client), walk), 0) << walk.message;
  ASSERT_GE(walk.images.size(), 2u);
  test::TempDir folder;
  // Two real pictures plus two entries that must not leave a file: a name that climbs out of the
  // folder, and a URL whose answer is JSON rather than a picture.
  std::vector<ProductImage> images(walk.images.begin(), walk.images.begin() + 2);
  images.push_back({"../escape", walk.images[0].url});
  images.push_back({"text", api + "/control/market/orders"});  // an answer that is no picture
  EXPECT_EQ(downloadProductImages(images, folder.path()), 2);
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(folder.path())) files.push_back(e.path().filename());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 2u);
  for (const std::string& f : files) {
    std::string bytes;
    // Only the first 8 bytes are read, which is enough for the PNG signature check below.
    ASSERT_EQ(util::readFileBytes(folder / f, 8, bytes), util::ReadOutcome::Read);
    EXPECT_TRUE(bytes.starts_with("\x89PNG")) << f;
  }
  // Both pictures already exist in the folder, so a second run downloads nothing and counts 0.
  EXPECT_EQ(downloadProductImages(images, folder.path()), 0);  // kept files are not fetched again
}

TEST_F(MarketDouble, ConfirmationsTellTheCheckFailureFromSuccess) {
  OrderWalk walk;
  ASSERT_GT(fetchWaitingOrders(account, marketLink(&client), walk), 1) << walk.message;
  // The two tracking numbers differ only in their last digit. The double refuses this one in the
  // number check and accepts the next.
  const ConfirmOutcome bad = confirmShipment(account, marketLink(&client), walk.orders[0].id, "RR123456784CN", "EMS", "");
  EXPECT_EQ(bad.result, kConfirmBadNumber);
  EXPECT_EQ(bad.message, "单号校验不过");
  const ConfirmOutcome good =
      confirmShipment(account, marketLink(&client), walk.orders[0].id, "RR123456785CN", "EMS", "");
  EXPECT_EQ(good.result, kConfirmed) << good.message;
  const ConfirmOutcome again =
      confirmShipment(account, marketLink(&client), walk.orders[0].id, "RR123456785CN", "EMS", "");
  // Confirming the same order a second time is refused. The message must not carry the "error in
  // validate" text, which the answer reader strips.
  EXPECT_EQ(again.result, kConfirmRefused);
  EXPECT_EQ(again.message.find("error in validate"), std::string::npos);
}

// Runs `sql` on the double's database.
bool serverSqlOn(const std::string& db, const std::string& sql) {
  sqlite3* handle = nullptr;
  bool ok = false;
  // Opened read-write without the create flag, so a wrong path fails instead of creating an empty
  // database.
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    // Waits up to 5 s for locks held by the running double before the statement gives up.
    sqlite3_busy_timeout(handle, 5000);
    ok = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  // Called even when opening failed, because SQLite may still hand back a handle that needs
  // closing; closing a null handle does nothing.
  sqlite3_close(handle);
  return ok;
}

// orvane-cli with `args`, its standard output and error; `status` its exit status.
std::string cli(const std::string& args, int& status) {
  // Only standard output is captured, because standard error goes to /dev/null. `timeout` stops a
  // hung command after 120 s, which shows up as a non-zero status.
  const std::string line = "ORVANE_PASSWORD=demo ORVANE_TLS_CA_FILE=" + util::tlsCaFile() + " timeout 120 " +
                           test::buildDir() + "/src/orvane-cli " + args + " 2>/dev/null";
  std::string out;
  FILE* p = ::popen(line.c_str(), "r");
  // If popen fails, the output is empty and `status` keeps the caller's value.
  if (!p) return out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  const int raw = ::pclose(p);
  // A command killed by a signal reports -1.
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

bool MarketDouble::serverSql(const std::string& sql) const { return serverSqlOn(server.dbPath(), sql); }

TEST_F(MarketDouble, CommandLineQueuesConfirmsAndEmptiesTheQueue) {
  test::TempDir home;
  const std::string base = "--home " + home.path() + " --server 127.0.0.1:" + std::to_string(server.port()) +
                           " --market-auth " + tls + " --market-token " + tls + " --market-api " + api + " ";
  const std::string id = std::to_string(account.iID);
  int status = -1;
  // Each order line starts with the order number and a tab, and the output ends with a count line.
  const std::string orders = cli(base + "market orders " + id + " --account demo", status);
  ASSERT_EQ(status, 0) << orders;
  EXPECT_TRUE(orders.ends_with("orders\t120\n")) << orders;
  std::vector<std::string> ids;
  // Takes the text before the first tab of each of the first two lines, which gives two order
  // numbers.
  for (std::size_t at = 0; ids.size() < 2 && at < orders.size();) {
    const std::size_t end = orders.find('\n', at);
    ids.push_back(orders.substr(at, orders.find('\t', at) - at));
    at = end + 1;
  }
  // Their consignments were uploaded: pre-records on the server with tracking numbers.
  const char* numbers[] = {"RR123456785CN", "RR876543216CN"};
  // Pre-records for the demo customer give each order a tracking number; confirmation needs one
  // for every queued order.
  for (std::size_t i = 0; i < ids.size(); ++i)
    ASSERT_TRUE(serverSql("INSERT INTO rec_pre_input(icid, cnum, cno) VALUES(" +
                          std::to_string(sessions.currentLogin()->customerId) + ", '" + ids[i] + "', '" + numbers[i] +
                          "')"));
  for (const std::string& order : ids) {
    // The order number also serves as the consignment number, which matches the `cno` column
    // inserted above.
    cli(base + "market queue add --market-account " + id + " --order " + order + " --num " + order + " --kind EMS",
        status);
    ASSERT_EQ(status, 0);
  }
  // Confirmation needs a channel that maps kind EMS to the service code sent to the marketplace.
  const std::string added = cli(base + "market channels add --kind EMS --code EMS --name Post", status);
  ASSERT_EQ(status, 0) << added;
  const std::string one = cli(base + "market confirm --step 1 --account demo", status);
  ASSERT_EQ(status, 0) << one;
  // Step 1 reports every queued order on its own line as order number, tab, "ok", tab.
  EXPECT_NE(one.find(ids[0] + "\tok\t"), std::string::npos) << one;
  EXPECT_NE(one.find(ids[1] + "\tok\t"), std::string::npos) << one;
  const std::string two = cli(base + "market confirm --step 2 --account demo", status);
  EXPECT_EQ(status, 0) << two;
  // After step 2 the queue lists nothing, so the output is empty.
  EXPECT_EQ(cli(base + "market queue", status), "");
  EXPECT_EQ(status, 0);
}

// The waiting orders of a bound account become consignments through the same import the
// account dialog's order download runs.
TEST_F(MarketDouble, CommandLineImportsTheWaitingOrdersAsConsignments) {
  test::TempDir home;
  const std::string base = "--home " + home.path() + " --server 127.0.0.1:" + std::to_string(server.port()) +
                           " --market-auth " + tls + " --market-token " + tls + " --market-api " + api + " ";
  int status = -1;
  // Unlike the queue test, this one logs in and downloads the base data first, since the import
  // needs both in the home folder.
  const std::string login = cli(base + "login demo", status);
  ASSERT_EQ(status, 0) << login;
  const std::string data = cli(base + "basedata download", status);
  ASSERT_EQ(status, 0) << data;
  const std::string imported = cli(base + "market import " + std::to_string(account.iID) + " --account demo", status);
  EXPECT_EQ(status, 0) << imported;
  EXPECT_NE(imported.find("共下载订单"), std::string::npos) << imported;
  // (tables also names the home's files this test never made: its status is not looked at)
  const std::string tables = cli(base + "tables", status);
  const std::size_t at = tables.find("recinput\t");
  ASSERT_NE(at, std::string::npos) << tables;
  // Skips the 9 characters of "recinput" and the tab to read the row count, which must be positive
  // after the import.
  EXPECT_GT(std::atoi(tables.c_str() + at + 9), 0) << tables;
  // An account the customer does not have is refused before anything is fetched.
  cli(base + "market import 999999 --account demo", status);
  // An unknown account ends with exit status 1.
  EXPECT_EQ(status, 1);
}

}  // namespace
}  // namespace orvane::market
