/*
 * Drives SettingsDialog and PromptsDialog through their accessors and through simulated key
 * presses. A ScriptedPrompter records the messages the dialogs show, and a TempDir serves as the
 * home directory the settings and prompt files are written to. Each test builds fresh AppSettings
 * and judges the outcome by the recorded messages, by the dialog's result and visibility, or by
 * reading the written file back through a second AppSettings. Keyboard tests show and activate the
 * dialog first, because focus changes and key events only reach an active, visible window.
 */
#include "app/ui/settings_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include "test_support.h"

namespace orvane::app::ui {
namespace {

// A refused confirm must report exactly one error and write nothing. After the name is corrected,
// the same dialog object saves, and the reread program number shows how an out-of-range entry is
// stored.
TEST(SettingsDialogTest, RefusesDefaultsLongerThanTheRecordAndSavesTheRest) {
  test::TempDir home;
  store::AppSettings settings;
  platform::ScriptedPrompter prompter;
  // The home path is given with a trailing slash here, but the reread below uses it without one,
  // so both forms must lead to the same file.
  SettingsDialog dialog(settings, home.path() + "/", prompter);
  auto* name = qobject_cast<QLineEdit*>(dialog.field(store::ProgramField::SenderName));
  ASSERT_NE(name, nullptr);
  // 16 Chinese characters fit the 30-character slot but are 32 GBK bytes: too long for SNAME.
  name->setText(QStringLiteral("王小明王小明王小明王小明王小明王"));
  dialog.programNumber()->setText(QStringLiteral("12"));
  // The program number 12 is not refused (it is saved as 0 later), so the name length is the only
  // check that can make confirm() return false here.
  EXPECT_FALSE(dialog.confirm());
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0].text, "[姓名]长度不得超过 30 字符。");
  EXPECT_EQ(prompter.messages[0].caption, "数据错误");
  EXPECT_EQ(test::readFile(home / "prgset.dat"), "") << "nothing written";

  name->setText(QStringLiteral("王小明"));
  EXPECT_TRUE(dialog.confirm());
  EXPECT_EQ(prompter.messages.back().text, "设置数据已保存。");
  // The written size is compared exactly, so a change in what the dialog writes shows up here even
  // when the read-back still succeeds.
  EXPECT_EQ(test::readFile(home / "prgset.dat").size(), 1364u);
  store::AppSettings reread;
  ASSERT_TRUE(reread.loadProgramSettings(home.path()));
  EXPECT_EQ(reread.program.programNumber, 0) << "a number outside 0-9 is saved as 0";
  EXPECT_EQ(reread.program[store::ProgramField::SenderName], u"王小明");
}

// Only importDestinationRequired is set beforehand, and only box 1 starts checked, which ties that
// option to the second box. Unchecking it and checking box 2 must give {false, false, true} both
// in the live settings and on disk.
TEST(SettingsDialogTest, ImportOptionsShowWhatIsStoredAndAreSavedWithTheDefaults) {
  test::TempDir home;
  store::AppSettings settings;
  settings.program.options.importDestinationRequired = true;
  platform::ScriptedPrompter prompter;
  SettingsDialog dialog(settings, home.path(), prompter);
  ASSERT_NE(dialog.importOption(0), nullptr);
  EXPECT_FALSE(dialog.importOption(0)->isChecked());
  EXPECT_TRUE(dialog.importOption(1)->isChecked());
  EXPECT_FALSE(dialog.importOption(2)->isChecked());
  EXPECT_EQ(dialog.importOption(2)->text(), "导入时参考号不得重复");

  dialog.importOption(1)->setChecked(false);
  dialog.importOption(2)->setChecked(true);
  ASSERT_TRUE(dialog.confirm());
  EXPECT_EQ(settings.program.options, (store::ClientOptions{false, false, true})) << "the running program's too";
  store::AppSettings reread;
  ASSERT_TRUE(reread.loadProgramSettings(home.path()));
  EXPECT_EQ(reread.program.options, (store::ClientOptions{false, false, true}));
}

// Focus order is checked through focusWidget(): Departure is the field that follows programNumber,
// Return and Up move between them instead of accepting, and Escape leaves the dialog shown.
TEST(SettingsDialogTest, EnterMovesToTheNextFieldAndEscapeDoesNotClose) {
  test::TempDir home;
  store::AppSettings settings;
  platform::ScriptedPrompter prompter;
  SettingsDialog dialog(settings, home.path(), prompter);
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  dialog.programNumber()->setFocus();
  QTest::keyClick(dialog.programNumber(), Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), dialog.field(store::ProgramField::Departure));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
  EXPECT_EQ(QApplication::focusWidget(), dialog.programNumber());
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_TRUE(dialog.isVisible());
}

// Matches the caption exactly, including the wide inner spacing of captions such as the close
// button's, and returns nullptr when nothing matches so callers can ASSERT on it.
QPushButton* buttonNamed(QWidget& form, const QString& text) {
  for (QPushButton* b : form.findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

// A fatal ASSERT inside a void helper only returns from the helper, so a window that never becomes
// active lets the calling test run on and fail at its later checks.
void showAndActivate(QDialog& dialog) {
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
}

// The three blocks share one settings object and one prompter, so the single message expected in
// the second block relies on the first block showing none.
TEST(SettingsDialogTest, EnterPressesTheFocusedButtonDownMovesOnCtrlEnterConfirms) {
  test::TempDir home;
  store::AppSettings settings;
  platform::ScriptedPrompter prompter;
  {
    SettingsDialog dialog(settings, home.path(), prompter);
    showAndActivate(dialog);
    dialog.programNumber()->setFocus();
    QTest::keyClick(dialog.programNumber(), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), dialog.field(store::ProgramField::Departure));

    QPushButton* close = buttonNamed(dialog, QStringLiteral("关   闭"));
    ASSERT_NE(close, nullptr);
    close->setFocus();
    // Return on a focused push button activates that button rather than the dialog's default
    // action, so the dialog ends as Rejected with nothing saved.
    QTest::keyClick(close, Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible()) << "Enter on the focused close button closes";
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(test::readFile(home / "prgset.dat"), "");
  }
  {
    SettingsDialog dialog(settings, home.path(), prompter);
    showAndActivate(dialog);
    QPushButton* ok = buttonNamed(dialog, QStringLiteral("确认设置"));
    ASSERT_NE(ok, nullptr);
    ok->setFocus();
    // The keypad Enter key is covered here, beside the main Return key used in the other blocks.
    QTest::keyClick(ok, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << "Enter on the focused confirm button confirms";
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, "设置数据已保存。");
  }
  {
    SettingsDialog dialog(settings, home.path(), prompter);
    showAndActivate(dialog);
    auto* name = qobject_cast<QLineEdit*>(dialog.field(store::ProgramField::SenderName));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    name->setText(QStringLiteral("李四"));
    // Ctrl+Return inside a line edit submits the whole form, so the name typed just before it is
    // what gets saved and read back.
    QTest::keyClick(name, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << "Ctrl+Enter in a field confirms the form";
    store::AppSettings reread;
    ASSERT_TRUE(reread.loadProgramSettings(home.path()));
    EXPECT_EQ(reread.program[store::ProgramField::SenderName], u"李四");
  }
}

// The editor takes plain Return as a line break, so only Ctrl+Return accepts. The second block
// starts from the list the first block saved, so an unchanged list proves that cancelling
// discarded the edit.
TEST(PromptsDialogTest, EnterBreaksLinesCtrlEnterSubmitsEnterOnAButtonPressesIt) {
  test::TempDir home;
  store::AppSettings settings;
  platform::ScriptedPrompter prompter;
  {
    PromptsDialog dialog(settings, home.path(), prompter);
    showAndActivate(dialog);
    dialog.editor()->setFocus();
    QTest::keyClicks(dialog.editor(), "fragile");
    QTest::keyClick(dialog.editor(), Qt::Key_Return);
    QTest::keyClicks(dialog.editor(), "upright");
    EXPECT_EQ(dialog.editor()->toPlainText(), QStringLiteral("fragile\nupright")) << "Enter is a line break in the list";
    QTest::keyClick(dialog.editor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << "Ctrl+Enter submits";
    EXPECT_EQ(settings.prompts(), (std::vector<std::u16string>{u"fragile", u"upright"}));
  }
  {
    PromptsDialog dialog(settings, home.path(), prompter);
    showAndActivate(dialog);
    dialog.editor()->setPlainText(QStringLiteral("handle with care"));
    QPushButton* cancel = buttonNamed(dialog, QStringLiteral("放弃退出"));
    ASSERT_NE(cancel, nullptr);
    cancel->setFocus();
    QTest::keyClick(cancel, Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible()) << "Enter on the focused cancel button leaves";
    EXPECT_EQ(settings.prompts(), (std::vector<std::u16string>{u"fragile", u"upright"})) << "and changes nothing";
  }
}

// submit() splits the editor text at line breaks into the prompt list, stores it in settings and
// writes prompt.dat.
TEST(PromptsDialogTest, SubmitWritesTheFileAndTheList) {
  test::TempDir home;
  store::AppSettings settings;
  platform::ScriptedPrompter prompter;
  PromptsDialog dialog(settings, home.path(), prompter);
  dialog.editor()->setPlainText(QStringLiteral("易碎物品\n请勿倒置"));
  EXPECT_TRUE(dialog.submit());
  EXPECT_EQ(prompter.messages.back().text, "提示输入信息设置成功。");
  EXPECT_EQ(settings.prompts(), (std::vector<std::u16string>{u"易碎物品", u"请勿倒置"}));
  const std::string bytes = test::readFile(home / "prompt.dat");
  // Each line is stored as two-byte units: the first line's four characters take bytes 0 to 7, so
  // bytes 8 to 11 are the separator. With a byte-order mark in front, this window would be
  // shifted.
  EXPECT_EQ(bytes.substr(8, 4), std::string("\r\0\n\0", 4)) << "lines separated by CR LF, no byte-order mark";

  // pickPrompt with an empty list returns an empty optional, even when its second argument is
  // null.
  EXPECT_FALSE(pickPrompt({}, nullptr).has_value()) << "an empty list opens nothing";
}

}  // namespace
}  // namespace orvane::app::ui
