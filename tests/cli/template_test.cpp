// templates list|show|download against the server double's demo templates, and export.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "cli_server_fixture.h"
#include "store/records.h"
#include "store/table_file.h"
#include "util/encoding.h"

namespace orvane::cli {
namespace {

using TemplateCliTest = test_support::CliAgainstServer;

TEST_F(TemplateCliTest, DownloadThenListAndShow) {
  Result d = cli({"templates", "download"});
  ASSERT_EQ(d.status, 0) << d.err;
  // The demo templates are five in all.
  EXPECT_EQ(d.out, "共下载更新 5 个打印模版。\n");

  Result waybills = cli({"templates", "list", "--kind", "waybill"});
  ASSERT_EQ(waybills.status, 0) << waybills.err;
  // --kind keeps only the waybills, in the order the full list gives them.
  EXPECT_EQ(waybills.out, "waybill\t_NK_样例\nwaybill\t默认面单\n");
  Result all = cli({"templates", "list"});
  // The full list goes kind by kind: invoice, waybill, label.
  EXPECT_EQ(all.out, "invoice\t默认形式发票\nwaybill\t_NK_样例\nwaybill\t默认面单\nlabel\t单张标签\nlabel\t默认标签\n");

  Result show = cli({"templates", "show", "默认面单", "--kind", "waybill"});
  ASSERT_EQ(show.status, 0) << show.err;
  // All but the first row are searched with a newline in front, so each must begin a line of its
  // own.
  for (const char* row : {"name\t默认面单\n", "\nkind\twaybill\n", "\nsetting\t打印页数\t1\n", "\nfield\t内单号39码\tE3\n",
                          "\nfield\t二维码位图\tG24\n", "\nheader\tA1\tOrvane 国际快件运单  INTERNATIONAL WAYBILL\n"})
    EXPECT_NE(show.out.find(row), std::string::npos) << row << " in\n" << show.out;
  Result restricted = cli({"templates", "show", "_NK_样例", "--kind", "waybill"});
  EXPECT_NE(restricted.out.find("\nrestriction\t快递类别限制\t|DHL|UPS|\n"), std::string::npos) << restricted.out;

  // The name is looked up under the label kind, as LBL_默认面单, which is not there: status 1.
  Result missing = cli({"templates", "show", "默认面单", "--kind", "label"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "模版加载失败: LBL_默认面单\n");
  // An unknown kind is a usage error.
  EXPECT_EQ(cli({"templates", "list", "--kind", "poster"}).status, 2);
}

TEST_F(TemplateCliTest, DownloadWithALoginAndWithoutAServer) {
  // With the password "wrong", the download fails and no template file is written.
  Result refused = cli({"templates", "download", "--account", "demo"}, "wrong");
  EXPECT_EQ(refused.status, 1);
  EXPECT_FALSE(std::filesystem::exists(home / "DATA_MODEL/TAB_默认面单.xls"));
  Result ok = cli({"templates", "download", "--account", "demo"}, "demo");
  ASSERT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out, "共下载更新 5 个打印模版。\n");

  server.stop();
  Result down = cli({"templates", "download"});
  EXPECT_EQ(down.status, 1);
  // rfind at position 0 checks for a prefix: the failure text, then the server's address.
  EXPECT_EQ(down.err.rfind("未能读取服务器数据,更新失败。\r\n127.0.0.1:", 0), 0u) << down.err;
  // The templates saved by the earlier download are still there.
  EXPECT_TRUE(std::filesystem::exists(home / "DATA_MODEL/TAB_默认面单.xls")) << "a failed download keeps the templates";
}

TEST_F(TemplateCliTest, ExportSaysWhyWithoutTheOffice) {
  std::filesystem::create_directories(home / "DATA");
  {
    // The table is opened and closed again when the scope ends, so rsdata.dat exists before the
    // export.
    store::TableFile contacts;
    ASSERT_GE(contacts.openTable(home / "DATA/rsdata.dat", static_cast<std::int32_t>(sizeof(store::ContactRecord))), 0);
  }
  // The commands run in this process, which has not opened the office module.
  Result r = cli({"export", "rsdata", "--xls", home / "contacts.xls"});
  // The export fails with the same message as the office backend of sheet read.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "无法启动Excel服务器!\r\n请在本机上安装Excel !\n");
  // An unknown table name is a usage error, status 2.
  EXPECT_EQ(cli({"export", "nosuchtable", "--xls", home / "x.xls"}).status, 2);
}

}  // namespace
}  // namespace orvane::cli
