// The tidy of waybill numbers on page 0: the worker, its progress dialog and the busy flag.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>

#include "entry_ui_support.h"
#include "records/ui/pre_record_page.h"
#include "records/ui/tidy_dialog.h"

namespace orvane::records::ui {
namespace {

// Each test gets a fresh page and four "TK" shipments. Three NUM values end in a placeholder,
// written in upper or lower case, and one ends in "A12". So a tidy has three records to complete
// and one to leave alone.
class TidyTest : public test::ApplicationFixture {
 protected:
  void SetUp() override {
    ApplicationFixture::SetUp();
    page = std::make_unique<PreRecordPage>(app, prompter, nullptr);
    // Records are appended while the tables' lock is held through the guard, as numbers() does
    // when it reads them back.
    platform::EventGuard guard(app.tables().lock);
    for (const char* num : {"BW700013XXXXX", "BW700023xxxxx", "BW700033A12", "BW700043XXXXX"}) {
      store::ShipmentRecord r{};
      store::setText(r.EMSKIND, std::string_view("TK"));
      store::setText(r.NUM, std::string_view(num));
      // A result from append that is not positive fails the setup before any test body runs.
      ASSERT_GT(app.tables().shipments.append(r), 0);
    }
  }
  void loginLocal() {
    // A customer with server numbering off: the placeholders take the customer code.
    server::ServerSession s;
    s.account = "demo";
    s.customerId = 1001;
    s.workPeriod = 3;
    s.customerCode = "DM1";
    s.numberFlag = false;
    // The whole session is replaced, so the tidy takes its customer code "DM1" from this object.
    app.session().replace(s);
  }
  // Waits, with a bound, until the tidy has ended.
  bool waitForEnd() {
    // Pumps the event loop in 20 ms slices for at most 20 seconds, so the worker's queued signals
    // reach the page. False means the tidy was still running when time ran out.
    QElapsedTimer t;
    t.start();
    while (page->tidyRunning() && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !page->tidyRunning();
  }
  // NUM of every shipment, in table order, read under the lock.
  std::vector<std::string> numbers() {
    std::vector<std::string> out;
    platform::EventGuard guard(app.tables().lock);
    for (int i = 0; i < app.tables().shipments.count(); ++i)
      out.emplace_back(store::getText(app.tables().shipments.at(i)->NUM));
    return out;
  }
  std::unique_ptr<PreRecordPage> page;
};

// Without loginLocal there is no customer, so the tidy refuses to start and the first number keeps
// its placeholder.
TEST_F(TidyTest, NothingWithoutACustomer) {
  EXPECT_FALSE(page->startTidy());
  EXPECT_FALSE(page->tidyRunning());
  EXPECT_EQ(numbers()[0], "BW700013XXXXX");
}

TEST_F(TidyTest, WorkerCompletesEveryPlaceholderWithItsDialogAndBusyFlag) {
  loginLocal();
  int finished = -1;
  QObject::connect(page.get(), &PreRecordPage::tidyFinished, [&](int completed) { finished = completed; });
  ASSERT_TRUE(page->startTidy());
  ASSERT_NE(page->tidyDialog(), nullptr);
  EXPECT_EQ(page->tidyDialog()->windowTitle(), QStringLiteral("整理运单号"));
  // The total of 3 counts only the placeholder records. The arguments follow the same order as
  // progressText(total, processed, completed).
  EXPECT_EQ(page->tidyDialog()->text(), QStringLiteral("共 3 条，已处理 0 条。0 完成"));
  EXPECT_TRUE(page->flags().busy);
  // A second start is refused while the first worker runs.
  EXPECT_FALSE(page->startTidy()) << "one tidy at a time";
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(finished, 3);
  EXPECT_FALSE(page->flags().busy);
  // Once the tidy ends, the page clears the busy flag and drops its dialog.
  EXPECT_EQ(page->tidyDialog(), nullptr);
  EXPECT_EQ(numbers(), (std::vector<std::string>{"BW700013DM1", "BW700023DM1", "BW700033A12", "BW700043DM1"}));
}

TEST_F(TidyTest, SelectionOnlyAndTheProgressText) {
  loginLocal();
  // The selection holds 2, and only the second record in the table is completed.
  const std::vector<std::int32_t> only{2};
  ASSERT_TRUE(page->startTidy(&only));
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(numbers(), (std::vector<std::string>{"BW700013XXXXX", "BW700023DM1", "BW700033A12", "BW700043XXXXX"}));
  EXPECT_EQ(TidyDialog::progressText(12, 5, 4), QStringLiteral("共 12 条，已处理 5 条。4 完成"));
  TidyDialog d(nullptr);
  int asked = 0;
  QObject::connect(&d, &TidyDialog::cancelRequested, [&] { ++asked; });
  // Two clicks and a reject emit cancelRequested just once and leave the button disabled.
  d.cancelButton()->click();
  d.cancelButton()->click();
  d.reject();
  EXPECT_EQ(asked, 1) << "cancel asks once; the dialog stays until the tidy ends";
  EXPECT_FALSE(d.cancelButton()->isEnabled());
}

}  // namespace
}  // namespace orvane::records::ui
