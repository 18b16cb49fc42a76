/*
 * Turns the condition dialog's sixteen texts into the GBK tail of a query on the customer's
 * waiting pre-records, and reads the server's paged answer back into display rows with running
 * sums. buildUploadedQuery trims and cuts each text through valueOf and appends equality or LIKE
 * clauses, normalising business dates and upload times on the way. fetchUploadedPage wraps a
 * statement in an OP 8 envelope, posts it and hands the body to readUploadedPage. That function
 * splits the answer into rows ended by kItemEnd and fields ended by line feeds, and lets a
 * RowReader place each field into its column's cell and add it to the page's sums. The page is
 * built in a local and moved into the caller's output only after reading succeeds.
 */
#include "records/uploaded_query.h"

#include <algorithm>
#include <climits>

#include "records/consignment_statement.h"
#include "records/query_text.h"
#include "records/sql_text.h"
#include "server/endpoints.h"
#include "server/envelope.h"
#include "store/settings.h"
#include "util/dates.h"
#include "util/numbers.h"
#include "util/scramble.h"

namespace orvane::records {
namespace {

using K = ColumnKind;
using F = UploadedField;

// One entry per dialog text, in UploadedField's order: the label, the most characters kept, and
// the command-line name. uploadedField indexes this table by the enum's value, so the two orders
// must match.
constexpr UploadedFieldInfo kFields[kUploadedFieldCount] = {
    {u"运单号", 30, "waybill"},      {u"转单号", 30, "transfer"},     {u"参考号", 30, "reference"},
    {u"报关号", 30, "customs"},      {u"业务日期", 10, "date-from"},  {u"至", 10, "date-to"},
    {u"上传时间", 19, "time-from"},  {u"至", 19, "time-to"},          {u"(渠道)类别", 15, "kind"},
    {u"目的地", 63, "destination"},  {u"发件人", 30, "sender"},       {u"部门", 30, "department"},
    {u"收件人", 62, "receiver"},     {u"电话", 63, "phone"},          {u"标签", 15, "mark"},
    {u"留用", 30, "reserve"},
};

// Clamps instead of wrapping. For example, 3000000000 becomes 2147483647, and -3000000000 becomes
// INT32_MIN.
std::int32_t toInt32(long long value) {
    return static_cast<std::int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// On overflow the sum sticks at the limit in b's direction. Overflow can only happen when b pushes
// past that end, so LLONG_MAX + 1 gives LLONG_MAX.
long long addSaturated(long long a, long long b) {
    long long sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? LLONG_MAX : LLONG_MIN;
}

// Zero-pads to two digits for the date and time parts, so 7 gives "07" and 12 gives "12".
void two(std::string& out, int value) {
    if (value < 10) out += '0';
    util::appendInteger(out, value);
}

// A condition's value: at most the dialog's characters, trimmed, in GBK.
std::string valueOf(const UploadedConditions& c, F field) {
    const std::u16string& typed = c[static_cast<std::size_t>(field)];
    // The limit comes from kFields, for example 30 characters for the waybill.
    const auto max = static_cast<std::size_t>(uploadedField(field).maxChars);
    std::u16string_view text(typed);
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
    // The cut is taken after leading blanks are stripped, so blanks do not use up the limit. Two
    // spaces followed by 35 characters of waybill keep the first 30 of those 35.
    return text::dialogValue(text.substr(0, max));
}

// An empty value adds nothing, so a text left blank never narrows the query. The value is quoted
// by appendQuoted.
void appendEquals(std::string& out, std::string_view column, std::string_view value) {
    if (value.empty()) return;
    out += " AND ";
    out += column;
    out += '=';
    appendQuoted(out, value);
}

// Substring match: the value goes through sqlText and is wrapped in percent signs. A waybill text
// of 123 adds " AND cnum LIKE '%123%'".
void appendLike(std::string& out, std::string_view column, std::string_view value) {
    if (value.empty()) return;
    out += " AND ";
    out += column;
    out += " LIKE '%";
    out += sqlText(value);
    out += "%'";
}

// The page's column list, in display order, with pixel widths. RowReader writes a cell only when
// columns.position returns a non-negative index for its kind.
ServerColumns makeUploadedColumns() {
    ServerColumns c;
    // Numeric columns are right-aligned.
    const auto right = ColumnAlign::Right;
    c.add(K::Number, 50);
    c.add(K::BusinessDate, 80);
    c.add(K::Waybill, 110);
    c.add(K::Transfer, 110);
    c.add(K::Reference, 110);
    c.add(K::ItemType, 40, ColumnAlign::Center);
    c.add(K::Pieces, 40, right);
    c.add(K::Weight, 60, right);
    c.add(K::Destination, 100);
    c.add(K::ExpressKind, 80);
    c.add(K::PayWay, 40);
    c.add(K::Collect, 60, right);
    c.add(K::Sender, 60);
    c.add(K::Department, 70);
    c.add(K::Receiver, 60);
    c.add(K::ReceiverPostcode, 60);
    c.add(K::ReceiverPhone, 100);
    c.add(K::ReceiverAddress, 200);
    c.add(K::ReceiverCountry, 80);
    c.add(K::ReceiverProvince, 80);
    c.add(K::ReceiverCity, 100);
    c.add(K::Goods, 200);
    c.add(K::Quantity, 40, right);
    c.add(K::UnitPrice, 60, right);
    c.add(K::TransNote, 100);
    // The entry time column gets its own heading text instead of the default.
    c.add(K::EntryTime, u"上传日期时间", 110);
    c.add(K::Mark, 80);
    c.add(K::Memo, 200);
    return c;
}

// A value outside int's range gives an empty name rather than a truncated lookup.
std::u16string nameOf(store::NameTable table, long long value) {
    if (value < INT_MIN || value > INT_MAX) return {};
    return std::u16string(store::nameOf(table, static_cast<int>(value)));
}

// One row of the answer into the page's cells; field numbers count from 1.
class RowReader {
public:
    // Holds references to one row and to the page's sums. readUploadedPage builds a reader per
    // row, so the reader never outlives either.
    RowReader(const ServerColumns& columns, const server::BaseData* baseData, UploadedRow& row, UploadedSums& sums)
        : columns_(columns), baseData_(baseData), row_(row), sums_(sums) {}

    // f points to count fields, numbered from 1 as at() reads them. Cells are written in field
    // order; columns not in the list are skipped by set.
    void read(const std::string_view* f, std::size_t count) {
        // A field number past count yields an empty view, so set writes an empty cell for a short
        // row.
        auto at = [&](std::size_t n) -> std::string_view { return n <= count ? f[n - 1] : std::string_view(); };
        auto has = [&](std::size_t n) { return n <= count; };
        // The row id is taken from field 1 whether or not a record-id column is shown.
        row_.id = toInt32(text::leadingInteger(at(1)));
        if (shown(K::RecordId)) set(K::RecordId, text::integer(row_.id));
        set(K::BusinessDate, at(2));
        set(K::Waybill, at(3));
        set(K::ItemType, nameOf(store::NameTable::ItemType, text::leadingInteger(at(4))));
        // Pieces (field 5) and weight (field 6, three decimals) always feed the page's sums, even
        // when their columns are hidden.
        sumInteger(K::Pieces, text::leadingInteger(at(5)), sums_.pieces);
        sumDecimal(K::Weight, text::leadingDecimal(at(6)), 3, sums_.weight);
        set(K::Destination, at(7));
        // With no base data the kind cell keeps the empty text it got from the resize. An unknown
        // kind code also leaves it empty.
        if (baseData_) {
            if (const server::ExpressKind* kind = baseData_->kindByCode(at(8))) set(K::ExpressKind, text::field(kind->name));
        }
        set(K::PayWay, nameOf(store::NameTable::PayWay, text::leadingInteger(at(9))));
        set(K::Sender, at(10));
        set(K::Receiver, cutText(at(11), 63));
        // The phone is unscrambled only when its column is shown, which spares the work for a
        // hidden column.
        if (shown(K::ReceiverPhone)) set(K::ReceiverPhone, util::unscrambleText(at(12)));
        set(K::Goods, at(13));
        set(K::EntryTime, at(14));
        set(K::Mark, at(15));
        set(K::Memo, at(16));
        set(K::Transfer, at(17));
        set(K::Reference, at(18));
        set(K::Customs, at(19));
        set(K::ReserveText, at(20));
        if (shown(K::ReceiverAddress)) {
            // The address is unscrambled before it is cut to 254 by cutText, so the cut applies to
            // the readable text.
            const std::string address = util::unscrambleText(at(21));
            set(K::ReceiverAddress, cutText(address, 254));
        }
        set(K::ReceiverPostcode, at(22));
        set(K::TransNote, at(23));
        set(K::Pack, at(24));
        set(K::Department, at(25));
        set(K::ReceiverCountry, cutText(at(26), 126));
        set(K::ReceiverProvince, cutText(at(27), 62));
        set(K::ReceiverCity, cutText(at(28), 126));
        set(K::ReceiverUnit, cutText(at(29), 254));
        // Cells after the row's last field stay empty.
        if (has(30)) sumInteger(K::Quantity, std::max(1LL, text::leadingInteger(at(30))), sums_.quantity);
        // Unit price is shown with two decimals only when the row reaches field 31. It never feeds
        // a sum.
        if (has(31) && shown(K::UnitPrice)) set(K::UnitPrice, text::fixed(text::leadingDecimal(at(31)), 2));
        set(K::Currency, at(32));
        // Insured, declared and the reserve number have no page sum, so their totals go into sinks
        // that nothing reads.
        if (has(33)) sumDecimal(K::Insured, text::leadingDecimal(at(33)), 2, ignored_);
        if (has(34)) sumDecimal(K::Declared, text::leadingDecimal(at(34)), 2, ignored_);
        if (has(35)) sumInteger(K::ReserveNumber, text::leadingInteger(at(35)), ignoredCount_);
        set(K::Spare1, at(36));
        set(K::Spare2, at(37));
        set(K::Spare3, at(38));
        set(K::Spare4, at(39));
        set(K::Spare5, at(40));
        set(K::GoodsAlias, at(41));
        set(K::GoodsCodeA, at(42));
        set(K::GoodsCodeB, at(43));
        set(K::GoodsCodeC, at(44));
        // Duty is likewise summed into the sink.
        if (has(45)) sumDecimal(K::Duty, text::leadingDecimal(at(45)), 2, ignored_);
        if (has(46) && shown(K::TaxRate)) set(K::TaxRate, text::fixed(text::leadingDecimal(at(46)), 2));
        // Collect and returned feed the page's sums only when summed() allows it, which for these
        // kinds means their column is shown.
        if (has(47)) sumDecimal(K::Collect, text::leadingDecimal(at(47)), 2, sums_.collect);
        if (has(48)) sumDecimal(K::Returned, text::leadingDecimal(at(48)), 2, sums_.returned);
        set(K::SenderIdCard, at(49));
        set(K::ReceiverIdCard, at(50));
    }

private:
    // Whether the kind is one of the page's columns, as ServerColumns answers.
    bool shown(K kind) const { return columns_.shows(kind); }
    // Stores already-converted UTF-16 text. A kind with no position is silently dropped.
    void set(K kind, std::u16string value) {
        const int p = columns_.position(kind);
        if (p >= 0) row_.cells[static_cast<std::size_t>(p)] = std::move(value);
    }
    // Converts a GBK field with text::field before storing it.
    void set(K kind, std::string_view gbk) {
        const int p = columns_.position(kind);
        if (p >= 0) row_.cells[static_cast<std::size_t>(p)] = text::field(gbk);
    }
    // Pieces and weight are summed for every row; the other sums only cover shown columns.
    bool summed(K kind) const { return kind == K::Pieces || kind == K::Weight || shown(kind); }
    // The displayed cell and the running sum are independent. The integer sum saturates instead of
    // overflowing.
    void sumInteger(K kind, long long value, long long& sum) {
        if (shown(kind)) set(kind, text::integer(value));
        if (summed(kind)) sum = addSaturated(sum, value);
    }
    // The decimal is shown rounded to `decimals`, but the unrounded value is what gets added to
    // the sum.
    void sumDecimal(K kind, double value, int decimals, double& sum) {
        if (shown(kind)) set(kind, text::fixed(value, decimals));
        if (summed(kind)) sum += value;
    }

    const ServerColumns& columns_;
    const server::BaseData* baseData_;
    UploadedRow& row_;
    UploadedSums& sums_;
    // Sinks for the sums the page does not keep.
    double ignored_ = 0;
    long long ignoredCount_ = 0;
};

}  // namespace

// An out-of-range field value falls back to entry 0 instead of reading past the table.
const UploadedFieldInfo& uploadedField(UploadedField field) {
    const auto i = static_cast<std::size_t>(field);
    return kFields[i < std::size(kFields) ? i : 0];
}

std::string normalizeDateTime(std::u16string_view text, bool isEnd) {
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
    // The length limits apply after trimming, so an empty text returns empty here. The upload-time
    // loop in buildUploadedQuery relies on that to skip blank fields.
    if (text.size() < 8 || text.size() > 31) return {};
    // The runs of digits; anything else separates them.
    std::vector<std::u16string_view> runs;
    // Collects the runs of digits; every non-digit character is a separator.
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] < u'0' || text[i] > u'9') {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && text[j] >= u'0' && text[j] <= u'9') ++j;
        runs.push_back(text.substr(i, j - i));
        i = j;
    }
    // Stops growing at 99999 so a long run cannot overflow. The capped value then fails the range
    // checks below; a year run of six digits, for example, is rejected.
    auto number = [](std::u16string_view digits) {
        long long v = 0;
        for (char16_t c : digits) {
            v = v * 10 + (c - u'0');
            if (v > 99999) return 99999LL;
        }
        return v;
    };
    std::vector<long long> parts;
    std::size_t next = 0;
    // A first run of exactly eight digits is read as yyyymmdd, split 4, 2 and 2. Any later runs
    // are the time.
    if (!runs.empty() && runs[0].size() == 8) {
        parts = {number(runs[0].substr(0, 4)), number(runs[0].substr(4, 2)), number(runs[0].substr(6, 2))};
        next = 1;
    } else {
        // Otherwise the first three runs are year, month and day. Fewer than three runs means no
        // date.
        for (; next < runs.size() && next < 3; ++next) parts.push_back(number(runs[next]));
        if (parts.size() < 3) return {};
    }
    long long year = parts[0];
    // A year typed with one or two digits, such as 7 or 07, becomes 2007. A run of eight digits is
    // never shifted.
    if (runs[0].size() <= 2) year += 2000;
    const long long month = parts[1];
    long long day = parts[2];
    if (year < 1900 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return {};
    // Days 1 to 31 pass the check above but are then clamped to the month's end, so day 31 in a
    // 30-day month becomes 30.
    day = std::min<long long>(day, util::daysInMonth(static_cast<int>(year), static_cast<int>(month)));
    long long hms[3] = {0, 0, 0};
    // Any digit run left after the date makes the text timed. Missing minutes or seconds stay 0,
    // so a single hour run gives hh:00:00.
    const bool timed = next < runs.size();
    for (int k = 0; k < 3 && next < runs.size(); ++k, ++next) hms[k] = number(runs[next]);
    // Parts are never negative, so only upper bounds need checking.
    if (hms[0] > 23 || hms[1] > 59 || hms[2] > 59) return {};
    std::string out;
    util::appendInteger(out, year);
    out += '.';
    two(out, static_cast<int>(month));
    out += '.';
    two(out, static_cast<int>(day));
    // With no time typed, a start covers the day from midnight and an end covers the whole day.
    if (!timed) return out + (isEnd ? " 23:59:59.998" : " 00:00:00.0");
    out += ' ';
    two(out, static_cast<int>(hms[0]));
    out += ':';
    two(out, static_cast<int>(hms[1]));
    out += ':';
    two(out, static_cast<int>(hms[2]));
    // A typed end time keeps whole seconds with no fraction; a start gets ".0".
    if (!isEnd) out += ".0";
    return out;
}

// The result begins at the FROM clause and is limited to the session's customer and the fixed
// irid=0 filter. Each non-empty condition then adds an AND clause.
std::string buildUploadedQuery(const UploadedConditions& c, const server::ServerSession& session,
                               const server::BaseData& baseData) {
    std::string s = " FROM tarvo.dbo.rec_pre_input WHERE icid=";
    util::appendInteger(s, session.customerId);
    s += " AND irid=0";
    // Business dates go through util::normalizeDate; text that yields kNoDate adds nothing. The
    // end suffix makes the to-date include its whole day.
    for (const auto& [field, suffix] : {std::pair{F::DateFrom, " 0:0:0.0"}, std::pair{F::DateTo, " 23:59:59.998"}}) {
        if (c[static_cast<std::size_t>(field)].empty()) continue;
        const std::string date = util::normalizeDate(c[static_cast<std::size_t>(field)]);
        if (date == util::kNoDate) continue;
        s += field == F::DateFrom ? " AND ddate>='" : " AND ddate<='";
        s += date;
        s += suffix;
        s += '\'';
    }
    appendEquals(s, "cdepart", valueOf(c, F::Department));
    appendEquals(s, "cdes", valueOf(c, F::Destination));
    appendLike(s, "cmark", valueOf(c, F::Mark));
    appendLike(s, "creserve", valueOf(c, F::Reserve));
    // The kind text is a kind's name. It is replaced by the code offeredKindCode finds, and a name
    // with no offered code adds no clause.
    if (const std::string kind = valueOf(c, F::Kind); !kind.empty()) {
        if (const std::optional<std::string> code = offeredKindCode(baseData, kind)) appendEquals(s, "cemskind", *code);
    }
    appendLike(s, "cnum", valueOf(c, F::Waybill));
    appendLike(s, "cno", valueOf(c, F::Transfer));
    appendLike(s, "ccno", valueOf(c, F::Customs));
    appendLike(s, "crno", valueOf(c, F::Reference));
    appendEquals(s, "creceiver", valueOf(c, F::Receiver));
    appendLike(s, "cphone", valueOf(c, F::Phone));
    appendEquals(s, "csender", valueOf(c, F::Sender));
    // Upload times compare against dsysdate. Blank or unparsable text comes back empty from
    // normalizeDateTime and is skipped.
    for (const auto& [field, end] : {std::pair{F::TimeFrom, false}, std::pair{F::TimeTo, true}}) {
        const std::string moment = normalizeDateTime(c[static_cast<std::size_t>(field)], end);
        if (moment.empty()) continue;
        s += end ? " AND dsysdate<='" : " AND dsysdate>='";
        s += moment;
        s += '\'';
    }
    return s;
}

// Built once on first call and shared by every page and every RowReader.
const ServerColumns& uploadedPageColumns() {
    static const ServerColumns columns = makeUploadedColumns();
    return columns;
}

// The answer starts with the total, then a line feed, the page number and kItemEnd. Rows follow,
// each ended by kItemEnd, with fields separated by line feeds.
bool readUploadedPage(std::string_view answer, const server::BaseData* baseData, UploadedPage& out) {
    const std::size_t lineFeed = answer.find('\n');
    const std::size_t itemEnd = answer.find(server::kItemEnd);
    const long long total = text::leadingInteger(answer);
    // A missing total, line feed or first item end means no rows, and out is left untouched.
    if (total <= 0 || lineFeed == std::string_view::npos || itemEnd == std::string_view::npos) return false;
    const ServerColumns& columns = uploadedPageColumns();
    UploadedPage page;
    page.total = toInt32(total);
    // The page number is read only when the line feed comes before the first item end. Otherwise,
    // or when it is below 1, the page is 1.
    if (lineFeed < itemEnd)
        page.page = std::max(1, toInt32(text::leadingInteger(answer.substr(lineFeed + 1, itemEnd - lineFeed - 1))));
    page.pages = pageCount(page.total, kUploadedPageSize);
    // Count of rows on earlier pages. Page 3 gives 4000, so its rows are numbered from 4001.
    const long long first = static_cast<long long>(page.page - 1) * kUploadedPageSize;
    // At most 50 fields are read per row. Anything after the fiftieth field's line feed is
    // ignored.
    std::array<std::string_view, 50> fields;
    for (std::size_t pos = itemEnd + 1;;) {
        const std::size_t end = answer.find(server::kItemEnd, pos);
        if (end == std::string_view::npos) break;  // a last piece without its 0x07 is no row
        const std::string_view row = answer.substr(pos, end - pos);
        pos = end + 1;
        std::size_t count = 0;
        for (std::size_t f = 0; count < fields.size();) {
            const std::size_t nl = row.find('\n', f);
            fields[count++] = row.substr(f, nl == std::string_view::npos ? std::string_view::npos : nl - f);
            if (nl == std::string_view::npos) break;
            f = nl + 1;
        }
        // A row cut short before its upload time ends the answer; the rows before it stay.
        if (count < kUploadedShortestRow) break;
        // Cells are sized to the column count before reading, so every position RowReader gets is
        // a valid index.
        UploadedRow& r = page.rows.emplace_back();
        r.cells.resize(columns.size());
        RowReader(columns, baseData, r, page.sums).read(fields.data(), count);
        // The running number is the earlier pages' rows plus this row's 1-based place on the page.
        r.cells[static_cast<std::size_t>(columns.position(K::Number))] =
            text::integer(first + static_cast<long long>(page.rows.size()));
    }
    // Summary and page box are built after all rows, so they see the final sums.
    page.summary = uploadedSummary(page);
    page.pageBox = pageBoxText(page.page, page.pages);
    out = std::move(page);
    return true;
}

// Collect and returned amounts are appended only when they reach 0.01, so zero totals leave no
// trailing text.
std::u16string uploadedSummary(const UploadedPage& page) {
    std::u16string s = text::pageSummary(u"●未处理预录单共 ", page.total, page.pages, page.page,
                                         static_cast<long long>(page.rows.size()), page.sums.pieces, page.sums.weight);
    if (page.sums.collect >= 0.01) s += u",货款" + text::fixed(page.sums.collect, 2) + u"元";
    if (page.sums.returned >= 0.01) s += u",还货款" + text::fixed(page.sums.returned, 2) + u"元";
    return s;
}

std::string uploadedPageEnvelope(const server::EnvelopeContext& envelope, std::string_view statement, int page,
                                 int knownTotal) {
    // The statement is sent as one item ended by kItemEnd.
    std::string payload(statement);
    payload += server::kItemEnd;
    return server::formatEnvelope(envelope, kUploadedQueryVariant, static_cast<int>(server::Op::PreRecordPage), page,
                                  knownTotal, payload);
}

// Steps run in order: transport, then answer code, then parsing. A negative code becomes
// queryFailure, an answer without rows becomes noRecords with its code, and out changes only on
// full success.
QueryOutcome fetchUploadedPage(util::SharedHttpRequest& http, const GatewayLink& link, std::string_view statement,
                               int page, int knownTotal, const server::BaseData* baseData, UploadedPage& out) {
    const std::string envelope = uploadedPageEnvelope(link.envelope, statement, page, knownTotal);
    std::string_view body;
    if (QueryOutcome o = postList(http, link, envelope, body); !o.ok()) return o;
    const int code = server::answerCode(body);
    if (code < 0) return queryFailure(code);
    UploadedPage read;
    if (!readUploadedPage(body, baseData, read)) return noRecords(code);
    out = std::move(read);
    return {};
}

}  // namespace orvane::records
