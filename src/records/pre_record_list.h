#pragma once
// The list of local pre-records on page 0 without its window: which records it shows (mark
// filter), the 38 columns of a row, the check word of a consignment, the field check for
// characters lost in conversion, and the rows with their state (number, colour, the text of
// the check column).
//
// A row keeps only its record's id and what lives on screen alone (its number, colour and an
// upload or field-check word). The other cells are formed on demand from the stored record,
// under the table lock, so a list of 100,000 consignments is filled by one pass over the
// table and always shows what the table holds: a number the tidy or an upload completed, a
// kind or mark a batch changed. Every call that reads the table takes the lock itself and
// releases it before returning; callers must not hold it.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/base_data.h"
#include "store/records.h"
#include "store/tables.h"

namespace orvane::records {

// ---- Columns --------------------------------------------------------------------------------

enum class Align : std::uint8_t { Left, Centre, Right };

struct ListColumn {
  std::u16string_view header;
  int width;     // pixels; 0 keeps the column hidden
  Align align;
  bool numeric;  // sorts by value, not by text
};

inline constexpr int kListColumnCount = 38;
std::span<const ListColumn> listColumns();

// Columns other code names.
namespace column {
inline constexpr int kNumber = 0;      // 序号
inline constexpr int kMarked = 1;      // 记
inline constexpr int kCheck = 2;       // *检查*
inline constexpr int kWeight = 8;      // 重量
inline constexpr int kAmount = 9;      // 金额
inline constexpr int kKind = 11;       // 快递类别
inline constexpr int kMark = 21;       // 标签
inline constexpr int kTransNote = 23;  // 托运备注 (hidden)
inline constexpr int kDeclared = 26;   // 声明价
inline constexpr int kReserve = 29;    // 留用串
}  // namespace column

// The cell of `column` formed from a record: every column but 序号 and *检查*, which belong
// to the row (empty for those two). Receiver name, address, country, province and city are
// shown with their character references decoded, as the entry form shows them.
std::u16string cellText(const store::ShipmentRecord& record, int column);

// ---- Check words ----------------------------------------------------------------------------

inline constexpr std::u16string_view kNoDestinationWord = u"目的地空";
inline constexpr std::u16string_view kUnknownKindWord = u"类别错误";
inline constexpr std::u16string_view kPlaceholderWord = u"整理单号";
inline constexpr std::u16string_view kCheckedWord = u"√";

// The names (GBK) of the express kinds offered for entry, in their order.
std::vector<std::string> offeredKindNames(const server::BaseData& data);

// What the upload would find wrong with a consignment, in this order: no destination, an
// express kind that is not offered for entry, a number that still holds the placeholder;
// "√" when none.
std::u16string_view checkWord(const store::ShipmentRecord& record, std::span<const std::string> offeredKinds);

// The field check "检查记录字段中的问号?": the word of the first text field, in the fixed order
// of the check, that holds a "?" (a GBK character is skipped as a whole, so its second byte is
// never taken for one), or "ok". A "?" stands where a conversion to GBK lost a character.
inline constexpr std::u16string_view kNoQuestionMarkWord = u"ok";
std::u16string_view questionMarkWord(const store::ShipmentRecord& record);

// ---- Which records are listed ---------------------------------------------------------------

// The two boxes "未标记" and "已标记": one alone shows only unmarked or only marked records;
// both or neither show all.
enum class MarkFilter : std::uint8_t { All, Unmarked, Marked };
MarkFilter markFilter(bool unmarkedTicked, bool markedTicked);
bool passesFilter(MarkFilter filter, const store::ShipmentRecord& record);

// A record the list shows at all: one the server accepted waits only for the compaction that
// removes it, and is neither shown nor sent again.
bool listable(const store::ShipmentRecord& record);

// ---- Rows -----------------------------------------------------------------------------------

enum class RowState : std::uint8_t {
  Normal,  // black, or blue for a record with HILITE
  Failed,  // red: the upload refused it
  Priced,  // green: pricing gave it an amount
};

enum class RowColour : std::uint8_t { Black, Blue, Red, Green };

struct ListRow {
  std::int32_t id = 0;
  std::int32_t number = 0;  // 序号
  bool hilite = false;
  RowState state = RowState::Normal;
  // Shown in *检查* instead of the check word while not empty: an upload's reason or the
  // field check's word.
  std::u16string checkText;
};

class PreRecordList {
 public:
  explicit PreRecordList(store::Tables& tables) : tables_(tables) {}

  // The kinds the check word accepts; taken at every fill from the reference data.
  void setOfferedKinds(std::vector<std::string> names) { kinds_ = std::move(names); }
  const std::vector<std::string>& offeredKinds() const { return kinds_; }
  void setFilter(MarkFilter filter) { filter_ = filter; }
  MarkFilter filter() const { return filter_; }

  // Rebuilds the rows from the table in table order: every listable record that passes the
  // filter, numbered 1, 2, 3, ...
  void fill();

  int size() const { return static_cast<int>(rows_.size()); }
  const ListRow& row(int index) const { return rows_[static_cast<std::size_t>(index)]; }
  // The row showing record `id`, or -1.
  int rowOf(std::int32_t id) const;
  std::vector<std::int32_t> ids() const;

  // The entry form saved `record`: its row shows it afresh (plain colour, the check word), or
  // a row numbered size + 1 is appended for it, whatever the filter says.
  struct Noted {
    int row = -1;
    bool appended = false;
  };
  Noted noteChanged(const store::ShipmentRecord& record);
  // Records stored by a batch (an import): the rows for those of `ids` that are stored and
  // not shown yet, in the order given (one pass over the rows per call, not per record), and
  // appending them, numbered on from the last row, whatever the filter says.
  std::vector<ListRow> rowsToAppend(const std::vector<std::int32_t>& ids) const;
  void appendRows(std::vector<ListRow> rows);
  // Drops the row of `id` and renumbers the rows below it by their position. The row it
  // held, or -1 when no row showed the record.
  int noteRemoved(std::int32_t id);

  // An upload refused the record: red, with `word` in *检查*. False without a row.
  bool showFailed(std::int32_t id, std::u16string word);
  // Pricing gave the record an amount: green. False without a row.
  bool showPriced(std::int32_t id);
  // The check column of `row` shows `text` (empty: the check word again).
  void setCheckText(int row, std::u16string text) { rows_[static_cast<std::size_t>(row)].checkText = std::move(text); }

  RowColour colour(int row) const;

  // The cell of a row; empty when the record is gone.
  std::u16string cell(int row, int column) const;
  // All 38 cells of a row under one lock; false (and empty cells) when the record is gone.
  bool cells(int row, std::vector<std::u16string>& out) const;

  // Sorts the rows on one column (stable): numeric columns by value, the others by text with
  // ASCII letters compared without case. Row numbers travel with their rows.
  void sort(int column, bool ascending);

  // The field check over every row: *检查* shows each record's word. Returns how many rows
  // hold a "?".
  int checkQuestionMarks();

 private:
  std::u16string cellOf(const ListRow& row, const store::ShipmentRecord* record, int column) const;

  store::Tables& tables_;
  std::vector<std::string> kinds_;
  MarkFilter filter_ = MarkFilter::All;
  std::vector<ListRow> rows_;
};

}  // namespace orvane::records
