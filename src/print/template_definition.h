#pragma once
// Print templates: a workbook (the printed form) and a GBK definition text that says which
// cell receives which value and sets the options of the print run. Template authors write both
// files, so the definition syntax below is an outside file format and its lookups are exact.
//
// The definition text: lines end in CR LF or LF; a line whose first byte is '#' is a comment.
// - Keyed lines KEY=VALUE with KEY at the start of a line. A lookup takes the first occurrence
//   of the key that starts a line, by prefix (the key "内单条码宽" also finds a line that begins
//   "内单条码宽2=" when that line comes first: authors write a key before its longer variants).
// - Sections between "<" NAME "开始>" and "<" NAME "结束>"; the header section "头定义" holds
//   CELL=TEXT lines, the list section "列表定义" NAME=CELL or "NAME"=CELL lines.
// - Cell references: one or two column letters directly followed by the row, "B7", "AC12".
//
// A loaded definition is immutable; every lookup returns a copy, so one definition may be
// shared between the window thread and a printing worker.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::print {

// The three template kinds, in the fixed order of the download list and the current slots.
enum class TemplateKind { Invoice = 0, Waybill = 1, Label = 2 };
inline constexpr std::array<TemplateKind, 3> kTemplateKinds{TemplateKind::Invoice, TemplateKind::Waybill,
                                                            TemplateKind::Label};

// "IVC_", "TAB_", "LBL_".
std::string_view templatePrefix(TemplateKind kind);
// "形式发票", "快件面单", "快件标签" (UTF-8).
std::string_view templateDisplayName(TemplateKind kind);
// "invoice", "waybill", "label": the kind as the command line names it.
std::string_view templateKindWord(TemplateKind kind);
// The kind of a download list entry's first byte: '0' invoice, '1' waybill, anything else label.
TemplateKind templateKindOfDigit(char digit);

// Longest template name in GBK bytes.
inline constexpr std::size_t kTemplateNameMaxBytes = 31;
// Largest definition and workbook files a template may have.
inline constexpr std::size_t kDefinitionMaxBytes = 1 << 20;
inline constexpr std::size_t kWorkbookMaxBytes = 64u << 20;

// The consignment field names a waybill or label template places, in their fixed order (index
// 0-107), as GBK texts.
inline constexpr std::size_t kConsignmentFieldCount = 108;
std::span<const std::string> consignmentFieldNames();
// The index of a GBK field name, or -1.
int consignmentFieldIndex(std::string_view gbkName);

// A cell: row from 1, column from 1 (A = 1, AA = 27).
struct CellRef {
  int row = -1;
  int column = -1;
  bool valid() const { return row >= 1 && column >= 1; }
  bool operator==(const CellRef&) const = default;
};

// Reads a cell reference at the start of `text`: one or two ASCII letters (either case)
// directly followed by a row number; what follows the digits is not looked at. Nothing for a
// digit first, three letters, no digit, or a row or column of 0.
std::optional<CellRef> parseCellReference(std::string_view text);

struct HeaderCell {
  CellRef cell;
  std::string text;  // GBK, 1-255 bytes
};

struct FieldCell {
  CellRef cell;
  bool quoted = false;  // the name was written in double quotes
  std::string name;     // GBK, up to 255 bytes
};

class TemplateDefinition {
 public:
  // An empty definition of a template named `name` (UTF-8, without prefix). A name longer than
  // kTemplateNameMaxBytes in GBK never loads.
  TemplateDefinition(TemplateKind kind, std::string name);

  // Reads DATA_MODEL/<prefix><name>.txt, then .xls, under `home` (file names compared without
  // regard to ASCII case), then parses. False when either file is missing, unreadable or too
  // large; the object is then unusable.
  bool load(const std::string& home);
  // Takes the two files' contents and parses (what load does once they are read).
  void parse(std::string definitionText, std::string workbookBytes);

  TemplateKind kind() const { return kind_; }
  const std::string& name() const { return name_; }  // UTF-8
  const std::string& nameGbk() const { return nameGbk_; }
  std::u16string nameWide() const;
  const std::string& definitionText() const { return text_; }
  const std::string& workbookBytes() const { return workbook_; }

  // Lookups; keys and results are GBK.
  // The decimal integer after the "=" of the key's line (a sign allowed, up to the first
  // non-digit; no digits read as 0); -1 when the key or its "=" is absent.
  std::int32_t intValue(std::string_view key) const;
  // The rest of the key's line after an "=" at most 3 bytes after the key; "" when there is
  // no such "=", and for values of 255 bytes or more.
  std::string textValue(std::string_view key) const;
  // The same value as UTF-16; empty for values of 1024 bytes or more.
  std::u16string textValueWide(std::string_view key) const;
  // A cell reference after the "=" (same rule as textValue); the line must end within the 15
  // bytes after "=". Nothing when absent or malformed.
  std::optional<CellRef> cellValue(std::string_view key) const;
  // The text between "<" name "开始>" and "<" name "结束>" without its leading CR and LF; ""
  // when a marker is missing or the text is 1024 bytes or longer.
  std::string sectionText(std::string_view name) const;
  // The first list-section entry with exactly this name.
  std::optional<CellRef> fieldCell(std::string_view name) const;

  const std::vector<HeaderCell>& headerCells() const { return headerCells_; }
  const std::vector<FieldCell>& fieldCells() const { return fieldCells_; }
  const std::string& destinationRestriction() const { return destinationRestriction_; }
  const std::string& kindRestriction() const { return kindRestriction_; }
  bool hasCells() const { return !headerCells_.empty() || !fieldCells_.empty(); }

  // True when every non-empty restriction lists the value between "|" characters ("|%s|",
  // exact case, matched on whole GBK characters). An empty restriction accepts everything.
  bool matchesRestrictions(std::string_view expressKindCode, std::string_view destination) const;

 private:
  // Where the value of the key's line starts (after "="), and the line's end; nothing when
  // the key does not start a line or the "=" lies more than `maxGap` bytes after the key.
  struct KeyValue {
    std::size_t value;
    std::size_t lineEnd;
  };
  std::optional<KeyValue> findKey(std::string_view key, std::size_t maxGap) const;
  void parseHeaderSection();
  void parseListSection();

  TemplateKind kind_;
  std::string name_;
  std::string nameGbk_;
  std::string text_;
  std::string workbook_;
  std::vector<HeaderCell> headerCells_;
  std::vector<FieldCell> fieldCells_;
  std::string destinationRestriction_;
  std::string kindRestriction_;
};

}  // namespace orvane::print
