#include "scale/scale_settings.h"

namespace orvane::scale {

std::u16string_view scaleTypeName(int) { return {}; }
bool isPolledType(int type) { return type == kPolledTypeA || type == kPolledTypeEsc || type == kPolledTypeStx; }
ScaleSettings ScaleSettings::fromBlock(const store::ScaleBlock&) { return {}; }
store::ScaleBlock ScaleSettings::toBlock() const { return store::defaultScaleBlock(); }
std::string ScaleSettings::lineSettingsText() const { return {}; }
int ScaleSettings::chunkSize() const { return 0; }
std::string ScaleSettings::devicePath() const { return {}; }
ScaleSettings loadScaleSettings(const std::string&, bool*) { return {}; }
int saveScaleSettings(const std::string&, ScaleSettings&) { return 0; }
void applySaveRules(ScaleSettings&) {}
void chooseScaleType(ScaleSettings& settings, int type) { settings.scaleType = static_cast<std::uint8_t>(type); }
std::string startCharText(std::uint8_t) { return {}; }
std::uint8_t parseStartChar(std::u16string_view, std::uint8_t current) { return current; }
std::string portName(int) { return {}; }

}  // namespace orvane::scale
