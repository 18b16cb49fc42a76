// The compound file container against crafted files whose chains loop.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>

#include "print/compound_file.h"

namespace orvane::print {
namespace {

void put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i) & 0xFF);
}

void put16(std::string& s, std::size_t at, std::uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}

long peakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Half a megabyte of 4096-byte sectors: sector 0 is the allocation table, listed 109 times in
// the header, and sector 1 a directory whose chain points back to itself. Following that
// chain as far as the (repeated) table reaches would collect hundreds of megabytes of
// directory from a file of 0.5 MB.
TEST(CompoundFile, ALoopingDirectoryChainIsRefusedWithoutGrowingPastTheFile) {
  constexpr std::size_t kSector = 4096;
  constexpr std::size_t kSectors = 128;
  std::string file((kSectors + 1) * kSector, '\0');
  const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  for (std::size_t i = 0; i < 8; ++i) file[i] = static_cast<char>(signature[i]);
  put16(file, 0x1A, 4);       // major version
  put16(file, 0x1E, 12);      // 4096-byte sectors
  put16(file, 0x20, 6);       // 64-byte mini sectors
  put32(file, 0x2C, 109);     // allocation table sectors
  put32(file, 0x30, 1);       // first directory sector
  put32(file, 0x38, 4096);    // mini stream cutoff
  put32(file, 0x3C, 0xFFFFFFFE);
  put32(file, 0x44, 0xFFFFFFFE);
  for (std::size_t i = 0; i < 109; ++i) put32(file, 0x4C + 4 * i, 0);
  const std::size_t fat = kSector;  // sector 0
  for (std::size_t i = 0; i < kSector / 4; ++i) put32(file, fat + 4 * i, 0xFFFFFFFF);
  put32(file, fat, 0xFFFFFFFD);
  put32(file, fat + 4, 1);  // the directory's next sector is itself
  const std::size_t dir = 2 * kSector;  // sector 1
  put16(file, dir, 'R');
  put16(file, dir + 0x40, 4);
  file[dir + 0x42] = 5;  // root entry
  put32(file, dir + 0x74, 0xFFFFFFFE);

  const long before = peakKilobytes();
  CompoundFile compound;
  EXPECT_EQ(compound.open(file), CompoundFile::Outcome::Damaged);
  EXPECT_LT(peakKilobytes() - before, 64 * 1024) << "kB of peak memory grown";
}

}  // namespace
}  // namespace orvane::print
