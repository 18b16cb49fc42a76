// The template folder: listing, loading without regard to case, the current templates and the
// restricted waybill templates.
#include <gtest/gtest.h>

#include "print/template_files.h"
#include "template_support.h"

namespace orvane::print {
namespace {

using test_support::gbk;
using test_support::putModelFile;

class TemplateFolder : public ::testing::Test {
 protected:
  void pair(const std::string& base, const std::string& definitionUtf8 = "打印页数=1\n",
            const std::string& workbook = "xls bytes") {
    putModelFile(home(), base + ".txt", gbk(definitionUtf8));
    putModelFile(home(), base + ".xls", workbook);
  }
  std::string home() const { return dir_.path() + "/"; }
  test::TempDir dir_;
};

TEST_F(TemplateFolder, ListingNeedsTheDefinitionAndIgnoresCase) {
  pair("TAB_默认面单");
  putModelFile(home(), "TAB_无定义.xls", "x");            // no .txt: not a template
  putModelFile(home(), "TAB_只有定义.txt", "x");          // no workbook
  putModelFile(home(), "tab_mixed.XLS", "x");             // any case, both files
  putModelFile(home(), "TAB_MIXED.txt", "x");
  putModelFile(home(), "TAB_Express.xls", "x");
  putModelFile(home(), "tab_express.TXT", "x");
  putModelFile(home(), "TAB_Express.XLS", "x");           // the same template again
  pair("LBL_默认标签");
  pair("TAB_" + std::string(16, 'L'));                    // 16 letters fit
  pair("TAB_超过三十一个字节的模版名称很长很长");          // 36 GBK bytes: no template name
  putModelFile(home(), "TAB_notes.xls.bak", "x");
  std::filesystem::create_directories(home() + "DATA_MODEL/TAB_dir.xls");

  EXPECT_EQ(listTemplates(home(), TemplateKind::Waybill),
            (std::vector<std::string>{"EXPRESS", std::string(16, 'L'), "MIXED", "默认面单"}));
  EXPECT_EQ(listTemplates(home(), TemplateKind::Label), (std::vector<std::string>{"默认标签"}));
  EXPECT_TRUE(listTemplates(home(), TemplateKind::Invoice).empty());
  test::TempDir empty;
  EXPECT_TRUE(listTemplates(empty.path(), TemplateKind::Waybill).empty());
}

TEST_F(TemplateFolder, ListedNamesLoadWhateverTheirCaseOnDisk) {
  pair("tab_Express", "文件=DOC\n", "the workbook");
  const auto names = listTemplates(home(), TemplateKind::Waybill);
  ASSERT_EQ(names, (std::vector<std::string>{"EXPRESS"}));
  TemplateDefinition d(TemplateKind::Waybill, names[0]);
  ASSERT_TRUE(d.load(home()));
  EXPECT_EQ(d.textValue(gbk("文件")), "DOC");
  EXPECT_EQ(d.workbookBytes(), "the workbook");
  // The exact name wins over a case variant.
  putModelFile(home(), "TAB_EXPRESS.xls", "exact");
  putModelFile(home(), "TAB_EXPRESS.txt", "x");
  ASSERT_TRUE(d.load(home()));
  EXPECT_EQ(d.workbookBytes(), "exact");
}

TEST_F(TemplateFolder, LoadFailsWithoutEitherFile) {
  putModelFile(home(), "TAB_只有表.xls", "x");
  putModelFile(home(), "TAB_只有文.txt", "x");
  pair("IVC_发票");
  EXPECT_FALSE(TemplateDefinition(TemplateKind::Waybill, "只有表").load(home()));
  EXPECT_FALSE(TemplateDefinition(TemplateKind::Waybill, "只有文").load(home()));
  EXPECT_FALSE(TemplateDefinition(TemplateKind::Waybill, "发票").load(home()));  // another kind's prefix
  EXPECT_TRUE(TemplateDefinition(TemplateKind::Invoice, "发票").load(home()));
  EXPECT_FALSE(TemplateDefinition(TemplateKind::Invoice, "").load(home()));
}

TEST_F(TemplateFolder, DefaultsAndChoice) {
  pair("TAB_默认面单", "打印页数=2\n");
  pair("LBL_默认标签");
  pair("TAB_其它", "打印页数=3\n");
  TemplateSet set(home());
  EXPECT_EQ(set.loadDefaults(), 2);
  ASSERT_TRUE(set.current(TemplateKind::Waybill));
  EXPECT_EQ(set.current(TemplateKind::Waybill)->intValue(gbk("打印页数")), 2);
  EXPECT_TRUE(set.current(TemplateKind::Label));
  EXPECT_FALSE(set.current(TemplateKind::Invoice));  // no default invoice: the slot stays empty

  const auto before = set.current(TemplateKind::Waybill);
  EXPECT_FALSE(set.choose(TemplateKind::Waybill, "缺少"));
  EXPECT_EQ(set.current(TemplateKind::Waybill), before);
  EXPECT_TRUE(set.choose(TemplateKind::Waybill, "其它"));
  EXPECT_EQ(set.current(TemplateKind::Waybill)->intValue(gbk("打印页数")), 3);
  // A worker that still holds the old snapshot keeps it intact.
  EXPECT_EQ(before->intValue(gbk("打印页数")), 2);
}

TEST_F(TemplateFolder, RestrictedWaybillTemplates) {
  pair("TAB__NK_美国", "快递类别限制=|EMS|\n目的地限制=|美国|\n");
  pair("TAB__NK_全部", "快递类别限制=|EMS|DHL|\n目的地限制=|美国|日本|\n");
  pair("TAB__NK_半", "快递类别限制=|EMS|\n");              // one restriction only: not kept
  pair("tab__nk_小写", "快递类别限制=|EMS|\n目的地限制=|美国|\n");  // prefix not in exact case
  pair("TAB_普通", "快递类别限制=|EMS|\n目的地限制=|美国|\n");
  putModelFile(home(), "TAB__NK_无定义.xls", "x");
  TemplateSet set(home());
  const auto kept = set.restrictedTemplates();
  ASSERT_EQ(kept.size(), 2u);
  // Named by the file without "TAB_" and ".xls".
  EXPECT_EQ(kept[0]->name(), "_NK_全部");
  EXPECT_EQ(kept[1]->name(), "_NK_美国");

  struct Case {
    const char* kind;
    const char* destination;
    const char* expected;  // "" for none
  };
  const Case cases[] = {{"EMS", "美国", "_NK_全部"}, {"DHL", "日本", "_NK_全部"}, {"UPS", "美国", ""}, {"EMS", "德国", ""}};
  for (const Case& c : cases) {
    const auto t = set.restrictedWaybill(gbk(c.kind), gbk(c.destination));
    EXPECT_EQ(t ? t->name() : "", c.expected) << c.kind << " " << c.destination;
  }
  // Read once per run: a template added later is not seen.
  pair("TAB__NK_新", "快递类别限制=|UPS|\n目的地限制=|美国|\n");
  EXPECT_FALSE(set.restrictedWaybill(gbk("UPS"), gbk("美国")));
}

}  // namespace
}  // namespace orvane::print
