// An import file's bytes decoded as the import does, then split into lines. The first input
// byte picks the code page and the separator. A line without a fault must hold what the reader
// promises (no more fields and bytes than the limits); lines come in order and the reader ends.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "import/csv_reader.h"
#include "import/import_text.h"

using namespace orvane;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

constexpr int kCodePages[] = {936, 54936, 0, 1252, 932, 950, 949, 1251, 65001, 437, 99999};
constexpr char16_t kSeparators[] = {u',', u'\t', u';', u' '};

// Fields written back as a CSV line, each in quotes, read as the same fields.
void requireWrittenBack(const std::vector<std::u16string>& fields, char16_t separator) {
  std::u16string text;
  for (const std::u16string& field : fields) {
    if (!text.empty()) text += separator;
    text += u'"';
    for (char16_t c : field) {
      if (c == u'"') text += u'"';
      text += c;
    }
    text += u'"';
  }
  text += u"\r\n";
  import::CsvReader again(text, separator);
  import::CsvLine line;
  require(again.next(line) && line.fault == import::CsvFault::none && line.fields == fields);
  require(!again.next(line));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int codePage = kCodePages[(data[0] & 0x0f) % std::size(kCodePages)];
  const char16_t separator = kSeparators[(data[0] >> 4) % std::size(kSeparators)];
  const import::ImportText text = import::decodeImportFile(fuzz::asText(data + 1, size - 1), codePage);
  if (!text.ok()) return 0;

  import::CsvReader reader(text.text, separator);
  import::CsvLine line;
  int previousNumber = 0;
  int previousFileLine = 0;
  std::size_t lines = 0;
  while (reader.next(line)) {
    // Each line takes at least one character of the text, so there are never more lines.
    require(++lines <= text.text.size());
    require(line.number == previousNumber + 1);
    require(line.fileLine > previousFileLine);
    previousNumber = line.number;
    previousFileLine = line.fileLine;
    if (line.fault != import::CsvFault::none) {
      require(!import::csvFaultMessage(line).empty());
      continue;
    }
    require(import::csvFaultMessage(line).empty());
    require(!line.fields.empty() && line.fields.size() <= import::kMaxCsvFields);
    std::size_t bytes = 0;
    for (const std::u16string& field : line.fields) {
      bytes += import::gbkByteCount(field);
      (void)import::importFieldGbk(field, true);
      (void)import::importFieldGbk(field, false);
    }
    require(bytes <= import::kMaxCsvLineBytes);
    requireWrittenBack(line.fields, separator);
  }
  return 0;
}
