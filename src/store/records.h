#pragma once
// The records of the six local tables. Their bytes are the file format: files written by one
// build must read the same in every other, so each struct is byte-packed and every field's
// offset and each total size is checked at compile time. Integers are little-endian (the
// only byte order this client runs on), doubles IEEE-754 binary64, text fields GBK and
// NUL-terminated.
//
// A record is zero-filled before its fields are written (`ShipmentRecord r{};`), so unset
// text is empty, unset numbers are 0 and reserved bytes stay zero. Text fields are written
// only through setText(), which cuts at a whole GBK character and keeps the terminator.
//
// Members of a packed struct may lie at odd addresses (PieceWeight::iquantity is at 25):
// read and assign them by value, never bind a reference or pointer to a numeric member.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "util/encoding.h"
#include "util/gbk_bytes.h"

namespace orvane::store {

// Writes GBK text into a fixed field: at most N-1 bytes, cut at a whole character, always
// terminated, the rest of the field zero-filled. Returns the bytes stored (without the
// terminator); fewer than gbk.size() means the text was cut.
template <std::size_t N>
std::size_t setText(char (&field)[N], std::string_view gbk) {
  return util::copyGbkField(field, N, gbk);
}

// Writes text people typed into a fixed field: converted to GBK (characters GBK lacks become
// '?', or character references with `keepReferences`), cut at a whole character, terminated.
template <std::size_t N>
std::size_t setText(char (&field)[N], std::u16string_view text, bool keepReferences = false) {
  return util::setFieldText(field, text, keepReferences);
}

// The text of a fixed field up to its terminator; never reads past the field, even when a
// foreign file left it without a terminator.
template <std::size_t N>
std::string_view getText(const char (&field)[N]) {
  return util::fieldText(field, N);
}

#pragma pack(push, 1)

// One pre-recorded consignment (DATA/recinput.dat). Upper-case names are the server's tags.
struct ShipmentRecord {
  std::int32_t id;
  std::uint16_t DATE_YEAR;
  std::uint8_t DATE_MONTH;  // 1-12
  std::uint8_t DATE_DAY;    // 1-31
  std::uint8_t ITEMTYPE;    // index into the item-type names
  std::uint8_t LANGUAGE;    // index into the language names
  std::uint8_t PAYWAY;      // index into the payment names; 2 = freight collect
  // 1 once the server accepted the upload: the record waits only for its removal, which a
  // compaction pass does at the end of the batch or at the next start-up. Zero in every file
  // written before the mark existed.
  std::uint8_t UPLOADED;
  std::int32_t QUANTITY;  // stored as at least 1
  std::int32_t GPRICE;    // hundredths
  std::int32_t DVALUE;    // hundredths
  std::int32_t IVALUE;    // hundredths
  std::int32_t ITEM;      // pieces, stored as at least 1
  double WEIGHT;          // kilograms, three decimals
  double AMOUNT;
  double AMOUNTC;
  double CWEIGHT;
  double GOODST;
  double GOODSC;
  char EMSKIND[16];
  char ADDRFROM[64];
  char DES[64];
  char NUM[32];
  char RNO[32];
  char DEPART[32];
  char SNAME[32];
  char SUNIT[128];
  char SADDR[128];
  char SPHONE[64];
  char SPOST[16];
  char SCOUNTRY[64];
  char SPROVINCE[32];
  char SCITY[64];
  char SEMAIL[64];
  char SSMS[24];
  char RNAME[64];
  char RUNIT[256];
  char RADDR[256];
  char RPHONE[64];
  char RPOST[16];
  char RCOUNTRY[128];
  char RPROVINCE[64];
  char RCITY[128];
  char REMAIL[64];
  char RSMS[24];
  char MARK[16];
  char MEMO[256];
  char LWH[16];
  char GOODS[256];
  char PACK[16];
  char TRANSNOTE[64];
  char MONEY[4];
  char PAYDIR[4];
  char ORIGIN[4];
  char NO[32];  // transfer number; a leading '-' routes the record to the postal alternative
  char CNO[32];
  char CRESERVE[32];
  char GUNIT[16];
  char BY1[64];
  char BY2[64];
  char BY3[64];
  char BY4[64];
  char BY5[256];
  std::int32_t IRESERVE;
  char GOODSA[256];
  char GCODEA[64];
  char GCODEB[64];
  char GCODEC[64];
  double GCUSTOM;
  double GCRATE;
  std::uint8_t reserved3728[12];
  std::uint8_t HILITE;
  std::uint8_t MARKED;
  std::uint8_t POSTED;
  std::uint8_t reserved3743;
  double RAMOUNT[7];
  std::int32_t XACCOUNT;  // > 0 only for consignments made from a marketplace order
  char XORDER[32];
  char XORDERTIME[24];
  char SIDCARD[32];
  char RIDCARD[32];
  double GWEIGHT;
  char POSTMSG[60];
  std::uint8_t reserved3992[8];
};

// One goods line of a consignment (DATA/recgoods.dat).
struct GoodsLine {
  std::int32_t id;
  std::int32_t parent;  // id of the owning ShipmentRecord
  char cgoods[256];
  char cunit[16];
  std::int32_t iquantity;
  double fprice;
  char cgoodsa[256];
  char cgcodea[64];
  char cgcodeb[64];
  char cgcodec[64];
  double fgcustom;
  double fgcrate;
  double fgweight;  // kilograms
};

// One piece of a multi-piece consignment (DATA/recweight.dat). Every field after npercent
// is unaligned.
struct PieceWeight {
  std::int32_t id;
  std::int32_t parent;  // id of the owning ShipmentRecord
  std::int32_t ilong;
  std::int32_t iwidth;
  std::int32_t iheight;
  std::int32_t iweight;  // grams
  std::uint8_t npercent;
  std::int32_t iquantity;
  std::int32_t iprice;
  char cgoods[64];
  char crno[32];
  char cnum[32];
  char cno[32];
  char cgoodsa[64];
  char cgcodea[64];
  char cgcodeb[64];
  char cgcodec[64];
  double fgcustom;
  double fgcrate;
};

// One checkpoint scan entered while offline (DATA/reccheck.dat).
struct CheckpointScan {
  std::int32_t id;
  std::uint8_t language;       // 0 Chinese, 1 English, 2 both
  std::uint8_t kind;           // 0 arrival, 1 departure, 2 delivery, 3 signed, 4 exception
  std::uint8_t position;       // '3' after the flight, anything else before it
  std::uint8_t exceptionCode;  // kind 4: picked exception + 3; else 0
  char num[32];                // waybill number
  char nextStation[16];        // kinds 1 and 4
  char bizDate[32];            // business date as typed
  char placeCn[128];
  char messageCn[256];
  char placeEn[128];
  char messageEn[256];
  std::uint8_t reserved856[32];
  char courierOrSigner[16];  // kind 2 courier, kind 3 signer
  char signTime[32];         // kind 3: "%d.%02d.%02d %02d:%02d:%02d"
};

// One address-book entry (DATA/rsdata.dat).
struct ContactRecord {
  std::int32_t id;
  char code[32];  // lower case, unique
  char name[32];  // unique
  char company[128];
  char address[128];
  char phone[64];  // unique; empty counts as a value
  char postcode[16];
  char country[64];
  char province[32];
  char city[64];
  char email[64];
  char sms[24];
  char remark[256];
  std::uint8_t reserved908[8];
  char idCard[32];
  std::uint8_t reserved948[32];
};

// One uploaded marketplace consignment queued for shipment confirmation (DATA/recxoo.dat).
struct XooRecord {
  std::int32_t id;
  std::int32_t account;   // XACCOUNT
  std::int32_t serverId;  // the server's record id, filled when tracking numbers are fetched
  char num[32];           // NUM
  char transferNo[32];    // NO, the tracking number sent to the marketplace
  char order[32];         // XORDER
  std::int32_t year;      // DATE
  std::int32_t month;
  std::int32_t day;
  std::uint8_t reserved120[12];
  char receiver[64];  // RNAME
  char goods[256];    // GOODS
  std::int32_t quantity;
  char destination[64];  // DES
  char expressKind[32];  // EMSKIND
  char orderTime[24];    // XORDERTIME
  std::uint8_t reserved576[232];
};

#pragma pack(pop)

#define ORVANE_FIELD_AT(type, field, offset) \
  static_assert(offsetof(type, field) == (offset), #type "::" #field " is not at " #offset)

template <class T>
constexpr bool isFileRecord = std::is_standard_layout_v<T> && std::is_trivially_copyable_v<T> &&
                              alignof(T) == 1;

static_assert(isFileRecord<ShipmentRecord> && sizeof(ShipmentRecord) == 4000);
ORVANE_FIELD_AT(ShipmentRecord, id, 0);
ORVANE_FIELD_AT(ShipmentRecord, DATE_YEAR, 4);
ORVANE_FIELD_AT(ShipmentRecord, DATE_MONTH, 6);
ORVANE_FIELD_AT(ShipmentRecord, DATE_DAY, 7);
ORVANE_FIELD_AT(ShipmentRecord, ITEMTYPE, 8);
ORVANE_FIELD_AT(ShipmentRecord, LANGUAGE, 9);
ORVANE_FIELD_AT(ShipmentRecord, PAYWAY, 10);
ORVANE_FIELD_AT(ShipmentRecord, UPLOADED, 11);
ORVANE_FIELD_AT(ShipmentRecord, QUANTITY, 12);
ORVANE_FIELD_AT(ShipmentRecord, GPRICE, 16);
ORVANE_FIELD_AT(ShipmentRecord, DVALUE, 20);
ORVANE_FIELD_AT(ShipmentRecord, IVALUE, 24);
ORVANE_FIELD_AT(ShipmentRecord, ITEM, 28);
ORVANE_FIELD_AT(ShipmentRecord, WEIGHT, 32);
ORVANE_FIELD_AT(ShipmentRecord, AMOUNT, 40);
ORVANE_FIELD_AT(ShipmentRecord, AMOUNTC, 48);
ORVANE_FIELD_AT(ShipmentRecord, CWEIGHT, 56);
ORVANE_FIELD_AT(ShipmentRecord, GOODST, 64);
ORVANE_FIELD_AT(ShipmentRecord, GOODSC, 72);
ORVANE_FIELD_AT(ShipmentRecord, EMSKIND, 80);
ORVANE_FIELD_AT(ShipmentRecord, ADDRFROM, 96);
ORVANE_FIELD_AT(ShipmentRecord, DES, 160);
ORVANE_FIELD_AT(ShipmentRecord, NUM, 224);
ORVANE_FIELD_AT(ShipmentRecord, RNO, 256);
ORVANE_FIELD_AT(ShipmentRecord, DEPART, 288);
ORVANE_FIELD_AT(ShipmentRecord, SNAME, 320);
ORVANE_FIELD_AT(ShipmentRecord, SUNIT, 352);
ORVANE_FIELD_AT(ShipmentRecord, SADDR, 480);
ORVANE_FIELD_AT(ShipmentRecord, SPHONE, 608);
ORVANE_FIELD_AT(ShipmentRecord, SPOST, 672);
ORVANE_FIELD_AT(ShipmentRecord, SCOUNTRY, 688);
ORVANE_FIELD_AT(ShipmentRecord, SPROVINCE, 752);
ORVANE_FIELD_AT(ShipmentRecord, SCITY, 784);
ORVANE_FIELD_AT(ShipmentRecord, SEMAIL, 848);
ORVANE_FIELD_AT(ShipmentRecord, SSMS, 912);
ORVANE_FIELD_AT(ShipmentRecord, RNAME, 936);
ORVANE_FIELD_AT(ShipmentRecord, RUNIT, 1000);
ORVANE_FIELD_AT(ShipmentRecord, RADDR, 1256);
ORVANE_FIELD_AT(ShipmentRecord, RPHONE, 1512);
ORVANE_FIELD_AT(ShipmentRecord, RPOST, 1576);
ORVANE_FIELD_AT(ShipmentRecord, RCOUNTRY, 1592);
ORVANE_FIELD_AT(ShipmentRecord, RPROVINCE, 1720);
ORVANE_FIELD_AT(ShipmentRecord, RCITY, 1784);
ORVANE_FIELD_AT(ShipmentRecord, REMAIL, 1912);
ORVANE_FIELD_AT(ShipmentRecord, RSMS, 1976);
ORVANE_FIELD_AT(ShipmentRecord, MARK, 2000);
ORVANE_FIELD_AT(ShipmentRecord, MEMO, 2016);
ORVANE_FIELD_AT(ShipmentRecord, LWH, 2272);
ORVANE_FIELD_AT(ShipmentRecord, GOODS, 2288);
ORVANE_FIELD_AT(ShipmentRecord, PACK, 2544);
ORVANE_FIELD_AT(ShipmentRecord, TRANSNOTE, 2560);
ORVANE_FIELD_AT(ShipmentRecord, MONEY, 2624);
ORVANE_FIELD_AT(ShipmentRecord, PAYDIR, 2628);
ORVANE_FIELD_AT(ShipmentRecord, ORIGIN, 2632);
ORVANE_FIELD_AT(ShipmentRecord, NO, 2636);
ORVANE_FIELD_AT(ShipmentRecord, CNO, 2668);
ORVANE_FIELD_AT(ShipmentRecord, CRESERVE, 2700);
ORVANE_FIELD_AT(ShipmentRecord, GUNIT, 2732);
ORVANE_FIELD_AT(ShipmentRecord, BY1, 2748);
ORVANE_FIELD_AT(ShipmentRecord, BY2, 2812);
ORVANE_FIELD_AT(ShipmentRecord, BY3, 2876);
ORVANE_FIELD_AT(ShipmentRecord, BY4, 2940);
ORVANE_FIELD_AT(ShipmentRecord, BY5, 3004);
ORVANE_FIELD_AT(ShipmentRecord, IRESERVE, 3260);
ORVANE_FIELD_AT(ShipmentRecord, GOODSA, 3264);
ORVANE_FIELD_AT(ShipmentRecord, GCODEA, 3520);
ORVANE_FIELD_AT(ShipmentRecord, GCODEB, 3584);
ORVANE_FIELD_AT(ShipmentRecord, GCODEC, 3648);
ORVANE_FIELD_AT(ShipmentRecord, GCUSTOM, 3712);
ORVANE_FIELD_AT(ShipmentRecord, GCRATE, 3720);
ORVANE_FIELD_AT(ShipmentRecord, reserved3728, 3728);
ORVANE_FIELD_AT(ShipmentRecord, HILITE, 3740);
ORVANE_FIELD_AT(ShipmentRecord, MARKED, 3741);
ORVANE_FIELD_AT(ShipmentRecord, POSTED, 3742);
ORVANE_FIELD_AT(ShipmentRecord, reserved3743, 3743);
ORVANE_FIELD_AT(ShipmentRecord, RAMOUNT, 3744);
ORVANE_FIELD_AT(ShipmentRecord, XACCOUNT, 3800);
ORVANE_FIELD_AT(ShipmentRecord, XORDER, 3804);
ORVANE_FIELD_AT(ShipmentRecord, XORDERTIME, 3836);
ORVANE_FIELD_AT(ShipmentRecord, SIDCARD, 3860);
ORVANE_FIELD_AT(ShipmentRecord, RIDCARD, 3892);
ORVANE_FIELD_AT(ShipmentRecord, GWEIGHT, 3924);
ORVANE_FIELD_AT(ShipmentRecord, POSTMSG, 3932);
ORVANE_FIELD_AT(ShipmentRecord, reserved3992, 3992);

static_assert(isFileRecord<GoodsLine> && sizeof(GoodsLine) == 764);
ORVANE_FIELD_AT(GoodsLine, id, 0);
ORVANE_FIELD_AT(GoodsLine, parent, 4);
ORVANE_FIELD_AT(GoodsLine, cgoods, 8);
ORVANE_FIELD_AT(GoodsLine, cunit, 264);
ORVANE_FIELD_AT(GoodsLine, iquantity, 280);
ORVANE_FIELD_AT(GoodsLine, fprice, 284);
ORVANE_FIELD_AT(GoodsLine, cgoodsa, 292);
ORVANE_FIELD_AT(GoodsLine, cgcodea, 548);
ORVANE_FIELD_AT(GoodsLine, cgcodeb, 612);
ORVANE_FIELD_AT(GoodsLine, cgcodec, 676);
ORVANE_FIELD_AT(GoodsLine, fgcustom, 740);
ORVANE_FIELD_AT(GoodsLine, fgcrate, 748);
ORVANE_FIELD_AT(GoodsLine, fgweight, 756);

static_assert(isFileRecord<PieceWeight> && sizeof(PieceWeight) == 465);
ORVANE_FIELD_AT(PieceWeight, id, 0);
ORVANE_FIELD_AT(PieceWeight, parent, 4);
ORVANE_FIELD_AT(PieceWeight, ilong, 8);
ORVANE_FIELD_AT(PieceWeight, iwidth, 12);
ORVANE_FIELD_AT(PieceWeight, iheight, 16);
ORVANE_FIELD_AT(PieceWeight, iweight, 20);
ORVANE_FIELD_AT(PieceWeight, npercent, 24);
ORVANE_FIELD_AT(PieceWeight, iquantity, 25);
ORVANE_FIELD_AT(PieceWeight, iprice, 29);
ORVANE_FIELD_AT(PieceWeight, cgoods, 33);
ORVANE_FIELD_AT(PieceWeight, crno, 97);
ORVANE_FIELD_AT(PieceWeight, cnum, 129);
ORVANE_FIELD_AT(PieceWeight, cno, 161);
ORVANE_FIELD_AT(PieceWeight, cgoodsa, 193);
ORVANE_FIELD_AT(PieceWeight, cgcodea, 257);
ORVANE_FIELD_AT(PieceWeight, cgcodeb, 321);
ORVANE_FIELD_AT(PieceWeight, cgcodec, 385);
ORVANE_FIELD_AT(PieceWeight, fgcustom, 449);
ORVANE_FIELD_AT(PieceWeight, fgcrate, 457);

static_assert(isFileRecord<CheckpointScan> && sizeof(CheckpointScan) == 936);
ORVANE_FIELD_AT(CheckpointScan, id, 0);
ORVANE_FIELD_AT(CheckpointScan, language, 4);
ORVANE_FIELD_AT(CheckpointScan, kind, 5);
ORVANE_FIELD_AT(CheckpointScan, position, 6);
ORVANE_FIELD_AT(CheckpointScan, exceptionCode, 7);
ORVANE_FIELD_AT(CheckpointScan, num, 8);
ORVANE_FIELD_AT(CheckpointScan, nextStation, 40);
ORVANE_FIELD_AT(CheckpointScan, bizDate, 56);
ORVANE_FIELD_AT(CheckpointScan, placeCn, 88);
ORVANE_FIELD_AT(CheckpointScan, messageCn, 216);
ORVANE_FIELD_AT(CheckpointScan, placeEn, 472);
ORVANE_FIELD_AT(CheckpointScan, messageEn, 600);
ORVANE_FIELD_AT(CheckpointScan, reserved856, 856);
ORVANE_FIELD_AT(CheckpointScan, courierOrSigner, 888);
ORVANE_FIELD_AT(CheckpointScan, signTime, 904);

static_assert(isFileRecord<ContactRecord> && sizeof(ContactRecord) == 980);
ORVANE_FIELD_AT(ContactRecord, id, 0);
ORVANE_FIELD_AT(ContactRecord, code, 4);
ORVANE_FIELD_AT(ContactRecord, name, 36);
ORVANE_FIELD_AT(ContactRecord, company, 68);
ORVANE_FIELD_AT(ContactRecord, address, 196);
ORVANE_FIELD_AT(ContactRecord, phone, 324);
ORVANE_FIELD_AT(ContactRecord, postcode, 388);
ORVANE_FIELD_AT(ContactRecord, country, 404);
ORVANE_FIELD_AT(ContactRecord, province, 468);
ORVANE_FIELD_AT(ContactRecord, city, 500);
ORVANE_FIELD_AT(ContactRecord, email, 564);
ORVANE_FIELD_AT(ContactRecord, sms, 628);
ORVANE_FIELD_AT(ContactRecord, remark, 652);
ORVANE_FIELD_AT(ContactRecord, reserved908, 908);
ORVANE_FIELD_AT(ContactRecord, idCard, 916);
ORVANE_FIELD_AT(ContactRecord, reserved948, 948);

static_assert(isFileRecord<XooRecord> && sizeof(XooRecord) == 808);
ORVANE_FIELD_AT(XooRecord, id, 0);
ORVANE_FIELD_AT(XooRecord, account, 4);
ORVANE_FIELD_AT(XooRecord, serverId, 8);
ORVANE_FIELD_AT(XooRecord, num, 12);
ORVANE_FIELD_AT(XooRecord, transferNo, 44);
ORVANE_FIELD_AT(XooRecord, order, 76);
ORVANE_FIELD_AT(XooRecord, year, 108);
ORVANE_FIELD_AT(XooRecord, month, 112);
ORVANE_FIELD_AT(XooRecord, day, 116);
ORVANE_FIELD_AT(XooRecord, reserved120, 120);
ORVANE_FIELD_AT(XooRecord, receiver, 132);
ORVANE_FIELD_AT(XooRecord, goods, 196);
ORVANE_FIELD_AT(XooRecord, quantity, 452);
ORVANE_FIELD_AT(XooRecord, destination, 456);
ORVANE_FIELD_AT(XooRecord, expressKind, 520);
ORVANE_FIELD_AT(XooRecord, orderTime, 552);
ORVANE_FIELD_AT(XooRecord, reserved576, 576);

#undef ORVANE_FIELD_AT

// Accepted by the server and waiting for compaction: such a record is never sent, listed,
// loaded into the form or counted as waiting for upload.
inline bool isUploaded(const ShipmentRecord& record) { return record.UPLOADED != 0; }

}  // namespace orvane::store
