#pragma once
// Program settings: the built-in values the rest of the client relies on, the name tables
// behind the small code numbers stored in records, the province table, and the three
// user-editable files in the home directory:
//   prgset.dat      the workstation's default sender and program number (1364 bytes)
//   prompt.dat      common input phrases, UTF-16LE, one per line
//   balanceset.ini  the scale settings, kept here as an 84-byte block
//
// Plain C++ on top of util; no Qt. Files are replaced by writing a temporary file beside
// them and renaming it over the old one, so a crash or a full disk never leaves a half
// written settings file behind.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/encoding.h"

namespace orvane::store {

// ---- Name tables ----------------------------------------------------------------------------

enum class NameTable {
  ItemType,     // ITEMTYPE: 文件, 包裹, 防水袋
  PayWay,       // PAYWAY: 月结, 现付, 到付
  Language,     // LANGUAGE of destinations: 大陆, 华语, 外语
  RecordState,  // server record states: 未发 ... 销毁
  ScanKind,     // checkpoint scan kinds: 到站 ... 异常
};

// Entry `index` of a name table; "" for an index outside the table (records are read from
// files and the server, so any byte value may turn up).
std::u16string_view nameOf(NameTable table, int index);
// Number of entries of a table.
int nameCount(NameTable table);

// The 34 provinces, in the order that splitting Chinese destination names tries them.
std::span<const std::u16string_view> provinceNamesWide();
// The same names as GBK (at most 7 bytes each); converted once, safe from any thread.
std::span<const std::string> provinceNames();

// ---- prgset.dat -----------------------------------------------------------------------------

inline constexpr char kProgramSettingsFile[] = "prgset.dat";
inline constexpr std::size_t kProgramSettingsSize = 1364;

// The text fields of prgset.dat, in file order.
enum class ProgramField {
  Departure,    // default place of departure -> ADDRFROM
  SenderName,   // -> SNAME
  Department,   // -> DEPART
  Telephone,    // -> SPHONE
  Postcode,     // -> SPOST
  Company,      // -> SUNIT
  Address,      // -> SADDR
  Country,      // -> SCOUNTRY
  Province,     // -> SPROVINCE
  City,         // -> SCITY
  Email,        // -> SEMAIL
  TextMessage,  // -> SSMS
};
inline constexpr std::size_t kProgramFieldCount = 12;

struct ProgramFieldInfo {
  std::size_t offset;          // byte offset of the slot in prgset.dat
  std::size_t slotBytes;       // slot size; the text is UTF-16LE, NUL-terminated inside it
  std::size_t maxChars;        // characters the settings dialog accepts
  std::size_t recordMaxBytes;  // GBK bytes the consignment field accepts (entry form maximum)
  std::u16string_view label;   // label in the settings dialog, used in its messages
  int control;                 // control id in the settings dialog
};

const ProgramFieldInfo& programFieldInfo(ProgramField field);

// Program number: the workstation's number (0-9) among several clients of one customer.
inline constexpr std::int32_t kMaxProgramNumber = 9;
inline constexpr int kProgramNumberControl = 1169;

// Switches of this workstation kept after the text slots of prgset.dat (see
// kProgramOptionsSize). All off by default.
struct ClientOptions {
  bool importFormDestination = false;      // an import row without 目的地 takes the entry form's
  bool importDestinationRequired = false;  // an import row without a destination is refused
  bool importUniqueReference = false;      // an import row whose 参考号 is stored already is refused
  bool operator==(const ClientOptions&) const = default;
  bool any() const { return importFormDestination || importDestinationRequired || importUniqueReference; }
};

struct ProgramSettings {
  std::int32_t programNumber = 0;
  std::array<std::u16string, kProgramFieldCount> fields;
  ClientOptions options;

  std::u16string& operator[](ProgramField f) { return fields[static_cast<std::size_t>(f)]; }
  const std::u16string& operator[](ProgramField f) const {
    return fields[static_cast<std::size_t>(f)];
  }
};

// A program number outside 0-9 becomes 0.
std::int32_t normalProgramNumber(std::int32_t number);

// The client options follow the 1364-byte block as three int32 (little-endian, 0 off, other
// values on) at offsets 1364, 1368 and 1372. They are appended only when one is on, so a
// workstation that never sets them keeps the 1364-byte file, and a file of 1364 bytes reads
// with every option off. Later options are appended after these; nothing moves.
inline constexpr std::size_t kProgramOptionsSize = 12;

// The 1364 bytes of prgset.dat. Each text is cut to its slot (slot size / 2 - 1 units, never
// between the two halves of a surrogate pair); the program number is normalised.
std::array<std::uint8_t, kProgramSettingsSize> encodeProgramSettings(const ProgramSettings& s);
// The options block appended after them.
std::array<std::uint8_t, kProgramOptionsSize> encodeClientOptions(const ClientOptions& options);
// Settings from the bytes of prgset.dat: only a block of exactly 1364 bytes (options off) or
// 1364 + kProgramOptionsSize bytes is read; any other length gives empty settings. Texts end
// at their NUL or at the end of their slot.
ProgramSettings decodeProgramSettings(std::span<const std::uint8_t> bytes);

// The text that prefills `field` of a new or imported consignment: the stored default, cut
// at a whole character so that its GBK form (accents folded, as the forms store it) fits
// the consignment field. The settings slots hold more than some record fields (30
// characters of a name are up to 60 GBK bytes; SNAME takes 30), so an uncut default would
// make every new consignment fail its own length check.
std::u16string prefillText(const ProgramSettings& s, ProgramField field);
// The same prefill as the GBK bytes a record field receives.
std::string prefillGbk(const ProgramSettings& s, ProgramField field);

// Checks every field against its consignment field limit, as the settings dialog must
// before saving; the first field that is too long is reported (message() gives
// "[姓名]长度不得超过 30 字符。"), otherwise ok.
util::FieldTextResult checkProgramSettings(const ProgramSettings& s);

// ---- prompt.dat -----------------------------------------------------------------------------

inline constexpr char kPromptsFile[] = "prompt.dat";
// Only this much of prompt.dat is read.
inline constexpr std::size_t kMaxPromptFileBytes = 127998;

// The phrases of a prompt text: a line is the text up to the next line feed; a line shorter
// than two characters ends the list; after a line feed, carriage returns and spaces that
// start the next line are skipped. Carriage returns that end a line are not part of its
// phrase (the prompts dialog writes lines separated by CR LF). The text ends at its first
// NUL; a leading byte-order mark is skipped.
std::vector<std::u16string> parsePrompts(std::u16string_view text);

// ---- balanceset.ini -------------------------------------------------------------------------

inline constexpr char kScaleSettingsFile[] = "balanceset.ini";
inline constexpr std::size_t kScaleBlockSize = 84;
using ScaleBlock = std::array<std::uint8_t, kScaleBlockSize>;
// Zeroes with data bits 8, frame length 18, start character '=' and 1200 baud.
ScaleBlock defaultScaleBlock();

// ---- Messages -------------------------------------------------------------------------------

// Shown when prgset.dat cannot be written.
inline constexpr char kOpenFileErrorText[] = "Open file error !";
inline constexpr char kProgramSettingsSavedText[] = "设置数据已保存。";
inline constexpr char kPromptsSavedText[] = "提示输入信息设置成功。";

// ---- AppSettings ----------------------------------------------------------------------------

// The settings of the running program. The built-in values are set on construction; the
// login answer and keys of emskind.txt may change some of them afterwards (noted below).
struct AppSettings {
  // Window titles and the instance search use the title.
  std::u16string title = u"Orvane-客户端";
  // The company server: the test server on loopback unless configured otherwise.
  std::string serverHost = "127.0.0.1";
  int serverPort = 80;  // a redirect answer may change it
  // Site identifier: the WCID of every envelope and the w= parameter.
  std::string siteId = "velmarin";
  // Opened by "打开公司网站"; the menu entry is removed when empty.
  std::string companyWebAddress = "http://127.0.0.1/";
  // Fetch "emskind.txt" at start-up.
  bool fetchSharedFiles = true;
  // "同时更新基本数据" and "同时更新打印模板" start checked in the login dialog.
  bool loginUpdateBoxesChecked = true;
  // Payment way of new consignments (index into the payment names); the login answer sets it.
  int defaultPayWay = 1;
  std::string defaultCurrency = "USD";  // "默认币种="
  std::string defaultOrigin = "CN";     // "默认产地="
  std::string spreadsheetProgramId = "Excel.Application";
  // Server numbering; the login answer sets it.
  bool numberFlag = true;
  // Local waybill numbering; "禁用本地单号生成=1" turns it off.
  bool localNumbering = true;
  int defaultSegmentId = 99;
  // Document whose printing marks a record: 0 waybill, 1 label, 2 pro-forma invoice.
  int markingDocument = 1;
  int invoiceCopies = 2;
  int labelCopies = 1;
  int waybillCopies = 1;
  // Waybill number in place of a missing transfer-number barcode (NO shorter than 4).
  bool waybillNumberForMissingTransfer = true;
  // Open label workbooks in a chosen directory instead of printing them.
  bool openLabelWorkbooks = false;
  // Field filter of the sender and receiver blocks of labels;
  // "打印收件人信息组合不过滤字段=" other than 0 turns it off.
  bool labelFieldFilter = true;
  // Delete the old templates before a template download; "下载模板时不删除旧模板=".
  bool deleteOldTemplates = true;
  // Check marketplace orders against the uploaded pre-records (only while the account mode
  // of the login is not 1).
  bool checkOrdersAgainstPreRecords = true;
  // Marketplace order numbers go to the reference number (crno) and orders are matched by it;
  // "电商订单号=" with any value but 0 turns it on.
  bool matchOrdersByReference = false;

  ProgramSettings program;
  std::vector<std::u16string> promptList;
  ScaleBlock scaleBlock = defaultScaleBlock();

  // Reads all three files from `home` (what start-up does; missing files leave defaults).
  void load(const std::string& home);

  // prgset.dat: true when a file of one of the two lengths decodeProgramSettings reads was
  // read; otherwise `program` is left empty (program number 0, options off), as for a
  // missing file.
  bool loadProgramSettings(const std::string& home);
  // Writes `program` (program number normalised, texts cut to their slots, the options block
  // only when an option is on); false when the file cannot be written (show
  // kOpenFileErrorText).
  bool saveProgramSettings(const std::string& home);

  // prompt.dat: true when the file was read; a missing file leaves the list empty.
  bool loadPrompts(const std::string& home);
  // Writes `text` as UTF-16LE without byte-order mark and, on success, makes its phrases
  // the list. Only as much text is written as loadPrompts reads back. False when the file
  // cannot be written; the list is then unchanged.
  bool savePrompts(const std::string& home, std::u16string_view text);
  const std::vector<std::u16string>& prompts() const { return promptList; }

  // balanceset.ini: true when a file of exactly 84 bytes replaced the block; otherwise the
  // defaults stay.
  bool loadScaleBlock(const std::string& home);
  bool saveScaleBlock(const std::string& home) const;
};

}  // namespace orvane::store
