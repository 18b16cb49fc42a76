/*
 * Drives the checkpoint scan entry form and its list. CheckpointForm keeps the box texts in
 * values_ together with the kind, exception, language and position, plus id_ (-1 while a new scan
 * is entered) and courierLocked_; applyKindRules sets the next station and the courier lock from
 * the kind. save() runs buildScan, which checks each box and converts it into a zeroed
 * CheckpointScan, and then write(), which checks for a duplicate number and updates or appends
 * under the table lock. Each action returns a ScanUpdate naming the box to focus and any error,
 * saved scan or removed id. CheckpointList mirrors the stored scans as display rows numbered from
 * 1 and is kept current with saved, removed and refused instead of reloading.
 */
#include "records/checkpoint_form.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "entry/table_access.h"
#include "platform/auto_reset_event.h"
#include "store/settings.h"
#include "util/encoding.h"
#include "util/numbers.h"

namespace orvane::records {
namespace {

using store::CheckpointScan;

// Indexed by values_.language: buildScan fills only the Chinese pair for 0, only the English pair
// for 1, and both for 2.
constexpr std::u16string_view kLanguageNames[] = {u"中文", u"英文", u"双语"};
// Index 0 stands for no exception chosen; only indexes 1 and above are ever stored.
constexpr std::u16string_view kExceptionNames[] = {u"选择状态", u"超时",   u"扣关", u"地址错误",
                                                    u"快件丢失", u"退件", u"其它异常", u"销毁"};
// A chosen index is stored as index + 3 (index 2 is stored as 5); loadScan subtracts it again, and
// a code that gives 0 or less, or one past the list, reads back as no exception.
constexpr int kExceptionCodeOffset = 3;

// Stored texts are GBK; the form works in UTF-16.
std::u16string wide(std::string_view gbk) { return util::gbkToUtf16(gbk); }

template <std::size_t N>
std::u16string wideField(const char (&field)[N]) {
  // The field is passed with its full size N, so a field that fills its whole array is still
  // bounded.
  return wide(util::fieldText(field, N));
}

// Places and messages may hold characters GBK lacks as references: shown as the characters.
template <std::size_t N>
std::u16string decodedField(const char (&field)[N]) {
  std::u16string text = wideField(field);
  util::decodeReferences(text);
  return text;
}

template <std::size_t N>
void storeGbk(char (&field)[N], std::string_view gbk) {
  util::copyGbkField(field, N, gbk);
}

std::u16string decimal(long long n) { return util::utf8ToUtf16(std::to_string(n)); }

std::u16string twoDigits(int n) {
  std::u16string s = decimal(n);
  // One digit gets a leading zero: 7 gives "07", 12 stays "12".
  return s.size() < 2 ? u"0" + s : s;
}

ScanError dataError(std::u16string text, std::optional<ScanBox> field) {
  // Data errors carry kDataErrorCaption and changeMade false, so save() treats them as nothing
  // written and focuses the box.
  return ScanError{std::move(text), std::u16string(util::kDataErrorCaption), field, false};
}

// Length check of one box through the common field check; the GBK text in `out`.
std::optional<ScanError> take(std::u16string_view value, std::string& out, int minLen, int maxLen,
                              std::u16string_view label, bool keepReferences, ScanBox box) {
  // minLen and maxLen are passed straight to util::takeFieldText, which also produces the message
  // text on failure.
  const util::FieldTextResult r = util::takeFieldText(value, out, minLen, maxLen, label, keepReferences);
  if (r.ok()) return std::nullopt;
  return dataError(r.message(), box);
}

// The first `count` runs of ASCII digits of a text (anything else separates them); the
// numbers not found are 0. Long runs are capped: they cannot make a valid date either way.
template <std::size_t Count>
std::array<long long, Count> leadingNumbers(std::u16string_view text) {
  std::array<long long, Count> numbers{};
  std::size_t found = 0;
  std::size_t i = 0;
  // Example: "2024-03-05 14:30" gives {2024, 3, 5, 14, 30, 0}.
  while (found < Count && i < text.size()) {
    if (text[i] < u'0' || text[i] > u'9') {
      ++i;
      continue;
    }
    long long n = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
      if (n < 1000000) n = n * 10 + (text[i] - u'0');
    numbers[found++] = n;
  }
  return numbers;
}

bool validDate(long long year, long long month, long long day) {
  // The range test comes first; year_month_day::ok() then rejects days the month lacks, such as
  // 2023-02-29 or 04-31.
  if (year < 1900 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return false;
  using namespace std::chrono;
  return year_month_day{std::chrono::year{static_cast<int>(year)}, std::chrono::month{static_cast<unsigned>(month)},
                        std::chrono::day{static_cast<unsigned>(day)}}
      .ok();
}

ScanError fromEntry(const entry::InputError& e, std::optional<ScanBox> field) {
  // The entry error's caption and changeMade are kept, so save() can tell whether the table
  // changed despite the error.
  return ScanError{e.text, e.caption, field, e.changeMade};
}

}  // namespace

std::span<const std::u16string_view> scanLanguageNames() { return kLanguageNames; }
std::span<const std::u16string_view> exceptionNames() { return kExceptionNames; }

std::u16string scanTimeText(const std::tm& t) {
  // tm_year counts from 1900 and tm_mon from 0: a tm for 5 March 2024 09:07 gives "2024-03-05
  // 09:07".
  return decimal(t.tm_year + 1900) + u"-" + twoDigits(t.tm_mon + 1) + u"-" + twoDigits(t.tm_mday) + u" " +
         twoDigits(t.tm_hour) + u":" + twoDigits(t.tm_min);
}

std::u16string fillMessage(std::u16string_view message, std::u16string_view courier, std::u16string_view nextStation,
                           std::u16string_view place) {
  struct Placeholder {
    std::u16string_view mark;
    std::u16string_view value;
  };
  // The marks start with different characters, so at most one matches at any position; replacement
  // text is not scanned again, so a "%s" inside a courier name stays as written.
  const Placeholder placeholders[] = {{u"%s", courier}, {u"[下一站]", nextStation}, {u"[地点]", place}};
  std::u16string out;
  out.reserve(message.size());
  std::size_t i = 0;
  while (i < message.size()) {
    const Placeholder* hit = nullptr;
    for (const Placeholder& p : placeholders)
      if (message.substr(i, p.mark.size()) == p.mark) hit = &p;
    if (hit) {
      out += hit->value;
      i += hit->mark.size();
    } else {
      out += message[i++];
    }
  }
  return out;
}

// ---- The form -------------------------------------------------------------------------------

CheckpointForm::CheckpointForm(CheckpointContext context) : ctx_(std::move(context)) { resetForNew(); }

// Each call asks the session for its current login rather than keeping one.
std::shared_ptr<const server::ServerSession> CheckpointForm::login() const { return ctx_.session.currentLogin(); }

std::u16string CheckpointForm::stationCode() const { return wide(login()->station.code); }

std::u16string CheckpointForm::currentTime() const {
  // A clock supplied in the context replaces the system's local time.
  if (ctx_.now) return scanTimeText(ctx_.now());
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return scanTimeText(local);
}

std::u16string CheckpointForm::title() const {
  return id_ < 0 ? std::u16string(kScanNewTitle) : u"修改检查点信息:" + decimal(id_);
}

// Arrival, delivery and signed put this station's code into the next station; departure and
// exception leave that box as typed. Every kind clears the courier box.
void CheckpointForm::applyKindRules() {
  switch (values_.kind) {
    case kArrival:
      values_[ScanBox::NextStation] = stationCode();
      courierLocked_ = true;
      break;
    case kDelivery:
    case kSigned:
      values_[ScanBox::NextStation] = stationCode();
      courierLocked_ = false;
      break;
    default:  // departure and exception: the clerk types the next station
      courierLocked_ = true;
      break;
  }
  values_[ScanBox::Courier].clear();
}

ScanUpdate CheckpointForm::selectKind(int kind) {
  ScanUpdate update;
  // A kind outside 0..kScanKindCount-1 is ignored and nothing is focused.
  if (kind < 0 || kind >= kScanKindCount) return update;
  values_.kind = kind;
  applyKindRules();
  // When the courier box is open the focus goes there first, otherwise straight to the number.
  update.focus = courierLocked_ ? ScanBox::Num : ScanBox::Courier;
  return update;
}

ScanUpdate CheckpointForm::toggleCourierLock() {
  // Only delivery and signed can open the courier box; every other kind keeps it locked.
  if (values_.kind == kDelivery || values_.kind == kSigned) courierLocked_ = !courierLocked_;
  ScanUpdate update;
  if (!courierLocked_) update.focus = ScanBox::Courier;
  return update;
}

ScanUpdate CheckpointForm::togglePosition() {
  values_.afterFlight = !values_.afterFlight;
  return {};
}

ScanUpdate CheckpointForm::stampTime() {
  values_[ScanBox::BizDate] = currentTime();
  return {};
}

ScanUpdate CheckpointForm::fillStationDefaults() {
  ScanUpdate update;
  const auto session = login();
  // Without a login the place and message boxes are left as they are.
  if (!session->loggedIn()) {
    update.error = ScanError{std::u16string(kLoginFirstText), {}, std::nullopt, false};
    return update;
  }
  auto decoded = [](const std::string& gbk) {
    std::u16string text = wide(gbk);
    util::decodeReferences(text);
    return text;
  };
  values_[ScanBox::PlaceCn] = decoded(session->station.chinesePlace);
  values_[ScanBox::MessageCn] = decoded(session->station.chineseMessage);
  values_[ScanBox::PlaceEn] = decoded(session->station.englishPlace);
  values_[ScanBox::MessageEn] = decoded(session->station.englishMessage);
  return update;
}

ScanUpdate CheckpointForm::toggleOnline() {
  ScanUpdate update;
  if (!login()->loggedIn()) {
    update.error = ScanError{std::u16string(kLoginFirstText), {}, std::nullopt, false};
    return update;
  }
  online_ = !online_;
  return update;
}

// Clears the scan's own boxes but keeps kind, language, position, exception and, except for
// arrival, the next station, so the next scan reuses the settings; the constructor relies on it to
// set the date and id_.
ScanUpdate CheckpointForm::resetForNew() {
  id_ = -1;
  values_[ScanBox::BizDate] = currentTime();
  for (ScanBox box : {ScanBox::MessageCn, ScanBox::MessageEn, ScanBox::Courier, ScanBox::Num, ScanBox::PlaceCn,
                      ScanBox::PlaceEn})
    values_[box].clear();
  // For arrival the rules run again, putting the station code back into the next station.
  if (values_.kind == kArrival) applyKindRules();
  ScanUpdate update;
  update.focus = courierLocked_ ? ScanBox::Num : ScanBox::Courier;
  return update;
}

ScanUpdate CheckpointForm::loadScan(std::int32_t id) {
  ScanUpdate update;
  std::optional<CheckpointScan> scan;
  {
    platform::EventGuard guard(ctx_.tables.lock);
    // The scan is copied while the lock is held, so the form uses its own copy after release.
    if (const CheckpointScan* stored = ctx_.tables.checks.byId(id)) scan = *stored;
  }
  // A non-positive id is refused the same way as a scan no longer stored.
  if (!scan || id <= 0) {
    update.error = dataError(std::u16string(entry::kRecordGoneText), std::nullopt);
    return update;
  }
  id_ = scan->id;
  // A kind byte from a damaged file shows as an arrival rather than as no kind at all.
  values_.kind = scan->kind < kScanKindCount ? scan->kind : kArrival;
  applyKindRules();
  const int exception = scan->exceptionCode - kExceptionCodeOffset;
  values_.exception = values_.kind == kException && exception > 0 &&
                              exception < static_cast<int>(std::size(kExceptionNames))
                          ? exception
                          : 0;
  // A language byte above 2 shows as 0.
  values_.language = scan->language <= 2 ? scan->language : 0;
  // Position and next station are read only when the kind just applied shows them; otherwise the
  // values set by applyKindRules stay.
  if (positionShown()) values_.afterFlight = scan->position == kAfterFlight;
  if (nextStationEditable()) values_[ScanBox::NextStation] = wideField(scan->nextStation);
  values_[ScanBox::Courier] = wideField(scan->courierOrSigner);
  values_[ScanBox::BizDate] = wideField(scan->bizDate);
  values_[ScanBox::PlaceCn] = decodedField(scan->placeCn);
  values_[ScanBox::MessageCn] = decodedField(scan->messageCn);
  values_[ScanBox::PlaceEn] = decodedField(scan->placeEn);
  values_[ScanBox::MessageEn] = decodedField(scan->messageEn);
  values_[ScanBox::Num] = wideField(scan->num);
  update.focus = ScanBox::Num;
  return update;
}

std::optional<ScanError> CheckpointForm::buildScan(CheckpointScan& scan) const {
  // Zeroed first so every field this scan does not fill, such as signTime, the courier for other
  // kinds, or the exception code, is stored as zero bytes.
  std::memset(&scan, 0, sizeof scan);
  scan.id = id_;

  std::string date;
  if (auto e = take(values_[ScanBox::BizDate], date, 8, 30, entry::kDateLabel, false, ScanBox::BizDate)) return e;
  // Missing parts read as 0, so a date without seconds has second 0.
  const auto n = leadingNumbers<6>(entry::trimmed(values_[ScanBox::BizDate]));
  // The signing time is sent as a date-time value: an hour of 25 or a minute of 75 would make
  // the server refuse the scan at upload, long after the clerk could correct it.
  const bool timeValid = values_.kind != kSigned || (n[3] <= 23 && n[4] <= 59 && n[5] <= 59);
  // The date is checked for every kind; the hour, minute and second only for signed scans.
  if (!validDate(n[0], n[1], n[2]) || !timeValid)
    return dataError(std::u16string(kScanDateInvalidText), ScanBox::BizDate);
  storeGbk(scan.bizDate, date);
  if (values_.kind == kSigned) {
    // Example: a date box "2024-03-05 14:30" becomes the sign time "2024.03.05 14:30:00".
    const std::u16string signTime = decimal(n[0]) + u"." + twoDigits(static_cast<int>(n[1])) + u"." +
                                    twoDigits(static_cast<int>(n[2])) + u" " + twoDigits(static_cast<int>(n[3])) +
                                    u":" + twoDigits(static_cast<int>(n[4])) + u":" + twoDigits(static_cast<int>(n[5]));
    storeGbk(scan.signTime, util::utf16ToGbk(signTime));
  }

  std::string num;
  if (auto e = take(values_[ScanBox::Num], num, 7, 30, u"运单号", false, ScanBox::Num)) return e;
  storeGbk(scan.num, num);

  scan.language = static_cast<std::uint8_t>(std::clamp(values_.language, 0, 2));
  scan.position = values_.afterFlight ? kAfterFlight : kBeforeFlight;
  scan.kind = static_cast<std::uint8_t>(values_.kind);
  std::string text;
  if (values_.kind == kDelivery || values_.kind == kSigned) {
    const bool signer = values_.kind == kSigned;
    // A signer is required (at least 1), a delivering courier may be empty; both keep character
    // references.
    if (auto e = take(values_[ScanBox::Courier], text, signer ? 1 : 0, 15, signer ? u"签收人" : u"派件人", true,
                      ScanBox::Courier))
      return e;
    storeGbk(scan.courierOrSigner, text);
  }
  if (nextStationEditable()) {
    if (auto e = take(values_[ScanBox::NextStation], text, 0, 15, u"下一站", false, ScanBox::NextStation)) return e;
    storeGbk(scan.nextStation, text);
  }

  // The trimmed courier and next station fill the placeholders of both messages.
  const std::u16string_view courier = entry::trimmed(values_[ScanBox::Courier]);
  const std::u16string_view next = entry::trimmed(values_[ScanBox::NextStation]);
  struct Pair {
    bool wanted;
    ScanBox placeBox, messageBox;
    std::u16string_view placeLabel, messageLabel;
    char (&place)[128];
    char (&message)[256];
  };
  // The references let one loop fill the Chinese and English fields of `scan`; the limits below
  // stay two bytes under their arrays.
  const Pair pairs[] = {
      {scan.language != 1, ScanBox::PlaceCn, ScanBox::MessageCn, u"中文_地点", u"中文_信息", scan.placeCn,
       scan.messageCn},
      {scan.language != 0, ScanBox::PlaceEn, ScanBox::MessageEn, u"英文_地点", u"英文_信息", scan.placeEn,
       scan.messageEn},
  };
  for (const Pair& p : pairs) {
    if (!p.wanted) continue;
    // The message is filled in before its length is checked, so a long courier name can push it
    // past 254.
    const std::u16string message =
        fillMessage(entry::trimmed(values_[p.messageBox]), courier, next, entry::trimmed(values_[p.placeBox]));
    if (auto e = take(values_[p.placeBox], text, 0, 126, p.placeLabel, true, p.placeBox)) return e;
    storeGbk(p.place, text);
    if (auto e = take(message, text, 0, 254, p.messageLabel, true, p.messageBox)) return e;
    storeGbk(p.message, text);
  }

  // The code is set only for an exception scan with a real choice; other scans keep 0.
  if (values_.kind == kException && values_.exception > 0 &&
      values_.exception < static_cast<int>(std::size(kExceptionNames)))
    scan.exceptionCode = static_cast<std::uint8_t>(values_.exception + kExceptionCodeOffset);
  return std::nullopt;
}

std::optional<ScanError> CheckpointForm::write(CheckpointScan& scan) {
  platform::EventGuard guard(ctx_.tables.lock);
  store::CheckpointTable& table = ctx_.tables.checks;
  const std::string_view num = store::getText(scan.num);
  // Every other stored scan with the same number counts as a duplicate; the scan being edited is
  // excluded by its id.
  for (int i = 0; i < table.count(); ++i) {
    const CheckpointScan* other = table.at(i);
    if (other && other->id != id_ && store::getText(other->num) == num)
      return dataError(std::u16string(kDuplicateScanText), ScanBox::Num);
  }
  // An edit rewrites the stored scan by index; a scan removed meanwhile gives the gone error.
  if (id_ > 0) {
    const int index = table.indexOfId(id_);
    if (index < 0) return dataError(std::u16string(entry::kRecordGoneText), std::nullopt);
    if (auto e = entry::updateRecord(table, index, scan)) return fromEntry(*e, std::nullopt);
    return std::nullopt;
  }
  scan.id = 0;
  if (auto e = entry::appendRecord(table, scan)) return fromEntry(*e, std::nullopt);
  return std::nullopt;
}

ScanUpdate CheckpointForm::save() {
  ScanUpdate update;
  CheckpointScan scan;
  if (auto e = buildScan(scan)) {
    update.error = std::move(e);
    update.focus = update.error->field;
    return update;
  }
  if (auto e = write(scan)) {
    update.error = std::move(e);
    // An error from a write that changed the table still counts as saved: it is returned together
    // with the saved scan and the form moves on.
    if (!update.error->changeMade) {
      update.focus = update.error->field;
      return update;
    }
  }
  update.savedScan = scan;
  // A corrected scan leaves the form; a new one keeps every setting for the next number.
  if (id_ > 0) resetForNew();
  // The number is cleared in both cases so the next scan can be entered at once.
  values_[ScanBox::Num].clear();
  update.focus = ScanBox::Num;
  return update;
}

ScanUpdate CheckpointForm::deleteShown() {
  ScanUpdate update;
  // With no stored scan shown there is nothing to delete and the update is empty.
  if (id_ <= 0) return update;
  {
    platform::EventGuard guard(ctx_.tables.lock);
    const int index = ctx_.tables.checks.indexOfId(id_);
    if (index < 0) {
      update.error = dataError(std::u16string(entry::kRecordGoneText), std::nullopt);
      return update;
    }
    if (auto e = entry::removeRecord(ctx_.tables.checks, index)) {
      update.error = fromEntry(*e, std::nullopt);
      // A removal that changed the table despite its error counts as done, and the form is reset.
      if (!update.error->changeMade) return update;
    }
  }
  update.removedId = id_;
  const ScanUpdate cleared = resetForNew();
  update.focus = cleared.focus;
  return update;
}

// ---- Upload results -----------------------------------------------------------------------

std::u16string scanResultWord(int code) {
  // Codes below -8 are shown as a communication error with the code, -2 and -3 by their own words,
  // and any other code as a generic error with the number.
  if (code < -8) return u"通讯错" + decimal(code);
  if (code == -2) return u"不存在";
  if (code == -3) return u"已送达";
  return u"错误[" + decimal(code) + u"]";
}

int acceptScan(store::Tables& tables, std::int32_t id) {
  // Returns removeById's result as it is.
  platform::EventGuard guard(tables.lock);
  return tables.checks.removeById(id);
}

// ---- The list -------------------------------------------------------------------------------

std::vector<app::ReportColumn> scanColumns() {
  struct Column {
    std::u16string_view header;
    int width;
    bool numeric;
  };
  // 18 columns; scanCells fills only the first 11 and leaves the others empty.
  static constexpr Column kColumns[] = {
      {u"序号", 50, false},     {u"运单号", 100, false},  {u"下一站", 80, false},   {u"日期时间", 110, false},
      {u"服务地点", 100, false}, {u"详细信息", 150, false}, {u"Place", 100, false},   {u"Detail", 150, false},
      {u"操作", 40, false},     {u"派件签收", 70, false},  {u"签收日期时间", 110, false}, {u"业务日期", 80, false},
      {u"类别", 40, false},     {u"件", 25, false},       {u"重量", 60, true},      {u"出发地", 100, false},
      {u"目的地", 100, false},   {u"标签", 60, false},
  };
  std::vector<app::ReportColumn> columns;
  for (const Column& c : kColumns) columns.push_back({std::u16string(c.header), c.numeric, c.width});
  return columns;
}

std::vector<std::u16string> scanCells(int number, const CheckpointScan& scan) {
  // Sized from scanColumns(), so each row has one cell per column.
  std::vector<std::u16string> cells(scanColumns().size());
  cells[0] = decimal(number);
  cells[1] = wideField(scan.num);
  cells[2] = wideField(scan.nextStation);
  cells[3] = wideField(scan.bizDate);
  cells[4] = decodedField(scan.placeCn);
  cells[5] = decodedField(scan.messageCn);
  cells[6] = decodedField(scan.placeEn);
  cells[7] = decodedField(scan.messageEn);
  cells[8] = std::u16string(store::nameOf(store::NameTable::ScanKind, scan.kind));
  cells[9] = wideField(scan.courierOrSigner);
  cells[10] = wideField(scan.signTime);
  return cells;
}

std::u16string scanListHeading(std::size_t rows) {
  return std::u16string(kScanListTitle) + u"  共 " + decimal(static_cast<long long>(rows)) + u" 条记录";
}

void CheckpointList::load(store::Tables& tables) {
  rows_.clear();
  platform::EventGuard guard(tables.lock);
  for (int i = 0; i < tables.checks.count(); ++i) {
    const CheckpointScan* scan = tables.checks.at(i);
    if (!scan) continue;
    // Numbers count only the scans actually listed, so they run 1, 2, 3 without gaps.
    const int number = static_cast<int>(rows_.size()) + 1;
    rows_.push_back(Row{scan->id, number, false, scanCells(number, *scan)});
  }
}

std::size_t CheckpointList::saved(const CheckpointScan& scan) {
  // A scan already listed keeps its row and number; its cells are rebuilt and the refused mark is
  // cleared.
  if (const int row = rowOf(scan.id); row >= 0) {
    Row& r = rows_[static_cast<std::size_t>(row)];
    r.refused = false;
    r.cells = scanCells(r.number, scan);
    return static_cast<std::size_t>(row);
  }
  const int number = static_cast<int>(rows_.size()) + 1;
  rows_.push_back(Row{scan.id, number, false, scanCells(number, scan)});
  return rows_.size() - 1;
}

bool CheckpointList::removed(std::int32_t id) {
  const int row = rowOf(id);
  if (row < 0) return false;
  rows_.erase(rows_.begin() + row);
  // Every row is renumbered after a removal, and its first cell follows the new number.
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    rows_[i].number = static_cast<int>(i) + 1;
    rows_[i].cells[0] = decimal(rows_[i].number);
  }
  return true;
}

bool CheckpointList::refused(std::int32_t id, int code) {
  const int row = rowOf(id);
  if (row < 0) return false;
  Row& r = rows_[static_cast<std::size_t>(row)];
  r.refused = true;
  // The refusal word replaces the next station cell until the row is saved again.
  r.cells[kNextStationColumn] = scanResultWord(code);
  return true;
}

void CheckpointList::reorder(const std::vector<int>& numbers) {
  // `numbers` must name every current row exactly once; a size mismatch, an unknown number or a
  // repeated one leaves the order unchanged.
  if (numbers.size() != rows_.size()) return;
  std::vector<Row> ordered;
  ordered.reserve(rows_.size());
  std::vector<bool> taken(rows_.size(), false);
  for (int number : numbers) {
    const int row = rowOfNumber(number);
    // `taken` rejects a number given twice; the rows keep their old numbers in the new order.
    if (row < 0 || taken[static_cast<std::size_t>(row)]) return;
    taken[static_cast<std::size_t>(row)] = true;
    ordered.push_back(rows_[static_cast<std::size_t>(row)]);
  }
  rows_ = std::move(ordered);
}

int CheckpointList::rowOf(std::int32_t id) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].id == id) return static_cast<int>(i);
  return -1;
}

int CheckpointList::rowOfNumber(int number) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].number == number) return static_cast<int>(i);
  return -1;
}

app::ReportTable CheckpointList::table() const {
  app::ReportTable t;
  t.columns = scanColumns();
  // Each row's cells are copied into the table.
  for (const Row& r : rows_) t.rows.push_back(r.cells);
  return t;
}

}  // namespace orvane::records
