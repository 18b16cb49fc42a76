/*
 * Tests drive a ConsignmentForm against real table files in a temporary folder, with a fake number
 * source and, for server mode, a fake server backend; they check the form's values, the FormUpdate
 * results and the rows and raw bytes the tables hold. SetUp opens the three tables, sets their
 * lock and publishes base data with a single express kind "TK" (特快), whose destination list the
 * destination and indicator tests rely on. Forms are built through makeForm, which reads the
 * fixture's `numbers` pointer at that moment. Several tests install disk-call hooks on the tables
 * so that chosen writes fail, then check that a save stores all or nothing, or reports that a
 * change was made. Direct table access in the tests happens under an EventGuard on the tables'
 * lock.
 */
#include "entry/consignment_form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "entry/table_access.h"
#include "test_support.h"

namespace orvane::entry {
namespace {

using store::GoodsLine;
using store::PieceWeight;
using store::ShipmentRecord;

// Form texts are UTF-16; comparing and printing them as UTF-8 makes a failure readable.
std::string utf8(std::u16string_view s) { return util::utf16ToUtf8(s); }
// Record members may sit at odd addresses: the checks read them by value ("+member").
std::string g(std::u16string_view s) { return util::utf16ToGbk(s); }

// Hands back whatever `next` holds and remembers the kind code and serial of the last draw;
// transferSegment answers `transfer` for any pair of arguments, so each case decides whether the
// drawn number's segment matches.
class FakeNumbers : public NumberSource {
 public:
  std::optional<DrawnNumber> newWaybillNumber(std::string_view kindCode, std::int32_t serial, bool) override {
    lastKind = std::string(kindCode);
    lastSerial = serial;
    return next;
  }
  int transferSegment(std::string_view, std::string_view) const override { return transfer; }

  // Left empty, the source draws no number.
  std::optional<DrawnNumber> next;
  int transfer = -1;
  std::string lastKind;
  std::int32_t lastSerial = -1;
};

// Each test gets fresh table files in its own TempDir, so ids start at 1 and counts start at 0.
class ConsignmentFormTest : public ::testing::Test {
 protected:
  // openTable's result must not be negative for the test to go on; the lock is set before any
  // EventGuard below takes it.
  void SetUp() override {
    ASSERT_GE(tables.shipments.openTable(dir / "recinput.dat"), 0);
    ASSERT_GE(tables.goods.openTable(dir / "recgoods.dat"), 0);
    ASSERT_GE(tables.pieces.openTable(dir / "recweight.dat"), 0);
    tables.lock.set();
    auto data = std::make_shared<server::BaseData>();
    server::ExpressKind kind;
    kind.code = "TK";
    kind.name = g(u"特快");
    kind.hasDestinationList = true;
    // Tab-separated items, one of them "2"; the tests show that only whole items count as
    // destinations and that the "2" item is never offered.
    kind.destinationList = g(u"北京市\t上海市\t2\tTokyo\t");
    data->mutableKinds().push_back(kind);
    data->resetOfferedKinds();
    // The letter shows up in the stored size text "40*30*20D" and in the 4.800 weight of a
    // 40×30×20 piece in SavedRecordBytes.
    data->setVolumetricLetter('D');
    baseData.publish(data);
    // These two settings become the SNAME and ADDRFROM defaults that a reset fills in.
    settings.program[store::ProgramField::SenderName] = u"李四";
    settings.program[store::ProgramField::Departure] = u"深圳";
  }

  // The clock always says 2017-03-05 and the server backend stays null; `numbers` is read here, so
  // a test that replaces it must build its forms afterwards.
  std::unique_ptr<ConsignmentForm> makeForm(bool serverMode = false) {
    FormContext ctx{tables, numIndex, baseData, settings, [] { return LocalDate{2017, 3, 5}; }, nullptr, nullptr, {}};
    ctx.numbers = numbers.get();
    return std::make_unique<ConsignmentForm>(ctx, serverMode);
  }

  // The least a save accepts: the published kind, a number of at least 7 characters, receiver
  // name, phone, an address of at least 5 characters, and a destination that is a whole item of
  // the kind's list.
  static void fill(ConsignmentForm& form, std::u16string_view num = u"TEST0000001") {
    form.setText(FieldId::EMSKIND, u"特快");
    form.setText(FieldId::NUM, std::u16string(num));
    form.setText(FieldId::RNAME, u"张三");
    form.setText(FieldId::RPHONE, u"13800000000");
    form.setText(FieldId::RADDR, u"北京市朝阳区建国路1号");
    form.setText(FieldId::DES, u"北京市");
  }

  // `at` is a row index, not a record id; the record is copied while the lock is held.
  ShipmentRecord stored(int at) {
    platform::EventGuard guard(tables.lock);
    return *tables.shipments.at(at);
  }

  test::TempDir dir;
  store::Tables tables;
  NumIndex numIndex;
  server::BaseDataStore baseData;
  store::AppSettings settings;
  // Null unless a test creates it, so the forms from makeForm have no number source.
  std::unique_ptr<FakeNumbers> numbers;
};

// A new form shows the defaults; the second half checks which fields a later resetForNew keeps.
TEST_F(ConsignmentFormTest, ResetFillsTheDefaultsOfANewRecord) {
  auto form = makeForm();
  const FormValues& v = form->values();
  EXPECT_EQ(utf8(form->title()), "添加新业务记录");
  EXPECT_EQ(form->titleColour(), kGreen);
  EXPECT_EQ(v[FieldId::DATE], u"2017.03.05");
  EXPECT_EQ(v[FieldId::MONEY], u"USD");
  EXPECT_EQ(v[FieldId::ORIGIN], u"CN");
  EXPECT_EQ(v[FieldId::GPRICE], u"1.00");
  EXPECT_EQ(v[FieldId::PAYDIR], u"PP");
  EXPECT_EQ(v.itemType, 1);
  EXPECT_EQ(v[FieldId::SNAME], u"李四");
  EXPECT_EQ(v[FieldId::ADDRFROM], u"深圳");

  // A locked origin survives the reset; the date keeps its last value.
  form->toggleLock(Lock::Origin);
  EXPECT_EQ(utf8(form->lockMarker(Lock::Origin)), "◆");
  form->setText(FieldId::ADDRFROM, u"广州");
  form->setText(FieldId::DATE, u"2017.1.2");
  form->setText(FieldId::MONEY, u"EUR");
  // The reset puts MONEY back to USD and flags it in `changed`; DATE keeps its typed value, so it
  // is not flagged.
  FormUpdate u = form->resetForNew();
  EXPECT_EQ(v[FieldId::ADDRFROM], u"广州");
  EXPECT_EQ(v[FieldId::DATE], u"2017.1.2");
  EXPECT_EQ(v[FieldId::MONEY], u"USD");
  EXPECT_TRUE(u.changed.test(indexOf(FieldId::MONEY)));
  EXPECT_FALSE(u.changed.test(indexOf(FieldId::DATE)));
}

// With fixed goods set, every goods field in the list survives resetForNew (including MONEY,
// ORIGIN and GPRICE) while TRANSNOTE is cleared.
TEST_F(ConsignmentFormTest, FixedGoodsInformationSurvivesTheReset) {
  auto form = makeForm();
  const std::pair<FieldId, const char16_t*> goods[] = {
      {FieldId::GOODS, u"shirt"},  {FieldId::GOODSA, u"T-shirt"}, {FieldId::GCODEA, u"6109"},
      {FieldId::GUNIT, u"PCS"},    {FieldId::PACK, u"box"},       {FieldId::DVALUE, u"30.00"},
      {FieldId::GPRICE, u"10.00"}, {FieldId::QUANTITY, u"3"},     {FieldId::ORIGIN, u"VN"},
      {FieldId::MONEY, u"EUR"},
  };
  for (const auto& [field, text] : goods) form->setText(field, text);
  form->setFixedGoods(true);
  form->resetForNew();
  for (const auto& [field, text] : goods) EXPECT_EQ(form->values()[field], text) << static_cast<int>(field);
  EXPECT_EQ(form->values()[FieldId::TRANSNOTE], u"");

  // Once fixed goods is turned off, a reset brings back the defaults: GOODS empty, MONEY back to
  // USD.
  form->setFixedGoods(false);
  form->resetForNew();
  EXPECT_EQ(form->values()[FieldId::GOODS], u"");
  EXPECT_EQ(form->values()[FieldId::MONEY], u"USD");
}

// Reads recinput.dat directly: a 256-byte header and then the first record, whose fields sit at
// fixed offsets; numbers are read with memcpy because the record bytes follow no alignment.
TEST_F(ConsignmentFormTest, SavedRecordBytes) {
  auto form = makeForm();
  fill(*form);
  // The accented name is stored as plain "Jose", as the check at offset 320 shows.
  form->setText(FieldId::SNAME, u"José");
  form->setText(FieldId::GPRICE, u"2.50");
  form->setText(FieldId::QUANTITY, u"4");
  form->setText(FieldId::WEIGHT, u"2.5");
  // A freight part settled to the customer makes sense only for freight collect.
  form->acceptCollect(CollectAmounts{0, 30, 100, 0});

  // One piece of 3 kg at 40×30×20: CWEIGHT stores the piece's own 3.0, while WEIGHT becomes 4.800
  // and replaces the 2.5 typed before.
  PiecesEditor pieces = form->piecesEditor();
  pieces.edit().weight = u"3";
  pieces.edit().length = u"40";
  pieces.edit().width = u"30";
  pieces.edit().height = u"20";
  ASSERT_TRUE(pieces.confirmPiece().stored);
  form->acceptPieces(pieces);
  EXPECT_EQ(form->values()[FieldId::WEIGHT], u"4.800");  // with the configured letter D

  GoodsLinesEditor goods = form->goodsEditor();
  goods.edit().name = u"shirt";
  // In these tests a false result from addOrUpdate means the line was accepted.
  ASSERT_FALSE(goods.addOrUpdate());
  ASSERT_TRUE(form->acceptGoods(goods).ok());
  // Accepting the goods line rewrote the summary fields, so price and quantity are typed again
  // here; with DVALUE 0 the save computes 2.50 × 4 = 10.00, stored as the integer 1000 at offset
  // 20, just as the price 2.50 is stored as 250.
  form->setText(FieldId::DVALUE, u"0");  // left at 0: price × quantity
  form->setText(FieldId::GPRICE, u"2.50");
  form->setText(FieldId::QUANTITY, u"4");

  // A successful save resets the form for a new record, so no record is shown and NUM is empty.
  FormUpdate u = form->save();
  ASSERT_TRUE(u.ok()) << utf8(u.error->text);
  ASSERT_TRUE(u.savedRecord);
  EXPECT_EQ(+u.savedRecord->id, 1);
  EXPECT_EQ(form->shownId(), -1);
  EXPECT_EQ(form->values()[FieldId::NUM], u"");

  const std::string file = test::readFile(dir / "recinput.dat");
  // At least the 256-byte header plus 4000 bytes of the first record must be present.
  ASSERT_EQ(file.size() >= 256 + 4000u, true);
  const char* r = file.data() + 256;
  // Each text field is read up to its terminating zero byte.
  auto textAt = [&](std::size_t offset) { return std::string(r + offset); };
  double d = 0;
  std::int32_t i = 0;
  EXPECT_EQ(textAt(224), "TEST0000001");
  EXPECT_EQ(textAt(2272), "40*30*20D");
  std::memcpy(&d, r + 56, 8);
  EXPECT_EQ(d, 3.0);  // CWEIGHT: the piece's own weight
  std::memcpy(&d, r + 32, 8);
  EXPECT_EQ(d, 4.8);  // WEIGHT
  std::memcpy(&d, r + 48, 8);
  EXPECT_EQ(d, 0.0);  // AMOUNTC without freight collect
  std::memcpy(&d, r + 64, 8);
  EXPECT_EQ(d, 100.0);  // GOODST
  std::memcpy(&i, r + 20, 4);
  EXPECT_EQ(i, 1000);  // DVALUE = 2.50 × 4
  std::memcpy(&i, r + 16, 4);
  EXPECT_EQ(i, 250);
  // The year is a little-endian 16-bit value at offsets 4 and 5, followed by one byte each for
  // month and day: the date from makeForm's clock.
  EXPECT_EQ(static_cast<unsigned char>(r[4]) | static_cast<unsigned char>(r[5]) << 8, 2017);
  EXPECT_EQ(r[6], 3);
  EXPECT_EQ(r[7], 5);
  EXPECT_EQ(textAt(320), "Jose");
  EXPECT_EQ(textAt(2624), "USD");
  EXPECT_EQ(textAt(2628), "PP");

  // The goods line and the piece are stored as child rows whose parent is the new record's id 1.
  platform::EventGuard guard(tables.lock);
  ASSERT_EQ(tables.goods.count(), 1);
  EXPECT_EQ(+tables.goods.at(0)->parent, 1);
  ASSERT_EQ(tables.pieces.count(), 1);
  EXPECT_EQ(+tables.pieces.at(0)->parent, 1);
}

// Each name is saved, reloaded by id and compared; after the load the title names the record and
// turns red.
TEST_F(ConsignmentFormTest, ReceiverTextsInAnyScriptComeBackAsTyped) {
  const std::u16string names[] = {u"김철수", u"ｱｲｳ", u"アイウ", u"Zoë Müller"};
  for (const std::u16string& name : names) {
    auto form = makeForm();
    // A new 12-character number for each loop: "N", ten zeros and the current row count as a
    // digit, so the first is N00000000000 and the last N00000000003.
    fill(*form, u"N" + std::u16string(10, u'0') + std::u16string(1, static_cast<char16_t>(u'0' + tables.shipments.count())));
    form->setText(FieldId::RNAME, name);
    form->setText(FieldId::RADDR, u"Rue de l'Église 5");
    FormUpdate u = form->save();
    ASSERT_TRUE(u.ok()) << utf8(u.error->text);
    ASSERT_TRUE(form->loadRecord(u.savedRecord->id).ok());
    EXPECT_EQ(utf8(form->values()[FieldId::RNAME]), utf8(name));
    EXPECT_EQ(utf8(form->values()[FieldId::RADDR]), "Rue de l'Église 5");
    EXPECT_EQ(utf8(form->title()), "修改业务记录:" + std::to_string(u.savedRecord->id));
    EXPECT_EQ(form->titleColour(), kRed);
  }
  // A Hangul name that GBK cannot hold is stored as decimal character references; the name at row
  // 2 is stored as the GBK bytes given.
  EXPECT_EQ(std::string(stored(0).RNAME), "&#44608;&#52384;&#49688;");
  EXPECT_EQ(std::string(stored(2).RNAME), "\xA5\xA2\xA5\xA4\xA5\xA6");  // full-width kana are GBK
}

// A record appended straight into the table with marketplace fields: loading, editing and saving
// it must keep id, XACCOUNT, XORDER and XORDERTIME, and the unchanged number must not count as a
// duplicate.
TEST_F(ConsignmentFormTest, AnEditKeepsTheMarketplaceLinkAndTheNumberMayStay) {
  ShipmentRecord r{};
  store::setText(r.NUM, std::string_view("MKT0000001"));
  r.DATE_YEAR = 2017;
  r.DATE_MONTH = 3;
  r.DATE_DAY = 1;
  r.XACCOUNT = 77;
  store::setText(r.XORDER, std::string_view("ORDER-123456"));
  store::setText(r.XORDERTIME, std::string_view("2017-03-01 10:00"));
  {
    platform::EventGuard guard(tables.lock);
    // appendRecord gives a false result when the append succeeds.
    ASSERT_FALSE(appendRecord(tables.shipments, r));
  }
  auto form = makeForm();
  ASSERT_TRUE(form->loadRecord(1).ok());
  form->setText(FieldId::EMSKIND, u"特快");
  form->setText(FieldId::RNAME, u"王五");
  form->setText(FieldId::RPHONE, u"13900000000");
  form->setText(FieldId::RADDR, u"上海市徐汇区");
  FormUpdate u = form->save();  // the same number as before is no duplicate
  ASSERT_TRUE(u.ok()) << utf8(u.error->text);
  const ShipmentRecord after = stored(0);
  EXPECT_EQ(+after.id, 1);
  EXPECT_EQ(+after.XACCOUNT, 77);
  EXPECT_EQ(std::string(after.XORDER), "ORDER-123456");
  EXPECT_EQ(std::string(after.XORDERTIME), "2017-03-01 10:00");
  EXPECT_EQ(utf8(util::gbkToUtf16(after.RNAME)), "王五");
}

// A consignment the server accepted waits in the table only for its removal: the form neither
// opens it nor, when it showed it before the upload, saves over it (which would clear the mark
// and send it again), adds goods lines to it or deletes it.
TEST_F(ConsignmentFormTest, AnAcceptedConsignmentCountsAsGone) {
  // This form saves the record and is reset; at the end it tries to open the record that has been
  // marked meanwhile.
  auto form = makeForm();
  fill(*form, u"ACC0000001");
  FormUpdate saved = form->save();
  ASSERT_TRUE(saved.ok());
  const std::int32_t id = saved.savedRecord->id;
  // Sets UPLOADED on the stored record; update must report one changed row.
  auto mark = [&] {
    platform::EventGuard guard(tables.lock);
    ShipmentRecord r = *tables.shipments.byId(id);
    r.UPLOADED = 1;
    ASSERT_EQ(tables.shipments.update(tables.shipments.indexOfId(id), r), 1);
  };
  struct Case {
    const char* what;
    FormUpdate (*act)(ConsignmentForm&);
  } cases[] = {
      {"save", [](ConsignmentForm& f) { return f.save(); }},
      {"delete", [](ConsignmentForm& f) { return f.deleteShown(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      platform::EventGuard guard(tables.lock);
      ShipmentRecord r = *tables.shipments.byId(id);
      r.UPLOADED = 0;
      ASSERT_EQ(tables.shipments.update(tables.shipments.indexOfId(id), r), 1);
    }
    auto shown = makeForm();
    ASSERT_TRUE(shown->loadRecord(id).ok());
    mark();
    FormUpdate u = c.act(*shown);
    // Both save and delete are refused with kRecordGoneText; the record stays in the table and
    // keeps its mark.
    ASSERT_FALSE(u.ok());
    EXPECT_EQ(u.error->text, kRecordGoneText);
    platform::EventGuard guard(tables.lock);
    ASSERT_NE(tables.shipments.byId(id), nullptr);
    EXPECT_TRUE(store::isUploaded(*tables.shipments.byId(id))) << "the mark stays";
  }
  FormUpdate opened = form->loadRecord(id);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error->text, kRecordGoneText);
}

TEST_F(ConsignmentFormTest, DuplicateNumbersAreRefusedWithoutWriting) {
  auto form = makeForm();
  fill(*form, u"DUP0000001");
  ASSERT_TRUE(form->save().ok());
  // A record another writer appended after the index was built counts too.
  ShipmentRecord imported{};
  store::setText(imported.NUM, std::string_view("IMP0000001"));
  {
    platform::EventGuard guard(tables.lock);
    ASSERT_FALSE(appendRecord(tables.shipments, imported));
  }
  // Both numbers are refused the same way: the message, the caption, focus on NUM, the typed MEMO
  // kept, and still 2 rows.
  for (const char16_t* num : {u"DUP0000001", u"IMP0000001"}) {
    fill(*form, num);
    form->setText(FieldId::MEMO, u"typed");
    FormUpdate u = form->save();
    ASSERT_FALSE(u.ok());
    EXPECT_EQ(utf8(u.error->text), "相同运单号的记录已经存在。");
    EXPECT_EQ(u.error->caption, u"数据错误");
    EXPECT_EQ(u.focus, FieldId::NUM);
    EXPECT_EQ(form->values()[FieldId::MEMO], u"typed");
    EXPECT_EQ(tables.shipments.count(), 2);
  }
  // A removed record frees its number.
  {
    platform::EventGuard guard(tables.lock);
    // The imported record got id 2; removeById returns the count removed, 1 here.
    ASSERT_EQ(tables.shipments.removeById(2), 1);
  }
  fill(*form, u"IMP0000001");
  EXPECT_TRUE(form->save().ok());
}

// A failed write-back after the record is in the table is no refusal: the consignment is
// stored whole (record and children), the clerk sees the system's reason, and saving again
// would not store it twice.
TEST_F(ConsignmentFormTest, AFailedWriteBackStillSavesOnceAndSaysWhy) {
  // An append writes the record back, then the header: the header's write-back fails.
  for (store::TableFile* t : {static_cast<store::TableFile*>(&tables.shipments),
                              static_cast<store::TableFile*>(&tables.goods),
                              static_cast<store::TableFile*>(&tables.pieces)})
    t->setDiskCalls({[calls = 0](void*, std::size_t) mutable { return ++calls % 2 == 0 ? EIO : 0; }, nullptr});
  // Each table's hook counts its own calls and fails every second one with EIO, so an append's
  // record write succeeds and its header write-back fails.
  auto form = makeForm();
  fill(*form, u"IOE0000001");
  GoodsLinesEditor goods = form->goodsEditor();
  goods.edit().name = u"shirt";
  ASSERT_FALSE(goods.addOrUpdate());
  ASSERT_TRUE(form->acceptGoods(goods).ok());

  // The save reports the system's reason with changeMade set and still returns the saved record,
  // with the goods line attached to its id.
  FormUpdate u = form->save();
  ASSERT_TRUE(u.error.has_value());
  EXPECT_TRUE(u.error->changeMade);
  EXPECT_NE(utf8(u.error->text).find(std::strerror(EIO)), std::string::npos) << utf8(u.error->text);
  ASSERT_TRUE(u.savedRecord.has_value()) << "the record is stored, so the list gets it";
  EXPECT_EQ(tables.shipments.count(), 1);
  EXPECT_EQ(tables.goods.count(), 1);
  EXPECT_EQ(+tables.goods.at(0)->parent, +u.savedRecord->id);
  EXPECT_EQ(form->values()[FieldId::NUM], u"") << "the form moved on to a new record";

  // The same number again is a duplicate: nothing is stored twice.
  fill(*form, u"IOE0000001");
  // The hooks are still installed, but the duplicate check refuses before any write, so changeMade
  // is false and the row count stays 1.
  u = form->save();
  ASSERT_TRUE(u.error.has_value());
  EXPECT_FALSE(u.error->changeMade);
  EXPECT_EQ(tables.shipments.count(), 1);
}

// A child table that takes the first `accepted` record writes and refuses every later one
// (a refused append changes nothing).
void refuseAfter(store::TableFile& table, int accepted) {
  // The counter lives in the hook; with accepted 0 every write from the first one fails.
  table.setDiskCalls({[calls = 0, accepted](void*, std::size_t) mutable { return ++calls > accepted ? EIO : 0; },
                      nullptr});
}

TEST_F(ConsignmentFormTest, ARefusedChildWriteStoresNothingAndKeepsWhatWasStored) {
  // The result of acceptGoods is not checked, because later calls expect it to be refused on a
  // stored consignment.
  auto goodsLine = [](ConsignmentForm& form, const char16_t* name, const char16_t* price) {
    GoodsLinesEditor editor = form.goodsEditor();
    editor.edit().name = name;
    editor.edit().price = price;
    ASSERT_FALSE(editor.addOrUpdate());
    form.acceptGoods(editor);
  };
  // ITEM takes the count and `add` asks for that many pieces of the given weight; the count "2"
  // gives two piece rows after a save.
  auto piecesOf = [](ConsignmentForm& form, const char16_t* count, const char16_t* kilograms) {
    form.setText(FieldId::ITEM, count);
    PiecesEditor pieces = form.piecesEditor();
    pieces.edit().weight = kilograms;
    pieces.edit().add = count;
    ASSERT_TRUE(pieces.confirmPiece().stored);
    form.acceptPieces(pieces);
  };

  // New records: the goods lines, the pieces or the consignment itself is refused; nothing
  // of it is left behind (no consignment without its children, no children without it), so
  // saving again later stores it whole.
  struct NewCase {
    const char* what;
    store::TableFile& refusing;
    int accepted;
  } newCases[] = {{"goods", tables.goods, 0}, {"pieces", tables.pieces, 0}, {"consignment", tables.shipments, 0}};
  for (const NewCase& c : newCases) {
    SCOPED_TRACE(c.what);
    auto form = makeForm();
    fill(*form, u"REF0000001");
    goodsLine(*form, u"shirt", u"2");
    piecesOf(*form, u"2", u"1.5");
    // The hook goes in only after editing, so only the save's writes meet it.
    refuseAfter(c.refusing, c.accepted);
    FormUpdate u = form->save();
    ASSERT_FALSE(u.ok());
    EXPECT_FALSE(u.error->changeMade);
    EXPECT_FALSE(u.savedRecord.has_value());
    EXPECT_EQ(tables.shipments.count(), 0);
    EXPECT_EQ(tables.goods.count(), 0);
    EXPECT_EQ(tables.pieces.count(), 0);
    // The refused save leaves the typed number and keeps the form on a new record, so the clerk
    // can save again.
    EXPECT_EQ(form->values()[FieldId::NUM], u"REF0000001");
    EXPECT_EQ(form->shownId(), -1);

    // An empty DiskCalls removes the hook; the save then stores the consignment, one goods line
    // and two pieces.
    c.refusing.setDiskCalls({});
    u = form->save();
    ASSERT_TRUE(u.ok()) << utf8(u.error->text);
    EXPECT_EQ(tables.shipments.count(), 1);
    EXPECT_EQ(tables.goods.count(), 1);
    EXPECT_EQ(tables.pieces.count(), 2);
    // Removes the case's rows by id so that the next case starts with empty tables and the same
    // number free.
    platform::EventGuard guard(tables.lock);
    tables.shipments.removeById(u.savedRecord->id);
    tables.goods.removeAllOfParent(u.savedRecord->id);
    tables.pieces.removeAllOfParent(u.savedRecord->id);
  }

  // A stored consignment: refused new pieces or goods lines leave the stored ones, and the
  // stored record, as they were.
  auto form = makeForm();
  fill(*form, u"REF0000002");
  goodsLine(*form, u"shirt", u"2");
  piecesOf(*form, u"2", u"1.5");
  ASSERT_TRUE(form->save().ok());
  std::vector<GoodsLine> goodsBefore, goodsAfter;
  std::vector<PieceWeight> piecesBefore, piecesAfter;
  // Copies the children of the consignment in row 0 under the lock.
  const auto children = [this](std::vector<GoodsLine>& goods, std::vector<PieceWeight>& pieces) {
    platform::EventGuard guard(tables.lock);
    goods.clear();
    pieces.clear();
    tables.goods.copyAllOfParent(goods, tables.shipments.at(0)->id);
    tables.pieces.copyAllOfParent(pieces, tables.shipments.at(0)->id);
  };
  children(goodsBefore, piecesBefore);
  ASSERT_EQ(piecesBefore.size(), 2u);
  const std::int32_t id = stored(0).id;

  ASSERT_TRUE(form->loadRecord(id).ok());
  form->setText(FieldId::MEMO, u"changed");
  // A stored consignment's new pieces are written only by the save.
  piecesOf(*form, u"3", u"4");
  // The new pieces arrive in one write: its refusal is the refusal of the replacement.
  refuseAfter(tables.pieces, 0);
  FormUpdate u = form->save();
  ASSERT_FALSE(u.ok());
  // The refused piece write leaves MEMO as stored and both earlier pieces with their old ids.
  EXPECT_EQ(std::string(stored(0).MEMO), "") << "the stored record is as it was";
  children(goodsAfter, piecesAfter);
  ASSERT_EQ(piecesAfter.size(), 2u);
  EXPECT_EQ(+piecesAfter[0].id, +piecesBefore[0].id);
  EXPECT_EQ(+piecesAfter[1].id, +piecesBefore[1].id);
  tables.pieces.setDiskCalls({});

  ASSERT_TRUE(form->loadRecord(id).ok());
  // Goods lines of a stored consignment are written as soon as acceptGoods runs, so the refusal
  // hits inside goodsLine.
  refuseAfter(tables.goods, 0);
  goodsLine(*form, u"cap", u"5");
  children(goodsAfter, piecesAfter);
  ASSERT_EQ(goodsAfter.size(), 1u);
  EXPECT_EQ(+goodsAfter[0].id, +goodsBefore[0].id);
  ASSERT_EQ(form->goodsLines().size(), 1u) << "the form shows the lines that are stored";
  EXPECT_EQ(std::string(form->goodsLines()[0].cgoods), "shirt");
  tables.goods.setDiskCalls({});

  // Lines stored whose write-back failed are stored all the same: the summary follows them.
  tables.goods.setDiskCalls({[calls = 0](void*, std::size_t) mutable { return ++calls % 2 == 0 ? EIO : 0; }, nullptr});
  GoodsLinesEditor editor = form->goodsEditor();
  editor.edit().name = u"cap";
  editor.edit().price = u"5";
  ASSERT_FALSE(editor.addOrUpdate());
  u = form->acceptGoods(editor);
  ASSERT_TRUE(u.error.has_value());
  EXPECT_TRUE(u.error->changeMade);
  EXPECT_EQ(form->goodsLines().size(), 2u);
  // The summary follows the two stored lines: 2 + 5 = 7.00, and TRANSNOTE lists "1,1" for the two
  // lines.
  EXPECT_EQ(form->values()[FieldId::DVALUE], u"7.00");
  EXPECT_EQ(form->values()[FieldId::TRANSNOTE], u"1,1");
  tables.goods.setDiskCalls({});
}

// Validate runs the same checks as save but writes nothing and does not reset the form.
TEST_F(ConsignmentFormTest, ValidateRefusesWhatSaveRefusesAndStoresNothing) {
  auto form = makeForm();
  fill(*form, u"VAL0000001");
  ASSERT_TRUE(form->save().ok());
  ASSERT_TRUE(form->loadRecord(1).ok());
  // Validating the loaded record does not count its own stored number as a duplicate.
  EXPECT_TRUE(form->validate().ok()) << "a stored record keeps its own number";

  form->resetForNew();
  fill(*form, u"VAL0000001");
  FormUpdate u = form->validate();
  ASSERT_FALSE(u.ok());
  EXPECT_EQ(utf8(u.error->text), "相同运单号的记录已经存在。");
  EXPECT_EQ(u.focus, FieldId::NUM);

  fill(*form, u"VAL0000002");
  // Four characters are one fewer than the address minimum of 5.
  form->setText(FieldId::RADDR, u"abcd");
  EXPECT_EQ(utf8(form->validate().error->text), "[收件地址]不得短于 5 字符。");

  form->setText(FieldId::RADDR, u"1 Main Street");
  GoodsLinesEditor goods = form->goodsEditor();
  goods.edit().name = u"tea";
  ASSERT_FALSE(goods.addOrUpdate());
  ASSERT_TRUE(form->acceptGoods(goods).ok());
  // A new record's goods line stays in the form until a save, so the goods table is still empty.
  EXPECT_TRUE(form->validate().ok());
  EXPECT_EQ(form->shownId(), -1) << "the form is not reset";
  EXPECT_EQ(form->values()[FieldId::NUM], u"VAL0000002");
  EXPECT_EQ(form->goodsLines().size(), 1u);
  EXPECT_EQ(tables.shipments.count(), 1);
  EXPECT_EQ(tables.goods.count(), 0);
}

TEST_F(ConsignmentFormTest, ASaveOfARecordRemovedMeanwhileIsRefused) {
  auto form = makeForm();
  fill(*form, u"GONE000001");
  ASSERT_TRUE(form->save().ok());
  fill(*form, u"KEEP000001");
  ASSERT_TRUE(form->save().ok());
  ASSERT_TRUE(form->loadRecord(1).ok());
  {
    // The upload takes record 1 while the form shows it.
    platform::EventGuard guard(tables.lock);
    // Removal under the lock while the form still shows record 1.
    ASSERT_EQ(tables.shipments.removeById(1), 1);
  }
  form->setText(FieldId::MEMO, u"late edit");
  FormUpdate u = form->save();
  ASSERT_FALSE(u.ok());
  // The late save is refused; the other record is untouched and the form keeps the typed MEMO.
  EXPECT_EQ(utf8(u.error->text), "记录已不存在(可能已上传或删除)。");
  EXPECT_EQ(u.error->caption, u"数据错误");
  ASSERT_EQ(tables.shipments.count(), 1);
  const ShipmentRecord other = stored(0);
  EXPECT_EQ(std::string(other.NUM), "KEEP000001");
  EXPECT_EQ(std::string(other.MEMO), "");
  EXPECT_EQ(form->values()[FieldId::MEMO], u"late edit");
}

TEST_F(ConsignmentFormTest, RefusalsKeepTheTypedValues) {
  struct Case {
    FieldId field;
    std::u16string value;
    const char* message;
  } cases[] = {
      {FieldId::RADDR, u"abcd", "[收件地址]不得短于 5 字符。"},
      {FieldId::DATE, u"1899.12.31", "业务日期数据不合法。"},
      {FieldId::ITEM, u"10000", "[件]数值超出范围。"},
      {FieldId::WEIGHT, u"-1", "[重量]数值超出范围。"},
      {FieldId::DVALUE, u"99999999", "[申明价]数值超出范围。"},
      {FieldId::EMSKIND, u"特快特快特快特快", "[快递类别]长度不得超过 15 字符。"},
  };
  // Each case changes one field of an otherwise valid form: the save names the field in its
  // message, puts the focus there, keeps the typed value and stores nothing.
  for (const Case& c : cases) {
    auto form = makeForm();
    fill(*form);
    form->setText(c.field, c.value);
    FormUpdate u = form->save();
    ASSERT_FALSE(u.ok()) << c.message;
    EXPECT_EQ(utf8(u.error->text), c.message);
    EXPECT_EQ(u.focus, c.field);
    EXPECT_EQ(form->values()[c.field], c.value);
    EXPECT_EQ(tables.shipments.count(), 0);
  }
}

TEST_F(ConsignmentFormTest, DrawnNumbers) {
  // Without a number source an empty number fails its own check.
  auto form = makeForm();
  // Without a number source the empty number is checked like a typed one and fails the 7-character
  // minimum.
  fill(*form, u"");
  FormUpdate u = form->save();
  ASSERT_FALSE(u.ok());
  EXPECT_EQ(utf8(u.error->text), "[运单号]不得短于 7 字符。");

  // The form above has no source; the forms built in the loop pick up this one.
  numbers = std::make_unique<FakeNumbers>();
  struct Case {
    int segment, transfer;
    const char16_t* no;
    const char* storedNo;
  } cases[] = {
      {5, 5, u"", "SER0000001"},
      {5, 5, u"123456", "SER0000001"},
      {5, 5, u"1234567", "1234567"},  // a real transfer number stays
      {5, 6, u"", ""},
      {-1, -1, u"", ""},  // a workstation number has no segment: never a transfer number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.segment);
    auto f = makeForm();
    fill(*f, u"");
    f->setText(FieldId::NO, c.no);
    // The fill block sets CRESERVE and BY1 to BY5; the empty entries leave BY2, BY4 and BY5 empty.
    numbers->next = DrawnNumber{"SER0000001", c.segment, FillBlock{"R", {"1", "", "3", "", ""}}};
    numbers->transfer = c.transfer;
    FormUpdate saved = f->save();
    ASSERT_TRUE(saved.ok()) << utf8(saved.error->text);
    EXPECT_EQ(numbers->lastKind, "TK");
    EXPECT_EQ(std::string(saved.savedRecord->NUM), "SER0000001");
    EXPECT_EQ(std::string(saved.savedRecord->NO), c.storedNo);
    EXPECT_EQ(std::string(saved.savedRecord->CRESERVE), "R");
    EXPECT_EQ(std::string(saved.savedRecord->BY1), "1");
    EXPECT_EQ(std::string(saved.savedRecord->BY3), "3");
    platform::EventGuard guard(tables.lock);
    // Every case draws the same number, so each saved record is removed before the next case.
    tables.shipments.removeById(saved.savedRecord->id);
  }
}

// "运单号": a new record gets a fresh number even over a typed one, with the series' fill
// block; a stored record keeps its number.
TEST_F(ConsignmentFormTest, NumberLabelDrawsForNewRecordsOnly) {
  numbers = std::make_unique<FakeNumbers>();
  numbers->next = DrawnNumber{"SER0000002", 5, FillBlock{"R", {"", "2", "", "", "5"}}};
  auto form = makeForm();
  fill(*form, u"TYPED000001");
  // The drawn number overwrites the typed one, and the fill block is copied into the form; the
  // serial passed for a new record is 0.
  FormUpdate u = form->drawNewNumber();
  EXPECT_EQ(form->values()[FieldId::NUM], u"SER0000002");
  EXPECT_EQ(form->values()[FieldId::CRESERVE], u"R");
  EXPECT_EQ(form->values()[FieldId::BY2], u"2");
  EXPECT_EQ(form->values()[FieldId::BY5], u"5");
  EXPECT_TRUE(u.changed.test(static_cast<std::size_t>(FieldId::NUM)));
  EXPECT_EQ(numbers->lastKind, "TK");
  EXPECT_EQ(numbers->lastSerial, 0);

  FormUpdate saved = form->save();
  ASSERT_TRUE(saved.ok());
  auto stored = makeForm();
  ASSERT_TRUE(stored->loadRecord(saved.savedRecord->id).ok());
  // A form showing a stored record ignores the label: its number stays SER0000002.
  numbers->next = DrawnNumber{"SER0000003", 5, {}};
  stored->drawNewNumber();
  EXPECT_EQ(stored->values()[FieldId::NUM], u"SER0000002");
}

// A destination is valid when it equals a whole item of the kind's list, or when the cut search
// finds such an item in front of it, as the cases show.
TEST(DestinationValidity, WholeItemsAndTheCutSearch) {
  server::ExpressKind kind;
  kind.hasDestinationList = true;
  kind.destinationList = g(u"北京市\t上海市\t2\t东京都\t");
  struct Case {
    std::u16string des;
    bool valid;
  } cases[] = {
      {u"北京市", true},
      {u"北京市朝阳区", true},   // cut after 市, found before 区
      {u"上海市徐汇路", false},  // 路 is tried first: the whole text stays
      {u"京市", false},          // only a whole item counts
      {u"北京", false},
      {u"上海市", true},
      {u"东京都新宿区", false},
      {u"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(destinationValid(&kind, g(c.des)), c.valid) << utf8(c.des);
  // A null kind, or a kind without a destination list, makes every destination invalid.
  EXPECT_FALSE(destinationValid(nullptr, g(u"北京市")));
  server::ExpressKind noList;
  EXPECT_FALSE(destinationValid(&noList, g(u"北京市")));
  // A text whose fifth byte is the trail byte of a character: the search starts on the next
  // whole character, never on a trail byte that could look like a lead byte of 区.
  server::ExpressKind ascii;
  ascii.hasDestinationList = true;
  ascii.destinationList = g(u"ab北京市\t");
  EXPECT_TRUE(destinationValid(&ascii, g(u"ab北京市朝阳区")));
}

// Five destinations with sequences 1 to 5 in this order; "TK" lists two of them, and "PT" has no
// list.
TEST_F(ConsignmentFormTest, TheDestinationPopupOffersWhatTheKindServes) {
  auto data = std::make_shared<server::BaseData>();
  server::ExpressKind served;
  served.code = "TK";
  served.name = g(u"特快");
  served.hasDestinationList = true;
  served.destinationList = g(u"北京市\t2\t上海市\t");
  server::ExpressKind unlisted;
  unlisted.code = "PT";
  unlisted.name = g(u"普通");
  data->mutableKinds() = {served, unlisted};
  data->resetOfferedKinds();
  std::vector<server::Destination> places;
  for (const char16_t* name : {u"北京市", u"北海市", u"北安市", u"上海市", u"海口市"}) {
    server::Destination d;
    d.sequence = static_cast<std::int32_t>(places.size()) + 1;
    // The name is copied as GBK into the fixed-size field of the destination.
    util::copyGbkField(d.chineseName, sizeof d.chineseName, g(name));
    places.push_back(d);
  }
  data->setDestinations(std::move(places));
  baseData.publish(data);

  struct Case {
    const char16_t* kind;
    const char16_t* typed;
    std::vector<std::u16string> offered;
  } cases[] = {
      // The first name beginning with the text and those after it in name order; only whole
      // items of the kind's list.
      {u"特快", u"北", {u"北京市", u"上海市"}},
      {u"普通", u"北", {u"北安市", u"北海市", u"北京市", u"海口市", u"上海市"}},  // no list: all
      {u"", u"北", {u"北安市", u"北海市", u"北京市", u"海口市", u"上海市"}},      // no kind yet
      {u"快递", u"北", {u"北安市", u"北海市", u"北京市", u"海口市", u"上海市"}},  // unknown kind
      // Nothing begins with the text: names containing it, in file order.
      {u"特快", u"海市", {u"上海市"}},
      {u"普通", u"海市", {u"北海市", u"上海市"}},
      // The kind serves nothing that begins with the text: names containing it among the
      // served ones.
      {u"特快", u"海", {u"上海市"}},
      {u"特快", u"2", {}},  // a zone of the list is no destination
      {u"特快", u"", {}},
  };
  // One form serves all cases; setting EMSKIND switches the kind whose list filters the
  // suggestions.
  auto form = makeForm();
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.kind) + " " + utf8(c.typed));
    form->setText(FieldId::EMSKIND, c.kind);
    std::vector<std::u16string> offered;
    for (const server::Destination& d : form->destinationSuggestions(c.typed)) {
      offered.push_back(util::gbkToUtf16(d.chinese()));
    }
    EXPECT_EQ(offered, c.offered);
  }
}

// The indicator follows destinationValid for the form's kind and destination: the empty start is
// invalid, and 北京市朝阳区 under 特快 is valid through the cut.
TEST_F(ConsignmentFormTest, IndicatorFollowsTheKindAndDestination) {
  auto form = makeForm();
  EXPECT_EQ(form->indicator().mark, kInvalidMark);  // empty destination
  fill(*form);
  form->setText(FieldId::DES, u"北京市朝阳区");
  EXPECT_EQ(form->indicator().mark, kValidMark);
  EXPECT_EQ(form->indicator().colour, kGreen);
  // 普通 is not a kind this fixture publishes, so the destination turns invalid and the colour dark
  // red.
  form->pickKind(u"普通");
  EXPECT_EQ(form->indicator().mark, kInvalidMark);
  EXPECT_EQ(form->indicator().colour, kDarkRed);
}

TEST_F(ConsignmentFormTest, GoodsOfAStoredConsignmentAreReplacedByParentAtOnce) {
  auto form = makeForm();
  // Two consignments with three lines each, six goods rows in all.
  for (const char16_t* num : {u"GDS0000001", u"GDS0000002"}) {
    fill(*form, num);
    for (const char16_t* name : {u"a", u"b", u"c"}) {
      GoodsLinesEditor editor = form->goodsEditor();
      editor.edit().name = name;
      ASSERT_FALSE(editor.addOrUpdate());
      ASSERT_TRUE(form->acceptGoods(editor).ok());
    }
    ASSERT_TRUE(form->save().ok());
  }
  ASSERT_EQ(tables.goods.count(), 6);
  ASSERT_TRUE(form->loadRecord(2).ok());
  form->setText(FieldId::GOODS, u"kept");
  GoodsLinesEditor editor = form->goodsEditor();
  // Removes line "a" and adds "shirt" (2 × 10), leaving b, c and shirt; acceptGoods writes them at
  // once for the stored consignment 2.
  editor.select(0);
  editor.removeSelected();
  editor.edit().name = u"shirt";
  editor.edit().quantity = u"2";
  editor.edit().price = u"10";
  ASSERT_FALSE(editor.addOrUpdate());
  FormUpdate u = form->acceptGoods(editor);
  ASSERT_TRUE(u.ok());
  // Stored at once, without a save; consignment 1 keeps its lines.
  std::vector<GoodsLine> first, second;
  {
    platform::EventGuard guard(tables.lock);
    tables.goods.copyAllOfParent(first, 1);
    tables.goods.copyAllOfParent(second, 2);
  }
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(std::string(second[2].cgoods), "shirt");
  // All three lines of consignment 2 are written again with ids above the six existing ones.
  EXPECT_GT(+second[0].id, 6);  // new identifiers, none of them a row index
  // The summary follows the lines; GOODS is left alone when it is not empty.
  EXPECT_EQ(form->values()[FieldId::QUANTITY], u"4");
  EXPECT_EQ(form->values()[FieldId::DVALUE], u"22.00");
  EXPECT_EQ(form->values()[FieldId::TRANSNOTE], u"1,1,2");
  EXPECT_EQ(form->values()[FieldId::GOODS], u"kept");
  EXPECT_TRUE(u.changed.test(indexOf(FieldId::DVALUE)));

  // The consignment goes away while the dialog is open: nothing is written.
  GoodsLinesEditor late = form->goodsEditor();
  late.edit().name = u"late";
  ASSERT_FALSE(late.addOrUpdate());
  {
    platform::EventGuard guard(tables.lock);
    // Only the consignment row is removed; its goods rows stay, which is why the count is still 6
    // afterwards.
    tables.shipments.removeById(2);
  }
  u = form->acceptGoods(late);
  ASSERT_FALSE(u.ok());
  EXPECT_EQ(utf8(u.error->text), "记录已不存在(可能已上传或删除)。");
  EXPECT_EQ(tables.goods.count(), 6);
}

TEST_F(ConsignmentFormTest, EditedPiecesReplaceTheStoredOnesAndDeleteTakesEverything) {
  auto form = makeForm();
  fill(*form, u"PCS0000001");
  // One piece of 1 kg added twice gives two rows and CWEIGHT 2.0; with no sizes the size text
  // holds only the letter D.
  form->setText(FieldId::ITEM, u"2");
  PiecesEditor pieces = form->piecesEditor();
  pieces.edit().weight = u"1";
  pieces.edit().add = u"2";
  ASSERT_TRUE(pieces.confirmPiece().stored);
  form->acceptPieces(pieces);
  FormUpdate u = form->save();
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(+u.savedRecord->CWEIGHT, 2.0);
  EXPECT_EQ(std::string(u.savedRecord->LWH), "D");
  ASSERT_EQ(tables.pieces.count(), 2);

  ASSERT_TRUE(form->loadRecord(1).ok());
  ASSERT_EQ(form->pieces().size(), 2u);
  // The reloaded form holds the two stored pieces; one more of 2 kg gives CWEIGHT 1 + 1 + 2 = 4.0,
  // and the save replaces the stored rows, so there are 3, not 5.
  form->setText(FieldId::ITEM, u"3");
  PiecesEditor more = form->piecesEditor();
  more.edit().weight = u"2";
  ASSERT_TRUE(more.confirmPiece().stored);
  form->acceptPieces(more);
  u = form->save();
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(+u.savedRecord->CWEIGHT, 4.0);
  ASSERT_EQ(tables.pieces.count(), 3);

  ASSERT_TRUE(form->loadRecord(1).ok());
  // Deleting the shown record removes its pieces too, reports the removed id and resets the form.
  u = form->deleteShown();
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u.removedId, 1);
  EXPECT_EQ(tables.shipments.count(), 0);
  EXPECT_EQ(tables.pieces.count(), 0);
  EXPECT_EQ(form->shownId(), -1);
}

// Keeps the record, goods count and piece count it was last given, and the id it was asked to
// remove; it never reports an error.
class FakeServer : public ServerRecordBackend {
 public:
  std::optional<InputError> save(const ShipmentRecord& record, const std::vector<GoodsLine>& goods,
                                 const std::vector<PieceWeight>& pieces) override {
    saved = record;
    savedGoods = goods.size();
    savedPieces = pieces.size();
    return std::nullopt;
  }
  std::optional<InputError> remove(const ShipmentRecord& record) override {
    removed = record.id;
    return std::nullopt;
  }
  std::optional<ShipmentRecord> saved;
  std::size_t savedGoods = 0;
  std::size_t savedPieces = 0;
  std::int32_t removed = 0;
};

TEST_F(ConsignmentFormTest, ServerModeGoesToTheServerOnlyAndKeepsTheMarketplaceLink) {
  // A local consignment with the same identifier as the server's record: it must stay as it is.
  {
    // The local record gets id 1, the same id as the server record below, along with one local
    // goods line.
    auto local = makeForm();
    fill(*local, u"LOC0000001");
    GoodsLinesEditor editor = local->goodsEditor();
    editor.edit().name = u"local";
    ASSERT_FALSE(editor.addOrUpdate());
    local->acceptGoods(editor);
    ASSERT_TRUE(local->save().ok());
  }
  FakeServer server;
  // Server mode with the fake backend and no number source; until a record is shown, the title
  // asks the user to read a record.
  FormContext ctx{tables, numIndex, baseData, settings, [] { return LocalDate{2017, 3, 5}; }, nullptr, &server, {}};
  ConsignmentForm form(ctx, true);
  EXPECT_EQ(utf8(form.title()), "请读取(双击)业务记录");

  ShipmentRecord record{};
  record.id = 1;
  store::setText(record.NUM, std::string_view("SRV0000001"));
  record.XACCOUNT = 7;
  store::setText(record.XORDER, std::string_view("ORDER-1"));
  store::setText(record.XORDERTIME, std::string_view("2017-03-05 10:00"));
  record.DATE_YEAR = 2017;
  record.DATE_MONTH = 3;
  record.DATE_DAY = 5;
  GoodsLine line{};
  line.id = 1;
  line.parent = 1;
  store::setText(line.cgoods, std::string_view("server"));
  form.showServerRecord(record, {line}, {});
  EXPECT_EQ(utf8(form.title()), "修改业务记录:1");
  // The same number as the server record, so the check for duplicates does not refuse the save.
  fill(form, u"SRV0000001");

  GoodsLinesEditor editor = form.goodsEditor();
  editor.edit().name = u"added";
  ASSERT_FALSE(editor.addOrUpdate());
  ASSERT_TRUE(form.acceptGoods(editor).ok());
  FormUpdate u = form.save();
  ASSERT_TRUE(u.ok()) << utf8(u.error->text);
  ASSERT_TRUE(server.saved.has_value());
  EXPECT_EQ(+server.saved->id, 1);
  EXPECT_EQ(+server.saved->XACCOUNT, 7);
  EXPECT_EQ(std::string(server.saved->XORDER), "ORDER-1");
  EXPECT_EQ(std::string(server.saved->XORDERTIME), "2017-03-05 10:00");
  // The server receives the shown record's line plus the added one; the local goods table still
  // holds only its own line.
  EXPECT_EQ(server.savedGoods, 2u);

  form.showServerRecord(record, {}, {});
  // Deleting sends the shown record's id to the backend.
  ASSERT_TRUE(form.deleteShown().ok());
  EXPECT_EQ(server.removed, 1);

  // The local tables never saw any of it.
  EXPECT_EQ(tables.shipments.count(), 1);
  EXPECT_EQ(std::string(stored(0).NUM), "LOC0000001");
  ASSERT_EQ(tables.goods.count(), 1);
  EXPECT_EQ(std::string(tables.goods.at(0)->cgoods), "local");
}

TEST_F(ConsignmentFormTest, CopyAndPasteTakeTheMainAndGoodsFieldsOnly) {
  auto form = makeForm();
  // Nothing has been copied yet, so nothing can be pasted.
  EXPECT_FALSE(form->canPaste());
  fill(*form);
  form->setText(FieldId::GOODS, u"shirt");
  form->setText(FieldId::BY1, u"spare");
  // Pay way 2 comes back after the paste both as payWay and as PAYDIR "CC".
  form->setPayWay(2);
  form->copyAll();
  form->resetForNew();
  // BY1 is not among the copied fields, so the paste leaves this value.
  form->setText(FieldId::BY1, u"other");
  ASSERT_TRUE(form->canPaste());
  form->pasteAll();
  EXPECT_EQ(form->values()[FieldId::NUM], u"TEST0000001");
  EXPECT_EQ(form->values()[FieldId::GOODS], u"shirt");
  EXPECT_EQ(form->values()[FieldId::PAYDIR], u"CC");
  EXPECT_EQ(form->values().payWay, 2);
  EXPECT_EQ(form->values()[FieldId::BY1], u"other");
}

TEST_F(ConsignmentFormTest, RemarkPhrasesAreAppendedOnceOnTheirOwnLine) {
  auto form = makeForm();
  // A reference to the live MEMO value, so every check below sees the latest text.
  const std::u16string& memo = form->values()[FieldId::MEMO];
  // The first phrase goes in without a separator; each later phrase starts a new line after CRLF.
  FormUpdate u = form->appendRemark(u"易碎");
  EXPECT_EQ(memo, u"易碎");
  EXPECT_TRUE(u.changed.test(indexOf(FieldId::MEMO)));
  form->appendRemark(u"勿压");
  EXPECT_EQ(memo, u"易碎\r\n勿压");
  // A phrase already in the remark is not added again, and the update flags no change.
  u = form->appendRemark(u"易碎");
  EXPECT_EQ(memo, u"易碎\r\n勿压") << "a phrase the remark holds already is not added again";
  EXPECT_FALSE(u.changed.any());
}

}  // namespace
}  // namespace orvane::entry
