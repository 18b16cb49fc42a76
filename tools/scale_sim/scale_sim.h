#pragma once
// The scale simulator: the frames each scale type sends, and a player that writes them into
// the master side of a pseudo-terminal (answering poll commands for the polled types). Used by
// the orvane-scale-sim program (demo, screenshots) and by the pseudo-terminal tests.
//
// The frames are written here from the scales' protocols, independently of the reader's
// decoder, so that a test of the one against the other catches a fault in either.
#include <atomic>
#include <cstddef>
#include <string>

namespace orvane::scalesim {

// One frame (or poll answer) of `type` for `grams` (0..999999). Empty for a type outside 0..16.
// Stream types with a start character use '=' (type 16: STX).
std::string frameFor(int type, int grams);
// The poll command a polled type (6, 9, 15) answers; empty for the others.
std::string pollCommandOf(int type);
// Bytes no frame of any type reads as a weight: no digits, no '=', no STX/ETX, no 0xFF.
std::string garbage();

struct PlayOptions {
  int type = 0;
  int grams = 15000;
  bool split = false;     // write byte by byte
  bool garbageFirst = false;
  std::size_t floodBytes = 0;  // filler written before the first frame
  bool floodForever = false;   // write filler endlessly instead of frames
  bool silent = false;         // write nothing (poll commands go unanswered)
  int intervalMs = 20;         // pause between frames of a streaming type
  int frames = 0;              // frames (or answers) to play; 0: until stopped
};

// Opens a pseudo-terminal in raw mode. The slave stays open in `slaveFd` (so that the line
// does not hang up between two openers); the caller closes both. False on failure.
bool openPseudoTerminal(int& masterFd, int& slaveFd, std::string& slavePath);

// Plays on `masterFd` (made non-blocking) until `stop` is set, the frames are played or the
// line hangs up. Never blocks longer than 50 ms without looking at `stop`.
void play(int masterFd, const PlayOptions& options, const std::atomic<bool>& stop);

}  // namespace orvane::scalesim
