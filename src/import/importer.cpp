/*
 * Fills the record every imported row starts from, sends an import to the importer of its format,
 * and holds the helpers both passes share. These include message numbering, clamped number
 * conversion, GBK-aware uppercasing, a table that writes any text field of a shipment record by
 * byte offset, duplicate checks on numbers and references, and pass 2 itself. storeRows takes the
 * rows pass 1 checked and draws the numbers they still need without the table lock. Then, under
 * the lock for each batch, it checks for duplicates again and stores the batch. DuplicateChecks
 * carries the numbers and references taken so far across both passes, and RowMessages gathers the
 * refused-row texts with their count.
 */
#include "import/importer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <charconv>
#include <cmath>
#include <limits>

#include "import/import_pass.h"
#include "import/marketplace_import.h"
#include "store/record_fields.h"
#include "util/encoding.h"
#include "util/gbk_bytes.h"

namespace orvane::import {

using store::ProgramField;

// The date comes from `today`. EMSKIND is the first offered kind, or the first kind of all when
// there is no offered kind or its index is out of range. With no kinds at all, EMSKIND stays as
// the zero-initialised record left it. formDestination is not set here, so it stays empty.
ImportTemplate templateFromSettings(const store::AppSettings& settings, const server::BaseData& data,
                                    const entry::LocalDate& today) {
  ImportTemplate base;
  store::ShipmentRecord& r = base.record;
  r.DATE_YEAR = static_cast<std::uint16_t>(today.year);
  r.DATE_MONTH = static_cast<std::uint8_t>(today.month);
  r.DATE_DAY = static_cast<std::uint8_t>(today.day);
  // The offered list holds indexes into kinds(), so the index is checked against kinds().size()
  // before it is used.
  if (!data.offeredKinds().empty() && data.offeredKinds().front() < data.kinds().size()) {
    store::setText(r.EMSKIND, std::string_view(data.kinds()[data.offeredKinds().front()].name));
  } else if (!data.kinds().empty()) {
    store::setText(r.EMSKIND, std::string_view(data.kinds().front().name));
  }
  const store::ProgramSettings& p = settings.program;
  store::setText(r.ADDRFROM, std::string_view(store::prefillGbk(p, ProgramField::Departure)));
  store::setText(r.DEPART, std::string_view(store::prefillGbk(p, ProgramField::Department)));
  store::setText(r.SNAME, std::string_view(store::prefillGbk(p, ProgramField::SenderName)));
  store::setText(r.SPHONE, std::string_view(store::prefillGbk(p, ProgramField::Telephone)));
  store::setText(r.SPOST, std::string_view(store::prefillGbk(p, ProgramField::Postcode)));
  store::setText(r.SUNIT, std::string_view(store::prefillGbk(p, ProgramField::Company)));
  store::setText(r.SADDR, std::string_view(store::prefillGbk(p, ProgramField::Address)));
  store::setText(r.SCOUNTRY, std::string_view(store::prefillGbk(p, ProgramField::Country)));
  store::setText(r.SPROVINCE, std::string_view(store::prefillGbk(p, ProgramField::Province)));
  store::setText(r.SCITY, std::string_view(store::prefillGbk(p, ProgramField::City)));
  store::setText(r.SEMAIL, std::string_view(store::prefillGbk(p, ProgramField::Email)));
  store::setText(r.SSMS, std::string_view(store::prefillGbk(p, ProgramField::TextMessage)));
  return base;
}

// Spreadsheet and CSV imports get the format. Marketplace leaves the switch, and so does any kind
// value not listed in it; both go to importMarketplaceExport, which takes no format.
ImportResult runImport(const std::string& path, const ImportFormat& format, const ImportTemplate& base,
                       const ImportOptions& options, ImportServices& services, const ImportControl& control) {
  switch (format.kind) {
    case ImportKind::Spreadsheet: return importSpreadsheet(path, format, base, options, services, control);
    case ImportKind::Csv: return importCsv(path, format, base, options, services, control);
    case ImportKind::Marketplace: break;
  }
  return importMarketplaceExport(path, base, options, services, control);
}

namespace detail {

// to_chars writes ASCII into 24 chars, room for any long long (at most 19 digits and a sign), and
// the range constructor widens each char to char16_t; for example, -12 gives u"-12".
std::u16string decimal(long long n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  return {buf, r.ptr};
}

// A space stands where the sign would be for values of zero or more, then spaces pad the text to
// at least four characters: 7 gives "   7", -7 gives "  -7", and 12345 stays " 12345".
std::u16string signPadded(long long n) {
  std::u16string digits = decimal(n);
  if (n >= 0) digits.insert(digits.begin(), u' ');
  if (digits.size() < 4) digits.insert(digits.begin(), 4 - digits.size(), u' ');
  return digits;
}

std::u16string wide(std::string_view gbk) { return util::gbkToUtf16(gbk); }

// NaN gives 0 and values at or past either int32 bound, infinities included, clamp to that bound.
// The range checks come before the cast because an out-of-range double-to-int conversion is
// undefined. Values in range truncate toward zero: 3.9 gives 3 and -3.9 gives -3.
std::int32_t toInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

std::string upperAscii(std::string_view gbk) {
  std::string out(gbk);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    // The byte after a GBK lead byte is the second half of one character and is skipped, so a
    // trail byte in the 'a'..'z' range is never changed. A lead byte at the very end is left as it
    // is.
    if (util::isGbkLead(c) && i + 1 < out.size()) {
      ++i;
    } else if (c >= 'a' && c <= 'z') {
      out[i] = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

namespace {

// One row of the table that lets writeTextTarget fill any char-array member of ShipmentRecord by
// byte offset and size, with no switch over the fields.
struct TextTarget {
  ImportFieldId field;
  std::size_t offset;
  std::size_t size;
  std::size_t cut;  // bytes taken at most (goods texts); 0: the field's own size
};

// offsetof and sizeof take the member name, so each entry follows the record layout if a member
// moves or changes size.
#define ORVANE_TARGET(id, member, cut) \
  TextTarget { ImportFieldId::id, offsetof(store::ShipmentRecord, member), sizeof(store::ShipmentRecord::member), cut }

// Fields not listed here get -1 in kTargetOfField, and writeTextTarget returns false for them.
// Goods texts are cut at 254 bytes, goods codes at 62 and the goods unit at 15; every other entry
// uses its member's full size.
constexpr TextTarget kTextTargets[] = {
    ORVANE_TARGET(Num, NUM, 0),
    ORVANE_TARGET(AddrFrom, ADDRFROM, 0),
    ORVANE_TARGET(SenderName, SNAME, 0),
    ORVANE_TARGET(SenderUnit, SUNIT, 0),
    ORVANE_TARGET(SenderAddress, SADDR, 0),
    ORVANE_TARGET(SenderPhone, SPHONE, 0),
    ORVANE_TARGET(SenderPost, SPOST, 0),
    ORVANE_TARGET(SenderCountry, SCOUNTRY, 0),
    ORVANE_TARGET(SenderProvince, SPROVINCE, 0),
    ORVANE_TARGET(SenderCity, SCITY, 0),
    ORVANE_TARGET(ReceiverName, RNAME, 0),
    ORVANE_TARGET(ReceiverUnit, RUNIT, 0),
    ORVANE_TARGET(ReceiverAddress, RADDR, 0),
    ORVANE_TARGET(ReceiverPhone, RPHONE, 0),
    ORVANE_TARGET(ReceiverPost, RPOST, 0),
    ORVANE_TARGET(ReceiverCountry, RCOUNTRY, 0),
    ORVANE_TARGET(ReceiverProvince, RPROVINCE, 0),
    ORVANE_TARGET(ReceiverCity, RCITY, 0),
    ORVANE_TARGET(Goods, GOODS, 254),
    ORVANE_TARGET(GoodsAlias, GOODSA, 254),
    ORVANE_TARGET(GoodsCodeA, GCODEA, 62),
    ORVANE_TARGET(GoodsCodeB, GCODEB, 62),
    ORVANE_TARGET(GoodsCodeC, GCODEC, 62),
    ORVANE_TARGET(GoodsUnit, GUNIT, 15),
    ORVANE_TARGET(Pack, PACK, 0),
    ORVANE_TARGET(TransNote, TRANSNOTE, 0),
    ORVANE_TARGET(Money, MONEY, 0),
    ORVANE_TARGET(Origin, ORIGIN, 0),
    ORVANE_TARGET(Memo, MEMO, 0),
    ORVANE_TARGET(SenderSms, SSMS, 0),
    ORVANE_TARGET(SenderEmail, SEMAIL, 0),
    ORVANE_TARGET(ReceiverEmail, REMAIL, 0),
    ORVANE_TARGET(ReceiverSms, RSMS, 0),
    ORVANE_TARGET(Mark, MARK, 0),
    ORVANE_TARGET(Depart, DEPART, 0),
    ORVANE_TARGET(TransferNo, NO, 0),
    ORVANE_TARGET(Reference, RNO, 0),
    ORVANE_TARGET(CustomsNo, CNO, 0),
    ORVANE_TARGET(ReserveText, CRESERVE, 0),
    ORVANE_TARGET(Spare1, BY1, 0),
    ORVANE_TARGET(Spare2, BY2, 0),
    ORVANE_TARGET(Spare3, BY3, 0),
    ORVANE_TARGET(Spare4, BY4, 0),
    ORVANE_TARGET(Spare5, BY5, 0),
    ORVANE_TARGET(SenderIdCard, SIDCARD, 0),
    ORVANE_TARGET(ReceiverIdCard, RIDCARD, 0),
};
#undef ORVANE_TARGET

// The entry of kTextTargets for each import field; -1 for the fields filled otherwise.
constexpr std::array<int, kImportFieldCount> kTargetOfField = [] {
  std::array<int, kImportFieldCount> of{};
  of.fill(-1);
  // Built at compile time. If a field were listed twice, it would map to its last entry.
  for (std::size_t i = 0; i < std::size(kTextTargets); ++i) of[index(kTextTargets[i].field)] = static_cast<int>(i);
  return of;
}();

}  // namespace

// Returns false and leaves the record untouched for an id past kImportFieldCount or for a field
// with no text target; otherwise writes the GBK text into the member the table names.
bool writeTextTarget(store::ShipmentRecord& record, ImportFieldId field, std::string_view gbk) {
  if (index(field) >= kImportFieldCount) return false;
  if (const int target = kTargetOfField[index(field)]; target >= 0) {
    const TextTarget& t = kTextTargets[target];
    char* bytes = reinterpret_cast<char*>(&record) + t.offset;
    // Cut at a whole character, by the field's own size or the shorter bound of a goods text.
    util::copyGbkField(bytes, t.cut ? std::min(t.size, t.cut + 1) : t.size, gbk);
    // For a cut text, copyGbkField gets only cut+1 bytes, so the bytes after them are zeroed to
    // leave no template text behind. For example, a 1024-byte member with cut 254 gets a 255-byte
    // copy, and bytes 255 to 1023 are cleared.
    if (t.cut && t.cut + 1 < t.size) std::fill(bytes + t.cut + 1, bytes + t.size, '\0');
    return true;
  }
  return false;
}

// NaN, infinities, negative values and zero all give 0.0.
double nonNegative(double value) { return std::isfinite(value) && value > 0 ? value : 0.0; }

// CSV messages give the plain row and the wording "数据错误,". The order style gives the padded order
// number with "票". Any other style gives the padded row minus one; row 12 prints as "  11".
std::u16string numberDuplicateMessage(Style style, int row) {
  if (style == Style::Csv) return u"第 " + decimal(row) + u" 行数据错误,运单号重复";
  if (style == Style::Orders) return u"第 " + signPadded(row) + u" 票，运单号重复";
  return u"第 " + signPadded(row - 1) + u" 行，运单号重复";
}

// Unlike the other two messages, CSV takes the padded row-minus-one form here.
std::u16string referenceDuplicateMessage(Style style, int row) {
  // The two file importers word it alike.
  if (style == Style::Orders) return u"第 " + signPadded(row) + u" 票，参考号重复";
  return u"第 " + signPadded(row - 1) + u" 行，参考号重复";
}

std::u16string noNumberMessage(Style style, int row) {
  if (style == Style::Csv) return u"第 " + decimal(row) + u" 行数据错误,无法取得新运单号";
  if (style == Style::Orders) return u"第 " + signPadded(row) + u" 票，无法取得新运单号";
  return u"第 " + signPadded(row - 1) + u" 行，无法取得新运单号";
}

// ---- messages -------------------------------------------------------------------------------

void RowMessages::add(int row, std::u16string text, bool counted) {
  // The insertion index is stored with each entry. An entry added with counted false, such as the
  // stop message of storeRows, is shown but does not raise the refused count.
  entries_.push_back({row, static_cast<int>(entries_.size()), std::move(text)});
  if (counted) ++counted_;
}

std::vector<std::u16string> RowMessages::inFileOrder() const {
  std::vector<const Entry*> order;
  order.reserve(entries_.size());
  for (const Entry& e : entries_) order.push_back(&e);
  // Sorting pointers avoids moving the strings. The stable sort keeps the messages of one row in
  // the order they were added, and it puts pass-2 messages, which are added after all of pass 1,
  // back among their rows. Rows 5, 3, 5 come out as 3, 5, 5.
  std::stable_sort(order.begin(), order.end(), [](const Entry* a, const Entry* b) { return a->row < b->row; });
  std::vector<std::u16string> out;
  out.reserve(order.size());
  for (const Entry* e : order) out.push_back(e->text);
  return out;
}

// ---- duplicates -----------------------------------------------------------------------------

namespace {
constexpr std::size_t kShortReference = 5;  // references of 5 bytes or fewer never identify a consignment
}

// An empty number never counts as stored. A nonzero answer from the number index means a stored
// consignment has this number.
bool DuplicateChecks::numStored(std::string_view num) {
  if (num.empty()) return false;
  return services_.numIndex.findOther(services_.tables.shipments, num, 0) != 0;
}

// Grows storedReferences_ lazily. The first call reads the whole table; each later call reads
// backward only until the first record at or below the highest id already seen. Example: after a
// call that saw ids up to 500, a clerk saves 501 and 502; the next call reads 502 and 501 and
// stops at 500. References of 5 bytes or fewer are not kept.
void DuplicateChecks::catchUpReferences() {
  store::ShipmentTable& table = services_.tables.shipments;
  std::int32_t highest = referencesUpTo_;
  // Identifiers only grow and appends go to the end: the records not seen yet are the last ones.
  for (int i = table.count() - 1; i >= 0; --i) {
    const store::ShipmentRecord* r = table.at(i);
    if (!r) continue;
    // The stop is valid only because of the ordering the comment above states.
    if (referencesBuilt_ && r->id <= referencesUpTo_) break;
    highest = std::max(highest, r->id);
    const std::string_view rno = store::getText(r->RNO);
    if (rno.size() > kShortReference) storedReferences_.emplace(rno);
  }
  referencesUpTo_ = highest;
  referencesBuilt_ = true;
}

// The set only grows, so it may hold references no longer in the table. It acts as a quick filter:
// a miss answers false at once, and a hit is confirmed with findByRno. The callers in this
// document hold the table lock around it.
bool DuplicateChecks::referenceStored(std::string_view rno) {
  if (rno.size() <= kShortReference) return false;
  catchUpReferences();
  if (storedReferences_.count(std::string(rno)) == 0) return false;
  return services_.tables.shipments.findByRno(rno) >= 0;
}

bool DuplicateChecks::referenceTaken(std::string_view rno) {
  if (rno.size() <= kShortReference) return false;
  // The file's own references are checked first because that needs no table access.
  return fileReferences_.count(std::string(rno)) != 0 || referenceStored(rno);
}

void DuplicateChecks::takeReference(std::string_view rno) {
  // Short references are not remembered, matching the checks that ignore them.
  if (rno.size() > kShortReference) fileReferences_.emplace(rno);
}

// Tries the counters 0, 1, 2 and so on, appended to the number, and returns the first candidate
// not taken, or "" after kMaxNumberCounter tries. The number keeps only the prefix gbkCutLength
// allows within 30 bytes minus the counter's length: a 30-byte number gets 29 bytes plus "7", or
// 28 bytes plus "12". The bare number is never returned.
std::string DuplicateChecks::withCounter(std::string_view num) {
  constexpr std::size_t kMaxNum = 30;
  for (unsigned k = 0; k < kMaxNumberCounter; ++k) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, k);
    const std::string_view counter(buf, static_cast<std::size_t>(r.ptr - buf));
    std::string candidate(num.substr(0, util::gbkCutLength(num, kMaxNum - counter.size())));
    candidate += counter;
    if (!numTaken(candidate)) return candidate;
  }
  return {};
}

// ---- pass 2 ---------------------------------------------------------------------------------

namespace {

struct KindRef {
  std::string code;
  std::string name;
};

// A kind name the reference data does not know is used as both its code and its name.
KindRef kindOf(const server::BaseData& data, std::string_view emskind) {
  if (const server::ExpressKind* k = data.kindByName(emskind)) return {k->code, k->name};
  return {std::string(emskind), std::string(emskind)};
}

// Draws a number no stored consignment and no row of the file has. False when none came
// within the bound. `serial` is the identifier the row is expected to get: a number made on
// the workstation is built from it, so rows stored together must not all ask with the same
// one (each would get the number of the first). A number found taken is asked again with the
// next serial.
bool drawNumber(PendingRow& row, std::int32_t serial, ImportServices& services, DuplicateChecks& checks,
                const server::BaseData& data) {
  // With no number source, every row that needs a number fails, and storeRows refuses it.
  if (!services.numbers) return false;
  store::ShipmentRecord& r = row.consignment.record;
  const KindRef kind = kindOf(data, store::getText(r.EMSKIND));
  for (int attempt = 0; attempt < kMaxNumberDraws; ++attempt) {
    std::optional<entry::DrawnNumber> drawn = services.numbers->newWaybillNumber(kind.code, serial + attempt, true);
    // A missing or empty answer ends the draw at once; only a number that is already taken leads
    // to another attempt.
    if (!drawn || drawn->number.empty()) return false;
    bool taken = false;
    {
      // The lock covers only the check, not the request to the number source, which may go to the
      // network.
      platform::EventGuard guard(services.tables.lock);
      taken = checks.numTaken(drawn->number);
    }
    if (taken) continue;
    // The number is recorded as taken at once, so a later row of the same batch cannot be given it
    // too.
    checks.takeNum(drawn->number);
    store::setText(r.NUM, std::string_view(drawn->number));
    // The drawn fill overwrites CRESERVE and BY1 to BY4 only where it is non-empty; otherwise the
    // row keeps its own values.
    if (!drawn->fill.creserve.empty()) store::setText(r.CRESERVE, std::string_view(drawn->fill.creserve));
    char* by[] = {r.BY1, r.BY2, r.BY3, r.BY4};
    for (std::size_t i = 0; i < 4; ++i) {
      if (!drawn->fill.by[i].empty()) util::copyGbkField(by[i], sizeof r.BY1, drawn->fill.by[i]);
    }
    entry::applyTransferNumber(r, drawn->segmentId, services.numbers->transferSegment(kind.code, kind.name));
    // Cleared so the row is not drawn for again.
    row.drawNumber = false;
    return true;
  }
  return false;
}

// Does nothing when no progress callback is set.
void report(const ImportControl& control, ImportProgress::Phase phase, int done, int total) {
  if (control.progress) control.progress(ImportProgress{phase, done, total});
}

}  // namespace

void storeRows(std::vector<PendingRow>& rows, Style style, const ImportOptions& options, ImportServices& services,
               const ImportControl& control, DuplicateChecks& checks, RowMessages& messages, ImportResult& result) {
  const int total = static_cast<int>(rows.size());
  // A dry run draws no numbers and does not repeat the stored-duplicate checks, so the count is
  // every row pass 1 accepted.
  if (control.dryRun) {
    // Nothing is stored and no number drawn: every checked row is what would be stored.
    result.stored = total;
    return;
  }
  // One snapshot of the reference data serves every batch.
  const std::shared_ptr<const server::BaseData> data = services.baseData.current();
  std::size_t next = 0;
  report(control, ImportProgress::Phase::Storing, 0, total);
  // One batch buffer for the whole import: a fresh one per batch would be megabytes of new
  // pages to fault in and clear each time.
  std::vector<store::Consignment> batch;
  batch.reserve(std::min(rows.size(), static_cast<std::size_t>(kImportBatch)));
  while (next < rows.size()) {
    // Cancelling is checked only between batches; batches already stored stay stored.
    if (control.cancel && control.cancel->load()) {
      result.cancelled = true;
      return;
    }
    const std::size_t end = std::min(rows.size(), next + static_cast<std::size_t>(kImportBatch));
    // Numbers and the return-address check first, without the lock: both may go to the network.
    std::vector<char> refused(end - next, 0);
    std::int32_t serial = 1;
    {
      platform::EventGuard guard(services.tables.lock);
      // Serials follow the last stored id and rise by one per row of the batch, refused rows
      // included. With lastId 1000, the rows get 1001, 1002 and so on.
      serial = services.tables.shipments.lastId() + 1;
    }
    for (std::size_t i = next; i < end; ++i, ++serial) {
      PendingRow& row = rows[i];
      // A row refused here is marked so that the locked loop below skips it.
      if (row.drawNumber && !drawNumber(row, serial, services, checks, *data)) {
        messages.add(row.row, noNumberMessage(style, row.row));
        refused[i - next] = 1;
        continue;
      }
      // The return-address check runs only on rows that already have a number or just got one.
      if (services.returnAddressCheck) services.returnAddressCheck(row.consignment.record);
    }

    // clear keeps the capacity reserved above for the next batch.
    batch.clear();
    std::vector<std::size_t> batchRows;
    store::BatchStoreResult stored;
    std::vector<std::int32_t> ids;
    {
      platform::EventGuard guard(services.tables.lock);
      // A clerk may have saved a consignment with the same numbers since pass 1 looked.
      for (std::size_t i = next; i < end; ++i) {
        if (refused[i - next]) continue;
        PendingRow& row = rows[i];
        store::ShipmentRecord& r = row.consignment.record;
        const std::string num(store::getText(r.NUM));
        // Checked again under the lock because pass 1 looked without holding it.
        if (checks.numStored(num)) {
          std::string other;
          // Only a CSV row whose number came from the file gets a counter suffix. Every other
          // duplicate, or a CSV row for which no free suffix was found, is refused.
          if (style == Style::Csv && row.numFromFile) other = checks.withCounter(num);
          if (other.empty()) {
            messages.add(row.row, numberDuplicateMessage(style, row.row));
            continue;
          }
          // The suffixed number is recorded as taken, so a later row cannot get the same one.
          checks.takeNum(other);
          store::setText(r.NUM, std::string_view(other));
        }
        // Only stored consignments are checked here; duplicates within the file were refused in
        // pass 1.
        if (options.uniqueReference && checks.referenceStored(store::getText(r.RNO))) {
          messages.add(row.row, referenceDuplicateMessage(style, row.row));
          continue;
        }
        // The row is not looked at again once its consignment goes to the batch.
        batch.push_back(std::move(row.consignment));
        batchRows.push_back(i);
      }
      if (!batch.empty()) {
        stored = store::storeConsignments(services.tables, batch);
        if (stored.ok()) {
          ids.reserve(batch.size());
          for (const store::Consignment& c : batch) {
            // After a successful store, each record carries its id. Adding it to the number index
            // lets numStored see this batch's numbers in later batches.
            services.numIndex.noteStored(c.record.id, store::getText(c.record.NUM));
            ids.push_back(c.record.id);
          }
        }
      }
    }
    if (!stored.ok()) {
      // The engine refused the batch (a full disk, a broken file): the rest would fare no
      // better. Nothing of this batch is stored; every row from it on counts as not imported.
      std::u16string text = util::gbkToUtf16(stored.errorText);
      // The stop message is placed at the first row that went into the failed batch. The count
      // covers that batch's rows plus every row after it. For 5,000 rows where the batch from
      // index 2000 holds 1,990 rows, 1,990 + 1,000 = 2,990 rows count as not imported.
      const int first = rows[batchRows.front()].row;
      const int left = static_cast<int>(batchRows.size() + (rows.size() - end));
      const std::u16string from = style == Style::Csv      ? u"第 " + decimal(first) + u" 行起数据未能保存: "
                                  : style == Style::Orders ? u"第 " + signPadded(first) + u" 票起数据未能保存: "
                                                           : u"第 " + signPadded(first - 1) + u" 行起数据未能保存: ";
      // Added uncounted, because countRows below adds the whole remaining count at once.
      messages.add(first, from + text, false);
      messages.countRows(left);
      result.stopped = true;
      return;
    }
    result.stored += static_cast<int>(ids.size());
    result.storedIds.insert(result.storedIds.end(), ids.begin(), ids.end());
    // Called after the lock is released, and only when the batch stored something.
    if (control.batchStored && !ids.empty()) control.batchStored(ids);
    report(control, ImportProgress::Phase::Storing, result.stored, total);
    next = end;
  }
}

}  // namespace detail
}  // namespace orvane::import
