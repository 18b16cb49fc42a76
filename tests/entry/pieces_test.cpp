/*
 * Tests the piece-weight helpers and the pieces and collect editors. chargeWeight turns centimetre
 * dimensions, grams, a volume percentage and a divisor letter into a charge weight in grams, and
 * divisorLabel shows each letter's divisor and colour. PiecesEditor validates typed piece boxes
 * and stores pieces up to a piece count, copying the last piece on request. CollectEditor checks
 * collect amounts against the pay way.
 */
#include "entry/pieces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::entry {
namespace {

using store::PieceWeight;

std::string utf8(std::u16string_view s) { return util::utf16ToUtf8(s); }
// Record members may sit at odd addresses: the checks read them by value ("+member").

PieceWeight piece(std::int32_t l, std::int32_t w, std::int32_t h, std::int32_t grams, int id = 0) {
  PieceWeight p{};
  p.id = id;
  p.ilong = l;
  p.iwidth = w;
  p.iheight = h;
  p.iweight = grams;
  p.npercent = 100;
  return p;
}

TEST(ChargeWeight, Table) {
  struct Case {
    std::int64_t l, w, h, grams;
    int percent;
    char code;
    std::int64_t expected;
  } cases[] = {
      {40, 30, 20, 3000, 100, 0, 4000},  // 24000 cm³ ÷ 6 = 4000 g above 3000 g
      {40, 30, 20, 3000, 50, 0, 3500},
      {40, 30, 20, 3000, 0, 0, 3000},
      {40, 30, 20, 3000, 100, 'D', 4800},
      {40, 30, 20, 3000, 100, 'T', 8000},
      {40, 30, 20, 3000, 100, 'E', 3000},  // 3000 g of volume is not above the weight
      {40, 30, 20, 2000, 100, 'E', 3000},
      {40, 30, 20, 3000, 100, 'X', 4000},  // any other letter divides by 6
      {40, 30, 20, 3000, 255, 0, 4000},
      {40, 30, 20, 3000, 1, 0, 3010},
      {10, 10, 10, 500, 100, 0, 500},      // 166 g of volume is below the weight
      {0, 0, 0, 0, 100, 0, 0},
      // The largest piece: 9999³ cm³ overflows 32 bits, not 64.
      {9999, 9999, 9999, 0, 100, 0, 166616671666},
      {9999, 9999, 9999, 0, 100, 'T', 333233343333},
      {9999, 9999, 9999, 1000, 50, 'E', 62481252374},
  };
  // Volume 40 × 30 × 20 = 24000 cm³ ÷ 6 gives 4000 g. D divides by 5 (4800), T by 3 (8000) and E
  // by 8 (3000). Above the weight, percent of the excess is added, so 50% gives 3000 + 1000 / 2 =
  // 3500. A percent of 255 charges like 100. Division truncates: 9999³ ÷ 8 = 124962503749, minus
  // 1000, halved and truncated, plus 1000 gives 62481252374.
  for (const Case& c : cases) {
    EXPECT_EQ(chargeWeight(c.l, c.w, c.h, c.grams, c.percent, c.code), c.expected)
        << c.l << "x" << c.w << "x" << c.h << " " << c.grams << "g " << c.percent << "% " << c.code;
  }
}

TEST(ChargeWeight, DivisorLabels) {
  // The labels show the letters' divisors per kilogram; a letter of 0 shows the default 6000.
  EXPECT_EQ(utf8(divisorLabel('T').text), "÷3000");
  EXPECT_EQ(divisorLabel('T').colour, kRed);
  EXPECT_EQ(utf8(divisorLabel('D').text), "÷5000");
  EXPECT_EQ(divisorLabel('D').colour, kOlive);
  EXPECT_EQ(utf8(divisorLabel('E').text), "÷8000");
  EXPECT_EQ(divisorLabel('E').colour, kMagenta);
  EXPECT_EQ(utf8(divisorLabel(0).text), "÷6000");
  EXPECT_EQ(divisorLabel(0).colour, kGreen);
}

TEST(PiecesEditor, NewPiecesAndCopiesNeverExceedTheCount) {
  struct Case {
    int count, stored;
    const char16_t* add;
    std::size_t pieces;
    int current;
  } cases[] = {
      {5, 3, u"4", 5, 4},  // free = 2: one copy; the copy (piece 5) becomes current
      {5, 0, u"9", 5, 1},  // the piece after the new one becomes current
      {2, 1, u"3", 2, 0},  // free = 1: no copy
      {3, 0, u"1", 1, 1},
      {3, 0, u"0", 1, 1},
      {1, 1, u"1", 1, 0},  // a full list wraps from the last piece to the first
  };
  // The third constructor argument is the divisor letter, as the 'D' further down shows.
  for (const Case& c : cases) {
    std::vector<PieceWeight> stored(static_cast<std::size_t>(c.stored), piece(10, 10, 10, 1000));
    PiecesEditor editor(stored, c.count, 0);
    EXPECT_EQ(editor.isNewPiece(), c.stored < c.count);
    // The caption is green while a new piece is being entered and dark red while a stored one is.
    EXPECT_EQ(editor.captionColour(), c.stored < c.count ? kGreen : kDarkRed);
    editor.edit().weight = u"1.5";
    editor.edit().add = c.add;
    PieceOutcome out = editor.confirmPiece();
    EXPECT_TRUE(out.stored);
    EXPECT_FALSE(out.error);
    EXPECT_EQ(editor.pieces().size(), c.pieces) << c.count << "/" << c.stored;
    EXPECT_EQ(editor.current(), c.current) << c.count << "/" << c.stored;
    EXPECT_TRUE(editor.changed());
  }

  // Three stored pieces of 1 kg, the new piece and one copy of 1.5 kg fill all five slots. That
  // gives 3 + 1.5 + 1.5 = 6 kg in the total, and the weight box is shown back with three decimals.
  PiecesEditor editor(std::vector<PieceWeight>(3, piece(10, 10, 10, 1000)), 5, 0);
  editor.edit().weight = u"1.5";
  editor.edit().add = u"4";
  editor.confirmPiece();
  EXPECT_EQ(utf8(editor.caption()), "第 5 件/共 5 件");
  EXPECT_FALSE(editor.isNewPiece());
  EXPECT_EQ(editor.captionColour(), kDarkRed);
  EXPECT_EQ(editor.edit().weight, u"1.500");
  EXPECT_EQ(utf8(editor.totalLine()), "累计重量：6.000公斤");
}

TEST(PiecesEditor, RefusedPiecesAreNotStored) {
  struct Case {
    std::u16string PieceEdit::*box;
    std::u16string value;
    const char* message;  // "" for the silent refusal of a piece without weight or volume
    PieceBox focus;
  } cases[] = {
      {&PieceEdit::weight, u"-1", "[称重]数值超出范围。", PieceBox::Weight},
      {&PieceEdit::length, u"10000", "[体积]数值超出范围。", PieceBox::Dimensions},
      {&PieceEdit::height, u"-5", "[体积]数值超出范围。", PieceBox::Dimensions},
      {&PieceEdit::percent, u"256", "[泡重权重]数值超出范围。", PieceBox::Percent},
      {&PieceEdit::add, u"10000", "[件]数值超出范围。", PieceBox::Add},
      {&PieceEdit::goods, std::u16string(32, u'品'), "[物品名称]长度不得超过 62 字符。", PieceBox::Goods},
      {&PieceEdit::codeB, std::u16string(63, u'b'), "[物品乙码]长度不得超过 62 字符。", PieceBox::CodeB},
      {&PieceEdit::weight, u"", "", PieceBox::Weight},
      {&PieceEdit::weight, u"0", "", PieceBox::Weight},
  };
  // A refused piece reports its message and the box to focus, stores nothing, and leaves changed
  // false. An empty or zero weight with no dimensions is refused without a message.
  for (const Case& c : cases) {
    PiecesEditor editor({}, 2, 0);
    editor.edit().weight = u"1";
    // Thirty-two of these characters are refused under a limit of 62, so the length is not counted
    // in UTF-16 units.
    editor.edit().*c.box = c.value;
    if (c.box != &PieceEdit::weight) editor.edit().weight = u"1";
    PieceOutcome out = editor.confirmPiece();
    EXPECT_FALSE(out.stored) << c.message;
    EXPECT_EQ(utf8(out.error.value_or(u"")), c.message);
    EXPECT_EQ(out.focus, c.focus) << c.message;
    EXPECT_TRUE(editor.pieces().empty());
    EXPECT_FALSE(editor.changed());
    EXPECT_EQ(editor.edit().*c.box, c.value);  // the typed values stay
  }
}

TEST(PiecesEditor, EditingAPieceKeepsItsIdentityAndQuotes) {
  // Under D the stored 40 × 30 × 20 piece weighs 24000 ÷ 5 = 4800 g of volume, which is the 4.800
  // kg of the volume line.
  PiecesEditor editor({piece(40, 30, 20, 3000, 7)}, 1, 'D');
  EXPECT_EQ(utf8(editor.volumeLine()), "体积重:4.800公斤");
  editor.select(0);
  editor.edit().goods = u"O'Neil";
  editor.edit().weight = u"5";
  PieceOutcome out = editor.confirmPiece();
  ASSERT_TRUE(out.stored);
  ASSERT_EQ(editor.pieces().size(), 1u);
  EXPECT_EQ(+editor.pieces()[0].id, 7);
  EXPECT_EQ(+editor.pieces()[0].iweight, 5000);
  // The stored id 7 survives the edit, and a typed quote is stored as a backtick.
  EXPECT_EQ(store::getText(editor.pieces()[0].cgoods), "O`Neil");
  // The form's weight uses the configured letter, like the dialog's running total.
  EXPECT_DOUBLE_EQ(editor.totalKilograms(), 5.0);
  editor.edit().weight = u"1";
  // ok() stores the piece in the edit boxes: 100 × 30 × 20 = 60000 cm³ ÷ 5 = 12000 g, which
  // exceeds the 1 kg typed weight.
  editor.edit().length = u"100";
  ASSERT_TRUE(editor.ok().stored);
  EXPECT_DOUBLE_EQ(editor.totalKilograms(), 12.0);  // 60000 cm³ ÷ 5
}

TEST(CollectEditor, Table) {
  struct Case {
    int payWay;
    double amount;
    const char16_t *amountc, *goodst, *goodsc;
    const char* error;
    double amountcOut, goodscOut;
  } cases[] = {
      {2, 80, u"0", u"0", u"0", "", 80, 0},
      {2, 80, u"90", u"0", u"0", "到付运费错误：下家结算小于向客户返款。", 0, 0},
      {2, 80, u"70", u"0", u"0", "", 70, 0},
      {1, 80, u"50", u"0", u"0", "", 0, 0},  // not freight collect: no freight part
      {1, 80, u"0", u"500", u"0", "", 0, 500},
      {1, 80, u"0", u"500", u"600", "返还客户货款错误：大于实收代收货款。", 0, 0},
      {1, 80, u"0", u"1e99", u"0", "[代收总货款]数值超出范围。", 0, 0},
  };
  for (const Case& c : cases) {
    // Pay way 2 is the only one where the freight part is editable, and it opens with the stored
    // 5. Other pay ways open it at 0 and return 0. A freight amount of 0 under pay way 2 comes
    // back as the whole amount of 80. A freight part above the amount, or a goods refund above the
    // goods collected, is refused.
    CollectEditor editor(c.payWay, CollectAmounts{c.amount, 5, 0, 0});
    EXPECT_EQ(editor.freightEditable(), c.payWay == 2);
    EXPECT_EQ(editor.opened().amountc, c.payWay == 2 ? 5 : 0);
    editor.amountc = c.amountc;
    editor.goodst = c.goodst;
    editor.goodsc = c.goodsc;
    std::optional<InputError> error;
    std::optional<CollectAmounts> result = editor.confirm(error);
    EXPECT_EQ(utf8(error ? error->text : u""), c.error);
    if (!*c.error) {
      ASSERT_TRUE(result);
      EXPECT_EQ(result->amount, c.amount);
      EXPECT_EQ(result->amountc, c.amountcOut);
      EXPECT_EQ(result->goodsc, c.goodscOut);
    } else {
      EXPECT_FALSE(result);
    }
  }
}

}  // namespace
}  // namespace orvane::entry
