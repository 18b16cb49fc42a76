/*
 * Builds the bytes each scale type sends and plays them into the master side of a raw
 * pseudo-terminal. openPseudoTerminal runs first, then play takes the master descriptor. play
 * makes the master non-blocking and can first write garbage and filler. It then either streams the
 * frame on a fixed interval or, for polled types, reads input and answers each complete poll
 * command with one frame. Waits go through waitFor or pause, which look at the shared stop flag at
 * least every 50 ms, so a signal ends play soon.
 */
#include "scale_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>

namespace orvane::scalesim {
namespace {

// `value` as exactly `width` decimal digits (leading zeros).
std::string digits(long long value, int width) {
  // Digits fill from the right, so high digits beyond `width` are dropped, e.g. digits(1234, 3) is
  // "234"; zero or negative values give all zeros.
  std::string text(static_cast<std::size_t>(width), '0');
  for (int i = width - 1; i >= 0 && value > 0; --i, value /= 10) {
    text[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
  }
  return text;
}

// Kilograms with three decimals, "015.000".
std::string kilograms(int grams) { return digits(grams / 1000, 3) + "." + digits(grams % 1000, 3); }

std::string reversed(std::string text) {
  std::reverse(text.begin(), text.end());
  return text;
}

// Two decimal digits as one BCD byte, e.g. 47 becomes 0x47.
unsigned char packed(int twoDigits) { return static_cast<unsigned char>((twoDigits / 10) << 4 | twoDigits % 10); }

// FF, status (decimal code in bits 0..2), three packed BCD bytes least significant first, 00.
std::string bcdFrame(int value, unsigned char status) {
  // For 15000 grams the bytes are FF, status, 00, 50, 01, 00: 15000 % 100 = 0, 150 % 100 = 50, 1 %
  // 100 = 1.
  std::string frame = "\xFF";
  frame += static_cast<char>(status);
  frame += static_cast<char>(packed(value % 100));
  frame += static_cast<char>(packed(value / 100 % 100));
  frame += static_cast<char>(packed(value / 10000 % 100));
  frame += '\0';
  return frame;
}

bool waitFor(int fd, short events, const std::atomic<bool>& stop) {
  while (!stop) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, 50);
    // True when a requested event is ready, or when poll woke without a hang-up; an error, an
    // invalid descriptor, or a hang-up without the event gives false. A timeout loops to look at
    // stop again.
    if (n > 0) return !(p.revents & (POLLERR | POLLNVAL)) && (p.revents & events || !(p.revents & POLLHUP));
    if (n < 0 && errno != EINTR) return false;
  }
  return false;
}

// Writes all of `bytes` (or one byte at a time); false when stopped or the line is gone.
bool writeAll(int fd, std::string_view bytes, bool split, const std::atomic<bool>& stop) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (stop) return false;
    // Split mode writes one byte per call, with a 300 µs pause after each.
    const std::size_t n = split ? 1 : bytes.size() - at;
    const ssize_t put = ::write(fd, bytes.data() + at, n);
    if (put > 0) {
      at += static_cast<std::size_t>(put);
      if (split) ::usleep(300);
      continue;
    }
    // EAGAIN (full buffer on the non-blocking master), EINTR or a zero-byte write waits until the
    // line is writable again.
    if (put < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (!waitFor(fd, POLLOUT, stop)) return false;
  }
  return true;
}

void pause(int ms, const std::atomic<bool>& stop) {
  // Sleeps in 2 ms steps, so stop is noticed within a few milliseconds.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stop && std::chrono::steady_clock::now() < until) ::usleep(2000);
}

}  // namespace

std::string frameFor(int type, int grams) {
  // Six digits is the most any format carries.
  grams = std::clamp(grams, 0, 999999);
  switch (type) {
    // For 15000 grams: kilograms gives "015.000", reversed "000.510", frame "=000.510".
    case 0: return "=" + reversed(kilograms(grams));
    case 1: return "=" + kilograms(grams);
    case 2: return bcdFrame(grams, 0x04);  // decimal code 4: the digits are grams
    case 3: return "=" + reversed(digits(grams, 7));
    case 4: return "=" + digits(grams, 7);
    case 5: return bcdFrame(grams, 0x01);  // code 1 multiplies by 1000, the type divides by 1000
    case 6: return digits(grams, 6) + "\r\n";
    case 7: return "=" + reversed(digits(grams, 5).substr(0, 5));
    case 8: return "=" + digits(grams, 5);
    // substr(1) drops the first of the three kilogram digits: 15000 gives "W:  15.000kg\r\n".
    case 9: return "W:  " + kilograms(grams).substr(1) + "kg\r\n";
    case 10: return "=" + reversed(digits(grams, 6));
    case 11: return "=" + digits(grams, 6);
    case 12: return "=" + reversed(digits(grams, 7));
    case 13: return "=" + digits(grams, 7);
    // This type carries tens of grams: 15000 gives "=001500".
    case 14: return "=" + digits(grams / 10, 6);
    // For 15000 grams: STX, "+015000", '3', "5A", ETX.
    case 15: return "\x02+" + digits(grams, 6) + "3" + "5A" + "\x03";  // code '3': grams as they are
    case 16: {
      // STX, status A (bit 5 set, increment 1, three decimals), B (bit 5, kilograms), C.
      std::string frame = "\x02";
      // Status bytes 0x2D, 0x30, 0x20, then six weight digits, six zeros and CR.
      frame += static_cast<char>(0x20 | 0x08 | 5);
      frame += static_cast<char>(0x30);
      frame += static_cast<char>(0x20);
      return frame + digits(grams, 6) + "000000\r";
    }
    default: return {};
  }
}

std::string pollCommandOf(int type) {
  switch (type) {
    case 6: return "a";
    case 9: return "\x1Bp";
    // The literal is split so that \x02 does not take the following "AD05" as more hex digits.
    case 15: return std::string("\x02" "AD05\x03", 6);
    default: return {};
  }
}

std::string garbage() { return std::string("#?*&%$!~xyz\x7F\x80\x90 ;:", 20); }

bool openPseudoTerminal(int& masterFd, int& slaveFd, std::string& slavePath) {
  termios raw{};
  // Raw mode keeps the line from translating or echoing the CR, LF and control bytes the frames
  // contain.
  cfmakeraw(&raw);
  cfsetspeed(&raw, B1200);
  char name[128] = {};
  if (::openpty(&masterFd, &slaveFd, name, &raw, nullptr) != 0) return false;
  ::fcntl(masterFd, F_SETFD, FD_CLOEXEC);
  ::fcntl(slaveFd, F_SETFD, FD_CLOEXEC);
  slavePath = name;
  return true;
}

void play(int masterFd, const PlayOptions& o, const std::atomic<bool>& stop) {
  ::fcntl(masterFd, F_SETFL, ::fcntl(masterFd, F_GETFL) | O_NONBLOCK);
  const std::string frame = frameFor(o.type, o.grams);
  const std::string command = pollCommandOf(o.type);
  const std::string filler(256, 'x');
  if (o.garbageFirst && !writeAll(masterFd, garbage(), o.split, stop)) return;
  // The flood is written in pieces of at most 256 bytes, each one honouring split.
  for (std::size_t left = o.floodBytes; left > 0;) {
    const std::size_t n = std::min(left, filler.size());
    if (!writeAll(masterFd, std::string_view(filler).substr(0, n), o.split, stop)) return;
    left -= n;
  }
  if (o.floodForever) {
    // Filler is written until stopped or the line fails, never byte by byte.
    while (writeAll(masterFd, filler, false, stop)) {
    }
    return;
  }
  std::string heard;
  // frames == 0 means no limit; in polled mode `played` counts answers.
  for (int played = 0; o.frames == 0 || played < o.frames;) {
    if (stop) return;
    // Silent mode takes this branch too: it reads and drops input, so nothing is ever written.
    if (o.silent || !command.empty()) {
      // A polled scale speaks only when asked: collect input until the command is heard.
      if (!waitFor(masterFd, POLLIN, stop)) return;
      char in[64];
      const ssize_t got = ::read(masterFd, in, sizeof in);
      if (got < 0 && errno != EAGAIN && errno != EINTR) return;
      if (got > 0) heard.append(in, static_cast<std::size_t>(got));
      if (o.silent) {
        heard.clear();
        continue;
      }
      // Each command found gets one frame, so "aa" heard at once by type 6 yields two frames.
      std::size_t at = heard.find(command);
      while (at != std::string::npos) {
        heard.erase(0, at + command.size());
        if (!writeAll(masterFd, frame, o.split, stop)) return;
        ++played;
        at = heard.find(command);
      }
      // Input with no command is cut to its last command.size() bytes once over 64, which keeps a
      // command whose start arrived in an earlier read.
      if (heard.size() > 64) heard.erase(0, heard.size() - command.size());
      continue;
    }
    if (!writeAll(masterFd, frame, o.split, stop)) return;
    ++played;
    // An interval of 0 plays frames back to back.
    if (o.intervalMs > 0) pause(o.intervalMs, stop);
  }
}

}  // namespace orvane::scalesim
