#include "app/ui/gui_main.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "app/application.h"
#include "app/main_entry.h"
#include "app/ui/main_frame.h"
#include "app/ui/qt_prompter.h"
#include "app/ui/login.h"
#include "print/label.h"
#include "server/ui/login_dialog.h"
#include <QLineEdit>

namespace orvane::app::ui {
namespace {

bool haveDisplay() {
  for (const char* v : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* s = std::getenv(v);
    if (s && *s) return true;
  }
  return false;
}

// When runMain was entered: the start of what --startup-time reports.
std::chrono::steady_clock::time_point mainEntered;

// "VmRSS 1234 kB, VmHWM 2345 kB, RssAnon 345 kB, RssFile 789 kB" of this process, from
// /proc/self/status (RssFile counts the pages of the mapped tables in memory).
std::string memoryInUse() {
  std::ifstream status("/proc/self/status");
  std::string line, rss = "?", hwm = "?", anon = "?", file = "?";
  while (std::getline(status, line)) {
    auto value = [&line] {
      const auto digits = line.find_first_of("0123456789");
      return digits == std::string::npos ? std::string("?") : line.substr(digits, line.find(' ', digits) - digits);
    };
    if (line.rfind("VmRSS:", 0) == 0) rss = value();
    if (line.rfind("VmHWM:", 0) == 0) hwm = value();
    if (line.rfind("RssAnon:", 0) == 0) anon = value();
    if (line.rfind("RssFile:", 0) == 0) file = value();
  }
  return "VmRSS " + rss + " kB, VmHWM " + hwm + " kB, RssAnon " + anon + " kB, RssFile " + file + " kB";
}

// A picture of the start-up login dialog with the account filled in, for the screenshots.
void saveLoginPicture(Application& app, platform::Prompter& prompter, const std::string& path) {
  server::ui::LoginDialogSetup s = loginDialogSetup(app, prompter, true);
  s.decorate = nullptr;
  server::ui::LoginDialog dialog(s);
  dialog.accountField()->setText(QStringLiteral("demo"));
  dialog.show();
  QCoreApplication::processEvents();
  dialog.grab().save(QString::fromStdString(path));
}

int runWindow(int argc, char** argv, const CommandLine& options, const PageSet& pages) {
  QApplication qapp(argc, argv);
  // The installed desktop entry of the window: docks and Wayland compositors match the window to
  // it by this name and show its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("invalid.orvane.Orvane"));
  QtPrompter prompter(QString::fromUtf8("Orvane-客户端"));
  Application app(prompter);
  StartupOptions startup;
  startup.home = chooseHome(options);
  startup.server = options.server;
  const StartResult result = app.initInstance(startup);
  if (result == StartResult::AlreadyRunning) return 0;
  if (result == StartResult::Failed) return 1;
  prompter.setTitle(QString::fromStdU16String(app.settings().title));

  // A login before the window: typed into the dialog, or given on the command line.
  if (!options.login.empty()) {
    std::u16string account, password;
    splitLogin(options.login, account, password);
    if (!options.screenshots.empty()) saveLoginPicture(app, prompter, options.screenshots + "/login.png");
    platform::ConsolePrompter console;
    if (!app.loginWith(account, password, console)) return 1;
  } else if (!showStartupLogin(app, prompter)) {
    return 0;
  }
  app.afterLogin();

  CMainFrame frame(app, prompter);
  prompter.setParent(&frame);
  // A table closed by a failed write is reported from inside the table call, maybe on a
  // worker: the message box waits for the window thread's next turn.
  app.setWindowPost([&frame](std::function<void()> show) {
    QMetaObject::invokeMethod(&frame, std::move(show), Qt::QueuedConnection);
  });
  if (pages.make) {
    frame.setPages([&app, &prompter, make = pages.make](int index, QWidget* parent) {
      return make(app, prompter, index, parent);
    }, pages.commands);
  }
  for (const auto& install : pages.frameCommands) install(frame, app, prompter);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    frame.view()->setScreenSize(screen->size());
    // Without a window manager "maximised" means nothing: start at the screen's size.
    frame.resize(screen->availableGeometry().size());
  }

  // A second start of the same home asks over this socket to bring the window forward.
  QLocalServer activation;
  QLocalServer::removeServer(QString::fromStdString(app.activationPath()));
  activation.listen(QString::fromStdString(app.activationPath()));
  QObject::connect(&activation, &QLocalServer::newConnection, &frame, [&] {
    while (QLocalSocket* s = activation.nextPendingConnection()) s->deleteLater();
    frame.showMaximized();
    frame.raise();
    frame.activateWindow();
  });

  frame.refreshSession();
  frame.show();
  frame.showMaximized();
  app.installBarcodeFonts();
  // Label workbooks kept instead of printed open in the desktop's program for them; label runs
  // may end on a print worker, and the desktop is asked from the window thread.
  print::setOpenFileAction([](const std::string& path) {
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
    QMetaObject::invokeMethod(qApp, [url] { QDesktopServices::openUrl(url); }, Qt::QueuedConnection);
  });
  app.loadPrinterAssociations();
  // The batch pass of the zone tables may have changed listed consignments.
  if (app.loadZoneTables() > 0) {
    if (WorkPage* page = frame.view()->shownPage()) page->refreshList();
  }
  app.removeOldPictures();
  if (options.startupTime) {
    // Measuring the start: once the window's first events (layout, paint) have been served, say
    // how long it took and what memory the process holds, then end without the close questions.
    QTimer::singleShot(0, &frame, [] {
      QCoreApplication::processEvents();
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                            mainEntered);
      std::cout << "main window shown after " << ms.count() << " ms; " << memoryInUse() << std::endl;
      QCoreApplication::exit(0);
    });
  }
  if (!options.screenshots.empty()) {
    // Pictures of every work page for documentation and review, taken once the window is up.
    QTimer::singleShot(500, &frame, [&] {
      for (const auto& p : pageTable()) {
        frame.runCommand(p.command);
        QCoreApplication::processEvents();
        WorkPage* page = frame.view()->shownPage();
        if (page) page->prepareScreenshot();
        QCoreApplication::processEvents();
        frame.grab().save(QString::fromStdString(options.screenshots + "/page" + std::to_string(p.index) + ".png"));
        if (page) page->saveDialogPictures(QString::fromStdString(options.screenshots));
      }
      for (const auto& picture : pages.dialogPictures) picture(app, QString::fromStdString(options.screenshots));
      // A picture tour, not a clerk closing the window: no question about unsent consignments
      // (the demo home has them), which nobody is there to answer.
      QCoreApplication::exit(0);
    });
  }
  const int status = qapp.exec();
  // Normally done when the window closed; an end that did not pass the close is caught here,
  // where events can still be served by hand.
  stopWorkersServingCalls(app.workers());
  app.exitInstance();
  app.setWindowPost({});
  return status;
}

}  // namespace

int runMain(int argc, char** argv, const PageSet& pages) {
  mainEntered = std::chrono::steady_clock::now();
  const CommandLine options = parseCommandLine(argc, argv);
  if (!options.error.empty()) {
    std::cerr << "orvane: " << options.error << "\n";
    printUsage();
    return 2;
  }
  if (options.help) {
    printUsage();
    return 0;
  }
  if (options.console || !haveDisplay()) return runConsole(options);
  return runWindow(argc, argv, options, pages);
}

}  // namespace orvane::app::ui
