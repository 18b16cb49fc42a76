/*
 * Tests the settings store: the fixed name tables and province list, the 1364-byte prgset.dat
 * block of UTF-16LE text slots with its optional 12-byte options tail, the prefill and dialog
 * check that fit sender texts to their GBK record byte limits, prompt.dat phrase parsing, and the
 * 84-byte balanceset.ini scale block. Expected file images are built by hand from slot offsets, so
 * a change in the code's own table shows. Saves replace the file through a renamed temporary, so
 * tests look at leftover files, inode and permissions. A failed load must reset the in-memory
 * values rather than keep earlier ones.
 */
#include "store/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "util/file_io.h"
#include "util/encoding.h"
#include "util/utf.h"

namespace orvane::store {
namespace {

std::u16string repeat(std::u16string_view unit, std::size_t times) {
  std::u16string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// Lists bare file names in a directory; tests compare it with a single name to catch temporaries
// left behind by a save.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// UTF-16LE bytes of a text followed by its terminator, as a prgset.dat slot starts.
std::string slotBytes(std::u16string_view text) {
  return util::utf16leBytes(text) + std::string(2, '\0');
}

// ---- Name tables ----------------------------------------------------------------------------

TEST(SettingsNames, EntriesAndIndicesOutsideTheTables) {
  // Each case pairs a table and an index with the expected name; an index outside the table gives
  // an empty name instead of failing.
  struct Case {
    NameTable table;
    int index;
    std::u16string_view name;
  };
  const Case cases[] = {
      {NameTable::ItemType, 0, u"文件"},      {NameTable::ItemType, 2, u"防水袋"},
      {NameTable::ItemType, 3, u""},          {NameTable::ItemType, -1, u""},
      {NameTable::PayWay, 0, u"月结"},        {NameTable::PayWay, 2, u"到付"},
      {NameTable::PayWay, 255, u""},          {NameTable::Language, 1, u"华语"},
      {NameTable::Language, 3, u""},          {NameTable::RecordState, 0, u"未发"},
      {NameTable::RecordState, 10, u"销毁"},  {NameTable::RecordState, 11, u""},
      {NameTable::ScanKind, 3, u"签收"},      {NameTable::ScanKind, 5, u""},
      {NameTable::ScanKind, INT_MIN, u""},    {NameTable::RecordState, INT_MAX, u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nameOf(c.table, c.index), c.name)
        << static_cast<int>(c.table) << "[" << c.index << "]";
  }
  // RecordState holds 11 names, so index 10 is the last valid one and 11 is the first outside.
  EXPECT_EQ(nameCount(NameTable::RecordState), 11);
  for (NameTable t : {NameTable::ItemType, NameTable::PayWay, NameTable::Language,
                      NameTable::RecordState, NameTable::ScanKind}) {
    // Every valid index must give a non-empty name of at most 7 UTF-16 units.
    for (int i = 0; i < nameCount(t); ++i) {
      EXPECT_FALSE(nameOf(t, i).empty());
      EXPECT_LE(nameOf(t, i).size(), 7u);
    }
  }
}

TEST(SettingsNames, ProvincesInGbk) {
  auto wide = provinceNamesWide();
  auto gbk = provinceNames();
  // Both lists must hold 34 entries in the same order, so index i of one converts to index i of
  // the other.
  ASSERT_EQ(wide.size(), 34u);
  ASSERT_EQ(gbk.size(), 34u);
  EXPECT_EQ(wide.front(), u"安徽");
  EXPECT_EQ(wide[9], u"黑龙江");
  EXPECT_EQ(wide.back(), u"澳门");
  for (std::size_t i = 0; i < gbk.size(); ++i) {
    EXPECT_LE(gbk[i].size(), 7u);
    // Every province character takes two GBK bytes, so the byte length is twice the UTF-16 length;
    // with at most 7 bytes, a name has at most three characters.
    EXPECT_EQ(gbk[i].size(), 2 * wide[i].size()) << "every character has a double-byte code";
    EXPECT_EQ(util::gbkToUtf16(gbk[i]), wide[i]);
  }
  EXPECT_EQ(gbk[0], "\xB0\xB2\xBB\xD5");  // 安徽 in code page 936
}

// ---- prgset.dat -----------------------------------------------------------------------------

ProgramSettings sampleProgramSettings() {
  // Fills twelve fields, including a CR LF inside the address, which must survive the slot round
  // trip unchanged.
  ProgramSettings s;
  s.programNumber = 7;
  s[ProgramField::Departure] = u"深圳";
  s[ProgramField::SenderName] = u"张三";
  s[ProgramField::Department] = u"销售部";
  s[ProgramField::Telephone] = u"0755-12345678";
  s[ProgramField::Postcode] = u"518000";
  s[ProgramField::Company] = u"奥凡贸易有限公司";
  s[ProgramField::Address] = u"南山区科技园\r\n一路1号";
  s[ProgramField::Country] = u"CN";
  s[ProgramField::Province] = u"广东";
  s[ProgramField::City] = u"深圳市";
  s[ProgramField::Email] = u"zhang@example.com";
  s[ProgramField::TextMessage] = u"13800000000";
  return s;
}

TEST(ProgramSettingsFile, GoldenLayout) {
  test::TempDir home;
  AppSettings settings;
  settings.program = sampleProgramSettings();
  ASSERT_TRUE(settings.saveProgramSettings(home.path()));

  // Built by hand from the file's slot table, independently of the code's own table.
  std::string expected(1364, '\0');
  // The program number is a little-endian int32 at offset 0; 7 fits in its low byte and the other
  // three bytes stay zero.
  expected[0] = 7;
  // Writes a slot's UTF-16LE text and its two-byte terminator at a fixed offset; bytes after the
  // terminator stay zero.
  auto put = [&](std::size_t offset, std::u16string_view text) {
    std::string bytes = slotBytes(text);
    expected.replace(offset, bytes.size(), bytes);
  };
  put(4, u"深圳");
  put(132, u"张三");
  put(196, u"销售部");
  put(260, u"0755-12345678");
  put(388, u"518000");
  put(420, u"奥凡贸易有限公司");
  put(676, u"南山区科技园\r\n一路1号");
  put(932, u"CN");
  put(1060, u"广东");
  put(1124, u"深圳市");
  put(1188, u"zhang@example.com");
  put(1316, u"13800000000");
  EXPECT_EQ(test::readFile(home / "prgset.dat"), expected);

  AppSettings reread;
  ASSERT_TRUE(reread.loadProgramSettings(home.path()));
  EXPECT_EQ(reread.program.programNumber, 7);
  // The reload must match every field, not only the number, so a slot offset that differs between
  // writing and reading fails here.
  EXPECT_EQ(reread.program.fields, settings.program.fields);
}

TEST(ProgramSettingsFile, OnlyAFileOfExactly1364BytesIsRead) {
  test::TempDir home;
  AppSettings writer;
  writer.program = sampleProgramSettings();
  ASSERT_TRUE(writer.saveProgramSettings(home.path()));
  const std::string good = test::readFile(home / "prgset.dat");
  ASSERT_EQ(good.size(), 1364u);

  struct Case {
    std::string bytes;
    bool read;
  };
  // A block one byte short, one byte long or empty is rejected; only the exact length is read.
  const Case cases[] = {
      {good.substr(0, 1363), false},
      {good, true},
      {good + '\0', false},
      {std::string(), false},
  };
  for (const auto& c : cases) {
    test::writeFile(home / "prgset.dat", c.bytes);
    AppSettings s;
    // Fields are prefilled before each load so that a rejected file is shown to clear them rather
    // than leave them.
    s.program = sampleProgramSettings();  // whatever was loaded before must not survive
    EXPECT_EQ(s.loadProgramSettings(home.path()), c.read) << c.bytes.size();
    if (c.read) {
      EXPECT_EQ(s.program.fields, writer.program.fields);
    } else {
      EXPECT_EQ(s.program.programNumber, 0) << c.bytes.size();
      for (const auto& f : s.program.fields) EXPECT_TRUE(f.empty()) << c.bytes.size();
    }
  }

  std::filesystem::remove(home / "prgset.dat");
  AppSettings missing;
  // A missing file is also a failed load and leaves the number at 0.
  EXPECT_FALSE(missing.loadProgramSettings(home.path()));
  EXPECT_EQ(missing.program.programNumber, 0);
}

TEST(ProgramSettingsFile, ClientOptionsFollowTheBlockOnlyWhileOneIsOn) {
  test::TempDir home;
  AppSettings writer;
  writer.program = sampleProgramSettings();
  ASSERT_TRUE(writer.saveProgramSettings(home.path()));
  const std::string plain = test::readFile(home / "prgset.dat");
  // With every option off, the file has the same length as one written before the options existed.
  ASSERT_EQ(plain.size(), 1364u) << "no option on: the file keeps its length";

  struct Case {
    ClientOptions options;
    std::string tail;  // the bytes after the block
  };
  const std::string on(1, '\1'), off(1, '\0'), pad(3, '\0');
  // Each option takes four bytes after the block: a flag byte and three zero bytes, in a fixed
  // order, 12 bytes in all.
  const Case cases[] = {
      {{true, false, false}, on + pad + off + pad + off + pad},
      {{false, true, false}, off + pad + on + pad + off + pad},
      {{false, false, true}, off + pad + off + pad + on + pad},
      {{true, true, true}, on + pad + on + pad + on + pad},
  };
  for (const Case& c : cases) {
    writer.program.options = c.options;
    ASSERT_TRUE(writer.saveProgramSettings(home.path()));
    const std::string bytes = test::readFile(home / "prgset.dat");
    ASSERT_EQ(bytes.size(), 1376u);
    // The options are appended after the block, so every slot keeps its offset and older readers
    // still find the fields.
    EXPECT_EQ(bytes.substr(0, 1364), plain) << "appended: no field moves";
    EXPECT_EQ(bytes.substr(1364), c.tail);
    AppSettings reread;
    ASSERT_TRUE(reread.loadProgramSettings(home.path()));
    EXPECT_EQ(reread.program.options, c.options);
    EXPECT_EQ(reread.program.fields, writer.program.fields);
  }

  // Switched off again: back to the plain block, which reads with every option off, as a file
  // written before the options existed does.
  writer.program.options = {};
  // Saving with all options off writes the plain 1364-byte file again rather than a tail of zeros.
  ASSERT_TRUE(writer.saveProgramSettings(home.path()));
  EXPECT_EQ(test::readFile(home / "prgset.dat"), plain);
  AppSettings reread;
  // The reread starts with every option on, to show that loading a plain block clears them.
  reread.program.options = {true, true, true};
  ASSERT_TRUE(reread.loadProgramSettings(home.path()));
  EXPECT_EQ(reread.program.options, ClientOptions{});

  // Any other value than 0 is on; a block cut inside the options is not read at all.
  std::string odd = plain + std::string("\x07\0\0\0\0\0\0\0\xff\xff\xff\xff", 12);
  test::writeFile(home / "prgset.dat", odd);
  ASSERT_TRUE(reread.loadProgramSettings(home.path()));
  EXPECT_EQ(reread.program.options, (ClientOptions{true, false, true}));
  // A 1370-byte file stops inside the tail; the load fails and the options fall back to all off.
  test::writeFile(home / "prgset.dat", odd.substr(0, 1370));
  EXPECT_FALSE(reread.loadProgramSettings(home.path()));
  EXPECT_EQ(reread.program.options, ClientOptions{});
}

TEST(ProgramSettingsFile, SavingOverAFileOfAnotherLengthWritesAFreshBlock) {
  test::TempDir home;
  // A 1365-byte file of 'x' is rejected on load, so the save below must not reuse any of its
  // bytes.
  test::writeFile(home / "prgset.dat", std::string(1365, 'x'));
  AppSettings s;
  EXPECT_FALSE(s.loadProgramSettings(home.path()));
  s.program[ProgramField::SenderName] = u"李四";
  ASSERT_TRUE(s.saveProgramSettings(home.path()));
  std::string bytes = test::readFile(home / "prgset.dat");
  ASSERT_EQ(bytes.size(), 1364u);
  // The slot holds four bytes of text and two of terminator, six bytes in all.
  EXPECT_EQ(bytes.substr(132, 6), slotBytes(u"李四"));
  // Program number 0 and an empty departure slot leave bytes 0 to 131 all zero, with none of the
  // old 'x' bytes left.
  EXPECT_EQ(bytes.substr(0, 132), std::string(132, '\0'));
  // The temporary file of the replacement is gone.
  EXPECT_EQ(filesIn(home.path()), std::vector<std::string>{"prgset.dat"});
}

TEST(ProgramSettingsFile, ProgramNumberOutsideZeroToNineBecomesZero) {
  struct Case {
    std::int32_t number;
    std::int32_t stored;
  };
  // Numbers outside 0 to 9 are stored as 0; 0, 3 and 9 stay as they are.
  const Case cases[] = {{12, 0}, {10, 0}, {-1, 0}, {INT_MIN, 0}, {0, 0}, {9, 9}, {3, 3}};
  test::TempDir home;
  for (const auto& c : cases) {
    AppSettings s;
    s.program.programNumber = c.number;
    ASSERT_TRUE(s.saveProgramSettings(home.path()));
    std::string bytes = test::readFile(home / "prgset.dat");
    std::int32_t onDisk = 0;
    std::memcpy(&onDisk, bytes.data(), 4);
    EXPECT_EQ(onDisk, c.stored) << c.number;

    // A file written elsewhere with the number itself reads as the normalised number.
    std::memcpy(bytes.data(), &c.number, 4);
    test::writeFile(home / "prgset.dat", bytes);
    AppSettings reread;
    ASSERT_TRUE(reread.loadProgramSettings(home.path()));
    EXPECT_EQ(reread.program.programNumber, c.stored) << c.number;
  }
}

TEST(ProgramSettingsFile, TextsAreCutToTheirSlots) {
  ProgramSettings s;
  // The address slot holds 256 bytes, which is 128 units; 127 characters fit and the last unit is
  // the terminator.
  s[ProgramField::Address] = repeat(u"地", 200);
  s[ProgramField::Country] = u"CN";
  // 30 letters, then a character outside the BMP on units 30 and 31: the 32-unit slot keeps
  // 31 units, which would end in half a surrogate pair.
  s[ProgramField::SenderName] = repeat(u"A", 30) + u"\U0001F600";
  // Encodes and decodes in memory without touching a file, so only the slot cutting is under test.
  auto block = encodeProgramSettings(s);
  ProgramSettings back = decodeProgramSettings(block);
  EXPECT_EQ(back[ProgramField::Address], repeat(u"地", 127));
  EXPECT_EQ(back[ProgramField::Country], u"CN");
  EXPECT_EQ(back[ProgramField::SenderName], repeat(u"A", 30));
  // Bytes 254 and 255 of the address slot are the terminator after 127 two-byte characters.
  EXPECT_EQ(block[676 + 254], 0);
  EXPECT_EQ(block[676 + 255], 0);
}

TEST(ProgramSettingsFile, ASlotWithoutTerminatorEndsAtTheSlot) {
  std::array<std::uint8_t, kProgramSettingsSize> block{};
  // Postcode slot (388, 32 bytes) full of '9' without a NUL; the company slot follows.
  for (std::size_t i = 0; i < 32; i += 2) block[388 + i] = '9';
  block[420] = 'X';
  ProgramSettings s = decodeProgramSettings(block);
  EXPECT_EQ(s[ProgramField::Postcode], repeat(u"9", 16));
  // Decoding the postcode stops at its slot end, so the company's 'X' at offset 420 is not read
  // into it.
  EXPECT_EQ(s[ProgramField::Company], u"X");
}

TEST(ProgramSettingsFile, SaveReplacesTheFileAndKeepsItsPermissions) {
  test::TempDir home;
  AppSettings s;
  s.program = sampleProgramSettings();
  ASSERT_TRUE(s.saveProgramSettings(home.path()));
  struct stat st {};
  ASSERT_EQ(::stat((home / "prgset.dat").c_str(), &st), 0);
  // The test expects a freshly created file to have mode 0644.
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // After chmod to 0600, the next save must carry that mode over to the replacement file.
  ASSERT_EQ(::chmod((home / "prgset.dat").c_str(), 0600), 0);
  ino_t before = st.st_ino;
  s.program.programNumber = 2;
  // A home path ending in a slash must resolve to the same prgset.dat.
  ASSERT_TRUE(s.saveProgramSettings(home.path() + "/"));  // a trailing slash is fine too
  ASSERT_EQ(::stat((home / "prgset.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A changed inode shows the file was replaced by rename, not rewritten in place.
  EXPECT_NE(st.st_ino, before) << "a new file was renamed into place";
  EXPECT_EQ(test::readFile(home / "prgset.dat")[0], 2);
  EXPECT_EQ(filesIn(home.path()), std::vector<std::string>{"prgset.dat"});
}

TEST(ProgramSettingsFile, SaveIntoAMissingDirectoryFails) {
  test::TempDir home;
  AppSettings s;
  EXPECT_FALSE(s.saveProgramSettings(home / "absent"));
  EXPECT_FALSE(s.savePrompts(home / "absent", u"AB"));
  EXPECT_FALSE(s.saveScaleBlock(home / "absent"));
  // A failed save leaves nothing behind in the parent directory, not even a temporary file.
  EXPECT_TRUE(filesIn(home.path()).empty());
}

// ---- Prefill and the dialog check -----------------------------------------------------------

TEST(ProgramSettingsPrefill, CutsAtTheRecordByteLimitOnAWholeCharacter) {
  struct Case {
    ProgramField field;
    std::u16string stored;
    std::u16string prefill;
  };
  const Case cases[] = {
      // SNAME takes 30 GBK bytes: 30 Chinese characters are 60.
      {ProgramField::SenderName, repeat(u"张", 30), repeat(u"张", 15)},
      // One ASCII byte first: 1 + 15 × 2 = 31, so the 15th character goes, not half of it.
      {ProgramField::SenderName, u"A" + repeat(u"张", 15), u"A" + repeat(u"张", 14)},
      {ProgramField::SenderName, repeat(u"A", 30), repeat(u"A", 30)},
      {ProgramField::Department, repeat(u"部", 16), repeat(u"部", 15)},
      {ProgramField::Province, repeat(u"省", 30), repeat(u"省", 15)},
      // SCITY takes 63 bytes: 30 Chinese characters fit.
      {ProgramField::City, repeat(u"城", 30), repeat(u"城", 30)},
      {ProgramField::Departure, repeat(u"x", 63), repeat(u"x", 62)},
      {ProgramField::Company, repeat(u"公", 127), repeat(u"公", 63)},
      {ProgramField::TextMessage, repeat(u"8", 22), repeat(u"8", 22)},
      // Accented letters are stored folded, one byte each.
      {ProgramField::SenderName, repeat(u"é", 31), repeat(u"é", 30)},
      // A character GBK cannot hold is stored as one '?'.
      {ProgramField::Postcode, repeat(u"1", 14) + u"\U0001F600" + u"2",
       repeat(u"1", 14) + u"\U0001F600"},
      {ProgramField::Email, u"", u""},
  };
  // For each case, the prefilled UTF-16 text must convert to GBK within the record limit, and the
  // entry form's own length check must accept it and store the same bytes.
  for (const auto& c : cases) {
    ProgramSettings s;
    s[c.field] = c.stored;
    std::u16string prefill = prefillText(s, c.field);
    EXPECT_EQ(prefill, c.prefill) << util::utf16ToUtf8(c.stored);
    const ProgramFieldInfo& info = programFieldInfo(c.field);
    std::string gbk = prefillGbk(s, c.field);
    EXPECT_LE(gbk.size(), info.recordMaxBytes);
    // What the entry form stores from the prefilled field passes its own length check.
    std::string stored;
    // Arguments 0 and the record limit give the byte bounds for the check.
    EXPECT_TRUE(util::takeFieldText(prefill, stored, 0, static_cast<int>(info.recordMaxBytes),
                                    info.label, false)
                    .ok());
    EXPECT_EQ(stored, gbk);
  }
}

TEST(ProgramSettingsPrefill, DialogCheckReportsTheFirstFieldOverItsRecordLimit) {
  ProgramSettings s = sampleProgramSettings();
  EXPECT_TRUE(checkProgramSettings(s).ok());

  // Sixteen two-byte characters make 32 bytes, over the 30-byte limit; the company's 64 characters
  // make 128 bytes, over 126.
  s[ProgramField::SenderName] = repeat(u"张", 16);  // 32 bytes
  s[ProgramField::Company] = repeat(u"公", 64);     // 128 bytes
  util::FieldTextResult r = checkProgramSettings(s);
  ASSERT_FALSE(r.ok());
  // Both fields are over their limits, but the sender name is reported because it is checked
  // first.
  EXPECT_EQ(r.label, u"姓名");
  EXPECT_EQ(r.limit, 30);
  EXPECT_EQ(r.message(), u"[姓名]长度不得超过 30 字符。");

  // With the sender name back at 30 bytes, the check moves on and reports the company with its 126
  // limit.
  s[ProgramField::SenderName] = repeat(u"张", 15);
  r = checkProgramSettings(s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), u"[单位]长度不得超过 126 字符。");
}

// ---- prompt.dat -----------------------------------------------------------------------------

TEST(Prompts, LineRules) {
  struct Case {
    std::u16string_view text;
    std::vector<std::u16string> phrases;
  };
  const Case cases[] = {
      {u"常用一\r\n常用二\r\n", {u"常用一", u"常用二"}},
      {u"AB", {u"AB"}},
      {u"", {}},
      // An empty second line ends the list; what follows it is not read.
      {u"AB\r\n\r\nCD", {u"AB"}},
      {u"AB\n\nCD", {u"AB"}},
      // A one-character line without anything before its line feed ends the list there ...
      {u"AB\r\nC\nDE", {u"AB"}},
      {u"A\nBC", {}},
      // ... but a one-character phrase written as "C\r\n" is kept, without its CR.
      {u"AB\r\nC\r\nDE", {u"AB", u"C", u"DE"}},
      // Carriage returns and spaces that start a following line are skipped; tabs are not.
      {u"AB\n   CD\r\n \r\r EF", {u"AB", u"CD", u"EF"}},
      {u"AB\n\tCD", {u"AB", u"\tCD"}},
      {u" AB\nCD", {u" AB", u"CD"}},
      {u"AB\n \nCD", {u"AB"}},
      {u"AB\r\r\nCD", {u"AB", u"CD"}},
      {u"\uFEFFAB\r\nCD", {u"AB", u"CD"}},
      {std::u16string_view(u"AB\0CD\nEF", 8), {u"AB"}},
      {u"AB\nCD\n", {u"AB", u"CD"}},
  };
  // Each case is printed as UTF-8 on failure, so a failing case can be read.
  for (const auto& c : cases) {
    EXPECT_EQ(parsePrompts(c.text), c.phrases) << util::utf16ToUtf8(c.text);
  }
}

TEST(Prompts, SaveWritesUtf16WithoutBomAndReloads) {
  test::TempDir home;
  AppSettings s;
  // The one-character line "X" ends in CR LF, so the parse keeps it as a phrase.
  const std::u16string text = u"请勿挤压\r\nX\r\n易碎品";
  ASSERT_TRUE(s.savePrompts(home.path(), text));
  // The file holds exactly the UTF-16LE bytes of the text, with no byte-order mark.
  EXPECT_EQ(test::readFile(home / "prompt.dat"), util::utf16leBytes(text));
  const std::vector<std::u16string> expected = {u"请勿挤压", u"X", u"易碎品"};
  // Saving also parses the text into the in-memory list, so no reload is needed to see it.
  EXPECT_EQ(s.prompts(), expected);

  AppSettings reread;
  ASSERT_TRUE(reread.loadPrompts(home.path()));
  EXPECT_EQ(reread.prompts(), expected);
}

TEST(Prompts, MissingOddAndOversizedFiles) {
  test::TempDir home;
  AppSettings s;
  // A stale list is set first, to show that a missing file clears it.
  s.promptList = {u"old"};
  EXPECT_FALSE(s.loadPrompts(home.path()));
  EXPECT_TRUE(s.prompts().empty());

  // A stray last byte is half a unit.
  test::writeFile(home / "prompt.dat", util::utf16leBytes(u"AB\r\nCD") + "E");
  ASSERT_TRUE(s.loadPrompts(home.path()));
  EXPECT_EQ(s.prompts(), (std::vector<std::u16string>{u"AB", u"CD"}));

  // Only 127998 bytes (63999 units) are read.
  std::u16string big = u"first\r\n" + repeat(u"x", 63999 - 7 - 1) + u"YZ";
  test::writeFile(home / "prompt.dat", util::utf16leBytes(big));
  ASSERT_TRUE(s.loadPrompts(home.path()));
  ASSERT_EQ(s.prompts().size(), 2u);
  EXPECT_EQ(s.prompts()[1], repeat(u"x", 63999 - 8) + u"Y");

  // Saving writes no more than a load reads back, and the list matches the reload.
  ASSERT_TRUE(s.savePrompts(home.path(), big));
  EXPECT_EQ(test::readFile(home / "prompt.dat").size(), 127998u);
  AppSettings reread;
  ASSERT_TRUE(reread.loadPrompts(home.path()));
  EXPECT_EQ(reread.prompts(), s.prompts());
}

// ---- balanceset.ini and load(home) ----------------------------------------------------------

TEST(ScaleBlockFile, DefaultsAndExactSize) {
  ScaleBlock defaults{};
  // Default block: byte 5 is 8, byte 6 is 18, byte 8 is 0x3D and bytes 16 to 17 hold 1200; all
  // other bytes are zero.
  defaults[5] = 8;
  defaults[6] = 18;
  defaults[8] = 0x3D;
  defaults[16] = 0xB0;  // 1200 little-endian
  defaults[17] = 0x04;
  EXPECT_EQ(defaultScaleBlock(), defaults);

  test::TempDir home;
  AppSettings s;
  EXPECT_FALSE(s.loadScaleBlock(home.path()));
  EXPECT_EQ(s.scaleBlock, defaults);

  std::string custom(84, '\0');
  for (std::size_t i = 0; i < custom.size(); ++i) custom[i] = static_cast<char>(i + 1);
  // Files one byte short or one byte long are both rejected, and the block keeps its defaults.
  for (std::size_t size : {83u, 85u}) {
    std::string bytes = custom;
    bytes.resize(size, '\x55');
    test::writeFile(home / "balanceset.ini", bytes);
    EXPECT_FALSE(s.loadScaleBlock(home.path())) << size;
    EXPECT_EQ(s.scaleBlock, defaults) << size;
  }
  test::writeFile(home / "balanceset.ini", custom);
  ASSERT_TRUE(s.loadScaleBlock(home.path()));
  // An 84-byte file is taken byte for byte, with no check of its contents.
  EXPECT_EQ(std::string(s.scaleBlock.begin(), s.scaleBlock.end()), custom);

  s.scaleBlock[0] = 1;
  ASSERT_TRUE(s.saveScaleBlock(home.path()));
  std::string written = test::readFile(home / "balanceset.ini");
  EXPECT_EQ(written.size(), 84u);
  EXPECT_EQ(written[0], 1);
  // A save writes back the whole 84-byte block, so only the changed byte 0 differs from the custom
  // file.
  EXPECT_EQ(written.substr(1), custom.substr(1));
}

TEST(AppSettingsLoad, ReadsAllThreeFiles) {
  test::TempDir home;
  {
    AppSettings writer;
    writer.program = sampleProgramSettings();
    ASSERT_TRUE(writer.saveProgramSettings(home.path()));
    ASSERT_TRUE(writer.savePrompts(home.path(), u"易碎品\r\n"));
    writer.scaleBlock[0] = 1;
    ASSERT_TRUE(writer.saveScaleBlock(home.path()));
  }
  AppSettings s;
  // load(home) reads all three files in one call; its result is not checked here, only the values
  // it leaves.
  s.load(home.path());
  EXPECT_EQ(s.program.programNumber, 7);
  EXPECT_EQ(s.program[ProgramField::SenderName], u"张三");
  EXPECT_EQ(s.prompts(), std::vector<std::u16string>{u"易碎品"});
  EXPECT_EQ(s.scaleBlock[0], 1);
  // Byte 6 still holds its default of 18, showing that the writer's untouched bytes were saved and
  // read back as defaults.
  EXPECT_EQ(s.scaleBlock[6], 18);
}

}  // namespace
}  // namespace orvane::store
