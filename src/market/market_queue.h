#pragma once
// The shipment confirmation queue: uploaded marketplace consignments (XooRecord, DATA/recxoo.dat)
// waiting for their tracking numbers (step 1, from the company server) and for the shipment
// confirmation on the marketplace (step 2), and the channel map send_api_x.txt that chooses the
// marketplace's logistics service for an express kind.
//
// Rules a caller must know:
// - Every change of the queue table (tracking numbers, removals) takes the table lock for the
//   change only; no lock is held across a network call. Rows keep copies of the records and
//   find their record again by identifier before each change.
// - Records whose marketplace account is unknown are removed only when the account list came
//   from a successful xooList: a failed list says nothing about the accounts.
// - Texts of records and of the channel map are GBK (as stored); the marks and results rows
//   show are UTF-16.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "market/market_orders.h"
#include "records/query_link.h"
#include "server/base_data.h"
#include "store/records.h"
#include "store/tables.h"

namespace orvane::market {

// ---- Channel map (send_api_x.txt) ------------------------------------------------------------

struct ChannelMapping {
  std::string platform;     // "速卖通"
  std::string expressKind;  // the linked express kind (its code)
  std::string apiCode;      // the marketplace's logistics service name
  std::string channelName;
  bool operator==(const ChannelMapping&) const = default;
};

inline constexpr char kChannelFileName[] = "send_api_x.txt";
// The file is written up to this many bytes, and read back up to as many.
inline constexpr std::size_t kChannelFileLimit = 16383;
inline constexpr std::size_t kChannelFieldLimit = 63;

// The lines between the section markers with exactly four fields (each trimmed, up to 63 bytes).
std::vector<ChannelMapping> parseChannelMap(std::string_view text);
// The whole file: header block, one line per mapping while the file stays within the limit,
// end marker.
std::string channelMapText(const std::vector<ChannelMapping>& mappings);
// `<home>/send_api_x.txt`; a missing file is an empty map.
std::vector<ChannelMapping> readChannelMap(const std::string& home);
bool writeChannelMap(const std::string& home, const std::vector<ChannelMapping>& mappings);

enum class ChannelEdit { Added, NoKind, NoCode, NoName, Duplicate };
// The message of a refused edit (UTF-16): "请选择“关联快递类别”！", "代码空！", "名称空！", "定义重复！".
std::u16string channelEditText(ChannelEdit edit);
// Adds a mapping of platform "速卖通" (commas removed from code and name). GBK texts.
ChannelEdit addChannel(std::vector<ChannelMapping>& mappings, std::string_view kind, std::string_view code,
                       std::string_view name);

// Does mapping kind `mapped` name the express kind `kind`? Equal texts match, and so do a code
// and a name of the same kind in the reference data (the map keeps codes, the queue names).
bool kindMatches(std::string_view mapped, std::string_view kind, const server::BaseData* baseData);
// The first mapping for the express kind, or nullptr.
const ChannelMapping* channelForKind(const std::vector<ChannelMapping>& mappings, std::string_view kind,
                                     const server::BaseData* baseData);

// ---- Queue rows ------------------------------------------------------------------------------

inline constexpr std::u16string_view kMarkShort = u"*";  // the server's number is no tracking number
inline constexpr std::u16string_view kMarkSame = u"=";   // the number is the order number itself
inline constexpr std::u16string_view kMarkReady = u"ok";

struct QueueRow {
  store::XooRecord record{};  // a copy; the table's record is found again by record.id
  std::u16string result;      // "*", "=", "ok" or a confirmation's message
  int code = 0;               // the last confirmation's outcome (0: none yet)
  bool ready() const { return result == kMarkReady; }
};

// The queue's rows in table order; `accountFilter` above 0 shows only that account's records.
// With `accounts` (a successful xooList), records of accounts not among them are removed
// from the table first (under the lock); `removed` receives how many.
std::vector<QueueRow> loadQueue(store::Tables& tables, const std::vector<MarketAccount>* accounts,
                                std::int32_t accountFilter = 0, int* removed = nullptr);

// Appends a record to the queue (what the upload does for a marketplace consignment); GBK
// texts. Returns the new record's id, or 0 when it was not stored.
std::int32_t queueRecord(store::Tables& tables, store::XooRecord record);

// Removes the records of these rows from the table (under the lock). Returns how many went.
int removeQueued(store::Tables& tables, const std::vector<std::int32_t>& ids);

// ---- Step 1: tracking numbers from the company server ----------------------------------------

inline constexpr std::size_t kStepOneGroup = 500;

struct StepOneSource {
  bool preRecords = true;    // rec_pre_input (else client_rec)
  bool byReference = false;  // match on crno (else cnum)
};
// Pre-records while the settings say so and the login's account mode is not 1; crno while
// the settings or "电商订单号=" (not 0) say so.
StepOneSource stepOneSource(bool checkAgainstPreRecords, bool matchByReference, std::int32_t accountMode,
                            int marketOrderNumberSetting);

// The statement of one group: "SELECT iid,<col>,cno FROM tarvo.dbo.rec_pre_input WHERE icid=%d
// AND <col> IN('a','b')" (or the client_rec form), each order number quoted with sqlText.
std::string stepOneStatement(const StepOneSource& source, std::int32_t customerId,
                             const std::vector<std::string>& orders);
// The envelope of that statement (OP 14).
std::string stepOneEnvelope(const server::EnvelopeContext& context, std::string_view statement);

struct StepOneResult {
  records::QueryOutcome outcome;  // the first failure, else Ok
  int matched = 0;                // rows that got a mark
};
// Sends the rows' order numbers in groups of 500 and applies each answer row: the server id
// and (for a number longer than 6 bytes) the transfer number go into the table's record under
// the lock; the row is marked "*", "=" or "ok". Stops at the first failing group.
StepOneResult queryTransferNumbers(store::Tables& tables, const records::GatewayLink& link, const StepOneSource& source,
                                   std::int32_t customerId, std::vector<QueueRow>& rows);

// ---- Step 2: shipment confirmation -----------------------------------------------------------

// Texts of the results (UTF-16).
inline constexpr std::u16string_view kNoRecordText = u"无待发记录";
inline constexpr std::u16string_view kNoAccountText = u"无平台记录";

// What a confirmation needs besides the rows.
struct ConfirmContext {
  std::vector<MarketAccount>* accounts = nullptr;  // the customer's accounts (tokens may be renewed)
  MarketLink link;
  std::string trackingWebsite;  // "追踪网址=" of emskind.txt
};

// Confirms one row with `serviceName` (GBK text as in the map): on success the record leaves
// the table (the caller drops the row); otherwise the row's result holds the message. Returns
// the outcome number (1, -1 ... -6).
int confirmRow(store::Tables& tables, ConfirmContext& context, QueueRow& row, std::string_view serviceName);

// The "ok" rows among `rows` with the service name the map gives for their kind: the indexes
// of the rows and the service names, in order (rows without mapping are left out).
struct ConfirmPlan {
  std::vector<std::size_t> rows;
  std::vector<std::string> services;
};
ConfirmPlan planConfirmations(const std::vector<QueueRow>& rows, const std::vector<ChannelMapping>& mappings,
                              const server::BaseData* baseData);

// Runs a plan: confirms each planned row, removes the confirmed rows from `rows`. Returns the
// number confirmed.
int runConfirmations(store::Tables& tables, ConfirmContext& context, std::vector<QueueRow>& rows,
                     const ConfirmPlan& plan);

}  // namespace orvane::market
