#pragma once
// The company server as the commands reach it: the gateway of the line (--server or the
// built-in host), and a login with the login dialog's checks (password from ORVANE_PASSWORD
// or asked on the terminal).
#include <iosfwd>
#include <string>

#include "cli/command.h"
#include "entry/numbers.h"
#include "server/base_data.h"
#include "platform/prompter.h"
#include "server/gateway.h"
#include "server/session.h"
#include "store/settings.h"
#include "store/tables.h"

namespace orvane::cli {

// Messages of the login code: information to standard output, warnings to standard error.
class CliPrompter : public platform::Prompter {
 public:
  CliPrompter(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
  void info(const std::string& text, const std::string&) override;
  void warning(const std::string& text, const std::string&) override;
  bool question(const std::string& text, const std::string&) override;

 private:
  std::ostream& out_;
  std::ostream& err_;
};

// The company server as the window would use it: the built-in host, or --server.
void gatewayOf(const Context& context, const store::AppSettings& settings, server::GatewayConfig& gateway);
// The password: ORVANE_PASSWORD, else asked on the terminal without echo.
std::string readPassword(std::ostream& err);
// Logs in with the dialog's confirm step; false after it showed why not.
bool loginFor(const Context& context, const std::string& account, store::AppSettings& settings,
              server::GatewayConfig& gateway, server::SessionStore& session);

// Waybill numbers for a command, as the window has them: the home's emskind.txt (entry
// switches into the settings, kind order into the reference data), OP 12 through the gateway
// of the line with the session of a login (--account), the consignment table for the next
// identifier.
struct Numbering {
  Numbering(store::AppSettings& settings, server::BaseDataStore& baseData, store::Tables* tables);
  // Reads emskind.txt of `home` and loads the reference data of the home with its kind
  // order. False when the home has no emskind.txt (the defaults stand).
  bool load(const std::string& home);
  bool login(const Context& context, const std::string& account);

  store::AppSettings& settings;
  server::BaseDataStore& baseData;
  server::GatewayConfig gateway;
  server::SessionStore session;
  entry::GatewayNumberRequester requester;
  entry::WaybillNumbers numbers;
};

// The home's consignment tables (consignments, goods lines, pieces, scans, confirmation queue)
// as a command that writes opens them: created when absent, then what start-up tidies first:
// goods lines and pieces a killed batch left without their consignment, and the consignments
// an earlier upload accepted. The lock is set. False after the table's message on `err`.
bool openHomeTables(const Context& context, store::Tables& tables);
// For a command that writes nothing: the tables that exist opened read-only (a missing table
// is an empty one), nothing tidied. False after the table's message.
bool openHomeTablesReadOnly(const Context& context, store::Tables& tables);

}  // namespace orvane::cli
