#include "util/gbk_text.h"

#include "util/gbk_bytes.h"

namespace orvane::util {
namespace {

unsigned char byteAt(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// Length of the character starting at i: 2 at a lead byte (1 when the text ends there).
std::size_t charLength(std::string_view s, std::size_t i) {
  return isGbkLead(byteAt(s, i)) && i + 1 < s.size() ? 2 : 1;
}

bool isAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHtmlSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

template <class Pred>
std::size_t findFirst(std::string_view text, Pred pred) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!isGbkLead(byteAt(text, i)) && pred(byteAt(text, i))) return i;
    i += charLength(text, i);
  }
  return kNotFound;
}

// Trims single bytes for which `trimByte` holds at both ends, and with `fullWidthBlank` also
// the GBK full-width blank A1 A1. Walks forward so a trail byte is never mistaken for one.
template <class Pred>
std::string_view trimBy(std::string_view text, Pred trimByte, bool fullWidthBlank) {
  auto isBlankAt = [&](std::size_t i, std::size_t len) {
    if (len == 1) return !isGbkLead(byteAt(text, i)) && trimByte(byteAt(text, i));
    return fullWidthBlank && byteAt(text, i) == 0xA1 && byteAt(text, i + 1) == 0xA1;
  };
  std::size_t start = text.size();
  std::size_t end = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t len = charLength(text, i);
    if (!isBlankAt(i, len)) {
      if (start == text.size()) start = i;
      end = i + len;
    }
    i += len;
  }
  if (start == text.size()) return text.substr(text.size());
  return text.substr(start, end - start);
}

void assignView(std::string& text, std::string_view view) {
  if (view.size() == text.size()) return;
  text = std::string(view);
}

// Replaces every match of `from` (at character boundaries) by `to`; the replacement is not
// searched again.
void replaceAll(std::string& text, std::string_view from, std::string_view to, bool noCase) {
  std::size_t pos = gbkFind(text, from, noCase);
  if (pos == kNotFound) return;
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;
  std::string_view view(text);
  while (pos != kNotFound) {
    out.append(view.substr(done, pos - done));
    out.append(to);
    done = pos + from.size();
    std::size_t next = gbkFind(view.substr(done), from, noCase);
    pos = next == kNotFound ? kNotFound : done + next;
  }
  out.append(view.substr(done));
  text.swap(out);
}

// Removes every block from `open` to the end of the next `close`; an unclosed block stops.
void removeBlocks(std::string& text, std::string_view open, std::string_view close, bool noCase) {
  std::string out;
  std::string_view view(text);
  std::size_t done = 0;
  bool changed = false;
  for (;;) {
    std::size_t rel = gbkFind(view.substr(done), open, noCase);
    if (rel == kNotFound) break;
    std::size_t start = done + rel;
    std::size_t relEnd = gbkFind(view.substr(start + open.size()), close, noCase);
    if (relEnd == kNotFound) break;
    out.append(view.substr(done, start - done));
    done = start + open.size() + relEnd + close.size();
    changed = true;
  }
  if (!changed) return;
  out.append(view.substr(done));
  text.swap(out);
}

// Replaces each line break tag by a blank, or by nothing at the start or after a blank.
void replaceBreak(std::string& text, std::string_view tag) {
  std::string_view view(text);
  std::size_t rel = gbkFind(view, tag, true);
  if (rel == kNotFound) return;
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;
  while (rel != kNotFound) {
    std::size_t pos = done + rel;
    out.append(view.substr(done, pos - done));
    if (!out.empty() && out.back() != ' ') out.push_back(' ');
    done = pos + tag.size();
    rel = gbkFind(view.substr(done), tag, true);
  }
  out.append(view.substr(done));
  text.swap(out);
}

// Replaces tags by one blank. With `anyTag` every '<' opens a tag; otherwise only a '<'
// followed by an ASCII letter, '/' or '?'. A tag without a later '>' ends the replacement.
void replaceTags(std::string& text, bool anyTag) {
  std::string out;
  out.reserve(text.size());
  std::string_view view(text);
  std::size_t i = 0;
  while (i < view.size()) {
    std::size_t len = charLength(view, i);
    if (len == 1 && view[i] == '<' && i + 1 < view.size()) {
      auto next = byteAt(view, i + 1);
      if (anyTag || isAsciiLetter(next) || next == '/' || next == '?') {
        std::size_t close = findCharGbk(view.substr(i + 1), '>');
        if (close == kNotFound) break;
        out.push_back(' ');
        i += 1 + close + 1;
        continue;
      }
    } else if (len == 1 && view[i] == '<' && anyTag) {
      break;  // a '<' at the very end has no '>'
    }
    out.append(view.substr(i, len));
    i += len;
  }
  out.append(view.substr(i));
  text.swap(out);
}

// "&amp;", "&lt;", "&gt;" and "&quot;" in one pass, so an ampersand produced by "&amp;"
// never starts another reference.
void decodeBasicEntities(std::string& text) {
  if (findCharGbk(text, '&') == kNotFound) return;
  struct Entity {
    std::string_view name;
    char ch;
  };
  static constexpr Entity kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
  std::string out;
  out.reserve(text.size());
  std::string_view view(text);
  std::size_t i = 0;
  while (i < view.size()) {
    std::size_t len = charLength(view, i);
    if (view[i] == '&') {
      bool replaced = false;
      for (const auto& e : kEntities) {
        if (view.substr(i, e.name.size()) == e.name) {
          out.push_back(e.ch);
          i += e.name.size();
          replaced = true;
          break;
        }
      }
      if (replaced) continue;
    }
    out.append(view.substr(i, len));
    i += len;
  }
  text.swap(out);
}

// Each run of white space after a non-blank becomes one blank; white space at the start is
// dropped. Double-byte characters are copied whole.
template <class Pred>
void collapseSpace(std::string& text, Pred isSpace) {
  std::string out;
  out.reserve(text.size());
  std::string_view view(text);
  std::size_t i = 0;
  bool afterNonBlank = false;
  while (i < view.size()) {
    std::size_t len = charLength(view, i);
    if (len == 1 && isSpace(byteAt(view, i))) {
      if (afterNonBlank) out.push_back(' ');
      afterNonBlank = false;
    } else {
      out.append(view.substr(i, len));
      afterNonBlank = true;
    }
    i += len;
  }
  text.swap(out);
}

}  // namespace

std::size_t findNoCase(std::string_view text, std::string_view pattern) {
  if (pattern.size() > kMaxNoCasePattern) return kNotFound;
  return gbkFind(text, pattern, true);
}

std::size_t findText(std::string_view text, std::string_view pattern) { return gbkFind(text, pattern, false); }

std::size_t findCharGbk(std::string_view text, char ch) {
  auto want = static_cast<unsigned char>(ch);
  if (isGbkLead(want)) return kNotFound;
  return findFirst(text, [want](unsigned char c) { return c == want; });
}

std::size_t firstLetter(std::string_view text) { return findFirst(text, isAsciiLetter); }

std::size_t firstDigit(std::string_view text) { return findFirst(text, isAsciiDigit); }

std::string_view trimmedText(std::string_view text) {
  return trimBy(text, [](unsigned char c) { return c >= 1 && c <= 32; }, false);
}

void trimText(std::string& text) { assignView(text, trimmedText(text)); }

void removeNumericReferences(std::string& text) {
  std::string out;
  std::string_view view(text);
  std::size_t done = 0;
  std::size_t i = 0;
  bool changed = false;
  while (i < view.size()) {
    std::size_t len = charLength(view, i);
    if (view[i] == '&' && i + 2 < view.size() && view[i + 1] == '#' && view[i + 2] >= '1' && view[i + 2] <= '9') {
      std::size_t digits = 0;
      while (i + 2 + digits < view.size() && isAsciiDigit(byteAt(view, i + 2 + digits))) ++digits;
      if (digits >= 3 && digits <= 5 && i + 2 + digits < view.size() && view[i + 2 + digits] == ';') {
        out.append(view.substr(done, i - done));
        i += 2 + digits + 1;
        done = i;
        changed = true;
        continue;
      }
    }
    i += len;
  }
  if (!changed) return;
  out.append(view.substr(done));
  text.swap(out);
}

namespace {

// True when cleanHtmlText would leave `text` as it is, so the common plain cell skips its
// passes. Every tag, block, break and entity starts with '<' or '&', and neither byte can be
// the trail byte of a GBK character (trail bytes are 0x40 and above), so without them the
// replacing passes change nothing. Collapsing and trimming change nothing when no white
// space other than single blanks between other characters is left: no tab, CR or LF, no
// two blanks in a row, no blank at either end, and no full-width blank (A1 A1) at either end
// (tested on the bytes: a text whose end bytes merely look like one takes the long way).
bool alreadyClean(std::string_view text, bool collapse) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = byteAt(text, i);
    if (c == '<' || c == '&') return false;
    if (!collapse) continue;
    if (c == '\t' || c == '\r' || c == '\n') return false;
    if (c == ' ' && (i == 0 || i + 1 == text.size() || text[i + 1] == ' ')) return false;
  }
  if (collapse && text.size() >= 2) {
    const std::size_t n = text.size();
    if (byteAt(text, 0) == 0xA1 && byteAt(text, 1) == 0xA1) return false;
    if (byteAt(text, n - 2) == 0xA1 && byteAt(text, n - 1) == 0xA1) return false;
  }
  return true;
}

}  // namespace

void cleanHtmlText(std::string& text, bool collapse) {
  if (alreadyClean(text, collapse)) return;
  replaceAll(text, "&nbsp;", " ", false);
  replaceAll(text, "&#160;", " ", false);
  removeBlocks(text, "<!--", "-->", false);
  removeBlocks(text, "<script", "</script>", true);
  replaceBreak(text, "<br>");
  replaceBreak(text, "<br/>");
  replaceTags(text, false);
  decodeBasicEntities(text);
  if (collapse) {
    collapseSpace(text, isHtmlSpace);
    assignView(text, trimBy(text, isHtmlSpace, true));
  }
}

void stripTags(std::string& text) {
  removeBlocks(text, "<!--", "-->", false);
  replaceAll(text, "<br>", " ", true);
  replaceAll(text, "<br/>", " ", true);
  replaceTags(text, true);
  replaceAll(text, "&nbsp;", " ", false);
  decodeBasicEntities(text);
  collapseSpace(text, isAsciiSpace);
  assignView(text, trimBy(text, isAsciiSpace, false));
}

std::string keyValue(std::string_view key, std::string_view text, std::size_t minLen, std::size_t maxLen, bool trim) {
  // The first occurrence at the start of the text or of a line.
  std::size_t from = 0;
  std::size_t at = kNotFound;
  while (from <= text.size()) {
    std::size_t rel = gbkFind(text.substr(from), key, false);
    if (rel == kNotFound) break;
    std::size_t pos = from + rel;
    if (pos >= text.size()) break;
    if (pos == 0 || text[pos - 1] == '\r' || text[pos - 1] == '\n') {
      at = pos;
      break;
    }
    from = pos + charLength(text, pos);
  }
  if (at == kNotFound) return {};

  std::size_t i = at + key.size();
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;

  std::size_t start = i;
  std::size_t end = i;
  const auto lineEnd = [&](std::size_t p) {
    while (p < text.size() && text[p] != '\r' && text[p] != '\n') p += charLength(text, p);
    return p;
  };
  if (i < text.size() && (text[i] == '\'' || text[i] == '"')) {
    const char quote = text[i];
    start = i + 1;
    bool escaped = false;
    std::size_t p = start;
    end = kNotFound;
    while (p < text.size()) {
      std::size_t len = charLength(text, p);
      if (len == 1) {
        if (text[p] == quote && !escaped) {
          end = p;
          break;
        }
        escaped = text[p] == '\\';
      } else {
        escaped = false;  // a trail byte 0x5C is no backslash
      }
      p += len;
    }
    if (end == kNotFound) end = lineEnd(start);
  } else {
    std::size_t p = start;
    end = text.size();
    while (p < text.size()) {
      std::size_t len = charLength(text, p);
      if (len == 1) {
        char c = text[p];
        if (c == '\r' || c == '\n') {
          end = p;
          break;
        }
        // The bytes before '#' may be the blanks skipped after the key: "K=  # none" has
        // an empty value. Neither can be a trail byte (those are 0x40 and above).
        if (c == '#' && p >= 2) {
          char before = text[p - 1];
          if (before == '\t' || (before == ' ' && (text[p - 2] == ' ' || text[p - 2] == '\t'))) {
            end = p - 1 > start ? p - 1 : start;
            break;
          }
        }
      }
      p += len;
    }
  }
  std::string_view value = text.substr(start, end - start);
  if (trim) value = trimmedText(value);
  if (value.size() < minLen || value.size() > maxLen) return {};
  return std::string(value);
}

}  // namespace orvane::util
