/*
 * Converts scale settings between the fixed settings block stored in the home file and the
 * ScaleSettings fields. From those fields it derives the serial line text, the read chunk and the
 * device path, and it holds the rules that choosing a type and saving apply. loadScaleSettings
 * falls back to the default block when the file can't be read or has another size.
 * saveScaleSettings applies the save rules to the caller's settings before it writes the block.
 * Integers in the block are little-endian 32-bit values at fixed offsets.
 */
#include "scale/scale_settings.h"

#include <array>
#include <charconv>
#include <cstring>

#include "util/file_io.h"

namespace orvane::scale {
namespace {

// The device path starts at byte 20 and takes up to 64 bytes, ending at a NUL unless it fills
// them.
constexpr std::size_t kDeviceOffset = 20;
constexpr std::size_t kDeviceBytes = 64;

// scaleTypeName indexes this array by type code, so the order of the entries must follow the type
// numbers.
constexpr std::array<std::u16string_view, kScaleTypeCount> kTypeNames = {
    u"0-型(公斤颠倒序)",     u"1-型(公斤正常序)",   u"2-BCD(6B3D)公斤",    u"3-型(克颠倒序)",
    u"4-型(克正常序)",       u"5-BCD(6B3D)克",      u"6-太航MCⅢ&YSX-30A",  u"7-型(5位克颠倒序)",
    u"8-型(5位克正常序)",    u"9-型(TC-H系列)",     u"A-型(6位克颠倒序)",  u"B-型(6位克正常序)",
    u"C-型(7位克颠倒序)",    u"D-型(7位克正常序)",  u"E-型[10克精度数]",   u"F-型[XK3190系列]",
    u"G-型[梅特勒-托利多]",
};

// Bytes are put together lowest first, so the value doesn't depend on the host's byte order.
std::int32_t getInt32le(const std::uint8_t* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

void putInt32le(std::uint8_t* p, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::string decimal(long long value) {
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

int hexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

}  // namespace

std::u16string_view scaleTypeName(int type) {
  if (type < 0 || type >= kScaleTypeCount) return {};
  return kTypeNames[static_cast<std::size_t>(type)];
}

bool isPolledType(int type) {
  return type == kPolledTypeA || type == kPolledTypeEsc || type == kPolledTypeStx;
}

ScaleSettings ScaleSettings::fromBlock(const store::ScaleBlock& block) {
  ScaleSettings s;
  s.enabled = getInt32le(block.data());
  s.scaleType = block[4];
  s.dataBits = block[5];
  s.dataLength = block[6];
  s.stopBits = block[7];
  s.startChar = block[8];
  s.transferMode = block[10];
  s.parity = block[11];
  s.portIndex = getInt32le(block.data() + 12);
  s.baud = getInt32le(block.data() + 16);
  const char* path = reinterpret_cast<const char*>(block.data() + kDeviceOffset);
  // strnlen stops at the first NUL or after 64 bytes, so a path that fills the field without a NUL
  // is still bounded.
  s.device.assign(path, strnlen(path, kDeviceBytes));
  return s;
}

store::ScaleBlock ScaleSettings::toBlock() const {
  store::ScaleBlock block{};
  putInt32le(block.data(), enabled);
  block[4] = scaleType;
  block[5] = dataBits;
  block[6] = dataLength;
  block[7] = stopBits;
  block[8] = startChar;
  block[10] = transferMode;
  block[11] = parity;
  putInt32le(block.data() + 12, portIndex);
  putInt32le(block.data() + 16, baud);
  // A path longer than kMaxDevicePath is not cut; it is left out, and the field stays zero.
  if (device.size() <= kMaxDevicePath) std::memcpy(block.data() + kDeviceOffset, device.data(), device.size());
  return block;
}

std::string ScaleSettings::lineSettingsText() const {
  static constexpr char kParity[] = "NOEM";
  std::string text = "baud=" + decimal(baud) + " data=" + decimal(dataBits) + " parity=";
  // Parity 0..3 maps to N, O, E and M, and any other value to N. For example, baud 9600, data bits
  // 8, parity 2 and stop bits 0 give "baud=9600 data=8 parity=E stop=1".
  text += parity <= 3 ? kParity[parity] : 'N';
  text += stopBits == 0 ? " stop=1" : stopBits == 1 ? " stop=1.5" : " stop=2";
  return text;
}

// The chunk is twice the frame length, capped at 120 above 60: length 14 reads 28 bytes and 61
// reads 120. Length 0 gives 0, which ScaleReader raises to 2.
int ScaleSettings::chunkSize() const { return dataLength > 60 ? 120 : 2 * dataLength; }

std::string ScaleSettings::devicePath() const {
  if (!device.empty()) return device;
  // With no device set, the port index picks the path: index 0 gives "/dev/ttyS0". An index
  // outside 0..1023 gives an empty path, which open refuses.
  if (portIndex < 0 || portIndex >= 1024) return {};
  return "/dev/ttyS" + decimal(portIndex);
}

ScaleSettings loadScaleSettings(const std::string& home, bool* read) {
  if (read) *read = false;
  std::string bytes;
  // One byte more than the block, so that a longer file is recognised as such.
  if (util::readFileBytes(util::homeFile(home, store::kScaleSettingsFile), store::kScaleBlockSize + 1, bytes) !=
          util::ReadOutcome::Read ||
      bytes.size() != store::kScaleBlockSize) {
    // A failed read or a wrong size gives the defaults and leaves *read false.
    return ScaleSettings::fromBlock(store::defaultScaleBlock());
  }
  store::ScaleBlock block;
  std::memcpy(block.data(), bytes.data(), block.size());
  if (read) *read = true;
  return ScaleSettings::fromBlock(block);
}

int saveScaleSettings(const std::string& home, ScaleSettings& settings) {
  // The rules change the caller's settings, so the caller sees the values that were stored.
  applySaveRules(settings);
  const store::ScaleBlock block = settings.toBlock();
  return util::replaceFile(util::homeFile(home, store::kScaleSettingsFile),
                           std::string_view(reinterpret_cast<const char*>(block.data()), block.size()))
             ? 1
             : 0;
}

void applySaveRules(ScaleSettings& settings) {
  if (settings.dataLength > kMaxSavedDataLength) settings.dataLength = kMaxSavedDataLength;
  // For this polled type the length is also kept within 3..8.
  if (settings.scaleType == kPolledTypeA) {
    if (settings.dataLength < 3) settings.dataLength = 3;
    if (settings.dataLength > 8) settings.dataLength = 8;
  }
  if (settings.scaleType == kStxFrameType) settings.startChar = 0x02;
}

void chooseScaleType(ScaleSettings& settings, int type) {
  if (type < 0 || type >= kScaleTypeCount) return;
  settings.scaleType = static_cast<std::uint8_t>(type);
  // Only these three types reset the line settings; any other type changes nothing but the type.
  // The STX frame type keeps its baud.
  if (type != kPolledTypeEsc && type != kPolledTypeStx && type != kStxFrameType) return;
  settings.parity = 0;
  settings.portIndex = 0;
  settings.stopBits = 0;
  settings.dataBits = 8;
  settings.transferMode = 0;
  if (type == kStxFrameType) {
    settings.startChar = 0x02;
    settings.dataLength = 17;
  } else {
    settings.baud = 600;
    settings.startChar = 0;
    settings.dataLength = type == kPolledTypeEsc ? 14 : 10;
  }
}

std::string startCharText(std::uint8_t code) {
  // Codes 14 to 126 show as the character itself, others as "0x" and two hex digits: 2 gives
  // "0x02".
  if (code >= 14 && code <= 126) return std::string(1, static_cast<char>(code));
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("0x") + kHex[code >> 4] + kHex[code & 15];
}

std::uint8_t parseStartChar(std::u16string_view entry, std::uint8_t current) {
  // A single character below 0x80 becomes the code, and "0x" with two hex digits becomes that
  // byte. Anything else keeps the current value.
  if (entry.size() == 1) return entry[0] < 0x80 ? static_cast<std::uint8_t>(entry[0]) : current;
  if (entry.size() == 4 && entry[0] == u'0' && (entry[1] == u'x' || entry[1] == u'X')) {
    const int high = hexDigit(entry[2]);
    const int low = hexDigit(entry[3]);
    if (high >= 0 && low >= 0) return static_cast<std::uint8_t>(high * 16 + low);
  }
  return current;
}

// The shown number counts from 1: index 0 gives "COM1".
std::string portName(int portIndex) { return "COM" + decimal(portIndex + 1); }

}  // namespace orvane::scale
