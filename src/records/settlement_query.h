#pragma once
// The query of the customer's settlement entries (table client_fee): the condition dialog's
// values turned into the statement, the pages of entries with their sums (OP 6), and the
// balance summary of "查询业务结算情况" (OP 5).
//
// Texts the window shows are UTF-16; statements are GBK. Nothing here keeps state between
// calls: the page keeps the statement, the total and the page it shows.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/query_link.h"
#include "server/session.h"
#include "util/dates.h"
#include "util/http_shared.h"

namespace orvane::records {

// Texts of the page and its dialog.
inline constexpr std::u16string_view kSettlementPageTitle = u"●快递业务结算记录列表";  // the list's title (exports)
inline constexpr std::u16string_view kSettlementExportTitle = u"快件结算记录清单";     // "save" of the page
inline constexpr std::u16string_view kSettlementDialogTitle = u"快件结算记录查询条件输入";

// ---- Conditions ----------------------------------------------------------------------------

struct SettlementTextLimits {
    static constexpr int invoice = 22, date = 10, clerk = 30;
};

// Every field of "快件结算记录查询条件输入", as typed.
struct SettlementConditions {
    std::u16string invoice;     // 发票号 (LIKE)
    std::u16string from;        // 缴款日期
    std::u16string to;          // 至
    bool acknowledged = true;   // 核收 (type 0)
    bool clearing = true;       // 清缴 (type 1)
    double amountFrom = 0;      // 金额
    double amountTo = 0;        // 至
    std::u16string clerk;       // 经办人
};

// The dialog as it first opens: today - 30 days to today, both types ticked.
SettlementConditions defaultSettlementConditions(const util::CivilDate& today);
// "重新输入": both boxes ticked, amounts 0, 经办人 and 发票号 emptied; the dates stay.
void resetSettlementConditions(SettlementConditions& conditions);

// A confirmed dialog: the statement (GBK) or the collected date errors.
struct SettlementQueryBuild {
    std::string statement;  // " FROM tarvo.dbo.client_fee WHERE ..."; empty when errors
    std::u16string errors;  // shown under util::kDateErrorCaption; the dialog stays open
    std::u16string from;    // the range texts the dialog shows afterwards
    std::u16string to;
    bool ok() const { return errors.empty(); }
};

// The customer and the date range, then type, amount from, amount to, 经办人 and 发票号.
// Amounts: from 0.01 or more " AND ffee>=%.2f"; to 0.01 or more and not below from
// " AND ffee<=%.2f".
SettlementQueryBuild buildSettlementQuery(const SettlementConditions& conditions, const server::ServerSession& session,
                                          const util::CivilDate& today);

// ---- Pages ---------------------------------------------------------------------------------

// Rows per page of OP 6, for the running numbers and the page count alike (the server's page).
inline constexpr int kSettlementPageSize = 1000;
inline constexpr unsigned kSettlementQueryVariant = 3;  // WER of the list request

enum class SettlementColumn {
    Number = 0,  // 序号
    Date,        // 结算日期
    Invoice,     // 发票号
    Type,        // 类别
    Fee,         // 结算金额
    Ticket,      // 票单金额
    Currency,    // 币种
    Source,      // 原币金额
    Clerk,       // 经办人
    Input,       // 录入
    Memo,        // 备注
};
inline constexpr int kSettlementColumnCount = 11;

struct SettlementColumnInfo {
    std::u16string_view header;
    int width;
    bool centred;
    bool right;
};
const SettlementColumnInfo& settlementColumn(SettlementColumn column);

struct SettlementRow {
    std::int32_t id = 0;                // the entry identifier (item data)
    std::vector<std::u16string> cells;  // SettlementColumn order
    bool counted = true;                // false for a short last row (listed, not counted)
};

struct SettlementPage {
    int total = 0;
    int page = 1;
    int pages = 0;
    std::vector<SettlementRow> rows;
    int counted = 0;
    double fee = 0;     // 结算
    double ticket = 0;  // 票单
    double source = 0;  // 原币
    std::u16string summary;  // "●共 %d 条，%d 页。◇当前为第%d页：..."
    std::u16string pageBox;  // "%d页"
};

// Reads an OP 6 answer into `out` (replacing it). False, and `out` unchanged, when the answer
// holds no rows.
bool readSettlementPage(std::string_view answer, SettlementPage& out);
// OP 6 for `page` of `statement` (GBK) with the total known so far (0 for a new query). `out`
// changes only when the outcome is Ok.
QueryOutcome fetchSettlementPage(util::SharedHttpRequest& http, const GatewayLink& link, std::string_view statement,
                                 int page, int knownTotal, SettlementPage& out);

// ---- Summary (OP 5) ------------------------------------------------------------------------

inline constexpr std::size_t kSettlementSummaryBufferSize = 1024;
inline constexpr std::u16string_view kSummaryTransportText = u"通讯错误，查询失败。";

struct SettlementSummary {
    double credit = 0;         // 信用额度
    double balance = 0;        // 结算余额
    double unacknowledged = 0; // lines 5 + 7
    int tickets = 0;           // lines 6 + 8
};

// Reads the lines after the first of an OP 5 answer; reading stops at the first missing line.
SettlementSummary readSettlementSummary(std::string_view answer);
// The message box text, with `now` as the local query time.
std::u16string settlementSummaryText(const SettlementSummary& summary, const util::CivilDateTime& now);
// OP 5; on Ok `message` holds the summary text, otherwise the failure's message.
QueryOutcome fetchSettlementSummary(const GatewayLink& link, const util::CivilDateTime& now, std::u16string& message);

}  // namespace orvane::records
