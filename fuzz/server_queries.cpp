// The readers of the server's query answers over any text (the first byte chooses): record
// pages, record details, the fields for printing, settlement pages and summaries, uploaded
// pages, pre-records with their goods and pieces, and the template list and template answers.
// A page reader that refuses leaves the page as it was; an accepted page has a cell for every
// column of every row and finite sums; texts fit their fields; views point into the answer; no
// text of the answer becomes markup in the detail panel.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "print/template_download.h"
#include "records/record_query.h"
#include "records/settlement_query.h"
#include "records/uploaded_query.h"
#include "records/uploaded_record.h"
#include "server/base_data.h"

using namespace orvane;

namespace {

void check(bool promise) {
    if (!promise) std::abort();
}

const std::shared_ptr<const server::BaseData>& kinds() {
    static const auto data = server::parseBaseData(
        "VD\nEMB\nEMS\tEMS\nDHL\tDHL\n\nEME\n\nGPB\nVERSION:2\n0,1\tBJ\tS04\t100000\t\xB1\xB1\xBE\xA9\tBeijing\tCN\tCHN\n"
        "\nGPE\n\nEPB\n\nEPE\n\a",
        nullptr, {});
    return data;
}

template <std::size_t N>
bool terminated(const char (&field)[N]) {
    return std::memchr(field, '\0', N) != nullptr;
}

bool inside(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

// Sets the total to -5, a value no read leaves behind, so a refused read can be seen to have left
// the page untouched.
void recordPage(std::string_view answer, bool withKinds) {
    records::RecordPageContext context;
    if (withKinds) context.baseData = kinds();
    context.now = util::CivilDateTime{util::CivilDate{2026, 12, 13}, 10, 30, 0};
    records::RecordPage page;
    page.total = -5;
    if (!records::readRecordPage(answer, context, page)) {
        // A refused page still holds the -5 total and no rows; any partial fill before refusing
        // fails here.
        check(page.total == -5 && page.rows.empty());
        return;
    }
    const std::size_t columns = records::recordPageColumns().size();
    for (const auto& row : page.rows) check(row.cells.size() == columns);
    const auto& s = page.sums;
    // Each sum read from the answer's numbers must be finite; a NaN or infinity from the text
    // fails the run.
    for (double v : {s.weight, s.freight, s.collect, s.returned, s.insured, s.declared, s.duty}) check(std::isfinite(v));
    (void)records::recordSummary(page);
    // With a limit of 64 passed in, every list it splits the tracked numbers into must hold fewer
    // than 64.
    for (const auto& list : records::trackingLists(page.tracked, 64)) check(list.size() < 64);
    (void)records::applyTracking(answer, page);
}

// The detail panel's HTML holds only the writer's own elements: every value of the answer is
// escaped, so no text of the server becomes markup (a script, a frame, an event attribute).
void recordDetail(std::string_view answer) {
    // The endpoint is fixed, so the answer is the only input that changes the HTML.
    const records::RecordDetail d = records::readRecordDetail(answer, server::GatewayEndpoint{"10.0.0.1", 8080});
    static const std::u16string_view kOwnElements[] = {u"table", u"tr", u"td", u"font", u"a", u"b"};
    const std::u16string& html = d.html;
    // Visits every '<' in the HTML, searching again from one past the last one found.
    for (std::size_t at = html.find(u'<'); at != std::u16string::npos; at = html.find(u'<', at + 1)) {
        std::size_t name = at + 1;
        // A closing tag has its '/' skipped, so "</td>" is checked under the name "td".
        if (name < html.size() && html[name] == u'/') ++name;
        std::size_t end = name;
        // The element name is the run of ASCII letters after the '<' or "</".
        while (end < html.size() && ((html[end] >= u'a' && html[end] <= u'z') || (html[end] >= u'A' && html[end] <= u'Z')))
            ++end;
        const std::u16string_view element(html.data() + name, end - name);
        // The name must be one of the writer's own elements; an empty name, as in "<1" or "< ", is
        // not in the list and fails.
        check(std::find(std::begin(kOwnElements), std::end(kOwnElements), element) != std::end(kOwnElements));
        // The name must be followed by '>' or a space; a '<' or "</" at the very end gives end ==
        // size and fails.
        check(end < html.size() && (html[end] == u'>' || html[end] == u' '));
    }
}

void settlementPage(std::string_view answer) {
    records::SettlementPage page;
    // Same -5 marker as the record page, to show a refusal changes nothing.
    page.total = -5;
    if (!records::readSettlementPage(answer, page)) {
        check(page.total == -5 && page.rows.empty());
        return;
    }
    for (const auto& row : page.rows) check(row.cells.size() == records::kSettlementColumnCount);
    for (double v : {page.fee, page.ticket, page.source}) check(std::isfinite(v));
}

void settlementSummary(std::string_view answer) {
    const records::SettlementSummary s = records::readSettlementSummary(answer);
    for (double v : {s.credit, s.balance, s.unacknowledged}) check(std::isfinite(v));
    (void)records::settlementSummaryText(s, util::CivilDateTime{util::CivilDate{2026, 12, 13}, 10, 30, 0});
}

void uploadedPage(std::string_view answer, bool withKinds) {
    records::UploadedPage page;
    page.total = -5;
    // The kinds go in as a raw pointer, null when the flag bit is clear, so the page is read both
    // with and without kind data.
    if (!records::readUploadedPage(answer, withKinds ? kinds().get() : nullptr, page)) {
        check(page.total == -5 && page.rows.empty());
        return;
    }
    const std::size_t columns = records::uploadedPageColumns().size();
    for (const auto& row : page.rows) check(row.cells.size() == columns);
    for (double v : {page.sums.weight, page.sums.collect, page.sums.returned}) check(std::isfinite(v));
    (void)records::uploadedSummary(page);
}

void preRecord(std::string_view answer, int detail) {
    // 42 is the record id passed in; the record and every good and piece read from the answer must
    // carry it.
    const records::PreRecord p = records::readPreRecord(answer, 42, detail);
    check(p.record.id == 42 && terminated(p.record.NO) && terminated(p.record.EMSKIND));
    for (const auto& g : p.goods) check(g.parent == 42 && terminated(g.cgoods) && terminated(g.cunit));
    for (const auto& piece : p.pieces) check(piece.parent == 42 && terminated(piece.cgoods) && terminated(piece.cnum));
    // Detail 0 must read neither goods nor pieces, whatever the answer holds.
    if (detail == 0) check(p.goods.empty() && p.pieces.empty());
    (void)records::printConsignmentOf(p, kinds().get());
}

void templates(std::string_view answer) {
    std::vector<print::TemplateListEntry> list;
    // An accepted list stays within the maximum, and a refused one leaves the list empty.
    if (print::parseTemplateList(answer, list)) check(list.size() <= print::kTemplateListMax);
    else check(list.empty());
    for (const auto& entry : list) {
        // No template name keeps a newline.
        check(entry.nameGbk.find('\n') == std::string::npos);
        (void)print::acceptableTemplateName(entry.nameGbk);
    }
    // The same answer is also read as a template answer, independent of whether it parsed as a
    // list.
    if (auto payload = print::parseTemplateAnswer(answer)) {
        check(!payload->definition.empty() && !payload->workbook.empty());
        // Both parts must be views into the answer itself, not into a copy that could go away.
        check(inside(payload->definition, answer) && inside(payload->workbook, answer));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view answer = fuzz::asText(data + 1, size - 1);
    // The top bit chooses whether kinds are used, and data[0] % 8 is the low three bits. Case 6
    // takes its detail from bits 3 to 7, flag included, e.g. 0x8E gives case 6 and detail 17 % 12
    // = 5.
    const bool flag = data[0] & 0x80;
    switch (data[0] % 8) {
    case 0: recordPage(answer, flag); break;
    case 1: recordDetail(answer); break;
    case 2: {
        const records::ServerRecordFields f = records::readServerRecord(answer, 9);
        // Only decimal values are checked; every one read must be finite.
        for (const auto& v : f.values)
            if (v.type == records::TagType::Decimal) check(std::isfinite(v.decimal));
        break;
    }
    case 3: settlementPage(answer); break;
    case 4: settlementSummary(answer); break;
    case 5: uploadedPage(answer, flag); break;
    case 6: preRecord(answer, (data[0] >> 3) % 12); break;
    default: templates(answer); break;
    }
    return 0;
}
