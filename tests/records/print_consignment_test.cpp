// A server record (OP 7) as a consignment to print.
#include "records/print_consignment.h"

#include <gtest/gtest.h>

#include <string>

#include "util/encoding.h"
#include "util/scramble.h"

namespace orvane::records {
namespace {

// Wraps a value in a named tag with a \a byte on each side, the way the fields appear after the
// answer's first line.
std::string tag(const char* name, const std::string& value) {
  return std::string("\a<") + name + ">" + value + "</" + name + ">\a";
}

// RADDR, RPHONE and RSMS are scrambled with a shared running value. The plain texts expected below
// show that reading the record unscrambles them.
TEST(PrintConsignmentOfServerRecord, EveryTagLandsInItsOwnField) {
  std::uint32_t random = 7;
  const std::string receiver = util::utf16ToGbk(u"张三");
  const std::string answer =
      "1\n" + tag("NUM", "EW100") + tag("NO", "TR200") + tag("RNO", "R300") + tag("CNO", "C400") +
      tag("RNAME", receiver) + tag("RADDR", util::scrambleText("1 Main St", 13, random)) +
      tag("RPHONE", util::scrambleText("139-1", 9, random)) + tag("RSMS", util::scrambleText("138", 7, random)) +
      tag("SNAME", "Li") + tag("SADDR", "Road 2") + tag("DES", "US") + tag("EMSKIND", "K1") +
      tag("DATE", "2024-03-09") + tag("WEIGHT", "1.200") + tag("WEIGHTB", "1.500") + tag("ITEM", "3") +
      tag("ITEMTYPE", "1") + tag("PAYWAY", "2") + tag("AMOUNT", "12.5") + tag("GOODST", "100") +
      tag("MONEY", "USD") + tag("QUANTITY", "4") + tag("GPRICE", "250") + tag("DVALUE", "1000") +
      tag("IVALUE", "2000") + tag("IRESERVE", "6") + tag("CRESERVE", "keep") + tag("BY1", "b1") +
      tag("BY5", "b5") + tag("GCODEB", "G-B") + tag("GCUSTOM", "1.25") + tag("GCRATE", "0.1234") +
      tag("SIDCARD", "S1") + tag("RIDCARD", "R1") + tag("PAYDIR", "PP") + tag("STATE", "3");
  const print::PrintConsignment c = printConsignmentOf(readServerRecord(answer, 42));
  const store::ShipmentRecord& r = c.record;
  EXPECT_TRUE(c.fromServer);
  // The id stays 0 so that nothing can mark a local record from this consignment.
  EXPECT_EQ(r.id, 0) << "never a local identifier: nothing may mark a local record for it";
  EXPECT_TRUE(c.goods.empty());
  EXPECT_TRUE(c.pieces.empty());
  const struct {
    std::string_view field;
    std::string_view want;
  } texts[] = {
      {store::getText(r.NUM), "EW100"},     {store::getText(r.NO), "TR200"},      {store::getText(r.RNO), "R300"},
      {store::getText(r.CNO), "C400"},      {store::getText(r.RNAME), receiver},  {store::getText(r.RADDR), "1 Main St"},
      {store::getText(r.RPHONE), "139-1"},  {store::getText(r.RSMS), "138"},      {store::getText(r.SNAME), "Li"},
      {store::getText(r.SADDR), "Road 2"},  {store::getText(r.DES), "US"},        {store::getText(r.EMSKIND), "K1"},
      {store::getText(r.MONEY), "USD"},     {store::getText(r.CRESERVE), "keep"}, {store::getText(r.BY1), "b1"},
      {store::getText(r.BY5), "b5"},        {store::getText(r.GCODEB), "G-B"},    {store::getText(r.SIDCARD), "S1"},
      {store::getText(r.RIDCARD), "R1"},    {store::getText(r.PAYDIR), "PP"},
  };
  for (const auto& t : texts) EXPECT_EQ(t.field, t.want);
  EXPECT_EQ(r.DATE_YEAR, 2024);
  EXPECT_EQ(r.DATE_MONTH, 3);
  EXPECT_EQ(r.DATE_DAY, 9);
  // WEIGHTB 1.5 is taken over WEIGHT 1.2.
  EXPECT_DOUBLE_EQ(r.WEIGHT, 1.5) << "the billed weight is printed";
  EXPECT_EQ(r.ITEM, 3);
  EXPECT_EQ(r.ITEMTYPE, 1);
  EXPECT_EQ(r.PAYWAY, 2);
  EXPECT_DOUBLE_EQ(r.AMOUNT, 12.5);
  EXPECT_DOUBLE_EQ(r.GOODST, 100);
  EXPECT_EQ(r.QUANTITY, 4);
  EXPECT_EQ(r.GPRICE, 250);
  EXPECT_EQ(r.DVALUE, 1000);
  EXPECT_EQ(r.IVALUE, 2000);
  EXPECT_EQ(r.IRESERVE, 6);
  EXPECT_DOUBLE_EQ(r.GCUSTOM, 1.25);
  EXPECT_DOUBLE_EQ(r.GCRATE, 0.1234);
}

TEST(PrintConsignmentOfServerRecord, UnusualValuesStayInsideTheirFields) {
  // A text longer than its field is cut at a whole GBK character; a number beyond the field's
  // range is held at its edge; a weight not yet billed falls back to the weighed one; a
  // malformed date leaves the date empty.
  std::string longName;
  for (int i = 0; i < 40; ++i) longName += util::utf16ToGbk(u"中");  // 80 bytes, field holds 63
  const std::string answer = "1\n" + tag("RNAME", longName) + tag("ITEMTYPE", "300") + tag("ITEM", "99999999999") +
                             tag("WEIGHT", "2.250") + tag("DATE", "2024-13-01") + tag("NUM", "X");
  const store::ShipmentRecord r = printConsignmentOf(readServerRecord(answer, 1)).record;
  // 80 bytes go into a field of 63. Cutting at 63 would split a two-byte character, so 62 bytes
  // remain.
  EXPECT_EQ(store::getText(r.RNAME).size(), 62u);
  // 300 is held at 255, the top of ITEMTYPE, and 99999999999 is held at INT32_MAX.
  EXPECT_EQ(r.ITEMTYPE, 255);
  EXPECT_EQ(r.ITEM, INT32_MAX);
  // With no WEIGHTB, the weighed 2.25 is used. Month 13 makes the date invalid, so the year stays
  // 0.
  EXPECT_DOUBLE_EQ(r.WEIGHT, 2.25);
  EXPECT_EQ(r.DATE_YEAR, 0);
}

// Given base data, a kind code found among its kinds is replaced by that kind's name, as local
// records keep it. An unknown code such as K9 is kept as it stands.
TEST(PrintConsignmentOfServerRecord, KindCodeBecomesTheKindNameLocalRecordsKeep) {
  server::BaseData data;
  data.mutableKinds().push_back({"K1", util::utf16ToGbk(u"快递一"), false, {}, 0, {}});
  const std::string answer = "1\n" + tag("EMSKIND", "K1");
  EXPECT_EQ(store::getText(printConsignmentOf(readServerRecord(answer, 1), &data).record.EMSKIND),
            util::utf16ToGbk(u"快递一"));
  const std::string unknown = "1\n" + tag("EMSKIND", "K9");
  EXPECT_EQ(store::getText(printConsignmentOf(readServerRecord(unknown, 1), &data).record.EMSKIND), "K9");
}

}  // namespace
}  // namespace orvane::records
