/*
 * Tests fetchSharedFile and fileShareForm against loopback ScriptedServers, each scripted with one
 * HTTP answer, and checks both the returned code and what the local file holds afterwards. The
 * form posted to the server carries the site, the file name and the local copy's modification
 * time, and ends with the advertised maximum length. The server's answer decides whether the local
 * file is replaced, kept or left absent. One util::SharedHttpRequest is reused for every fetch in
 * a test, and a GatewayConfig pointing at each server's port supplies the host and the deadlines.
 */
#include "server/file_share.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <chrono>

#include "test_support.h"
#include "util/http_test_server.h"

namespace orvane::server {
namespace {

using orvane::testing::answer;
using orvane::testing::ScriptedServer;

// Builds a complete 200 answer whose Content-Length matches the body and which closes the
// connection; for the body "0" the header says Content-Length: 1.
std::string http200(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The date fields come out without zero padding (month=3, not 03), and maxlen is always the last
// field.
TEST(FileShareTest, FormCarriesNameAndDateOfTheLocalCopy) {
  EXPECT_EQ(fileShareForm("velmarin", "emskind.txt", 2026, 3, 5, 9, 8, 7),
            "w=velmarin&ctitle=emskind.txt&year=2026&month=3&day=5&hour=9&minute=8&second=7&maxlen=8095935");
  // Only the first 29 characters are compared: "w=v&ctitle=" is 11 and the escaped title is 18.
  // The two high bytes, the space and the ampersand become percent escapes, so the ampersand
  // cannot split the form.
  EXPECT_EQ(fileShareForm("v", "\xC7\xF8 a&b.txt", 0, 0, 0, 0, 0, 0).substr(0, 29), "w=v&ctitle=%C7%F8%20a%26b.txt");
}

// Each case resets the file to "old" with a fixed modification time, then scripts one answer. A
// "0" body keeps the file and returns 0, a short negative body or an error page returns an error
// code, and a non-200 status is an error however long its body is.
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
  // The expected result for this body is its length, 1500, with the file replaced by exactly these
  // bytes.
  const std::string newer(1500, 'N');
  const Case cases[] = {
      {"current copy", "0", 0, "old"},
      {"short error", "-9", kFileShareError, "old"},
      {"server error page", "<html>Error 50x</html>", kFileShareServerError, "old"},
      {"newer copy", newer, 1500, newer},
      {"an error page of a proxy", "", kFileShareError, "old"},
  };
  for (const auto& c : cases) {
    // Rewritten on every pass because the newer-copy case replaces the file.
    test::writeFile(path, "old");
    struct utimbuf times {};
    times.modtime = 1700000000;  // 2023-11-14 in UTC
    // The form's date fields come from this modification time; the request check below expects the
    // year and month that follow from it.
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
    // rfind at position 0 is true only when the request starts with this POST line.
    EXPECT_EQ(requests[0].rfind("POST /cgi-bin/VOroz.dll?EmsFileShare HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_NE(requests[0].find("&year=2023&month=11&day="), std::string::npos) << c.what;
  }
}

TEST(FileShareTest, AFileOfTheAdvertisedLengthIsTakenWhole) {
  // The server sends any file up to the length the request advertises, so a file of exactly
  // that length must fit the shared request's buffer, or it would be refused at every start.
  test::TempDir dir;
  const std::string path = dir / "zones.txt";
  util::SharedHttpRequest http;
  // kFileShareMaxLength is both the maxlen the form advertises and the length returned for a file
  // of that size; the EXPECT_LE ties it to the shared request's largest body.
  const std::size_t advertised = static_cast<std::size_t>(kFileShareMaxLength);
  EXPECT_LE(advertised, util::SharedHttpRequest::kLargestBody);
  const std::string file(advertised, 'z');
  {
    ScriptedServer server({answer(http200(file))});
    GatewayConfig gateway("127.0.0.1", server.port());
    EXPECT_EQ(fetchSharedFile(http, gateway, "velmarin", path), kFileShareMaxLength);
    EXPECT_EQ(test::readFile(path).size(), advertised);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::size_t at = requests[0].find("&maxlen=");
    ASSERT_NE(at, std::string::npos);
    // at + 8 skips the 8 characters of "&maxlen=", so the comparison also proves that nothing
    // follows the number in the form.
    EXPECT_EQ(requests[0].substr(at + 8), std::to_string(advertised)) << "the form ends with the advertised length";
  }
  {
    // One byte more is beyond what was asked for and beyond the buffer: refused, file kept.
    ScriptedServer server({answer(http200(file + "z"))});
    GatewayConfig gateway("127.0.0.1", server.port());
    // The refusal comes as the shared HTTP layer's kHttpBodyTooLarge, and the file written by the
    // first block keeps its size.
    EXPECT_EQ(fetchSharedFile(http, gateway, "velmarin", path), util::kHttpBodyTooLarge);
    EXPECT_EQ(test::readFile(path).size(), advertised);
  }
}

// Only the third deadline, 300 ms, is short. The 1500 body bytes drip one per 50 ms, about 75 s in
// all, so only that deadline can end the fetch.
TEST(FileShareTest, DeadlineEndsAFileThatDrips) {
  test::TempDir dir;
  const std::string path = dir / "emskind.txt";
  test::writeFile(path, "old");
  util::SharedHttpRequest http;
  orvane::testing::Reply slow = orvane::testing::drip(std::string(1500, 'N'), 50);
  slow.interim = "HTTP/1.1 200 OK\r\nContent-Length: 1500\r\nConnection: close\r\n\r\n";
  ScriptedServer server({slow});
  GatewayConfig gateway("127.0.0.1", server.port());
  gateway.setDeadlines(ExchangeDeadlines{std::chrono::minutes(2), std::chrono::minutes(2),
                                         std::chrono::milliseconds(300)});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(fetchSharedFile(http, gateway, "velmarin", path), util::kHttpTimedOut);
  // 2500 ms leaves room above the 300 ms deadline while staying far below the time the whole
  // dripping answer would take.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_EQ(test::readFile(path), "old");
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
    EXPECT_NE(requests[0].find("year=0&month=0&day=0&hour=0&minute=0&second=0&maxlen=8095935"), std::string::npos);
  }
  {
    // Announced larger than the buffer: refused as truncated, the file is not created.
    ScriptedServer server({answer("HTTP/1.1 200 OK\r\nContent-Length: 9000000\r\nConnection: close\r\n\r\nxx")});
    GatewayConfig gateway("127.0.0.1", server.port());
    EXPECT_LT(fetchSharedFile(http, gateway, "velmarin", path), 0);
    struct stat st {};
    EXPECT_NE(stat(path.c_str(), &st), 0);
  }
  // Port 1 on loopback has no listener here, so the fetch fails with a negative code.
  GatewayConfig nowhere("127.0.0.1", 1);
  EXPECT_LT(fetchSharedFile(http, nowhere, "velmarin", dir / "x.txt"), 0);
  // A path ending in a slash has no file name. The result is kFileShareEmptyName even though the
  // gateway is unreachable, so the name is checked before any connection is made.
  EXPECT_EQ(fetchSharedFile(http, nowhere, "velmarin", dir.path() + "/"), kFileShareEmptyName);
}

}  // namespace
}  // namespace orvane::server
