/*
 * Carries out the batch operations on stored consignments one id at a time: each id takes the
 * table lock in its own scope, does its work and releases the lock before the progress callback
 * runs. updateEach serves setKindName, setMarked and applyBatchChange, each giving it a lambda
 * that edits a copy of the record and returns whether anything changed. deleteConsignments has its
 * own loop because it also removes the goods and piece rows under the same lock.
 * prepareBatchChange turns the dialog's texts into the BatchChange that applyBatchChange consumes.
 * A result returned by entry::keepGoing ends the batch; otherwise the kept warning becomes the
 * outcome's error at the end.
 */
#include "records/batch_ops.h"

#include <cstring>
#include <unordered_set>

#include "entry/table_access.h"
#include "platform/auto_reset_event.h"
#include "util/money.h"

namespace orvane::records {
namespace {

using entry::FieldId;
using entry::InputError;
using store::ShipmentRecord;

// Runs `change` on a copy of each stored record under the lock and writes the copy back when
// `change` says it altered it.
template <class Change>
BatchOutcome updateEach(store::Tables& tables, std::span<const std::int32_t> ids, Change change,
                        const BatchProgress& progress) {
  BatchOutcome out;
  std::optional<InputError> warning;
  const int total = static_cast<int>(ids.size());
  int done = 0;
  for (const std::int32_t id : ids) {
    {
      // The lock covers one id only, so other users of the tables can run between records; the
      // progress call below runs after it is released.
      platform::EventGuard guard(tables.lock);
      store::ShipmentTable& table = tables.shipments;
      const int index = table.indexOfId(id);
      const ShipmentRecord* stored = index >= 0 ? table.at(index) : nullptr;
      if (!stored) {
        out.missing.push_back(id);
      } else {
        // The change works on a copy, so the stored record is untouched when the lambda reports no
        // change or the update is refused.
        ShipmentRecord record = *stored;
        if (change(record)) {
          // On a refusal the ids already written stay in `changed`, and the batch returns at once
          // without a progress call for this id.
          if (auto error = entry::keepGoing(entry::updateRecord(table, index, record), warning)) {
            out.error = std::move(error);
            return out;
          }
          out.changed.push_back(id);
        }
      }
    }
    // Missing ids and unchanged records count too, so `done` reaches `total` whenever the batch
    // runs to its end.
    if (progress) progress(++done, total);
  }
  // With no refusal, the warning kept by keepGoing, if any, is what the caller sees as the error.
  out.error = std::move(warning);
  return out;
}

}  // namespace

BatchOutcome deleteConsignments(store::Tables& tables, std::span<const std::int32_t> ids,
                                const BatchProgress& progress) {
  BatchOutcome out;
  std::optional<InputError> warning;
  const int total = static_cast<int>(ids.size());
  int done = 0;
  for (const std::int32_t id : ids) {
    {
      platform::EventGuard guard(tables.lock);
      const int index = tables.shipments.indexOfId(id);
      if (index < 0) {
        out.missing.push_back(id);
      } else {
        // The consignment first: a stop after it leaves goods lines without an owner, which
        // nothing shows or sends, never a consignment that lost its goods.
        if (auto error = entry::keepGoing(entry::removeRecord(tables.shipments, index), warning)) {
          out.error = std::move(error);
          return out;
        }
        out.changed.push_back(id);
        // Goods lines first, then pieces; both are handled through their common TableFile
        // interface.
        for (store::TableFile* children : {static_cast<store::TableFile*>(&tables.goods),
                                           static_cast<store::TableFile*>(&tables.pieces)}) {
          const int removed = children->removeAllOfParent(id);
          // A negative count is turned into a write error, kept only when no earlier warning
          // exists, and the batch goes on.
          if (removed < 0 && !warning) warning = entry::tableWrite(*children, removed);
          // Any child row still found after the removal ends the batch; the consignment itself is
          // already removed and listed in `changed`.
          if (children->firstIndexOfParent(id) >= 0) {
            out.error = entry::tableWrite(*children, 0);
            return out;
          }
        }
      }
    }
    if (progress) progress(++done, total);
  }
  out.error = std::move(warning);
  return out;
}

BatchOutcome setKindName(store::Tables& tables, std::span<const std::int32_t> ids, std::string_view kindName,
                         const BatchProgress& progress) {
  return updateEach(
      tables, ids,
      [kindName](ShipmentRecord& r) {
        // The text is read before and after setText, so a name already stored unchanged is not
        // written again.
        const std::string before(store::getText(r.EMSKIND));
        store::setText(r.EMSKIND, kindName);
        return store::getText(r.EMSKIND) != before;
      },
      progress);
}

BatchOutcome setMarked(store::Tables& tables, std::span<const std::int32_t> ids, bool marked,
                       const BatchProgress& progress) {
  const std::uint8_t value = marked ? 1 : 0;
  return updateEach(
      tables, ids,
      [value](ShipmentRecord& r) {
        // Returning false here keeps updateEach from writing a record already in the wanted state.
        if (r.MARKED == value) return false;
        r.MARKED = value;
        return true;
      },
      progress);
}

// The caller's `change` is assigned only after every ticked field passes, so on an error it keeps
// its previous value; fields are checked as mark, reserve, declared, weight.
std::optional<InputError> prepareBatchChange(const BatchChangeInput& input, BatchChange& change) {
  BatchChange out;
  if (input.mark) {
    std::string gbk;
    if (auto error = entry::takeText(entry::fieldDef(FieldId::MARK), *input.mark, gbk)) return error;
    out.mark = std::move(gbk);
  }
  if (input.reserve) {
    std::string gbk;
    if (auto error = entry::takeText(entry::fieldDef(FieldId::CRESERVE), *input.reserve, gbk)) return error;
    out.reserve = std::move(gbk);
  }
  if (input.declared) {
    std::int32_t hundredths = 0;
    if (auto error = entry::readHundredths(entry::fieldDef(FieldId::DVALUE), *input.declared, hundredths)) return error;
    out.declared = hundredths;
  }
  if (input.weight) {
    double kilograms = 0;
    if (auto error = entry::readDecimal(entry::fieldDef(FieldId::WEIGHT), *input.weight, kilograms)) return error;
    out.weight = kilograms;
  }
  change = std::move(out);
  return std::nullopt;
}

std::vector<std::int32_t> batchChangeTargets(std::span<const std::int32_t> rows, std::span<const std::int32_t> selected,
                                             bool selectedOnly) {
  const std::span<const std::int32_t> chosen = selectedOnly ? selected : rows;
  // The chosen span is copied as it stands; with `selectedOnly` and an empty selection the result
  // is empty.
  return {chosen.begin(), chosen.end()};
}

BatchOutcome applyBatchChange(store::Tables& tables, std::span<const std::int32_t> ids, const BatchChange& change,
                              const BatchProgress& progress) {
  // Nothing ticked gives an empty outcome and no progress call.
  if (!change.any()) return {};
  // Consignments with pieces take their charge weight from the pieces; the others follow
  // their weight, which the upload sends as the charge weight.
  std::unordered_set<std::int32_t> withPieces;
  // The parents that own pieces are collected once, under the lock, before the batch starts, and
  // only when the weight is part of the change.
  if (change.weight) {
    platform::EventGuard guard(tables.lock);
    for (int i = 0; i < tables.pieces.count(); ++i)
      if (const store::PieceWeight* p = tables.pieces.at(i)) {
        const std::int32_t parent = p->parent;  // pieces lie at odd addresses: read by value
        withPieces.insert(parent);
      }
  }
  return updateEach(
      tables, ids,
      [&](ShipmentRecord& r) {
        // A byte copy taken before the edits; the memcmp below compares it with the edited record.
        const ShipmentRecord before = r;
        if (change.mark) store::setText(r.MARK, std::string_view(*change.mark));
        if (change.reserve) store::setText(r.CRESERVE, std::string_view(*change.reserve));
        if (change.declared) {
          r.DVALUE = *change.declared;
          // Given a declared value below 1, it is replaced by GPRICE × QUANTITY when
          // multiplyHundredths yields a value; otherwise the given value is kept.
          if (r.DVALUE < 1) {
            // As the form saves it; a product beyond the field keeps the value given.
            if (auto value = util::multiplyHundredths(r.GPRICE, r.QUANTITY)) r.DVALUE = *value;
          }
        }
        if (change.weight) {
          r.WEIGHT = *change.weight;
          if (!withPieces.count(r.id)) r.CWEIGHT = r.WEIGHT;
        }
        // Comparing the whole record byte by byte means any field that actually changed makes the
        // record written, and one whose values all equal the old ones is skipped.
        return std::memcmp(&before, &r, sizeof r) != 0;
      },
      progress);
}

}  // namespace orvane::records
