// The scan station "扫描+打印+换单+称重": the operation boxes, weighing, the label, renumbering,
// and its notices; a consignment found is held by its identifier, so an upload that removes
// records before the new number arrives cannot send the number or weight to the neighbour.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "scale/ui/scan_station_dialog.h"
#include "scale_ui/scale_ui_support.h"

namespace orvane::scale::ui {
namespace {

using Status = ScanStation::Result::Status;

class StationTest : public test::ScaleUiFixture {
 protected:
  void SetUp() override {
    ScaleUiFixture::SetUp();
    dialog = std::make_unique<ScanStationDialog>(app, prompter);
    dialog->setLabelPrinter([this](std::int32_t id) {
      printed.push_back(id);
      return true;
    });
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
  }
  // Ticks first, then clears: a moment with no box ticked would tick "称重" again.
  void tick(bool weigh, bool print, bool renumber) {
    const std::pair<QCheckBox*, bool> boxes[] = {
        {dialog->weighBox(), weigh}, {dialog->printBox(), print}, {dialog->renumberBox(), renumber}};
    for (auto [box, on] : boxes)
      if (on) box->setChecked(true);
    for (auto [box, on] : boxes)
      if (!on) box->setChecked(false);
  }
  void enterIn(QLineEdit* box, const QString& text) {
    box->setText(text);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Return);
  }
  std::unique_ptr<ScanStationDialog> dialog;
  std::vector<std::int32_t> printed;
};

TEST_F(StationTest, TheBoxesMakeTheOperationCodeAndNoneMeansWeighing) {
  struct Case {
    bool weigh, print, renumber;
    int code;
  };
  for (const Case c : {Case{true, false, false, 1}, Case{false, true, false, 10}, Case{true, true, true, 111},
                       Case{false, false, true, 100}, Case{false, false, false, 1}}) {
    tick(c.weigh, c.print, c.renumber);
    EXPECT_EQ(dialog->station().operations(), c.code);
  }
  EXPECT_TRUE(dialog->weighBox()->isChecked());  // ticked again after the last case
}

TEST_F(StationTest, WeighingAndPrintingReportTheIdAndTheNewGrams) {
  const std::int32_t id = add("DH100000001", "", 1.2);
  tick(true, true, false);
  QSignalSpy done(dialog.get(), &ScanStationDialog::stationDone);
  dialog->weightBox()->setText("3.456");
  enterIn(dialog->internalBox(), "dh100000001");

  ASSERT_EQ(done.count(), 1);
  EXPECT_EQ(done.at(0).at(0).value<std::int32_t>(), id);
  EXPECT_EQ(done.at(0).at(1).value<std::int32_t>(), 3456);
  EXPECT_DOUBLE_EQ(stored(id).WEIGHT, 3.456);
  EXPECT_DOUBLE_EQ(stored(id).CWEIGHT, 3.456);
  EXPECT_EQ(printed, std::vector<std::int32_t>{id});
  EXPECT_EQ(dialog->originalWeightLabel()->text(), "原重:1.200");
  EXPECT_TRUE(dialog->internalBox()->text().isEmpty());
  EXPECT_EQ(QApplication::focusWidget(), dialog->internalBox());

  // The same weight again, printing too: the notice comes with 0 grams (nothing changed).
  enterIn(dialog->internalBox(), "DH100000001");
  ASSERT_EQ(done.count(), 2);
  EXPECT_EQ(done.at(1).at(1).value<std::int32_t>(), 0);
  EXPECT_EQ(printed.size(), 2u);
}

TEST_F(StationTest, WeighingAloneWithoutAChangeSendsNoNoticeAndSelectsTheNumber) {
  const std::int32_t id = add("DH100000002", "", 2.0);
  tick(true, false, false);
  QSignalSpy done(dialog.get(), &ScanStationDialog::stationDone);
  dialog->weightBox()->setText("2.000");
  enterIn(dialog->internalBox(), "DH100000002");
  EXPECT_EQ(done.count(), 0);
  EXPECT_EQ(dialog->internalBox()->selectedText(), "DH100000002");
  EXPECT_EQ(dialog->originalWeightLabel()->text(), "原重:2.000");
  EXPECT_DOUBLE_EQ(stored(id).WEIGHT, 2.0);
  EXPECT_TRUE(printed.empty());
}

TEST_F(StationTest, NumbersNotFoundBeepTwiceAndShortOnesAreNotLookedUp) {
  add("DH100000003", "SF5555555", 1.0);
  QSignalSpy done(dialog.get(), &ScanStationDialog::stationDone);
  dialog->weightBox()->setText("5");
  enterIn(dialog->internalBox(), "DH1");  // shorter than 5: no look-up, no sound
  EXPECT_TRUE(sounds().empty());
  enterIn(dialog->transferBox(), "SF0000000");
  EXPECT_EQ(sounds(), (std::vector<std::string>{"beep", "beep"}));
  const auto beeps = sink->played();
  EXPECT_EQ(beeps[0].pcm.durationMs(), 200u);  // 400 Hz for 200 ms, then 700 Hz for 400 ms
  EXPECT_EQ(beeps[1].pcm.durationMs(), 400u);
  EXPECT_EQ(dialog->transferBox()->selectedText(), "SF0000000");
  // "确认执行！" falls back to the transfer number when no internal number is given.
  dialog->internalBox()->clear();
  dialog->transferBox()->setText("SF5555555");
  dialog->confirmButton()->click();
  EXPECT_EQ(done.count(), 1);
}

// Renumbering holds the consignment found by its identifier until the new transfer number is
// scanned. Here the upload removes the consignment before it in the meantime: the number and
// the weight still go to the consignment scanned, and its neighbour keeps its own.
TEST_F(StationTest, RenumberingAfterAnUploadRemovedARecordChangesTheConsignmentScanned) {
  const std::int32_t first = add("DH100000010", "OLD0000010", 1.0);
  const std::int32_t scanned = add("DH100000011", "OLD0000011", 1.0);
  const std::int32_t after = add("DH100000012", "OLD0000012", 1.0);
  tick(true, false, true);
  QSignalSpy done(dialog.get(), &ScanStationDialog::stationDone);
  dialog->weightBox()->setText("7.5");
  enterIn(dialog->internalBox(), "DH100000011");
  EXPECT_EQ(done.count(), 0);
  EXPECT_EQ(QApplication::focusWidget(), dialog->transferBox());
  EXPECT_EQ(dialog->station().awaiting(), scanned);

  uploadRemoves(first);
  enterIn(dialog->transferBox(), "new0000011");

  ASSERT_EQ(done.count(), 1);
  EXPECT_EQ(done.at(0).at(0).value<std::int32_t>(), scanned);
  EXPECT_EQ(done.at(0).at(1).value<std::int32_t>(), 7500);
  EXPECT_EQ(store::getText(stored(scanned).NO), "NEW0000011");
  EXPECT_DOUBLE_EQ(stored(scanned).WEIGHT, 7.5);
  EXPECT_EQ(store::getText(stored(after).NO), "OLD0000012");
  EXPECT_DOUBLE_EQ(stored(after).WEIGHT, 1.0);
  EXPECT_TRUE(dialog->internalBox()->text().isEmpty());
  EXPECT_TRUE(dialog->transferBox()->text().isEmpty());
}

TEST_F(StationTest, AConsignmentUploadedBeforeItsNewNumberArrivesIsReportedGone) {
  const std::int32_t scanned = add("DH100000020", "OLD0000020", 1.0);
  const std::int32_t after = add("DH100000021", "OLD0000021", 1.0);
  tick(false, false, true);
  enterIn(dialog->internalBox(), "DH100000020");
  uploadRemoves(scanned);
  QSignalSpy done(dialog.get(), &ScanStationDialog::stationDone);
  enterIn(dialog->transferBox(), "NEW0000020");
  EXPECT_EQ(done.count(), 0);
  EXPECT_EQ(store::getText(stored(after).NO), "OLD0000021");
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0].text, "记录已不存在(可能已上传或删除)。");
}

}  // namespace
}  // namespace orvane::scale::ui
