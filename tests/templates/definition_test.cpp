// The lookups of a template definition: keyed lines, cells, sections and the list section.
#include <gtest/gtest.h>

#include "print/template_definition.h"
#include "template_support.h"

namespace orvane::print {
namespace {

using test_support::gbk;

TemplateDefinition parsed(std::string_view utf8Text) {
  TemplateDefinition d(TemplateKind::Waybill, "测试");
  d.parse(gbk(utf8Text), "xls");
  return d;
}

TEST(TemplateDefinition, IntegerLookups) {
  struct Case {
    const char* text;
    const char* key;
    int expected;
  };
  const Case cases[] = {
      // The first occurrence is inside a comment line, not at a line start.
      {"#打印页数=3\n打印页数=2\n", "打印页数", 2},
      // By prefix: the longer key written first is found first.
      {"内单条码宽2=300\n内单条码宽=200\n", "内单条码宽", 300},
      {"打印页数=2\r\n", "打印页数", 2},
      {"打印份数=-7\n", "打印份数", -7},
      {"打印份数=+3x\n", "打印份数", 3},
      {"打印份数= 12\n", "打印份数", 12},
      {"打印份数=abc\n", "打印份数", 0},
      {"打印份数=99999999999\n", "打印份数", 2147483647},
      {"打印份数=4", "打印份数", 4},  // unterminated last line
      // Inside a value the key does not count; the line after it does.
      {"备注=打印页数=9\n打印页数=4\n", "打印页数", 4},
      {"打印页数=9\n", "打印份数", -1},
      // A key line without "=" has no value, however the next line reads.
      {"打印页数\n其它=5\n", "打印页数", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.text).intValue(gbk(c.key)), c.expected) << c.text;
}

TEST(TemplateDefinition, TextLookups) {
  const std::string v254(254, 'x');
  const std::string v255(255, 'x');
  struct Case {
    std::string text;
    const char* key;
    std::string expected;
  };
  const Case cases[] = {
      {"文件=DOC\n", "文件", "DOC"},
      {"文件 =DOC\r\n", "文件", "DOC"},
      {"文件   =DOC\n", "文件", "DOC"},   // "=" three bytes after the key
      {"文件    =DOC\n", "文件", ""},      // four
      {"文件=\n", "文件", ""},
      {"转单串加空=4,4,4", "转单串加空", "4,4,4"},
      {"#文件=A\n文件=B\n", "文件", "B"},
      {"文件=" + v254 + "\n", "文件", v254},
      {"文件=" + v255 + "\n", "文件", ""},
      {"路由组成定义=[内单号]-[收件邮编]\n", "路由组成定义", "[内单号]-[收件邮编]"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.text).textValue(gbk(c.key)), gbk(c.expected)) << c.text;

  // The wide form keeps longer values, up to 1023 bytes.
  EXPECT_EQ(parsed("文件=" + std::string(300, 'y')).textValueWide(gbk("文件")), std::u16string(300, u'y'));
  EXPECT_EQ(parsed("文件=" + std::string(1024, 'y')).textValueWide(gbk("文件")), u"");
  EXPECT_EQ(parsed("文件=包裹\n").textValueWide(gbk("文件")), u"包裹");
}

TEST(TemplateDefinition, CellLookups) {
  struct Case {
    const char* text;
    CellRef expected;  // {-1, -1}: not found
  };
  const Case cases[] = {
      {"物品名称首行=B12\n", {12, 2}},
      {"物品名称首行=AB3\r\n", {3, 28}},
      {"物品名称首行=ZZ9\n", {9, 702}},
      {"物品名称首行=b7\n", {7, 2}},     // cellValue upper-cases the letters
      {"物品名称首行 =C4\n", {4, 3}},
      {"物品名称首行=ABC3\n", {-1, -1}}, // three letters
      {"物品名称首行=3B\n", {-1, -1}},   // a digit first
      {"物品名称首行=B0\n", {-1, -1}},
      {"物品名称首行=B\n", {-1, -1}},
      {"物品名称首行= B3\n", {-1, -1}},
      {"物品名称首行=B3", {-1, -1}},     // a cell key on an unterminated last line
      {"物品名称首行=B3            x\n", {-1, -1}},  // the line does not end within 15 bytes
      {"物品名称首行=B3           \n", {3, 2}},       // it does
      {"其它=B3\n", {-1, -1}},
  };
  for (const Case& c : cases) {
    const auto cell = parsed(c.text).cellValue(gbk("物品名称首行"));
    EXPECT_EQ(cell.value_or(CellRef{}), c.expected) << c.text;
  }
}

TEST(TemplateDefinition, CellReferences) {
  struct Case {
    const char* text;
    CellRef expected;
  };
  const Case cases[] = {
      {"A1", {1, 1}}, {"Z1", {1, 26}}, {"AA1", {1, 27}}, {"AZ2", {2, 52}}, {"BA2", {2, 53}},
      {"c10x", {10, 3}}, {"A1048576", {1048576, 1}}, {"A1048577", {-1, -1}}, {"", {-1, -1}},
      {"1A", {-1, -1}}, {"AAA1", {-1, -1}}, {"A-1", {-1, -1}}, {"@1", {-1, -1}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseCellReference(c.text).value_or(CellRef{}), c.expected) << c.text;
}

TEST(TemplateDefinition, Sections) {
  const TemplateDefinition d = parsed(
      "<发件人定义开始>\r\n[发件人] [电话]\r\n[地址]\r\n<发件人定义结束>\n"
      "<收件人定义开始>\n[收件人]\n"  // no end marker
      "<二维码定义结束>\n<二维码定义开始>[运单号]\n");  // end before start
  EXPECT_EQ(d.sectionText(gbk("发件人定义")), gbk("[发件人] [电话]\r\n[地址]\r\n"));
  EXPECT_EQ(d.sectionText(gbk("收件人定义")), "");
  EXPECT_EQ(d.sectionText(gbk("二维码定义")), "");
  EXPECT_EQ(d.sectionText(gbk("不存在")), "");

  const std::string big(1024, 'x');
  EXPECT_EQ(parsed("<二维码定义开始>" + big + "<二维码定义结束>").sectionText(gbk("二维码定义")), "");
  EXPECT_EQ(parsed("<二维码定义开始>" + big.substr(1) + "<二维码定义结束>").sectionText(gbk("二维码定义")),
            big.substr(1));
}

TEST(TemplateDefinition, ListSection) {
  const TemplateDefinition d = parsed(
      "<列表定义开始>\r\n"
      "收件人=B9\r\n"
      "# 收件人=Z1 a comment\r\n"
      "收件电话 \t=C10\r\n"
      "\"备=注\"=C4\r\n"
      "坏格=9Z\r\n"
      "无等号\r\n"
      "收件人=D1\r\n"  // a later line of the same name is kept, the first one answers
      "\"未闭合=E5\r\n"  // ends the section
      "发件人=A1\r\n"
      "<列表定义结束>\r\n"
      "发件人=A2\r\n");
  ASSERT_EQ(d.fieldCells().size(), 4u);
  EXPECT_EQ(d.fieldCell(gbk("收件人")).value_or(CellRef{}), (CellRef{9, 2}));
  EXPECT_EQ(d.fieldCell(gbk("收件电话")).value_or(CellRef{}), (CellRef{10, 3}));
  // A quoted name keeps its "=" and is stored without the quotes.
  EXPECT_EQ(d.fieldCell(gbk("备=注")).value_or(CellRef{}), (CellRef{4, 3}));
  EXPECT_TRUE(d.fieldCells()[2].quoted);
  EXPECT_FALSE(d.fieldCells()[0].quoted);
  EXPECT_FALSE(d.fieldCell(gbk("发件人")));
  EXPECT_FALSE(d.fieldCell(gbk("坏格")));
  EXPECT_TRUE(d.hasCells());
}

TEST(TemplateDefinition, HeaderSection) {
  const std::string long256(256, 'h');
  const TemplateDefinition d = parsed("<头定义开始>\nB3=快件面单\nC3=\nD3=" + long256 + "\n3B=x\nE4=" +
                                      long256.substr(1) + "\n<头定义结束>\n");
  ASSERT_EQ(d.headerCells().size(), 2u);
  EXPECT_EQ(d.headerCells()[0].cell, (CellRef{3, 2}));
  EXPECT_EQ(d.headerCells()[0].text, gbk("快件面单"));
  EXPECT_EQ(d.headerCells()[1].cell, (CellRef{4, 5}));
  EXPECT_TRUE(d.fieldCells().empty());

  // Markers in the wrong order, or none: no cells, and a definition without sections is valid.
  EXPECT_FALSE(parsed("<头定义结束>\nB3=x\n<头定义开始>\n").hasCells());
  EXPECT_FALSE(parsed("打印页数=1\n").hasCells());
}

TEST(TemplateDefinition, Restrictions) {
  struct Case {
    const char* text;
    const char* kind;
    const char* destination;
    bool matches;
  };
  const Case cases[] = {
      {"", "EMS", "美国", true},
      {"快递类别限制=|EMS|DHL|\n目的地限制=|美国|US|\n", "EMS", "美国", true},
      {"快递类别限制=|EMS|DHL|\n目的地限制=|美国|US|\n", "DHL", "US", true},
      {"快递类别限制=|EMS|DHL|\n目的地限制=|美国|US|\n", "UPS", "美国", false},
      {"快递类别限制=|EMS|DHL|\n目的地限制=|美国|US|\n", "EMS", "日本", false},
      {"快递类别限制=|EMS|\n", "ems", "日本", false},  // exact case
      {"快递类别限制=|EMS|\n", "EMS", "日本", true},
      {"快递类别限制=|EMSX|\n", "EMS", "日本", false},
      {"目的地限制=|美国|\n", "EMS", "美", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parsed(c.text).matchesRestrictions(gbk(c.kind), gbk(c.destination)), c.matches)
        << c.text << " / " << c.kind << " / " << c.destination;
  EXPECT_EQ(parsed("快递类别限制=|EMS|\n").kindRestriction(), "|EMS|");
}

TEST(TemplateDefinition, FieldNames) {
  const auto names = consignmentFieldNames();
  ASSERT_EQ(names.size(), kConsignmentFieldCount);
  // The order is what the value table and the label layout index by.
  const std::pair<int, const char*> anchors[] = {{0, "发件人"},   {8, "收件人"},   {16, "入重"},    {26, "物品描述"},
                                                 {40, "标价-报关费"}, {42, "内部单号"}, {53, "文件√"},  {56, "记录ID"},
                                                 {68, "所属站点"}, {83, "1件品名"}, {98, "目的地编码"}, {107, "备用五"}};
  for (const auto& [index, name] : anchors) {
    EXPECT_EQ(names[static_cast<std::size_t>(index)], gbk(name)) << index;
    EXPECT_EQ(consignmentFieldIndex(gbk(name)), index);
  }
  // Each fits the 16-byte entries of the name table.
  for (const std::string& n : names) EXPECT_LT(n.size(), 16u) << n;
  EXPECT_EQ(consignmentFieldIndex(gbk("不是字段")), -1);
}

}  // namespace
}  // namespace orvane::print
