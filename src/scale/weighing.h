#pragma once
// The weighing stations' work on the consignment table, without a window: finding the
// consignment a clerk scans, writing a weight or a new transfer number into it, and what a
// weight display shows for each reading of the scale.
//
// Tables: every call takes the table lock itself, for the whole look-up and write, and gives
// the consignment back by its identifier. Between calls a consignment is named only by that
// identifier, never by its index: the upload worker removes records while a station is open,
// and an index kept across such a removal names the neighbouring record. A write looks the
// identifier up again under the lock and finds nothing (Gone) once the record has left.
//
// Writes are on disk when the call returns (the engine writes the record pages, then the
// header, before update returns).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "store/tables.h"

namespace orvane::scale {

// Which number a scan is compared with: NUM ("内单:", the internal waybill number) or NO
// ("转单:", the transfer number).
enum class NumberKind { Internal, Transfer };

// The scanned text as the table holds numbers: trimmed, ASCII letters upper-cased (before the
// conversion, since GBK trail bytes may look like lower-case letters), as GBK.
std::string scannedNumber(std::u16string_view text);

struct FoundConsignment {
  std::int32_t id = 0;
  double weight = 0;  // WEIGHT in kilograms
};

// The newest consignment waiting for upload whose number of `kind` equals `number` (GBK,
// as scannedNumber gives it). Empty numbers never match, nor do transfer numbers of 5 bytes
// or fewer (too common to name one consignment), nor records the upload has accepted and
// only waits to remove.
std::optional<FoundConsignment> findConsignment(store::Tables& tables, std::string_view number, NumberKind kind);

struct WriteResult {
  enum class Status {
    Written,
    Gone,    // no record with this identifier any more (uploaded or deleted meanwhile)
    Failed,  // the engine refused; `error` says why
  };
  Status status = Status::Failed;
  // For the clerk: why it failed, or, with Written, that the change is made but could not be
  // written back to disk (it stands; repeating it would do nothing better).
  std::u16string error;
  bool ok() const { return status == Status::Written; }
};

// WEIGHT and CWEIGHT of consignment `id` become `grams` in kilograms.
WriteResult writeWeight(store::Tables& tables, std::int32_t id, std::int32_t grams);
// NO of consignment `id` becomes `number` (GBK); a number longer than the field is refused.
WriteResult writeTransferNumber(store::Tables& tables, std::int32_t id, std::string_view number);

// The save of the weighing dialog: the consignment found by the scanned number gets both
// weights in one locked step.
struct WeighingResult {
  enum class Status {
    Ignored,   // no weight above 0, or an empty number: nothing happens
    NotFound,  // the failure sound plays and the number is selected
    Stored,
    Failed,    // found, but the write failed (`error`)
  };
  Status status = Status::Ignored;
  std::int32_t id = 0;
  std::int32_t grams = 0;
  std::u16string error;  // with Failed, and with Stored when the write-back failed
};
WeighingResult weighConsignment(store::Tables& tables, std::u16string_view number, NumberKind kind,
                                std::int32_t grams);

// What a weight display shows for each result of ScaleReader::poll: the grams as kilograms
// with three decimals, "0" for an empty scale, nothing for the negative results (no frame
// yet, a frame not recognised, no digits). With zeroOnce a "0" is shown only once until a
// weight above 0 arrives: the entry form and the weighing dialog keep a box the clerk may be
// typing into, which a continuous scale would otherwise reset twice a second.
class ReadingDisplay {
 public:
  explicit ReadingDisplay(bool zeroOnce = false) : zeroOnce_(zeroOnce) {}
  // The text to show for `grams`, or nullopt to leave the display as it is.
  std::optional<std::string> show(int grams);
  // The next 0 is shown again (a display that was cleared or re-opened).
  void reset() { zeroShown_ = false; }

 private:
  bool zeroOnce_;
  bool zeroShown_ = false;
};

// A weight the clerk typed (kilograms) as grams: nullopt for text that is no number or not
// above 0.
std::optional<std::int32_t> typedGrams(std::u16string_view text);

// ---- the scan station "扫描+打印+换单+称重" ----------------------------------------------------

// The operation code of the three boxes: "称重" 1, "打印" 10, "换单" 100.
inline constexpr int kWeighOperation = 1;
inline constexpr int kPrintOperation = 10;
inline constexpr int kRenumberOperation = 100;
// Numbers shorter than this are not looked up at the station.
inline constexpr std::size_t kStationMinNumber = 5;

// The station's steps for one consignment. The label printer is given by the window (it
// reports its own failures); the station keeps the consignment it found for renumbering by
// identifier until the new transfer number arrives.
class ScanStation {
 public:
  // Prints the label of consignment `id` (one copy); false when it failed.
  using PrintLabel = std::function<bool(std::int32_t id)>;
  ScanStation(store::Tables& tables, PrintLabel printLabel);

  // A code from the boxes; no operation at all counts as weighing alone (the dialog ticks
  // "称重" again).
  void setOperations(int code) { code_ = code == 0 ? kWeighOperation : code; }
  int operations() const { return code_; }
  bool weighing() const { return (code_ % 10) == 1; }
  bool printing() const { return (code_ / 10) % 10 == 1; }
  bool renumbering() const { return (code_ / 100) % 10 == 1; }

  struct Result {
    enum class Status {
      Ignored,        // number too short: nothing looked up
      NotFound,       // the beeps; the number is selected
      AwaitNewNumber, // renumbering: found, the new transfer number is scanned next
      NoChange,       // weighing alone and the weight unchanged: no notice, number selected
      Done,           // notice 1142 with `id` and `grams`; the number boxes are cleared
      Failed,         // a write failed (`error`); nothing more was done
      Gone,           // the consignment left the table before the new number arrived
    };
    Status status = Status::Ignored;
    std::int32_t id = 0;
    double originalWeight = 0;  // shown as "原重:%.3f" once found
    std::int32_t grams = 0;     // the new weight, 0 when it did not change
    std::u16string error;       // with Failed, or a write-back warning with the others
  };

  // Enter in the internal number box.
  Result scanInternal(std::u16string_view number, std::optional<std::int32_t> enteredGrams);
  // Enter in the transfer number box: the new number of the consignment waiting for one, else
  // a look-up by transfer number.
  Result scanTransfer(std::u16string_view number, std::optional<std::int32_t> enteredGrams);
  // "确认执行！": the internal number when given, else the transfer number.
  Result confirm(std::u16string_view internal, std::u16string_view transfer, std::optional<std::int32_t> enteredGrams);

  // The consignment waiting for its new transfer number, 0 when none.
  std::int32_t awaiting() const { return awaiting_; }
  void cancelAwaiting() { awaiting_ = 0; }

 private:
  Result lookUp(std::u16string_view number, NumberKind kind, std::optional<std::int32_t> enteredGrams);
  Result renumber(std::u16string_view number, std::optional<std::int32_t> enteredGrams);
  // Weighing and printing for the consignment found (and renumbered when asked).
  Result finish(std::int32_t id, double originalWeight, std::optional<std::int32_t> enteredGrams);

  store::Tables& tables_;
  PrintLabel printLabel_;
  int code_ = kWeighOperation;
  std::int32_t awaiting_ = 0;
};

}  // namespace orvane::scale
