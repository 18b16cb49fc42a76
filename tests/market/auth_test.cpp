// Signatures, form encoding, time texts, callbacks and the loopback web server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "market/market_auth.h"
#include "test_support.h"

namespace orvane::market {
namespace {

TEST(MarketSignature, HmacSha1) {
  struct Case {
    std::string key, text, hex;
  };
  const Case cases[] = {
      {"S3cret", "client_idK123redirect_urihttp://127.0.0.1:8999/sitealiexpressstate7",
       "B42A5F63CD904728FCF09176D911B5D916AEF434"},
      // RFC 2202's HMAC-SHA1 cases.
      {std::string(20, '\x0b'), "Hi There", "B617318655057264E28BC0B6FB378C8EF146BE00"},
      {"Jefe", "what do ya want for nothing?", "EFFCDF6AE5EB2FA2D27416D5F184DF9C259A7C79"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'), "125D7342B9AC11CD91A39AF48AA17B4F63F175D3"},
      {std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17"
                   "\x18\x19",
                   25),
       std::string(50, '\xcd'), "4C9007F4026250C6BC8414F9BF50C86C2D7235DA"},
      {std::string(20, '\x0c'), "Test With Truncation", "4C1A03424B55E07FE7F27BE1D58BB9324A9A5A04"},
      // Keys longer than a block are hashed first.
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "AA4AE5E15272D00E95705637CE8A3B55ED402112"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "E8E99D0F45237D786D6BBAA7965C7808BBFF1A91"},
  };
  for (const auto& c : cases) EXPECT_EQ(signRequest(c.text, c.key), c.hex) << c.text;
}

TEST(MarketSignature, FormEncode) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://127.0.0.1:8999/", "http%3A%2F%2F127.0.0.1%3A8999%2F"},
      {"a b*c-d.e_f~", "a+b*c-d.e_f%7E"},
      {"x=1&y='2'", "x%3D1%26y%3D%272%27"},
      {"\xcb\xd9\xc2\xf4", "%CB%D9%C2%F4"},  // GBK bytes, upper-case digits
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(formEncode(in), out) << in;
  // The bounded form gives nothing when three bytes per input byte and the end would not fit.
  EXPECT_EQ(formEncode("abc", 10), "abc");
  EXPECT_EQ(formEncode("abc", 9), "");
}

TEST(MarketTimes, RefreshTimeoutAndDaysAhead) {
  EXPECT_EQ(expiryFromTimeout("20200131235959000-0800"), "2020.01.31 23:59:59");
  EXPECT_EQ(expiryFromTimeout("20200131235959"), "");  // 14 characters: not longer than 14
  EXPECT_EQ(expiryFromTimeout("2020013123595x000"), "");

  const std::time_t now = std::time(nullptr);
  EXPECT_NEAR(daysAhead(marketTimeText(now + 2 * 3600), now), 2.0 / 24, 1e-4);
  EXPECT_NEAR(daysAhead(marketTimeText(now - 3 * 86400), now), -3.0, 1e-4);
  for (const char* bad : {"", "garbage", "0.0.0 00:00:00", "2020.13.01 00:00:00"})
    EXPECT_EQ(daysAhead(bad, now), -60000.0) << bad;
}

TEST(MarketCallback, StateAndCode) {
  const std::string c16(16, 'a'), c15(15, 'b'), c63(63, 'C'), c64(64, 'd');
  struct Case {
    std::string request;
    bool used;
    std::uint32_t state;
    std::string code;
  };
  const Case cases[] = {
      {"GET /?state=7&code=" + c16 + " HTTP/1.1\r\n\r\n", true, 7, c16},
      {"GET /?state=7&code=" + c63 + " HTTP/1.1\r\n\r\n", true, 7, c63},
      {"GET /?state=7&code=" + c15 + " HTTP/1.1\r\n\r\n", false, 0, ""},
      {"GET /?state=7&code=" + c64 + " HTTP/1.1\r\n\r\n", false, 0, ""},
      // The code is the run of hexadecimal digits and '-': it ends at any other byte.
      {"GET /?state=12&code=0123-4567-89ab-cdef&x=1 HTTP/1.1\r\n\r\n", true, 12, "0123-4567-89ab-cdef"},
      {"GET /?state=12&code=0123456789abcdeZ HTTP/1.1\r\n\r\n", false, 0, ""},
      {"GET /?state=0&code=" + c16 + " HTTP/1.1\r\n\r\n", false, 0, ""},
      {"GET /?state=&code=" + c16 + " HTTP/1.1\r\n\r\n", false, 0, ""},
      {"GET /?state=99999999999&code=" + c16 + " HTTP/1.1\r\n\r\n", false, 0, ""},
      {"GET /?code=" + c16 + " HTTP/1.1\r\n\r\n", false, 0, ""},
      {"GET /favicon.ico HTTP/1.1\r\n\r\n", false, 0, ""},
      {std::string("\x16\x03\x01\x02\x00garbage\xff\xfe", 14), false, 0, ""},
  };
  for (const auto& c : cases) {
    const auto got = parseCallback(c.request);
    ASSERT_EQ(got.has_value(), c.used) << c.request;
    if (got) {
      EXPECT_EQ(got->state, c.state);
      EXPECT_EQ(got->code, c.code);
    }
  }
}

TEST(MarketEndpointsFile, CommandLineValuesAreKeptInTheHome) {
  test::TempDir home;
  MarketEndpoints e;
  EXPECT_FALSE(loadMarketEndpoints(home.path(), e));
  EXPECT_EQ(e, defaultMarketEndpoints());

  EXPECT_EQ(applyMarketEndpoints(home.path(), "https://127.0.0.1:4431/", "", "http://127.0.0.1:8081"), "");
  EXPECT_EQ(marketEndpoints().auth, "https://127.0.0.1:4431");
  EXPECT_EQ(marketEndpoints().token, defaultMarketEndpoints().token);
  ASSERT_TRUE(loadMarketEndpoints(home.path(), e));
  EXPECT_EQ(e, marketEndpoints());

  // A later start without options keeps them; a bad value changes nothing.
  EXPECT_EQ(applyMarketEndpoints(home.path(), "", "", ""), "");
  EXPECT_EQ(marketEndpoints().api, "http://127.0.0.1:8081");
  EXPECT_NE(applyMarketEndpoints(home.path(), "", "ftp://x", ""), "");
  EXPECT_EQ(marketEndpoints().token, defaultMarketEndpoints().token);
  setMarketEndpoints(defaultMarketEndpoints());
}

// ---- Loopback web server --------------------------------------------------------------------

// Sends `bytes` to the port and returns everything the server answers until it closes.
std::string exchange(std::uint16_t port, const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
    char buffer[1024];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) break;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return answer;
}

// Holds a loopback port with a listening socket, when it is free.
struct HeldPort {
  explicit HeldPort(std::uint16_t port) : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~HeldPort() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

TEST(MarketLoopback, TakenPreferredPortFallsBackFrom8000) {
  // Taken either by us or by someone else: the server must not get it.
  HeldPort preferred(8999);
  HeldPort first(8000);
  LoopbackServer server;
  ASSERT_TRUE(server.start());
  const std::uint16_t port = server.port();
  EXPECT_NE(port, 8999);
  EXPECT_GE(port, first.fd >= 0 ? 8001 : 8000);
  EXPECT_LE(port, 8998);
  EXPECT_EQ(server.url(), "http://127.0.0.1:" + std::to_string(port) + "/");
  server.stop();
  EXPECT_EQ(server.url(), "");
}

TEST(MarketLoopback, AnswersEveryRequestAndHandsOverOnlyLongOnes) {
  LoopbackServer server;
  RequestQueue queue;
  server.setReceiver([&queue](std::string r) { queue.push(std::move(r)); });
  ASSERT_TRUE(server.start());

  // 50 bytes: answered, not handed over.
  const std::string head = "GET /?state=7 HTTP/1.0\r\nX: ";
  const std::string shortRequest = head + std::string(50 - head.size() - 4, 'x') + "\r\n\r\n";
  ASSERT_EQ(shortRequest.size(), 50u);
  const std::string reply = exchange(server.port(), shortRequest);
  const auto dateEnd = reply.find("\r\nServer:");
  ASSERT_NE(dateEnd, std::string::npos) << reply;
  EXPECT_EQ(reply.substr(0, 23), "HTTP/1.0 200 OK\r\nDate: ");
  EXPECT_EQ(reply.size() - dateEnd, LoopbackServer::replyText("").size() - 23);
  EXPECT_EQ(reply, LoopbackServer::replyText(reply.substr(23, dateEnd - 23)));
  EXPECT_EQ(reply.substr(reply.size() - 7), "\r\n\r\nOK!");
  // "Sun, 13 Dec 2026 17:49:59 GMT"
  EXPECT_EQ(dateEnd - 23, 29u) << reply.substr(23, dateEnd - 23);
  EXPECT_FALSE(queue.pop(std::chrono::milliseconds(300)).has_value());

  // 51 bytes: handed over up to the blank line, the rest of the connection ignored.
  const std::string longRequest = head + std::string(51 - head.size() - 4, 'x') + "\r\n\r\n";
  ASSERT_EQ(longRequest.size(), 51u);
  EXPECT_EQ(exchange(server.port(), longRequest + "trailing body").substr(0, 15), "HTTP/1.0 200 OK");
  const auto got = queue.pop(std::chrono::seconds(10));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, longRequest);

  // A request without end is cut at 4090 bytes.
  EXPECT_FALSE(exchange(server.port(), "GET /" + std::string(5000, 'a')).empty());
  const auto cut = queue.pop(std::chrono::seconds(10));
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->size(), kLoopbackMaxRequest);
}

TEST(MarketLoopback, SilentClientDoesNotHoldTheStop) {
  LoopbackServer server;
  LoopbackServer::Options options;
  options.receiveTimeoutMs = 600000;  // only the stop flag can end the worker
  ASSERT_TRUE(server.start(options));
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(server.port());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::send(fd, "GET /", 5, MSG_NOSIGNAL), 5);  // and then nothing
  // Let the accept thread hand the connection to its worker.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto before = std::chrono::steady_clock::now();
  server.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
  EXPECT_FALSE(server.running());
  // The connection was closed without an answer.
  char b;
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  EXPECT_LE(::recv(fd, &b, 1, 0), 0);
  ::close(fd);
}

TEST(MarketLoopback, ReceiveTimeOutDropsASilentClient) {
  LoopbackServer server;
  RequestQueue queue;
  server.setReceiver([&queue](std::string r) { queue.push(std::move(r)); });
  LoopbackServer::Options options;
  options.receiveTimeoutMs = 300;
  ASSERT_TRUE(server.start(options));
  // 60 bytes without the blank line, then silence: dropped at the time-out, still answered
  // since bytes came, but nothing reaches the receiver beyond what was read.
  const std::string partial = "GET /?state=7&code=0123456789abcdef HTTP/1.1\r\nHost: x\r\n";
  const std::string answer = exchange(server.port(), partial);
  EXPECT_EQ(answer.substr(0, 15), "HTTP/1.0 200 OK");
  const auto got = queue.pop(std::chrono::seconds(10));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, partial);
}

}  // namespace
}  // namespace orvane::market
