// The weighing dialog as the clerk uses it: a scan finds the newest consignment, both
// weights are stored by the consignment's identifier, the weight is spoken, and an upload
// removing records at the same time never moves a weight onto another consignment.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <thread>

#include "scale/ui/weighing_dialog.h"
#include "scale_ui/scale_ui_support.h"

namespace orvane::scale::ui {
namespace {

class WeighingTest : public test::ScaleUiFixture {
 protected:
  void SetUp() override {
    ScaleUiFixture::SetUp();
    dialog = std::make_unique<WeighingDialog>(app, prompter);
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
  }
  // The clerk scans `number` with `weight` typed by hand and presses Enter in the number box.
  void scan(const QString& number, const QString& weight) {
    dialog->weightBox()->setText(weight);
    dialog->numberBox()->setText(number);
    dialog->numberBox()->setFocus();
    QTest::keyClick(dialog->numberBox(), Qt::Key_Return);
  }
  std::unique_ptr<WeighingDialog> dialog;
};

TEST_F(WeighingTest, NewestConsignmentWithTheTransferNumberGetsBothWeightsAndTheWeightIsSpoken) {
  const std::int32_t older = add("A0001", "SF1234567890", 1.0);
  const std::int32_t newer = add("A0002", "SF1234567890", 1.0);
  const std::int32_t other = add("SF1234567890", "X99999999", 1.0);  // the number, but as waybill number
  // The scale is off: the weight is typed ("◇"), and a click on "内单:" scans transfer numbers.
  EXPECT_EQ(dialog->sourceMarker()->text(), "◇");
  QTest::mouseClick(dialog->numberKindLabel(), Qt::LeftButton);
  EXPECT_EQ(dialog->numberKindLabel()->text(), "转单:");
  QSignalSpy weighed(dialog.get(), &WeighingDialog::weighed);

  scan(" sf1234567890 ", "12.5");  // trimmed and upper-cased as a scanner may send it

  ASSERT_EQ(weighed.count(), 1);
  EXPECT_EQ(weighed.at(0).at(0).value<std::int32_t>(), newer);
  EXPECT_DOUBLE_EQ(stored(newer).WEIGHT, 12.5);
  EXPECT_DOUBLE_EQ(stored(newer).CWEIGHT, 12.5);
  EXPECT_DOUBLE_EQ(stored(older).WEIGHT, 1.0);
  EXPECT_DOUBLE_EQ(stored(other).WEIGHT, 1.0);
  EXPECT_TRUE(dialog->numberBox()->text().isEmpty());
  EXPECT_EQ(sounds(), (std::vector<std::string>{"1", "2", "point", "5"}));
  EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(WeighingTest, ShortTransferNumbersNeverMatchAndAFailedScanSoundsAndStaysSelected) {
  struct Case {
    const char* storedNo;
    const char* storedNum;
    bool transfer;
    const char* scanned;
    bool found;
  };
  const Case cases[] = {
      {"12345", "W1", true, "12345", false},    // five characters: too common to name a consignment
      {"1234", "W2", true, "1234", false},
      {"123456", "W3", true, "123456", true},   // six do
      {"", "W4", true, "", false},              // an empty number never matches an empty field
      {"ZZ777777", "AB1", false, "ab1", true},  // waybill numbers have no such floor
      {"ZZ888888", "W6", false, "W7", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scanned);
    clearSounds();
    const std::int32_t id = add(c.storedNum, c.storedNo, 0);
    if (dialog->byTransferNumber() != c.transfer) QTest::mouseClick(dialog->numberKindLabel(), Qt::LeftButton);
    QSignalSpy weighed(dialog.get(), &WeighingDialog::weighed);
    scan(c.scanned, "2");
    EXPECT_EQ(weighed.count(), c.found ? 1 : 0);
    EXPECT_DOUBLE_EQ(stored(id).WEIGHT, c.found ? 2.0 : 0.0);
    if (!c.found && *c.scanned) {
      EXPECT_EQ(sounds(), (std::vector<std::string>{"fail"}));
      EXPECT_EQ(dialog->numberBox()->text(), c.scanned);
      EXPECT_EQ(dialog->numberBox()->selectedText(), c.scanned);
    }
    dialog->numberBox()->clear();
  }
}

TEST_F(WeighingTest, NothingHappensWithoutAWeightAboveZero) {
  const std::int32_t id = add("A0001", "", 1.5);
  for (const char* weight : {"", "0", "-2", "abc"}) {
    SCOPED_TRACE(weight);
    QSignalSpy weighed(dialog.get(), &WeighingDialog::weighed);
    scan("A0001", weight);
    EXPECT_EQ(weighed.count(), 0);
    EXPECT_DOUBLE_EQ(stored(id).WEIGHT, 1.5);
    EXPECT_EQ(dialog->numberBox()->text(), "A0001");
  }
  EXPECT_TRUE(sounds().empty());
}

TEST_F(WeighingTest, KeysSaveMoveAndNeverClose) {
  const std::int32_t id = add("A0001");
  dialog->weightBox()->setText("0.75");
  dialog->numberBox()->setText("A0001");
  // Ctrl+S saves from any box.
  dialog->weightBox()->setFocus();
  QTest::keyClick(dialog->weightBox(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(stored(id).WEIGHT, 0.75);
  // Enter in the weight box moves on; Escape leaves the dialog open.
  dialog->numberBox()->setText("A0001");
  dialog->weightBox()->setText("0.8");
  dialog->weightBox()->setFocus();
  QTest::keyClick(dialog->weightBox(), Qt::Key_Return);
  EXPECT_DOUBLE_EQ(stored(id).WEIGHT, 0.75);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_TRUE(dialog->isVisible());
}

// An upload worker removes accepted consignments from the front of the table while the clerk
// weighs the ones behind them: every weight must land on the consignment scanned, never on the
// record that moved into its place.
TEST_F(WeighingTest, AnUploadRemovingRecordsMeanwhileNeverMovesAWeightToAnotherConsignment) {
  constexpr int kUploaded = 80;
  constexpr int kWeighed = 30;
  std::vector<std::int32_t> uploaded;
  for (int i = 0; i < kUploaded; ++i) uploaded.push_back(add("U" + std::to_string(100000 + i)));
  std::vector<std::int32_t> weighedIds;
  for (int i = 0; i < kWeighed; ++i) weighedIds.push_back(add("W" + std::to_string(100000 + i)));

  std::atomic<bool> go{false};
  std::thread upload([&] {
    while (!go) std::this_thread::yield();
    for (std::int32_t id : uploaded) {
      platform::EventGuard guard(app.tables().lock);
      app.tables().shipments.removeById(id);
    }
  });
  go = true;
  for (int i = 0; i < kWeighed; ++i) scan(QString("W%1").arg(100000 + i), QString("%1.001").arg(i + 1));
  upload.join();

  for (int i = 0; i < kWeighed; ++i) {
    const store::ShipmentRecord r = stored(weighedIds[static_cast<std::size_t>(i)]);
    EXPECT_EQ(store::getText(r.NUM), "W" + std::to_string(100000 + i));
    EXPECT_NEAR(r.WEIGHT, (i + 1) + 0.001, 1e-9) << i;
    EXPECT_NEAR(r.CWEIGHT, (i + 1) + 0.001, 1e-9) << i;
  }
  platform::EventGuard guard(app.tables().lock);
  EXPECT_EQ(app.tables().shipments.count(), kWeighed);
}

}  // namespace
}  // namespace orvane::scale::ui
