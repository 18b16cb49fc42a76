#pragma once
// A serial port on a termios device with a watcher thread.
//
// Rules for owners:
// - The port is opened O_NOCTTY|O_NONBLOCK|O_CLOEXEC, claimed with TIOCEXCL and flock (a second
//   opener fails), put in raw mode and configured from a LineSettings. Reads and writes never
//   block.
// - A watcher thread waits on epoll over the port and an eventfd and calls the owner's notice
//   sink ON THE WATCHER THREAD. The sink must only hand the notice over (the window queues a
//   call into its own thread on a guarded pointer; the CLI pushes into a queue): it must not
//   block, and must not call back into the port.
// - "Data received" is posted only while no such notice is pending: the owner clears it with
//   dataNoticeTaken() (the scale reader does so on every poll), after which a port that still
//   holds unread bytes is reported again at once. A flood therefore costs one notice per poll,
//   never a queue full of them.
// - With ticks on, a Tick notice comes every kTickMs whatever arrives, so that a polled scale
//   that stays silent is polled again on time (the reader's 500 ms pacing is kept to within one
//   tick; a 500 ms tick against a 500 ms pacing would re-poll only every second tick).
// - When the device hangs up or fails (an adapter unplugged, the other side of a
//   pseudo-terminal closed), the watcher posts Lost once and ends. The owner closes the port.
// - close() wakes the watcher through the eventfd and joins it; it never waits on the device,
//   so it returns promptly with a silent or a flooding peer. The destructor closes.
//
// The operations are virtual so that tests can stand a scripted port in for a device.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace orvane::platform {

// The line settings of the scale's text form "baud=1200 data=8 parity=N stop=1".
struct LineSettings {
  int baud = 1200;
  int dataBits = 8;     // 5..8 (others: 8)
  char parity = 'N';    // 'N', 'O', 'E', 'M' (others: 'N')
  int stopBits = 0;     // 0 = 1, 1 = 1.5 (Linux has none: 2), 2 = 2
};
// Parses the text form; false (and `out` untouched) when a part is missing or malformed.
bool parseLineSettings(std::string_view text, LineSettings& out);

// The fields of the kernel's termios2, in its layout-free form, so that the mapping from line
// settings is a pure function a test can check without a device.
struct TermiosFields {
  std::uint32_t iflag = 0;
  std::uint32_t oflag = 0;
  std::uint32_t cflag = 0;
  std::uint32_t lflag = 0;
  std::array<std::uint8_t, 19> cc{};
  std::uint32_t ispeed = 0;
  std::uint32_t ospeed = 0;
};
// Raw mode over `current` (no echo, no canonical input, no translation, no flow control,
// CREAD|CLOCAL, VMIN 0, VTIME 0) with the character size, parity (CMSPAR for mark) and stop
// bits of `line`. Standard rates use their Bnnn code; any other rate uses BOTHER with the
// number in ispeed/ospeed. A rate of 0 or below is refused (false).
bool termiosFor(const LineSettings& line, const TermiosFields& current, TermiosFields& out);

class SerialPort {
 public:
  enum class Notice { DataReceived, Tick, Lost };
  using NoticeSink = std::function<void(Notice)>;

  static constexpr int kTickMs = 100;

  SerialPort();
  virtual ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens and configures `device` and starts the watcher (with Tick notices when `ticks`).
  // Closes a previous connection first. 1 on success; 0 with `error` (when given) set.
  virtual int open(const std::string& device, const LineSettings& line, NoticeSink sink, bool ticks,
                   std::string* error = nullptr);
  virtual void close();
  virtual bool isOpen() const;

  // Bytes waiting in the driver (FIONREAD); 0 when closed or unknown.
  virtual int bytesQueued();
  // Reads at most `max` bytes without waiting; the count read, 0 when none, -1 on failure.
  virtual long read(std::uint8_t* buffer, std::size_t max);
  // Writes without waiting for the line; the count written or -1. Callers ignore failures.
  virtual long write(const std::uint8_t* bytes, std::size_t count);
  // Drops what the driver holds: received bytes, bytes not yet sent, or both.
  virtual void purgeReceive();
  virtual void purgeTransmit();
  // Clears the pending "data received" notice (see the rules above).
  virtual void dataNoticeTaken();

 private:
  void watch(int epollFd, int wakeFd);
  void setReadInterest(bool wanted);  // under mutex_

  int fd_ = -1;
  int epollFd_ = -1;
  int wakeFd_ = -1;
  std::thread watcher_;
  NoticeSink sink_;
  bool ticks_ = false;
  std::mutex mutex_;            // guards noticePending_ and the epoll interest of fd_
  bool noticePending_ = false;
  std::atomic<bool> lost_{false};
};

}  // namespace orvane::platform
