/*
 * Keeps an address book over a ContactTable with three index vectors of table positions, sorted by
 * code, name and phone in compareNoCase order. Public methods take the optional table lock through
 * BookGuard and then call unlocked helpers. save and remove rebuild all three indexes after
 * writing. Import instead collects accepted rows in pending_, appends them a group at a time, and
 * extends the indexes by sorted insertion. Duplicate checks look at both the indexes and pending_,
 * so rows not yet written still count. Missing codes come from the letters of a name, or from
 * random numbers when the name yields none.
 */
#include "store/address_book.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <random>

#include "util/encoding.h"
#include "util/gbk_text.h"

namespace orvane::store {
namespace {

// The letter of a Chinese character by its area x 100 + position; 0 outside the table.
char letterOf(int number) {
  struct Range {
    int last;
    char letter;
  };
  // Each entry covers the numbers above the previous entry's last, up to its own last. Example:
  // 1700 is above 1636 and not above 1832, so it gives 'b'. Numbers above 5589 give 0.
  static constexpr Range kRanges[] = {
      {1636, 'a'}, {1832, 'b'}, {2077, 'c'}, {2273, 'd'}, {2301, 'e'}, {2432, 'f'}, {2593, 'g'}, {2786, 'h'},
      {3105, 'j'}, {3211, 'k'}, {3471, 'l'}, {3634, 'm'}, {3721, 'n'}, {3729, 'o'}, {3857, 'p'}, {4026, 'q'},
      {4085, 'r'}, {4389, 's'}, {4557, 't'}, {4683, 'w'}, {4924, 'x'}, {5248, 'y'}, {5589, 'z'},
  };
  if (number < 1601) return 0;
  for (const Range& r : kRanges)
    if (number <= r.last) return r.letter;
  return 0;
}

// Folds only ASCII A–Z; bytes of 0x80 and above compare unchanged, so GBK text keeps its byte
// order.
unsigned char lowerByte(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// Folds the same way as compareNoCase, which prefixIn needs when it tests the entry found by
// lowerBound.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lowerByte(static_cast<unsigned char>(text[i])) != lowerByte(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

std::u16string lowerAscii(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return text;
}

// The code units both trims treat as space, including the ideographic space 0x3000 and 0xFEFF.
bool isSpace(char16_t u) {
  return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 ||
         (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F ||
         u == 0x3000 || u == 0xFEFF;
}

std::u16string trimmedWide(std::u16string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return std::u16string(s);
}

using FieldOf = std::string_view (*)(const ContactRecord&);
std::string_view codeOf(const ContactRecord& r) { return getText(r.code); }
std::string_view nameOf(const ContactRecord& r) { return getText(r.name); }
std::string_view phoneOf(const ContactRecord& r) { return getText(r.phone); }

// One length check of a field into its place in the record.
struct FieldCheck {
  // value is the UTF-16 input. field is the record's char array that receives the GBK text. minLen
  // and maxLen bound the length takeFieldText accepts. label names the field in the failure
  // message.
  const std::u16string* value;
  char* field;
  int minLen;
  int maxLen;
  const char16_t* label;
};

// Runs the checks in order; false with the first failure's message.
bool runChecks(std::initializer_list<FieldCheck> checks, std::string& message) {
  for (const FieldCheck& c : checks) {
    std::string gbk;
    const util::FieldTextResult r = util::takeFieldText(*c.value, gbk, c.minLen, c.maxLen, c.label, false);
    // On a failure the earlier checks have already written their fields. Callers discard rec when
    // a check fails, so this does not matter.
    if (!r.ok()) {
      message = util::utf16ToUtf8(r.message());
      return false;
    }
    // The maximum lies below the field's capacity: the terminator always fits.
    std::memcpy(c.field, gbk.data(), gbk.size());
    c.field[gbk.size()] = '\0';
  }
  return true;
}

// Holds the table lock, when there is one, for its lifetime.
class BookGuard {
 public:
  // With a lock, construction waits on the event and destruction sets it again, so holders pass
  // one at a time. A null lock means no locking. Copying is deleted so each wait is matched by
  // exactly one set.
  explicit BookGuard(platform::AutoResetEvent* lock) : lock_(lock) {
    if (lock_) lock_->wait();
  }
  ~BookGuard() {
    if (lock_) lock_->set();
  }
  BookGuard(const BookGuard&) = delete;
  BookGuard& operator=(const BookGuard&) = delete;

 private:
  platform::AutoResetEvent* lock_;
};

}  // namespace

// Walks the GBK bytes. A lead byte 0x81–0xFE with a byte after it consumes two bytes; any other
// byte consumes one and adds nothing. Only pairs whose two bytes are both above 160 are looked up,
// as (lead−160)×100 + (trail−160). Example: 0xB0 0xA1 gives 16×100 + 1 = 1601, which is 'a'. Pairs
// with a byte of 160 or below are skipped without stopping. Output stops at kMaxCodeBytes letters.
std::string nameLetters(std::string_view name) {
  std::string letters;
  std::size_t i = 0;
  while (i < name.size() && letters.size() < static_cast<std::size_t>(kMaxCodeBytes)) {
    const auto lead = static_cast<unsigned char>(name[i]);
    if (lead >= 0x81 && lead <= 0xFE && i + 1 < name.size()) {
      const auto trail = static_cast<unsigned char>(name[i + 1]);
      i += 2;
      if (lead > 160 && trail > 160) {
        const char letter = letterOf((lead - 160) * 100 + (trail - 160));
        // The first looked-up character without a letter ends the scan; the letters found so far
        // stand.
        if (!letter) break;
        letters += letter;
      }
    } else {
      ++i;
    }
  }
  return letters;
}

// Byte order after ASCII folding; on a common prefix the shorter text sorts first, so "ab" <
// "ABC". Every index sort and search uses this order.
int compareNoCase(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = lowerByte(static_cast<unsigned char>(a[i]));
    const unsigned char y = lowerByte(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

ContactFields fieldsOf(const ContactRecord& r) {
  ContactFields f;
  f.code = util::fieldTextWide(r.code);
  f.name = util::fieldTextWide(r.name);
  f.company = util::fieldTextWide(r.company);
  f.address = util::fieldTextWide(r.address);
  f.phone = util::fieldTextWide(r.phone);
  f.postcode = util::fieldTextWide(r.postcode);
  f.country = util::fieldTextWide(r.country);
  f.province = util::fieldTextWide(r.province);
  f.city = util::fieldTextWide(r.city);
  f.email = util::fieldTextWide(r.email);
  f.sms = util::fieldTextWide(r.sms);
  f.remark = util::fieldTextWide(r.remark);
  f.idCard = util::fieldTextWide(r.idCard);
  return f;
}

// ---- The book ------------------------------------------------------------------------------

AddressBook::AddressBook(ContactTable& table, platform::AutoResetEvent* lock) : table_(table), lock_(lock) {
  // Seeded from the clock. The shared_ptr lets every copy of random_ draw from one engine. random_
  // yields 0..32767.
  auto engine = std::make_shared<std::mt19937>(
      static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
  random_ = [engine] { return std::uniform_int_distribution<int>(0, 32767)(*engine); };
}

void AddressBook::rebuildIndexes() {
  BookGuard guard(lock_);
  rebuildUnlocked();
}

namespace {

// index becomes the positions 0..n−1 ordered by the field's key. The stable sort keeps equal keys
// in table order, the same order insertSorted keeps.
void sortIndex(ContactTable& table, std::vector<int>& index, FieldOf field) {
  const int n = table.count();
  // The keys copied out once: the sort compares each many times.
  std::vector<std::string_view> keys(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) keys[static_cast<std::size_t>(i)] = field(*table.at(i));
  index.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) index[static_cast<std::size_t>(i)] = i;
  std::stable_sort(index.begin(), index.end(), [&keys](int a, int b) {
    return compareNoCase(keys[static_cast<std::size_t>(a)], keys[static_cast<std::size_t>(b)]) < 0;
  });
}

// The first entry of `index` whose key is not below `text`.
std::vector<int>::const_iterator lowerBound(ContactTable& table, const std::vector<int>& index, FieldOf field,
                                            std::string_view text) {
  // Valid only while `index` is sorted by compareNoCase on this same field.
  return std::lower_bound(index.begin(), index.end(), text, [&table, field](int entry, std::string_view t) {
    return compareNoCase(field(*table.at(entry)), t) < 0;
  });
}

// The newest record whose key equals `text` exactly, -1 when none.
int exactIn(ContactTable& table, const std::vector<int>& index, FieldOf field, std::string_view text,
            std::int32_t exceptId = 0) {
  // Keys equal under folding form a run that starts at the lower bound. Within it only byte-exact
  // keys count, and the largest table position wins. exceptId leaves out the record being edited,
  // so re-saving a contact under its own name or code is no duplicate.
  int found = -1;
  for (auto it = lowerBound(table, index, field, text); it != index.end(); ++it) {
    const ContactRecord& r = *table.at(*it);
    if (compareNoCase(field(r), text) != 0) break;
    if (field(r) == text && r.id != exceptId) found = std::max(found, *it);
  }
  return found;
}

// Up to five records from the first whose key begins with `text`.
std::vector<ContactRecord> prefixIn(ContactTable& table, const std::vector<int>& index, FieldOf field,
                                    std::string_view text) {
  std::vector<ContactRecord> out;
  auto it = lowerBound(table, index, field, text);
  // If the entry at the lower bound does not begin with text, no key does, because all keys with
  // that prefix sort together from there. From that entry on, entries are taken in index order up
  // to kMaxSuggestions without testing the prefix again.
  if (it == index.end() || !startsWithNoCase(field(*table.at(*it)), text)) return out;
  for (; it != index.end() && out.size() < static_cast<std::size_t>(kMaxSuggestions); ++it)
    out.push_back(*table.at(*it));
  return out;
}

void insertSorted(ContactTable& table, std::vector<int>& index, FieldOf field, int entry) {
  const std::string_view key = field(*table.at(entry));
  // After the equal keys: they stay in table order.
  auto at = std::upper_bound(index.begin(), index.end(), key, [&table, field](std::string_view k, int e) {
    return compareNoCase(k, field(*table.at(e))) < 0;
  });
  index.insert(at, entry);
}

}  // namespace

void AddressBook::rebuildUnlocked() {
  sortIndex(table_, byCode_, codeOf);
  sortIndex(table_, byName_, nameOf);
  sortIndex(table_, byPhone_, phoneOf);
}

void AddressBook::insertIntoIndexes(int index) {
  insertSorted(table_, byCode_, codeOf, index);
  insertSorted(table_, byName_, nameOf, index);
  insertSorted(table_, byPhone_, phoneOf, index);
}

// A code counts as taken when it is written in the table or waiting in pending_.
bool AddressBook::codeTaken(std::string_view code) const { return codeIndexOf(code) >= 0 || pendingHas(0, code); }

bool AddressBook::pendingHas(int field, std::string_view text) const {
  // 0 selects code, 1 selects name, any other value selects phone. Comparison is byte-exact with
  // no folding.
  const FieldOf of = field == 0 ? codeOf : field == 1 ? nameOf : phoneOf;
  for (const ContactRecord& r : pending_)
    if (of(r) == text) return true;
  return false;
}

// Returns 0 when nothing is waiting. pending_ is cleared whether or not the write succeeds, so a
// failure (−1) drops those rows. On success the n rows are indexed as positions
// before..before+n−1.
int AddressBook::storePending() {
  if (pending_.empty()) return 0;
  const int n = static_cast<int>(pending_.size());
  const int before = table_.count();
  const int stored = table_.appendMany(pending_);
  pending_.clear();
  if (stored == 0) return -1;
  for (int k = 0; k < n; ++k) insertIntoIndexes(before + k);
  return n;
}
int AddressBook::nameIndexOf(std::string_view name) const { return exactIn(table_, byName_, nameOf, name); }
int AddressBook::phoneIndexOf(std::string_view phone) const { return exactIn(table_, byPhone_, phoneOf, phone); }
int AddressBook::codeIndexOf(std::string_view code) const { return exactIn(table_, byCode_, codeOf, code); }

std::vector<ContactRecord> AddressBook::contactSuggestions(std::string_view text) {
  std::vector<ContactRecord> out;
  // Empty text gives no suggestions, without taking the lock.
  if (text.empty()) return out;
  BookGuard guard(lock_);
  const char first = text.front();
  // Text that starts with an ASCII digit or lower-case letter, and is no longer than a code,
  // searches code prefixes; any other text searches name prefixes. Example: "zh" searches codes,
  // while "Zh" or a Chinese name searches names. When the prefix search finds nothing, the table
  // is scanned in order for names containing the text.
  const bool byCode = ((first >= '0' && first <= '9') || (first >= 'a' && first <= 'z')) &&
                      text.size() <= static_cast<std::size_t>(kMaxCodeBytes);
  out = byCode ? prefixIn(table_, byCode_, codeOf, text) : prefixIn(table_, byName_, nameOf, text);
  if (!out.empty()) return out;
  for (int i = 0; i < table_.count() && out.size() < static_cast<std::size_t>(kMaxSuggestions); ++i) {
    const ContactRecord& r = *table_.at(i);
    if (util::findText(getText(r.name), text) != util::kNotFound) out.push_back(r);
  }
  return out;
}

std::vector<ContactRecord> AddressBook::phoneSuggestions(std::string_view text) {
  BookGuard guard(lock_);
  // Empty text matches at the first entry, giving the first kMaxSuggestions records in phone
  // order.
  return prefixIn(table_, byPhone_, phoneOf, text);
}

std::optional<ContactRecord> AddressBook::findByName(std::string_view name) {
  BookGuard guard(lock_);
  const int i = nameIndexOf(name);
  if (i < 0) return std::nullopt;
  return *table_.at(i);
}

std::optional<ContactRecord> AddressBook::findByPhone(std::string_view phone) {
  BookGuard guard(lock_);
  const int i = phoneIndexOf(phone);
  if (i < 0) return std::nullopt;
  return *table_.at(i);
}

std::optional<ContactRecord> AddressBook::findById(std::int32_t id) {
  BookGuard guard(lock_);
  const ContactRecord* r = table_.byId(id);
  if (!r) return std::nullopt;
  return *r;
}

std::vector<ContactRecord> AddressBook::all() {
  BookGuard guard(lock_);
  std::vector<ContactRecord> out;
  // Guards reserve against a negative count.
  out.reserve(static_cast<std::size_t>(std::max(0, table_.count())));
  for (int i = 0; i < table_.count(); ++i) out.push_back(*table_.at(i));
  return out;
}

CodeResult AddressBook::generateCode(std::string_view name) {
  BookGuard guard(lock_);
  return generateCodeUnlocked(name);
}

// The caller holds the lock. Without letters, the candidate is random_()×100 + random_(), so it
// lies between 0 and 3309467, and kMaxRandomCodeTries draws are made. With letters, the bare
// letters are tried first, then letters plus 0, 1, … 99999. The letters are shortened so the
// candidate fits kMaxCodeBytes. Example: "zs" is taken, so "zs0" is tried next. Letters that fill
// the whole limit lose one letter for "7" and two for "12".
CodeResult AddressBook::generateCodeUnlocked(std::string_view name) {
  const std::string letters = nameLetters(name);
  if (letters.empty()) {
    for (int tries = 0; tries < kMaxRandomCodeTries; ++tries) {
      const int n = random_() * 100 + random_();
      std::string candidate = std::to_string(n);
      if (!codeTaken(candidate)) return {std::move(candidate), {}};
    }
    return {{}, kNoFreeCodeText};
  }
  if (!codeTaken(letters)) return {letters, {}};
  for (int i = 0; i <= 99999; ++i) {
    const std::string digits = std::to_string(i);
    std::string candidate = letters.substr(0, std::min(letters.size(), static_cast<std::size_t>(kMaxCodeBytes) - digits.size())) + digits;
    if (!codeTaken(candidate)) return {std::move(candidate), {}};
  }
  return {{}, kDuplicateCodeText};
}

ContactSaveResult AddressBook::save(std::int32_t id, const ContactFields& f) {
  BookGuard guard(lock_);
  ContactSaveResult result;
  result.caption = kContactErrorCaption;
  ContactRecord rec{};
  rec.id = id;

  // The name is checked first because the duplicate check and code generation read the GBK name
  // from rec.name. A failure returns with kContactErrorCaption and ok false. Checks run in a fixed
  // order, and the first failure ends the save.
  if (!runChecks({{&f.name, rec.name, 1, 30, u"姓名"}}, result.message)) return result;
  const std::string_view name = getText(rec.name);
  if (exactIn(table_, byName_, nameOf, name, id) >= 0 || pendingHas(1, name)) {
    result.message = kDuplicateNameText;
    return result;
  }

  // Trimmed and ASCII-lowered, so " ZS " saves as "zs". An empty code is generated from the name.
  std::u16string code = lowerAscii(trimmedWide(f.code));
  if (code.empty()) {
    CodeResult generated = generateCodeUnlocked(name);
    if (generated.code.empty()) {
      result.message = generated.message;
      return result;
    }
    // Back to UTF-16 so a generated code passes the same length check as a typed one.
    code = util::gbkToUtf16(generated.code);
  }
  if (!runChecks({{&code, rec.code, 1, kMaxCodeBytes, u"编码"}}, result.message)) return result;
  if (exactIn(table_, byCode_, codeOf, getText(rec.code), id) >= 0 || pendingHas(0, getText(rec.code))) {
    result.message = kDuplicateCodeText;
    return result;
  }

  // Unlike import, the phone may be empty here. The address needs at least 5 here against 1 in
  // import.
  if (!runChecks({{&f.phone, rec.phone, 0, 62, u"电话号码"}}, result.message)) return result;
  if (exactIn(table_, byPhone_, phoneOf, getText(rec.phone), id) >= 0 || pendingHas(2, getText(rec.phone))) {
    result.message = kDuplicatePhoneText;
    return result;
  }

  if (!runChecks({{&f.address, rec.address, 5, 126, u"详细地址"},
                  {&f.company, rec.company, 0, 126, u"单位名称"},
                  {&f.postcode, rec.postcode, 0, 15, u"邮编"},
                  {&f.country, rec.country, 0, 62, u"国家"},
                  {&f.province, rec.province, 0, 30, u"省州"},
                  {&f.city, rec.city, 0, 63, u"城市"},
                  {&f.email, rec.email, 0, 62, u"电子邮件"},
                  {&f.sms, rec.sms, 0, 22, u"短信号码"},
                  {&f.remark, rec.remark, 0, 254, u"备注"},
                  {&f.idCard, rec.idCard, 0, 30, u"证照号"}},
                 result.message))
    return result;

  // An id above 0 edits an existing record; any other id appends.
  int written;
  if (id > 0) {
    // The contact may have gone meanwhile (deleted from the list): never write over another.
    const int index = table_.indexOfId(id);
    if (index < 0) {
      result.message = kContactGoneText;
      return result;
    }
    written = table_.update(index, rec);
  } else {
    written = table_.append(rec);
  }
  // A zero count is a failure carrying the table's I/O text. The indexes are rebuilt from the
  // table before returning.
  if (written == 0) {
    result.message = std::string(kContactWriteFailedText) + table_.ioErrorText();
    rebuildUnlocked();
    return result;
  }
  result.ok = true;
  result.id = rec.id;
  result.code = std::string(getText(rec.code));
  result.caption.clear();
  // A negative count still counts as saved (ok, id and code set), but carries the write-failed
  // message.
  if (written < 0) result.message = std::string(kContactWriteFailedText) + table_.ioErrorText();
  rebuildUnlocked();
  return result;
}

int AddressBook::remove(const std::vector<std::int32_t>& ids) {
  BookGuard guard(lock_);
  const int removed = table_.removeIds(ids);
  rebuildUnlocked();
  // A negative count from removeIds is reported by its magnitude; the indexes are rebuilt either
  // way.
  return removed < 0 ? -removed : removed;
}

// ---- Import --------------------------------------------------------------------------------

int contactTitleIndex(std::string_view title) {
  // The position in kContactTitles is used as a Column value, so both lists must keep the same
  // order.
  for (int i = 0; i < 13; ++i)
    if (title == kContactTitles[i]) return i;
  return -1;
}

std::string importCountText(int written) { return "本次导入共成功写入" + std::to_string(written) + "条名录。"; }

namespace {

enum Column { cCode, cName, cPhone, cCompany, cAddress, cCountry, cProvince, cCity, cPostcode, cEmail, cSms, cRemark, cIdCard };

// Column 0 means the title was not found, which gives an empty cell. Trimmed cells of 255 or more
// UTF-16 units are emptied.
std::u16string cellOf(ContactRowSource& rows, int row, int column) {
  if (column <= 0) return {};
  std::u16string text = trimmedWide(util::utf8ToUtf16(rows.cellText(row, column)));
  // A cell this long is no contact's data.
  if (text.size() >= 255) text.clear();
  return text;
}

// Trims titles with the same space set that cells use.
std::string trimmedUtf8(std::string text) {
  return util::utf16ToUtf8(trimmedWide(util::utf8ToUtf16(text)));
}

}  // namespace

ContactImportResult AddressBook::importRows(AddressBook& book, ContactRowSource& rows, const ContactImportControl& control) {
  ContactImportResult result;
  // Maps each field to its 1-based sheet column, with 0 meaning absent. Only row 1, columns 1–13,
  // is read. When a title appears twice, the leftmost column wins.
  int columns[13] = {};
  for (int column = 1; column <= 13; ++column) {
    const int field = contactTitleIndex(trimmedUtf8(rows.cellText(1, column)));
    if (field >= 0 && columns[field] == 0) columns[field] = column;
  }
  // Name, phone and address columns are required; nothing is written without them.
  if (!columns[cName] || !columns[cPhone] || !columns[cAddress]) {
    result.end = ContactImportResult::End::MissingColumns;
    result.message = "缺少基本数据,不能导入!\r\n基本数据为:\r\n姓名\r\n电话\r\n地址";
    result.caption = kContactImportCaption;
    return result;
  }

  const int lastRow = rows.rowCount();

  const auto finish = [&](ContactImportResult::End end) {
    result.end = end;
    result.message = importCountText(result.written);
    return result;
  };
  // Rows 2–10 are always read, even beyond rowCount, and an empty name there only skips the row.
  // After row 10 the import ends at the first row past lastRow or with an empty name. Example:
  // lastRow 5 reads rows 2–10 and stops at 11.
  for (int row = 2;; ++row) {
    // Checked before each row. Rows already accepted stay in pending_ for importContacts to store.
    if (control.cancel && control.cancel->load()) return finish(ContactImportResult::End::Stopped);
    if (row > lastRow && row > 10) return finish(ContactImportResult::End::Finished);
    const auto cell = [&](Column c) { return cellOf(rows, row, columns[c]); };
    const std::u16string name = cell(cName);
    if (name.empty() && row > 10) return finish(ContactImportResult::End::Finished);
    const std::u16string phone = cell(cPhone);
    const std::u16string address = cell(cAddress);
    const auto report = [&] {
      // Reports the rows handled so far (row−1 counts the title row) and the rows accepted so far.
      if (control.progress) control.progress(row - 1, result.written);
    };
    // A row missing any required value is skipped, not treated as a failure.
    if (name.empty() || phone.empty() || address.empty()) {
      report();
      continue;
    }
    const std::u16string code = lowerAscii(cell(cCode));
    const std::u16string company = cell(cCompany), country = cell(cCountry), province = cell(cProvince),
                         city = cell(cCity), postcode = cell(cPostcode), email = cell(cEmail), sms = cell(cSms),
                         remark = cell(cRemark), idCard = cell(cIdCard);

    // Held for one row only, so other users of the book can run between rows.
    BookGuard guard(book.lock_);
    ContactRecord rec{};
    // A check failure ends the whole import with its message; rows still pending are stored by
    // importContacts.
    const auto fail = [&](std::string message) {
      result.end = ContactImportResult::End::CheckFailed;
      result.message = std::move(message);
      result.caption = kContactErrorCaption;
      return result;
    };
    std::string message;
    if (!runChecks({{&name, rec.name, 1, 30, u"姓名"}}, message)) return fail(message);
    // A duplicate name skips the row, where save would refuse it. The same holds for a taken code
    // and a known phone.
    bool skip = book.nameIndexOf(getText(rec.name)) >= 0 || book.pendingHas(1, getText(rec.name));
    if (!skip && columns[cCode]) {
      // The code may be empty here (minimum 0); an empty code is generated below.
      if (!runChecks({{&code, rec.code, 0, kMaxCodeBytes, u"编码"}}, message)) return fail(message);
      skip = rec.code[0] != '\0' && book.codeTaken(getText(rec.code));
    }
    if (!skip && rec.code[0] == '\0') {
      const CodeResult generated = book.generateCodeUnlocked(getText(rec.name));
      if (generated.code.empty()) return fail(generated.message);
      // rec was value-initialized, so the bytes after the copied code are already zero.
      std::memcpy(rec.code, generated.code.data(), generated.code.size());
    }
    if (!skip) {
      // The phone is required here, with a minimum of 1.
      if (!runChecks({{&phone, rec.phone, 1, 62, u"电话号码"}}, message)) return fail(message);
      // A telephone already there: neither contact could be saved again.
      skip = book.phoneIndexOf(getText(rec.phone)) >= 0 || book.pendingHas(2, getText(rec.phone));
    }
    if (!skip) {
      // Optional fields are checked only when their column exists; otherwise they stay empty.
      std::vector<FieldCheck> checks{{&address, rec.address, 1, 126, u"详细地址"}};
      const auto optional = [&](Column c, const std::u16string& value, char* field, int maxLen, const char16_t* label) {
        if (columns[c]) checks.push_back({&value, field, 0, maxLen, label});
      };
      optional(cCompany, company, rec.company, 126, u"单位名称");
      optional(cCountry, country, rec.country, 62, u"国家");
      optional(cProvince, province, rec.province, 30, u"省州");
      optional(cCity, city, rec.city, 63, u"城市");
      optional(cPostcode, postcode, rec.postcode, 15, u"邮编");
      optional(cEmail, email, rec.email, 62, u"电子邮件");
      optional(cSms, sms, rec.sms, 22, u"短信号码");
      optional(cRemark, remark, rec.remark, 254, u"备注");
      optional(cIdCard, idCard, rec.idCard, 30, u"证照号");
      for (const FieldCheck& c : checks)
        if (!runChecks({c}, message)) return fail(message);
      // Stored a group at a time: one write of the group's records, then the header once.
      book.pending_.push_back(rec);
      // Counts the accepted rows, pending ones included. A failed group write takes its rows back
      // out of the count.
      ++result.written;
      if (book.pending_.size() >= static_cast<std::size_t>(kImportGroup)) {
        const int waiting = static_cast<int>(book.pending_.size());
        // storePending has already cleared pending_, so the group's rows are lost and only earlier
        // groups remain written.
        if (book.storePending() < 0) {
          result.written -= waiting;
          result.end = ContactImportResult::End::WriteFailed;
          result.message = std::string(kContactWriteFailedText) + book.table_.ioErrorText();
          result.caption = kContactErrorCaption;
          return result;
        }
      }
    }
    report();
  }
}

ContactImportResult importContacts(AddressBook& book, ContactRowSource& rows, const ContactImportControl& control) {
  ContactImportResult result = AddressBook::importRows(book, rows, control);
  // However the rows ended, what was accepted is stored and the indexes are whole again.
  BookGuard guard(book.lock_);
  // Read before storePending, which clears pending_. After MissingColumns nothing waits, and
  // storePending returns 0.
  const int waiting = static_cast<int>(book.pending_.size());
  if (book.storePending() < 0) {
    result.written -= waiting;
    result.end = ContactImportResult::End::WriteFailed;
    result.message = std::string(kContactWriteFailedText) + book.table_.ioErrorText();
    result.caption = kContactErrorCaption;
  } else if (result.end == ContactImportResult::End::Finished || result.end == ContactImportResult::End::Stopped) {
    // The count message is rebuilt because the final write may have added rows. A CheckFailed
    // message is kept.
    result.message = importCountText(result.written);
  }
  book.rebuildUnlocked();
  return result;
}

}  // namespace orvane::store
