#pragma once
// The main of a Google Benchmark program whose figures go into scripts/bench's table: the
// library's own console report as usual, then one RESULT line (bench_result.h) per compared
// pair of benchmarks, ours against the baseline run in the same process. The figures are CPU
// time per iteration: the programs are single-threaded and CPU-bound, and on a shared machine
// their wall clock says more about the neighbours than about them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "bench_result.h"

namespace orvane::bench {

struct GooglePair {
  std::string path;      // what the table calls it
  std::string ours;      // benchmark names as registered
  std::string baseline;  // empty: a figure of its own
  std::string target;    // "<= 2" or "-"
};

// Keeps the mean CPU time per iteration of every benchmark while the console reports.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal: the report may go to a log that scripts read.
  CollectingReporter() : ConsoleReporter(::isatty(1) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      Figure& f = figures_[run.benchmark_name()];
      f.sum += run.GetAdjustedCPUTime();
      ++f.count;
      f.unit = std::string(benchmark::GetTimeUnitString(run.time_unit)) + " CPU";
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The mean CPU time of `name` in its unit; false when it did not run.
  bool figure(const std::string& name, double& value, std::string& unit) const {
    const auto it = figures_.find(name);
    if (it == figures_.end() || it->second.count == 0) return false;
    value = it->second.sum / it->second.count;
    unit = it->second.unit;
    return true;
  }

 private:
  struct Figure {
    double sum = 0;
    int count = 0;
    std::string unit;
  };
  std::map<std::string, Figure> figures_;
};

// Runs the benchmarks the command line selects, then prints the result lines of `pairs`
// whose benchmarks ran (both sides in the same unit, as each pair registers them).
inline int runGoogleBenchmarks(int argc, char** argv, const std::vector<GooglePair>& pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const GooglePair& p : pairs) {
    double ours = 0, base = 0;
    std::string unit, baseUnit;
    if (!reporter.figure(p.ours, ours, unit)) continue;
    if (p.baseline.empty()) {
      plainResult(p.path, ours, unit);
    } else if (reporter.figure(p.baseline, base, baseUnit) && baseUnit == unit) {
      ratioResult(p.path, ours, base, unit, p.target);
    }
  }
  return 0;
}

}  // namespace orvane::bench
