// The two address lists (the Japanese address book and the world city list) as the lookups load
// them, and the converter's CSV input they are made from. The first input byte picks: 0 the
// address book's bytes (see japanFile), 1 the city list's bytes, 2 and 3 the converter's CSV of either, whose
// rows must make a file the loader takes back. A loaded list must only ever lead to indexes
// inside itself.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "lookup/address_book.h"

using namespace orvane;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void checkJapan(const lookup::JapanAddressBook& book) {
  const int prefectures = static_cast<int>(book.prefectures().size());
  const int cities = static_cast<int>(book.cities().size());
  const int postcodes = static_cast<int>(book.postcodes().size());
  for (int p = 0; p < prefectures; ++p) {
    const auto [first, end] = book.citiesOf(p);
    require(first >= 0 && first <= end && end <= cities);
  }
  for (int c = 0; c < cities; ++c) {
    const auto [first, end] = book.postcodesOf(c);
    require(first >= 0 && first <= end && end <= postcodes);
  }
  for (int i = 0; i < std::min(postcodes, 64); ++i) {
    for (bool japanese : {true, false}) {
      const auto address = book.addressFor(i, japanese);
      require(address.has_value());
      require(address->province.size() <= lookup::kAddressPartCut && address->city.size() <= lookup::kAddressPartCut);
    }
    const int found = book.findPostcode(book.postcodes()[static_cast<std::size_t>(i)].n);
    require(found >= 0 && found <= i);
  }
  require(!book.addressFor(postcodes, true).has_value());
}

void checkCities(const lookup::WorldCityList& list) {
  std::size_t covered = 0;
  for (const auto& c : list.countries()) {
    require(c.first == covered);
    covered += c.count;
    require(covered <= list.entries().size());
    require(list.findCountry(c.code) >= 0);
  }
  for (std::size_t i = 0; i < std::min<std::size_t>(list.entries().size(), 16); ++i) {
    const int found = list.findCity(list.entries()[i].name);
    require(found >= 0 && static_cast<std::size_t>(found) < list.entries().size());
  }
  for (std::string_view text : {"A", "", "\xB1"})
    for (int index : list.searchCities(text, 8)) require(index >= 0 && static_cast<std::size_t>(index) < list.entries().size());
}

// The address book's file from an input: its three record lists as they are, then the input's
// remaining bytes as the start of the Japanese and, after four zero bytes, of the English text
// block, each filled up to its fixed size (far beyond an input's) as the converter fills it.
std::string japanFile(std::string_view input) {
  std::size_t at = 0;
  for (int list = 0; list < 3; ++list) {
    if (input.size() < at + 4) break;
    std::uint32_t word = 0;
    for (int i = 3; i >= 0; --i) word = word << 8 | static_cast<unsigned char>(input[at + static_cast<std::size_t>(i)]);
    const auto count = static_cast<std::int32_t>(word);
    at += 4;
    if (count < 0 || input.size() - at < lookup::kAddressRecordSize * static_cast<std::size_t>(count)) {
      at = input.size();
      break;
    }
    at += lookup::kAddressRecordSize * static_cast<std::size_t>(count);
  }
  at = std::min(at, input.size());
  const std::string_view texts = input.substr(at);
  const std::size_t split = texts.find(std::string_view("\0\0\0\0", 4));
  std::string japanese(texts.substr(0, split));
  std::string english(split == std::string_view::npos ? std::string_view() : texts.substr(split + 4));
  // The filling is what the converter leaves after the last text: the file of no rows is
  // nothing but filling.
  static const char filling = [] {
    std::string error;
    const std::string empty = lookup::buildJapanAddressFile({}, error);
    return empty.empty() ? '\0' : empty.back();
  }();
  japanese.resize(lookup::kJapaneseBlockSize, filling);
  english.resize(lookup::kEnglishBlockSize, filling);
  return std::string(input.substr(0, at)) + japanese + english;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest = fuzz::asText(data + 1, size - 1);
  std::string error;
  switch (data[0] % 4) {
    case 0: {
      lookup::JapanAddressBook book;
      if (book.loadBytes(japanFile(rest))) checkJapan(book);
      break;
    }
    case 1: {
      lookup::WorldCityList list;
      if (list.loadBytes(std::string(rest))) checkCities(list);
      break;
    }
    case 2: {
      std::vector<lookup::JapanAddressRow> rows;
      if (!lookup::parseJapanAddressCsv(rest, rows, error)) {
        require(!error.empty());
        break;
      }
      const std::string file = lookup::buildJapanAddressFile(rows, error);
      if (file.empty()) break;
      lookup::JapanAddressBook book;
      require(book.loadBytes(file));
      require(book.postcodes().size() == rows.size());
      checkJapan(book);
      break;
    }
    default: {
      std::vector<lookup::CityRow> rows;
      if (!lookup::parseCityCsv(rest, rows, error)) {
        require(!error.empty());
        break;
      }
      const std::string file = lookup::buildWorldCityFile(rows, error);
      if (file.empty()) break;
      lookup::WorldCityList list;
      require(list.loadBytes(file));
      require(list.entries().size() == rows.size());
      checkCities(list);
      break;
    }
  }
  return 0;
}
