#include "store/tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

namespace orvane::store {
namespace {

class TablesTest : public ::testing::Test {
 protected:
  test::TempDir dir;
};

TEST_F(TablesTest, OpenReturnsCountOrMinusOne) {
  {
    GoodsTable t;
    EXPECT_EQ(t.openTable(dir / "g.dat"), 0);
    GoodsLine g{};
    g.parent = 1;
    EXPECT_EQ(t.append(g), 1);
    EXPECT_EQ(t.append(g), 2);
    EXPECT_EQ(g.id, 2);  // the caller's record carries the new id
  }
  GoodsTable again;
  EXPECT_EQ(again.openTable(dir / "g.dat"), 2);
  EXPECT_EQ(again.recordLength(), 764);

  GoodsTable missingDir;
  EXPECT_EQ(missingDir.openTable(dir / "no/such/dir.dat"), -1);
  EXPECT_FALSE(missingDir.isOpen());

  // A goods file opened as the consignment table is refused: its one record is far shorter
  // than a consignment, and reading it as one would run past the data.
  std::string goodsFile = test::readFile(dir / "g.dat").substr(0, 256 + 764);
  goodsFile[0] = 1;
  goodsFile[4] = 1;
  test::writeFile(dir / "wrong.dat", goodsFile);
  ShipmentTable wrong;
  EXPECT_EQ(wrong.openTable(dir / "wrong.dat"), -1);
}

TEST_F(TablesTest, TypedAccessUpdateAndChildren) {
  PieceTable t;
  ASSERT_EQ(t.openTable(dir / "p.dat"), 0);
  // Pieces of consignments 10 and 11, appended in runs as the entry form saves them.
  const std::int32_t parents[] = {10, 10, 11, 10, 12};
  for (int i = 0; i < 5; ++i) {
    PieceWeight p{};
    p.parent = parents[i];
    p.iquantity = 100 + i;
    ASSERT_EQ(t.append(p), i + 1);
  }
  // Pieces lie at odd addresses: numeric members are read by value (the casts copy).
  ASSERT_NE(t.byId(3), nullptr);
  EXPECT_EQ(std::int32_t(t.byId(3)->iquantity), 102);
  EXPECT_EQ(t.byId(6), nullptr);
  EXPECT_EQ(t.at(5), nullptr);

  PieceWeight changed = *t.at(1);
  changed.iquantity = -7;
  EXPECT_EQ(t.update(1, changed), 1);
  EXPECT_EQ(std::int32_t(t.at(1)->iquantity), -7);
  EXPECT_EQ(std::int32_t(t.at(1)->id), 2);

  std::vector<PieceWeight> out(3);
  EXPECT_EQ(t.copyAllOfParent(out, 10), 0);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(std::int32_t(out[0].id), 1);
  EXPECT_EQ(std::int32_t(out[1].iquantity), -7);
  EXPECT_EQ(std::int32_t(out[2].id), 4);
  EXPECT_EQ(t.copyAllOfParent(out, 99), -1);
  EXPECT_TRUE(out.empty());
}

ShipmentRecord shipment(const char* num, const char* rno, const char* no, const char* order, std::int32_t account) {
  ShipmentRecord r{};
  setText(r.NUM, num);
  setText(r.RNO, rno);
  setText(r.NO, no);
  setText(r.XORDER, order);
  r.XACCOUNT = account;
  return r;
}

TEST_F(TablesTest, ShipmentLookups) {
  ShipmentTable t;
  ASSERT_EQ(t.openTable(dir / "s.dat"), 0);
  std::vector<ShipmentRecord> rows = {
      shipment("EE1000001", "12345", "TN0001", "ORD123456", 7),       // index 0
      shipment("EE1000002", "REF-001", "LONGNO-1", "ORD123456", 8),   // index 1
      shipment("EE1000001", "REF-001", "LONGNO-1", "ORD999", 7),      // index 2: newer duplicates
      shipment("", "", "", "", 0),                                     // index 3
  };
  for (auto& r : rows) ASSERT_GT(t.append(r), 0);

  struct Case {
    const char* what;
    int found;
    int expected;
  };
  const Case cases[] = {
      {"num: newest match wins", t.findByNum("EE1000001"), 2},
      {"num: older unique", t.findByNum("EE1000002"), 1},
      {"num: prefix is not a match", t.findByNum("EE100000"), -1},
      {"num: longer text is not a match", t.findByNum("EE10000011"), -1},
      {"num: no length rule, empty finds the empty field", t.findByNum(""), 3},
      {"rno: 5 bytes never match, even when stored", t.findByRno("12345"), -1},
      {"rno: newest of 7 bytes", t.findByRno("REF-001"), 2},
      {"rno: empty never matches", t.findByRno(""), -1},
      {"no: 6 bytes match", t.findByNo("TN0001"), 0},
      {"no: newest", t.findByNo("LONGNO-1"), 2},
      {"no: case matters", t.findByNo("longno-1"), -1},
      {"order: account 7", t.findByOrder("ORD123456", 7), 0},
      {"order: account 8", t.findByOrder("ORD123456", 8), 1},
      {"order: other account", t.findByOrder("ORD123456", 9), -1},
      {"order: account 0 is not a wildcard here", t.findByOrder("ORD123456", 0), -1},
      {"order: 6 bytes match", t.findByOrder("ORD999", 7), 2},
      {"order: 5 bytes", t.findByOrder("ORD99", 7), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.found, c.expected) << c.what;

  // Indexes follow removals.
  ASSERT_EQ(t.remove(0), 1);
  EXPECT_EQ(t.findByNo("TN0001"), -1);
  EXPECT_EQ(t.findByNum("EE1000002"), 0);
}

TEST_F(TablesTest, FullFieldWithoutTerminatorIsComparedWithinBounds) {
  CheckpointTable t;
  ASSERT_EQ(t.openTable(dir / "c.dat"), 0);
  CheckpointScan s{};
  ASSERT_EQ(t.append(s), 1);
  // As a foreign or damaged file might hold it: all 32 bytes used, no terminator, and the
  // next field right behind it.
  CheckpointScan* stored = t.at(0);
  std::memset(stored->num, 'A', sizeof stored->num);
  setText(stored->nextStation, "PEK");
  ASSERT_EQ(t.flush(), 1);
  EXPECT_EQ(t.findByNum(std::string(32, 'A')), 0);
  EXPECT_EQ(t.findByNum(std::string(32, 'A') + "PEK"), -1);
  EXPECT_EQ(t.findByNum(std::string(31, 'A')), -1);
}

TEST_F(TablesTest, ContactLookups) {
  ContactTable t;
  ASSERT_EQ(t.openTable(dir / "r.dat"), 0);
  const char* data[][2] = {{"Alice", "555-0100"}, {"Bob", ""}, {"alice", "555-0101"}, {"Carol", "555-0100"}};
  for (auto& d : data) {
    ContactRecord c{};
    setText(c.name, d[0]);
    setText(c.phone, d[1]);
    ASSERT_GT(t.append(c), 0);
  }
  EXPECT_EQ(t.findByName("Alice"), 0);
  EXPECT_EQ(t.findByName("alice"), 2);  // exact bytes, no case folding
  EXPECT_EQ(t.findByName("Dave"), -1);
  EXPECT_EQ(t.findByPhone("555-0100"), 3);
  EXPECT_EQ(t.findByPhone(""), 1);  // an empty telephone is a value
  EXPECT_EQ(t.findByPhone("555-010"), -1);
}

TEST_F(TablesTest, XooOrderLookup) {
  XooTable t;
  ASSERT_EQ(t.openTable(dir / "x.dat"), 0);
  const std::pair<std::int32_t, const char*> rows[] = {{3, "A1234567"}, {4, "A1234567"}, {3, "B12345"}, {3, "C1234"}};
  for (auto& [account, order] : rows) {
    XooRecord x{};
    x.account = account;
    setText(x.order, order);
    ASSERT_GT(t.append(x), 0);
  }
  EXPECT_EQ(t.findByOrder("A1234567", 3), 0);
  EXPECT_EQ(t.findByOrder("A1234567", 4), 1);
  EXPECT_EQ(t.findByOrder("A1234567", 0), 1);  // key 0: any account, newest first
  EXPECT_EQ(t.findByOrder("A1234567", 5), -1);
  EXPECT_EQ(t.findByOrder("B12345", 0), 2);
  EXPECT_EQ(t.findByOrder("C1234", 3), -1);
  EXPECT_EQ(t.findByOrder("", 0), -1);
}

// Writes a confirmation queue file directly (header and records), the way an earlier run
// left it, so that the trim is tested on a real file without thousands of durable appends.
void writeQueue(const std::string& path, const std::vector<int>& dates) {
  std::string bytes(256, '\0');
  const auto n = static_cast<std::int32_t>(dates.size());
  std::memcpy(bytes.data(), &n, 4);
  std::memcpy(bytes.data() + 4, &n, 4);
  for (std::int32_t i = 0; i < n; ++i) {
    XooRecord x{};
    x.id = i + 1;
    x.year = dates[i] / 10000;
    x.month = dates[i] / 100 % 100;
    x.day = dates[i] % 100;
    bytes.append(reinterpret_cast<const char*>(&x), sizeof x);
  }
  test::writeFile(path, bytes);
}

TEST_F(TablesTest, TrimKeepsHundredAndRemovesOnlyOldFrontRecords) {
  const std::string path = dir / "recxoo.dat";
  {
    // Exactly 100 records, all ancient: never trimmed.
    writeQueue(path, std::vector<int>(100, 20000101));
    XooTable t;
    ASSERT_EQ(t.openTable(path), 100);
    EXPECT_EQ(trimConfirmationQueue(t, 2024, 6, 1), 0);
    EXPECT_EQ(t.count(), 100);
  }
  {
    // 150 records, the first 80 older than 60 days: only the 50 oldest go.
    std::vector<int> dates(80, 20240101);
    dates.resize(150, 20240530);
    writeQueue(path, dates);
    XooTable t;
    ASSERT_EQ(t.openTable(path), 150);
    EXPECT_EQ(trimConfirmationQueue(t, 2024, 6, 1), 50);
    EXPECT_EQ(t.count(), 100);
    EXPECT_EQ(t.at(0)->id, 51);
  }
  {
    // Old records behind a recent first record stay: the trim stops at the first young one.
    std::vector<int> dates(150, 20240101);
    dates[0] = 20240530;
    writeQueue(path, dates);
    XooTable t;
    ASSERT_EQ(t.openTable(path), 150);
    EXPECT_EQ(trimConfirmationQueue(t, 2024, 6, 1), 0);
  }
  {
    XooTable t;
    ASSERT_EQ(t.openTable(path), 150);
    EXPECT_EQ(trimConfirmationQueue(t, 2024, 2, 30), 0) << "no such day";
    EXPECT_EQ(trimConfirmationQueue(t, 2024, 13, 1), 0) << "no such month";
  }
}

TEST_F(TablesTest, TrimCutoffIsSixtyCalendarDaysBack) {
  struct Case {
    int y, m, d;
    int cutoff;  // today minus 60 days: removed when on this date, kept the day after
    int dayAfter;
  };
  const Case cases[] = {
      {2024, 3, 1, 20240101, 20240102},   // leap February
      {2023, 3, 1, 20221231, 20230101},   // plain February, across the year
      {2024, 1, 15, 20231116, 20231117},  // across the year
      {2024, 12, 31, 20241101, 20241102},
  };
  const std::string path = dir / "recxoo.dat";
  for (const Case& c : cases) {
    std::vector<int> dates(102, c.dayAfter);
    dates[0] = c.cutoff;
    writeQueue(path, dates);
    XooTable t;
    ASSERT_EQ(t.openTable(path), 102);
    EXPECT_EQ(trimConfirmationQueue(t, c.y, c.m, c.d), 1) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(t.count(), 101);
    EXPECT_EQ(t.at(0)->id, 2);
  }
}

// Marked consignments leave with every goods line and piece, wherever those lie; unmarked
// ones keep theirs. A second pass finds nothing more.
TEST_F(TablesTest, RemoveUploadedTakesMarkedConsignmentsWithAllTheirChildren) {
  Tables t;
  ASSERT_EQ(t.shipments.openTable(dir / "s.dat"), 0);
  ASSERT_EQ(t.goods.openTable(dir / "g.dat"), 0);
  ASSERT_EQ(t.pieces.openTable(dir / "p.dat"), 0);
  const bool marked[] = {false, true, false, true, true};
  for (bool m : marked) {
    ShipmentRecord r{};
    r.UPLOADED = m ? 1 : 0;
    ASSERT_GT(t.shipments.append(r), 0);
  }
  // Children of 1..5 interleaved, and two of a consignment that is gone already (9).
  for (std::int32_t parent : {2, 1, 4, 2, 9, 3, 4, 5, 1, 9}) {
    GoodsLine g{};
    g.parent = parent;
    ASSERT_GT(t.goods.append(g), 0);
    PieceWeight p{};
    p.parent = parent;
    ASSERT_GT(t.pieces.append(p), 0);
  }
  EXPECT_EQ(removeUploaded(t), 3);
  std::vector<std::int32_t> left;
  for (int i = 0; i < t.shipments.count(); ++i) left.push_back(std::int32_t(t.shipments.at(i)->id));
  EXPECT_EQ(left, (std::vector<std::int32_t>{1, 3}));
  std::vector<std::int32_t> goodsParents, pieceParents;
  for (int i = 0; i < t.goods.count(); ++i) goodsParents.push_back(std::int32_t(t.goods.at(i)->parent));
  for (int i = 0; i < t.pieces.count(); ++i) pieceParents.push_back(std::int32_t(t.pieces.at(i)->parent));
  EXPECT_EQ(goodsParents, (std::vector<std::int32_t>{1, 9, 3, 1, 9}));
  EXPECT_EQ(pieceParents, goodsParents);
  EXPECT_EQ(removeUploaded(t), 0);

  // What survives is on disk.
  t.shipments.close();
  ShipmentTable again;
  EXPECT_EQ(again.openTable(dir / "s.dat"), 2);
  EXPECT_FALSE(isUploaded(*again.at(0)));
}

}  // namespace
}  // namespace orvane::store
