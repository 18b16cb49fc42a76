// quote, zone and grid against the real server double.
#include <gtest/gtest.h>

#include <string>

#include "cli_server_fixture.h"

namespace orvane::cli {
namespace {

using LookupCommandsTest = test_support::CliAgainstServer;

TEST_F(LookupCommandsTest, QuoteListsTheKindsAndSendsTheWeightInGrams) {
  ASSERT_EQ(cli({"basedata", "download"}).status, 0);
  // The quote goes to the server under the demo account. The weight 1.2345 kg reaches it as 1234
  // grams, so the half gram is dropped rather than rounded up to 1235.
  Result r = cli({"quote", "日本", "--type", "1", "--weight", "1.2345", "--account", "demo"}, "demo");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\t"), std::string::npos) << r.out;
  EXPECT_NE(server.log().find("<WER>3</WER>"), std::string::npos);
  EXPECT_NE(server.log().find("<NUMBER>1234</NUMBER>"), std::string::npos);

  // With --page the command asks nothing of the server and prints only the price-page link on the
  // double's port. The weight is written with three decimals, so 2 becomes 2.000.
  Result page = cli({"quote", "日本", "--weight", "2", "--page"});
  ASSERT_EQ(page.status, 0) << page.err;
  EXPECT_EQ(page.out, "http://127.0.0.1:" + std::to_string(server.port()) +
                          "/cgi-bin/VOroz.dll?EmsPriceQuery&w=velmarin&itype=1&fweight=2.000&cdes=%C8%D5%B1%BE\n");

  // A destination made only of a space counts as empty and ends with status 1 and the two-line
  // message on standard error.
  Result empty = cli({"quote", " ", "--weight", "2", "--page"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "在线价格查询：\n目的地不能为空。\n");
}

TEST_F(LookupCommandsTest, ZonesComeFromTheRefreshedFiles) {
  // Before any refresh there are no zone files, so both zones print as -1 and the letters stay
  // empty.
  Result before = cli({"zone", "10003", "--kind", "UPS"});
  ASSERT_EQ(before.status, 0) << before.err;
  EXPECT_EQ(before.out, "price -1 sorting -1 letters \n") << "no zone files yet";

  Result r = cli({"zone", "10003", "--kind", "UPS", "--refresh"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "price 1 sorting 1 letters A\n");
  // The second sorting file of the seed: a kind with 30 zones.
  Result wide = cli({"zone", "327-01", "--kind", "DHL"});
  // This kind has more zones than single letters, so sorting zone 27 prints as AA, while zone 1
  // above prints as A.
  EXPECT_EQ(wide.out, "price -1 sorting 27 letters AA\n");
}

TEST_F(LookupCommandsTest, TheGridWorkbookComesFromTheServer) {
  EXPECT_EQ(cli({"grid", "--dest", "美国"}).status, 1) << "no workbook in the home yet";
  // Only --refresh brings the workbook from the server; the later lookups read the copy it leaves
  // in the home. A destination it does not hold prints -1.
  Result r = cli({"grid", "--dest", "美国", "--city", "boston", "--refresh"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "4\n");
  EXPECT_EQ(cli({"grid", "--dest", "美国", "--city", "Chicago"}).out, "3\n");
  EXPECT_EQ(cli({"grid", "--dest", "火星"}).out, "-1\n");
}

}  // namespace
}  // namespace orvane::cli
