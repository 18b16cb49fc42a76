#pragma once
// The one place the entry code calls the table engine. Every append, update and removal of
// a consignment, goods line or piece goes through these helpers, which turn the engine's
// result into either success or an error the clerk is shown with the engine's own text.
// Callers hold the table lock (store::Tables::lock) across a whole change, and copy records
// out before the next call on the same table: the engine may remap the file on any write.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "entry/fields.h"
#include "store/batch_store.h"
#include "store/tables.h"

namespace orvane::entry {

// Shown when a stored consignment was removed (uploaded or deleted elsewhere) while the
// form or one of its dialogs still showed it.
inline constexpr std::u16string_view kRecordGoneText = u"记录已不存在(可能已上传或删除)。";
// Shown for a failed write when the engine gives no reason of its own.
inline constexpr std::u16string_view kWriteFailedText = u"本地数据写入失败。";

// Success, or the error to show, for a result of TableFile::append/update/remove: above 0
// success, 0 nothing changed, below 0 changed but not written back (the error's changeMade).
std::optional<InputError> tableWrite(const store::TableFile& table, int result);

// Success, or the error to show, for a result of store::storeConsignments: a refusal (nothing
// stored), or a batch stored whose write-back failed (the error's changeMade).
std::optional<InputError> batchWrite(const store::BatchStoreResult& result);

// For a change of several writes: a refusal is returned and ends the change; a write that was
// made but not written back is kept in `warning` (the first one) and the change goes on.
std::optional<InputError> keepGoing(std::optional<InputError> result, std::optional<InputError>& warning);

template <class Record>
std::optional<InputError> appendRecord(store::Table<Record>& table, Record& record) {
  return tableWrite(table, table.append(record));
}

template <class Record>
std::optional<InputError> updateRecord(store::Table<Record>& table, int index, const Record& record) {
  return tableWrite(table, table.update(index, record));
}

std::optional<InputError> removeRecord(store::TableFile& table, int index);

// Appends the children (goods lines or pieces) of a consignment just appended, which has
// none yet: no scan of the child table. Identifiers come from the table and are written back
// into `children`. A refused append removes the children appended before it, so a refusal
// leaves no child of `parent` behind.
//
// replaceChildren replaces the children of a stored consignment `parent`: `children` are
// appended in order with the parent set, then the children stored before are removed by
// their identifiers. A refused append removes what this call appended and leaves the stored
// children as they were; the refusal is returned.
template <class Record>
std::optional<InputError> appendChildren(store::Table<Record>& table, std::int32_t parent,
                                         std::vector<Record>& children) {
  std::optional<InputError> warning;
  for (std::size_t i = 0; i < children.size(); ++i) {
    Record& child = children[i];
    child.id = 0;
    child.parent = parent;
    if (auto error = keepGoing(appendRecord(table, child), warning)) {
      for (std::size_t j = 0; j < i; ++j) table.removeById(children[j].id);
      return error;
    }
  }
  return warning;
}

template <class Record>
std::optional<InputError> replaceChildren(store::Table<Record>& table, std::int32_t parent,
                                          std::vector<Record>& children) {
  std::vector<Record> stored;
  table.copyAllOfParent(stored, parent);
  std::optional<InputError> warning;
  if (auto error = keepGoing(appendChildren(table, parent, children), warning)) return error;
  for (const Record& old : stored) {
    const int removed = table.removeById(old.id);
    if (removed < 0 && !warning) warning = tableWrite(table, removed);
  }
  return warning;
}

}  // namespace orvane::entry
