// Reads the first worksheet of an .xls workbook. FreeXL gives the cell values it knows (texts,
// numbers, and dates as texts); it gives formula cells no value at all, so the worksheet's own
// records are walked here too: FORMULA records for their cached results (a string result in
// the STRING record that follows), BOOLERR records for constant booleans and errors, and the
// raw numbers behind FreeXL's date texts, so that a date keeps its exact time.
#include "print/xls_reader.h"

#include <freexl.h>

#include <cmath>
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
    if (pos_ + 4 + len > stream_.size()) {
      cut_ = true;
      return false;
    }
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
  bool cut() const { return cut_; }

 private:
  std::string_view stream_;
  std::size_t pos_;
  bool cut_ = false;
};

// Characters of a BIFF8 unicode string whose character data starts at data[at] with the
// option byte just before it; continues into following CONTINUE records (each starting with a
// new option byte) when the record ends first.
std::string readChars(std::string_view data, std::size_t at, bool wide, std::size_t count, Records* more) {
  std::u16string out;
  for (;;) {
    while (out.size() < count && at < data.size()) {
      if (wide) {
        if (at + 2 > data.size()) break;
        out += static_cast<char16_t>(u16(data, at));
        at += 2;
      } else {
        out += static_cast<char16_t>(static_cast<unsigned char>(data[at]));
        ++at;
      }
    }
    if (out.size() >= count || more == nullptr) break;
    Record r;
    if (!more->peek(r) || r.type != kContinue || r.data.empty()) break;
    more->next(r);
    data = r.data;
    wide = (static_cast<unsigned char>(data[0]) & 1) != 0;
    at = 1;
  }
  return util::utf16ToUtf8(out);
}

// An XLUnicodeString (16-bit count) at data[at] in BIFF8, or a byte string in BIFF5.
std::string unicodeString(std::string_view data, std::size_t at, bool biff8, int codePage, Records* more) {
  if (at + 2 > data.size()) return {};
  const std::size_t count = u16(data, at);
  if (!biff8) {
    std::string_view bytes = data.substr(std::min(at + 2, data.size()));
    bytes = bytes.substr(0, std::min(count, bytes.size()));
    std::u16string wide;
    if (!util::codePageToWide(codePage == 1200 ? 1252 : codePage, bytes, wide)) {
      for (char c : bytes) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    return util::utf16ToUtf8(wide);
  }
  if (at + 3 > data.size()) return {};
  const bool wide = (static_cast<unsigned char>(data[at + 2]) & 1) != 0;
  return readChars(data, at + 3, wide, count, more);
}

struct Workbook {
  bool biff8 = true;
  bool encrypted = false;
  NullDate nullDate = kNullDate1900;
  int codePage = 1252;
  std::map<unsigned, bool> dateFormats;  // custom format id -> shows a date
  std::vector<unsigned> xfFormat;        // format id of each cell style
  struct Sheet {
    std::uint32_t offset;
    int type;
    std::string name;
  };
  std::vector<Sheet> sheets;
};

bool isDateStyle(const Workbook& wb, unsigned xf) {
  if (xf >= wb.xfFormat.size()) return false;
  const unsigned id = wb.xfFormat[xf];
  auto it = wb.dateFormats.find(id);
  return it != wb.dateFormats.end() ? it->second : isDateFormatId(static_cast<int>(id));
}

// The workbook globals: encryption, date system, code page, formats, styles and sheets.
bool readGlobals(std::string_view stream, Workbook& wb, std::string& error) {
  Records records(stream, 0);
  Record r;
  if (!records.next(r) || r.type != kBof || r.data.size() < 4) {
    error = std::string(kDamagedText) + "(没有工作簿记录)。";
    return false;
  }
  const unsigned version = u16(r.data, 0);
  if (version != 0x0600 && version != 0x0500) {
    error = std::string(kDamagedText) + "(不支持的工作簿版本)。";
    return false;
  }
  wb.biff8 = version == 0x0600;
  while (records.next(r)) {
    if (r.type == kEof) return true;
    const std::string_view d = r.data;
    switch (r.type) {
      case kFilePass:
        wb.encrypted = true;
        return true;
      case kDateMode:
        if (d.size() >= 2 && u16(d, 0) == 1) wb.nullDate = kNullDate1904;
        break;
      case kCodePage:
        if (d.size() >= 2) wb.codePage = u16(d, 0);
        break;
      case kFormat:
        if (d.size() >= 3) {
          std::string code;
          if (wb.biff8) {
            code = unicodeString(d, 2, true, wb.codePage, &records);
          } else {
            const std::size_t n = static_cast<unsigned char>(d[2]);
            code = std::string(d.substr(3, std::min(n, d.size() - 3)));
          }
          wb.dateFormats[u16(d, 0)] = isDateFormatCode(code);
        }
        break;
      case kXf:
        if (d.size() >= 4) wb.xfFormat.push_back(u16(d, 2));
        break;
      case kBoundSheet:
        if (d.size() >= 7) {
          Workbook::Sheet s{u32(d, 0), static_cast<unsigned char>(d[5]), {}};
          const std::size_t n = static_cast<unsigned char>(d[6]);
          if (wb.biff8 && d.size() >= 8) {
            s.name = readChars(d, 8, (static_cast<unsigned char>(d[7]) & 1) != 0, n, nullptr);
          } else if (!wb.biff8) {
            s.name = std::string(d.substr(7, std::min(n, d.size() - 7)));
          }
          wb.sheets.push_back(std::move(s));
        }
        break;
      default:
        break;
    }
  }
  error = std::string(kDamagedText) + "(工作簿记录不完整)。";
  return false;
}

// Values this pass knows better than FreeXL, by (row, column), both from 0.
struct SheetExtras {
  std::map<std::pair<unsigned, unsigned>, CellValue> formulas;  // cached results and BOOLERR cells
  std::map<std::pair<unsigned, unsigned>, double> numbers;      // raw numbers of NUMBER/RK cells
};

bool readSheet(std::string_view stream, const Workbook& wb, std::uint32_t offset, SheetExtras& extras,
               std::string& error) {
  Records records(stream, offset);
  Record r;
  if (!records.next(r) || r.type != kBof) {
    error = std::string(kDamagedText) + "(工作表记录缺失)。";
    return false;
  }
  while (records.next(r)) {
    const std::string_view d = r.data;
    switch (r.type) {
      case kEof:
        return true;
      // Only the numbers of date cells are kept: FreeXL gives the others exactly.
      case kNumber:
        if (d.size() >= 14 && isDateStyle(wb, u16(d, 4))) extras.numbers[{u16(d, 0), u16(d, 2)}] = f64(d, 6);
        break;
      case kRk:
        if (d.size() >= 10 && isDateStyle(wb, u16(d, 4))) extras.numbers[{u16(d, 0), u16(d, 2)}] = rkValue(u32(d, 6));
        break;
      case kMulRk:
        if (d.size() >= 6) {
          const unsigned row = u16(d, 0);
          unsigned col = u16(d, 2);
          for (std::size_t at = 4; at + 6 <= d.size() - 2; at += 6, ++col)
            if (isDateStyle(wb, u16(d, at))) extras.numbers[{row, col}] = rkValue(u32(d, at + 2));
        }
        break;
      case kBoolErr:
        if (d.size() >= 8) {
          const unsigned v = static_cast<unsigned char>(d[6]);
          extras.formulas[{u16(d, 0), u16(d, 2)}] =
              d[7] != 0 ? CellValue::error(errorText(v)) : CellValue::ofBoolean(v != 0);
        }
        break;
      case kFormula: {
        if (d.size() < 20) break;
        const std::pair<unsigned, unsigned> cell{u16(d, 0), u16(d, 2)};
        const unsigned xf = u16(d, 4);
        if (u16(d, 12) != 0xFFFF) {
          const double v = f64(d, 6);
          extras.formulas[cell] = isDateStyle(wb, xf) ? CellValue::ofDateTime(v, wb.nullDate) : CellValue::ofNumber(v);
          break;
        }
        const unsigned kind = static_cast<unsigned char>(d[6]);
        if (kind == 0) {
          // The text follows in a STRING record, after any shared-formula or array record.
          Record s;
          while (records.peek(s) && (s.type == kShrFmla || s.type == kArray || s.type == kTable)) records.next(s);
          if (records.peek(s) && s.type == kString) {
            records.next(s);
            extras.formulas[cell] = CellValue::ofText(unicodeString(s.data, 0, wb.biff8, wb.codePage, &records));
          }
        } else if (kind == 1) {
          extras.formulas[cell] = CellValue::ofBoolean(d[8] != 0);
        } else if (kind == 2) {
          extras.formulas[cell] = CellValue::error(errorText(static_cast<unsigned char>(d[8])));
        } else if (kind == 3) {
          extras.formulas[cell] = CellValue::ofText({});
        }
        break;
      }
      default:
        break;
    }
  }
  error = std::string(kDamagedText) + "(工作表记录不完整)。";
  return false;
}

struct FreeXlCloser {
  void operator()(const void* h) const { freexl_close(h); }
};

// FreeXL's date texts ("YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS", "HH:MM:SS") as day serials, for
// the rare date cell whose raw number this pass did not see.
bool freexlDateSerial(const char* text, NullDate nd, double& serial) {
  int y = nd.year, mo = nd.month, d = nd.day, h = 0, mi = 0, s = 0;
  const std::string_view t(text ? text : "");
  auto num = [&](std::size_t pos, std::size_t len, int& out) {
    if (pos + len > t.size()) return false;
    int v = 0;
    for (std::size_t i = pos; i < pos + len; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      v = v * 10 + (t[i] - '0');
    }
    out = v;
    return true;
  };
  bool ok = false;
  if (t.size() >= 10 && t[4] == '-') {
    ok = num(0, 4, y) && num(5, 2, mo) && num(8, 2, d);
    if (ok && t.size() >= 19) ok = num(11, 2, h) && num(14, 2, mi) && num(17, 2, s);
  } else if (t.size() >= 8 && t[2] == ':') {
    ok = num(0, 2, h) && num(3, 2, mi) && num(6, 2, s);
  }
  if (!ok || mo < 1 || mo > 12) return false;
  auto days = [](long long yy, int mm, int dd) {
    yy -= mm <= 2;
    const long long era = (yy >= 0 ? yy : yy - 399) / 400;
    const long long yoe = yy - era * 400;
    const long long doy = (153 * (mm > 2 ? mm - 3 : mm + 9) + 2) / 5 + dd - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
  };
  serial = static_cast<double>(days(y, mo, d) - days(nd.year, nd.month, nd.day)) + (h * 3600 + mi * 60 + s) / 86400.0;
  return true;
}

}  // namespace

SheetReadResult readXlsFirstSheet(const std::string& path) {
  SheetReadResult result;
  std::string& error = result.error;
  std::string file;
  const long long size = util::fileSize(path);
  if (size > static_cast<long long>(kMaxXlsFile)) {
    error = kTooLargeText;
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
    error = std::string(kDamagedText) + "(复合文件结构损坏)。";
    return result;
  }
  // A password-protected .xlsx travels in a compound file too.
  if (compound.has("EncryptedPackage")) {
    error = kEncryptedText;
    return result;
  }
  std::string stream;
  const char* streamName = compound.has("Workbook") ? "Workbook" : "Book";
  if (!compound.has(streamName)) {
    error = kNotWorkbookText;
    return result;
  }
  if (!compound.read(streamName, kMaxXlsFile, stream)) {
    error = std::string(kDamagedText) + "(工作簿数据不完整)。";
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
  int sheetIndex = -1;
  for (std::size_t i = 0; i < wb.sheets.size() && sheetIndex < 0; ++i)
    if (wb.sheets[i].type == 0) sheetIndex = static_cast<int>(i);
  if (sheetIndex < 0) {
    error = kNoWorksheetText;
    return result;
  }
  const Workbook::Sheet& first = wb.sheets[static_cast<std::size_t>(sheetIndex)];
  SheetExtras extras;
  if (first.offset >= stream.size() || !readSheet(stream, wb, first.offset, extras, error)) {
    if (error.empty()) error = std::string(kDamagedText) + "(工作表位置无效)。";
    return result;
  }
  stream.clear();
  stream.shrink_to_fit();

  const void* raw = nullptr;
  if (freexl_open(path.c_str(), &raw) != FREEXL_OK) {
    if (raw != nullptr) freexl_close(raw);
    error = std::string(kDamagedText) + "(工作簿无法解析)。";
    return result;
  }
  std::unique_ptr<const void, FreeXlCloser> handle(raw);
  unsigned int info = 0;
  if (freexl_get_info(raw, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
    error = kEncryptedText;
    return result;
  }
  // FreeXL's sheet of the same name (its numbering need not count chart sheets).
  unsigned int sheetCount = 0;
  freexl_get_info(raw, FREEXL_BIFF_SHEET_COUNT, &sheetCount);
  unsigned short freexlSheet = static_cast<unsigned short>(sheetIndex);
  for (unsigned short i = 0; i < sheetCount; ++i) {
    const char* name = nullptr;
    if (freexl_get_worksheet_name(raw, i, &name) == FREEXL_OK && name != nullptr && first.name == name) {
      freexlSheet = i;
      break;
    }
  }
  if (freexl_select_active_worksheet(raw, freexlSheet) != FREEXL_OK) {
    error = std::string(kDamagedText) + "(工作表无法选中)。";
    return result;
  }
  unsigned int rows = 0;
  unsigned short columns = 0;
  if (freexl_worksheet_dimensions(raw, &rows, &columns) != FREEXL_OK) {
    error = std::string(kDamagedText) + "(工作表大小无效)。";
    return result;
  }

  SheetGrid& grid = result.grid;
  for (unsigned int row = 0; row < rows; ++row) {
    for (unsigned short column = 0; column < columns; ++column) {
      const std::pair<unsigned, unsigned> key{row, column};
      const int r = static_cast<int>(row) + 1;
      const int c = static_cast<int>(column) + 1;
      if (auto f = extras.formulas.find(key); f != extras.formulas.end()) {
        grid.set(r, c, f->second);
        continue;
      }
      FreeXL_CellValue cell;
      if (freexl_get_cell_value(raw, row, column, &cell) != FREEXL_OK) continue;
      switch (cell.type) {
        case FREEXL_CELL_INT:
          grid.set(r, c, CellValue::ofNumber(cell.value.int_value));
          break;
        case FREEXL_CELL_DOUBLE:
          grid.set(r, c, CellValue::ofNumber(cell.value.double_value));
          break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
          grid.set(r, c, CellValue::ofText(cell.value.text_value ? cell.value.text_value : ""));
          break;
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME: {
          double serial = 0;
          if (auto n = extras.numbers.find(key); n != extras.numbers.end())
            grid.set(r, c, CellValue::ofDateTime(n->second, wb.nullDate));
          else if (freexlDateSerial(cell.value.text_value, wb.nullDate, serial))
            grid.set(r, c, CellValue::ofDateTime(serial, wb.nullDate));
          break;
        }
        default:
          break;
      }
    }
  }
  grid.finish();
  return result;
}

}  // namespace orvane::print
