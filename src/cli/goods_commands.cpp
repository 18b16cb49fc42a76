// Goods definitions from the command line: goods list shows what ParseGoods.xls of the home
// defines, goods tidy completes the stored consignments and goods lines from it as the list
// command "!整理所有记录物品信息" does.
#include <ostream>
#include <string>

#include "cli/command.h"
#include "cli/output.h"
#include "cli/session_support.h"
#include "import/goods_definitions.h"
#include "store/tables.h"
#include "util/encoding.h"
#include "util/numbers.h"
#include "util/utf.h"

namespace orvane::cli {
namespace {

// Definition fields are held as GBK bytes; this turns them into UTF-8 for output by way of UTF-16.
std::string utf8(std::string_view gbk) { return util::utf16ToUtf8(util::gbkToUtf16(gbk)); }

// The home's definitions; false after the reader's message (a workbook that is not a
// definitions workbook loads nothing and is no failure).
bool loadDefinitions(Context& context, const std::string& path, import::GoodsDefinitionsLoad& load) {
  // Replaces the caller's load as a whole, so nothing from an earlier load lingers in it.
  load = import::loadGoodsDefinitions(path);
  if (!load.error.empty()) {
    context.err << load.error << "\n";
    return false;
  }
  // Skipped rows are only reported on standard error; the load still counts as a success and the
  // command goes on.
  if (load.skipped > 0) context.err << "skipped rows: " << load.skipped << "\n";
  return true;
}

struct GoodsList final : Command {
  std::string file;
  void declare(CLI::App& c) override {
    c.add_option("--file", file, "the definitions workbook (default: ParseGoods.xls of the home)")->type_name("PATH");
  }
  int run(Context& context) override {
    import::GoodsDefinitionsLoad load;
    // Without --file the workbook is the home, a slash and the definitions file name; a given
    // --file is used exactly as typed.
    if (!loadDefinitions(context, file.empty() ? context.home() + "/" + import::kGoodsDefinitionsFile : file, load))
      return kFailure;
    // One tab-separated row per definition in the help's column order; unit price keeps two
    // decimals and weight and tax rate three, so a weight of 1.5 prints as 1.500.
    for (const import::GoodsDefinition& d : load.definitions.all())
      writeRow(context.out, {utf8(d.key), utf8(d.description), utf8(d.alias), utf8(d.codeA), utf8(d.codeC),
                             util::formatFixed(d.unitPrice, 2), util::formatFixed(d.weight, 3),
                             util::formatFixed(d.taxRate, 3), utf8(d.spare)});
    return kSuccess;
  }
};

struct GoodsTidy final : Command {
  std::string file;
  void declare(CLI::App& c) override {
    c.add_option("--file", file, "the definitions workbook (default: ParseGoods.xls of the home)")->type_name("PATH");
  }
  int run(Context& context) override {
    import::GoodsDefinitionsLoad load;
    if (!loadDefinitions(context, file.empty() ? context.home() + "/" + import::kGoodsDefinitionsFile : file, load))
      return kFailure;
    store::Tables tables;
    // The tables are opened only after the definitions loaded, so a bad workbook returns before
    // any table is touched.
    if (!openHomeTables(context, tables)) return kFailure;
    const import::GoodsTidyResult result = import::tidyGoods(tables, load.definitions);
    // The count line is printed even when writing back failed, so the user still sees the counts
    // of that run.
    context.out << util::utf16ToUtf8(import::goodsTidyMessage(result)) << "\n";
    // The exit status is decided by written alone; the printed counts do not affect it.
    if (!result.written) {
      context.err << "the changes were not written back to disk\n";
      return kFailure;
    }
    return kSuccess;
  }
};

}  // namespace

// Adds the goods group with list and tidy; addImportCommands calls this, so the goods commands are
// registered together with the import commands.
void addGoodsCommands(Commands& commands) {
  CLI::App& goods = commands.group("goods", "goods definitions (ParseGoods.xls): goods list|tidy");
  commands.add<GoodsList>(goods, "list",
                          "the goods definitions of ParseGoods.xls\n"
                          "Prints second code<TAB>description<TAB>alias<TAB>first code<TAB>third code<TAB>unit price"
                          "<TAB>weight<TAB>tax rate<TAB>spare text per definition.");
  commands.add<GoodsTidy>(goods, "tidy",
                          "completes stored consignments and goods lines from ParseGoods.xls\n"
                          "As the list command !整理所有记录物品信息: every consignment and goods line whose second\n"
                          "goods code is defined takes the definition's description, alias, codes, price, tax rate,\n"
                          "spare text and (for consignments without a weight) the weight. Prints the count line.");
}

}  // namespace orvane::cli
