/*
 * Scrambles text as hexadecimal. Two key bytes drawn from the caller's generator state are written
 * first, and keyOf expands them into a five-byte key that is XORed over the plain bytes in turn.
 * scrambleText may first pad the plain text with a 0x07 marker and random filler. unscrambleText
 * reads the two key bytes back, rebuilds the same key and cuts at the last 0x07. Every draw
 * advances the caller's state, so successive calls sharing it draw new keys.
 */
#include "util/scramble.h"

#include <array>
#include <ctime>

namespace orvane::util {
namespace {

std::array<std::uint8_t, 5> keyOf(std::uint8_t k0, std::uint8_t k1) {
    return {k0, k1, static_cast<std::uint8_t>(k0 | kScrambleOrThird),
            static_cast<std::uint8_t>(((k0 | k1) & kScrambleMaskFourth) + kScrambleAddFourth),
            static_cast<std::uint8_t>(k1 | kScrambleOrFifth)};
}

// A linear congruential step on the caller's state; the result is bits 16..30, so 0..32767.
std::uint32_t nextRandom(std::uint32_t& state) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFF;
}

void appendHex(std::string& out, std::uint8_t byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

// The value of every byte as a hexadecimal digit, -1 for the others.
constexpr std::array<std::int8_t, 256> kHexValues = [] {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 10);
    return t;
}();

int hexValue(char c) { return kHexValues[static_cast<unsigned char>(c)]; }

}  // namespace

std::string scrambleText(std::string_view text, std::size_t padTo, std::uint32_t& random) {
    // Each key byte lies in 4..253.
    const auto k0 = static_cast<std::uint8_t>(nextRandom(random) % 250 + 4);
    const auto k1 = static_cast<std::uint8_t>(nextRandom(random) % 250 + 4);
    const auto key = keyOf(k0, k1);
    std::string plain(text);
    // Padding happens only when at least two bytes are missing, so the marker and one filler byte
    // fit: 8 bytes with padTo 10 get the marker and one filler byte, with padTo 9 none.
    if (plain.size() + 1 < padTo) {
        plain += '\a';
        while (plain.size() < padTo) plain += static_cast<char>(nextRandom(random) % 240 + 14);
    }
    std::string out;
    out.reserve(4 + plain.size() * 2);
    appendHex(out, k0);
    appendHex(out, k1);
    for (std::size_t i = 0; i < plain.size(); ++i)
        appendHex(out, static_cast<std::uint8_t>(static_cast<std::uint8_t>(plain[i]) ^ key[i % 5]));
    return out;
}

std::string scrambleText(std::string_view text, std::size_t padTo) {
    auto random = static_cast<std::uint32_t>(std::time(nullptr));
    return scrambleText(text, padTo, random);
}

std::string unscrambleText(std::string_view hex) {
    if (hex.size() <= 2 || hex.size() % 2 != 0) return std::string(hex);
    // Every receiver telephone and address of a record page passes here: one pass, no growth.
    std::string plain(hex.size() / 2 - 2, '\0');
    std::uint8_t k0 = 0, k1 = 0;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hexValue(hex[i]);
        const int lo = hexValue(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::string(hex);
        const auto byte = static_cast<std::uint8_t>(hi * 16 + lo);
        if (i == 0) {
            k0 = byte;
        } else if (i == 2) {
            k1 = byte;
        } else {
            plain[i / 2 - 2] = static_cast<char>(byte);
        }
    }
    const auto key = keyOf(k0, k1);
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<char>(static_cast<std::uint8_t>(plain[i]) ^ key[i % 5]);
    if (auto bell = plain.rfind('\a'); bell != std::string::npos) plain.resize(bell);
    return plain;
}

}  // namespace orvane::util
