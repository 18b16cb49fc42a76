/*
 * Turns table engine and batch store results into an optional error for the clerk. A refused write
 * is kept apart from a write that was made but not written back, which is marked `changeMade`. The
 * error text is kWriteFailedText followed by the engine's own reason. keepGoing lets a change of
 * several writes continue past a write of the second kind.
 */
#include "entry/table_access.h"

#include "util/utf.h"

namespace orvane::entry {

std::optional<InputError> tableWrite(const store::TableFile& table, int result) {
  if (result > 0) return std::nullopt;
  InputError error;
  // Result 0 means the engine refused, so nothing changed. A result below 0, such as -1, means the
  // record changed in memory but was not written back.
  error.changeMade = result < 0;
  // The reason of this write's failure first; the open's text only when the write has none.
  const std::string& reason = !table.ioErrorText().empty() ? table.ioErrorText() : table.errorText();
  error.text = std::u16string(kWriteFailedText);
  if (!reason.empty()) error.text += util::utf8ToUtf16(reason);
  return error;
}

std::optional<InputError> batchWrite(const store::BatchStoreResult& result) {
  // A batch that was accepted but not made durable still yields an error, with changeMade set and
  // the I/O text shown.
  if (result.ok() && result.durable) return std::nullopt;
  InputError error;
  error.changeMade = result.ok();
  error.text = std::u16string(kWriteFailedText) + util::utf8ToUtf16(result.ok() ? result.ioText : result.errorText);
  return error;
}

std::optional<InputError> keepGoing(std::optional<InputError> result, std::optional<InputError>& warning) {
  if (!result || !result->changeMade) return result;
  if (!warning) warning = std::move(result);
  return std::nullopt;
}

std::optional<InputError> removeRecord(store::TableFile& table, int index) {
  return tableWrite(table, table.remove(index));
}

}  // namespace orvane::entry
