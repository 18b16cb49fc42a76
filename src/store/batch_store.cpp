#include "store/batch_store.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

namespace orvane::store {
namespace {

// Why `table` refused a write: the system's reason, else the engine's, else a plain one (a
// refusal always says something, so the result is never taken for success).
std::string refusalText(const TableFile& table) {
  if (!table.ioErrorText().empty()) return table.ioErrorText();
  if (!table.errorText().empty()) return table.errorText();
  return "File(" + table.path() + ") write failed.";
}

// The identifiers of `children` (as the table gave them).
template <class Record>
std::vector<std::int32_t> idsOf(const std::vector<Record>& children) {
  std::vector<std::int32_t> ids;
  ids.reserve(children.size());
  for (const Record& child : children) {
    // By value: members of packed records may lie at odd addresses.
    const std::int32_t id = child.id;
    ids.push_back(id);
  }
  return ids;
}

// The identifiers of the records of `table` whose parent is above `last`.
template <class Record>
std::vector<std::int32_t> orphansOf(Table<Record>& table, std::int32_t last) {
  std::vector<std::int32_t> ids;
  for (int i = 0; i < table.count(); ++i) {
    const Record* r = table.at(i);
    if (!r) continue;
    // By value: members of packed records may lie at odd addresses.
    const std::int32_t parent = r->parent;
    const std::int32_t id = r->id;
    if (parent > last) ids.push_back(id);
  }
  return ids;
}

// The identifiers of the records of `table` whose parent is at or below `last` and not among
// `stored` (ascending).
template <class Record>
std::vector<std::int32_t> ownerlessOf(Table<Record>& table, std::int32_t last, const std::vector<std::int32_t>& stored) {
  std::vector<std::int32_t> ids;
  for (int i = 0; i < table.count(); ++i) {
    const Record* r = table.at(i);
    if (!r) continue;
    // By value: members of packed records may lie at odd addresses.
    const std::int32_t parent = r->parent;
    const std::int32_t id = r->id;
    if (parent <= last && !std::binary_search(stored.begin(), stored.end(), parent)) ids.push_back(id);
  }
  return ids;
}

// Finishes the cut-off replacements of one child table (see finishChildReplacements).
template <class Record>
int finishReplacements(Table<Record>& table) {
  // Parent -> the lowest identifier of its pending children (identifiers ascend in the file).
  std::unordered_map<std::int32_t, std::int32_t> firstPending;
  for (int i = 0; i < table.count(); ++i) {
    const Record* r = table.at(i);
    if (!r) continue;
    const std::int32_t parent = r->parent;
    const std::int32_t id = r->id;
    if (parent < 0 && parent != INT32_MIN) firstPending.emplace(-parent, id);
  }
  if (firstPending.empty()) return 0;
  std::vector<std::int32_t> old;
  for (int i = 0; i < table.count(); ++i) {
    const Record* r = table.at(i);
    if (!r) continue;
    const std::int32_t parent = r->parent;
    const std::int32_t id = r->id;
    const auto pending = firstPending.find(parent);
    if (pending != firstPending.end() && id < pending->second) old.push_back(id);
  }
  int changed = 0;
  bool durable = true;
  if (!old.empty()) {
    const int removed = table.removeIds(old);
    durable = removed >= 0;
    changed += std::abs(removed);
  }
  for (int i = table.count() - 1; i >= 0; --i) {
    Record r = *table.at(i);
    const std::int32_t parent = r.parent;
    if (parent >= 0 || parent == INT32_MIN) continue;
    r.parent = -parent;
    if (table.updateInPlace(i, &r) != 0) ++changed;
  }
  durable = table.flush() != 0 && durable;
  return durable ? changed : -changed;
}

}  // namespace

BatchStoreResult storeConsignments(Tables& tables, std::vector<Consignment>& batch) {
  BatchStoreResult result;
  if (batch.empty()) return result;
  // A child table out of use may hold children of a killed batch under the identifiers this
  // batch would give: no consignment is stored without both child tables.
  for (const TableFile* table : {static_cast<const TableFile*>(&tables.shipments),
                                 static_cast<const TableFile*>(&tables.goods),
                                 static_cast<const TableFile*>(&tables.pieces)}) {
    if (!table->isOpen() || table->isReadOnly()) {
      result.errorText = refusalText(*table);
      return result;
    }
  }
  const std::int32_t base = tables.shipments.lastId();
  if (batch.size() > static_cast<std::size_t>(INT32_MAX - base)) {
    result.errorText = "File(" + tables.shipments.path() + ") identifiers exhausted.";
    return result;
  }

  // The identifiers the consignments will get: the engine gives the next ones in order.
  std::vector<GoodsLine> goods;
  std::vector<PieceWeight> pieces;
  std::vector<ShipmentRecord> records;
  records.reserve(batch.size());
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const std::int32_t parent = base + 1 + static_cast<std::int32_t>(i);
    for (GoodsLine line : batch[i].goods) {
      line.id = 0;
      line.parent = parent;
      goods.push_back(line);
    }
    for (PieceWeight piece : batch[i].pieces) {
      piece.id = 0;
      piece.parent = parent;
      pieces.push_back(piece);
    }
    records.push_back(batch[i].record);
    records.back().id = 0;
  }

  // The first write-back failure of a stored part; the batch goes on, the result says so.
  auto note = [&result](const TableFile& table, int stored) {
    if (stored < 0 && result.durable) {
      result.durable = false;
      result.ioText = table.ioErrorText();
    }
  };
  // A refusal takes back the children this batch stored: they would otherwise wait for the
  // next consignment stored under their parent's identifier.
  bool goodsStored = false;
  bool piecesStored = false;
  auto refuse = [&](const TableFile& table) {
    result.errorText = refusalText(table);
    result.durable = true;
    result.ioText.clear();
    if (piecesStored) tables.pieces.removeIds(idsOf(pieces));
    if (goodsStored) tables.goods.removeIds(idsOf(goods));
    return result;
  };

  if (!goods.empty()) {
    const int stored = tables.goods.appendMany(goods);
    if (stored == 0) return refuse(tables.goods);
    goodsStored = true;
    note(tables.goods, stored);
  }
  if (!pieces.empty()) {
    const int stored = tables.pieces.appendMany(pieces);
    if (stored == 0) return refuse(tables.pieces);
    piecesStored = true;
    note(tables.pieces, stored);
  }
  const int stored = tables.shipments.appendMany(records);
  if (stored == 0) return refuse(tables.shipments);
  note(tables.shipments, stored);

  // Hand the stored identifiers back.
  std::size_t g = 0;
  std::size_t p = 0;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    batch[i].record.id = records[i].id;
    for (GoodsLine& line : batch[i].goods) line = goods[g++];
    for (PieceWeight& piece : batch[i].pieces) piece = pieces[p++];
  }
  result.stored = static_cast<int>(batch.size());
  return result;
}

int removeOrphanChildren(Tables& tables) {
  // Without the consignment table open its last identifier says nothing: every child would
  // look like a leftover.
  if (!tables.shipments.isOpen()) return 0;
  const std::int32_t last = tables.shipments.lastId();
  int removed = 0;
  bool durable = true;
  const std::vector<std::int32_t> goods = orphansOf(tables.goods, last);
  if (!goods.empty()) {
    const int r = tables.goods.removeIds(goods);
    durable = durable && r >= 0;
    removed += std::abs(r);
  }
  const std::vector<std::int32_t> pieces = orphansOf(tables.pieces, last);
  if (!pieces.empty()) {
    const int r = tables.pieces.removeIds(pieces);
    durable = durable && r >= 0;
    removed += std::abs(r);
  }
  return durable ? removed : -removed;
}

int removeChildrenOfRemoved(Tables& tables) {
  // Without the consignment table open every child would look ownerless.
  if (!tables.shipments.isOpen()) return 0;
  const std::int32_t last = tables.shipments.lastId();
  std::vector<std::int32_t> stored;
  stored.reserve(static_cast<std::size_t>(tables.shipments.count()));
  for (int i = 0; i < tables.shipments.count(); ++i) {
    const ShipmentRecord* r = tables.shipments.at(i);
    if (!r) continue;
    const std::int32_t id = r->id;
    stored.push_back(id);  // ascending: the engine keeps identifiers in order
  }
  int removed = 0;
  bool durable = true;
  auto take = [&](TableFile& table, const std::vector<std::int32_t>& ids) {
    if (ids.empty()) return;
    const int r = table.removeIds(ids);
    durable = durable && r >= 0;
    removed += std::abs(r);
  };
  take(tables.goods, ownerlessOf(tables.goods, last, stored));
  take(tables.pieces, ownerlessOf(tables.pieces, last, stored));
  return durable ? removed : -removed;
}

int finishChildReplacements(Tables& tables) {
  const int goods = tables.goods.isOpen() ? finishReplacements(tables.goods) : 0;
  const int pieces = tables.pieces.isOpen() ? finishReplacements(tables.pieces) : 0;
  const int changed = std::abs(goods) + std::abs(pieces);
  return goods < 0 || pieces < 0 ? -changed : changed;
}

}  // namespace orvane::store
