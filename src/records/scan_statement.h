#pragma once
// The OP 4 statement of one checkpoint scan: a call of the scan procedure of its language.
#include <cstdint>
#include <optional>
#include <string>

#include "records/statement_context.h"
#include "store/records.h"
#include "store/tables.h"

namespace orvane::records {

// The whole envelope for `scan` (pure).
std::string scanStatement(const StatementContext& context, const store::CheckpointScan& scan);

// Copies the scan `id` out under the table lock and builds its envelope; nullopt when the scan
// is missing.
std::optional<std::string> buildScanStatement(const StatementContext& context, store::Tables& tables,
                                              std::int32_t id);

}  // namespace orvane::records
