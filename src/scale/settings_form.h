#pragma once
// What the scale settings dialog ("本机电子磅秤参数设定") shows and takes back, without a
// window: the port list, the entries of the controls, and their conversion to ScaleSettings
// (the save rules themselves are applySaveRules in scale_settings.h).
#include <cstdint>
#include <string>
#include <vector>

#include "scale/scale_settings.h"

namespace orvane::scale {

// "COM1".."COM32" take list positions 0..31 (the position is portIndex); the empty entry is
// position 32.
inline constexpr int kComEntries = 32;
inline constexpr int kEmptyPortPosition = kComEntries;

// The serial adapters in `devDir`: ttyUSB<n> and ttyACM<n>, each family in the order of n.
std::vector<std::string> serialAdapters(const std::string& devDir = "/dev");

// The port list: "COM1".."COM32", "", the adapters, and finally the configured device when it
// is none of them (a pseudo-terminal of a simulator, a by-id path), so that the list always
// shows what is stored.
std::vector<std::string> portEntries(const std::vector<std::string>& adapters, const std::string& configuredDevice);
// The list position of `settings`: its device's entry when it names one, else portIndex when it
// is a position of the list, else -1 (nothing chosen).
int portPosition(const ScaleSettings& settings, const std::vector<std::string>& entries);
// The port chosen at `position`: a COM entry or the empty one sets portIndex and clears the
// device; a device entry sets the device and keeps portIndex (an older client reading the file
// still finds its COM port); -1 (nothing chosen) changes nothing.
void choosePort(ScaleSettings& settings, int position, const std::vector<std::string>& entries);

// The texts of the dialog's entry fields.
struct SettingsEntries {
  bool enabled = false;
  int portPosition = -1;
  std::u16string baud;
  std::u16string dataBits;
  std::u16string dataLength;
  std::u16string startChar;
  int parity = 0;        // list position: N, O, E, M
  int stopBits = 0;      // list position: "1", "1.5", "2"
  int scaleType = 0;     // list position
  int transferMode = 0;  // 0 "连续", 1 "稳定/按按键"
};

SettingsEntries entriesOf(const ScaleSettings& settings, const std::vector<std::string>& ports);
// The settings the entries give, over `current`: a number field that holds no number in its
// range (baud 1..4,000,000; data bits 5..8; length 0..255) and a start character that
// parseStartChar refuses keep the current value. Save rules are not applied here.
ScaleSettings settingsOf(const SettingsEntries& entries, const ScaleSettings& current,
                         const std::vector<std::string>& ports);

}  // namespace orvane::scale
