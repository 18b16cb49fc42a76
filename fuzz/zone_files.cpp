// The pre-sorting tables as the zone look-ups load them from their folder. The first input byte
// picks: 0 a sorting zone file, 1 a price zone file (both Zip_*_Zone_0.txt, through the folder
// loader), 2 the sorting grid workbook. A definition taken must hold lists the look-up can use.
#include <cstdlib>
#include <cstdio>
#include <filesystem>

#include "fuzz_support.h"
#include "lookup/zones.h"

using namespace orvane;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

std::string zoneFileName(const char* pattern) {
  char name[64];
  std::snprintf(name, sizeof name, pattern, 0u);
  return name;
}

void checkDefinition(const lookup::ZoneDefinition& d) {
  require(!d.expressKind.empty());
  require(d.lists.size() <= lookup::kMaxZones);
  for (const std::string& list : d.lists) {
    require(list.size() >= 2 && list.front() == ',' && list.back() == ',');
    // None of these can be the second byte of a GBK character.
    for (char c : list) require(c != ' ' && c != '-' && c != '\r' && c != '\n' && c != '\t');
  }
  for (std::string_view postcode : {"", "100-0001", "SW1A 1AA", "A", ","}) {
    const int zone = lookup::zoneOf(d, lookup::normalisePostcode(postcode));
    require(zone == d.defaultZone || zone == 0 || (zone >= 1 && zone <= static_cast<int>(d.lists.size())));
    (void)lookup::zoneLetters(zone);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int which = data[0] % 3;
  const std::filesystem::path dir = fuzz::scratchDir() / "zones";
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (which == 2) {
    const auto path = fuzz::writeScratch(std::string("zones/") + lookup::kGridFileName, data + 1, size - 1);
    lookup::SortingGrid grid;
    if (grid.load(path.string())) {
      for (const auto& rule : grid.cityRules()) require(rule.row < grid.gridSlots().size());
      for (const auto& slot : grid.gridSlots()) (void)grid.slotFor(slot.country, "PARIS");
    }
    return 0;
  }
  const std::string name = zoneFileName(which == 0 ? lookup::kSortingZoneFilePattern : lookup::kPriceZoneFilePattern);
  fuzz::writeScratch("zones/" + name, data + 1, size - 1);
  lookup::ZoneDefinition definition;
  const lookup::ZoneParse parsed = lookup::parseZoneDefinition(fuzz::asText(data + 1, size - 1), definition);
  if (parsed == lookup::ZoneParse::Ok) checkDefinition(definition);

  lookup::ZoneBook book;
  const int taken = book.loadFiles(dir.string());
  require(taken == (parsed == lookup::ZoneParse::Ok ? 1 : 0));
  if (taken == 1) {
    std::string number, letters;
    (void)book.priceZone("10001", definition.expressKind);
    (void)book.sortingZone("10001", definition.expressKind, number, letters);
    (void)book.sortingZoneNumber("10001", definition.expressKind);
  }
  return 0;
}
