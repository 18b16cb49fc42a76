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

std::uint32_t nextRandom(std::uint32_t& state) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFF;
}

void appendHex(std::string& out, std::uint8_t byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string scrambleText(std::string_view text, std::size_t padTo, std::uint32_t& random) {
    const auto k0 = static_cast<std::uint8_t>(nextRandom(random) % 250 + 4);
    const auto k1 = static_cast<std::uint8_t>(nextRandom(random) % 250 + 4);
    const auto key = keyOf(k0, k1);
    std::string plain(text);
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
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hexValue(hex[i]);
        const int lo = hexValue(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::string(hex);
        bytes += static_cast<char>(hi * 16 + lo);
    }
    const auto key = keyOf(static_cast<std::uint8_t>(bytes[0]), static_cast<std::uint8_t>(bytes[1]));
    std::string plain;
    for (std::size_t i = 2; i < bytes.size(); ++i)
        plain += static_cast<char>(static_cast<std::uint8_t>(bytes[i]) ^ key[(i - 2) % 5]);
    if (auto bell = plain.rfind('\a'); bell != std::string::npos) plain.resize(bell);
    return plain;
}

}  // namespace orvane::util
