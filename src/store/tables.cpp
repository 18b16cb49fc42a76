/*
 * Text lookups of the tables, the start-up trim of the confirmation queue and the removal of
 * uploaded consignments. Each lookup hands a predicate to findLast, so the newest match's index
 * comes back; the reference, transfer and order lookups first return -1 for keys shorter than
 * kMinKeyLength. The trim and the removal decide what goes in a read-only scan, then remove it
 * with one call per table.
 */
#include "store/tables.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace orvane::store {
namespace {

// Short reference, transfer and order numbers are not specific enough to pick a record.
constexpr std::size_t kMinKeyLength = 6;

// A five-byte key fails, so the lookup returns -1 without reading a record.
bool longEnough(std::string_view text) { return text.size() >= kMinKeyLength; }

}  // namespace

int ShipmentTable::findByNum(std::string_view num) {
  // No length guard here: an empty num matches the newest record with an empty NUM.
  return findLast([num](const ShipmentRecord& r) { return getText(r.NUM) == num; });
}

int ShipmentTable::findByRno(std::string_view rno) {
  if (!longEnough(rno)) return -1;
  return findLast([rno](const ShipmentRecord& r) { return getText(r.RNO) == rno; });
}

int ShipmentTable::findByNo(std::string_view no) {
  if (!longEnough(no)) return -1;
  return findLast([no](const ShipmentRecord& r) { return getText(r.NO) == no; });
}

int ShipmentTable::findByOrder(std::string_view order, std::int32_t account) {
  if (!longEnough(order)) return -1;
  return findLast([order, account](const ShipmentRecord& r) {
    return r.XACCOUNT == account && getText(r.XORDER) == order;
  });
}

int CheckpointTable::findByNum(std::string_view num) {
  return findLast([num](const CheckpointScan& r) { return getText(r.num) == num; });
}

int ContactTable::findByName(std::string_view name) {
  return findLast([name](const ContactRecord& r) { return getText(r.name) == name; });
}

int ContactTable::findByPhone(std::string_view phone) {
  return findLast([phone](const ContactRecord& r) { return getText(r.phone) == phone; });
}

int XooTable::findByOrder(std::string_view order, std::int32_t key) {
  if (!longEnough(order)) return -1;
  return findLast([order, key](const XooRecord& r) {
    // Key 0 skips the account test.
    return (key == 0 || r.account == key) && getText(r.order) == order;
  });
}

int trimConfirmationQueue(XooTable& xoo, int todayYear, int todayMonth, int todayDay) {
  constexpr int kKeep = 100;
  constexpr int kMaxAgeDays = 60;
  if (xoo.count() <= kKeep) return 0;
  using namespace std::chrono;
  // Checked before the unsigned casts so a negative value cannot wrap; today.ok() then refuses a
  // day past the month's end.
  if (todayMonth < 1 || todayMonth > 12 || todayDay < 1 || todayDay > 31) return 0;
  year_month_day today{year{todayYear}, month{static_cast<unsigned>(todayMonth)},
                       day{static_cast<unsigned>(todayDay)}};
  if (!today.ok()) return 0;
  year_month_day cut{sys_days{today} - days{kMaxAgeDays}};
  // Encoded as year*10000 + month*100 + day, so month 3 day 5 becomes year*10000 + 305 and integer
  // order is date order.
  const std::int64_t cutoff = static_cast<std::int64_t>(int{cut.year()}) * 10000 +
                      static_cast<std::int64_t>(unsigned{cut.month()}) * 100 +
                      static_cast<std::int64_t>(unsigned{cut.day()});
  // Count the old records at the front first, then remove them in one pass: one by one, a
  // long queue would be shifted and flushed once per record.
  int old = 0;
  // Example: 130 records with the first 40 old stops at old = 30, leaving 100; a record dated on
  // the cutoff itself counts as old.
  while (xoo.count() - old > kKeep) {
    const XooRecord* r = xoo.at(old);
    if (!r) break;
    const std::int64_t date = static_cast<std::int64_t>(r->year) * 10000 + static_cast<std::int64_t>(r->month) * 100 +
                              static_cast<std::int64_t>(r->day);
    if (date > cutoff) break;
    ++old;
  }
  return old > 0 ? xoo.removeFirst(old) : 0;
}

namespace {

// The identifiers of the records of `table` whose parent is one of `parents` (ascending).
template <class Record>
std::vector<std::int32_t> childrenOf(Table<Record>& table, const std::vector<std::int32_t>& parents) {
  std::vector<std::int32_t> ids;
  for (int i = 0; i < table.count(); ++i) {
    const Record* r = table.at(i);
    if (!r) continue;
    // By value: members of packed records may lie at odd addresses.
    const std::int32_t parent = r->parent;
    const std::int32_t id = r->id;
    // binary_search relies on `parents` being ascending.
    if (std::binary_search(parents.begin(), parents.end(), parent)) ids.push_back(id);
  }
  return ids;
}

}  // namespace

int removeUploaded(Tables& tables) {
  std::vector<std::int32_t> marked;
  for (int i = 0; i < tables.shipments.count(); ++i) {
    const ShipmentRecord* r = tables.shipments.at(i);
    if (r && isUploaded(*r)) marked.push_back(r->id);
  }
  if (marked.empty()) return 0;
  bool durable = tables.goods.removeIds(childrenOf(tables.goods, marked)) >= 0;
  // removeIds runs before the && test, so pieces are removed even when the goods removal was not
  // on disk.
  durable = tables.pieces.removeIds(childrenOf(tables.pieces, marked)) >= 0 && durable;
  const int removed = tables.shipments.removeIds(marked);
  // Example: 3 consignments removed but goods not on disk returns -3.
  return durable ? removed : -std::abs(removed);
}

}  // namespace orvane::store
