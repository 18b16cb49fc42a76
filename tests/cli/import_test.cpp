// import formats and import FILE --format NAME against the real server double's reference
// data, with the demo's import formats and samples (demo/import) in the home.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli_server_fixture.h"
#include "import_files.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;

class CliImportTest : public test_support::CliAgainstServer {
 protected:
  void SetUp() override {
    CliAgainstServer::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(cli({"basedata", "download"}).status, 0);
    const fs::path demo = fs::path(ORVANE_SOURCE_DIR) / "demo/import";
    fs::copy(demo / "input_set.txt", home / "input_set.txt");
    fs::copy(demo / "IMPORT", home / "IMPORT", fs::copy_options::recursive);
    samples = (demo / "samples").string();
  }
  std::string sample(const std::string& name) const { return samples + "/" + name; }
  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  // The lines of `out` that start with `tag` and a tab.
  static int count(const std::string& out, const std::string& tag) {
    int n = 0;
    for (std::size_t at = ("\n" + out).find("\n" + tag + "\t"); at != std::string::npos;
         at = ("\n" + out).find("\n" + tag + "\t", at + 1))
      ++n;
    return n;
  }
  // A small CSV in the demo's "CSV(GBK)" layout: rows of (参考号, 目的地).
  std::string smallCsv(const std::string& name, std::initializer_list<std::pair<const char*, const char*>> rows) {
    std::string text = "参考号,目的地,收件人,收件地址,收件邮编\r\n";
    for (const auto& [reference, destination] : rows)
      text += std::string(reference) + "," + destination + ",Ann Lee,1 Main Street,10001\r\n";
    const std::string path = home / name;
    EXPECT_TRUE(test::writeBytes(path, test::gbkOf(text)));
    return path;
  }
  std::string recinput() { return tableLine("recinput"); }
  std::string tableLine(const std::string& table) {
    const std::string out = cli({"tables"}).out;
    const std::size_t at = ("\n" + out).find("\n" + table + "\t");
    return at == std::string::npos ? "<none>" : out.substr(at, out.find('\n', at) - at);
  }

  std::string samples;
};

TEST_F(CliImportTest, FormatsAreListedInFileOrder) {
  Result r = cli({"import", "formats"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "1\tspreadsheet\t54936\txls\tExcel预录单\tIMPORT\\xls_header.txt\n"
            "2\tcsv\t936\tcsv\tCSV(GBK)\tIMPORT\\csv_gbk.txt\n"
            "3\tcsv\t65001\tcsv\tCSV(UTF-8)\tIMPORT\\csv_utf8.txt\n");
  fs::remove(home / "input_set.txt");
  r = cli({"import", "formats"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "配置文件打开错误!\ninput_set.txt\n");
}

// Each demo sample holds good rows, a goods split, one refused row and (CSV) one value that
// fails its check; a dry run reports them all and changes no table, even an absent one.
TEST_F(CliImportTest, DryRunOfEverySampleReportsAndStoresNothing) {
  struct Case {
    const char* file;
    const char* format;
    int stored;
    const char* refused;  // a part of the one refused row's message
    const char* warning;  // a part of the one warning, "" for none
  };
  const Case cases[] = {
      {"orders-gbk.csv", "CSV(GBK)", 4, "第 5 行数据错误,目的地太长", "计价货币"},
      {"orders-utf8.csv", "3", 4, "第 5 行数据错误,目的地太长", "[Pieces]"},
      {"orders.xlsx", "Excel预录单", 5, "超过 62 字符", ""},
      {"orders.xls", "1", 5, "超过 62 字符", ""},
  };
  const std::string tablesBefore = cli({"tables"}).out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Result r = cli({"import", sample(c.file), "--format", c.format, "--dry-run"});
    EXPECT_EQ(r.status, 1) << r.err;  // a row was refused
    EXPECT_EQ(count(r.out, "refused"), 1) << r.out;
    EXPECT_TRUE(has(r.out, c.refused)) << r.out;
    EXPECT_EQ(count(r.out, "warning"), *c.warning ? 1 : 0) << r.out;
    EXPECT_TRUE(has(r.out, c.warning)) << r.out;
    EXPECT_TRUE(has(r.out, "本次导入共成功写入" + std::to_string(c.stored) + "条预录单记录。\n")) << r.out;
  }
  EXPECT_EQ(cli({"tables"}).out, tablesBefore);
  EXPECT_FALSE(fs::exists(home / "DATA/recinput.dat"));

  // Over stored consignments as well.
  ASSERT_EQ(cli({"import", sample("orders-gbk.csv"), "--format", "CSV(GBK)"}).status, 1);
  const std::string stored = cli({"tables"}).out;
  Result again = cli({"import", sample("orders.xlsx"), "--format", "Excel预录单", "--dry-run"});
  EXPECT_TRUE(has(again.out, "本次导入共成功写入5条预录单记录。")) << again.out;
  EXPECT_EQ(cli({"tables"}).out, stored);
}

TEST_F(CliImportTest, ARealImportStoresConsignmentsWithTheirGoodsLines) {
  Result r = cli({"import", sample("orders-gbk.csv"), "--format", "CSV(GBK)"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(has(r.out, "本次导入共成功写入4条预录单记录。")) << r.out;
  EXPECT_EQ(recinput(), "recinput\t4 records\tlast id 4");
  EXPECT_EQ(tableLine("recgoods"), "recgoods\t2 records\tlast id 2");  // 连衣裙 and 围巾 of "2,3"

  // The workbook's split row and its continuation row (手套 under 围巾) make 2 + 2 lines.
  r = cli({"import", sample("orders.xls"), "--format", "Excel预录单"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(has(r.out, "本次导入共成功写入5条预录单记录。")) << r.out;
  EXPECT_EQ(recinput(), "recinput\t9 records\tlast id 9");
  EXPECT_EQ(tableLine("recgoods"), "recgoods\t6 records\tlast id 6");
}

TEST_F(CliImportTest, ExitStatusAndTheThreeOptions) {
  const std::string clean = smallCsv("clean.csv", {{"REF-0001", "美国"}, {"REF-0002", "日本"}});
  Result r = cli({"import", clean, "--format", "CSV(GBK)"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "本次导入共成功写入2条预录单记录。\n");

  // The same references again, refused only when they must be unique.
  r = cli({"import", clean, "--format", "CSV(GBK)", "--unique-reference"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(count(r.out, "refused"), 2) << r.out;
  EXPECT_TRUE(has(r.out, "参考号重复")) << r.out;
  EXPECT_TRUE(has(r.out, "本次导入共成功写入0条预录单记录。\n")) << r.out;
  EXPECT_EQ(recinput(), "recinput\t2 records\tlast id 2");

  const std::string gap = smallCsv("gap.csv", {{"REF-0003", "英国"}, {"REF-0004", ""}});
  r = cli({"import", gap, "--format", "CSV(GBK)", "--require-destination", "--dry-run"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "refused\t第 3 行数据错误,目的地空\n")) << r.out;
  r = cli({"import", gap, "--format", "CSV(GBK)", "--require-destination", "--default-destination", "德国"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(recinput(), "recinput\t4 records\tlast id 4");
  EXPECT_TRUE(has(cli({"dump", "recinput", "--id", "4"}).out, "\"DES\": \"德国\"")) << cli({"dump", "recinput"}).out;

  // A wrong line: no such format, no FILE, an unknown option.
  EXPECT_EQ(cli({"import", clean, "--format", "NOSUCH"}).status, 2);
  EXPECT_EQ(cli({"import", clean, "--format", "4"}).status, 2);
  EXPECT_EQ(cli({"import", "--format", "1"}).status, 2);
  EXPECT_EQ(cli({"import", clean, "--format", "1", "--nonsense"}).status, 2);
  // A file that stops the import: the message on standard error, nothing stored.
  r = cli({"import", home / "missing.csv", "--format", "CSV(GBK)"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "文件打开错误。")) << r.err;
  EXPECT_TRUE(has(r.out, "本次导入共成功写入0条预录单记录。")) << r.out;
  EXPECT_EQ(recinput(), "recinput\t4 records\tlast id 4");
}

// The demo's marketplace export and goods definitions: orders into consignments (three products
// into three goods lines), then the goods tidy from ParseGoods.xls.
TEST_F(CliImportTest, MarketplaceExportThenGoodsTidy) {
  const fs::path market = fs::path(ORVANE_SOURCE_DIR) / "demo/market";
  const std::string workbook = (market / "orders-export.xls").string();
  Result r = cli({"import", workbook, "--format", "速卖通文件", "--dry-run"});
  EXPECT_TRUE(has(r.out, "本次导入共成功写入3条预录单记录。")) << r.out << r.err;
  EXPECT_FALSE(fs::exists(home / "DATA/recinput.dat"));

  r = cli({"import", workbook, "--marketplace-export", "--kind", "DHL"});
  EXPECT_EQ(r.status, 1) << r.err;  // one order was refused
  EXPECT_TRUE(has(r.out, "refused\t第    4 票，*收件地址空*\n")) << r.out;
  EXPECT_TRUE(has(r.out, "因为数据不合法，1 票未导入。")) << r.out;
  EXPECT_EQ(recinput(), "recinput\t3 records\tlast id 3");
  EXPECT_EQ(tableLine("recgoods"), "recgoods\t3 records\tlast id 3");
  const std::string dump = cli({"dump", "recinput", "--format", "json"}).out;
  EXPECT_TRUE(has(dump, "国际E邮宝")) << "the order's own service";
  EXPECT_TRUE(has(dump, "DHL快递")) << "--kind for the others";
  EXPECT_TRUE(has(dump, "8101000000000002"));

  EXPECT_EQ(cli({"import", workbook}).status, 2);
  EXPECT_EQ(cli({"goods", "tidy"}).status, 1) << "no ParseGoods.xls in the home";
  fs::copy(market / "ParseGoods.xls", home / "ParseGoods.xls");
  r = cli({"goods", "list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "SKU-SCARF\tSilk scarf (100% mulberry silk)\t丝巾\t")) << r.out;
  r = cli({"goods", "tidy"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "共整理 3 条外物品，3 条内件物品。\n");
  EXPECT_TRUE(has(cli({"dump", "recinput", "--format", "json"}).out, "Porcelain tea cup set"));
}

}  // namespace
}  // namespace orvane::cli
