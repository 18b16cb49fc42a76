#pragma once
// Pieces of a multi-piece consignment and the collect amounts: the models behind the pieces
// dialog ("一票多件明细重量管理") and the collect dialog ("到付运费及代收货款管理").
//
// Both dialogs work on copies of the form's values; nothing reaches a table until the form
// saves the consignment. Dimensions are whole centimetres from 0 to 9999 (so a single
// piece's "L*W*H" plus the volumetric letter always fits the 15 bytes of LWH), weights whole
// grams, and every product of them is taken in 64 bits.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "entry/fields.h"
#include "store/records.h"

namespace orvane::entry {

inline constexpr std::u16string_view kPiecesDialogTitle = u"一票多件明细重量管理";
inline constexpr std::u16string_view kCollectDialogTitle = u"到付运费及代收货款管理";
inline constexpr std::int32_t kMaxDimension = 9999;
inline constexpr std::int32_t kMaxPieces = 9999;  // pieces of one consignment, and "加 n 件"

// Cubic centimetres per gram: 5 for "D", 3 for "T", 8 for "E", 6 otherwise.
int volumetricDivisor(char code);
// l × w × h ÷ divisor, in grams (truncated).
std::int64_t volumetricGrams(std::int64_t length, std::int64_t width, std::int64_t height, char code);
// Chargeable weight in grams: the weight itself with percent 0 or when the volume weight is
// not above it; else the volume weight (percent ≥ 100) or the percent-weighted mix of both.
std::int64_t chargeWeight(std::int64_t length, std::int64_t width, std::int64_t height, std::int64_t grams,
                          int percent, char code);
std::int64_t chargeWeight(const store::PieceWeight& piece, char code);

// "÷6000" etc. next to the volume, with its colour.
struct DivisorLabel {
  std::u16string_view text;
  Rgb colour;
};
DivisorLabel divisorLabel(char code);

// The boxes of the pieces dialog, as typed.
struct PieceEdit {
  std::u16string percent = u"100";
  std::u16string weight;  // kilograms
  std::u16string length = u"0";
  std::u16string width = u"0";
  std::u16string height = u"0";
  std::u16string add = u"1";  // identical pieces to add
  std::u16string goods;
  std::u16string alias;
  std::u16string codeA;
  std::u16string codeB;
  std::u16string codeC;
  std::u16string quantity = u"1";
  std::u16string price = u"1.00";
  std::u16string custom = u"0";
  std::u16string rate = u"0";
};

enum class PieceBox : std::uint8_t {
  Percent, Weight, Dimensions, Add, Goods, Alias, CodeA, CodeB, CodeC, Quantity, Price, Custom, Rate,
};

struct PieceOutcome {
  bool stored = false;
  std::optional<std::u16string> error;  // shown under "数据错误"; none for a silent refusal
  PieceBox focus = PieceBox::Weight;
};

class PiecesEditor {
 public:
  // `count` is the form's ITEM (raised to 1, at most kMaxPieces); `code` the volumetric
  // letter of the reference data.
  PiecesEditor(std::vector<store::PieceWeight> pieces, std::int32_t count, char code);

  const std::vector<store::PieceWeight>& pieces() const { return pieces_; }
  int current() const { return current_; }
  bool isNewPiece() const { return newPiece_; }
  bool changed() const { return changed_; }
  std::int32_t count() const { return count_; }
  PieceEdit& edit() { return edit_; }
  const PieceEdit& edit() const { return edit_; }

  // "第% 2d 件/共% 2d 件" and its colour (green for a new piece, dark red otherwise).
  std::u16string caption() const;
  Rgb captionColour() const { return newPiece_ ? kGreen : kDarkRed; }
  // "体积重:%.3f公斤" of the dimensions in the boxes (0 while they do not read).
  std::u16string volumeLine() const;
  // "累计重量：%.3f公斤" of the chargeable weights of all pieces.
  std::u16string totalLine() const;
  DivisorLabel divisor() const { return divisorLabel(code_); }
  char code() const { return code_; }
  // The list cells of one piece, columns as in the dialog.
  static std::vector<std::u16string> cells(const store::PieceWeight& piece, int position, char code);
  static std::vector<std::u16string> headers();

  // Makes a piece current and shows its values.
  void select(int row);
  // "重输&D": the boxes back to their defaults.
  void reenterPiece();
  // "确认当前件&S".
  PieceOutcome confirmPiece();
  // OK: confirms the values on screen once more (a silent refusal of an empty piece closes
  // the dialog all the same). Closes unless that gave an error.
  PieceOutcome ok();
  // The form's WEIGHT after OK with changes: the chargeable weights with the configured
  // letter (the same total the dialog showed), in kilograms.
  double totalKilograms() const;
  std::int64_t totalGrams() const;

 private:
  void refresh();
  void show(const store::PieceWeight& piece);

  std::vector<store::PieceWeight> pieces_;
  std::int32_t count_;
  char code_;
  int current_ = -1;
  bool newPiece_ = false;
  bool changed_ = false;
  PieceEdit edit_;
};

// ---- Collect amounts ----------------------------------------------------------------------

inline constexpr std::u16string_view kCollectFreightError = u"到付运费错误：下家结算小于向客户返款。";
inline constexpr std::u16string_view kCollectGoodsError = u"返还客户货款错误：大于实收代收货款。";

struct CollectAmounts {
  double amount = 0;   // AMOUNT: freight to collect, shown only
  double amountc = 0;  // AMOUNTC: freight settled to the customer (PAYWAY 2 only)
  double goodst = 0;   // GOODST: collect-on-delivery amount
  double goodsc = 0;   // GOODSC: part returned to the customer
};

class CollectEditor {
 public:
  // With a payment way other than 2 the freight part is 0 and cannot be edited.
  CollectEditor(int payWay, const CollectAmounts& form);

  bool freightEditable() const { return payWay_ == 2; }
  // What opening did to the form: AMOUNTC is 0 unless the payment way is 2.
  const CollectAmounts& opened() const { return opened_; }
  // Box texts: "到付总运费", "向客户结算", "代收总货款", "向客户结算".
  std::u16string amount, amountc, goodst, goodsc;

  // "重写": all four boxes to 0.
  void rewrite();
  // "确定": the amounts the form takes (AMOUNT stays the form's), or the error that keeps
  // the dialog open.
  std::optional<CollectAmounts> confirm(std::optional<InputError>& error) const;

 private:
  int payWay_;
  CollectAmounts opened_;
};

}  // namespace orvane::entry
