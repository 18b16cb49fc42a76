/*
 * Tests the batch operations on stored consignments: deletion together with their goods lines and
 * pieces, marking, setting the kind name, and applying a prepared batch change. Each operation
 * takes a list of ids and an optional progress callback, and returns a BatchOutcome listing the
 * changed ids, the missing ids and an error flag. The shipments table's modification counter shows
 * whether unchanged records were left unwritten. prepareBatchChange must succeed before its result
 * is given to applyBatchChange.
 */
#include "records/batch_ops.h"

#include <gtest/gtest.h>

#include "pre_record_fixture.h"
#include "records/pre_record_list.h"

namespace orvane::records {
namespace {

using store::ShipmentRecord;
using Ids = std::vector<std::int32_t>;

class BatchTest : public test::TablesFixture {
 protected:
  // Reads the shipments table's modification counter; the difference between two readings counts
  // the records a call actually rewrote.
  std::int32_t writes() const { return tables.shipments.modificationCounter(); }
};

TEST_F(BatchTest, DeleteTakesGoodsLinesAndPiecesAlongAndLeavesTheOthers) {
  Ids ids;
  // i % 2 alternates the children, so ids[0] gets 2 goods lines and 1 piece and ids[3] gets 3
  // goods lines and 2 pieces, which the survivor checks below expect.
  for (int i = 0; i < 5; ++i) ids.push_back(add(consignment("A000000" + std::to_string(i)), 2 + i % 2, 1 + i % 2));
  const Ids doomed{ids[1], ids[2], ids[4]};
  std::vector<std::pair<int, int>> progress;
  const BatchOutcome out =
      deleteConsignments(tables, Ids{doomed[0], doomed[1], 99, doomed[2]}, [&](int done, int total) {
        progress.emplace_back(done, total);
      });
  EXPECT_FALSE(out.error);
  // changed holds the deleted ids in request order, without the missing one.
  EXPECT_EQ(out.changed, doomed);
  EXPECT_EQ(out.missing, Ids{99});
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
  for (std::int32_t id : doomed) {
    // A deleted record reads back with id 0, and childrenOf finds no goods line or piece left for
    // it.
    EXPECT_EQ(stored(id).id, 0) << id;
    EXPECT_EQ(childrenOf(tables.goods, id), 0) << id;
    EXPECT_EQ(childrenOf(tables.pieces, id), 0) << id;
  }
  for (std::int32_t id : {ids[0], ids[3]}) {
    EXPECT_EQ(stored(id).id, id);
    EXPECT_EQ(childrenOf(tables.goods, id), id == ids[0] ? 2 : 3);
    EXPECT_EQ(childrenOf(tables.pieces, id), id == ids[0] ? 1 : 2);
  }
  // A freshly filled pre-record list shows only the survivors, numbered 1 and 2 with no gaps where
  // the deleted rows stood.
  PreRecordList list(tables);
  list.fill();
  EXPECT_EQ(list.ids(), (Ids{ids[0], ids[3]}));
  EXPECT_EQ(list.row(0).number, 1);
  EXPECT_EQ(list.row(1).number, 2);
}

TEST_F(BatchTest, NothingToDoReportsNoProgressAndWritesNothing) {
  add(consignment("A0000001"));
  const std::int32_t before = writes();
  int calls = 0;
  const BatchProgress count = [&](int, int) { ++calls; };
  // Only the fourth field is set, so this change has something to write; with no ids it must still
  // do nothing.
  const BatchChange weight{std::nullopt, std::nullopt, std::nullopt, 1.5};
  for (const BatchOutcome& out :
       {deleteConsignments(tables, Ids{}, count), setMarked(tables, Ids{}, true, count),
        setKindName(tables, Ids{}, "EMS", count), applyBatchChange(tables, Ids{}, weight, count),
        applyBatchChange(tables, Ids{1}, BatchChange{}, count)}) {
    EXPECT_TRUE(out.changed.empty());
    EXPECT_TRUE(out.missing.empty());
    EXPECT_FALSE(out.error);
  }
  // No call reaches the progress callback at all, not even a final one.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(writes(), before);
}

TEST_F(BatchTest, MarksAndKindAreWrittenOnlyWhereTheyChange) {
  // The marks alternate 1, 0, 1, 0, so setting them all to 1 rewrites only ids[1] and ids[3].
  const Ids ids{add(consignment("A0000001", 1)), add(consignment("A0000002", 0)), add(consignment("A0000003", 1)),
                add(consignment("A0000004", 0))};
  std::int32_t before = writes();
  BatchOutcome out = setMarked(tables, ids, true);
  EXPECT_EQ(out.changed, (Ids{ids[1], ids[3]}));
  EXPECT_EQ(writes() - before, 2);
  for (std::int32_t id : ids) EXPECT_EQ(stored(id).MARKED, 1);

  before = writes();
  // Both selected ids are marked by now, so both change, and the unselected ids[2] keeps its mark.
  out = setMarked(tables, Ids{ids[0], ids[1]}, false);
  EXPECT_EQ(out.changed, (Ids{ids[0], ids[1]}));
  EXPECT_EQ(writes() - before, 2);
  EXPECT_EQ(stored(ids[2]).MARKED, 1) << "not selected";

  before = writes();
  out = setKindName(tables, ids, "DHL");
  EXPECT_EQ(out.changed, ids);
  // The same name again finds nothing different, so all 4 writes counted come from the first call.
  out = setKindName(tables, Ids{ids[0], ids[1]}, "DHL");
  EXPECT_TRUE(out.changed.empty());
  EXPECT_EQ(writes() - before, 4);
  EXPECT_EQ(store::getText(stored(ids[3]).EMSKIND), "DHL");
  // A name longer than the field is cut at a whole character.
  setKindName(tables, Ids{ids[0]}, "ABCDEFGHIJKLMN\xd6\xd0");
  // The two bytes after the 14 letters would overflow the field together and cannot be split, so
  // both are dropped.
  EXPECT_EQ(store::getText(stored(ids[0]).EMSKIND), "ABCDEFGHIJKLMN");
}

TEST_F(BatchTest, BatchChangeConcernsTheSelectionOnlyWhenAsked) {
  // batchChangeTargets picks the ids: with selectedOnly it returns the selection as given, in its
  // order; without it every row, whatever is selected.
  const Ids rows{1, 2, 3};
  const struct {
    Ids selected;
    bool selectedOnly;
    Ids targets;
  } cases[] = {
      {{}, true, {}},  // nothing selected: nothing changes
      {{3, 1}, true, {3, 1}},
      {{}, false, {1, 2, 3}},
      {{2}, false, {1, 2, 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(batchChangeTargets(rows, c.selected, c.selectedOnly), c.targets);

  for (int i = 0; i < 3; ++i) add(consignment("A000000" + std::to_string(i)));
  BatchChange change;
  // prepareBatchChange returns an error only on refusal, so an empty result means the weight
  // parsed.
  ASSERT_FALSE(prepareBatchChange({std::nullopt, std::nullopt, std::nullopt, u"2.5"}, change));
  const std::int32_t before = writes();
  // Asking for the selection with nothing selected yields no targets, so the weights stay 0 and
  // the counter does not move.
  const BatchOutcome out = applyBatchChange(tables, batchChangeTargets(rows, Ids{}, true), change);
  EXPECT_TRUE(out.changed.empty());
  EXPECT_EQ(writes(), before);
  for (std::int32_t id : rows) EXPECT_EQ(stored(id).WEIGHT, 0.0);
}

TEST_F(BatchTest, BatchChangeChecksAsTheFormAndKeepsTheRecordsRules) {
  const struct {
    BatchChangeInput input;
    const char16_t* error;
  } refusals[] = {
      {{u"ABCDEFGHIJKLMNOP", std::nullopt, std::nullopt, std::nullopt}, u"[标签]长度不得超过 15 字符。"},
      {{u"标签标签标签标签", std::nullopt, std::nullopt, std::nullopt}, u"[标签]长度不得超过 15 字符。"},  // 16 bytes
      {{u"ok", std::u16string(31, u'x'), std::nullopt, std::nullopt}, u"[留用串]长度不得超过 30 字符。"},
      {{std::nullopt, std::nullopt, u"99999999999", std::nullopt}, u"[申明价]数值超出范围。"},
      {{std::nullopt, std::nullopt, std::nullopt, u"1e9"}, u"[重量]数值超出范围。"},
  };
  // Each refusal must come back with exactly the form's wording for the field and its limit. The
  // mark's limit counts bytes, so 8 two-byte characters fail just as 16 letters do.
  for (const auto& r : refusals) {
    BatchChange change;
    const auto error = prepareBatchChange(r.input, change);
    ASSERT_TRUE(error) << util::utf16ToUtf8(r.error);
    EXPECT_EQ(error->text, r.error);
  }

  ShipmentRecord plain = consignment("A0000001");
  plain.GPRICE = 250;
  plain.QUANTITY = 4;
  plain.WEIGHT = 1.0;
  plain.CWEIGHT = 1.0;
  // Record a has no pieces and price 250 × quantity 4, the base for the declared-value default
  // further down.
  const std::int32_t a = add(plain);
  ShipmentRecord withPieces = consignment("A0000002");
  withPieces.WEIGHT = 1.0;
  withPieces.CWEIGHT = 3.0;
  // Record b has no goods lines but 2 pieces, and its charge weight of 3.0 must survive a weight
  // change.
  const std::int32_t b = add(withPieces, 0, 2);

  BatchChange change;
  // The inputs are mark, reserve string, declared value and weight. 12.345 in hundredths is
  // 1234.5, and the stored-money rule gives 1234.
  ASSERT_FALSE(prepareBatchChange({u" L1 ", u"R", u"12.345", u"2.5"}, change));
  BatchOutcome out = applyBatchChange(tables, Ids{a, b}, change);
  EXPECT_EQ(out.changed, (Ids{a, b}));
  EXPECT_EQ(store::getText(stored(a).MARK), "L1") << "trimmed as the form trims";
  EXPECT_EQ(store::getText(stored(a).CRESERVE), "R");
  EXPECT_EQ(stored(a).DVALUE, 1234) << "the stored-money rule: 1234.5 + 0.1, truncated";
  EXPECT_EQ(stored(a).WEIGHT, 2.5);
  EXPECT_EQ(stored(a).CWEIGHT, 2.5) << "no pieces: the charge weight follows the weight";
  EXPECT_EQ(stored(b).WEIGHT, 2.5);
  EXPECT_EQ(stored(b).CWEIGHT, 3.0) << "the pieces decide the charge weight";

  // A declared value of 0 becomes price × quantity, as the form saves it; the same values
  // again change nothing.
  ASSERT_FALSE(prepareBatchChange({std::nullopt, std::nullopt, u"0", std::nullopt}, change));
  // A declared value of 0 is replaced by GPRICE × QUANTITY = 250 × 4 = 1000.
  out = applyBatchChange(tables, Ids{a}, change);
  EXPECT_EQ(stored(a).DVALUE, 1000);
  // The default computes 1000 again, which equals what is stored, so a is not counted as changed.
  out = applyBatchChange(tables, Ids{a}, change);
  EXPECT_TRUE(out.changed.empty());
}

}  // namespace
}  // namespace orvane::records
