#include "records/query_link.h"

#include "util/numbers.h"
#include "util/utf.h"

namespace orvane::records {
namespace {

std::u16string withNumber(std::u16string_view text, long long n) {
    std::u16string out(text);
    for (char c : util::formatInteger(n)) out += static_cast<char16_t>(c);
    return out;
}

}  // namespace

QueryOutcome transportFailure(int code) {
    return {QueryStatus::TransportFailure, code, withNumber(u"与服务器通讯失败。返回值：", code)};
}

QueryOutcome queryFailure(int code) { return {QueryStatus::QueryFailure, code, withNumber(u"查询失败。返回值：", code)}; }

QueryOutcome noRecords(int code) { return {QueryStatus::NoRecords, code, std::u16string(kNoRecordsText)}; }

std::u16string pageBoxText(int page, int pages) { return withNumber(u"", page >= pages ? 1 : page + 1) + u"页"; }

int pageToGo(std::u16string_view box, int currentPage, int pages) {
    if (pages < 2) return 0;
    const auto typed = util::leadingInteger(box);
    if (!typed || *typed <= 0 || *typed == currentPage) return 0;
    return *typed < pages ? static_cast<int>(*typed) : pages;
}

int pageCount(int total, int pageSize) {
    if (total <= 0 || pageSize <= 0) return 0;
    return static_cast<int>((static_cast<long long>(total) + pageSize - 1) / pageSize);
}

}  // namespace orvane::records
