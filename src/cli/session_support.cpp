/*
 * Connects the commands to the company server and the home's data the way the window does.
 * gatewayOf picks the host and port, and loginFor reads the password and runs the dialog's confirm
 * step, sending its messages through a CliPrompter. Numbering bundles a gateway, a session and a
 * number requester for waybill numbers. openHomeTables and openHomeTablesReadOnly open the five
 * tables under DATA/; only the writable path tidies leftover rows, and both set the lock last.
 */
#include "cli/session_support.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <iostream>
#include <ostream>

#include "entry/number_config.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "store/batch_store.h"
#include "server/login.h"
#include "util/utf.h"

namespace orvane::cli {
namespace {

// Drops every CR, so CR-LF message text prints as plain single-newline lines.
std::string flat(const std::string& t) {
  std::string o;
  for (char c : t)
    if (c != '\r') o.push_back(c);
  return o;
}

}  // namespace

void CliPrompter::info(const std::string& text, const std::string&) { out_ << flat(text) << "\n"; }
void CliPrompter::warning(const std::string& text, const std::string&) { err_ << flat(text) << "\n"; }
// The command line gives no way to answer, so the question is shown on standard error and every
// question the login code asks is answered no.
bool CliPrompter::question(const std::string& text, const std::string&) {
  err_ << flat(text) << "\n";
  return false;
}

// The company server as the window would use it: the built-in host, or --server (checked when
// the line was parsed).
void gatewayOf(const Context& context, const store::AppSettings& settings, server::GatewayConfig& gateway) {
  // The settings' host and port come first. --server replaces both only when parseHostPort accepts
  // it; otherwise the built-in host stays without a message.
  gateway.setServerHost(settings.serverHost);
  gateway.setPort(static_cast<std::uint16_t>(settings.serverPort));
  server::GatewayEndpoint chosen;
  if (!context.serverOption.empty() && server::parseHostPort(context.serverOption, chosen)) {
    gateway.setServerHost(chosen.host);
    gateway.setPort(chosen.port);
  }
}

// The password: ORVANE_PASSWORD, else asked on the terminal without echo.
std::string readPassword(std::ostream& err) {
  // An ORVANE_PASSWORD that is set but empty still wins: the password is then empty and nothing is
  // asked.
  if (const char* p = std::getenv("ORVANE_PASSWORD")) return p;
  // Without a terminal the password is empty and standard input is never read.
  if (!isatty(STDIN_FILENO)) return {};
  err << "password: " << std::flush;
  termios old {};
  tcgetattr(STDIN_FILENO, &old);
  termios quiet = old;
  // Only ECHO is cleared, so line editing and Enter still work while the typed password stays
  // invisible.
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  std::string line;
  std::getline(std::cin, line);
  // The saved settings are restored right after the line is read; the newline on err stands in for
  // the Enter that was not echoed.
  tcsetattr(STDIN_FILENO, TCSANOW, &old);
  err << "\n";
  return line;
}

// Logs in with the dialog's confirm step; false after it showed why not.
bool loginFor(const Context& context, const std::string& account, store::AppSettings& settings,
              server::GatewayConfig& gateway, server::SessionStore& session) {
  gatewayOf(context, settings, gateway);
  server::LoginSetup setup;
  setup.gateway = &gateway;
  setup.siteId = settings.siteId;
  CliPrompter prompter(context.out, context.err);
  const std::string password = readPassword(context.err);
  // True only when the confirm step succeeded and the session's customer id is above 0. Callers
  // then dereference currentLogin() without checking it.
  return server::confirmLogin(util::utf8ToUtf16(account), util::utf8ToUtf16(password), setup, session, prompter) &&
         session.currentLogin()->customerId > 0;
}


namespace {

// Turns the current local time into a calendar date. tm_year counts from 1900 and tm_mon from 0,
// so tm_year 124 and tm_mon 0 give 2024-01.
entry::LocalDate localToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace

// Members initialise in their declaration order, and gateway and session come before requester in
// the header. Reordering the members there would hand requester unconstructed objects.
Numbering::Numbering(store::AppSettings& s, server::BaseDataStore& data, store::Tables* tables)
    : settings(s),
      baseData(data),
      requester(gateway, session, s.siteId, static_cast<std::uint32_t>(platform::localeIdFromLang(std::getenv("LANG")))),
      numbers(entry::NumberServices{data, session, s, tables, localToday}, &requester) {}

// The settings get the config's switches even when the file was not read, so the defaults are
// applied either way.
bool Numbering::load(const std::string& home) {
  entry::NumberConfig config;
  const bool read = entry::readNumberConfig(home, config);
  entry::applyNumberSettings(config, settings);
  numbers.setConfig(std::move(config));
  // The reload callback reads numbers.config(), so setConfig has to come first or the kind order
  // applied would be the old one.
  baseData.reload(server::baseDataCachePath(home),
                  [this](server::BaseData& data) { entry::applyKindOrder(numbers.config(), data); });
  return read;
}

bool Numbering::login(const Context& context, const std::string& account) {
  // The login's own messages go to standard error: standard output carries the command's rows.
  Context quiet{context.err, context.err, context.errIsTerminal, context.homeOption, context.serverOption};
  return loginFor(quiet, account, settings, gateway, session);
}

namespace {

template <class TableT>
bool openOne(const Context& context, const std::string& data, TableT& table, bool writable) {
  // data ends in "/", so the table's file name is appended straight to it.
  const std::string path = data + TableT::kFileName;
  bool ok = true;
  if (writable) {
    ok = table.openTable(path) >= 0;
  } else {
    std::error_code ec;
    // In read-only mode a missing table is simply left unopened and counts as success; an existing
    // one must answer exactly 1.
    if (std::filesystem::exists(path, ec)) ok = table.openReadOnly(path, TableT::kRecordLength) == 1;
  }
  if (!ok) context.err << table.errorText() << " " << table.ioErrorText() << "\n";
  return ok;
}

bool openAll(const Context& context, store::Tables& tables, bool writable) {
  const std::string data = context.home() + "/DATA/";
  if (writable && !platform::makeDirectories(data)) {
    context.err << "创建数据目录失败!\n";
    return false;
  }
  // && stops at the first table that fails; tables opened before it stay open.
  return openOne(context, data, tables.shipments, writable) && openOne(context, data, tables.goods, writable) &&
         openOne(context, data, tables.pieces, writable) && openOne(context, data, tables.checks, writable) &&
         openOne(context, data, tables.xoo, writable);
}

}  // namespace

bool openHomeTables(const Context& context, store::Tables& tables) {
  if (!openAll(context, tables, true)) return false;
  // Children first: an orphan's parent id is above the last id, where no upload looks.
  store::removeOrphanChildren(tables);
  store::finishChildReplacements(tables);
  store::removeChildrenOfRemoved(tables);
  store::removeUploaded(tables);
  // The lock is set only after the tidying, so nothing sees the half-tidied tables as locked.
  tables.lock.set();
  return true;
}

bool openHomeTablesReadOnly(const Context& context, store::Tables& tables) {
  if (!openAll(context, tables, false)) return false;
  tables.lock.set();
  return true;
}

}  // namespace orvane::cli
