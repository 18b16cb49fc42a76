// orvane-scale-sim: a scale on a pseudo-terminal. Prints the path of the terminal to open as
// the scale's port, then plays frames of the chosen type (answering the poll commands of the
// polled types) until it is stopped (SIGINT, SIGTERM) or has played --frames frames.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "scale_sim.h"

namespace {

// Written only by the signal handler and read by play's loops; it is atomic so the handler's store
// is seen by the loop.
std::atomic<bool> stopRequested{false};

extern "C" void onSignal(int) { stopRequested = true; }

int usage() {
  std::fputs(
      "usage: orvane-scale-sim --type N [--grams G] [--interval MS] [--frames N] [--split]\n"
      "                        [--garbage] [--flood BYTES] [--flood-forever] [--silent]\n"
      "  --type N        scale type 0..16 (6, 9 and 15 answer their poll command)\n"
      "  --grams G       the weight the frames carry (default 15000)\n"
      "  --interval MS   pause between frames of a streaming type (default 200)\n"
      "  --frames N      stop after N frames (default: until stopped)\n"
      "  --split         write byte by byte\n"
      "  --garbage       write bytes that are no frame first\n"
      "  --flood BYTES   write this much filler first\n"
      "  --flood-forever write filler and never a frame\n"
      "  --silent        write nothing, answer no poll\n",
      stderr);
  return 2;
}

// Accepts only a whole base-10 text within [low, high]: "12x" fails because end stops at 'x',
// empty text fails because end equals text, and an overflowing value is clamped by strtol past
// `high` and fails.
bool number(const char* text, long low, long high, long& out) {
  char* end = nullptr;
  out = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && out >= low && out <= high;
}

}  // namespace

int main(int argc, char** argv) {
  orvane::scalesim::PlayOptions options;
  // 200 ms here replaces the struct's default of 20, matching the usage text.
  options.intervalMs = 200;
  bool typeGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The value is taken with ++i only when one follows; an option without its value, or with a
    // bad one, falls through to the usage text.
    const bool hasValue = i + 1 < argc;
    long value = 0;
    if (arg == "--type" && hasValue && number(argv[++i], 0, 16, value)) {
      options.type = static_cast<int>(value);
      typeGiven = true;
    } else if (arg == "--grams" && hasValue && number(argv[++i], 0, 999999, value)) {
      options.grams = static_cast<int>(value);
    } else if (arg == "--interval" && hasValue && number(argv[++i], 0, 60000, value)) {
      options.intervalMs = static_cast<int>(value);
    } else if (arg == "--frames" && hasValue && number(argv[++i], 0, 1000000000, value)) {
      options.frames = static_cast<int>(value);
    } else if (arg == "--flood" && hasValue && number(argv[++i], 0, 100000000, value)) {
      options.floodBytes = static_cast<std::size_t>(value);
    } else if (arg == "--split") {
      options.split = true;
    } else if (arg == "--garbage") {
      options.garbageFirst = true;
    } else if (arg == "--flood-forever") {
      options.floodForever = true;
    } else if (arg == "--silent") {
      options.silent = true;
    } else {
      return usage();
    }
  }
  // --type is the only required option.
  if (!typeGiven) return usage();

  int master = -1;
  int slave = -1;
  std::string path;
  if (!orvane::scalesim::openPseudoTerminal(master, slave, path)) {
    std::fprintf(stderr, "orvane-scale-sim: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
    return 1;
  }
  // The handler is installed without SA_RESTART, so an interrupted poll, read or write returns
  // EINTR, and play's loops then look at the flag.
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // With SIGPIPE ignored, a failed write shows up as an error from write instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  // The path is printed and flushed before playing, so whoever reads stdout can open the port
  // while frames are written.
  std::printf("%s\n", path.c_str());
  std::fflush(stdout);
  // play returns when stopped, when the frame count is reached, or when the line fails; both ends
  // are closed afterwards.
  orvane::scalesim::play(master, options, stopRequested);
  ::close(slave);
  ::close(master);
  return 0;
}
