// Readings through a real pseudo-terminal into the windows that open the scale: the settings
// dialog's test group, the entry form's weight box for a new record, and the page's weighing
// button and notices.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "records/ui/pre_record_page.h"
#include "scale/ui/scale_link.h"
#include "scale/ui/scale_settings_dialog.h"
#include "scale/ui/scan_station_dialog.h"
#include "scale/ui/weighing_dialog.h"
#include "scale_ui/scale_ui_support.h"

namespace orvane::scale::ui {
namespace {

using F = entry::FieldId;

// The master side of a pseudo-terminal playing a scale; closed with the object.
class FakeScale {
 public:
  FakeScale() {
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) == 0) {
      path_ = name;
      ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
      // The reader opens the slave by its path; this one stays open so that the line does not
      // hang up between two openers.
    }
  }
  ~FakeScale() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  const std::string& path() const { return path_; }
  void send(const std::string& bytes) { [[maybe_unused]] auto n = ::write(master_, bytes.data(), bytes.size()); }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

class ReadingTest : public test::ScaleUiFixture {
 protected:
  // The scale enabled on the pseudo-terminal: type 0, start '=', continuous.
  void enableScale() {
    ASSERT_FALSE(fake.path().empty());
    ScaleSettings s;
    s.enabled = 1;
    s.device = fake.path();
    ASSERT_EQ(saveScaleSettings(app.programDirectory(), s), 1);
    app.applyScaleSettings(s);
  }
  // Plays "=00.5100" frames (15.000 kg) until `done` holds or 5 seconds have passed.
  bool playUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000) {
      fake.send("=00.5100=00.5100");
      QTest::qWait(20);
    }
    return done();
  }
  FakeScale fake;
};

TEST_F(ReadingTest, SettingsDialogShowsOneReadingAndClosesThePortWhenItCloses) {
  enableScale();
  ScaleSettingsDialog dialog(app, prompter);
  dialog.show();
  dialog.readOnceButton()->click();
  EXPECT_TRUE(dialog.link()->isOpen());
  EXPECT_TRUE(playUntil([&] { return dialog.weightDisplay()->text() == "15.000"; }));
  dialog.continuousReadButton()->click();
  EXPECT_EQ(dialog.continuousReadButton()->text(), "停止同步");
  dialog.continuousReadButton()->click();
  EXPECT_EQ(dialog.continuousReadButton()->text(), "同步称重");
  EXPECT_FALSE(app.scaleReader().isOpen());
  dialog.readOnceButton()->click();
  dialog.exitButton()->click();
  EXPECT_FALSE(app.scaleReader().isOpen());
}

TEST_F(ReadingTest, WeighingDialogTakesTheScalesWeightWhileTheMarkerIsFilled) {
  enableScale();
  const std::int32_t id = add("DH200000001");
  WeighingDialog dialog(app, prompter);
  dialog.show();
  EXPECT_EQ(dialog.sourceMarker()->text(), "◆");
  EXPECT_TRUE(dialog.weightBox()->isReadOnly());
  ASSERT_TRUE(playUntil([&] { return dialog.weightBox()->text() == "15.000"; }));
  dialog.numberBox()->setText("DH200000001");
  EXPECT_EQ(dialog.save().status, WeighingResult::Status::Stored);
  EXPECT_DOUBLE_EQ(stored(id).WEIGHT, 15.0);
  // "◇": the clerk types; the scale no longer writes into the box.
  QTest::mouseClick(dialog.sourceMarker(), Qt::LeftButton);
  EXPECT_EQ(dialog.sourceMarker()->text(), "◇");
  dialog.weightBox()->setText("2.5");
  EXPECT_EQ(dialog.weightGrams(), 2500);
}

TEST_F(ReadingTest, EntryFormWeightBoxReadsTheScaleForANewRecordOnly) {
  enableScale();
  records::ui::PreRecordPage page(app, prompter, nullptr);
  page.resize(1500, 900);
  page.show();
  page.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
  EXPECT_TRUE(page.weighingButton()->isVisible());
  auto* form = page.form();
  form->box(F::WEIGHT)->setFocus();
  EXPECT_TRUE(page.formScale()->isOpen());
  EXPECT_TRUE(playUntil([&] { return form->boxText(F::WEIGHT) == "15.000"; }));

  // The readings as the form shows them: 0 once until a weight arrives again.
  form->showScaleReading(0);
  EXPECT_EQ(form->boxText(F::WEIGHT), "0");
  form->setBoxText(F::WEIGHT, "3");  // the clerk types over the 0
  form->showScaleReading(0);
  EXPECT_EQ(form->boxText(F::WEIGHT), "3");
  form->showScaleReading(-1);
  EXPECT_EQ(form->boxText(F::WEIGHT), "3");
  form->showScaleReading(1005);
  EXPECT_EQ(form->boxText(F::WEIGHT), "1.005");
  form->showScaleReading(0);
  EXPECT_EQ(form->boxText(F::WEIGHT), "0");
}

TEST_F(ReadingTest, StoredRecordsAndADisabledScaleLeaveTheWeightBoxToTheClerk) {
  const std::int32_t id = add("DH200000002", "", 4.0);
  records::ui::PreRecordPage page(app, prompter, nullptr);
  page.show();
  EXPECT_FALSE(page.weighingButton()->isVisible());
  auto* form = page.form();
  form->box(F::WEIGHT)->setFocus();
  EXPECT_FALSE(page.formScale()->isOpen());  // the scale is off

  form->loadRecord(id);
  const QString shown = form->boxText(F::WEIGHT);
  form->showScaleReading(9000);
  EXPECT_EQ(form->boxText(F::WEIGHT), shown);
}

TEST_F(ReadingTest, TheOpenerOfTheScaleGetsItsReadingsAndAnotherWindowClosingDoesNotCutItOff) {
  enableScale();
  ScaleLink first(app.scaleReader());
  ScaleLink second(app.scaleReader());
  QSignalSpy firstReadings(&first, &ScaleLink::reading);
  QSignalSpy secondReadings(&second, &ScaleLink::reading);
  ASSERT_TRUE(first.open());
  ASSERT_TRUE(second.open());  // the later opener takes the port
  EXPECT_FALSE(first.isOpen());
  first.close();               // not the owner: the port stays open
  EXPECT_TRUE(second.isOpen());
  EXPECT_TRUE(playUntil([&] { return secondReadings.count() > 0; }));
  EXPECT_EQ(firstReadings.count(), 0);
  EXPECT_EQ(secondReadings.at(0).at(0).toInt(), 15000);
}

TEST_F(ReadingTest, PageOpensTheStationsAndRedrawsTheRowOfTheIdItIsTold) {
  enableScale();
  const std::int32_t id = add("DH200000003");
  records::ui::PreRecordPage page(app, prompter, nullptr);
  page.show();
  QTest::mouseClick(page.weighingButton(), Qt::LeftButton);
  ASSERT_NE(page.weighingDialog(), nullptr);
  EXPECT_EQ(page.weighingDialog()->windowTitle(), "电子秤称重");
  page.weighingDialog()->close();

  QTest::mouseClick(page.form()->titleLabel(), Qt::LeftButton);
  ASSERT_NE(page.scanStation(), nullptr);
  EXPECT_EQ(page.scanStation()->windowTitle(), "扫描+打印+换单+称重");

  QSignalSpy changed(page.listModel(), &QAbstractItemModel::dataChanged);
  const int row = page.listModel()->list().rowOf(id);
  ASSERT_GE(row, 0);
  emit page.scanStation()->stationDone(id, 1000);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), row);
  EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), row);
}

}  // namespace
}  // namespace orvane::scale::ui
