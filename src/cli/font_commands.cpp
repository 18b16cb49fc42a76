// The barcode fonts from the command line: fonts check|install, as the window installs them at
// start-up (into the user's font folder, $XDG_DATA_HOME/fonts or ~/.local/share/fonts).
#include <ostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "platform/fonts.h"

namespace orvane::cli {
namespace {

// One line per family: family, installed|missing, the file fontconfig gives. True when all are installed.
bool printStates(std::ostream& out) {
  // Starts true, so an empty family list counts as fully installed; the && does not stop the loop,
  // so every family is printed even after the first missing one.
  bool all = true;
  for (const platform::FontState& state : platform::checkBarcodeFonts()) {
    out << state.family << '\t' << (state.installed ? "installed" : "missing") << '\t' << state.file << '\n';
    all = all && state.installed;
  }
  return all;
}

struct FontsCheck final : Command {
  void declare(CLI::App&) override {}
  // The exit status follows printStates: kFailure when any family is missing, and only after every
  // line has been printed.
  int run(Context& context) override { return printStates(context.out) ? kSuccess : kFailure; }
};

struct FontsInstall final : Command {
  void declare(CLI::App&) override {}
  int run(Context& context) override {
    std::string error;
    std::vector<std::string> installed;
    // Fills error with its failure text, if any, and installed with the files it wrote; both are
    // read only after the call returns.
    platform::installBarcodeFonts(error, installed);
    for (const std::string& file : installed) context.out << "installed\t" << file << '\n';
    // The states are printed before the error check, so a failed install still shows which
    // families fontconfig now finds.
    const bool all = printStates(context.out);
    if (!error.empty()) {
      context.err << error << '\n';
      return kFailure;
    }
    // Installing without error is not enough: success also needs every family to show as installed
    // in the check just printed.
    if (!all) {
      context.err << "fontconfig does not find every barcode font in " << platform::userFontDirectory() << '\n';
      return kFailure;
    }
    return kSuccess;
  }
};

}  // namespace

// Registers a fonts group with check and install under it; the help texts are what the command
// line shows for them.
void addFontCommands(Commands& commands) {
  CLI::App& fonts = commands.group("fonts", "the Code 39 barcode fonts: check, install");
  commands.add<FontsCheck>(fonts, "check",
                           "whether fontconfig finds each barcode font\n"
                           "Prints family, installed or missing, and the font file, one line per font; exits 1\n"
                           "when any is missing.");
  commands.add<FontsInstall>(fonts, "install",
                             "installs the missing barcode fonts\n"
                             "Writes the fonts the program carries into the user's font folder ($XDG_DATA_HOME/fonts\n"
                             "or ~/.local/share/fonts) where they are missing, prints the files it installed, then\n"
                             "what 'fonts check' prints.");
}

}  // namespace orvane::cli
