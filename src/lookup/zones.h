#pragma once
// The two kinds of pre-sorting tables: the international small-packet sorting grid (destination
// country, and for some countries a receiver city, to a grid slot written into CRESERVE) and
// the zip-zone definitions (receiver postcode to a numbered price zone and a lettered sorting
// zone per express kind, written into BY1 and BY2).
//
// Texts held here are GBK, as in the records. Nothing here throws.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::server {
class GatewayConfig;
}
namespace orvane::util {
class SharedHttpRequest;
}
namespace orvane::print {
class SheetGrid;
}
namespace orvane::store {
struct ShipmentRecord;
struct Tables;
}  // namespace orvane::store

namespace orvane::lookup {

// ---- Sorting grid ------------------------------------------------------------------------------

inline constexpr const char* kGridFileName = "Guoji_Xiaobao_Gekou.xls";

struct GridSlot {
  int slot = 0;
  std::string country;  // GBK, 2 to 30 characters
};

struct GridCityRule {
  std::string prefix;  // GBK, 2 to 60 bytes
  std::size_t row = 0;  // index into the slots
};

class SortingGrid {
 public:
  // Reads the grid workbook (either workbook format, whatever its name says). True when at
  // least one slot was loaded; a missing or unreadable file leaves the grid empty.
  bool load(const std::string& path);
  // The same from the cells of its first worksheet (texts UTF-8 as the readers give them).
  bool load(const print::SheetGrid& sheet);
  bool loaded() const { return !slots_.empty(); }

  // The slot of a consignment: a city rule of the destination whose prefix begins the receiver
  // city (without regard to case), else the destination's first slot; -1 when neither matches.
  int slotFor(std::string_view destination, std::string_view receiverCity) const;

  const std::vector<GridSlot>& gridSlots() const { return slots_; }
  const std::vector<GridCityRule>& cityRules() const { return rules_; }

 private:
  std::vector<GridSlot> slots_;
  std::vector<GridCityRule> rules_;
};

// The slot of `record` written into its CRESERVE with "%d"; -1 (CRESERVE unchanged) when
// nothing matched.
int gridSlotFor(const SortingGrid& grid, store::ShipmentRecord& record);
// The same as a hook for the postal return-address check: the home's grid workbook
// (kGridFileName) is read once, on the first consignment that needs it; without the file no
// slot is written.
std::function<void(store::ShipmentRecord&)> gridSlotHook(const std::string& home);

// ---- Zip zones ---------------------------------------------------------------------------------

inline constexpr const char* kSortingZoneFilePattern = "Zip_Choice_Zone_%u.txt";
inline constexpr const char* kPriceZoneFilePattern = "Zip_Price_Zone_%u.txt";
inline constexpr std::size_t kZoneFileLimit = 1024 * 1024;  // files of this size or more end a series
inline constexpr std::size_t kMaxZones = 256;

enum class ZoneKind { Price, Sorting };

struct ZoneDefinition {
  std::string expressKind;  // 1 to 15 characters
  ZoneKind kind = ZoneKind::Price;
  int defaultZone = -1;
  bool writeNumber = false;   // sorting: price zone number into BY1
  bool writeLetters = false;  // sorting: zone letters into BY2
  // Zone n's list is lists[n - 1]: ",A,B,...," upper case, no blanks, '-', CR, LF or tabs.
  std::vector<std::string> lists;
};

// Why a zone file was not taken.
enum class ZoneParse { Ok, NoStart, BadType, NoKind, Duplicate };

// Reads one definition from a zone file's GBK text into `out`.
ZoneParse parseZoneDefinition(std::string_view text, ZoneDefinition& out);

// The postcode as zone lists hold it: blanks and '-' removed, upper case.
std::string normalisePostcode(std::string_view postcode);

// The zone letters: 1..26 "A".."Z", above that two letters (27 "AA", 53 "BA"); empty below 1.
std::string zoneLetters(int zone);

// The zone of a normalised postcode in one definition: the first zone listing it, else the
// default; 0 for an empty postcode.
int zoneOf(const ZoneDefinition& definition, std::string_view postcode);

// What applying the zones to one consignment gave.
struct ZoneResult {
  std::string number;   // BY1 candidate ("%u" of the price zone, empty when none)
  std::string letters;  // BY2 candidate
};

// The loaded definitions. Safe to share between threads: every call takes the object's lock.
class ZoneBook {
 public:
  // Replaces the definitions with those of the zone files in `dir` (both series, each until a
  // file is missing, 1 MB or larger). Files whose definition is refused are skipped and the
  // series goes on. Returns the number of definitions taken.
  int loadFiles(const std::string& dir);
  // Adds one definition; false when the kind already has one of this type.
  bool add(ZoneDefinition definition);
  void clear();
  std::size_t size() const;

  // The price zone (>= 1), the definition's default, 0 for an empty postcode, -1 when the kind
  // has no price definition.
  int priceZone(std::string_view postcode, std::string_view expressKind) const;
  // True when the kind has a sorting definition; fills the number and letters it switches on.
  bool sortingZone(std::string_view postcode, std::string_view expressKind, std::string& numberOut,
                   std::string& lettersOut) const;
  bool hasSorting(std::string_view expressKind) const;
  // The sorting zone number itself (as priceZone does for the price definition).
  int sortingZoneNumber(std::string_view postcode, std::string_view expressKind) const;

  // Computes BY1 and BY2 for `record` (needs a sorting definition and RPOST); writes the
  // non-empty values that differ. True when the record changed.
  bool applyTo(store::ShipmentRecord& record) const;

 private:
  const ZoneDefinition* find(std::string_view kind, ZoneKind type) const;
  mutable std::mutex mutex_;
  std::vector<ZoneDefinition> definitions_;
};

// The zone file names of a directory in load order: the sorting series, then the price
// series, each up to its first missing file.
std::vector<std::string> zoneFileNames(const std::string& dir);

// Asks the server's file share for newer copies of the zone files in `dir`, series by series.
// A series ends at the first file neither the server nor `dir` has; a failed refresh keeps the
// local copy and the series goes on. Returns the number of files replaced.
int refreshZoneFiles(util::SharedHttpRequest& http, const server::GatewayConfig& gateway, const std::string& siteId,
                     const std::string& dir);

// Fills BY1 and BY2 of the consignment with identifier `recordId` and saves it when they
// changed; takes the table lock. 1 when saved, 0 when unchanged, -1 when no such record.
int applyZones(const ZoneBook& zones, store::Tables& tables, std::int32_t recordId);
// The batch pass over every consignment, under one hold of the table lock. The records saved.
int applyZonesToAll(const ZoneBook& zones, store::Tables& tables);

}  // namespace orvane::lookup
