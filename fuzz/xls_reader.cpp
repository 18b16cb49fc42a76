// The .xls reader over a file: the first input byte picks what the rest is. 0: the whole file,
// as it lies on disk (compound container and workbook stream). 1: the workbook stream alone,
// which the target wraps in a sound compound file, so the fuzzer reaches the record reading
// without having to forge the container's tables. The grid read must hold only cells it can
// address.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "print/compound_file.h"
#include "print/xls_reader.h"

using namespace orvane;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

constexpr int kMaxRow = 65536;
constexpr int kMaxColumn = 65536;

constexpr std::uint32_t kFree = 0xFFFFFFFF;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
constexpr std::size_t kSector = 512;

void put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i) & 0xFF);
}

void put16(std::string& s, std::size_t at, std::uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}

void putName(std::string& s, std::size_t entry, const char* name) {
  const std::size_t length = std::strlen(name);
  for (std::size_t i = 0; i < length; ++i) put16(s, entry + 2 * i, static_cast<std::uint8_t>(name[i]));
  put16(s, entry + 0x40, static_cast<std::uint16_t>(2 * (length + 1)));
}

// A version 3 compound file of 512-byte sectors holding one stream "Workbook" (padded with
// zeros to the mini-stream cutoff, so it lives in ordinary sectors): allocation table sectors
// first, then the directory, then the stream.
std::string compoundFile(std::string_view stream) {
  const std::size_t streamBytes = std::max<std::size_t>(stream.size(), 4096);
  const std::size_t streamSectors = (streamBytes + kSector - 1) / kSector;
  std::size_t fatSectors = 1;
  while (fatSectors * (kSector / 4) < fatSectors + 1 + streamSectors) ++fatSectors;
  const std::size_t dirSector = fatSectors;
  const std::size_t firstStream = dirSector + 1;
  std::string file(kSector * (1 + firstStream + streamSectors), '\0');

  const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(file.data(), signature, 8);
  put16(file, 0x18, 0x3E);
  put16(file, 0x1A, 3);
  put16(file, 0x1C, 0xFFFE);
  put16(file, 0x1E, 9);
  put16(file, 0x20, 6);
  put32(file, 0x2C, static_cast<std::uint32_t>(fatSectors));
  put32(file, 0x30, static_cast<std::uint32_t>(dirSector));
  put32(file, 0x38, 4096);
  put32(file, 0x3C, kEndOfChain);
  put32(file, 0x44, kEndOfChain);
  for (std::size_t i = 0; i < 109; ++i)
    put32(file, 0x4C + 4 * i, i < fatSectors ? static_cast<std::uint32_t>(i) : kFree);

  auto sectorAt = [](std::size_t n) { return kSector * (n + 1); };
  auto fat = [&](std::size_t n, std::uint32_t v) { put32(file, sectorAt(n / (kSector / 4)) + 4 * (n % (kSector / 4)), v); };
  for (std::size_t n = 0; n < fatSectors * (kSector / 4); ++n) fat(n, kFree);
  for (std::size_t n = 0; n < fatSectors; ++n) fat(n, kFatSector);
  fat(dirSector, kEndOfChain);
  for (std::size_t i = 0; i < streamSectors; ++i)
    fat(firstStream + i, i + 1 < streamSectors ? static_cast<std::uint32_t>(firstStream + i + 1) : kEndOfChain);

  const std::size_t dir = sectorAt(dirSector);
  for (std::size_t e = 0; e < 4; ++e) {
    put32(file, dir + 128 * e + 0x44, kFree);
    put32(file, dir + 128 * e + 0x48, kFree);
    put32(file, dir + 128 * e + 0x4C, kFree);
  }
  putName(file, dir, "Root Entry");
  file[dir + 0x42] = 5;
  put32(file, dir + 0x4C, 1);
  put32(file, dir + 0x74, kEndOfChain);
  putName(file, dir + 128, "Workbook");
  file[dir + 128 + 0x42] = 2;
  file[dir + 128 + 0x43] = 1;
  put32(file, dir + 128 + 0x74, static_cast<std::uint32_t>(firstStream));
  put32(file, dir + 128 + 0x78, static_cast<std::uint32_t>(streamBytes));
  std::memcpy(file.data() + sectorAt(firstStream), stream.data(), stream.size());
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest = fuzz::asText(data + 1, size - 1);
  std::string file;
  if (data[0] % 2 == 0) {
    file.assign(rest);
  } else {
    file = compoundFile(rest);
    print::CompoundFile container;
    std::string back;
    // The wrapper itself must be sound, or the target would test nothing.
    require(container.open(file) == print::CompoundFile::Outcome::Ok && container.read("Workbook", 1 << 20, back) &&
            back.compare(0, rest.size(), rest) == 0);
  }
  const auto path = fuzz::writeScratch("book.xls", reinterpret_cast<const std::uint8_t*>(file.data()), file.size());

  print::CompoundFile container;
  if (container.open(file) == print::CompoundFile::Outcome::Ok) {
    std::string stream;
    for (const char* name : {"Workbook", "Book", "\x05SummaryInformation"}) (void)container.read(name, 1 << 20, stream);
  }

  print::SheetReadResult result = print::readXlsFirstSheet(path.string());
  if (!result.error.empty()) return 0;
  const print::SheetGrid& grid = result.grid;
  require(grid.lastRow() >= 0 && grid.lastRow() <= kMaxRow);
  require(grid.lastColumn() >= 0 && grid.lastColumn() <= kMaxColumn);
  for (int row = 1; row <= std::min(grid.lastRow(), 64); ++row)
    for (int column = 1; column <= std::min(grid.lastColumn(), 64); ++column) (void)grid.at(row, column);
  return 0;
}
