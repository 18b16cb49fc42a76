// Signature, form encoding, base URLs, time texts, the loopback web server and the callback
// reader. The token calls and the account list are in market_tokens.cpp.
#include "market/market_auth.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <thread>

#include "util/file_io.h"
#include "util/http.h"

namespace orvane::market {

// ---- Signature and form encoding ------------------------------------------------------------

std::string signRequest(std::string_view signingText, std::string_view appSecret) {
  // EVP_MAX_MD_SIZE fits any digest, and length receives the actual size (20 bytes for SHA-1); a
  // failed HMAC yields an empty string.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // HMAC hashes keys longer than the 64-byte block first, as RFC 2104 asks.
  if (HMAC(EVP_sha1(), appSecret.data(), static_cast<int>(appSecret.size()),
           reinterpret_cast<const unsigned char*>(signingText.data()), signingText.size(), digest,
           &length) == nullptr)
    return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(length * 2);
  // Each digest byte becomes two upper-case hex digits, so a SHA-1 signature is 40 characters
  // long.
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

std::string formEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  // Reading bytes as unsigned char keeps c >> 4 in 0..15 for bytes at or above 0x80. For example,
  // "a b/" becomes "a+b%2F".
  for (unsigned char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::string formEncode(std::string_view text, std::size_t capacity) {
  // The capacity must cover the worst case of three bytes per input byte plus a terminator. "ab"
  // needs at least 7; anything smaller returns an empty string rather than a partial encoding.
  if (capacity < 3 * text.size() + 1) return {};
  return formEncode(text);
}

// ---- Base URLs ------------------------------------------------------------------------------

namespace {

std::mutex& endpointsMutex() {
  // Function-local statics are created on first use; the endpoints are only read or written under
  // this mutex, and marketEndpoints hands out a copy.
  static std::mutex m;
  return m;
}

MarketEndpoints& currentEndpoints() {
  static MarketEndpoints e = defaultMarketEndpoints();
  return e;
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

// A base URL without the trailing '/'.
std::string withoutSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace

MarketEndpoints defaultMarketEndpoints() {
  return {"https://gw.api.alibaba.com", "https://gw.api.alibaba.com", "http://gw.api.alibaba.com"};
}

MarketEndpoints marketEndpoints() {
  std::lock_guard<std::mutex> lock(endpointsMutex());
  return currentEndpoints();
}

void setMarketEndpoints(const MarketEndpoints& endpoints) {
  std::lock_guard<std::mutex> lock(endpointsMutex());
  currentEndpoints() = endpoints;
}

bool splitBaseUrl(std::string_view url, BaseUrl& out) {
  util::ParsedUrl parsed;
  // out is left untouched unless parsing succeeds and yields a non-empty host.
  if (util::parseUrl(url, parsed) != 2 || parsed.host.empty()) return false;
  out.host = parsed.host;
  out.port = parsed.port;
  out.tls = parsed.useTls;
  return true;
}

bool loadMarketEndpoints(const std::string& homeDir, MarketEndpoints& out) {
  // Defaults are set first, so a missing file, or a key missing from the file, leaves that default
  // in place. False means only that the file could not be read.
  out = defaultMarketEndpoints();
  std::string text;
  if (util::readFileBytes(util::homeFile(homeDir, kMarketEndpointsFile), 64 * 1024, text) !=
      util::ReadOutcome::Read)
    return false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = trimmed(std::string_view(text).substr(pos, end - pos));
    // When the last line has no line feed, pos goes past the end and the loop stops.
    pos = end + 1;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trimmed(std::string_view(line).substr(0, eq));
    const std::string value = withoutSlash(trimmed(std::string_view(line).substr(eq + 1)));
    BaseUrl check;
    // Lines without '=', unknown keys and values that do not parse are skipped. A repeated key
    // takes its last valid value.
    if (value.empty() || !splitBaseUrl(value, check)) continue;
    if (key == "auth") out.auth = value;
    else if (key == "token") out.token = value;
    else if (key == "api") out.api = value;
  }
  return true;
}

bool saveMarketEndpoints(const std::string& homeDir, const MarketEndpoints& e) {
  // All three keys are always written, so the file holds the complete set after any save.
  const std::string text = "auth=" + e.auth + "\ntoken=" + e.token + "\napi=" + e.api + "\n";
  return util::replaceFile(util::homeFile(homeDir, kMarketEndpointsFile), text);
}

std::string applyMarketEndpoints(const std::string& homeDir, const std::string& auth, const std::string& token,
                                 const std::string& api) {
  const struct {
    const std::string& value;
    const char* option;
  } given[] = {{auth, "--market-auth"}, {token, "--market-token"}, {api, "--market-api"}};
  // All three options are checked before anything is loaded or saved, so one bad value changes
  // nothing and returns the error text.
  for (const auto& g : given) {
    BaseUrl check;
    if (!g.value.empty() && !splitBaseUrl(g.value, check))
      return std::string(g.option) + " takes an http:// or https:// address, not " + g.value;
  }
  MarketEndpoints e;
  // The result is ignored because on failure e already holds the defaults, which the given values
  // then override.
  loadMarketEndpoints(homeDir, e);
  bool changed = false;
  if (!auth.empty()) e.auth = withoutSlash(auth), changed = true;
  if (!token.empty()) e.token = withoutSlash(token), changed = true;
  if (!api.empty()) e.api = withoutSlash(api), changed = true;
  // The home keeps what the command line named, so the window and later commands use it too.
  if (changed) saveMarketEndpoints(homeDir, e);
  // Memory is updated even when nothing was given, so the file's values (or the defaults) become
  // current.
  setMarketEndpoints(e);
  return {};
}

// ---- Time texts -----------------------------------------------------------------------------

std::string marketTimeText(std::time_t when) {
  std::tm t{};
  // Local time, in the same form as the expiry texts of MarketAccount.
  localtime_r(&when, &t);
  char text[64];
  std::snprintf(text, sizeof text, "%d.%02d.%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

double daysAhead(std::string_view timeText, std::time_t now) {
  constexpr double kUnreadable = -60000.0;
  // Up to six digit runs are taken, with any non-digit acting as a separator. A run is capped at
  // nine digits so it fits an int, and a longer run continues as the next number.
  int values[6] = {0, 0, 0, 0, 0, 0};
  int count = 0;
  std::size_t i = 0;
  while (i < timeText.size() && count < 6) {
    if (timeText[i] < '0' || timeText[i] > '9') {
      ++i;
      continue;
    }
    long v = 0;
    std::size_t digits = 0;
    while (i < timeText.size() && timeText[i] >= '0' && timeText[i] <= '9' && digits < 9) {
      v = v * 10 + (timeText[i] - '0');
      ++i;
      ++digits;
    }
    values[count++] = static_cast<int>(v);
  }
  // Year, month and day are required; missing hour, minute or second stay 0.
  if (count < 3 || values[0] < 1900 || values[1] < 1 || values[1] > 12 || values[2] < 1 || values[2] > 31)
    return kUnreadable;
  std::tm t{};
  t.tm_year = values[0] - 1900;
  t.tm_mon = values[1] - 1;
  t.tm_mday = values[2];
  t.tm_hour = values[3];
  t.tm_min = values[4];
  t.tm_sec = values[5];
  // -1 lets mktime decide daylight saving; mktime also normalizes a day 31 in a 30-day month into
  // the next month instead of failing.
  t.tm_isdst = -1;
  const std::time_t when = std::mktime(&t);
  if (when == static_cast<std::time_t>(-1)) return kUnreadable;
  // The result is fractional: a time 36 hours after now gives 1.5, and a time in the past gives a
  // negative value.
  return std::difftime(when, now) / 86400.0;
}

std::string expiryFromTimeout(std::string_view timeout) {
  // Exactly 14 characters is refused, so the digit stamp must be followed by something.
  if (timeout.size() <= 14) return {};
  std::string digits;
  for (char c : timeout) {
    if (c >= '0' && c <= '9') digits.push_back(c);
    else break;
    if (digits.size() == 14) break;
  }
  if (digits.size() < 14) return {};
  // The first 14 digits, read as YYYYMMDDhhmmss, become "YYYY.MM.DD hh:mm:ss"; whatever follows
  // them is dropped.
  return digits.substr(0, 4) + "." + digits.substr(4, 2) + "." + digits.substr(6, 2) + " " + digits.substr(8, 2) +
         ":" + digits.substr(10, 2) + ":" + digits.substr(12, 2);
}

// ---- Loopback web server --------------------------------------------------------------------

struct LoopbackServer::State {
  // The state is shared through a shared_ptr by the server object, the accept thread and each
  // worker. The mutex guards only receiver.
  std::mutex mutex;
  Receiver receiver;
  std::atomic<bool> stop{false};
  int listenFd = -1;
  std::uint16_t port = 0;
  std::thread acceptThread;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::list<Worker> workers;  // touched by the accept thread, and by stop() after it joined
  // Replaced by Options::receiveTimeoutMs on every start.
  int receiveTimeoutMs = 10000;

  // Runs on the accept thread each loop, joining only workers whose done flag is set, so finished
  // threads do not pile up and the join never blocks.
  void reapFinished() {
    for (auto it = workers.begin(); it != workers.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = workers.erase(it);
      } else {
        ++it;
      }
    }
  }
};

namespace {

constexpr int kPollStepMs = 100;

std::string httpDateNow() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  gmtime_r(&now, &t);
  // Fixed English names keep the Date header independent of the locale.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %d %02d:%02d:%02d GMT", kDays[t.tm_wday], t.tm_mday,
                kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

// Reads one request: up to the blank line or the size limit, giving up when the client stays
// silent for the receive time-out or the server stops.
std::string readRequest(int fd, const std::atomic<bool>& stop, int timeoutMs) {
  std::string request;
  // Silence is counted in 100 ms poll steps: a 10000 ms time-out ends after 100 quiet steps, and
  // any received bytes reset the count.
  int silentMs = 0;
  char chunk[512];
  while (!stop.load() && request.size() < kLoopbackMaxRequest) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, kPollStepMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) {
      silentMs += kPollStepMs;
      if (silentMs >= timeoutMs) break;
      continue;
    }
    silentMs = 0;
    const std::size_t room = kLoopbackMaxRequest - request.size();
    // Reading at most room bytes keeps the request within kLoopbackMaxRequest. What was read so
    // far is returned on time-out, stop, close or the limit.
    const ssize_t n = ::recv(fd, chunk, std::min(room, sizeof chunk), 0);
    if (n <= 0) break;
    // Look for the end from a little before the new bytes, in case the marker straddles them.
    const std::size_t from = request.size() >= 3 ? request.size() - 3 : 0;
    request.append(chunk, static_cast<std::size_t>(n));
    const auto end = request.find("\r\n\r\n", from);
    if (end != std::string::npos) {
      // Anything after the blank line, such as a body, is discarded.
      request.resize(end + 4);
      break;
    }
  }
  return request;
}

void serveConnection(int fd, std::shared_ptr<LoopbackServer::State> state) {
  // A request no longer than kLoopbackMinRequest is not delivered, but it is still answered if it
  // is not empty.
  const std::string request = readRequest(fd, state->stop, state->receiveTimeoutMs);
  if (request.size() > kLoopbackMinRequest && !state->stop.load()) {
    LoopbackServer::Receiver receiver;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      // The receiver is copied under the lock and called outside it, so setReceiver can replace it
      // while the call runs.
      receiver = state->receiver;
    }
    if (receiver) receiver(request);
  }
  // A connection cut short by the stop gets no answer: the server is going away.
  if (!request.empty() && !state->stop.load()) {
    const std::string reply = LoopbackServer::replyText(httpDateNow());
    // The reply gets at most 5 seconds, so a client that does not read cannot hold the worker.
    util::sendAll(fd, reply.data(), reply.size(), util::Deadline::after(std::chrono::milliseconds(5000)));
  }
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

int bindLoopback(std::uint16_t port) {
  // SOCK_CLOEXEC keeps the socket out of child processes. SO_REUSEADDR lets a restarted server
  // bind a port still in TIME_WAIT.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // Only this machine's browser may deliver an authorization code.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 5) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

LoopbackServer::LoopbackServer() : state_(std::make_shared<State>()) {}

LoopbackServer::~LoopbackServer() { stop(); }

// Content-Length 3 matches the "OK!" body exactly; the no-cache headers stop the browser from
// reusing the page.
std::string LoopbackServer::replyText(std::string_view httpDate) {
  std::string reply = "HTTP/1.0 200 OK\r\nDate: ";
  reply += httpDate;
  reply +=
      "\r\nServer: Tarvo Self Web Server\r\nAccept-Ranges: bytes\r\nContent-Length: 3\r\nConnection: close\r\n"
      "Content-Type: text/html\r\nPragma: no-cache\r\nCache-Control: no-cache\r\nExpires: -1\r\n\r\nOK!";
  return reply;
}

bool LoopbackServer::start(const Options& options) {
  if (running()) return true;
  State& s = *state_;
  int fd = bindLoopback(options.preferredPort);
  std::uint16_t port = options.preferredPort;
  // The fallback range is tried only when the preferred port fails, and the preferred port is
  // skipped in it; port always matches the socket that was bound.
  for (unsigned p = options.firstFallback; fd < 0 && p <= options.lastFallback; ++p) {
    if (p == options.preferredPort) continue;
    fd = bindLoopback(static_cast<std::uint16_t>(p));
    port = static_cast<std::uint16_t>(p);
  }
  if (fd < 0) return false;
  s.listenFd = fd;
  s.port = port;
  s.receiveTimeoutMs = options.receiveTimeoutMs;
  s.stop = false;
  s.acceptThread = std::thread([state = state_] {
    while (!state->stop.load()) {
      state->reapFinished();
      pollfd p{state->listenFd, POLLIN, 0};
      const int ready = ::poll(&p, 1, kPollStepMs);
      // Time-outs and poll errors go back to the loop head, so the stop flag is seen within one
      // poll step.
      if (ready <= 0) continue;
      const int client = ::accept4(state->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      auto done = std::make_shared<std::atomic<bool>>(false);
      // Each connection gets its own thread, and done is set only after serveConnection returns so
      // reapFinished can join it at once.
      state->workers.push_back({std::thread([client, state, done] {
                                  serveConnection(client, state);
                                  done->store(true);
                                }),
                                done});
    }
  });
  return true;
}

void LoopbackServer::stop() {
  State& s = *state_;
  if (!s.acceptThread.joinable()) return;
  s.stop = true;
  // The accept thread is joined first because it alone adds workers; after that the list can be
  // joined and cleared here without a race.
  s.acceptThread.join();
  // Workers see the flag within one poll step.
  for (auto& w : s.workers) w.thread.join();
  s.workers.clear();
  ::close(s.listenFd);
  s.listenFd = -1;
  s.port = 0;
}

bool LoopbackServer::running() const { return state_->acceptThread.joinable(); }

std::uint16_t LoopbackServer::port() const { return running() ? state_->port : 0; }

std::string LoopbackServer::url() const {
  if (!running()) return {};
  // Port 80 is left out of the URL, being the http default.
  if (state_->port == 80) return "http://127.0.0.1/";
  return "http://127.0.0.1:" + std::to_string(state_->port) + "/";
}

void LoopbackServer::setReceiver(Receiver receiver) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->receiver = std::move(receiver);
}

namespace {

std::mutex& sharedMutex() {
  static std::mutex m;
  return m;
}

std::unique_ptr<LoopbackServer>& sharedServer() {
  static std::unique_ptr<LoopbackServer> server;
  return server;
}

}  // namespace

std::string loopbackUrl(LoopbackServer::Receiver receiver) {
  // One server is shared and started once. Each call replaces its receiver, so only the latest
  // caller receives requests, and an empty string means no port could be bound.
  std::lock_guard<std::mutex> lock(sharedMutex());
  auto& server = sharedServer();
  if (!server) server = std::make_unique<LoopbackServer>();
  if (!server->running() && !server->start()) return {};
  server->setReceiver(std::move(receiver));
  return server->url();
}

void stopLoopbackServer() {
  std::unique_ptr<LoopbackServer> server;
  {
    std::lock_guard<std::mutex> lock(sharedMutex());
    // The server is moved out under the lock and stopped outside it, so joining the workers does
    // not block loopbackUrl, which would create a new server.
    server = std::move(sharedServer());
  }
  if (server) server->stop();
}

void RequestQueue::push(std::string request) {
  // Notified under the lock: a waiter that takes the request may destroy the queue as soon as
  // it has the lock, so nothing here may touch the queue after releasing it.
  std::lock_guard<std::mutex> lock(mutex_);
  items_.push_back(std::move(request));
  ready_.notify_all();
}

std::optional<std::string> RequestQueue::pop(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Requests come out in arrival order; nullopt means nothing arrived within timeout.
  if (!ready_.wait_for(lock, timeout, [this] { return !items_.empty(); })) return std::nullopt;
  std::string front = std::move(items_.front());
  items_.pop_front();
  return front;
}

// ---- Authorization --------------------------------------------------------------------------

std::optional<Callback> parseCallback(std::string_view request) {
  // The first "state=" and "&code=" anywhere in the request are used. For example "GET
  // /?state=123&code=0123456789abcdef HTTP/1.1" gives state 123 and a 16-character code.
  const auto statePos = request.find("state=");
  const auto codePos = request.find("&code=");
  if (statePos == std::string_view::npos || codePos == std::string_view::npos) return std::nullopt;
  Callback c;
  std::uint64_t state = 0;
  std::size_t i = statePos + 6;
  std::size_t digits = 0;
  while (i < request.size() && request[i] >= '0' && request[i] <= '9') {
    state = state * 10 + static_cast<std::uint64_t>(request[i] - '0');
    // Checking after each digit rejects values above 32 bits long before the 64-bit value could
    // overflow.
    if (state > 0xFFFFFFFFu) return std::nullopt;
    ++i;
    ++digits;
  }
  if (digits == 0 || state == 0) return std::nullopt;
  c.state = static_cast<std::uint32_t>(state);
  for (i = codePos + 6; i < request.size(); ++i) {
    const char ch = request[i];
    const bool hex = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F') || ch == '-';
    // The code ends at the first character that is not a hex digit or '-', such as the space
    // before "HTTP".
    if (!hex) break;
    c.code.push_back(ch);
    if (c.code.size() > 63) return std::nullopt;
  }
  // Codes shorter than 16 characters or longer than 63 are refused.
  if (c.code.size() < 16) return std::nullopt;
  return c;
}

}  // namespace orvane::market
