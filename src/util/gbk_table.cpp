#include "util/gbk_table.h"

#include <iconv.h>

#include <array>
#include <cstddef>
#include <memory>

namespace orvane::util {
namespace {

// Units outside this range have no double-byte code in code page 936.
constexpr char16_t kFirstMapped = 0x00A4;
constexpr char16_t kLastMapped = 0xFFE5;

struct GbkTables {
  // Indexed by the UTF-16 unit: (lead << 8) | trail, or 0 for none.
  std::array<std::uint16_t, 0x10000> encode{};
  // Indexed by ((lead - 0x80) << 8) | trail: the unit, or 0 for none.
  std::array<char16_t, 0x8000> decode{};
  bool available = false;
};

// Runs one conversion of a short input through `cd`; returns the number of output bytes, or
// -1 when the converter rejects the input or leaves part of it.
int convertOnce(iconv_t cd, const char* in, std::size_t inLen, unsigned char* out, std::size_t outCap) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* ip = const_cast<char*>(in);
  char* op = reinterpret_cast<char*>(out);
  std::size_t il = inLen;
  std::size_t ol = outCap;
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1) || il != 0) return -1;
  // Flush any pending shift state so a stateful converter cannot leave output behind.
  if (iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<std::size_t>(-1)) return -1;
  return static_cast<int>(outCap - ol);
}

void fill(GbkTables& t) {
  iconv_t toWide = iconv_open("UTF-16LE", "CP936");
  iconv_t toGbk = iconv_open("CP936", "UTF-16LE");
  if (toWide == reinterpret_cast<iconv_t>(-1) || toGbk == reinterpret_cast<iconv_t>(-1)) {
    if (toWide != reinterpret_cast<iconv_t>(-1)) iconv_close(toWide);
    if (toGbk != reinterpret_cast<iconv_t>(-1)) iconv_close(toGbk);
    return;
  }
  unsigned char out[8];
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      if (convertOnce(toWide, in, 2, out, sizeof out) != 2) continue;
      auto unit = static_cast<char16_t>(out[0] | (out[1] << 8));
      t.decode[((lead - 0x80) << 8) | trail] = unit;
    }
  }
  for (unsigned u = kFirstMapped; u <= kLastMapped; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    const char in[2] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    if (convertOnce(toGbk, in, 2, out, sizeof out) != 2 || out[0] < 0x81) continue;
    t.encode[u] = static_cast<std::uint16_t>((out[0] << 8) | out[1]);
  }
  iconv_close(toWide);
  iconv_close(toGbk);
  t.available = true;
}

const GbkTables& tables() {
  static const std::unique_ptr<GbkTables> t = [] {
    auto p = std::make_unique<GbkTables>();
    fill(*p);
    return p;
  }();
  return *t;
}

}  // namespace

GbkCode gbkCodeFor(char16_t unit) {
  if (unit < 0x80) return {{static_cast<unsigned char>(unit), 0}, 1};
  if (unit == 0x20AC) return {{kGbkEuroByte, 0}, 1};
  if (unit >= kFirstMapped && unit <= kLastMapped) {
    std::uint16_t code = tables().encode[unit];
    if (code != 0) return {{static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code & 0xFF)}, 2};
  }
  return {{'?', 0}, 1};
}

int gbkCodeFor(char16_t unit, char* out) {
  GbkCode c = gbkCodeFor(unit);
  out[0] = static_cast<char>(c.bytes[0]);
  if (c.length == 2) out[1] = static_cast<char>(c.bytes[1]);
  return c.length;
}

char16_t gbkPairUnit(unsigned char lead, unsigned char trail) {
  if (lead < 0x80) return 0;
  return tables().decode[((lead - 0x80) << 8) | trail];
}

bool gbkTablesAvailable() { return tables().available; }

namespace detail {
const std::uint16_t* gbkEncodeTable() { return tables().encode.data(); }
const char16_t* gbkDecodeTable() { return tables().decode.data(); }
}  // namespace detail

}  // namespace orvane::util
