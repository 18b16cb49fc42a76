// The .xlsx reader over a file: the first input byte picks what the rest is. 0: the whole file,
// as it lies on disk. 1: the worksheet part and, after the first NUL byte, the shared-string
// part of an otherwise sound package the target packs, so the fuzzer reaches the cell reading
// without having to forge a zip archive. The grid read must hold only cells it can address.
#include <cstdlib>

#include "../tests/xlsx_package.h"
#include "fuzz_support.h"
#include "print/xlsx_reader.h"

using namespace orvane;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

constexpr int kMaxRow = 1048576;
constexpr int kMaxColumn = 16384;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0] % 2;
  std::string path;
  if (mode == 0) {
    path = fuzz::writeScratch("book.xlsx", data + 1, size - 1).string();
  } else {
    const std::string_view rest = fuzz::asText(data + 1, size - 1);
    const std::size_t nul = rest.find('\0');
    const std::string sheet(rest.substr(0, nul));
    const std::string strings = nul == std::string_view::npos ? std::string() : std::string(rest.substr(nul + 1));
    auto parts = test::workbookParts("", strings.empty() ? "<sst/>" : strings);
    for (auto& part : parts)
      if (part.name == "xl/worksheets/sheet1.xml") part.text = sheet;
    path = (fuzz::scratchDir() / "packed.xlsx").string();
    if (!test::writePackage(path, parts).empty()) std::abort();
  }
  print::SheetReadResult result = print::readXlsxFirstSheet(path);
  if (!result.error.empty()) return 0;
  const print::SheetGrid& grid = result.grid;
  require(grid.lastRow() >= 0 && grid.lastRow() <= kMaxRow);
  require(grid.lastColumn() >= 0 && grid.lastColumn() <= kMaxColumn);
  for (int row = 1; row <= std::min(grid.lastRow(), 64); ++row)
    for (int column = 1; column <= std::min(grid.lastColumn(), 64); ++column) (void)grid.at(row, column);
  return 0;
}
