/*
 * Turns the record dialog's conditions into query text, asks the gateway for pages of records, and
 * reads the answers into the list's cells, sums and summary line. It also builds the HTML detail
 * panel for one record and reads a record's tagged fields for printing. A page fetch runs in a
 * fixed order: buildRecordQuery makes the statement, fetchRecordPage posts it and readRecordPage
 * splits the rows through RowReader. Then trackingLists batches the ids of rows with a state above
 * zero, and applyTracking writes the tracking cells. Every page shares the single column layout
 * from recordPageColumns, and the days column must stay its last column.
 */
#include "records/record_query.h"

#include <algorithm>
#include <climits>
#include <unordered_map>

#include "records/query_text.h"
#include "records/sql_text.h"
#include "server/endpoints.h"
#include "store/settings.h"
#include "util/numbers.h"
#include "util/scramble.h"

namespace orvane::records {
namespace {

using K = ColumnKind;

// ---- Conditions ----------------------------------------------------------------------------

constexpr std::u16string_view kStateFilters[kStateFilterCount] = {
    u"未发送", u"已发送", u"转运中",   u"送达",         u"超时",      u"扣关",        u"地址错误", u"快件丢失",
    u"退件",   u"其它异常", u"销毁", u"全部", u"所有已发送", u"未送达正常件", u"所有异常件",
};

void appendNumber(std::string& out, long long value) { util::appendInteger(out, value); }

// " AND a.column" + op + quoted value, for a non-empty value.
void appendEquals(std::string& out, std::string_view column, std::string_view value) {
    if (value.empty()) return;
    out += " AND a.";
    out += column;
    out += '=';
    appendQuoted(out, value);
}

// Adds a substring match, " AND a.column LIKE '%value%'", with the value passed through sqlText
// first. For example, column cmark and value AB give " AND a.cmark LIKE '%AB%'". An empty value
// adds nothing, so an unfilled dialog field places no limit on the query.
void appendLike(std::string& out, std::string_view column, std::string_view value) {
    if (value.empty()) return;
    out += " AND a.";
    out += column;
    out += " LIKE '%";
    out += sqlText(value);
    out += "%'";
}

// a + b, held at the end of the range a hostile answer's counts would otherwise overflow.
long long addSaturated(long long a, long long b) {
    // __builtin_add_overflow returns true when the true sum does not fit. Overflow can only happen
    // when a and b share a sign, so b's sign picks the end the sum is held at. For example,
    // LLONG_MAX + 5 gives LLONG_MAX.
    long long sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? LLONG_MAX : LLONG_MIN;
}

// Narrows a 64-bit value by clamping instead of wrapping: 5000000000 becomes 2147483647, and
// -5000000000 becomes INT32_MIN.
std::int32_t toInt32(long long value) {
    return static_cast<std::int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// ---- Pages ---------------------------------------------------------------------------------

ServerColumns makeRecordColumns() {
    // Column positions follow the order of the add calls, so moving a line moves its cells.
    // RowReader writes a kind's cell only where columns.position gives a non-negative index, so
    // kinds that are never added here get no cell.
    ServerColumns c;
    const auto right = ColumnAlign::Right;
    c.add(K::Number, 50);
    c.add(K::BusinessDate, 80);
    c.add(K::Waybill, 110);
    c.add(K::Transfer, 110);
    c.add(K::Reference, 110);
    c.add(K::Destination, 100);
    c.add(K::ExpressKind, 80);
    c.add(K::State, 50);
    c.add(K::Signer, 100);
    c.add(K::DeliveredAt, 110);
    c.add(K::TrackDate, 110);
    c.add(K::TrackPlace, 150);
    c.add(K::TrackDetail, 400);
    c.add(K::ItemType, 40, ColumnAlign::Center);
    c.add(K::Pieces, 40, right);
    c.add(K::Weight, 60, right);
    c.add(K::Amount, 60, right);
    c.add(K::PayWay, 40);
    c.add(K::Settled, 40);
    c.add(K::Mark, 60);
    c.add(K::Sender, 60);
    c.add(K::Receiver, 60);
    c.add(K::ReceiverUnit, 150);
    c.add(K::ReceiverAddress, 200);
    c.add(K::ReceiverPostcode, 60);
    c.add(K::ReceiverPhone, 100);
    c.add(K::ReceiverCountry, 80);
    c.add(K::ReceiverProvince, 80);
    c.add(K::ReceiverCity, 100);
    c.add(K::Goods, 200);
    c.add(K::Quantity, 40, right);
    c.add(K::UnitPrice, 60, right);
    c.add(K::TransNote, 100);
    c.add(K::Collect, 60, right);
    c.add(K::Returned, 60, right);
    c.add(K::Pack, 60);
    // Must stay the last column: recordDaysColumn takes size() - 1 as its position, and RowReader
    // writes the day count there by index, because this column has no kind.
    c.addExtra(u"天数", 50, right);
    return c;
}

// A name from the settings' tables; the number itself when the table has none for it.
std::u16string nameOrNumber(store::NameTable table, long long value) {
    // The range check keeps the cast to int from changing values outside int's range. Such values,
    // and values with no name in the table, fall back to their digits: 99 with no name gives "99".
    const std::u16string_view name =
        value >= INT_MIN && value <= INT_MAX ? store::nameOf(table, static_cast<int>(value)) : std::u16string_view();
    return name.empty() ? text::integer(value) : std::u16string(name);
}

// Only states 1, 2, 3 and 4 to 10 get their own colours. Zero, negative values and anything above
// 10 are drawn grey.
Rgb stateColour(long long state) {
    if (state == 1) return {0, 0, 0};
    if (state == 2) return {128, 128, 0};
    if (state == 3) return {0, 128, 0};
    if (state >= 4 && state <= 10) return {255, 0, 0};
    return {128, 128, 128};
}

// Year, month and day at bytes 0, 5 and 8 of a date text, read only when the text reaches
// byte 8; nothing for a text that does not hold a calendar date there.
bool dateAt(std::string_view field, util::CivilDate& out) {
    // Needs at least 9 bytes, so substr(8) is not empty. substr(0, 5) and substr(5, 3) let
    // leadingInteger stop at the separator after the year and after the month. The day is read
    // from byte 8 to the end.
    if (field.size() < 9) return false;
    const long long y = text::leadingInteger(field.substr(0, 5));
    const long long m = text::leadingInteger(field.substr(5, 3));
    const long long d = text::leadingInteger(field.substr(8));
    // The year is checked against 1 to 9999 before the casts to int, so the casts never narrow.
    // daysInMonth rejects a day past the month's end, such as day 31 in a 30-day month.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > util::daysInMonth(static_cast<int>(y), static_cast<int>(m)))
        return false;
    out = {static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
    return true;
}

// A further sum of the summary line, only when it reaches 0.01.
void appendSummaryPart(std::u16string& out, std::u16string_view label, double value, std::u16string_view unit = {}) {
    // Negative sums and sums under 0.01 are left out. A part that is written shows its label, the
    // value with two decimals, and then the unit, which may be empty.
    if (value < 0.01) return;
    out += label;
    out += text::fixed(value, 2);
    out += unit;
}

// One row of the answer into the page's cells. Field numbers below count from 1 as the
// server lists them.
class RowReader {
public:
    // Holds references only. The columns, context, row and sums must outlive the reader;
    // readRecordPage makes a new reader for each row.
    RowReader(const ServerColumns& columns, const RecordPageContext& context, RecordRow& row, RecordSums& sums)
        : columns_(columns), context_(context), row_(row), sums_(sums) {}

    // f points at count fields. at(n) gives an empty view for any field number past count, so a
    // short row reads its missing trailing fields as empty text or zero.
    void read(const std::string_view* f, std::size_t count) {
        auto at = [&](std::size_t n) -> std::string_view { return n <= count ? f[n - 1] : std::string_view(); };
        // The id is clamped into int32 because it is stored in the row and later used as the key
        // that applyTracking matches tracking answers against.
        row_.id = toInt32(text::leadingInteger(at(1)));
        if (shown(K::RecordId)) set(K::RecordId, text::integer(row_.id));
        util::CivilDate business;
        // The business date is parsed before its cell is set. It is needed again at the end of
        // read for the days column.
        const bool hasBusiness = dateAt(at(2), business);
        set(K::BusinessDate, at(2));
        set(K::Waybill, at(3));
        set(K::ItemType, nameOrNumber(store::NameTable::ItemType, text::leadingInteger(at(4))));
        // Pieces, weight and freight feed the page sums even when their columns are hidden,
        // because summed() always includes them. Weight is shown with three decimals and freight
        // with two.
        sumInteger(K::Pieces, text::leadingInteger(at(5)), sums_.pieces);
        sumDecimal(K::Weight, text::leadingDecimal(at(6)), 3, sums_.weight);
        sumDecimal(K::Amount, text::leadingDecimal(at(7)), 2, sums_.freight);
        set(K::Destination, at(8));
        set(K::ExpressKind, kindName(at(9)));
        set(K::PayWay, nameOrNumber(store::NameTable::PayWay, text::leadingInteger(at(10))));
        set(K::Settled, std::u16string(text::leadingInteger(at(11)) >= 1 ? u"√" : u""));
        set(K::Sender, at(12));
        set(K::Department, at(13));
        set(K::Receiver, cutText(at(14), 63));
        set(K::Mark, at(15));
        set(K::Goods, at(16));
        // The full value is kept for comparisons and the colour. The int32 copy in row_.state
        // later decides, through readRecordPage, whether the row's id is sent for tracking.
        const long long state = text::leadingInteger(at(17));
        row_.state = toInt32(state);
        set(K::State, nameOrNumber(store::NameTable::RecordState, state));
        util::CivilDate delivered;
        bool hasDelivered = false;
        // Signer and delivery time are filled only for state 3; for any other state those cells
        // stay empty.
        if (state == 3) {
            set(K::Signer, text::fieldDecoded(at(18)));
            set(K::DeliveredAt, at(19));
            // A delivery date that does not parse, or whose year is before 2001, counts as no
            // delivery. The day count then runs to context_.now instead.
            hasDelivered = dateAt(at(19), delivered) && delivered.year >= 2001;
        }
        set(K::Transfer, at(20));
        set(K::Reference, at(21));
        set(K::Customs, at(22));
        set(K::Origin, at(23));
        set(K::ReceiverPhone, util::unscrambleText(at(24)));
        // Collect and returned amounts are summed only when their columns are shown, as summed()
        // decides.
        sumDecimal(K::Collect, text::leadingDecimal(at(25)), 2, sums_.collect);
        sumDecimal(K::Returned, text::leadingDecimal(at(26)), 2, sums_.returned);
        if (shown(K::Picture)) set(K::Picture, std::u16string(text::leadingInteger(at(27)) > 100 ? u"√" : u""));
        set(K::PayDir, at(28));
        set(K::ReceiverUnit, cutText(at(29), 254));
        // Unscrambling is done only when the address column exists. cutText runs on the
        // unscrambled text, so its limit applies to the readable address.
        if (columns_.shows(K::ReceiverAddress)) {
            const std::string address = util::unscrambleText(at(30));
            set(K::ReceiverAddress, cutText(address, 254));
        }
        set(K::ReceiverPostcode, at(31));
        set(K::Memo, at(32));
        // An empty, zero or negative quantity is counted and shown as 1. For example, "" reads as
        // 0 and becomes 1.
        sumInteger(K::Quantity, std::max(1LL, text::leadingInteger(at(33))), sums_.quantity);
        set(K::UnitPrice, text::fixed(text::leadingDecimal(at(34)), 2));
        set(K::Currency, at(35));
        set(K::Pack, at(36));
        set(K::TransNote, at(37));
        sumInteger(K::ReserveNumber, text::leadingInteger(at(38)), sums_.reserve);
        set(K::ReserveText, at(39));
        set(K::EntryTime, at(40));
        set(K::Spare1, at(41));
        set(K::Spare2, at(42));
        set(K::Spare3, at(43));
        set(K::Spare4, at(44));
        set(K::Spare5, at(45));
        set(K::ReceiverCountry, cutText(at(46), 126));
        set(K::ReceiverProvince, cutText(at(47), 62));
        set(K::ReceiverCity, cutText(at(48), 126));
        // These three sums grow only when their columns are shown. recordSummary leaves out any
        // sum under 0.01.
        sumDecimal(K::Insured, text::leadingDecimal(at(49)), 2, sums_.insured);
        sumDecimal(K::Declared, text::leadingDecimal(at(50)), 2, sums_.declared);
        sumDecimal(K::Duty, text::leadingDecimal(at(51)), 2, sums_.duty);
        if (shown(K::TaxRate)) set(K::TaxRate, text::fixed(text::leadingDecimal(at(52)), 2));
        set(K::GoodsAlias, at(53));
        set(K::GoodsCodeA, at(54));
        set(K::GoodsCodeB, at(55));
        set(K::GoodsCodeC, at(56));
        set(K::SenderIdCard, at(57));
        set(K::ReceiverIdCard, at(58));

        // Whole days from the business date to the delivery, or to now while not delivered.
        if (hasBusiness) {
            // Both ends are taken at midnight, so the count is in whole days from the business
            // date to the delivery date, or to the context's current time. When the business date
            // does not parse, the days cell stays empty, as it was when the cells were resized.
            const util::CivilDateTime start{business, 0, 0, 0};
            const long long days = hasDelivered ? util::daysBetween(start, {delivered, 0, 0, 0})
                                                : util::daysBetween(start, context_.now);
            // The days column has no kind, so its cell is written by its index rather than through
            // set().
            row_.cells[static_cast<std::size_t>(recordDaysColumn())] = text::integer(days);
        }
        row_.colour = stateColour(state);
    }

private:
    // Whether the page layout holds this kind. RowReader uses it to skip formatting, summing and
    // unscrambling for absent columns.
    bool shown(K kind) const { return columns_.shows(kind); }

    // Takes text that is already UTF-16 and moves it into the cell.
    void set(K kind, std::u16string value) {
        const int p = columns_.position(kind);
        if (p >= 0) row_.cells[static_cast<std::size_t>(p)] = std::move(value);
    }
    // Takes a raw GBK field and converts it only when the kind has a cell, so fields without a
    // column cost no conversion.
    void set(K kind, std::string_view gbk) {
        const int p = columns_.position(kind);
        if (p >= 0) row_.cells[static_cast<std::size_t>(p)] = text::field(gbk);
    }

    // Pieces, weight and freight are summed whether shown or not; the others only when shown.
    bool summed(K kind) const { return kind == K::Pieces || kind == K::Weight || kind == K::Amount || shown(kind); }

    // Showing and summing are decided separately. The sum uses addSaturated, so hostile counts
    // cannot wrap the page total.
    void sumInteger(K kind, long long value, long long& sum) {
        if (shown(kind)) set(kind, text::integer(value));
        if (summed(kind)) sum = addSaturated(sum, value);
    }
    // Decimal sums use plain double addition and are not held in any range.
    void sumDecimal(K kind, double value, int decimals, double& sum) {
        if (shown(kind)) set(kind, text::fixed(value, decimals));
        if (summed(kind)) sum += value;
    }

    // Shows the express kind's name from the base data when a kind with this code exists. With no
    // base data, or an unknown code, the code itself is shown.
    std::u16string kindName(std::string_view code) const {
        if (context_.baseData) {
            if (const server::ExpressKind* kind = context_.baseData->kindByCode(code)) return text::field(kind->name);
        }
        return text::field(code);
    }

    const ServerColumns& columns_;
    const RecordPageContext& context_;
    RecordRow& row_;
    RecordSums& sums_;
};

// readRecordPage stops at the first row with fewer fields than this. Rows with at least this many
// fields read any missing fields up to 58 as empty.
constexpr std::size_t kShortestRow = 19;      // fields a row needs to be listed
// Sets the size of readRecordPage's field array. Splitting stops after this many fields, so extra
// fields are dropped rather than joined onto the last one.
constexpr std::size_t kRecordFieldCount = 58;  // fields of a full row; any further ones are not read

// Both the page request and the tracking requests go through here. The data is ended with
// server::kItemEnd before it is wrapped, with the operation, id and number, in the link's
// envelope.
std::string listEnvelope(const GatewayLink& link, unsigned wer, server::Op op, int id, int number,
                         std::string_view data) {
    std::string payload(data);
    payload += server::kItemEnd;
    return server::formatEnvelope(link.envelope, wer, static_cast<int>(op), id, number, payload);
}

// ---- Detail --------------------------------------------------------------------------------

class DetailWriter {
public:
    // Every row is written twice: as HTML in out_.html, and as a plain entry in out_.rows holding
    // the label, the unescaped value and a heading flag.
    explicit DetailWriter(RecordDetail& out) : out_(out) {}

    // A label and value row; `topLabel` aligns the label cell with the first line of the value.
    void row(std::u16string_view label, std::u16string value, bool topLabel = false) {
        // Labels go into the HTML without escaping and must already be HTML-safe. Only the value
        // passes through escapeHtml.
        out_.html += topLabel ? u"<tr><td class='nm' valign='top'>" : u"<tr><td class='nm'>";
        out_.html += label;
        out_.html += u":</td><td>";
        out_.html += text::escapeHtml(value);
        out_.html += u"</td></tr>";
        out_.rows.push_back({std::u16string(label), std::move(value), false});
    }
    void textRow(std::u16string_view label, std::string_view gbk, bool ifSet, bool topLabel = false) {
        // With ifSet true an empty field writes no row. With ifSet false the row is written even
        // when the field is empty.
        if (ifSet && gbk.empty()) return;
        // fieldDecoded turns the answer's "&#N;" references back into characters before the value
        // is escaped for the HTML.
        row(label, text::fieldDecoded(gbk), topLabel);
    }
    // Heading words go into the HTML unescaped. The rows list marks the entry as a heading, with
    // an empty label.
    void heading(std::u16string_view words) {
        out_.html += u"<tr><td class='nm'></td><td class='ftm'><b>";
        out_.html += words;
        out_.html += u"</b></td></tr>";
        out_.rows.push_back({{}, std::u16string(words), true});
    }
    // Appended exactly as given, with no escaping. readRecordDetail escapes the link and the
    // waybill number itself before passing them here.
    void raw(std::u16string_view html) { out_.html += html; }

private:
    RecordDetail& out_;
};

// The year at the start of a date text.
long long yearOf(std::string_view date) { return text::leadingInteger(date.substr(0, std::min<std::size_t>(5, date.size()))); }

// Tags of a server record, for printing.
struct RecordTag {
    const char* tag;
    TagType type;
};
// readServerRecord walks this table in order, so the order of ServerRecordFields::values follows
// it. Each tag's type decides whether the tag is read as an integer, a decimal or text.
constexpr RecordTag kRecordFieldTags[] = {
    {"IID", TagType::Integer},      {"FID", TagType::Integer},      {"LANGUAGE", TagType::Integer},
    {"ITEMTYPE", TagType::Integer}, {"STATE", TagType::Integer},    {"BATCH", TagType::Integer},
    {"IRESERVE", TagType::Integer}, {"ITEM", TagType::Integer},     {"QUANTITY", TagType::Integer},
    {"GPRICE", TagType::Integer},   {"DVALUE", TagType::Integer},   {"IVALUE", TagType::Integer},
    {"FROM", TagType::Integer},     {"PAYWAY", TagType::Integer},   {"WEIGHT", TagType::Decimal},
    {"WEIGHTB", TagType::Decimal},  {"AMOUNT", TagType::Decimal},   {"GOODST", TagType::Decimal},
    {"GOODSC", TagType::Decimal},   {"SPRICE", TagType::Decimal},   {"ABASE", TagType::Decimal},
    {"AADDON", TagType::Decimal},   {"ACUSTOM", TagType::Decimal},  {"AGET", TagType::Decimal},
    {"ACARRY", TagType::Decimal},   {"ASAFE", TagType::Decimal},    {"APACK", TagType::Decimal},
    {"AOTHER", TagType::Decimal},   {"ACHECK", TagType::Decimal},   {"AREMOTE", TagType::Decimal},
    {"ABY", TagType::Decimal},      {"GCUSTOM", TagType::Decimal},  {"GCRATE", TagType::Decimal},
    {"PAYDIR", TagType::Text},      {"DATE", TagType::Text},        {"SYSDATE", TagType::Text},
    {"SENDDATE", TagType::Text},    {"ADATE", TagType::Text},       {"EMSKIND", TagType::Text},
    {"ADDRFROM", TagType::Text},    {"DES", TagType::Text},         {"MARK", TagType::Text},
    {"NUM", TagType::Text},         {"NO", TagType::Text},          {"RNO", TagType::Text},
    {"CNO", TagType::Text},         {"INPUT", TagType::Text},       {"RNAME", TagType::Text},
    {"RUNIT", TagType::Text},       {"RADDR", TagType::Text},       {"RPOST", TagType::Text},
    {"RPHONE", TagType::Text},      {"REMAIL", TagType::Text},      {"RSMS", TagType::Text},
    {"RCOUNTRY", TagType::Text},    {"RPROVINCE", TagType::Text},   {"RCITY", TagType::Text},
    {"SNAME", TagType::Text},       {"SUNIT", TagType::Text},       {"SADDR", TagType::Text},
    {"SPOST", TagType::Text},       {"SPHONE", TagType::Text},      {"SEMAIL", TagType::Text},
    {"SSMS", TagType::Text},        {"SCOUNTRY", TagType::Text},    {"SPROVINCE", TagType::Text},
    {"SCITY", TagType::Text},       {"DEPART", TagType::Text},      {"GOODS", TagType::Text},
    {"PACK", TagType::Text},        {"TRANSNOTE", TagType::Text},   {"SIGN", TagType::Text},
    {"GOODSA", TagType::Text},      {"GCODEA", TagType::Text},      {"GCODEB", TagType::Text},
    {"GCODEC", TagType::Text},      {"MONEY", TagType::Text},       {"SIDCARD", TagType::Text},
    {"RIDCARD", TagType::Text},     {"BY1", TagType::Text},         {"BY2", TagType::Text},
    {"BY3", TagType::Text},         {"BY4", TagType::Text},         {"BY5", TagType::Text},
    {"CRESERVE", TagType::Text},
};

// The three receiver tags whose values tagValue unscrambles.
bool scrambledTag(std::string_view tag) { return tag == "RADDR" || tag == "RPHONE" || tag == "RSMS"; }

// A tagged text, unscrambled where the server scrambles it.
std::string tagValue(std::string_view answer, std::string_view tag) {
    // Returns an owned string, because unscrambling builds new text. Tags outside scrambledTag are
    // copied as they are.
    const std::string_view raw = server::tagText(answer, tag);
    return scrambledTag(tag) ? util::unscrambleText(raw) : std::string(raw);
}

}  // namespace

// ---- Conditions ----------------------------------------------------------------------------

std::string_view dateColumnName(DateColumn column) {
    // Business, and any value outside the three listed, gives "ddate".
    switch (column) {
        case DateColumn::Entry: return "dsysdate";
        case DateColumn::Send: return "dsenddate";
        case DateColumn::Business: break;
    }
    return "ddate";
}

std::u16string_view dateSwitchLabel(DateColumn column) {
    switch (column) {
        case DateColumn::Entry: return u"▼日期为录单日期时间";
        case DateColumn::Send: return u"▼日期为发送日期时间";
        case DateColumn::Business: break;
    }
    return u"▼日期为业务日期";
}

Rgb dateSwitchColour(DateColumn column) {
    switch (column) {
        case DateColumn::Entry: return {0, 0, 128};
        case DateColumn::Send: return {128, 0, 0};
        case DateColumn::Business: break;
    }
    return {0, 128, 0};
}

// The date switch cycles Business, then Entry, then Send, then back to Business.
DateColumn nextDateColumn(DateColumn column) {
    switch (column) {
        case DateColumn::Business: return DateColumn::Entry;
        case DateColumn::Entry: return DateColumn::Send;
        case DateColumn::Send: break;
    }
    return DateColumn::Business;
}

// An index outside 0 to kStateFilterCount - 1 gives an empty view instead of reading past the
// table.
std::u16string_view stateFilterText(int index) {
    return index >= 0 && index < kStateFilterCount ? kStateFilters[index] : std::u16string_view();
}

// Only the date range is set from today, widened from ASCII into UTF-16. All other conditions keep
// RecordConditions' defaults.
RecordConditions defaultRecordConditions(const util::CivilDate& today) {
    RecordConditions c;
    const util::DateRangeText range = util::defaultDateRange(today);
    c.from = text::widen(range.from);
    c.to = text::widen(range.to);
    return c;
}

// Clears every condition back to its default, but keeps the date range and the chosen date column.
void resetRecordConditions(RecordConditions& conditions) {
    RecordConditions fresh;
    fresh.from = std::move(conditions.from);
    fresh.to = std::move(conditions.to);
    fresh.dateColumn = conditions.dateColumn;
    conditions = std::move(fresh);
}

// The bools add up as integers. None ticked or all three ticked adds no condition. One ticked
// gives "=v", and two give an IN list. For example, {true, false, true} gives " AND col IN(0,2)",
// and {false, true, false} gives " AND col=1".
std::string threeWayCondition(std::string_view column, const std::array<bool, 3>& ticked) {
    const int count = ticked[0] + ticked[1] + ticked[2];
    if (count == 0 || count == 3) return {};
    std::string out = " AND ";
    out += column;
    if (count == 1) {
        out += '=';
        for (int v = 0; v < 3; ++v)
            if (ticked[static_cast<std::size_t>(v)]) appendNumber(out, v);
        return out;
    }
    out += " IN(";
    bool first = true;
    for (int v = 0; v < 3; ++v) {
        if (!ticked[static_cast<std::size_t>(v)]) continue;
        if (!first) out += ',';
        appendNumber(out, v);
        first = false;
    }
    out += ')';
    return out;
}

// Returns the statement from FROM onward, or errors with an empty statement. In both cases
// build.from and build.to carry the dates the dialog should show.
RecordQueryBuild buildRecordQuery(const RecordConditions& c, const server::ServerSession& session,
                                  const server::BaseData& baseData, const util::CivilDate& today) {
    RecordQueryBuild build;
    const bool business = c.dateColumn == DateColumn::Business;
    // The business date column is checked as plain dates against today. The entry and send columns
    // are checked as time ranges.
    const util::DateRangeCheck range = business ? util::checkDateRange(c.from, c.to, today)
                                                : util::checkTimeRange(c.from, c.to);
    build.from = c.from;
    // A business "to" after today is shown as today, whatever else the check found.
    build.to = business && util::normalizeDate(c.to) != range.to ? text::widen(range.to) : c.to;
    // On a failed check, the errors are returned before any statement text is built.
    if (!range.ok()) {
        build.errors = range.errors;
        return build;
    }

    std::string& s = build.statement;
    // With the picture flag, the picture table is left-joined on the record id, so records without
    // pictures still match.
    s = session.pictureFlag ? " FROM tarvo.dbo.client_rec a LEFT OUTER JOIN tarvo.dbo.client_rec_pic b ON(a.irid=b.irid)"
                              " WHERE a.icid="
                            : " FROM tarvo.dbo.client_rec a WHERE a.icid=";
    // The customer id from the session limits every query to that customer's records.
    appendNumber(s, session.customerId);
    s += " AND a.";
    s += dateColumnName(c.dateColumn);
    s += " BETWEEN ";
    // The bounds come from the range check, not straight from the dialog text.
    appendQuoted(s, range.rangeFrom);
    s += " AND ";
    appendQuoted(s, range.rangeTo);

    s += threeWayCondition("a.nitemtype", c.itemTypes);
    s += threeWayCondition("a.npayway", c.payWays);
    s += threeWayCondition("a.nlanguage", c.languages);
    // Ticking both settled and unsettled, or neither, adds no condition.
    if (c.unsettled && !c.settled) s += " AND a.ifid=0";
    if (c.settled && !c.unsettled) s += " AND a.ifid>0";
    // Filter indices 0 to 10 match one state exactly. Indices 12, 13 and 14 become the comparisons
    // below. Index 11, and any other value, adds no state condition.
    if (c.state >= 0 && c.state <= 10) {
        s += " AND a.nstate=";
        appendNumber(s, c.state);
    } else if (c.state == 12) {
        s += " AND a.nstate>0";
    } else if (c.state == 13) {
        s += " AND a.nstate<3";
    } else if (c.state == 14) {
        s += " AND a.nstate>3";
    }
    // A positive count matches exactly. A negative one excludes its absolute value, so -2 gives "
    // AND a.iitem<>2". Widening to long long before negating keeps INT_MIN from overflowing.
    if (c.pieces > 0) {
        s += " AND a.iitem=";
        appendNumber(s, c.pieces);
    } else if (c.pieces < 0) {
        s += " AND a.iitem<>";
        appendNumber(s, -static_cast<long long>(c.pieces));
    }
    // dialogValue trims the text and converts it to GBK. Department, destination, pay direction
    // and sender need an exact match. The other text fields, such as waybill, receiver and phone,
    // match as substrings.
    appendEquals(s, "cdepart", text::dialogValue(c.department));
    appendEquals(s, "cdes", text::dialogValue(c.destination));
    appendLike(s, "cmark", text::dialogValue(c.mark));
    appendLike(s, "creserve", text::dialogValue(c.reserve));
    // The kind goes by its code, and only when a kind of that name is offered for entry.
    const std::string kindName = text::dialogValue(c.kindName);
    // Only the first offered kind whose name matches adds a condition, and it matches by that
    // kind's code. Indexes past the end of kinds() are skipped. A name that matches no offered
    // kind adds nothing.
    if (!kindName.empty()) {
        for (std::size_t index : baseData.offeredKinds()) {
            if (index >= baseData.kinds().size() || baseData.kinds()[index].name != kindName) continue;
            appendEquals(s, "cemskind", baseData.kinds()[index].code);
            break;
        }
    }
    appendLike(s, "cnum", text::dialogValue(c.waybill));
    appendLike(s, "cserviceno", text::dialogValue(c.transfer));
    appendLike(s, "crno", text::dialogValue(c.reference));
    appendLike(s, "ccno", text::dialogValue(c.customs));
    appendEquals(s, "cpaydir", text::dialogValue(c.payDir));
    appendLike(s, "creceiver", text::dialogValue(c.receiver));
    appendLike(s, "cphone", text::dialogValue(c.phone));
    appendEquals(s, "csender", text::dialogValue(c.sender));
    return build;
}

// ---- Pages ---------------------------------------------------------------------------------

const ServerColumns& recordPageColumns() {
    // Built once, on first use; a C++ function-local static is initialised only once, even with
    // concurrent callers.
    static const ServerColumns columns = makeRecordColumns();
    return columns;
}

// The days column is always the last one that makeRecordColumns adds.
int recordDaysColumn() { return static_cast<int>(recordPageColumns().size()) - 1; }

// The answer holds the total as a leading integer, then a page number from the first line feed up
// to the first item end, then rows ended by item ends with fields split by line feeds. out is
// changed only when true is returned.
bool readRecordPage(std::string_view answer, const RecordPageContext& context, RecordPage& out) {
    // The row layout as server::readRowAnswer reads it, split in place: a page has thousands of
    // rows, and a field array per row on the stack spares as many allocations.
    const std::size_t lineFeed = answer.find('\n');
    const std::size_t itemEnd = answer.find(server::kItemEnd);
    const long long total = text::leadingInteger(answer);
    // A total of zero or less, or a missing line feed or item end, means no page.
    if (total <= 0 || lineFeed == std::string_view::npos || itemEnd == std::string_view::npos) return false;
    const ServerColumns& columns = recordPageColumns();
    RecordPage page;
    page.total = toInt32(total);
    page.page = 1;
    // The page number is read only when the line feed comes before the first item end. It is never
    // below 1.
    if (lineFeed < itemEnd)
        page.page = std::max(1, toInt32(text::leadingInteger(answer.substr(lineFeed + 1, itemEnd - lineFeed - 1))));
    page.pages = pageCount(page.total, kRecordPageSize);
    // The number of rows before this page, used to number its rows. For example, page 3 starts at
    // 2 * kRecordPageSize + 1.
    const long long first = static_cast<long long>(page.page - 1) * kRecordPageSize;
    std::array<std::string_view, kRecordFieldCount> fields;
    bool anyRow = false;
    for (std::size_t pos = itemEnd + 1;;) {
        const std::size_t end = answer.find(server::kItemEnd, pos);
        if (end == std::string_view::npos) break;  // a last piece without its 0x07 is no row
        const std::string_view row = answer.substr(pos, end - pos);
        pos = end + 1;
        // Consecutive item ends give empty pieces. These are skipped and do not count as rows.
        if (row.empty()) continue;
        // Set before the length check, so an answer whose only row is cut short still returns
        // true, with no rows listed.
        anyRow = true;
        std::size_t count = 0;
        for (std::size_t f = 0; count < fields.size();) {
            const std::size_t nl = row.find('\n', f);
            fields[count++] = row.substr(f, nl == std::string_view::npos ? std::string_view::npos : nl - f);
            if (nl == std::string_view::npos) break;
            f = nl + 1;
        }
        // A row cut short ends the answer: what came before stays, nothing half-filled is listed.
        if (count < kShortestRow) break;
        RecordRow& r = page.rows.emplace_back();
        // Cells are sized to the column count before the reader writes cells by their positions.
        r.cells.resize(columns.size());
        RowReader(columns, context, r, page.sums).read(fields.data(), count);
        // page.rows.size() already counts this row, so numbering starts at first + 1.
        r.cells[static_cast<std::size_t>(columns.position(K::Number))] =
            text::integer(first + static_cast<long long>(page.rows.size()));
        // Only rows with a state above zero are queued for tracking.
        if (r.state > 0) page.tracked.push_back(r.id);
    }
    if (!anyRow) return false;
    // The summary and page box are built only once every row and sum is read.
    page.summary = recordSummary(page);
    page.pageBox = pageBoxText(page.page, page.pages);
    out = std::move(page);
    return true;
}

// Freight is always written, even when it is 0.00. The later sums appear only from 0.01 up. For
// example, freight 12.5 adds ",运费12.50元".
std::u16string recordSummary(const RecordPage& page) {
    std::u16string s = text::pageSummary(u"●共 ", page.total, page.pages, page.page,
                                         static_cast<long long>(page.rows.size()), page.sums.pieces, page.sums.weight);
    s += u",运费";
    s += text::fixed(page.sums.freight, 2);
    s += u"元";
    appendSummaryPart(s, u",货款", page.sums.collect, u"元");
    appendSummaryPart(s, u",还货款", page.sums.returned, u"元");
    appendSummaryPart(s, u",保价", page.sums.insured);
    appendSummaryPart(s, u",申报价", page.sums.declared);
    appendSummaryPart(s, u",关税", page.sums.duty);
    return s;
}

// Splits the ids into comma lists, each kept shorter than capacity. For example, with capacity 10,
// ids 1234, 5678 and 90 give "1234,5678" and "90", because adding ",90" would make 12 characters.
// No ids gives no lists.
std::vector<std::string> trackingLists(const std::vector<std::int32_t>& ids, std::size_t capacity) {
    std::vector<std::string> lists;
    std::string current;
    for (std::int32_t id : ids) {
        const std::string number = util::formatInteger(id);
        // The flush is checked before the number's own size. An id too long to send can therefore
        // still close the current list early.
        if (!current.empty() && current.size() + 1 + number.size() >= capacity) {
            lists.push_back(std::move(current));
            current.clear();
        }
        if (number.size() >= capacity) continue;  // cannot be sent at all
        if (!current.empty()) current += ',';
        current += number;
    }
    if (!current.empty()) lists.push_back(std::move(current));
    return lists;
}

// Returns false, leaving the page unchanged, when the answer code is below 1 or the rows cannot be
// read. Otherwise it fills the three tracking cells of each matching row and marks tracking as
// shown.
bool applyTracking(std::string_view answer, RecordPage& page) {
    if (server::answerCode(answer) < 1) return false;
    server::RowAnswer rows;
    if (!server::readRowAnswer(answer, rows)) return false;
    std::unordered_map<std::int32_t, std::size_t> rowOf;
    rowOf.reserve(page.rows.size());
    // emplace keeps the first index when two rows share an id, so only the first such row gets
    // tracking text.
    for (std::size_t i = 0; i < page.rows.size(); ++i) rowOf.emplace(page.rows[i].id, i);
    const ServerColumns& columns = recordPageColumns();
    const auto date = static_cast<std::size_t>(columns.position(K::TrackDate));
    const auto place = static_cast<std::size_t>(columns.position(K::TrackPlace));
    const auto detail = static_cast<std::size_t>(columns.position(K::TrackDetail));
    for (const auto& fields : rows.rows) {
        // A tracking row with fewer than four fields ends processing; the rows before it stay
        // applied.
        if (fields.size() < 4) break;
        const auto found = rowOf.find(toInt32(text::leadingInteger(fields[0])));
        // Tracking rows for ids not on this page are ignored.
        if (found == rowOf.end()) continue;
        RecordRow& row = page.rows[found->second];
        row.cells[date] = text::field(fields[1]);
        row.cells[place] = text::fieldDecoded(fields[2]);
        row.cells[detail] = text::fieldDecoded(fields[3]);
    }
    page.trackingShown = true;
    return true;
}

QueryOutcome fetchRecordPage(util::SharedHttpRequest& http, const GatewayLink& link, std::string_view statement,
                             int page, int knownTotal, const RecordPageContext& context, RecordPage& out) {
    std::string_view body;
    // Transport or gateway failures from postList are returned unchanged before the answer is
    // looked at.
    if (QueryOutcome o = postList(http, link, listEnvelope(link, kRecordQueryVariant, server::Op::RecordList, page,
                                                           knownTotal, statement),
                                  body);
        !o.ok())
        return o;
    const int code = server::answerCode(body);
    // A negative answer code is a query failure. A page with nothing to list becomes noRecords,
    // carrying the code.
    if (code < 0) return queryFailure(code);
    RecordPage read;
    if (!readRecordPage(body, context, read)) return noRecords(code);

    const ServerColumns& columns = recordPageColumns();
    // Tracking is requested only when the page has rows and a tracking column is shown.
    if (!read.rows.empty() && (columns.shows(K::TrackDate) || columns.shows(K::TrackDetail))) {
        const server::OperationInfo* tracking = server::operationInfo(static_cast<int>(server::Op::Tracking));
        for (const std::string& list : trackingLists(read.tracked)) {
            std::string_view answer;
            // Each request uses the tracking operation's own variant and an "a.irid IN(...)"
            // statement built from one list. The page and the total fill the envelope's id and
            // number.
            const std::string envelope = listEnvelope(link, static_cast<unsigned>(tracking->wer), server::Op::Tracking,
                                                      read.page, read.total, "a.irid IN(" + list + ")");
            // A failed tracking request leaves the columns empty without a message.
            if (!postList(http, link, envelope, answer).ok() || !applyTracking(answer, read)) break;
        }
    }
    // out changes only on success. A tracking failure still returns the page, just without
    // tracking text.
    out = std::move(read);
    return {};
}

// ---- Detail panel (OP 2) -------------------------------------------------------------------

std::u16string detailDocument(std::u16string_view body) {
    // The fixed head of the panel; the page stays free of script.
    static constexpr std::u16string_view kHead[] = {
        u"<HTML>",
        u"<HEAD>",
        u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">",
        u"<STYLE>",
        u"body{font-size:14px ;line-height:16px;}",
        u"table{border-style:solid; border-width:0px; padding:0px; cellspacing:1}",
        u"td{font-size:14px ;line-height:16px;}",
        u".nm{background-color:#F8f8F8;text-align:right}",
        u".fts{font-size:12px ;line-height:14px;background-color:#FFFFFF;}",
        u".ftm{font-size:13px ;line-height:15px;}",
        u".ftb{font-size:16px ;line-height:18px;}",
        u".ftg{font-size:13px ;color:#808080;}",
        u".tit{font-family:宋体;font-size:14.2px; font-weight:500;line-height:18px;}",
        u"</STYLE></HEAD>",
        u"<BODY topmargin=1 leftmargin=1 rightmargin=1>",
    };
    // Each head line ends with CRLF. The body follows as given, and then the closing tags.
    std::u16string doc;
    for (std::u16string_view line : kHead) {
        doc += line;
        doc += u"\r\n";
    }
    doc += body;
    doc += u"</BODY>\r\n</HTML>\r\n";
    return doc;
}

// Reads the tagged detail answer into a title, the panel HTML and a plain list of rows in the same
// order.
RecordDetail readRecordDetail(std::string_view a, const server::GatewayEndpoint& gateway) {
    RecordDetail d;
    d.id = server::tagInt(a, "RID");
    const std::string_view num = server::tagText(a, "NUM");
    const int state = server::tagInt(a, "STATE");
    d.title = u"№ " + text::field(num) + u" [ID:" + text::integer(d.id) + u"] - 状态:" +
              nameOrNumber(store::NameTable::RecordState, state);

    DetailWriter w(d);
    w.raw(u"<table width=100%>");
    // The waybill number links to the public tracking page on the gateway host.
    std::string href = "http://" + gateway.host;
    // Port 80 is left out of the link. Any other port is written after a colon.
    if (gateway.port != 80) href += ":" + util::formatInteger(gateway.port);
    href += server::endpoints::kTrackPrefix;
    // The raw GBK waybill bytes are percent-encoded into the link. The whole link is then
    // HTML-escaped for the quoted attribute.
    href += text::urlEncode(num);
    w.raw(u"<tr><td width=60 class='nm'>运单号:</td><td><font style='font-family: Arial Black;font-size:16px'>"
          u"<a target='_blank' href='");
    w.raw(text::escapeHtml(text::widen(href)));
    w.raw(u"'>");
    w.raw(text::escapeHtml(text::fieldDecoded(num)));
    w.raw(u"</a></font></td></tr>");
    // The waybill row is written raw above, so its plain entry is added here by hand to keep rows
    // matching the HTML.
    d.rows.push_back({u"运单号", text::fieldDecoded(num), false});

    // These rows pass ifSet false, so they appear even when the tag is empty.
    w.textRow(u"转单号", server::tagText(a, "NO"), false);
    w.textRow(u"参考号", server::tagText(a, "RNO"), false);
    w.textRow(u"报关号", server::tagText(a, "CNO"), false);
    w.textRow(u"录单时间", server::tagText(a, "SYSDATE"), false);
    const std::string_view sent = server::tagText(a, "SENDDATE");
    // Send and delivery dates are shown only when their year is above 2000. The signer is shown
    // only after a delivery date.
    if (yearOf(sent) > 2000) w.textRow(u"发货时间", sent, false);
    const std::string_view delivered = server::tagText(a, "ADATE");
    if (yearOf(delivered) > 2000) {
        w.textRow(u"送达日期", delivered, false);
        const std::string_view sign = server::tagText(a, "SIGN");
        // The signer row is left out when the tag is empty or holds exactly "OK.".
        if (!sign.empty() && sign != "OK.") w.textRow(u"签收人", sign, false);
    }

    const int invoice = server::tagInt(a, "IID");
    const int settlement = server::tagInt(a, "FID");
    // The fee section appears only when the record has an invoice id or a settlement id above
    // zero.
    if (invoice > 0 || settlement > 0) {
        std::u16string words = u"费用结算:";
        if (invoice > 0) words += u"已开票. ";
        if (settlement > 0) words += u"已核收. ";
        w.heading(words);
        // Total and base freight are always listed in this section. The other fees appear only
        // above 0.001. All fees are right-aligned in 10 columns with two decimals.
        w.row(u"费用总计", text::padded(server::tagDouble(a, "AMOUNT"), 10, 2));
        w.row(u"基础运费", text::padded(server::tagDouble(a, "ABASE"), 10, 2));
        static constexpr struct {
            std::u16string_view label;
            const char* tag;
        } kFees[] = {{u"燃油附加", "AADDON"}, {u"报关费", "ACUSTOM"}, {u"提货费", "AGET"},   {u"送货费", "ACARRY"},
                     {u"保险费", "ASAFE"},    {u"包装费", "APACK"},   {u"杂费", "AOTHER"},   {u"验货费", "ACHECK"},
                     {u"偏远费", "AREMOTE"},  {u"其他费", "ABY"}};
        for (const auto& fee : kFees) {
            const double value = server::tagDouble(a, fee.tag);
            if (value > 0.001) w.row(fee.label, text::padded(value, 10, 2));
        }
    }

    const std::string_view goods = server::tagText(a, "GOODS");
    if (!goods.empty()) {
        w.heading(u"物品相关信息");
        w.textRow(u"品名", goods, false);
        w.textRow(u"别名", server::tagText(a, "GOODSA"), true);
        w.textRow(u"甲码", server::tagText(a, "GCODEA"), true);
        w.textRow(u"乙码", server::tagText(a, "GCODEB"), true);
        w.textRow(u"丙码", server::tagText(a, "GCODEC"), true);
        // The goods section appears only when GOODS is set. Its optional rows are skipped when
        // empty or zero.
        if (const int quantity = server::tagInt(a, "QUANTITY"); quantity > 0) w.row(u"数量", text::integer(quantity));
        static constexpr struct {
            std::u16string_view label;
            const char* tag;
        } kHundredths[] = {{u"价格", "GPRICE"}, {u"声明价", "DVALUE"}, {u"投保价", "IVALUE"}};
        for (const auto& h : kHundredths) {
            const int cents = server::tagInt(a, h.tag);
            // These tags are whole numbers written through util::formatScaled with a scale of 2.
            if (cents > 0) w.row(h.label, text::widen(util::formatScaled(cents, 2)));
        }
        if (const double duty = server::tagDouble(a, "GCUSTOM"); duty >= 0.01) w.row(u"关税", text::fixed(duty, 2));
        // Duty is shown with two decimals from 0.01 up. The tax rate is shown with four decimals
        // from above 0.001.
        if (const double rate = server::tagDouble(a, "GCRATE"); rate > 0.001) w.row(u"税率", text::fixed(rate, 4));
        w.textRow(u"包装", server::tagText(a, "PACK"), true);
        w.textRow(u"托运备注", server::tagText(a, "TRANSNOTE"), true);
    }

    // Receiver, then sender: the same rows with the R or S tags.
    static constexpr struct {
        std::u16string_view label;
        // The tag suffix; the R or S prefix is added in the loops below.
        const char* tag;  // after the R / S
        // Top-aligns the label, for values that may run over several lines.
        bool top;
    } kParty[] = {{u"姓名", "NAME", false},  {u"单位", "UNIT", false}, {u"地址", "ADDR", true},
                  {u"电话", "PHONE", false}, {u"短信号码", "SMS", false}, {u"E-Mail", "EMAIL", false},
                  {u"邮编", "POST", false},  {u"国家", "COUNTRY", false}, {u"省州", "PROVINCE", false},
                  {u"城市", "CITY", false}};
    w.heading(u"收件人相关信息");
    // Receiver tags go through tagValue, which unscrambles address, phone and SMS. Sender tags are
    // read straight with tagText, as none of them is in scrambledTag. Empty values are skipped,
    // but both headings are always written.
    for (const auto& p : kParty) w.textRow(p.label, tagValue(a, std::string("R") + p.tag), true, p.top);
    w.heading(u"发件人相关信息");
    for (const auto& p : kParty) w.textRow(p.label, server::tagText(a, std::string("S") + p.tag), true, p.top);
    w.raw(u"</table>");
    return d;
}

// Asks for one record's detail with a fixed buffer. Any failure returns an outcome and leaves out
// unchanged.
QueryOutcome fetchRecordDetail(const GatewayLink& link, std::int32_t id, RecordDetail& out) {
    const std::string envelope = server::formatEnvelope(link.envelope, kRecordQueryVariant,
                                                        static_cast<int>(server::Op::RecordDetail), id, 0, ".\a");
    std::vector<char> buffer(kDetailBufferSize);
    const int n = server::postGateway(link.endpoint, server::endpoints::kTrans, envelope, buffer.data(), buffer.size(),
                                      link.deadline);
    if (n < 0) return transportFailure(n);
    // A buffer filled to the last byte may have cut the answer.
    if (static_cast<std::size_t>(n) >= buffer.size() - 1) return transportFailure(server::kGatewayTruncated);
    if (n == 0) return transportFailure(0);
    const std::string_view answer(buffer.data(), static_cast<std::size_t>(n));
    const int code = server::answerCode(answer);
    // A negative code, or an answer of 99 bytes or fewer, is a query failure.
    if (code < 0 || n <= 99) return queryFailure(code);
    out = readRecordDetail(answer, link.endpoint);
    return {};
}

// ---- Fields for printing (OP 7) ------------------------------------------------------------

const TagValue* ServerRecordFields::find(std::string_view tag) const {
    for (const TagValue& v : values)
        if (v.tag == tag) return &v;
    return nullptr;
}

// The view points into the stored value. It stays valid only while this object and its values are
// left unchanged. A missing tag gives an empty view.
std::string_view ServerRecordFields::text(std::string_view tag) const {
    const TagValue* v = find(tag);
    return v ? std::string_view(v->text) : std::string_view();
}

// A missing tag gives 0, as decimal gives 0.0.
std::int64_t ServerRecordFields::integer(std::string_view tag) const {
    const TagValue* v = find(tag);
    return v ? v->integer : 0;
}

double ServerRecordFields::decimal(std::string_view tag) const {
    const TagValue* v = find(tag);
    return v ? v->decimal : 0.0;
}

// One value per table entry, in table order, filled whether or not the answer holds the tag.
// Integer tags fill their integer, decimal and text forms. Decimal tags fill decimal, clamped
// integer and text. Text tags fill only the text.
ServerRecordFields readServerRecord(std::string_view answer, std::int32_t id) {
    ServerRecordFields out;
    out.id = id;
    out.values.reserve(std::size(kRecordFieldTags));
    for (const RecordTag& wanted : kRecordFieldTags) {
        TagValue v;
        v.tag = wanted.tag;
        v.type = wanted.type;
        switch (wanted.type) {
            case TagType::Integer:
                v.integer = server::tagInt(answer, wanted.tag);
                v.decimal = static_cast<double>(v.integer);
                v.text = util::formatInteger(v.integer);
                break;
            case TagType::Decimal: {
                v.decimal = server::tagDouble(answer, wanted.tag);
                // Whole part, held inside the 64-bit range (the conversion of a larger value
                // is undefined).
                v.integer = v.decimal >= 9223372036854775807.0    ? INT64_MAX
                            : v.decimal <= -9223372036854775808.0 ? INT64_MIN
                                                                   : static_cast<std::int64_t>(v.decimal);
                // Keeps the server's own digits when the tag starts with a number. Otherwise the
                // decimal is written with two decimals.
                const std::string_view raw = util::leadingNumberText(server::tagText(answer, wanted.tag));
                v.text = raw.empty() ? util::formatFixed(v.decimal, 2) : std::string(raw);
                break;
            }
            case TagType::Text:
                // Receiver address, phone and SMS are unscrambled; other text tags are copied as
                // they are.
                v.text = tagValue(answer, wanted.tag);
                break;
        }
        out.values.push_back(std::move(v));
    }
    return out;
}

// Asks for all tagged fields of record id, with the same buffer checks as fetchRecordDetail.
QueryOutcome fetchServerRecord(const GatewayLink& link, std::int32_t id, ServerRecordFields& out) {
    std::string payload = " FROM tarvo.dbo.client_rec WHERE irid=";
    appendNumber(payload, id);
    payload += server::kItemEnd;
    const std::string envelope = server::formatEnvelope(link.envelope, kRecordQueryVariant,
                                                        static_cast<int>(server::Op::RecordFields), id, 1, payload);
    std::vector<char> buffer(kServerRecordBufferSize);
    const int n = server::postGateway(link.endpoint, server::endpoints::kTrans, envelope, buffer.data(), buffer.size(),
                                      link.deadline);
    if (n < 0) return transportFailure(n);
    if (static_cast<std::size_t>(n) >= buffer.size() - 1) return transportFailure(server::kGatewayTruncated);
    if (n == 0) return transportFailure(0);
    const std::string_view answer(buffer.data(), static_cast<std::size_t>(n));
    const int code = server::answerCode(answer);
    if (code < 0) return queryFailure(code);
    // A zero code, or an answer without a line feed or without two adjacent \a bytes, counts as no
    // record rather than a failure.
    if (code == 0 || answer.find('\n') == std::string_view::npos || answer.find("\a\a") == std::string_view::npos)
        return noRecords(code);
    out = readServerRecord(answer, id);
    return {};
}

}  // namespace orvane::records
