/*
 * Shared helpers for the end-to-end benchmarks. ServerProcess forks the test server found beside
 * the build tree, learns the port it chose from its first line of output, and ends it on stop or
 * destruction. bareRoundTrip sends one POST over a new loopback connection and passes the answer's
 * body to answerCode. typicalConsignment fills a ShipmentRecord with goods lines and piece weights
 * drawn from two fixed tables. The usual order is serverNextToBuildTree for the path, then start,
 * then port() for the clients, and stop or the destructor last.
 */
#pragma once
// What the end-to-end benchmarks share: the server double started from the same build tree, a
// bare HTTP/1.0 client as the baseline of the gateway transport, and a typical export
// consignment written by the client's own statement builder.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "records/consignment_statement.h"
#include "server/base_data.h"
#include "server/endpoints.h"
#include "server/envelope.h"
#include "store/records.h"
#include "util/encoding.h"

namespace orvane::bench {

using namespace ::orvane::server;
using Clock = std::chrono::steady_clock;

// Converts UTF-16 text to GBK bytes through util::utf16ToGbk; the Chinese literals below pass
// through it before they reach a record or the server's data.
inline std::string gbk(const char16_t* text) { return util::utf16ToGbk(text); }

// ---- The server double -----------------------------------------------------------------------

class ServerProcess {
 public:
  // Ends the child if start forked one and stop was not called since; stop sets pid_ back to -1,
  // so a second call does nothing.
  ~ServerProcess() { stop(); }

  // Starts the double on a database in `dir`; `options` follow the fixed ones (the demo seed by
  // default; a bench that fills the database itself passes others).
  bool start(const std::string& exe, const std::string& dir,
             const std::vector<std::string>& options = {"--seed", "demo"}) {
    // tzset fills the global timezone, in seconds west of UTC; at UTC+8 it is -28800, so zoneHours
    // is 8.
    tzset();
    // The zone of the login time value: the standard offset, as the client's login clock takes it.
    const int zoneHours = static_cast<int>(-timezone / 3600);
    // Port 0 lets the server pick a free port, which it prints first; the caller's options are
    // appended after these fixed ones, and the database lives in dir.
    std::vector<std::string> args = {exe,          "--listen", "127.0.0.1", "--port", "0", "--db", dir + "/server.db",
                                     "--tz-hours", std::to_string(zoneHours), "--no-control"};
    args.insert(args.end(), options.begin(), options.end());
    int out[2];
    if (::pipe(out) != 0) return false;
    const std::string errPath = dir + "/server.log";
    // Once the fork succeeds pid_ stays set, even when start later returns false, so stop or the
    // destructor still ends that child.
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      // The log is truncated at each start; if it cannot be opened, the child keeps the stderr it
      // inherited.
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) ::dup2(err, 2);
      ::close(out[0]);
      ::close(out[1]);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    // The first line of its output is the port; seeding a new database takes a moment.
    std::string line;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    // Reads until a newline arrives or 60 seconds pass; poll waits at most 200 ms per round, so
    // the deadline is checked often.
    while (line.find('\n') == std::string::npos && Clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char buffer[64];
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      // The parent closed its write end, so read returns 0 once the child has exited, including
      // after a failed execv and _exit(127); the loop stops then.
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    // atoi stops at the newline; an empty or non-numeric line gives 0, which the range check
    // rejects.
    const int port = std::atoi(line.c_str());
    if (port <= 0 || port > 65535) return false;
    port_ = static_cast<std::uint16_t>(port);
    return true;
  }

  void stop() {
    // There is nothing to end before a successful fork or after an earlier stop.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // SIGTERM first, then up to 100 checks 50 ms apart, about 5 seconds, before SIGKILL and a
    // blocking wait.
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  std::uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

// /proc/self/exe resolves to the running benchmark, and two parent_path steps lead from, for
// example, build/bench/bench_startup to build; the server is then
// build/testserver/orvane-testserver. If the link cannot be read, the result is an empty path,
// which an X_OK access check rejects.
inline std::string serverNextToBuildTree() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return (self.parent_path().parent_path() / "testserver" / "orvane-testserver").string();
}

// ---- The bare client -------------------------------------------------------------------------

// One HTTP/1.0 POST on a fresh connection: connect, a single gathered write of header and body,
// read until the server closes. Returns the answer's return code, or false on any failure.
inline bool bareRoundTrip(const sockaddr_in& to, const std::string& body, char* answer, std::size_t capacity,
                   int& code) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return false;
  }
  char header[256];
  const int headerLength = std::snprintf(header, sizeof header,
                                         "POST %s HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: %zu\r\n"
                                         "Content-Type: text/xml; charset=gbk\r\n\r\n",
                                         endpoints::kTrans, body.size());
  // Header and body go out as two iovecs of one sendmsg, so they need not be joined into one
  // buffer first.
  iovec parts[2] = {{header, static_cast<std::size_t>(headerLength)},
                    {const_cast<char*>(body.data()), body.size()}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  const std::size_t total = parts[0].iov_len + parts[1].iov_len;
  std::size_t sent = 0;
  while (sent < total) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE.
    const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    sent += static_cast<std::size_t>(n);
    // Advance past what went out (a loopback send of a few KB normally goes at once).
    std::size_t skip = static_cast<std::size_t>(n);
    // Drops each iovec that this send fully covered, then moves into the first partly sent one;
    // with a 150-byte header, a 3000-byte body and n = 400, the header is dropped, skip is 250,
    // and the body resumes 250 bytes in with 2750 left.
    while (message.msg_iovlen > 0 && skip >= message.msg_iov[0].iov_len) {
      skip -= message.msg_iov[0].iov_len;
      ++message.msg_iov;
      --message.msg_iovlen;
    }
    if (message.msg_iovlen > 0) {
      message.msg_iov[0].iov_base = static_cast<char*>(message.msg_iov[0].iov_base) + skip;
      message.msg_iov[0].iov_len -= skip;
    }
  }
  std::size_t got = 0;
  for (;;) {
    // One byte is kept for the terminating NUL, so at most capacity - 1 bytes are read and a
    // longer answer is cut there; capacity must be at least 1. An HTTP/1.0 server closes after
    // answering, and read returning 0 ends the loop.
    if (got + 1 >= capacity) break;
    const ssize_t n = ::read(fd, answer + got, capacity - 1 - got);
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  answer[got] = '\0';
  const std::string_view whole(answer, got);
  const std::size_t bodyStart = whole.find("\r\n\r\n");
  // Only a 200 status line of HTTP/1.1 or HTTP/1.0 counts; an answer shorter than 13 bytes fails
  // as well.
  if (whole.substr(0, 13) != "HTTP/1.1 200 " && whole.substr(0, 13) != "HTTP/1.0 200 ") return false;
  if (bodyStart == std::string_view::npos) return false;
  // The body begins 4 bytes past the first CRLF CRLF, the blank line that ends the headers.
  code = answerCode(whole.substr(bodyStart + 4));
  return true;
}

// ---- A typical export consignment ------------------------------------------------------------

struct TypicalConsignment {
  // Value-initialised, so every field typicalConsignment leaves unset stays zero.
  store::ShipmentRecord record{};
  std::vector<store::GoodsLine> goods;
  std::vector<store::PieceWeight> pieces;
};

// A small export parcel dated `today`: sender and receiver complete (the receiver's name holding
// a character reference, as the receiver fields keep them), the first `goodsCount` (up to 8)
// goods lines and `pieceCount` (up to 5) pieces of the list below.
inline TypicalConsignment typicalConsignment(const std::string& number, std::size_t goodsCount,
                                             std::size_t pieceCount, const std::tm& today) {
  struct Goods {
    const char16_t* name;
    const char16_t* unit;
    int quantity;
    double price;
    const char* alias;
    const char* code;
    double weight;
  };
  // Static, so it is built once per program; names and units are converted with gbk at each use,
  // while aliases and codes are stored as written.
  static const Goods kGoods[] = {
      {u"真丝围巾（手工卷边）", u"条", 6, 12.50, "Silk scarf, hand-rolled hem", "6214100000", 0.150},
      {u"青花瓷茶杯套装", u"套", 2, 18.00, "Blue-and-white porcelain tea cup set", "6911101900", 0.800},
      {u"西湖龙井绿茶 250克", u"盒", 4, 6.50, "Longjing green tea 250 g", "0902109000", 0.250},
      {u"苏绣手帕", u"条", 10, 1.20, "Embroidered handkerchief", "6213200090", 0.030},
      {u"楠竹筷子（礼盒装）", u"双", 12, 0.80, "Bamboo chopsticks, gift box", "4419120000", 0.040},
      {u"手工刺绣抱枕套", u"个", 3, 9.00, "Hand-embroidered cushion cover", "6304930000", 0.200},
      {u"景泰蓝书签（两枚装）", u"套", 5, 2.40, "Cloisonne bookmarks, set of two", "8306290000", 0.030},
      {u"宣纸笔记本 A5", u"本", 4, 3.10, "Rice paper notebook A5", "4820102000", 0.180},
  };
  struct Piece {
    int length, width, height, grams;
    std::size_t goods;  // index into kGoods
  };
  // Each piece names a kGoods entry by index and copies that entry's name, quantity, price and
  // alias.
  static const Piece kPieces[] = {
      {40, 30, 25, 1200, 0}, {30, 30, 20, 1600, 1}, {25, 20, 15, 1400, 2}, {35, 25, 20, 1100, 5}, {20, 15, 10, 900, 7},
  };
  TypicalConsignment c;
  store::ShipmentRecord& r = c.record;
  r.DATE_YEAR = static_cast<std::uint16_t>(today.tm_year + 1900);
  r.DATE_MONTH = static_cast<std::uint8_t>(today.tm_mon + 1);
  r.DATE_DAY = static_cast<std::uint8_t>(today.tm_mday);
  r.ITEMTYPE = 1;
  r.LANGUAGE = 2;
  r.PAYWAY = 1;
  store::setText(r.EMSKIND, std::string_view(gbk(u"国际EMS")));
  store::setText(r.ADDRFROM, std::string_view(gbk(u"深圳")));
  store::setText(r.DES, std::string_view(gbk(u"美国")));
  store::setText(r.NUM, std::string_view(number));
  r.WEIGHT = 6.15;
  r.AMOUNT = 238;
  store::setText(r.SNAME, std::string_view(gbk(u"王晓明")));
  store::setText(r.RNAME, std::string_view("Jo&#235;l O'Connell"));
  store::setText(r.RPHONE, std::string_view("+1 (415) 555-0187"));
  store::setText(r.RUNIT, std::string_view("Brightline Trading LLC"));
  store::setText(r.RPOST, std::string_view("94107"));
  store::setText(r.RADDR, std::string_view("1450 Mission Street, Suite 300, Building B, South of Market"));
  store::setText(r.RCOUNTRY, std::string_view("United States"));
  store::setText(r.RCITY, std::string_view("San Francisco"));
  store::setText(r.RPROVINCE, std::string_view("CA"));
  store::setText(r.MEMO, std::string_view(gbk(u"易碎物品，请轻拿轻放，勿倒置")));
  store::setText(r.LWH, std::string_view("40*30*25"));
  r.CWEIGHT = 6.4;
  store::setText(r.GOODS, std::string_view(gbk(kGoods[0].name)));
  r.QUANTITY = 46;
  r.GPRICE = 1250;
  store::setText(r.PACK, std::string_view(gbk(u"纸箱")));
  r.DVALUE = 21000;
  store::setText(r.MONEY, std::string_view("USD"));
  store::setText(r.SUNIT, std::string_view(gbk(u"深圳市华南进出口贸易有限公司")));
  store::setText(r.SADDR, std::string_view(gbk(u"广东省深圳市南山区科技园南区高新南七道18号A座502室")));
  store::setText(r.SPHONE, std::string_view("0755-86001234"));
  store::setText(r.SPOST, std::string_view("518057"));
  store::setText(r.SCOUNTRY, std::string_view(gbk(u"中国")));
  store::setText(r.SPROVINCE, std::string_view(gbk(u"广东")));
  store::setText(r.SCITY, std::string_view(gbk(u"深圳")));
  store::setText(r.PAYDIR, std::string_view("PP"));
  store::setText(r.ORIGIN, std::string_view("CN"));
  // At least 1, so a consignment requested with 0 pieces still counts one.
  r.ITEM = static_cast<std::int32_t>(std::max<std::size_t>(1, pieceCount));
  r.GOODST = 210;
  store::setText(r.DEPART, std::string_view(gbk(u"外贸二部")));
  store::setText(r.SEMAIL, std::string_view("sales@huanan-trade.example.cn"));
  store::setText(r.REMAIL, std::string_view("joel.oconnell@brightline.example.com"));
  store::setText(r.RNO, std::string_view("SO-20240305-0017"));
  store::setText(r.GOODSA, std::string_view(kGoods[0].alias));
  store::setText(r.GCODEA, std::string_view(kGoods[0].code));
  r.GCRATE = 0.13;
  r.GWEIGHT = 0.15;
  // A goodsCount above the table's 8 entries is capped; a request for 3 takes the first three.
  for (std::size_t i = 0; i < std::min<std::size_t>(goodsCount, std::size(kGoods)); ++i) {
    const Goods& k = kGoods[i];
    store::GoodsLine g{};
    store::setText(g.cgoods, std::string_view(gbk(k.name)));
    store::setText(g.cunit, std::string_view(gbk(k.unit)));
    g.iquantity = k.quantity;
    g.fprice = k.price;
    store::setText(g.cgoodsa, std::string_view(k.alias));
    store::setText(g.cgcodea, std::string_view(k.code));
    g.fgweight = k.weight;
    c.goods.push_back(g);
  }
  for (std::size_t i = 0; i < std::min<std::size_t>(pieceCount, std::size(kPieces)); ++i) {
    const Piece& k = kPieces[i];
    const Goods& goods = kGoods[k.goods];
    store::PieceWeight p{};
    p.ilong = k.length;
    p.iwidth = k.width;
    p.iheight = k.height;
    p.iweight = k.grams;
    p.npercent = 100;
    store::setText(p.cgoods, std::string_view(gbk(goods.name)));
    p.iquantity = goods.quantity;
    // Price in cents: adding 0.5 before truncation rounds these positive prices to the nearest
    // cent, so 12.50 becomes 1250 and 0.80 becomes 80, even if the product comes out as 79.999.
    p.iprice = static_cast<std::int32_t>(goods.price * 100 + 0.5);
    store::setText(p.cgoodsa, std::string_view(goods.alias));
    c.pieces.push_back(p);
  }
  return c;
}

// The one express kind the consignments name, offered for entry as the double's reference data
// has it: code "EMS", name 国际EMS.
inline std::shared_ptr<const BaseData> emsKind() {
  // A new BaseData on each call, handed out as const so holders only read it; resetOfferedKinds
  // runs once the single kind is in the list.
  auto data = std::make_shared<BaseData>();
  ExpressKind kind;
  kind.code = "EMS";
  kind.name = gbk(u"国际EMS");
  data->mutableKinds().push_back(kind);
  data->resetOfferedKinds();
  return data;
}

inline std::tm localNow() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  // localtime_r writes into this local tm rather than a shared static one, using the process's
  // local zone.
  localtime_r(&t, &local);
  return local;
}

}  // namespace orvane::bench
