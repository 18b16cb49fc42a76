#pragma once
// Storing whole consignments: a consignment with its goods lines and pieces reaches the files
// all at once or not at all, as far as a killed process can tell.
//
// A batch is written children first: the goods lines and pieces of every consignment of the
// batch are appended (their parents are the identifiers the consignments will get: the
// consignment table's last identifier + 1, + 2, ...), then the consignments themselves in one
// append of many records (their pages written back, then the header once). A process killed
// before the consignments' header reached the file leaves children whose parent is above the
// consignment table's last identifier: no consignment can own them yet, and
// removeOrphanChildren takes them out when the tables are next opened, before anything could
// be given such an identifier. A kill after the header leaves the whole batch stored.
//
// The caller holds the table lock for the whole batch and releases it between batches, so the
// window can refresh and other writers get their turn.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/records.h"
#include "store/tables.h"

namespace orvane::store {

// One consignment to store. `record.id`, the children's ids and parents are set by the store.
struct Consignment {
  ShipmentRecord record{};
  std::vector<GoodsLine> goods;
  std::vector<PieceWeight> pieces;
};

struct BatchStoreResult {
  int stored = 0;                  // consignments stored (their ids are in the batch's records)
  bool durable = true;             // false: stored, but a write-back failed (ioText says why)
  std::string errorText;           // nothing stored: why (the engine's text); empty otherwise
  std::string ioText;              // the system's text of a failed write-back
  bool ok() const { return errorText.empty(); }
};

// Stores `batch` (at most a few hundred consignments; any number works) as described above.
// On success every consignment's record.id and its children's id/parent hold the stored
// values. On a refusal nothing of the batch stays: children already appended are removed
// again and the result says why. A batch is refused before anything is written when any of
// the three tables is not open for writing: a child table out of use may hold leftovers
// under the identifiers the batch would give.
BatchStoreResult storeConsignments(Tables& tables, std::vector<Consignment>& batch);

// Removes goods lines and pieces whose parent is above the consignment table's last
// identifier (leftovers of a killed batch). Call after opening the tables, before any other
// writer. Returns how many were removed (negated when a removal was not written back).
int removeOrphanChildren(Tables& tables);

// Removes goods lines and pieces whose parent is at or below the consignment table's last
// identifier but names no stored consignment: a removal of a consignment takes the record
// first and its children after it (so a stop never leaves a consignment that lost its goods),
// and a process killed in between leaves children that nothing lists, sends or removes. Call
// at start-up with removeOrphanChildren, before any other writer. Returns how many were
// removed (negated when a removal was not written back).
int removeChildrenOfRemoved(Tables& tables);

// Finishes the replacements of the children of a consignment that a kill cut off (see
// entry::replaceChildren): the new children wait under the pending parent -P and the lowest
// identifier among them marks the replacement; the children of P below that identifier are
// the old ones and go, then the pending ones take P, the highest identifier first (so a kill
// here too leaves the same shape). Call at start-up before removeChildrenOfRemoved, which
// would take the pending children for children of no consignment. Returns how many children
// were removed or given their parent (negated when a change was not written back).
int finishChildReplacements(Tables& tables);

}  // namespace orvane::store
