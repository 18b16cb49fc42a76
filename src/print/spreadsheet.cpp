/*
 * Implements the helpers and rules shared by every workbook backend. Free functions turn cell
 * values into text, decode numeric character references, and decide whether a written string
 * becomes a number or text. SpreadsheetWorkbook's public methods apply the opening and writing
 * rules: they clear the error, check and replace files and type values, and only then call the
 * backend's protected hooks. Every failure goes through fail(), which stores the reason and
 * returns false, so callers can write return fail(...). close() counts its calls atomically so
 * that the backend's closing sequence runs once.
 */
#include "print/spreadsheet.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "platform/prompter.h"
#include "util/file_io.h"
#include "util/utf.h"

namespace orvane::print {

namespace fs = std::filesystem;

std::string replaceQuestion(const std::string& path) {
  return "文件:\"" + path + "\"已经存在,\r\n替换掉吗?";
}

std::string columnLetters(int column) {
  if (column < 1 || column > 26 * 27) return {};
  // Two-letter columns take their first letter from (column - 1) / 26 and their second from the
  // remainder: 28 gives 'A' and 'B', "AB"; 702 gives 26 and 25, "ZZ".
  if (column <= 26) return std::string(1, static_cast<char>('A' + column - 1));
  std::string out;
  out += static_cast<char>('A' + (column - 1) / 26 - 1);
  out += static_cast<char>('A' + (column - 1) % 26);
  return out;
}

std::string cellAddress(int row, int column) {
  std::string letters = columnLetters(column);
  if (letters.empty() || row < 1) return {};
  return letters + std::to_string(row);
}

std::string fileMessage(const std::string& path, const std::string& reason) {
  return "文件:\"" + path + "\"\r\n" + reason;
}

// Rounds up by adding 7 before dividing, so 9 pixels gives 2 characters and 8 pixels gives 1.
int columnWidthChars(int pixels) { return pixels <= 0 ? 0 : (pixels + 7) / 8; }

// ---- values ----

CellValue CellValue::error(std::string code) {
  CellValue v;
  v.kind = Kind::Error;
  v.text = std::move(code);
  return v;
}

CellValue CellValue::ofText(std::string t) {
  CellValue v;
  v.kind = Kind::Text;
  v.text = std::move(t);
  return v;
}

CellValue CellValue::ofNumber(double n) {
  CellValue v;
  v.kind = Kind::Number;
  v.number = n;
  return v;
}

CellValue CellValue::ofBoolean(bool b) {
  CellValue v;
  v.kind = Kind::Boolean;
  v.boolean = b;
  // number is also set, so a boolean read as a number gives 1 or 0.
  v.number = b ? 1 : 0;
  return v;
}

CellValue CellValue::ofDateTime(double serial, NullDate nd) {
  CellValue v;
  v.kind = Kind::DateTime;
  v.number = serial;
  v.nullDate = nd;
  return v;
}

namespace {

// Days from 1970-01-01 of a civil date, and back (proleptic Gregorian calendar).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so that the leap day falls at the end of the counted year; January
  // and February belong to the previous year.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

void appendPadded(std::string& out, std::int64_t v, int width) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  const auto len = static_cast<int>(end - buf);
  for (int i = len; i < width; ++i) out += '0';
  out.append(buf, end);
}

// Serials beyond year 9999 either way are not dates any spreadsheet writes.
constexpr double kMaxDateSerial = 3.0e6;

std::string dateTimeText(double serial, NullDate nd) {
  // Rounds to whole seconds before splitting into days, so 0.9999999 days becomes 86400 seconds
  // and prints as the next day at midnight, with no time part.
  const auto seconds = static_cast<std::int64_t>(std::llround(serial * 86400.0));
  std::int64_t days = seconds / 86400;
  std::int64_t secondOfDay = seconds % 86400;
  // Turns the truncating division into a floor for negative serials. For -0.25, seconds -21600
  // gives days 0 and second -21600, which becomes days -1 and second 64800, so the result is
  // 1899-12-29 18:00:00 from the 1900 null date.
  if (secondOfDay < 0) {
    secondOfDay += 86400;
    --days;
  }
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  civilFromDays(daysFromCivil(nd.year, static_cast<unsigned>(nd.month), static_cast<unsigned>(nd.day)) + days, y,
                m, d);
  std::string out;
  // The sign is written separately and the year made positive, so appendPadded never sees a
  // negative value; the year gets no zero padding (width 1).
  if (y < 0) {
    out += '-';
    y = -y;
  }
  appendPadded(out, y, 1);
  out += '-';
  appendPadded(out, m, 2);
  out += '-';
  appendPadded(out, d, 2);
  if (secondOfDay != 0) {
    out += ' ';
    appendPadded(out, secondOfDay / 3600, 2);
    out += ':';
    appendPadded(out, secondOfDay / 60 % 60, 2);
    out += ':';
    appendPadded(out, secondOfDay % 60, 2);
  }
  return out;
}

}  // namespace

std::string numberText(double value) {
  if (!std::isfinite(value)) return {};
  // Negative zero compares equal to 0, so it prints as "0" and not "-0".
  if (value == 0) return "0";  // also for -0
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  std::string text(buf, r.ptr);
  const auto e = text.find('e');
  if (e == std::string::npos) return text;
  text[e] = 'E';
  if (text.compare(e, 2, "E+") != 0) return text;
  // A whole number in exponent form (a waybill or telephone number typed as a number): write
  // it out with six decimals and drop them when they are all 0.
  r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
  text.assign(buf, r.ptr);
  const auto point = text.find('.');
  if (point != std::string::npos && text.find_first_not_of('0', point + 1) == std::string::npos) text.resize(point);
  return text;
}

std::string cellText(const CellValue& value) {
  switch (value.kind) {
    case CellValue::Kind::Empty:
    case CellValue::Kind::Error:
      return {};
    case CellValue::Kind::Text:
      return value.text;
    case CellValue::Kind::Boolean:
      return value.boolean ? "1" : "0";
    case CellValue::Kind::Number:
      return numberText(value.number);
    case CellValue::Kind::DateTime:
      // Non-finite serials and those beyond kMaxDateSerial are printed as plain numbers
      // (non-finite gives ""), so the day arithmetic only ever sees serials in range.
      if (!std::isfinite(value.number) || std::fabs(value.number) > kMaxDateSerial) return numberText(value.number);
      return dateTimeText(value.number, value.nullDate);
  }
  return {};
}

namespace {

// A reference "&#N;" at text[i] with 10 <= N <= 65535: its value and length, else 0.
std::size_t referenceAt(std::string_view text, std::size_t i, unsigned& value) {
  if (text.compare(i, 2, "&#") != 0) return 0;
  std::size_t j = i + 2;
  unsigned v = 0;
  std::size_t digits = 0;
  while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
    // Stops accumulating once the value passes 65535, so a long run of digits cannot overflow v;
    // such a value is then rejected as out of range.
    if (v <= 65535) v = v * 10 + static_cast<unsigned>(text[j] - '0');
    ++j;
    ++digits;
  }
  // Rejects a reference with no digits, no closing ';', or a value below 10, e.g. "&#9;"; for
  // "&#65;" it returns value 65 and length 5.
  if (digits == 0 || j >= text.size() || text[j] != ';' || v < 10 || v > 65535) return 0;
  value = v;
  return j + 1 - i;
}

}  // namespace

std::string decodeCharacterReferences(std::string_view text) {
  // Every reference starts with '&': a text without one comes out unchanged.
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned v = 0;
    const std::size_t len = referenceAt(text, i, v);
    if (len == 0) {
      // Copies bytes that are not a reference one at a time, so multi-byte UTF-8 characters pass
      // through unchanged.
      out += text[i++];
      continue;
    }
    char32_t cp = v;
    std::size_t used = len;
    if (v >= 0xD800 && v <= 0xDBFF) {
      unsigned low = 0;
      const std::size_t len2 = referenceAt(text, i + len, low);
      if (len2 == 0 || low < 0xDC00 || low > 0xDFFF) {
        out.append(text.substr(i, len));  // a lone surrogate is no character
        i += len;
        continue;
      }
      // Combines a high and a low surrogate: "&#55357;&#56832;" is 0xD83D and 0xDE00, which gives
      // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as one four-byte UTF-8 character.
      cp = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
      used += len2;
    } else if (v >= 0xDC00 && v <= 0xDFFF) {
      out.append(text.substr(i, len));
      i += len;
      continue;
    }
    char buf[4];
    out.append(buf, util::encodeUtf8(cp, buf));
    i += used;
  }
  return out;
}

CellValue typedCellValue(std::string_view value) {
  if (!value.empty() && value.front() == '\'') return CellValue::ofText(std::string(value.substr(1)));
  std::size_t i = 0;
  if (i < value.size() && value[i] == '-') ++i;
  const std::size_t intStart = i;
  while (i < value.size() && value[i] >= '0' && value[i] <= '9') ++i;
  const std::size_t intDigits = i - intStart;
  std::size_t fracDigits = 0;
  // The integer part must have at least one digit and no leading zero unless it is the only digit:
  // "0" and "-0" pass, "007" and "-" become text.
  bool plain = intDigits > 0 && !(intDigits > 1 && value[intStart] == '0');
  if (plain && i < value.size() && value[i] == '.') {
    ++i;
    const std::size_t fracStart = i;
    while (i < value.size() && value[i] >= '0' && value[i] <= '9') ++i;
    fracDigits = i - fracStart;
    plain = fracDigits > 0;
  }
  // The whole string must be used and hold at most 15 digits in total: "1." and "1e5" fail the
  // first test, "1234567890123456" (16 digits) the second, so all become text.
  plain = plain && i == value.size() && intDigits + fracDigits <= 15;
  if (!plain) return CellValue::ofText(std::string(value));
  double number = 0;
  const auto r = std::from_chars(value.data(), value.data() + value.size(), number);
  if (r.ec != std::errc() || r.ptr != value.data() + value.size()) return CellValue::ofText(std::string(value));
  return CellValue::ofNumber(number);
}

std::string escapedCellText(std::string_view text) {
  // Decoding twice resolves a reference whose '&' was itself written as a reference: "&#38;#65;"
  // becomes "&#65;", then "A".
  std::string decoded = decodeCharacterReferences(decodeCharacterReferences(text));
  if (!decoded.empty()) {
    const char c = decoded.front();
    // The apostrophe makes typedCellValue strip it and store the rest as text, so "-5" or "=A1" is
    // never stored as a number or taken for a formula.
    if (c == '+' || c == '-' || c == '*' || c == '/' || c == '=' || c == '\'' || (c >= '0' && c <= '9'))
      decoded.insert(decoded.begin(), '\'');
  }
  return decoded;
}

// ---- the workbook rules ----

bool SpreadsheetWorkbook::fail(std::string reason) {
  lastError_ = std::move(reason);
  return false;
}

bool SpreadsheetWorkbook::replaceExisting(const std::string& path) {
  std::error_code ec;
  // symlink_status examines a link itself rather than its target. An unreadable status or a
  // missing path counts as nothing to replace.
  const auto status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status)) return true;
  if (confirmOverwrite_) {
    // While confirmation is on, having no prompter counts as a refusal, so an existing file is
    // kept.
    if (prompter_ == nullptr || !prompter_->question(replaceQuestion(path), "")) return fail(kUserCancelledText);
  }
  // A directory is never removed; the removal result and the error code are both checked.
  if (fs::is_directory(status) || !fs::remove(path, ec) || ec) return fail(kReplaceFailedText);
  return true;
}

bool SpreadsheetWorkbook::openFromBytes(const std::string& path, std::string_view bytes, bool visible) {
  clearError();
  filePath_ = path;
  // The empty-bytes check comes before replaceExisting, so an empty template fails without
  // touching a file already at path.
  if (bytes.empty()) return fail(fileMessage(path, "打印模板为空,无法打印。"));
  if (!replaceExisting(path)) return false;
  if (!util::replaceFile(path, bytes)) return fail(fileMessage(path, "打印模板无法写入。"));
  if (openFile(path, visible)) return true;
  // The warning is shown only when the backend's reason is exactly kOfficeUnavailableText; other
  // opening failures stay in lastError() alone.
  if (lastError_ == kOfficeUnavailableText && prompter_ != nullptr) prompter_->warning(lastError_, "");
  return false;
}

bool SpreadsheetWorkbook::createNew(const std::string& sheetName, const std::string& path,
                                    const std::string& sourcePath, bool visible) {
  clearError();
  filePath_ = path;
  if (!replaceExisting(path)) return false;
  bool copied = false;
  if (!sourcePath.empty()) {
    std::error_code ec;
    // A copy that fails falls back to createFile with no error, so the export still gets an empty
    // workbook at path.
    copied = fs::is_regular_file(sourcePath, ec) &&
             fs::copy_file(sourcePath, path, fs::copy_options::overwrite_existing, ec) && !ec;
  }
  const bool opened = copied ? openFile(path, visible) : createFile(path, visible);
  if (!opened) return false;
  if (!sheetName.empty() && !renameFirstSheet(sheetName)) return false;
  return true;
}

bool SpreadsheetWorkbook::openExisting(const std::string& path) {
  clearError();
  filePath_ = path;
  std::error_code ec;
  if (!fs::exists(path, ec)) return fail(fileMessage(path, kFileMissingText));
  return openForReading(path);
}

bool SpreadsheetWorkbook::writeCell(int row, int column, std::string_view value) {
  // Positions are checked here, so no storeCell hook ever sees a row or column below 1.
  if (row < 1 || column < 1) return fail("单元格位置无效。");
  return storeCell(row, column, typedCellValue(value));
}

bool SpreadsheetWorkbook::writeText(int row, int column, std::string_view text) {
  return writeCell(row, column, escapedCellText(text));
}

std::string SpreadsheetWorkbook::readCellText(int row, int column) { return cellText(readCell(row, column)); }

std::string SpreadsheetWorkbook::readCellText(int row, int column, std::size_t maxChars) {
  const CellValue value = readCell(row, column);
  std::string text = value.kind == CellValue::Kind::Text ? decodeCharacterReferences(value.text) : cellText(value);
  // Cut after maxChars characters, never inside one (continuation bytes are 10xxxxxx).
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes are skipped, so the cut lands on a lead byte. For "aé" (bytes 61 C3 A9)
    // and maxChars 1, the second lead byte at index 1 is reached with one character counted, and
    // the text becomes "a". With maxChars 0 the result is "".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == maxChars) {
      text.resize(i);
      break;
    }
    ++chars;
  }
  return text;
}

void SpreadsheetWorkbook::close() {
  // fetch_add returns the count before the increment, so only the first caller runs closeWorkbook,
  // even when an explicit close() and the destructor both reach it.
  if (closeCount_.fetch_add(1) != 0) return;
  closeWorkbook();
}

}  // namespace orvane::print
