#pragma once
// Reads streams out of an OLE2 compound file (the container of .xls workbooks) held in memory.
// Every sector number, chain and size is checked against the file, so a damaged or crafted
// file gives an error, never a read outside it or an endless chain.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::print {

class CompoundFile {
 public:
  enum class Outcome { Ok, NotCompound, Damaged };

  // Parses the header, the allocation tables and the directory of `file` (which must outlive
  // this object).
  Outcome open(std::string_view file);
  // True when a stream of that name (compared without case) is in the directory.
  bool has(std::string_view name) const;
  // Reads the named stream (at most `maxBytes`). Missing or damaged: false.
  bool read(std::string_view name, std::size_t maxBytes, std::string& out) const;

 private:
  struct Entry {
    std::string name;  // ASCII names only are compared; others keep their UTF-8 form
    int type = 0;
    std::uint32_t start = 0;
    std::uint64_t size = 0;
  };
  bool chain(const std::vector<std::uint32_t>& table, std::uint32_t start, std::size_t unit,
             std::string_view area, std::uint64_t size, std::string& out) const;
  bool sector(std::uint32_t n, std::string_view& out) const;

  std::string_view file_;
  unsigned sectorSize_ = 512;
  unsigned miniSectorSize_ = 64;
  std::uint32_t miniCutoff_ = 4096;
  std::vector<std::uint32_t> fat_;
  std::vector<std::uint32_t> miniFat_;
  std::string miniStream_;
  std::vector<Entry> entries_;
};

}  // namespace orvane::print
