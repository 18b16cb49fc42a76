#include "records/scan_statement.h"

namespace orvane::records {

// Filled in with the checkpoint scanning page.
std::string scanStatement(const StatementContext&, const store::CheckpointScan&) { return {}; }

std::optional<std::string> buildScanStatement(const StatementContext&, store::Tables&, std::int32_t) {
  return std::nullopt;
}

}  // namespace orvane::records
