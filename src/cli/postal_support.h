#pragma once
// The postal service for the commands that print or store consignments: the routes of a print
// run and the return-address check of China Post consignments, with the login of the command.
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "market/postal.h"
#include "server/base_data.h"
#include "server/gateway.h"
#include "server/session.h"
#include "store/settings.h"

namespace orvane::cli {

// A link for the home (with or without its trailing '/') with the session's customer and the
// gateway's host.
std::shared_ptr<market::PostalLink> postalLinkOf(const std::string& home, const store::AppSettings& settings,
                                                 const server::BaseDataStore& baseData,
                                                 const server::SessionStore& session,
                                                 const server::GatewayConfig& gateway);

// The return-address check for a save; empty without a login (the check is signed with the
// customer's identifier). Its messages go to `err`.
std::function<void(store::ShipmentRecord&)> postalReturnAddressCheck(const std::string& home,
                                                                      const store::AppSettings& settings,
                                                                      const server::BaseDataStore& baseData,
                                                                      const server::SessionStore& session,
                                                                      const server::GatewayConfig& gateway,
                                                                      std::ostream& err);

}  // namespace orvane::cli
