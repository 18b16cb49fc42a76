// The application's record source for print runs: copies out of the tables, MARKED, lookups.
#include "app/print_support.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "test_support.h"

namespace orvane::app {
namespace {

// Fixture: a fresh temporary directory holding the three tables a print run reads, each opened
// empty, with the table lock set afterwards so the source under test can take it as start-up
// leaves it.
struct OpenTables {
  test::TempDir dir;
  store::Tables tables;
  OpenTables() {
    EXPECT_GE(tables.shipments.openTable(dir / "recinput.dat"), 0);
    EXPECT_GE(tables.goods.openTable(dir / "recgoods.dat"), 0);
    EXPECT_GE(tables.pieces.openTable(dir / "recweight.dat"), 0);
    tables.lock.set();
  }
  // Appends one shipment with the given waybill (NUM) and transfer (NO) numbers, then its goods
  // lines and piece weights linked through parent; r.id is read after append, so append must fill
  // in the new id. Quantities run 1..goods and weights 100, 200, ..., so goods=2, pieces=3 gives
  // quantities 1, 2 and weights 100, 200, 300, which lets a test tell exactly which child came
  // back.
  std::int32_t add(const char* num, const char* no, int goods, int pieces) {
    store::ShipmentRecord r{};
    store::setText(r.NUM, std::string_view(num));
    store::setText(r.NO, std::string_view(no));
    EXPECT_GT(tables.shipments.append(r), 0);
    for (int i = 0; i < goods; ++i) {
      store::GoodsLine g{};
      g.parent = r.id;
      g.iquantity = i + 1;
      EXPECT_GT(tables.goods.append(g), 0);
    }
    for (int i = 0; i < pieces; ++i) {
      store::PieceWeight p{};
      p.parent = r.id;
      p.iweight = 100 * (i + 1);
      EXPECT_GT(tables.pieces.append(p), 0);
    }
    return r.id;
  }
};

// Two shipments share the tables; obtaining the second must bring its 2 goods lines and 3 pieces
// and none of the first's single goods line, so children are chosen by parent id.
TEST(TableRecordSource, CopiesTheRecordWithItsOwnGoodsAndPieces) {
  OpenTables t;
  const std::int32_t first = t.add("EW1", "TR1", 1, 0);
  const std::int32_t second = t.add("EW2", "TR2", 2, 3);
  TableRecordSource source(t.tables);
  std::string error;
  const auto c = source.obtain(print::PrintSource::local(second), error);
  ASSERT_TRUE(c) << error;
  EXPECT_EQ(store::getText(c->record.NUM), "EW2");
  EXPECT_FALSE(c->fromServer);
  ASSERT_EQ(c->goods.size(), 2u);
  // Packed records: numbers are compared by value, never bound by reference.
  EXPECT_EQ(std::int32_t{c->goods[1].iquantity}, 2);
  ASSERT_EQ(c->pieces.size(), 3u);
  // The third piece of the second record was given 100 * 3 by add.
  EXPECT_EQ(std::int32_t{c->pieces[2].iweight}, 300);
  EXPECT_EQ(source.obtain(print::PrintSource::local(first), error)->goods.size(), 1u);
}

// An id past the end, id 0, a record already marked UPLOADED, and a server id with no fetch
// callback each come back empty, and each leaves a reason in error.
TEST(TableRecordSource, GoneUploadedAndServerRecordsWithoutAFetchAreRefusedWithAReason) {
  OpenTables t;
  const std::int32_t id = t.add("EW1", "TR1", 0, 0);
  const std::int32_t uploaded = t.add("EW2", "TR2", 0, 0);
  {
    // The record is copied, changed and written back by position: update takes an index, so the id
    // is first turned into one with indexOfId.
    store::ShipmentRecord r = *t.tables.shipments.byId(uploaded);
    r.UPLOADED = 1;
    ASSERT_GT(t.tables.shipments.update(t.tables.shipments.indexOfId(uploaded), r), 0);
  }
  TableRecordSource source(t.tables);
  for (const print::PrintSource s : {print::PrintSource::local(id + 100), print::PrintSource::local(0),
                                     print::PrintSource::local(uploaded), print::PrintSource::server(5)}) {
    std::string error;
    EXPECT_FALSE(source.obtain(s, error)) << s.id;
    EXPECT_FALSE(error.empty()) << s.id;
  }
  EXPECT_FALSE(source.findLocal("EW2", false)) << "an uploaded record is not offered for printing";
}

TEST(TableRecordSource, ServerRecordsComeFromTheFetchOutsideTheTableLock) {
  OpenTables t;
  bool lockFree = false;
  // The fetch callback proves the lock is released around it: if obtain still held the table lock,
  // the other thread's guard would block and the join would never return.
  TableRecordSource source(t.tables, [&](std::int32_t id, std::string& error) -> std::optional<print::PrintConsignment> {
    // The table lock is free while the fetch runs: another thread can take it.
    std::thread other([&] {
      platform::EventGuard guard(t.tables.lock);
      lockFree = true;
    });
    other.join();
    // Only id 7 yields a consignment; for any other id the callback's error text must reach the
    // caller unchanged, as checked at the end.
    if (id != 7) {
      error = "没有符合条件的记录。";
      return std::nullopt;
    }
    print::PrintConsignment c;
    store::setText(c.record.NUM, std::string_view("S7"));
    return c;
  });
  std::string error;
  const auto c = source.obtain(print::PrintSource::server(7), error);
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->fromServer);
  EXPECT_TRUE(lockFree);
  EXPECT_FALSE(source.obtain(print::PrintSource::server(8), error));
  EXPECT_EQ(error, "没有符合条件的记录。");
}

TEST(TableRecordSource, MarkPrintedSavesTheFlagAndFindsByEitherNumber) {
  OpenTables t;
  const std::int32_t a = t.add("EW1", "TR000001", 0, 0);
  const std::int32_t b = t.add("EW2", "TR000002", 0, 0);
  TableRecordSource source(t.tables);
  EXPECT_EQ(source.findLocal("EW2", false), b);
  // The boolean picks the field searched: true matches the transfer number NO, false the waybill
  // number NUM.
  EXPECT_EQ(source.findLocal("TR000001", true), a);
  EXPECT_FALSE(source.findLocal("TR000001", false)) << "a transfer number is not a waybill number";
  // Empty text matches no record, although every record here has non-empty numbers.
  EXPECT_FALSE(source.findLocal("", false));

  EXPECT_TRUE(source.markPrinted(b));
  EXPECT_TRUE(source.markPrinted(b)) << "marking twice is still success";
  // An id with no record reports failure instead of creating anything.
  EXPECT_FALSE(source.markPrinted(b + 10));
  EXPECT_EQ(int{t.tables.shipments.byId(b)->MARKED}, 1);
  EXPECT_EQ(int{t.tables.shipments.byId(a)->MARKED}, 0);

  // On disk, not only in the mapping.
  store::ShipmentTable reopened;
  // A separate read-only open of the same file sees MARKED set, so markPrinted wrote the change
  // through to disk.
  ASSERT_EQ(reopened.openReadOnly(t.dir / "recinput.dat", store::ShipmentTable::kRecordLength), 1);
  EXPECT_EQ(int{reopened.byId(b)->MARKED}, 1);
}

}  // namespace
}  // namespace orvane::app
