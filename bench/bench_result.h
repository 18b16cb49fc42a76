#pragma once
// One machine-readable line per measured figure, beside each benchmark's own report, so that
// scripts/bench can gather every program's figures into one table:
//
//   RESULT<TAB>path<TAB>ours<TAB>unit<TAB>baseline<TAB>ratio<TAB>target<TAB>met
//
// `path` says what is measured, `ours` and `baseline` are in `unit`, `ratio` is ours/baseline
// unless the path says otherwise (e.g. a rate against a rate), `target` is the bound the
// figure is held to ("<= 1.2", ">= 4", "< 1 s") or "-" where none was set, and `met` is
// "met", "NOT MET" or "-". Figures missing on one side are written as "-". Numbers are
// written without the locale (the table is read by a script).
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace orvane::bench {

// `value` with `decimals` digits after the point, locale-free; "-" for a value that is not a
// finite number.
inline std::string figure(double value, int decimals = 3) {
  if (!std::isfinite(value)) return "-";
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  return r.ec == std::errc() ? std::string(text, r.ptr) : std::string("-");
}

// Prints one result line (stdout, flushed: the benchmark may go on for a while).
inline void resultLine(std::string_view path, const std::string& ours, std::string_view unit,
                       const std::string& baseline, const std::string& ratio, std::string_view target,
                       std::string_view met) {
  std::printf("RESULT\t%.*s\t%s\t%.*s\t%s\t%s\t%.*s\t%.*s\n", static_cast<int>(path.size()), path.data(), ours.c_str(),
              static_cast<int>(unit.size()), unit.data(), baseline.c_str(), ratio.c_str(),
              static_cast<int>(target.size()), target.data(), static_cast<int>(met.size()), met.data());
  std::fflush(stdout);
}

// `ratio` held to `target` ("<= 1.2", ">= 4" or "-"): "met", "NOT MET", or "-" without a target.
inline std::string_view verdict(double ratio, std::string_view target) {
  if (target.size() <= 3 || !std::isfinite(ratio)) return "-";
  double bound = 0;
  const std::string_view number = target.substr(3);
  if (std::from_chars(number.data(), number.data() + number.size(), bound).ec != std::errc()) return "-";
  const std::string_view op = target.substr(0, 2);
  if (op != "<=" && op != ">=") return "-";
  return (op == "<=" ? ratio <= bound : ratio >= bound) ? "met" : "NOT MET";
}

// A figure compared with its baseline: the ratio ours/baseline held to `target` ("-" for none).
inline void ratioResult(std::string_view path, double ours, double baseline, std::string_view unit,
                        std::string_view target = "-", int decimals = 3) {
  const double ratio = baseline > 0 ? ours / baseline : NAN;
  resultLine(path, figure(ours, decimals), unit, figure(baseline, decimals), figure(ratio, 3), target,
             verdict(ratio, target));
}

// A time compared with a slower baseline's: the ratio is the speed-up baseline/ours (the path
// says so), held to `target`.
inline void speedupResult(std::string_view path, double ours, double baseline, std::string_view unit,
                          std::string_view target = "-", int decimals = 3) {
  const double ratio = ours > 0 ? baseline / ours : NAN;
  resultLine(path, figure(ours, decimals), unit, figure(baseline, decimals), figure(ratio, 3), target,
             verdict(ratio, target));
}

// A figure held to an absolute bound (no baseline): e.g. "under 1 s".
inline void boundResult(std::string_view path, double ours, std::string_view unit, std::string_view target, bool met,
                        int decimals = 3) {
  resultLine(path, figure(ours, decimals), unit, "-", "-", target, met ? "met" : "NOT MET");
}

// A figure printed beside the others with nothing to compare it with.
inline void plainResult(std::string_view path, double ours, std::string_view unit, int decimals = 3) {
  resultLine(path, figure(ours, decimals), unit, "-", "-", "-", "-");
}

}  // namespace orvane::bench
