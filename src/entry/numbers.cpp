#include "entry/numbers.h"

#include <algorithm>

namespace orvane::entry {

bool transferNumberApplies(int segmentId, int transferSegment, std::string_view currentNo) {
  return segmentId >= 0 && segmentId == transferSegment && currentNo.size() < 7;
}

bool applyTransferNumber(store::ShipmentRecord& record, int segmentId, int transferSegment) {
  if (!transferNumberApplies(segmentId, transferSegment, store::getText(record.NO))) return false;
  const std::string num(store::getText(record.NUM));
  store::setText(record.NO, std::string_view(num));
  return true;
}

void NumIndex::rebuild(store::ShipmentTable& table) {
  ids_.clear();
  lastId_ = 0;
  for (int i = 0; i < table.count(); ++i) {
    const store::ShipmentRecord* r = table.at(i);
    if (!r) continue;
    ids_[std::string(store::getText(r->NUM))].push_back(r->id);
    lastId_ = std::max(lastId_, r->id);
  }
  built_ = true;
}

void NumIndex::catchUp(store::ShipmentTable& table) {
  if (!built_ || table.lastId() < lastId_) {
    rebuild(table);
    return;
  }
  // Appended records sit at the end in ascending id order.
  int i = table.count() - 1;
  while (i >= 0) {
    const store::ShipmentRecord* r = table.at(i);
    if (!r || r->id <= lastId_) break;
    --i;
  }
  for (++i; i < table.count(); ++i) {
    const store::ShipmentRecord* r = table.at(i);
    if (r) add(r->id, store::getText(r->NUM));
  }
  lastId_ = table.lastId();
}

std::int32_t NumIndex::findOther(store::ShipmentTable& table, std::string_view num, std::int32_t self) {
  catchUp(table);
  auto it = ids_.find(std::string(num));
  if (it == ids_.end()) return 0;
  std::vector<std::int32_t>& ids = it->second;
  std::int32_t found = 0;
  // Drop entries whose record is gone or carries another number now.
  std::erase_if(ids, [&](std::int32_t id) {
    const store::ShipmentRecord* r = table.byId(id);
    if (!r || store::getText(r->NUM) != num) return true;
    if (id != self && found == 0) found = id;
    return false;
  });
  if (ids.empty()) ids_.erase(it);
  return found;
}

void NumIndex::add(std::int32_t id, std::string_view num) {
  std::vector<std::int32_t>& ids = ids_[std::string(num)];
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

void NumIndex::noteStored(std::int32_t id, std::string_view num) {
  // Records appended by others before this one are still picked up by the next catch-up:
  // the last indexed identifier is left alone.
  if (built_) add(id, num);
}

}  // namespace orvane::entry
