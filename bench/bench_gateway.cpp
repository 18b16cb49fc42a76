// The gateway transport: postGateway round trips of a typical upload envelope to the server
// double, side by side with a bare raw-socket HTTP/1.0 client that posts the same body to the
// same path (connect, one write, read until the server closes) in the same run.
//
//   bench_gateway [path/to/orvane-testserver] [round trips, default 1000]   (either, both or none)
//
// Without a path the server double is taken from the build tree this program belongs to
// (<build>/bench/bench_gateway -> <build>/testserver/orvane-testserver). It runs on a fresh
// database in a temporary directory; the demo account logs in and one pre-record upload is
// built the way the upload worker writes it: a stored-procedure call carrying every field of
// the consignment, with the goods and piece inserts embedded. The first post creates the
// pre-record; every later one is answered -2 (the waybill number exists), which is still a
// full pass through the statement reader and the duplicate check on the server. The two
// clients alternate round trip by round trip, the order swapped each time, so that whatever
// drifts on the server side falls on both alike.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "server/endpoints.h"
#include "server/envelope.h"
#include "server/gateway.h"
#include "server/login.h"
#include "server/session.h"
#include "util/encoding.h"

namespace {

namespace fs = std::filesystem;
using namespace orvane::server;
using Clock = std::chrono::steady_clock;

constexpr char kSite[] = "velmarin";
constexpr std::uint32_t kLocale = 2052;
constexpr std::size_t kAnswerCapacity = 1024;  // the upload worker's answer buffer
constexpr int kWarmUp = 20;

__attribute__((format(printf, 1, 2))) std::string format(const char* pattern, ...) {
  char buffer[256];
  va_list args;
  va_start(args, pattern);
  const int n = std::vsnprintf(buffer, sizeof buffer, pattern, args);
  va_end(args);
  return std::string(buffer, n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
}

std::string gbk(const char16_t* text) { return orvane::util::utf16ToGbk(text); }

// ---- The server double -----------------------------------------------------------------------

class ServerProcess {
 public:
  ~ServerProcess() { stop(); }

  bool start(const std::string& exe, const std::string& dir) {
    tzset();
    // The zone of the login time value: the standard offset, as the client's login clock takes it.
    const int zoneHours = static_cast<int>(-timezone / 3600);
    std::vector<std::string> args = {exe,           "--listen", "127.0.0.1", "--port",     "0",
                                     "--db",        dir + "/server.db",     "--seed",     "demo",
                                     "--tz-hours",  std::to_string(zoneHours), "--no-control"};
    int out[2];
    if (::pipe(out) != 0) return false;
    const std::string errPath = dir + "/server.log";
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::dup2(out[1], 1);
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
    while (line.find('\n') == std::string::npos && Clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char buffer[64];
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    const int port = std::atoi(line.c_str());
    if (port <= 0 || port > 65535) return false;
    port_ = static_cast<std::uint16_t>(port);
    return true;
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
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

std::string serverNextToBuildTree() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return (self.parent_path().parent_path() / "testserver" / "orvane-testserver").string();
}

// ---- A typical upload statement ---------------------------------------------------------------

// A text argument: quotes doubled, a leading 0x07 turned into 0x06.
std::string text(std::string value) {
  if (!value.empty() && value[0] == '\a') value[0] = '\x06';
  std::string out = "'";
  for (char c : value) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// A text inside an embedded insert: a quote becomes a back-tick (no GBK trail byte is a quote).
std::string embedded(std::string value) {
  std::replace(value.begin(), value.end(), '\'', '`');
  return value;
}

struct GoodsLine {
  std::string name, unit;
  int quantity;
  double price;
  std::string alias, code;
  double weight;
};

struct Piece {
  int length, width, height, grams, percent;
  std::string goods;
  int quantity, priceCents;
  std::string alias;
};

// The call of the pre-record procedure for one consignment of a small export parcel: eight
// goods lines, five pieces, sender and receiver complete (the receiver's name holding a
// character reference, as the receiver fields keep them).
std::string uploadStatement(std::int32_t customer, const std::string& number) {
  const std::vector<GoodsLine> goods = {
      {gbk(u"真丝围巾（手工卷边）"), gbk(u"条"), 6, 12.50, "Silk scarf, hand-rolled hem", "6214100000", 0.150},
      {gbk(u"青花瓷茶杯套装"), gbk(u"套"), 2, 18.00, "Blue-and-white porcelain tea cup set", "6911101900", 0.800},
      {gbk(u"西湖龙井绿茶 250克"), gbk(u"盒"), 4, 6.50, "Longjing green tea 250 g", "0902109000", 0.250},
      {gbk(u"苏绣手帕"), gbk(u"条"), 10, 1.20, "Embroidered handkerchief", "6213200090", 0.030},
      {gbk(u"楠竹筷子（礼盒装）"), gbk(u"双"), 12, 0.80, "Bamboo chopsticks, gift box", "4419120000", 0.040},
      {gbk(u"手工刺绣抱枕套"), gbk(u"个"), 3, 9.00, "Hand-embroidered cushion cover", "6304930000", 0.200},
      {gbk(u"景泰蓝书签（两枚装）"), gbk(u"套"), 5, 2.40, "Cloisonne bookmarks, set of two", "8306290000", 0.030},
      {gbk(u"宣纸笔记本 A5"), gbk(u"本"), 4, 3.10, "Rice paper notebook A5", "4820102000", 0.180},
  };
  const std::vector<Piece> pieces = {
      {40, 30, 25, 1200, 100, gbk(u"真丝围巾（手工卷边）"), 6, 1250, "Silk scarf, hand-rolled hem"},
      {30, 30, 20, 1600, 100, gbk(u"青花瓷茶杯套装"), 2, 1800, "Blue-and-white porcelain tea cup set"},
      {25, 20, 15, 1400, 100, gbk(u"西湖龙井绿茶 250克"), 4, 650, "Longjing green tea 250 g"},
      {35, 25, 20, 1100, 100, gbk(u"手工刺绣抱枕套"), 3, 900, "Hand-embroidered cushion cover"},
      {20, 15, 10, 900, 100, gbk(u"宣纸笔记本 A5"), 4, 310, "Rice paper notebook A5"},
  };

  std::string goodsInsert;
  for (std::size_t i = 0; i < goods.size(); ++i) {
    const GoodsLine& g = goods[i];
    goodsInsert += i == 0 ? "INSERT INTO tarvo.dbo.rec_pre_input_goods(wpos,iid,cgoods,cunit,iquantity,fprice,"
                            "cgoodsa,cgcodea,cgcodeb,cgcodec,fgcustom,fgcrate,fgweight) select "
                          : " union all select ";
    goodsInsert += std::to_string(i) + ",#1234567#,''" + embedded(g.name) + "'',''" + embedded(g.unit) + "''," +
                   std::to_string(g.quantity) + "," + format("%.2f", g.price) + ",''" + embedded(g.alias) + "'',''" +
                   g.code + "'','''','''',0.00,0.0000," + format("%.3f", g.weight) + " ";
  }
  std::string pieceInsert;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& p = pieces[i];
    pieceInsert += i == 0 ? "INSERT INTO tarvo.dbo.rec_pre_input_item(iid,ilong,iwidth,iheight,iweight,npercent,cno,"
                            "famount,fcost,ibag,wpos,cgoods,iquantity,iprice,crno,cgoodsa,cgcodea,cgcodeb,cgcodec,"
                            "fgcustom,fgcrate) select "
                          : " union all select ";
    pieceInsert += format("#1234567#,%d,%d,%d,%d,%d,'''',0,0,0,%zu,''", p.length, p.width, p.height, p.grams,
                          p.percent, i) +
                   embedded(p.goods) + "''," + std::to_string(p.quantity) + "," + std::to_string(p.priceCents) +
                   ",'''',''" + embedded(p.alias) + "'','''','''','''',0.00,0.0000";
  }

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string date = format("%d.%02d.%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);

  std::vector<std::string> a;
  a.push_back(std::to_string(customer));
  a.push_back("1");                      // ITEMTYPE
  a.push_back("2");                      // LANGUAGE
  a.push_back("'" + date + "'");         // business date, today with the time
  a.push_back("1");                      // PAYWAY
  a.push_back("'*A\aB\aC\aD\a'");
  a.push_back(text("EMS"));
  a.push_back(text(gbk(u"深圳")));
  a.push_back(text(gbk(u"美国")));
  a.push_back(text(number));
  a.push_back("6.150");                  // WEIGHT
  a.push_back("238.00");                 // AMOUNT
  a.push_back(text(gbk(u"王晓明")));
  a.push_back(text("Jo&#235;l O'Connell"));
  a.push_back(text("+1 (415) 555-0187"));
  a.push_back(text("Brightline Trading LLC"));
  a.push_back(text("94107"));
  a.push_back(text("1450 Mission Street, Suite 300, Building B, South of Market"));
  a.push_back(text("United States"));
  a.push_back(text("San Francisco"));
  a.push_back(text("CA"));
  a.push_back(text(gbk(u"易碎物品，请轻拿轻放，勿倒置")));  // MEMO
  a.push_back(text("40*30*25"));         // LWH
  a.push_back("6.400");                  // CWEIGHT
  a.push_back(text(goods[0].name));      // GOODS
  a.push_back("46");                     // QUANTITY
  a.push_back("1250");                   // GPRICE
  a.push_back(text(gbk(u"纸箱")));       // PACK
  a.push_back(text(""));                 // TRANSNOTE
  a.push_back("21000");                  // DVALUE
  a.push_back("0");                      // IVALUE
  a.push_back("'USD'");                  // MONEY
  a.push_back(text(gbk(u"深圳市华南进出口贸易有限公司")));
  a.push_back(text(gbk(u"广东省深圳市南山区科技园南区高新南七道18号A座502室")));
  a.push_back(text("0755-86001234"));
  a.push_back(text("518057"));
  a.push_back(text(gbk(u"中国")));
  a.push_back(text(gbk(u"广东")));
  a.push_back(text(gbk(u"深圳")));
  a.push_back(text(""));                 // MARK
  a.push_back(text("PP"));               // PAYDIR
  a.push_back(text("CN"));               // ORIGIN
  a.push_back(std::to_string(pieces.size()));  // ITEM
  a.push_back("''");
  a.push_back("0");                      // AMOUNT, AMOUNTC (not collected)
  a.push_back("0");
  a.push_back(text(""));                 // SSMS
  a.push_back("210.00");                 // GOODST
  a.push_back("0.00");                   // GOODSC
  a.push_back(text(gbk(u"外贸二部")));   // DEPART
  a.push_back(text("sales@huanan-trade.example.cn"));
  a.push_back(text("joel.oconnell@brightline.example.com"));
  a.push_back(text(""));                 // RSMS
  a.push_back(text(""));                 // NO
  a.push_back(text("SO-20240305-0017"));  // RNO
  a.push_back(text(""));                 // CNO
  a.push_back(text(""));                 // CRESERVE
  a.push_back("0");                      // IRESERVE
  a.push_back(text(""));                 // GUNIT
  for (int i = 0; i < 5; ++i) a.push_back(text(""));  // BY1-BY5
  // The inserts are written in their payload form already (quotes doubled), so only enclosed.
  a.push_back("'" + goodsInsert + "'");
  a.push_back("'" + pieceInsert + "'");
  a.push_back(text(goods[0].alias));     // GOODSA
  a.push_back(text(goods[0].code));      // GCODEA
  a.push_back(text(""));
  a.push_back(text(""));
  a.push_back("0.00");                   // GCUSTOM
  a.push_back("0.1300");                 // GCRATE
  a.push_back("''");
  a.push_back("''");
  for (int i = 0; i < 7; ++i) a.push_back("0.00");  // RAMOUNT1-7
  a.push_back(text(""));                 // SIDCARD
  a.push_back(text(""));                 // RIDCARD
  a.push_back("0.150");                  // GWEIGHT

  std::string call = "{?=CALL tarvo.dbo.cp_rec_pre_input_add_ec_exx(";
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i) call += ',';
    call += a[i];
  }
  return call + ")}\a";
}

// ---- The bare client -------------------------------------------------------------------------

// One HTTP/1.0 POST on a fresh connection: connect, a single gathered write of header and body,
// read until the server closes. Returns the answer's return code, or false on any failure.
bool bareRoundTrip(const sockaddr_in& to, const std::string& body, char* answer, std::size_t capacity,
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
  iovec parts[2] = {{header, static_cast<std::size_t>(headerLength)},
                    {const_cast<char*>(body.data()), body.size()}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  const std::size_t total = parts[0].iov_len + parts[1].iov_len;
  std::size_t sent = 0;
  while (sent < total) {
    const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    sent += static_cast<std::size_t>(n);
    // Advance past what went out (a loopback send of a few KB normally goes at once).
    std::size_t skip = static_cast<std::size_t>(n);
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
  if (whole.substr(0, 13) != "HTTP/1.1 200 " && whole.substr(0, 13) != "HTTP/1.0 200 ") return false;
  if (bodyStart == std::string_view::npos) return false;
  code = answerCode(whole.substr(bodyStart + 4));
  return true;
}

// ---- Figures ---------------------------------------------------------------------------------

double threadCpuUs() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// A round trip this slow has waited on a timer (a delayed acknowledgement, a retransmission)
// rather than on work.
constexpr double kStallUs = 30000;

struct Figures {
  double mean = 0, median = 0, p90 = 0, p99 = 0, min = 0, max = 0, total = 0;
  int stalls = 0;
};

Figures figures(std::vector<double> us) {
  Figures f;
  std::sort(us.begin(), us.end());
  for (double v : us) {
    f.total += v;
    if (v >= kStallUs) ++f.stalls;
  }
  const std::size_t n = us.size();
  f.mean = f.total / static_cast<double>(n);
  f.median = n % 2 ? us[n / 2] : (us[n / 2 - 1] + us[n / 2]) / 2;
  f.p90 = us[std::min(n - 1, n * 90 / 100)];
  f.p99 = us[std::min(n - 1, n * 99 / 100)];
  f.min = us.front();
  f.max = us.back();
  return f;
}

void printRow(const char* name, const Figures& f, bool wall) {
  std::printf("%-22s %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %10.1f %7s\n", name, f.mean, f.median, f.p90, f.p99, f.min,
              f.max, f.total / 1000.0, wall ? std::to_string(f.stalls).c_str() : "-");
}

std::string codes(const std::map<int, int>& counts) {
  std::string out;
  for (auto [code, count] : counts) {
    if (!out.empty()) out += ", ";
    out += std::to_string(count) + " x " + std::to_string(code);
  }
  return out;
}

// The distinct refusal notes the server double wrote to its log.
std::string refusalReasons(const std::string& logPath) {
  std::FILE* file = std::fopen(logPath.c_str(), "r");
  if (!file) return "(no log)";
  std::map<std::string, int> seen;
  char line[1024];
  while (std::fgets(line, sizeof line, file)) {
    std::string_view l(line);
    const std::size_t at = l.find("refused with");
    if (at == std::string_view::npos) continue;
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.remove_suffix(1);
    const std::size_t op = l.rfind("OP ", at);
    ++seen[std::string(l.substr(op == std::string_view::npos ? 0 : op))];
  }
  std::fclose(file);
  std::string out;
  for (const auto& [note, count] : seen) out += "\n  " + std::to_string(count) + " x " + note;
  return out.empty() ? "none" : out;
}

int run(const std::string& exe, int rounds, const std::string& dir) {
  ServerProcess server;
  if (!server.start(exe, dir)) {
    std::fprintf(stderr, "the server double did not start (%s); its log is %s/server.log\n", exe.c_str(), dir.c_str());
    return 1;
  }

  GatewayConfig gateway("127.0.0.1", server.port());
  const LoginExchange login = exchangeLogin(gateway, kSite, "demo", "demo", systemLoginTime(), ServerSession{});
  if (login.transport < 1 || login.answer.kind != LoginAnswer::Kind::Success) {
    std::fprintf(stderr, "login failed: transport %d, answer kind %d, code %d\n", login.transport,
                 static_cast<int>(login.answer.kind), login.answer.code);
    return 1;
  }
  ServerSession session = login.answer.session;
  session.account = "demo";
  session.password = "demo";
  const EnvelopeContext context = envelopeContext(session, kSite, kLocale);

  const std::string number = "BG" + std::to_string(std::time(nullptr)) + "CN";
  const std::string payload = uploadStatement(session.customerId, number);
  const std::string envelope = formatEnvelope(context, 1, static_cast<int>(Op::Upload), 1, 1, payload);
  const GatewayEndpoint endpoint = gateway.endpoint();

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(server.port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  char ours[kAnswerCapacity];
  char bare[4096];
  // The first upload creates the pre-record; later ones find its number taken.
  const int created = postGateway(endpoint, endpoints::kTrans, envelope, ours, sizeof ours);
  const int createdCode = created >= 0 ? answerCode(ours) : created;
  if (createdCode < 1) {
    // A refused statement would make every later round trip shorter than a real upload's.
    server.stop();
    std::fprintf(stderr, "the first upload was not accepted: %d; server's reasons: %s\n", createdCode,
                 refusalReasons(dir + "/server.log").c_str());
    return 1;
  }
  int code = 0;
  for (int i = 0; i < kWarmUp; ++i) {
    if (postGateway(endpoint, endpoints::kTrans, envelope, ours, sizeof ours) < 0 ||
        !bareRoundTrip(to, envelope, bare, sizeof bare, code)) {
      std::fprintf(stderr, "warm-up round trip failed\n");
      return 1;
    }
  }

  // Wall time of each round trip, and the CPU time this thread spent in it (the client's own
  // share: building the request, the system calls, reading the answer).
  std::vector<double> oursUs, bareUs, oursCpuUs, bareCpuUs;
  for (auto* v : {&oursUs, &bareUs, &oursCpuUs, &bareCpuUs}) v->reserve(static_cast<std::size_t>(rounds));
  std::map<int, int> oursCodes, bareCodes;
  auto timeOurs = [&]() -> bool {
    const double cpuStart = threadCpuUs();
    const auto start = Clock::now();
    const int n = postGateway(endpoint, endpoints::kTrans, envelope, ours, sizeof ours);
    const auto end = Clock::now();
    oursCpuUs.push_back(threadCpuUs() - cpuStart);
    if (n < 0) {
      std::fprintf(stderr, "postGateway failed: %d\n", n);
      return false;
    }
    oursUs.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    ++oursCodes[answerCode(ours)];
    return true;
  };
  auto timeBare = [&]() -> bool {
    const double cpuStart = threadCpuUs();
    const auto start = Clock::now();
    const bool ok = bareRoundTrip(to, envelope, bare, sizeof bare, code);
    const auto end = Clock::now();
    bareCpuUs.push_back(threadCpuUs() - cpuStart);
    if (!ok) {
      std::fprintf(stderr, "bare round trip failed\n");
      return false;
    }
    bareUs.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    ++bareCodes[code];
    return true;
  };
  const auto wallStart = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    const bool ok = i % 2 ? (timeBare() && timeOurs()) : (timeOurs() && timeBare());
    if (!ok) return 1;
  }
  const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
  server.stop();

  std::printf("server double %s on 127.0.0.1:%u, customer %d, work period %d\n", exe.c_str(),
              static_cast<unsigned>(server.port()), session.customerId, session.workPeriod);
  std::printf("upload envelope: %zu bytes (payload %zu), waybill %s; first upload answered %d\n", envelope.size(),
              payload.size(), number.c_str(), createdCode);
  std::printf("%d round trips each, interleaved, after %d warm-up pairs; %.2f s in all\n", rounds, kWarmUp, wall);
  std::printf("answers: postGateway %s; bare %s\n", codes(oursCodes).c_str(), codes(bareCodes).c_str());
  std::printf("server's reasons: %s\n\n", refusalReasons(dir + "/server.log").c_str());
  std::printf("%-22s %9s %9s %9s %9s %9s %9s %10s %7s\n", "per round trip (us)", "mean", "median", "p90", "p99", "min",
              "max", "total ms", ">30 ms");
  const Figures o = figures(oursUs);
  const Figures b = figures(bareUs);
  printRow("postGateway", o, true);
  printRow("bare HTTP/1.0 socket", b, true);
  const Figures oc = figures(oursCpuUs);
  const Figures bc = figures(bareCpuUs);
  std::printf("client CPU (us)\n");
  printRow("postGateway", oc, false);
  printRow("bare HTTP/1.0 socket", bc, false);
  std::printf("\nratio postGateway / bare (above 1: ours slower)\n");
  std::printf("  round trip   mean %.3f   median %.3f   p90 %.3f\n", o.mean / b.mean, o.median / b.median, o.p90 / b.p90);
  std::printf("  client CPU   mean %.3f   median %.3f\n", oc.mean / bc.mean, oc.median / bc.median);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string exe = serverNextToBuildTree();
  int rounds = 1000;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string_view::npos) rounds = std::atoi(argv[i]);
    else exe = argv[i];
  }
  if (exe.empty() || ::access(exe.c_str(), X_OK) != 0 || rounds < 1) {
    std::fprintf(stderr, "usage: %s [path/to/orvane-testserver] [round trips]\n(looked for '%s')\n", argv[0],
                 exe.c_str());
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/orvane-bench-gateway-XXXXXX";
  if (!::mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const int result = run(exe, rounds, tmpl);
  std::error_code ec;
  if (result == 0) fs::remove_all(tmpl, ec);
  else std::fprintf(stderr, "files kept in %s\n", tmpl.c_str());
  return result;
}
