// Printers from the command line: printers list|associate|clear. The queues come from the print
// scheduler the environment names (CUPS_SERVER, client.conf); the associations are the home's
// printerset_x1.dat, as the window's association dialog writes it.
#include <algorithm>
#include <ostream>
#include <string>

#include "cli/command.h"
#include "cli/output.h"
#include "platform/system.h"
#include "print/printers.h"
#include "util/file_io.h"

namespace orvane::cli {
namespace {

using print::DocumentKind;

// Invoice falls through to the final return, so any value outside the three cases also reads
// "invoice".
const char* kindWord(DocumentKind kind) {
  switch (kind) {
    case DocumentKind::Waybill: return "waybill";
    case DocumentKind::Label: return "label";
    case DocumentKind::Invoice: break;
  }
  return "invoice";
}

// Any word other than "waybill" or "label" maps to Invoice; kindCheck keeps the argument to the
// three words.
DocumentKind kindOf(const std::string& word) {
  if (word == "waybill") return DocumentKind::Waybill;
  if (word == "label") return DocumentKind::Label;
  return DocumentKind::Invoice;
}

CLI::Validator kindCheck() { return CLI::IsMember({"waybill", "label", "invoice"}); }

// The associations the file holds, whatever queues are installed now (a broken or missing
// file holds none).
std::vector<print::PrinterAssociation> storedAssociations(const std::string& home) {
  std::string bytes;
  // The file is read up to 1 << 22 bytes (4,194,304); any outcome other than a full read gives an
  // empty list.
  if (util::readFileBytes(util::homeFile(home, print::kPrinterSetFile), 1 << 22, bytes) != util::ReadOutcome::Read)
    return {};
  // A file that does not parse also gives an empty list, so list shows nothing for it and
  // associate starts from scratch.
  auto parsed = print::parsePrinterSet(bytes);
  return parsed ? *parsed : std::vector<print::PrinterAssociation>{};
}

std::string kindWordOfKey(std::int32_t key) {
  // Keys -1 to -3 are the kinds stored as negated values, e.g. key -2 reads as the kind whose
  // value is 2; associate stores keys the same way, so they read back as the same kind, and any
  // other key is printed as its number.
  if (key >= -3 && key <= -1) return kindWord(static_cast<DocumentKind>(-key));
  return std::to_string(key);
}

// Writes the list as the home's association file; false after saying why not.
bool save(Context& context, const std::string& home, const std::vector<print::PrinterAssociation>& list) {
  // The home directory is made if absent, so associations can be stored in a fresh home.
  if (!platform::ensureDirectory(home)) {
    context.err << "创建数据目录失败!\n";
    return false;
  }
  print::PrinterChoice choice;
  // The whole list is written back, so associations not touched by this command are kept.
  choice.replaceAll(list);
  if (!choice.save(home)) {
    context.err << "设置文件打开错误，未完成。\n";
    return false;
  }
  return true;
}

struct PrintersList final : Command {
  void declare(CLI::App&) override {}

  int run(Context& context) override {
    // The user's default queue is marked on its own line; associations follow, including any whose
    // queue is no longer installed.
    const std::string queue = print::defaultPrinter();
    for (const std::string& name : print::installedPrinters())
      writeRow(context.out, {name, name == queue ? "default" : ""});
    for (const print::PrinterAssociation& a : storedAssociations(context.home()))
      writeRow(context.out, {kindWordOfKey(a.key), a.templateName, a.printer});
    return kSuccess;
  }
};

struct PrintersAssociate final : Command {
  std::string kind;
  std::string templateName;
  std::string queue;

  void declare(CLI::App& c) override {
    c.add_option("KIND", kind, "waybill, label or invoice")->required()->check(kindCheck());
    c.add_option("TEMPLATE", templateName, "the template's name, without prefix and extension")->required();
    c.add_option("QUEUE", queue, "an installed printer queue")->required();
  }

  int run(Context& context) override {
    // An empty TEMPLATE argument still satisfies required(), so it is rejected here as a usage
    // error.
    if (templateName.empty()) {
      context.err << "orvane-cli printers associate: TEMPLATE is empty\n";
      return kWrongLine;
    }
    const std::vector<std::string> installed = print::installedPrinters();
    // The queue is checked against the queues installed now, before the file is read or written.
    if (std::find(installed.begin(), installed.end(), queue) == installed.end()) {
      context.err << "打印机\"" << queue << "\"不存在。\n";
      return kFailure;
    }
    const std::string home = context.home();
    std::vector<print::PrinterAssociation> list = storedAssociations(home);
    const DocumentKind k = kindOf(kind);
    print::PrinterChoice choice;
    choice.replaceAll(std::move(list));
    // The key is the negated kind, the form kindWordOfKey turns back into the kind word for list.
    choice.set({-static_cast<std::int32_t>(k), std::string(print::documentKindName(k)), templateName, queue});
    if (!save(context, home, choice.associations())) return kFailure;
    // The stored association is echoed as KIND, TEMPLATE, QUEUE.
    writeRow(context.out, {kindWord(k), templateName, queue});
    return kSuccess;
  }
};

struct PrintersClear final : Command {
  std::string kind;
  std::string templateName;

  void declare(CLI::App& c) override {
    c.add_option("KIND", kind, "waybill, label or invoice")->required()->check(kindCheck());
    c.add_option("TEMPLATE", templateName, "the template's name, without prefix and extension")->required();
  }

  int run(Context& context) override {
    const std::string home = context.home();
    print::PrinterChoice choice;
    choice.replaceAll(storedAssociations(home));
    // When nothing matches the kind and template, the file is left unwritten and the command
    // fails.
    if (!choice.clear(kindOf(kind), templateName)) {
      context.err << "no association of " << kind << " " << templateName << "\n";
      return kFailure;
    }
    return save(context, home, choice.associations()) ? kSuccess : kFailure;
  }
};

}  // namespace

void addPrinterCommands(Commands& commands) {
  CLI::App& printers = commands.group("printers", "Printer queues and the templates' fixed printer associations");
  commands.add<PrintersList>(printers, "list",
                             "The installed queues, then the stored associations\n"
                             "One line per queue: QUEUE, then \"default\" for the user's default queue. Then one "
                             "line per association of the home's printerset_x1.dat: KIND, TEMPLATE, QUEUE.");
  commands.add<PrintersAssociate>(printers, "associate",
                                  "Prints a template's runs on a queue\n"
                                  "Stores the association in the home's printerset_x1.dat, replacing the one of the "
                                  "same kind and template. The queue must be installed. The program keeps "
                                  "associations only where at least two queues are installed.");
  commands.add<PrintersClear>(printers, "clear", "Removes a template's association");
}

}  // namespace orvane::cli
