#pragma once
// ScaleReader: the one object that turns serial input into weights in grams.
//
// Threads: everything here runs on the owner's thread (the window thread, or the CLI's main
// thread). The port's watcher thread only calls the sink given to open(); the owner answers
// each DataReceived or Tick notice with poll(), and a Lost notice with close().
//
// decodeFrame is the pure decoder: the received bytes and the settings in, a result out. The
// reader adds the port, the receive buffer, the poll commands and their 500 ms pacing (on an
// injected clock), and transfer mode 1 (the port closes after one reading).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/serial_port.h"
#include "scale/scale_settings.h"

namespace orvane::scale {

// Results of poll() and decodeFrame() below 0.
inline constexpr int kNoFrame = -1;         // no complete frame yet (or a frame with no weight)
inline constexpr int kNotRecognised = -2;   // garbled, overlong or undelimited frame
inline constexpr int kNoDigits = -3;        // a frame without any digit

// Bytes the receive buffer holds; reads never go past it.
inline constexpr std::size_t kReceiveCapacity = 256;
// A polled scale whose answer is not complete this long after the last poll command is asked
// again (the unfinished answer is dropped).
inline constexpr std::uint32_t kPollPacingMs = 500;

struct Decoded {
  int result = kNoFrame;  // grams (>= 0) or one of the codes above
  // True when the received bytes are used up and the next frame collects from the start;
  // false when more bytes may complete the frame.
  bool consumed = false;
};

// Decodes what has been received so far (`received` is the whole receive buffer up to its
// count) for settings.scaleType. Pure: no port, no clock. Polled types give kNoFrame with
// consumed false while their answer is incomplete; the reader paces them.
Decoded decodeFrame(std::span<const std::uint8_t> received, const ScaleSettings& settings);

// The poll command of a polled type ('a'; ESC 'p'; STX "AD05" ETX); empty for the others.
std::span<const std::uint8_t> pollCommand(int scaleType);

class ScaleReader {
 public:
  using Clock = std::function<std::uint32_t()>;  // milliseconds, wrapping like a tick count
  using NoticeSink = platform::SerialPort::NoticeSink;

  // `port` null: a real serial port. `clock` empty: the monotonic tick count.
  explicit ScaleReader(std::unique_ptr<platform::SerialPort> port = nullptr, Clock clock = {});
  ~ScaleReader();
  ScaleReader(const ScaleReader&) = delete;
  ScaleReader& operator=(const ScaleReader&) = delete;

  // Takes the settings for the next open(); the line text and chunk size follow them.
  void applySettings(const ScaleSettings& settings);
  const ScaleSettings& settings() const { return settings_; }
  std::string lineSettingsText() const { return settings_.lineSettingsText(); }
  int chunkSize() const;

  // Opens the port of the settings (refused while they are disabled or name no device),
  // clears the receive buffer, notes the poll time and sends the first poll command of a
  // polled type. `sink` receives the port's notices. 1 or 0; `error` (when given) says why.
  int open(NoticeSink sink, std::string* error = nullptr);
  void close();
  bool isOpen() const;

  // Reads what has arrived and decodes: grams (>= 0) for a decoded frame, else kNoFrame,
  // kNotRecognised or kNoDigits. Not reentrant (a nested call gives kNoFrame).
  int poll();

 private:
  void sendPoll();

  std::unique_ptr<platform::SerialPort> port_;
  Clock clock_;
  ScaleSettings settings_;
  std::uint8_t buffer_[kReceiveCapacity] = {};
  std::size_t count_ = 0;
  bool busy_ = false;
  std::uint32_t lastPoll_ = 0;
};

}  // namespace orvane::scale
