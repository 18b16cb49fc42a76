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
// replaceChildren replaces the children of a stored consignment `parent` so that a killed
// process leaves the old children or the new ones, never a mixture: `children` are appended
// in one write (all or none) under the pending mark -parent, then the children stored before
// are removed by their identifiers, then the new ones take `parent`, the highest identifier
// first. Once the append is in the file the replacement is decided: start-up finishes one a
// kill cut off (store::finishChildReplacements). A refused append stores nothing and leaves
// the stored children as they were; the refusal is returned. Replacing by no children only
// removes the stored ones (a kill may leave some of them).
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
  if (!children.empty()) {
    for (Record& child : children) {
      child.id = 0;
      child.parent = -parent;
    }
    if (auto error = keepGoing(tableWrite(table, table.appendMany(children)), warning)) {
      for (Record& child : children) child.parent = parent;
      return error;
    }
  }
  std::vector<std::int32_t> old;
  old.reserve(stored.size());
  for (const Record& r : stored) {
    const std::int32_t id = r.id;  // by value: packed records
    old.push_back(id);
  }
  if (!old.empty()) {
    const int removed = table.removeIds(old);
    if (removed < 0 && !warning) warning = tableWrite(table, removed);
  }
  // Highest identifier first: a kill leaves the pending ones the lowest of the new children,
  // which is how start-up tells the new children that took the parent from the old ones.
  for (std::size_t i = children.size(); i-- > 0;) {
    children[i].parent = parent;
    (void)table.updateInPlace(table.indexOfId(children[i].id), &children[i]);
  }
  if (!children.empty() && table.flush() == 0 && !warning) warning = tableWrite(table, -1);
  return warning;
}

}  // namespace orvane::entry
