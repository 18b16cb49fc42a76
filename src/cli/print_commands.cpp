// Printing from the command line: print waybill|label|invoice for local records (by identifier,
// waybill number or transfer number) or a server record, on a queue of the print scheduler, into
// a preview PDF, or (waybills) saved into a folder. The runs are the window's runs: the same
// templates, values, printer choice and MARKED rule.
//
// Standard output gets one line per document: number, template, queue, the scheduler's job ids
// (or the file kept), pages. Failures are listed on standard error with the system's message,
// and the exit status is 1 unless every record printed.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

#include "app/print_support.h"
#include "cli/command.h"
#include "cli/output.h"
#include "cli/postal_support.h"
#include "cli/session_support.h"
#include "entry/number_config.h"
#include "platform/auto_reset_event.h"
#include "platform/fonts.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "print/invoice.h"
#include "print/label.h"
#include "print/print_output.h"
#include "print/print_values.h"
#include "print/printers.h"
#include "print/template_files.h"
#include "print/waybill.h"
#include "records/print_consignment.h"
#include "records/query_link.h"
#include "server/base_data.h"
#include "server/session.h"
#include "store/batch_store.h"
#include "store/goods_dictionary.h"
#include "store/settings.h"
#include "store/tables.h"
#include "util/encoding.h"
#include "util/utf.h"

namespace orvane::cli {
namespace {

using print::TemplateKind;

// Converts GBK bytes to UTF-8 by way of UTF-16; the home's stored last account is read as GBK and
// shown or passed on as UTF-8.
std::string utf8Gbk(std::string_view gbk) { return util::utf16ToUtf8(util::gbkToUtf16(gbk)); }
// The reverse conversion, used so that a waybill or transfer number typed as UTF-8 is searched for
// in the local tables in their GBK form.
std::string gbk(std::string_view utf8Text) { return util::utf16ToGbk(util::utf8ToUtf16(utf8Text)); }

// A message of the system on standard error, without carriage returns.
void writeMessage(std::ostream& err, std::string_view text) {
  // Carriage returns are dropped so that messages with CRLF line ends print as plain lines; a
  // message that is empty after this writes nothing at all.
  std::string line;
  for (char c : text)
    if (c != '\r') line.push_back(c);
  if (!line.empty() && line.back() != '\n') line.push_back('\n');
  err << line;
}

// Everything a print run of this home needs, held for the command's life.
struct PrintHome {
  // Paths below are built by plain concatenation, e.g. "/x/home/" + "DATA/", which is why the
  // trailing slash is kept.
  std::string home;  // with a trailing '/'
  store::Tables tables;
  store::AppSettings settings;
  server::BaseDataStore baseData;
  store::GoodsDictionary dictionary;
  print::TemplateSet templates;
  print::PrinterChoice printers;
  server::GatewayConfig gateway;
  server::SessionStore sessions;
  // Set only by login(); the run later reads it to decide whether the templates' account field is
  // filled.
  bool loggedIn = false;

  bool open(const Context& context) {
    const std::string dir = platform::absolutePath(context.home());
    // An empty absolute path stays empty rather than becoming "/".
    home = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    // Both data directories must exist before settings or tables are touched; the first one that
    // cannot be made stops the command.
    if (!platform::makeDirectories(home + "DATA") || !platform::makeDirectories(home + "DATA_TEMP")) {
      context.err << "创建数据目录失败!\n";
      return false;
    }
    // Settings are loaded before the number configuration because applyNumberSettings writes that
    // configuration onto them.
    settings.load(home);
    entry::NumberConfig config;
    entry::readNumberConfig(home, config);
    entry::applyNumberSettings(config, settings);
    // The callback applies the kind order of the same number configuration to the reference data
    // as it is loaded from the cache.
    baseData.reload(server::baseDataCachePath(home),
                    [&config](server::BaseData& data) { entry::applyKindOrder(config, data); });
    dictionary.load(home + "DATA_SYS/" + store::GoodsDictionary::kFileName);
    templates.setHome(home);
    templates.loadDefaults();
    // MARKED is written back: the tables open writable, created when absent.
    auto openOne = [&](auto& table) {
      using Table = std::remove_reference_t<decltype(table)>;
      // openTable reports failure with a negative result; the table's own error text is then
      // passed to standard error.
      if (table.openTable(home + "DATA/" + Table::kFileName) >= 0) return true;
      context.err << table.errorText() << "\n";
      return false;
    };
    // The tables open in this order and the first failure stops the rest; a record needs all three
    // before it can be printed or marked.
    if (!openOne(tables.shipments) || !openOne(tables.goods) || !openOne(tables.pieces)) return false;
    // The repairs of a killed writer go before anything is written.
    store::removeOrphanChildren(tables);
    store::finishChildReplacements(tables);
    store::removeChildrenOfRemoved(tables);
    // The lock is left signalled so that the first guard taking it, such as the postal route's
    // record save below, can proceed.
    tables.lock.set();
    return true;
  }

  // A login as the window has one; its messages go to standard error.
  bool login(const Context& context, std::string account) {
    // Without --account, the home's last account is used, converted from GBK.
    if (account.empty()) account = utf8Gbk(server::readLastAccount(home));
    if (account.empty()) {
      context.err << "orvane-cli print: no account: give --account ACCOUNT (this home has no last account)\n";
      return false;
    }
    // Both streams of this context are standard error, so nothing the login says can mix with the
    // document lines on standard output.
    Context quiet{context.err, context.err, context.errIsTerminal, context.homeOption, context.serverOption};
    // On failure loggedIn stays false and the caller stops with a failure status.
    loggedIn = loginFor(quiet, account, settings, gateway, sessions);
    return loggedIn;
  }

  // The fetch reads the current login and reference data at each call, not when the callable is
  // made, so it sees the state at the time a record is printed.
  app::ServerRecordFetch serverFetch() {
    return [this](std::int32_t id, std::string& error) -> std::optional<print::PrintConsignment> {
      const auto login = sessions.currentLogin();
      // Without a login the record fails with the common no-fetch text instead of trying the
      // gateway.
      if (!login->loggedIn()) {
        error = app::kNoServerFetchText;
        return std::nullopt;
      }
      records::GatewayLink link;
      link.endpoint = gateway.endpoint();
      link.envelope = server::envelopeContext(
          *login, settings.siteId, static_cast<std::uint32_t>(platform::localeIdFromLang(std::getenv("LANG"))));
      link.deadline = gateway.deadlines().gateway;
      // The reference data snapshot is held for the duration of this fetch.
      const auto data = baseData.current();
      return records::fetchPrintConsignment(link, id, data.get(), error);
    };
  }
};

// One document as a line: number, template, queue, job ids (or the file), pages.
void writeDocument(std::ostream& out, const print::PrintedDocument& d, const std::string& keptPdf) {
  // Job ids are joined with commas, e.g. jobs 12 and 13 give "12,13".
  std::string jobs;
  for (int job : d.jobs) {
    if (!jobs.empty()) jobs += ',';
    jobs += std::to_string(job);
  }
  // A document the scheduler got no job for shows its own file if it has one, else the kept PDF
  // path, which is empty when --pdf was not given.
  if (jobs.empty()) jobs = !d.file.empty() ? d.file : keptPdf;
  writeRow(out, {d.number, d.templateName, d.queue, jobs, std::to_string(d.pages)});
}

// One command type serves all three subcommands; the kind fixed at construction decides which
// options are declared and which print path run() takes.
struct PrintCommand : Command {
  TemplateKind kind = TemplateKind::Waybill;
  // --id values; like --server-id they may be given as a comma list, each checked to be positive.
  std::vector<std::int32_t> ids;
  std::string num;
  std::string no;
  std::vector<std::int32_t> serverIds;
  std::string templateName;
  int copies = 1;
  // Not passed on as a flag: it is folded into the requested count in run().
  bool force = false;
  std::string printer;
  // Both --pdf and --folder are turned into absolute paths before use, so a relative path is taken
  // from the current directory.
  std::string pdf;
  std::string folder;
  std::string account;

  explicit PrintCommand(TemplateKind k) : kind(k) {}

  void declare(CLI::App& c) override {
    CLI::Option* id = c.add_option("--id", ids, "local records by identifier")
                          ->delimiter(',')
                          ->type_name("N,N")
                          ->check(CLI::PositiveNumber);
    CLI::Option* byNum = c.add_option("--num", num, "the local record with this waybill number")->type_name("X");
    CLI::Option* byNo = c.add_option("--no", no, "the local record with this transfer number")->type_name("X");
    CLI::Option* server = c.add_option("--server-id", serverIds, "records of the company server (needs a login)")
                              ->delimiter(',')
                              ->type_name("N,N")
                              ->check(CLI::PositiveNumber);
    // These three calls make every pair of the four record options exclusive, so the records
    // always come from exactly one of them.
    id->excludes(byNum)->excludes(byNo)->excludes(server);
    byNum->excludes(byNo)->excludes(server);
    byNo->excludes(server);
    c.add_option("--template", templateName, "print with this template of the kind instead of the current one")
        ->type_name("NAME");
    c.add_option("--copies", copies, "copies, 1-9 (a template's own count applies to 1)")->check(CLI::Range(1, 9));
    c.add_flag("--force", force, "print exactly --copies, whatever the template says");
    c.add_option("--printer", printer, "the scheduler queue to print on (default: the template's association, else "
                                       "the user's default)")
        ->type_name("QUEUE");
    c.add_option("--pdf", pdf, "keep exactly the printed pages as one PDF; without --printer only this file is made")
        ->type_name("FILE");
    // Only waybills can be saved into a folder, and saving there cannot be combined with --pdf.
    if (kind == TemplateKind::Waybill)
      c.add_option("--folder", folder, "save NUM.xls and NUM.pdf into this folder instead of printing")
          ->type_name("DIR")
          ->excludes("--pdf");
    c.add_option("--account", account, "log in with this account (default: the home's last account when needed)")
        ->type_name("ACCOUNT");
  }

  int run(Context& context) override {
    // Giving no record at all is a usage error, not a failure.
    if (ids.empty() && num.empty() && no.empty() && serverIds.empty()) {
      context.err << "orvane-cli print " << print::templateKindWord(kind) << ": give --id N[,N], --num X, --no X or --server-id N\n";
      return kWrongLine;
    }
    // The folder is checked before the home is opened, so a wrong folder changes nothing in the
    // home.
    if (!folder.empty() && !std::filesystem::is_directory(folder)) {
      context.err << "目录打开错误！提示：" << folder << "\n";
      return kFailure;
    }

    // The print context below holds pointers into this object, so it has to live until every run
    // and the PDF join are done.
    PrintHome home;
    if (!home.open(context)) return kFailure;
    // Server records need a login, and so does saving into a folder (the window offers it only
    // while logged in); an --account logs in for the account field of the templates.
    if ((!serverIds.empty() || !folder.empty() || !account.empty()) && !home.login(context, account))
      return kFailure;

    // A named template is loaded once and shared by every document of the run; a name that does
    // not load stops the command before anything prints.
    std::shared_ptr<const print::TemplateDefinition> fixed;
    if (!templateName.empty()) {
      fixed = print::loadTemplate(home.home, kind, templateName);
      if (!fixed) {
        context.err << "模版加载失败: " << print::templatePrefix(kind) << templateName << "\n";
        return kFailure;
      }
    }

    // The queue: --printer for every run; else the template's association, else the default.
    const std::vector<std::string> installed = print::installedPrinters();
    // A --printer queue must be installed now; it is then used for every run, and the stored
    // associations are not loaded.
    if (!printer.empty()) {
      if (std::find(installed.begin(), installed.end(), printer) == installed.end()) {
        context.err << "orvane-cli print: no printer queue " << printer << "\n";
        return kFailure;
      }
      home.printers.setOwnQueue(printer);
    } else {
      home.printers.load(home.home, installed);
    }

    // Local records come from the opened tables; server records go through the fetch defined on
    // PrintHome.
    app::TableRecordSource records(home.tables, home.serverFetch());
    std::vector<print::PrintSource> sources;
    if (!num.empty() || !no.empty()) {
      // The second argument is true when --no was given, so the text is looked up as a transfer
      // number instead of a waybill number.
      const auto found = records.findLocal(gbk(num.empty() ? no : num), num.empty());
      if (!found) {
        writeMessage(context.err, util::utf16ToUtf8(records::kNoRecordsText));
        return kFailure;
      }
      // At most one local record comes from --num or --no; --id and --server-id records follow in
      // the order given.
      sources.push_back(print::PrintSource::local(*found));
    }
    for (std::int32_t id : ids) sources.push_back(print::PrintSource::local(id));
    for (std::int32_t id : serverIds) sources.push_back(print::PrintSource::server(id));

    // The waybills' Code 39 cells need the barcode fonts, as the window installs them at
    // start-up; the office this command starts sees them.
    std::string fontError;
    // A font that cannot be installed is only reported; printing still goes ahead.
    platform::installBarcodeFonts(fontError);
    if (!fontError.empty()) context.err << "orvane-cli print: barcode fonts: " << fontError << "\n";

    print::PrintRunDirectory runDirectory(home.home);
    if (!runDirectory.ok()) {
      context.err << "创建临时数据目录失败!\n";
      return kFailure;
    }
    print::SchedulerSink scheduler;
    std::unique_ptr<print::PreviewSink> preview;
    // The preview sink exists only with --pdf; with --printer as well it is handed the scheduler
    // sink, so the pages are both printed and kept, and without --printer only the file is made.
    if (!pdf.empty()) preview = std::make_unique<print::PreviewSink>(runDirectory.path(), printer.empty() ? nullptr : &scheduler);

    print::PrintContext printContext;
    printContext.programDirectory = home.home;
    printContext.workbooks = print::defaultWorkbookFactory(nullptr);
    printContext.templates = &home.templates;
    printContext.settings = &home.settings;
    // One reference data snapshot is shared by every document of this run.
    printContext.baseData = home.baseData.current();
    printContext.dictionary = &home.dictionary;
    if (home.loggedIn) printContext.account = home.sessions.currentLogin()->account;
    printContext.records = &records;
    printContext.printers = &home.printers;
    // The postal service's routes, tried before any template (a new tracking number is saved).
    std::shared_ptr<market::PostalLink> postalLink =
        postalLinkOf(home.home, home.settings, home.baseData, home.sessions, home.gateway);
    // The postal routes use the same printer choice as the templates, so --printer applies to them
    // as well.
    postalLink->printers = &home.printers;
    market::PostalPrintRoutes postalRoutes(
        *postalLink,
        [&home](const store::ShipmentRecord& record) {
          // The save takes the table lock, finds the record by identifier and writes it back only
          // if it is still in the table; a record gone by then is skipped without a message.
          platform::EventGuard guard(home.tables.lock);
          const int index = home.tables.shipments.indexOfId(record.id);
          if (index >= 0) home.tables.shipments.update(index, record);
        },
        [&context](const std::string& message) { writeMessage(context.err, message); });
    printContext.postal = &postalRoutes;
    printContext.sink = preview.get();
    printContext.fixedTemplate = fixed;

    // The force flag is carried as 100 added to the count, e.g. --copies 3 gives 3 and --copies 3
    // --force gives 103.
    const int requested = copies + (force ? 100 : 0);
    // Kept absolute so that the path written on the document lines does not depend on the current
    // directory.
    const std::string keptPdf = pdf.empty() ? std::string() : platform::absolutePath(pdf);
    std::vector<print::PrintedDocument> printed;
    std::vector<std::string> failures;
    run(context, printContext, sources, requested, printed, failures);

    // The pages are joined into the one file only when the preview received any; a failed join
    // counts as a failure and makes the exit status 1.
    if (preview && !preview->empty()) {
      std::string error;
      if (!preview->join(keptPdf, error)) failures.push_back(error);
    }
    for (print::PrintedDocument& d : printed) {
      // Kept only: no queue got these pages.
      if (preview && printer.empty()) d.queue.clear();
      writeDocument(context.out, d, keptPdf);
    }
    // Failures are written after all document lines; any failure, including a failed join, gives
    // exit status 1.
    for (const std::string& f : failures) writeMessage(context.err, f);
    return failures.empty() ? kSuccess : kFailure;
  }

 private:
  // The runs of the kind, one document line each; a failure as "what<TAB>message".
  void run(Context& context, print::PrintContext& printContext, const std::vector<print::PrintSource>& sources,
           int requested, std::vector<print::PrintedDocument>& printed, std::vector<std::string>& failures) {
    ProgressLine progress(context.err, context.errIsTerminal);
    // Progress is reported only when there is more than one record.
    const bool several = sources.size() > 1;
    auto take = [&](const print::PrintRunResult& result) {
      printed.insert(printed.end(), result.documents.begin(), result.documents.end());
    };
    auto sourceName = [](const print::PrintSource& s) {
      // Names a record without a number, e.g. "server record 42" or "record 7".
      return std::string(s.fromServer() ? "server record " : "record ") + std::to_string(s.id);
    };

    switch (kind) {
      case TemplateKind::Waybill: {
        // The batch calls the first callable once per source and the second with each result and
        // its index; it is given no delay and a stop token that can never request a stop.
        const print::BatchOutcome outcome = print::runPrintBatch(
            sources,
            [&](const print::PrintSource& source) {
              print::WaybillRequest request;
              request.source = source;
              request.copies = requested;
              // A folder means each waybill is saved there and its PDF kept, instead of being
              // printed.
              request.folder = folder.empty() ? std::string() : platform::absolutePath(folder);
              request.keepPdf = !folder.empty();
              return print::printWaybillAndLinked(printContext, request);
            },
            std::chrono::milliseconds(0), std::stop_token(),
            [&](std::size_t index, const print::PrintRunResult& result) {
              take(result);
              // Progress counts from one, e.g. the second of five records shows 2 of 5.
              if (several) progress.step("print waybill", static_cast<long long>(index + 1),
                                         static_cast<long long>(sources.size()));
            });
        for (const print::BatchFailure& f : outcome.failures)
          failures.push_back((f.number.empty() ? sourceName(f.source) : f.number) + "\t" + f.message);
        break;
      }
      case TemplateKind::Label: {
        // One selection: the sheets are filled across records, and stop at the first that fails.
        if (several) progress.show("print label: " + std::to_string(sources.size()) + " records");
        // All labels go through one call, so there is a single result for the whole selection.
        const print::PrintRunResult result =
            print::printLabelSelection(printContext, sources, requested, std::chrono::milliseconds(0));
        take(result);
        // A failed selection with no error text still gets a message, so the exit status is 1.
        if (!result.ok) failures.push_back(result.error.empty() ? "label sheets not printed" : result.error);
        break;
      }
      case TemplateKind::Invoice: {
        // Each invoice is tried even after an earlier one has failed; every failure is listed by
        // its record.
        for (std::size_t i = 0; i < sources.size(); ++i) {
          const print::PrintRunResult result = print::printInvoice(printContext, sources[i], false, requested, 0);
          take(result);
          if (!result.ok) failures.push_back(sourceName(sources[i]) + "\t" + result.error);
          if (several) progress.step("print invoice", static_cast<long long>(i + 1),
                                     static_cast<long long>(sources.size()));
        }
        break;
      }
    }
    // Ends the progress line before the document lines are written.
    progress.finish();
  }
};

// The three commands differ only in the kind they pass on.
struct PrintWaybill final : PrintCommand {
  PrintWaybill() : PrintCommand(TemplateKind::Waybill) {}
};
struct PrintLabel final : PrintCommand {
  PrintLabel() : PrintCommand(TemplateKind::Label) {}
};
struct PrintInvoice final : PrintCommand {
  PrintInvoice() : PrintCommand(TemplateKind::Invoice) {}
};

}  // namespace

void addPrintCommands(Commands& commands) {
  CLI::App& print = commands.group("print", "waybills, labels and invoices: print, preview as PDF, save");
  // Shared help text; the waybill command adds the --folder sentence to it.
  const char* common =
      "Prints local records (--id, --num, --no) or records of the company server (--server-id, with a login)\n"
      "as the window prints them. One line per document: number, template, queue, job ids (or the file kept),\n"
      "pages. --pdf FILE keeps exactly the printed pages; without --printer it only writes that file.";
  commands.add<PrintWaybill>(print, "waybill", std::string("waybills\n") + common +
                                                   "\n--folder DIR saves NUM.xls and NUM.pdf there instead of printing.");
  commands.add<PrintLabel>(print, "label", std::string("label sheets\n") + common);
  commands.add<PrintInvoice>(print, "invoice", std::string("pro-forma invoices\n") + common);
}

}  // namespace orvane::cli
