/*
 * Builds constant catalogues of FieldInfo for each record struct, using macros that take names,
 * offsets and sizes from the structs themselves. It also maps each TableKind to its field list and
 * file base name, and formats one field's raw bytes as text. fieldValueUtf8 reads a field by
 * memcpy at its offset and decodes it according to its kind. Every span returned points into
 * static arrays, so it stays valid for the whole run.
 */
#include "store/record_fields.h"

#include <charconv>
#include <cstring>

#include "store/records.h"
#include "util/encoding.h"
#include "util/utf.h"

namespace orvane::store {
namespace {

// char arrays are Text; any other array is taken as doubles, and the catalogues list only char and
// double arrays. Scalars map to Double, Int or UInt by type. std::uint8_t is not char, so a
// one-byte number is UInt.
template <class T>
constexpr FieldKind kindOf() {
  if constexpr (std::is_array_v<T> && std::is_same_v<std::remove_extent_t<T>, char>) return FieldKind::Text;
  else if constexpr (std::is_array_v<T>) return FieldKind::Double;
  else if constexpr (std::is_floating_point_v<T>) return FieldKind::Double;
  else if constexpr (std::is_signed_v<T>) return FieldKind::Int;
  else return FieldKind::UInt;
}

// Element count of a non-char array, e.g. 7 for RAMOUNT; 1 for scalars and text.
template <class T>
constexpr std::size_t countOf() {
  if constexpr (std::is_array_v<T> && !std::is_same_v<std::remove_extent_t<T>, char>) return std::extent_v<T>;
  else return 1;
}

// Name, offset, size and kind come from the struct itself, so the catalogue cannot drift.
#define ORVANE_F(type, field)                                                                    \
  FieldInfo {                                                                                    \
    #field, offsetof(type, field), sizeof(type::field), kindOf<decltype(type::field)>(),         \
        countOf<decltype(type::field)>()                                                         \
  }
// Forces the kind to Int and marks the value as hundredths; used for GPRICE, DVALUE and IVALUE.
#define ORVANE_MONEY(type, field) \
  FieldInfo { #field, offsetof(type, field), sizeof(type::field), FieldKind::Int, 1, true }

// Follows the struct's member order, leaving out the reserved byte arrays.
const FieldInfo kShipment[] = {
    ORVANE_F(ShipmentRecord, id), ORVANE_F(ShipmentRecord, DATE_YEAR), ORVANE_F(ShipmentRecord, DATE_MONTH),
    ORVANE_F(ShipmentRecord, DATE_DAY), ORVANE_F(ShipmentRecord, ITEMTYPE), ORVANE_F(ShipmentRecord, LANGUAGE),
    ORVANE_F(ShipmentRecord, PAYWAY), ORVANE_F(ShipmentRecord, UPLOADED), ORVANE_F(ShipmentRecord, QUANTITY),
    ORVANE_MONEY(ShipmentRecord, GPRICE), ORVANE_MONEY(ShipmentRecord, DVALUE), ORVANE_MONEY(ShipmentRecord, IVALUE),
    ORVANE_F(ShipmentRecord, ITEM),
    ORVANE_F(ShipmentRecord, WEIGHT), ORVANE_F(ShipmentRecord, AMOUNT), ORVANE_F(ShipmentRecord, AMOUNTC),
    ORVANE_F(ShipmentRecord, CWEIGHT), ORVANE_F(ShipmentRecord, GOODST), ORVANE_F(ShipmentRecord, GOODSC),
    ORVANE_F(ShipmentRecord, EMSKIND), ORVANE_F(ShipmentRecord, ADDRFROM), ORVANE_F(ShipmentRecord, DES),
    ORVANE_F(ShipmentRecord, NUM), ORVANE_F(ShipmentRecord, RNO), ORVANE_F(ShipmentRecord, DEPART),
    ORVANE_F(ShipmentRecord, SNAME), ORVANE_F(ShipmentRecord, SUNIT), ORVANE_F(ShipmentRecord, SADDR),
    ORVANE_F(ShipmentRecord, SPHONE), ORVANE_F(ShipmentRecord, SPOST), ORVANE_F(ShipmentRecord, SCOUNTRY),
    ORVANE_F(ShipmentRecord, SPROVINCE), ORVANE_F(ShipmentRecord, SCITY), ORVANE_F(ShipmentRecord, SEMAIL),
    ORVANE_F(ShipmentRecord, SSMS), ORVANE_F(ShipmentRecord, RNAME), ORVANE_F(ShipmentRecord, RUNIT),
    ORVANE_F(ShipmentRecord, RADDR), ORVANE_F(ShipmentRecord, RPHONE), ORVANE_F(ShipmentRecord, RPOST),
    ORVANE_F(ShipmentRecord, RCOUNTRY), ORVANE_F(ShipmentRecord, RPROVINCE), ORVANE_F(ShipmentRecord, RCITY),
    ORVANE_F(ShipmentRecord, REMAIL), ORVANE_F(ShipmentRecord, RSMS), ORVANE_F(ShipmentRecord, MARK),
    ORVANE_F(ShipmentRecord, MEMO), ORVANE_F(ShipmentRecord, LWH), ORVANE_F(ShipmentRecord, GOODS),
    ORVANE_F(ShipmentRecord, PACK), ORVANE_F(ShipmentRecord, TRANSNOTE), ORVANE_F(ShipmentRecord, MONEY),
    ORVANE_F(ShipmentRecord, PAYDIR), ORVANE_F(ShipmentRecord, ORIGIN), ORVANE_F(ShipmentRecord, NO),
    ORVANE_F(ShipmentRecord, CNO), ORVANE_F(ShipmentRecord, CRESERVE), ORVANE_F(ShipmentRecord, GUNIT),
    ORVANE_F(ShipmentRecord, BY1), ORVANE_F(ShipmentRecord, BY2), ORVANE_F(ShipmentRecord, BY3),
    ORVANE_F(ShipmentRecord, BY4), ORVANE_F(ShipmentRecord, BY5), ORVANE_F(ShipmentRecord, IRESERVE),
    ORVANE_F(ShipmentRecord, GOODSA), ORVANE_F(ShipmentRecord, GCODEA), ORVANE_F(ShipmentRecord, GCODEB),
    ORVANE_F(ShipmentRecord, GCODEC), ORVANE_F(ShipmentRecord, GCUSTOM), ORVANE_F(ShipmentRecord, GCRATE),
    ORVANE_F(ShipmentRecord, HILITE), ORVANE_F(ShipmentRecord, MARKED), ORVANE_F(ShipmentRecord, POSTED),
    ORVANE_F(ShipmentRecord, RAMOUNT), ORVANE_F(ShipmentRecord, XACCOUNT), ORVANE_F(ShipmentRecord, XORDER),
    ORVANE_F(ShipmentRecord, XORDERTIME), ORVANE_F(ShipmentRecord, SIDCARD), ORVANE_F(ShipmentRecord, RIDCARD),
    ORVANE_F(ShipmentRecord, GWEIGHT), ORVANE_F(ShipmentRecord, POSTMSG),
};

const FieldInfo kGoods[] = {
    ORVANE_F(GoodsLine, id), ORVANE_F(GoodsLine, parent), ORVANE_F(GoodsLine, cgoods),
    ORVANE_F(GoodsLine, cunit), ORVANE_F(GoodsLine, iquantity), ORVANE_F(GoodsLine, fprice),
    ORVANE_F(GoodsLine, cgoodsa), ORVANE_F(GoodsLine, cgcodea), ORVANE_F(GoodsLine, cgcodeb),
    ORVANE_F(GoodsLine, cgcodec), ORVANE_F(GoodsLine, fgcustom), ORVANE_F(GoodsLine, fgcrate),
    ORVANE_F(GoodsLine, fgweight),
};

// offsetof yields the packed, unaligned offsets (iquantity at 25), which fieldValueUtf8 reads with
// memcpy.
const FieldInfo kPieces[] = {
    ORVANE_F(PieceWeight, id), ORVANE_F(PieceWeight, parent), ORVANE_F(PieceWeight, ilong),
    ORVANE_F(PieceWeight, iwidth), ORVANE_F(PieceWeight, iheight), ORVANE_F(PieceWeight, iweight),
    ORVANE_F(PieceWeight, npercent), ORVANE_F(PieceWeight, iquantity), ORVANE_F(PieceWeight, iprice),
    ORVANE_F(PieceWeight, cgoods), ORVANE_F(PieceWeight, crno), ORVANE_F(PieceWeight, cnum),
    ORVANE_F(PieceWeight, cno), ORVANE_F(PieceWeight, cgoodsa), ORVANE_F(PieceWeight, cgcodea),
    ORVANE_F(PieceWeight, cgcodeb), ORVANE_F(PieceWeight, cgcodec), ORVANE_F(PieceWeight, fgcustom),
    ORVANE_F(PieceWeight, fgcrate),
};

const FieldInfo kChecks[] = {
    ORVANE_F(CheckpointScan, id), ORVANE_F(CheckpointScan, language), ORVANE_F(CheckpointScan, kind),
    ORVANE_F(CheckpointScan, position), ORVANE_F(CheckpointScan, exceptionCode), ORVANE_F(CheckpointScan, num),
    ORVANE_F(CheckpointScan, nextStation), ORVANE_F(CheckpointScan, bizDate), ORVANE_F(CheckpointScan, placeCn),
    ORVANE_F(CheckpointScan, messageCn), ORVANE_F(CheckpointScan, placeEn), ORVANE_F(CheckpointScan, messageEn),
    ORVANE_F(CheckpointScan, courierOrSigner), ORVANE_F(CheckpointScan, signTime),
};

const FieldInfo kContacts[] = {
    ORVANE_F(ContactRecord, id), ORVANE_F(ContactRecord, code), ORVANE_F(ContactRecord, name),
    ORVANE_F(ContactRecord, company), ORVANE_F(ContactRecord, address), ORVANE_F(ContactRecord, phone),
    ORVANE_F(ContactRecord, postcode), ORVANE_F(ContactRecord, country), ORVANE_F(ContactRecord, province),
    ORVANE_F(ContactRecord, city), ORVANE_F(ContactRecord, email), ORVANE_F(ContactRecord, sms),
    ORVANE_F(ContactRecord, remark), ORVANE_F(ContactRecord, idCard),
};

const FieldInfo kXoo[] = {
    ORVANE_F(XooRecord, id), ORVANE_F(XooRecord, account), ORVANE_F(XooRecord, serverId),
    ORVANE_F(XooRecord, num), ORVANE_F(XooRecord, transferNo), ORVANE_F(XooRecord, order),
    ORVANE_F(XooRecord, year), ORVANE_F(XooRecord, month), ORVANE_F(XooRecord, day),
    ORVANE_F(XooRecord, receiver), ORVANE_F(XooRecord, goods), ORVANE_F(XooRecord, quantity),
    ORVANE_F(XooRecord, destination), ORVANE_F(XooRecord, expressKind), ORVANE_F(XooRecord, orderTime),
};

#undef ORVANE_F
#undef ORVANE_MONEY

// recordLength comes from sizeof, e.g. 4000 bytes for a shipment, as records.h asserts.
const TableInfo kTables[] = {
    {TableKind::Contacts, "rsdata", sizeof(ContactRecord)},
    {TableKind::Shipments, "recinput", sizeof(ShipmentRecord)},
    {TableKind::Goods, "recgoods", sizeof(GoodsLine)},
    {TableKind::Pieces, "recweight", sizeof(PieceWeight)},
    {TableKind::Checks, "reccheck", sizeof(CheckpointScan)},
    {TableKind::Xoo, "recxoo", sizeof(XooRecord)},
};

void appendDouble(std::string& out, double v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

// The span views the static kTables array.
std::span<const TableInfo> tableInfos() { return kTables; }

// Exact, case-sensitive match on the base name without ".dat"; null when no table has it.
const TableInfo* tableByBaseName(std::string_view baseName) {
  for (const auto& t : kTables)
    if (t.baseName == baseName) return &t;
  return nullptr;
}

std::span<const FieldInfo> fieldsOf(TableKind kind) {
  switch (kind) {
    case TableKind::Contacts: return kContacts;
    case TableKind::Shipments: return kShipment;
    case TableKind::Goods: return kGoods;
    case TableKind::Pieces: return kPieces;
    case TableKind::Checks: return kChecks;
    case TableKind::Xoo: return kXoo;
  }
  // Reached only for a value outside the enum, giving an empty span.
  return {};
}

std::string fieldValueUtf8(const char* record, const FieldInfo& f) {
  const char* p = record + f.offset;
  std::string out;
  switch (f.kind) {
    case FieldKind::Text:
      // fieldText stops at the terminator or at the field's size, whichever comes first. The bytes
      // then go from GBK to UTF-16 to UTF-8.
      return util::utf16ToUtf8(util::gbkToUtf16(util::fieldText(p, f.size)));
    // Sizes 4 and 2 are read as signed integers of that width and any other size as one signed
    // byte, so bytes FF FF in a 2-byte field give "-1". The hundredths flag is not applied: a
    // stored amount of 1234 prints "1234".
    case FieldKind::Int: {
      long long v = 0;
      if (f.size == 4) {
        std::int32_t x;
        std::memcpy(&x, p, 4);
        v = x;
      } else if (f.size == 2) {
        std::int16_t x;
        std::memcpy(&x, p, 2);
        v = x;
      } else {
        v = static_cast<signed char>(*p);
      }
      return std::to_string(v);
    }
    case FieldKind::UInt: {
      unsigned long long v = 0;
      // Copies the low bytes into a zeroed 64-bit value, capped at 8 bytes. On the little-endian
      // host this yields the field's value, e.g. a one-byte 12 gives "12".
      std::memcpy(&v, p, f.size < sizeof v ? f.size : sizeof v);
      return std::to_string(v);
    }
    case FieldKind::Double:
      // Writes each of the `count` doubles, separated by commas, so a zero-filled RAMOUNT gives
      // "0,0,0,0,0,0,0".
      for (std::size_t i = 0; i < f.count; ++i) {
        double d;
        std::memcpy(&d, p + i * sizeof d, sizeof d);
        if (i) out.push_back(',');
        appendDouble(out, d);
      }
      return out;
  }
  // Reached only for a kind outside the enum, giving an empty string.
  return out;
}

}  // namespace orvane::store
