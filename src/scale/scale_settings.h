#pragma once
// The scale configuration: the 84-byte block of "balanceset.ini" in the home directory, the
// rules the settings dialog (and `orvane-cli scale settings`) apply before saving, and the two
// values derived from it (the line-settings text and the read chunk size).
//
// Block layout, little-endian:
//    0 int32  enabled        1 = use the scale
//    4 uint8  scaleType      0..16
//    5 uint8  dataBits       default 8
//    6 uint8  dataLength     frame length in bytes, default 18
//    7 uint8  stopBits       0 = 1, 1 = 1.5, 2 = 2
//    8 uint8  startChar      0 = none, default '='
//    9 uint8  reserved
//   10 uint8  transferMode   0 continuous, 1 stable / on key press
//   11 uint8  parity         0 N, 1 O, 2 E, 3 M
//   12 int32  portIndex      COM port number minus one
//   16 int32  baud           default 1200
//   20 64 bytes              the device path of the port, NUL-terminated; all zero when the
//                            port is /dev/ttyS<portIndex>, so files without a path read the same
//
// Values are kept as the file gives them (a file may hold any byte); they are judged where
// they are used: a parity above 3 is N, a stop-bit code above 2 is 2, an unknown type reads
// nothing.
#include <cstdint>
#include <string>
#include <string_view>

#include "store/settings.h"

namespace orvane::scale {

inline constexpr int kScaleTypeCount = 17;
// The polled types: they answer only to a poll command.
inline constexpr int kPolledTypeA = 6;    // 'a'
inline constexpr int kPolledTypeEsc = 9;  // ESC 'p'
inline constexpr int kPolledTypeStx = 15; // STX "AD05" ETX
inline constexpr int kStxFrameType = 16;  // 17-byte STX frame, continuous

// Longest device path the block holds (the 64 reserved bytes keep a terminating NUL).
inline constexpr std::size_t kMaxDevicePath = 63;
// The frame length the dialog accepts at most.
inline constexpr int kMaxSavedDataLength = 30;

// Text of a type in the type list ("0-型(公斤颠倒序)" ...); empty outside 0..16.
std::u16string_view scaleTypeName(int type);
bool isPolledType(int type);

struct ScaleSettings {
  std::int32_t enabled = 0;
  std::uint8_t scaleType = 0;
  std::uint8_t dataBits = 8;
  std::uint8_t dataLength = 18;
  std::uint8_t stopBits = 0;
  std::uint8_t startChar = 0x3D;
  std::uint8_t transferMode = 0;
  std::uint8_t parity = 0;
  std::int32_t portIndex = 0;
  std::int32_t baud = 1200;
  std::string device;  // empty: /dev/ttyS<portIndex>

  // The block as it stands (a device path beyond its 64 bytes ends at the 64th byte).
  static ScaleSettings fromBlock(const store::ScaleBlock& block);
  // Reserved byte 9 is written as 0; a device path longer than kMaxDevicePath is not written.
  store::ScaleBlock toBlock() const;

  // "baud=1200 data=8 parity=N stop=1": parity N, O, E, M for 0..3 (above 3: N); stop "1",
  // "1.5" or "2" for 0, 1, 2 (any other code: "2"). Numbers are written locale-free.
  std::string lineSettingsText() const;
  // 2 x dataLength, or 120 when dataLength is above 60.
  int chunkSize() const;
  // The device to open: `device` when set, else "/dev/ttyS<portIndex>"; empty when there is
  // none (portIndex -1, or the port number portIndex + 1 above 1024).
  std::string devicePath() const;
};

// balanceset.ini: the defaults, replaced by the file only when it holds exactly 84 bytes.
// `read` (optional) tells whether the file replaced them.
ScaleSettings loadScaleSettings(const std::string& home, bool* read = nullptr);
// Applies the save rules to `settings` (in place, so the caller shows what was stored) and
// writes the file; 1 on success, 0 when it cannot be written.
int saveScaleSettings(const std::string& home, ScaleSettings& settings);

// The rules of saving: dataLength capped at 30; type 6 forces it into 3..8; type 16 forces
// the start character to STX.
void applySaveRules(ScaleSettings& settings);
// What choosing a type in the list presets: types 9 and 15 set parity N, COM1, one stop bit,
// 600 baud, no start character, 8 data bits, length 14 (type 9) or 10 (type 15), continuous;
// type 16 sets parity N, COM1, one stop bit, start STX, 8 data bits, length 17, continuous
// (baud unchanged). Other types change nothing but the type.
void chooseScaleType(ScaleSettings& settings, int type);

// The start character as the settings show it: the character itself for codes 14..126, else
// "0x%02X" ("0x0D").
std::string startCharText(std::uint8_t code);
// A start-character entry: one ASCII character stores its code; four characters that read
// "0X" and two hexadecimal digits (case ignored) store that value. Anything else (empty,
// two characters, a non-ASCII character, "0xZZ") keeps `current`. Returns the code to store.
std::uint8_t parseStartChar(std::u16string_view entry, std::uint8_t current);

// Port list entries: "COM1".."COM32" for list positions 0..31.
std::string portName(int portIndex);

}  // namespace orvane::scale
