// crash_campaign --kills N --seed S [--mode M]: N kills of writers (the modes in turn, or only
// M), each followed by a reopening of the home and its checks. Prints the seed first, one line
// per mode (kills, acknowledged writes, checks), every failure, and exits 0 only when every
// check held.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "campaign.h"
#include "cli/cli.h"
#include "import_files.h"
#include "server_double.h"
#include "test_support.h"

namespace {

using namespace orvane;

int usage() {
  std::fprintf(stderr, "usage: crash_campaign --kills N --seed S [--mode form|import|upload|scale|batch|tidy]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long kills = -1;
  unsigned long seed = 0;
  bool seeded = false;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    const char* value = argv[++i];
    char* end = nullptr;
    if (arg == "--kills") {
      kills = std::strtol(value, &end, 10);
      if (*end || kills < 0) return usage();
    } else if (arg == "--seed") {
      seed = std::strtoul(value, &end, 10);
      if (*end) return usage();
      seeded = true;
    } else if (arg == "--mode") {
      only = value;
    } else {
      return usage();
    }
  }
  if (kills < 0 || !seeded) return usage();

  std::vector<std::unique_ptr<crash::Mode>> modes = crash::allModes();
  if (!only.empty()) {
    std::erase_if(modes, [&](const auto& m) { return only != m->name(); });
    if (modes.empty()) return usage();
  }
  std::printf("seed %lu\n", seed);
  std::fflush(stdout);

  const auto began = std::chrono::steady_clock::now();
  test::TempDir root;
  test::TempDir runtime;
  test::ServerDouble server;
  if (!server.start({}, test::localZoneHours())) {
    std::fprintf(stderr, "the server double did not start (looked for %s)\n", test::serverExecutable().c_str());
    return 1;
  }
  crash::Setting setting{root.path(), root / "prepared", runtime.path(), "127.0.0.1:" + std::to_string(server.port()),
                         server.dbPath()};
  {
    // The home every mode starts from: the double's reference data and the import formats.
    std::ostringstream out, err;
    if (cli::run({"--home", setting.templateHome, "--server", setting.server, "basedata", "download"}, out, err) != 0 ||
        !test::writeImportFormats(setting.templateHome)) {
      std::fprintf(stderr, "the prepared home could not be made: %s\n", err.str().c_str());
      return 1;
    }
  }
  for (const auto& m : modes) {
    std::string problem;
    if (!m->prepare(setting, problem)) {
      std::fprintf(stderr, "%s: %s\n", m->name(), problem.c_str());
      return 1;
    }
  }

  std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));
  std::vector<crash::Tally> tallies(modes.size());
  for (long k = 0; k < kills; ++k) {
    const std::size_t m = static_cast<std::size_t>(k) % modes.size();
    modes[m]->round(setting, rng, tallies[m]);
  }

  bool clean = true;
  for (std::size_t m = 0; m < modes.size(); ++m) {
    const crash::Tally& t = tallies[m];
    std::printf("%-7s kills %d  acknowledged writes %ld  checks %ld  ended by themselves %d  failures %zu\n",
                modes[m]->name(), t.kills, t.acknowledged, t.checks, t.finished, t.failures.size());
    // A fault that stays in the home is found again after every later kill: the first ones tell.
    constexpr std::size_t kShown = 30;
    for (std::size_t i = 0; i < t.failures.size() && i < kShown; ++i) std::printf("  %s\n", t.failures[i].c_str());
    if (t.failures.size() > kShown) std::printf("  ... and %zu more\n", t.failures.size() - kShown);
    clean = clean && t.failures.empty();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  if (clean)
    std::printf("%ld kills in %.1f s: no lost or torn consignment\n", kills, seconds);
  else
    std::printf("%ld kills in %.1f s: FAILED (replay with --seed %lu)\n", kills, seconds, seed);
  return clean ? 0 : 1;
}
