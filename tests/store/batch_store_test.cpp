#include "store/batch_store.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "test_support.h"

namespace orvane::store {
namespace {

class BatchStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { open(); }

  void open() {
    ASSERT_GE(tables.shipments.openTable(dir / "s.dat"), 0);
    ASSERT_GE(tables.goods.openTable(dir / "g.dat"), 0);
    ASSERT_GE(tables.pieces.openTable(dir / "p.dat"), 0);
  }

  void reopen() {
    tables.shipments.close();
    tables.goods.close();
    tables.pieces.close();
    open();
  }

  test::TempDir dir;
  Tables tables;
};

// Consignment `num` with `goods` goods lines and `pieces` pieces, each child named after it.
Consignment consignment(const std::string& num, int goods, int pieces) {
  Consignment c;
  setText(c.record.NUM, num);
  c.record.id = 99;  // whatever the caller's copy carries
  for (int i = 0; i < goods; ++i) {
    GoodsLine g{};
    g.id = 55;
    g.parent = 66;
    setText(g.cgoods, num + "/g" + std::to_string(i));
    c.goods.push_back(g);
  }
  for (int i = 0; i < pieces; ++i) {
    PieceWeight p{};
    setText(p.cgoods, num + "/p" + std::to_string(i));
    c.pieces.push_back(p);
  }
  return c;
}

// What the tables hold: each consignment's number with its children's names, in table order.
std::vector<std::string> contents(Tables& t) {
  std::vector<std::string> out;
  for (int i = 0; i < t.shipments.count(); ++i) {
    const ShipmentRecord r = *t.shipments.at(i);
    std::string line = std::string(getText(r.NUM)) + ":";
    std::vector<GoodsLine> goods;
    std::vector<PieceWeight> pieces;
    t.goods.copyAllOfParent(goods, r.id);
    t.pieces.copyAllOfParent(pieces, r.id);
    for (const GoodsLine& g : goods) line += " " + std::string(getText(g.cgoods));
    for (const PieceWeight& p : pieces) line += " " + std::string(getText(p.cgoods));
    out.push_back(line);
  }
  return out;
}

std::vector<std::int32_t> parents(GoodsTable& t) {
  std::vector<std::int32_t> out;
  for (int i = 0; i < t.count(); ++i) out.push_back(std::int32_t(t.at(i)->parent));
  return out;
}

TEST_F(BatchStoreTest, StoresWholeConsignmentsUnderTheNextIdentifiers) {
  // A consignment stored before, so the batch starts above identifier 1.
  std::vector<Consignment> first = {consignment("A", 1, 0)};
  ASSERT_TRUE(storeConsignments(tables, first).ok());
  ASSERT_EQ(first[0].record.id, 1);

  std::vector<Consignment> batch = {consignment("B", 2, 1), consignment("C", 0, 0), consignment("D", 1, 2)};
  const BatchStoreResult r = storeConsignments(tables, batch);
  ASSERT_TRUE(r.ok()) << r.errorText;
  EXPECT_TRUE(r.durable);
  EXPECT_EQ(r.stored, 3);
  // The caller's copies carry what was stored.
  EXPECT_EQ(batch[0].record.id, 2);
  EXPECT_EQ(batch[2].record.id, 4);
  EXPECT_EQ(batch[0].goods[1].id, 3);
  EXPECT_EQ(batch[0].goods[1].parent, 2);
  EXPECT_EQ(batch[2].goods[0].parent, 4);
  EXPECT_EQ(std::int32_t(batch[2].pieces[1].parent), 4);
  EXPECT_EQ(std::int32_t(batch[2].pieces[1].id), 3);

  const std::vector<std::string> expected = {"A: A/g0", "B: B/g0 B/g1 B/p0", "C:", "D: D/g0 D/p0 D/p1"};
  EXPECT_EQ(contents(tables), expected);
  reopen();
  EXPECT_EQ(contents(tables), expected);
  EXPECT_EQ(removeOrphanChildren(tables), 0);

  std::vector<Consignment> none;
  EXPECT_EQ(storeConsignments(tables, none).stored, 0);
  EXPECT_EQ(contents(tables), expected);
}

// A write-back that fails at the `failAt`-th call of one table (1: its records, 2: its header).
TableFile::DiskCalls syncFailingAt(int failAt) {
  auto calls = std::make_shared<int>(0);
  return {[calls, failAt](void* address, std::size_t length) {
            if (++*calls == failAt) return EIO;
            return msync(address, length, MS_SYNC) == 0 ? 0 : errno;
          },
          {}};
}

// Whichever table refuses its part, nothing of the batch stays (children already appended go
// again) and the same batch stores whole afterwards under the same identifiers. A header that
// is not written back stores the batch and says so.
TEST_F(BatchStoreTest, ARefusedPartLeavesNothingOfTheBatch) {
  enum Which { Goods, Pieces, Shipments };
  struct Case {
    const char* what;
    Which table;
    int failAt;
    bool stored;
  };
  const Case cases[] = {
      {"goods refused", Goods, 1, false},
      {"pieces refused", Pieces, 1, false},
      {"consignments refused", Shipments, 1, false},
      {"goods header not written back", Goods, 2, true},
      {"consignments header not written back", Shipments, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"s.dat", "g.dat", "p.dat"}) std::remove((dir / name).c_str());
    reopen();
    std::vector<Consignment> before = {consignment("OLD", 1, 1)};
    ASSERT_TRUE(storeConsignments(tables, before).ok());

    TableFile* const all[] = {&tables.goods, &tables.pieces, &tables.shipments};
    all[c.table]->setDiskCalls(syncFailingAt(c.failAt));
    std::vector<Consignment> batch = {consignment("X", 2, 1), consignment("Y", 1, 1)};
    const BatchStoreResult r = storeConsignments(tables, batch);
    all[c.table]->setDiskCalls({});
    std::vector<std::string> expected = {"OLD: OLD/g0 OLD/p0"};
    if (c.stored) {
      ASSERT_TRUE(r.ok()) << r.errorText;
      EXPECT_EQ(r.stored, 2);
      EXPECT_FALSE(r.durable);
      EXPECT_EQ(r.ioText, std::strerror(EIO));
      expected.insert(expected.end(), {"X: X/g0 X/g1 X/p0", "Y: Y/g0 Y/p0"});
    } else {
      EXPECT_FALSE(r.ok());
      EXPECT_EQ(r.errorText, std::strerror(EIO));
      EXPECT_EQ(r.stored, 0);
      EXPECT_EQ(batch[0].record.id, 99) << "the caller's copies are as they were";
    }
    EXPECT_EQ(contents(tables), expected);
    EXPECT_EQ(tables.goods.count(), c.stored ? 4 : 1) << "no child of the batch left behind";
    EXPECT_EQ(tables.pieces.count(), c.stored ? 3 : 1);
    if (c.stored) continue;

    ASSERT_TRUE(storeConsignments(tables, batch).ok());
    EXPECT_EQ(batch[0].record.id, 2);
    EXPECT_EQ(batch[1].record.id, 3);
    reopen();
    EXPECT_EQ(contents(tables), (std::vector<std::string>{"OLD: OLD/g0 OLD/p0", "X: X/g0 X/g1 X/p0", "Y: Y/g0 Y/p0"}));
  }
}

// A child table out of use may hold leftovers under the identifiers the batch would give:
// nothing is stored, not even consignments without children.
TEST_F(BatchStoreTest, AClosedChildTableRefusesTheBatch) {
  tables.pieces.close();
  std::vector<Consignment> batch = {consignment("A", 0, 0)};
  const BatchStoreResult r = storeConsignments(tables, batch);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(tables.shipments.count(), 0);
}

// Children whose parent is above the last consignment identifier are leftovers of a killed
// batch; children of removed consignments below it are not this function's business.
TEST_F(BatchStoreTest, RemoveOrphanChildrenTakesOnlyChildrenAboveTheLastIdentifier) {
  std::vector<Consignment> batch = {consignment("A", 1, 1), consignment("B", 1, 0), consignment("C", 1, 1)};
  ASSERT_TRUE(storeConsignments(tables, batch).ok());
  ASSERT_EQ(tables.shipments.removeById(3), 1);  // lastId stays 3
  // A killed batch for consignments 4 and 5 left its children.
  for (std::int32_t parent : {4, 5, 4}) {
    GoodsLine g{};
    g.parent = parent;
    ASSERT_GT(tables.goods.append(g), 0);
    PieceWeight p{};
    p.parent = parent;
    ASSERT_GT(tables.pieces.append(p), 0);
  }
  EXPECT_EQ(removeOrphanChildren(tables), 6);
  EXPECT_EQ(parents(tables.goods), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(tables.pieces.count(), 2);
  reopen();
  EXPECT_EQ(parents(tables.goods), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(removeOrphanChildren(tables), 0);

  // Without the consignment table its last identifier is unknown: nothing is taken.
  tables.shipments.close();
  EXPECT_EQ(removeOrphanChildren(tables), 0);
  EXPECT_EQ(tables.goods.count(), 3);
}

// A removal killed after the consignment and before its children leaves children below the
// last identifier that no consignment owns: start-up takes them, and only them.
TEST_F(BatchStoreTest, RemoveChildrenOfRemovedTakesTheChildrenOfConsignmentsNoLongerStored) {
  std::vector<Consignment> batch = {consignment("A", 2, 1), consignment("B", 1, 2), consignment("C", 1, 1)};
  ASSERT_TRUE(storeConsignments(tables, batch).ok());
  ASSERT_EQ(tables.shipments.removeById(2), 1);
  // A killed batch for consignment 4 left a child too: not this pass's business.
  GoodsLine leftover{};
  leftover.parent = 4;
  ASSERT_GT(tables.goods.append(leftover), 0);

  EXPECT_EQ(removeChildrenOfRemoved(tables), 3);
  EXPECT_EQ(parents(tables.goods), (std::vector<std::int32_t>{1, 1, 3, 4}));
  EXPECT_EQ(tables.pieces.count(), 2);
  reopen();
  EXPECT_EQ(parents(tables.goods), (std::vector<std::int32_t>{1, 1, 3, 4}));
  EXPECT_EQ(removeChildrenOfRemoved(tables), 0);

  // Without the consignment table nothing is known to be stored: nothing is taken.
  tables.shipments.close();
  EXPECT_EQ(removeChildrenOfRemoved(tables), 0);
  EXPECT_EQ(tables.goods.count(), 4);
}

// A replacement of a consignment's goods lines cut off at each of its steps: start-up leaves
// exactly the new lines, under their consignment, in every case.
TEST_F(BatchStoreTest, FinishChildReplacementsLeavesTheNewChildrenWhereverTheKillCame) {
  struct Case {
    const char* step;
    int oldRemoved;  // of the two old lines (consignment 1's), how many the kill let go
    int newGiven;    // of the three new lines, how many already carry the parent, highest first
  } cases[] = {
      {"after the append", 0, 0},
      {"during the removal", 1, 0},
      {"after the removal", 2, 0},
      {"while the parent was given", 2, 2},
      {"after the last line", 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    tables.shipments.close();
    tables.goods.close();
    tables.pieces.close();
    std::remove((dir / "s.dat").c_str());
    std::remove((dir / "g.dat").c_str());
    std::remove((dir / "p.dat").c_str());
    open();
    std::vector<Consignment> batch = {consignment("A", 2, 0), consignment("B", 1, 0)};
    ASSERT_TRUE(storeConsignments(tables, batch).ok());  // lines 1, 2 of A; 3 of B
    std::vector<GoodsLine> fresh(3);
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      fresh[i].parent = -1;
      setText(fresh[i].cgoods, "A/new" + std::to_string(i));
    }
    ASSERT_GT(tables.goods.appendMany(fresh), 0);  // lines 4, 5, 6
    for (int i = 0; i < c.oldRemoved; ++i) ASSERT_EQ(tables.goods.removeById(i + 1), 1);
    for (int i = 0; i < c.newGiven; ++i) {
      GoodsLine g = fresh[fresh.size() - 1 - static_cast<std::size_t>(i)];
      g.parent = 1;
      ASSERT_EQ(tables.goods.update(tables.goods.indexOfId(g.id), g), 1);
    }
    reopen();

    EXPECT_EQ(finishChildReplacements(tables), c.newGiven == 3 ? 0 : 2 - c.oldRemoved + 3 - c.newGiven);
    EXPECT_EQ(parents(tables.goods), (std::vector<std::int32_t>{2, 1, 1, 1}));
    std::vector<GoodsLine> lines;
    tables.goods.copyAllOfParent(lines, 1);
    ASSERT_EQ(lines.size(), 3u);
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(std::string(lines[i].cgoods), "A/new" + std::to_string(i));
    reopen();
    EXPECT_EQ(finishChildReplacements(tables), 0);
    EXPECT_EQ(removeChildrenOfRemoved(tables), 0);
  }
}

}  // namespace
}  // namespace orvane::store
