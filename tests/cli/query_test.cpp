// records query|detail|fetch and settlements query|summary against the real server double.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli_server_fixture.h"

namespace orvane::cli {
namespace {

using CliQueryTest = test_support::CliAgainstServer;

// Splits text at line feeds; a final line feed adds no empty element.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Splits at every tab and keeps empty fields, so "a\t" gives {"a", ""}.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

// Finds a header by its exact text. When no header matches, it returns header.size().
std::size_t column(const std::vector<std::string>& header, const std::string& name) {
  for (std::size_t i = 0; i < header.size(); ++i)
    if (header[i] == name) return i;
  return header.size();
}

TEST_F(CliQueryTest, RecordsQueryPrintsTheSummaryHeadersAndRows) {
  // The start date 2000.01.01 lies before all of the double's records, so every record comes back
  // on the single page.
  const Result r = cli({"records", "query", "--account", "demo", "--from", "2000.01.01"}, "demo");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> out = lines(r.out);
  ASSERT_GE(out.size(), 3u) << r.out;
  const std::string prefix = "●共 ";
  ASSERT_EQ(out[0].rfind(prefix, 0), 0u) << out[0];
  // The count comes right after the "●共 " prefix; atoi stops at the first non-digit.
  const int total = std::atoi(out[0].c_str() + prefix.size());
  EXPECT_GT(total, 100);
  EXPECT_NE(out[0].find(" 票，1 页。◇当前为第1页："), std::string::npos) << out[0];
  // The summary line and the header line come before the records, so a total of N gives N + 2
  // lines.
  EXPECT_EQ(static_cast<int>(out.size()) - 2, total) << "one line per record after the summary and the headers";
  const std::vector<std::string> header = fields(out[1]);
  EXPECT_EQ(header.front(), "序号");
  EXPECT_EQ(header.back(), "记录ID");
  EXPECT_EQ(fields(out[2]).size(), header.size());
  EXPECT_EQ(r.out.find("登入验证成功"), std::string::npos) << "login messages stay off the rows";

  // The detail of the first record shows its receiver address as plain text, as the list does.
  const std::vector<std::string> first = fields(out[2]);
  // The record ID is the last column, matching the header's last entry 记录ID.
  const std::string id = first.back();
  const std::string address = first[column(header, "收件地址")];
  ASSERT_FALSE(address.empty());
  // The address must hold at least one character outside 0-9 and A-F. A string of hex digits only
  // would still be in its scrambled form.
  EXPECT_NE(address.find_first_not_of("0123456789ABCDEF"), std::string::npos) << "not the scrambled form";
  const Result d = cli({"records", "detail", id, "--account", "demo"}, "demo");
  ASSERT_EQ(d.status, 0) << d.err;
  const std::vector<std::string> detail = lines(d.out);
  EXPECT_EQ(detail[0].rfind("№ ", 0), 0u) << detail[0];
  EXPECT_NE(detail[0].find("[ID:" + id + "]"), std::string::npos) << detail[0];
  EXPECT_NE(d.out.find("\n地址\t" + address + "\n"), std::string::npos) << d.out;

  // Fetch prints the record as field names and values, so the same address appears under RADDR.
  const Result f = cli({"records", "fetch", id, "--account", "demo"}, "demo");
  ASSERT_EQ(f.status, 0) << f.err;
  EXPECT_NE(f.out.find("\nRADDR\t" + address + "\n"), std::string::npos) << f.out;
  EXPECT_NE(f.out.find("\nWEIGHTB\t"), std::string::npos);

  // With --html the detail is the server's page as it came, starting with <HTML> and a CRLF.
  const Result html = cli({"records", "detail", id, "--html", "--account", "demo"}, "demo");
  ASSERT_EQ(html.status, 0) << html.err;
  EXPECT_EQ(html.out.rfind("<HTML>\r\n", 0), 0u);
  EXPECT_NE(html.out.find("<table width=100%>"), std::string::npos);
}

TEST_F(CliQueryTest, SettlementsQueryAndSummary) {
  // The start date is also accepted without leading zeros, as 2000.1.1. The type keeps only rows
  // whose fourth column holds 清缴.
  const Result q = cli({"settlements", "query", "--account", "demo", "--from", "2000.1.1", "--type", "清缴"}, "demo");
  ASSERT_EQ(q.status, 0) << q.err;
  const std::vector<std::string> out = lines(q.out);
  ASSERT_GE(out.size(), 3u) << q.out;
  EXPECT_EQ(out[0].rfind("●共 ", 0), 0u) << out[0];
  EXPECT_EQ(out[1].rfind("序号\t结算日期\t发票号\t类别", 0), 0u) << out[1];
  for (std::size_t i = 2; i < out.size(); ++i) EXPECT_EQ(fields(out[i])[3], "清缴") << out[i];

  const Result s = cli({"settlements", "summary", "--account", "demo"}, "demo");
  ASSERT_EQ(s.status, 0) << s.err;
  const std::vector<std::string> summary = lines(s.out);
  ASSERT_GE(summary.size(), 8u) << s.out;
  EXPECT_EQ(summary[0], "业务结算情况");
  EXPECT_EQ(summary[2].rfind("信用额度:", 0), 0u);
  EXPECT_EQ(summary[6].rfind("实际余额:", 0), 0u);
  // The summary is printed without carriage returns.
  EXPECT_EQ(s.out.find('\r'), std::string::npos);
}

TEST_F(CliQueryTest, WrongLinesAndRefusals) {
  // With no --account and no account stored in the home, the command cannot pick one, so it ends
  // with 2.
  EXPECT_EQ(cli({"records", "query"}, "demo").status, 2) << "no account and no last account";
  // The form 24-3-1 is refused with status 2, while the dotted forms above are accepted.
  const Result dates = cli({"records", "query", "--account", "demo", "--from", "24-3-1"}, "demo");
  EXPECT_EQ(dates.status, 2);
  EXPECT_NE(dates.err.find("起始日期不对"), std::string::npos) << dates.err;
  EXPECT_EQ(cli({"records", "query", "--account", "demo", "--state", "15"}, "demo").status, 2);

  // A query that finds nothing ends with 1 rather than printing only the headers.
  const Result none = cli({"records", "query", "--account", "demo", "--num", "NO-SUCH-NUMBER"}, "demo");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("没有符合条件的记录。"), std::string::npos) << none.err;
  // The fault makes the double answer with -9, and the command ends with 1, quoting that value in
  // its message.
  ASSERT_TRUE(server.fault("code.2=-9"));
  const Result refused = cli({"records", "detail", "5", "--account", "demo"}, "demo");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("查询失败。返回值：-9"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace orvane::cli
