// input_set.txt as the import dialog reads it from the home folder, with and without the client
// option that offers the marketplace export. Every format listed must respect the list's limits,
// and no definition file it names may be found outside the home folder.
#include <cstdlib>

#include "fuzz_support.h"
#include "import/import_config.h"
#include "util/encoding.h"

using namespace orvane;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::writeScratch(std::string("home/") + import::kImportFormatsFile, data, size);
  const std::string home = (fuzz::scratchDir() / "home").string();
  for (bool offerMarketplace : {false, true}) {
    const import::ImportFormats got = import::loadImportFormats(home, offerMarketplace);
    require(got.ok() || !got.message.empty());
    require(got.formats.size() <= import::kMaxImportFormats);
    for (const import::ImportFormat& f : got.formats) {
      require(util::utf16ToGbk(f.displayName).size() <= import::kMaxDisplayNameBytes);
      if (f.kind == import::ImportKind::Marketplace) continue;
      require(util::utf16ToGbk(f.definitionFile).size() <= import::kMaxDefinitionNameBytes);
      require(f.codePage >= 100);
      const std::string found = import::findDefinitionFile(home, f.definitionFile);
      require(found.empty() || found.compare(0, home.size() + 1, home + "/") == 0);
    }
  }
  return 0;
}
