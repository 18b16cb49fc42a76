// The address book: contacts add|import|suggest|code|delete|header. Writing commands open
// DATA/rsdata.dat of the home (created when absent); the others read it without locking.
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/output.h"
#include "import/contact_workbook.h"
#include "platform/paths.h"
#include "print/spreadsheet.h"
#include "store/address_book.h"
#include "util/encoding.h"

namespace orvane::cli {
namespace {

std::string utf8(std::string_view gbk) { return util::utf16ToUtf8(util::gbkToUtf16(gbk)); }
std::string gbk(const std::string& text) { return util::utf16ToGbk(util::utf8ToUtf16(text)); }

// The home's address book. `writable`: created when absent; else read-only, a missing file
// being an empty book. False after the table's message.
bool openBook(const Context& context, store::ContactTable& table, bool writable) {
  // The path is the home's DATA directory plus the table's own file name; both branches below open
  // this same file.
  const std::string data = context.home() + "/DATA/";
  const std::string path = data + store::ContactTable::kFileName;
  bool ok = true;
  if (writable) {
    // Only the writing branch creates the directory; a read-only run never creates anything in the
    // home.
    if (!platform::makeDirectories(data)) {
      context.err << "创建数据目录失败!\n";
      return false;
    }
    // openTable reports failure with a negative result; zero and above both count as opened.
    ok = table.openTable(path) >= 0;
  } else {
    std::error_code ec;
    // The error_code form keeps exists from throwing, and any error it meets counts as absent. A
    // missing file leaves ok true, so readers see an empty book. An existing file must open with
    // exactly 1 from openReadOnly.
    if (std::filesystem::exists(path, ec)) ok = table.openReadOnly(path, store::ContactTable::kRecordLength) == 1;
  }
  // Both of the table's texts are printed on one line, so the caller only needs to return.
  if (!ok) context.err << table.errorText() << " " << table.ioErrorText() << "\n";
  return ok;
}

// The book keeps its texts as GBK bytes. Each contact becomes one row of id, code, name and
// telephone, each text converted to UTF-8.
void printContacts(Context& context, const std::vector<store::ContactRecord>& contacts) {
  for (const auto& c : contacts)
    writeRow(context.out, {std::to_string(c.id), utf8(store::getText(c.code)), utf8(store::getText(c.name)),
                           utf8(store::getText(c.phone))});
}

struct ContactsAdd final : Command {
  std::vector<std::string> assignments;

  void declare(CLI::App& c) override {
    c.add_option("FIELD=VALUE", assignments,
                 "fields by the import titles: 编码 姓名 电话 单位 地址 国家 省州 城市 邮编 电子邮箱 短信电话 备注 证照号")
        ->required();
  }

  int run(Context& context) override {
    store::ContactFields fields;
    // The slots are indexed by store::contactTitleIndex, so their order must follow the order of
    // the import titles listed in the option's help.
    std::u16string* targets[13] = {&fields.code,    &fields.name,     &fields.phone, &fields.company, &fields.address,
                                   &fields.country, &fields.province, &fields.city,  &fields.postcode, &fields.email,
                                   &fields.sms,     &fields.remark,   &fields.idCard};
    for (const std::string& a : assignments) {
      const std::size_t eq = a.find('=');
      // Without '=' the index is -1, and the whole argument is named as the unknown field. The
      // value is everything after the first '=', so it may itself contain '='. A title given twice
      // keeps its last value.
      const int field = eq == std::string::npos ? -1 : store::contactTitleIndex(a.substr(0, eq));
      if (field < 0) {
        context.err << "unknown field: " << a.substr(0, eq) << "\n";
        return kWrongLine;
      }
      *targets[field] = util::utf8ToUtf16(a.substr(eq + 1));
    }
    store::ContactTable table;
    if (!openBook(context, table, true)) return kFailure;
    store::AddressBook book(table);
    // The indexes are built from the table before the save, which consults them.
    book.rebuildIndexes();
    // The result's ok decides the exit status. On success it carries the new id and the code,
    // which is the generated one when no 编码 was given.
    const store::ContactSaveResult r = book.save(-1, fields);
    if (!r.ok) {
      context.err << r.message << "\n";
      return kFailure;
    }
    writeRow(context.out, {"saved", std::to_string(r.id), utf8(r.code)});
    // A message that comes with a successful save is still shown, on the error stream, after the
    // saved row.
    if (!r.message.empty()) context.err << r.message << "\n";
    return kSuccess;
  }
};

struct ContactsImport final : Command {
  std::string file;

  void declare(CLI::App& c) override {
    c.add_option("FILE", file, "the workbook (.xls or .xlsx) with the titles in row 1")->required();
  }

  int run(Context& context) override {
    store::ContactTable table;
    if (!openBook(context, table, true)) return kFailure;
    store::AddressBook book(table);
    book.rebuildIndexes();
    // Progress goes to the error stream, so standard output holds only the final count message.
    ProgressLine progress(context.err, context.errIsTerminal);
    store::ContactImportControl control;
    int shown = 0;
    control.progress = [&](int read, int written) {
      // One line per hundred rows keeps a log short.
      if (read / 100 == shown / 100 && read != 1) return;
      shown = read;
      progress.show("已读 " + std::to_string(read) + " 行，写入 " + std::to_string(written) + " 条");
    };
    const store::ContactImportResult r = import::importContactWorkbook(file, book, control);
    // The progress line is finished before the result is printed, so the message does not land on
    // the same line.
    progress.finish();
    // A run that was stopped still exits with success and prints its message on standard output.
    // Every other end goes to the error stream with a failure.
    if (r.end == store::ContactImportResult::End::Finished || r.end == store::ContactImportResult::End::Stopped) {
      context.out << r.message << "\n";
      return kSuccess;
    }
    context.err << r.message << "\n";
    return kFailure;
  }
};

struct ContactsSuggest final : Command {
  std::string text;
  bool phone = false;

  void declare(CLI::App& c) override {
    c.add_option("TEXT", text, "the typed name, code or (with --phone) telephone")->required();
    c.add_flag("--phone", phone, "suggest by telephone");
  }

  int run(Context& context) override {
    store::ContactTable table;
    // Suggesting only reads. A home without an address book gives no rows and still succeeds.
    if (!openBook(context, table, false)) return kFailure;
    store::AddressBook book(table);
    book.rebuildIndexes();
    // The typed text is converted to GBK, the encoding the book's lookups compare against.
    printContacts(context, phone ? book.phoneSuggestions(gbk(text)) : book.contactSuggestions(gbk(text)));
    return kSuccess;
  }
};

struct ContactsCode final : Command {
  std::string name;

  void declare(CLI::App& c) override { c.add_option("NAME", name, "the contact's name")->required(); }

  int run(Context& context) override {
    store::ContactTable table;
    if (!openBook(context, table, false)) return kFailure;
    store::AddressBook book(table);
    book.rebuildIndexes();
    const store::CodeResult r = book.generateCode(gbk(name));
    // An empty code is the only failure signal; the message then says why.
    if (r.code.empty()) {
      context.err << r.message << "\n";
      return kFailure;
    }
    context.out << utf8(r.code) << "\n";
    return kSuccess;
  }
};

struct ContactsDelete final : Command {
  std::int32_t id = 0;

  void declare(CLI::App& c) override { c.add_option("ID", id, "the contact's identifier")->required(); }

  int run(Context& context) override {
    store::ContactTable table;
    if (!openBook(context, table, true)) return kFailure;
    store::AddressBook book(table);
    book.rebuildIndexes();
    // remove returns how many of the given identifiers it removed, so anything but 1 means no
    // contact had this id.
    if (book.remove({id}) != 1) {
      context.err << store::kContactGoneText << "\n";
      return kFailure;
    }
    writeRow(context.out, {"deleted", std::to_string(id)});
    return kSuccess;
  }
};

struct ContactsHeader final : Command {
  std::string path;

  void declare(CLI::App& c) override {
    c.add_option("PATH", path, std::string("where to write it (default DATA_TEMP/") + store::kHeaderTemplateName + ")");
  }

  int run(Context& context) override {
    std::string target = path;
    // Without PATH the template goes into DATA_TEMP of the home. That directory is created first,
    // and its result is not checked.
    if (target.empty()) {
      const std::string temp = context.home() + "/DATA_TEMP";
      platform::makeDirectories(temp);
      target = temp + "/" + store::kHeaderTemplateName;
    }
    // The path is made absolute before writing, so the printed "saved" row names the full
    // location.
    target = platform::absolutePath(target);
    // Named on the command line: an existing file is replaced without a question.
    const print::WorkbookFactory factory = [] {
      // Each workbook comes from the default factory and has its overwrite question turned off
      // before the writer uses it.
      auto workbook = print::defaultWorkbookFactory(nullptr)();
      workbook->setConfirmOverwrite(false);
      return workbook;
    };
    const import::HeaderTemplateResult r = import::writeContactHeader(factory, target);
    if (!r.ok) {
      context.err << r.message << "\n";
      return kFailure;
    }
    writeRow(context.out, {"saved", target});
    return kSuccess;
  }
};

}  // namespace

void addContactCommands(Commands& commands) {
  // Each subcommand is registered under the contacts group; the text after the first newline of a
  // description is its longer help.
  CLI::App& contacts = commands.group("contacts", "the address book: add, import, suggest, code, delete, header");
  commands.add<ContactsAdd>(contacts, "add",
                            "saves a new contact as the address book page does\n"
                            "Prints saved, the identifier and the code (generated from the name when none is given).");
  commands.add<ContactsImport>(contacts, "import",
                               "imports contacts from a workbook\n"
                               "Row 1 holds the titles; prints the count message, or the failing check's message.");
  commands.add<ContactsSuggest>(contacts, "suggest",
                                "the entry form's suggestions for a typed text\n"
                                "Prints id, code, name and telephone of up to five contacts.");
  commands.add<ContactsCode>(contacts, "code", "the code a save would generate now for NAME");
  commands.add<ContactsDelete>(contacts, "delete", "removes the contact with this identifier");
  commands.add<ContactsHeader>(contacts, "header",
                               "writes the import's header template through the office\n"
                               "The workbook holds the first eleven titles with their widths.");
}

}  // namespace orvane::cli
