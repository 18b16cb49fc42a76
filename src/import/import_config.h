#pragma once
// The import configuration files of the home directory: input_set.txt lists the import
// formats; each spreadsheet or CSV format names a definition file that maps the import field
// names (import_fields.h) to columns, and may carry a mapping from outside express-kind names
// to ours.
//
// All these files are GBK and may end their lines with CR LF or LF. Keys are matched as GBK
// bytes on whole characters. Nothing here throws; every failure is a result.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/import_fields.h"

namespace orvane::server {
class BaseData;
}

namespace orvane::import {

// ---- input_set.txt ----------------------------------------------------------------------------

inline constexpr char kImportFormatsFile[] = "input_set.txt";
inline constexpr std::size_t kImportFormatsMaxBytes = 8192;
inline constexpr std::size_t kMaxImportFormats = 20;
inline constexpr std::size_t kMaxDefinitionNameBytes = 254;
inline constexpr std::size_t kMaxDisplayNameBytes = 30;
// Code page of a CSV format whose line gives none (or a number below 100): GB18030.
inline constexpr std::int32_t kDefaultImportCodePage = 54936;

inline constexpr std::u16string_view kFormatsOpenError = u"配置文件打开错误!\r\ninput_set.txt";
inline constexpr std::u16string_view kFormatsTooLarge = u"配置文件太大(>8K)!\r\ninput_set.txt";
inline constexpr std::u16string_view kFormatsNoStart = u"配置文件解析错误(1)!\r\ninput_set.txt";
inline constexpr std::u16string_view kFormatsNoEnd = u"配置文件解析错误(2)!\r\ninput_set.txt";
inline constexpr std::u16string_view kFormatsNoEntry = u"配置文件解析错误(3)!\r\ninput_set.txt";

enum class ImportKind : std::int32_t { Spreadsheet = 0, Csv = 1, Marketplace = 2 };

struct ImportFormat {
  ImportKind kind = ImportKind::Spreadsheet;
  std::int32_t codePage = kDefaultImportCodePage;
  std::u16string extension;       // "xls" or "csv"
  std::u16string displayName;     // shown in the file dialog's type list
  std::u16string definitionFile;  // relative to the home directory; empty for the marketplace
};

struct ImportFormats {
  std::vector<ImportFormat> formats;  // at most kMaxImportFormats
  std::u16string message;             // the failure to show when `formats` is empty
  bool ok() const { return !formats.empty(); }
};

// The formats of an input_set.txt text (at most kImportFormatsMaxBytes; longer text is the
// caller's "too large"). `offerMarketplace`: the client option that offers the marketplace
// export even without its key in the file.
ImportFormats parseImportFormats(std::string_view text, bool offerMarketplace);

// Reads `home`/input_set.txt and parses it.
ImportFormats loadImportFormats(const std::string& home, bool offerMarketplace);

// ---- Definition files -------------------------------------------------------------------------

// A definition file's name as written in input_set.txt ("导入\\Def.TXT") resolved inside
// `home`: '\\' and '/' both separate folders, and each part matches the file on disk exactly or,
// failing that, without regard to ASCII case. "" when nothing matches or the name leaves the
// home directory ("..").
std::string findDefinitionFile(const std::string& home, std::u16string_view name);

inline constexpr std::size_t kSpreadsheetDefinitionMaxBytes = 8192;
inline constexpr std::size_t kCsvDefinitionMaxBytes = 8190;

// Pairs of (outside name, express kind name), UTF-16. The mapping belongs to the import that
// read it last: a definition with a mapping section replaces it, one without keeps it.
struct ExpressKindMapping {
  std::vector<std::pair<std::u16string, std::u16string>> entries;
};

// Reads the text of a mapping section into `mapping` (replacing what it held): entries are
// split at CR, LF and blanks; an entry starting with '#' is skipped; "name=kind" is taken when
// the name is 1-63 bytes and kind is a known express kind name. Returns the entries taken.
std::size_t readKindMapping(std::string_view section, const server::BaseData& data, ExpressKindMapping& mapping);

// The express kind name for an imported text: the mapping's entry of that exact name, else the
// text itself when it is a known kind name, else empty. Empty also for an empty text or one of
// 127 units or more.
std::u16string mapExpressKind(const ExpressKindMapping& mapping, std::u16string_view text,
                              const server::BaseData& data);

// Column number of a spreadsheet definition value: one to three upper-case letters (A = 1,
// Z = 26, AA = 27, AAA = 703) or a decimal number starting with 1-9. 0 when the value is
// neither (or too large).
int columnNumber(std::string_view value);

struct SpreadsheetDefinition {
  int mode = -1;     // 0: columns by letter or number; > 0: columns by header text; -1: invalid
  int startRow = 0;  // first data row, 1-based
  // Column mode: the column of each field, -1 for none.
  std::array<int, kImportFieldCount> columns{};
  // Header mode: the header text of each field's column (GBK).
  FieldValues headers;
  bool valid() const { return mode >= 0; }
};

// Reads a spreadsheet definition file (`home`, name as in input_set.txt). Invalid (mode -1)
// when the file is missing or larger than 8192 bytes, the field section or a marker is
// missing, the mode has no value or is negative, the start row is below 1 (below 2 in header
// mode), or a column gives 0. A mapping section replaces `mapping`.
SpreadsheetDefinition readSpreadsheetDefinition(const std::string& home, std::u16string_view name,
                                                const server::BaseData& data, ExpressKindMapping& mapping);
// The same for the file's text.
SpreadsheetDefinition parseSpreadsheetDefinition(std::string_view text, const server::BaseData& data,
                                                 ExpressKindMapping& mapping);

// A CSV definition: the header text of each field's column (GBK), empty for a field that is
// not imported.
struct CsvDefinition {
  FieldValues headers;
};

// Reads a CSV definition file. False when it is missing, larger than 8190 bytes, or lacks the
// field section or its end marker; `out` is then left unchanged. A mapping section replaces
// `mapping`.
bool readCsvDefinition(const std::string& home, std::u16string_view name, const server::BaseData& data,
                       CsvDefinition& out, ExpressKindMapping& mapping);
bool parseCsvDefinition(std::string_view text, const server::BaseData& data, CsvDefinition& out,
                        ExpressKindMapping& mapping);

}  // namespace orvane::import
