#pragma once
// One uploaded pre-record on the server: its fields, goods lines and pieces (OP 11), its change
// (the pre-record call of an upload with the change procedure, OP 0) and its deletion, alone or
// with others (OP 10).
//
// Requests run on the calling thread and use no globals: each call gets a link with the
// endpoint and the login values copied by the caller.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "print/print_context.h"
#include "records/query_link.h"
#include "records/statement_context.h"
#include "server/base_data.h"
#include "store/records.h"

namespace orvane::records {

// ---- Fetch (OP 11) -------------------------------------------------------------------------

// The first answer buffer of OP 11; it grows up to kPreRecordAnswerLimit for a pre-record with
// many goods lines or pieces. An answer larger than that is a failure, never a partial record.
inline constexpr std::size_t kPreRecordAnswerSize = 128000;
inline constexpr std::size_t kPreRecordAnswerLimit = 4 * 1024 * 1024;

// What `detail` asks of fetchPreRecord: 0 neither, remainder by 10 above 0 the goods lines, a
// value above 9 the pieces (11 both).
inline constexpr int kDetailGoods = 1;
inline constexpr int kDetailPieces = 10;
inline constexpr int kDetailAll = 11;

struct PreRecord {
    store::ShipmentRecord record{};  // id = the server identifier; EMSKIND = the kind's code
    std::vector<store::GoodsLine> goods;
    std::vector<store::PieceWeight> pieces;
};

// Reads an OP 11 answer. Texts are cut at a whole GBK character to their fields; RADDR, RPHONE
// and RSMS are unscrambled first; LANGUAGE, ITEMTYPE and PAYWAY outside their name tables
// become 0; AMOUNTC is 0 when the tag is absent.
PreRecord readPreRecord(std::string_view answer, std::int32_t id, int detail);

// OP 11 for pre-record `id`. `out` changes only when the outcome is Ok.
QueryOutcome fetchPreRecord(const GatewayLink& link, std::int32_t id, int detail, PreRecord& out);

// The consignment of a pre-record to print (fromServer set): EMSKIND becomes the name of the
// kind of that code when `baseData` has one.
print::PrintConsignment printConsignmentOf(PreRecord preRecord, const server::BaseData* baseData);

// The pre-record in the form: EMSKIND becomes the name of the kind with that code (all kinds);
// a code the reference data lacks stays.
void kindCodeToName(store::ShipmentRecord& record, const server::BaseData& baseData);

// ---- Change (OP 0 with the change procedure) -----------------------------------------------

inline constexpr std::size_t kChangeAnswerSize = 4096;
inline constexpr std::u16string_view kUnknownKindText = u"快递类别不存在。";

// "修改失败。\r\n原因:%s(Ret:%d)" with "通讯错%d" (below -8), "已经处理" (-4), "数据检查" (-3),
// "单号重复" (-2), "数据错误" (-1) or "未知错误".
std::u16string changeFailureText(int code);

enum class ChangeStatus { Ok, UnknownKind, TooLong, TransportFailure, Refused };
struct ChangeOutcome {
    ChangeStatus status = ChangeStatus::Ok;
    int code = 0;
    std::u16string message;  // empty for Ok
    bool ok() const { return status == ChangeStatus::Ok; }
};

// The change envelope of pre-record `serverId` with the record as edited (EMSKIND a kind's
// name, which must be offered for entry). Goods and piece texts have "'" turned into "`".
std::optional<std::string> changeEnvelope(const StatementContext& context, const server::BaseData& baseData,
                                          std::int32_t serverId, const store::ShipmentRecord& record,
                                          const std::vector<store::GoodsLine>& goods,
                                          const std::vector<store::PieceWeight>& pieces, const std::tm& now,
                                          ChangeStatus* why = nullptr);

// Sends the change.
ChangeOutcome modifyOnServer(const GatewayLink& link, const StatementContext& context, const server::BaseData& baseData,
                             std::int32_t serverId, const store::ShipmentRecord& record,
                             const std::vector<store::GoodsLine>& goods, const std::vector<store::PieceWeight>& pieces,
                             const std::tm& now);

// ---- Deletion (OP 10) ----------------------------------------------------------------------

inline constexpr std::size_t kDeleteBufferSize = 4096;

struct DeleteRequest {
    std::vector<std::int32_t> ids;
    std::string envelope;  // ID and NUMBER = ids.size()
};

// The requests deleting `ids`: each statement "DELETE tarvo.dbo.rec_pre_input WHERE iid IN(...)"
// with its envelope below kDeleteBufferSize bytes, so a long selection goes in several parts.
std::vector<DeleteRequest> deleteRequests(const server::EnvelopeContext& envelope, const std::vector<std::int32_t>& ids);
// The envelope deleting the pre-record shown in the form ("WHERE iid=%d", ID and NUMBER 1).
std::string deleteOneEnvelope(const server::EnvelopeContext& envelope, std::int32_t id);

struct DeleteOutcome {
    int deleted = 0;          // identifiers of the requests the server accepted
    bool ok = true;
    int code = 0;
    std::u16string message;   // "操作失败。返回值：%d" or "与服务器通讯失败。返回值：%d"
};
// Sends the requests in order, stopping at the first failure.
DeleteOutcome deleteOnServer(const GatewayLink& link, const std::vector<std::int32_t>& ids);
DeleteOutcome deleteOneOnServer(const GatewayLink& link, std::int32_t id);

}  // namespace orvane::records
