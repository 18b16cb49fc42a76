/*
 * Covers two server paths for the customer's settlement entries. The page path:
 * buildSettlementQuery checks the date range and writes a client_fee statement,
 * fetchSettlementPage posts it with the page number and the known total, and readSettlementPage
 * turns the row answer into cells, sums and the summary and page-box texts. The summary path:
 * fetchSettlementSummary posts a fixed request into a stack buffer, readSettlementSummary takes
 * numbers from fixed answer lines, and settlementSummaryText lays them out. Each out parameter is
 * replaced only once its step has fully succeeded.
 */
#include "records/settlement_query.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "records/query_text.h"
#include "records/sql_text.h"
#include "server/endpoints.h"
#include "util/numbers.h"

namespace orvane::records {
namespace {

// The entries follow SettlementColumn's numbering, because settlementColumn indexes this table by
// the enum's value.
constexpr SettlementColumnInfo kColumns[kSettlementColumnCount] = {
    {u"序号", 50, false, false},     {u"结算日期", 80, false, false}, {u"发票号", 150, false, false},
    {u"类别", 40, true, false},      {u"结算金额", 80, false, true},  {u"票单金额", 80, false, true},
    {u"币种", 40, false, false},     {u"原币金额", 80, false, true},  {u"经办人", 100, false, false},
    {u"录入", 100, false, false},    {u"备注", 290, false, false},
};

// A full row has this many fields; the eleventh starts the remark.
constexpr std::size_t kFieldCount = 11;

// An amount typed in the dialog; anything that is no finite number counts as 0.
double amount(double value) { return std::isfinite(value) ? value : 0.0; }

// Assumes row.cells has already been resized to kSettlementColumnCount.
std::u16string& cell(SettlementRow& row, SettlementColumn column) {
    return row.cells[static_cast<std::size_t>(column)];
}

// The counted, fee, ticket and source figures cover only the rows readSettlementPage counted, not
// every listed row.
std::u16string settlementSummaryLine(const SettlementPage& page) {
    std::u16string s = u"●共 ";
    s += text::integer(page.total);
    s += u" 条，";
    s += text::integer(page.pages);
    s += u" 页。◇当前为第";
    s += text::integer(page.page);
    s += u"页：";
    s += text::integer(page.counted);
    s += u"条,结算";
    s += text::fixed(page.fee, 2);
    s += u"元,票单";
    s += text::fixed(page.ticket, 2);
    s += u"元,原币计";
    s += text::fixed(page.source, 2);
    return s;
}

}  // namespace

SettlementConditions defaultSettlementConditions(const util::CivilDate& today) {
    SettlementConditions c;
    const util::DateRangeText range = util::defaultDateRange(today);
    c.from = text::widen(range.from);
    c.to = text::widen(range.to);
    return c;
}

// The date range is left as it is; only the type boxes, the amounts and the texts are reset.
void resetSettlementConditions(SettlementConditions& conditions) {
    conditions.acknowledged = true;
    conditions.clearing = true;
    conditions.amountFrom = 0;
    conditions.amountTo = 0;
    conditions.clerk.clear();
    conditions.invoice.clear();
}

SettlementQueryBuild buildSettlementQuery(const SettlementConditions& c, const server::ServerSession& session,
                                          const util::CivilDate& today) {
    SettlementQueryBuild build;
    const util::DateRangeCheck range = util::checkDateRange(c.from, c.to, today);
    build.from = c.from;
    // If checkDateRange moved the end date, the dialog is given the corrected text; otherwise the
    // text stays as typed.
    build.to = util::normalizeDate(c.to) != range.to ? text::widen(range.to) : c.to;
    // On errors, only from, to and errors are set, and the statement stays empty.
    if (!range.ok()) {
        build.errors = range.errors;
        return build;
    }
    std::string& s = build.statement;
    s = " FROM tarvo.dbo.client_fee WHERE icid=";
    util::appendInteger(s, session.customerId);
    s += " AND dpdate BETWEEN ";
    appendQuoted(s, range.rangeFrom);
    s += " AND ";
    appendQuoted(s, range.rangeTo);
    // Exactly one ticked box adds a type filter (acknowledged alone gives ntype=0). Both or
    // neither ticked add none.
    if (c.acknowledged && !c.clearing) s += " AND ntype=0";
    if (c.clearing && !c.acknowledged) s += " AND ntype=1";
    const double from = amount(c.amountFrom);
    const double to = amount(c.amountTo);
    // A bound applies only from 0.01 upward. The upper bound also has to be at least the lower
    // one, so 50 to 20 sends only ffee>=50.00.
    if (from >= 0.01) {
        s += " AND ffee>=";
        util::appendFixed(s, from, 2);
    }
    if (to >= 0.01 && to >= from) {
        s += " AND ffee<=";
        util::appendFixed(s, to, 2);
    }
    // The clerk must match exactly, while the invoice matches as a substring, escaped by sqlText
    // inside the LIKE literal.
    if (const std::string clerk = text::dialogValue(c.clerk); !clerk.empty()) {
        s += " AND cmname=";
        appendQuoted(s, clerk);
    }
    if (const std::string invoice = text::dialogValue(c.invoice); !invoice.empty()) {
        s += " AND cinvoice LIKE '%";
        s += sqlText(invoice);
        s += "%'";
    }
    return build;
}

const SettlementColumnInfo& settlementColumn(SettlementColumn column) {
    const auto i = static_cast<std::size_t>(column);
    // A column value outside the table falls back to the first entry.
    return kColumns[i < std::size(kColumns) ? i : 0];
}

bool readSettlementPage(std::string_view answer, SettlementPage& out) {
    server::RowAnswer rows;
    // An unreadable answer returns false before any field of out is touched.
    if (!server::readRowAnswer(answer, rows)) return false;
    SettlementPage page;
    page.total = rows.total;
    // The page is forced to at least 1 so the first row number cannot go negative. For example,
    // page 3 with size S numbers its rows from 2S+1.
    page.page = std::max(1, rows.page);
    page.pages = pageCount(page.total, kSettlementPageSize);
    const long long first = static_cast<long long>(page.page - 1) * kSettlementPageSize;
    for (const auto& f : rows.rows) {
        SettlementRow& row = page.rows.emplace_back();
        row.cells.resize(kSettlementColumnCount);
        // The leading integer is clamped into the int32 range before it is narrowed.
        row.id = static_cast<std::int32_t>(std::clamp<long long>(text::leadingInteger(f[0]), INT32_MIN, INT32_MAX));
        cell(row, SettlementColumn::Number) = text::integer(first + static_cast<long long>(page.rows.size()));
        // at() is 1-based; a field past the end reads as empty, so a short row still fills the
        // cells it has.
        auto at = [&](std::size_t n) { return n <= f.size() ? f[n - 1] : std::string_view(); };
        cell(row, SettlementColumn::Date) = text::field(at(2));
        cell(row, SettlementColumn::Invoice) = text::field(at(3));
        // Only type 1 is a clearing payment; every other type is an acknowledged amount with
        // its ticket amount.
        const bool clearing = f.size() >= 4 && text::leadingInteger(at(4)) == 1;
        if (f.size() >= 4) cell(row, SettlementColumn::Type) = clearing ? u"清缴" : u"核收";
        const double fee = text::leadingDecimal(at(5));
        const double ticket = text::leadingDecimal(at(6));
        const double source = text::leadingDecimal(at(8));
        if (f.size() >= 5) cell(row, SettlementColumn::Fee) = text::fixed(fee, 2);
        // Clearing rows leave the ticket cell blank, and their ticket amount is not summed.
        if (f.size() >= 6 && !clearing) cell(row, SettlementColumn::Ticket) = text::fixed(ticket, 2);
        cell(row, SettlementColumn::Currency) = text::field(at(7));
        if (f.size() >= 8) cell(row, SettlementColumn::Source) = text::fixed(source, 2);
        cell(row, SettlementColumn::Clerk) = text::field(at(9));
        cell(row, SettlementColumn::Input) = text::field(at(10));
        if (f.size() < kFieldCount) {
            // A short row is listed as far as it goes, but neither counted nor summed, and it
            // ends the reading.
            row.counted = false;
            break;
        }
        // The remark is the rest of the row, its line feeds included.
        const char* remarkEnd = f.back().data() + f.back().size();
        cell(row, SettlementColumn::Memo) =
            text::field(std::string_view(f[kFieldCount - 1].data(), static_cast<std::size_t>(remarkEnd - f[kFieldCount - 1].data())));
        // Only full rows reach this point, so the sums ignore a trailing short row.
        ++page.counted;
        page.fee += fee;
        if (!clearing) page.ticket += ticket;
        page.source += source;
    }
    page.summary = settlementSummaryLine(page);
    page.pageBox = pageBoxText(page.page, page.pages);
    out = std::move(page);
    return true;
}

QueryOutcome fetchSettlementPage(util::SharedHttpRequest& http, const GatewayLink& link, std::string_view statement,
                                 int page, int knownTotal, SettlementPage& out) {
    std::string payload(statement);
    payload += server::kItemEnd;
    const std::string envelope = server::formatEnvelope(
        link.envelope, kSettlementQueryVariant, static_cast<int>(server::Op::SettlementEntries), page, knownTotal, payload);
    std::string_view body;
    // A transport failure returns here, a negative answer code is a query failure, and an answer
    // with no readable rows is reported as no records, with its code.
    if (QueryOutcome o = postList(http, link, envelope, body); !o.ok()) return o;
    const int code = server::answerCode(body);
    if (code < 0) return queryFailure(code);
    SettlementPage read;
    if (!readSettlementPage(body, read)) return noRecords(code);
    out = std::move(read);
    return {};
}

SettlementSummary readSettlementSummary(std::string_view answer) {
    // Lines 2 to 8 of the answer; the first missing line ends the reading.
    double decimals[8] = {};
    long long integers[8] = {};
    std::size_t pos = answer.find('\n');
    // The loop also stops when a line feed is the answer's last byte.
    for (int line = 2; line <= 8 && pos != std::string_view::npos && pos + 1 < answer.size(); ++line) {
        const std::size_t start = pos + 1;
        pos = answer.find('\n', start);
        const std::string_view text =
            answer.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start);
        decimals[line - 1] = text::leadingDecimal(text);
        integers[line - 1] = text::leadingInteger(text);
    }
    SettlementSummary s;
    s.credit = decimals[1];
    s.balance = decimals[2];
    s.unacknowledged = decimals[4] + decimals[6];
    // Each count is clamped before the two are added: a hostile pair must not overflow.
    const auto count = [&](int i) { return std::clamp<long long>(integers[i], INT_MIN, INT_MAX); };
    s.tickets = static_cast<int>(std::clamp<long long>(count(5) + count(7), INT_MIN, INT_MAX));
    return s;
}

// With credit 1000, balance 200 and unacknowledged 300, the shipping balance is 200+1000-300 =
// 900.00 and the actual balance is 200-300 = -100.00.
std::u16string settlementSummaryText(const SettlementSummary& s, const util::CivilDateTime& now) {
    constexpr std::u16string_view kRule = u"────────────────────\r\n";
    std::u16string t = u"业务结算情况\r\n";
    t += kRule;
    t += u"信用额度:" + text::padded(s.credit, 12, 2) + u"\r\n";
    t += u"结算余额:" + text::padded(s.balance, 12, 2) + u"\r\n";
    t += u"未核金额:" + text::padded(s.unacknowledged, 12, 2) + u"[" + text::integer(s.tickets) + u"票]\r\n";
    t += u"发货余额:" + text::padded(s.balance + s.credit - s.unacknowledged, 12, 2) + u"[含信用" +
         text::fixed(s.credit, 2) + u"]\r\n";
    t += u"实际余额:" + text::padded(s.balance - s.unacknowledged, 12, 2) + u"[概算供参考]\r\n";
    t += kRule;
    t += u"查询时间:" + text::widen(util::formatDashedDateTime(now)) + u"[本地]\r\n";
    return t;
}

QueryOutcome fetchSettlementSummary(const GatewayLink& link, const util::CivilDateTime& now, std::u16string& message) {
    const std::string envelope = server::formatEnvelope(
        link.envelope, 1, static_cast<int>(server::Op::SettlementSummary), 0, 1, std::string_view("\a", 1));
    char buffer[kSettlementSummaryBufferSize];
    const int n = server::postGateway(link.endpoint, server::endpoints::kTrans, envelope, buffer, sizeof buffer,
                                      link.deadline);
    // An answer that fills the buffer up to its last byte counts as truncated. A non-positive n is
    // passed on as the transport code; otherwise kGatewayTruncated is used.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer - 1) {
        message = kSummaryTransportText;
        return {QueryStatus::TransportFailure, n <= 0 ? n : server::kGatewayTruncated, message};
    }
    const std::string_view answer(buffer, static_cast<std::size_t>(n));
    const int code = server::answerCode(answer);
    // Unlike the page fetch, a code of 0 also counts as a failure here.
    if (code <= 0) {
        message = server::returnCodeText(code);
        return {QueryStatus::QueryFailure, code, message};
    }
    // On every path, message holds either the error text or the finished summary.
    message = settlementSummaryText(readSettlementSummary(answer), now);
    return {};
}

}  // namespace orvane::records
