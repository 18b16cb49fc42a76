#include "cli/command.h"

#include "app/main_entry.h"

namespace orvane::cli {
namespace {

const char* const kCommonOptions =
    "Common options (anywhere on the line): --home DIR, --server HOST[:PORT].";

}  // namespace

std::string Context::home() const {
  app::CommandLine line;
  line.home = homeOption;
  return app::chooseHome(line);
}

CLI::App& Commands::group(std::string name, std::string description) {
  // Two files may add commands to one group (the scale's readings and its sounds): the later
  // call gets the group the first one made.
  auto same = [&name](CLI::App* sub) { return sub->get_name() == name; };
  if (auto found = program_.get_subcommands(same); !found.empty()) return *found.front();
  CLI::App* group = program_.add_subcommand(std::move(name), std::move(description));
  group->require_subcommand(1);
  group->group("Commands");
  group->footer(kCommonOptions);
  return *group;
}

void Commands::adopt(CLI::App& parent, std::string name, std::string description, std::unique_ptr<Command> command) {
  CLI::App* sub = parent.add_subcommand(std::move(name), std::move(description));
  sub->group("Commands");
  sub->footer(kCommonOptions);
  command->declare(*sub);
  commands_.emplace_back(sub, std::move(command));
}

Command* Commands::chosen() const {
  // A command under another command (number config under number) is registered after it:
  // the last parsed one is the one the line chose.
  for (auto it = commands_.rbegin(); it != commands_.rend(); ++it)
    if (it->first->parsed()) return it->second.get();
  return nullptr;
}

}  // namespace orvane::cli
