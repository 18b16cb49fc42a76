#pragma once
// What orvane-cli prints, in the forms scripts rely on: UTF-8 lines of tab-separated fields on
// standard output, JSON and CSV text for table dumps, and one progress line on standard error
// for long work.
#include <initializer_list>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::cli {

// One line of fields separated by tabs. A tab, CR or LF inside a field becomes a space, so a
// value the server or a record holds can never add a column or a line.
void writeRow(std::ostream& out, std::initializer_list<std::string_view> fields);
// The same for a row whose length is known only at run time.
void writeRow(std::ostream& out, std::span<const std::string> fields);

// A JSON string literal of UTF-8 text, written by the JSON text builder: quotes, backslashes,
// slashes and control characters escaped, character references decoded.
std::string jsonString(std::string_view text);
// A comma-separated list of numbers as JSON takes it: a value that is no finite number (nan,
// inf, empty) becomes null.
std::string jsonNumbers(std::string_view list);
// A CSV field: quoted, with doubled quotes, when it holds a comma, a quote, CR or LF.
std::string csvField(std::string_view text);

// The progress of long work on standard error: on a terminal one line redrawn in place, else
// one line per step so a log keeps them all. The line is ended when the work ends (finish or
// destruction).
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, bool terminal) : err_(err), terminal_(terminal) {}
  ~ProgressLine() { finish(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // "what done/total", e.g. "upload 3/20"; total 0 leaves the "/total" out.
  void step(std::string_view what, long long done, long long total);
  // A whole line of its own (a dialog's progress text, UTF-8).
  void show(std::string_view line);
  void finish();

 private:
  std::ostream& err_;
  bool terminal_;
  bool open_ = false;  // a redrawn line is on the terminal without its line feed
};

}  // namespace orvane::cli
