// Reads the first worksheet of an .xls workbook (BIFF8, and BIFF5 as older writers left it)
// from its compound file: the workbook globals (date system, code page, number formats, cell
// styles, shared strings, sheet list), then the first worksheet's cell records, with the
// cached results of formula cells.
//
// The records are read here rather than through a general-purpose .xls library: imports meet
// damaged and hostile files, and every length and index below is checked against the record
// it comes from, so a bad file gives a reason, never a read outside the data.
#include "print/xls_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

#include "print/compound_file.h"
#include "print/number_formats.h"
#include "util/encoding.h"
#include "util/file_io.h"
#include "util/utf.h"

namespace orvane::print {

namespace {

constexpr std::uint16_t kBof = 0x0809;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kContinue = 0x003C;
constexpr std::uint16_t kFilePass = 0x002F;
constexpr std::uint16_t kDateMode = 0x0022;
constexpr std::uint16_t kCodePage = 0x0042;
constexpr std::uint16_t kFormat = 0x041E;
constexpr std::uint16_t kXf = 0x00E0;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kLabelSst = 0x00FD;
constexpr std::uint16_t kLabel = 0x0204;
constexpr std::uint16_t kRString = 0x00D6;
constexpr std::uint16_t kNumber = 0x0203;
constexpr std::uint16_t kRk = 0x027E;
constexpr std::uint16_t kMulRk = 0x00BD;
constexpr std::uint16_t kFormula = 0x0006;
constexpr std::uint16_t kString = 0x0207;
constexpr std::uint16_t kBoolErr = 0x0205;
constexpr std::uint16_t kShrFmla = 0x04BC;
constexpr std::uint16_t kArray = 0x0221;
constexpr std::uint16_t kTable = 0x0236;

std::uint16_t u16(std::string_view s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}

std::uint32_t u32(std::string_view s, std::size_t at) {
  return static_cast<std::uint32_t>(u16(s, at)) | static_cast<std::uint32_t>(u16(s, at + 2)) << 16;
}

double f64(std::string_view s, std::size_t at) {
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = bits << 8 | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  double v = 0;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

double rkValue(std::uint32_t rk) {
  double v = 0;
  if (rk & 2) {
    v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
  } else {
    const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, sizeof v);
  }
  return (rk & 1) ? v / 100 : v;
}

std::string errorText(unsigned code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    default: return "#ERR!";
  }
}

std::string damaged(const char* detail) { return std::string(kDamagedText) + "(" + detail + ")。"; }

struct Record {
  std::uint16_t type = 0;
  std::string_view data;
};

// Walks the records of a stream from an offset; stops at the end or at a record cut short.
class Records {
 public:
  Records(std::string_view stream, std::size_t at) : stream_(stream), pos_(at) {}
  bool next(Record& r) {
    if (pos_ + 4 > stream_.size()) return false;
    const std::size_t len = u16(stream_, pos_ + 2);
    if (pos_ + 4 + len > stream_.size()) return false;
    r.type = u16(stream_, pos_);
    r.data = stream_.substr(pos_ + 4, len);
    pos_ += 4 + len;
    return true;
  }
  // The record after the current one, without moving.
  bool peek(Record& r) const {
    Records copy = *this;
    return copy.next(r);
  }
  // The data of the CONTINUE records that follow, taken.
  std::vector<std::string_view> continuations() {
    std::vector<std::string_view> out;
    Record r;
    while (peek(r) && r.type == kContinue) {
      next(r);
      out.push_back(r.data);
    }
    return out;
  }

 private:
  std::string_view stream_;
  std::size_t pos_;
};

// The data of one record and its CONTINUE records, read as one sequence. Unicode character
// data that crosses into the next record starts there with a new option byte (whether the
// rest of the characters are 8 or 16 bits wide); everything else simply carries on.
class Continued {
 public:
  explicit Continued(std::vector<std::string_view> segments) : segments_(std::move(segments)) {}

  bool byte(unsigned& v) {
    if (!settle()) return false;
    v = static_cast<unsigned char>(segments_[seg_][pos_++]);
    return true;
  }
  bool word(unsigned& v) {
    unsigned lo = 0, hi = 0;
    if (!byte(lo) || !byte(hi)) return false;
    v = lo | hi << 8;
    return true;
  }
  bool dword(std::uint32_t& v) {
    unsigned lo = 0, hi = 0;
    if (!word(lo) || !word(hi)) return false;
    v = lo | static_cast<std::uint32_t>(hi) << 16;
    return true;
  }
  bool skip(std::uint64_t n) {
    while (n > 0) {
      if (!settle()) return false;
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, segments_[seg_].size() - pos_));
      pos_ += take;
      n -= take;
    }
    return true;
  }
  // `count` characters, `wide` or not at first.
  bool chars(std::size_t count, bool wide, std::u16string& out) {
    out.clear();
    if (segments_.empty()) return count == 0;
    while (out.size() < count) {
      if (pos_ == segments_[seg_].size()) {
        // The characters go on in the next record, which starts with its own option byte.
        if (seg_ + 1 >= segments_.size() || segments_[seg_ + 1].empty()) return false;
        ++seg_;
        pos_ = 0;
        wide = (static_cast<unsigned char>(segments_[seg_][pos_++]) & 1) != 0;
        continue;
      }
      const std::string_view s = segments_[seg_];
      if (wide) {
        if (pos_ + 2 > s.size()) return false;
        out += static_cast<char16_t>(u16(s, pos_));
        pos_ += 2;
      } else {
        out += static_cast<char16_t>(static_cast<unsigned char>(s[pos_++]));
      }
    }
    return true;
  }
  std::size_t total() const {
    std::size_t n = 0;
    for (auto s : segments_) n += s.size();
    return n;
  }

 private:
  // Moves past exhausted segments; false at the very end.
  bool settle() {
    while (seg_ < segments_.size() && pos_ == segments_[seg_].size()) {
      ++seg_;
      pos_ = 0;
    }
    if (seg_ >= segments_.size()) {
      seg_ = segments_.empty() ? 0 : segments_.size() - 1;
      pos_ = segments_.empty() ? 0 : segments_[seg_].size();
      return false;
    }
    return true;
  }

  std::vector<std::string_view> segments_;
  std::size_t seg_ = 0;
  std::size_t pos_ = 0;
};

std::string bytesText(std::string_view bytes, int codePage) {
  std::u16string wide;
  if (codePage == 1200 || !util::codePageToWide(codePage == 0x8001 ? 1252 : codePage, bytes, wide)) {
    wide.clear();
    for (char c : bytes) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
  }
  return util::utf16ToUtf8(wide);
}

struct Workbook {
  bool biff8 = true;
  bool encrypted = false;
  NullDate nullDate = kNullDate1900;
  int codePage = 1252;
  std::map<unsigned, bool> dateFormats;  // custom format id -> shows a date
  std::vector<bool> dateStyle;           // per cell style: its format shows a date
  std::vector<unsigned> xfFormat;        // format id of each cell style
  std::vector<std::string> strings;      // the shared strings
  struct Sheet {
    std::uint32_t offset;
    int type;
  };
  std::vector<Sheet> sheets;

  bool isDate(unsigned xf) const { return xf < dateStyle.size() && dateStyle[xf]; }
};

// An XLUnicodeString (16-bit count) of BIFF8 at data[at], or the byte string of BIFF5 (16-bit
// count, or 8-bit with `shortCount`). False when the record is too short for it.
bool recordString(std::string_view data, std::size_t at, const Workbook& wb, bool shortCount,
                  std::vector<std::string_view> more, std::string& out) {
  const std::size_t countBytes = shortCount ? 1 : 2;
  if (at + countBytes > data.size()) return false;
  const std::size_t count = shortCount ? static_cast<unsigned char>(data[at]) : u16(data, at);
  at += countBytes;
  if (!wb.biff8) {
    if (at + count > data.size()) return false;
    out = bytesText(data.substr(at, count), wb.codePage);
    return true;
  }
  if (at + 1 > data.size()) return false;
  const bool wide = (static_cast<unsigned char>(data[at]) & 1) != 0;
  more.insert(more.begin(), data.substr(at + 1));
  Continued c(std::move(more));
  std::u16string text;
  if (!c.chars(count, wide, text)) return false;
  out = util::utf16ToUtf8(text);
  return true;
}

// The shared-string table: each string is a count, an option byte, the run and phonetic
// sizes when flagged, the characters, then the runs and phonetic data (skipped).
bool readSharedStrings(Continued data, std::vector<std::string>& out) {
  std::uint32_t total = 0, unique = 0;
  if (!data.dword(total) || !data.dword(unique)) return false;
  // Every string takes at least 3 bytes: a count larger than that is not to be believed.
  out.reserve(std::min<std::size_t>(unique, data.total() / 3));
  std::u16string text;
  for (std::uint32_t i = 0; i < unique; ++i) {
    unsigned count = 0, flags = 0, runs = 0;
    std::uint32_t phonetic = 0;
    if (!data.word(count) || !data.byte(flags)) return false;
    if ((flags & 0x08) && !data.word(runs)) return false;
    if ((flags & 0x04) && !data.dword(phonetic)) return false;
    if (!data.chars(count, (flags & 1) != 0, text)) return false;
    if (!data.skip(4ull * runs + phonetic)) return false;
    out.push_back(util::utf16ToUtf8(text));
  }
  return true;
}

// The workbook globals: encryption, date system, code page, formats, styles, shared strings
// and sheets.
bool readGlobals(std::string_view stream, Workbook& wb, std::string& error) {
  Records records(stream, 0);
  Record r;
  if (!records.next(r) || r.type != kBof || r.data.size() < 4) {
    error = damaged("没有工作簿记录");
    return false;
  }
  const unsigned version = u16(r.data, 0);
  if (version != 0x0600 && version != 0x0500) {
    error = damaged("不支持的工作簿版本");
    return false;
  }
  wb.biff8 = version == 0x0600;
  if (wb.biff8) wb.codePage = 1200;
  bool ended = false;
  while (!ended && records.next(r)) {
    const std::string_view d = r.data;
    switch (r.type) {
      case kEof:
        ended = true;
        break;
      case kFilePass:
        wb.encrypted = true;
        return true;
      case kDateMode:
        if (d.size() >= 2 && u16(d, 0) == 1) wb.nullDate = kNullDate1904;
        break;
      case kCodePage:
        if (d.size() >= 2 && !wb.biff8) wb.codePage = u16(d, 0);
        break;
      case kFormat: {
        std::string code;
        if (d.size() >= 3 && recordString(d, 2, wb, !wb.biff8, {}, code)) wb.dateFormats[u16(d, 0)] = isDateFormatCode(code);
        break;
      }
      case kXf:
        if (d.size() >= 4) wb.xfFormat.push_back(u16(d, 2));
        break;
      case kBoundSheet:
        if (d.size() >= 6) wb.sheets.push_back({u32(d, 0), static_cast<unsigned char>(d[5])});
        break;
      case kSst: {
        std::vector<std::string_view> segments{d};
        for (auto c : records.continuations()) segments.push_back(c);
        if (!readSharedStrings(Continued(std::move(segments)), wb.strings)) {
          error = damaged("共享字符串表不完整");
          return false;
        }
        break;
      }
      default:
        break;
    }
  }
  if (!ended) {
    error = damaged("工作簿记录不完整");
    return false;
  }
  for (unsigned id : wb.xfFormat) {
    auto it = wb.dateFormats.find(id);
    wb.dateStyle.push_back(it != wb.dateFormats.end() ? it->second : isDateFormatId(static_cast<int>(id)));
  }
  return true;
}

bool readSheet(std::string_view stream, const Workbook& wb, std::uint32_t offset, SheetGrid& grid,
               std::string& error) {
  Records records(stream, offset);
  Record r;
  if (!records.next(r) || r.type != kBof) {
    error = damaged("工作表记录缺失");
    return false;
  }
  auto number = [&](unsigned row, unsigned col, unsigned xf, double v) {
    grid.set(static_cast<int>(row) + 1, static_cast<int>(col) + 1,
             wb.isDate(xf) ? CellValue::ofDateTime(v, wb.nullDate) : CellValue::ofNumber(v));
  };
  auto set = [&](unsigned row, unsigned col, CellValue v) {
    grid.set(static_cast<int>(row) + 1, static_cast<int>(col) + 1, std::move(v));
  };
  // Charts embedded in the worksheet come as their own BOF..EOF inside it.
  int depth = 1;
  while (records.next(r)) {
    const std::string_view d = r.data;
    if (r.type == kBof) {
      ++depth;
      continue;
    }
    if (r.type == kEof) {
      if (--depth == 0) return true;
      continue;
    }
    if (depth > 1) continue;
    switch (r.type) {
      case kNumber:
        if (d.size() >= 14) number(u16(d, 0), u16(d, 2), u16(d, 4), f64(d, 6));
        break;
      case kRk:
        if (d.size() >= 10) number(u16(d, 0), u16(d, 2), u16(d, 4), rkValue(u32(d, 6)));
        break;
      case kMulRk:
        if (d.size() >= 6) {
          const unsigned row = u16(d, 0);
          unsigned col = u16(d, 2);
          for (std::size_t at = 4; at + 6 <= d.size() - 2; at += 6, ++col)
            number(row, col, u16(d, at), rkValue(u32(d, at + 2)));
        }
        break;
      case kLabelSst:
        if (d.size() >= 10) {
          const std::uint32_t index = u32(d, 6);
          if (index < wb.strings.size()) set(u16(d, 0), u16(d, 2), CellValue::ofText(wb.strings[index]));
        }
        break;
      case kLabel:
      case kRString: {
        std::string text;
        if (d.size() >= 8 && recordString(d, 6, wb, false, records.continuations(), text))
          set(u16(d, 0), u16(d, 2), CellValue::ofText(std::move(text)));
        break;
      }
      case kBoolErr:
        if (d.size() >= 8) {
          const unsigned v = static_cast<unsigned char>(d[6]);
          set(u16(d, 0), u16(d, 2), d[7] != 0 ? CellValue::error(errorText(v)) : CellValue::ofBoolean(v != 0));
        }
        break;
      case kFormula: {
        if (d.size() < 20) break;
        const unsigned row = u16(d, 0), col = u16(d, 2);
        if (u16(d, 12) != 0xFFFF) {
          number(row, col, u16(d, 4), f64(d, 6));
          break;
        }
        const unsigned kind = static_cast<unsigned char>(d[6]);
        if (kind == 0) {
          // The text follows in a STRING record, after any shared-formula or array record.
          Record s;
          while (records.peek(s) && (s.type == kShrFmla || s.type == kArray || s.type == kTable)) records.next(s);
          std::string text;
          if (records.peek(s) && s.type == kString) {
            records.next(s);
            if (recordString(s.data, 0, wb, false, records.continuations(), text)) set(row, col, CellValue::ofText(text));
          }
        } else if (kind == 1) {
          set(row, col, CellValue::ofBoolean(d[8] != 0));
        } else if (kind == 2) {
          set(row, col, CellValue::error(errorText(static_cast<unsigned char>(d[8]))));
        } else if (kind == 3) {
          set(row, col, CellValue::ofText({}));
        }
        break;
      }
      default:
        break;
    }
  }
  error = damaged("工作表记录不完整");
  return false;
}

}  // namespace

SheetReadResult readXlsFirstSheet(const std::string& path) {
  SheetReadResult result;
  std::string& error = result.error;
  std::string file;
  if (util::fileSize(path) > static_cast<long long>(kMaxXlsFile)) {
    error = "文件超过 200 MB,不予读取。";
    return result;
  }
  if (util::readFileBytes(path, kMaxXlsFile, file) != util::ReadOutcome::Read) {
    error = kUnreadableText;
    return result;
  }
  CompoundFile compound;
  const CompoundFile::Outcome outcome = compound.open(file);
  if (outcome == CompoundFile::Outcome::NotCompound) {
    error = kNotWorkbookText;
    return result;
  }
  if (outcome == CompoundFile::Outcome::Damaged) {
    error = damaged("复合文件结构损坏");
    return result;
  }
  // A password-protected .xlsx travels in a compound file too.
  if (compound.has("EncryptedPackage")) {
    error = kEncryptedText;
    return result;
  }
  const char* streamName = compound.has("Workbook") ? "Workbook" : "Book";
  if (!compound.has(streamName)) {
    error = kNotWorkbookText;
    return result;
  }
  std::string stream;
  if (!compound.read(streamName, kMaxXlsFile, stream)) {
    error = damaged("工作簿数据不完整");
    return result;
  }
  file.clear();
  file.shrink_to_fit();

  Workbook wb;
  if (!readGlobals(stream, wb, error)) return result;
  if (wb.encrypted) {
    error = kEncryptedText;
    return result;
  }
  const Workbook::Sheet* first = nullptr;
  for (const auto& s : wb.sheets)
    if (s.type == 0) {
      first = &s;
      break;
    }
  if (first == nullptr) {
    error = kNoWorksheetText;
    return result;
  }
  if (first->offset >= stream.size()) {
    error = damaged("工作表位置无效");
    return result;
  }
  SheetGrid grid;
  if (!readSheet(stream, wb, first->offset, grid, error)) return result;
  grid.finish();
  result.grid = std::move(grid);
  return result;
}

}  // namespace orvane::print
