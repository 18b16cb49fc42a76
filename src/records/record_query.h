#pragma once
// The query of the customer's server records (table client_rec): the condition dialog's values
// turned into the statement, the pages of 5000 rows with their sums, colours and tracking
// columns (OP 1, OP 13), one record's detail panel (OP 2), and one record's fields for printing
// waybills from the server data (OP 7).
//
// Texts the window shows are UTF-16; statements and record fields are GBK. Nothing here keeps
// state between calls: the page keeps the statement, the total and the page it shows.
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
#include "util/dates.h"
#include "util/http_shared.h"

namespace orvane::records {

// Texts of the page and its dialog.
inline constexpr std::u16string_view kRecordPageTitle = u"●业务记录列表";        // the list's title (exports)
inline constexpr std::u16string_view kRecordExportTitle = u"快件记录清单";       // "save" of the page
inline constexpr std::u16string_view kRecordDialogTitle = u"快件记录查询条件输入";

// ---- Conditions ----------------------------------------------------------------------------

// The date column the range applies to; the dialog's label switches through them in order.
enum class DateColumn { Business = 0, Entry = 1, Send = 2 };
// "ddate", "dsysdate", "dsenddate".
std::string_view dateColumnName(DateColumn column);
// "▼日期为业务日期", "▼日期为录单日期时间", "▼日期为发送日期时间".
std::u16string_view dateSwitchLabel(DateColumn column);
// Green (0,128,0), navy (0,0,128), maroon (128,0,0).
Rgb dateSwitchColour(DateColumn column);
DateColumn nextDateColumn(DateColumn column);

// The record state pick list: 0..10 one state, 11 "全部", 12 "所有已发送", 13 "未送达正常件",
// 14 "所有异常件".
inline constexpr int kStateFilterCount = 15;
inline constexpr int kStateFilterAll = 11;
// The pick list text; empty outside 0..14.
std::u16string_view stateFilterText(int index);

// The dialog's limits (characters) of its texts.
struct RecordTextLimits {
    static constexpr int waybill = 30, date = 30, destination = 63, payDir = 3, sender = 30, department = 30,
                         receiver = 60, phone = 63, mark = 15, reserve = 30, transfer = 30, reference = 30,
                         customs = 30;
};

// Every field of "快件记录查询条件输入", as typed.
struct RecordConditions {
    std::u16string waybill;      // 运单号 (LIKE)
    int pieces = 0;              // 件数: above 0 equal, below 0 not equal to its negation
    std::u16string from;         // 日期
    std::u16string to;           // 至
    DateColumn dateColumn = DateColumn::Business;
    std::u16string kindName;     // (渠道)类别: a kind's name
    std::array<bool, 3> itemTypes{true, true, true};  // 文件, 包裹, 防水袋
    std::u16string destination;  // 目的地
    std::array<bool, 3> languages{true, true, true};  // 大陆, 华语, 外语
    bool unsettled = true;       // 未核收
    bool settled = true;         // 已核收
    std::array<bool, 3> payWays{true, true, true};    // 月结, 现付, 到付
    int state = kStateFilterAll; // 记录状态
    std::u16string payDir;       // 结算: PP, CC, COD, DP
    std::u16string sender;       // 发件人
    std::u16string department;   // 所属部门
    std::u16string receiver;     // 收件人 (LIKE)
    std::u16string phone;        // 收件电话 (LIKE)
    std::u16string mark;         // 标签 (LIKE)
    std::u16string reserve;      // 留用串 (LIKE)
    std::u16string transfer;     // 转单号 (LIKE)
    std::u16string reference;    // 参考号 (LIKE)
    std::u16string customs;      // 报关号 (LIKE)
};

// The dialog as it first opens: today - 30 days to today, business date, everything ticked.
RecordConditions defaultRecordConditions(const util::CivilDate& today);
// "重新输入": all boxes ticked, state "全部", texts and numbers emptied; the dates and the date
// column stay.
void resetRecordConditions(RecordConditions& conditions);

// The three-way rule of a group of boxes for the values 0, 1, 2 on `column`: one ticked
// " AND column=n", two " AND column IN(a,b)" (ascending), none or all nothing.
std::string threeWayCondition(std::string_view column, const std::array<bool, 3>& ticked);

// A confirmed dialog: the statement (GBK) or the collected date errors.
struct RecordQueryBuild {
    std::string statement;  // " FROM tarvo.dbo.client_rec a ..."; empty when errors
    std::u16string errors;  // shown under util::kDateErrorCaption; the dialog stays open
    std::u16string from;    // the range texts the dialog shows afterwards (a future "to" is today)
    std::u16string to;
    bool ok() const { return errors.empty(); }
};

// The statement of "确认查询": the customer and the date range (the picture join when the
// login's pictureFlag is set), then the conditions in the page's order. Every text value goes
// through sqlText; the kind condition is sent (with the kind's code) only when a kind of that
// name is offered for entry.
RecordQueryBuild buildRecordQuery(const RecordConditions& conditions, const server::ServerSession& session,
                                  const server::BaseData& baseData, const util::CivilDate& today);

// ---- Pages ---------------------------------------------------------------------------------

inline constexpr int kRecordPageSize = 5000;
inline constexpr unsigned kRecordQueryVariant = 11;  // WER of the list request
// The tracking identifiers of one OP 13 request stay below this many bytes.
inline constexpr std::size_t kTrackingListCapacity = 50000;

// The columns of the record page, in list order, with "天数" last (outside the catalogue).
const ServerColumns& recordPageColumns();
// The list position of "天数".
int recordDaysColumn();

struct RecordRow {
    std::int32_t id = 0;                // the server record identifier (item data)
    int state = 0;
    std::vector<std::u16string> cells;  // recordPageColumns() order
    Rgb colour;                         // text colour; the background is white
};

struct RecordSums {
    long long pieces = 0;
    double weight = 0;
    double freight = 0;
    double collect = 0;    // 代收货款
    double returned = 0;   // 返回货款
    long long quantity = 0;
    long long reserve = 0; // 留用数
    double insured = 0;
    double declared = 0;
    double duty = 0;
};

struct RecordPage {
    int total = 0;
    int page = 1;
    int pages = 0;
    std::vector<RecordRow> rows;
    RecordSums sums;
    std::vector<std::int32_t> tracked;  // rows with a state above 0, for the tracking request
    bool trackingShown = false;         // the tracking request answered
    std::u16string summary;             // "●共 %d 票，%d 页。◇当前为第%d页：..."
    std::u16string pageBox;             // "%d页"
};

// What reading a page needs besides the answer.
struct RecordPageContext {
    std::shared_ptr<const server::BaseData> baseData;  // kind names; null shows the codes
    util::CivilDateTime now;                           // "天数" of records not delivered
};

// Reads an OP 1 answer into `out` (replacing its rows, sums and texts). False, and `out`
// unchanged, when the answer holds no rows (a total of 0, or a missing line feed or 0x07).
bool readRecordPage(std::string_view answer, const RecordPageContext& context, RecordPage& out);
// The summary line of a page.
std::u16string recordSummary(const RecordPage& page);
// The identifier lists ("1,2,3") of the tracking requests, each below `capacity` bytes.
std::vector<std::string> trackingLists(const std::vector<std::int32_t>& ids,
                                       std::size_t capacity = kTrackingListCapacity);
// Fills the tracking columns of the rows named in an OP 13 answer. False when the answer's
// return code is below 1 (nothing changes).
bool applyTracking(std::string_view answer, RecordPage& page);

// OP 1 for `page` of `statement` (GBK) with the total known so far (0 for a new query), then
// OP 13 for the tracking columns (a failure there leaves them empty, without a message).
// `out` changes only when the outcome is Ok.
QueryOutcome fetchRecordPage(util::SharedHttpRequest& http, const GatewayLink& link, std::string_view statement,
                             int page, int knownTotal, const RecordPageContext& context, RecordPage& out);

// ---- Detail panel (OP 2) -------------------------------------------------------------------

inline constexpr std::size_t kDetailBufferSize = 128000;

struct DetailRow {
    std::u16string label;  // without the colon; empty for a heading
    std::u16string value;  // plain text (a heading's text for a heading)
    bool heading = false;
};

struct RecordDetail {
    std::int32_t id = 0;
    std::u16string title;          // "№ %s [ID:%d] - 状态:%s"
    std::vector<DetailRow> rows;   // in panel order
    std::u16string html;           // the body's inner HTML, every value escaped
};

// The panel's document: the fixed head (no script), then `body` inside the BODY element.
std::u16string detailDocument(std::u16string_view body = {});
// Builds the detail of an OP 2 answer; the link of the waybill number goes to `gateway`.
RecordDetail readRecordDetail(std::string_view answer, const server::GatewayEndpoint& gateway);
// OP 2 for one record. `out` changes only when the outcome is Ok.
QueryOutcome fetchRecordDetail(const GatewayLink& link, std::int32_t id, RecordDetail& out);

// ---- Fields for printing (OP 7) ------------------------------------------------------------

inline constexpr std::size_t kServerRecordBufferSize = 16000;

enum class TagType { Integer, Decimal, Text };

struct TagValue {
    std::string tag;    // the server's tag name (NUM, RADDR, WEIGHTB, ...)
    TagType type = TagType::Text;
    std::string text;   // GBK; numbers written locale-free ("%d", decimals as read)
    std::int64_t integer = 0;
    double decimal = 0;
};

struct ServerRecordFields {
    std::int32_t id = 0;
    std::vector<TagValue> values;  // every tag of the record, in a fixed order

    const TagValue* find(std::string_view tag) const;
    std::string_view text(std::string_view tag) const;  // empty when absent
    std::int64_t integer(std::string_view tag) const;   // 0 when absent
    double decimal(std::string_view tag) const;         // 0 when absent
};

// Reads an OP 7 answer (RADDR, RPHONE and RSMS unscrambled).
ServerRecordFields readServerRecord(std::string_view answer, std::int32_t id);
// OP 7 for one record. `out` changes only when the outcome is Ok.
QueryOutcome fetchServerRecord(const GatewayLink& link, std::int32_t id, ServerRecordFields& out);

}  // namespace orvane::records
