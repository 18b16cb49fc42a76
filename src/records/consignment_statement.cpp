#include "records/consignment_statement.h"

namespace orvane::records {

std::u16string buildFailureWord(BuildFailure) { return {}; }
std::u16string checkWord(const store::ShipmentRecord&, const server::BaseData&) { return {}; }
std::optional<std::string> offeredKindCode(const server::BaseData&, std::string_view) { return std::nullopt; }
std::string businessDateText(const store::ShipmentRecord&, const std::tm&) { return {}; }
std::string goodsInsert(const std::vector<store::GoodsLine>&, bool) { return {}; }
std::string pieceInsert(const std::vector<store::PieceWeight>&, bool) { return {}; }
std::optional<std::string> consignmentStatement(const StatementContext&, const store::ShipmentRecord&,
                                                const std::vector<store::GoodsLine>&,
                                                const std::vector<store::PieceWeight>&, std::string_view,
                                                const std::tm&) {
  return std::nullopt;
}
StatementBuild buildConsignmentStatement(const StatementContext&, const StatementSources&, std::int32_t,
                                         const std::tm&) {
  return {{}, BuildFailure::Missing};
}

}  // namespace orvane::records
