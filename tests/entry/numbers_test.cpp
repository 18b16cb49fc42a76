/*
 * Tests WaybillNumbers, which gives shipments waybill numbers from two sources. One is a number
 * server reached through a NumberRequester, which is asked by a series text. The other is the
 * workstation, which builds a number from a date code, a serial, the program number and the
 * customer code. The fixture opens a shipment table in a temporary folder, publishes four kinds,
 * sets a number configuration, and lets login replace the session. Further tests cover the
 * accepted forms of server answers, filling placeholders in records, and completing stored
 * placeholders on a worker thread while records are appended under the table lock.
 */
#include "entry/numbers.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "test_support.h"
#include "util/encoding.h"

namespace orvane::entry {
namespace {

// GBK is the encoding of kind names, fill blocks and record text.
std::string g(std::u16string_view s) { return util::utf16ToGbk(s); }

// Answers number requests from a script: per series a queue of answers (nullopt: transport
// failure); a series without a script answers "1\n" + a 13-character number of its own.
class FakeRequester : public NumberRequester {
 public:
  // Records every series asked and runs whileAsked before answering, so a test can change the
  // table while a request is out. It then pops the series' next scripted answer, or makes up a
  // fresh number when no answer is scripted.
  std::optional<std::string> ask(std::string_view series) override {
    asked.emplace_back(series);
    if (whileAsked) whileAsked();
    auto it = script.find(std::string(series));
    if (it != script.end() && !it->second.empty()) {
      std::optional<std::string> a = it->second.front();
      it->second.pop_front();
      return a;
    }
    char number[32];
    // Gives "1\n" followed by NB000000001CN, NB000000002CN and so on: 2 + 9 + 2 = 13 characters, a
    // length the answer check accepts.
    std::snprintf(number, sizeof number, "1\nNB%09dCN", ++counter);
    return std::string(number);
  }
  std::map<std::string, std::deque<std::optional<std::string>>> script;
  std::vector<std::string> asked;
  int counter = 0;
  std::function<void()> whileAsked;  // runs while the request is out
};

class NumbersTest : public ::testing::Test {
 protected:
  // The kinds are EMS, EUB, FEDEX and UPS at indexes 0 to 3, with GBK names. EMS maps to segment
  // 1, EUB to 5 and UPS to 0, and FEDEX has no segment, so the tests below see it on the default
  // segment 99. Series a has virtual id 21 and b has 0. Fill blocks are keyed by the EMS code, by
  // series b and by EUB's name.
  void SetUp() override {
    ASSERT_GE(tables.shipments.openTable(dir / "recinput.dat"), 0);
    tables.lock.set();
    auto data = std::make_shared<server::BaseData>();
    data->mutableKinds().push_back({"EMS", g(u"国际EMS"), false, {}, 0, {}});
    data->mutableKinds().push_back({"EUB", g(u"E邮宝"), false, {}, 0, {}});
    data->mutableKinds().push_back({"FEDEX", g(u"联邦"), false, {}, 0, {}});
    data->mutableKinds().push_back({"UPS", "UPS", false, {}, 0, {}});
    data->resetOfferedKinds();
    baseData.publish(data);
    settings.program.programNumber = 3;
    NumberConfig c;
    c.segments = {{1, "EMS"}, {5, "EUB"}, {0, "UPS"}};
    c.transferKinds = {{5, "EUB"}};
    c.oneToMany = {{"FEDEX", {"a", "b", "c"}}};
    c.virtualIds = {{21, "a"}, {0, "b"}};
    c.fills = {{"EMS", {g(u"EMS预录"), {g(u"优先处理"), "", "", "", ""}}},
               {"b", {"RB", {"", "", "", "", "5"}}},
               {g(u"E邮宝"), {"", {"", g(u"E邮宝线上"), "", "", ""}}}};
    numbers.setConfig(c);
  }

  // numberFlag turns server numbering on. With it off, only workstation numbers are made.
  void login(std::string code = "A12", bool numberFlag = true) {
    server::ServerSession s;
    s.account = "demo";
    s.customerId = 1001;
    s.workPeriod = 7;
    s.customerCode = std::move(code);
    s.numberFlag = numberFlag;
    session.replace(s);
  }

  NumberConfig config() const { return numbers.config(); }

  test::TempDir dir;
  store::Tables tables;
  server::BaseDataStore baseData;
  server::SessionStore session;
  store::AppSettings settings;
  // Every expected workstation number starts with this day's date code, BW7.
  LocalDate today{2017, 2, 5};
  FakeRequester requester;
  WaybillNumbers numbers{NumberServices{baseData, session, settings, &tables, [this] { return today; }}, &requester};
};

TEST(DateCodeTest, LettersOfTheDayOfTheYearAndTheYearsLastDigit) {
  const std::pair<LocalDate, const char*> cases[] = {
      {{2017, 2, 5}, "BW7"}, {{2017, 1, 1}, "AB7"}, {{2017, 1, 20}, "BA7"}, {{2016, 12, 31}, "YG6"},
      {{2017, 12, 31}, "YF7"}, {{2020, 3, 1}, "DB0"},
  };
  // The cases cover the first day of a year, a day where the letters roll over, and the last days
  // of a leap year and a common year. The third character is the year's last digit, as in DB0 for
  // 2020.
  for (const auto& [date, code] : cases) EXPECT_EQ(dateCode(date), code) << date.year << "-" << date.month << "-" << date.day;
}

TEST_F(NumbersTest, WorkstationNumbers) {
  struct Case {
    bool loggedIn;
    std::string code;
    bool local;
    std::int32_t serial;
    const char* expected;
  };
  {
    // Two stored records: the next identifier is 3.
    platform::EventGuard guard(tables.lock);
    store::ShipmentRecord r{};
    tables.shipments.append(r);
    r = {};
    tables.shipments.append(r);
  }
  // A workstation number is the date code, the serial's last four digits, the program number 3 and
  // the customer code. For example, 12345 gives BW7 + 2345 + 3 + A12. Serial 0 uses the next
  // record id 3, which gives BW7 + 0003 + 3 + A12. Without a usable code, five X's stand in its
  // place.
  const Case cases[] = {
      {true, "A12", true, 12345, "BW723453A12"},
      {false, "A12", true, 12345, "BW723453XXXXX"},
      {true, "A12", false, 12345, "BW723453XXXXX"},  // local numbering off
      {true, "", true, 12345, "BW723453XXXXX"},      // logged in without a code
      {true, "A12", true, 0, "BW700033A12"},         // not stored yet: last id + 1
      {true, "A12", true, 7, "BW700073A12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // numberFlag is false here, so the requester must never be asked.
    if (c.loggedIn) login(c.code, false);
    else session.replace(server::ServerSession{});
    settings.localNumbering = c.local;
    auto n = numbers.newWaybillNumber("EMS", c.serial, true);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->number, c.expected);
    // Workstation numbers carry segment −1, since no server segment was used.
    EXPECT_EQ(n->segmentId, -1);
  }
  EXPECT_TRUE(requester.asked.empty()) << "server numbering off or logged out: no request";
}

TEST_F(NumbersTest, SeriesForKind) {
  const std::tuple<std::u16string, std::string, int> cases[] = {
      {u"国际EMS", "1*", 1},  // kind by name, segment by code
      {u"EMS", "1*", 1},      // kind by code
      {u"UPS", "UPS", 0},     // segment 0: the kind's code
      {u"联邦", "99*", 99},   // no segment: the default one
      {u"E邮宝", "5*", 5},
  };
  // The series is the segment id followed by "*". Segment 0 sends the kind's own code instead, and
  // a kind without a segment uses the default segment 99.
  for (const auto& [kind, series, segment] : cases) {
    const SeriesChoice c = numbers.seriesForKind(g(kind));
    EXPECT_EQ(c.series, series) << util::utf16ToUtf8(kind);
    EXPECT_EQ(c.segmentId, segment) << util::utf16ToUtf8(kind);
  }
  // With the default segment set to 0, a text that names no kind and has no segment gets an empty
  // series and segment −1.
  settings.defaultSegmentId = 0;
  EXPECT_EQ(numbers.seriesForKind("NOSUCH").series, "");
  EXPECT_EQ(numbers.seriesForKind("NOSUCH").segmentId, -1);
  // A text that names no kind still finds its own segment.
  NumberConfig c = config();
  c.segments.push_back({8, "NOSUCH"});
  numbers.setConfig(c);
  EXPECT_EQ(numbers.seriesForKind("NOSUCH").series, "8*");
}

TEST_F(NumbersTest, AnswersAcceptedOnlyAsWholeNumbers) {
  // From the cases: the first line must be exactly "1", and the rest is trimmed of surrounding
  // whitespace and line ends. Seven characters is too short, while nine is taken. The whole answer
  // may be at most 32 bytes, so "1\n" plus 30 characters passes and plus 31 fails. A control byte
  // or a quote refuses the number.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"1\nEA100000011CN", "EA100000011CN"},
      {"1\nEA100000011CN\r\n", "EA100000011CN"},
      {"1\n  EA1000000 ", "EA1000000"},
      {"0\nEA100000011CN", std::nullopt},
      {"1\n", std::nullopt},
      {"1", std::nullopt},
      {"1\nABCDEFG", std::nullopt},                                 // 7 characters
      {"1\n" + std::string(31, '7'), std::nullopt},                  // 33 bytes
      {"1\n" + std::string(30, '7'), std::string(30, '7')},          // 32 bytes
      {std::string("1\nEA1000\x01" "0011CN"), std::nullopt},          // control byte
      {"1\nEA100'0011CN", std::nullopt},                              // quote
      {"1 EA100000011CN", std::nullopt},
  };
  for (const auto& [answer, number] : cases) EXPECT_EQ(numberFromAnswer(answer), number) << answer;
}

TEST_F(NumbersTest, ServerNumbersBySeries) {
  login();
  // EMS is on segment 1, so its request text is "1*" and its fill block comes back with the
  // number.
  requester.script["1*"] = {std::string("1\nEA100000011CN")};
  auto n = numbers.newWaybillNumber("EMS", 0, true);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->number, "EA100000011CN");
  EXPECT_EQ(n->segmentId, 1);
  EXPECT_EQ(n->fill.creserve, g(u"EMS预录"));
  EXPECT_EQ(n->fill.by[0], g(u"优先处理"));
  // A bad answer falls back to the workstation number.
  requester.script["1*"] = {std::string("1\nSHORT")};
  // The fallback uses serial 5, giving BW7 + 0005 + 3 + A12, with segment −1 and no fill block.
  n = numbers.newWaybillNumber("EMS", 5, true);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->number, "BW700053A12");
  EXPECT_EQ(n->segmentId, -1);
  EXPECT_TRUE(n->fill.creserve.empty());
  // Fill block by the kind's code when the name has none, and by name when found by code.
  auto e = numbers.numberForKind(g(u"国际EMS"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->fill.creserve, g(u"EMS预录"));
  auto u = numbers.numberForKind("EUB");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->fill.by[1], g(u"E邮宝线上"));
}

TEST_F(NumbersTest, OneToManyListsInTurn) {
  login();
  // Mode 1: a, b, c, then a again; the virtual id of a is its request text, b has id 0.
  NumberConfig c = config();
  c.seriesMode = 1;
  numbers.setConfig(c);
  // Four calls in mode 1 go around the three series and come back to a.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(numbers.numberForKind("FEDEX"));
  EXPECT_EQ(requester.asked, (std::vector<std::string>{"21*", "b", "c", "21*"}));
  // Mode 0: always from a while it answers; by the kind's name too.
  c.seriesMode = 0;
  numbers.setConfig(c);
  requester.asked.clear();
  ASSERT_TRUE(numbers.numberForKind("FEDEX"));
  auto n = numbers.numberForKind(g(u"联邦"));
  ASSERT_TRUE(n);
  EXPECT_EQ(requester.asked, (std::vector<std::string>{"21*", "21*"}));
  EXPECT_EQ(n->segmentId, 99) << "the segment of the kind's series";
  // a fails: b answers and brings its fill block; the cursor stays in mode 0.
  requester.asked.clear();
  // a first fails in transport, then answers "0\n", which is refused. Both times b supplies the
  // number, and each new call still starts at a.
  requester.script["21*"] = {std::nullopt, std::string("0\n")};
  n = numbers.numberForKind("FEDEX");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->fill.creserve, "RB");
  EXPECT_EQ(n->fill.by[4], "5");
  ASSERT_TRUE(numbers.numberForKind("FEDEX"));
  EXPECT_EQ(requester.asked, (std::vector<std::string>{"21*", "b", "21*", "b"}));
  // None answers: failure.
  requester.script["21*"] = {std::nullopt};
  requester.script["b"] = {std::nullopt};
  requester.script["c"] = {std::nullopt};
  EXPECT_FALSE(numbers.numberForKind("FEDEX"));
  // With series kind 1 the lists are not used.
  c.seriesKind = 1;
  numbers.setConfig(c);
  requester.asked.clear();
  ASSERT_TRUE(numbers.numberForKind("FEDEX"));
  EXPECT_EQ(requester.asked, (std::vector<std::string>{"99*"}));
}

// Builds a zeroed record with only the kind, number and transfer number set.
store::ShipmentRecord recordOf(std::string_view kind, std::string_view num, std::string_view no = {}) {
  store::ShipmentRecord r{};
  store::setText(r.EMSKIND, kind);
  store::setText(r.NUM, num);
  store::setText(r.NO, no);
  return r;
}

TEST_F(NumbersTest, FillPlaceholder) {
  login("A12", false);
  // Local completion, any case of the placeholder.
  store::ShipmentRecord r = recordOf("EMS", "bw723453xxxxx");
  // The trailing five X's are replaced by the customer code even when typed in lower case, and the
  // rest of the number is kept.
  EXPECT_TRUE(numbers.fillPlaceholder(r));
  EXPECT_EQ(store::getText(r.NUM), "bw723453A12");
  // B0 58 is one double-byte character: its trail byte is no X.
  r = recordOf("EMS", "\xB0XXXX1");
  EXPECT_FALSE(numbers.fillPlaceholder(r));
  EXPECT_EQ(store::getText(r.NUM), "\xB0XXXX1");
  r = recordOf("EMS", "A\xB0XXXXXX");
  EXPECT_TRUE(numbers.fillPlaceholder(r));
  EXPECT_EQ(store::getText(r.NUM), "A\xB0XA12") << "the match starts after the whole character";

  // Server numbers with their fill block; NO follows only under the transfer segment.
  login("A12", true);
  r = recordOf(g(u"国际EMS"), "BW723453XXXXX");
  int segment = 0;
  // segment receives the segment whose series supplied the number.
  EXPECT_TRUE(numbers.fillPlaceholder(r, &segment));
  EXPECT_EQ(store::getText(r.NUM).size(), 13u);
  EXPECT_EQ(store::getText(r.CRESERVE), g(u"EMS预录"));
  EXPECT_EQ(store::getText(r.BY1), g(u"优先处理"));
  EXPECT_EQ(store::getText(r.NO), "") << "EMS is no transfer kind";
  EXPECT_EQ(segment, 1);
  // A two-byte transfer number is overwritten with the new number, because EUB is a transfer kind
  // under the segment that answered.
  r = recordOf(g(u"E邮宝"), "BW723453XXXXX", "12");
  EXPECT_TRUE(numbers.fillPlaceholder(r, &segment));
  EXPECT_EQ(store::getText(r.NO), store::getText(r.NUM));
  r = recordOf(g(u"E邮宝"), "BW723453XXXXX", "LONGNO1");
  EXPECT_TRUE(numbers.fillPlaceholder(r));
  EXPECT_EQ(store::getText(r.NO), "LONGNO1") << "a transfer number of 7 bytes stays";

  // Segment -1 never sets NO, even for a kind whose transfer segment is -1.
  settings.defaultSegmentId = 0;
  NumberConfig c = config();
  c.seriesKind = 1;
  c.transferKinds.push_back({-1, "FEDEX"});
  numbers.setConfig(c);
  r = recordOf("FEDEX", "BW723453XXXXX");
  EXPECT_TRUE(numbers.fillPlaceholder(r, &segment));
  EXPECT_EQ(requester.asked.back(), "FEDEX");
  EXPECT_EQ(segment, -1);
  EXPECT_EQ(store::getText(r.NO), "");
  c.seriesKind = 0;
  numbers.setConfig(c);

  // A failing server falls back to the customer code.
  settings.defaultSegmentId = 99;
  requester.script["1*"] = {std::nullopt};
  r = recordOf("EMS", "BW723453XXXXX");
  EXPECT_TRUE(numbers.fillPlaceholder(r));
  EXPECT_EQ(store::getText(r.NUM), "BW723453A12");
  // ... unless local numbering is off.
  settings.localNumbering = false;
  requester.script["1*"] = {std::nullopt};
  r = recordOf("EMS", "BW723453XXXXX");
  EXPECT_FALSE(numbers.fillPlaceholder(r));
  EXPECT_EQ(store::getText(r.NUM), "BW723453XXXXX");
  settings.localNumbering = true;

  // Logged out, or no customer code without server numbering: false and NUM unchanged, no
  // request.
  for (const char* code : {"", "-"}) {
    // "-" stands for being logged out, and "" for being logged in without a customer code.
    if (*code) session.replace(server::ServerSession{});
    else login("", false);
    requester.asked.clear();
    r = recordOf("EMS", "BW723453XXXXX");
    EXPECT_FALSE(numbers.fillPlaceholder(r));
    EXPECT_EQ(store::getText(r.NUM), "BW723453XXXXX");
    EXPECT_TRUE(requester.asked.empty());
  }
  // No customer code, but the server numbers: its number replaces the placeholder.
  login("", true);
  r = recordOf("EMS", "BW723453XXXXX");
  EXPECT_TRUE(numbers.fillPlaceholder(r));
  EXPECT_EQ(store::getText(r.NUM).size(), 13u);
  EXPECT_EQ(requester.asked.back(), "1*");
}

TEST_F(NumbersTest, TidyCompletesStoredPlaceholdersWhileTheWindowAppends) {
  login("A12", false);
  NumIndex index;
  auto append = [&](std::string_view num) {
    platform::EventGuard guard(tables.lock);
    store::ShipmentRecord r = recordOf("EMS", num);
    ASSERT_GT(tables.shipments.append(r), 0);
    index.noteStored(r.id, num);
  };
  // Each placeholder is "BW7", a four-digit serial from 1000 up, the program number and five X's.
  // The 41st record is already complete, so placeholderRecords finds only 40.
  for (int i = 0; i < 40; ++i) append("BW7" + std::to_string(1000 + i) + "3XXXXX");
  append("BW710993A12");
  const std::vector<std::int32_t> ids = placeholderRecords(tables);
  ASSERT_EQ(ids.size(), 40u);
  TidyResult result;
  std::vector<TidyProgress> seen;
  // The worker is given no stop callback, and its progress callback fires once per row. Meanwhile
  // the main thread keeps appending under the same lock.
  std::thread worker([&] {
    result = tidyNumbers(tables, index, numbers, ids, nullptr,
                         [&](const TidyProgress& p, const TidyRow&) { seen.push_back(p); });
  });
  for (int i = 0; i < 40; ++i) append("NEW" + std::to_string(100000 + i));
  worker.join();
  EXPECT_TRUE(result.ran);
  EXPECT_EQ(result.progress.total, 40);
  EXPECT_EQ(result.progress.completed, 40);
  ASSERT_EQ(seen.size(), 40u);
  EXPECT_EQ(seen.back().processed, 40);
  ASSERT_EQ(result.rows.size(), 40u);
  EXPECT_EQ(result.rows[0].oldNum, "BW710003XXXXX");
  EXPECT_EQ(result.rows[0].newNum, "BW710003A12");
  EXPECT_TRUE(placeholderRecords(tables).empty());
  platform::EventGuard guard(tables.lock);
  // The 41 first records plus the 40 appended while the worker ran make 81.
  EXPECT_EQ(tables.shipments.count(), 81);
  EXPECT_EQ(index.findOther(tables.shipments, "BW710003A12", 0), ids[0]) << "the index knows the new number";
  EXPECT_EQ(index.findOther(tables.shipments, "BW710003XXXXX", 0), 0) << "and forgets the old one";
}

TEST_F(NumbersTest, CompletionKeepsEditsSavedWhileTheRequestIsOut) {
  login("A12", true);
  NumIndex index;
  std::int32_t ems = 0, eub = 0;
  {
    platform::EventGuard guard(tables.lock);
    store::ShipmentRecord r = recordOf("EMS", "BW710003XXXXX");
    store::setText(r.BY3, std::string_view("old"));
    ASSERT_GT(tables.shipments.append(r), 0);
    ems = r.id;
    r = recordOf(g(u"E邮宝"), "BW710013XXXXX");
    ASSERT_GT(tables.shipments.append(r), 0);
    eub = r.id;
  }
  // The clerk saves the record (same number) while its request is out.
  std::int32_t editing = 0;
  // The hook saves the record named by editing between the completion's reading of the record and
  // its writing back. The test therefore checks that the completion merges its fields into the
  // saved record rather than writing over it.
  requester.whileAsked = [&] {
    platform::EventGuard guard(tables.lock);
    const int at = tables.shipments.indexOfId(editing);
    ASSERT_GE(at, 0);
    store::ShipmentRecord r = *tables.shipments.at(at);
    store::setText(r.BY3, std::string_view("clerk"));
    store::setText(r.NO, std::string_view("TRANSFER1"));
    ASSERT_GT(tables.shipments.update(at, r), 0);
  };
  for (std::int32_t id : {ems, eub}) {
    editing = id;
    const CompletedNumber c = completeStoredNumber(tables, index, numbers, id);
    EXPECT_EQ(c.result, Completion::Completed);
    platform::EventGuard guard(tables.lock);
    const store::ShipmentRecord* r = tables.shipments.byId(id);
    ASSERT_TRUE(r);
    EXPECT_EQ(store::getText(r->NUM), c.newNum);
    EXPECT_EQ(store::getText(r->BY3), "clerk") << "a field the completion did not set keeps the edit";
    EXPECT_EQ(store::getText(r->NO), "TRANSFER1") << "a transfer number typed meanwhile stays";
    if (id == ems) {
      EXPECT_EQ(store::getText(r->CRESERVE), g(u"EMS预录")) << "the fill block still lands";
      EXPECT_EQ(store::getText(r->BY1), g(u"优先处理"));
    } else {
      EXPECT_EQ(store::getText(r->BY2), g(u"E邮宝线上"));
    }
  }
}

TEST_F(NumbersTest, TidyStopsAfterTheRecordInWorkAndSkipsRecordsGone) {
  login("A12", false);
  NumIndex index;
  for (int i = 0; i < 5; ++i) {
    platform::EventGuard guard(tables.lock);
    store::ShipmentRecord r = recordOf("EMS", "BW7" + std::to_string(1000 + i) + "3XXXXX");
    tables.shipments.append(r);
  }
  std::vector<std::int32_t> ids = placeholderRecords(tables);
  {
    platform::EventGuard guard(tables.lock);
    tables.shipments.remove(tables.shipments.indexOfId(ids[1]));
  }
  int calls = 0;
  // The stop callback returns true from its fourth call, so three ids are processed. ids[1] was
  // removed beforehand, which leaves two completions and two placeholders still stored out of
  // five.
  const TidyResult r = tidyNumbers(tables, index, numbers, ids, [&] { return ++calls > 3; }, nullptr);
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.progress.processed, 3);
  EXPECT_EQ(r.progress.completed, 2) << "the record gone is skipped";
  EXPECT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(placeholderRecords(tables).size(), 2u);

  // Logged out: nothing is completed and nothing changes.
  session.replace(server::ServerSession{});
  // A logged-out session has no customer code and no server numbering, so the tidy does not run at
  // all.
  const TidyResult none = tidyNumbers(tables, index, numbers, placeholderRecords(tables), nullptr, nullptr);
  EXPECT_FALSE(none.ran);
  EXPECT_EQ(none.progress.completed, 0);
  EXPECT_EQ(placeholderRecords(tables).size(), 2u);
}

}  // namespace
}  // namespace orvane::entry
