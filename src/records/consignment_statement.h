#pragma once
// The OP 0 envelope that uploads one consignment: a single call of the server's pre-record
// procedure (or, for accounts in direct mode, of the server-record procedure) with every field
// of the record and, as two text arguments, the insert statements of its goods lines and
// pieces.
//
// Every text argument, MONEY included, is quoted with sqlText: an unescaped quote in any
// argument would change the shape of the call and the server would refuse it. The embedded
// inserts are written with their own quotes (values with "'" turned into "`") and then the
// whole insert text is quoted once more as the outer argument, so each of its quotes appears
// doubled in the payload.
//
// An envelope never exceeds kStatementCapacity bytes: a consignment whose envelope would be
// longer is refused rather than cut.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "entry/numbers.h"
#include "records/statement_context.h"
#include "server/base_data.h"
#include "store/records.h"
#include "store/tables.h"

namespace orvane::records {

// The statement buffer of an upload: an envelope must stay below this many bytes (the
// terminating NUL of the original buffer counted).
inline constexpr std::size_t kStatementCapacity = 64000;

// The text the server's embedded inserts carry in place of the new record's id.
inline constexpr std::string_view kNewIdPlaceholder = "#1234567#";

// The procedures of the two account modes.
inline constexpr std::string_view kPreRecordProcedure = "cp_rec_pre_input_add_ec_exx";
inline constexpr std::string_view kDirectProcedure = "cp_client_rec_add_ec_exx";
// The change of a pre-record the server holds already.
inline constexpr std::string_view kPreRecordChangeProcedure = "cp_rec_pre_input_mod_ec_exx";
// Top-level arguments of each procedure call.
inline constexpr int kPreRecordArguments = 84;
inline constexpr int kDirectArguments = 90;

// Why a consignment cannot be sent.
enum class BuildFailure {
  None,
  Missing,        // no record with this id
  Uploaded,       // accepted by the server already, waiting for compaction
  NoDestination,  // DES empty
  UnknownKind,    // EMSKIND names none of the kinds offered for entry
  Placeholder,    // NUM still holds the placeholder after completion
  TooLong,        // the envelope would not fit kStatementCapacity
};

// The word the list shows for a failure: "目的地空", "类别错误", "整理单号"; "数据错误" for the
// rest; empty for None.
std::u16string buildFailureWord(BuildFailure failure);

// The pre-upload check of a record, in the list's order: "目的地空", "类别错误", "整理单号",
// else "√". `data` supplies the kinds offered for entry.
std::u16string checkWord(const store::ShipmentRecord& record, const server::BaseData& data);
// The code of the offered kind whose name is EMSKIND (byte-exact); nullopt when there is none.
std::optional<std::string> offeredKindCode(const server::BaseData& data, std::string_view kindName);

// The business date argument: with the current time when the record is dated `now`'s day,
// "%d.%02d.%02d %02d:%02d:%02d"; otherwise the record's date "%d.%02d.%02d".
std::string businessDateText(const store::ShipmentRecord& record, const std::tm& now);

// The embedded goods and piece inserts of one mode (direct: the server-record tables), as the
// procedure receives them (before the outer quoting); empty without rows.
std::string goodsInsert(const std::vector<store::GoodsLine>& goods, bool direct);
std::string pieceInsert(const std::vector<store::PieceWeight>& pieces, bool direct);

// The whole envelope (pure). The procedure follows from context.session.accountMode (1:
// direct). nullopt when it would not fit kStatementCapacity.
std::optional<std::string> consignmentStatement(const StatementContext& context, const store::ShipmentRecord& record,
                                                const std::vector<store::GoodsLine>& goods,
                                                const std::vector<store::PieceWeight>& pieces,
                                                std::string_view kindCode, const std::tm& now);

// The change of uploaded pre-record `serverId`: the pre-record call with the identifier as the
// envelope ID and first argument, the identifier in place of the placeholder in the goods and
// piece inserts, and the seven returned amounts as literal 0. Whatever the account mode, a
// change goes to the pre-record tables. nullopt when it would not fit kStatementCapacity or
// for an identifier below 1.
std::optional<std::string> preRecordChangeStatement(const StatementContext& context, std::int32_t serverId,
                                                    const store::ShipmentRecord& record,
                                                    const std::vector<store::GoodsLine>& goods,
                                                    const std::vector<store::PieceWeight>& pieces,
                                                    std::string_view kindCode, const std::tm& now);

// What the builder of one stored consignment gives: the envelope, or the failure.
struct StatementBuild {
  std::string envelope;
  BuildFailure failure = BuildFailure::None;
  bool ok() const { return failure == BuildFailure::None; }
  std::u16string word() const { return buildFailureWord(failure); }
};

// What building from the tables needs besides the login snapshot.
struct StatementSources {
  store::Tables& tables;
  // Completes a placeholder in NUM; may be null (a placeholder then refuses the record).
  entry::WaybillNumbers* numbers = nullptr;
  // The index of taken numbers the completion tells; may be null only with numbers null.
  entry::NumIndex* numIndex = nullptr;
  // The reference data snapshot of the batch (kinds offered for entry).
  std::shared_ptr<const server::BaseData> baseData;
};

// Builds the envelope of stored consignment `id`: completes a placeholder of NUM (written into
// the stored record, as the tidy does), copies the record and all its goods lines and pieces
// under the table lock, releases it and builds. Never holds the lock across a request.
StatementBuild buildConsignmentStatement(const StatementContext& context, const StatementSources& sources,
                                         std::int32_t id, const std::tm& now);

}  // namespace orvane::records
