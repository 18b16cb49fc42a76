/*
 * Prepares stored GBK byte values for use inside statements. Values bound for a quoted literal get
 * their quotes doubled, and values for statements embedded in a text argument get their quotes
 * turned into backticks. cutText caps a value's length without splitting a double-byte pair or an
 * "&...;" reference.
 */
#include "records/sql_text.h"

#include "util/gbk_bytes.h"

namespace orvane::records {

std::string sqlText(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 8);
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    // Only index 0 is checked; a 0x07 anywhere later in the value is copied unchanged.
    if (i == 0 && c == '\a') {
      out += '\x06';
      continue;
    }
    // Doubling is per byte, so O'Neil becomes O''Neil.
    if (c == '\'') out += '\'';
    out += c;
  }
  return out;
}

void appendQuoted(std::string& out, std::string_view value) {
  out += '\'';
  out += sqlText(value);
  out += '\'';
}

std::string embeddedText(std::string_view value) {
  std::string out(value);
  for (char& c : out)
    if (c == '\'') c = '`';
  return out;
}

std::string_view cutText(std::string_view value, std::size_t maxBytes) {
  std::size_t kept = 0;
  std::size_t i = 0;
  while (i < value.size()) {
    std::size_t unit = 1;
    const auto c = static_cast<unsigned char>(value[i]);
    // An '&' with no later ';' counts as a single byte.
    if (c == '&') {
      const std::size_t end = value.find(';', i);
      if (end != std::string_view::npos) unit = end - i + 1;
    } else if (util::isGbkLead(c)) {
      // A lead byte at the very end has no trail: it is dropped rather than sent alone.
      if (i + 1 >= value.size()) break;
      unit = 2;
    }
    // Example: for a value of "ab" followed by a double-byte pair, with maxBytes 3, the pair
    // starts at i=2 and 2+2>3, so only "ab" is kept.
    if (i + unit > maxBytes) break;
    i += unit;
    kept = i;
  }
  return value.substr(0, kept);
}

}  // namespace orvane::records
