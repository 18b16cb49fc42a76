#pragma once
// What the entry form needs from waybill numbering, and the index that keeps the duplicate
// check of waybill numbers cheap on large tables.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/records.h"
#include "store/tables.h"

namespace orvane::entry {

// Texts that a number from a series brings along for the consignment's reserved fields
// (GBK; empty values leave their field alone).
struct FillBlock {
  std::string creserve;
  std::array<std::string, 5> by;  // BY1..BY5
};

struct DrawnNumber {
  std::string number;   // GBK
  int segmentId = -1;   // the series' segment, -1 for a workstation number
  FillBlock fill;
};

// The waybill number source (server series or workstation numbers).
class NumberSource {
 public:
  virtual ~NumberSource() = default;
  // A new number for an express kind (its code); `serial` is the record's id, or 0 for a
  // record not stored yet. nullopt when no number could be made.
  virtual std::optional<DrawnNumber> newWaybillNumber(std::string_view kindCode, std::int32_t serial,
                                                      bool useServer) = 0;
  // The segment under which numbers of this kind also become its transfer number; -1 for
  // none.
  virtual int transferSegment(std::string_view kindCode, std::string_view kindName) const = 0;
};

// A number drawn under segment `segmentId` becomes the transfer number too when that
// segment is a real one (0 or more), is the kind's transfer segment, and the record has no
// transfer number of 7 bytes or more. True when NO was set.
bool transferNumberApplies(int segmentId, int transferSegment, std::string_view currentNo);
bool applyTransferNumber(store::ShipmentRecord& record, int segmentId, int transferSegment);

// Waybill numbers of the stored consignments, so that saving does not walk every record to
// find a duplicate. Built on first use, it catches up with records appended since (by any
// writer: identifiers only grow) and checks every hit against the table, so records removed
// or renumbered meanwhile never count as duplicates. A writer that changes the NUM of a
// stored record in place must call noteStored (or invalidate), or the new number is not
// known as taken until the next rebuild. Every call needs the table lock.
class NumIndex {
 public:
  // The id of a stored consignment other than `self` whose NUM is `num` (byte-exact), or 0.
  std::int32_t findOther(store::ShipmentTable& table, std::string_view num, std::int32_t self);
  void noteStored(std::int32_t id, std::string_view num);
  void invalidate() { built_ = false; }
  void rebuild(store::ShipmentTable& table);

 private:
  void catchUp(store::ShipmentTable& table);
  void add(std::int32_t id, std::string_view num);

  std::unordered_map<std::string, std::vector<std::int32_t>> ids_;
  std::int32_t lastId_ = 0;
  bool built_ = false;
};

}  // namespace orvane::entry
