/*
 * Turns the process arguments into a CommandLine, picks the home directory, and runs a start-up
 * without a window. parseCommandLine() only records what it finds and leaves acting on it to the
 * caller, which checks `error` and `help`. runConsole() starts the Application from the chosen
 * home and server, logs in if --login was given, removes old pictures, prints the start-up steps,
 * and then shuts down.
 */
#include "app/main_entry.h"

#include <cstdlib>
#include <iostream>

#include "app/application.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "server/gateway.h"
#include "util/http.h"
#include "util/utf.h"

namespace orvane::app {

void printUsage() {
  std::cout << "usage: orvane [--home DIR] [--server HOST[:PORT]] [--login ACCOUNT:PASSWORD] [--console]\n"
               "  --home DIR   home directory (default: $ORVANE_HOME, the executable's directory\n"
               "               when it holds DATA or is writable, else $XDG_DATA_HOME/orvane)\n"
               "  --server HOST[:PORT]  the company server instead of the built-in one\n"
               "  --login ACCOUNT:PASSWORD  log in without the dialog (the password is not stored)\n"
               "  --console    run the start-up without a window and report what it did\n"
               "  --screenshots DIR  save a PNG of each work page into DIR, then end\n"
               "  --startup-time  once the main window is shown, print the time the start took\n"
               "               and the memory in use (VmRSS, VmHWM), then end\n"
               "  --market-auth URL, --market-token URL, --market-api URL\n"
               "               the marketplace's authorization page, token service and API\n"
               "               (kept in the home for later starts)\n";
}

CommandLine parseCommandLine(int argc, char** argv) {
  CommandLine c;
  // An option that takes a value uses the next argument only when one exists. A trailing "--home"
  // with nothing after it therefore falls through to the unknown-option branch.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--home" && i + 1 < argc) {
      c.home = argv[++i];
    } else if (a.rfind("--home=", 0) == 0) {
      // Seven is the length of "--home=", so the value is everything after the equals sign.
      c.home = a.substr(7);
    } else if (a == "--server" && i + 1 < argc) {
      c.server = argv[++i];
      server::GatewayEndpoint check;
      // The server text is checked only to report an error, and it is kept in `c.server` even when
      // invalid. Each later error overwrites `c.error`, so only the last problem is reported.
      if (!server::parseHostPort(c.server, check)) c.error = "--server takes HOST or HOST:PORT, not " + c.server;
    } else if (a == "--login" && i + 1 < argc) {
      c.login = argv[++i];
    } else if (a == "--screenshots" && i + 1 < argc) {
      c.screenshots = argv[++i];
    } else if ((a == "--market-auth" || a == "--market-token" || a == "--market-api") && i + 1 < argc) {
      const std::string url = argv[++i];
      util::ParsedUrl check;
      // parseUrl() is only tested for the result 2, and any other result counts as a bad address.
      // The URL is stored on the next line whether or not it passed.
      if (util::parseUrl(url, check) != 2) c.error = a + " takes an http:// or https:// address, not " + url;
      (a == "--market-auth" ? c.marketAuth : a == "--market-token" ? c.marketToken : c.marketApi) = url;
    } else if (a == "--startup-time") {
      c.startupTime = true;
    } else if (a == "--console") {
      c.console = true;
    } else if (a == "--help" || a == "-h") {
      c.help = true;
    } else {
      // Parsing carries on after an unknown option, so later options are still read.
      c.error = "unknown option " + a;
    }
  }
  return c;
}

std::string chooseHome(const CommandLine& options, std::string* source) {
  // The explicit option, the environment variables and the executable's directory all go to
  // resolveHome(). A getenv() for an unset variable passes nullptr.
  platform::HomeChoice home = platform::resolveHome(options.home, std::getenv("ORVANE_HOME"),
                                                    platform::executableDirectory(),
                                                    std::getenv("XDG_DATA_HOME"), std::getenv("HOME"),
                                                    ORVANE_INSTALLED_BINDIR);
  // `source` may be null when the caller does not need to know where the home came from.
  if (source) *source = home.source;
  return home.dir;
}

void splitLogin(const std::string& text, std::u16string& account, std::u16string& password) {
  // The text is split at the first colon, so the password may contain colons but the account
  // cannot. "a:b:c" gives account "a" and password "b:c". Without a colon, the whole text becomes
  // the account and the password is empty.
  const auto colon = text.find(':');
  account = util::utf8ToUtf16(text.substr(0, colon));
  password = colon == std::string::npos ? std::u16string() : util::utf8ToUtf16(text.substr(colon + 1));
}

int runConsole(const CommandLine& options) {
  platform::ConsolePrompter prompter;
  Application app(prompter);
  StartupOptions startup;
  std::string source;
  startup.home = chooseHome(options, &source);
  startup.server = options.server;
  StartResult result = app.initInstance(startup);
  // A login is tried only after a successful start. If it fails, the result becomes Failed and the
  // process exits with 1, and afterLogin() runs only when the login succeeds.
  if (result == StartResult::Started && !options.login.empty()) {
    std::u16string account, password;
    splitLogin(options.login, account, password);
    if (!app.loginWith(account, password, prompter)) result = StartResult::Failed;
    else app.afterLogin();
  }
  // Old pictures are cleared only when the start, and any requested login, succeeded.
  if (result == StartResult::Started) app.removeOldPictures();
  // When another instance is running, this ends with 0 and prints nothing.
  if (result == StartResult::AlreadyRunning) return 0;
  std::cout << "home directory from " << source << "\n";
  // The steps are printed before the failure check, so a failed start still shows how far it got.
  for (const auto& step : app.steps()) std::cout << "start-up: " << step << "\n";
  if (result == StartResult::Failed) return 1;
  std::cout << "start-up complete\n";
  // exitInstance() runs only if confirmClose() agrees, and the return value is 0 either way.
  if (app.confirmClose()) app.exitInstance();
  return 0;
}

}  // namespace orvane::app
