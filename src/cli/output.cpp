/*
 * Formats command output: writeRow joins fields into one tab-separated line, jsonString and
 * jsonNumbers build JSON pieces, and csvField quotes CSV values. ProgressLine's open_ flag links
 * show and finish: only a redrawn terminal line sets it, and finish ends that line.
 */
#include "cli/output.h"

#include <ostream>

#include "util/json.h"

namespace orvane::cli {

namespace {

template <class Fields>
void writeFields(std::ostream& out, const Fields& fields) {
  // The row is built in full and then written with one insertion.
  std::string line;
  bool first = true;
  for (std::string_view field : fields) {
    if (!first) line.push_back('\t');
    first = false;
    for (char c : field) line.push_back(c == '\t' || c == '\r' || c == '\n' ? ' ' : c);
  }
  line.push_back('\n');
  out << line;
}

}  // namespace

void writeRow(std::ostream& out, std::initializer_list<std::string_view> fields) { writeFields(out, fields); }

void writeRow(std::ostream& out, std::span<const std::string> fields) { writeFields(out, fields); }

std::string jsonString(std::string_view text) {
  util::JsonTextOptions utf8;
  utf8.codePage = 65001;
  return "\"" + util::escapeJsonText(text, utf8) + "\"";
}

std::string jsonNumbers(std::string_view list) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    const std::string_view one = list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // A value is kept only when it is non-empty and has no 'i' or 'n'. For example, "1.5,nan,,inf"
    // gives "1.5,null,null,null".
    const bool finite = !one.empty() && one.find_first_of("in") == std::string_view::npos;
    out += finite ? one : "null";
    if (comma == std::string_view::npos) return out;
    out += ',';
    start = comma + 1;
  }
}

std::string csvField(std::string_view text) {
  // For example, a"b,c becomes "a""b,c", with the quote doubled and the whole field quoted.
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

void ProgressLine::step(std::string_view what, long long done, long long total) {
  std::string line(what);
  line += ' ';
  line += std::to_string(done);
  if (total > 0) line += "/" + std::to_string(total);
  show(line);
}

void ProgressLine::show(std::string_view line) {
  if (terminal_) {
    // Back to the start of the line, the new text, the rest of the old one cleared.
    err_ << '\r' << line << "\x1b[K" << std::flush;
    open_ = true;
  } else {
    err_ << line << '\n' << std::flush;
  }
}

void ProgressLine::finish() {
  // Without an open redrawn line nothing is written, so a second finish, or a finish after
  // one-line-per-step output, adds no empty line.
  if (!open_) return;
  err_ << '\n' << std::flush;
  open_ = false;
}

}  // namespace orvane::cli
