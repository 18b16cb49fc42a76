// Page 5 against the server double: the waiting pre-records listed, one changed through the
// form (its row turns red and the double's database holds the change), the form's pre-record
// deleted after the form's question, and selected rows deleted with the total carried on.
#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QLineEdit>

#include "entry/ui/consignment_form_view.h"
#include "query_pages_fixture.h"
#include "records/ui/query_support.h"
#include "records/ui/server_pre_record_page.h"
#include "records/ui/uploaded_query_dialog.h"
#include "util/encoding.h"

namespace orvane::records::ui {
namespace {

using test_support::PagesAgainstServer;

// Fixture over the server double; waiting() counts rows of rec_pre_input with icid=1001 and irid=0
// in the double's database. It is queried fresh on each call, so the tests can compare it with the
// page's total and take it before and after a deletion.
class UploadedPageTest : public PagesAgainstServer {
 protected:
  // Opens the page through its command; it may come back null, which is why every test asserts on
  // it first.
  ServerPreRecordPage* page() { return showPage<ServerPreRecordPage>(app::kCmdPageServerPreRecords); }
  static int waiting() { return std::stoi(scalar("SELECT COUNT(*) FROM rec_pre_input WHERE icid=1001 AND irid=0")); }
};

TEST_F(UploadedPageTest, AChangedPreRecordTurnsRedAndReachesTheServer) {
  ServerPreRecordPage* p = page();
  ASSERT_TRUE(p);
  // Empty conditions list every waiting pre-record, so the page's total must match waiting().
  ASSERT_TRUE(p->runQuery({}));
  ASSERT_FALSE(p->shownPage().rows.empty());
  EXPECT_EQ(p->shownPage().total, waiting());
  // indexOf gives -1 when the summary lacks the text.
  EXPECT_NE(p->pageLine()->summary()->text().indexOf(QStringLiteral("●未处理预录单共")), -1);

  // Loads the first row into the form, so the form's shown id is that row's id.
  ASSERT_TRUE(p->openLine(0));
  const std::int32_t id = p->form().shownId();
  EXPECT_EQ(id, p->shownPage().rows.front().id);
  auto* mark = qobject_cast<QLineEdit*>(p->formView()->box(entry::FieldId::MARK));
  ASSERT_TRUE(mark);
  mark->setText(QStringLiteral("改过"));
  // Cleared so that any prompt raised by save() is reported below as a failure.
  prompter.messages.clear();
  p->save();
  for (const auto& m : prompter.messages) ADD_FAILURE() << m.text;
  // The database holds GBK bytes, so the expected text goes through the same conversion.
  EXPECT_EQ(scalar("SELECT cmark FROM rec_pre_input WHERE iid=" + std::to_string(id)),
            util::utf16ToGbk(u"改过"));
  EXPECT_TRUE(p->shownPage().rows.front().changed);
  EXPECT_EQ(p->lineColour(0), QColor(255, 0, 0));
  // After a successful save the form shows no pre-record, and shownId() reports -1.
  EXPECT_EQ(p->form().shownId(), -1);  // the form was cleared
}

TEST_F(UploadedPageTest, PrintRunsGetThePreRecordWithItsGoodsAndKindName) {
  ServerPreRecordPage* p = page();
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->runQuery({}));
  const std::int32_t id = p->shownPage().rows.front().id;
  std::string error;
  // preRecordFetch yields a callable taking an id and an error string; it returns an empty result
  // on failure and fills the error.
  const auto consignment = preRecordFetch(currentLink(app), app.baseData().current())(id, error);
  ASSERT_TRUE(consignment) << error;
  EXPECT_TRUE(consignment->fromServer);
  EXPECT_EQ(std::to_string(consignment->goods.size()),
            scalar("SELECT COUNT(*) FROM rec_pre_input_goods WHERE iid=" + std::to_string(id)));
  const std::string code = scalar("SELECT cemskind FROM rec_pre_input WHERE iid=" + std::to_string(id));
  EXPECT_EQ(store::getText(consignment->record.EMSKIND), app.baseData().current()->kindByCode(code)->name);
  // With null base data and an id the double does not hold, the fetch fails and the error text
  // carries the server's return value.
  EXPECT_FALSE(preRecordFetch(currentLink(app), nullptr)(999999, error));
  EXPECT_EQ(error, "查询失败。返回值：-104");
}

TEST_F(UploadedPageTest, DeletingTheFormsPreRecordAsksTheFormsQuestionFirst) {
  ServerPreRecordPage* p = page();
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->runQuery({}));
  ASSERT_TRUE(p->openLine(0));
  const std::int32_t id = p->form().shownId();
  const int before = waiting();

  prompter.messages.clear();
  // The scripted prompter answers the one question with no, so nothing is deleted and waiting() is
  // unchanged.
  prompter.answers = {false};
  p->deleteSelected();
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0].kind, platform::ScriptedPrompter::Kind::Question);
  EXPECT_EQ(waiting(), before);

  // A yes answer deletes the form's pre-record, one row fewer and none left with its id.
  prompter.answers = {true};
  p->deleteSelected();
  EXPECT_EQ(waiting(), before - 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM rec_pre_input WHERE iid=" + std::to_string(id)), "0");
}

TEST_F(UploadedPageTest, DeletingSelectedRowsSendsTheirCountAndCarriesTheTotalOn) {
  ServerPreRecordPage* p = page();
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->runQuery({}));
  // With the page in list-only mode, deleteSelected acts on the three rows selected below.
  p->setListOnly(true);
  const int total = p->shownPage().total;
  ASSERT_GE(total, 3);
  auto* selection = p->list()->selectionModel();
  for (int line = 0; line < 3; ++line)
    selection->select(p->list()->model()->index(line, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // The log length before the deletion, so only the requests it caused are searched.
  const std::size_t logged = server_->log().size();
  prompter.answers = {true};
  p->deleteSelected();
  EXPECT_EQ(waiting(), total - 3);
  const std::string requests = server_->log().substr(logged);
  // The deletion request must carry the count 3, and a later request must carry the remaining
  // total, found by searching from the deletion onward.
  const std::size_t deletion = requests.find("<OP>10</OP><ID>3</ID><NUMBER>3</NUMBER>");
  ASSERT_NE(deletion, std::string::npos);
  EXPECT_NE(requests.find("<OP>8</OP><ID>1</ID><NUMBER>" + std::to_string(total - 3) + "</NUMBER>", deletion),
            std::string::npos);
  EXPECT_EQ(p->shownPage().total, total - 3);
}

TEST(UploadedQueryDialog, LabelsFillTheRangesAndTheKeysMoveWithoutClosing) {
  UploadedConditions last;
  last[static_cast<std::size_t>(UploadedField::Department)] = u"外贸部";
  UploadedQueryDialog dialog(last);
  dialog.show();
  EXPECT_EQ(dialog.box(UploadedField::Department)->text(), QStringLiteral("外贸部"));
  // From the date 2024-03-01 the business range runs from 2024.02.28 to 2024.03.01. From 02:30
  // that day the upload range runs from 22:30 on 2024.02.29 to 02:30, four hours back across the
  // leap day.
  dialog.fillBusinessDates({2024, 3, 1});
  dialog.fillUploadTimes({{2024, 3, 1}, 2, 30, 0});
  const UploadedConditions c = dialog.conditions();
  EXPECT_EQ(c[static_cast<std::size_t>(UploadedField::DateFrom)], u"2024.02.28");
  EXPECT_EQ(c[static_cast<std::size_t>(UploadedField::DateTo)], u"2024.03.01");
  EXPECT_EQ(c[static_cast<std::size_t>(UploadedField::TimeFrom)], u"2024.02.29 22:30:00");
  EXPECT_EQ(c[static_cast<std::size_t>(UploadedField::TimeTo)], u"2024.03.01 02:30:00");

  // The window must be active for the key clicks to reach the focused box. Return moves the focus
  // from Waybill to Transfer, and Escape leaves the dialog open.
  dialog.activateWindow();
  dialog.box(UploadedField::Waybill)->setFocus();
  QTest::keyClick(dialog.box(UploadedField::Waybill), Qt::Key_Return);
  EXPECT_EQ(dialog.focusWidget(), dialog.box(UploadedField::Transfer));
  QTest::keyClick(dialog.box(UploadedField::Transfer), Qt::Key_Escape);
  EXPECT_TRUE(dialog.isVisible());
  dialog.clearAll();
  for (const std::u16string& text : dialog.conditions()) EXPECT_TRUE(text.empty());
}

}  // namespace
}  // namespace orvane::records::ui
