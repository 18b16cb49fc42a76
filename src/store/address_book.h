#pragma once
// The address book: the customer's senders and receivers in DATA/rsdata.dat, with three
// in-memory indexes (code, name, telephone) for the suggestions of the entry form.
//
// What a caller must know:
// - The indexes hold record indexes of the table, never pointers into its mapping; they are
//   rebuilt after every save, delete and import (whatever way the import ends).
// - Every call that reads or writes the table takes the table lock given at construction (when
//   one is given) for its whole length; none calls another public call, so nothing waits on
//   itself. Results are copies of records, never pointers.
// - Texts in and out of the checks are UTF-16 (form fields); lookups and suggestions take GBK,
//   as the records hold it. Messages are UTF-8, shown under their caption.
// - Rules of the data: the code is lower case and unique, the name is unique, the telephone is
//   unique and an empty telephone counts as a value (only one contact may have none).
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/auto_reset_event.h"
#include "store/records.h"
#include "store/tables.h"

namespace orvane::store {

// Captions and fixed texts of the address book.
inline constexpr const char* kContactErrorCaption = "数据错误";
inline constexpr const char* kDuplicateNameText = "相同姓名的记录已经存在。";
inline constexpr const char* kDuplicateCodeText = "编码重复，不能保存。";
inline constexpr const char* kDuplicatePhoneText = "相同电话号码的记录已经存在。";
inline constexpr const char* kContactGoneText = "记录已不存在(可能已删除)。";
inline constexpr const char* kNoFreeCodeText = "无法生成不重复的编码，请输入编码。";
inline constexpr const char* kContactWriteFailedText = "收/发件人数据写入失败。";

// Most entries a suggestion list holds.
inline constexpr int kMaxSuggestions = 5;
// Longest code, in bytes.
inline constexpr int kMaxCodeBytes = 11;
// Random code candidates tried before the generation gives up.
inline constexpr int kMaxRandomCodeTries = 1000;
// Contacts an import stores in one write.
inline constexpr int kImportGroup = 100;

// The pinyin first letters of a GBK name: one per Chinese character (both bytes above 160)
// found in the letter table; a Chinese character outside the table ends the letters; other
// characters give none. A lead byte 0x81-0xFE always takes the next byte with it. At most 11.
std::string nameLetters(std::string_view gbkName);

// The comparison of the indexes: bytes unsigned, ASCII letters without regard to case.
int compareNoCase(std::string_view a, std::string_view b);

// The form's fields of one contact, as typed (UTF-16).
struct ContactFields {
  std::u16string code, name, company, address, phone, postcode, country, province, city, email, sms, remark,
      idCard;
};
ContactFields fieldsOf(const ContactRecord& record);

struct ContactSaveResult {
  bool ok = false;
  std::int32_t id = 0;   // the saved contact's identifier
  std::string code;      // the stored code (GBK), generated when the field was empty
  std::string message;   // why not, UTF-8
  std::string caption;
};

class AddressBook;
class ContactRowSource;
struct ContactImportControl;
struct ContactImportResult;
ContactImportResult importContacts(AddressBook& book, ContactRowSource& rows, const ContactImportControl& control);

struct CodeResult {
  std::string code;     // empty when none could be found
  std::string message;  // then why, UTF-8
};

class AddressBook {
 public:
  // Random integers 0..32767 for codes of names without letters.
  using RandomSource = std::function<int()>;

  // `lock` may be null (a program with no worker, a test). Call rebuildIndexes once the table
  // is open.
  explicit AddressBook(ContactTable& table, platform::AutoResetEvent* lock = nullptr);

  ContactTable& table() { return table_; }
  platform::AutoResetEvent* lock() const { return lock_; }
  // Replaces the random generator (seeded from the clock by default).
  void setRandomSource(RandomSource source) { random_ = std::move(source); }

  void rebuildIndexes();

  // Up to five contacts for a typed name or code (GBK): a text starting with a digit or a-z of
  // at most 11 bytes is looked up among the codes, any other among the names (prefix, ASCII
  // case ignored); without a match, the first five whose name contains the text. Empty text:
  // none.
  std::vector<ContactRecord> contactSuggestions(std::string_view text);
  // Up to five contacts whose telephone begins with the text.
  std::vector<ContactRecord> phoneSuggestions(std::string_view text);
  // Exact lookups (the newest contact carrying the text).
  std::optional<ContactRecord> findByName(std::string_view gbkName);
  std::optional<ContactRecord> findByPhone(std::string_view gbkPhone);
  std::optional<ContactRecord> findById(std::int32_t id);
  // Every contact, in table order.
  std::vector<ContactRecord> all();

  // A new unique code for a name (GBK).
  CodeResult generateCode(std::string_view gbkName);

  // Saves the form: `id` -1 for a new contact, else the loaded contact's. The checks run in
  // order and the first failure stops the save with nothing written.
  ContactSaveResult save(std::int32_t id, const ContactFields& fields);
  // Removes the contacts with these identifiers; how many were removed.
  int remove(const std::vector<std::int32_t>& ids);


 private:
  friend ContactImportResult importContacts(AddressBook&, ContactRowSource&, const ContactImportControl&);
  // The rows of an import; the contacts it accepted may still wait in pending_.
  static ContactImportResult importRows(AddressBook& book, ContactRowSource& rows, const ContactImportControl& control);
  // Whether a contact an import accepted but has not stored yet holds `text` (field 0 code,
  // 1 name, 2 telephone): the checks count it as stored.
  bool pendingHas(int field, std::string_view text) const;
  // Stores the waiting contacts in one write and adds them to the indexes: how many, or -1
  // when the write failed (they are not stored then).
  int storePending();
  // The unlocked bodies of the calls above.
  CodeResult generateCodeUnlocked(std::string_view gbkName);
  void rebuildUnlocked();
  bool codeTaken(std::string_view code) const;
  int nameIndexOf(std::string_view name) const;   // table index or -1 (exact)
  int phoneIndexOf(std::string_view phone) const;  // table index or -1 (exact)
  int codeIndexOf(std::string_view code) const;    // table index or -1 (exact)
  // Adds the record at table index `index` to the three indexes.
  void insertIntoIndexes(int index);

  ContactTable& table_;
  platform::AutoResetEvent* lock_;
  RandomSource random_;
  std::vector<int> byCode_;
  std::vector<int> byName_;
  std::vector<int> byPhone_;
  std::vector<ContactRecord> pending_;
};

// ---- Import ------------------------------------------------------------------------------------

// The thirteen titles of the import, in the order of the header template.
inline constexpr const char* kContactTitles[13] = {"编码", "姓名",     "电话",     "单位", "地址",  "国家", "省州",
                                                   "城市", "邮编",     "电子邮箱", "短信电话", "备注", "证照号"};
// Widths of the header template's columns, in pixels (the first eleven titles).
inline constexpr int kContactTitleWidths[13] = {80, 80, 110, 200, 200, 80, 80, 80, 80, 100, 90, 100, 100};
// The header template writes the first eleven.
inline constexpr int kHeaderTemplateColumns = 11;
inline constexpr const char* kHeaderTemplateName = "名录格式.xls";
inline constexpr const char* kContactImportCaption = "名录导入";

// The field a title names (0..12 in kContactTitles order), -1 for none.
int contactTitleIndex(std::string_view utf8Title);

// Cells as the spreadsheet layer reads them: any type already turned into text (UTF-8).
class ContactRowSource {
 public:
  virtual ~ContactRowSource() = default;
  // The last used row (1-based), 0 when the sheet is empty.
  virtual int rowCount() = 0;
  virtual std::string cellText(int row, int column) = 0;
};

struct ContactImportControl {
  const std::atomic<bool>* cancel = nullptr;  // set: stop after the row in work
  std::function<void(int rowsRead, int written)> progress;
};

struct ContactImportResult {
  enum class End { Finished, MissingColumns, CheckFailed, Stopped, WriteFailed, Unreadable };
  End end = End::Finished;
  int written = 0;
  std::string message;  // UTF-8: the count message, or why the import ended
  std::string caption;
};

// "本次导入共成功写入%d条名录。"
std::string importCountText(int written);

// Imports contacts from row 2 on: rows missing name, telephone or address are skipped, as are
// names, codes and telephones already present; an empty name after row 10 ends the import; a
// failed check ends it with the contacts written so far kept. The indexes are rebuilt on every
// way out.
ContactImportResult importContacts(AddressBook& book, ContactRowSource& rows, const ContactImportControl& control);

}  // namespace orvane::store
