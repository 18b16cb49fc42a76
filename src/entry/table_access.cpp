#include "entry/table_access.h"

#include "util/utf.h"

namespace orvane::entry {

std::optional<InputError> tableWrite(const store::TableFile& table, int result) {
  if (result > 0) return std::nullopt;
  InputError error;
  const std::string& reason = table.errorText();
  error.text = reason.empty() ? std::u16string(kWriteFailedText) : util::utf8ToUtf16(reason);
  return error;
}

std::optional<InputError> removeRecord(store::TableFile& table, int index) {
  return tableWrite(table, table.remove(index));
}

}  // namespace orvane::entry
