// The demo seed's print templates: listed in kind and name order, each sent as the build made
// it, and holding what a waybill, label and invoice template of the demo needs.
#include <gtest/gtest.h>

#include "testserver/server_process.h"
#include "util/encoding.h"

namespace orvane::test {
namespace {

// Converts a UTF-8 literal to GBK bytes by way of UTF-16, because the server takes template names
// and answers listings in GBK and every expected string below is compared byte for byte.
std::string gbk8(std::string_view utf8) { return util::utf16ToGbk(util::utf8ToUtf16(utf8)); }

// Reads a template file produced by the build from the directory given by
// ORVANE_TESTSERVER_MODELS, so each answer can be compared with the exact bytes the build wrote.
std::string built(const std::string& file) { return readFile(std::string(ORVANE_TESTSERVER_MODELS) + "/" + file); }

// The definition and the workbook of one template answer.
struct Pair {
  std::string definition;
  std::string workbook;
};
// Expects the answer to open with the three-byte status "+0\n", then a line with the decimal
// length n, then a line with the length m, then the two bodies back to back. The definition takes
// n + 1 bytes and the workbook the m bytes after it. For example, "+0\n5\n3\nabcdefXYZ" gives n =
// 5 and m = 3, so the definition is "abcdef" and the workbook is "XYZ".
Pair split(const std::string& answer) {
  Pair p;
  std::size_t pos = 3;
  const std::size_t n = std::stoul(answer.substr(pos));
  pos = answer.find('\n', pos) + 1;
  const std::size_t m = std::stoul(answer.substr(pos));
  pos = answer.find('\n', pos) + 1;
  p.definition = answer.substr(pos, n + 1);
  p.workbook = answer.substr(pos + n + 1, m);
  return p;
}

class PrintModels : public ::testing::Test {
protected:
    // One demo-seeded server serves every test in the suite, and TearDownTestSuite deletes it once
    // they have all run.
    static void SetUpTestSuite() {
        server_ = new ServerProcess;
        ASSERT_TRUE(server_->start({"--seed", "demo"}));
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    // Sends the name in GBK as cmodel. An answer no longer than the status yields an empty Pair,
    // so the comparisons that follow fail instead of split reading past the end.
    static Pair fetch(const char* name) {
        const std::string answer = server_->post(kPath, "w=velmarin&cmodel=" + gbk8(name));
        EXPECT_EQ(answer.substr(0, 3), "+0\n") << name;
        return answer.size() > 3 ? split(answer) : Pair{};
    }
    static constexpr const char* kPath = "/cgi-bin/VOroz.dll?ECGetSysModel";
    static ServerProcess* server_;
};
ServerProcess* PrintModels::server_ = nullptr;

TEST_F(PrintModels, TheDemoSeedListsFiveTemplatesAsTheBuildMadeThem) {
    // Each line is a kind digit followed by a name, sorted by kind and then by name. Within kind
    // 1, "_NK_样例" comes first because '_' is an ASCII byte, and every GBK lead byte is 0x81 or
    // higher.
    EXPECT_EQ(server_->post(kPath, "w=velmarin"),
              gbk8("+0\n0默认形式发票\n1_NK_样例\n1默认面单\n2单张标签\n2默认标签\n"));
    // Maps each template name to the base name of its built .txt definition and .xls workbook.
    const std::pair<const char*, const char*> sources[] = {{"默认面单", "waybill_default"},
                                                           {"_NK_样例", "waybill_restricted"},
                                                           {"默认标签", "label_default"},
                                                           {"单张标签", "label_single"},
                                                           {"默认形式发票", "invoice_default"}};
    for (const auto& [name, source] : sources) {
        const Pair p = fetch(name);
        EXPECT_EQ(p.definition, built(std::string(source) + ".txt")) << name;
        EXPECT_EQ(p.workbook, built(std::string(source) + ".xls")) << name;
        // An .xls workbook (a compound file), and a GBK definition.
        EXPECT_EQ(p.workbook.substr(0, 4), "\xD0\xCF\x11\xE0") << name;
        // Decoding from GBK and encoding back must give the same bytes.
        EXPECT_EQ(util::utf16ToGbk(util::gbkToUtf16(p.definition)), p.definition) << name;
    }
}

TEST_F(PrintModels, TheWaybillPlacesTheNumberAsBarcodesAndAQrCode) {
    const Pair waybill = fetch("默认面单");
    // The line feed appended to each entry stops a cell such as "G24" from matching a longer one
    // like "G240".
    for (const char* line : {"内部单号=B2", "内单条码位图=A3", "内单号39码=E3", "分单序=F2", "二维码位图=G24",
                             "转单条码位图=B20", "参考号条码位图=B22", "收件邮编条码位图=B24",
                             "目的地扫描码位图=E24", "路由条码=F21", "发件人=A6", "收件人=E6"})
        EXPECT_NE(waybill.definition.find(gbk8(std::string(line) + "\n")), std::string::npos) << line;
    EXPECT_NE(waybill.definition.find(gbk8("<二维码定义开始>[运单号]<二维码定义结束>")), std::string::npos);
    EXPECT_NE(waybill.definition.find(gbk8("<发件人定义开始>")), std::string::npos);
    // The Code 39 cell's font is in the workbook (font names are UTF-16 there).
    EXPECT_NE(waybill.workbook.find(util::utf16leBytes(u"3 of 9 Barcode")), std::string::npos);

    const Pair restricted = fetch("_NK_样例");
    // The restriction values are each enclosed by '|' on both sides.
    EXPECT_NE(restricted.definition.find(gbk8("快递类别限制=|DHL|UPS|\n")), std::string::npos);
    EXPECT_NE(restricted.definition.find(gbk8("目的地限制=|美国|日本|US|JP|\n")), std::string::npos);

    const Pair labels = fetch("默认标签");
    EXPECT_NE(labels.definition.find(gbk8("横向标签个数=2\n纵向标签个数=3\n")), std::string::npos);
    const Pair single = fetch("单张标签");
    EXPECT_NE(single.definition.find(gbk8("横向标签个数=1\n纵向标签个数=1\n")), std::string::npos);
    const Pair invoice = fetch("默认形式发票");
    // The leading line feed requires the field to start a line.
    EXPECT_NE(invoice.definition.find(gbk8("\n运单号=A3\n")), std::string::npos);
}

TEST_F(PrintModels, TheBaseSeedHasNone) {
    // These servers are local to this test and are separate from the shared demo server. Each one
    // stops when the test ends.
    ServerProcess base;
    ASSERT_TRUE(base.start({"--seed", "base"}));
    EXPECT_EQ(base.post(kPath, "w=velmarin"), "+0\n");
    // Nor a demo server told to take none.
    ServerProcess bare;
    ASSERT_TRUE(bare.start({"--seed", "demo", "--models", ""}));
    EXPECT_EQ(bare.post(kPath, "w=velmarin"), "+0\n");
}

}  // namespace
}  // namespace orvane::test
