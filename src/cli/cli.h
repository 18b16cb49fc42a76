#pragma once
// orvane-cli: the command-line front end. Every command calls the same core functions the
// window calls; this layer only reads arguments and prints results (UTF-8). Its commands live in
// one file per subsystem (command.h tells how to add one); output helpers are in output.h.
#include <iosfwd>
#include <string>
#include <vector>

namespace orvane::cli {

// Runs one command line (without the program name). Returns the exit status: 0 on success,
// 1 when the command failed (its message went to `err`), 2 for a wrong command line (with a
// message on `err`); help asked with --help goes to `out` with 0. `errIsTerminal`: `err` is a
// terminal, so progress lines are redrawn in place.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool errIsTerminal = false);

}  // namespace orvane::cli
