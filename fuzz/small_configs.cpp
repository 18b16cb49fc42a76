// The small configuration files: the first input byte picks which. 0 the text of the number
// series configuration, 1 the goods definition workbook (ParseGoods.xls, either workbook
// format), 2 the goods-name dictionary (tarvo7_0.dat), 3 the marketplace hosts (market_hosts.txt).
// What each keeps must fit where it goes.
#include <cstdlib>

#include "entry/number_config.h"
#include "fuzz_support.h"
#include "import/goods_definitions.h"
#include "market/market_auth.h"
#include "store/goods_dictionary.h"

using namespace orvane;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void goodsDefinitions(const std::string& path) {
  // The file at path is read in either workbook format, and only the kept definitions are checked.
  const import::GoodsDefinitionsLoad load = import::loadGoodsDefinitions(path);
  for (const import::GoodsDefinition& d : load.definitions.all()) {
    // Every kept definition has a non-empty key and description, and all its texts stay within
    // these byte limits.
    require(!d.key.empty() && d.key.size() <= 62);
    require(!d.description.empty() && d.description.size() <= 254);
    require(d.alias.size() <= 254 && d.spare.size() <= 254);
    require(d.codeA.size() <= 62 && d.codeC.size() <= 62);
    // Looking up the key must return this very entry; a second entry with the same key would fail
    // unless the lookup returned it.
    require(load.definitions.find(d.key) == &d);
  }
}

void dictionary(const std::string& path) {
  store::GoodsDictionary dictionary;
  // A failed load must leave the dictionary empty, not partly filled.
  if (!dictionary.load(path)) {
    require(dictionary.empty());
    return;
  }
  // At most the first 8 entries are probed, to keep each run short on large dictionaries.
  for (std::size_t i = 0; i < std::min<std::size_t>(dictionary.size(), 8); ++i) {
    const auto& e = dictionary.entries()[i];
    (void)dictionary.findByCode(e.code);
    (void)dictionary.translate(e.chinese, true);
    (void)dictionary.translate(e.english + "(x), " + e.english, false);
    (void)dictionary.codeOf(e.english);
    // Suggestions from a two-byte prefix of a Chinese name stay within the maximum.
    require(dictionary.suggestions(e.chinese.substr(0, 2)).size() <= store::GoodsDictionary::kMaxSuggestions);
  }
  require(dictionary.suggestions("a").size() <= store::GoodsDictionary::kMaxSuggestions);
}

void marketHosts(const std::string& home) {
  market::MarketEndpoints endpoints;
  // When the hosts file is refused, nothing more is checked.
  if (!market::loadMarketEndpoints(home, endpoints)) return;
  for (const std::string* url : {&endpoints.auth, &endpoints.token, &endpoints.api}) {
    market::BaseUrl split;
    // Every non-empty URL that was loaded must split into a base URL.
    require(url->empty() || market::splitBaseUrl(*url, split));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The selector byte is taken off, so each reader sees only the bytes after it.
  const std::uint8_t which = data[0] % 4;
  ++data;
  --size;
  const std::string home = (fuzz::scratchDir() / "home").string();
  switch (which) {
    case 0:
      // Texts larger than the configuration's maximum are not parsed at all.
      if (size <= entry::kNumberConfigMaxBytes) (void)entry::parseNumberConfig(fuzz::asText(data, size));
      break;
    case 1:
      // The definitions are read from the path writeScratch returns, under home.
      goodsDefinitions(fuzz::writeScratch(std::string("home/") + import::kGoodsDefinitionsFile, data, size).string());
      break;
    case 2:
      dictionary(fuzz::writeScratch(std::string("home/") + store::GoodsDictionary::kFileName, data, size).string());
      break;
    default:
      // Unlike the two cases before it, the hosts file is found through the home folder rather
      // than by its path.
      fuzz::writeScratch(std::string("home/") + market::kMarketEndpointsFile, data, size);
      marketHosts(home);
      break;
  }
  return 0;
}
