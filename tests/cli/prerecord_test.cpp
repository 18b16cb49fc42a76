// prerecords list and the batch commands on a temporary home holding the demo consignments,
// with a reference-data cache written the way the reference-data tests write one.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli.h"
#include "platform/paths.h"
#include "server/base_data_fixture.h"
#include "store/tables.h"
#include "test_support.h"

namespace orvane::cli {
namespace {

class PreRecordCommandTest : public ::testing::Test {
 protected:
  // What one run of the command returned: its exit status and everything it wrote to standard
  // output and standard error.
  struct Result {
    int status;
    std::string out, err;
  };

  // Every call runs in the fixture's temporary home, so the tests never touch a real one.
  Result cli(std::vector<std::string> args) {
    args.insert(args.begin(), {"--home", home.path()});
    std::ostringstream out, err;
    const int status = run(args, out, err);
    return {status, out.str(), err.str()};
  }

  // Two of the demo's kinds are known: DHL快递 and 国际EMS.
  void SetUp() override {
    // The cache has to exist before the demo data is entered, since entry add and the list check
    // kinds against it. Only DHL快递 and 国际EMS are written, which lets the demo rows of other kinds
    // show as wrong.
    ASSERT_TRUE(platform::makeDirectories(home / "DATA_SYS"));
    const std::vector<server::fixture::Place> places = {
        {"2,5", "US", "S11", "10001", u"美国", "United States", "US", "USA"},
    };
    test::writeFile(server::baseDataCachePath(home.path()),
                    server::fixture::scrambled(server::fixture::plainText(
                        'D', {{"DHL", u"DHL快递"}, {"EMS", u"国际EMS"}}, places, true, {})));
    // Both demo files are loaded in this order, so the rows with numbers come before the
    // unnumbered ones that carry placeholders.
    for (const char* file : {"prerecords.json", "unnumbered.json"}) {
      Result r = cli({"entry", "add", "--json", std::string(ORVANE_SOURCE_DIR) + "/scripts/demo-data/" + file});
      ASSERT_EQ(r.status, 0) << r.err;
    }
  }

  // Splits each line at every tab and keeps empty cells, so "a\t\tb" gives {"a", "", "b"} and a
  // line without a tab gives one cell.
  static std::vector<std::vector<std::string>> table(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      std::vector<std::string> cells;
      std::size_t start = 0;
      for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        cells.push_back(line.substr(start, tab - start));
      cells.push_back(line.substr(start));
      rows.push_back(std::move(cells));
    }
    return rows;
  }

  test::TempDir home;
};

TEST_F(PreRecordCommandTest, ListShowsTheDemoRowsWithTheirCheckWords) {
  Result r = cli({"prerecords", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = table(r.out);
  // The first row is the header, so at least 18 demo consignments follow it, each with the
  // header's 38 columns.
  ASSERT_GE(rows.size(), 19u);
  ASSERT_EQ(rows[0].size(), 38u);
  EXPECT_EQ(rows[0][0], "序号");
  EXPECT_EQ(rows[0][2], "*检查*");
  EXPECT_EQ(rows[0][37], "订单创建时间");
  int placeholders = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 38u) << i;
    // The first column numbers the rows from 1 in list order.
    EXPECT_EQ(rows[i][0], std::to_string(i));
    const std::string& kind = rows[i][11];
    const std::string& word = rows[i][2];
    // Column 11 is the kind, column 4 the number and column 2 the check word. A kind outside the
    // cache is reported before a placeholder number is.
    if (kind != "DHL快递" && kind != "国际EMS")
      EXPECT_EQ(word, "类别错误") << rows[i][4];
    else if (rows[i][4].find("XXXXX") != std::string::npos) {
      EXPECT_EQ(word, "整理单号") << rows[i][4];
      ++placeholders;
    } else {
      EXPECT_EQ(word, "√") << rows[i][4];
    }
  }
  EXPECT_GT(placeholders, 0) << "the unnumbered demo consignments";
  EXPECT_EQ(rows[1][4], "DH100007919US");
  EXPECT_EQ(rows[1][2], "√");
  // Three decimals put the point four places before the end, as in "1.500", whose size is 5 with
  // the point at 1.
  EXPECT_EQ(rows[1][8].find('.'), rows[1][8].size() - 4) << "weight with three decimals: " << rows[1][8];
}

// Runs the batch commands in a fixed order, since each step depends on the ones before it. Wrong
// command lines end with 2 and print nothing; refused values end with 1.
TEST_F(PreRecordCommandTest, BatchCommandsChangeWhatTheySayAndExitAsTheOthers) {
  const auto before = table(cli({"prerecords", "list"}).out);
  ASSERT_GT(before.size(), 7u);
  // Each step holds the arguments, the expected exit status and the exact standard output.
  const struct {
    std::vector<std::string> line;
    int status;
    std::string out;
  } steps[] = {
      {{"prerecords", "mark", "--ids", "2,1"}, 0, "marked\t2\nmarked\t1\n"},
      {{"prerecords", "mark", "--ids", "1,3"}, 0, "marked\t3\n"},  // 1 is marked already
      {{"prerecords", "unmark", "--ids", "3,99"}, 1, "unmarked\t3\n"},
      {{"prerecords", "mark"}, 2, ""},
      {{"prerecords", "mark", "--ids", "1", "--all"}, 2, ""},
      {{"prerecords", "mark", "--ids", "x"}, 2, ""},
      {{"prerecords", "kind", "国际EMS", "--ids", "2"}, 0, "changed\t2\n"},
      {{"prerecords", "kind", "UPS快递", "--ids", "2"}, 1, ""},  // not offered for entry
      {{"prerecords", "change", "WEIGHT=2,5", "--ids", "2"}, 2, ""},
      {{"prerecords", "change", "NUM=1", "--ids", "2"}, 2, ""},
      {{"prerecords", "change", "MARK=ABCDEFGHIJKLMNOP", "--ids", "2"}, 1, ""},
      {{"prerecords", "change", "MARK=L1", "DVALUE=12.345", "--ids", "2"}, 0, "changed\t2\n"},
      {{"prerecords", "check", "--ids", "2"}, 0, "2\tok\n"},
      {{"prerecords", "delete", "--ids", "4,5"}, 0, "deleted\t4\ndeleted\t5\n"},
  };
  for (const auto& s : steps) {
    Result r = cli(s.line);
    std::string line;
    for (const std::string& w : s.line) line += w + " ";
    EXPECT_EQ(r.status, s.status) << line << r.err;
    EXPECT_EQ(r.out, s.out) << line;
  }
  // Rows 1 and 2 stay marked and 3 was unmarked again, so the header and two rows remain. Row 2
  // keeps the kind, mark and declared value its steps set, with 12.345 shown as 12.34.
  const auto marked = table(cli({"prerecords", "list", "--filter", "marked"}).out);
  ASSERT_EQ(marked.size(), 3u);
  EXPECT_EQ(marked[1][4], "DH100007919US");
  EXPECT_EQ(marked[2][11], "国际EMS");
  EXPECT_EQ(marked[2][21], "L1");
  EXPECT_EQ(marked[2][26], "12.34");
  const auto all = table(cli({"prerecords", "list"}).out);
  const auto unmarked = table(cli({"prerecords", "list", "--filter", "unmarked"}).out);
  // Marked and unmarked lists each have a header. Adding their row counts gives the full list only
  // when the two extra headers are counted, hence the + 2.
  EXPECT_EQ(unmarked.size() + 2, all.size()) << "two headers, every row in one of them";
  ASSERT_EQ(all.size() + 2, before.size());
  EXPECT_EQ(all[4][0], "4");
  // Deleting ids 4 and 5 moves the old sixth row up to the fourth place and renumbers it 4.
  EXPECT_EQ(all[4][4], before[6][4]) << "the rows after the deleted ones move up";
}

// A goods line and a piece left by a batch killed before its consignments were stored carry
// the identifier the next consignment gets: every command that writes takes them out first,
// so no consignment it stores inherits them.
TEST_F(PreRecordCommandTest, WritingCommandsFirstRemoveLeftoversOfAKilledBatch) {
  const std::string data = home / "DATA/";
  // Each command is run in turn against the same home, and each one gets its own leftovers first.
  const std::vector<std::vector<std::string>> commands = {
      {"entry", "add", "--json", std::string(ORVANE_SOURCE_DIR) + "/scripts/demo-data/unnumbered.json"},
      {"prerecords", "mark", "--ids", "1"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0]);
    {
      store::Tables t;
      ASSERT_GE(t.shipments.openTable(data + store::ShipmentTable::kFileName), 0);
      ASSERT_GE(t.goods.openTable(data + store::GoodsTable::kFileName), 0);
      ASSERT_GE(t.pieces.openTable(data + store::PieceTable::kFileName), 0);
      store::GoodsLine g{};
      g.parent = t.shipments.lastId() + 1;
      store::setText(g.cgoods, std::string_view("leftover"));
      ASSERT_GT(t.goods.append(g), 0);
      store::PieceWeight p{};
      p.parent = t.shipments.lastId() + 1;
      store::setText(p.cgoods, std::string_view("leftover"));
      ASSERT_GT(t.pieces.append(p), 0);
    }
    Result r = cli(command);
    ASSERT_EQ(r.status, 0) << r.err;
    store::Tables t;
    ASSERT_GE(t.goods.openTable(data + store::GoodsTable::kFileName), 0);
    ASSERT_GE(t.pieces.openTable(data + store::PieceTable::kFileName), 0);
    // Success means no goods line or piece still holds the text "leftover", whether or not the
    // command stored a new consignment.
    for (int i = 0; i < t.goods.count(); ++i) EXPECT_NE(store::getText(t.goods.at(i)->cgoods), "leftover");
    for (int i = 0; i < t.pieces.count(); ++i) EXPECT_NE(store::getText(t.pieces.at(i)->cgoods), "leftover");
  }
}

}  // namespace
}  // namespace orvane::cli
