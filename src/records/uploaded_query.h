#pragma once
// The customer's uploaded pre-records that wait on the server (table rec_pre_input): the
// condition dialog's texts turned into the statement, and the pages of 2000 rows with their
// sums (OP 8).
//
// Texts the window shows are UTF-16; statements are GBK. Nothing here keeps state between
// calls: the page keeps the conditions, the statement, the total and the page it shows.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "records/query_link.h"
#include "records/server_columns.h"
#include "server/base_data.h"
#include "server/session.h"
#include "util/http_shared.h"

namespace orvane::records {

inline constexpr std::u16string_view kUploadedPageTitle = u"●已上传未处理预录业务记录列表";  // exports
inline constexpr std::u16string_view kUploadedExportTitle = u"未处理的预录快件记录清单";     // "save"
inline constexpr std::u16string_view kUploadedDialogTitle = u"预录快件记录查询条件输入";

// ---- Conditions ----------------------------------------------------------------------------

// The 16 texts of the dialog, in the dialog's order.
enum class UploadedField {
    Waybill = 0,   // 运单号
    Transfer,      // 转单号
    Reference,     // 参考号
    Customs,       // 报关号
    DateFrom,      // 业务日期
    DateTo,        // 至
    TimeFrom,      // 上传时间
    TimeTo,        // 至
    Kind,          // (渠道)类别: a kind's name
    Destination,   // 目的地
    Sender,        // 发件人
    Department,    // 部门
    Receiver,      // 收件人
    Phone,         // 电话
    Mark,          // 标签
    Reserve,       // 留用
};
inline constexpr int kUploadedFieldCount = 16;

// The label and the most characters of each text.
struct UploadedFieldInfo {
    std::u16string_view label;
    int maxChars;
    std::string_view option;  // the command line's name of the text ("waybill", "date-from", ...)
};
const UploadedFieldInfo& uploadedField(UploadedField field);

using UploadedConditions = std::array<std::u16string, kUploadedFieldCount>;

// An upload time as the statement compares it: "yyyy.mm.dd hh:mm:ss" and ".0" for a start, the
// same day at "23:59:59.998" for an end when only a date was typed. The numbers are the runs of
// digits (a first run of eight digits is yyyymmdd; a year of one or two digits gets 2000
// added); a start without a time is at "00:00:00.0", an end without a time at "23:59:59.998".
// Empty when the text does not hold a date (fewer than 8 or more than 31 characters, a year
// outside 1900..9999, a month outside 1..12, a day outside 1..31 or a time outside the day);
// a day past the month's end is its last day.
std::string normalizeDateTime(std::u16string_view text, bool isEnd);

// The statement of "确认查询" (GBK): the customer's waiting pre-records, then each condition
// whose text is not empty, in the query's order. Every value goes through sqlText; a business
// date that does not normalise, an upload time that does not normalise and a kind not offered
// for entry add nothing.
std::string buildUploadedQuery(const UploadedConditions& conditions, const server::ServerSession& session,
                               const server::BaseData& baseData);

// ---- Pages ---------------------------------------------------------------------------------

inline constexpr int kUploadedPageSize = 2000;
inline constexpr unsigned kUploadedQueryVariant = 11;  // WER of the list request
// A row that ends before this field ends the reading of the answer.
inline constexpr std::size_t kUploadedShortestRow = 14;

// The columns of page 5, in list order.
const ServerColumns& uploadedPageColumns();

struct UploadedRow {
    std::int32_t id = 0;                // the server identifier (item data)
    std::vector<std::u16string> cells;  // uploadedPageColumns() order
    bool changed = false;               // rewritten after a change: drawn in red
};

struct UploadedSums {
    long long pieces = 0;
    double weight = 0;
    long long quantity = 0;
    double collect = 0;   // 代收货款
    double returned = 0;  // 返回货款 (the page has no such column)
};

struct UploadedPage {
    int total = 0;
    int page = 1;
    int pages = 0;
    std::vector<UploadedRow> rows;
    UploadedSums sums;
    std::u16string summary;  // "●未处理预录单共 %d 票，%d 页。◇当前为第%d页：..."
    std::u16string pageBox;  // "%d页"
};

// Reads an OP 8 answer into `out` (replacing it). False, and `out` unchanged, when the answer
// holds no rows. `baseData` names the kinds (null: the kind cells stay empty).
bool readUploadedPage(std::string_view answer, const server::BaseData* baseData, UploadedPage& out);
std::u16string uploadedSummary(const UploadedPage& page);

// The OP 8 envelope for `page` of `statement` with the total known so far.
std::string uploadedPageEnvelope(const server::EnvelopeContext& envelope, std::string_view statement, int page,
                                 int knownTotal);
// OP 8 through the shared HTTP request (the answer may be large). `out` changes only when the
// outcome is Ok.
QueryOutcome fetchUploadedPage(util::SharedHttpRequest& http, const GatewayLink& link, std::string_view statement,
                               int page, int knownTotal, const server::BaseData* baseData, UploadedPage& out);

}  // namespace orvane::records
