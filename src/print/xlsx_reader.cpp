// Reads the first worksheet of an .xlsx package: the workbook part found through the package
// relationships, its first worksheet through the workbook relationships, shared strings, and
// the styles that make a number a date. Every part is unpacked with a bound, so a hostile
// package cannot exhaust memory.
#include "print/xlsx_reader.h"

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <pugixml.hpp>
#include <string_view>
#include <vector>

#include "print/number_formats.h"
#include "util/utf.h"

namespace orvane::print {

namespace {

// zip_discard closes the archive and frees it without writing anything back, which suits the
// read-only open below.
struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// The size of a worksheet.
constexpr int kMaxRows = 1048576;
// Column 16384 is XFD; parseCellRef accepts up to three letters, which reach 18278 (ZZZ), so this
// bound is what rejects columns past XFD.
constexpr int kMaxColumns = 16384;

// Every damaged-package message is kDamagedText followed by the detail in parentheses and a
// closing full stop.
std::string damaged(const std::string& detail) { return std::string(kDamagedText) + "(" + detail + ")。"; }

// Missing is kept apart from Failed so callers can treat optional parts (relationships, shared
// strings, styles) as absent while still stopping on a read error.
enum class PartOutcome { Read, Missing, Failed };

// Unpacks one entry with the size bound. `error` is set on Failed.
PartOutcome readPart(zip_t* zip, const std::string& name, std::string& out, std::string& error) {
  // Cleared first so a Missing outcome leaves `out` empty; callers reuse one buffer for several
  // parts.
  out.clear();
  zip_stat_t st;
  zip_stat_init(&st);
  // Any failure of zip_stat, not only an unknown name, is reported as Missing.
  if (zip_stat(zip, name.c_str(), 0, &st) != 0) return PartOutcome::Missing;
  // A size stated above the bound is refused before anything is unpacked; when no size is stated,
  // only the check inside the loop applies.
  if ((st.valid & ZIP_STAT_SIZE) != 0 && st.size > kMaxUnpackedPart) {
    error = name + " " + kTooLargeText;
    return PartOutcome::Failed;
  }
  zip_file_t* file = zip_fopen(zip, name.c_str(), 0);
  if (file == nullptr) {
    error = damaged("无法打开 " + name);
    return PartOutcome::Failed;
  }
  // The stated size is only a hint: stop at the bound whatever the entry claims.
  if ((st.valid & ZIP_STAT_SIZE) != 0) out.reserve(static_cast<std::size_t>(st.size));
  char buf[65536];
  bool ok = true;
  for (;;) {
    const zip_int64_t n = zip_fread(file, buf, sizeof buf);
    if (n < 0) {
      error = damaged("无法读取 " + name);
      ok = false;
      break;
    }
    if (n == 0) break;
    // The check comes before the append, so `out` never grows past kMaxUnpackedPart: with the
    // bound B and 10 bytes left, a 20-byte chunk fails the part.
    if (out.size() + static_cast<std::size_t>(n) > kMaxUnpackedPart) {
      error = name + " " + kTooLargeText;
      ok = false;
      break;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  // The entry is closed on every path out of the loop, error or not.
  zip_fclose(file);
  return ok ? PartOutcome::Read : PartOutcome::Failed;
}

bool parseXml(const std::string& bytes, const std::string& name, pugi::xml_document& doc, std::string& error) {
  // parse_ws_pcdata_single keeps a whitespace-only text node that is an element's only child, so a
  // text such as a single space is not lost.
  const auto result = doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
  if (!result) {
    error = damaged(name + " 不是有效的 XML");
    return false;
  }
  return true;
}

// Element names compared without their namespace prefix.
std::string_view localName(const char* name) {
  // Applied to attributes too, so "r:id" matches "id" while "sheetId" does not.
  std::string_view n(name);
  const auto colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Returns a null node when nothing matches; pugixml treats lookups on a null node as empty, so
// chained calls such as child(child(a, "x"), "y") need no checks.
pugi::xml_node child(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && localName(c.name()) == name) return c;
  return {};
}

// Used with child() to walk repeated elements of one local name, skipping others in between.
pugi::xml_node next(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_node c = node.next_sibling(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && localName(c.name()) == name) return c;
  return {};
}

// An absent attribute gives "", which every caller either compares or feeds to parseInt, where it
// fails.
const char* attr(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
    if (localName(a.name()) == name) return a.value();
  return "";
}

// Relationship types are matched by their last segment, whatever base URI precedes it.
bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The directory part of a part name ("xl/workbook.xml" -> "xl/").
std::string directoryOf(const std::string& part) {
  const auto slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// A relationship target resolved against the source part's directory, with "." and ".."
// steps folded.
std::string resolveTarget(const std::string& baseDir, std::string_view target) {
  // A target beginning with '/' is taken from the package root and ignores baseDir.
  std::string joined = !target.empty() && target.front() == '/' ? std::string(target.substr(1))
                                                                 : baseDir + std::string(target);
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The `<=` lets the last segment be read even when it is empty; empty segments, from "//" or a
  // trailing '/', are dropped. Example: base "xl/" and "../docProps/app.xml" give [xl], then pop,
  // then "docProps/app.xml".
  while (start <= joined.size()) {
    auto end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    const std::string seg = joined.substr(start, end - start);
    if (seg == "..") {
      // A ".." above the root has nothing to remove and is ignored.
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    start = end + 1;
  }
  std::string out;
  // Segments are joined with single slashes and no leading one, the form libzip entry names take.
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// The relationships part of a part ("xl/workbook.xml" -> "xl/_rels/workbook.xml.rels").
std::string relsPartOf(const std::string& part) {
  const auto slash = part.rfind('/');
  // A part at the root: "workbook.xml" -> "_rels/workbook.xml.rels".
  if (slash == std::string::npos) return "_rels/" + part + ".rels";
  return part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
}

// `target` is already resolved to a full part name by readRelationships.
struct Relationship {
  std::string id;
  std::string type;
  std::string target;
};

// A missing relationships part is not an error: it returns true with `out` unchanged, so callers
// fall back to defaults; false only on a read or XML error, with `error` set.
bool readRelationships(zip_t* zip, const std::string& relsPart, const std::string& baseDir,
                       std::vector<Relationship>& out, std::string& error) {
  std::string bytes;
  const PartOutcome outcome = readPart(zip, relsPart, bytes, error);
  if (outcome == PartOutcome::Missing) return true;
  if (outcome == PartOutcome::Failed) return false;
  pugi::xml_document doc;
  if (!parseXml(bytes, relsPart, doc, error)) return false;
  // A missing root leaves a null node, and the loop then finds no relationship.
  const pugi::xml_node root = child(doc, "Relationships");
  for (pugi::xml_node r = child(root, "Relationship"); r; r = next(r, "Relationship")) {
    // External targets name no part inside the package, so they are left out.
    if (std::string_view(attr(r, "TargetMode")) == "External") continue;
    out.push_back({attr(r, "Id"), attr(r, "Type"), resolveTarget(baseDir, attr(r, "Target"))});
  }
  return true;
}

// Text of an <si> or <is> element: its <t>, or its rich-text runs' <t>s; phonetic runs
// (<rPh>) are not part of the text.
void appendRichText(pugi::xml_node node, std::string& out) {
  // Only direct children are read, so a <t> inside <rPh> is never reached; within a run only its
  // first <t> counts.
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view name = localName(c.name());
    if (name == "t") {
      out += c.child_value();
    } else if (name == "r") {
      if (pugi::xml_node t = child(c, "t")) out += t.child_value();
    }
  }
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Characters that XML cannot carry are written "_xHHHH_" in the package's texts.
std::string unescapeXstring(std::string text) {
  // Text without "_x" is returned unchanged without copying into a new string.
  if (text.find("_x") == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape takes seven characters, '_', 'x', four hex digits and '_'; `i + 6 < size` keeps
    // the closing index inside the text. Example: "_x0041_" becomes "A".
    if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
      int v = 0;
      bool hex = true;
      for (std::size_t k = 2; k < 6; ++k) {
        const int d = hexDigit(text[i + k]);
        if (d < 0) {
          hex = false;
          break;
        }
        v = v * 16 + d;
      }
      // Surrogate halves cannot be written alone in UTF-8, so such an escape is kept as literal
      // text; four digits cap v at 0xFFFF.
      if (hex && !(v >= 0xD800 && v <= 0xDFFF)) {
        char buf[4];
        // encodeUtf8 returns how many bytes it wrote; four is the most a code point needs.
        out.append(buf, util::encodeUtf8(static_cast<char32_t>(v), buf));
        i += 6;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

bool parseInt(std::string_view s, long long& v) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be consumed: a sign-free run of digits passes, while "12a", "" or a value
  // beyond long long fails.
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// from_chars accepts neither a leading '+' nor surrounding spaces, so both are stripped first.
bool parseDouble(std::string_view s, double& v) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '+')) s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.empty()) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// "B7" -> row 7, column 2. False for anything else or beyond the format's limits.
bool parseCellRef(std::string_view ref, int& row, int& column) {
  std::size_t i = 0;
  int c = 0;
  while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z' && i < 3) c = c * 26 + (ref[i++] - 'A' + 1);
  // Letters alone ("AB") or digits alone ("12") are not a reference.
  if (c == 0 || i == ref.size()) return false;
  long long r = 0;
  // A lowercase letter or other character after the letters makes parseInt fail on the remainder.
  if (!parseInt(ref.substr(i), r) || r < 1 || r > kMaxRows || c > kMaxColumns) return false;
  row = static_cast<int>(r);
  column = c;
  return true;
}

// The ISO 8601 text of a "d" cell as a day serial of the 1900 null date.
bool isoDateSerial(std::string_view s, NullDate nd, double& serial) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  double sec = 0;
  auto num = [&](std::size_t pos, std::size_t len, int& out) {
    if (pos + len > s.size()) return false;
    long long v = 0;
    if (!parseInt(s.substr(pos, len), v)) return false;
    out = static_cast<int>(v);
    return true;
  };
  bool ok = false;
  // A date in fixed positions "YYYY-MM-DD", optionally "THH:MM" and seconds from position 17 on;
  // only trailing 'Z's are allowed after the seconds, so any other suffix makes parseDouble fail
  // and the cell stays empty.
  if (s.size() >= 10 && s[4] == '-' && s[7] == '-') {
    ok = num(0, 4, y) && num(5, 2, mo) && num(8, 2, d);
    if (ok && s.size() >= 16 && s[10] == 'T') {
      ok = num(11, 2, h) && num(14, 2, mi);
      if (ok && s.size() > 17) {
        std::string_view rest = s.substr(17);
        while (!rest.empty() && (rest.back() == 'Z')) rest.remove_suffix(1);
        ok = parseDouble(rest, sec);
      }
    }
  } else if (s.size() >= 5 && s[2] == ':') {
    // A time alone.
    y = nd.year;
    mo = nd.month;
    d = nd.day;
    ok = num(0, 2, h) && num(3, 2, mi);
    if (ok && s.size() > 6) ok = parseDouble(s.substr(6), sec);
  }
  if (!ok || mo < 1 || mo > 12 || d < 1 || d > 31) return false;
  // Counts days in the Gregorian calendar with years starting in March, so a leap day falls at the
  // end of its year; only differences of two counts are used.
  auto days = [](long long yy, int mm, int dd) {
    yy -= mm <= 2;
    const long long era = (yy >= 0 ? yy : yy - 399) / 400;
    const long long yoe = yy - era * 400;
    const long long doy = (153 * (mm > 2 ? mm - 3 : mm + 9) + 2) / 5 + dd - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
  };
  // Whole days between the date and nd plus the time as a fraction of a day: one day after nd at
  // 06:00 gives 1.25.
  serial = static_cast<double>(days(y, mo, d) - days(nd.year, nd.month, nd.day)) + (h * 3600 + mi * 60 + sec) / 86400.0;
  return true;
}

}  // namespace

// Stops at the first failure with `result.error` set; the parts are read in order: package
// relationships, workbook, workbook relationships, shared strings, styles, then the chosen
// worksheet.
SheetReadResult readXlsxFirstSheet(const std::string& path) {
  SheetReadResult result;
  std::string& error = result.error;
  int zipError = 0;
  ZipPtr zip(zip_open(path.c_str(), ZIP_RDONLY, &zipError));
  if (!zip) {
    // Errors of opening the file itself get kUnreadableText; any other libzip error means the
    // package is damaged.
    error = zipError == ZIP_ER_OPEN || zipError == ZIP_ER_NOENT ? std::string(kUnreadableText)
                                                                 : damaged("压缩包无法打开");
    return result;
  }

  // The workbook part, through the package relationships.
  std::vector<Relationship> packageRels;
  // Package relationships resolve against the root, hence the empty base directory.
  if (!readRelationships(zip.get(), "_rels/.rels", "", packageRels, error)) return result;
  std::string workbookPart;
  for (const auto& r : packageRels)
    if (endsWith(r.type, "/officeDocument")) workbookPart = r.target;
  if (workbookPart.empty()) workbookPart = "xl/workbook.xml";

  std::string bytes;
  PartOutcome outcome = readPart(zip.get(), workbookPart, bytes, error);
  // Only a missing workbook part gets kNotWorkbookText; a Failed read keeps readPart's error.
  if (outcome == PartOutcome::Missing) error = kNotWorkbookText;
  if (outcome != PartOutcome::Read) return result;
  pugi::xml_document workbook;
  if (!parseXml(bytes, workbookPart, workbook, error)) return result;
  const pugi::xml_node wbRoot = child(workbook, "workbook");
  NullDate nullDate = kNullDate1900;
  {
    const std::string_view d1904 = attr(child(wbRoot, "workbookPr"), "date1904");
    // Only "1" or "true" switches to the 1904 null date; an absent attribute, "0" or anything else
    // keeps 1900.
    if (d1904 == "1" || d1904 == "true") nullDate = kNullDate1904;
  }

  std::vector<Relationship> wbRels;
  if (!readRelationships(zip.get(), relsPartOf(workbookPart), directoryOf(workbookPart), wbRels, error))
    return result;
  // An empty id matches the first relationship of the wanted type, as used for shared strings and
  // styles.
  auto target = [&](std::string_view id, std::string_view typeTail) -> std::string {
    for (const auto& r : wbRels)
      if ((id.empty() || r.id == id) && endsWith(r.type, typeTail)) return r.target;
    return {};
  };

  // The first worksheet in tab order (chart sheets are listed too, and skipped).
  std::string sheetPart;
  // Sheets whose relationship is not a worksheet, such as chart sheets, give an empty target, so
  // the loop goes on to the next <sheet>.
  for (pugi::xml_node s = child(child(wbRoot, "sheets"), "sheet"); s && sheetPart.empty(); s = next(s, "sheet"))
    sheetPart = target(attr(s, "id"), "/worksheet");
  if (sheetPart.empty()) {
    error = kNoWorksheetText;
    return result;
  }

  // Shared strings.
  std::vector<std::string> strings;
  // Shared strings are optional: without them `strings` stays empty and every "s" cell is left
  // without a value.
  if (const std::string part = target("", "/sharedStrings"); !part.empty()) {
    outcome = readPart(zip.get(), part, bytes, error);
    if (outcome == PartOutcome::Failed) return result;
    if (outcome == PartOutcome::Read) {
      pugi::xml_document doc;
      if (!parseXml(bytes, part, doc, error)) return result;
      // Each <si> is pushed, even an empty one, so vector positions stay equal to the
      // shared-string indices cells use.
      for (pugi::xml_node si = child(child(doc, "sst"), "si"); si; si = next(si, "si")) {
        std::string text;
        appendRichText(si, text);
        strings.push_back(unescapeXstring(std::move(text)));
      }
    }
  }

  // Which cell styles show dates.
  std::vector<bool> dateStyle;
  if (const std::string part = target("", "/styles"); !part.empty()) {
    outcome = readPart(zip.get(), part, bytes, error);
    if (outcome == PartOutcome::Failed) return result;
    if (outcome == PartOutcome::Read) {
      pugi::xml_document doc;
      if (!parseXml(bytes, part, doc, error)) return result;
      const pugi::xml_node root = child(doc, "styleSheet");
      // Custom format ids are matched below by scanning all entries, so for a repeated id the last
      // one decides.
      std::vector<std::pair<long long, bool>> custom;
      for (pugi::xml_node f = child(child(root, "numFmts"), "numFmt"); f; f = next(f, "numFmt")) {
        long long id = 0;
        if (parseInt(attr(f, "numFmtId"), id)) custom.emplace_back(id, isDateFormatCode(attr(f, "formatCode")));
      }
      // dateStyle is indexed by the <xf> position, which is what a cell's `s` attribute names.
      for (pugi::xml_node xf = child(child(root, "cellXfs"), "xf"); xf; xf = next(xf, "xf")) {
        long long id = 0;
        bool isDate = false;
        // An <xf> without a readable numFmtId counts as not a date.
        if (parseInt(attr(xf, "numFmtId"), id)) {
          bool found = false;
          for (const auto& [cid, cdate] : custom)
            if (cid == id) {
              isDate = cdate;
              found = true;
            }
          // Ids with no custom entry are judged as built-in formats.
          if (!found) isDate = isDateFormatId(static_cast<int>(id));
        }
        dateStyle.push_back(isDate);
      }
    }
  }

  outcome = readPart(zip.get(), sheetPart, bytes, error);
  // The relationships named this part, so its absence means damage rather than an empty sheet.
  if (outcome == PartOutcome::Missing) error = damaged("缺少 " + sheetPart);
  if (outcome != PartOutcome::Read) return result;
  pugi::xml_document sheet;
  if (!parseXml(bytes, sheetPart, sheet, error)) return result;
  // The raw bytes are no longer needed once parsed, so their memory is released before the grid is
  // filled.
  bytes.clear();
  bytes.shrink_to_fit();

  SheetGrid& grid = result.grid;
  const pugi::xml_node data = child(child(sheet, "worksheet"), "sheetData");
  int rowNumber = 0;
  for (pugi::xml_node row = child(data, "row"); row; row = next(row, "row")) {
    long long r = 0;
    // A valid `r` gives the row number; otherwise it is the previous one plus one, capped at
    // kMaxRows + 1, so three rows without `r` become 1, 2, 3 and a row after 1048576 gets 1048577,
    // whose cells are dropped below.
    rowNumber = parseInt(attr(row, "r"), r) && r >= 1 && r <= kMaxRows ? static_cast<int>(r) : std::min(rowNumber, kMaxRows) + 1;
    int column = 0;
    for (pugi::xml_node c = child(row, "c"); c; c = next(c, "c")) {
      // A cell without a reference sits in the current row, one column right of the previous cell;
      // a reference sets both row and column.
      int cr = rowNumber, cc = column + 1;
      const std::string_view ref = attr(c, "r");
      // An unreadable reference drops the cell and leaves the column counter where it was.
      if (!ref.empty() && !parseCellRef(ref, cr, cc)) continue;
      column = cc;
      // A position counted on past the last row or column (a cell without a reference after
      // XFD, a row without one after 1048576) is no cell of a sheet, as a reference there is not.
      if (cr > kMaxRows || cc > kMaxColumns) continue;
      const std::string_view type = attr(c, "t");
      const pugi::xml_node v = child(c, "v");
      // With no <v> the text is "", which none of the parsers below accept.
      const char* text = v.child_value();
      CellValue value;
      if (type == "s") {
        long long index = -1;
        // An index that is unreadable, negative or past the shared strings leaves the value
        // default-constructed.
        if (parseInt(text, index) && index >= 0 && static_cast<std::size_t>(index) < strings.size())
          value = CellValue::ofText(strings[static_cast<std::size_t>(index)]);
      } else if (type == "inlineStr") {
        std::string t;
        appendRichText(child(c, "is"), t);
        value = CellValue::ofText(unescapeXstring(std::move(t)));
      } else if (type == "str") {
        if (v) value = CellValue::ofText(unescapeXstring(text));
      } else if (type == "b") {
        // "1" or "true" is true; any other text in <v> is false.
        if (v) value = CellValue::ofBoolean(std::string_view(text) == "1" || std::string_view(text) == "true");
      } else if (type == "e") {
        if (v) value = CellValue::error(text);
      } else if (type == "d") {
        double serial = 0;
        if (isoDateSerial(text, nullDate, serial)) value = CellValue::ofDateTime(serial, nullDate);
      } else {
        double number = 0;
        if (v && parseDouble(text, number)) {
          long long style = 0;
          // Without an `s` attribute parseInt fails on "" and the number stays a number.
          const bool isDate = parseInt(attr(c, "s"), style) && style >= 0 &&
                              static_cast<std::size_t>(style) < dateStyle.size() &&
                              dateStyle[static_cast<std::size_t>(style)];
          value = isDate ? CellValue::ofDateTime(number, nullDate) : CellValue::ofNumber(number);
        }
      }
      // Every cell that passed the position checks is handed to the grid, including those whose
      // value stayed default.
      grid.set(cr, cc, std::move(value));
    }
  }
  // Called once, after the last cell is set.
  grid.finish();
  return result;
}

}  // namespace orvane::print
