/*
 * Runs AddressBook on a ContactTable stored in a temporary directory and covers six areas: codes
 * built from the letters of a name, numeric codes drawn from a replaceable random source when a
 * name gives none, the checks a save applies, suggestion lookups by code, name and telephone, and
 * importing sheet rows through ContactRowSource. Fields go in as UTF-16 but are stored and
 * compared as GBK bytes, which is why the helpers convert both ways. Each test opens a fresh table
 * and rebuilds the indexes before any save.
 */
#include "store/address_book.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"
#include "util/encoding.h"

namespace orvane::store {
namespace {

// Converts UTF-8 test text to the GBK bytes the table stores and nameLetters reads.
std::string g(const std::string& utf8) { return util::utf16ToGbk(util::utf8ToUtf16(utf8)); }
std::u16string w(const std::string& utf8) { return util::utf8ToUtf16(utf8); }

// Every contact gets the same valid address, so only name, phone and code vary between cases.
ContactFields contact(const std::string& name, const std::string& phone, const std::string& code = "") {
  ContactFields f;
  f.name = w(name);
  f.phone = w(phone);
  f.code = w(code);
  f.address = w("北京市朝阳区建国路1号");
  return f;
}

// Returns the stored codes of a suggestion list, in list order.
std::vector<std::string> codes(const std::vector<ContactRecord>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.emplace_back(getText(c.code));
  return out;
}

class AddressBookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(table.openTable(dir / "rsdata.dat"), 0);
    // The indexes are rebuilt once the table is open, before any test saves.
    book.rebuildIndexes();
  }
  std::string add(const std::string& name, const std::string& phone, const std::string& code = "") {
    // An id of -1 asks save for a new contact. The returned code is the one the book chose.
    const ContactSaveResult r = book.save(-1, contact(name, phone, code));
    EXPECT_TRUE(r.ok) << name << ": " << r.message;
    return r.code;
  }

  test::TempDir dir;
  ContactTable table;
  AddressBook book{table};
};

TEST_F(AddressBookTest, CodesFromNameLetters) {
  EXPECT_EQ(add("王小明", "1"), "wxm");
  // A taken code gets a digit suffix counting from 0.
  EXPECT_EQ(add("王晓梅", "2"), "wxm0");
  EXPECT_EQ(add("吴秀美", "3"), "wxm1");
  // Cut at eleven letters, and shortened to make room for the suffix.
  EXPECT_EQ(add("王小明王小明王小明王小明", "4"), "wxmwxmwxmwx");
  // Eleven letters is the limit, so the duplicate keeps ten letters plus the suffix digit, still
  // eleven.
  EXPECT_EQ(add("王晓梅王晓梅王晓梅王晓梅", "5"), "wxmwxmwxmw0");
  // A double-byte character that is no Chinese character is stepped over whole: its trail byte
  // never pairs with the next character's lead byte.
  EXPECT_EQ(nameLetters("\x81\xA1" + g("王小明")), "wxm");
  // ASCII letters in a name give no code letters.
  EXPECT_EQ(nameLetters(g("Li王小明")), "wxm");
  // A Chinese character outside the letter table ends the letters.
  EXPECT_EQ(nameLetters(g("王，小明")), "w");
}

TEST_F(AddressBookTest, NamesWithoutLettersGetUniqueNumbers) {
  // The repeating list is indexed modulo its size, so successive candidates keep cycling through
  // it.
  std::vector<int> numbers{12, 34, 12, 34, 5, 6};
  std::size_t next = 0;
  book.setRandomSource([&] { return numbers[next++ % numbers.size()]; });
  EXPECT_EQ(add("，王小明", "1"), "1234");
  EXPECT_EQ(add("John Smith", "2"), "506");  // 1234 is taken: the next candidate
  // Every candidate taken: the search gives up with a message instead of looping.
  book.setRandomSource([] { return 12; });
  // With a constant source every candidate is 1212. Once that is taken the next save fails, writes
  // no row and leaves the count at three.
  ASSERT_EQ(add("Anna", "3"), "1212");
  const ContactSaveResult r = book.save(-1, contact("Bob", "4"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, kNoFreeCodeText);
  EXPECT_EQ(table.count(), 3);
}

TEST_F(AddressBookTest, SaveRules) {
  const ContactSaveResult first = book.save(-1, contact("王小明", "13800000001"));
  ASSERT_TRUE(first.ok);
  // This contact holds the empty telephone, so a later empty telephone counts as a duplicate.
  ASSERT_TRUE(book.save(-1, contact("李四", "")).ok);

  ContactFields shortAddress = contact("张三", "139");
  shortAddress.address = w("abcd");
  // The first contact's fields are reloaded so they can be saved again under its own id with a new
  // remark.
  ContactFields loaded = fieldsOf(*table.byId(first.id));
  loaded.remark = w("常用");
  struct Case {
    const char* what;
    std::int32_t id;
    ContactFields fields;
    bool ok;
    std::string message;
    std::string code;
  } cases[] = {
      {"duplicate name", -1, contact("王小明", "1"), false, kDuplicateNameText, ""},
      {"code typed in capitals", -1, contact("王五", "2", "WXM"), false, kDuplicateCodeText, ""},
      {"second contact without telephone", -1, contact("赵六", ""), false, kDuplicatePhoneText, ""},
      {"address of four bytes", -1, shortAddress, false, "[详细地址]不得短于 5 字符。", ""},
      {"capitals stored in lower case", -1, contact("钱七", "3", " QQ7 "), true, "", "qq7"},
      {"the loaded contact again", first.id, loaded, true, "", "wxm"},
      {"a contact deleted meanwhile", 99, contact("孙八", "4"), false, kContactGoneText, ""},
  };
  // Each failure leaves the row count unchanged and carries the contact error caption. Codes are
  // trimmed and lower-cased before the duplicate check, so WXM clashes with wxm and " QQ7 " is
  // stored as qq7. The update under its own id does not clash with itself and keeps wxm. Id 99
  // names no row.
  for (const Case& c : cases) {
    const int before = table.count();
    const ContactSaveResult r = book.save(c.id, c.fields);
    EXPECT_EQ(r.ok, c.ok) << c.what;
    if (!c.ok) {
      EXPECT_EQ(r.message, c.message) << c.what;
      EXPECT_EQ(r.caption, kContactErrorCaption) << c.what;
      EXPECT_EQ(table.count(), before) << c.what;
    } else {
      EXPECT_EQ(r.code, c.code) << c.what;
    }
  }
  // Two contacts saved first plus qq7 make three; the update added no row. Its remark is stored as
  // GBK.
  EXPECT_EQ(table.count(), 3);
  EXPECT_EQ(getText(table.byId(first.id)->remark), g("常用"));
}

TEST_F(AddressBookTest, Suggestions) {
  add("王小明", "13800000001");
  add("王晓梅", "13800000002");
  add("吴秀美", "13900000003");
  add("李小明", "02112345678");
  add("Walter", "0044123", "WALT");

  // Letters match codes by prefix, in code order.
  EXPECT_EQ(codes(book.contactSuggestions("wx")), (std::vector<std::string>{"wxm", "wxm0", "wxm1"}));
  // From the first match on, the entries that follow in the index (names by their GBK bytes).
  EXPECT_EQ(codes(book.contactSuggestions(g("王"))), (std::vector<std::string>{"wxm0", "wxm", "wxm1"}));
  // Only inside names: by containment, in table order.
  EXPECT_EQ(codes(book.contactSuggestions(g("小明"))), (std::vector<std::string>{"wxm", "lxm"}));
  // Capitals look among the names, ASCII case ignored.
  EXPECT_EQ(codes(book.contactSuggestions("WAL")), (std::vector<std::string>{"walt", "lxm", "wxm0", "wxm", "wxm1"}));
  EXPECT_TRUE(book.contactSuggestions("").empty());
  EXPECT_TRUE(book.contactSuggestions("zz").empty());

  EXPECT_EQ(codes(book.phoneSuggestions("138")), (std::vector<std::string>{"wxm", "wxm0", "wxm1"}));
  EXPECT_EQ(codes(book.phoneSuggestions("02")), (std::vector<std::string>{"lxm", "wxm", "wxm0", "wxm1"}));
  EXPECT_TRUE(book.phoneSuggestions("137").empty());

  // Four more names starting with 王 give more than five matches for "w".
  for (int i = 0; i < 4; ++i) add("王" + std::string(1, static_cast<char>('a' + i)), "2" + std::to_string(i));
  EXPECT_EQ(book.contactSuggestions("w").size(), 5u);  // at most five

  // After a delete the indexes follow the table.
  ASSERT_EQ(book.remove({table.at(0)->id}), 1);
  EXPECT_EQ(codes(book.contactSuggestions("wx")), (std::vector<std::string>{"wxm0", "wxm1"}));
  ASSERT_TRUE(book.findByPhone("13900000003"));
  EXPECT_EQ(getText(book.findByPhone("13900000003")->name), g("吴秀美"));
  EXPECT_FALSE(book.findByName(g("王小明")));
}

// A worksheet in memory: rows of cells from row 1.
class Rows final : public ContactRowSource {
 public:
  // Rows and columns count from 1, and anything outside the sheet reads as an empty cell.
  explicit Rows(std::vector<std::vector<std::string>> rows) : rows_(std::move(rows)) {}
  int rowCount() override { return static_cast<int>(rows_.size()); }
  std::string cellText(int row, int column) override {
    if (row < 1 || row > rowCount()) return {};
    const auto& r = rows_[static_cast<std::size_t>(row - 1)];
    return column >= 1 && column <= static_cast<int>(r.size()) ? r[static_cast<std::size_t>(column - 1)] : "";
  }

 private:
  std::vector<std::vector<std::string>> rows_;
};

// The header row. The padded 姓名 title is still recognised, and 城市 is an optional column that gets
// read.
const std::vector<std::string> kTitles{" 姓名 ", "电话", "地址", "编码", "城市"};

TEST_F(AddressBookTest, ImportRows) {
  add("王小明", "13800000001");
  std::vector<std::vector<std::string>> sheet{kTitles};
  sheet.push_back({"张三", "100", "上海市浦东新区1号", "", "上海"});       // row 2
  sheet.push_back({"王小明", "101", "上海市浦东新区2号", "", ""});         // 3: name present
  sheet.push_back({"李四", "102", "上海市浦东新区3号", "ZSX", ""});        // 4: code zsx is new
  sheet.push_back({"", "103", "上海市浦东新区4号", "", ""});               // 5: no name
  sheet.push_back({"王五", "13800000001", "上海市浦东新区5号", "", ""});   // 6: telephone present
  sheet.push_back({"赵六", "104", "", "", ""});                            // 7: no address
  sheet.push_back({"钱七", "105", "上海市浦东新区7号", "zsx", ""});        // 8: code taken in row 4
  sheet.push_back({"孙八", "106", std::string(300, 'x'), "", ""});         // 9: overlong cell is empty
  sheet.push_back({"", "", "", "", ""});                                   // 10
  sheet.push_back({"周九", "107", "上海市浦东新区11号", "", ""});          // 11
  sheet.push_back({"", "", "", "", ""});                                   // 12: ends the import
  sheet.push_back({"吴十", "108", "上海市浦东新区13号", "", ""});
  Rows rows(sheet);
  std::vector<std::pair<int, int>> progress;
  ContactImportControl control;
  control.progress = [&](int read, int written) { progress.emplace_back(read, written); };
  // Rows 2, 4 and 11 are written, three in all; the others are skipped for the reasons beside
  // them. The last progress report is 10 rows read (rows 2 to 11) with 3 written.
  const ContactImportResult r = importContacts(book, rows, control);
  EXPECT_EQ(r.end, ContactImportResult::End::Finished);
  EXPECT_EQ(r.written, 3);
  EXPECT_EQ(r.message, "本次导入共成功写入3条名录。");
  ASSERT_EQ(table.count(), 4);
  // table.at(1) is row 2's contact, right after the one added first, and it carries its optional
  // city.
  EXPECT_EQ(getText(table.at(1)->city), g("上海"));
  EXPECT_EQ(codes(book.contactSuggestions("zs")), (std::vector<std::string>{"zs", "zsx"}));
  EXPECT_EQ(getText(table.at(3)->name), g("周九"));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), std::make_pair(10, 3));
}

TEST_F(AddressBookTest, ImportStopsAtMissingColumnsFailedCheckAndCancel) {
  Rows noAddress({{"姓名", "电话", "单位"}, {"张三", "1", "x"}});
  // Name, telephone and address are required. Without the address column nothing is written.
  ContactImportResult r = importContacts(book, noAddress, {});
  EXPECT_EQ(r.end, ContactImportResult::End::MissingColumns);
  EXPECT_EQ(r.message, "缺少基本数据,不能导入!\r\n基本数据为:\r\n姓名\r\n电话\r\n地址");
  EXPECT_EQ(table.count(), 0);

  // Row 3's postcode fails its check: row 2 stays, and the indexes know it.
  Rows failing({{"姓名", "电话", "地址", "邮编"},
                {"张三", "1", "上海市1号", "200000"},
                {"李四", "2", "上海市2号", "2000000000000000"},
                {"王五", "3", "上海市3号", ""}});
  // Row 3's 16-digit postcode exceeds the 15 limit and ends the import, so row 4 is never written.
  r = importContacts(book, failing, {});
  EXPECT_EQ(r.end, ContactImportResult::End::CheckFailed);
  EXPECT_EQ(r.message, "[邮编]长度不得超过 15 字符。");
  EXPECT_EQ(r.caption, kContactErrorCaption);
  EXPECT_EQ(table.count(), 1);
  EXPECT_EQ(codes(book.contactSuggestions("z")), (std::vector<std::string>{"zs"}));
  EXPECT_EQ(codes(book.contactSuggestions(g("张"))), (std::vector<std::string>{"zs"}));

  // A stop asked for ends before the next row.
  std::atomic<bool> cancel{false};
  ContactImportControl control;
  control.cancel = &cancel;
  control.progress = [&](int, int written) {
    // Sets the stop flag after the first write, and it is seen before the second row.
    if (written == 1) cancel = true;
  };
  Rows more({{"姓名", "电话", "地址"}, {"赵六", "4", "上海市4号"}, {"钱七", "5", "上海市5号"}});
  r = importContacts(book, more, control);
  EXPECT_EQ(r.end, ContactImportResult::End::Stopped);
  EXPECT_EQ(r.written, 1);
  EXPECT_EQ(table.count(), 2);
  EXPECT_EQ(codes(book.contactSuggestions("zl")), (std::vector<std::string>{"zl", "zs"}));
}

}  // namespace
}  // namespace orvane::store
