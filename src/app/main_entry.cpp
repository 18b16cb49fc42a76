#include "app/main_entry.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "app/application.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace orvane::app {
namespace {

void usage() {
  std::cout << "usage: orvane [--home DIR]\n"
               "  --home DIR   home directory (default: $ORVANE_HOME, the executable's directory\n"
               "               when it holds DATA or is writable, else $XDG_DATA_HOME/orvane)\n";
}

}  // namespace

int runMain(int argc, char** argv) {
  std::string homeArg;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--home" && i + 1 < argc) {
      homeArg = argv[++i];
    } else if (a.rfind("--home=", 0) == 0) {
      homeArg = a.substr(7);
    } else if (a == "--help" || a == "-h") {
      usage();
      return 0;
    } else {
      std::cerr << "orvane: unknown option " << a << "\n";
      usage();
      return 2;
    }
  }
  platform::HomeChoice home = platform::resolveHome(homeArg, std::getenv("ORVANE_HOME"),
                                                    platform::executableDirectory(),
                                                    std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  platform::ConsolePrompter prompter;
  Application app(prompter);
  StartupOptions options;
  options.home = home.dir;
  StartResult result = app.initInstance(options);
  if (result == StartResult::AlreadyRunning) return 0;
  std::cout << "home directory from " << home.source << "\n";
  for (const auto& step : app.steps()) std::cout << "start-up: " << step << "\n";
  if (result == StartResult::Failed) return 1;
  std::cout << "start-up complete; the main window is not part of this build yet\n";
  if (app.confirmClose()) app.exitInstance();
  return 0;
}

}  // namespace orvane::app
