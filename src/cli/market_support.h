#pragma once
// The marketplace as the commands reach it: a login for the customer's JSON gateway client,
// and the customer's accounts fetched from the company server.
#include <string>
#include <vector>

#include "cli/command.h"
#include "market/json_gateway.h"
#include "market/market_account.h"
#include "server/gateway.h"
#include "server/session.h"
#include "store/settings.h"

namespace orvane::cli {

struct MarketSession {
  store::AppSettings settings;
  server::GatewayConfig gateway;
  server::SessionStore sessions;
  market::DoApiClient client;
  market::MarketAccountList accounts;

  // Logs in with `account` (else the home's last account) and lists the customer's
  // marketplace accounts. False after saying why; `status` then holds the exit status.
  bool open(const Context& context, std::string account, const char* command, int& status);
  // The listed account with this iID, or nullptr after saying so.
  market::MarketAccount* find(const Context& context, long long iID);
};

// A GBK text for the terminal, and back.
std::string gbkToUtf8(std::string_view gbk);
std::string utf8ToGbk(std::string_view utf8);

}  // namespace orvane::cli
