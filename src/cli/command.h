#pragma once
// How a command of orvane-cli is written and registered.
//
// Each subsystem keeps its commands in its own file (store_commands.cpp, server_commands.cpp,
// util_commands.cpp, ...) with one `add<Subsystem>Commands(Commands&)` that cli.cpp calls. A command
// is a small class: its arguments are members, `declare` binds them to its CLI11 subcommand
// (positionals, value options, switches, repeatable options, each with its help), and `run` does the
// work once the whole line has parsed:
//
//   struct Dump final : Command {
//     std::string table;
//     std::string format = "json";
//     bool count = false;
//     void declare(CLI::App& c) override {
//       c.add_option("TABLE", table, "the table file")->required();
//       c.add_option("--format", format, "json or csv")->check(CLI::IsMember({"json", "csv"}));
//       c.add_flag("--count", count, "only the number of records");
//     }
//     int run(Context& context) override;
//   };
//   commands.add<Dump>("dump", "Records of a table\nLonger help for 'dump --help'.");
//
// The first line of the description is the command's line in the program's help; the whole text
// heads the command's own help. A wrong command line is CLI11's to find (a missing or unknown
// argument, a value that fails its check): the program then ends with 2 and CLI11's message on
// standard error, and no `run` is called. `run` returns kSuccess, kFailure after writing the
// system's message to `context.err`, or kWrongLine for a mistake only the command can see.
#include <CLI/CLI.hpp>

#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvane::cli {

inline constexpr int kSuccess = 0;
inline constexpr int kFailure = 1;
inline constexpr int kWrongLine = 2;

// What every command gets: the streams and the common options of the line.
struct Context {
  std::ostream& out;
  std::ostream& err;
  bool errIsTerminal = false;  // standard error is a terminal: progress lines are redrawn
  std::string homeOption;      // --home DIR as given, empty when absent
  std::string serverOption;    // --server HOST[:PORT] as given (already checked), empty when absent

  // The home directory: --home, else the environment's choice (as the window chooses it).
  std::string home() const;
};

class Command {
 public:
  virtual ~Command() = default;
  // Binds the command's arguments to its subcommand. Called once, before parsing.
  virtual void declare(CLI::App& command) = 0;
  // Does the work; returns the exit status.
  virtual int run(Context& context) = 0;
};

class Commands {
 public:
  explicit Commands(CLI::App& program) : program_(program) {}

  // Registers C as NAME directly under the program.
  template <class C>
  C& add(std::string name, std::string description) {
    return add<C>(program_, std::move(name), std::move(description));
  }
  // Registers C as NAME under `parent` (the program or a group).
  template <class C>
  C& add(CLI::App& parent, std::string name, std::string description) {
    auto command = std::make_unique<C>();
    C& made = *command;
    adopt(parent, std::move(name), std::move(description), std::move(command));
    return made;
  }
  // A command that only names others ("basedata download|show|find"): exactly one must follow.
  // Asked again for a name it already made, it gives that group.
  CLI::App& group(std::string name, std::string description);

  // The command the parsed line chose; nullptr when none was.
  Command* chosen() const;

 private:
  void adopt(CLI::App& parent, std::string name, std::string description, std::unique_ptr<Command> command);

  CLI::App& program_;
  std::vector<std::pair<CLI::App*, std::unique_ptr<Command>>> commands_;
};

// The registration of each subsystem's commands.
void addStoreCommands(Commands& commands);   // tables, dump
void addServerCommands(Commands& commands);  // login, basedata, gateway
void addUtilCommands(Commands& commands);    // http, text
void addEntryCommands(Commands& commands);   // entry add, entry delete
void addNumberCommands(Commands& commands);  // number KIND, number config, number tidy
void addScanCommands(Commands& commands);    // scans add, scans list, scans delete
void addQueryCommands(Commands& commands);   // records query|detail|fetch, settlements query|summary
void addUploadedCommands(Commands& commands);  // uploaded query|show|delete|modify
void addSheetCommands(Commands& commands);   // sheet read
void addSoundCommands(Commands& commands);   // scale say, scale sound
void addPreRecordCommands(Commands& commands);  // prerecords list, delete, mark, unmark, check, kind, change
void addUploadCommands(Commands& commands);  // upload, price
void addTemplateCommands(Commands& commands);  // templates list|show|download, export
void addPrintCommands(Commands& commands);     // print waybill|label|invoice
void addPrinterCommands(Commands& commands);   // printers list|associate|clear
void addFontCommands(Commands& commands);      // fonts check|install
void addImportCommands(Commands& commands);    // import FILE, import formats
void addScaleCommands(Commands& commands);     // scale settings, scale watch
void addMarketCommands(Commands& commands);    // market accounts|account save|refresh|bind
// Called by addImportCommands.
void addGoodsCommands(Commands& commands);  // goods list|tidy
void addContactCommands(Commands& commands);   // contacts add|import|suggest|code|delete|header
void addMarketOrderCommands(Commands& commands);  // market orders|channels|queue|confirm
void addPostalCommands(Commands& commands);    // postal kinds|check|number|label|labels|return-address
void addLookupCommands(Commands& commands);    // quote, zone, grid

}  // namespace orvane::cli
