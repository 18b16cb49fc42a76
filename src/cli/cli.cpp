#include "cli/cli.h"

#include <memory>
#include <ostream>
#include <sstream>

#include "cli/command.h"
#include "market/market_auth.h"
#include "server/gateway.h"

namespace orvane::cli {
namespace {

// Help as the program has always shown it: the usage line first, then the description; in a
// list of commands only the first line of each description.
class HelpFormat : public CLI::Formatter {
 public:
  HelpFormat() {
    label("Usage", "usage");
    label("SUBCOMMAND", "COMMAND");
    label("Positionals", "Arguments");
  }

  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
    if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
    return make_usage(app, name) + make_description(app) + make_positionals(app) + make_groups(app, mode) +
           make_subcommands(app, mode) + "\n" + make_footer(app);
  }

  // A positional's name says what it is; only whether it is required is added.
  std::string make_option_opts(const CLI::Option* option) const override {
    if (option->get_positional()) return option->get_required() ? " " + get_label("REQUIRED") : "";
    return CLI::Formatter::make_option_opts(option);
  }

  std::string make_subcommand(const CLI::App* sub) const override {
    const std::string& description = sub->get_description();
    std::ostringstream out;
    CLI::detail::format_help(out, sub->get_display_name(true), description.substr(0, description.find('\n')),
                             column_width_);
    return out.str();
  }
};

// "orvane-cli" and the commands the line named, for pointing at the right help.
std::string commandPath(const CLI::App& program) {
  std::string path = program.get_name();
  for (const CLI::App* app = &program; !app->get_subcommands().empty();) {
    app = app->get_subcommands().front();
    path += " " + app->get_name();
  }
  return path;
}

}  // namespace

void addAddressCommands(Commands& commands);  // address jp/city, remote-check

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool errIsTerminal) {
  CLI::App program("The client's core from the command line: tables, the company server, texts.", "orvane-cli");
  program.formatter(std::make_shared<HelpFormat>());
  // The common options may also follow the command; set before the commands, which inherit it.
  program.fallthrough();
  program.require_subcommand(1);

  Context context{out, err, errIsTerminal, {}, {}};
  program.add_option("--home", context.homeOption, "the home directory (else $ORVANE_HOME, then as the window chooses)")
      ->type_name("DIR");
  program.add_option("--server", context.serverOption, "the company server instead of the built-in host")
      ->type_name("HOST[:PORT]")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            server::GatewayEndpoint endpoint;
            return server::parseHostPort(text, endpoint) ? "" : "takes HOST or HOST:PORT, not " + text;
          },
          ""));

  // The marketplace's base URLs; given ones are kept in the home for later runs and the window.
  std::string marketUrls[3];
  const char* marketOptions[3][2] = {{"--market-auth", "the marketplace's authorization page base URL"},
                                     {"--market-token", "the marketplace's token service base URL (https)"},
                                     {"--market-api", "the marketplace's API base URL (http)"}};
  for (int i = 0; i < 3; ++i)
    program.add_option(marketOptions[i][0], marketUrls[i], marketOptions[i][1])
        ->type_name("URL")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
              market::BaseUrl url;
              return market::splitBaseUrl(text, url) ? "" : "takes an http:// or https:// address, not " + text;
            },
            ""));

  Commands commands(program);
  addStoreCommands(commands);
  addServerCommands(commands);
  addEntryCommands(commands);
  addNumberCommands(commands);
  addScanCommands(commands);
  addQueryCommands(commands);
  addSheetCommands(commands);
  addSoundCommands(commands);
  addPreRecordCommands(commands);
  addUploadCommands(commands);
  addTemplateCommands(commands);
  addPrintCommands(commands);
  addPrinterCommands(commands);
  addFontCommands(commands);
  addImportCommands(commands);
  addScaleCommands(commands);
  addUtilCommands(commands);
  addUploadedCommands(commands);
  addMarketCommands(commands);
  addContactCommands(commands);
  addMarketOrderCommands(commands);
  addPostalCommands(commands);
  addLookupCommands(commands);
  addAddressCommands(commands);
  program.footer("Run 'orvane-cli COMMAND --help' for a command's help.");

  if (args.empty()) {
    err << program.help();
    return kWrongLine;
  }
  // CLI11 reports what it finds in the line by exceptions; they end here. The commands' own code
  // runs after parsing, outside this block.
  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes the line backwards
    program.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out << program.help();  // the help of the command named before --help
    return kSuccess;
  } catch (const CLI::CallForAllHelp&) {
    out << program.help("", CLI::AppFormatMode::All);
    return kSuccess;
  } catch (const CLI::ParseError& e) {
    if (program.get_subcommands().empty()) {
      // No command: what was there instead, and the list of commands.
      const std::vector<std::string> words = program.remaining();
      err << "orvane-cli: " << (words.empty() ? std::string(e.what()) : "unknown command " + words.front()) << "\n"
          << program.help();
    } else {
      err << commandPath(program) << ": " << e.what() << "\n"
          << "Run '" << commandPath(program) << " --help' for the options.\n";
    }
    return kWrongLine;
  } catch (const CLI::Error& e) {
    err << "orvane-cli: " << e.what() << "\n";
    return kFailure;
  }
  Command* command = commands.chosen();
  if (!command) {
    err << program.help();
    return kWrongLine;
  }
  if (const std::string bad = market::applyMarketEndpoints(context.home(), marketUrls[0], marketUrls[1], marketUrls[2]);
      !bad.empty()) {
    err << "orvane-cli: " << bad << "\n";
    return kWrongLine;
  }
  return command->run(context);
}

}  // namespace orvane::cli
