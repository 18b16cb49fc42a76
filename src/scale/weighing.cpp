/*
 * Finds consignments by a scanned waybill or transfer number and writes weights or new transfer
 * numbers into the shipment table, each step under the table lock. Scanned text is trimmed, its
 * ASCII letters upper-cased and converted to GBK before matching. rewrite copies the stored
 * record, lets a change edit the copy and writes it back, reporting Written, Failed or Gone.
 * ScanStation builds on these functions. lookUp either remembers the found id in awaiting_ for
 * renumbering or calls finish, which writes a changed weight and prints. A pending awaiting_ sends
 * scanTransfer and confirm to renumber.
 */
#include "scale/weighing.h"

#include "entry/table_access.h"
#include "platform/auto_reset_event.h"
#include "util/encoding.h"
#include "util/money.h"

namespace orvane::scale {

namespace {

// Transfer numbers this short are too common to name one consignment.
constexpr std::size_t kMinTransferNumber = 6;

// U+3000 is the ideographic (full-width) space.
bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\u3000'; }

std::u16string_view trimmed(std::u16string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Index of the newest listable consignment with `number`; the caller holds the lock.
int findIndex(store::ShipmentTable& shipments, std::string_view number, NumberKind kind) {
  if (number.empty()) return -1;
  // The length counts GBK bytes, so a transfer number under 6 bytes never matches.
  if (kind == NumberKind::Transfer && number.size() < kMinTransferNumber) return -1;
  // The walk runs from the last index back, so when a number appears more than once the newest
  // record wins. Null and uploaded records are skipped.
  for (int i = shipments.count() - 1; i >= 0; --i) {
    const store::ShipmentRecord* r = shipments.at(i);
    if (!r || store::isUploaded(*r)) continue;
    if (store::getText(kind == NumberKind::Internal ? r->NUM : r->NO) == number) return i;
  }
  return -1;
}

// Writes `record` back over the stored record `id` after `change` edited the copy, all under
// the lock the caller holds.
template <class Change>
WriteResult rewrite(store::ShipmentTable& shipments, std::int32_t id, Change change) {
  WriteResult result;
  // The record is found again by id rather than by a remembered index. A record that was removed
  // or uploaded meanwhile is reported as Gone instead of overwriting another one.
  const int index = shipments.indexOfId(id);
  const store::ShipmentRecord* stored = index >= 0 ? shipments.at(index) : nullptr;
  if (!stored || store::isUploaded(*stored)) {
    result.status = WriteResult::Status::Gone;
    return result;
  }
  store::ShipmentRecord copy = *stored;
  // A refused change returns the default WriteResult with nothing written.
  if (!change(copy)) return result;  // refused before writing
  const std::optional<entry::InputError> error = entry::tableWrite(shipments, shipments.update(index, copy));
  if (!error) {
    result.status = WriteResult::Status::Written;
    return result;
  }
  // When the table changed but the write-back failed, the status is still Written and the error
  // text travels with it, so callers store the value and warn as well.
  result.status = error->changeMade ? WriteResult::Status::Written : WriteResult::Status::Failed;
  result.error = error->text;
  return result;
}

void setWeights(store::ShipmentRecord& r, std::int32_t grams) {
  // WEIGHT and CWEIGHT get the same kilograms.
  r.WEIGHT = util::kilogramsFromGrams(grams);
  r.CWEIGHT = r.WEIGHT;
}

}  // namespace

std::string scannedNumber(std::u16string_view text) {
  std::u16string number(trimmed(text));
  // Only ASCII a–z are upper-cased; other letters pass unchanged.
  for (char16_t& c : number)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return util::utf16ToGbk(number);
}

std::optional<FoundConsignment> findConsignment(store::Tables& tables, std::string_view number, NumberKind kind) {
  // The lock covers only this look-up. The id returned may be gone by the next write, which
  // rewrite then reports as Gone.
  platform::EventGuard guard(tables.lock);
  const int index = findIndex(tables.shipments, number, kind);
  if (index < 0) return std::nullopt;
  const store::ShipmentRecord* r = tables.shipments.at(index);
  return FoundConsignment{r->id, r->WEIGHT};
}

WriteResult writeWeight(store::Tables& tables, std::int32_t id, std::int32_t grams) {
  platform::EventGuard guard(tables.lock);
  return rewrite(tables.shipments, id, [grams](store::ShipmentRecord& r) {
    setWeights(r, grams);
    return true;
  });
}

WriteResult writeTransferNumber(store::Tables& tables, std::int32_t id, std::string_view number) {
  platform::EventGuard guard(tables.lock);
  return rewrite(tables.shipments, id, [number](store::ShipmentRecord& r) {
    // A number cut to the field would name another consignment: refuse it whole.
    if (number.size() >= sizeof r.NO) return false;
    store::setText(r.NO, number);
    return true;
  });
}

WeighingResult weighConsignment(store::Tables& tables, std::u16string_view number, NumberKind kind,
                                std::int32_t grams) {
  WeighingResult result;
  const std::string gbk = scannedNumber(number);
  // A non-positive weight or a blank number returns the default result without touching the table.
  if (grams <= 0 || gbk.empty()) return result;
  // The look-up and the write in one hold of the lock: the upload cannot remove a record
  // between them, so the index found is still this consignment's when it is written.
  platform::EventGuard guard(tables.lock);
  const int index = findIndex(tables.shipments, gbk, kind);
  if (index < 0) {
    result.status = WeighingResult::Status::NotFound;
    return result;
  }
  result.id = tables.shipments.at(index)->id;
  result.grams = grams;
  const WriteResult write = rewrite(tables.shipments, result.id, [grams](store::ShipmentRecord& r) {
    setWeights(r, grams);
    return true;
  });
  // The write's error is passed on even when the weight was stored, so the caller can warn about a
  // failed write-back.
  result.status = write.ok() ? WeighingResult::Status::Stored : WeighingResult::Status::Failed;
  result.error = write.error;
  return result;
}

std::optional<std::string> ReadingDisplay::show(int grams) {
  if (grams < 0) return std::nullopt;
  if (grams == 0) {
    // Each non-zero reading sets zeroShown_ back to false, so with zeroOnce_ only the first zero
    // of a run is shown.
    if (zeroOnce_ && zeroShown_) return std::nullopt;
    zeroShown_ = true;
    return std::string("0");
  }
  zeroShown_ = false;
  return util::formatGramsAsKilograms(grams);
}

std::optional<std::int32_t> typedGrams(std::u16string_view text) {
  const std::u16string_view t = trimmed(text);
  if (t.empty()) return std::nullopt;
  const std::optional<std::int32_t> grams = util::gramsFromKilogramsText(t);
  // Unparsable or non-positive input gives no weight, just as a blank box does.
  if (!grams || *grams <= 0) return std::nullopt;
  return grams;
}

// ---- ScanStation ------------------------------------------------------------------------------

ScanStation::ScanStation(store::Tables& tables, PrintLabel printLabel)
    : tables_(tables), printLabel_(std::move(printLabel)) {}

ScanStation::Result ScanStation::lookUp(std::u16string_view number, NumberKind kind,
                                        std::optional<std::int32_t> enteredGrams) {
  Result result;
  const std::string gbk = scannedNumber(number);
  // The length is in GBK bytes; anything shorter than kStationMinNumber returns the default result
  // without a look-up.
  if (gbk.size() < kStationMinNumber) return result;
  const std::optional<FoundConsignment> found = findConsignment(tables_, gbk, kind);
  if (!found) {
    result.status = Result::Status::NotFound;
    return result;
  }
  // While renumbering, nothing is weighed or printed yet; the found id waits for the next transfer
  // scan.
  if (renumbering()) {
    awaiting_ = found->id;
    result.status = Result::Status::AwaitNewNumber;
    result.id = found->id;
    result.originalWeight = found->weight;
    return result;
  }
  return finish(found->id, found->weight, enteredGrams);
}

ScanStation::Result ScanStation::renumber(std::u16string_view number, std::optional<std::int32_t> enteredGrams) {
  Result result;
  result.id = awaiting_;
  const std::string gbk = scannedNumber(number);
  if (gbk.size() < kStationMinNumber) return result;
  const WriteResult write = writeTransferNumber(tables_, awaiting_, gbk);
  // Gone drops the pending id. After Failed, awaiting_ is kept so the clerk can scan another
  // number for the same consignment.
  if (write.status == WriteResult::Status::Gone) {
    awaiting_ = 0;
    result.status = Result::Status::Gone;
    return result;
  }
  if (write.status == WriteResult::Status::Failed) {
    result.status = Result::Status::Failed;
    result.error = write.error;
    return result;
  }
  const std::int32_t id = awaiting_;
  awaiting_ = 0;
  std::optional<FoundConsignment> now;
  {
    // The weight is read again under the lock, because writeTransferNumber released it. If the
    // record has vanished, finish gets 0 as the original weight.
    platform::EventGuard guard(tables_.lock);
    if (const store::ShipmentRecord* r = tables_.shipments.byId(id)) now = FoundConsignment{id, r->WEIGHT};
  }
  Result rest = finish(id, now ? now->weight : 0, enteredGrams);
  // An error from finish takes precedence; otherwise the renumber write's warning is carried.
  if (rest.error.empty()) rest.error = write.error;
  return rest;
}

ScanStation::Result ScanStation::finish(std::int32_t id, double originalWeight,
                                        std::optional<std::int32_t> enteredGrams) {
  Result result;
  result.id = id;
  result.originalWeight = originalWeight;
  // The weight is written only when weighing is on, a positive weight was entered and it differs
  // from the stored one in grams. For example, a stored 1.25 kg is 1250 g, so an entry of 1250
  // writes nothing and grams stays 0. A stored weight that cannot be converted counts as -1 and
  // always differs.
  if (weighing() && enteredGrams && *enteredGrams > 0 &&
      util::gramsFromKilograms(originalWeight).value_or(-1) != *enteredGrams) {
    const WriteResult write = writeWeight(tables_, id, *enteredGrams);
    if (!write.ok()) {
      result.status = write.status == WriteResult::Status::Gone ? Result::Status::Gone : Result::Status::Failed;
      result.error = write.error;
      return result;
    }
    result.error = write.error;
    result.grams = *enteredGrams;
  }
  // The print's result is ignored. A label prints even when no weight changed.
  if (printing() && printLabel_) printLabel_(id);
  // Weighing alone with nothing to change: the clerk scans the number again.
  result.status = (code_ == kWeighOperation && result.grams == 0) ? Result::Status::NoChange : Result::Status::Done;
  return result;
}

ScanStation::Result ScanStation::scanInternal(std::u16string_view number, std::optional<std::int32_t> enteredGrams) {
  // A new internal scan drops any consignment waiting for a new transfer number.
  awaiting_ = 0;
  return lookUp(number, NumberKind::Internal, enteredGrams);
}

ScanStation::Result ScanStation::scanTransfer(std::u16string_view number, std::optional<std::int32_t> enteredGrams) {
  // While a consignment waits, the scanned transfer number becomes its new number instead of a
  // look-up.
  if (awaiting_ != 0) return renumber(number, enteredGrams);
  return lookUp(number, NumberKind::Transfer, enteredGrams);
}

ScanStation::Result ScanStation::confirm(std::u16string_view internal, std::u16string_view transfer,
                                         std::optional<std::int32_t> enteredGrams) {
  // A pending renumber takes the transfer box first, then a non-blank internal number, and
  // otherwise the transfer number is looked up.
  if (awaiting_ != 0) return scanTransfer(transfer, enteredGrams);
  if (!trimmed(internal).empty()) return scanInternal(internal, enteredGrams);
  return scanTransfer(transfer, enteredGrams);
}

}  // namespace orvane::scale
