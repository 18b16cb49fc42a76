#pragma once
// The OP 4 statement of one checkpoint scan: a call of the scan procedure of its language.
#include <cstdint>
#include <optional>
#include <string>

#include "records/statement_context.h"
#include "store/records.h"
#include "store/tables.h"

namespace orvane::records {

// The whole envelope for `scan` (pure): the call of the procedure of its message language with
// the station code of the login. Empty for a language byte other than 0, 1 or 2, which no
// procedure takes.
std::string scanStatement(const StatementContext& context, const store::CheckpointScan& scan);

// Copies the scan `id` out under the table lock and builds its envelope; nullopt when the scan
// is missing or cannot be sent. The lock is released before the statement is built.
std::optional<std::string> buildScanStatement(const StatementContext& context, store::Tables& tables,
                                              std::int32_t id);

}  // namespace orvane::records
