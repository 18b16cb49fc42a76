// The template choice dialog and the template commands of the frame, driven as a clerk would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/application.h"
#include "app/ui/main_frame.h"
#include "print/ui/template_choice_dialog.h"
#include "server_double.h"
#include "test_support.h"
#include "util/encoding.h"

namespace orvane::print::ui {
namespace {

namespace fs = std::filesystem;

// Converts a UTF-8 literal to GBK bytes, the encoding the definition files are written in and
// their keys are looked up in.
std::string gbk(std::string_view utf8) { return util::utf16ToGbk(util::utf8ToUtf16(utf8)); }

// Runs `act` on the choice dialog once it is open (the command that opens it blocks in exec()).
// Fails, and closes what is open, when no dialog comes up within two seconds.
void whenDialog(std::function<void(TemplateChoiceDialog*)> act) {
  // The timer is allocated on the heap and removes itself with deleteLater once stopped. tries is
  // shared, so every timeout adds to the same count.
  auto* timer = new QTimer;
  auto tries = std::make_shared<int>(0);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, act] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* d = qobject_cast<TemplateChoiceDialog*>(modal)) {
      timer->stop();
      timer->deleteLater();
      act(d);
      // An act that left the dialog open fails here rather than holding the test.
      if (d->isVisible()) {
        ADD_FAILURE() << "the dialog stayed open";
        d->reject();
      }
      return;
    }
    // 200 ticks of 10 ms make about two seconds.
    if (++*tries > 200) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "the dialog did not open";
      // Closing the stray modal lets the blocked command return, so the test does not hang.
      if (modal) modal->close();
    }
  });
  timer->start();
}

// Exact match in column 0; returns the first match, or nullptr.
QTreeWidgetItem* itemNamed(TemplateChoiceDialog* d, const QString& name) {
  const auto found = d->list()->findItems(name, Qt::MatchExactly);
  return found.isEmpty() ? nullptr : found.front();
}

void click(TemplateChoiceDialog* d, const QString& name) {
  QTreeWidgetItem* item = itemNamed(d, name);
  // ASSERT in a void helper only returns from the helper; the calling act keeps running.
  ASSERT_NE(item, nullptr) << name.toStdString();
  QTest::mouseClick(d->list()->viewport(), Qt::LeftButton, {}, d->list()->visualItemRect(item).center());
}

class TemplateCommands : public ::testing::Test {
 protected:
  // Writes three waybill pairs, one label pair and one invoice pair. After loadDefaults the tests
  // find 默认面单 as the current waybill template.
  void SetUp() override {
    pair("TAB_默认面单", "打印页数=1\n");
    pair("TAB_其它", "打印页数=2\n");
    pair("TAB_坏", "打印页数=3\n");
    pair("LBL_默认标签", "横向标签个数=2\n");
    pair("IVC_发票甲", "运单号=B3\n");
    app::StartupOptions o;
    o.home = home.path();
    o.runtimeDir = runtime.path();
    ASSERT_EQ(app.initInstance(o), app::StartResult::Started);
    app.templates().loadDefaults();
    frame = std::make_unique<app::ui::CMainFrame>(app, prompter);
    installTemplateCommands(*frame, app, prompter);
  }
  // The definition is written in GBK, and the workbook bytes name the base, so each file is
  // different.
  void pair(const std::string& base, const std::string& definition) {
    fs::create_directories(home.path() + "/DATA_MODEL");
    test::writeFile(home.path() + "/DATA_MODEL/" + base + ".txt", gbk(definition));
    test::writeFile(home.path() + "/DATA_MODEL/" + base + ".xls", "workbook of " + base);
  }
  // Gives "" when no template of that kind is current.
  std::string currentName(TemplateKind kind) {
    const auto t = app.templates().current(kind);
    return t ? t->name() : "";
  }

  test::TempDir home;
  test::TempDir runtime;
  platform::ScriptedPrompter prompter;
  app::Application app{prompter};
  std::unique_ptr<app::ui::CMainFrame> frame;
};

TEST_F(TemplateCommands, AClerkPicksAnotherWaybillTemplate) {
  whenDialog([](TemplateChoiceDialog* d) {
    EXPECT_EQ(d->windowTitle(), "选择当前启用的快件面单模版");
    EXPECT_EQ(d->list()->headerItem()->text(0), "快件面单模版名称");
    EXPECT_EQ(d->list()->columnWidth(0), 210);
    // Three waybill templates are listed, with 其它 first.
    ASSERT_EQ(d->list()->topLevelItemCount(), 3);
    EXPECT_EQ(d->list()->topLevelItem(0)->text(0), "其它");
    // The current template is the one selected when the dialog opens.
    EXPECT_EQ(d->selectedName(), "默认面单");
    EXPECT_EQ(d->selectionText()->text(), "↑请选择");
    EXPECT_NE(d->findChild<QLabel*>(), nullptr);
    click(d, "其它");
    // Clicking a row rewrites the selection text with that row's name.
    EXPECT_EQ(d->selectionText()->text(), "当前选择：其它");
    EXPECT_EQ(d->confirmButton()->text(), "确认选择");
    EXPECT_EQ(d->cancelButton()->text(), "放弃退出");
    QTest::mouseClick(d->confirmButton(), Qt::LeftButton);
  });
  frame->runCommand(app::kCmdChooseWaybillTemplate);
  EXPECT_EQ(currentName(TemplateKind::Waybill), "其它");
  // The definition value for the GBK key is read back: 2, as written in SetUp for 其它.
  EXPECT_EQ(app.templates().current(TemplateKind::Waybill)->intValue(gbk("打印页数")), 2);
  EXPECT_TRUE(prompter.messages.empty());
}

// A double click on a row both chooses it and closes the dialog, without the confirm button.
TEST_F(TemplateCommands, ADoubleClickChoosesAndCloses) {
  whenDialog([](TemplateChoiceDialog* d) {
    QTreeWidgetItem* item = itemNamed(d, "其它");
    ASSERT_NE(item, nullptr);
    const QPoint at = d->list()->visualItemRect(item).center();
    // A double click is a click followed by the second press.
    QTest::mouseClick(d->list()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(d->list()->viewport(), Qt::LeftButton, {}, at);
  });
  frame->runCommand(app::kCmdChooseWaybillTemplate);
  EXPECT_EQ(currentName(TemplateKind::Waybill), "其它");
}

TEST_F(TemplateCommands, CancelAndFailedLoadsKeepTheCurrentTemplate) {
  const auto before = app.templates().current(TemplateKind::Waybill);
  whenDialog([](TemplateChoiceDialog* d) {
    click(d, "其它");
    QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
  });
  frame->runCommand(app::kCmdChooseWaybillTemplate);
  EXPECT_EQ(app.templates().current(TemplateKind::Waybill), before);
  EXPECT_TRUE(prompter.messages.empty());

  // The workbook goes away while the dialog is open: the choice cannot be completed.
  whenDialog([this](TemplateChoiceDialog* d) {
    // The workbook is removed after the list is filled, so the row still shows but loading fails.
    // The current template stays, and one failure message is shown.
    fs::remove(home.path() + "/DATA_MODEL/TAB_坏.xls");
    click(d, "坏");
    QTest::mouseClick(d->confirmButton(), Qt::LeftButton);
  });
  frame->runCommand(app::kCmdChooseWaybillTemplate);
  EXPECT_EQ(app.templates().current(TemplateKind::Waybill), before);
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0].text, "模版加载失败，选择未完成。");
}

TEST_F(TemplateCommands, EachKindHasItsOwnCommandAndList) {
  struct Case {
    int command;
    TemplateKind kind;
    const char* title;
    const char* header;
    const char* pick;
  };
  const Case cases[] = {
      {app::kCmdChooseLabelTemplate, TemplateKind::Label, "选择当前启用的快件标签模版", "快件标签模版名称", "默认标签"},
      {app::kCmdChooseInvoiceTemplate, TemplateKind::Invoice, "选择当前启用的形式发票模版", "形式发票模版名称", "发票甲"},
  };
  for (const Case& c : cases) {
    // c is captured by reference; runCommand blocks until the dialog closes, so c is still valid
    // when the act runs.
    whenDialog([&c](TemplateChoiceDialog* d) {
      EXPECT_EQ(d->windowTitle(), c.title);
      EXPECT_EQ(d->list()->headerItem()->text(0), c.header);
      ASSERT_EQ(d->list()->topLevelItemCount(), 1);
      click(d, c.pick);
      QTest::mouseClick(d->confirmButton(), Qt::LeftButton);
    });
    frame->runCommand(c.command);
    EXPECT_EQ(currentName(c.kind), c.pick);
  }
  // No invoice was current before: the dialog selected nothing, and a confirm without a
  // selection changes nothing.
  app.templates().setCurrent(TemplateKind::Invoice, nullptr);
  // No invoice is current, so nothing is selected, and a confirm without a selection leaves the
  // invoice unset.
  whenDialog([](TemplateChoiceDialog* d) {
    EXPECT_EQ(d->selectedName(), "");
    QTest::mouseClick(d->confirmButton(), Qt::LeftButton);
  });
  frame->runCommand(app::kCmdChooseInvoiceTemplate);
  EXPECT_EQ(currentName(TemplateKind::Invoice), "");
}

TEST_F(TemplateCommands, TheDownloadCommandSaysHowManyArrived) {
  test::ServerDouble server;
  // Seeds the server's base data before the upload.
  ASSERT_TRUE(server.start({"--seed", "base"}));
  std::vector<char> buffer(256);
  // Uploads one waybill template named new. TAB_new.xls later holds the body without its first two
  // bytes, matching txt=2.
  ASSERT_GT(server::postGateway(server::GatewayEndpoint{"127.0.0.1", server.port()},
                                "/control/model?kind=1&name=new&txt=2", "txworkbook", buffer.data(), buffer.size(),
                                std::chrono::seconds(30)),
            0);
  app.gateway().setServerHost("127.0.0.1");
  app.gateway().setPort(server.port());
  // The command reports the count of templates that arrived.
  frame->runCommand(app::kCmdDownloadTemplates);
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0].text, "共下载更新 1 个打印模版。");
  EXPECT_EQ(test::readFile(home.path() + "/DATA_MODEL/TAB_new.xls"), "workbook");
  // Every template arrived and the switch is on: the old templates are gone.
  EXPECT_FALSE(fs::exists(home.path() + "/DATA_MODEL/TAB_其它.xls"));
  // The templates in use stay until chosen again.
  EXPECT_EQ(currentName(TemplateKind::Waybill), "默认面单");

  // With the server gone, the download fails. The message starts with the failure text and the
  // host followed by a colon; rfind(prefix, 0) == 0 is a starts-with test.
  server.stop();
  frame->runCommand(app::kCmdDownloadTemplates);
  ASSERT_EQ(prompter.messages.size(), 2u);
  EXPECT_EQ(prompter.messages[1].text.rfind("未能读取服务器数据,更新失败。\r\n127.0.0.1:", 0), 0u);
}

// The login's box "同时更新打印模板" downloads without a word; the templates are there after it.
TEST_F(TemplateCommands, TheLoginBoxDownloadsSilently) {
  test::ServerDouble server;
  // The server is given the local zone's hours as well as empty options.
  ASSERT_TRUE(server.start({}, test::localZoneHours()));
  app.gateway().setServerHost("127.0.0.1");
  app.gateway().setPort(server.port());
  // Precondition: the settings start with the login's update boxes checked.
  ASSERT_TRUE(app.settings().loginUpdateBoxesChecked);
  ASSERT_TRUE(app.loginWith(u"demo", u"demo", prompter));
  EXPECT_TRUE(fs::exists(home.path() + "/DATA_MODEL/TAB_默认面单.xls"));
  EXPECT_TRUE(fs::exists(home.path() + "/DATA_MODEL/IVC_默认形式发票.txt"));
  // No message mentions templates: the download stays silent.
  for (const auto& m : prompter.messages) EXPECT_EQ(m.text.find("打印模版"), std::string::npos) << m.text;
  app.afterLogin();
  // After afterLogin an invoice template is current, the one just downloaded.
  ASSERT_TRUE(app.templates().current(TemplateKind::Invoice));
  EXPECT_EQ(currentName(TemplateKind::Invoice), "默认形式发票");
}

}  // namespace
}  // namespace orvane::print::ui
