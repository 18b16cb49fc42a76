/*
 * Tests the command-line entry point `run` by calling it with string streams and checking the exit
 * status, standard output and standard error. The fixture seeds a temporary home with two shipment
 * records and an empty goods table, and the tests rely on that layout. Across the tests, 0 means
 * success, 1 means the operation failed (a missing file, an unknown record, a refused request) and
 * 2 means a wrong command line. One test runs the built executable through a shell pipe. The HTTP
 * tests talk to a scripted local server that records each request it receives.
 */
#include "cli/cli.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <sstream>

#include "platform/paths.h"
#include "store/tables.h"
#include "test_support.h"

namespace orvane::cli {
namespace {

// What one call of `run` produced: its return value and everything it wrote to each stream.
struct Result {
  int status;
  std::string out;
  std::string err;
};

// Passes the arguments through unchanged, so tests that need the fixture's home must add `--home`
// themselves; separate streams let a test assert that nothing went to one of them.
Result cli(std::vector<std::string> args) {
  std::ostringstream out, err;
  int status = run(args, out, err);
  return {status, out.str(), err.str()};
}

class CliTest : public ::testing::Test {
 protected:
  // Leaves recinput.dat with records 1 and 2 and recgoods.dat present but empty; the other four
  // table files are never created, which the tables test counts on.
  void SetUp() override {
    ASSERT_TRUE(platform::makeDirectories(home / "DATA"));
    store::Tables t;
    ASSERT_EQ(t.shipments.openTable(home / "DATA/recinput.dat"), 0);
    // The second name holds a comma and double quotes so the CSV dump must quote the field and
    // double the inner quotes.
    for (const char* name : {"\xD5\xC5\xC8\xFD", "Smith, \"J\""}) {  // 张三 in GBK; a CSV-hostile name
      store::ShipmentRecord r{};
      store::setText(r.RNAME, name);
      store::setText(r.NUM, "EE123456789CN");
      // GPRICE is held as an integer of hundredths: 1234 is dumped as 12.34 in GPRICE_decimal.
      r.GPRICE = 1234;
      r.WEIGHT = 2.5;
      // A NaN weight checks that the JSON dump writes null, since JSON has no NaN.
      r.GWEIGHT = std::numeric_limits<double>::quiet_NaN();
      // A positive return from append is taken as success; the two appends get ids 1 and 2.
      ASSERT_GT(t.shipments.append(r), 0);
    }
    ASSERT_EQ(t.goods.openTable(home / "DATA/recgoods.dat"), 0);
  }
  // Each test gets its own temporary home, so records never carry over between tests.
  test::TempDir home;
};

// Listing a home where some files are missing still prints every table that opened, but the run
// exits 1 and each missing file gets an open-failed message on standard error.
TEST_F(CliTest, TablesListsCountsAndReportsMissingFiles) {
  Result r = cli({"--home", home.path(), "tables"});
  EXPECT_EQ(r.status, 1) << "four of the six files do not exist";
  EXPECT_NE(r.out.find("recinput\t2 records\tlast id 2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("recgoods\t0 records\tlast id 0"), std::string::npos);
  // The message carries the full path built from the home, for example HOME/DATA/rsdata.dat.
  EXPECT_NE(r.err.find("File(" + home.path() + "/DATA/rsdata.dat) open failed."), std::string::npos) << r.err;

  // A home never opened (no DATA folder, e.g. right after installing) holds six empty tables.
  test::TempDir fresh;
  // The fresh home has no DATA folder at all, which counts as six empty tables and exits 0, with
  // only a notice on standard error.
  Result f = cli({"--home", fresh.path(), "tables"});
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_NE(f.out.find("rsdata\t0 records\tlast id 0"), std::string::npos) << f.out;
  EXPECT_NE(f.out.find("recxoo\t0 records\tlast id 0"), std::string::npos) << f.out;
  EXPECT_NE(f.err.find("no tables yet"), std::string::npos) << f.err;
  EXPECT_FALSE(std::filesystem::exists(fresh.path() + "/DATA")) << "listing creates nothing";
}

TEST_F(CliTest, DumpShowsFieldsTextAndAmounts) {
  // `--id 1` limits the dump to the first record; the stored GBK name comes back as UTF-8 text.
  Result j = cli({"--home", home.path(), "dump", "recinput", "--id", "1"});
  ASSERT_EQ(j.status, 0) << j.err;
  EXPECT_NE(j.out.find("\"RNAME\": \"张三\""), std::string::npos) << j.out;
  EXPECT_NE(j.out.find("\"GPRICE\": 1234, \"GPRICE_decimal\": \"12.34\""), std::string::npos);
  EXPECT_NE(j.out.find("\"WEIGHT\": 2.5"), std::string::npos);
  EXPECT_NE(j.out.find("\"GWEIGHT\": null"), std::string::npos) << "JSON has no nan";
  EXPECT_EQ(j.out.find("Smith"), std::string::npos) << "--id picks one record";

  // Without `--id` the CSV dump holds both records under one header row that starts with the id
  // column.
  Result c = cli({"--home", home.path(), "dump", "recinput", "--format", "csv"});
  ASSERT_EQ(c.status, 0);
  EXPECT_EQ(c.out.substr(0, 27), "id,DATE_YEAR,DATE_MONTH,DAT");
  EXPECT_NE(c.out.find(",\"Smith, \"\"J\"\"\","), std::string::npos) << c.out;

  // An id that matches no record is an operational failure (1), while an unknown table or format
  // is a wrong command line (2).
  EXPECT_EQ(cli({"--home", home.path(), "dump", "recinput", "--id", "9"}).status, 1);
  EXPECT_EQ(cli({"--home", home.path(), "dump", "nosuch"}).status, 2);
  EXPECT_EQ(cli({"--home", home.path(), "dump", "recinput", "--format", "xml"}).status, 2);
}

TEST_F(CliTest, TextBothWays) {
  // `text gbk` prints the encoded bytes as uppercase hex pairs separated by spaces, ending in a
  // newline.
  Result g = cli({"text", "gbk", "中A€"});
  EXPECT_EQ(g.status, 0);
  EXPECT_EQ(g.out, "D6 D0 41 80\n");
  // `text utf8` accepts hex with or without spaces between the pairs.
  Result u = cli({"text", "utf8", "D6D0 41 80"});
  EXPECT_EQ(u.out, "中A€\n");
  // An odd count of hex digits, or characters that are not hex digits, is rejected as a wrong
  // command line.
  EXPECT_EQ(cli({"text", "utf8", "D6D"}).status, 2);
  EXPECT_EQ(cli({"text", "utf8", "ZZ"}).status, 2);
}

// Each entry is a command path and the pieces of text its help must contain; the empty path is the
// top-level help.
TEST_F(CliTest, HelpOfEveryCommandListsItsOptions) {
  const struct {
    std::vector<std::string> command;
    std::vector<std::string> shows;
  } cases[] = {
      {{}, {"usage: orvane-cli", "--home DIR", "--server HOST[:PORT]", "tables", "gateway", "text"}},
      {{"tables"}, {"usage: orvane-cli tables"}},
      {{"dump"}, {"usage: orvane-cli dump [OPTIONS] TABLE", "--format", "--id N", "--home DIR"}},
      {{"login"}, {"usage: orvane-cli login [OPTIONS] ACCOUNT", "ORVANE_PASSWORD"}},
      {{"basedata"}, {"usage: orvane-cli basedata", "download", "show", "find"}},
      {{"basedata", "find"}, {"usage: orvane-cli basedata find [OPTIONS] TEXT"}},
      {{"gateway"}, {"usage: orvane-cli gateway [OPTIONS] OP", "--data TEXT", "--account ACCOUNT", "--wer N", "--id N",
                     "--number N"}},
      {{"http"}, {"usage: orvane-cli http", "get", "post"}},
      {{"http", "post"}, {"usage: orvane-cli http post [OPTIONS] URL", "--data TEXT", "--ca FILE", "--body"}},
      {{"text", "utf8"}, {"usage: orvane-cli text utf8 [OPTIONS] HEX"}},
  };
  // `--help` is added after the command words, so help must win over a missing table, text or
  // operation; help exits 0 and writes nothing to standard error.
  for (const auto& c : cases) {
    std::vector<std::string> line = c.command;
    line.push_back("--help");
    Result r = cli(line);
    EXPECT_EQ(r.status, 0) << line[0];
    EXPECT_EQ(r.err, "");
    for (const std::string& s : c.shows) EXPECT_NE(r.out.find(s), std::string::npos) << s << " in\n" << r.out;
  }
}

// Each case pairs a wrong command line with a piece of text the error message must contain,
// usually the offending word, so the user can see what was wrong.
TEST_F(CliTest, WrongCommandLinesExitTwoWithAMessage) {
  const struct {
    std::vector<std::string> line;
    const char* says;  // in the message on standard error
  } cases[] = {
      {{}, "usage: orvane-cli"},
      {{"frobnicate"}, "unknown command frobnicate"},
      {{"--home"}, "--home"},                                    // a value option at the end
      {{"dump", "recinput", "--format"}, "--format"},           // its value missing
      {{"dump", "recinput", "--frob"}, "--frob"},               // an unknown option
      {{"dump", "recinput", "--format", "xml"}, "xml"},
      {{"dump", "recinput", "--id", "x"}, "--id"},
      {{"dump", "nosuch"}, "nosuch"},
      {{"dump"}, "TABLE"},
      {{"dump", "recinput", "rsdata"}, "rsdata"},              // one table only
      {{"basedata"}, "basedata"},                               // which of download, show, find
      {{"basedata", "find"}, "TEXT"},
      {{"gateway", "5"}, "--data"},
      {{"gateway", "99", "--data", "x"}, "99"},
      {{"gateway", "5", "--data", "x", "--id", "2147483648"}, "--id"},  // beyond the envelope's ID
      {{"http", "get", "ftp://x"}, "ftp://x"},
      {{"text", "utf8", "D6D"}, "even"},
      {{"text", "utf8", "ZZ"}, "ZZ"},
      {{"--server", "127.0.0.1:99999", "tables"}, "127.0.0.1:99999"},
  };
  for (const auto& c : cases) {
    // The fixture's home comes first, so each case fails because of its own words and not because
    // of a missing home.
    std::vector<std::string> line = {"--home", home.path()};
    line.insert(line.end(), c.line.begin(), c.line.end());
    Result r = cli(line);
    // A short label for failure output; an empty line is shown as "(nothing)".
    const std::string shown = c.line.empty() ? "(nothing)" : c.line[0] + " ... " + c.line.back();
    EXPECT_EQ(r.status, 2) << shown << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << shown << ": " << r.err;
    // A wrong line writes nothing to standard output, so scripts reading the output get nothing
    // partial.
    EXPECT_EQ(r.out, "") << shown;
  }
}

TEST_F(CliTest, CommonOptionsMayFollowTheCommand) {
  // `--home` placed after the command's own options is still taken as the home; record 2 is the
  // one with the CSV-hostile name.
  Result r = cli({"dump", "recinput", "--id", "2", "--home", home.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Smith"), std::string::npos);
}

TEST_F(CliTest, TheExecutableWiresExitStatusAndOutput) {
  // The home is single-quoted for the shell, so a temporary path with spaces stays one argument.
  const std::string command = test::buildDir() + "/src/orvane-cli --home '" + home.path() + "' dump recinput --id 2";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  // Reads the pipe until fread returns 0, so output of any length is collected.
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  // pclose returns the child's wait status, which is 0 only when the program exited with status 0.
  EXPECT_EQ(pclose(p), 0);
  EXPECT_NE(out.find("Smith"), std::string::npos);
}

}  // namespace
}  // namespace orvane::cli

#include "util/http_test_server.h"

namespace orvane::cli {
namespace {

TEST(CliHttpTest, OneRequestThroughTheClientsHttpCode) {
  // The server holds one scripted reply; a custom header checks that response headers are printed.
  orvane::testing::ScriptedServer server({orvane::testing::answer(
      "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Probe: yes\r\n\r\nhello")});
  Result r = cli({"http", "post", "http://127.0.0.1:" + std::to_string(server.port()) + "/echo", "--data", "a=1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("status 200"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("X-Probe: yes"), std::string::npos);
  EXPECT_NE(r.out.find("body 5 bytes"), std::string::npos);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The request line must start with the method and path taken from the URL, and the `--data` text
  // must come right after the blank line that ends the headers.
  EXPECT_EQ(requests[0].substr(0, 11), "POST /echo ");
  EXPECT_NE(requests[0].find("\r\n\r\na=1"), std::string::npos);

  // A port that refuses connections makes the request fail, so the run exits 1 with a message on
  // standard error.
  test::RefusingPort nobody;
  Result refused = cli({"http", "get", "http://127.0.0.1:" + std::to_string(nobody.port()) + "/"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("request failed"), std::string::npos);
}

}  // namespace
}  // namespace orvane::cli

namespace orvane::cli {
namespace {

// A switch takes no value: "--body" between the address and "--data" leaves "--data" its value,
// in either order.
TEST(CliHttpTest, ASwitchBesideAValueOptionTakesNothingFromIt) {
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
  // Two replies are scripted because each of the two command lines makes one request.
  orvane::testing::ScriptedServer server({orvane::testing::answer(reply), orvane::testing::answer(reply)});
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/echo";
  for (const auto& line : {std::vector<std::string>{"http", "post", url, "--body", "--data", "a=1"},
                           std::vector<std::string>{"http", "post", "--data", "a=1", url, "--body"}}) {
    Result r = cli(line);
    EXPECT_EQ(r.status, 0) << r.err;
    // With `--body` the response body is printed after the byte count.
    EXPECT_NE(r.out.find("body 5 bytes\nhello\n"), std::string::npos) << r.out;
  }
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const std::string& request : requests) {
    EXPECT_EQ(request.substr(0, 11), "POST /echo ");
    // The request body must be exactly `a=1` in both orderings, so `--body` never swallowed the
    // data and the URL was never taken as the data.
    EXPECT_EQ(request.substr(request.find("\r\n\r\n")), "\r\n\r\na=1");
  }
}

}  // namespace
}  // namespace orvane::cli
