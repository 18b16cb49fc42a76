/*
 * Tests the checkpoint scan form and its list against a real scan table in a temporary directory.
 * The fixture opens the table, sets the table lock and installs a station login, and each form
 * gets a fixed clock so that the time in a cleared date box is predictable. A test drives the form
 * as a clerk does: it chooses a kind, fills boxes and saves, then reads the stored CheckpointScan
 * back under the lock. Save, load and delete return a ScanUpdate whose error, focus, savedScan and
 * removedId the tests check, and every refused save must leave the table untouched.
 */
#include "records/checkpoint_form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "entry/consignment_form.h"
#include "entry/table_access.h"
#include "test_support.h"
#include "util/encoding.h"

namespace orvane::records {
namespace {

using store::CheckpointScan;
using B = ScanBox;

// Converts to GBK, the encoding the stored scan texts are compared in.
std::string g(std::u16string_view s) { return util::utf16ToGbk(s); }
// UTF-8 is used only to make failure messages readable.
std::string utf8(std::u16string_view s) { return util::utf16ToUtf8(s); }

// A station login: selectKind fills the next-station box from station.code, and
// fillStationDefaults copies the place and message texts, turning the English message's character
// reference into its character.
server::ServerSession stationLogin() {
  server::ServerSession s;
  s.account = "station";
  s.customerId = 1003;
  s.workPeriod = 9;
  s.stationFlag = true;
  s.station.code = "SZX01";
  s.station.chinesePlace = g(u"深圳宝安分拨中心");
  s.station.chineseMessage = g(u"快件已到达[地点]，下一站：[下一站]");
  s.station.englishPlace = "Shenzhen Bao'an Hub";
  s.station.englishMessage = g(u"Arrived at [地点], next stop: [下一站] &#8364;");
  return s;
}

class CheckpointFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(tables.checks.openTable(dir / "reccheck.dat"), 0);
    tables.lock.set();
    session.replace(stationLogin());
  }

  std::unique_ptr<CheckpointForm> makeForm() {
    // The clock callback fixes the time the form shows whenever it clears its date box; tm_year
    // counts from 1900 and tm_mon from 0.
    return std::make_unique<CheckpointForm>(CheckpointContext{tables, session, [] {
                                                                std::tm t{};
                                                                t.tm_year = 2024 - 1900;
                                                                t.tm_mon = 4;
                                                                t.tm_mday = 6;
                                                                t.tm_hour = 9;
                                                                t.tm_min = 5;
                                                                return t;
                                                              }});
  }

  // A scan as a clerk types it: kind, number, and the boxes given.
  static ScanUpdate type(CheckpointForm& form, int kind, std::u16string num,
                         std::initializer_list<std::pair<B, std::u16string>> boxes = {}) {
    // The kind is chosen first because changing the kind empties the courier box and, for some
    // kinds, resets the next-station box, so boxes filled earlier would be lost.
    form.selectKind(kind);
    form.setText(B::Num, std::move(num));
    for (const auto& [box, text] : boxes) form.setText(box, text);
    return form.save();
  }

  // Reads take the table lock through EventGuard for the length of the call.
  int count() {
    platform::EventGuard guard(tables.lock);
    return tables.checks.count();
  }
  CheckpointScan stored(int at) {
    platform::EventGuard guard(tables.lock);
    // Returns a copy, so the result stays valid after the guard releases the lock.
    return *tables.checks.at(at);
  }

  test::TempDir dir;
  store::Tables tables;
  server::SessionStore session;
};

TEST_F(CheckpointFormTest, EachKindSetsItsBoxes) {
  struct Case {
    int kind;
    const char16_t* next;  // what the next-station box shows after choosing the kind
    bool nextEditable, courierLocked, positionShown, exceptionShown;
    const char16_t* courierLabel;
    B focus;
  } cases[] = {
      {kArrival, u"SZX01", false, true, true, false, u"派件人:", B::Num},
      {kDeparture, u"typed", true, true, true, false, u"派件人:", B::Num},
      {kDelivery, u"SZX01", false, false, false, false, u"派件人:", B::Courier},
      {kSigned, u"SZX01", false, false, false, false, u"签收人:", B::Courier},
      {kException, u"typed", true, true, false, true, u"派件人:", B::Num},
  };
  // One form serves all kinds; each case first types into both boxes so that a reset shows.
  auto form = makeForm();
  for (const Case& c : cases) {
    form->setText(B::NextStation, u"typed");
    form->setText(B::Courier, u"someone");
    // Arrival, delivery and signature put the station code back and make the next station
    // read-only, while departure and exception keep the typed text editable. Delivery and
    // signature unlock the courier box and move the focus there.
    const ScanUpdate u = form->selectKind(c.kind);
    EXPECT_EQ(form->values()[B::NextStation], c.next) << c.kind;
    EXPECT_EQ(form->nextStationEditable(), c.nextEditable) << c.kind;
    EXPECT_EQ(form->courierLocked(), c.courierLocked) << c.kind;
    EXPECT_EQ(form->lockMarker(), c.courierLocked ? u"◆" : u"◇") << c.kind;
    EXPECT_EQ(form->positionShown(), c.positionShown) << c.kind;
    EXPECT_EQ(form->exceptionShown(), c.exceptionShown) << c.kind;
    EXPECT_EQ(form->courierLabel(), c.courierLabel) << c.kind;
    EXPECT_EQ(u.focus, c.focus) << c.kind;
    EXPECT_TRUE(form->values()[B::Courier].empty()) << "every kind change empties the courier box";
  }
  // The lock label toggles for delivery and signature only.
  form->selectKind(kDelivery);
  // From delivery, the toggle locks the courier box.
  form->toggleCourierLock();
  EXPECT_TRUE(form->courierLocked());
  form->selectKind(kArrival);
  // For arrival the toggle has no effect, and the courier box stays locked.
  form->toggleCourierLock();
  EXPECT_TRUE(form->courierLocked());
}

TEST_F(CheckpointFormTest, SigningTimeComesFromTheTypedTimeAndIsRangeChecked) {
  struct Case {
    const char16_t* typed;
    const char* signTime;  // empty: refused as no valid date
  } cases[] = {
      {u"2024-05-06 14:30", "2024.05.06 14:30:00"},
      {u"2024/5/6 7:8:9", "2024.05.06 07:08:09"},
      {u"2024-05-06", "2024.05.06 00:00:00"},
      {u"2024-05-06 23:59:59", "2024.05.06 23:59:59"},
      {u"2024-05-06 25:00", ""},
      {u"2024-05-06 14:60", ""},
      {u"2024-05-06 14:30:60", ""},
      {u"2024-02-30 10:00", ""},
      {u"20240506 10:00", ""},  // one run of digits is no year, month and day
  };
  // Each case gets a fresh form, and an accepted scan is removed again so the next case's
  // identical waybill number is not refused as a duplicate.
  for (const Case& c : cases) {
    auto form = makeForm();
    // A signature needs a signer, so Tom is typed in order to reach the date check.
    const ScanUpdate u = type(*form, kSigned, u"EA000000001CN", {{B::BizDate, c.typed}, {B::Courier, u"Tom"}});
    if (*c.signTime == 0) {
      ASSERT_FALSE(u.ok()) << utf8(c.typed);
      EXPECT_EQ(u.error->text, kScanDateInvalidText);
      EXPECT_EQ(u.focus, B::BizDate);
      EXPECT_EQ(count(), 0);
      continue;
    }
    ASSERT_TRUE(u.ok()) << utf8(c.typed) << " " << utf8(u.error->text);
    const CheckpointScan s = stored(count() - 1);
    // The signing time is normalised: dashes or slashes are accepted, single-digit parts are
    // padded, a missing time reads as midnight, and the result is written with dots and seconds.
    EXPECT_EQ(store::getText(s.signTime), c.signTime);
    EXPECT_EQ(util::gbkToUtf16(store::getText(s.bizDate)), c.typed) << "the text is stored as typed";
    platform::EventGuard guard(tables.lock);
    tables.checks.removeById(s.id);
  }
  // Kinds without a signing time check the date only.
  auto form = makeForm();
  // Hour 25 passes here because only the date part is checked, and no signing time is stored.
  ASSERT_TRUE(type(*form, kArrival, u"EA000000002CN", {{B::BizDate, u"2024-05-06 25:00"}}).ok());
  EXPECT_EQ(store::getText(stored(0).signTime), "");
}

TEST_F(CheckpointFormTest, SaveChecksFieldsInOrderAndStoresNothingOnARefusal) {
  struct Case {
    int kind;
    std::vector<std::pair<B, std::u16string>> boxes;
    const char16_t* message;
    B focus;
  } cases[] = {
      {kArrival, {{B::BizDate, u"2024-5"}}, u"[业务日期]不得短于 8 字符。", B::BizDate},
      {kArrival, {{B::BizDate, u"2024-05-0x"}}, kScanDateInvalidText.data(), B::BizDate},
      {kArrival, {{B::Num, u"EA123"}}, u"[运单号]不得短于 7 字符。", B::Num},
      {kSigned, {}, u"[签收人]不得短于 1 字符。", B::Courier},
      {kDelivery, {{B::Courier, u"一二三四五六七八"}}, u"[派件人]长度不得超过 15 字符。", B::Courier},
      {kDeparture, {{B::NextStation, u"一二三四五六七八"}}, u"[下一站]长度不得超过 15 字符。", B::NextStation},
      {kArrival, {{B::PlaceCn, std::u16string(64, u'地')}}, u"[中文_地点]长度不得超过 126 字符。", B::PlaceCn},
      {kArrival, {{B::MessageCn, std::u16string(128, u'信')}}, u"[中文_信息]长度不得超过 254 字符。", B::MessageCn},
  };
  // Every case types a valid number first, so the refusal comes from the case's own box. Lengths
  // count GBK bytes: 8 Chinese characters are 16 bytes against a limit of 15, and 64 are 128 bytes
  // against 126.
  for (const Case& c : cases) {
    auto form = makeForm();
    form->selectKind(c.kind);
    form->setText(B::Num, u"EA000000001CN");
    for (const auto& [box, text] : c.boxes) form->setText(box, text);
    // A refusal carries the data-error caption and the focus of the offending box, and stores
    // nothing.
    const ScanUpdate u = form->save();
    ASSERT_FALSE(u.ok()) << utf8(c.message);
    EXPECT_EQ(u.error->text, c.message);
    EXPECT_EQ(u.error->caption, u"数据错误");
    EXPECT_EQ(u.focus, c.focus) << utf8(c.message);
    EXPECT_FALSE(u.savedScan);
    EXPECT_EQ(count(), 0);
  }
}

TEST_F(CheckpointFormTest, AWaybillNumberIsScannedOnceButTheLoadedScanSavesAgain) {
  auto form = makeForm();
  ASSERT_TRUE(type(*form, kArrival, u"EA000000001CN").ok());
  const std::int32_t first = stored(0).id;

  // Surrounding spaces are trimmed before the duplicate check, and the kind makes no difference:
  // the same number is refused.
  const ScanUpdate again = type(*form, kDeparture, u" EA000000001CN ");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error->text, kDuplicateScanText);
  EXPECT_EQ(again.focus, B::Num);
  EXPECT_EQ(count(), 1);

  // A loaded scan is saved over its own record, so its number does not count as a duplicate of
  // itself.
  ASSERT_TRUE(form->loadScan(first).ok());
  EXPECT_EQ(form->title(), u"修改检查点信息:" + util::utf8ToUtf16(std::to_string(first)));
  form->setText(B::PlaceCn, u"广州");
  const ScanUpdate rewritten = form->save();
  ASSERT_TRUE(rewritten.ok()) << utf8(rewritten.error->text);
  ASSERT_EQ(count(), 1);
  EXPECT_EQ(stored(0).id, first);
  EXPECT_EQ(store::getText(stored(0).placeCn), g(u"广州"));
  ASSERT_TRUE(rewritten.savedScan);
  EXPECT_EQ(rewritten.savedScan->id, first);
  EXPECT_EQ(form->shownId(), -1) << "a corrected scan clears the form";
  EXPECT_EQ(form->title(), kScanNewTitle);
}

TEST_F(CheckpointFormTest, ANewScanKeepsTheSettingsForTheNextNumber) {
  auto form = makeForm();
  // Language 2 stores both pairs; the language and the other settings must survive the save.
  form->values().language = 2;
  form->setText(B::PlaceCn, u"深圳");
  const ScanUpdate u = type(*form, kDeparture, u"EA000000001CN", {{B::NextStation, u"CAN"}});
  ASSERT_TRUE(u.ok());
  ASSERT_TRUE(u.savedScan);
  EXPECT_GT(u.savedScan->id, 0);
  // After a new scan only the number box empties and takes the focus; kind, language, next station
  // and place stay for the next waybill.
  EXPECT_EQ(u.focus, B::Num);
  EXPECT_TRUE(form->values()[B::Num].empty());
  EXPECT_EQ(form->values()[B::NextStation], u"CAN");
  EXPECT_EQ(form->values()[B::PlaceCn], u"深圳");
  EXPECT_EQ(form->values().kind, kDeparture);
  EXPECT_EQ(form->values().language, 2);
}

TEST_F(CheckpointFormTest, PlaceholdersAreReplacedAsLiteralText) {
  struct Case {
    const char16_t *message, *expected;
  } cases[] = {
      {u"%s已签收", u"Tom已签收"},
      {u"%s%s", u"TomTom"},
      {u"%d %x %% %n %s", u"%d %x %% %n Tom"},  // format directives stay as typed
      {u"到达[地点]，下一站：[下一站]", u"到达深圳，下一站：SZX01"},
      {u"[地点[下一站]]", u"[地点SZX01]"},
      {u"%", u"%"},
  };
  // fillMessage(message, signer, station, place) turns each %s into the signer, [下一站] into the
  // station and [地点] into the place; other % sequences and a lone % stay. In the nested case only
  // the inner, complete placeholder matches.
  for (const Case& c : cases)
    EXPECT_EQ(fillMessage(c.message, u"Tom", u"SZX01", u"深圳"), c.expected) << utf8(c.message);
  // A replacement is never searched again.
  EXPECT_EQ(fillMessage(u"%s|[地点]", u"[地点]%s", u"", u"%s"), u"[地点]%s|%s");

  // Through a save: the signer, the station and the place of each language.
  auto form = makeForm();
  form->values().language = 2;
  // Language 2 fills both messages. The signer comes from the courier box, and [下一站] takes the
  // station code even though signatures store no next station.
  const ScanUpdate u = type(*form, kSigned, u"EA000000001CN",
                            {{B::Courier, u"%d张三"},
                             {B::PlaceCn, u"深圳"},
                             {B::MessageCn, u"%s在[地点]签收,[下一站]"},
                             {B::PlaceEn, u"Shenzhen"},
                             {B::MessageEn, u"signed by %s at [地点] (%s%s)"}});
  ASSERT_TRUE(u.ok()) << utf8(u.error->text);
  const CheckpointScan s = stored(0);
  EXPECT_EQ(store::getText(s.messageCn), g(u"%d张三在深圳签收,SZX01"));
  // Each of the three %s in the English message takes the signer, and the %d inside the signer
  // stays literal.
  EXPECT_EQ(store::getText(s.messageEn), g(u"signed by %d张三 at Shenzhen (%d张三%d张三)"));
  EXPECT_EQ(store::getText(s.courierOrSigner), g(u"%d张三"));
  EXPECT_EQ(store::getText(s.nextStation), "") << "only departures and exceptions store the next station";
}

TEST_F(CheckpointFormTest, TheLanguageChoosesThePairsStored) {
  struct Case {
    int language;
    bool chinese, english;
  } cases[] = {{0, true, false}, {1, false, true}, {2, true, true}};
  // Language 0 stores only the Chinese place and message, 1 only the English pair, and 2 both; the
  // unused pair is stored empty.
  for (const Case& c : cases) {
    auto form = makeForm();
    form->values().language = c.language;
    // The number differs per language so the three saves are not refused as duplicates.
    ASSERT_TRUE(type(*form, kArrival, u"EA00000000" + util::utf8ToUtf16(std::to_string(c.language)) + u"CN",
                     {{B::PlaceCn, u"深圳"}, {B::MessageCn, u"到达"}, {B::PlaceEn, u"€ Hub"}, {B::MessageEn, u"In"}})
                    .ok());
    const CheckpointScan s = stored(count() - 1);
    EXPECT_EQ(s.language, c.language);
    EXPECT_EQ(store::getText(s.placeCn), c.chinese ? g(u"深圳") : "");
    EXPECT_EQ(store::getText(s.messageCn), c.chinese ? g(u"到达") : "");
    // Places keep characters GBK lacks (the euro sign among them) as references.
    EXPECT_EQ(store::getText(s.placeEn), c.english ? "&#8364; Hub" : "");
    EXPECT_EQ(store::getText(s.messageEn), c.english ? "In" : "");
  }
}

TEST_F(CheckpointFormTest, LoadingShowsTheStoredScan) {
  CheckpointScan s{};
  s.language = 1;
  s.kind = kException;
  s.position = kAfterFlight;
  s.exceptionCode = 6;  // 地址错误
  std::strcpy(s.num, "EA000000009CN");
  std::strcpy(s.nextStation, "PEK");
  std::strcpy(s.bizDate, "2024-05-06 08:00");
  std::strcpy(s.placeEn, "Hub &#8364;");
  std::strcpy(s.messageEn, "Wrong address");
  {
    platform::EventGuard guard(tables.lock);
    ASSERT_GT(tables.checks.append(s), 0);
  }
  auto form = makeForm();
  ASSERT_TRUE(form->loadScan(s.id).ok());
  EXPECT_EQ(form->shownId(), s.id);
  EXPECT_EQ(form->values().kind, kException);
  // Stored exception code 6 shows as choice 3 of exceptionNames, the list the form offers.
  EXPECT_EQ(form->values().exception, 3);
  EXPECT_EQ(exceptionNames()[3], u"地址错误");
  EXPECT_EQ(form->values().language, 1);
  EXPECT_EQ(form->values()[B::NextStation], u"PEK");
  // The stored reference is shown as its character.
  EXPECT_EQ(form->values()[B::PlaceEn], u"Hub €");
  EXPECT_EQ(form->values()[B::BizDate], u"2024-05-06 08:00");
  EXPECT_TRUE(form->exceptionShown());

  // Saved again unchanged, it is the same scan.
  const ScanUpdate u = form->save();
  // Saving unchanged writes back the same code 6 and the reference form of the place.
  ASSERT_TRUE(u.ok()) << utf8(u.error->text);
  const CheckpointScan again = stored(0);
  EXPECT_EQ(again.exceptionCode, 6);
  EXPECT_EQ(store::getText(again.placeEn), "Hub &#8364;");
  EXPECT_EQ(store::getText(again.nextStation), "PEK");

  // An id with no stored scan cannot be loaded.
  EXPECT_FALSE(form->loadScan(s.id + 100).ok());
}

TEST_F(CheckpointFormTest, AScanTheUploadRemovedIsNeverWrittenOver) {
  auto form = makeForm();
  ASSERT_TRUE(type(*form, kArrival, u"EA000000001CN").ok());
  ASSERT_TRUE(type(*form, kArrival, u"EA000000002CN").ok());
  const std::int32_t first = stored(0).id;
  ASSERT_TRUE(form->loadScan(first).ok());
  ASSERT_EQ(acceptScan(tables, first), 1);  // the upload took it meanwhile

  // The form still shows the taken scan; editing and saving it must neither recreate it nor touch
  // the other scan.
  form->setText(B::PlaceCn, u"改");
  const ScanUpdate saved = form->save();
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error->text, entry::kRecordGoneText);
  ASSERT_EQ(count(), 1);
  EXPECT_EQ(store::getText(stored(0).num), "EA000000002CN");
  EXPECT_EQ(store::getText(stored(0).placeCn), "");

  // Deleting the shown scan fails in the same way, and the count stays 1.
  const ScanUpdate deleted = form->deleteShown();
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.error->text, entry::kRecordGoneText);
  EXPECT_EQ(count(), 1);
}

TEST_F(CheckpointFormTest, DeletingRemovesTheShownScanAndClearsTheForm) {
  auto form = makeForm();
  EXPECT_FALSE(form->deleteShown().removedId) << "nothing for a new scan";
  ASSERT_TRUE(type(*form, kArrival, u"EA000000001CN", {{B::PlaceCn, u"深圳"}}).ok());
  const std::int32_t id = stored(0).id;
  ASSERT_TRUE(form->loadScan(id).ok());
  // A date typed after loading is not kept, because the cleared form goes back to the clock time.
  form->setText(B::BizDate, u"2000-01-01");
  const ScanUpdate u = form->deleteShown();
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u.removedId, id);
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(form->shownId(), -1);
  EXPECT_EQ(form->title(), kScanNewTitle);
  EXPECT_EQ(form->values()[B::BizDate], u"2024-05-06 09:05") << "the cleared form shows the current time";
  EXPECT_TRUE(form->values()[B::PlaceCn].empty());
  // The cleared next-station box defaults to the station code.
  EXPECT_EQ(form->values()[B::NextStation], u"SZX01");
}

TEST_F(CheckpointFormTest, StationDefaultsAndTheOnlineLabelNeedALogin) {
  auto form = makeForm();
  // With a login, the station defaults fill the place and message boxes, with the English
  // message's reference turned into its character.
  ASSERT_TRUE(form->fillStationDefaults().ok());
  EXPECT_EQ(form->values()[B::PlaceCn], u"深圳宝安分拨中心");
  EXPECT_EQ(form->values()[B::MessageEn], u"Arrived at [地点], next stop: [下一站] €");
  // toggleOnline flips between the online label, shown in green, and the offline label.
  ASSERT_TRUE(form->toggleOnline().ok());
  EXPECT_EQ(form->onlineText(), kOnlineText);
  EXPECT_EQ(form->onlineColour(), entry::kGreen);
  form->toggleOnline();
  EXPECT_EQ(form->onlineText(), kOfflineText);

  server::SessionStore offline;
  // An empty session store means no login; an empty clock callback is enough here because no save
  // is made.
  CheckpointForm noLogin(CheckpointContext{tables, offline, {}});
  // Both actions refuse with the login message and leave the boxes and the label as they were.
  for (ScanUpdate u : {noLogin.fillStationDefaults(), noLogin.toggleOnline()}) {
    ASSERT_FALSE(u.ok());
    EXPECT_EQ(u.error->text, kLoginFirstText);
  }
  EXPECT_TRUE(noLogin.values()[B::PlaceCn].empty());
  EXPECT_EQ(noLogin.onlineText(), kOfflineText);
}

TEST_F(CheckpointFormTest, PositionToggles) {
  auto form = makeForm();
  // A new form starts before the flight, shown green. One toggle switches it to after the flight,
  // shown red, and each save stores the position current at that moment.
  EXPECT_EQ(form->positionText(), kBeforeFlightText);
  EXPECT_EQ(form->positionColour(), entry::kGreen);
  form->togglePosition();
  EXPECT_EQ(form->positionText(), kAfterFlightText);
  EXPECT_EQ(form->positionColour(), entry::kRed);
  ASSERT_TRUE(type(*form, kArrival, u"EA000000001CN").ok());
  EXPECT_EQ(stored(0).position, kAfterFlight);
  form->togglePosition();
  ASSERT_TRUE(type(*form, kArrival, u"EA000000002CN").ok());
  EXPECT_EQ(stored(1).position, kBeforeFlight);
}

TEST(ScanResultWord, NamesTheReason) {
  struct Case {
    int code;
    const char16_t* word;
  } cases[] = {
      {-3, u"已送达"}, {-2, u"不存在"},      {-1, u"错误[-1]"},     {0, u"错误[0]"},
      {-8, u"错误[-8]"}, {-9, u"通讯错-9"}, {-108, u"通讯错-108"},
  };
  // -3 and -2 have their own words. -9 and -108 read as communication errors with the code
  // appended, and -1, 0 and -8 as generic errors with the code in brackets.
  for (const Case& c : cases) EXPECT_EQ(scanResultWord(c.code), c.word) << c.code;
}

TEST(CheckpointListTest, RowsKeepTheirScanThroughSavesRemovalsAndSorting) {
  auto scan = [](std::int32_t id, const char* num) {
    CheckpointScan s{};
    s.id = id;
    s.kind = kSigned;
    std::strcpy(s.num, num);
    std::strcpy(s.courierOrSigner, "Tom");
    std::strcpy(s.signTime, "2024.05.06 14:30:00");
    return s;
  };
  // saved adds a row for a new id and rewrites the row of an id already listed; rows are numbered
  // from 1 in display order.
  CheckpointList list;
  list.saved(scan(4, "A0000001"));
  list.saved(scan(7, "B0000002"));
  list.saved(scan(9, "C0000003"));
  ASSERT_EQ(list.rows().size(), 3u);
  const auto& cells = list.rows()[1].cells;
  // A row has 18 cells: number, waybill, the kind word at 8, signer and signing time at 9 and 10,
  // and the remaining cells empty for this scan.
  ASSERT_EQ(cells.size(), 18u);
  EXPECT_EQ(cells[0], u"2");
  EXPECT_EQ(cells[1], u"B0000002");
  EXPECT_EQ(cells[8], u"签收");
  EXPECT_EQ(cells[9], u"Tom");
  EXPECT_EQ(cells[10], u"2024.05.06 14:30:00");
  for (std::size_t c = 11; c < 18; ++c) EXPECT_TRUE(cells[c].empty());
  // The heading counts the rows it is given.
  EXPECT_EQ(scanListHeading(3), u"●检查点扫描记录列表  共 3 条记录");

  // The list component sorted its copy descending: the rows follow it.
  list.reorder({3, 2, 1});
  EXPECT_EQ(list.rows()[0].id, 9);
  list.reorder({3, 3, 1});  // not the rows' numbers: ignored
  EXPECT_EQ(list.rows()[0].id, 9);

  // refused finds the row by id, flags it, and writes the result word for -3 into the next-station
  // column.
  ASSERT_TRUE(list.refused(7, -3));
  EXPECT_TRUE(list.rows()[1].refused);
  EXPECT_EQ(list.rows()[1].cells[kNextStationColumn], u"已送达");
  list.saved(scan(7, "B0000002"));  // corrected and saved again
  // After the reorder rows()[1] is still id 7, and saving it again clears the refusal.
  EXPECT_FALSE(list.rows()[1].refused);
  EXPECT_EQ(list.rows()[1].cells[0], u"2") << "a rewritten row keeps its number";

  // Removing id 9, the first row after the reorder, renumbers the rest 1 and 2, and the next new
  // scan gets 3.
  ASSERT_TRUE(list.removed(9));
  ASSERT_EQ(list.rows().size(), 2u);
  EXPECT_EQ(list.rows()[0].cells[0], u"1");
  EXPECT_EQ(list.rows()[1].cells[0], u"2");
  list.saved(scan(11, "D0000004"));
  EXPECT_EQ(list.rows().back().cells[0], u"3");
  // Unknown ids report false and change nothing.
  EXPECT_FALSE(list.removed(99));
  EXPECT_FALSE(list.refused(99, -1));
  // table() gives the list component the same rows, with column headers and pixel widths.
  EXPECT_EQ(list.table().rows.size(), 3u);
  EXPECT_EQ(list.table().columns[kKindColumn].header, u"类别");
  EXPECT_EQ(list.table().columns[14].widthPx, 60);
}

}  // namespace
}  // namespace orvane::records
