// The settings files of the home folder as start-up reads them; the first input byte picks the
// file: prompt.dat, prgset.dat, balanceset.ini or printerset_x1.dat. What the settings feed into
// records and the association file must stay within what those hold.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "print/printers.h"
#include "scale/scale_settings.h"
#include "store/settings.h"

using namespace orvane;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void prompts(const std::string& home) {
  store::AppSettings settings;
  (void)settings.loadPrompts(home);
}

void programSettings(const std::string& home) {
  store::AppSettings settings;
  if (!settings.loadProgramSettings(home)) return;
  const store::ProgramSettings& s = settings.program;
  require(s.programNumber >= 0 && s.programNumber <= store::kMaxProgramNumber);
  for (std::size_t i = 0; i < store::kProgramFieldCount; ++i) {
    const auto field = static_cast<store::ProgramField>(i);
    // Every new consignment takes these; a prefill longer than its field would fail its check.
    require(store::prefillGbk(s, field).size() <= store::programFieldInfo(field).recordMaxBytes);
  }
  (void)store::checkProgramSettings(s);
  // What a save writes reads back as it was saved: after one save (which may cut a text that
  // fills its slot), saving again changes nothing.
  auto saved = [](const store::ProgramSettings& program) {
    const auto block = store::encodeProgramSettings(program);
    std::vector<std::uint8_t> bytes(block.begin(), block.end());
    if (program.options.any()) {
      const auto options = store::encodeClientOptions(program.options);
      bytes.insert(bytes.end(), options.begin(), options.end());
    }
    return store::decodeProgramSettings(bytes);
  };
  const store::ProgramSettings once = saved(s);
  const store::ProgramSettings twice = saved(once);
  require(once.programNumber == s.programNumber && once.options == s.options);
  require(twice.programNumber == once.programNumber && twice.fields == once.fields && twice.options == once.options);
  for (std::size_t i = 0; i < store::kProgramFieldCount; ++i)
    require(s.fields[i].compare(0, once.fields[i].size(), once.fields[i]) == 0);
}

void scaleSettings(const std::string& home) {
  bool read = false;
  const scale::ScaleSettings s = scale::loadScaleSettings(home, &read);
  store::AppSettings settings;
  require(settings.loadScaleBlock(home) == read);
  const int chunk = s.chunkSize();
  require(chunk >= 0 && chunk <= 120);
  (void)s.lineSettingsText();
  (void)s.devicePath();
  (void)scale::startCharText(s.startChar);
  (void)scale::scaleTypeName(s.scaleType);
  // Saving what was read (without the dialog's rules) keeps every value.
  const scale::ScaleSettings back = scale::ScaleSettings::fromBlock(s.toBlock());
  require(back.enabled == s.enabled && back.scaleType == s.scaleType && back.dataBits == s.dataBits &&
          back.dataLength == s.dataLength && back.stopBits == s.stopBits && back.startChar == s.startChar &&
          back.transferMode == s.transferMode && back.parity == s.parity && back.portIndex == s.portIndex &&
          back.baud == s.baud);
  require(back.device == (s.device.size() <= scale::kMaxDevicePath ? s.device : std::string()));
}

void printerSet(const std::string& home, std::string_view bytes) {
  const std::vector<std::string> installed = {"Labels", "Office"};
  print::PrinterChoice choice;
  choice.load(home, installed);
  for (const auto& a : choice.associations()) {
    require(std::find(installed.begin(), installed.end(), a.printer) != installed.end());
    (void)choice.selectPrinterFor(print::DocumentKind::Label, a.templateName, installed);
  }
  // What was read is written back unchanged when the dialog saves without edits.
  if (auto list = print::parsePrinterSet(bytes)) {
    const auto again = print::parsePrinterSet(print::printerSetBytes(*list));
    require(again.has_value());
    const auto third = print::parsePrinterSet(print::printerSetBytes(*again));
    require(third.has_value() && *third == *again);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t which = data[0] % 4;
  ++data;
  --size;
  const std::string home = (fuzz::scratchDir() / "home").string();
  switch (which) {
    case 0:
      fuzz::writeScratch(std::string("home/") + store::kPromptsFile, data, size);
      prompts(home);
      break;
    case 1:
      fuzz::writeScratch(std::string("home/") + store::kProgramSettingsFile, data, size);
      programSettings(home);
      break;
    case 2:
      fuzz::writeScratch(std::string("home/") + store::kScaleSettingsFile, data, size);
      scaleSettings(home);
      break;
    default:
      fuzz::writeScratch(std::string("home/") + print::kPrinterSetFile, data, size);
      printerSet(home, fuzz::asText(data, size));
      break;
  }
  return 0;
}
