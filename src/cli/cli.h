#pragma once
// orvane-cli: the command-line front end. Every command calls the same core functions the
// window calls; this layer only reads arguments and prints results (UTF-8).
#include <iosfwd>
#include <string>
#include <vector>

namespace orvane::cli {

// Runs one command line (without the program name). Returns the exit status: 0 on success,
// 1 when the command failed (its message went to `err`), 2 for a wrong command line.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace orvane::cli
