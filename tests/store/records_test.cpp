// Golden bytes: each record type written through its table into a real file must put every
// filled field at the offset the file format fixes, so files stay readable across builds.
#include "store/records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "store/tables.h"
#include "test_support.h"

namespace orvane::store {
namespace {

using namespace std::string_literals;

// GBK text used below (written as bytes so the sources need no GBK).
const std::string kShirt = "\xB3\xC4\xC9\xC0";  // two characters
const std::string kCotton = "\xC3\xDE";         // one character

std::string le32(std::int32_t v) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}

// Bytes of the only record of a table file written through the engine.
class GoldenRecord : public ::testing::Test {
 protected:
  template <class T, class R>
  std::string writeOne(R& record) {
    T table;
    EXPECT_EQ(table.openTable(path), 0);
    EXPECT_EQ(table.append(record), 1);
    return fileRecord(sizeof(R));
  }
  std::string fileRecord(std::size_t length) {
    std::string bytes = test::readFile(path);
    EXPECT_GE(bytes.size(), 256 + length);
    EXPECT_EQ(bytes.substr(0, 8), le32(1) + le32(1)) << "header: count 1, last id 1";
    return bytes.substr(256, length);
  }
  // Every byte not listed in `fields` must be zero: a stray write or a padding gap shows.
  static void expectOnly(const std::string& rec, std::initializer_list<std::pair<std::size_t, std::string>> fields) {
    std::string expected(rec.size(), '\0');
    for (const auto& [offset, bytes] : fields) expected.replace(offset, bytes.size(), bytes);
    for (std::size_t i = 0; i < rec.size(); ++i)
      ASSERT_EQ(static_cast<unsigned char>(rec[i]), static_cast<unsigned char>(expected[i])) << "offset " << i;
  }

  test::TempDir dir;
  std::string path = dir / "t.dat";
};

TEST_F(GoldenRecord, Shipment) {
  ShipmentRecord r{};
  r.DATE_YEAR = 2024;
  r.DATE_MONTH = 3;
  r.DATE_DAY = 9;
  r.PAYWAY = 2;
  r.QUANTITY = 4;
  r.WEIGHT = 2.5;
  // 14 ASCII bytes and a two-byte character do not fit the 15 bytes of EMSKIND: the
  // character is dropped whole, never half of it.
  EXPECT_EQ(setText(r.EMSKIND, "ABCDEFGHIJKLMN" + kCotton), 14u);
  setText(r.NUM, "EE123456789CN");
  setText(r.RNAME, kShirt);
  setText(r.NO, "-X1");
  r.IRESERVE = -2;
  r.MARKED = 1;
  r.RAMOUNT[6] = 2.5;
  r.XACCOUNT = 0x01020304;
  setText(r.POSTMSG, std::string(80, 'p'));  // cut to 59 bytes and terminated
  std::string rec = writeOne<ShipmentTable>(r);
  expectOnly(rec, {{0, le32(1)},
                   {4, "\xE8\x07\x03\x09"s},
                   {10, "\x02"s},
                   {12, le32(4)},
                   {32, "\0\0\0\0\0\0\x04\x40"s},
                   {80, "ABCDEFGHIJKLMN"},
                   {224, "EE123456789CN"},
                   {936, kShirt},
                   {2636, "-X1"},
                   {3260, le32(-2)},
                   {3741, "\x01"s},
                   {3744 + 6 * 8, "\0\0\0\0\0\0\x04\x40"s},
                   {3800, "\x04\x03\x02\x01"s},
                   {3932, std::string(59, 'p')}});
}

TEST_F(GoldenRecord, GoodsLine) {
  GoodsLine r{};
  r.parent = 77;
  setText(r.cgoods, kShirt);
  setText(r.cunit, "PCS");
  r.iquantity = 3;
  r.fprice = 2.5;
  setText(r.cgcodec, "C3");
  r.fgweight = 2.5;
  std::string rec = writeOne<GoodsTable>(r);
  expectOnly(rec, {{0, le32(1)},
                   {4, le32(77)},
                   {8, kShirt},
                   {264, "PCS"},
                   {280, le32(3)},
                   {284, "\0\0\0\0\0\0\x04\x40"s},
                   {676, "C3"},
                   {756, "\0\0\0\0\0\0\x04\x40"s}});
}

TEST_F(GoldenRecord, PieceWeightIsBytePacked) {
  PieceWeight r{};
  r.parent = 9;
  r.iweight = 1250;
  r.npercent = 50;
  r.iquantity = 0x0A0B0C0D;
  r.iprice = 199;
  // A two-byte character would end at byte 64 of the 64-byte field: cut before it.
  EXPECT_EQ(setText(r.cgoods, std::string(62, 'g') + kCotton), 62u);
  setText(r.cnum, "N1");
  r.fgcrate = 2.5;
  std::string rec = writeOne<PieceTable>(r);
  expectOnly(rec, {{0, le32(1)},
                   {4, le32(9)},
                   {20, le32(1250)},
                   {24, "\x32"s},
                   {25, "\x0D\x0C\x0B\x0A"s},
                   {29, le32(199)},
                   {33, std::string(62, 'g')},
                   {129, "N1"},
                   {457, "\0\0\0\0\0\0\x04\x40"s}});
}

TEST_F(GoldenRecord, CheckpointScan) {
  CheckpointScan r{};
  r.language = 2;
  r.kind = 4;
  r.position = '3';
  r.exceptionCode = 7;
  setText(r.num, "1234567");
  setText(r.nextStation, "PEK");
  setText(r.messageEn, "held");
  setText(r.courierOrSigner, kCotton);
  setText(r.signTime, "2024.03.09 10:11:12");
  std::string rec = writeOne<CheckpointTable>(r);
  expectOnly(rec, {{0, le32(1)},
                   {4, "\x02\x04\x33\x07"s},
                   {8, "1234567"},
                   {40, "PEK"},
                   {600, "held"},
                   {888, kCotton},
                   {904, "2024.03.09 10:11:12"}});
}

TEST_F(GoldenRecord, Contact) {
  ContactRecord r{};
  setText(r.code, "zs");
  setText(r.name, kShirt);
  setText(r.phone, "13800000000");
  setText(r.remark, "r");
  setText(r.idCard, "ID9");
  std::string rec = writeOne<ContactTable>(r);
  expectOnly(rec, {{0, le32(1)}, {4, "zs"}, {36, kShirt}, {324, "13800000000"}, {652, "r"}, {916, "ID9"}});
}

TEST_F(GoldenRecord, Xoo) {
  XooRecord r{};
  r.account = 5;
  r.serverId = 6;
  setText(r.num, "EE1");
  setText(r.transferNo, "LX2");
  setText(r.order, "800123456789");
  r.year = 2024;
  r.month = 12;
  r.day = 31;
  setText(r.receiver, "Bob");
  r.quantity = 2;
  setText(r.expressKind, "E");
  setText(r.orderTime, "2024-12-30 08:00:00");
  std::string rec = writeOne<XooTable>(r);
  expectOnly(rec, {{0, le32(1)},
                   {4, le32(5)},
                   {8, le32(6)},
                   {12, "EE1"},
                   {44, "LX2"},
                   {76, "800123456789"},
                   {108, le32(2024) + le32(12) + le32(31)},
                   {132, "Bob"},
                   {452, le32(2)},
                   {520, "E"},
                   {552, "2024-12-30 08:00:00"}});
}

// The other direction: a file made byte by byte (as another build would leave it) reads back
// field by field, including the unaligned piece fields.
TEST(RecordRead, HandMadePieceFileReadsBack) {
  test::TempDir dir;
  std::string rec(465, '\0');
  rec.replace(0, 4, le32(3));
  rec.replace(4, 4, le32(2));
  rec.replace(24, 1, "\x64");
  rec.replace(25, 4, le32(-123456));
  rec.replace(29, 4, le32(4200));
  rec.replace(33, 4, kShirt);
  rec.replace(457, 8, "\0\0\0\0\0\0\x04\x40"s);
  test::writeFile(dir / "w.dat", le32(1) + le32(3) + std::string(248, '\0') + rec);

  PieceTable t;
  ASSERT_EQ(t.openTable(dir / "w.dat"), 1);
  const PieceWeight* p = t.at(0);
  ASSERT_NE(p, nullptr);
  // Packed members are read by value (a cast makes a copy): a reference to one would be
  // misaligned.
  EXPECT_EQ(std::int32_t(p->id), 3);
  EXPECT_EQ(std::int32_t(p->parent), 2);
  EXPECT_EQ(p->npercent, 100);
  EXPECT_EQ(std::int32_t(p->iquantity), -123456);
  EXPECT_EQ(std::int32_t(p->iprice), 4200);
  EXPECT_EQ(getText(p->cgoods), kShirt);
  EXPECT_EQ(double(p->fgcrate), 2.5);
}

TEST(RecordText, SetterCutsAtWholeCharacterAndClearsTheRest) {
  struct Case {
    std::string text;
    std::size_t stored;
  };
  const Case cases[] = {
      {"", 0},
      {"1234567", 7},             // fits with room to spare
      {"12345678", 7},            // one byte too many for an 8-byte field
      {"123456" + kCotton, 6},    // the character would take bytes 6 and 7: dropped whole
      {"12345" + kCotton, 7},     // ends exactly at byte 7
      {"12345\x81", 5},           // a lead byte without its trail is not stored
      {kShirt + kCotton, 6},      // three characters
  };
  for (const Case& c : cases) {
    char field[8];
    std::memset(field, 'x', sizeof field);
    EXPECT_EQ(setText(field, c.text), c.stored) << c.text;
    EXPECT_EQ(getText(field), c.text.substr(0, c.stored));
    for (std::size_t i = c.stored; i < sizeof field; ++i) EXPECT_EQ(field[i], '\0') << c.text << " at " << i;
  }
  // Typed text goes in as GBK, cut at a whole character.
  ShipmentRecord r{};
  EXPECT_EQ(setText(r.MONEY, u"人民币"), 2u) << "a 4-byte field keeps one character and the terminator";
  EXPECT_EQ(getText(r.MONEY), "\xC8\xCB");
  EXPECT_EQ(setText(r.RNAME, u"Jo\u2603"), 3u) << "a character GBK lacks";
  EXPECT_EQ(getText(r.RNAME), "Jo?");
  EXPECT_EQ(setText(r.RNAME, u"Jo\u2603", true), 9u);
  EXPECT_EQ(getText(r.RNAME), "Jo&#9731;");

  // A field a foreign file left without terminator still reads within its bounds.
  char full[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(getText(full), "abcd");
}

}  // namespace
}  // namespace orvane::store
