#pragma once
// The code page 936 (GBK) mapping as two lookup tables: UTF-16 unit -> GBK bytes and GBK byte
// pair -> UTF-16 unit. Both are filled once, on first use, from the C library's converter and
// are read-only afterwards, so lookups are safe from any thread and never allocate.
#include <cstdint>

namespace orvane::util {

// The single byte GBK uses for U+20AC.
inline constexpr unsigned char kGbkEuroByte = 0x80;

// One character's GBK form: one byte (ASCII, 0x80 for U+20AC, or '?' when there is no code)
// or the two bytes of a double-byte code, lead byte first.
struct GbkCode {
  unsigned char bytes[2];
  int length;  // 1 or 2
};

// GBK form of one UTF-16 unit. Units from U+00A4 to U+FFE5 with a double-byte code give it;
// units below 0x80 are their own byte; U+20AC is 0x80; anything else is '?'.
GbkCode gbkCodeFor(char16_t unit);

// Writes the GBK form of `unit` to out[0] (and out[1]); returns its length, 1 or 2.
int gbkCodeFor(char16_t unit, char* out);

// UTF-16 unit of the double-byte code lead/trail, or 0 when code page 936 has none.
char16_t gbkPairUnit(unsigned char lead, unsigned char trail);

// True when the tables could be filled (the C library knows "CP936"). Without them every
// character outside ASCII converts to '?'.
bool gbkTablesAvailable();

namespace detail {
// The raw tables for the bulk conversions: encode is indexed by the unit and holds
// (lead << 8) | trail or 0; decode is indexed by ((lead - 0x80) << 8) | trail and holds the
// unit or 0.
const std::uint16_t* gbkEncodeTable();
const char16_t* gbkDecodeTable();
}  // namespace detail

}  // namespace orvane::util
