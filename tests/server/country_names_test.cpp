#include "server/country_names.h"

#include <gtest/gtest.h>

#include <string>

#include "util/encoding.h"

namespace orvane::server {
namespace {

std::string g(std::u16string_view text) { return util::utf16ToGbk(text); }

TEST(CountryNames, FindsByCodeNameOrAlias) {
  const std::pair<std::string, const char*> cases[] = {
      {"US", "US"}, {"us", "US"}, {"USA", "US"}, {"united states", "US"}, {g(u"美国"), "US"},
      {"  UK ", "GB"}, {"Great Britain", "GB"}, {g(u"英国"), "GB"}, {g(u"澳洲"), "AU"},
      {g(u"中国"), "CN"}, {"China", "CN"},
  };
  for (const auto& [text, code] : cases) {
    const CountryName* found = findCountry(text);
    ASSERT_NE(found, nullptr) << text;
    EXPECT_EQ(found->code, code) << text;
  }
  // Unknown, partial or empty texts find nothing rather than some country.
  for (const std::string& text : {std::string("Atlantis"), std::string("Unit"), std::string(""), g(u"美")})
    EXPECT_EQ(findCountry(text), nullptr) << text;
  ASSERT_NE(countryByCode("de"), nullptr);
  EXPECT_EQ(countryByCode("de")->english, "Germany");
  EXPECT_EQ(countryByCode("Germany"), nullptr);
}

// Every code, name and alias must lead back to its own entry: a name written twice would
// send one country's consignments to another.
TEST(CountryNames, EveryNameLeadsToItsOwnEntry) {
  for (const CountryName& entry : countryNames()) {
    EXPECT_EQ(entry.code.size(), 2u) << entry.english;
    EXPECT_EQ(findCountry(entry.code), &entry) << entry.code;
    EXPECT_EQ(findCountry(entry.chinese), &entry) << entry.code;
    EXPECT_EQ(findCountry(entry.english), &entry) << entry.code;
    for (const std::string& alias : entry.aliases) EXPECT_EQ(findCountry(alias), &entry) << alias;
  }
}

}  // namespace
}  // namespace orvane::server
