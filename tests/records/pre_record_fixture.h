#pragma once
// The consignment tables of a temporary home, and consignments with goods lines and pieces
// stored the way the entry form stores them.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/auto_reset_event.h"
#include "store/tables.h"
#include "test_support.h"

namespace orvane::records::test {

class TablesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(tables.shipments.openTable(dir / "recinput.dat"), 0);
    ASSERT_GE(tables.goods.openTable(dir / "recgoods.dat"), 0);
    ASSERT_GE(tables.pieces.openTable(dir / "recweight.dat"), 0);
    tables.lock.set();
  }

  // Stores `r` with `goods` goods lines and `pieces` pieces; returns its id.
  std::int32_t add(store::ShipmentRecord r, int goods = 0, int pieces = 0) {
    platform::EventGuard guard(tables.lock);
    EXPECT_GT(tables.shipments.append(r), 0);
    for (int i = 0; i < goods; ++i) {
      store::GoodsLine g{};
      g.parent = r.id;
      EXPECT_GT(tables.goods.append(g), 0);
    }
    for (int i = 0; i < pieces; ++i) {
      store::PieceWeight p{};
      p.parent = r.id;
      p.iweight = 1000;
      EXPECT_GT(tables.pieces.append(p), 0);
    }
    return r.id;
  }

  // A consignment the upload would take: destination, an offered kind, a complete number.
  static store::ShipmentRecord consignment(std::string_view num, std::uint8_t marked = 0) {
    store::ShipmentRecord r{};
    store::setText(r.NUM, num);
    store::setText(r.DES, std::string_view("JP"));
    store::setText(r.EMSKIND, std::string_view("EMS"));
    r.MARKED = marked;
    r.QUANTITY = 1;
    r.ITEM = 1;
    return r;
  }

  store::ShipmentRecord stored(std::int32_t id) {
    platform::EventGuard guard(tables.lock);
    const store::ShipmentRecord* r = tables.shipments.byId(id);
    return r ? *r : store::ShipmentRecord{};
  }

  int childrenOf(store::TableFile& table, std::int32_t parent) {
    platform::EventGuard guard(tables.lock);
    std::vector<std::vector<char>> copies;
    table.copyAllOfParent(copies, parent);
    return static_cast<int>(copies.size());
  }

  orvane::test::TempDir dir;
  store::Tables tables;
};

}  // namespace orvane::records::test
