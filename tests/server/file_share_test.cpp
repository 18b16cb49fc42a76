#include "server/file_share.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "test_support.h"
#include "util/http_test_server.h"

namespace orvane::server {
namespace {

using orvane::testing::answer;
using orvane::testing::ScriptedServer;

std::string http200(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

TEST(FileShareTest, FormCarriesNameAndDateOfTheLocalCopy) {
  EXPECT_EQ(fileShareForm("velmarin", "emskind.txt", 2026, 3, 5, 9, 8, 7),
            "w=velmarin&ctitle=emskind.txt&year=2026&month=3&day=5&hour=9&minute=8&second=7&maxlen=8097152");
  EXPECT_EQ(fileShareForm("v", "\xC7\xF8 a&b.txt", 0, 0, 0, 0, 0, 0).substr(0, 29), "w=v&ctitle=%C7%F8%20a%26b.txt");
}

TEST(FileShareTest, AnswersDecideWhatHappensToTheLocalFile) {
  test::TempDir dir;
  const std::string path = dir / "emskind.txt";
  util::SharedHttpRequest http;
  struct Case {
    const char* what;
    std::string body;
    int expect;
    std::string fileAfter;
  };
  const std::string newer(1500, 'N');
  const Case cases[] = {
      {"current copy", "0", 0, "old"},
      {"short error", "-9", kFileShareError, "old"},
      {"server error page", "<html>Error 50x</html>", kFileShareServerError, "old"},
      {"newer copy", newer, 1500, newer},
      {"an error page of a proxy", "", kFileShareError, "old"},
  };
  for (const auto& c : cases) {
    test::writeFile(path, "old");
    struct utimbuf times {};
    times.modtime = 1700000000;  // 2023-11-14 in UTC
    ASSERT_EQ(utime(path.c_str(), &times), 0);
    // The proxy's page is long and lacks "Error 50": only its status tells it from a file.
    const std::string reply = c.body.empty() ? "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 1200\r\nConnection: close\r\n\r\n" +
                                                   std::string(1200, 'p')
                                             : http200(c.body);
    ScriptedServer server({answer(reply)});
    GatewayConfig gateway("127.0.0.1", server.port());
    EXPECT_EQ(fetchSharedFile(http, gateway, "velmarin", path), c.expect) << c.what;
    EXPECT_EQ(test::readFile(path), c.fileAfter) << c.what;
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u) << c.what;
    EXPECT_EQ(requests[0].rfind("POST /cgi-bin/VOroz.dll?EmsFileShare HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_NE(requests[0].find("&year=2023&month=11&day="), std::string::npos) << c.what;
  }
}

TEST(FileShareTest, MissingFileSendsZerosAndTooLargeAnswerChangesNothing) {
  test::TempDir dir;
  const std::string path = dir / "zones.txt";
  util::SharedHttpRequest http;
  {
    ScriptedServer server({answer(http200("0"))});
    GatewayConfig gateway("127.0.0.1", server.port());
    EXPECT_EQ(fetchSharedFile(http, gateway, "velmarin", path), 0);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("year=0&month=0&day=0&hour=0&minute=0&second=0&maxlen=8097152"), std::string::npos);
  }
  {
    // Announced larger than the buffer: refused as truncated, the file is not created.
    ScriptedServer server({answer("HTTP/1.1 200 OK\r\nContent-Length: 9000000\r\nConnection: close\r\n\r\nxx")});
    GatewayConfig gateway("127.0.0.1", server.port());
    EXPECT_LT(fetchSharedFile(http, gateway, "velmarin", path), 0);
    struct stat st {};
    EXPECT_NE(stat(path.c_str(), &st), 0);
  }
  GatewayConfig nowhere("127.0.0.1", 1);
  EXPECT_LT(fetchSharedFile(http, nowhere, "velmarin", dir / "x.txt"), 0);
  EXPECT_EQ(fetchSharedFile(http, nowhere, "velmarin", dir.path() + "/"), kFileShareEmptyName);
}

}  // namespace
}  // namespace orvane::server
