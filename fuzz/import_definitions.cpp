// A spreadsheet or CSV import definition file as an import reads it from the home folder (the
// same bytes as both), against a small fixed list of express kinds. What comes back valid must
// hold only usable columns and start rows, and the kind mapping only known kinds.
#include <cstdlib>

#include "fuzz_support.h"
#include "import/import_config.h"
#include "server/base_data.h"
#include "util/encoding.h"

using namespace orvane;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

const server::BaseData& kinds() {
  static const server::BaseData data = [] {
    server::BaseData d;
    for (const char* utf8 : {"标准快递", "经济快递", "EMS"}) {
      server::ExpressKind k;
      k.name = util::utf16ToGbk(util::utf8ToUtf16(utf8));
      k.code = k.name;
      d.mutableKinds().push_back(k);
    }
    return d;
  }();
  return data;
}

void checkMapping(const import::ExpressKindMapping& mapping) {
  for (const auto& [outside, kind] : mapping.entries) {
    const std::size_t bytes = util::utf16ToGbk(outside).size();
    require(bytes >= 1 && bytes <= 63);
    require(kinds().kindByName(util::utf16ToGbk(kind)) != nullptr);
    const std::u16string mapped = import::mapExpressKind(mapping, outside, kinds());
    require(!mapped.empty() && kinds().kindByName(util::utf16ToGbk(mapped)) != nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::writeScratch("home/def.txt", data, size);
  const std::string home = (fuzz::scratchDir() / "home").string();

  import::ExpressKindMapping mapping;
  const import::SpreadsheetDefinition sheet = import::readSpreadsheetDefinition(home, u"def.txt", kinds(), mapping);
  if (sheet.valid()) {
    require(sheet.startRow >= (sheet.mode > 0 ? 2 : 1));
    if (sheet.mode == 0) {
      for (int column : sheet.columns) require(column == -1 || column > 0);
    }
  }
  checkMapping(mapping);

  import::ExpressKindMapping csvMapping;
  import::CsvDefinition csv;
  if (import::readCsvDefinition(home, u"def.txt", kinds(), csv, csvMapping)) checkMapping(csvMapping);
  return 0;
}
