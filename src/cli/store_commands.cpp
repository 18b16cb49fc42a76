// The local tables: tables, dump. The files are opened read-only without locking, so a running
// client is not disturbed.
#include <cstring>
#include <filesystem>
#include <ostream>

#include "cli/command.h"
#include "cli/output.h"
#include "store/record_fields.h"
#include "store/table_file.h"
#include "util/money.h"
#include "util/numbers.h"

namespace orvane::cli {
namespace {

// Builds HOME/DATA/<baseName>.dat. For example, home /h with base name "recgoods" gives
// "/h/DATA/recgoods.dat". Both tables and dump open their files through this path.
std::string tablePath(const Context& context, std::string_view baseName) {
  return context.home() + "/DATA/" + std::string(baseName) + ".dat";
}

// Lists every table of store::tableInfos() in that order, one row each, with its record count and
// last identifier. It takes no options.
struct Tables final : Command {
  void declare(CLI::App&) override {}

  int run(Context& context) override {
    int status = kSuccess;
    // A home no program has opened yet has no DATA folder: its tables are empty, not broken.
    // (Inside an existing DATA folder a missing table file is reported as the failure it is.)
    std::error_code ec;
    // fresh is true only when the existence check itself worked and found no DATA folder. If the
    // check fails (ec set), fresh stays false, so the tables are opened and each failure is
    // reported as usual.
    const bool fresh = !std::filesystem::exists(context.home() + "/DATA", ec) && !ec;
    if (fresh) context.err << "no tables yet in " << context.home() << "/DATA\n";
    for (const auto& t : store::tableInfos()) {
      if (fresh) {
        // In a fresh home every table prints as empty, without any further file access.
        writeRow(context.out, {t.baseName, "0 records", "last id 0"});
        continue;
      }
      store::TableFile table;
      // openReadOnly signals success with 1, and any other result fails this one table. Its error
      // is printed and the loop goes on, so one bad file makes the exit status kFailure while the
      // other tables are still listed.
      if (table.openReadOnly(tablePath(context, t.baseName), static_cast<std::int32_t>(t.recordLength)) != 1) {
        context.err << table.errorText() << "\n";
        status = kFailure;
        continue;
      }
      writeRow(context.out, {t.baseName, std::to_string(table.count()) + " records",
                             "last id " + std::to_string(table.lastId())});
    }
    return status;
  }
};

struct Dump final : Command {
  std::string table;
  std::string format = "json";
  // -1 stands for no --id given; run filters only when the value is 0 or above.
  std::int64_t onlyId = -1;

  void declare(CLI::App& c) override {
    std::vector<std::string> names;
    for (const auto& t : store::tableInfos()) names.emplace_back(t.baseName);
    c.add_option("TABLE", table, "the table file DATA/TABLE.dat")
        ->required()
        ->check(CLI::IsMember(names));
    c.add_option("--format", format, "json (the default) or csv")->check(CLI::IsMember({"json", "csv"}));
    c.add_option("--id", onlyId, "only the record with this identifier")->type_name("N");
  }

  int run(Context& context) override {
    const store::TableInfo* t = store::tableByBaseName(table);  // checked when the line was parsed
    if (!t) return kWrongLine;
    store::TableFile file;
    if (file.openReadOnly(tablePath(context, t->baseName), static_cast<std::int32_t>(t->recordLength)) != 1) {
      context.err << file.errorText() << "\n";
      return kFailure;
    }
    const auto fields = store::fieldsOf(t->kind);
    const bool csv = format == "csv";
    std::ostream& out = context.out;
    if (csv) {
      std::string header;
      for (const auto& f : fields) {
        // In CSV, a field kept in hundredths gets a second column <name>_decimal right after it.
        // For example, fields ID and AMOUNT (hundredths) give the header
        // "ID,AMOUNT,AMOUNT_decimal".
        header += (header.empty() ? "" : ",") + std::string(f.name);
        if (f.hundredths) header += "," + std::string(f.name) + "_decimal";
      }
      out << header << "\n";
    } else {
      out << "[";
    }
    bool first = true;
    for (int i = 0; i < file.count(); ++i) {
      const char* rec = static_cast<const char*>(file.recordAt(i));
      std::int32_t id;
      // The first four bytes of each record are its identifier. memcpy reads them without assuming
      // the raw record buffer is aligned.
      std::memcpy(&id, rec, 4);
      // With --id, non-matching records are skipped, but the loop still visits every record.
      // Several records sharing the identifier would all be printed.
      if (onlyId >= 0 && id != onlyId) continue;
      if (csv) {
        std::string line;
        for (const auto& f : fields) {
          const std::string v = store::fieldValueUtf8(rec, f);
          line += (line.empty() ? "" : ",") + csvField(v);
          if (f.hundredths) line += "," + decimal(v);
        }
        out << line << "\n";
      } else {
        // The comma goes before every object except the first, so the JSON array never ends with a
        // trailing comma.
        out << (first ? "\n  {" : ",\n  {");
        bool firstField = true;
        for (const auto& f : fields) {
          const std::string v = store::fieldValueUtf8(rec, f);
          out << (firstField ? "" : ", ") << jsonString(f.name) << ": ";
          // Text fields become JSON strings. Fields whose count is above 1 become arrays. All
          // others are written bare through jsonNumbers.
          if (f.kind == store::FieldKind::Text)
            out << jsonString(v);
          else if (f.count > 1)
            out << "[" << jsonNumbers(v) << "]";
          else
            out << jsonNumbers(v);
          if (f.hundredths)
            out << ", " << jsonString(std::string(f.name) + "_decimal") << ": " << jsonString(decimal(v));
          firstField = false;
        }
        out << "}";
      }
      // first stays true until a record is printed. It decides how the JSON array is closed and
      // whether an --id matched anything.
      first = false;
    }
    // An empty result prints "[]" on one line; otherwise the closing bracket gets its own line.
    if (!csv) out << (first ? "]\n" : "\n]\n");
    // An --id that matched nothing still prints the empty array or the CSV header, then reports
    // the failure on standard error.
    if (onlyId >= 0 && first) {
      context.err << "no record with id " << onlyId << "\n";
      return kFailure;
    }
    return kSuccess;
  }

  // An amount in hundredths as a decimal ("1234" -> "12.34").
  static std::string decimal(const std::string& hundredths) {
    // A value that does not parse as an integer is formatted as 0 hundredths instead of failing
    // the dump.
    return util::formatHundredths(util::parseInteger(hundredths).value_or(0));
  }
};

}  // namespace

// Both commands are registered at top level, outside any group.
void addStoreCommands(Commands& commands) {
  commands.add<Tables>("tables",
                       "the six tables: records and last identifier\n"
                       "Lists the six table files of the home directory with their record count and last identifier.");
  commands.add<Dump>("dump",
                     "records of a table with field names\n"
                     "Prints the records of DATA/TABLE.dat (TABLE: rsdata, recinput, recgoods, recweight, reccheck,\n"
                     "recxoo) with their field names; text converted from GBK, amounts in hundredths also as decimals.\n"
                     "The files are read without locking, so a running client is not disturbed.");
}

}  // namespace orvane::cli
