/*
 * Backs the consignment entry form. ConsignmentForm keeps the field texts as UTF-16 in values_,
 * together with four picks (item type, language, pay way, marked), the loaded record, its goods
 * lines, its piece weights and the collect amounts. Each action takes a snapshot of values_,
 * changes the form and returns finish(), which marks the fields and picks that differ from the
 * snapshot. Saving runs buildRecord, which turns the texts into a ShipmentRecord through the field
 * table's byte offsets, and then either sends it to the server or runs storeLocal. storeLocal
 * checks the record under the tables lock, runs the pre-check outside the lock, and checks again
 * before writing. A stored record the server has already accepted is treated as gone by every
 * load, save, delete and goods write.
 */
#include "entry/consignment_form.h"

#include <algorithm>
#include <cstring>

#include "entry/table_access.h"
#include "platform/auto_reset_event.h"
#include "util/money.h"
#include "util/numbers.h"

namespace orvane::entry {
namespace {

using store::GoodsLine;
using store::PieceWeight;
using store::ProgramField;
using store::ShipmentRecord;

// wide turns stored GBK into the form's UTF-16. gbkOf trims the text before converting it, so
// surrounding blanks never reach a stored or compared GBK value.
std::u16string wide(std::string_view gbk) { return util::gbkToUtf16(gbk); }
std::string gbkOf(std::u16string_view text) { return util::utf16ToGbk(trimmed(text)); }

// Every data error carries the same caption. field, when given, is where the form puts the focus.
InputError dataError(std::u16string_view text, std::optional<FieldId> field = std::nullopt) {
  return InputError{std::u16string(text), std::u16string(kDataErrorCaption), field};
}

// The characters that end the part of a destination worth checking, in the order tried.
constexpr std::u16string_view kCutCharacters = u"路弄巷镇市街村区楼室号";

// Writes a value at a raw byte offset inside a record. memcpy carries no alignment or aliasing
// requirement, which matters because FieldDef offsets point into a packed record.
template <class T>
void copyValue(void* to, const T& value) {
  std::memcpy(to, &value, sizeof value);
}
// Reads a value back from a raw offset in the same way copyValue writes it.
template <class T>
T readValue(const void* from) {
  T value;
  std::memcpy(&value, from, sizeof value);
  return value;
}

// The stored consignment `id` as the form may show or change it: one the server accepted
// already (waiting only for its removal) counts as gone, so it is never shown, saved over
// (which would clear its mark and send it again) or given new goods lines.
int editableIndex(store::ShipmentTable& table, std::int32_t id) {
  // Ids of zero or below are never looked up, so a new form (id -1) always gets -1.
  const int index = id > 0 ? table.indexOfId(id) : -1;
  const ShipmentRecord* r = index >= 0 ? table.at(index) : nullptr;
  return r && !store::isUploaded(*r) ? index : -1;
}

}  // namespace

// Maps each lock to the field it guards. The return after the switch is reached only by a value
// outside the listed enumerators, and it falls back to NUM.
FieldId lockedField(Lock lock) {
  switch (lock) {
    case Lock::Origin: return FieldId::ADDRFROM;
    case Lock::ReceiverName: return FieldId::RNAME;
    case Lock::ReceiverPost: return FieldId::RPOST;
    case Lock::SenderName: return FieldId::SNAME;
    case Lock::SenderPost: return FieldId::SPOST;
    case Lock::Number: return FieldId::NUM;
  }
  return FieldId::NUM;
}

// Needs a kind that has a destination list. The whole destination is tried first. If that fails
// and the text is longer than 8 bytes, it is cut just after a cut character and the shorter prefix
// is tried.
bool destinationValid(const server::ExpressKind* kind, std::string_view destination) {
  if (!kind || !kind->hasDestinationList) return false;
  if (server::kindServesDestination(*kind, destination)) return true;
  if (destination.size() <= 8) return false;
  // The search starts at the first character boundary at or after byte 4, so a trail byte
  // is never read as the start of a character.
  std::size_t start = 0;
  while (start < 4) start += util::isGbkLead(static_cast<unsigned char>(destination[start])) ? 2 : 1;
  const std::string_view rest = destination.substr(start);
  // The cut characters are tried in list order, not by where they occur. The first one found
  // decides the result, and later ones are not tried even if that prefix fails.
  for (char16_t c : kCutCharacters) {
    const std::string cut = util::utf16ToGbk(std::u16string_view(&c, 1));
    const std::size_t at = util::findText(rest, cut);
    if (at == util::kNotFound) continue;
    // The prefix runs up to and including the cut character in its GBK width. Example: start 4 and
    // a 2-byte character found at offset 2 of rest give a prefix of 4 + 2 + 2 = 8 bytes.
    return server::kindServesDestination(*kind, destination.substr(0, start + at + cut.size()));
  }
  return false;
}

ConsignmentForm::ConsignmentForm(FormContext context, bool serverMode)
    : ctx_(std::move(context)), serverMode_(serverMode) {
  // The pay way must be set before resetForNew, because resetForNew derives PAYDIR from payWay and
  // never resets payWay itself.
  values_.payWay = ctx_.settings.defaultPayWay;
  resetForNew();
}

// ---- state -------------------------------------------------------------------------------

std::u16string ConsignmentForm::title() const {
  // An id below zero means a new record; server mode shows its own title in that case.
  if (id_ < 0) return std::u16string(serverMode_ ? kChooseServerRecordTitle : kNewRecordTitle);
  return u"修改业务记录:" + showInteger(id_);
}

Rgb ConsignmentForm::titleColour() const { return id_ < 0 ? kGreen : kRed; }

// Looks the kind up by the trimmed GBK name in the EMSKIND field; an unknown name gives null.
const server::ExpressKind* ConsignmentForm::currentKind(const server::BaseData& data) const {
  return data.kindByName(gbkOf(values_[FieldId::EMSKIND]));
}

Indicator ConsignmentForm::indicator() const {
  const std::string des = gbkOf(values_[FieldId::DES]);
  auto data = ctx_.baseData.current();
  // An empty destination always shows the invalid mark, whatever the kind.
  if (!des.empty() && destinationValid(currentKind(*data), des)) return {kValidMark, kGreen};
  return {kInvalidMark, kDarkRed};
}

std::vector<server::Destination> ConsignmentForm::destinationSuggestions(std::u16string_view typed) const {
  std::vector<server::Destination> result;
  const std::string text = gbkOf(typed);
  if (text.empty()) return result;
  auto data = ctx_.baseData.current();
  const server::ExpressKind* kind = currentKind(*data);
  std::function<bool(const server::Destination&)> served;
  // The filter is set only when the kind is known and has a destination list. Otherwise served
  // stays empty.
  if (kind && kind->hasDestinationList) {
    served = [kind](const server::Destination& d) { return server::kindServesDestination(*kind, d.chinese()); };
  }
  // The suggestions are copied out by value into result.
  for (const server::Destination* d : data->destinationSuggestions(text, served)) result.push_back(*d);
  return result;
}

// The caller must take its snapshot before changing values_. Each field whose text differs sets
// its bit at the field's index. Any change among item type, language, pay way or marked sets
// picksChanged. The update passed in is returned with these marks added.
FormUpdate ConsignmentForm::finish(const FormValues& before, FormUpdate update) const {
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    if (before.text[i] != values_.text[i]) update.changed.set(i);
  }
  if (before.itemType != values_.itemType || before.language != values_.language ||
      before.payWay != values_.payWay || before.marked != values_.marked) {
    update.picksChanged = true;
  }
  return update;
}

// ---- reset and load ----------------------------------------------------------------------

FormUpdate ConsignmentForm::resetForNew() {
  // The snapshot is taken first so that finish can report every field this reset changes.
  const FormValues before = values_;
  FormValues& v = values_;
  // Collect amounts, the loaded record, the id, the goods lines and the pieces all belong to the
  // previous record and are dropped.
  collect_ = CollectAmounts{};
  loaded_.reset();
  id_ = -1;
  goods_.clear();
  pieces_.clear();
  piecesEdited_ = false;
  for (const FieldDef& f : fieldTable()) {
    if (f.panel == Panel::Extension || f.panel == Panel::Spare) v[f.id].clear();
  }

  v.language = 0;
  v.itemType = 1;
  // payWay itself is kept. A pay way of 2 or more gives CC, otherwise PP.
  v[FieldId::PAYDIR] = v.payWay >= 2 ? u"CC" : u"PP";
  // The date is filled only when blank, so a date the clerk typed carries over to the next record.
  if (trimmed(v[FieldId::DATE]).empty()) v[FieldId::DATE] = formatDate(ctx_.today());
  v[FieldId::DES].clear();

  const std::u16string origin = wide(ctx_.settings.defaultOrigin);
  // With fixedGoods_ set, the goods fields keep their values for the next record.
  if (!fixedGoods_) {
    for (FieldId id : {FieldId::DVALUE, FieldId::GOODS, FieldId::PACK, FieldId::GCODEA, FieldId::GCODEB,
                       FieldId::GCODEC, FieldId::GOODSA, FieldId::GUNIT, FieldId::GCUSTOM, FieldId::GCRATE,
                       FieldId::GWEIGHT}) {
      v[id].clear();
    }
    v[FieldId::ORIGIN] = origin;
    v[FieldId::GPRICE] = u"1.00";
    v[FieldId::QUANTITY] = u"1";
    v[FieldId::MONEY] = wide(ctx_.settings.defaultCurrency);
  }

  v[FieldId::ITEM] = u"1";
  for (FieldId id : {FieldId::MARK, FieldId::MEMO, FieldId::TRANSNOTE, FieldId::RIDCARD, FieldId::SIDCARD,
                     FieldId::RNAME, FieldId::RPOST, FieldId::RPHONE, FieldId::REMAIL, FieldId::RSMS, FieldId::RUNIT,
                     FieldId::RADDR, FieldId::RCOUNTRY, FieldId::RPROVINCE, FieldId::RCITY}) {
    v[id].clear();
  }
  v[FieldId::WEIGHT] = u"0";
  v[FieldId::AMOUNT].clear();
  v.marked = false;
  v[FieldId::NUM].clear();

  const store::ProgramSettings& p = ctx_.settings.program;
  // A locked origin keeps its current text; otherwise it is prefilled from the program settings.
  if (!isLocked(Lock::Origin)) v[FieldId::ADDRFROM] = store::prefillText(p, ProgramField::Departure);
  const std::pair<FieldId, ProgramField> sender[] = {
      {FieldId::DEPART, ProgramField::Department}, {FieldId::SNAME, ProgramField::SenderName},
      {FieldId::SPHONE, ProgramField::Telephone},  {FieldId::SPOST, ProgramField::Postcode},
      {FieldId::SUNIT, ProgramField::Company},     {FieldId::SADDR, ProgramField::Address},
      {FieldId::SCOUNTRY, ProgramField::Country},  {FieldId::SPROVINCE, ProgramField::Province},
      {FieldId::SCITY, ProgramField::City},        {FieldId::SEMAIL, ProgramField::Email},
      {FieldId::SSMS, ProgramField::TextMessage},
  };
  // Every sender field is overwritten from the program settings on each reset.
  for (const auto& [field, setting] : sender) v[field] = store::prefillText(p, setting);

  FormUpdate update;
  // titleChanged is set because the id goes back to -1 and the title switches to the new-record
  // one.
  update.titleChanged = true;
  return finish(before, update);
}

void ConsignmentForm::fillFrom(const ShipmentRecord& r) {
  // Numeric fields are read from the record's raw bytes at each FieldDef offset; the FieldKind
  // chooses how each one is shown.
  const char* bytes = reinterpret_cast<const char*>(&r);
  for (const FieldDef& f : fieldTable()) {
    std::u16string& value = values_[f.id];
    switch (f.kind) {
      case FieldKind::Text:
        // Text is widened within the field's stored capacity. Fields marked keepReferences then
        // have their references decoded.
        value = util::toWideStored(recordText(r, f), f.capacity);
        if (f.keepReferences) util::decodeReferences(value);
        break;
      case FieldKind::Date: value = formatStoredDate(r.DATE_YEAR, r.DATE_MONTH, r.DATE_DAY); break;
      case FieldKind::Integer: value = showInteger(readValue<std::int32_t>(bytes + f.offset)); break;
      case FieldKind::Decimal: value = showDecimal(readValue<double>(bytes + f.offset), f.decimals); break;
      case FieldKind::Hundredths: value = showHundredths(readValue<std::int32_t>(bytes + f.offset)); break;
    }
  }
  values_.itemType = r.ITEMTYPE;
  values_.language = r.LANGUAGE;
  values_.payWay = r.PAYWAY;
  values_.marked = r.MARKED != 0;
  // The collect amounts come from the record and not from fields; buildRecord later writes back
  // all of them except AMOUNT, which it takes from the AMOUNT field.
  collect_.amount = r.AMOUNT;
  collect_.amountc = r.AMOUNTC;
  collect_.goodst = r.GOODST;
  collect_.goodsc = r.GOODSC;
}

FormUpdate ConsignmentForm::loadRecord(std::int32_t id) {
  ShipmentRecord record{};
  std::vector<GoodsLine> goods;
  std::vector<PieceWeight> pieces;
  {
    // The record and its children are copied while the lock is held, and shown only after it is
    // released.
    platform::EventGuard guard(ctx_.tables.lock);
    const int index = editableIndex(ctx_.tables.shipments, id);
    const ShipmentRecord* stored = index >= 0 ? ctx_.tables.shipments.at(index) : nullptr;
    // A missing or already-uploaded record leaves the form unchanged and only returns the error.
    if (!stored) {
      FormUpdate update;
      update.error = dataError(kRecordGoneText);
      return update;
    }
    record = *stored;
    ctx_.tables.goods.copyAllOfParent(goods, id);
    ctx_.tables.pieces.copyAllOfParent(pieces, id);
  }
  return showRecord(record, std::move(goods), std::move(pieces));
}

FormUpdate ConsignmentForm::showServerRecord(const ShipmentRecord& record, std::vector<GoodsLine> goods,
                                             std::vector<PieceWeight> pieces) {
  return showRecord(record, std::move(goods), std::move(pieces));
}

FormUpdate ConsignmentForm::showRecord(const ShipmentRecord& record, std::vector<GoodsLine> goods,
                                       std::vector<PieceWeight> pieces) {
  const FormValues before = values_;
  id_ = record.id;
  // loaded_ keeps the full record, so later server saves and deletes can reuse its marketplace
  // link and identity.
  loaded_ = record;
  fillFrom(record);
  goods_ = std::move(goods);
  pieces_ = std::move(pieces);
  // Cleared so that saving without opening the pieces editor does not rewrite the stored pieces.
  piecesEdited_ = false;
  FormUpdate update;
  update.titleChanged = true;
  return finish(before, update);
}

// ---- save --------------------------------------------------------------------------------

std::optional<InputError> ConsignmentForm::drawNumber(const server::ExpressKind* kind, bool always) {
  // Unless always is set, a number longer than 6 characters after trimming is kept: "123456" is
  // replaced, "1234567" is not. Nothing is drawn without a number source.
  if ((!always && trimmed(values_[FieldId::NUM]).size() > 6) || !ctx_.numbers) return std::nullopt;
  const std::string kindText = gbkOf(values_[FieldId::EMSKIND]);
  // The kind's code is used when the kind is known, otherwise the raw kind text.
  const std::string code = kind ? kind->code : kindText;
  std::optional<DrawnNumber> drawn = ctx_.numbers->newWaybillNumber(code, id_ > 0 ? id_ : 0, true);
  if (!drawn) return std::nullopt;  // the empty number fails its length check next
  values_[FieldId::NUM] = wide(drawn->number);
  // Only the non-empty parts of the drawn fill overwrite CRESERVE and BY1 to BY5.
  if (!drawn->fill.creserve.empty()) values_[FieldId::CRESERVE] = wide(drawn->fill.creserve);
  const FieldId by[] = {FieldId::BY1, FieldId::BY2, FieldId::BY3, FieldId::BY4, FieldId::BY5};
  for (std::size_t i = 0; i < 5; ++i) {
    if (!drawn->fill.by[i].empty()) values_[by[i]] = wide(drawn->fill.by[i]);
  }
  const int transfer = ctx_.numbers->transferSegment(code, kind ? std::string_view(kind->name) : kindText);
  // When transferNumberApplies agrees, NO receives a copy of the drawn number.
  if (transferNumberApplies(drawn->segmentId, transfer, gbkOf(values_[FieldId::NO]))) {
    values_[FieldId::NO] = values_[FieldId::NUM];
  }
  return std::nullopt;
}

FormUpdate ConsignmentForm::drawNewNumber() {
  const FormValues before = values_;
  FormUpdate update;
  // A number is drawn here only on a new local form that has a number source; otherwise the form
  // is unchanged.
  if (id_ > 0 || serverMode_ || !ctx_.numbers) return finish(before, update);
  auto data = ctx_.baseData.current();
  drawNumber(currentKind(*data), true);
  update.focus = FieldId::NUM;
  return finish(before, update);
}

std::optional<InputError> ConsignmentForm::buildRecord(ShipmentRecord& r) {
  // Starts from a zeroed record, so any field not set below stays zero or empty.
  r = ShipmentRecord{};
  r.id = id_;
  char* bytes = reinterpret_cast<char*>(&r);

  LocalDate date;
  // Errors are returned in the order the fields are built, so the first bad field in that order is
  // the one reported and focused.
  if (auto e = takeDate(values_[FieldId::DATE], date)) return e;
  r.DATE_YEAR = static_cast<std::uint16_t>(date.year);
  r.DATE_MONTH = static_cast<std::uint8_t>(date.month);
  r.DATE_DAY = static_cast<std::uint8_t>(date.day);

  std::string gbk;
  const FieldDef& kindDef = fieldDef(FieldId::EMSKIND);
  if (auto e = takeText(kindDef, values_[FieldId::EMSKIND], gbk)) return e;
  storeText(r, kindDef, gbk);

  auto data = ctx_.baseData.current();
  // The number is drawn after the kind is read, so its code is known. It is drawn before the
  // saveOrder texts, so the drawn NUM is validated and stored with them.
  if (auto e = drawNumber(data->kindByName(gbk))) return e;

  for (FieldId id : saveOrder()) {
    const FieldDef& def = fieldDef(id);
    if (auto e = takeText(def, values_[id], gbk)) return e;
    storeText(r, def, gbk);
  }

  // Numbers.
  for (FieldId id : {FieldId::GCUSTOM, FieldId::GCRATE, FieldId::AMOUNT, FieldId::WEIGHT, FieldId::GWEIGHT}) {
    const FieldDef& def = fieldDef(id);
    double value = 0;
    if (auto e = readDecimal(def, values_[id], value)) return e;
    // Among these decimals, only the two weights are checked here for values below zero.
    if (value < 0 && (id == FieldId::WEIGHT || id == FieldId::GWEIGHT)) {
      return dataError(outOfRangeMessage(def.messageLabel), id);
    }
    copyValue(bytes + def.offset, value);
  }
  for (FieldId id : {FieldId::IRESERVE, FieldId::QUANTITY, FieldId::ITEM}) {
    const FieldDef& def = fieldDef(id);
    std::int32_t value = 0;
    if (auto e = readInteger(def, values_[id], value)) return e;
    // QUANTITY and ITEM below 1 are raised to 1; IRESERVE is stored as read.
    if (id != FieldId::IRESERVE && value < 1) value = 1;
    if (id == FieldId::ITEM && value > kMaxPieces) return dataError(outOfRangeMessage(def.messageLabel), id);
    copyValue(bytes + def.offset, value);
  }
  for (FieldId id : {FieldId::DVALUE, FieldId::IVALUE, FieldId::GPRICE}) {
    const FieldDef& def = fieldDef(id);
    std::int32_t value = 0;
    if (auto e = readHundredths(def, values_[id], value)) return e;
    copyValue(bytes + def.offset, value);
  }
  // The collect parts come from collect_; AMOUNT was already taken from its field above.
  r.AMOUNTC = collect_.amountc;
  r.GOODST = collect_.goodst;
  r.GOODSC = collect_.goodsc;
  // The chargeable weight starts as the entered weight; the pieces below may replace it.
  r.CWEIGHT = r.WEIGHT;
  // A declared value below one hundredth is derived from price and quantity. If multiplyHundredths
  // gives nothing, this is reported as DVALUE out of range.
  if (r.DVALUE < 1) {
    std::optional<std::int32_t> value = util::multiplyHundredths(r.GPRICE, r.QUANTITY);
    if (!value) return dataError(outOfRangeMessage(fieldDef(FieldId::DVALUE).messageLabel), FieldId::DVALUE);
    r.DVALUE = *value;
  }

  // The three picks are stored as single bytes, so each must lie in 0 to 255; the error focuses
  // PAYDIR.
  if (values_.payWay < 0 || values_.payWay > 255 || values_.itemType < 0 || values_.itemType > 255 ||
      values_.language < 0 || values_.language > 255) {
    return dataError(outOfRangeMessage(u"付款"), FieldId::PAYDIR);
  }
  r.PAYWAY = static_cast<std::uint8_t>(values_.payWay);
  r.ITEMTYPE = static_cast<std::uint8_t>(values_.itemType);
  r.LANGUAGE = static_cast<std::uint8_t>(values_.language);
  // Only freight collect has a freight part settled to the customer.
  if (r.PAYWAY != 2) r.AMOUNTC = 0;
  // MARKED is set only when the form is marked; the zeroed record supplies 0 otherwise.
  if (values_.marked) r.MARKED = 1;

  // Pieces: the single piece's dimensions, and the sum of the piece weights.
  if (pieces_.size() == 1) {
    const PieceWeight& p = pieces_[0];
    const std::int32_t l = p.ilong, w = p.iwidth, h = p.iheight;
    // LWH is written only when every dimension lies between 1 and kMaxDimension.
    if (l >= 1 && w >= 1 && h >= 1 && l <= kMaxDimension && w <= kMaxDimension && h <= kMaxDimension) {
      const std::string lwh = util::formatInteger(l) + "*" + util::formatInteger(w) + "*" + util::formatInteger(h);
      store::setText(r.LWH, std::string_view(lwh));
    }
    const double kilograms = util::kilogramsFromGrams(p.iweight);
    // A piece weight of 0.0001 kg or less keeps the entered weight as the chargeable weight.
    if (kilograms > 0.0001) r.CWEIGHT = kilograms;
  } else if (pieces_.size() > 1) {
    // Only the first ITEM pieces count: with 5 pieces kept and ITEM 3, only the first 3 are
    // summed. The sum is 64-bit so that adding many 32-bit weights cannot overflow.
    const std::size_t n = std::min<std::size_t>(pieces_.size(), static_cast<std::size_t>(r.ITEM));
    std::int64_t grams = 0;
    for (std::size_t i = 0; i < n; ++i) grams += pieces_[i].iweight;
    const double kilograms = util::kilogramsFromGrams(grams);
    if (kilograms > 0.0001) r.CWEIGHT = kilograms;
  }
  const char letter = data->volumetricLetter();
  // The volumetric letter is appended after any dimensions, so with no dimensions LWH holds the
  // letter alone.
  if (letter == 'D' || letter == 'T' || letter == 'E') {
    std::string lwh(store::getText(r.LWH));
    lwh += letter;
    store::setText(r.LWH, std::string_view(lwh));
  }
  return std::nullopt;
}

// Under the lock: the stored record (for an edit) still exists and no other record has the
// number. `stored` receives the stored copy.
std::optional<InputError> ConsignmentForm::checkStored(const ShipmentRecord& record, ShipmentRecord* stored) {
  store::ShipmentTable& table = ctx_.tables.shipments;
  // A new record has nothing stored to check; an edit needs its stored record still present and
  // not yet uploaded.
  if (id_ > 0) {
    const int index = editableIndex(table, id_);
    const ShipmentRecord* current = index >= 0 ? table.at(index) : nullptr;
    if (!current) return dataError(kRecordGoneText);
    if (stored) *stored = *current;
  }
  // findOther excludes the record's own id (0 for a new one). Any nonzero result means another
  // record already has this number.
  if (ctx_.numIndex.findOther(table, store::getText(record.NUM), id_ > 0 ? id_ : 0) != 0) {
    return dataError(kDuplicateNumText, FieldId::NUM);
  }
  return std::nullopt;
}

std::optional<InputError> ConsignmentForm::storeLocal(ShipmentRecord& record) {
  {
    platform::EventGuard guard(ctx_.tables.lock);
    // This first check refuses a gone record or a duplicate number before the pre-check runs.
    if (auto e = checkStored(record, nullptr)) return e;
  }
  // The postal pre-check may go to the network: never under the lock.
  if (ctx_.beforeStore) ctx_.beforeStore(record);

  // The tables may have changed while the lock was released, and beforeStore may have changed the
  // record, so both are checked again.
  platform::EventGuard guard(ctx_.tables.lock);
  ShipmentRecord stored{};
  if (auto e = checkStored(record, &stored)) return e;
  store::Tables& t = ctx_.tables;
  // A write that is made but not written back to disk lets the save go on, so the consignment
  // is stored whole; the clerk is told afterwards (the first such failure).
  std::optional<InputError> warning;
  if (id_ < 0) {
    // The consignment with its goods lines and pieces as one whole, as an import stores its
    // batches: a refusal stores nothing, so the clerk can save the same record again, and a
    // killed program leaves the consignment whole or not at all.
    std::vector<store::Consignment> one(1);
    one[0].record = record;
    one[0].goods = goods_;
    one[0].pieces = pieces_;
    const store::BatchStoreResult result = store::storeConsignments(t, one);
    if (!result.ok()) return batchWrite(result);
    // The store gives the new record its id. This copy is the caller's, so save() reports the
    // saved record with that id.
    record.id = one[0].record.id;
    ctx_.numIndex.noteStored(record.id, store::getText(record.NUM));
    return batchWrite(result);
  }
  // An edit never loses the marketplace link of the stored record.
  record.XACCOUNT = stored.XACCOUNT;
  std::memcpy(record.XORDER, stored.XORDER, sizeof record.XORDER);
  std::memcpy(record.XORDERTIME, stored.XORDERTIME, sizeof record.XORDERTIME);
  // checkStored has just confirmed the record under this same lock, so the index is valid.
  const int index = t.shipments.indexOfId(id_);
  // keepGoing stops the save on a refused write, and otherwise keeps the first write-back failure
  // in warning.
  if (auto e = keepGoing(updateRecord(t.shipments, index, record), warning)) return e;
  ctx_.numIndex.noteStored(id_, store::getText(record.NUM));
  // Goods lines are not written here. For a stored record, acceptGoods writes them as soon as they
  // are accepted.
  if (piecesEdited_) {
    std::vector<PieceWeight> pieces = pieces_;
    if (auto e = keepGoing(replaceChildren(t.pieces, id_, pieces), warning)) {
      // The stored pieces are untouched; the stored record goes back to what it was.
      (void)updateRecord(t.shipments, index, stored);
      ctx_.numIndex.noteStored(id_, store::getText(stored.NUM));
      return e;
    }
  }
  return warning;
}

FormUpdate ConsignmentForm::save() {
  const FormValues before = values_;
  FormUpdate update;
  ShipmentRecord record;
  // A build error, including a number error, skips storing entirely.
  std::optional<InputError> error = buildRecord(record);
  if (!error) {
    if (serverMode_) {
      // An edit never loses the marketplace link of the record it was loaded from.
      if (loaded_ && id_ > 0) {
        record.XACCOUNT = loaded_->XACCOUNT;
        std::memcpy(record.XORDER, loaded_->XORDER, sizeof record.XORDER);
        std::memcpy(record.XORDERTIME, loaded_->XORDERTIME, sizeof record.XORDERTIME);
      }
      // Without a server connection, the save is reported as a gone record.
      error = ctx_.server ? ctx_.server->save(record, goods_, pieces_) : dataError(kRecordGoneText);
    } else {
      error = storeLocal(record);
    }
  }
  // An error without changeMade means nothing was stored, so the form keeps everything the clerk
  // entered.
  if (error && !error->changeMade) {
    update.focus = error->field;
    update.error = std::move(error);
    return finish(before, update);  // a number drawn for this save stays shown
  }
  // Saved; a write-back failure is shown, but the record is stored and the form moves on.
  update = resetForNew();
  update.savedRecord = record;
  update.error = std::move(error);
  return finish(before, update);
}

FormUpdate ConsignmentForm::validate() {
  const FormValues before = values_;
  FormUpdate update;
  ShipmentRecord record;
  // buildRecord may draw a number into the form, so validating can change NUM; finish reports that
  // change.
  std::optional<InputError> error = buildRecord(record);
  if (!error && !serverMode_) {
    platform::EventGuard guard(ctx_.tables.lock);
    // In local mode the checks run under the lock, exactly as a save would, but nothing is
    // written.
    error = checkStored(record, nullptr);
  }
  if (error) {
    update.focus = error->field;
    update.error = std::move(error);
  }
  return finish(before, update);
}

// ---- delete, copy, paste -----------------------------------------------------------------

FormUpdate ConsignmentForm::deleteShown() {
  const FormValues before = values_;
  FormUpdate update;
  // A new form has nothing to delete and returns an empty update.
  if (id_ < 0) return update;
  if (serverMode_) {
    if (!ctx_.server || !loaded_) {
      update.error = dataError(kRecordGoneText);
      return update;
    }
    if (auto e = ctx_.server->remove(*loaded_)) {
      update.error = e;
      return update;
    }
  } else {
    platform::EventGuard guard(ctx_.tables.lock);
    store::Tables& t = ctx_.tables;
    const int index = editableIndex(t.shipments, id_);
    if (index < 0) {
      update.error = dataError(kRecordGoneText);
      return update;
    }
    std::optional<InputError> warning;
    // The record is removed before its children; a refused removal leaves everything in place.
    if (auto e = keepGoing(removeRecord(t.shipments, index), warning)) {
      update.error = e;
      return update;
    }
    for (store::TableFile* children : {static_cast<store::TableFile*>(&t.goods), static_cast<store::TableFile*>(&t.pieces)}) {
      const int removed = children->removeAllOfParent(id_);
      // A negative count is a failure, and the first such failure is kept as a warning.
      if (removed < 0 && !warning) warning = tableWrite(*children, removed);
      // Goods lines or pieces still left for this parent are reported as an error, which takes
      // precedence over the warning.
      if (children->firstIndexOfParent(id_) >= 0) update.error = tableWrite(*children, 0);
    }
    if (!update.error) update.error = warning;
  }
  // resetForNew replaces the update, so the removed id and the error are saved first and put back
  // afterwards.
  const std::int32_t removed = id_;
  std::optional<InputError> childError = update.error;
  update = resetForNew();
  update.removedId = removed;
  update.error = childError;
  return finish(before, update);
}

FormUpdate ConsignmentForm::copyAll() {
  // The whole form is kept, but pasteAll applies only part of it.
  copied_ = values_;
  return FormUpdate{};
}

FormUpdate ConsignmentForm::pasteAll() {
  const FormValues before = values_;
  // With nothing copied yet, paste leaves the form unchanged.
  if (!copied_) return FormUpdate{};
  for (const FieldDef& f : fieldTable()) {
    // Only the Main and Goods panels are pasted, along with three picks; the marked pick is left
    // as it is.
    if (f.panel == Panel::Main || f.panel == Panel::Goods) values_[f.id] = (*copied_)[f.id];
  }
  values_.itemType = copied_->itemType;
  values_.language = copied_->language;
  values_.payWay = copied_->payWay;
  return finish(before, FormUpdate{});
}

// ---- quick actions -----------------------------------------------------------------------

FormUpdate ConsignmentForm::toggleLock(Lock lock) {
  // The lock only flips; no field value changes, so finish is not needed.
  locks_[static_cast<std::size_t>(lock)] = !locks_[static_cast<std::size_t>(lock)];
  FormUpdate update;
  update.locksChanged = true;
  return update;
}

FormUpdate ConsignmentForm::cycleDate() {
  const FormValues before = values_;
  values_[FieldId::DATE] = entry::cycleDate(values_[FieldId::DATE], ctx_.today());
  return finish(before, FormUpdate{});
}

FormUpdate ConsignmentForm::setPayWay(int payWay) {
  const FormValues before = values_;
  values_.payWay = payWay;
  // PAYDIR follows the pay way in the same way as in resetForNew: 2 or more gives CC.
  values_[FieldId::PAYDIR] = payWay >= 2 ? u"CC" : u"PP";
  return finish(before, FormUpdate{});
}

FormUpdate ConsignmentForm::pickKind(std::u16string_view kindName) {
  const FormValues before = values_;
  values_[FieldId::EMSKIND] = std::u16string(kindName);
  return finish(before, FormUpdate{});
}

FormUpdate ConsignmentForm::pickDestination(const server::Destination& destination) {
  const FormValues before = values_;
  // Province names are copied into the strings pickDestination expects.
  std::vector<std::string> provinces(store::provinceNames().begin(), store::provinceNames().end());
  const server::DestinationPick pick = server::pickDestination(destination, provinces);
  values_[FieldId::DES] = wide(destination.chinese());
  values_.language = pick.languageClass;
  // Postcode, province and city are overwritten only when the pick supplies them. Destination,
  // language and country are always overwritten.
  if (pick.postcode) values_[FieldId::RPOST] = wide(*pick.postcode);
  values_[FieldId::RCOUNTRY] = wide(pick.country);
  if (pick.province) values_[FieldId::RPROVINCE] = wide(*pick.province);
  if (pick.city) values_[FieldId::RCITY] = wide(*pick.city);
  return finish(before, FormUpdate{});
}

FormUpdate ConsignmentForm::pickContact(const store::ContactRecord& c, bool receiver) {
  const FormValues before = values_;
  using F = FieldId;
  const auto fill = [&](F address, F city, F country, F email, F name, F phone, F post, F province, F sms, F unit,
                        F idCard) {
    // All eleven fields are overwritten, empty contact fields included.
    values_[address] = util::fieldTextWide(c.address);
    values_[city] = util::fieldTextWide(c.city);
    values_[country] = util::fieldTextWide(c.country);
    values_[email] = util::fieldTextWide(c.email);
    values_[name] = util::fieldTextWide(c.name);
    values_[phone] = util::fieldTextWide(c.phone);
    values_[post] = util::fieldTextWide(c.postcode);
    values_[province] = util::fieldTextWide(c.province);
    values_[sms] = util::fieldTextWide(c.sms);
    values_[unit] = util::fieldTextWide(c.company);
    values_[idCard] = util::fieldTextWide(c.idCard);
  };
  FormUpdate update;
  if (receiver) {
    fill(F::RADDR, F::RCITY, F::RCOUNTRY, F::REMAIL, F::RNAME, F::RPHONE, F::RPOST, F::RPROVINCE, F::RSMS, F::RUNIT,
         F::RIDCARD);
    // After a receiver, focus moves to the sender's name, or to the sender's phone when the sender
    // name is locked.
    update.focus = isLocked(Lock::SenderName) ? F::SPHONE : F::SNAME;
  } else {
    fill(F::SADDR, F::SCITY, F::SCOUNTRY, F::SEMAIL, F::SNAME, F::SPHONE, F::SPOST, F::SPROVINCE, F::SSMS, F::SUNIT,
         F::SIDCARD);
    update.focus = F::MARK;
  }
  return finish(before, update);
}

FormUpdate ConsignmentForm::pickGoodsName(const store::GoodsDictionary::Entry& entry) {
  const FormValues before = values_;
  values_[FieldId::GOODS] = wide(entry.chinese);
  values_[FieldId::GOODSA] = wide(entry.english);
  values_[FieldId::GCODEA] = wide(entry.code);
  return finish(before, FormUpdate{});
}

FormUpdate ConsignmentForm::appendRemark(std::u16string_view phrase) {
  const FormValues before = values_;
  std::u16string& memo = values_[FieldId::MEMO];
  // An empty phrase, or one the memo already contains, leaves the form unchanged. Phrases are
  // joined by CR LF, so "A" plus "B" gives "A\r\nB".
  if (phrase.empty() || memo.find(phrase) != std::u16string::npos) return FormUpdate{};
  if (!memo.empty()) memo += u"\r\n";
  memo += phrase;
  return finish(before, FormUpdate{});
}

FormUpdate ConsignmentForm::copyPhoneToSms(bool receiver) {
  const FormValues before = values_;
  const std::u16string phone(trimmed(values_[receiver ? FieldId::RPHONE : FieldId::SPHONE]));
  // Only a phone of 8 to 22 characters after trimming is copied; otherwise the SMS field is left
  // as it is.
  if (phone.size() >= 8 && phone.size() <= 22) values_[receiver ? FieldId::RSMS : FieldId::SSMS] = phone;
  return finish(before, FormUpdate{});
}

// ---- dialogs -----------------------------------------------------------------------------

GoodsLinesEditor ConsignmentForm::goodsEditor() const { return GoodsLinesEditor(goods_, id_, serverMode_); }

void ConsignmentForm::applySummary(const GoodsSummary& s, bool goodsToo) {
  // The goods name is replaced only when goodsToo is set. The note, quantity, declared value and
  // price are always replaced.
  if (goodsToo) values_[FieldId::GOODS] = s.goods;
  values_[FieldId::TRANSNOTE] = s.transnote;
  values_[FieldId::QUANTITY] = showInteger(s.quantity);
  values_[FieldId::DVALUE] = showHundredths(s.dvalue);
  values_[FieldId::GPRICE] = showHundredths(s.gprice);
}

FormUpdate ConsignmentForm::acceptGoods(const GoodsLinesEditor& editor) {
  const FormValues before = values_;
  FormUpdate update;
  std::optional<std::vector<GoodsLine>> lines = editor.buildLines();
  // When the editor yields no lines, the form and the stored lines stay as they were.
  if (!lines) return update;
  // The lines take the form's id, which is -1 for a record not yet stored.
  for (GoodsLine& line : *lines) line.parent = id_;
  // Only a stored local record has its lines written at once. New records and server mode keep the
  // lines in the form until save.
  if (!serverMode_ && id_ > 0) {
    platform::EventGuard guard(ctx_.tables.lock);
    if (editableIndex(ctx_.tables.shipments, id_) < 0) {
      update.error = dataError(kRecordGoneText);
    } else {
      update.error = replaceChildren(ctx_.tables.goods, id_, *lines);
    }
  }
  // A refused write leaves the stored lines, and so the form's, as they were. Lines that are
  // stored (a failed write-back included) are summarised, so the declared value never lags
  // behind them.
  if (!update.error || update.error->changeMade) {
    goods_ = std::move(*lines);
    SummaryResult summary = summarise(goods_);
    if (summary.error && !update.error) update.error = summary.error;
    // The summary fills the goods name only when that field is blank.
    if (summary.summary) applySummary(*summary.summary, trimmed(values_[FieldId::GOODS]).empty());
  }
  if (update.error) update.focus = update.error->field;
  return finish(before, update);
}

FormUpdate ConsignmentForm::summariseGoods() {
  const FormValues before = values_;
  FormUpdate update;
  SummaryResult summary = summarise(goods_);
  if (summary.error) {
    update.error = summary.error;
    update.focus = summary.error->field;
  }
  // Unlike acceptGoods, the summary here always replaces the goods name.
  if (summary.summary) applySummary(*summary.summary, true);
  return finish(before, update);
}

PiecesEditor ConsignmentForm::piecesEditor() const {
  std::int32_t count = 1;
  // count starts at 1 and is passed as at least 1, whatever is in the ITEM field.
  readInteger(fieldDef(FieldId::ITEM), values_[FieldId::ITEM], count);
  return PiecesEditor(pieces_, std::max(count, 1), ctx_.baseData.current()->volumetricLetter());
}

FormUpdate ConsignmentForm::acceptPieces(const PiecesEditor& editor) {
  const FormValues before = values_;
  std::int32_t count = 0;
  readInteger(fieldDef(FieldId::ITEM), values_[FieldId::ITEM], count);
  // A piece count below 1 is reset to "1"; count starts at 0.
  if (count < 1) values_[FieldId::ITEM] = u"1";
  if (editor.changed()) {
    pieces_ = editor.pieces();
    piecesEdited_ = true;
    // Accepted pieces replace the weight field with their total, shown with 3 decimals, and mark
    // the pieces for rewriting on save.
    values_[FieldId::WEIGHT] = showDecimal(editor.totalKilograms(), 3);
  }
  return finish(before, FormUpdate{});
}

CollectEditor ConsignmentForm::collectEditor() {
  CollectAmounts amounts = collect_;
  // The editor opens with AMOUNT taken from the field, not from the stored collect amount.
  readDecimal(fieldDef(FieldId::AMOUNT), values_[FieldId::AMOUNT], amounts.amount);
  CollectEditor editor(values_.payWay, amounts);
  // collect_.amountc takes the editor's opening value immediately, before the dialog is accepted.
  collect_.amountc = editor.opened().amountc;
  return editor;
}

FormUpdate ConsignmentForm::acceptCollect(const CollectAmounts& amounts) {
  // AMOUNT is not taken here; buildRecord always reads it from its field.
  collect_.amountc = amounts.amountc;
  collect_.goodst = amounts.goodst;
  collect_.goodsc = amounts.goodsc;
  return FormUpdate{};
}

}  // namespace orvane::entry
