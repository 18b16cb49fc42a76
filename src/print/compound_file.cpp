/*
 * Reads an OLE2 compound file held in memory: open() checks the header, gathers the allocation
 * table's sectors from the header and the DIFAT chain, loads the directory entries and, when there
 * is one, the mini allocation table and mini stream. read() then picks a stream by name and
 * follows its chain either through the file's sectors or through the mini stream. Every chain walk
 * goes through chain() or sector(), which bound the sector numbers and step counts against the
 * file. file_ is only a view, so the bytes passed to open() must stay alive while read() is used.
 */
#include "print/compound_file.h"

#include <algorithm>
#include <cstring>

#include "util/utf.h"

namespace orvane::print {

namespace {

// The two chain markers in allocation tables: the end of a chain, and a sector no chain uses.
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Little-endian 16-bit value at `at`; the caller must make sure two bytes are there.
std::uint16_t u16(std::string_view s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}

std::uint32_t u32(std::string_view s, std::size_t at) {
  return static_cast<std::uint32_t>(u16(s, at)) | static_cast<std::uint32_t>(u16(s, at + 2)) << 16;
}

// Case folds ASCII letters only, so names with other characters must match byte for byte.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool CompoundFile::sector(std::uint32_t n, std::string_view& out) const {
  // The header takes the place of sector -1, so sector n starts at (n + 1) × sector size: with
  // 512-byte sectors, sector 0 is at 512 and sector 3 at 2048. Numbers from 0xFFFFFFFA up are the
  // format's markers, not sectors.
  const std::uint64_t offset = (static_cast<std::uint64_t>(n) + 1) * sectorSize_;
  if (n >= 0xFFFFFFFA || offset + sectorSize_ > file_.size()) {
    // The last sector of a file may be cut short by writers that do not pad it.
    if (n < 0xFFFFFFFA && offset < file_.size()) {
      out = file_.substr(static_cast<std::size_t>(offset));
      return true;
    }
    return false;
  }
  out = file_.substr(static_cast<std::size_t>(offset), sectorSize_);
  return true;
}

// Follows a chain of `unit`-sized sectors through `table`, from `area` (the file's sectors
// when empty, else the mini stream), collecting `size` bytes.
bool CompoundFile::chain(const std::vector<std::uint32_t>& table, std::uint32_t start, std::size_t unit,
                         std::string_view area, std::uint64_t size, std::string& out) const {
  out.clear();
  std::uint32_t n = start;
  std::size_t steps = 0;
  while (out.size() < size) {
    // Each step follows one table entry, so more steps than the table has entries means the chain
    // loops; that stops the walk instead of collecting without end.
    if (n == kEndOfChain || n >= table.size() || ++steps > table.size()) return false;
    std::string_view piece;
    if (area.empty()) {
      if (!sector(n, piece)) return false;
    } else {
      // Mini sectors are counted from the start of the mini stream, with no header slot: mini
      // sector 2 of 64 bytes starts at offset 128.
      const std::uint64_t offset = static_cast<std::uint64_t>(n) * unit;
      if (offset + unit > area.size()) return false;
      piece = area.substr(static_cast<std::size_t>(offset), unit);
    }
    // Only the bytes still missing are taken from the last piece: a 100-byte stream in 64-byte
    // units takes 64, then 36.
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - out.size()));
    out.append(piece.data(), take);
    n = table[n];
  }
  return true;
}

CompoundFile::Outcome CompoundFile::open(std::string_view file) {
  // Set before any check, because sector() reads from file_ while the header is still being
  // parsed.
  file_ = file;
  if (file.size() < sizeof kSignature || std::memcmp(file.data(), kSignature, sizeof kSignature) != 0)
    return Outcome::NotCompound;
  if (file.size() < 512) return Outcome::Damaged;
  const unsigned major = u16(file, 0x1A);
  const unsigned sectorShift = u16(file, 0x1E);
  const unsigned miniShift = u16(file, 0x20);
  // Sectors must be 512 or 4096 bytes (shift 9 or 12) and mini sectors 64 bytes; any other shift
  // is treated as damage.
  if ((sectorShift != 9 && sectorShift != 12) || miniShift != 6) return Outcome::Damaged;
  sectorSize_ = 1u << sectorShift;
  miniSectorSize_ = 1u << miniShift;
  miniCutoff_ = u32(file, 0x38);
  const std::uint32_t fatSectors = u32(file, 0x2C);
  const std::uint32_t firstDir = u32(file, 0x30);
  const std::uint32_t firstMiniFat = u32(file, 0x3C);
  const std::uint32_t miniFatSectors = u32(file, 0x40);
  std::uint32_t difat = u32(file, 0x44);
  const std::uint32_t difatSectors = u32(file, 0x48);
  // An upper bound on the sectors the file can hold (one more for a short last sector), used to
  // reject counts and chains that could not fit.
  const std::uint64_t sectorsInFile = file.size() / sectorSize_ + 1;
  if (fatSectors > sectorsInFile || miniFatSectors > sectorsInFile || difatSectors > sectorsInFile)
    return Outcome::Damaged;

  // The sectors of the allocation table: 109 in the header, the rest in a chain of DIFAT sectors.
  std::vector<std::uint32_t> fatList;
  for (unsigned i = 0; i < 109 && fatList.size() < fatSectors; ++i) fatList.push_back(u32(file, 0x4C + 4 * i));
  for (std::uint32_t k = 0; k < difatSectors && fatList.size() < fatSectors; ++k) {
    std::string_view s;
    if (!sector(difat, s) || s.size() < sectorSize_) return Outcome::Damaged;
    // The last four bytes of each DIFAT sector point to the next DIFAT sector, so a 512-byte
    // sector holds 127 table-sector numbers.
    const unsigned perSector = sectorSize_ / 4 - 1;
    for (unsigned i = 0; i < perSector && fatList.size() < fatSectors; ++i) fatList.push_back(u32(s, 4 * i));
    difat = u32(s, 4 * perSector);
  }
  if (fatList.size() < fatSectors) return Outcome::Damaged;
  fat_.clear();
  for (std::uint32_t n : fatList) {
    std::string_view s;
    if (!sector(n, s) || s.size() < sectorSize_) return Outcome::Damaged;
    for (unsigned i = 0; i < sectorSize_ / 4; ++i) fat_.push_back(u32(s, 4 * i));
  }

  // The directory: a chain that does not loop visits each sector of the file at most once.
  // The allocation table may be far longer than the file has sectors (its sectors can repeat),
  // so it is no bound: a looping chain would collect hundreds of times the file's size.
  std::string dir;
  {
    std::uint32_t n = firstDir;
    std::uint64_t steps = 0;
    while (n != kEndOfChain) {
      std::string_view s;
      // Steps are bounded by the file's sector count, not by fat_.size(), for the reason given
      // above.
      if (n >= fat_.size() || ++steps > sectorsInFile || !sector(n, s)) return Outcome::Damaged;
      dir.append(s.data(), s.size());
      n = fat_[n];
    }
  }
  entries_.clear();
  // Directory entries are 128 bytes each; a partial entry at the end is ignored.
  for (std::size_t at = 0; at + 128 <= dir.size(); at += 128) {
    Entry e;
    e.type = static_cast<unsigned char>(dir[at + 0x42]);
    const unsigned nameBytes = u16(dir, at + 0x40);
    std::u16string name;
    // The length field counts bytes and includes the terminating zero; at most 64 bytes (32 UTF-16
    // units) of name are read.
    for (unsigned i = 0; i + 1 < nameBytes && i + 1 < 64; i += 2) {
      const char16_t c = u16(dir, at + i);
      if (c == 0) break;
      name += c;
    }
    e.name = util::utf16ToUtf8(name);
    e.start = u32(dir, at + 0x74);
    // Version 3 files keep only a 32-bit size, so the high word is read only for other versions.
    e.size = major == 3 ? u32(dir, at + 0x78) : static_cast<std::uint64_t>(u32(dir, at + 0x78)) |
                                                    static_cast<std::uint64_t>(u32(dir, at + 0x7C)) << 32;
    entries_.push_back(std::move(e));
  }
  // The first entry must be the root (type 5); streams are type 2.
  if (entries_.empty() || entries_[0].type != 5) return Outcome::Damaged;

  // The mini stream (held by the root entry) and its allocation table, for small streams.
  miniFat_.clear();
  miniStream_.clear();
  // Without a mini allocation table there is no mini stream, and read() then refuses small
  // streams.
  if (miniFatSectors > 0 && firstMiniFat != kEndOfChain && firstMiniFat != kFreeSector) {
    std::string bytes;
    if (!chain(fat_, firstMiniFat, sectorSize_, {}, static_cast<std::uint64_t>(miniFatSectors) * sectorSize_, bytes))
      return Outcome::Damaged;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) miniFat_.push_back(u32(bytes, i));
    const Entry& root = entries_[0];
    // The root's size is the mini stream's length; it cannot exceed the file, which also bounds
    // the chain walk below.
    if (root.size > file.size()) return Outcome::Damaged;
    if (root.size > 0 && !chain(fat_, root.start, sectorSize_, {}, root.size, miniStream_)) return Outcome::Damaged;
  }
  return Outcome::Ok;
}

// Only stream entries (type 2) count; storages with the same name do not.
bool CompoundFile::has(std::string_view name) const {
  for (const auto& e : entries_)
    if (e.type == 2 && sameName(e.name, name)) return true;
  return false;
}

bool CompoundFile::read(std::string_view name, std::size_t maxBytes, std::string& out) const {
  for (const auto& e : entries_) {
    if (e.type != 2 || !sameName(e.name, name)) continue;
    // Sizes beyond `maxBytes` or the whole file are refused before any bytes are collected.
    if (e.size > maxBytes || e.size > file_.size()) return false;
    if (e.size == 0) {
      out.clear();
      return true;
    }
    // Streams below the cutoff live in the mini stream: with the usual 4096 cutoff, a 100-byte
    // stream is read in 64-byte mini sectors, and a 5000-byte one through the file's own sectors.
    if (e.size < miniCutoff_) {
      if (miniStream_.empty()) return false;
      return chain(miniFat_, e.start, miniSectorSize_, miniStream_, e.size, out);
    }
    return chain(fat_, e.start, sectorSize_, {}, e.size, out);
  }
  return false;
}

}  // namespace orvane::print
