#pragma once
// Waybill numbers: what the entry form needs from numbering (NumberSource), the numbers
// themselves (server series through OP 12, or numbers built on the workstation), the
// completion of the placeholder of numbers made before the customer was known, the tidy of
// every stored placeholder, and the index that keeps the duplicate check of waybill numbers
// cheap on large tables.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "entry/fields.h"
#include "entry/number_config.h"
#include "server/base_data.h"
#include "server/gateway.h"
#include "server/session.h"
#include "store/records.h"
#include "store/settings.h"
#include "store/tables.h"

namespace orvane::entry {

struct DrawnNumber {
  std::string number;   // GBK
  int segmentId = -1;   // the series' segment, -1 for a workstation number
  FillBlock fill;
  bool fromServer = false;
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

// NUM holds the placeholder "XXXXX" of a workstation number made before the customer was
// known: ASCII letters compared without case, double-byte characters skipped as units (a
// trail byte 0x58 is no "X").
inline constexpr std::string_view kPlaceholder = "XXXXX";
bool hasPlaceholder(std::string_view num);
// Every placeholder of `num` replaced by `code`, with the matcher above.
std::string replacePlaceholder(std::string_view num, std::string_view code);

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

// ---- Numbers from the server's series or the workstation ----------------------------------

// Sends one number request (OP 12) for a series and returns the answer body; nullopt when it
// could not be sent or no answer came (not logged in, transport failure).
class NumberRequester {
 public:
  virtual ~NumberRequester() = default;
  virtual std::optional<std::string> ask(std::string_view series) = 0;
};

// The OP 12 envelope: WER 1, ID 1, NUMBER 1, TS, the series followed by 0x07.
std::string numberRequestEnvelope(const server::EnvelopeContext& context, std::string_view series,
                                  std::uint32_t timestamp);
inline constexpr std::size_t kNumberAnswerBuffer = 4096;

// OP 12 to the gateway with the current login (each request reads the session snapshot).
class GatewayNumberRequester : public NumberRequester {
 public:
  GatewayNumberRequester(const server::GatewayConfig& gateway, const server::SessionStore& session,
                         std::string siteId, std::uint32_t localeId)
      : gateway_(gateway), session_(session), siteId_(std::move(siteId)), localeId_(localeId) {}
  std::optional<std::string> ask(std::string_view series) override;
  // The locale is known once start-up has read the environment.
  void setLocaleId(std::uint32_t localeId) { localeId_ = localeId; }

 private:
  const server::GatewayConfig& gateway_;
  const server::SessionStore& session_;
  std::string siteId_;
  std::atomic<std::uint32_t> localeId_;
};

// The number of an OP 12 answer: "1", a line feed and the number, 3 to 32 bytes in all. The
// number, with CR, LF and blanks trimmed, must have 8 to 30 bytes and hold no control byte
// and no quote (it goes into statements and files); anything else is no number.
std::optional<std::string> numberFromAnswer(std::string_view answer);

// The three-character date code of a day: two letters of the date table for the day of the
// year, the last digit of the year.
std::string dateCode(const LocalDate& date);

struct SeriesChoice {
  std::string series;  // empty: no series
  int segmentId = -1;
};

// What numbering reads: the reference data and the session as snapshots, the settings
// (program number, local numbering, default segment), the consignment table for the
// identifier an unsaved record will get, and the clock.
struct NumberServices {
  const server::BaseDataStore& baseData;
  const server::SessionStore& session;
  const store::AppSettings& settings;
  store::Tables* tables = nullptr;
  std::function<LocalDate()> today;
};

// The application's waybill numbers. Thread-safe: the one-to-many cursors and the requester
// are used under one mutex (held across the request, so concurrent callers draw one after
// the other); the upload worker may complete placeholders while the window draws numbers.
// No call may be made while holding the table lock: numbers for unsaved records read the
// next identifier under it, and requests go to the network.
class WaybillNumbers : public NumberSource {
 public:
  WaybillNumbers(NumberServices services, NumberRequester* requester);

  // The configuration read from emskind.txt (once, at start-up); every one-to-many list
  // starts at its first series.
  void setConfig(NumberConfig config);
  const NumberConfig& config() const { return config_; }

  SeriesChoice seriesForKind(std::string_view kindText) const;
  // The number for a series from the server; nullopt when not logged in, on a transport
  // failure or an answer that is no number.
  std::optional<std::string> requestNumber(std::string_view series);
  // A number from the kind's series (one-to-many lists in turn), with the segment used and
  // the fill block; nullopt when no series gave one.
  std::optional<DrawnNumber> numberForKind(std::string_view kindText);
  std::optional<DrawnNumber> newWaybillNumber(std::string_view kindCode, std::int32_t serial, bool useServer) override;
  int transferSegment(std::string_view kindCode, std::string_view kindName) const override;
  // The transfer segment of the kind a text names (name among the offered kinds, else code).
  int transferSegmentOf(std::string_view kindText) const;

  // Completes the placeholder of a record's NUM (a copy: callers write it back): a number
  // from the kind's series, with its fill block and transfer number, or else the customer
  // code in place of every placeholder. False, and the record unchanged, when NUM has no
  // placeholder, no customer is logged in, or no number could be made (no server number,
  // and local numbering off or no customer code). `segmentUsed` receives the series' segment or -1.
  bool fillPlaceholder(store::ShipmentRecord& record, int* segmentUsed = nullptr);
  // A customer is logged in (the tidy needs one).
  bool customerKnown() const { return services_.session.currentLogin()->customerId > 0; }

 private:
  struct KindRef {
    const server::ExpressKind* kind = nullptr;
    bool byName = false;
  };
  static KindRef findKind(const server::BaseData& data, std::string_view text);
  SeriesChoice seriesFor(const server::BaseData& data, std::string_view kindText) const;
  std::optional<std::string> requestLocked(std::string_view series);
  FillBlock fillFor(const server::BaseData& data, std::string_view key, std::string_view kindText) const;
  std::int32_t nextIdentifier() const;

  NumberServices services_;
  NumberConfig config_;
  std::mutex mutex_;  // cursors_ and requester_
  std::vector<std::size_t> cursors_;
  NumberRequester* requester_;
};

// ---- Completing stored placeholders -----------------------------------------------------------

enum class Completion {
  Skipped,      // the record is gone or its NUM holds no placeholder (any more)
  NotCompleted, // fillPlaceholder made no number
  Completed,    // written back
  NotWritten,   // changed in the table but not written back to disk
  Failed,       // the table refused the write
};

struct CompletedNumber {
  Completion result = Completion::Skipped;
  std::string oldNum;
  std::string newNum;
};

// Completes the placeholder of stored consignment `id`: copies it under the table lock,
// completes the copy without the lock (a request may go to the server), and writes back by id
// under the lock what the completion changed (NUM, and NO, CRESERVE, BY1-BY5 where it set
// them; NO only while the stored one is still short), unless the record went or its NUM
// changed meanwhile. The index learns the new number.
CompletedNumber completeStoredNumber(store::Tables& tables, NumIndex& index, WaybillNumbers& numbers, std::int32_t id);

struct TidyProgress {
  int total = 0;      // records with a placeholder when the tidy began
  int processed = 0;
  int completed = 0;
};

struct TidyRow {
  std::int32_t id = 0;
  std::string oldNum;
  std::string newNum;  // empty when not completed
};

struct TidyResult {
  TidyProgress progress;
  std::vector<TidyRow> rows;
  bool ran = false;         // false: no customer logged in, nothing done
  bool stopped = false;     // stopped before the last record
  bool notWritten = false;  // a change stayed in memory only
};

// The ids of the stored consignments whose NUM holds the placeholder (under the lock);
// `only` restricts them to the given ids (the list's selection) when not null.
std::vector<std::int32_t> placeholderRecords(store::Tables& tables, const std::vector<std::int32_t>* only = nullptr);

// Completes every placeholder of `ids` in turn, reporting after each record; `stop` is asked
// before each record. Needs a customer logged in. Flushes the consignment table at the end.
TidyResult tidyNumbers(store::Tables& tables, NumIndex& index, WaybillNumbers& numbers,
                       const std::vector<std::int32_t>& ids, const std::function<bool()>& stop,
                       const std::function<void(const TidyProgress&, const TidyRow&)>& progress);

}  // namespace orvane::entry
