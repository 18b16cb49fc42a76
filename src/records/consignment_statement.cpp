/*
 * Builds the server call that uploads a stored shipment record, or changes a pre-record already on
 * the server, and wraps it in an envelope. buildConsignmentStatement copies the record, its goods
 * lines and its pieces under the table lock, then checks the destination, the offered kind and the
 * number placeholder. buildStatement writes a "{?=CALL tarvo.dbo.…}" payload through Arguments,
 * which separates the values with commas; the goods and piece inserts go in as quoted texts.
 * Problems come back as BuildFailure values, which buildFailureWord turns into the word the list
 * shows.
 */
#include "records/consignment_statement.h"

#include <cmath>
#include <iterator>

#include "platform/auto_reset_event.h"
#include "records/pre_record_list.h"
#include "records/sql_text.h"
#include "server/envelope.h"
#include "util/numbers.h"

namespace orvane::records {
namespace {

using store::getText;

// Longest goods texts the server's columns take.
constexpr std::size_t kGoodsNameBytes = 63;
constexpr std::size_t kGoodsUnitBytes = 15;

// "%.Nf" of a stored double. A value that is no number (a damaged record) goes as 0 rather
// than as "nan", which would change the shape of the call.
void appendNumber(std::string& out, double value, int decimals) {
  // Example: 2.5 with 3 decimals appends "2.500", and an infinity or NaN with 2 decimals appends
  // "0.00", so the argument count and shape stay the same.
  util::appendFixed(out, std::isfinite(value) ? value : 0.0, decimals);
}

// The argument list of the call: each value after a comma but the first.
class Arguments {
 public:
  // Holds a reference to the payload, so the string must outlive the Arguments object; every value
  // is appended straight onto it.
  explicit Arguments(std::string& out) : out_(out) {}
  void text(std::string_view value) {
    next();
    appendQuoted(out_, value);
  }
  template <std::size_t N>
  void field(const char (&value)[N]) {
    // A fixed-size char field of the record is read through getText and then quoted like any other
    // text.
    text(getText(value));
  }
  void integer(std::int64_t value) {
    next();
    util::appendInteger(out_, value);
  }
  void number(double value, int decimals) {
    next();
    appendNumber(out_, value, decimals);
  }
  // Appended as it stands, without quoting, for values that are already in their final form, such
  // as "0".
  void literal(std::string_view value) {
    next();
    out_ += value;
  }
  int count() const { return count_; }

 private:
  // Only the first value gets no comma: integer(5) then text("a") writes 5, then a comma, then the
  // quoted a.
  void next() {
    if (count_++ > 0) out_ += ',';
  }
  std::string& out_;
  int count_ = 0;
};

// A text of an embedded insert: cut, quotes turned into backticks, between single quotes (the
// outer quoting doubles them).
void embedded(std::string& out, std::string_view value, std::size_t maxBytes = SIZE_MAX) {
  out += '\'';
  // SIZE_MAX means no limit, so codes are passed whole, while names and units are cut to their
  // byte limits first.
  out += embeddedText(maxBytes == SIZE_MAX ? value : cutText(value, maxBytes));
  out += '\'';
}

}  // namespace

// None gives an empty word. Missing, Uploaded, TooLong, and any value outside the enum all fall
// through to "数据错误".
std::u16string buildFailureWord(BuildFailure failure) {
  switch (failure) {
    case BuildFailure::None:
      return {};
    case BuildFailure::NoDestination:
      return std::u16string(kNoDestinationWord);
    case BuildFailure::UnknownKind:
      return std::u16string(kUnknownKindWord);
    case BuildFailure::Placeholder:
      return std::u16string(kPlaceholderWord);
    case BuildFailure::Missing:
    case BuildFailure::Uploaded:
    case BuildFailure::TooLong:
      break;
  }
  return u"数据错误";
}

// Looks only at the kinds listed as offered, skips indexes past the end of kinds(), and returns
// the code of the first one whose name matches exactly; nullopt when none matches.
std::optional<std::string> offeredKindCode(const server::BaseData& data, std::string_view kindName) {
  const auto& kinds = data.kinds();
  for (std::size_t index : data.offeredKinds()) {
    if (index < kinds.size() && kinds[index].name == kindName) return kinds[index].code;
  }
  return std::nullopt;
}

std::u16string checkWord(const store::ShipmentRecord& record, const server::BaseData& data) {
  // The list's check, with the names the reference data offers.
  return std::u16string(checkWord(record, offeredKindNames(data)));
}

// Writes the record's business date as year.MM.DD, for example month 3 and day 7 give ".03.07".
// The current time " HH:MM:SS" is added only when that date is the date in `now`.
std::string businessDateText(const store::ShipmentRecord& record, const std::tm& now) {
  const int year = record.DATE_YEAR;
  const int month = record.DATE_MONTH;
  const int day = record.DATE_DAY;
  auto two = [](std::string& out, int v) {
    // Pads only 0 to 9 with a leading zero; negative values and values of 10 or more are written
    // as they are.
    if (v >= 0 && v < 10) out += '0';
    util::appendInteger(out, v);
  };
  std::string out;
  // tm_year counts from 1900 and tm_mon from 0, so both are adjusted before they are compared with
  // the stored fields.
  const bool today = year == now.tm_year + 1900 && month == now.tm_mon + 1 && day == now.tm_mday;
  util::appendInteger(out, year);
  out += '.';
  two(out, month);
  out += '.';
  two(out, day);
  if (today) {
    out += ' ';
    two(out, now.tm_hour);
    out += ':';
    two(out, now.tm_min);
    out += ':';
    two(out, now.tm_sec);
  }
  return out;
}

namespace {

// The goods insert with `idText` as the owning record's id: the placeholder for a new record,
// the server identifier itself for a change.
std::string goodsInsertFor(const std::vector<store::GoodsLine>& goods, bool direct, std::string_view idText) {
  // Writes one INSERT … select for the first line and " union all select" for each later one; wpos
  // is the line's index. An empty vector gives an empty string. Direct mode targets
  // client_rec_goods keyed by irid, otherwise rec_pre_input_goods keyed by iid.
  std::string out;
  for (std::size_t i = 0; i < goods.size(); ++i) {
    const store::GoodsLine& g = goods[i];
    if (i == 0) {
      out += direct ? "INSERT INTO tarvo.dbo.client_rec_goods(wpos,irid,"
                    : "INSERT INTO tarvo.dbo.rec_pre_input_goods(wpos,iid,";
      out += "cgoods,cunit,iquantity,fprice,cgoodsa,cgcodea,cgcodeb,cgcodec,fgcustom,fgcrate,fgweight) select ";
    } else {
      out += " union all select ";
    }
    util::appendInteger(out, static_cast<std::int64_t>(i));
    out += ',';
    out += idText;
    out += ',';
    // Goods names are cut to 63 bytes and units to 15; the three codes are not cut.
    embedded(out, getText(g.cgoods), kGoodsNameBytes);
    out += ',';
    embedded(out, getText(g.cunit), kGoodsUnitBytes);
    out += ',';
    util::appendInteger(out, g.iquantity);
    out += ',';
    appendNumber(out, g.fprice, 2);
    out += ',';
    embedded(out, getText(g.cgoodsa), kGoodsNameBytes);
    out += ',';
    embedded(out, getText(g.cgcodea));
    out += ',';
    embedded(out, getText(g.cgcodeb));
    out += ',';
    embedded(out, getText(g.cgcodec));
    out += ',';
    appendNumber(out, g.fgcustom, 2);
    out += ',';
    appendNumber(out, g.fgcrate, 4);
    out += ',';
    appendNumber(out, g.fgweight, 3);
    // Each row ends with a space, so the next " union all select" stays separated.
    out += ' ';
  }
  return out;
}

// Same union shape as the goods insert. The direct table has an extra cnum column, which is why
// the values differ by mode in two places.
std::string pieceInsertFor(const std::vector<store::PieceWeight>& pieces, bool direct, std::string_view idText) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const store::PieceWeight& p = pieces[i];
    if (i == 0) {
      out += direct ? "INSERT INTO tarvo.dbo.client_rec_weight_detail(irid,ilong,iwidth,iheight,iweight,npercent,cno,"
                      "famount,fcost,ibag,wpos,cgoods,iquantity,iprice,crno,cnum,cgoodsa,cgcodea,cgcodeb,cgcodec,"
                      "fgcustom,fgcrate) select "
                    : "INSERT INTO tarvo.dbo.rec_pre_input_item(iid,ilong,iwidth,iheight,iweight,npercent,cno,"
                      "famount,fcost,ibag,wpos,cgoods,iquantity,iprice,crno,cgoodsa,cgcodea,cgcodeb,cgcodec,"
                      "fgcustom,fgcrate) select ";
    } else {
      out += " union all select ";
    }
    // Packed record: every number is read by value.
    out += idText;
    for (std::int64_t v : {std::int64_t{p.ilong}, std::int64_t{p.iwidth}, std::int64_t{p.iheight},
                           std::int64_t{p.iweight}, std::int64_t{p.npercent}}) {
      out += ',';
      util::appendInteger(out, v);
    }
    // Fills cno with an empty text and famount, fcost and ibag with 0.
    out += ",'',0,0,0,";
    // wpos is always 0 in direct mode, and the piece index otherwise.
    if (direct)
      out += '0';
    else
      util::appendInteger(out, static_cast<std::int64_t>(i));
    out += ',';
    embedded(out, getText(p.cgoods), kGoodsNameBytes);
    out += ',';
    util::appendInteger(out, std::int64_t{p.iquantity});
    out += ',';
    util::appendInteger(out, std::int64_t{p.iprice});
    // Direct mode writes empty crno and cnum; the pre-input table has only crno.
    out += direct ? ",'',''," : ",'',";
    embedded(out, getText(p.cgoodsa), kGoodsNameBytes);
    out += ',';
    embedded(out, getText(p.cgcodea));
    out += ',';
    embedded(out, getText(p.cgcodeb));
    out += ',';
    embedded(out, getText(p.cgcodec));
    out += ',';
    appendNumber(out, p.fgcustom, 2);
    out += ',';
    appendNumber(out, p.fgcrate, 4);
  }
  return out;
}

// The call of an upload, or with `serverId` above 0 the change of that uploaded pre-record:
// its own procedure, the identifier first, the identifier in the embedded inserts, and the
// seven returned amounts left at 0 (they belong to the server once the record is there).
std::optional<std::string> buildStatement(const StatementContext& context, const store::ShipmentRecord& r,
                                          const std::vector<store::GoodsLine>& goods,
                                          const std::vector<store::PieceWeight>& pieces, std::string_view kindCode,
                                          const std::tm& now, std::int32_t serverId) {
  // A change always uses the pre-record change procedure. Direct mode, with accountMode 1, applies
  // only to new uploads.
  const bool change = serverId > 0;
  const bool direct = !change && context.session.accountMode == 1;
  // For a change, the placeholder is replaced by the server id's digits, for example 812, in both
  // inserts.
  std::string idText(kNewIdPlaceholder);
  if (change) {
    idText.clear();
    util::appendInteger(idText, serverId);
  }
  std::string payload;
  payload.reserve(8192);
  payload += "{?=CALL tarvo.dbo.";
  payload += change ? kPreRecordChangeProcedure : direct ? kDirectProcedure : kPreRecordProcedure;
  payload += '(';
  Arguments a(payload);
  // Only a change passes the server id, as the first argument, ahead of the customer id.
  if (change) a.integer(serverId);
  a.integer(context.session.customerId);
  a.integer(r.ITEMTYPE);
  a.integer(r.LANGUAGE);
  a.text(businessDateText(r, now));
  a.integer(r.PAYWAY);
  a.literal("'*A\aB\aC\aD\a'");
  a.text(kindCode);
  a.field(r.ADDRFROM);
  a.field(r.DES);
  a.field(r.NUM);
  a.number(r.WEIGHT, 3);
  a.number(r.AMOUNT, 2);
  a.field(r.SNAME);
  a.field(r.RNAME);
  a.field(r.RPHONE);
  a.field(r.RUNIT);
  a.field(r.RPOST);
  a.field(r.RADDR);
  a.field(r.RCOUNTRY);
  a.field(r.RCITY);
  a.field(r.RPROVINCE);
  a.field(r.MEMO);
  a.field(r.LWH);
  a.number(r.CWEIGHT, 3);
  a.field(r.GOODS);
  a.integer(r.QUANTITY);
  a.integer(r.GPRICE);
  a.field(r.PACK);
  a.field(r.TRANSNOTE);
  a.integer(r.DVALUE);
  a.integer(r.IVALUE);
  // Quoted like every other text: a quote in it must not end the literal early.
  a.field(r.MONEY);
  a.field(r.SUNIT);
  a.field(r.SADDR);
  a.field(r.SPHONE);
  a.field(r.SPOST);
  a.field(r.SCOUNTRY);
  a.field(r.SPROVINCE);
  a.field(r.SCITY);
  a.field(r.MARK);
  a.field(r.PAYDIR);
  a.field(r.ORIGIN);
  a.integer(r.ITEM);
  a.text("");
  // Only pay way 2 passes AMOUNT and AMOUNTC; any other pay way passes two 0s in their place.
  if (r.PAYWAY == 2) {
    a.number(r.AMOUNT, 2);
    a.number(r.AMOUNTC, 2);
  } else {
    a.literal("0");
    a.literal("0");
  }
  a.field(r.SSMS);
  a.number(r.GOODST, 2);
  a.number(r.GOODSC, 2);
  a.field(r.DEPART);
  a.field(r.SEMAIL);
  a.field(r.REMAIL);
  a.field(r.RSMS);
  a.field(r.NO);
  a.field(r.RNO);
  a.field(r.CNO);
  a.field(r.CRESERVE);
  a.integer(r.IRESERVE);
  a.field(r.GUNIT);
  a.field(r.BY1);
  a.field(r.BY2);
  a.field(r.BY3);
  a.field(r.BY4);
  a.field(r.BY5);
  // Adds one value per RAMOUNT element: the stored amount for an upload, or 0 for a change.
  auto amounts = [&] {
    for (std::size_t k = 0; k < std::size(r.RAMOUNT); ++k) {
      if (change)
        a.literal("0");
      else
        a.number(r.RAMOUNT[k], 2);
    }
  };
  // The two procedures take different argument orders. Direct mode passes the piece insert before
  // the goods insert, then four 0s and an empty text ahead of the goods codes, and three trailing
  // 0s after the amounts. The other mode passes goods before pieces and two empty texts before the
  // amounts.
  if (direct) {
    a.text(pieceInsertFor(pieces, true, idText));
    a.text(goodsInsertFor(goods, true, idText));
    for (int i = 0; i < 4; ++i) a.literal("0");
    a.text("");
    a.field(r.GOODSA);
    a.field(r.GCODEA);
    a.field(r.GCODEB);
    a.field(r.GCODEC);
    a.number(r.GCUSTOM, 2);
    a.number(r.GCRATE, 4);
    amounts();
    for (int i = 0; i < 3; ++i) a.literal("0");
  } else {
    a.text(goodsInsertFor(goods, false, idText));
    a.text(pieceInsertFor(pieces, false, idText));
    a.field(r.GOODSA);
    a.field(r.GCODEA);
    a.field(r.GCODEB);
    a.field(r.GCODEC);
    a.number(r.GCUSTOM, 2);
    a.number(r.GCRATE, 4);
    a.text("");
    a.text("");
    amounts();
  }
  a.field(r.SIDCARD);
  a.field(r.RIDCARD);
  a.number(r.GWEIGHT, 3);
  // Closes the argument list and the call, then adds a \a terminator.
  payload += ")}\a";

  // The envelope carries the server id for a change and the local record id for an upload.
  std::string envelope = server::formatEnvelope(context.envelope, 1, 0, change ? serverId : r.id, 1, payload);
  // The buffer holds the terminating NUL too.
  if (envelope.size() >= kStatementCapacity) return std::nullopt;
  return envelope;
}

}  // namespace

std::string goodsInsert(const std::vector<store::GoodsLine>& goods, bool direct) {
  return goodsInsertFor(goods, direct, kNewIdPlaceholder);
}

// The public forms of both inserts always use the new-record placeholder as the owner id.
std::string pieceInsert(const std::vector<store::PieceWeight>& pieces, bool direct) {
  return pieceInsertFor(pieces, direct, kNewIdPlaceholder);
}

std::optional<std::string> consignmentStatement(const StatementContext& context, const store::ShipmentRecord& record,
                                                const std::vector<store::GoodsLine>& goods,
                                                const std::vector<store::PieceWeight>& pieces,
                                                std::string_view kindCode, const std::tm& now) {
  return buildStatement(context, record, goods, pieces, kindCode, now, 0);
}

std::optional<std::string> preRecordChangeStatement(const StatementContext& context, std::int32_t serverId,
                                                    const store::ShipmentRecord& record,
                                                    const std::vector<store::GoodsLine>& goods,
                                                    const std::vector<store::PieceWeight>& pieces,
                                                    std::string_view kindCode, const std::tm& now) {
  // A non-positive server id returns nullopt without building anything.
  if (serverId <= 0) return std::nullopt;
  return buildStatement(context, record, goods, pieces, kindCode, now, serverId);
}

namespace {

// A snapshot, so the statement can be built after the table lock is released.
struct Copied {
  store::ShipmentRecord record{};
  std::vector<store::GoodsLine> goods;
  std::vector<store::PieceWeight> pieces;
};

// The record with all its goods lines and pieces, copied under the table lock.
BuildFailure copyOut(store::Tables& tables, std::int32_t id, Copied& out) {
  // The lock is held until the function returns. Ids of 0 or below are treated as not stored.
  platform::EventGuard guard(tables.lock);
  const store::ShipmentRecord* r = id > 0 ? tables.shipments.byId(id) : nullptr;
  if (!r) return BuildFailure::Missing;
  out.record = *r;
  // Missing is checked before Uploaded; for an uploaded record, the goods lines and pieces are not
  // copied.
  if (store::isUploaded(out.record)) return BuildFailure::Uploaded;
  tables.goods.copyAllOfParent(out.goods, id);
  tables.pieces.copyAllOfParent(out.pieces, id);
  return BuildFailure::None;
}

}  // namespace

// Every check runs on a fresh copy. Only a placeholder number, completed once, leads to a second
// copy, which then shows the new number.
StatementBuild buildConsignmentStatement(const StatementContext& context, const StatementSources& sources,
                                         std::int32_t id, const std::tm& now) {
  StatementBuild build;
  Copied copy;
  std::optional<std::string> kindCode;
  // Twice at most: once more after a placeholder was completed in the stored record.
  for (int pass = 0; pass < 2; ++pass) {
    // Each pass starts from an empty copy, so no lines from the first pass carry over.
    copy = Copied{};
    build.failure = copyOut(sources.tables, id, copy);
    if (!build.ok()) return build;
    if (getText(copy.record.DES).empty()) {
      build.failure = BuildFailure::NoDestination;
      return build;
    }
    // Without base data, the kind counts as unknown.
    kindCode = sources.baseData ? offeredKindCode(*sources.baseData, getText(copy.record.EMSKIND)) : std::nullopt;
    if (!kindCode) {
      build.failure = BuildFailure::UnknownKind;
      return build;
    }
    if (!entry::hasPlaceholder(getText(copy.record.NUM))) break;
    // If the number still has a placeholder on the second pass, or nothing is available to
    // complete it, the build fails with Placeholder.
    if (pass == 1 || !sources.numbers || !sources.numIndex) {
      build.failure = BuildFailure::Placeholder;
      return build;
    }
    // Outside the lock: the completion may ask the server for a number. It writes the number
    // into the stored record, where it stays whatever the upload answers.
    entry::completeStoredNumber(sources.tables, *sources.numIndex, *sources.numbers, id);
  }
  // Uses the kind code found on the last pass, taken from the same copy as the record.
  std::optional<std::string> envelope = consignmentStatement(context, copy.record, copy.goods, copy.pieces, *kindCode, now);
  if (!envelope) {
    build.failure = BuildFailure::TooLong;
    return build;
  }
  build.envelope = std::move(*envelope);
  return build;
}

}  // namespace orvane::records
