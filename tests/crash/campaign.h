#pragma once
// The crash campaign: a child process does one kind of write in a loop and is killed with
// SIGKILL at a random moment; the parent then opens the home as the client does (with the
// repairs start-up makes) and checks what it finds.
//
// The child talks to the parent over a pipe, one line per event, and says a write is done only
// once the call that made it has returned success, before it starts the next:
//   R          ready: the home is open, the writes begin
//   B <what>   a write begins (it may be cut off by the kill)
//   A <what>   that write returned success: it must survive the kill
//   X <why>    the writer failed on its own (a failure of the campaign)
//   E          the writer ran out of work and ends by itself
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.h"

namespace orvane::crash {

// The child's end of the pipe.
class Reporter {
 public:
  explicit Reporter(int fd) : fd_(fd) {}
  // Writes one line whole; a parent that went away ends the child.
  void line(const std::string& text) const;

 private:
  int fd_;
};

// What one killed child said, and how it ended.
struct RunResult {
  std::vector<std::string> lines;
  bool finished = false;  // ended by itself ("E", exit 0) before the kill
  std::string problem;    // the writer failed, or the campaign could not run it
  // The payloads of the lines with this tag ("A", "B"), in order.
  std::vector<std::string> tagged(char tag) const;
};

// Forks a child that runs `body` (which never returns normally: it writes until killed or ends
// with "E"), waits until it reported ready, then until it acknowledged a random number of writes
// (0..maxAcks), then a random 0..jitterMicros more, and kills it. Every wait is bounded; the
// child is always reaped.
RunResult killRun(const std::function<void(const Reporter&)>& body, std::mt19937& rng, int maxAcks, int jitterMicros);

// Where the campaign runs: one server double, a prepared home (reference data, import formats)
// that every mode's home is copied from, and the instance-lock directory.
struct Setting {
  std::string root;
  std::string templateHome;
  std::string runtimeDir;
  std::string server;    // "127.0.0.1:PORT"
  std::string serverDb;  // the double's SQLite file
};

// The tables of a home as the client leaves them after start-up.
struct Snapshot {
  std::vector<store::ShipmentRecord> shipments;
  std::vector<store::GoodsLine> goods;
  std::vector<store::PieceWeight> pieces;
};

// Opens `home` as the client does (start-up with its repairs), copies the tables out and ends.
// False with `problem` set when start-up failed.
bool reopen(const Setting& setting, const std::string& home, Snapshot& out, std::string& problem);

// ---- The content rule --------------------------------------------------------------------
// Consignment k (its serial) carries NUM prefix + 9 digits + "CN", RNAME "Receiver k", k % 4
// goods lines with unit "U<k>" and k % 3 pieces of pieceGrams(k) each; the parent checks every
// stored consignment against it.
std::string numberOf(std::string_view prefix, int k);
int serialOf(std::string_view prefix, std::string_view num);  // -1 when NUM is no such number
inline int goodsOf(int k) { return k % 4; }
inline int piecesOf(int k) { return k % 3; }
inline std::int32_t pieceGrams(int k) { return 1000 + (k % 7) * 100; }
std::string receiverOf(int k);
std::string unitOf(int k);

// A consignment of the rule that the server double accepts; its goods lines are named
// "G<k>-<j>" with second code "K<j>".
store::ShipmentRecord patternRecord(std::string_view prefix, int k);
store::GoodsLine patternGoods(int k, int j);
store::PieceWeight patternPiece(int k);

// Stores consignments `first`..`last` of the rule in `home` through start-up and the batch
// store, `adjust` applied to each record first. False with `problem` set on failure.
bool seed(const Setting& setting, const std::string& home, std::string_view prefix, int first, int last,
          std::string& problem, const std::function<void(store::ShipmentRecord&, int k)>& adjust = {});

// Every consignment whole by the rule (prefix), no child without its consignment, no number
// twice. Adds each finding to `failures` (with `when`) and each check made to `checks`; returns
// the serial of every stored consignment by its identifier.
std::map<std::int32_t, int> checkWhole(const Snapshot& s, std::string_view prefix, const std::string& when,
                                       std::vector<std::string>& failures, long& checks);

// Copies a directory tree (the prepared home into a mode's home). False on failure.
bool copyTree(const std::string& from, const std::string& to);

// Per-mode counters for the summary.
struct Tally {
  int kills = 0;
  long acknowledged = 0;
  long checks = 0;
  int finished = 0;  // runs that ended by themselves before the kill
  std::vector<std::string> failures;
};

class Mode {
 public:
  virtual ~Mode() = default;
  virtual const char* name() const = 0;
  // Once, before the first kill. False with `problem` set when the mode cannot run.
  virtual bool prepare(const Setting& setting, std::string& problem) = 0;
  // One child, one kill, one reopening and its checks.
  virtual void round(const Setting& setting, std::mt19937& rng, Tally& tally) = 0;
};

std::vector<std::unique_ptr<Mode>> allModes();

}  // namespace orvane::crash
