#include "app/ui/settings_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "test_support.h"

namespace orvane::app::ui {
namespace {

TEST(SettingsDialogTest, RefusesDefaultsLongerThanTheRecordAndSavesTheRest) {
  test::TempDir home;
  store::AppSettings settings;
  platform::ScriptedPrompter prompter;
  SettingsDialog dialog(settings, home.path() + "/", prompter);
  auto* name = qobject_cast<QLineEdit*>(dialog.field(store::ProgramField::SenderName));
  ASSERT_NE(name, nullptr);
  // 16 Chinese characters fit the 30-character slot but are 32 GBK bytes: too long for SNAME.
  name->setText(QStringLiteral("王小明王小明王小明王小明王小明王"));
  dialog.programNumber()->setText(QStringLiteral("12"));
  EXPECT_FALSE(dialog.confirm());
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0].text, "[姓名]长度不得超过 30 字符。");
  EXPECT_EQ(prompter.messages[0].caption, "数据错误");
  EXPECT_EQ(test::readFile(home / "prgset.dat"), "") << "nothing written";

  name->setText(QStringLiteral("王小明"));
  EXPECT_TRUE(dialog.confirm());
  EXPECT_EQ(prompter.messages.back().text, "设置数据已保存。");
  EXPECT_EQ(test::readFile(home / "prgset.dat").size(), 1364u);
  store::AppSettings reread;
  ASSERT_TRUE(reread.loadProgramSettings(home.path()));
  EXPECT_EQ(reread.program.programNumber, 0) << "a number outside 0-9 is saved as 0";
  EXPECT_EQ(reread.program[store::ProgramField::SenderName], u"王小明");
}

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
  EXPECT_EQ(bytes.substr(8, 4), std::string("\r\0\n\0", 4)) << "lines separated by CR LF, no byte-order mark";

  EXPECT_FALSE(pickPrompt({}, nullptr).has_value()) << "an empty list opens nothing";
}

}  // namespace
}  // namespace orvane::app::ui
