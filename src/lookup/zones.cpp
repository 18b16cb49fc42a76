/*
 * Assigns sorting slots and postcode zones to shipment records. SortingGrid reads the first sheet
 * of a workbook into country slots plus city-prefix rules, and the hook from gridSlotHook loads it
 * on first use and writes a found slot into CRESERVE. Zone definition files are parsed into price
 * or sorting definitions, each for one express kind. ZoneBook holds them under a mutex; it finds a
 * postcode's zone by which comma list holds it and writes the number and letter zones into BY1 and
 * BY2. refreshZoneFiles fetches the numbered files from the gateway share, and applyZones and
 * applyZonesToAll update stored records under the tables lock.
 */
#include "lookup/zones.h"

#include <charconv>
#include <cstdio>
#include <utility>

#include "platform/auto_reset_event.h"
#include "print/native_workbook.h"
#include "print/sheet_grid.h"
#include "print/xls_reader.h"
#include "print/xlsx_reader.h"
#include "server/file_share.h"
#include "store/records.h"
#include "store/tables.h"
#include "util/encoding.h"
#include "util/file_io.h"
#include "util/gbk_bytes.h"
#include "util/gbk_text.h"
#include "util/utf.h"

namespace orvane::lookup {
namespace {

std::string gbk(std::u16string_view text) { return util::utf16ToGbk(text); }

std::string utf8ToGbkText(const std::string& utf8) {
  // Works on a copy, so the UTF-8 cell text given by the caller is left unchanged.
  std::string text = utf8;
  util::utf8ToGbk(text, false, false);
  return text;
}

// Characters of a GBK text (a double-byte character counts once).
std::size_t gbkCharacters(std::string_view text) {
  // A lead byte followed by another byte consumes both, while a lead byte at the very end counts
  // alone. Example: "AB" plus one double-byte character gives 3.
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i, ++n)
    if (util::isGbkLead(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ++i;
  return n;
}

// Upper-cases ASCII letters outside double-byte characters.
void upperAscii(std::string& text) {
  // Skipping the byte after a lead byte keeps trail bytes that fall in the 'a' to 'z' range from
  // being changed.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (util::isGbkLead(c)) {
      ++i;
    } else if (c >= 'a' && c <= 'z') {
      text[i] = static_cast<char>(c - 'a' + 'A');
    }
  }
}

// After trimming, an optional leading '+' is accepted, and from_chars must consume the rest
// entirely. So "12a" and "" fail, while " +7 " gives 7.
bool parseInt(std::string_view text, int& out) {
  text = util::trimmedText(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// A number cell of the grid's slot column (a whole number >= 0, or a text holding one).
bool slotNumber(const print::CellValue& cell, int& out) {
  if (cell.kind == print::CellValue::Kind::Number) {
    // Numbers outside 0 to INT_MAX are rejected, and fractions are cut off, so 3.9 gives slot 3.
    if (cell.number < 0 || cell.number > 2147483647.0) return false;
    out = static_cast<int>(cell.number);
    return true;
  }
  // A text cell must hold a whole, non-negative integer.
  if (cell.kind == print::CellValue::Kind::Text) return parseInt(cell.text, out) && out >= 0;
  return false;
}

std::string gridCellText(const print::CellValue& cell) {
  // Non-text cells give an empty text, which the length checks in load then reject.
  if (cell.kind != print::CellValue::Kind::Text) return {};
  return std::string(util::trimmedText(utf8ToGbkText(cell.text)));
}

}  // namespace

// ---- Sorting grid ------------------------------------------------------------------------------

bool SortingGrid::load(const std::string& path) {
  // Both tables are emptied first, so a failed read leaves the grid with no rows rather than old
  // ones.
  slots_.clear();
  rules_.clear();
  print::SheetReadResult sheet;
  // Only the Xls and Xlsx formats are read; any other detected format fails.
  switch (print::detectWorkbookFormat(path)) {
    case print::WorkbookFormat::Xls:
      sheet = print::readXlsFirstSheet(path);
      break;
    case print::WorkbookFormat::Xlsx:
      sheet = print::readXlsxFirstSheet(path);
      break;
    default:
      return false;
  }
  if (!sheet.error.empty()) return false;
  return load(sheet.grid);
}

bool SortingGrid::load(const print::SheetGrid& sheet) {
  slots_.clear();
  rules_.clear();
  // Rows 2 to lastRow are read, in the grid's own indices: column 4 is the country, column 2 the
  // slot, and columns 5 and 6 optional city prefixes.
  for (int row = 2; row <= sheet.lastRow(); ++row) {
    std::string country = gridCellText(sheet.at(row, 4));
    const std::size_t chars = gbkCharacters(country);
    // A country must have 2 to 30 characters and at most 63 bytes. Rows that fail this or have no
    // valid slot are skipped along with their prefixes.
    if (chars < 2 || chars > 30 || country.size() > 63) continue;
    int slot = 0;
    if (!slotNumber(sheet.at(row, 2), slot)) continue;
    slots_.push_back({slot, std::move(country)});
    for (int column : {5, 6}) {
      std::string prefix = gridCellText(sheet.at(row, column));
      // Prefixes are bounded in bytes, 2 to 60, not in characters. Each kept prefix refers by
      // index to the slot row that was just added.
      if (prefix.size() < 2 || prefix.size() > 60) continue;
      rules_.push_back({std::move(prefix), slots_.size() - 1});
    }
  }
  return loaded();
}

int SortingGrid::slotFor(std::string_view destination, std::string_view receiverCity) const {
  // Only the first slot row with exactly this country gives the country slot. City rules on later
  // rows for the same country still apply, because a rule is matched through its row's country.
  const int countrySlot = [&] {
    for (const GridSlot& s : slots_)
      if (s.country == destination) return s.slot;
    return -1;
  }();
  // Rules are tried in sheet order, and the first prefix that starts the receiver city, ignoring
  // case, wins. Example: rules LON→5 and then LONDON→7 for one country give 5 for LONDON.
  if (!receiverCity.empty()) {
    for (const GridCityRule& rule : rules_) {
      const GridSlot& s = slots_[rule.row];
      if (s.country == destination && util::gbkStartsWithNoCase(receiverCity, rule.prefix)) return s.slot;
    }
  }
  // A receiver city no rule knows still goes to its country's slot: the city rules refine a
  // country, they do not replace it.
  return countrySlot;
}

int gridSlotFor(const SortingGrid& grid, store::ShipmentRecord& record) {
  // The destination is used as stored and the receiver city is trimmed. A found slot is written as
  // decimal text into CRESERVE, and -1 leaves the record untouched.
  const int slot = grid.slotFor(util::fieldText(record.DES, sizeof record.DES),
                                util::trimmedText(util::fieldText(record.RCITY, sizeof record.RCITY)));
  if (slot < 0) return -1;
  char text[16];
  std::snprintf(text, sizeof text, "%d", slot);
  util::copyGbkField(record.CRESERVE, sizeof record.CRESERVE, text);
  return slot;
}

std::function<void(store::ShipmentRecord&)> gridSlotHook(const std::string& home) {
  struct Lazy {
    std::once_flag once;
    SortingGrid grid;
  };
  // The shared Lazy lets every copy of the hook share one load. call_once reads the grid for the
  // first record only; a grid that failed to load is not read again, and the hook then does
  // nothing for every record.
  auto lazy = std::make_shared<Lazy>();
  const std::string path = util::homeFile(home, kGridFileName);
  return [lazy, path](store::ShipmentRecord& record) {
    std::call_once(lazy->once, [&] { lazy->grid.load(path); });
    if (lazy->grid.loaded()) gridSlotFor(lazy->grid, record);
  };
}

// ---- Zip zones ---------------------------------------------------------------------------------

ZoneParse parseZoneDefinition(std::string_view text, ZoneDefinition& out) {
  // out is reset first, so on a non-Ok result it holds a default or partly filled definition.
  out = ZoneDefinition{};
  // The markers are built once in GBK, because the file text is GBK.
  static const std::string kStart = gbk(u"[定义开始]");
  static const std::string kType = gbk(u"类型=");
  static const std::string kPrice = gbk(u"报价");
  static const std::string kSorting = gbk(u"分拣");
  static const std::string kKind = gbk(u"快递类别=");
  static const std::string kDefault = gbk(u"邮编找不到时的分区=");
  static const std::string kNumber = gbk(u"备用1数字=");
  static const std::string kLetters = gbk(u"备用2字母=");

  // Everything before the start marker is ignored, and keys are searched only in the text after
  // it.
  const std::size_t start = util::findText(text, kStart);
  if (start == std::string_view::npos) return ZoneParse::NoStart;
  const std::string_view body = text.substr(start + kStart.size());

  const std::string type = util::keyValue(kType, body, 1, 63, true);
  // The type must be exactly one of the two words; anything else gives BadType.
  if (type == kPrice) {
    out.kind = ZoneKind::Price;
  } else if (type == kSorting) {
    out.kind = ZoneKind::Sorting;
  } else {
    return ZoneParse::BadType;
  }
  out.expressKind = util::keyValue(kKind, body, 1, 15, true);
  if (out.expressKind.empty()) return ZoneParse::NoKind;
  int value = -1;
  // A default zone is kept only when its value parses as an integer.
  if (parseInt(util::keyValue(kDefault, body, 1, 15, true), value)) out.defaultZone = value;
  if (out.kind == ZoneKind::Sorting) {
    // Writing the number or the letters is on only when its key is exactly 1, and only for sorting
    // definitions.
    out.writeNumber = parseInt(util::keyValue(kNumber, body, 1, 15, true), value) && value == 1;
    out.writeLetters = parseInt(util::keyValue(kLetters, body, 1, 15, true), value) && value == 1;
  }

  // Zone n is the text between two equal markers for n. Zones are read from 1 upward and stop at
  // the first missing or unclosed marker, or after kMaxZones, so a zone's number always equals its
  // position in lists plus one.
  for (unsigned n = 1; n <= kMaxZones; ++n) {
    const std::string marker = gbk(u"<第") + std::to_string(n) + gbk(u"区定义");
    const std::size_t open = util::findText(body, marker);
    if (open == std::string_view::npos) break;
    const std::size_t afterOpen = open + marker.size();
    const std::size_t closeRel = util::findText(body.substr(afterOpen), marker);
    if (closeRel == std::string_view::npos) break;
    const std::size_t close = afterOpen + closeRel;
    // The list starts at the first ',' after the opening marker; one found only past the
    // closing marker belongs to another zone, so this list is empty.
    const std::size_t comma = util::findCharGbk(body.substr(afterOpen), ',');
    std::string list;
    if (comma != std::string_view::npos && afterOpen + comma < close) {
      // Spaces, hyphens, tabs and line breaks are dropped while the leading comma is kept, so
      // after the trailing comma is added a list reads like ",A1,B2,".
      for (char c : body.substr(afterOpen + comma, close - afterOpen - comma))
        if (c != ' ' && c != '-' && c != '\r' && c != '\n' && c != '\t') list += c;
    }
    list += ',';
    // A list shorter than 6 bytes, such as ",ABC,", ends the series, so a near-empty zone also
    // stops every higher zone from being read.
    if (list.size() < 6) break;
    upperAscii(list);
    out.lists.push_back(std::move(list));
  }
  return ZoneParse::Ok;
}

// Drops spaces and hyphens and upper-cases ASCII, the same clean-up the zone lists get, so "ab-12
// 3" becomes "AB123".
std::string normalisePostcode(std::string_view postcode) {
  std::string out;
  out.reserve(postcode.size());
  for (char c : postcode)
    if (c != ' ' && c != '-') out += c;
  upperAscii(out);
  return out;
}

// Zones 1 to 26 map to A to Z, and higher zones get two letters: 27 gives AA, 53 gives BA and 702
// gives ZZ. From 703 on the first letter would pass Z, and the result is empty.
std::string zoneLetters(int zone) {
  if (zone < 1) return {};
  if (zone <= 26) return std::string(1, static_cast<char>('A' + zone - 1));
  const int first = (zone - 1) / 26 + 64;
  if (first > 'Z') return {};
  return {static_cast<char>(first), static_cast<char>((zone - 1) % 26 + 65)};
}

// The postcode is wrapped in commas so that only whole items match, and "12" is not found inside
// ",123,". The first list holding it gives its zone, counted from 1. An empty postcode gives 0,
// and an unlisted one gives the default zone.
int zoneOf(const ZoneDefinition& definition, std::string_view postcode) {
  if (postcode.empty()) return 0;
  const std::string key = "," + std::string(postcode) + ",";
  for (std::size_t i = 0; i < definition.lists.size(); ++i)
    if (util::findText(definition.lists[i], key) != std::string_view::npos) return static_cast<int>(i + 1);
  return definition.defaultZone;
}

// Takes no lock itself: add and the lookups call it with mutex_ already held.
const ZoneDefinition* ZoneBook::find(std::string_view kind, ZoneKind type) const {
  for (const ZoneDefinition& d : definitions_)
    if (d.kind == type && d.expressKind == kind) return &d;
  return nullptr;
}

bool ZoneBook::add(ZoneDefinition definition) {
  std::lock_guard lock(mutex_);
  // A second definition with the same type and express kind is refused, and false is returned.
  if (find(definition.expressKind, definition.kind)) return false;
  definitions_.push_back(std::move(definition));
  return true;
}

void ZoneBook::clear() {
  std::lock_guard lock(mutex_);
  definitions_.clear();
}

std::size_t ZoneBook::size() const {
  std::lock_guard lock(mutex_);
  return definitions_.size();
}

std::vector<std::string> zoneFileNames(const std::string& dir) {
  std::vector<std::string> names;
  // For each pattern the numbers run from 0 and stop at the first file that is missing or at least
  // kZoneFileLimit bytes, so a gap ends the series. Sorting files are listed before price files.
  for (const char* pattern : {kSortingZoneFilePattern, kPriceZoneFilePattern}) {
    for (unsigned n = 0;; ++n) {
      char name[64];
      std::snprintf(name, sizeof name, pattern, n);
      const long long size = util::fileSize(util::homeFile(dir, name));
      if (size < 0 || static_cast<unsigned long long>(size) >= kZoneFileLimit) break;
      names.emplace_back(name);
    }
  }
  return names;
}

// Builds the new set in a local vector and moves it in under the lock at the end, so lookups
// meanwhile see the old set. Unreadable or unparseable files are skipped, and for a repeated type
// and express kind the first file wins. Returns the new count.
int ZoneBook::loadFiles(const std::string& dir) {
  std::vector<ZoneDefinition> loaded;
  for (const std::string& name : zoneFileNames(dir)) {
    std::string text;
    if (util::readFileBytes(util::homeFile(dir, name), kZoneFileLimit, text) != util::ReadOutcome::Read) continue;
    ZoneDefinition d;
    if (parseZoneDefinition(text, d) != ZoneParse::Ok) continue;
    bool duplicate = false;
    for (const ZoneDefinition& e : loaded) duplicate = duplicate || (e.kind == d.kind && e.expressKind == d.expressKind);
    if (!duplicate) loaded.push_back(std::move(d));
  }
  std::lock_guard lock(mutex_);
  definitions_ = std::move(loaded);
  return static_cast<int>(definitions_.size());
}

int ZoneBook::priceZone(std::string_view postcode, std::string_view expressKind) const {
  std::lock_guard lock(mutex_);
  const ZoneDefinition* d = find(expressKind, ZoneKind::Price);
  if (!d) return -1;
  return zoneOf(*d, normalisePostcode(postcode));
}

bool ZoneBook::hasSorting(std::string_view expressKind) const {
  std::lock_guard lock(mutex_);
  return find(expressKind, ZoneKind::Sorting) != nullptr;
}

int ZoneBook::sortingZoneNumber(std::string_view postcode, std::string_view expressKind) const {
  std::lock_guard lock(mutex_);
  const ZoneDefinition* d = find(expressKind, ZoneKind::Sorting);
  if (!d) return -1;
  return zoneOf(*d, normalisePostcode(postcode));
}

bool ZoneBook::sortingZone(std::string_view postcode, std::string_view expressKind, std::string& numberOut,
                           std::string& lettersOut) const {
  // Both outputs are cleared first. False comes back only when there is no sorting definition,
  // while a postcode whose zone is below 1 returns true with both outputs empty.
  numberOut.clear();
  lettersOut.clear();
  std::lock_guard lock(mutex_);
  const ZoneDefinition* d = find(expressKind, ZoneKind::Sorting);
  if (!d) return false;
  const std::string code = normalisePostcode(postcode);
  const int zone = zoneOf(*d, code);
  if (zone < 1) return true;
  if (d->writeNumber) {
    // The number is the postcode's zone in the price definition of the same express kind, not the
    // sorting zone; the letters come from the sorting zone.
    if (const ZoneDefinition* price = find(expressKind, ZoneKind::Price)) {
      const int priceZone = zoneOf(*price, code);
      if (priceZone > 0) numberOut = std::to_string(priceZone);
    }
  }
  if (d->writeLetters) lettersOut = zoneLetters(zone);
  return true;
}

// Works on the caller's record and returns true only when BY1 or BY2 got a new, different,
// non-empty value, so callers save nothing when nothing changed.
bool ZoneBook::applyTo(store::ShipmentRecord& record) const {
  const std::string_view post = util::fieldText(record.RPOST, sizeof record.RPOST);
  if (post.empty()) return false;
  std::string number, letters;
  if (!sortingZone(post, util::fieldText(record.EMSKIND, sizeof record.EMSKIND), number, letters)) return false;
  bool changed = false;
  if (!number.empty() && number != util::fieldText(record.BY1, sizeof record.BY1)) {
    util::copyGbkField(record.BY1, sizeof record.BY1, number);
    changed = true;
  }
  if (!letters.empty() && letters != util::fieldText(record.BY2, sizeof record.BY2)) {
    util::copyGbkField(record.BY2, sizeof record.BY2, letters);
    changed = true;
  }
  return changed;
}

int refreshZoneFiles(util::SharedHttpRequest& http, const server::GatewayConfig& gateway, const std::string& siteId,
                     const std::string& dir) {
  // For each pattern the numbers run from 0 until a fetch fails where no local file exists, and
  // each positive fetch result counts as a replaced file.
  int replaced = 0;
  for (const char* pattern : {kSortingZoneFilePattern, kPriceZoneFilePattern}) {
    for (unsigned n = 0;; ++n) {
      char name[64];
      std::snprintf(name, sizeof name, pattern, n);
      const std::string path = util::homeFile(dir, name);
      const int r = server::fetchSharedFile(http, gateway, siteId, path);
      if (r > 0) ++replaced;
      // A failed refresh keeps the local copy; the series ends only where there is none.
      if (r < 0 && util::fileSize(path) < 0) break;
    }
  }
  return replaced;
}

int applyZones(const ZoneBook& zones, store::Tables& tables, std::int32_t recordId) {
  // An empty book returns 0 without taking the lock. Otherwise the record is found by id and
  // changed on a copy, which is written back only if applyTo changed it. The result is -1 for an
  // unknown id, 1 when update reports success, and 0 otherwise.
  if (zones.size() == 0) return 0;
  platform::EventGuard guard(tables.lock);
  const int index = tables.shipments.indexOfId(recordId);
  const store::ShipmentRecord* found = index < 0 ? nullptr : tables.shipments.at(index);
  if (!found) return -1;
  store::ShipmentRecord copy = *found;
  if (!zones.applyTo(copy)) return 0;
  return tables.shipments.update(index, copy) != 0 ? 1 : 0;
}

int applyZonesToAll(const ZoneBook& zones, store::Tables& tables) {
  if (zones.size() == 0) return 0;
  // One tables lock is held for the whole pass, and the result is the number of records saved.
  platform::EventGuard guard(tables.lock);
  int saved = 0;
  const int count = tables.shipments.count();
  for (int i = 0; i < count; ++i) {
    const store::ShipmentRecord* r = tables.shipments.at(i);
    // Most consignments have nothing to take: look before copying the whole record.
    if (!r || r->RPOST[0] == '\0' || !zones.hasSorting(util::fieldText(r->EMSKIND, sizeof r->EMSKIND))) continue;
    store::ShipmentRecord copy = *r;
    // hasSorting and applyTo each take the book's mutex separately, and the copy is written back
    // only when applyTo changed something.
    if (zones.applyTo(copy) && tables.shipments.update(i, copy) != 0) ++saved;
  }
  return saved;
}

}  // namespace orvane::lookup
