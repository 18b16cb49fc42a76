/*
 * Computes an MD5 hex string through OpenSSL's one-shot EVP_Digest, and a CRC-32 through zlib's
 * crc32.
 */
#include "util/digest.h"

#include <openssl/evp.h>
#include <zlib.h>

namespace orvane::util {

std::string md5Hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // Returns an empty string when EVP_Digest fails.
  if (EVP_Digest(data.data(), data.size(), md, &len, EVP_md5(), nullptr) != 1) return {};
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    // Writes the high nibble first.
    out.push_back(hex[md[i] >> 4]);
    out.push_back(hex[md[i] & 15]);
  }
  return out;
}

std::uint32_t crc32Of(std::string_view data) {
  // crc32 with a null buffer returns zlib's initial value, and the second call continues from it.
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  return static_cast<std::uint32_t>(crc);
}

}  // namespace orvane::util
