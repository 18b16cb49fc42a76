/*
 * Checks the catalogue that maps each record table to its named fields: fields are listed in
 * offset order without overlap and inside the record length, tables are found by base name, and
 * raw record bytes render as UTF-8 text, with GBK text converted and numbers independent of the
 * locale.
 */
#include "store/record_fields.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cstring>

#include "store/records.h"

namespace orvane::store {
namespace {

TEST(RecordFieldsTest, CatalogueCoversEachRecordWithoutOverlap) {
  for (const auto& t : tableInfos()) {
    std::size_t end = 0;
    for (const auto& f : fieldsOf(t.kind)) {
      // A field may start no earlier than where the one before it ended, so the catalogue must
      // list fields in offset order.
      EXPECT_GE(f.offset, end) << t.baseName << "." << f.name << " overlaps the field before";
      end = f.offset + f.size;
    }
    // The last field's end may fall short of the record length, leaving trailing bytes that no
    // field covers.
    EXPECT_LE(end, t.recordLength) << t.baseName;
  }
  EXPECT_EQ(tableByBaseName("recinput")->recordLength, 4000u);
  // An unknown base name yields a null pointer rather than an error.
  EXPECT_EQ(tableByBaseName("nope"), nullptr);
}

TEST(RecordFieldsTest, ValuesAsText) {
  ShipmentRecord r{};
  r.id = 7;
  r.GPRICE = 1234;
  r.WEIGHT = 1.5;
  r.RAMOUNT[1] = 2.25;
  setText(r.RNAME, "\xD5\xC5\xC8\xFD");  // 张三 in GBK
  PieceWeight piece{};
  piece.iquantity = -3;
  // Returns "?" when the table has no field of that name, so a wrong name fails the comparison
  // visibly.
  auto value = [](const char* rec, TableKind kind, std::string_view name) {
    for (const auto& f : fieldsOf(kind))
      if (f.name == name) return fieldValueUtf8(rec, f);
    return std::string("?");
  };
  const char* rec = reinterpret_cast<const char*>(&r);
  EXPECT_EQ(value(rec, TableKind::Shipments, "id"), "7");
  EXPECT_EQ(value(rec, TableKind::Shipments, "GPRICE"), "1234");
  EXPECT_EQ(value(rec, TableKind::Shipments, "RNAME"), "张三");
  // An array field prints all seven elements joined by commas; only index 1 was set.
  EXPECT_EQ(value(rec, TableKind::Shipments, "RAMOUNT"), "0,2.25,0,0,0,0,0");
  EXPECT_EQ(value(reinterpret_cast<const char*>(&piece), TableKind::Pieces, "iquantity"), "-3");
  // Numbers never follow the user's locale.
  if (setlocale(LC_ALL, "de_DE.UTF-8")) {
    EXPECT_EQ(value(rec, TableKind::Shipments, "WEIGHT"), "1.5");
    setlocale(LC_ALL, "C");
  }
}

}  // namespace
}  // namespace orvane::store
