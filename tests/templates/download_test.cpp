// The template download: the answer layouts on their own, then whole downloads against the
// server double (templates stored through its control endpoint).
#include <gtest/gtest.h>

#include <filesystem>

#include "print/template_download.h"
#include "print/template_files.h"
#include "server_double.h"
#include "template_support.h"

namespace orvane::print {
namespace {

namespace fs = std::filesystem;
using test_support::gbk;
using test_support::putModelFile;

TEST(TemplateAnswers, TemplateAnswerLengthsAreCheckedAgainstTheAnswer) {
  struct Case {
    std::string answer;
    bool accepted;
    std::string definition;
    std::string workbook;
  };
  // An answer is "+0", then two decimal length lines, then the bytes. The first length n yields
  // n+1 definition bytes and the second yields exactly that many workbook bytes, so 3 and 5 cut
  // "abcd12345" into "abcd" and "12345". Bytes past the workbook are ignored. A short body, a zero
  // or signed length, oversized numbers, a missing newline and any other status all refuse the
  // whole answer.
  const Case cases[] = {
      {"+0\n3\n5\nabcd12345", true, "abcd", "12345"},
      {"+0\n3\n5\nabcd12345trailing", true, "abcd", "12345"},
      {"+0\n3\n5\nabcd1234", false, "", ""},  // one byte short
      {"+0\n0\n5\na12345", false, "", ""},    // n must be at least 1
      {"+0\n3\n0\nabcd", false, "", ""},
      {"+0\n4294967295\n4294967295\nabcd", false, "", ""},
      {"+0\n99999999999\n1\nabcd", false, "", ""},  // more digits than any length has
      {"+0\n18446744073709551615\n1\nab", false, "", ""},  // would wrap around in 64 bits
      {"+0\n-1\n5\nab12345", false, "", ""},
      {"+0\n3\n5abcd12345", false, "", ""},
      {"+1\n3\n5\nabcd12345", false, "", ""},
      {"-1\n", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    const auto p = parseTemplateAnswer(c.answer);
    ASSERT_EQ(p.has_value(), c.accepted) << c.answer;
    if (!p) continue;
    EXPECT_EQ(p->definition, c.definition);
    EXPECT_EQ(p->workbook, c.workbook);
  }
}

TEST(TemplateAnswers, Names) {
  // GBK of "誠" ends in 0x5C, the byte of a backslash: a whole character, not a separator.
  const std::string trailBackslash = gbk("誠信");
  ASSERT_EQ(trailBackslash[1], '\\');
  struct Case {
    std::string name;
    bool accepted;
  };
  // A name must be 1 to 31 bytes. It is refused if it holds a slash, a backslash between
  // characters, "..", a NUL, a tab or 0x7f. The 0x5C trail byte of a GBK character counts as part
  // of that character.
  const Case cases[] = {
      {gbk("默认面单"), true}, {"A.B", true}, {trailBackslash, true}, {std::string(31, 'n'), true},
      {std::string(32, 'n'), false}, {"", false}, {"../x", false}, {"a/b", false}, {"a\\b", false},
      {"..", false}, {"a..b", false}, {std::string("a\0b", 3), false}, {"a\tb", false}, {"a\x7f", false},
  };
  for (const Case& c : cases) EXPECT_EQ(acceptableTemplateName(c.name), c.accepted) << c.name;
}

TEST(TemplateAnswers, List) {
  std::vector<TemplateListEntry> entries;
  EXPECT_FALSE(parseTemplateList("+0", entries));
  // A bare "+0" with no newline is refused. Each line's first digit gives the kind: 0 invoice, 1
  // waybill, 2 and 9 label. The empty line adds nothing, and the unterminated last line is not
  // listed.
  ASSERT_TRUE(parseTemplateList("+0\n0发票\r\n1面单\n2标签\n9其它\n\n1无结尾", entries));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].kind, TemplateKind::Invoice);
  EXPECT_EQ(entries[0].nameGbk, "发票");
  EXPECT_EQ(entries[1].kind, TemplateKind::Waybill);
  EXPECT_EQ(entries[2].kind, TemplateKind::Label);
  EXPECT_EQ(entries[3].kind, TemplateKind::Label);
  std::string many = "+\n";
  for (int i = 0; i < 600; ++i) many += "1t" + std::to_string(i) + "\n";
  ASSERT_TRUE(parseTemplateList(many, entries));
  // However many lines the server sends, the list stops at kTemplateListMax entries.
  EXPECT_EQ(entries.size(), kTemplateListMax);
}

// Every byte is escaped, ASCII included, in upper-case hex: 0xD0 becomes "%D0". This lets GBK
// names travel in a query string.
std::string percent(std::string_view bytes) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

class TemplateDownloadTest : public ::testing::Test {
 protected:
  // Each test gets its own server double started from the "base" seed, and its own temporary home
  // folder.
  void SetUp() override { ASSERT_TRUE(server_.start({"--seed", "base"})) << "the server double did not start"; }

  server::GatewayConfig gateway() const { return server::GatewayConfig("127.0.0.1", server_.port()); }
  std::string home() const { return dir_.path() + "/"; }
  std::string model(const std::string& file) const { return test::readFile(home() + "DATA_MODEL/" + file); }
  bool hasModel(const std::string& file) const { return fs::exists(home() + "DATA_MODEL/" + file); }

  // Stores a template on the double: `definition` then `workbook`, names in UTF-8.
  bool store(test::ServerDouble& on, int kind, const std::string& name, const std::string& definition,
             const std::string& workbook) {
    std::vector<char> buffer(4096);
    // The double gets the kind, the escaped GBK name and the definition's length; the body is the
    // definition followed by the workbook.
    const std::string path = "/control/model?kind=" + std::to_string(kind) + "&name=" + percent(gbk(name)) +
                             "&txt=" + std::to_string(definition.size());
    const int n = server::postGateway(server::GatewayEndpoint{"127.0.0.1", on.port()}, path, definition + workbook,
                                      buffer.data(), buffer.size(), std::chrono::seconds(30));
    // A reply counts as stored only when it starts with "ok\n"; the zero-filled buffer keeps the
    // three-byte look in bounds for shorter replies.
    return n > 0 && std::string_view(buffer.data(), 3) == "ok\n";
  }
  bool store(int kind, const std::string& name, const std::string& definition, const std::string& workbook) {
    return store(server_, kind, name, definition, workbook);
  }
  TemplateDownload download(bool deleteOld = true) {
    // The gateway is a named copy because downloadTemplates can move it to a redirected endpoint.
    server::GatewayConfig g = gateway();
    return downloadTemplates(g, "velmarin", home(), deleteOld);
  }

  test::ServerDouble server_;
  test::TempDir dir_;
};

TEST_F(TemplateDownloadTest, LengthsThreeAndFiveWriteFourAndFiveBytes) {
  // Kinds 1, 0 and 2 land with the prefixes TAB_, IVC_ and LBL_.
  ASSERT_TRUE(store(1, "小", "abcd", "12345"));
  ASSERT_TRUE(store(0, "发票", gbk("打印页数=1\n"), "invoice workbook"));
  ASSERT_TRUE(store(2, "标签", "ab", "w"));
  const TemplateDownload d = download();
  EXPECT_TRUE(d.completed);
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.listed, 3);
  EXPECT_EQ(d.written, 3);
  EXPECT_EQ(d.message, "共下载更新 3 个打印模版。");
  EXPECT_EQ(model("TAB_小.txt"), "abcd");
  EXPECT_EQ(model("TAB_小.xls"), "12345");
  EXPECT_EQ(model("IVC_发票.txt"), gbk("打印页数=1\n"));
  EXPECT_EQ(model("LBL_标签.xls"), "w");
  // No temporary file is left behind.
  EXPECT_EQ(templateFolderFiles(home()).size(), 6u);
  // Listing a kind strips the prefix and the extension.
  EXPECT_EQ(listTemplates(home(), TemplateKind::Waybill), (std::vector<std::string>{"小"}));
}

TEST_F(TemplateDownloadTest, UnsafeNamesAreRefusedAndKeepTheOldTemplates) {
  putModelFile(home(), "TAB_旧.txt", "old");
  putModelFile(home(), "TAB_旧.xls", "old");
  ASSERT_TRUE(store(1, "../x", "evil", "evil"));
  ASSERT_TRUE(store(1, "a\tb", "tab", "tab"));
  ASSERT_TRUE(store(1, "好", "good", "good"));
  const TemplateDownload d = download(true);
  EXPECT_EQ(d.listed, 3);
  EXPECT_EQ(d.written, 1);
  // Refused names come back in listing order, and none of them reaches the disk, inside DATA_MODEL
  // or outside it.
  EXPECT_EQ(d.refusedNames, (std::vector<std::string>{"../x", "a\tb"}));
  EXPECT_EQ(d.message, "共下载更新 1 个打印模版。");
  EXPECT_FALSE(fs::exists(home() + "x.txt"));
  EXPECT_FALSE(fs::exists(home() + "DATA_MODEL/TAB_../x.txt"));
  EXPECT_EQ(model("TAB_好.xls"), "good");
  // Not every listed template arrived: the old ones stay although the switch is on.
  EXPECT_FALSE(d.oldRemoved);
  EXPECT_EQ(model("TAB_旧.xls"), "old");
}

TEST_F(TemplateDownloadTest, OldTemplatesGoOnlyWhenEveryListedTemplateArrived) {
  // The switch file emskind.txt decides, through deleteOldTemplatesSwitch, whether old templates
  // go: 0 keeps them, while 1 or no file lets them go.
  const std::string keepSwitch = gbk("<录单相关定义开始>\n下载模板时不删除旧模板=0\n<录单相关定义结束>\n");
  const std::string deleteSwitch = gbk("<录单相关定义开始>\n下载模板时不删除旧模板=1\n<录单相关定义结束>\n");
  struct Case {
    const char* what;
    std::string emskind;  // "" for no file
    bool cutOne;          // one template answers cut short
    bool oldKept;
    int written;
  };
  const Case cases[] = {
      {"no switch, all arrive", "", false, false, 2},
      {"switch 1, all arrive", deleteSwitch, false, false, 2},
      {"switch 0, all arrive", keepSwitch, false, true, 2},
      {"switch on, one cut", "", true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir home;
    const std::string h = home.path() + "/";
    putModelFile(h, "TAB_旧.txt", "old");
    putModelFile(h, "TAB_旧.xls", "old");
    putModelFile(h, "TAB_甲.xls", "older 甲");  // replaced by the download either way
    putModelFile(h, "TAB_甲.txt", "older 甲");
    if (!c.emskind.empty()) test::writeFile(h + "emskind.txt", c.emskind);
    // One double serves every case, so each case clears it before storing its own 甲 and 乙.
    ASSERT_TRUE(server_.fault("clear=1"));
    ASSERT_TRUE(store(1, "甲", "new 甲", "new 甲 workbook"));
    ASSERT_TRUE(store(2, "乙", "new 乙", "new 乙 workbook"));
    if (c.cutOne) {
      // The fault cuts the answer for 乙 short, so that template is refused whole.
      ASSERT_TRUE(server_.fault("model.cut=" + percent(gbk("乙"))));
    }
    server::GatewayConfig g = gateway();
    // The delete flag comes from the switch file in this case's home folder.
    const TemplateDownload d = downloadTemplates(g, "velmarin", h, deleteOldTemplatesSwitch(h));
    EXPECT_EQ(d.written, c.written);
    EXPECT_EQ(fs::exists(h + "DATA_MODEL/TAB_旧.xls"), c.oldKept);
    EXPECT_EQ(fs::exists(h + "DATA_MODEL/TAB_旧.txt"), c.oldKept);
    EXPECT_EQ(test::readFile(h + "DATA_MODEL/TAB_甲.xls"), "new 甲 workbook");
    EXPECT_EQ(test::readFile(h + "DATA_MODEL/TAB_甲.txt"), "new 甲");
    // A cut template writes nothing at all.
    EXPECT_EQ(fs::exists(h + "DATA_MODEL/LBL_乙.xls"), !c.cutOne);
    EXPECT_EQ(fs::exists(h + "DATA_MODEL/LBL_乙.txt"), !c.cutOne);
  }
}

TEST_F(TemplateDownloadTest, ADroppedListChangesNothing) {
  putModelFile(home(), "TAB_旧.txt", "old");
  putModelFile(home(), "TAB_旧.xls", "old");
  ASSERT_TRUE(store(1, "甲", "new", "new"));
  ASSERT_TRUE(server_.fault("wire=drop&count=1"));
  // The fault drops the first connection, so the list request fails before anything is written.
  const TemplateDownload d = download(true);
  EXPECT_FALSE(d.completed);
  EXPECT_LT(d.result, 0);
  // The message carries the gateway address and the negative result code.
  EXPECT_EQ(d.message, "未能读取服务器数据,更新失败。\r\n127.0.0.1:" + std::to_string(server_.port()) + "  Ret:" +
                           std::to_string(d.result) + "\r\n────────────────\r\n检查tarvo_reg中注册是否正确?");
  // The folder holds exactly the old pair, so nothing was removed or added.
  EXPECT_EQ(templateFolderFiles(home()), (std::vector<std::string>{"TAB_旧.txt", "TAB_旧.xls"}));
}

TEST_F(TemplateDownloadTest, ARedirectMovesTheGatewayAndTheListIsAskedThere) {
  test::ServerDouble second;
  ASSERT_TRUE(second.start({"--seed", "base"}));
  ASSERT_TRUE(store(second, 1, "乙地", "from second", "second workbook"));
  ASSERT_TRUE(store(1, "甲地", "from first", "first workbook"));
  // The first double answers with a redirect, so the list comes from the second and only 乙地 is
  // written.
  ASSERT_TRUE(server_.fault("redirect=127.0.0.1|" + std::to_string(second.port())));
  server::GatewayConfig g = gateway();
  const TemplateDownload d = downloadTemplates(g, "velmarin", home(), true);
  EXPECT_TRUE(d.completed);
  EXPECT_EQ(d.written, 1);
  EXPECT_EQ(model("TAB_乙地.xls"), "second workbook");
  EXPECT_FALSE(hasModel("TAB_甲地.xls"));
  EXPECT_EQ(g.endpoint().port, second.port());  // later requests go there too

  // A redirect that leads to another redirect fails with the second message.
  ASSERT_TRUE(second.fault("redirect=127.0.0.1|" + std::to_string(server_.port())));
  server::GatewayConfig again = gateway();
  const TemplateDownload loop = downloadTemplates(again, "velmarin", home(), true);
  EXPECT_FALSE(loop.completed);
  // This message starts differently from the dropped-connection one and names the second double's
  // port.
  EXPECT_EQ(loop.message.rfind("未能读取数据,更新失败。\r\n127.0.0.1:" + std::to_string(second.port()), 0), 0u)
      << loop.message;
  EXPECT_EQ(model("TAB_乙地.xls"), "second workbook");
}

TEST_F(TemplateDownloadTest, AnotherSitesListIsNoListToDeleteBy) {
  putModelFile(home(), "TAB_旧.txt", "old");
  putModelFile(home(), "TAB_旧.xls", "old");
  ASSERT_TRUE(store(1, "甲", "new", "new"));
  server::GatewayConfig g = gateway();
  // A site with no templates listed writes nothing, and an empty list removes no old templates
  // even with deletion on.
  const TemplateDownload d = downloadTemplates(g, "othersite", home(), true);
  EXPECT_TRUE(d.completed);
  EXPECT_EQ(d.written, 0);
  EXPECT_EQ(d.message, "共下载更新 0 个打印模版。");
  EXPECT_EQ(model("TAB_旧.xls"), "old");
}

}  // namespace
}  // namespace orvane::print

namespace orvane::print {
namespace {

TEST(SeededTemplates, LandByteEqualAndLoad) {
  test::ServerDouble server;
  ASSERT_TRUE(server.start());  // the demo seed, with its templates
  test::TempDir home;
  const std::string h = home.path() + "/";
  server::GatewayConfig gateway("127.0.0.1", server.port());
  const TemplateDownload d = downloadTemplates(gateway, "velmarin", h, true);
  // With no seed argument, the double starts from the demo seed, which lists five templates.
  EXPECT_EQ(d.message, "共下载更新 5 个打印模版。");
  const std::string built = test::buildDir() + "/testserver/models/";
  const std::pair<const char*, const char*> files[] = {{"TAB_默认面单", "waybill_default"},
                                                       {"TAB__NK_样例", "waybill_restricted"},
                                                       {"LBL_默认标签", "label_default"},
                                                       {"LBL_单张标签", "label_single"},
                                                       {"IVC_默认形式发票", "invoice_default"}};
  for (const auto& [file, source] : files) {
    for (const char* ext : {".txt", ".xls"}) {
      const std::string got = test::readFile(h + "DATA_MODEL/" + file + ext);
      EXPECT_FALSE(got.empty()) << file << ext;
      // Each downloaded file must equal, byte for byte, the model file built for the double.
      EXPECT_EQ(got, test::readFile(built + source + ext)) << file << ext;
    }
  }
  // What the application does with them at start-up and on printing.
  TemplateSet set(h);
  // Three templates are loaded from the downloaded folder.
  EXPECT_EQ(set.loadDefaults(), 3);
  EXPECT_EQ(set.current(TemplateKind::Waybill)->fieldCell(gbk("内单号39码")).value_or(CellRef{}), (CellRef{3, 5}));
  EXPECT_EQ(set.current(TemplateKind::Label)->intValue(gbk("纵向标签个数")), 3);
  // The sample waybill answers DHL to 美国, while EMS to 美国 finds no restricted waybill.
  const auto restricted = set.restrictedWaybill(gbk("DHL"), gbk("美国"));
  ASSERT_TRUE(restricted);
  EXPECT_EQ(restricted->name(), "_NK_样例");
  EXPECT_FALSE(set.restrictedWaybill(gbk("EMS"), gbk("美国")));
}

}  // namespace
}  // namespace orvane::print
