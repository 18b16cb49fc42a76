// The scheduler's queues, the user's default, and the association file printerset_x1.dat.
//
// File layout (little-endian): int32 format number 1, int32 count n, then n records of 612
// bytes: int32 key (the negative document kind), the kind name in 16 UTF-16 units, the
// template name in 32 units and the queue in 256 units, each NUL-terminated and zero-filled.
// The file is the whole truth or nothing: any other length, count or format number means no
// associations at all.
#include "print/printers.h"

#include <cups/cups.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "print/template_files.h"
#include "util/file_io.h"
#include "util/utf.h"

namespace orvane::print {

namespace {

// The format number is written first and required on read; any other value there makes
// parsePrinterSet return nothing.
constexpr std::int32_t kFormatNumber = 1;
// The header holds the format number and the record count, four bytes each.
constexpr std::size_t kHeaderSize = 8;
// Slot sizes are in bytes, two per UTF-16 unit: 16 units for the kind name, 32 for the template
// name and 256 for the queue.
constexpr std::size_t kKindSlot = 32;
constexpr std::size_t kTemplateSlot = 64;
constexpr std::size_t kPrinterSlot = 512;
// Offsets inside one record: the 4-byte key comes first, then the kind at 4, the template at 36
// and the queue at 100; 100 + 512 = 612.
constexpr std::size_t kKindOffset = 4;
constexpr std::size_t kTemplateOffset = kKindOffset + kKindSlot;
constexpr std::size_t kPrinterOffset = kTemplateOffset + kTemplateSlot;
// Compilation stops if the offsets and slot sizes no longer add up to the record size the header
// declares, so reader and writer cannot drift apart.
static_assert(kPrinterOffset + kPrinterSlot == kPrinterAssociationSize);
// The longest queue name the file and the platform take, in UTF-16 units.
constexpr std::size_t kPrinterMaxUnits = kPrinterSlot / 2 - 1;
// The file is tiny by nature; anything larger is no association file.
constexpr std::size_t kMaxFileBytes = kHeaderSize + kPrinterAssociationSize * 4096;

// Little-endian: bytes at+3 down to at are shifted in, so the byte at `at` ends lowest; 01 00 00
// 00 gives 1. The caller must already have checked that four bytes exist.
std::int32_t readInt32(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return static_cast<std::int32_t>(v);
}

// The inverse of readInt32, lowest byte first; through the unsigned cast a key of -1 goes out as
// FF FF FF FF.
void writeInt32(std::string& out, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The text of a slot up to its NUL (or the whole slot when it has none).
std::string readSlot(std::string_view bytes, std::size_t at, std::size_t size) {
  // Each byte pair is one little-endian UTF-16 unit; the `i + 1 < size` test never reads a lone
  // trailing byte.
  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const auto unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[at + i]) |
                                            (static_cast<unsigned char>(bytes[at + i + 1]) << 8));
    if (unit == 0) break;
    text += unit;
  }
  return util::utf16ToUtf8(text);
}

// A text cut to at most `units` UTF-16 units without splitting a surrogate pair.
std::u16string cutUnits(std::u16string text, std::size_t units) {
  // Example: with units 15 and a 20-unit text whose 15th unit is a high surrogate, n becomes 14,
  // so the pair is dropped whole instead of leaving half of it.
  if (text.size() <= units) return text;
  std::size_t n = units;
  if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  text.resize(n);
  return text;
}

// The slot's bytes: the text (cut to leave room for the NUL), then zeros.
void writeSlot(std::string& out, const std::string& utf8, std::size_t size) {
  // size / 2 - 1 keeps one unit free for the terminator: 15 units for the kind, 31 for the
  // template, 255 for the queue; the resize then supplies both the NUL and the zero padding.
  const std::u16string text = cutUnits(util::utf8ToUtf16(utf8), size / 2 - 1);
  std::string bytes = util::utf16leBytes(text);
  bytes.resize(size, '\0');
  out += bytes;
}

// Only ASCII letters are folded, so names differing in other letters stay distinct.
bool sameTemplate(const std::string& a, const std::string& b) { return asciiUpper(a) == asciiUpper(b); }

bool sameEntry(const PrinterAssociation& a, const PrinterAssociation& b) {
  return a.key == b.key && sameTemplate(a.templateName, b.templateName);
}

// Keeps (key, template name) unique: an entry matching an existing one overwrites it in place,
// keeping its position; otherwise it is appended at the end.
void store(std::vector<PrinterAssociation>& list, PrinterAssociation association) {
  for (PrinterAssociation& existing : list)
    if (sameEntry(existing, association)) {
      existing = std::move(association);
      return;
    }
  list.push_back(std::move(association));
}

// The name must be longer than the four extension bytes, so ".xls" alone does not count; the
// extension is compared without ASCII case.
bool endsWithXls(std::string_view name) {
  return name.size() > 4 && asciiUpper(name.substr(name.size() - 4)) == ".XLS";
}

}  // namespace

// Invoice breaks out of the switch, and a value outside the enum reaches the same return, so every
// input gets a name.
std::string_view documentKindName(DocumentKind kind) {
  switch (kind) {
    case DocumentKind::Waybill: return "渠道面单";
    case DocumentKind::Label: return "快件标签";
    case DocumentKind::Invoice: break;
  }
  return "形式发票";
}

// Exact case: "tab_x.xls" yields no kind.
std::optional<DocumentKind> documentKindOfFile(std::string_view fileName) {
  if (fileName.starts_with("TAB_")) return DocumentKind::Waybill;
  if (fileName.starts_with("LBL_")) return DocumentKind::Label;
  if (fileName.starts_with("IVC_")) return DocumentKind::Invoice;
  return std::nullopt;
}

DocumentKind documentKindOf(TemplateKind kind) {
  switch (kind) {
    case TemplateKind::Waybill: return DocumentKind::Waybill;
    case TemplateKind::Label: return DocumentKind::Label;
    case TemplateKind::Invoice: break;
  }
  return DocumentKind::Invoice;
}

// Instances are skipped so each queue is listed once by its own name; a name over 255 UTF-16 units
// is dropped because the file's queue slot could not hold it. The array from cupsGetDests2 is
// released before sorting, and unique removes any repeats.
std::vector<std::string> installedPrinters() {
  std::vector<std::string> names;
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  for (int i = 0; i < count; ++i) {
    if (dests[i].instance != nullptr || dests[i].name == nullptr) continue;
    std::string name = dests[i].name;
    if (util::utf8ToUtf16(name).size() > kPrinterMaxUnits) continue;
    names.push_back(std::move(name));
  }
  cupsFreeDests(count, dests);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// Stays "" when no destination is marked as the default.
std::string defaultPrinter() {
  std::string name;
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  // is_default already follows the user's lpoptions over the scheduler's default; a default
  // instance ("PDF/draft") prints on its queue.
  for (int i = 0; i < count; ++i)
    if (dests[i].is_default && dests[i].name != nullptr) {
      name = dests[i].name;
      break;
    }
  cupsFreeDests(count, dests);
  return name;
}

// Checks run in order: size range, format number, non-negative count, then an exact length of 8 +
// 612 × n. A count of 2 needs exactly 1232 bytes, so 1231 or 1844 gives nothing. The size cap
// bounds n at 4096 before the reserve.
std::optional<std::vector<PrinterAssociation>> parsePrinterSet(std::string_view bytes) {
  if (bytes.size() < kHeaderSize || bytes.size() > kMaxFileBytes) return std::nullopt;
  if (readInt32(bytes, 0) != kFormatNumber) return std::nullopt;
  const std::int32_t count = readInt32(bytes, 4);
  if (count < 0) return std::nullopt;
  const auto n = static_cast<std::size_t>(count);
  if (bytes.size() != kHeaderSize + kPrinterAssociationSize * n) return std::nullopt;
  std::vector<PrinterAssociation> list;
  list.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = kHeaderSize + kPrinterAssociationSize * i;
    PrinterAssociation a;
    a.key = readInt32(bytes, at);
    a.kindName = readSlot(bytes, at + kKindOffset, kKindSlot);
    a.templateName = readSlot(bytes, at + kTemplateOffset, kTemplateSlot);
    a.printer = readSlot(bytes, at + kPrinterOffset, kPrinterSlot);
    list.push_back(std::move(a));
  }
  return list;
}

// Texts too long for a slot are cut rather than rejected; the stored count is the list size.
std::string printerSetBytes(const std::vector<PrinterAssociation>& associations) {
  std::string out;
  out.reserve(kHeaderSize + kPrinterAssociationSize * associations.size());
  writeInt32(out, kFormatNumber);
  writeInt32(out, static_cast<std::int32_t>(associations.size()));
  for (const PrinterAssociation& a : associations) {
    writeInt32(out, a.key);
    writeSlot(out, a.kindName, kKindSlot);
    writeSlot(out, a.templateName, kTemplateSlot);
    writeSlot(out, a.printer, kPrinterSlot);
  }
  return out;
}

// Example: "LBL_Foo.xls" with a readable Foo.TXT gives key -2, kind name 快件标签 and template name
// "Foo". The rows keep the order of templateFolderFiles.
std::vector<PrinterAssociation> associationRows(const std::string& home,
                                                const std::vector<PrinterAssociation>& current) {
  std::vector<PrinterAssociation> rows;
  for (const std::string& file : templateFolderFiles(home)) {
    const std::optional<DocumentKind> kind = documentKindOfFile(file);
    if (!kind || !endsWithXls(file)) continue;
    // Drops the 4-byte ".xls" that endsWithXls has just checked.
    const std::string stem = file.substr(0, file.size() - 4);
    // Without a definition that opens, a workbook is no template.
    const std::string definition = findTemplateFile(home, stem + ".TXT");
    if (definition.empty() || !std::ifstream(definition, std::ios::binary)) continue;
    PrinterAssociation row;
    row.key = -static_cast<std::int32_t>(*kind);
    row.kindName = std::string(documentKindName(*kind));
    // Removes the 4-byte prefix that documentKindOfFile matched.
    row.templateName = stem.substr(4);
    // More than 31 units would be cut on save, and the stored name would never match this row
    // again.
    if (util::utf8ToUtf16(row.templateName).size() > kTemplateSlot / 2 - 1) continue;
    // The last matching association wins; a list built through store holds at most one.
    for (const PrinterAssociation& a : current)
      if (sameEntry(a, row)) row.printer = a.printer;
    rows.push_back(std::move(row));
  }
  return rows;
}

// A row without a queue means no association; a queue over 255 units is skipped rather than cut;
// rows with the same key and template collapse through store, the later row winning.
std::vector<PrinterAssociation> associationsFromRows(const std::vector<PrinterAssociation>& rows) {
  std::vector<PrinterAssociation> list;
  for (const PrinterAssociation& row : rows) {
    if (row.printer.empty() || util::utf8ToUtf16(row.printer).size() > kPrinterMaxUnits) continue;
    store(list, row);
  }
  return list;
}

// Entries whose queue is not installed are dropped; with fewer than two installed queues the file
// is not read at all. Reading and parsing happen before the lock.
void PrinterChoice::load(const std::string& home, const std::vector<std::string>& installed) {
  std::vector<PrinterAssociation> kept;
  std::string bytes;
  if (installed.size() >= 2 &&
      util::readFileBytes(util::homeFile(home, kPrinterSetFile), kMaxFileBytes + 1, bytes) ==
          util::ReadOutcome::Read) {
    if (auto parsed = parsePrinterSet(bytes)) {
      for (PrinterAssociation& a : *parsed)
        if (std::find(installed.begin(), installed.end(), a.printer) != installed.end()) store(kept, std::move(a));
    }
  }
  // The list is replaced even when nothing was read, so a missing or rejected file leaves no
  // associations.
  std::lock_guard lock(mutex_);
  list_ = std::move(kept);
}

// The bytes are built under the lock and written after it is released, so other threads wait only
// for the serialisation.
bool PrinterChoice::save(const std::string& home) const {
  std::string bytes;
  {
    std::lock_guard lock(mutex_);
    bytes = printerSetBytes(list_);
  }
  return util::replaceFile(util::homeFile(home, kPrinterSetFile), bytes);
}

std::vector<PrinterAssociation> PrinterChoice::associations() const {
  std::lock_guard lock(mutex_);
  return list_;
}

void PrinterChoice::set(PrinterAssociation association) {
  std::lock_guard lock(mutex_);
  store(list_, std::move(association));
}

// Only the first match is erased; store keeps (key, template) pairs unique, so there is at most
// one.
bool PrinterChoice::clear(DocumentKind kind, const std::string& templateName) {
  std::lock_guard lock(mutex_);
  const std::int32_t key = -static_cast<std::int32_t>(kind);
  const auto it = std::find_if(list_.begin(), list_.end(), [&](const PrinterAssociation& a) {
    return a.key == key && sameTemplate(a.templateName, templateName);
  });
  if (it == list_.end()) return false;
  list_.erase(it);
  return true;
}

// Duplicates in the input collapse as in store, the later one winning; the list is built before
// the lock is taken.
void PrinterChoice::replaceAll(std::vector<PrinterAssociation> associations) {
  std::vector<PrinterAssociation> list;
  for (PrinterAssociation& a : associations) store(list, std::move(a));
  std::lock_guard lock(mutex_);
  list_ = std::move(list);
}

void PrinterChoice::setOwnQueue(std::string queue) {
  std::lock_guard lock(mutex_);
  ownQueue_ = std::move(queue);
}

std::string PrinterChoice::ownQueue() const {
  std::lock_guard lock(mutex_);
  return ownQueue_;
}

std::string PrinterChoice::selectPrinterFor(DocumentKind kind, const std::string& templateName) const {
  // Asked outside the lock: the scheduler may take its time to answer.
  return selectPrinterFor(kind, templateName, installedPrinters());
}

// The association and the own queue are copied under the lock and checked against `installed`
// outside it. Example: a template associated with a queue removed since falls to the own queue,
// and, if that is absent too, to "" so the job goes to the user's default.
std::string PrinterChoice::selectPrinterFor(DocumentKind kind, const std::string& templateName,
                                            const std::vector<std::string>& installed) const {
  std::string associated;
  std::string own;
  {
    std::lock_guard lock(mutex_);
    const std::int32_t key = -static_cast<std::int32_t>(kind);
    for (const PrinterAssociation& a : list_)
      if (a.key == key && sameTemplate(a.templateName, templateName)) associated = a.printer;
    own = ownQueue_;
  }
  const auto isInstalled = [&](const std::string& q) {
    return !q.empty() && std::find(installed.begin(), installed.end(), q) != installed.end();
  };
  // A queue removed since it was chosen would fail the run; the user's default prints instead.
  if (isInstalled(associated)) return associated;
  if (isInstalled(own)) return own;
  return "";
}

}  // namespace orvane::print
