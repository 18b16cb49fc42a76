#pragma once
// The hexadecimal text scrambling both ends of the wire use for receiver telephone numbers and
// addresses in answers, and for the JSON gateway's cData: two random key bytes k0, k1 as
// "%02X%02X", then each plain byte XORed with key[i mod 5] as "%02X", where key = k0, k1,
// k0 | 0x21, ((k0 | k1) & 0x7F) + 0x33, k1 | 0x0C. Plain text shorter than padTo - 1 gets a
// byte 0x07 and random filler (14..253) up to padTo bytes; the unscrambler cuts at the last
// 0x07. The constants are shared with the company server: changing one breaks every answer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::util {

inline constexpr std::uint8_t kScrambleOrThird = 0x21;
inline constexpr std::uint8_t kScrambleMaskFourth = 0x7F;
inline constexpr std::uint8_t kScrambleAddFourth = 0x33;
inline constexpr std::uint8_t kScrambleOrFifth = 0x0C;
// The one-byte key of the parameter of a postal label link ("URL&HEX"): each byte of the
// hexadecimal parameter is XORed with it. Agreed with the company server as the constants above.
inline constexpr std::uint8_t kLinkParameterKey = 0x5A;

// `random` supplies the key bytes and filler; callers pass their own generator state.
std::string scrambleText(std::string_view text, std::size_t padTo, std::uint32_t& random);
// The same with a generator seeded from the clock.
std::string scrambleText(std::string_view text, std::size_t padTo);
// The plain text of a scrambled one; texts of two bytes or fewer (and text that is not
// hexadecimal) come back unchanged.
std::string unscrambleText(std::string_view hex);

}  // namespace orvane::util
