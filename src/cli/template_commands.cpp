// Print templates and workbook exports from the command line: templates list|show|download and
// export. They use the template folder of the home and the workbook layer the window uses.
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <ostream>
#include <string>

#include "cli/command.h"
#include "cli/output.h"
#include "cli/session_support.h"
#include "platform/paths.h"
#include "print/list_export.h"
#include "print/template_download.h"
#include "print/template_files.h"
#include "server/gateway.h"
#include "server/session.h"
#include "store/record_fields.h"
#include "store/settings.h"
#include "store/table_file.h"
#include "util/encoding.h"
#include "util/utf.h"

namespace orvane::cli {
namespace {

using print::TemplateKind;

// Converts GBK bytes to UTF-8 by way of UTF-16. Template names, restrictions and cell texts are
// held in GBK and printed in UTF-8.
std::string utf8(std::string_view gbk) { return util::utf16ToUtf8(util::gbkToUtf16(gbk)); }
// Converts the other way. A UTF-8 literal such as a setting key becomes the GBK text the template
// lookup compares against.
std::string gbk(std::string_view utf8Text) { return util::utf16ToGbk(util::utf8ToUtf16(utf8Text)); }

// Any word other than "invoice" or "waybill" maps to Label. This is enough because kindCheck lets
// only the three words through.
TemplateKind kindOf(const std::string& word) {
  if (word == "invoice") return TemplateKind::Invoice;
  if (word == "waybill") return TemplateKind::Waybill;
  return TemplateKind::Label;
}

// Every --kind option uses this check, so kindOf never receives an unknown word.
CLI::Validator kindCheck() { return CLI::IsMember({"waybill", "label", "invoice"}); }

// Prints one row of kind and name per template in the home, for all kinds or only the one given
// with --kind.
struct TemplatesList final : Command {
  std::string kind;

  void declare(CLI::App& c) override {
    c.add_option("--kind", kind, "only this kind: waybill, label or invoice")->check(kindCheck());
  }

  int run(Context& context) override {
    const std::string home = context.home();
    for (TemplateKind k : print::kTemplateKinds) {
      // With no --kind, kinds are listed in the order of kTemplateKinds.
      if (!kind.empty() && kindOf(kind) != k) continue;
      for (const std::string& name : print::listTemplates(home, k)) writeRow(context.out, {std::string(print::templateKindWord(k)), name});
    }
    return kSuccess;
  }
};

// Loads one template by kind and name. Prints its sizes, settings, restrictions, header cells and
// field cells, and with --pdf also exports its workbook's pages.
struct TemplatesShow final : Command {
  std::string name;
  std::string kind;
  std::string pdf;

  void declare(CLI::App& c) override {
    c.add_option("NAME", name, "the template's name, without its prefix")->required();
    c.add_option("--kind", kind, "waybill, label or invoice")->required()->check(kindCheck());
    c.add_option("--pdf", pdf, "also write its workbook's pages as a PDF file (through the office)")
        ->type_name("FILE");
  }

  int run(Context& context) override {
    const std::string home = context.home();
    const TemplateKind k = kindOf(kind);
    const auto t = print::loadTemplate(home, k, name);
    if (!t) {
      // The error names the template with its kind's prefix placed before the name the user gave.
      context.err << "模版加载失败: " << print::templatePrefix(k) << name << "\n";
      return kFailure;
    }
    std::ostream& out = context.out;
    writeRow(out, {"name", t->name()});
    writeRow(out, {"kind", std::string(print::templateKindWord(k))});
    writeRow(out, {"workbook", std::to_string(t->workbookBytes().size()) + " bytes"});
    writeRow(out, {"definition", std::to_string(t->definitionText().size()) + " bytes"});
    // The keys are written here in UTF-8, converted to GBK for the lookup, and printed as written.
    // A negative value is not printed.
    for (const char* key : {"打印页数", "打印份数"}) {
      const int v = t->intValue(gbk(key));
      if (v >= 0) writeRow(out, {"setting", key, std::to_string(v)});
    }
    // Restrictions are held in GBK and printed in UTF-8. An empty restriction prints no row.
    if (!t->kindRestriction().empty()) writeRow(out, {"restriction", "快递类别限制", utf8(t->kindRestriction())});
    if (!t->destinationRestriction().empty())
      writeRow(out, {"restriction", "目的地限制", utf8(t->destinationRestriction())});
    // Header rows give the cell address before the text; field rows give the name before the
    // address.
    for (const auto& h : t->headerCells())
      writeRow(out, {"header", print::cellAddress(h.cell.row, h.cell.column), utf8(h.text)});
    // A quoted field is marked "field (quoted)" in the first column.
    for (const auto& f : t->fieldCells())
      writeRow(out, {f.quoted ? "field (quoted)" : "field", utf8(f.name), print::cellAddress(f.cell.row, f.cell.column)});
    // The PDF is attempted only after every row is printed. A failed export leaves the definition
    // on standard output but makes the exit status kFailure.
    if (!pdf.empty() && !writePdf(context, home, *t)) return kFailure;
    return kSuccess;
  }

  // Opens the template's workbook as a print run would and exports its pages.
  bool writePdf(Context& context, const std::string& home, const print::TemplateDefinition& t) {
    // The temporary file name combines the process id with the current second, so two runs at once
    // do not share a file. The file lives in the home's DATA_TEMP folder.
    const std::string temp = home + "/DATA_TEMP/SHOW_" + std::to_string(::getpid()) + "_" +
                             std::to_string(std::time(nullptr)) + ".xls";
    // The result is not checked here. A missing folder shows up later as a failure to open the
    // workbook.
    platform::makeDirectories(home + "/DATA_TEMP");
    bool ok = false;
    std::string reason;
    {
      auto workbook = print::defaultWorkbookFactory(nullptr)();
      workbook->setConfirmOverwrite(false);
      // A missing, zero or negative page setting becomes 1, so at least page 1 is exported. A
      // setting of 3 exports pages 1 to 3.
      const int pages = std::max(1, t.intValue(gbk("打印页数")));
      // The export runs only if the open succeeded. lastError is read in both cases but printed
      // only on failure.
      ok = workbook->openFromBytes(temp, t.workbookBytes(), false) &&
           workbook->exportPdf(platform::absolutePath(pdf), 1, pages);
      reason = workbook->lastError();
    }
    ::unlink(temp.c_str());
    if (!ok) context.err << reason << "\n";
    else writeRow(context.out, {"pdf", pdf});
    return ok;
  }
};

// Downloads every template of the site into the home's template folder, logging in first when
// --account is given.
struct TemplatesDownload final : Command {
  std::string account;

  void declare(CLI::App& c) override {
    c.add_option("--account", account, "log in first with this account (password from ORVANE_PASSWORD)");
  }

  int run(Context& context) override {
    const std::string home = context.home();
    store::AppSettings settings;
    server::GatewayConfig gateway;
    // Fills the settings and the gateway configuration that the login and the download both use.
    gatewayOf(context, settings, gateway);
    if (!account.empty()) {
      server::SessionStore session;
      // The login's own messages go to standard error: standard output carries the result.
      Context quiet{context.err, context.err, context.errIsTerminal, context.homeOption, context.serverOption};
      // Without --account no login is made, and the download relies on whatever gatewayOf set up.
      if (!loginFor(quiet, account, settings, gateway, session)) return kFailure;
    }
    if (!platform::makeDirectories(print::templateFolder(home))) {
      context.err << "创建数据目录失败!\n";
      return kFailure;
    }
    // deleteOldTemplatesSwitch(home) decides whether the old templates are deleted. The help text
    // says this happens only once every template has arrived.
    const print::TemplateDownload d =
        print::downloadTemplates(gateway, settings.siteId, home, print::deleteOldTemplatesSwitch(home));
    // Refused names are reported even when the download completes.
    for (const std::string& refused : d.refusedNames) context.err << "refused template name: " << refused << "\n";
    if (!d.completed) {
      context.err << d.message << "\n";
      return kFailure;
    }
    // On success, standard output carries only the download's own message.
    context.out << d.message << "\n";
    return kSuccess;
  }
};

// Writes every record of one table into a workbook through the list export, one column per field.
struct Export final : Command {
  std::string table;
  std::string xls;

  void declare(CLI::App& c) override {
    std::vector<std::string> names;
    for (const auto& t : store::tableInfos()) names.emplace_back(t.baseName);
    c.add_option("TABLE", table, "the table file DATA/TABLE.dat")->required()->check(CLI::IsMember(names));
    c.add_option("--xls", xls, "the workbook to write (replaced when it exists)")->required()->type_name("FILE");
  }

  int run(Context& context) override {
    const store::TableInfo* t = store::tableByBaseName(table);
    if (!t) return kWrongLine;
    // This is the same HOME/DATA/<base>.dat path that dump reads.
    const std::string path = context.home() + "/DATA/" + std::string(t->baseName) + ".dat";
    store::TableFile file;
    if (file.openReadOnly(path, static_cast<std::int32_t>(t->recordLength)) != 1) {
      context.err << file.errorText() << "\n";
      return kFailure;
    }
    // The records as a list: one column per field, numbers right-aligned.
    print::ListExport list;
    list.title = util::utf8ToUtf16(t->baseName);
    list.subtitle = util::utf8ToUtf16(path);
    const auto fields = store::fieldsOf(t->kind);
    for (const auto& f : fields)
      list.columns.push_back({util::utf8ToUtf16(f.name), f.kind == store::FieldKind::Text ? 120 : 70,
                              f.kind != store::FieldKind::Text});
    for (int i = 0; i < file.count(); ++i) {
      const char* rec = static_cast<const char*>(file.recordAt(i));
      std::vector<std::u16string> row;
      // Each cell is the field's UTF-8 value converted to UTF-16, the form ListExport holds.
      for (const auto& f : fields) row.push_back(util::utf8ToUtf16(store::fieldValueUtf8(rec, f)));
      list.rows.push_back(std::move(row));
    }
    const std::string message =
        print::writeListWorkbook(print::defaultWorkbookFactory(nullptr), platform::absolutePath(xls), list, false);
    // writeListWorkbook answers with a message text. Only the exact kExportSavedText counts as
    // success; any other text is printed as the error.
    if (message != print::kExportSavedText) {
      context.err << message << "\n";
      return kFailure;
    }
    context.out << message << "\n";
    // After the saved message comes a row with the file name as given and the number of rows
    // written.
    writeRow(context.out, {xls, std::to_string(list.rows.size()) + " rows"});
    return kSuccess;
  }
};

}  // namespace

// The templates group holds list, show and download. export is registered at top level.
void addTemplateCommands(Commands& commands) {
  CLI::App& templates = commands.group("templates", "print templates: list, show, download");
  commands.add<TemplatesList>(templates, "list",
                              "the templates in DATA_MODEL\n"
                              "Lists kind and name of every template of the home (a workbook with its definition).");
  commands.add<TemplatesShow>(templates, "show",
                              "a template's definition\n"
                              "Prints the settings, restrictions, header cells and field cells of a template; with\n"
                              "--pdf also its workbook's pages as a PDF file.");
  commands.add<TemplatesDownload>(templates, "download",
                                  "every template from the company server\n"
                                  "Downloads the templates into DATA_MODEL as the menu command does, the old ones\n"
                                  "deleted (as emskind.txt says) once every template arrived.");
  commands.add<Export>("export",
                       "a table as a workbook\n"
                       "Writes the records of DATA/TABLE.dat as the list export of the window writes a list.");
}

}  // namespace orvane::cli
