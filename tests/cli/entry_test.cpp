// entry add and entry delete on a temporary home, with a reference-data cache written the way
// the reference-data tests write one.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/cli.h"
#include "platform/paths.h"
#include "server/base_data_fixture.h"
#include "store/records.h"
#include "store/tables.h"
#include "test_support.h"

namespace orvane::cli {
namespace {

using server::fixture::g;

// Runs entry commands on a temporary home and reads the tables back, either by counting records in
// the files or by parsing JSON from `dump`.
class EntryCommandTest : public ::testing::Test {
 protected:
  struct Result {
    int status;
    std::string out, err;
  };

  // Adds `--home` at the front so every command uses this fixture's home.
  Result cli(std::vector<std::string> args) {
    args.insert(args.begin(), {"--home", home.path()});
    std::ostringstream out, err;
    const int status = run(args, out, err);
    return {status, out.str(), err.str()};
  }

  // The reference data: DHL serves Japan, the volumetric letter is D.
  void writeCache() {
    // Only the goods-and-pieces test calls this; the other tests run without reference data.
    ASSERT_TRUE(platform::makeDirectories(home / "DATA_SYS"));
    const std::vector<server::fixture::Place> places = {
        {"2,5", "JP", "S11", "1000001", u"日本", "Japan", "JP", "JPN"},
    };
    test::writeFile(server::baseDataCachePath(home.path()),
                    server::fixture::scrambled(server::fixture::plainText('D', {{"DHL", u"DHL快递"}}, places, true,
                                                                          {{"DHL", u"日本\t"}})));
  }

  // Always writes to the same in.json, so each call replaces the text of the one before.
  std::string writeJson(const std::string& text) {
    const std::string path = home / "in.json";
    test::writeFile(path, text);
    return path;
  }

  // Returns 0 for a table file that does not exist, without creating it, so a dry run can be
  // checked for leaving no files.
  int count(const char* table) {
    store::TableFile file;
    const std::string path = home / (std::string("DATA/") + table);
    if (!std::filesystem::exists(path)) return 0;
    // The record length is chosen by file name; any name other than the two listed is read with
    // the piece-weight record length.
    const int length = std::string(table) == "recinput.dat"   ? static_cast<int>(sizeof(store::ShipmentRecord))
                       : std::string(table) == "recgoods.dat" ? static_cast<int>(sizeof(store::GoodsLine))
                                                              : static_cast<int>(sizeof(store::PieceWeight));
    EXPECT_EQ(file.openReadOnly(path, length), 1) << file.errorText();
    return file.count();
  }

  // A field of the first record of `table` whose id (recinput) or parent (the others) is
  // `id`, as JSON text: "\"x\"" or 12.
  std::string field(int id, const std::string& table, const std::string& name) {
    Result d = cli({"dump", table});
    // Parsing with exceptions off yields a discarded value on bad text, which is reported as "(no
    // dump)" rather than thrown.
    const nlohmann::json records = nlohmann::json::parse(d.out, nullptr, false);
    if (!records.is_array()) return "(no dump)";
    for (const auto& r : records)
      if (r.value(table == "recinput" ? "id" : "parent", -1) == id) return r.contains(name) ? r[name].dump() : "(none)";
    return "(no record)";
  }

  // Valid receiver fields, added to every bad-input case so that the named fault is the only
  // reason for the refusal.
  static constexpr const char* kReceiver[] = {"RNAME=Jane Roe", "RPHONE=+81 3 1234 5678",
                                              "RADDR=1-9-1 Marunouchi, Chiyoda-ku"};

  test::TempDir home;
};

TEST_F(EntryCommandTest, DemoConsignmentsAreSavedOneLineEach) {
  // The demo file holds many consignments; each is saved and reported on its own line.
  Result r = cli({"entry", "add", "--json", std::string(ORVANE_SOURCE_DIR) + "/scripts/demo-data/prerecords.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    ++n;
    // rfind from position 0 is a starts-with test: line n must begin "saved", then n, then a tab,
    // so ids run 1, 2, 3 in input order.
    EXPECT_EQ(line.rfind("saved\t" + std::to_string(n) + "\t", 0), 0u) << line;
  }
  EXPECT_GE(n, 15);
  EXPECT_EQ(count("recinput.dat"), n);
  EXPECT_GT(count("recgoods.dat"), n) << "several goods lines";
  EXPECT_GT(count("recweight.dat"), 0);

  Result first = cli({"dump", "recinput", "--id", "1"});
  ASSERT_EQ(first.status, 0);
  EXPECT_NE(first.out.find("\"NUM\": \"DH100007919US\""), std::string::npos) << first.out;
}

TEST_F(EntryCommandTest, FieldsOnTheLineAreCheckedAsTheFormChecksThem) {
  // A four-character address is one short of the five-character minimum; the message is the form's
  // own and nothing is stored.
  Result r = cli({"entry", "add", "NUM=ABC12345", "RADDR=abcd", "RNAME=x", "RPHONE=12345678"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "[收件地址]不得短于 5 字符。\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(count("recinput.dat"), 0);

  // A new record starts as the form resets it; typed dates and picks by name arrive as typed.
  r = cli({"entry", "add", "NUM=ABC12345", "RADDR=abcde", "RNAME=x", "RPHONE=12345678", "DATE=2017-3-5",
           "PAYWAY=到付", "ITEMTYPE=0", "DVALUE=0", "GPRICE=2.50", "QUANTITY=4"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "saved\t1\tABC12345\n");
  EXPECT_EQ(field(1, "recinput", "DATE_MONTH"), "3");
  // 到付 is stored as 2, its zero-based place in the list 月结, 现付, 到付 named by the PAYWAY error.
  EXPECT_EQ(field(1, "recinput", "PAYWAY"), "2");
  EXPECT_EQ(field(1, "recinput", "PAYDIR"), "\"CC\"") << "the payment pick sets the settlement";
  EXPECT_EQ(field(1, "recinput", "ITEMTYPE"), "0");
  EXPECT_EQ(field(1, "recinput", "MONEY"), "\"USD\"") << "reset's default currency";
  // 2.50 × 4 = 10.00, stored in hundredths as 1000.
  EXPECT_EQ(field(1, "recinput", "DVALUE"), "1000") << "price × quantity";

  // The same number again is refused by the duplicate rule, and the count stays 1.
  r = cli({"entry", "add", "NUM=ABC12345", "RADDR=abcde", "RNAME=x", "RPHONE=12345678"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "相同运单号的记录已经存在。\n");
  EXPECT_EQ(count("recinput.dat"), 1);
}

// Each case must fail with exit 1, carry the given text on standard error and print nothing on
// standard output; JSON faults are prefixed with the record number, and goods or pieces faults
// also with the row number.
TEST_F(EntryCommandTest, BadInputNamesWhatIsWrongAndStoresNothing) {
  const struct {
    std::vector<std::string> line;
    std::string json;  // written to in.json and given with --json when not empty
    const char* says;
  } cases[] = {
      {{"NUM=ABC12345", "FOO=1"}, "", "unknown field FOO"},
      {{"NUM=ABC12345", "WEIGHT=1,5"}, "", "WEIGHT: not a number: 1,5"},
      {{"NUM=ABC12345", "PAYWAY=9"}, "", "PAYWAY: not one of 月结, 现付, 到付"},
      {{"NUM=ABC12345", "CWEIGHT=2"}, "", "CWEIGHT is not typed on the entry form"},
      {{"NUM=ABC12345", "AMOUNTC=2"}, "", "AMOUNTC is an amount of the collect dialog"},
      {{}, R"({"NUM": "ABC12345", "AMOUNT": "12 USD"})", "record 1: AMOUNT: not a number: 12 USD"},
      {{}, R"({"NUM": "ABC12345", "RNAME": ["x"]})", "record 1: RNAME: not a string or number"},
      {{}, R"({"NUM": "ABC12345", "goods": [{"cgoods": "tea", "fprice": "cheap"}]})",
       "record 1: goods 1.fprice: not a number: cheap"},
      {{}, R"({"NUM": "ABC12345", "goods": [{"cgoods": "tea", "colour": "red"}]})",
       "record 1: goods 1: unknown field colour"},
      {{}, R"({"NUM": "ABC12345", "goods": [{"cgoods": ""}]})", "record 1: goods 1: [物品名称]不得短于 1 字符。"},
      {{}, R"({"NUM": "ABC12345", "pieces": [{"weight": 1}, {"weight": 0}]})",
       "record 1: pieces 2: no weight and no volume"},
      {{}, R"({"NUM": "ABC12345", "ITEM": 1, "pieces": [{"weight": 1, "copies": 2}]})",
       "record 1: pieces: 2 pieces for ITEM 1"},
      {{}, R"({"NUM": "ABC12345", "PAYWAY": 2, "AMOUNT": 80, "collect": {"AMOUNTC": 90}})",
       "record 1: 到付运费错误：下家结算小于向客户返款。"},
      {{}, "[{\"NUM\": \"ABC12345\",\n \"RNAME\": x}]", "malformed JSON"},
      {{}, "[1]", "record 1: not an object"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> line = {"entry", "add"};
    // `--json` comes before the FIELD=VALUE words, so the line fields are given alongside the
    // file's records.
    if (!c.json.empty()) line.insert(line.end(), {"--json", writeJson(c.json)});
    line.insert(line.end(), c.line.begin(), c.line.end());
    for (const char* f : kReceiver) line.push_back(f);
    Result r = cli(line);
    EXPECT_EQ(r.status, 1) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.says << " in " << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Not one of the refused cases left a record in any of the three tables.
  EXPECT_EQ(count("recinput.dat"), 0);
  EXPECT_EQ(count("recgoods.dat"), 0);
  EXPECT_EQ(count("recweight.dat"), 0);

  // The malformed text is located.
  Result r = cli({"entry", "add", "--json", writeJson("[{\"NUM\": \"ABC12345\",\n \"RNAME\": x}]")});
  EXPECT_NE(r.err.find("line 2"), std::string::npos) << r.err;
  // Not a command line at all: nothing to enter, or no FIELD=VALUE.
  EXPECT_EQ(cli({"entry", "add"}).status, 2);
  EXPECT_EQ(cli({"entry", "add", "NUM"}).status, 2);
  EXPECT_EQ(cli({"entry", "add", "--json", home / "missing.json"}).status, 1);

  Result help = cli({"entry", "add", "--help"});
  EXPECT_EQ(help.status, 0);
  // The help must name the usage, `--json` with its `-` alternative, and `--dry-run`.
  for (const char* s : {"usage: orvane-cli entry add [OPTIONS] [FIELD=VALUE...]", "--json FILE|-", "--dry-run"})
    EXPECT_NE(help.out.find(s), std::string::npos) << s << " in\n" << help.out;
}

TEST_F(EntryCommandTest, ARefusedRecordEndsTheRunAndKeepsTheOnesBefore) {
  const std::string receiver = R"("RNAME": "Jane", "RPHONE": "12345678", "RADDR": "1 Main Street")";
  // Record 2 has a goods line, so the goods count below checks that a refused record stores none
  // of its parts.
  const std::string json = "[{\"NUM\": \"AAA00001\", " + receiver + "},\n {\"NUM\": \"AAA00002\", \"WEIGHT\": \"heavy\", " +
                           receiver + ", \"goods\": [{\"cgoods\": \"tea\"}]},\n {\"NUM\": \"AAA00003\", " + receiver + "}]";
  Result r = cli({"entry", "add", "--json", writeJson(json)});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "saved\t1\tAAA00001\n");
  // Records after the refused one are reported as not entered rather than checked.
  EXPECT_EQ(r.err, "record 2: WEIGHT: not a number: heavy\nrecord 3 not entered\n");
  EXPECT_EQ(count("recinput.dat"), 1);
  EXPECT_EQ(count("recgoods.dat"), 0) << "nothing of the refused record";
}

TEST_F(EntryCommandTest, DryRunChecksEverythingAndWritesNothing) {
  const std::string json = R"([{"NUM": "AAA00001", "RNAME": "Jane", "RPHONE": "12345678", "RADDR": "1 Main Street"},
                                {"NUM": "AAA00002", "RNAME": "Jane", "RPHONE": "12345678", "RADDR": "1 Main Street"}])";
  // A dry run prints a "valid" line for each record and creates no table files.
  Result r = cli({"entry", "add", "--dry-run", "--json", writeJson(json)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "valid\tAAA00001\nvalid\tAAA00002\n");
  EXPECT_FALSE(std::filesystem::exists(home / "DATA")) << "not even the table files are made";

  // Against stored records, and within the input itself, a number is taken once.
  ASSERT_EQ(cli({"entry", "add", "NUM=AAA00001", "RNAME=Jane", "RPHONE=12345678", "RADDR=1 Main Street"}).status, 0);
  // The file's write time is kept so the dry run below can be shown not to touch it.
  const auto before = std::filesystem::last_write_time(home / "DATA/recinput.dat");
  r = cli({"entry", "add", "--dry-run", "--json", writeJson(json)});
  EXPECT_EQ(r.status, 1);
  // A record that clashes with a stored number is refused even in a dry run, and the ones after it
  // are not entered.
  EXPECT_EQ(r.err, "record 1: 相同运单号的记录已经存在。\nrecord 2 not entered\n");
  const std::string twice = R"([{"NUM": "AAA00005", "RNAME": "Jane", "RPHONE": "12345678", "RADDR": "1 Main Street"},
                                 {"NUM": "AAA00005", "RNAME": "Jane", "RPHONE": "12345678", "RADDR": "1 Main Street"}])";
  r = cli({"entry", "add", "--dry-run", "--json", writeJson(twice)});
  EXPECT_EQ(r.status, 1);
  // Within one input the first use of a number is valid and the second is refused, even though the
  // dry run stored nothing.
  EXPECT_EQ(r.out, "valid\tAAA00005\n");
  EXPECT_NE(r.err.find("record 2: 相同运单号的记录已经存在。"), std::string::npos) << r.err;
  EXPECT_EQ(count("recinput.dat"), 1);
  EXPECT_EQ(std::filesystem::last_write_time(home / "DATA/recinput.dat"), before);
}

TEST_F(EntryCommandTest, GoodsPiecesAndCollectGoThroughTheDialogs) {
  // The cache supplies the service (EMSKIND) and destination (DES) looked up by name; without it
  // this record could not be resolved.
  writeCache();
  const std::string json = R"({"NUM": "DH12345678", "EMSKIND": "DHL快递", "DES": "日本", "RNAME": "たなか",
    "RPHONE": "+81 3 1234 5678", "RADDR": "1-9-1 Marunouchi", "PAYWAY": "到付", "AMOUNT": 80,
    "goods": [{"cgoods": "shirt", "iquantity": 2, "fprice": "10.00"}, {"cgoods": "cap", "iquantity": 1, "fprice": 5.5}],
    "pieces": [{"ilong": 40, "iwidth": 30, "iheight": 20, "weight": 3}, {"weight": "1.5", "copies": 2}],
    "collect": {"GOODST": 500}})";
  Result r = cli({"entry", "add", "--json", writeJson(json)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "saved\t1\tDH12345678\n");
  // Values are JSON text as `field` returns it. QUANTITY is 2 + 1 = 3. DVALUE is 2 × 10.00 + 1 ×
  // 5.5 = 25.50, stored as 2550 hundredths. GPRICE is 2550 / 3 = 850.
  const struct {
    const char* name;
    const char* value;
  } expected[] = {
      {"GOODS", "\"shirt,cap\""}, {"TRANSNOTE", "\"2,1\""}, {"QUANTITY", "3"}, {"DVALUE", "2550"}, {"GPRICE", "850"},
      {"ITEM", "3"},                  // the pieces listed, copies included
      {"WEIGHT", "7.8"},              // 4.8 kg chargeable (volume with D) + 2 × 1.5
      {"CWEIGHT", "6"},               // the piece weights
      {"LANGUAGE", "2"},              // from the destination picked
      {"RPOST", "\"1000001\""},
      {"RNAME", "\"たなか\""},            // kept as references, read back as kana
      {"AMOUNTC", "80"},              // freight collect: the whole freight when left 0
      {"GOODST", "500"}, {"GOODSC", "500"},
  };
  for (const auto& e : expected) EXPECT_EQ(field(1, "recinput", e.name), e.value) << e.name;
  EXPECT_EQ(count("recgoods.dat"), 2);
  // One piece row plus a second row with copies 2 makes three piece records, matching ITEM 3.
  EXPECT_EQ(count("recweight.dat"), 3);
  // The first piece's weight of 3 is stored as 3000 in iweight, and the goods price "10.00" reads
  // back as 10.
  EXPECT_EQ(field(1, "recweight", "iweight"), "3000");
  EXPECT_EQ(field(1, "recgoods", "fprice"), "10");
}

TEST_F(EntryCommandTest, DeleteRemovesTheRecordWithItsGoodsAndPieces) {
  // Two records each with their own goods and pieces, so deleting one can be checked to leave the
  // other's lines alone.
  const std::string json = R"([
    {"NUM": "AAA00001", "RNAME": "Jane", "RPHONE": "12345678", "RADDR": "1 Main Street",
     "goods": [{"cgoods": "tea"}, {"cgoods": "cup"}], "pieces": [{"weight": 1}]},
    {"NUM": "AAA00002", "RNAME": "John", "RPHONE": "12345678", "RADDR": "2 Main Street",
     "goods": [{"cgoods": "pen"}], "pieces": [{"weight": 2}]}])";
  ASSERT_EQ(cli({"entry", "add", "--json", writeJson(json)}).status, 0);
  Result r = cli({"entry", "delete", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "deleted\t1\n");
  EXPECT_EQ(count("recinput.dat"), 1);
  EXPECT_EQ(count("recgoods.dat"), 1);
  EXPECT_EQ(count("recweight.dat"), 1);
  // Goods rows are matched by parent, so this reads the surviving line of record 2.
  EXPECT_EQ(field(2, "recgoods", "cgoods"), "\"pen\"") << "the other record's lines stay";

  r = cli({"entry", "delete", "1"});
  EXPECT_EQ(r.status, 1);
  // A second delete of the same id fails with exit 1, and a non-numeric id is a wrong line (2).
  EXPECT_EQ(r.err, "记录已不存在(可能已上传或删除)。\n");
  EXPECT_EQ(cli({"entry", "delete", "x"}).status, 2);
}

}  // namespace
}  // namespace orvane::cli
