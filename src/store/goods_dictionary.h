#pragma once
// The goods-name dictionary (DATA_SYS/tarvo7_0.dat): goods names in Chinese and English with
// a goods code. Printing translates goods descriptions with it and looks up codes; the entry
// forms offer suggestions from it while a goods name is typed.
//
// All text is GBK bytes. Names compare without regard to ASCII case, and a letter-like trail
// byte of a double-byte character is never folded or taken for ASCII.
//
// Loaded once at start-up and read-only afterwards, so any thread may read it then.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::store {

class GoodsDictionary {
 public:
  static constexpr const char* kFileName = "tarvo7_0.dat";  // in DATA_SYS
  static constexpr std::size_t kHeaderSize = 8;
  static constexpr std::size_t kEntrySize = 276;
  static constexpr std::size_t kMaxSuggestions = 4;

  struct Entry {
    std::int32_t id = 0;
    std::string code;
    std::string chinese;
    std::string english;
  };

  // Replaces the contents with the file's entries. False, with an empty dictionary, when the
  // file is missing, unreadable or shorter than its header. A partial entry at the end of
  // the file is ignored.
  bool load(const std::string& path);
  void clear();

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  // Entries in file order.
  const std::vector<Entry>& entries() const { return entries_; }

  // Whole-name lookups, ASCII case ignored; null when absent or `name` is empty. With equal
  // names the first in file order wins. The pointer lives until the next load().
  const Entry* findByCode(std::string_view code) const;
  const Entry* findByChinese(std::string_view name) const;
  const Entry* findByEnglish(std::string_view name) const;

  // Translates a goods description (to English when `toEnglish`, else to Chinese). The text is
  // first cut before an opening parenthesis that has a closing one after it; the whole rest
  // is looked up; failing that it is split into words at ',' when it holds one, else at
  // spaces (spaces leading a following word are dropped), each word with an entry is
  // translated, the others are kept, and the words are joined with the separator.
  std::string translate(std::string_view text, bool toEnglish) const;

  // The code of a name, looked up among the Chinese names first, then the English names;
  // empty when neither knows it.
  std::string codeOf(std::string_view name) const;

  // Up to four entries whose Chinese name (typed text starting with a byte >= 0x80), English
  // name (typed text longer than 7 bytes) or code (otherwise) begins with `typed`, in the
  // order of that name; when none does, the first entries in file order whose Chinese name
  // contains the text or whose English name contains it (ASCII case ignored). Empty typed
  // text suggests nothing.
  std::vector<Entry> suggestions(std::string_view typed) const;

 private:
  enum Key { kCode, kChinese, kEnglish };
  static std::string_view keyOf(const Entry& e, Key key);
  const Entry* find(Key key, std::string_view name) const;
  // The translation of one word or whole text; empty when unknown.
  std::string_view translation(std::string_view text, bool toEnglish) const;

  std::vector<Entry> entries_;
  std::vector<std::uint32_t> index_[3];  // entry positions sorted by code, Chinese, English
};

}  // namespace orvane::store
