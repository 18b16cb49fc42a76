#pragma once
// A record of the company server as a consignment to print: the OP 7 fields put into the
// consignment fields they were uploaded from, so a waybill run fills its template from a server
// record the way it fills it from a local one.
#include <cstdint>
#include <optional>
#include <string>

#include "app/print_support.h"
#include "print/print_context.h"
#include "records/query_link.h"
#include "records/record_query.h"
#include "server/base_data.h"

namespace orvane::app {
class Application;
}

namespace orvane::records {

// The consignment of a server record (fromServer set, local identifier 0). Every tag with a
// consignment field of the same name lands there (GBK texts cut at a whole character); DATE
// "YYYY-MM-DD" gives the business date; the billed weight WEIGHTB, when the server has one,
// is printed in place of the weighed weight. EMSKIND arrives as the kind's code: with
// `baseData` it becomes the name a local record keeps, else the code stays. The OP 7 answer
// carries no goods lines or pieces: the consignment has none.
print::PrintConsignment printConsignmentOf(const ServerRecordFields& fields, const server::BaseData* baseData = nullptr);

// OP 7 for one record, converted; nothing with the query's message (UTF-8) in `error`.
std::optional<print::PrintConsignment> fetchPrintConsignment(const GatewayLink& link, std::int32_t id,
                                                             const server::BaseData* baseData, std::string& error);

// The server fetch of an application's print runs: the gateway and the login current at each
// call; without a login the fetch fails with "请先登入服务器。".
app::ServerRecordFetch serverRecordFetch(app::Application& application);

}  // namespace orvane::records
