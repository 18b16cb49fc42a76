/*
 * Draws waybill numbers for shipment records and completes the ones stored with a placeholder. A
 * number comes either from the gateway, for a series chosen from the kind's segment or a
 * one-to-many list, or is built locally from a date code, a serial and the program number, ending
 * in the customer code or the placeholder. NumIndex maps number texts to record ids; it catches up
 * on appended records and prunes stale ids lazily on lookup. WaybillNumbers keeps the number
 * configuration and the list cursors under its mutex. completeStoredNumber copies a record under
 * the table lock, asks the server without the lock, then writes back only the changed fields if
 * the stored number is unchanged; tidyNumbers runs it over a list of ids and flushes once at the
 * end.
 */
#include "entry/numbers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/system.h"
#include "server/endpoints.h"
#include "server/envelope.h"
#include "util/gbk_bytes.h"

namespace orvane::entry {

bool hasPlaceholder(std::string_view num) { return util::gbkFind(num, kPlaceholder, true) != std::string_view::npos; }

// Each search starts after the previous match, so an inserted code is never searched again; e.g.
// "AB", placeholder, "CD", placeholder with code "X1" gives "ABX1CDX1". A number without the
// placeholder comes back unchanged.
std::string replacePlaceholder(std::string_view num, std::string_view code) {
  std::string out;
  for (;;) {
    const std::size_t at = util::gbkFind(num, kPlaceholder, true);
    if (at == std::string_view::npos) break;
    out.append(num.substr(0, at));
    out.append(code);
    num = num.substr(at + kPlaceholder.size());
  }
  out.append(num);
  return out;
}

// A segment id of -1 (no segment) never applies, so a kind that has no transfer segment (-1) never
// matches either. For example, segment 3, transfer segment 3 and an empty NO apply; an NO of 7 or
// more bytes is kept.
bool transferNumberApplies(int segmentId, int transferSegment, std::string_view currentNo) {
  return segmentId >= 0 && segmentId == transferSegment && currentNo.size() < 7;
}

// Returns whether NO was overwritten with the record's NUM.
bool applyTransferNumber(store::ShipmentRecord& record, int segmentId, int transferSegment) {
  if (!transferNumberApplies(segmentId, transferSegment, store::getText(record.NO))) return false;
  const std::string num(store::getText(record.NUM));
  store::setText(record.NO, std::string_view(num));
  return true;
}

// Duplicate numbers are allowed: each NUM text keeps the ids of every record carrying it, and
// lastId_ becomes the highest id seen.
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

// A table whose last id dropped below lastId_ cannot be caught up, so it is rebuilt. Otherwise,
// e.g. with lastId_ 40 and trailing ids 38, 40, 41, 42, the backward walk stops at 40, then 41 and
// 42 are added and lastId_ becomes 42. A null record also ends the backward walk.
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

// Returns the first id in the bucket, other than self, whose record still carries num, or 0. Stale
// ids are removed only here, and an emptied bucket is erased, so the map does not keep dead
// numbers.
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

// The duplicate check keeps noteStored and a later catch-up from listing one id twice.
void NumIndex::add(std::int32_t id, std::string_view num) {
  std::vector<std::int32_t>& ids = ids_[std::string(num)];
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

// Before the first build nothing is recorded; the first catch-up rebuilds from the table anyway.
void NumIndex::noteStored(std::int32_t id, std::string_view num) {
  // Records appended by others before this one are still picked up by the next catch-up:
  // the last indexed identifier is left alone.
  if (built_) add(id, num);
}

// ---- Requests ----------------------------------------------------------------------------

std::string numberRequestEnvelope(const server::EnvelopeContext& context, std::string_view series,
                                  std::uint32_t timestamp) {
  std::string payload(series);
  payload += server::kItemEnd;
  return server::formatEnvelope(context, 1, static_cast<int>(server::Op::NumberRequest), 1, 1, timestamp, payload);
}

// Gives nothing when nobody is logged in or the post returns a negative count; otherwise the raw
// answer, never longer than kNumberAnswerBuffer.
std::optional<std::string> GatewayNumberRequester::ask(std::string_view series) {
  const std::shared_ptr<const server::ServerSession> login = session_.currentLogin();
  if (!login->loggedIn()) return std::nullopt;
  const std::string envelope =
      numberRequestEnvelope(server::envelopeContext(*login, siteId_, localeId_), series, platform::tickCount());
  std::vector<char> buffer(kNumberAnswerBuffer);
  const int n = server::postGateway(gateway_, server::endpoints::kTrans, envelope, buffer.data(), buffer.size());
  if (n < 0) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// The answer must be "1\n" followed by the number, 3 to 32 bytes in all. The number is trimmed of
// CR, LF and spaces at both ends and must then be 8 to 30 bytes, free of control bytes, DEL and
// quotes, and must not end inside a GBK double-byte character. Example: "1\nAB12345678\r\n" gives
// "AB12345678".
std::optional<std::string> numberFromAnswer(std::string_view answer) {
  if (answer.size() <= 2 || answer.size() > 32 || answer[0] != '1' || answer[1] != '\n') return std::nullopt;
  std::string_view number = answer.substr(2);
  auto trimmable = [](char c) { return c == '\r' || c == '\n' || c == ' '; };
  while (!number.empty() && trimmable(number.front())) number.remove_prefix(1);
  while (!number.empty() && trimmable(number.back())) number.remove_suffix(1);
  if (number.size() < 8 || number.size() > 30) return std::nullopt;
  for (char c : number) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '\'' || c == '"') return std::nullopt;
  }
  if (util::gbkCutLength(number, number.size()) != number.size()) return std::nullopt;
  return std::string(number);
}

// ---- Workstation numbers -------------------------------------------------------------------

namespace {

// Twenty letters, so each letter is one base-20 digit; the assertion counts the terminator as
// well.
constexpr char kDateLetters[] = "ABCDEFGHKMNPRSTUWXYZ";  // A-Z without I J L O Q V
static_assert(sizeof kDateLetters == 21);

// Only the month is clamped; the day is added as it is, so the caller clamps the result. From
// March on, a leap year adds one day.
int dayOfYear(const LocalDate& d) {
  static constexpr int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  const int month = std::clamp(d.month, 1, 12);
  return kBefore[month - 1] + d.day + (leap && month > 2 ? 1 : 0);
}

std::string fieldString(std::string_view text) { return std::string(text); }

}  // namespace

// Two base-20 letters for the day of the year, then the year's last digit. Example: 14 February
// 2024 is day 45, 45/20=2 gives 'C', 45%20=5 gives 'F', and the year gives '4', so "CF4". Day 366
// gives "YG". The +10 keeps the digit in 0..9 for a negative year.
std::string dateCode(const LocalDate& date) {
  const int d = std::clamp(dayOfYear(date), 1, 366);
  std::string code;
  code += kDateLetters[(d / 20) % 20];
  code += kDateLetters[d % 20];
  code += static_cast<char>('0' + ((date.year % 10) + 10) % 10);
  return code;
}

WaybillNumbers::WaybillNumbers(NumberServices services, NumberRequester* requester)
    : services_(std::move(services)), requester_(requester) {}

// The cursors are reset to one per one-to-many list, under the same mutex as the draws, so a draw
// never sees a list count that differs from the cursor count.
void WaybillNumbers::setConfig(NumberConfig config) {
  std::lock_guard lock(mutex_);
  config_ = std::move(config);
  cursors_.assign(config_.oneToMany.size(), 0);
}

// An offered kind found by name wins (byName true). Otherwise the text is looked up by code among
// all kinds, and the kind may be null.
WaybillNumbers::KindRef WaybillNumbers::findKind(const server::BaseData& data, std::string_view text) {
  for (std::size_t i : data.offeredKinds()) {
    if (i < data.kinds().size() && data.kinds()[i].name == text) return {&data.kinds()[i], true};
  }
  return {data.kindByCode(text), false};
}

// The first segment naming the kind's code or name decides. A positive id asks for the series
// "<id>*"; any other id asks for the series named by the code itself. Example: segment {7, "EMS"}
// gives "7*" and segment 7. Failing that, a positive default segment id is used. Otherwise the
// series is the kind code, empty for an unknown kind, which requestLocked refuses, with segment
// -1.
SeriesChoice WaybillNumbers::seriesFor(const server::BaseData& data, std::string_view kindText) const {
  const KindRef ref = findKind(data, kindText);
  // A text that names no kind is looked up in the segments as it is.
  const std::string_view code = ref.kind ? std::string_view(ref.kind->code) : kindText;
  const std::string_view name = ref.kind ? std::string_view(ref.kind->name) : kindText;
  for (const KindSegment& s : config_.segments) {
    if (s.name != code && s.name != name) continue;
    SeriesChoice c;
    c.series = s.id > 0 ? std::to_string(static_cast<unsigned>(s.id)) + "*" : std::string(code);
    c.segmentId = s.id;
    return c;
  }
  const int fallback = services_.settings.defaultSegmentId;
  if (fallback > 0) return {std::to_string(static_cast<unsigned>(fallback)) + "*", fallback};
  return {ref.kind ? ref.kind->code : std::string(), -1};
}

SeriesChoice WaybillNumbers::seriesForKind(std::string_view kindText) const {
  return seriesFor(*services_.baseData.current(), kindText);
}

// The caller must hold mutex_. Every answer passes through numberFromAnswer, so only numbers of 8
// to 30 bytes come back.
std::optional<std::string> WaybillNumbers::requestLocked(std::string_view series) {
  if (!requester_ || series.empty()) return std::nullopt;
  if (!services_.session.currentLogin()->loggedIn()) return std::nullopt;
  std::optional<std::string> answer = requester_->ask(series);
  if (!answer) return std::nullopt;
  return numberFromAnswer(*answer);
}

std::optional<std::string> WaybillNumbers::requestNumber(std::string_view series) {
  std::lock_guard lock(mutex_);
  return requestLocked(series);
}

// Keys are tried in this order: key, then kindText when it differs, then the kind's other text. An
// empty key never matches, and no match gives an empty block, which leaves every field alone.
FillBlock WaybillNumbers::fillFor(const server::BaseData& data, std::string_view key, std::string_view kindText) const {
  auto find = [&](std::string_view k) -> const FillBlock* {
    if (k.empty()) return nullptr;
    for (const FillEntry& f : config_.fills)
      if (f.key == k) return &f.block;
    return nullptr;
  };
  if (const FillBlock* b = find(key)) return *b;
  std::vector<std::string_view> others;
  if (kindText != key) others.push_back(kindText);
  const KindRef ref = findKind(data, kindText);
  if (ref.kind) {
    // The other text of the kind: its code for a kind found by name, its name otherwise.
    const std::string_view other = ref.byName ? std::string_view(ref.kind->code) : std::string_view(ref.kind->name);
    others.push_back(other);
  }
  for (std::string_view k : others)
    if (const FillBlock* b = find(k)) return *b;
  return {};
}

// The reference data is taken before locking. One-to-many lists are consulted only when seriesKind
// is 0, and the first list naming the text, the kind's code or the kind's name is used.
std::optional<DrawnNumber> WaybillNumbers::numberForKind(std::string_view kindText) {
  const std::shared_ptr<const server::BaseData> data = services_.baseData.current();
  std::lock_guard lock(mutex_);
  const SeriesChoice choice = seriesFor(*data, kindText);
  std::optional<std::size_t> list;
  if (config_.seriesKind == 0) {
    const KindRef ref = findKind(*data, kindText);
    for (std::size_t i = 0; i < config_.oneToMany.size() && !list; ++i) {
      const std::string& k = config_.oneToMany[i].kind;
      if (k == kindText || (ref.kind && (k == ref.kind->code || k == ref.kind->name))) list = i;
    }
  }
  if (!list) {
    std::optional<std::string> number = requestLocked(choice.series);
    if (!number) return std::nullopt;
    DrawnNumber d;
    d.fromServer = true;
    d.number = std::move(*number);
    d.segmentId = choice.segmentId;
    d.fill = fillFor(*data, kindText, kindText);
    return d;
  }
  // The list is tried once around, starting at its cursor, and a series that gives no number is
  // skipped. A virtual id with a positive id turns a series name into "<id>*". With seriesMode 1
  // the cursor moves past the series that succeeded; otherwise it stays at 0, so the first working
  // series is always preferred. Example: three series, cursor 1, series 1 fails and series 2
  // answers, so the cursor becomes 0. Lists are never empty, which keeps % count defined.
  const OneToMany& series = config_.oneToMany[*list];
  const std::size_t count = series.series.size();
  const std::size_t start = cursors_[*list] % count;
  for (std::size_t step = 0; step < count; ++step) {
    const std::size_t at = (start + step) % count;
    const std::string& name = series.series[at];
    std::string request = name;
    for (const KindSegment& v : config_.virtualIds) {
      if (v.name != name) continue;
      if (v.id > 0) request = std::to_string(static_cast<unsigned>(v.id)) + "*";
      break;
    }
    std::optional<std::string> number = requestLocked(request);
    if (!number) continue;
    DrawnNumber d;
    d.fromServer = true;
    d.number = std::move(*number);
    // The segment comes from the kind's own choice, not from the list series used.
    d.segmentId = choice.segmentId;
    d.fill = fillFor(*data, name, kindText);
    if (config_.seriesMode == 1) cursors_[*list] = (at + 1) % count;
    return d;
  }
  return std::nullopt;
}

// One past the table's last id, read under the table lock; without tables, 1.
std::int32_t WaybillNumbers::nextIdentifier() const {
  if (!services_.tables) return 1;
  platform::EventGuard guard(services_.tables->lock);
  return services_.tables->shipments.lastId() + 1;
}

std::optional<DrawnNumber> WaybillNumbers::newWaybillNumber(std::string_view kindCode, std::int32_t serial,
                                                            bool useServer) {
  const std::shared_ptr<const server::ServerSession> login = services_.session.currentLogin();
  if (login->numberFlag && useServer && !kindCode.empty()) {
    // numberForKind only yields numbers of 8 to 30 bytes.
    if (std::optional<DrawnNumber> d = numberForKind(kindCode)) return d;
  }
  // Local number: date code, the id modulo 10000 as four digits, the program number, then the code
  // or the placeholder. Example: "CF4", id 123457 and program 2 give "CF434572" plus the code. A
  // serial below 1 falls back to the next table id.
  const LocalDate today = services_.today ? services_.today() : LocalDate{};
  const std::int32_t id = serial >= 1 ? serial : nextIdentifier();
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(id % 10000));
  DrawnNumber d;
  d.number = dateCode(today) + digits + std::to_string(static_cast<unsigned>(services_.settings.program.programNumber));
  // Without a code the number keeps the placeholder, so the code is put in once it is known.
  const bool ownCode = login->customerId > 0 && services_.settings.localNumbering && !login->customerCode.empty();
  d.number += ownCode ? login->customerCode : std::string(kPlaceholder);
  return d;
}

// The first transfer kind naming the code or the name gives its id; -1 means no transfer number.
int WaybillNumbers::transferSegment(std::string_view kindCode, std::string_view kindName) const {
  for (const KindSegment& s : config_.transferKinds)
    if (s.name == kindCode || s.name == kindName) return s.id;
  return -1;
}

int WaybillNumbers::transferSegmentOf(std::string_view kindText) const {
  const std::shared_ptr<const server::BaseData> data = services_.baseData.current();
  const KindRef ref = findKind(*data, kindText);
  if (!ref.kind) return transferSegment(kindText, kindText);
  return transferSegment(ref.kind->code, ref.kind->name);
}

// Only a number containing the placeholder and a login with a positive customer id are handled.
// With the number flag set, a server number replaces the whole number, its non-empty fill values
// overwrite the reserved fields, and NO may take the number. If no server number is drawn, the
// customer code is put in place when local numbering is on. segmentUsed stays -1 unless a server
// number was used.
bool WaybillNumbers::fillPlaceholder(store::ShipmentRecord& record, int* segmentUsed) {
  if (segmentUsed) *segmentUsed = -1;
  // An owned copy, because the record's NUM is rewritten from it at the end.
  const std::string num = fieldString(store::getText(record.NUM));
  if (!hasPlaceholder(num)) return false;
  const std::shared_ptr<const server::ServerSession> login = services_.session.currentLogin();
  if (login->customerId <= 0) return false;
  const std::string kindText = fieldString(store::getText(record.EMSKIND));
  if (login->numberFlag) {
    if (std::optional<DrawnNumber> d = numberForKind(kindText)) {
      store::setText(record.NUM, std::string_view(d->number));
      if (!d->fill.by[0].empty()) store::setText(record.BY1, std::string_view(d->fill.by[0]));
      if (!d->fill.by[1].empty()) store::setText(record.BY2, std::string_view(d->fill.by[1]));
      if (!d->fill.by[2].empty()) store::setText(record.BY3, std::string_view(d->fill.by[2]));
      if (!d->fill.by[3].empty()) store::setText(record.BY4, std::string_view(d->fill.by[3]));
      if (!d->fill.by[4].empty()) store::setText(record.BY5, std::string_view(d->fill.by[4]));
      if (!d->fill.creserve.empty()) store::setText(record.CRESERVE, std::string_view(d->fill.creserve));
      applyTransferNumber(record, d->segmentId, transferSegmentOf(kindText));
      if (segmentUsed) *segmentUsed = d->segmentId;
      return true;
    }
  }
  // Without a code the placeholder would just vanish from the number.
  if (!services_.settings.localNumbering || login->customerCode.empty()) return false;
  store::setText(record.NUM, std::string_view(replacePlaceholder(num, login->customerCode)));
  return true;
}

// ---- Completing stored placeholders -----------------------------------------------------------

CompletedNumber completeStoredNumber(store::Tables& tables, NumIndex& index, WaybillNumbers& numbers, std::int32_t id) {
  // Nothing happens, with the default result, when the record is gone or has no placeholder.
  CompletedNumber out;
  store::ShipmentRecord copy{};
  {
    platform::EventGuard guard(tables.lock);
    const store::ShipmentRecord* r = tables.shipments.byId(id);
    if (!r || !hasPlaceholder(store::getText(r->NUM))) return out;
    copy = *r;
  }
  // The untouched copy shows afterwards which fields fillPlaceholder changed.
  const store::ShipmentRecord original = copy;
  out.oldNum = fieldString(store::getText(copy.NUM));
  // Without the lock: this may ask the server.
  if (!numbers.fillPlaceholder(copy)) {
    out.result = Completion::NotCompleted;
    return out;
  }
  out.newNum = fieldString(store::getText(copy.NUM));
  platform::EventGuard guard(tables.lock);
  const int at = tables.shipments.indexOfId(id);
  const store::ShipmentRecord* current = at >= 0 ? tables.shipments.at(at) : nullptr;
  // Gone, or renumbered by someone else meanwhile: the stored record is left as it is.
  if (!current || store::getText(current->NUM) != out.oldNum) {
    out.result = Completion::Skipped;
    out.newNum.clear();
    return out;
  }
  // Only what the completion changed goes over the stored record: the clerk may have saved
  // other fields of it while the request was out, and those edits stay.
  store::ShipmentRecord updated = *current;
  auto carry = [](char* to, const char* before, const char* after, std::size_t size) {
    if (std::memcmp(before, after, size) != 0) std::memcpy(to, after, size);
  };
  // The number is always taken; the other fields only when the completion changed them.
  std::memcpy(updated.NUM, copy.NUM, sizeof updated.NUM);
  carry(updated.CRESERVE, original.CRESERVE, copy.CRESERVE, sizeof updated.CRESERVE);
  carry(updated.BY1, original.BY1, copy.BY1, sizeof updated.BY1);
  carry(updated.BY2, original.BY2, copy.BY2, sizeof updated.BY2);
  carry(updated.BY3, original.BY3, copy.BY3, sizeof updated.BY3);
  carry(updated.BY4, original.BY4, copy.BY4, sizeof updated.BY4);
  carry(updated.BY5, original.BY5, copy.BY5, sizeof updated.BY5);
  // The number becomes the transfer number only while the stored one is still short.
  if (std::memcmp(original.NO, copy.NO, sizeof copy.NO) != 0 && store::getText(updated.NO).size() < 7)
    std::memcpy(updated.NO, copy.NO, sizeof updated.NO);
  // Zero means the update failed. A positive count means it was written; any other value is kept
  // only in the mapping and reported as NotWritten.
  const int written = tables.shipments.update(at, updated);
  if (written == 0) {
    out.result = Completion::Failed;
    out.newNum.clear();
    return out;
  }
  // Made (on disk or only in the mapping): the number is taken either way.
  index.noteStored(id, out.newNum);
  out.result = written > 0 ? Completion::Completed : Completion::NotWritten;
  return out;
}

// Ids in table order, read under the lock; a null list takes every record with a placeholder.
std::vector<std::int32_t> placeholderRecords(store::Tables& tables, const std::vector<std::int32_t>* only) {
  std::vector<std::int32_t> ids;
  platform::EventGuard guard(tables.lock);
  for (int i = 0; i < tables.shipments.count(); ++i) {
    const store::ShipmentRecord* r = tables.shipments.at(i);
    if (!r || !hasPlaceholder(store::getText(r->NUM))) continue;
    if (only && std::find(only->begin(), only->end(), r->id) == only->end()) continue;
    ids.push_back(r->id);
  }
  return ids;
}

// Returns with ran false when no customer is known. stop is checked before each record. Skipped
// records still count as processed and reach progress, but are left out of rows. The flush runs
// once at the end, even after a stop, and a flush result other than 1 marks notWritten.
TidyResult tidyNumbers(store::Tables& tables, NumIndex& index, WaybillNumbers& numbers,
                       const std::vector<std::int32_t>& ids, const std::function<bool()>& stop,
                       const std::function<void(const TidyProgress&, const TidyRow&)>& progress) {
  TidyResult result;
  if (!numbers.customerKnown()) return result;
  result.progress.total = static_cast<int>(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (stop && stop()) {
      result.stopped = true;
      break;
    }
    const CompletedNumber c = completeStoredNumber(tables, index, numbers, ids[i]);
    TidyRow row{ids[i], c.oldNum, c.newNum};
    ++result.progress.processed;
    if (c.result == Completion::Completed || c.result == Completion::NotWritten) ++result.progress.completed;
    if (c.result == Completion::NotWritten) result.notWritten = true;
    if (c.result != Completion::Skipped) result.rows.push_back(row);
    if (progress) progress(result.progress, row);
  }
  result.ran = true;
  platform::EventGuard guard(tables.lock);
  if (tables.shipments.flush() != 1) result.notWritten = true;
  return result;
}

}  // namespace orvane::entry
