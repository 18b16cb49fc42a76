/*
 * Implements the two dialog models declared in pieces.h: the volumetric and chargeable weight
 * arithmetic, the pieces editor and the collect editor. PiecesEditor keeps a private copy of the
 * pieces and the typed box texts in `edit_`. `confirmPiece` turns those texts into a PieceWeight
 * and either appends it, with optional identical copies, or overwrites the current piece. It then
 * calls `refresh` to move on to the next slot. CollectEditor parses its four box texts on
 * `confirm` and applies the payment-way rules to a copy of the amounts it was opened with.
 */
#include "entry/pieces.h"

#include <algorithm>
#include <cstring>

#include "util/money.h"
#include "util/numbers.h"

namespace orvane::entry {
namespace {

using store::PieceWeight;

// Widens each byte to one UTF-16 unit, so it is used only for ASCII text such as formatted
// weights.
std::u16string ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// "% 2d": a blank for the sign of a positive number, at least two characters.
std::u16string spaceSigned(int n) {
  std::u16string digits = showInteger(n);
  return n < 0 ? digits : u" " + digits;
}

std::u16string inputError(std::u16string_view label) { return outOfRangeMessage(label); }

// Text boxes of a piece and where their GBK goes.
constexpr FieldDef pieceText(FieldId id, std::u16string_view label, std::u16string_view messageLabel) {
  return FieldDef{id, label, messageLabel, FieldKind::Text, 0, 62, false, Panel::Goods, 62, 0, false, 0, 0};
}
constexpr FieldDef kGoods = pieceText(FieldId::GOODS, u"品名", u"物品名称");
constexpr FieldDef kAlias = pieceText(FieldId::GOODSA, u"别名", u"物品别名");
constexpr FieldDef kCodeA = pieceText(FieldId::GCODEA, u"甲码", u"物品甲码");
constexpr FieldDef kCodeB = pieceText(FieldId::GCODEB, u"乙码", u"物品乙码");
constexpr FieldDef kCodeC = pieceText(FieldId::GCODEC, u"丙码", u"物品丙码");

// A whole number typed into a box: nullopt when it is below `min` or above `max`.
std::optional<std::int32_t> boxInteger(std::u16string_view text, std::int32_t min, std::int32_t max) {
  std::int32_t v = 0;
  // A set result from readInteger means the text did not read. ITEM's definition only decides how
  // the box is parsed; `min` and `max` are the real bounds.
  if (readInteger(fieldDef(FieldId::ITEM), text, v) || v < min || v > max) return std::nullopt;
  return v;
}

}  // namespace

int volumetricDivisor(char code) {
  switch (code) {
    case 'D': return 5;
    case 'T': return 3;
    case 'E': return 8;
    default: return 6;
  }
}

// Example: 60 × 40 × 50 cm = 120000 cm³, divided by 6 gives 20000 g, i.e. 20 kg, which matches the
// "÷6000" label for cm³ to kg.
std::int64_t volumetricGrams(std::int64_t length, std::int64_t width, std::int64_t height, char code) {
  return length * width * height / volumetricDivisor(code);
}

std::int64_t chargeWeight(std::int64_t length, std::int64_t width, std::int64_t height, std::int64_t grams,
                          int percent, char code) {
  // Percent 0 ignores the volume entirely, even when the volume weight is larger.
  if (percent == 0) return grams;
  const std::int64_t volume = volumetricGrams(length, width, height, code);
  if (volume <= grams) return grams;
  if (percent >= 100) return volume;
  // Example: percent 50, volume 20000 g and weight 8000 g give (50×20000 + 50×8000) / 100 = 14000
  // g. The editor accepts percents up to 255, and anything from 100 upward charges the pure volume
  // weight.
  return (percent * volume + (100 - percent) * grams) / 100;
}

std::int64_t chargeWeight(const PieceWeight& piece, char code) {
  return chargeWeight(piece.ilong, piece.iwidth, piece.iheight, piece.iweight, piece.npercent, code);
}

DivisorLabel divisorLabel(char code) {
  switch (code) {
    case 'T': return {u"÷3000", kRed};
    case 'D': return {u"÷5000", kOlive};
    case 'E': return {u"÷8000", kMagenta};
    default: return {u"÷6000", kGreen};
  }
}

PiecesEditor::PiecesEditor(std::vector<PieceWeight> pieces, std::int32_t count, char code)
    : pieces_(std::move(pieces)), count_(std::clamp(count, 1, kMaxPieces)), code_(code) {
  // `current_` starts at -1. With fewer pieces than `count_` this opens a new piece at the end;
  // otherwise the wrap-around in refresh lands on piece 0.
  refresh();
}

std::u16string PiecesEditor::caption() const {
  return u"第" + spaceSigned(current_ + 1) + u" 件/共" + spaceSigned(count_) + u" 件";
}

std::u16string PiecesEditor::volumeLine() const {
  std::int64_t grams = 0;
  auto l = boxInteger(edit_.length, 0, kMaxDimension);
  auto w = boxInteger(edit_.width, 0, kMaxDimension);
  auto h = boxInteger(edit_.height, 0, kMaxDimension);
  // If any dimension box does not read, the line shows 0 rather than an error.
  if (l && w && h) grams = volumetricGrams(*l, *w, *h, code_);
  return u"体积重:" + ascii(util::formatGramsAsKilograms(grams)) + u"公斤";
}

std::int64_t PiecesEditor::totalGrams() const {
  std::int64_t grams = 0;
  // Uses each piece's own percent but the editor's single letter. This is the same total that
  // totalKilograms reports to the form.
  for (const PieceWeight& p : pieces_) grams += chargeWeight(p, code_);
  return grams;
}

std::u16string PiecesEditor::totalLine() const {
  return u"累计重量：" + ascii(util::formatGramsAsKilograms(totalGrams())) + u"公斤";
}

double PiecesEditor::totalKilograms() const { return util::kilogramsFromGrams(totalGrams()); }

std::vector<std::u16string> PiecesEditor::headers() {
  return {u"序号", u"重量", u"称重", u"长", u"宽", u"高", u"权重", u"品名",
          u"数量", u"单价", u"关税", u"税率", u"物品别名", u"物品甲码", u"物品乙码", u"物品丙码"};
}

std::vector<std::u16string> PiecesEditor::cells(const PieceWeight& p, int position, char code) {
  // Column order must match headers(): position, then chargeable weight, then the weight as
  // weighed.
  return {showInteger(position),
          ascii(util::formatGramsAsKilograms(chargeWeight(p, code))),
          ascii(util::formatGramsAsKilograms(p.iweight)),
          showInteger(p.ilong),
          showInteger(p.iwidth),
          showInteger(p.iheight),
          showInteger(p.npercent),
          util::fieldTextWide(p.cgoods),
          showInteger(p.iquantity),
          showHundredths(p.iprice),
          showDecimal(p.fgcustom, 2),
          showDecimal(p.fgcrate, 4),
          util::fieldTextWide(p.cgoodsa),
          util::fieldTextWide(p.cgcodea),
          util::fieldTextWide(p.cgcodeb),
          util::fieldTextWide(p.cgcodec)};
}

void PiecesEditor::reenterPiece() { edit_ = PieceEdit{}; }

void PiecesEditor::show(const PieceWeight& p) {
  // Clearing first leaves `add` at its default "1" whenever a stored piece is shown.
  edit_ = PieceEdit{};
  edit_.percent = showInteger(p.npercent);
  edit_.weight = ascii(util::formatGramsAsKilograms(p.iweight));
  edit_.length = showInteger(p.ilong);
  edit_.width = showInteger(p.iwidth);
  edit_.height = showInteger(p.iheight);
  edit_.goods = util::fieldTextWide(p.cgoods);
  edit_.alias = util::fieldTextWide(p.cgoodsa);
  edit_.codeA = util::fieldTextWide(p.cgcodea);
  edit_.codeB = util::fieldTextWide(p.cgcodeb);
  edit_.codeC = util::fieldTextWide(p.cgcodec);
  edit_.quantity = showInteger(p.iquantity);
  edit_.price = showHundredths(p.iprice);
  edit_.custom = showDecimal(p.fgcustom, 2);
  edit_.rate = showDecimal(p.fgcrate, 4);
}

void PiecesEditor::refresh() {
  // `count_` is at least 1, so an empty list always takes this branch and the indexing below never
  // touches an empty vector.
  if (static_cast<int>(pieces_.size()) < count_) {
    current_ = static_cast<int>(pieces_.size());
    newPiece_ = true;
    reenterPiece();
    return;
  }
  // Steps to the following piece, wrapping to 0. Example: 3 pieces, current 2, shows piece 0.
  current_ = current_ + 1 >= static_cast<int>(pieces_.size()) ? 0 : current_ + 1;
  newPiece_ = false;
  show(pieces_[static_cast<std::size_t>(current_)]);
}

void PiecesEditor::select(int row) {
  // Rows outside the list are ignored and leave the current piece unchanged.
  if (row < 0 || row >= static_cast<int>(pieces_.size())) return;
  current_ = row;
  newPiece_ = false;
  show(pieces_[static_cast<std::size_t>(row)]);
}

PieceOutcome PiecesEditor::confirmPiece() {
  PieceOutcome out;
  PieceWeight piece{};

  std::u16string goods = edit_.goods;
  // Only the goods name has its apostrophes replaced; alias and codes are taken as typed.
  std::replace(goods.begin(), goods.end(), u'\'', u'`');
  struct TextBox {
    const FieldDef& def;
    std::u16string_view value;
    char* field;
    std::size_t capacity;
    PieceBox box;
  } texts[] = {
      {kGoods, goods, piece.cgoods, sizeof piece.cgoods, PieceBox::Goods},
      {kAlias, edit_.alias, piece.cgoodsa, sizeof piece.cgoodsa, PieceBox::Alias},
      {kCodeA, edit_.codeA, piece.cgcodea, sizeof piece.cgcodea, PieceBox::CodeA},
      {kCodeB, edit_.codeB, piece.cgcodeb, sizeof piece.cgcodeb, PieceBox::CodeB},
      {kCodeC, edit_.codeC, piece.cgcodec, sizeof piece.cgcodec, PieceBox::CodeC},
  };
  std::string gbk;
  // Boxes are checked in the order listed. The first one that fails to convert returns with its
  // error and focus, and `piece` is discarded.
  for (const TextBox& t : texts) {
    if (auto e = takeText(t.def, t.value, gbk)) {
      out.error = e->text;
      out.focus = t.box;
      return out;
    }
    util::copyGbkField(t.field, t.capacity, gbk);
  }

  auto fail = [&out](std::u16string_view label, PieceBox box) {
    out.error = inputError(label);
    out.focus = box;
    return out;
  };
  // An empty weight box is no weight; a negative one is refused, not stored.
  const std::string weightText = util::asciiForParsing(trimmed(edit_.weight));
  std::optional<std::int32_t> grams =
      weightText.empty() ? std::optional<std::int32_t>(0) : util::gramsFromKilogramsText(weightText);
  if (!grams || *grams < 0) return fail(u"称重", PieceBox::Weight);
  auto length = boxInteger(edit_.length, 0, kMaxDimension);
  auto width = boxInteger(edit_.width, 0, kMaxDimension);
  auto height = boxInteger(edit_.height, 0, kMaxDimension);
  if (!length || !width || !height) return fail(u"体积", PieceBox::Dimensions);
  auto percent = boxInteger(edit_.percent, 0, 255);
  if (!percent) return fail(u"泡重权重", PieceBox::Percent);
  // Any value from INT32_MIN is accepted. Only values above 1 add copies, so 0 or negative still
  // stores the one piece.
  auto add = boxInteger(edit_.add, -2147483647 - 1, kMaxPieces);
  if (!add) return fail(u"件", PieceBox::Add);
  std::int32_t quantity = 0;
  std::int32_t price = 0;
  double custom = 0;
  double rate = 0;
  if (readInteger(fieldDef(FieldId::QUANTITY), edit_.quantity, quantity)) return fail(u"数量", PieceBox::Quantity);
  if (readHundredths(fieldDef(FieldId::GPRICE), edit_.price, price)) return fail(u"单价", PieceBox::Price);
  if (readDecimal(fieldDef(FieldId::GCUSTOM), edit_.custom, custom)) return fail(u"关税", PieceBox::Custom);
  if (readDecimal(fieldDef(FieldId::GCRATE), edit_.rate, rate)) return fail(u"税率", PieceBox::Rate);

  // No weight and no volume: refused without a message, the weight box takes the focus.
  if (chargeWeight(*length, *width, *height, *grams, *percent, code_) <= 0) return out;

  piece.ilong = *length;
  piece.iwidth = *width;
  piece.iheight = *height;
  piece.iweight = *grams;
  piece.npercent = static_cast<std::uint8_t>(*percent);
  piece.iquantity = quantity;
  piece.iprice = price;
  piece.fgcustom = custom;
  piece.fgcrate = rate;

  const int before = static_cast<int>(pieces_.size());
  // A piece confirmed while on a new slot, or with no valid current piece, is appended rather than
  // overwriting another.
  if (newPiece_ || current_ < 0 || current_ >= before) {
    current_ = before;
    pieces_.push_back(piece);
    // Identical pieces, never beyond the consignment's count.
    const int free = count_ - before;
    int n = *add;
    if (n > 1 && free > 1) {
      n = std::min(n, free);
      for (int i = 1; i < n; ++i) pieces_.push_back(piece);
    }
  } else {
    PieceWeight& stored = pieces_[static_cast<std::size_t>(current_)];
    // The id, parent and the crno, cnum and cno fields are not shown in the dialog, so they are
    // carried over from the stored piece.
    piece.id = stored.id;
    piece.parent = stored.parent;
    std::memcpy(piece.crno, stored.crno, sizeof piece.crno);
    std::memcpy(piece.cnum, stored.cnum, sizeof piece.cnum);
    std::memcpy(piece.cno, stored.cno, sizeof piece.cno);
    stored = piece;
  }
  changed_ = true;
  out.stored = true;
  // Moves to the next slot, so after the last piece is filled the editor cycles back to piece 0.
  refresh();
  return out;
}

PieceOutcome PiecesEditor::ok() { return confirmPiece(); }

// ---- Collect amounts ----------------------------------------------------------------------

CollectEditor::CollectEditor(int payWay, const CollectAmounts& form) : payWay_(payWay), opened_(form) {
  // Zeroed before the boxes are filled, so a non-2 payment way opens with 0 in the freight box and
  // confirm keeps it 0.
  if (payWay_ != 2) opened_.amountc = 0;
  amount = showDecimal(opened_.amount, 2);
  amountc = showDecimal(opened_.amountc, 2);
  goodst = showDecimal(opened_.goodst, 2);
  goodsc = showDecimal(opened_.goodsc, 2);
}

// The amount box is reset too, though confirm takes AMOUNT from `opened_`, never from this box.
void CollectEditor::rewrite() { amount = amountc = goodst = goodsc = u"0"; }

std::optional<CollectAmounts> CollectEditor::confirm(std::optional<InputError>& error) const {
  CollectAmounts result = opened_;
  error.reset();
  // The same definition serves both "向客户结算" boxes (freight and goods), so their messages share one
  // label.
  static constexpr FieldDef kFreight{FieldId::AMOUNT, u"向客户结算", u"向客户结算", FieldKind::Decimal, 0, 0,
                                     false, Panel::Main, 12, 2, false, 0, 0};
  static constexpr FieldDef kGoodsTotal{FieldId::AMOUNT, u"代收总货款", u"代收总货款", FieldKind::Decimal, 0, 0,
                                        false, Panel::Main, 12, 2, false, 0, 0};
  // The freight box is parsed even when it is not editable, and a text that does not read still
  // fails.
  if ((error = readDecimal(kFreight, amountc, result.amountc))) return std::nullopt;
  if ((error = readDecimal(kGoodsTotal, goodst, result.goodst))) return std::nullopt;
  if ((error = readDecimal(kFreight, goodsc, result.goodsc))) return std::nullopt;
  if (payWay_ == 2) {
    if (result.amountc > result.amount) {
      error = InputError{std::u16string(kCollectFreightError), std::u16string(kDataErrorCaption), std::nullopt};
      return std::nullopt;
    }
    // Example: AMOUNT 30 with 0 typed settles the full 30 to the customer.
    if (result.amountc == 0) result.amountc = result.amount;
  } else {
    result.amountc = 0;
  }
  if (result.goodsc > result.goodst) {
    error = InputError{std::u16string(kCollectGoodsError), std::u16string(kDataErrorCaption), std::nullopt};
    return std::nullopt;
  }
  // A return of 0 means the whole collected amount goes back to the customer: GOODSC becomes
  // GOODST.
  if (result.goodsc == 0) result.goodsc = result.goodst;
  return result;
}

}  // namespace orvane::entry
