// The scale settings dialog: the port list, the presets of the type list, and the save rules
// as balanceset.ini receives them.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/commands.h"
#include "app/ui/main_frame.h"
#include "scale/ui/scale_commands.h"
#include "scale/ui/scale_settings_dialog.h"
#include "scale_ui/scale_ui_support.h"

namespace orvane::scale::ui {
namespace {

class SettingsDialogTest : public test::ScaleUiFixture {
 protected:
  // The dialog scans devDir for serial adapters instead of the real device directory, so each test
  // decides which adapters exist.
  std::unique_ptr<ScaleSettingsDialog> open() {
    auto d = std::make_unique<ScaleSettingsDialog>(app, prompter, nullptr, devDir.path());
    d->show();
    return d;
  }
  // Fails the test when balanceset.ini in the program directory cannot be read as a full 84-byte
  // file.
  ScaleSettings fromFile() {
    bool read = false;
    ScaleSettings s = loadScaleSettings(app.programDirectory(), &read);
    EXPECT_TRUE(read);
    return s;
  }
  test::TempDir devDir;
};

TEST_F(SettingsDialogTest, PortListHasTheComPortsTheEmptyEntryTheAdaptersFoundAndTheStoredDevice) {
  // Empty files stand in for devices; only ttyUSB2, ttyUSB10 and ttyACM0 appear in the list, while
  // ttyS0, ttyUSBx and tty do not.
  for (const char* name : {"ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyUSBx", "tty"}) std::ofstream(devDir / name);
  ScaleSettings s = app.scaleSettings();
  // A stored device that is not among the scanned adapters is still added to the end of the list
  // and selected.
  s.device = "/dev/pts/7";  // a simulator's pseudo-terminal
  ASSERT_EQ(saveScaleSettings(app.programDirectory(), s), 1);
  app.applyScaleSettings(s);

  auto dialog = open();
  QStringList entries;
  for (int i = 0; i < dialog->portList()->count(); ++i) entries << dialog->portList()->itemText(i);
  // 32 COM ports, one empty entry, three adapters and the stored device.
  ASSERT_EQ(entries.size(), 32 + 1 + 3 + 1);
  EXPECT_EQ(entries.front(), "COM1");
  EXPECT_EQ(entries[31], "COM32");
  EXPECT_EQ(entries[32], "");
  const QString dev = QString::fromStdString(devDir.path());
  // USB adapters are ordered by their number, 2 before 10, and come ahead of ACM adapters.
  EXPECT_EQ(entries.mid(33), (QStringList{dev + "/ttyUSB2", dev + "/ttyUSB10", dev + "/ttyACM0", "/dev/pts/7"}));
  EXPECT_EQ(dialog->portList()->currentText(), "/dev/pts/7");

  // COM3 is portIndex 2 and no device; an adapter is the device, the COM port stays.
  dialog->portList()->setCurrentIndex(2);
  ASSERT_TRUE(dialog->save());
  EXPECT_EQ(fromFile().portIndex, 2);
  EXPECT_EQ(fromFile().device, "");
  // Index 33 is the first adapter; choosing it sets the device but leaves the stored portIndex
  // from the last save.
  dialog->portList()->setCurrentIndex(33);
  ASSERT_TRUE(dialog->save());
  EXPECT_EQ(fromFile().portIndex, 2);
  EXPECT_EQ(fromFile().device, devDir.path() + "/ttyUSB2");
}

TEST_F(SettingsDialogTest, SaveRulesApplyToWhatIsStoredAndShown) {
  struct Case {
    int type;
    const char* length;
    const char* start;
    int storedLength;
    std::uint8_t storedStart;
    const char* shownStart;
  };
  // shownStart is the text that the start field shows after saving, which may differ from what was
  // typed.
  const Case cases[] = {
      {6, "12", "=", 8, '=', "="},          // type 6 holds 3..8
      {6, "1", "=", 3, '=', "="},
      {0, "40", "=", 30, '=', "="},         // capped at 30
      {0, "18", "0x0d", 18, 0x0D, "0x0D"},  // four characters "0X" + hex
      {0, "18", "ab", 18, '=', "="},        // two characters: the old value stays
      {0, "18", "中", 18, '=', "="},         // not ASCII: the old value stays
      {0, "18", "#", 18, '#', "#"},         // one character stores its code
      {16, "17", "=", 17, 0x02, "0x02"},    // type 16 always starts with STX
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.length) + " " + c.start + " type " + std::to_string(c.type));
    // Cleared so that each save is expected to produce exactly one message.
    prompter.messages.clear();
    auto dialog = open();
    // The position in the type list equals the scale type number that is stored.
    dialog->typeList()->setCurrentIndex(c.type);
    dialog->enabledBox()->setChecked(true);
    dialog->dataLengthField()->setText(c.length);
    dialog->startCharField()->setText(QString::fromUtf8(c.start));
    ASSERT_TRUE(dialog->save());
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, "设置已经保存。");
    const ScaleSettings f = fromFile();
    EXPECT_EQ(f.enabled, 1);
    EXPECT_EQ(f.scaleType, c.type);
    EXPECT_EQ(f.dataLength, c.storedLength);
    EXPECT_EQ(f.startChar, c.storedStart);
    // The dialog shows what was stored, and the application (and its reader) took it.
    EXPECT_EQ(dialog->dataLengthField()->text(), QString::number(c.storedLength));
    EXPECT_EQ(dialog->startCharField()->text(), c.shownStart);
    // Both the application's settings and its reader's settings must hold the stored values after
    // save.
    EXPECT_EQ(app.scaleSettings().dataLength, c.storedLength);
    EXPECT_EQ(app.scaleReader().settings().startChar, c.storedStart);
    // Back to the defaults for the next case.
    ScaleSettings defaults;
    ASSERT_EQ(saveScaleSettings(app.programDirectory(), defaults), 1);
    app.applyScaleSettings(defaults);
  }
}

TEST_F(SettingsDialogTest, ChoosingATypePresetsTheLineOfThatScale) {
  struct Case {
    int type;
    const char* baud;
    const char* length;
    const char* start;
  };
  // Each case first sets the line away from every preset, then chooses the type.
  for (const Case c : {Case{9, "600", "14", "0x00"}, Case{15, "600", "10", "0x00"}, Case{16, "4800", "17", "0x02"}}) {
    SCOPED_TRACE(c.type);
    auto dialog = open();
    dialog->portList()->setCurrentIndex(4);
    dialog->baudField()->setText("4800");
    dialog->dataBitsField()->setText("7");
    dialog->parityList()->setCurrentIndex(2);
    dialog->stopBitsList()->setCurrentIndex(2);
    dialog->stableButton()->setChecked(true);
    dialog->typeList()->setCurrentIndex(c.type);
    // setCurrentIndex alone does not emit activated in Qt, so the signal is emitted here to
    // trigger the presets as a user's choice would.
    emit dialog->typeList()->activated(c.type);
    EXPECT_EQ(dialog->portList()->currentText(), "COM1");
    // For types 9 and 15 the baud changes to 600, while type 16 keeps the 4800 that was typed.
    EXPECT_EQ(dialog->baudField()->text(), c.baud);  // type 16 keeps the baud
    EXPECT_EQ(dialog->dataBitsField()->text(), "8");
    EXPECT_EQ(dialog->parityList()->currentText(), "N-无校验");
    EXPECT_EQ(dialog->stopBitsList()->currentText(), "1");
    EXPECT_EQ(dialog->dataLengthField()->text(), c.length);
    EXPECT_EQ(dialog->startCharField()->text(), c.start);
    EXPECT_TRUE(dialog->continuousButton()->isChecked());
  }
}

TEST_F(SettingsDialogTest, AFileThatCannotBeWrittenKeepsTheSettingsInForce) {
  // balanceset.ini is a directory: no file can take its place.
  std::filesystem::create_directory(app.programDirectory() + "balanceset.ini");
  auto dialog = open();
  dialog->enabledBox()->setChecked(true);
  // When writing fails, save returns false, one error message is shown, and the settings in force
  // keep enabled at 0.
  EXPECT_FALSE(dialog->save());
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0].text, "文件打开错误，设置未能保存。");
  EXPECT_EQ(app.scaleSettings().enabled, 0);
}

TEST_F(SettingsDialogTest, TheMainWindowsCommandOpensTheDialog) {
  app::ui::CMainFrame frame(app, prompter);
  // The command stays disabled until the scale commands are installed and the command states are
  // updated.
  EXPECT_FALSE(frame.action(app::kCmdScaleSettings)->isEnabled());
  installScaleCommands(frame, app, prompter);
  frame.updateCommandStates();
  EXPECT_TRUE(frame.action(app::kCmdScaleSettings)->isEnabled());
  QString title;
  // The handler runs when the dialog appears modally; it records the title and clicks exit so the
  // modal dialog closes and runCommand can return.
  test::whenModal<ScaleSettingsDialog>([&title](ScaleSettingsDialog* d) {
    title = d->windowTitle();
    d->exitButton()->click();
  });
  frame.runCommand(app::kCmdScaleSettings);
  EXPECT_EQ(title, "本机电子磅秤参数设定");
}

}  // namespace
}  // namespace orvane::scale::ui
