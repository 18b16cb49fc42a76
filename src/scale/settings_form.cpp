/*
 * Converts between the dialog's entry texts and ScaleSettings, and builds the port list the dialog
 * shows. serialAdapters scans a device directory, and portEntries joins the 32 COM names, the
 * empty entry and those adapters into one list. portPosition and choosePort map settings to and
 * from positions in that same list, so the caller must pass the list its combo box was filled
 * from. entriesOf clamps stored values to valid list positions for display. settingsOf reads them
 * back over the current settings, keeping the current value wherever an entry is out of range or
 * not a number.
 */
#include "scale/settings_form.h"

#include <dirent.h>

#include <algorithm>
#include <charconv>
#include <optional>

#include "util/utf.h"

namespace orvane::scale {

namespace {

// The number n of "<prefix><n>", or nullopt when the rest is not all digits.
std::optional<long> suffixNumber(const std::string& name, const std::string& prefix) {
  // The name must be longer than the prefix, so a bare "ttyUSB" is not taken. "ttyUSB3" gives 3,
  // while "ttyUSBx" and "ttyUSB3a" give nullopt because from_chars must stop exactly at the end.
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  long n = 0;
  const char* first = name.data() + prefix.size();
  const char* last = name.data() + name.size();
  auto [end, ec] = std::from_chars(first, last, n);
  if (ec != std::errc() || end != last) return std::nullopt;
  return n;
}

// Spaces anywhere are dropped, so "1 200" reads 1200, and any other non-digit refuses the whole
// text. At most 9 digits keeps the value below 10^9, which long always holds, so the unchecked
// from_chars cannot overflow.
std::optional<long> numberIn(const std::u16string& text, long low, long high) {
  std::string ascii;
  for (char16_t c : text) {
    if (c == u' ') continue;
    if (c < u'0' || c > u'9') return std::nullopt;
    ascii.push_back(static_cast<char>(c));
  }
  if (ascii.empty() || ascii.size() > 9) return std::nullopt;
  long n = 0;
  std::from_chars(ascii.data(), ascii.data() + ascii.size(), n);
  if (n < low || n > high) return std::nullopt;
  return n;
}

std::u16string wide(const std::string& ascii) { return util::utf8ToUtf16(ascii); }

}  // namespace

std::vector<std::string> serialAdapters(const std::string& devDir) {
  std::vector<std::pair<long, std::string>> usb, acm;
  if (DIR* dir = ::opendir(devDir.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (auto n = suffixNumber(name, "ttyUSB")) usb.emplace_back(*n, name);
      if (auto n = suffixNumber(name, "ttyACM")) acm.emplace_back(*n, name);
    }
    ::closedir(dir);
  }
  // Pairs sort by number first, so ttyUSB2 comes before ttyUSB10; a plain name sort would put them
  // the other way round.
  std::sort(usb.begin(), usb.end());
  std::sort(acm.begin(), acm.end());
  std::vector<std::string> out;
  // A directory of "/dev" gives "/dev/ttyUSB0", a trailing slash is not doubled, and an empty
  // directory leaves the names bare.
  const std::string base = devDir.empty() || devDir.back() == '/' ? devDir : devDir + "/";
  for (const auto& [n, name] : usb) out.push_back(base + name);
  for (const auto& [n, name] : acm) out.push_back(base + name);
  return out;
}

std::vector<std::string> portEntries(const std::vector<std::string>& adapters, const std::string& configuredDevice) {
  std::vector<std::string> entries;
  for (int i = 0; i < kComEntries; ++i) entries.push_back(portName(i));
  entries.emplace_back();
  entries.insert(entries.end(), adapters.begin(), adapters.end());
  // The search starts after the empty entry, so the configured device is compared only with the
  // adapters, never with the COM names.
  if (!configuredDevice.empty() &&
      std::find(entries.begin() + kEmptyPortPosition + 1, entries.end(), configuredDevice) == entries.end())
    entries.push_back(configuredDevice);
  return entries;
}

int portPosition(const ScaleSettings& settings, const std::vector<std::string>& entries) {
  if (!settings.device.empty()) {
    for (std::size_t i = kEmptyPortPosition + 1; i < entries.size(); ++i)
      if (entries[i] == settings.device) return static_cast<int>(i);
    return -1;
  }
  // With no device, portIndex is itself the position: 0..31 select a COM entry and 32 selects the
  // empty entry. A negative or larger index selects nothing.
  return settings.portIndex >= 0 && settings.portIndex <= kEmptyPortPosition ? settings.portIndex : -1;
}

void choosePort(ScaleSettings& settings, int position, const std::vector<std::string>& entries) {
  if (position < 0 || position >= static_cast<int>(entries.size())) return;
  if (position <= kEmptyPortPosition) {
    settings.portIndex = position;
    settings.device.clear();
    return;
  }
  settings.device = entries[static_cast<std::size_t>(position)];
}

SettingsEntries entriesOf(const ScaleSettings& s, const std::vector<std::string>& ports) {
  SettingsEntries e;
  e.enabled = s.enabled == 1;
  e.portPosition = portPosition(s, ports);
  e.baud = wide(std::to_string(s.baud));
  e.dataBits = wide(std::to_string(s.dataBits));
  e.dataLength = wide(std::to_string(s.dataLength));
  e.startChar = wide(startCharText(s.startChar));
  // Out-of-range stored codes show as N, "2" and no type. Reading back stores what is shown,
  // except a type of -1, which settingsOf ignores.
  e.parity = s.parity <= 3 ? s.parity : 0;
  e.stopBits = s.stopBits <= 2 ? s.stopBits : 2;
  e.scaleType = s.scaleType < kScaleTypeCount ? s.scaleType : -1;
  e.transferMode = s.transferMode == 1 ? 1 : 0;
  return e;
}

ScaleSettings settingsOf(const SettingsEntries& e, const ScaleSettings& current, const std::vector<std::string>& ports) {
  ScaleSettings s = current;
  s.enabled = e.enabled ? 1 : 0;
  choosePort(s, e.portPosition, ports);
  if (auto n = numberIn(e.baud, 1, 4000000)) s.baud = static_cast<std::int32_t>(*n);
  if (auto n = numberIn(e.dataBits, 5, 8)) s.dataBits = static_cast<std::uint8_t>(*n);
  if (auto n = numberIn(e.dataLength, 0, 255)) s.dataLength = static_cast<std::uint8_t>(*n);
  s.startChar = parseStartChar(e.startChar, current.startChar);
  if (e.parity >= 0 && e.parity <= 3) s.parity = static_cast<std::uint8_t>(e.parity);
  if (e.stopBits >= 0 && e.stopBits <= 2) s.stopBits = static_cast<std::uint8_t>(e.stopBits);
  if (e.scaleType >= 0 && e.scaleType < kScaleTypeCount) s.scaleType = static_cast<std::uint8_t>(e.scaleType);
  s.transferMode = e.transferMode == 1 ? 1 : 0;
  return s;
}

}  // namespace orvane::scale
