/*
 * Implements GBK-aware byte scans that step over a whole double-byte character whenever they meet
 * a lead byte, so trail bytes are never folded or matched as ASCII. equalRun serves both the
 * prefix test and gbkFind. gbkCutLength decides where copyGbkField truncates, and fieldText reads
 * such a field back.
 */
#include "util/gbk_bytes.h"

#include <cstring>

namespace orvane::util {
namespace {

unsigned char foldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

// Compares `n` bytes of a and b starting at character boundaries; ASCII folding applies to
// single-byte characters only.
bool equalRun(const unsigned char* a, const unsigned char* b, std::size_t n, bool noCase) {
  std::size_t i = 0;
  while (i < n) {
    if (isGbkLead(a[i])) {
      // A lead byte at the end of the run is compared alone, as when a needle ends in half a
      // character.
      if (i + 1 >= n) return a[i] == b[i];
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      i += 2;
    } else {
      unsigned char x = noCase ? foldAscii(a[i]) : a[i];
      unsigned char y = noCase ? foldAscii(b[i]) : b[i];
      if (x != y) return false;
      ++i;
    }
  }
  return true;
}

}  // namespace

std::size_t gbkCutLength(std::string_view text, std::size_t maxBytes) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t step = isGbkLead(static_cast<unsigned char>(text[i])) ? 2 : 1;
    // With "a" followed by one double-byte character and maxBytes 2, the pair would end at byte 3,
    // so the result is 1.
    if (i + step > text.size() || i + step > maxBytes) break;
    i += step;
  }
  return i;
}

std::size_t copyGbkField(char* field, std::size_t capacity, std::string_view text) {
  if (capacity == 0) return 0;
  std::size_t n = gbkCutLength(text, capacity - 1);
  if (n > 0) std::memcpy(field, text.data(), n);
  // Zero-fills from the terminator to the field's end; with capacity 4 and two bytes copied, bytes
  // 2 and 3 become 0.
  std::memset(field + n, 0, capacity - n);
  return n;
}

std::string_view fieldText(const char* field, std::size_t capacity) {
  const void* end = std::memchr(field, 0, capacity);
  // Without a NUL, the whole capacity is the text.
  return {field, end ? static_cast<std::size_t>(static_cast<const char*>(end) - field) : capacity};
}

int gbkCompareNoCase(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  bool inPair = false;
  while (i < a.size() && i < b.size()) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (!inPair) {
      x = foldAscii(x);
      y = foldAscii(y);
    }
    if (x != y) return x < y ? -1 : 1;
    // Both sides agree on this byte, so they agree on whether a trail byte follows.
    inPair = !inPair && isGbkLead(static_cast<unsigned char>(a[i]));
    ++i;
  }
  // When the strings are equal up to the shorter length, the shorter one sorts first, as strcmp
  // does.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool gbkStartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  return equalRun(reinterpret_cast<const unsigned char*>(text.data()),
                  reinterpret_cast<const unsigned char*>(prefix.data()), prefix.size(), true);
}

bool asciiStartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (foldAscii(static_cast<unsigned char>(text[i])) != foldAscii(static_cast<unsigned char>(prefix[i]))) return false;
  return true;
}

std::size_t gbkFind(std::string_view text, std::string_view needle, bool noCase) {
  if (needle.empty()) return 0;
  std::size_t i = 0;
  while (i + needle.size() <= text.size()) {
    if (equalRun(reinterpret_cast<const unsigned char*>(text.data() + i),
                 reinterpret_cast<const unsigned char*>(needle.data()), needle.size(), noCase))
      return i;
    // Advancing by whole characters keeps a match from starting on a trail byte.
    i += isGbkLead(static_cast<unsigned char>(text[i])) ? 2 : 1;
  }
  return std::string_view::npos;
}

}  // namespace orvane::util
