/*
 * Reads the fixed-size records of the goods-name file into `entries_`, then builds three vectors
 * of entry positions, each stable-sorted by one name (code, Chinese or English) with the GBK
 * case-ignoring comparison. Every lookup binary-searches one of those vectors with that same
 * comparison, so the sort order and the search predicate must stay identical. `translate` and
 * `codeOf` are built on `find`. `suggestions` walks the prefix run in one vector and falls back to
 * a scan in file order. `load` must run before any lookup, and `clear` empties the entries and all
 * three vectors together.
 */
#include "store/goods_dictionary.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "util/gbk_bytes.h"

namespace orvane::store {
namespace {

// Byte layout of one entry: the id at 0, the code at 4..20, the Chinese name at 20..148 and the
// English name at 148..276. 148 + 128 = 276 is exactly kEntrySize.
constexpr std::size_t kCodeOffset = 4;
constexpr std::size_t kCodeSize = 16;
constexpr std::size_t kChineseOffset = 20;
constexpr std::size_t kNameSize = 128;
constexpr std::size_t kEnglishOffset = 148;

// Deleter for unique_ptr, so the file is closed on every return path of readWhole.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Appends the file's bytes to `out` in 64 KiB chunks. The result is false when the file cannot be
// opened or a read fails.
bool readWhole(const std::string& path, std::string& out) {
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) return false;
  char buffer[64 * 1024];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) out.append(buffer, n);
  // fread returns 0 both at end of file and on error; ferror tells the two apart.
  return std::ferror(f.get()) == 0;
}

// Position of the first `c` (an ASCII byte) at a character boundary at or after `from`.
std::size_t findAscii(std::string_view text, char c, std::size_t from) {
  // Covers `from` equal to the size, as when the search resumes after a final '('.
  if (from >= text.size()) return std::string_view::npos;
  std::size_t at = util::gbkFind(text.substr(from), std::string_view(&c, 1), false);
  // gbkFind reports a position within the substring; adding `from` makes it a position in `text`.
  return at == std::string_view::npos ? at : from + at;
}

}  // namespace

void GoodsDictionary::clear() {
  entries_.clear();
  for (auto& index : index_) index.clear();
}

bool GoodsDictionary::load(const std::string& path) {
  // Clearing first is what leaves the dictionary empty on every failing return.
  clear();
  std::string data;
  if (!readWhole(path, data) || data.size() < kHeaderSize) return false;
  // Integer division drops a trailing partial entry: 8 + 2*276 + 100 bytes gives n = 2.
  const std::size_t n = (data.size() - kHeaderSize) / kEntrySize;
  entries_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const char* p = data.data() + kHeaderSize + i * kEntrySize;
    Entry e;
    // memcpy reads the id without depending on the alignment of the buffer.
    std::memcpy(&e.id, p, sizeof e.id);
    e.code = util::fieldText(p + kCodeOffset, kCodeSize);
    e.chinese = util::fieldText(p + kChineseOffset, kNameSize);
    e.english = util::fieldText(p + kEnglishOffset, kNameSize);
    entries_.push_back(std::move(e));
  }
  // One index per key. The loop relies on kCode, kChinese and kEnglish being 0..2, matching
  // index_[3].
  for (int key = kCode; key <= kEnglish; ++key) {
    auto& index = index_[key];
    index.resize(entries_.size());
    for (std::size_t i = 0; i < index.size(); ++i) index[i] = static_cast<std::uint32_t>(i);
    // A stable sort keeps equal names in file order, so lower_bound in find reaches the first of
    // them in file order.
    std::stable_sort(index.begin(), index.end(), [this, key](std::uint32_t a, std::uint32_t b) {
      return util::gbkCompareNoCase(keyOf(entries_[a], Key(key)), keyOf(entries_[b], Key(key))) < 0;
    });
  }
  return true;
}

// The view points into the entry's string, so it is valid only while that entry exists.
std::string_view GoodsDictionary::keyOf(const Entry& e, Key key) {
  switch (key) {
    case kCode:
      return e.code;
    case kChinese:
      return e.chinese;
    case kEnglish:
      return e.english;
  }
  // Reached only for a value outside the enum.
  return {};
}

const GoodsDictionary::Entry* GoodsDictionary::find(Key key, std::string_view name) const {
  if (name.empty()) return nullptr;
  const auto& index = index_[key];
  // Finds the first position whose name is not less than `name`, using the same comparison as the
  // sort in load.
  auto it = std::lower_bound(index.begin(), index.end(), name, [this, key](std::uint32_t i, std::string_view v) {
    return util::gbkCompareNoCase(keyOf(entries_[i], key), v) < 0;
  });
  // lower_bound may stop at a greater name or at the end, so equality is checked before returning.
  if (it == index.end() || util::gbkCompareNoCase(keyOf(entries_[*it], key), name) != 0) return nullptr;
  // Points into entries_, so it becomes invalid after the next load() or clear().
  return &entries_[*it];
}

const GoodsDictionary::Entry* GoodsDictionary::findByCode(std::string_view code) const { return find(kCode, code); }

const GoodsDictionary::Entry* GoodsDictionary::findByChinese(std::string_view name) const {
  return find(kChinese, name);
}

const GoodsDictionary::Entry* GoodsDictionary::findByEnglish(std::string_view name) const {
  return find(kEnglish, name);
}

std::string_view GoodsDictionary::translation(std::string_view text, bool toEnglish) const {
  // To English the Chinese names are searched and the English name is returned; to Chinese it is
  // the other way round.
  const Entry* e = find(toEnglish ? kChinese : kEnglish, text);
  if (!e) return {};
  // An entry without the other name has nothing to offer; the caller keeps the text rather
  // than printing an empty goods description.
  return toEnglish ? std::string_view(e->english) : std::string_view(e->chinese);
}

std::string GoodsDictionary::translate(std::string_view text, bool toEnglish) const {
  // "shoes(2 pairs)" is cut to "shoes"; "a(b" stays whole because no ')' follows the '('.
  std::size_t open = findAscii(text, '(', 0);
  if (open != std::string_view::npos && findAscii(text, ')', open + 1) != std::string_view::npos)
    text = text.substr(0, open);
  // Text that begins with such a parenthesis becomes empty here and translates to nothing.
  if (text.empty()) return {};
  if (std::string_view whole = translation(text, toEnglish); !whole.empty()) return std::string(whole);

  // The separator is chosen once for the whole text, so with any ',' present, spaces never split
  // words.
  const char separator = findAscii(text, ',', 0) != std::string_view::npos ? ',' : ' ';
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t end = findAscii(text, separator, pos);
    // A doubled separator yields an empty word. find rejects it, so it is kept as an empty piece.
    std::string_view word = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    std::string_view translated = translation(word, toEnglish);
    out.append(translated.empty() ? word : translated);
    if (end == std::string_view::npos) break;
    out.push_back(separator);
    // With "A, B", the space after the comma is skipped, so the output joins the pieces as "X,Y".
    pos = end + 1;
    while (pos < text.size() && text[pos] == ' ') ++pos;
  }
  return out;
}

std::string GoodsDictionary::codeOf(std::string_view name) const {
  const Entry* e = findByChinese(name);
  if (!e) e = findByEnglish(name);
  // An entry found with an empty code also gives an empty result.
  return e ? e->code : std::string();
}

std::vector<GoodsDictionary::Entry> GoodsDictionary::suggestions(std::string_view typed) const {
  std::vector<Entry> out;
  if (typed.empty()) return out;
  // "ABC" searches codes, "ABCDEFGH" (8 bytes) searches English names, and a first byte that
  // starts a GBK double-byte character searches Chinese names.
  Key key = util::isGbkLead(static_cast<unsigned char>(typed[0])) ? kChinese
            : typed.size() > 7                                    ? kEnglish
                                                                  : kCode;
  const auto& index = index_[key];
  // Names beginning with the typed text sort as one run starting at its lower bound.
  auto it = std::lower_bound(index.begin(), index.end(), typed, [this, key](std::uint32_t i, std::string_view v) {
    return util::gbkCompareNoCase(keyOf(entries_[i], key), v) < 0;
  });
  // Stops at the limit or at the first name that no longer starts with the typed text.
  for (; it != index.end() && out.size() < kMaxSuggestions; ++it) {
    if (!util::gbkStartsWithNoCase(keyOf(entries_[*it], key), typed)) break;
    out.push_back(entries_[*it]);
  }
  if (!out.empty()) return out;
  // The fallback scans Chinese and English names only, never codes.
  for (const Entry& e : entries_) {
    if (out.size() >= kMaxSuggestions) break;
    if (util::gbkFind(e.chinese, typed, false) != std::string_view::npos ||
        util::gbkFind(e.english, typed, true) != std::string_view::npos)
      out.push_back(e);
  }
  return out;
}

}  // namespace orvane::store
