// orvane-cli: the command-line front end of the client.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "print/office_loader.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Printing and exports go through the office module, opened when first needed.
  orvane::print::useOfficeModule();
  const int status = orvane::cli::run(args, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
  orvane::print::shutdownOffice();
  return status;
}
