/*
 * Reads one uploaded pre-record with its goods and piece details from the server, and sends
 * changes and deletions of pre-records. fetchPreRecord posts a fields request into a buffer that
 * grows until the answer fits. readPreRecord copies each tagged value into a ShipmentRecord,
 * unscrambling some, and parses the goods and piece details as tab-separated lines. modifyOnServer
 * builds its statement through changeEnvelope, which refuses kinds not offered and statements that
 * are too long, and reports the server's code. deleteOnServer packs ids into envelopes that fit
 * kDeleteBufferSize and sends them in order, stopping at the first failure.
 */
#include "records/uploaded_record.h"

#include <algorithm>
#include <climits>

#include "records/consignment_statement.h"
#include "records/query_text.h"
#include "server/endpoints.h"
#include "server/envelope.h"
#include "server/gateway.h"
#include "store/settings.h"
#include "util/numbers.h"
#include "util/scramble.h"

namespace orvane::records {
namespace {

using store::getText;
using store::setText;

// The answers of a change and a deletion are short; the buffer is generous so that an answer
// with a longer text after its code is still read rather than taken for a transport failure.
constexpr std::size_t kShortAnswerBuffer = 65536;

// A text tag into a fixed field, cut at a whole character.
template <std::size_t N>
void tagInto(std::string_view answer, std::string_view tag, char (&field)[N]) {
    // N comes from the array's type, so the copy can never exceed the fixed field.
    server::tagText(answer, tag, field, N);
}

// A scrambled text tag, unscrambled, into a fixed field.
template <std::size_t N>
void scrambledInto(std::string_view answer, std::string_view tag, char (&field)[N]) {
    // The tag's text is unscrambled first, then stored through setText.
    setText(field, util::unscrambleText(server::tagText(answer, tag)));
}

// A one-byte pick from its tag: a value outside the name table becomes 0.
std::uint8_t pick(std::string_view answer, std::string_view tag, store::NameTable table) {
    const int value = server::tagInt(answer, tag);
    // The value must fit a byte and have a name in the table, so an unnamed value or one like 300
    // becomes 0.
    if (value < 0 || value > 255 || store::nameOf(table, value).empty()) return 0;
    return static_cast<std::uint8_t>(value);
}

std::int32_t integerOf(std::string_view field) {
    // The leading integer is clamped to int32, so 3000000000 gives INT32_MAX.
    return static_cast<std::int32_t>(std::clamp<long long>(text::leadingInteger(field), INT32_MIN, INT32_MAX));
}

// The tab-separated fields of one line; at most `max`.
std::vector<std::string_view> split(std::string_view line, std::size_t max) {
    // Consecutive tabs yield empty fields. Once max fields are taken, the rest of the line is
    // dropped; with max 11, a twelfth field is never read.
    std::vector<std::string_view> out;
    for (std::size_t pos = 0; out.size() < max;) {
        const std::size_t tab = line.find('\t', pos);
        out.push_back(line.substr(pos, tab == std::string_view::npos ? std::string_view::npos : tab - pos));
        if (tab == std::string_view::npos) break;
        pos = tab + 1;
    }
    return out;
}

// The lines of a detail value: each must end with a line feed; reading stops when fewer than
// `least` bytes remain or no line feed follows.
template <typename Each>
void eachLine(std::string_view value, std::size_t least, Each each) {
    // Stops when fewer than least bytes remain, when no line feed follows, or when each returns
    // false. With least 4, a trailing "ab\n" is not read. pos never passes the value's size, so
    // the subtraction cannot wrap.
    for (std::size_t pos = 0; value.size() - pos >= least;) {
        const std::size_t nl = value.find('\n', pos);
        if (nl == std::string_view::npos) break;
        if (!each(value.substr(pos, nl - pos))) break;
        pos = nl + 1;
    }
}

void readGoods(std::string_view value, std::int32_t id, std::vector<store::GoodsLine>& out) {
    // The output is cleared first, so an empty or unreadable detail leaves no goods.
    out.clear();
    eachLine(value, 4, [&](std::string_view line) {
        const std::vector<std::string_view> f = split(line, 11);
        // A line must reach cgcodec; one that does not is dropped and ends the reading.
        if (f.size() < 9) return false;
        store::GoodsLine g{};
        // Lines get ids 1, 2, 3 in reading order and all point at the record's id.
        g.id = static_cast<std::int32_t>(out.size()) + 1;
        g.parent = id;
        g.iquantity = integerOf(f[0]);
        g.fprice = text::leadingDecimal(f[1]);
        setText(g.cgoods, f[2]);
        g.fgcustom = text::leadingDecimal(f[3]);
        g.fgcrate = text::leadingDecimal(f[4]);
        setText(g.cgoodsa, f[5]);
        setText(g.cgcodea, f[6]);
        setText(g.cgcodeb, f[7]);
        setText(g.cgcodec, f[8]);
        // Unit and goods weight are optional tenth and eleventh fields.
        if (f.size() > 9) setText(g.cunit, f[9]);
        if (f.size() > 10) g.fgweight = text::leadingDecimal(f[10]);
        out.push_back(g);
        return true;
    });
}

void readPieces(std::string_view value, std::int32_t id, std::vector<store::PieceWeight>& out) {
    // Pieces are cleared first, like goods.
    out.clear();
    eachLine(value, 11, [&](std::string_view line) {
        const std::vector<std::string_view> f = split(line, 14);
        // Every one of the 14 fields is required; a shorter line is dropped and ends the reading.
        if (f.size() < 14) return false;
        store::PieceWeight p{};
        p.id = static_cast<std::int32_t>(out.size()) + 1;
        p.parent = id;
        p.ilong = integerOf(f[0]);
        p.iwidth = integerOf(f[1]);
        p.iheight = integerOf(f[2]);
        p.iweight = integerOf(f[3]);
        // The percent is clamped into a byte: -5 gives 0 and 300 gives 255.
        p.npercent = static_cast<std::uint8_t>(std::clamp<std::int32_t>(integerOf(f[4]), 0, 255));
        p.iquantity = integerOf(f[5]);
        p.iprice = integerOf(f[6]);
        setText(p.cgoods, f[7]);
        p.fgcustom = text::leadingDecimal(f[8]);
        p.fgcrate = text::leadingDecimal(f[9]);
        setText(p.cgoodsa, f[10]);
        setText(p.cgcodea, f[11]);
        setText(p.cgcodeb, f[12]);
        setText(p.cgcodec, f[13]);
        out.push_back(p);
        return true;
    });
}

// Appends the number to a message, as in the failure texts below.
std::u16string formatted(std::u16string_view text, int code) {
    std::u16string s(text);
    s += text::integer(code);
    return s;
}

// Posts an envelope into a heap buffer that grows, while the answer does not fit, up to `limit`.
int post(const GatewayLink& link, std::string_view envelope, std::vector<char>& buffer, std::size_t limit) {
    // Each retry posts the whole envelope again into the larger buffer.
    for (;;) {
        const int n = server::postGateway(link.endpoint, server::endpoints::kTrans, envelope, buffer.data(),
                                          buffer.size(), link.deadline);
        // An answer filling the buffer up to its last byte counts as cut, since that byte is kept
        // for the terminating NUL. A 65536-byte buffer with n = 65535 is treated as full and
        // doubled.
        const bool full = n == server::kGatewayTruncated || (n > 0 && static_cast<std::size_t>(n) >= buffer.size() - 1);
        if (!full) return n;
        // At the limit the answer is reported as truncated rather than returned in part.
        if (buffer.size() >= limit) return server::kGatewayTruncated;
        buffer.resize(std::min(limit, buffer.size() * 2));
    }
}

// Closes the IN list and ends the item.
void appendDeleteTail(std::string& statement) {
    statement += ')';
    statement += server::kItemEnd;
}

// With ids 5 and 9 the payload is "...WHERE iid IN(5,9)" followed by kItemEnd. The id count is
// passed as both envelope numbers.
std::string deleteEnvelope(const server::EnvelopeContext& envelope, const std::vector<std::int32_t>& ids) {
    std::string payload = "DELETE tarvo.dbo.rec_pre_input WHERE iid IN(";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) payload += ',';
        util::appendInteger(payload, ids[i]);
    }
    appendDeleteTail(payload);
    const auto count = static_cast<std::int32_t>(ids.size());
    return server::formatEnvelope(envelope, 1, static_cast<int>(server::Op::DeletePreRecords), count, count, payload);
}

// Posts into a fixed buffer, without growing it. A non-positive n is a transport failure that
// keeps n as the code, and a negative answer code is a refusal. On success, deleted is the number
// of ids sent, not a figure read from the answer.
DeleteOutcome sendDelete(const GatewayLink& link, const std::string& envelope, int count) {
    DeleteOutcome out;
    std::vector<char> buffer(kShortAnswerBuffer);
    const int n = server::postGateway(link.endpoint, server::endpoints::kTrans, envelope, buffer.data(), buffer.size(),
                                      link.deadline);
    if (n <= 0) {
        out.ok = false;
        out.code = n;
        out.message = formatted(u"与服务器通讯失败。返回值：", n);
        return out;
    }
    const int code = server::answerCode(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    if (code < 0) {
        out.ok = false;
        out.code = code;
        out.message = formatted(u"操作失败。返回值：", code);
        return out;
    }
    out.code = code;
    out.deleted = count;
    return out;
}

}  // namespace

// The detail ones digit selects goods and values above 9 select pieces: 11 reads both, 10 only
// pieces, and 1 only goods. Record fields come from tags; an absent tag gives whatever tagInt,
// tagDouble or tagText return for it.
PreRecord readPreRecord(std::string_view a, std::int32_t id, int detail) {
    PreRecord p;
    store::ShipmentRecord& r = p.record;
    r.id = id;
    // Picks are checked against their name tables, so an unknown value becomes 0.
    r.LANGUAGE = pick(a, "LANGUAGE", store::NameTable::Language);
    r.ITEMTYPE = pick(a, "ITEMTYPE", store::NameTable::ItemType);
    r.PAYWAY = pick(a, "PAYWAY", store::NameTable::PayWay);
    r.ITEM = server::tagInt(a, "ITEM");
    r.QUANTITY = server::tagInt(a, "QUANTITY");
    r.GPRICE = server::tagInt(a, "GPRICE");
    r.DVALUE = server::tagInt(a, "DVALUE");
    r.IVALUE = server::tagInt(a, "IVALUE");
    r.IRESERVE = server::tagInt(a, "IRESERVE");
    r.WEIGHT = server::tagDouble(a, "WEIGHT");
    r.AMOUNT = server::tagDouble(a, "AMOUNT");
    // A change sends the collect amount back with the freight: it must be the server's, not 0.
    r.AMOUNTC = server::tagDouble(a, "AMOUNTC");
    r.GOODST = server::tagDouble(a, "GOODST");
    r.GOODSC = server::tagDouble(a, "GOODSC");
    r.GCUSTOM = server::tagDouble(a, "GCUSTOM");
    r.GCRATE = server::tagDouble(a, "GCRATE");
    r.GWEIGHT = server::tagDouble(a, "GWEIGHT");
    tagInto(a, "PAYDIR", r.PAYDIR);
    tagInto(a, "MONEY", r.MONEY);
    tagInto(a, "ORIGIN", r.ORIGIN);
    tagInto(a, "LWH", r.LWH);
    tagInto(a, "EMSKIND", r.EMSKIND);
    tagInto(a, "ADDRFROM", r.ADDRFROM);
    tagInto(a, "DES", r.DES);
    tagInto(a, "MARK", r.MARK);
    tagInto(a, "MEMO", r.MEMO);
    tagInto(a, "NUM", r.NUM);
    tagInto(a, "RNO", r.RNO);
    tagInto(a, "CNO", r.CNO);
    tagInto(a, "NO", r.NO);
    tagInto(a, "CRESERVE", r.CRESERVE);
    tagInto(a, "BY1", r.BY1);
    tagInto(a, "BY2", r.BY2);
    tagInto(a, "BY3", r.BY3);
    tagInto(a, "BY4", r.BY4);
    tagInto(a, "BY5", r.BY5);
    tagInto(a, "RNAME", r.RNAME);
    tagInto(a, "RUNIT", r.RUNIT);
    // Receiver address, phone and SMS arrive scrambled and are stored readable.
    scrambledInto(a, "RADDR", r.RADDR);
    tagInto(a, "RPOST", r.RPOST);
    scrambledInto(a, "RPHONE", r.RPHONE);
    tagInto(a, "REMAIL", r.REMAIL);
    scrambledInto(a, "RSMS", r.RSMS);
    tagInto(a, "RCOUNTRY", r.RCOUNTRY);
    tagInto(a, "RPROVINCE", r.RPROVINCE);
    tagInto(a, "RCITY", r.RCITY);
    tagInto(a, "SNAME", r.SNAME);
    tagInto(a, "SUNIT", r.SUNIT);
    tagInto(a, "SADDR", r.SADDR);
    tagInto(a, "SPOST", r.SPOST);
    tagInto(a, "SPHONE", r.SPHONE);
    tagInto(a, "SEMAIL", r.SEMAIL);
    tagInto(a, "SSMS", r.SSMS);
    tagInto(a, "SCOUNTRY", r.SCOUNTRY);
    tagInto(a, "SPROVINCE", r.SPROVINCE);
    tagInto(a, "SCITY", r.SCITY);
    tagInto(a, "DEPART", r.DEPART);
    tagInto(a, "GOODS", r.GOODS);
    tagInto(a, "PACK", r.PACK);
    tagInto(a, "TRANSNOTE", r.TRANSNOTE);
    tagInto(a, "GOODSA", r.GOODSA);
    tagInto(a, "GCODEA", r.GCODEA);
    tagInto(a, "GCODEB", r.GCODEB);
    tagInto(a, "GCODEC", r.GCODEC);
    tagInto(a, "GUNIT", r.GUNIT);
    tagInto(a, "SIDCARD", r.SIDCARD);
    tagInto(a, "RIDCARD", r.RIDCARD);
    // DATE "YYYY-MM-DD": the numbers at bytes 0, 5 and 8.
    const std::string_view date = server::tagText(a, "DATE");
    // Year, month and day are the leading numbers at bytes 0, 5 and 8. A month outside 1 to 12 or
    // a day outside 1 to 31 becomes 0, and the year is clamped to 0 to 9999.
    const long long year = text::leadingInteger(date);
    const long long month = date.size() > 5 ? text::leadingInteger(date.substr(5)) : 0;
    const long long day = date.size() > 8 ? text::leadingInteger(date.substr(8)) : 0;
    r.DATE_YEAR = static_cast<std::uint16_t>(std::clamp<long long>(year, 0, 9999));
    r.DATE_MONTH = static_cast<std::uint8_t>(month >= 1 && month <= 12 ? month : 0);
    r.DATE_DAY = static_cast<std::uint8_t>(day >= 1 && day <= 31 ? day : 0);
    // Detail values are read only when asked for, so otherwise goods and pieces stay empty.
    if (detail % 10 > 0) readGoods(server::tagText(a, "GOODSITEM_DETAIL"), id, p.goods);
    if (detail > 9) readPieces(server::tagText(a, "WEIGHT_DETAIL"), id, p.pieces);
    return p;
}

QueryOutcome fetchPreRecord(const GatewayLink& link, std::int32_t id, int detail, PreRecord& out) {
    // A fields request for one id, count 1, with a fixed three-byte payload.
    const std::string envelope = server::formatEnvelope(link.envelope, 11, static_cast<int>(server::Op::PreRecordFields),
                                                        id, 1, std::string_view("..\a", 3));
    // The buffer starts at kPreRecordAnswerSize and may grow up to kPreRecordAnswerLimit.
    std::vector<char> buffer(kPreRecordAnswerSize);
    const int n = post(link, envelope, buffer, kPreRecordAnswerLimit);
    // An answer that does not fit is no record: a change must never send back part of its goods.
    if (n <= 0) return transportFailure(n);
    const std::string_view answer(buffer.data(), static_cast<std::size_t>(n));
    const int code = server::answerCode(answer);
    if (code < 0) return queryFailure(code);
    // out is replaced only after a good answer code.
    out = readPreRecord(answer, id, detail);
    return {};
}

// Takes the pre-record by value so its goods and pieces can be moved, not copied. The kind code is
// turned into its name only when base data is given.
print::PrintConsignment printConsignmentOf(PreRecord preRecord, const server::BaseData* baseData) {
    print::PrintConsignment c;
    c.record = preRecord.record;
    if (baseData) kindCodeToName(c.record, *baseData);
    c.goods = std::move(preRecord.goods);
    c.pieces = std::move(preRecord.pieces);
    c.fromServer = true;
    return c;
}

void kindCodeToName(store::ShipmentRecord& record, const server::BaseData& baseData) {
    // A code with no known kind leaves EMSKIND as it was.
    if (const server::ExpressKind* kind = baseData.kindByCode(getText(record.EMSKIND))) setText(record.EMSKIND, kind->name);
}

std::u16string changeFailureText(int code) {
    std::u16string reason;
    // Codes below -8 are reported as communication errors with their number. -4 to -1 have their
    // own reasons, and -8 to -5 or any non-negative code fall to the unknown reason.
    if (code < -8)
        reason = formatted(u"通讯错", code);
    else if (code == -4)
        reason = u"已经处理";
    else if (code == -3)
        reason = u"数据检查";
    else if (code == -2)
        reason = u"单号重复";
    else if (code == -1)
        reason = u"数据错误";
    else
        reason = u"未知错误";
    return u"修改失败。\r\n原因:" + reason + u"(Ret:" + text::integer(code) + u")";
}

std::optional<std::string> changeEnvelope(const StatementContext& context, const server::BaseData& baseData,
                                          std::int32_t serverId, const store::ShipmentRecord& record,
                                          const std::vector<store::GoodsLine>& goods,
                                          const std::vector<store::PieceWeight>& pieces, const std::tm& now,
                                          ChangeStatus* why) {
    // The record holds a kind name; the statement needs the offered kind's code.
    const std::optional<std::string> code = offeredKindCode(baseData, getText(record.EMSKIND));
    if (!code) {
        if (why) *why = ChangeStatus::UnknownKind;
        return std::nullopt;
    }
    std::optional<std::string> envelope = preRecordChangeStatement(context, serverId, record, goods, pieces, *code, now);
    // A statement that could not be built is reported as TooLong. why may be null when the caller
    // needs no reason.
    if (!envelope && why) *why = ChangeStatus::TooLong;
    return envelope;
}

ChangeOutcome modifyOnServer(const GatewayLink& link, const StatementContext& context, const server::BaseData& baseData,
                             std::int32_t serverId, const store::ShipmentRecord& record,
                             const std::vector<store::GoodsLine>& goods, const std::vector<store::PieceWeight>& pieces,
                             const std::tm& now) {
    ChangeOutcome out;
    ChangeStatus why = ChangeStatus::Ok;
    const std::optional<std::string> envelope = changeEnvelope(context, baseData, serverId, record, goods, pieces, now, &why);
    if (!envelope) {
        out.status = why;
        // Only two statuses come back without a statement: an unknown kind gets its own text, and
        // TooLong reads as a data error.
        out.message = why == ChangeStatus::UnknownKind ? std::u16string(kUnknownKindText) : u"数据错误";
        return out;
    }
    std::vector<char> buffer(kShortAnswerBuffer);
    const int n = server::postGateway(link.endpoint, server::endpoints::kTrans, *envelope, buffer.data(), buffer.size(),
                                      link.deadline);
    if (n <= 0) {
        out.status = ChangeStatus::TransportFailure;
        out.code = n;
        out.message = formatted(u"与服务器通讯失败。返回值：", n);
        return out;
    }
    // On success the status stays Ok and code keeps the server's non-negative answer.
    out.code = server::answerCode(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    if (out.code < 0) {
        out.status = ChangeStatus::Refused;
        out.message = changeFailureText(out.code);
    }
    return out;
}

// Packs ids greedily in order. Each id is tried on the current batch, and when the envelope would
// not fit the buffer with its NUL, the batch is closed and the id starts a new one. An id whose
// envelope is too long even alone still gets a batch. No ids gives no requests.
std::vector<DeleteRequest> deleteRequests(const server::EnvelopeContext& envelope, const std::vector<std::int32_t>& ids) {
    std::vector<DeleteRequest> out;
    DeleteRequest current;
    for (const std::int32_t id : ids) {
        std::vector<std::int32_t> tried = current.ids;
        tried.push_back(id);
        std::string candidate = deleteEnvelope(envelope, tried);
        // The envelope and its terminating NUL fit the request buffer.
        if (candidate.size() >= kDeleteBufferSize && !current.ids.empty()) {
            out.push_back(std::move(current));
            current = DeleteRequest{};
            tried = {id};
            candidate = deleteEnvelope(envelope, tried);
        }
        current.ids = std::move(tried);
        current.envelope = std::move(candidate);
    }
    if (!current.ids.empty()) out.push_back(std::move(current));
    return out;
}

std::string deleteOneEnvelope(const server::EnvelopeContext& envelope, std::int32_t id) {
    // A single id uses iid= instead of an IN list, so no closing bracket is added.
    std::string payload = "DELETE tarvo.dbo.rec_pre_input WHERE iid=";
    util::appendInteger(payload, id);
    payload += server::kItemEnd;
    return server::formatEnvelope(envelope, 1, static_cast<int>(server::Op::DeletePreRecords), 1, 1, payload);
}

DeleteOutcome deleteOnServer(const GatewayLink& link, const std::vector<std::int32_t>& ids) {
    DeleteOutcome total;
    // Batches go out in order. Batches sent before a failure stay deleted, and the returned count
    // covers them; code is always the last batch's.
    for (const DeleteRequest& request : deleteRequests(link.envelope, ids)) {
        DeleteOutcome part = sendDelete(link, request.envelope, static_cast<int>(request.ids.size()));
        total.code = part.code;
        if (!part.ok) {
            total.ok = false;
            total.message = std::move(part.message);
            return total;
        }
        total.deleted += part.deleted;
    }
    return total;
}

DeleteOutcome deleteOneOnServer(const GatewayLink& link, std::int32_t id) {
    // Sends one envelope for one id, without batching.
    return sendDelete(link, deleteOneEnvelope(link.envelope, id), 1);
}

}  // namespace orvane::records
