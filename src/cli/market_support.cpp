/*
 * Implements MarketSession and the GBK conversions. open logs in for an account, builds the JSON
 * gateway client from the current login and lists the customer's marketplace accounts. find then
 * picks one of those accounts by iID. Commands call open before find, and both print their own
 * error.
 */
#include "cli/market_support.h"

#include <cstdlib>
#include <ostream>

#include "cli/session_support.h"
#include "util/encoding.h"
#include "util/utf.h"

namespace orvane::cli {

std::string gbkToUtf8(std::string_view gbk) { return util::utf16ToUtf8(util::gbkToUtf16(gbk)); }
std::string utf8ToGbk(std::string_view utf8) { return util::utf16ToGbk(util::utf8ToUtf16(utf8)); }

// `account` arrives by value, so filling in the last account leaves the caller's option untouched.
bool MarketSession::open(const Context& context, std::string account, const char* command, int& status) {
  if (account.empty()) account = gbkToUtf8(server::readLastAccount(context.home()));
  if (account.empty()) {
    context.err << "orvane-cli " << command << ": no account: give --account ACCOUNT (this home has no last account)\n";
    status = kWrongLine;
    return false;
  }
  // The login's own messages go to standard error: standard output carries the command's rows.
  Context quiet{context.err, context.err, context.errIsTerminal, context.homeOption, context.serverOption};
  if (!loginFor(quiet, account, settings, gateway, sessions)) {
    status = kFailure;
    return false;
  }
  client = market::doApiClient(*sessions.currentLogin(), settings.siteId, gateway);
  std::string message;
  if (market::xooList(client, accounts, message) < 0) {
    context.err << "系统忙，或网络故障。 " << message << "\n";
    status = kFailure;
    return false;
  }
  return true;
}

market::MarketAccount* MarketSession::find(const Context& context, long long iID) {
  // An iID outside 1 through 0x7FFFFFFF counts as not found rather than being cut to int32;
  // 4294967297 would otherwise wrap to 1.
  const int i = iID > 0 && iID <= 0x7FFFFFFF ? accounts.indexOf(static_cast<std::int32_t>(iID)) : -1;
  if (i < 0) {
    context.err << "记录不存在。\n";
    return nullptr;
  }
  return &accounts[static_cast<std::size_t>(i)];
}

}  // namespace orvane::cli
