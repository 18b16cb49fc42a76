#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::util {

// MD5 of `data` as 32 lower-case hexadecimal digits.
std::string md5Hex(std::string_view data);

// CRC-32 (IEEE 802.3, reflected, as zlib computes it).
std::uint32_t crc32Of(std::string_view data);

}  // namespace orvane::util
