/*
 * Runs the parent side of the crash campaign and holds the content rule it checks. killRun forks a
 * child that reports over a pipe through Reporter. It reads the child's tagged lines until the
 * child is ready and has acknowledged a randomly chosen number of writes, then kills it with
 * SIGKILL, reaps it and drains what is left. seed stores consignments built by the pattern
 * functions through a started Application, and reopen starts the client on a home in the same way
 * to copy its tables into a Snapshot. checkWhole then tests each shipment, goods line and piece of
 * that snapshot against the rule.
 */
#include "campaign.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>

#include "app/application.h"
#include "platform/prompter.h"
#include "store/batch_store.h"
#include "util/encoding.h"

namespace orvane::crash {

namespace {

using Clock = std::chrono::steady_clock;

// Reads what the child wrote into `pending`, whole lines into `lines`. False at the end of the
// pipe or when nothing came within `timeoutMs`.
bool readLines(int fd, std::string& pending, std::vector<std::string>& lines, int timeoutMs) {
  // Makes one poll and at most one read per call. A partial line stays in pending for the next
  // call: "A 1\nA 2\nB" yields two lines and leaves "B".
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return false;
  char buf[4096];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n <= 0) return false;
  pending.append(buf, static_cast<std::size_t>(n));
  for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
    lines.push_back(pending.substr(0, end));
    pending.erase(0, end + 1);
  }
  return true;
}

long countTag(const std::vector<std::string>& lines, char tag) {
  // Matches any line that starts with the tag, so the bare "R" and "E" lines count. tagged() would
  // not return those lines, because it needs a space after the tag.
  return std::count_if(lines.begin(), lines.end(), [tag](const std::string& l) { return !l.empty() && l[0] == tag; });
}

bool hasTag(const std::vector<std::string>& lines, char tag) { return countTag(lines, tag) > 0; }

}  // namespace

// write can take only part of the text, so the loop continues from where it stopped and retries on
// EINTR. Any other failure ends the child with _exit(90).
void Reporter::line(const std::string& text) const {
  const std::string whole = text + "\n";
  std::size_t done = 0;
  while (done < whole.size()) {
    const ssize_t n = ::write(fd_, whole.data() + done, whole.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ::_exit(90);
    done += static_cast<std::size_t>(n);
  }
}

std::vector<std::string> RunResult::tagged(char tag) const {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (l.size() >= 2 && l[0] == tag && l[1] == ' ') out.push_back(l.substr(2));
  return out;
}

RunResult killRun(const std::function<void(const Reporter&)>& body, std::mt19937& rng, int maxAcks,
                  int jitterMicros) {
  RunResult result;
  int fds[2];
  // O_CLOEXEC keeps both ends of the pipe out of any program that either process executes.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    result.problem = "no pipe";
    return result;
  }
  // Flushing before fork prevents stdio buffers from being written twice, once by each process.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    result.problem = "no fork";
    return result;
  }
  // In the child, _exit skips atexit handlers and the static destructors of its copy of the
  // parent.
  if (pid == 0) {
    ::close(fds[0]);
    const Reporter reporter(fds[1]);
    body(reporter);
    reporter.line("E");
    ::_exit(0);
  }
  ::close(fds[1]);
  // Decided before the child runs, so a seed replays the same kill moments (as far as timing
  // allows).
  const long target = maxAcks > 0 ? static_cast<long>(rng() % static_cast<unsigned>(maxAcks + 1)) : 0;
  // The modulo gives 0..maxAcks for the target (maxAcks 5 gives 0 to 5) and 0..jitterMicros-1 for
  // the jitter.
  const unsigned jitter = jitterMicros > 0 ? static_cast<unsigned>(rng() % static_cast<unsigned>(jitterMicros)) : 0;

  std::string pending;
  auto waitUntil = [&](const std::function<bool()>& done, std::chrono::seconds bound) {
    const auto deadline = Clock::now() + bound;
    while (!done()) {
      // Stops waiting early once the child has said E or X, or when the bound has passed.
      if (hasTag(result.lines, 'E') || hasTag(result.lines, 'X') || Clock::now() > deadline) return false;
      // A false return means either 100 ms of silence or the end of the pipe; this zero-timeout
      // poll separates a hang-up with no data left from a quiet spell, which just loops.
      if (!readLines(fds[0], pending, result.lines, 100)) {
        // The end of the pipe: the child is gone.
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN)) return false;
      }
    }
    return true;
  };
  const bool ready = waitUntil([&] { return hasTag(result.lines, 'R'); }, std::chrono::seconds(60));
  if (ready) {
    // The result of this wait is ignored: the child is killed whether or not it reached the
    // target, and a target of 0 is met at once.
    waitUntil([&] { return countTag(result.lines, 'A') >= target; }, std::chrono::seconds(60));
    if (jitter > 0) ::usleep(jitter);
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Whatever the child wrote before it died.
  const auto drainUntil = Clock::now() + std::chrono::seconds(10);
  // Draining stops at the end of the pipe, after 200 ms of silence, or after 10 seconds.
  while (Clock::now() < drainUntil && readLines(fds[0], pending, result.lines, 200)) {
  }
  ::close(fds[0]);

  // If there are several X lines, the last one sets the problem.
  for (const std::string& why : result.tagged('X')) result.problem = "the writer failed: " + why;
  // Only a child that exited before the kill reaches this branch. A child ended by the signal is
  // neither finished nor a problem.
  if (result.problem.empty() && WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0 && hasTag(result.lines, 'E'))
      result.finished = true;
    else
      result.problem = "the writer ended with status " + std::to_string(WEXITSTATUS(status));
  }
  if (result.problem.empty() && !ready && !result.finished) result.problem = "the writer never got ready";
  return result;
}

namespace {

app::StartupOptions optionsFor(const Setting& setting, const std::string& home) {
  app::StartupOptions o;
  o.home = home;
  o.runtimeDir = setting.runtimeDir;
  o.server = setting.server;
  return o;
}

}  // namespace

bool reopen(const Setting& setting, const std::string& home, Snapshot& out, std::string& problem) {
  platform::ScriptedPrompter quiet;
  app::Application a(quiet);
  // ScriptedPrompter collects the messages from start-up, and they are added to the problem.
  if (a.initInstance(optionsFor(setting, home)) != app::StartResult::Started) {
    problem = "start-up failed on " + home;
    for (const auto& m : quiet.messages) problem += ": " + m.text;
    return false;
  }
  {
    platform::EventGuard guard(a.tables().lock);
    store::Tables& t = a.tables();
    // The tables are copied while the lock is held, and exitInstance is called only after the
    // guard has released it.
    out = Snapshot{};
    for (int i = 0; i < t.shipments.count(); ++i) out.shipments.push_back(*t.shipments.at(i));
    for (int i = 0; i < t.goods.count(); ++i) out.goods.push_back(*t.goods.at(i));
    for (int i = 0; i < t.pieces.count(); ++i) out.pieces.push_back(*t.pieces.at(i));
  }
  a.exitInstance();
  return true;
}

std::string numberOf(std::string_view prefix, int k) {
  char digits[16];
  // With %09d, k 42 gives "000000042", so the number is the prefix, then those digits, then "CN".
  std::snprintf(digits, sizeof digits, "%09d", k);
  return std::string(prefix) + digits + "CN";
}

int serialOf(std::string_view prefix, std::string_view num) {
  // The inverse of numberOf: the length must be the prefix plus 11, with that prefix, the suffix
  // "CN", and nine digits in between.
  if (num.size() != prefix.size() + 11 || num.substr(0, prefix.size()) != prefix || num.substr(num.size() - 2) != "CN")
    return -1;
  int k = 0;
  for (char c : num.substr(prefix.size(), 9)) {
    if (c < '0' || c > '9') return -1;
    k = k * 10 + (c - '0');
  }
  return k;
}

std::string receiverOf(int k) { return "Receiver " + std::to_string(k); }
std::string unitOf(int k) { return "U" + std::to_string(k); }

store::ShipmentRecord patternRecord(std::string_view prefix, int k) {
  store::ShipmentRecord r{};
  r.DATE_YEAR = 2024;
  r.DATE_MONTH = 3;
  r.DATE_DAY = 5;
  r.ITEMTYPE = 1;
  r.LANGUAGE = 2;
  r.PAYWAY = 1;
  r.QUANTITY = 1;
  // Never below 1, even when piecesOf(k) is 0, as for k 3.
  r.ITEM = std::max(1, piecesOf(k));
  r.WEIGHT = 1.5;
  r.CWEIGHT = 1.5;
  // The Chinese texts are stored after conversion to GBK.
  store::setText(r.EMSKIND, std::string_view(util::utf16ToGbk(u"国际EMS")));
  store::setText(r.DES, std::string_view(util::utf16ToGbk(u"美国")));
  store::setText(r.NUM, std::string_view(numberOf(prefix, k)));
  store::setText(r.SNAME, std::string_view("Li Lei"));
  store::setText(r.RNAME, std::string_view(receiverOf(k)));
  store::setText(r.MONEY, std::string_view("USD"));
  return r;
}

store::GoodsLine patternGoods(int k, int j) {
  store::GoodsLine g{};
  store::setText(g.cgoods, std::string_view("G" + std::to_string(k) + "-" + std::to_string(j)));
  store::setText(g.cunit, std::string_view(unitOf(k)));
  store::setText(g.cgcodeb, std::string_view("K" + std::to_string(j)));
  g.iquantity = j + 1;
  g.fprice = 1.5;
  return g;
}

store::PieceWeight patternPiece(int k) {
  store::PieceWeight p{};
  p.iweight = pieceGrams(k);
  p.npercent = 100;
  p.iquantity = 1;
  p.iprice = 100;
  store::setText(p.cgoods, std::string_view("Piece"));
  return p;
}

bool seed(const Setting& setting, const std::string& home, std::string_view prefix, int first, int last,
          std::string& problem, const std::function<void(store::ShipmentRecord&, int)>& adjust) {
  // An empty range succeeds without starting the client.
  if (first > last) return true;
  platform::ScriptedPrompter quiet;
  app::Application a(quiet);
  if (a.initInstance(optionsFor(setting, home)) != app::StartResult::Started) {
    problem = "start-up failed on " + home;
    return false;
  }
  std::vector<store::Consignment> batch;
  for (int k = first; k <= last; ++k) {
    store::Consignment c;
    c.record = patternRecord(prefix, k);
    if (adjust) adjust(c.record, k);
    for (int j = 0; j < goodsOf(k); ++j) c.goods.push_back(patternGoods(k, j));
    for (int j = 0; j < piecesOf(k); ++j) c.pieces.push_back(patternPiece(k));
    batch.push_back(c);
  }
  bool ok = false;
  {
    platform::EventGuard guard(a.tables().lock);
    const store::BatchStoreResult r = store::storeConsignments(a.tables(), batch);
    // A store that succeeds counts only if it also reports its data as durable.
    ok = r.ok() && r.durable;
    if (!ok) problem = "seeding " + home + " failed: " + r.errorText + r.ioText;
  }
  a.exitInstance();
  return ok;
}

std::map<std::int32_t, int> checkWhole(const Snapshot& s, std::string_view prefix, const std::string& when,
                                       std::vector<std::string>& failures, long& checks) {
  std::map<std::int32_t, int> serials;
  std::set<int> seen;
  auto fail = [&](const std::string& what) { failures.push_back(when + ": " + what); };
  for (const store::ShipmentRecord& r : s.shipments) {
    const std::int32_t id = r.id;
    const std::string num(store::getText(r.NUM));
    const int k = serialOf(prefix, num);
    ++checks;
    // A number outside the rule cannot be checked further, so the consignment is left out of
    // serials and its children are later reported as without their consignment.
    if (k < 0) {
      fail("consignment " + std::to_string(id) + " carries a number not written: " + num);
      continue;
    }
    if (!seen.insert(k).second) fail("number " + num + " stored twice");
    if (store::getText(r.RNAME) != receiverOf(k)) fail("consignment " + num + " torn: receiver " +
                                                       std::string(store::getText(r.RNAME)));
    // Maps each stored identifier to its serial; children find their owner through this map.
    serials[id] = k;
  }
  std::map<std::int32_t, int> goods, pieces;
  for (const store::GoodsLine& g : s.goods) {
    const std::int32_t parent = g.parent;
    const std::int32_t id = g.id;
    ++checks;
    const auto owner = serials.find(parent);
    if (owner == serials.end()) {
      fail("goods line " + std::to_string(id) + " without its consignment " + std::to_string(parent));
      continue;
    }
    // A goods line is counted even when its unit is wrong, so a line taken from another
    // consignment also shows up in the counts.
    ++goods[parent];
    if (store::getText(g.cunit) != unitOf(owner->second))
      fail("goods line " + std::to_string(id) + " of consignment " + std::to_string(parent) + " is not its own");
  }
  for (const store::PieceWeight& p : s.pieces) {
    const std::int32_t parent = p.parent;
    const std::int32_t id = p.id;
    const std::int32_t grams = p.iweight;
    ++checks;
    const auto owner = serials.find(parent);
    if (owner == serials.end()) {
      fail("piece " + std::to_string(id) + " without its consignment " + std::to_string(parent));
      continue;
    }
    ++pieces[parent];
    // Edits reweigh pieces in steps of 10 g.
    if (grams < pieceGrams(owner->second) || (grams - pieceGrams(owner->second)) % 10 != 0)
      fail("piece " + std::to_string(id) + " of consignment " + std::to_string(parent) + " is not its own");
  }
  for (const auto& [id, k] : serials) {
    ++checks;
    // operator[] gives 0 for a consignment with no children, so k 4 (no goods lines, 1 piece)
    // passes on goods and still needs its one piece.
    if (goods[id] != goodsOf(k))
      fail("consignment " + numberOf(prefix, k) + " has " + std::to_string(goods[id]) + " goods lines, not " +
           std::to_string(goodsOf(k)));
    if (pieces[id] != piecesOf(k))
      fail("consignment " + numberOf(prefix, k) + " has " + std::to_string(pieces[id]) + " pieces, not " +
           std::to_string(piecesOf(k)));
  }
  return serials;
}

bool copyTree(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::create_directories(to, ec);
  if (ec) return false;
  // Copies the contents of from into the directory created just above, replacing files that
  // already exist.
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                        ec);
  return !ec;
}

}  // namespace orvane::crash
