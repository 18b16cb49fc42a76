// Work page 4 and the settlement summary against the server double.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <functional>

#include "entry_ui/entry_ui_support.h"
#include "query_pages_fixture.h"
#include "records/ui/query_support.h"
#include "records/ui/settlement_query_dialog.h"
#include "server/envelope.h"
#include "util/utf.h"

namespace orvane::records::ui {
namespace {

using Text = SettlementQueryDialog::Text;

// Adds nothing to the shared fixture: the page, the prompter, the frame, the `scalar` query on the
// double's database and the `fault` switch all come from PagesAgainstServer.
class SettlementPageTest : public test_support::PagesAgainstServer {};

TEST_F(SettlementPageTest, F4ListsTheEntriesWithTheirSums) {
  auto* page = showPage<SettlementPage>(app::kCmdPageSettlements);
  ASSERT_NE(page, nullptr);
  bool opened = false;
  // Registered before F4 so it is waiting when the dialog opens modally; the early start date is
  // there so the list can hold all of customer 1001's entries, which the count below expects.
  orvane::test::whenModal<SettlementQueryDialog>([&opened](SettlementQueryDialog* d) {
    opened = true;
    d->text(Text::From)->setText(QStringLiteral("2000.01.01"));
    d->confirmButton()->click();
    // If the confirm click left the dialog open, the test fails and rejects it itself so the modal
    // loop returns instead of hanging.
    if (d->isVisible()) {
      ADD_FAILURE() << "the dialog stayed open";
      d->reject();
    }
  });
  ASSERT_TRUE(pressF4());
  // The dialog runs modally inside the key press; without a binding the key just passes by.
  if (!opened) QTest::qWait(2500);
  ASSERT_TRUE(opened) << "F4 did not open the condition dialog";
  ASSERT_TRUE(prompter.messages.empty()) << prompter.messages.front().text;

  // The expected figures come straight from the double's database: the entry count and the fee sum
  // formatted to two decimals, the form the summary line shows.
  const int entries = std::stoi(scalar("SELECT COUNT(*) FROM client_fee WHERE icid=1001"));
  const std::string fees = scalar("SELECT printf('%.2f', SUM(ffee)) FROM client_fee WHERE icid=1001");
  const auto& rows = page->list()->reportModel()->table().rows;
  ASSERT_EQ(static_cast<int>(rows.size()), entries);
  // For example, 12 entries totalling 345.60 give "●共 12 条，1 页。◇当前为第1页：12条,结算345.60元"; startsWith
  // is used because the summary text goes on past this head.
  const QString head = QStringLiteral("●共 %1 条，1 页。◇当前为第1页：%1条,结算%2元").arg(entries).arg(QString::fromStdString(fees));
  EXPECT_TRUE(page->pageLine()->summary()->text().startsWith(head)) << page->pageLine()->summary()->text().toStdString();
  EXPECT_EQ(page->pageLine()->pageBox()->text(), QStringLiteral("1页"));

  // A clearing payment has no ticket amount.
  int clearing = 0;
  for (const auto& cells : rows) {
    if (cells[static_cast<std::size_t>(SettlementColumn::Type)] != u"清缴") continue;
    ++clearing;
    EXPECT_EQ(cells[static_cast<std::size_t>(SettlementColumn::Ticket)], u"");
  }
  EXPECT_GT(clearing, 0);
  EXPECT_EQ(rows[0][0], u"1");
}

// Each case sets a fault on the double, runs the summary command and expects either the box text
// or exactly one prompter message.
TEST_F(SettlementPageTest, SummaryCommandShowsTheBalanceInFixedPitchOrTheFailure) {
  const std::u16string rule = u"────────────────────";
  const struct {
    const char* fault;
    std::u16string box;      // the start of the box text; empty when a message is expected
    std::string message;
  } cases[] = {
      // Credit 1000, balance 200, unacknowledged 50 (2 tickets) and 30 (1 ticket).
      {"answer.5=1%0A1000%0A200%0A0%0A50%0A2%0A30%0A1%0A",
       u"业务结算情况\n" + rule + u"\n信用额度:     1000.00\n结算余额:      200.00\n未核金额:       80.00[3票]\n"
                                 u"发货余额:     1120.00[含信用1000.00]\n实际余额:      120.00[概算供参考]\n" +
           rule + u"\n查询时间:",
       ""},
      {"wire=drop", u"", "通讯错误，查询失败。"},
      {"code.5=-5", u"", util::utf16ToUtf8(server::returnCodeText(-5))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    prompter.messages.clear();
    // The fault is set before the command and cleared with "clear=1" right after it, so the next
    // case and later tests start from a clean double.
    ASSERT_TRUE(fault(c.fault));
    QString shown;
    bool fixedPitch = false;
    // Only the success case answers a summary box; the failure cases expect a message through the
    // prompter instead.
    if (!c.box.empty()) {
      orvane::test::whenModal<SettlementSummaryBox>([&](SettlementSummaryBox* box) {
        shown = box->text();
        // QFontInfo reports the font actually matched, so this checks that the label really
        // renders in a fixed-pitch font.
        fixedPitch = QFontInfo(box->textLabel()->font()).fixedPitch();
        box->accept();
      });
    }
    ASSERT_TRUE(frame->action(app::kCmdSettlementSummary)->isEnabled());
    frame->runCommand(app::kCmdSettlementSummary);
    ASSERT_TRUE(fault("clear=1"));
    if (!c.box.empty()) {
      EXPECT_TRUE(prompter.messages.empty());
      EXPECT_TRUE(shown.toStdU16String().starts_with(c.box)) << shown.toStdString();
      EXPECT_TRUE(shown.endsWith(QStringLiteral("[本地]")));
      EXPECT_TRUE(fixedPitch);
    } else {
      ASSERT_EQ(prompter.messages.size(), 1u);
      EXPECT_EQ(prompter.messages[0].text, c.message);
    }
  }
}

}  // namespace
}  // namespace orvane::records::ui
