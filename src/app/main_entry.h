#pragma once
#include <string>

namespace orvane::app {

struct CommandLine {
  std::string home;    // --home DIR
  bool console = false;  // --console: start-up without a window, report the steps, end
  bool help = false;
  std::string server;   // --server HOST[:PORT]
  std::string login;    // --login ACCOUNT:PASSWORD (used for this start only, never stored)
  std::string screenshots;  // --screenshots DIR: save a picture of each work page, then end
  bool startupTime = false;  // --startup-time: report the time to the shown main window and the memory, then end
  // --market-auth, --market-token, --market-api URL: the marketplace's base URLs
  std::string marketAuth, marketToken, marketApi;
  std::string error;   // not empty: the command line was wrong
};

CommandLine parseCommandLine(int argc, char** argv);
void printUsage();

// Splits "ACCOUNT:PASSWORD" (UTF-8) into the two UTF-16 fields of the login dialog.
void splitLogin(const std::string& text, std::u16string& account, std::u16string& password);

// The start-up without a window: runs the steps, prints what they did, shuts down.
int runConsole(const CommandLine& options);

// The home directory the command line and the environment choose, absolute; sets `source`.
std::string chooseHome(const CommandLine& options, std::string* source = nullptr);

}  // namespace orvane::app
