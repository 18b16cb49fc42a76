#pragma once
// The batch operations of the pre-record list on the stored consignments: delete (with every
// goods line and piece), the express kind, the marks, and the batch change of label, reserved
// text, declared value and weight.
//
// Each record is changed on its own: under the table lock the stored record is found by id,
// copied out, changed and written back with update (so it is on disk when the record is done)
// and the lock is released before the next one, so an upload worker is never kept waiting
// for the whole batch. A record whose change would not alter it is not written. An id that
// is no longer stored (uploaded or deleted meanwhile) is skipped and reported.
//
// A write the table refuses ends the batch with its error; the records done before it stay
// done. A write that is made but not written back to disk is kept as a warning and the batch
// goes on (repeating it would do it twice).
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "entry/fields.h"
#include "store/tables.h"

namespace orvane::records {

struct BatchOutcome {
  std::vector<std::int32_t> changed;  // written (or removed), in the order given
  std::vector<std::int32_t> missing;  // not stored any more
  // The refusal that ended the batch, or the first write that did not reach the disk.
  std::optional<entry::InputError> error;
};

// Told after each id: (done, total). Not called for an empty batch.
using BatchProgress = std::function<void(int done, int total)>;

// Removes the consignments with all their goods lines and pieces.
BatchOutcome deleteConsignments(store::Tables& tables, std::span<const std::int32_t> ids,
                                const BatchProgress& progress = {});

// EMSKIND := `kindName` (GBK, at most 15 bytes; longer is cut at a whole character).
BatchOutcome setKindName(store::Tables& tables, std::span<const std::int32_t> ids, std::string_view kindName,
                         const BatchProgress& progress = {});

// MARKED := 1 or 0 where it is not that already.
BatchOutcome setMarked(store::Tables& tables, std::span<const std::int32_t> ids, bool marked,
                       const BatchProgress& progress = {});

// ---- Batch change -----------------------------------------------------------------------

// What the clerk ticked in the batch change dialog, as typed; an unticked field is nullopt.
struct BatchChangeInput {
  std::optional<std::u16string> mark;      // 标签, at most 15 bytes
  std::optional<std::u16string> reserve;   // 留用串, at most 30 bytes
  std::optional<std::u16string> declared;  // 申明价, decimal
  std::optional<std::u16string> weight;    // 重量, decimal kilograms
};

// The same, checked and converted: texts as GBK, the declared value in hundredths.
struct BatchChange {
  std::optional<std::string> mark;
  std::optional<std::string> reserve;
  std::optional<std::int32_t> declared;
  std::optional<double> weight;
  bool any() const { return mark || reserve || declared || weight; }
};

// Checks the ticked values as the entry form checks those fields (lengths, the declared value
// by the stored-money rule, numbers within range; an empty number box counts 0) and converts
// them; the first error, field by field in the dialog's order.
std::optional<entry::InputError> prepareBatchChange(const BatchChangeInput& input, BatchChange& change);

// The records a batch change concerns: the selected ones when `selectedOnly` (none when
// nothing is selected), otherwise every row of the list.
std::vector<std::int32_t> batchChangeTargets(std::span<const std::int32_t> rows, std::span<const std::int32_t> selected,
                                             bool selectedOnly);

// Writes the change into each record. The stored values keep the rules the entry form saves
// by: a declared value below 1 becomes price × quantity, and a record without pieces keeps its
// charge weight (CWEIGHT) equal to its weight.
BatchOutcome applyBatchChange(store::Tables& tables, std::span<const std::int32_t> ids, const BatchChange& change,
                              const BatchProgress& progress = {});

}  // namespace orvane::records
