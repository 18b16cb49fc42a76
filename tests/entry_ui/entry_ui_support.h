#pragma once
// A running application in a private home with a small reference data set, and helpers that
// drive modal dialogs the way a clerk would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/application.h"
#include "test_support.h"
#include "util/encoding.h"

namespace orvane::test {

inline std::string gbk(std::u16string_view s) { return util::utf16ToGbk(s); }

class ApplicationFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    app::StartupOptions o;
    o.home = home.path();
    o.runtimeDir = runtime.path();
    ASSERT_EQ(app.initInstance(o), app::StartResult::Started);
    auto data = std::make_shared<server::BaseData>();
    server::ExpressKind kind;
    kind.code = "TK";
    kind.name = gbk(u"特快");
    kind.hasDestinationList = true;
    kind.destinationList = gbk(u"北京市\t北海市\t北安市\t上海市\t");
    data->mutableKinds().push_back(kind);
    data->resetOfferedKinds();
    std::vector<server::Destination> places;
    int sequence = 0;
    for (const char16_t* name : {u"北京市", u"上海市", u"北海市", u"北安市"}) {
      server::Destination d;
      d.sequence = ++sequence;
      util::copyGbkField(d.chineseName, sizeof d.chineseName, gbk(name));
      places.push_back(d);
    }
    data->setDestinations(std::move(places));
    app.baseData().publish(data);
  }

  TempDir home;
  TempDir runtime;
  platform::ScriptedPrompter prompter;
  app::Application app{prompter};
};

// Types `text` into `widget` key by key (QTest::keyClicks takes ASCII only).
inline void typeInto(QWidget* widget, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, c.isLetterOrNumber() && c.unicode() < 128 ? int(c.toUpper().unicode()) : 0,
                    Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &release);
  }
}

// Runs `act` on the modal dialog of type Dialog once it is open (the caller then opens it
// with a click that blocks in exec()) and has become the active window. Fails, and closes whatever is open, when no such
// dialog comes up within two seconds.
template <class Dialog>
void whenModal(std::function<void(Dialog*)> act) {
  auto* timer = new QTimer;
  auto tries = std::make_shared<int>(0);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, act] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* d = qobject_cast<Dialog*>(modal)) {
      timer->stop();
      timer->deleteLater();
      // The clerk types into the dialog once it has the keyboard.
      EXPECT_TRUE(QTest::qWaitForWindowActive(d));
      act(d);
      return;
    }
    if (++*tries > 200) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "the dialog did not open";
      if (modal) modal->close();
    }
  });
  timer->start();
}

}  // namespace orvane::test
