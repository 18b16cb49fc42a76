// The two condition dialogs on their own, at a fixed moment: the date label and the date column
// switch, the pickers and destination suggestions, "重新输入" keeping the dates, and the date
// check that keeps a dialog open with all its messages.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QTest>
#include <memory>

#include "entry/ui/suggestion_popup.h"
#include "entry_ui/entry_ui_support.h"
#include "records/ui/record_query_dialog.h"
#include "records/ui/settlement_query_dialog.h"
#include "util/encoding.h"
#include "util/utf.h"

namespace orvane::records::ui {
namespace {

using Text = RecordQueryDialog::Text;

// Tests the record and settlement condition dialogs against a fixed clock of 2025.03.15 10:20:30,
// so every date the dialogs work out can be checked as literal text. The helpers build a session
// for customer 1001, base data with two express kinds and four destinations, and the record
// dialog's setup from that day's defaults. Each test clicks the dialog's buttons, then reads its
// boxes, the statement it builds on confirm, or the messages the scripted prompter collected.
// pickRow must be called before the click that opens a pick list, because it registers the handler
// that answers the next modal dialog.
util::CivilDateTime fixedNow() { return {{2025, 3, 15}, 10, 20, 30}; }
// The date part of fixedNow; defaults and buildRecordQuery are given this day so they agree with
// what the dialog computes from its clock.
constexpr util::CivilDate kToday{2025, 3, 15};

std::shared_ptr<const server::ServerSession> customer() {
  auto s = std::make_shared<server::ServerSession>();
  s->customerId = 1001;
  s->workPeriod = 7;
  return s;
}

std::shared_ptr<const server::BaseData> smallBaseData() {
  auto data = std::make_shared<server::BaseData>();
  // The order fixes the picker rows: row 1 of the kind list is 经济, whose code EX the picker test
  // later finds in the statement.
  for (auto [code, name] : {std::pair{"TK", u"特快"}, std::pair{"EX", u"经济"}}) {
    server::ExpressKind kind;
    kind.code = code;
    kind.name = util::utf16ToGbk(name);
    data->mutableKinds().push_back(kind);
  }
  data->resetOfferedKinds();
  std::vector<server::Destination> places;
  int sequence = 0;
  // Three of the names start with 北, so typing 北 offers at least two suggestions for the Ctrl+2
  // check, while 上 matches only 上海市.
  for (const char16_t* name : {u"北京市", u"上海市", u"北海市", u"北安市"}) {
    server::Destination d;
    d.sequence = ++sequence;
    util::copyGbkField(d.chineseName, sizeof d.chineseName, util::utf16ToGbk(name));
    places.push_back(d);
  }
  data->setDestinations(std::move(places));
  return data;
}

RecordQueryDialog::Setup recordSetup() {
  RecordQueryDialog::Setup s;
  s.conditions = defaultRecordConditions(kToday);
  s.session = customer();
  s.baseData = smallBaseData();
  // These prompts fill the mark and reserve pickers: row 0 is 易碎 and row 1 is 加急, as the picker
  // test expects.
  s.prompts = {u"易碎", u"加急"};
  // A function, not a value, so the dialog gets the same fixed moment each time it works out a
  // range.
  s.now = fixedNow;
  return s;
}

// Picks row `row` of the pick list that opens next.
void pickRow(int row) {
  // Emitting itemDoubleClicked on the current row chooses it the way a clerk's double click would.
  orvane::test::whenModal<QDialog>([row](QDialog* picker) {
    auto* list = picker->findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    list->setCurrentRow(row);
    emit list->itemDoubleClicked(list->currentItem());
  });
}

TEST(RecordQueryDialogTest, DateLabelAndSwitchStepThroughRangesAndColumns) {
  platform::ScriptedPrompter prompter;
  RecordQueryDialog d(recordSetup(), prompter);
  // The default range runs 30 days back to today: 2025.02.13 to 2025.03.15.
  EXPECT_EQ(d.text(Text::From)->text(), QStringLiteral("2025.02.13"));
  EXPECT_EQ(d.text(Text::To)->text(), QStringLiteral("2025.03.15"));
  // Each step clicks one button and checks the switch's label, its colour in the style sheet, and
  // both date boxes. The date button steps through today, this month, last month and back to
  // today; the switch steps from the business date to entry time to send time and back. Both time
  // columns show the last two hours, 08:20:30 to 10:20:30.
  const struct {
    bool onSwitch;
    const char16_t* label;
    QColor colour;
    const char* from;
    const char* to;
  } steps[] = {
      {false, u"▼日期为业务日期", QColor(0, 128, 0), "2025.03.15", "2025.03.15"},  // from before this month: today
      {false, u"▼日期为业务日期", QColor(0, 128, 0), "2025.03.01", "2025.03.15"},  // a day of this month: the month
      {false, u"▼日期为业务日期", QColor(0, 128, 0), "2025.02.01", "2025.02.28"},  // then last month
      {false, u"▼日期为业务日期", QColor(0, 128, 0), "2025.03.15", "2025.03.15"},
      {true, u"▼日期为录单日期时间", QColor(0, 0, 128), "2025.03.15 08:20:30", "2025.03.15 10:20:30"},
      {true, u"▼日期为发送日期时间", QColor(128, 0, 0), "2025.03.15 08:20:30", "2025.03.15 10:20:30"},
      {true, u"▼日期为业务日期", QColor(0, 128, 0), "2025.02.01", "2025.02.28"},
  };
  int n = 0;
  for (const auto& s : steps) {
    // Failures are tagged with the step index.
    SCOPED_TRACE(n++);
    (s.onSwitch ? d.switchButton() : d.dateButton())->click();
    EXPECT_EQ(d.switchButton()->text().toStdU16String(), s.label);
    EXPECT_TRUE(d.switchButton()->styleSheet().contains(s.colour.name())) << d.switchButton()->styleSheet().toStdString();
    EXPECT_EQ(d.text(Text::From)->text().toStdString(), s.from);
    EXPECT_EQ(d.text(Text::To)->text().toStdString(), s.to);
  }
  // The column the switch shows is the one the statement compares.
  d.switchButton()->click();
  // The steps leave the switch on the business date, so one more click moves it to entry time and
  // the statement must compare a.dsysdate over the two-hour range.
  ASSERT_TRUE(d.confirm());
  EXPECT_NE(d.statement().find(" AND a.dsysdate BETWEEN '2025.03.15 08:20:30' AND '2025.03.15 10:20:30'"),
            std::string::npos)
      << d.statement();
}

TEST(RecordQueryDialogTest, ResetEmptiesEverythingButTheDates) {
  platform::ScriptedPrompter prompter;
  RecordQueryDialog d(recordSetup(), prompter);
  d.switchButton()->click();  // the entry time column, the last two hours
  // Every text box, the piece count, one box of each checkbox group, the settled box and the state
  // list are changed, so the reset has something to undo in each.
  for (Text t : {Text::Waybill, Text::Kind, Text::Destination, Text::PayDir, Text::Sender, Text::Department,
                 Text::Receiver, Text::Phone, Text::Mark, Text::Reserve, Text::Transfer, Text::Reference, Text::Customs})
    d.text(t)->setText(QStringLiteral("X"));
  d.piecesBox()->setValue(-2);
  d.box(RecordQueryDialog::Group::ItemType, 0)->setChecked(false);
  d.box(RecordQueryDialog::Group::Language, 1)->setChecked(false);
  d.box(RecordQueryDialog::Group::PayWay, 2)->setChecked(false);
  d.settledBox()->setChecked(false);
  d.stateBox()->setCurrentIndex(14);
  d.resetButton()->click();

  // The expected conditions are the defaults with the column and dates the switch set before the
  // changes.
  RecordConditions expected = defaultRecordConditions(kToday);
  expected.dateColumn = DateColumn::Entry;
  expected.from = u"2025.03.15 08:20:30";
  expected.to = u"2025.03.15 10:20:30";
  const auto data = smallBaseData();
  // Comparing the built statements shows any field the reset missed, as long as that field reaches
  // the query.
  EXPECT_EQ(buildRecordQuery(d.conditions(), *customer(), *data, kToday).statement,
            buildRecordQuery(expected, *customer(), *data, kToday).statement);
  EXPECT_EQ(d.dateColumn(), DateColumn::Entry);
}

TEST(RecordQueryDialogTest, PickersAndSuggestionsFillTheirBoxes) {
  platform::ScriptedPrompter prompter;
  const RecordQueryDialog::Setup setup = recordSetup();
  // The setup is kept so the test can ask the same base data which suggestions the popup should
  // offer.
  RecordQueryDialog d(setup, prompter);
  // The dialog must be shown and active before key clicks and the suggestion popup can reach it.
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&d));

  pickRow(1);
  d.kindButton()->click();
  EXPECT_EQ(d.text(Text::Kind)->text(), QStringLiteral("经济"));
  pickRow(1);
  d.markButton()->click();
  EXPECT_EQ(d.text(Text::Mark)->text(), QStringLiteral("加急"));
  pickRow(0);
  d.reserveButton()->click();
  EXPECT_EQ(d.text(Text::Reserve)->text(), QStringLiteral("易碎"));

  // Ctrl+2 takes the second suggestion, Enter the first.
  QLineEdit* destination = d.text(Text::Destination);
  destination->setFocus();
  orvane::test::typeInto(destination, QStringLiteral("北"));
  // offered[1] is the second suggestion for 北 in the base data's own order, which Ctrl+2 is
  // expected to take.
  const auto offered = setup.baseData->destinationSuggestions(util::utf16ToGbk(u"北"));
  ASSERT_GE(offered.size(), 2u);
  ASSERT_TRUE(d.destinationPopup()->isShown());
  QTest::keyClick(destination, Qt::Key_2, Qt::ControlModifier);
  EXPECT_EQ(destination->text().toStdU16String(), util::gbkToUtf16(offered[1]->chinese()));
  destination->clear();
  destination->setFocus();
  orvane::test::typeInto(destination, QStringLiteral("上"));
  ASSERT_TRUE(d.destinationPopup()->isShown());
  QTest::keyClick(destination, Qt::Key_Return);
  EXPECT_EQ(destination->text(), QStringLiteral("上海市"));
  EXPECT_TRUE(d.isVisible()) << "Enter takes the suggestion and moves on; it does not confirm";

  ASSERT_TRUE(d.confirm());
  // The statement is GBK, so it is converted back before looking for the Chinese values.
  const std::u16string statement = util::gbkToUtf16(d.statement());
  for (const char16_t* part : {u" AND a.cdes='上海市'", u" AND a.cmark LIKE '%加急%'", u" AND a.creserve LIKE '%易碎%'",
                               u" AND a.cemskind='EX'"})
    EXPECT_NE(statement.find(part), std::u16string::npos) << util::utf16ToUtf8(part);
}

// The same date check in both dialogs: every message in one box, the dialog open.
TEST(QueryDialogs, DateErrorsKeepTheDialogOpenWithAllTheirMessages) {
  // Each case types both dates, clicks confirm in each dialog, and checks what the To box then
  // shows. On an error the typed text stays. A future end date is replaced by today and the dialog
  // is accepted.
  const struct {
    const char* from;
    const char* to;
    std::u16string errors;
    const char* toShown;
  } cases[] = {
      {"2025.13.01", "abc", u"起始日期不对\r\n结束日期不对\r\n", "abc"},
      {"2025.03.10", "2025.03.01", u"结束日期早于起始日期", "2025.03.01"},
      {"2025.02.01", "2099.01.01", u"", "2025.03.15"},  // a future end is today
  };
  for (const auto& c : cases) {
    for (bool settlement : {false, true}) {
      SCOPED_TRACE(std::string(c.from) + " " + c.to + (settlement ? " settlement" : " records"));
      // Each pass gets its own prompter and dialog, so messages from the other dialog are never
      // counted.
      platform::ScriptedPrompter prompter;
      std::unique_ptr<QDialog> dialog;
      QLineEdit *from = nullptr, *to = nullptr;
      QPushButton* confirm = nullptr;
      // The two dialogs take different setups and Text enums, so each branch looks up the boxes
      // and confirm button and stores them in shared pointers.
      if (settlement) {
        auto* d = new SettlementQueryDialog({defaultSettlementConditions(kToday), customer(), fixedNow}, prompter);
        dialog.reset(d);
        from = d->text(SettlementQueryDialog::Text::From);
        to = d->text(SettlementQueryDialog::Text::To);
        confirm = d->confirmButton();
      } else {
        auto* d = new RecordQueryDialog(recordSetup(), prompter);
        dialog.reset(d);
        from = d->text(Text::From);
        to = d->text(Text::To);
        confirm = d->confirmButton();
      }
      dialog->show();
      from->setText(QString::fromLatin1(c.from));
      to->setText(QString::fromLatin1(c.to));
      confirm->click();
      EXPECT_EQ(to->text().toStdString(), c.toShown);
      // An empty error text means the dates pass: there is no message and the dialog closes
      // accepted.
      if (c.errors.empty()) {
        EXPECT_TRUE(prompter.messages.empty());
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_FALSE(dialog->isVisible());
        continue;
      }
      // Both errors of the first case must arrive in one message, joined by \r\n, under one
      // caption.
      ASSERT_EQ(prompter.messages.size(), 1u);
      EXPECT_EQ(prompter.messages[0].text, util::utf16ToUtf8(c.errors));
      EXPECT_EQ(prompter.messages[0].caption, "日期错误提示：");
      EXPECT_TRUE(dialog->isVisible());
      EXPECT_NE(dialog->result(), QDialog::Accepted);
    }
  }
}

}  // namespace
}  // namespace orvane::records::ui
