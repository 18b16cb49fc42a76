#include "import/import_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace orvane::import {
namespace {

struct DecodeCase {
  const char* name;
  std::string bytes;
  int codePage;
  std::u16string text;
  SourceEncoding source;
};

TEST(ImportText, DecodesEachEncodingOnce) {
  using S = SourceEncoding;
  const DecodeCase cases[] = {
      // A byte-order mark wins over the format's code page and is not part of the text.
      {"utf8 bom", "\xEF\xBB\xBF\xE5\xBC\xA0\xE4\xB8\x89,a", 936, u"张三,a", S::utf8Bom},
      {"utf16le bom", std::string("\xFF\xFE\x2D\x4E,\0\xE9\0", 8), 54936, u"中,é", S::utf16le},
      {"utf16be bom", std::string("\xFE\xFF\x4E\x2D\0,", 6), 54936, u"中,", S::utf16be},
      {"cp1252", "caf\xE9", 1252, u"café", S::codePage},
      {"gbk", "\xD6\xD0,\x80", 936, u"中,€", S::codePage},
      {"gb18030 four bytes", "\x94\x39\xFC\x36", 54936, u"😀", S::codePage},
      {"cp874 through the C library's name", "\xA1", 874, u"ก", S::codePage},
      // Malformed input is replaced, never cut short: the text after it survives.
      {"invalid utf8 after bom", "\xEF\xBB\xBF" "a\xC3(b\xFF", 54936, u"a\uFFFD(b\uFFFD", S::utf8Bom},
      {"odd utf16 length", std::string("\xFF\xFE" "a\0b", 5), 54936, u"a\uFFFD", S::utf16le},
      {"bom only", "\xEF\xBB\xBF", 54936, u"", S::utf8Bom},
      {"empty", "", 54936, u"", S::codePage},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ImportText t = decodeImportFile(c.bytes, c.codePage);
    EXPECT_TRUE(t.ok());
    EXPECT_EQ(t.text, c.text);
    EXPECT_EQ(t.source, c.source);
  }
}

TEST(ImportText, UnknownCodePageIsReportedNotGuessed) {
  ImportText t = decodeImportFile("abc", 12345);
  EXPECT_FALSE(t.ok());
  EXPECT_TRUE(t.text.empty());
  EXPECT_EQ(t.error, u"文件编码(代码页 12345)无法识别。");
  // A byte-order mark needs no code page.
  EXPECT_TRUE(decodeImportFile("\xEF\xBB\xBF" "abc", 12345).ok());
}

struct FieldCase {
  const char* name;
  std::u16string value;
  bool keepReferences;
  std::string gbk;
};

TEST(ImportText, FieldsBecomeGbkOnce) {
  const FieldCase cases[] = {
      {"thai receiver keeps references", u"กข A", true, "&#3585;&#3586; A"},
      {"thai elsewhere", u"กข A", false, "?? A"},
      {"accent receiver keeps the GBK letter", u"é", true, "\xA8\xA6"},
      {"accent elsewhere is folded", u"Renée × Ø", false, "Renee \xA1\xC1 ?"},  // × and Ø are not folded
      {"chinese either way", u"中", false, "\xD6\xD0"},
      {"chinese receiver", u"中", true, "\xD6\xD0"},
      // Not cut: the field check must see that the value is too long.
      {"long receiver value", std::u16string(300, u'ก'), true, [] {
         std::string s;
         for (int i = 0; i < 300; ++i) s += "&#3585;";
         return s;
       }()},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(importFieldGbk(c.value, c.keepReferences), c.gbk);
  }
}

TEST(ImportText, FileInCodePageToReceiverAndSenderFields) {
  // The whole road for a cp1252 file: decoded once, then each field converted once.
  ImportText t = decodeImportFile("Jos\xE9", 1252);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(importFieldGbk(t.text, keepsReferences(15)), "Jos\xA8\xA6");  // 收件人
  EXPECT_EQ(importFieldGbk(t.text, keepsReferences(7)), "Jose");          // 发件人
  // A UTF-16 file's Thai receiver name keeps its characters as references.
  t = decodeImportFile(std::string("\xFF\xFE\x01\x0E", 4), 54936);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(importFieldGbk(t.text, keepsReferences(17)), "&#3585;");  // 收件地址
}

TEST(ImportText, ReceiverFieldsAreTheOnesThatKeepReferences) {
  for (int i = 0; i < 69; ++i) {
    const bool receiver = (i >= 15 && i <= 17) || (i >= 20 && i <= 22) || (i >= 50 && i <= 52);
    EXPECT_EQ(keepsReferences(i), receiver) << i;
  }
}

TEST(ImportText, ReadsUpToTheSizeLimit) {
  test::TempDir dir;
  const std::string path = dir / "orders.csv";
  test::writeFile(path, "\xEF\xBB\xBF" "a,b");
  ImportText t = readImportFile(path, 54936);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t.text, u"a,b");

  std::filesystem::resize_file(path, kMaxImportFileBytes);
  t = readImportFile(path, 936);
  EXPECT_TRUE(t.ok());
  EXPECT_EQ(t.text.size(), kMaxImportFileBytes - 3);  // BOM dropped, zeros kept

  std::filesystem::resize_file(path, kMaxImportFileBytes + 1);
  t = readImportFile(path, 936);
  EXPECT_EQ(t.error, u"文件太大，超过20000000 字节。");
  EXPECT_TRUE(t.text.empty());

  EXPECT_EQ(readImportFile(dir / "missing.csv", 936).error, u"文件打开错误。");
  EXPECT_EQ(readImportFile(dir.path(), 936).error, u"文件打开错误。");  // a directory
}

}  // namespace
}  // namespace orvane::import
