// emskind.txt as start-up reads it from the home folder, applied to the settings and to
// reference data, and described as `number config` prints it. Every entry the reader keeps
// must respect the sizes the records and the number series rely on.
#include <cstdlib>

#include "entry/number_config.h"
#include "fuzz_support.h"
#include "server/base_data.h"
#include "store/settings.h"

using namespace orvane;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool nameFits(const std::string& name) { return !name.empty() && name.size() <= entry::kConfigKeyMaxBytes; }

server::BaseData someKinds() {
  server::BaseData data;
  for (const char* code : {"EMS", "DHL", "EUB"}) {
    server::ExpressKind k;
    k.code = code;
    k.name = code;
    data.mutableKinds().push_back(k);
  }
  return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::writeScratch(std::string("home/") + entry::kNumberConfigFile, data, size);
  const std::string home = (fuzz::scratchDir() / "home").string();
  entry::NumberConfig config;
  const bool read = entry::readNumberConfig(home, config);
  if (!read) return 0;

  for (const auto& s : config.segments) require(nameFits(s.name));
  for (const auto& s : config.transferKinds) require(nameFits(s.name));
  for (const auto& s : config.virtualIds) require(nameFits(s.name));
  for (const auto& m : config.oneToMany) {
    require(!m.series.empty());
    for (const auto& s : m.series) require(nameFits(s));
  }
  for (const auto& f : config.fills) {
    require(f.key.size() <= entry::kConfigKeyMaxBytes);
    require(f.block.creserve.size() <= entry::kFillCreserveMax);
    for (std::size_t i = 0; i < f.block.by.size(); ++i) require(f.block.by[i].size() <= entry::kFillByMax[i]);
  }
  for (const auto& p : config.postalKinds) require(nameFits(p.code));
  require(config.trackingAddress.size() <= 255);
  require(config.postalHost.empty() || (config.postalHost.size() >= 4 && config.postalHost.size() <= 63));

  store::AppSettings settings;
  entry::applyNumberSettings(config, settings);
  server::BaseData kinds = someKinds();
  entry::applyKindOrder(config, kinds);
  (void)entry::describeNumberConfig(config, settings);
  return 0;
}
