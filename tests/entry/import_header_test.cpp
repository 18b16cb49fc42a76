/*
 * Checks the header export against the import column list. The export drops exactly the packing
 * and transport-note columns and keeps the import's order and widths for every other column. The
 * export file goes to the desktop folder, or to a DATA_TEMP folder under the program folder when
 * the desktop is empty.
 */
#include "entry/import_header.h"

#include <gtest/gtest.h>

#include "util/utf.h"

namespace orvane::entry {
namespace {

// Converts to UTF-8 so that a failing comparison prints readable text.
std::string utf8(std::u16string_view s) { return util::utf16ToUtf8(s); }

TEST(ImportHeaderTest, ExportLeavesOutPackingAndTransportNoteOnly) {
  ASSERT_EQ(importColumns().size(), 69u);
  const auto out = headerExportColumns();
  ASSERT_EQ(out.size(), 67u);
  EXPECT_EQ(utf8(out.front().name), "运单号");
  EXPECT_EQ(out.front().width, 110);
  EXPECT_EQ(utf8(out.back().name), "物品净重");
  // 物品税率 is followed directly by 声明价值 in the export.
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    if (out[i].name == u"物品税率") {
      EXPECT_EQ(utf8(out[i + 1].name), "声明价值");
    }
    EXPECT_NE(out[i].name, u"物品包装");
    EXPECT_NE(out[i].name, u"托运备注");
  }
  // Everything else keeps the import's order and widths.
  std::size_t j = 0;
  for (const ImportColumn& c : importColumns()) {
    if (c.name == u"物品包装" || c.name == u"托运备注") continue;
    ASSERT_LT(j, out.size());
    EXPECT_EQ(out[j].name, c.name);
    EXPECT_EQ(out[j].width, c.width);
    ++j;
  }
}

TEST(ImportHeaderTest, PathIsTheDesktopElseTheTemporaryFolder) {
  EXPECT_EQ(headerExportPath("/home/clerk/Desktop", "/opt/orvane/"), "/home/clerk/Desktop/预录单格式.xls");
  // A desktop path that already ends in a slash gets no second separator.
  EXPECT_EQ(headerExportPath("/home/clerk/Desktop/", "/opt/orvane/"), "/home/clerk/Desktop/预录单格式.xls");
  EXPECT_EQ(headerExportPath("", "/opt/orvane/"), "/opt/orvane/DATA_TEMP/预录单格式.xls");
  EXPECT_EQ(utf8(headerSavedMessage(u"/tmp/a.xls")), "文件保存在:\r\n/tmp/a.xls");
}

}  // namespace
}  // namespace orvane::entry
